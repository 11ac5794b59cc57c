// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run --guest linux: Debian's kernel booted from the Shell after
// the dump application, with an initramfs built here from the host's own
// Debian packages (busybox-static, the kernel's IPMI modules, dmidecode and
// ipmitool with their libraries). The guest frames what it read on COM3
// (GuestReport.h) and powers off; CheckGuest compares it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "QemuBoot.h"
#include "smbios/Table.h"
#include "tests/qemu/GuestReport.h"

namespace qemu {

// The kernel's file name on the FAT drive and its command line from the Shell.
extern const char *const mGuestKernelName;
std::string GuestShellLine();

// vmlinuz.efi and initrd.img into Stage. The guest reads the FRU ids of
// Machine's BMC.
void StageGuest(const Options &Opts, const sim::Config &Machine, const fs::path &Stage);

// One comparison's verdict: the harness prints it as a PASS or FAIL line.
struct Verdict {
  bool Ok;
  std::string What;
  std::string Detail;
};

struct GuestInputs {
  const Options &Opts;
  const sim::Config &Machine;
  const fs::path &Dir;
  const BootResult &Booted;
  std::vector<smbios::Structure> Simulated;  // the driver's structures as the simulator (and any edit) has them
  std::set<uint16_t> Before;                 // the handles present before the driver ran
};

// The five views: the DMI table, /sys/class/dmi/id, the PCI labels and slots, IPMI
// through Type 38; then the kernel's DMI and IPMI lines as NOTEs.
std::vector<Verdict> CheckGuest(const GuestInputs &In);

// The guest driver structures' difference from the simulator's, handles
// aside and references compared by target; "" when none (QemuChecks.cpp).
std::string DifferenceFromSimulator(const std::vector<smbios::Structure> &Ours,
                                    const std::vector<smbios::Structure> &Simulated);

}  // namespace qemu
