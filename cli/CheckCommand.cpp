// SPDX-License-Identifier: BSD-2-Clause-Patent
// check: the faults of a dump or of a run's table, as text or as data.
#include <cstdio>
#include <memory>

#include "cli/Commands.h"
#include "cli/DumpFile.h"
#include "cli/RunOutput.h"
#include "cli/Schemas.h"
#include "sim/Run.h"
#include "smbios/Check.h"

namespace cli {

namespace {

std::string Location(const smbios::Finding &Finding) {
  char Text[48];
  switch (Finding.Where) {
  case smbios::Scope::EntryPoint:
    return "entry point";
  case smbios::Scope::Table:
    return "table";
  case smbios::Scope::Structure:
    break;
  }
  std::snprintf(Text, sizeof(Text), "handle 0x%04X type %u", Finding.Handle, Finding.Type);
  return Text;
}

const char *ScopeName(smbios::Scope Where) {
  switch (Where) {
  case smbios::Scope::EntryPoint:
    return "entry-point";
  case smbios::Scope::Table:
    return "table";
  case smbios::Scope::Structure:
    break;
  }
  return "structure";
}

// One line per finding (or per driver violation) and a summary.
std::string FindingsText(const std::vector<smbios::Finding> &Findings, const std::vector<std::string> &Violations) {
  std::string Text;
  size_t Errors = 0;
  for (const smbios::Finding &Finding : Findings) {
    Errors += Finding.Level == smbios::Severity::Error;
    Text += std::string(smbios::SeverityName(Finding.Level)) + ": " + Location(Finding) + ": " + Finding.Message +
            " [" + smbios::RuleName(Finding.Id) + "]\n";
  }
  for (const std::string &Violation : Violations) {
    Text += "driver: " + Violation + "\n";
  }
  const size_t Warnings = Findings.size() - Errors;
  if (Findings.empty() && Violations.empty()) {
    return Text + "no faults found\n";
  }
  char Summary[96];
  std::snprintf(Summary, sizeof(Summary), "%zu error%s, %zu warning%s", Errors, Errors == 1 ? "" : "s", Warnings,
                Warnings == 1 ? "" : "s");
  Text += Summary;
  if (!Violations.empty()) {
    Text += ", " + std::to_string(Violations.size()) + " driver fault" + (Violations.size() == 1 ? "" : "s");
  }
  return Text + "\n";
}

nlohmann::ordered_json FindingsJson(const std::vector<smbios::Finding> &Findings,
                                    const std::vector<std::string> &Violations) {
  nlohmann::ordered_json List = nlohmann::ordered_json::array();
  size_t Errors = 0;
  for (const smbios::Finding &Finding : Findings) {
    Errors += Finding.Level == smbios::Severity::Error;
    nlohmann::ordered_json Entry = {{"severity", smbios::SeverityName(Finding.Level)},
                                    {"rule", smbios::RuleName(Finding.Id)},
                                    {"scope", ScopeName(Finding.Where)}};
    if (Finding.Where == smbios::Scope::Structure) {
      Entry["handle"] = Finding.Handle;
      Entry["type"] = Finding.Type;
    }
    Entry["field"] = Finding.Field;
    Entry["offset"] = Finding.Offset;
    Entry["value"] = Finding.Value;
    // A string field's value is its string number; the text stands beside it (null when the
    // set holds no such string).
    if (Finding.StringField) {
      Entry["text"] = Finding.Text ? nlohmann::ordered_json(*Finding.Text) : nlohmann::ordered_json(nullptr);
    }
    Entry["message"] = Finding.Message;
    List.push_back(Entry);
  }
  return {{"schema", mCheckSchema},
          {"findings", List},
          {"errors", Errors},
          {"warnings", Findings.size() - Errors},
          {"violations", Violations}};
}

struct CheckArgs {
  std::string Dump, Machine;
  bool Strict = false, Json = false, ListRules = false;
  CLI::Option *DumpOption = nullptr, *MachineOption = nullptr;
};

// Exit 1 on an error or a driver violation; on warnings only with --strict.
int CheckTable(const CheckArgs &Args) {
  if (Args.ListRules) {
    WriteStdout(smbios::RuleList());
    return mExitSuccess;
  }
  FileArgument(Args.DumpOption, Args.Dump);
  FileArgument(Args.MachineOption, Args.Machine);
  if (Args.Dump.empty() && Args.Machine.empty()) {
    throw CommandError("check: give a dump file or --machine FILE");
  }
  std::vector<smbios::Finding> Findings;
  std::vector<std::string> Violations;
  if (!Args.Dump.empty()) {
    std::string Error;
    if (!smbios::CheckDump(ReadDumpFile(Args.Dump), Findings, Error)) {
      throw CommandError(InputName(Args.Dump) + ": not a valid SMBIOS dump: " + Error);
    }
  } else {
    sim::RunResult Result = sim::Run(LoadMachine(Args.Machine));
    Findings = smbios::Check(RunTable(Result));
    Violations = Result.Violations;
  }
  WriteStdout(Args.Json ? JsonDocument(FindingsJson(Findings, Violations)) : FindingsText(Findings, Violations));
  const bool Errors = smbios::HasErrors(Findings) || !Violations.empty();
  return Errors || (Args.Strict && !Findings.empty()) ? mExitFaults : mExitSuccess;
}

}  // namespace

Command AddCheckCommand(CLI::App &App) {
  auto Args = std::make_shared<CheckArgs>();
  CLI::App *Check = App.add_subcommand("check", "check a dump or a run's table; exit 1 on errors");
  CLI::Option *Dump = Check->add_option("dump", Args->Dump, "dump file (- for stdin)")->type_name("FILE");
  CLI::Option *Machine =
      Check->add_option("--machine", Args->Machine, "run this machine file (- for stdin) and check its table")
          ->type_name("FILE");
  Dump->excludes(Machine);
  Args->DumpOption = Dump;
  Args->MachineOption = Machine;
  Check->add_flag("--strict", Args->Strict, "exit 1 on warnings too");
  Check->add_flag("--json", Args->Json, "print the findings as JSON");
  Check->add_flag("--list-rules", Args->ListRules, "print the rules (name, severity, what it checks) and exit");
  return {Check, [Args] { return CheckTable(*Args); }};
}

}  // namespace cli
