#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "cli/Commands.h"
#include "cli/Diff.h"
#include "cli/Report.h"
#include "machine/Machine.h"
#include "sim/Run.h"

namespace cli {

namespace {

std::string mFirst, mSecond;
bool mJson = false;

constexpr int mExitEqual = 0;
constexpr int mExitDifferent = 1;
constexpr int mExitBadInput = 2;

// A dump, or a machine file whose run gives the table.
bool LoadTable(const std::string &Path, smbios::Table &Table, std::string &Error) {
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    Error = Path + ": cannot be read";
    return false;
  }
  std::vector<uint8_t> Bytes((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
  std::string DumpError;
  if (smbios::ReadDump(Bytes, Table, DumpError)) {
    return true;
  }
  size_t First = std::string(Bytes.begin(), Bytes.end()).find_first_not_of(" \t\r\n");
  if (First == std::string::npos || Bytes[First] != '{') {
    Error = Path + ": neither a dump (" + DumpError + ") nor a machine file";
    return false;
  }
  try {
    Table = RunTable(sim::Run(machine::LoadMachineFile(Path)));
  } catch (const machine::LoadError &Failure) {
    Error = Failure.what();
    return false;
  }
  return true;
}

}  // namespace

CLI::App *AddDiffCommand(CLI::App &App) {
  CLI::App *Command = App.add_subcommand("diff", "compare two tables (dumps or machine files); exit 1 if they differ");
  Command->add_option("a", mFirst, "dump or machine file")->required();
  Command->add_option("b", mSecond, "dump or machine file")->required();
  Command->add_flag("--json", mJson, "print the differences as JSON");
  return Command;
}

int RunDiffCommand() {
  smbios::Table A, B;
  std::string Error;
  if (!LoadTable(mFirst, A, Error) || !LoadTable(mSecond, B, Error)) {
    std::fprintf(stderr, "smbios-platform: %s\n", Error.c_str());
    return mExitBadInput;
  }
  std::vector<StructureChange> Changes = DiffTables(A, B);
  std::cout << (mJson ? DiffJson(Changes).dump(2) + "\n" : DiffText(Changes));
  return Changes.empty() ? mExitEqual : mExitDifferent;
}

}  // namespace cli
