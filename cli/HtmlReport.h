// SPDX-License-Identifier: BSD-2-Clause-Patent
// The report command's page: one self-contained HTML file that shows a table as a picture
// (summary, memory map, PCI, findings, every structure decoded).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Diff.h"
#include "smbios/Check.h"
#include "smbios/Table.h"

namespace cli {

// A PCI root bridge as the machine declares it; a dump does not say which buses a root
// bridge decodes, so its devices are grouped by segment instead.
struct ReportRootBridge {
  uint32_t Segment = 0;
  std::vector<std::pair<uint8_t, uint8_t>> BusRanges;
};

struct HtmlReportInput {
  std::string Source;  // what the table came from, as the page's title names it
  smbios::Table Table;
  std::vector<smbios::Finding> Findings;
  std::vector<std::string> Violations;    // the driver's misuse of firmware services in the run
  std::vector<std::string> ReadWarnings;  // faults in a dump's table; the page shows what came before
  std::vector<ReportRootBridge> RootBridges;
  // The system board (SbNo) of each Type 2 and of each Type 16, in table order, as the machine
  // and the driver's board order give them; empty when not known (a dump's table does not
  // say): the page then numbers the Type 2 by table order and names no array's board.
  std::vector<unsigned> BoardOfType2, BoardOfArray;
  std::string BoardsFrom;                // how BoardOfArray is known, as the page says it
  std::string BoardsUnknown;             // why the arrays' boards are not known, when something was given
  std::string ComparedWith;              // the source of the table compared with; empty: none
  std::vector<StructureChange> Changes;  // from this table to that one
};

std::string HtmlReport(const HtmlReportInput &Input);
// The same page in pieces, each handed to Write as it is made (Write may empty it).
void HtmlReport(const HtmlReportInput &Input, const std::function<void(std::string &)> &Write);

}  // namespace cli
