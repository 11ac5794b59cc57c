// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/Commands.h"
#include "cli/Diff.h"
#include "cli/Output.h"
#include "cli/RunOutput.h"

namespace cli {

CLI::App *AddDiffCommand(CLI::App &App, DiffArgs &Args) {
  CLI::App *Command = App.add_subcommand("diff", "compare two tables (dumps or machine files); exit 1 if they differ");
  Args.FirstOption =
      Command->add_option("a", Args.First, "dump or machine file (- for stdin)")->type_name("FILE")->required();
  Args.SecondOption =
      Command->add_option("b", Args.Second, "dump or machine file (- for stdin)")->type_name("FILE")->required();
  Command->add_flag("--json", Args.Json, "print the differences as JSON");
  return Command;
}

int DiffCommand(const DiffArgs &Args) {
  OutputSet Outputs;
  size_t Text = Outputs.Add(mStdoutName, "the differences");
  smbios::Table A = TableOfFile(FileArgument(Args.FirstOption, Args.First));
  smbios::Table B = TableOfFile(FileArgument(Args.SecondOption, Args.Second));
  std::vector<StructureChange> Changes = DiffTables(A, B);
  Outputs.Set(Text, Args.Json ? JsonDocument(DiffJson(Changes)) : DiffText(Changes));
  Outputs.Commit();
  return Changes.empty() ? mExitSuccess : mExitFaults;
}

}  // namespace cli
