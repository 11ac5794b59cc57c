// SPDX-License-Identifier: BSD-2-Clause-Patent
// One run of the driver in the simulated firmware, start to end.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sim/Bmc.h"
#include "sim/Config.h"
#include "sim/Firmware.h"

namespace sim {

struct RunResult {
  EFI_STATUS EntryStatus = 0;
  std::vector<SmbiosRecord> Table;
  std::string Serial;
  Stats Counters;
  std::vector<BmcCall> BmcCalls;
  std::optional<Bytes> SystemGuid;
  std::vector<std::string> Violations;
};

RunResult Run(const Config &Machine, const RunOptions &Options = {});

}  // namespace sim
