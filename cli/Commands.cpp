// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/Commands.h"

#include "cli/Capture.h"
#include "cli/DumpFile.h"
#include "cli/Output.h"
#include "cli/RunOutput.h"
#include "machine/InputFile.h"
#include "machine/Machine.h"
#include "sim/Run.h"

namespace cli {

std::string FileArgument(const CLI::Option *Option, const std::string &Value, bool StdoutAllowed) {
  if (Option->count() > 0 && Value.empty()) {
    throw CommandError(Option->get_name() + ": expected a file name" +
                       (StdoutAllowed ? " (or - for standard output)" : ""));
  }
  return Value;
}

std::string InputName(const std::string &Path) { return Path == machine::mStandardInput ? "standard input" : Path; }

sim::Config LoadMachine(const std::string &Path) {
  if (Path.empty()) {
    return machine::DefaultMachine();
  }
  return machine::LoadMachineFile(Path);
}

void WriteStdout(std::string Text) {
  OutputSet Outputs;
  Outputs.Set(Outputs.Add(mStdoutName, "stdout"), std::move(Text));
  Outputs.Commit();
}

smbios::Dump ReadDumpWithWarnings(const std::string &Path) {
  smbios::Dump Dump;
  std::string Error;
  if (!smbios::ReadDump(ReadDumpFile(Path), Dump, Error)) {
    throw CommandError(InputName(Path) + ": not a valid SMBIOS dump: " + Error);
  }
  for (const std::string &Warning : Dump.Warnings) {
    PrintMessage(InputName(Path) + ": warning: " + Warning);
  }
  return Dump;
}

smbios::Table ReadRawTable(const std::string &Path, std::vector<std::string> &Warnings) {
  PrintMessage(Path +
               ": an SMBIOS table without an entry point (the structures alone, as "
               "/sys/firmware/dmi/tables/DMI holds them); read as capture reads it");
  std::string Error;
  smbios::Table Table = ReadSmbiosFile(Path, Error, Warnings);
  if (!Error.empty()) {
    throw CommandError(Error);
  }
  // Printed as decode prints them, kept as a dump's reader words them (without the file's name).
  const std::string Prefix = Path + ": warning: ";
  for (std::string &Warning : Warnings) {
    PrintMessage(Warning);
    if (Warning.compare(0, Prefix.size(), Prefix) == 0) {
      Warning.erase(0, Prefix.size());
    }
  }
  return Table;
}

smbios::Table TableOfFile(const std::string &Path) {
  if (!Path.empty() && IsDumpFile(Path)) {
    return ReadDumpWithWarnings(Path).Tbl;
  }
  if (!Path.empty() && IsRawTableFile(Path)) {
    std::vector<std::string> Warnings;
    return ReadRawTable(Path, Warnings);
  }
  return RunTable(sim::Run(LoadMachine(Path)));
}

}  // namespace cli
