// What the subcommands share: their exit codes, the error that ends one with
// exit 2, how they take file arguments and read tables; and the commands that
// live in files of their own, each an argument struct, the function that
// registers its options, and the function that runs it inside main's error
// handling.
#pragma once

#include <CLI/CLI.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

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

// A dump read with the reader's warnings printed on stderr; only a file
// without an entry point is refused.
smbios::Dump ReadDumpWithWarnings(const std::string &Path);
// Raw table bytes read as capture reads them (cli::ReadSmbiosFile), after a line that says so;
// the reader's warnings printed, and returned as a dump's reader words them.
smbios::Table ReadRawTable(const std::string &Path, std::vector<std::string> &Warnings);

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
