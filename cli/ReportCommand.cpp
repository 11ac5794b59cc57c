// SPDX-License-Identifier: BSD-2-Clause-Patent
// report: the table of a dump or of a machine's run as one HTML page.
#include <cstring>
#include <memory>

#include "cli/Commands.h"
#include "cli/Diff.h"
#include "cli/DumpFile.h"
#include "cli/HtmlReport.h"
#include "cli/Output.h"
#include "cli/RunOutput.h"
#include "driver/inventory/Inventory.h"
#include "driver/memory/MemoryInfo.h"
#include "driver/platform/Board.h"
#include "sim/Firmware.h"
#include "sim/Run.h"
#include "smbios/Check.h"

namespace cli {

namespace {

struct ReportArgs {
  std::string Input, Output, Diff;
  CLI::Option *InputOption = nullptr, *OutputOption = nullptr, *DiffOption = nullptr;
};

// Which system board each Type 2 and Type 16 of a machine's run stands for. A Type 2 comes
// from each board FRU that answers, in board order; a Type 16 from each board whose first
// memory node the driver finds present in the HOB, in the driver's board order.
void BoardsOf(const sim::Config &Machine, HtmlReportInput &Input) {
  if (Machine.Ipmi) {
    for (unsigned Board = 0; Board < SYSTEM_BOARD_COUNT; ++Board) {
      if (Machine.Ipmi->Fru.count(static_cast<uint8_t>(FRU_DEVICE_ID_SYSTEM_BOARD_BASE + Board))) {
        Input.BoardOfType2.push_back(Board);
      }
    }
  }
  if (!Machine.Memory) {
    return;
  }
  const sim::Bytes Hob = sim::EncodeMemoryInfoHobData(*Machine.Memory);
  if (Hob.size() < sizeof(SMBIOS_MEMORY_INFO)) {
    return;  // the driver adds no memory structure
  }
  SMBIOS_MEMORY_INFO Info;
  std::memcpy(&Info, Hob.data(), sizeof(Info));
  UINT8 Order[SYSTEM_BOARD_COUNT];
  SystemBoardMemoryOrder(Machine.Pcd45, Order);
  for (UINT8 Board : Order) {
    if (IsMemoryNodePresent(&Info, SystemBoardFirstNode(Board))) {
      Input.BoardOfArray.push_back(Board);
    }
  }
}

// The table of a dump or of a machine's run, with what check says of it.
HtmlReportInput ReportInputOf(const std::string &Path) {
  HtmlReportInput Input;
  if (!Path.empty() && IsDumpFile(Path)) {
    smbios::Dump Dump = ReadDumpWithWarnings(Path);
    Input.Source = InputName(Path);
    Input.Table = std::move(Dump.Tbl);
    Input.ReadWarnings = std::move(Dump.Warnings);
    // As `check DUMP` sees it: the entry point and the walk of the table too.
    std::string Error;
    if (!smbios::CheckDump(ReadDumpFile(Path), Input.Findings, Error)) {
      throw CommandError(InputName(Path) + ": not a valid SMBIOS dump: " + Error);
    }
    return Input;
  }
  if (!Path.empty() && IsRawTableFile(Path)) {
    Input.Source = InputName(Path);
    Input.Table = ReadRawTable(Path, Input.ReadWarnings);
    Input.Findings = smbios::Check(Input.Table);
    return Input;
  }
  sim::Config Machine = LoadMachine(Path);
  sim::RunResult Result = sim::Run(Machine);
  Input.Source = Path.empty() ? std::string("the default machine") : InputName(Path);
  Input.Table = RunTable(Result);
  Input.Violations = Result.Violations;
  for (const sim::RootBridgeConfig &Root : Machine.Pci.RootBridges) {
    Input.RootBridges.push_back({Root.Segment, Root.BusRanges});
  }
  Input.Findings = smbios::Check(Input.Table);
  BoardsOf(Machine, Input);
  return Input;
}

int WriteReport(const ReportArgs &Args) {
  FileArgument(Args.InputOption, Args.Input);
  FileArgument(Args.DiffOption, Args.Diff);
  OutputSet Outputs;
  Outputs.Input(Args.Input);
  Outputs.Input(Args.Diff);
  size_t Page = Outputs.Add(FileArgument(Args.OutputOption, Args.Output, true), "--output");
  HtmlReportInput Input = ReportInputOf(Args.Input);
  if (!Args.Diff.empty()) {
    HtmlReportInput Other = ReportInputOf(Args.Diff);
    Input.ComparedWith = Other.Source;
    Input.Changes = DiffTables(Input.Table, Other.Table);
  }
  Outputs.Set(Page, HtmlReport(Input));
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
  return {Report, [Args] { return WriteReport(*Args); }};
}

}  // namespace cli
