// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the subcommands share: their exit codes, the error that ends one with
// exit 2, how they take file arguments, read tables and write standard output;
// and the commands, one file each (cli/*Command.cpp): a function that
// registers the command's options and hands back what runs it inside main's
// error handling.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/Config.h"
#include "smbios/Table.h"

namespace cli {

constexpr int mExitSuccess = 0;
constexpr int mExitFaults = 1;  // check: errors found; diff: the tables differ
constexpr int mExitBadInput = 2;

// Bad input of any kind: main prints it as one line and exits 2.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The value of a file option or argument; one given as "" is refused (a
// file argument left out entirely is "" and means its default).
std::string FileArgument(const CLI::Option *Option, const std::string &Value, bool StdoutAllowed = false);

// How messages name an input: "standard input" for "-", else its path.
std::string InputName(const std::string &Path);

// The machine a machine-file argument names ("": the embedded default machine).
sim::Config LoadMachine(const std::string &Path);

// Standard output alone, written and checked like any output.
void WriteStdout(std::string Text);

// A dump read with the reader's warnings printed on stderr; only a file
// without an entry point is refused.
smbios::Dump ReadDumpWithWarnings(const std::string &Path);
// Raw table bytes read as capture reads them (cli::ReadSmbiosFile), after a line that says so;
// the reader's warnings printed, and returned as a dump's reader words them.
smbios::Table ReadRawTable(const std::string &Path, std::vector<std::string> &Warnings);

// A command set up on the parser: its subcommand, and what runs it once the
// command line is parsed (the options' values live in the function).
struct Command {
  CLI::App *App = nullptr;
  std::function<int()> Run;
};

Command AddRunCommand(CLI::App &App);
Command AddDecodeCommand(CLI::App &App);
Command AddCheckCommand(CLI::App &App);
Command AddMachineCommand(CLI::App &App);
Command AddBmcCommand(CLI::App &App);
Command AddReportCommand(CLI::App &App);
Command AddFruCommand(CLI::App &App);

struct CaptureArgs {
  std::string Output = "-", Sysfs = "/sys", Smbios, Ipmitool = "ipmitool", IpmitoolArgs;
  std::vector<std::string> Pcd;
  bool NoIpmi = false;
  CLI::Option *OutputOption = nullptr, *SysfsOption = nullptr, *SmbiosOption = nullptr;
};
CLI::App *AddCaptureCommand(CLI::App &App, CaptureArgs &Args);
int CaptureCommand(const CaptureArgs &Args);

struct DiffArgs {
  std::string First, Second;
  bool Json = false;
  CLI::Option *FirstOption = nullptr, *SecondOption = nullptr;
};
CLI::App *AddDiffCommand(CLI::App &App, DiffArgs &Args);
int DiffCommand(const DiffArgs &Args);

// The table a dump or raw table bytes hold, or a machine file's run gives ("": the default
// machine).
smbios::Table TableOfFile(const std::string &Path);

}  // namespace cli
