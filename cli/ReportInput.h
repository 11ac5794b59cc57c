// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the report page is made of: a dump's table or a machine's run, with what check says of
// it, and for a dump the boards only as far as the table or the user names them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/HtmlReport.h"

namespace cli {

// What the user says of the machine a dump came from.
struct ReportBoards {
  std::optional<uint32_t> SocketList;  // --pcd 45=VALUE
  std::string Machine;                 // --machine FILE ("" none)
};

// "45=VALUE" as --pcd takes it; throws CommandError for any other token or a bad value.
uint32_t ParseSocketListOption(const std::string &Entry);

// The page's input from a dump or a machine file ("": the default machine). Boards names the
// boards of a dump; for a machine file it must be empty (the machine names its own).
HtmlReportInput ReportInputOf(const std::string &Path, const ReportBoards &Boards = {});

}  // namespace cli
