// SPDX-License-Identifier: BSD-2-Clause-Patent
// report: the table of a dump or of a machine's run as one HTML page.
#include <memory>

#include "cli/Commands.h"
#include "cli/Diff.h"
#include "cli/HtmlReport.h"
#include "cli/Output.h"
#include "cli/ReportInput.h"

namespace cli {

namespace {

struct ReportArgs {
  std::string Input, Output, Diff, Pcd, Machine;
  CLI::Option *InputOption = nullptr, *OutputOption = nullptr, *DiffOption = nullptr, *MachineOption = nullptr;
};

int WriteReport(const ReportArgs &Args) {
  FileArgument(Args.InputOption, Args.Input);
  FileArgument(Args.DiffOption, Args.Diff);
  OutputSet Outputs;
  Outputs.Input(Args.Input);
  Outputs.Input(Args.Diff);
  size_t Page = Outputs.Add(FileArgument(Args.OutputOption, Args.Output, true), "--output");
  ReportBoards Boards;
  Boards.Machine = FileArgument(Args.MachineOption, Args.Machine);
  Outputs.Input(Args.Machine);
  if (!Args.Pcd.empty()) {
    Boards.SocketList = ParseSocketListOption(Args.Pcd);
  }
  HtmlReportInput Input = ReportInputOf(Args.Input, Boards);
  if (!Args.Diff.empty()) {
    HtmlReportInput Other = ReportInputOf(Args.Diff);
    Input.ComparedWith = Other.Source;
    Input.Changes = DiffTables(Input.Table, Other.Table);
  }
  HtmlReport(Input, [&](std::string &Piece) { Outputs.Append(Page, Piece); });
  Outputs.Commit();
  return mExitSuccess;
}

}  // namespace

Command AddReportCommand(CLI::App &App) {
  auto Args = std::make_shared<ReportArgs>();
  CLI::App *Report =
      App.add_subcommand("report", "write the table as one self-contained HTML page; a machine file is run first");
  Args->InputOption =
      Report
          ->add_option("input", Args->Input,
                       "dump or machine file (JSON; - for stdin); no file: the embedded default machine")
          ->type_name("FILE");
  Args->OutputOption = Report->add_option("-o,--output", Args->Output, "HTML file to write (- for stdout)")
                           ->type_name("FILE")
                           ->required();
  Args->DiffOption =
      Report->add_option("--diff", Args->Diff, "dump or machine file to compare the table with, as diff does")
          ->type_name("FILE");
  Report->add_option("--pcd", Args->Pcd, "the socket list (45=VALUE) of the machine a dump came from: names its boards")
      ->type_name("TOKEN=VALUE");
  Args->MachineOption =
      Report
          ->add_option("--machine", Args->Machine, "the machine file of the machine a dump came from: names its boards")
          ->type_name("FILE");
  return {Report, [Args] { return WriteReport(*Args); }};
}

}  // namespace cli
