// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run's boot: the BMC the options chose, QEMU on the prepared
// drive under a hard time limit, and what the run left behind.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "QemuSetup.h"
#include "QemuTopology.h"

namespace qemu {

struct BootResult {
  Topology Pci;  // the PCI devices QEMU was started with
  ProcessResult Qemu;
  double Seconds = 0;  // QEMU's own run
  // Our BMC's session record, its error, and whether it served the session.
  nlohmann::ordered_json BmcRecord;
  std::string BmcError;
  bool BmcServed = false;
};

// Boots the drive of PrepareDrive with the BMC the options chose, then copies
// run.json, table.bin and mark.json off the drive into Dir (and Dir's files to
// --keep's folder).
BootResult Boot(const Options &Opts, const sim::Config &Machine, const fs::path &Dir);

}  // namespace qemu
