// SPDX-License-Identifier: BSD-2-Clause-Patent
// A command run by /bin/sh as a user would type it: its status, its standard
// output and its standard error.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "tests/support/TempDir.h"

namespace testing_support {

struct ShellResult {
  int Status = -1;  // the exit status; 128 + N for a process ended by signal N, as sh says it
  std::string Stdout, Stderr;
};

inline ShellResult Shell(const std::string &Command, const TempDir &Dir) {
  std::string Err = Dir.File(".shell-stderr");
  std::string Full = "{ " + Command + "\n} 2>" + Err;
  ShellResult Result;
  FILE *Pipe = popen(Full.c_str(), "r");
  if (Pipe == nullptr) {
    return Result;
  }
  std::array<char, 4096> Buffer;
  size_t Read;
  while ((Read = fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) {
    Result.Stdout.append(Buffer.data(), Read);
  }
  int Raw = pclose(Pipe);
  Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : WIFSIGNALED(Raw) ? 128 + WTERMSIG(Raw) : -1;
  Result.Stderr = ReadFile(Err);
  return Result;
}

// Text for a single-quoted sh word.
inline std::string Quoted(const std::string &Text) {
  std::string Out = "'";
  for (char C : Text) {
    Out += C == '\'' ? std::string("'\\''") : std::string(1, C);
  }
  return Out + "'";
}

}  // namespace testing_support
