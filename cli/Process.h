// SPDX-License-Identifier: BSD-2-Clause-Patent
// A helper program run to its end, its time limit or its output limit, its
// output kept.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

struct ToolResult {
  int Status = -1;  // exit status; -1: could not run, timed out or printed too much
  std::string Stdout, Stderr;
};

// Runs a program with a time limit, in its own process group (ended with the
// tool on a signal). Environment is added to the program's environment, in
// place of any inherited entry of the same name. A program that prints more
// than OutputLimit bytes (its two streams together) is ended: Status -1, and
// Stderr says why.
ToolResult RunTool(const std::vector<std::string> &Args, const std::vector<std::string> &Environment,
                   int TimeoutSeconds, size_t OutputLimit);

}  // namespace cli
