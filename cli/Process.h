// SPDX-License-Identifier: BSD-2-Clause-Patent
// A helper program run to its end or its time limit, its output kept.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct ToolResult {
  int Status = -1;  // exit status; -1: could not run or timed out
  std::string Stdout, Stderr;
};

// Runs a program with a time limit, in its own process group (ended with the
// tool on a signal); Environment is added to the program's environment.
ToolResult RunTool(const std::vector<std::string> &Args, const std::vector<std::string> &Environment,
                   int TimeoutSeconds);

}  // namespace cli
