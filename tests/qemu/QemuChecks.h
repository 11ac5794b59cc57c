// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run's checks: what the driver added in QEMU, against dmidecode
// and against the simulator fed with what QEMU showed the driver.
#pragma once

#include "QemuBoot.h"

namespace qemu {

// A PASS or FAIL line per check, then the TIME and BMC lines; mExitPass when
// every check passed, mExitFail otherwise.
int CheckRun(const Options &Opts, const sim::Config &Machine, const fs::path &Dir, BootResult &Boot);

}  // namespace qemu
