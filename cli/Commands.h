// Subcommands that live in files of their own: each registers its options on
// the application and runs when chosen, returning the exit status.
#pragma once

#include <CLI/CLI.hpp>

namespace cli {

CLI::App *AddCaptureCommand(CLI::App &App);
int RunCaptureCommand();

CLI::App *AddDiffCommand(CLI::App &App);
int RunDiffCommand();

}  // namespace cli
