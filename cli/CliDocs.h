// SPDX-License-Identifier: BSD-2-Clause-Patent
// The manual page and the bash completion, both written from the tool's
// command-line definition, so that neither can name a command or option that
// --help does not (or miss one it does).
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace cli {

// roff source for man(1): the NAME line (Summary: lower case, no period, as
// man pages write it), every command with its arguments and options, then
// the exit status, files and examples.
std::string ManPage(const CLI::App &App, const std::string &Tool, const std::string &Summary,
                    const std::string &Version);

// A bash completion script: the commands after the tool's name, then each
// command's options; for a value, the words CompleteWith gave its option, a
// file name where it takes a FILE, a folder for a DIR, and nothing else for
// a number or free text.
std::string BashCompletion(const CLI::App &App, const std::string &Tool);

// The values an option takes, for the completion to offer (a keyword list).
void CompleteWith(const CLI::Option *Option, std::vector<std::string> Words);

// Marks in --help, the manual page and its synopsis every option that may be
// given more than once ("repeatable"), so no command says it by hand.
void MarkRepeatable(CLI::App &App);

}  // namespace cli
