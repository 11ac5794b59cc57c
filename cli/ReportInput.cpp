// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "cli/ReportInput.h"

#include <cstring>

#include "cli/Commands.h"
#include "cli/DumpFile.h"
#include "cli/RunOutput.h"
#include "driver/inventory/Inventory.h"
#include "driver/memory/MemoryInfo.h"
#include "driver/platform/Board.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"
#include "host/Format.h"
#include "machine/JsonReader.h"
#include "machine/Machine.h"
#include "sim/Firmware.h"
#include "sim/Run.h"
#include "smbios/Check.h"

namespace cli {

namespace {

unsigned CountOf(const smbios::Table &Table, uint8_t Type) {
  unsigned Count = 0;
  for (const smbios::Structure &S : Table.Structures) {
    Count += S.Bytes.size() >= 4 && S.Type() == Type;
  }
  return Count;
}

// The boards in the order the driver writes their memory, for the socket list.
std::optional<std::vector<unsigned>> MemoryOrder(uint32_t SocketList) {
  UINT8 Order[SYSTEM_BOARD_COUNT];
  if (!SystemBoardMemoryOrder(SocketList, Order)) {
    return std::nullopt;
  }
  return std::vector<unsigned>(Order, Order + SYSTEM_BOARD_COUNT);
}

// Which system board each Type 2 and Type 16 of a machine's run stands for. A Type 2 comes
// from each board FRU that answers, in board order; a Type 16 from each board whose first
// memory node the driver finds present in the HOB the machine gives it, in the driver's
// memory order.
void BoardsOf(const sim::Config &Machine, uint32_t SocketList, HtmlReportInput &Input) {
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
    Input.BoardsUnknown = "the machine's memory HOB is shorter than the driver reads, so it writes no array";
    return;
  }
  SMBIOS_MEMORY_INFO Info;
  std::memcpy(&Info, Hob.data(), sizeof(Info));
  auto Order = MemoryOrder(SocketList);
  if (!Order) {
    Input.BoardsUnknown = "position 0 of the socket list (PCD 45) names no memory node";
    return;
  }
  for (unsigned Board : *Order) {
    if (IsMemoryNodePresent(&Info, SystemBoardFirstNode(static_cast<UINT8>(Board)))) {
      Input.BoardOfArray.push_back(Board);
    }
  }
}

// The boards of a dump's arrays from what the user gives: a machine file (its FRUs, memory
// and socket list), or the socket list alone, which names the boards only when every board
// has an array (otherwise the table does not say which ones have none).
void BoardsOfDump(const ReportBoards &Boards, HtmlReportInput &Input) {
  const unsigned Arrays = CountOf(Input.Table, 16);
  if (!Boards.Machine.empty()) {
    const sim::Config Machine = LoadMachine(Boards.Machine);
    BoardsOf(Machine, Boards.SocketList.value_or(Machine.Pcd45), Input);
    Input.BoardsFrom = "as " + Boards.Machine + (Boards.SocketList ? " and --pcd 45 give it" : " gives it");
    if (Input.BoardsUnknown.empty() && Input.BoardOfArray.size() != Arrays) {
      Input.BoardsUnknown =
          host::Format("%s gives %zu boards with memory, the table has %u array%s", Boards.Machine.c_str(),
                       Input.BoardOfArray.size(), Arrays, Arrays == 1 ? "" : "s");
      Input.BoardOfArray.clear();
    }
    if (Input.BoardOfType2.size() != CountOf(Input.Table, 2)) {
      Input.BoardOfType2.clear();
    }
    return;
  }
  if (!Boards.SocketList) {
    return;
  }
  Input.BoardsFrom = "as the socket list given with --pcd 45 gives it";
  auto Order = MemoryOrder(*Boards.SocketList);
  if (!Order) {
    Input.BoardsUnknown = "position 0 of the socket list given with --pcd 45 names no memory node";
  } else if (Arrays != Order->size()) {
    Input.BoardsUnknown = host::Format(
        "the socket list gives the order of all %zu boards, the table has %u array%s: it does not say which boards "
        "have none (--machine FILE says)",
        Order->size(), Arrays, Arrays == 1 ? "" : "s");
  } else {
    Input.BoardOfArray = *Order;
  }
}

}  // namespace

uint32_t ParseSocketListOption(const std::string &Entry) {
  const size_t Equals = Entry.find('=');
  bool TokenOk = false, ValueOk = false;
  const uint64_t Token = Equals == std::string::npos ? 0 : machine::ParseNumberText(Entry.substr(0, Equals), TokenOk);
  const uint64_t Value = Equals == std::string::npos ? 0 : machine::ParseNumberText(Entry.substr(Equals + 1), ValueOk);
  if (!TokenOk || Token != PCD_TOKEN_MEMORY_SOCKET_LIST) {
    throw CommandError("--pcd: the report takes the socket list, 45=VALUE, not \"" + Entry + "\"");
  }
  if (!ValueOk || Value > 0xFFFFFFFFu) {
    throw CommandError("--pcd: expected a 32-bit value after 45=, got \"" + Entry + "\"");
  }
  return static_cast<uint32_t>(Value);
}

HtmlReportInput ReportInputOf(const std::string &Path, const ReportBoards &Boards) {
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
    BoardsOfDump(Boards, Input);
    return Input;
  }
  if (!Path.empty() && IsRawTableFile(Path)) {
    Input.Source = InputName(Path);
    Input.Table = ReadRawTable(Path, Input.ReadWarnings);
    Input.Findings = smbios::Check(Input.Table);
    BoardsOfDump(Boards, Input);
    return Input;
  }
  if (Boards.SocketList || !Boards.Machine.empty()) {
    throw CommandError("--pcd and --machine name the boards of a dump; a machine file names its own");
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
  BoardsOf(Machine, Machine.Pcd45, Input);
  Input.BoardsFrom =
      "the driver writes an array per board whose first node is present, the board of the socket "
      "list's first node first";
  return Input;
}

}  // namespace cli
