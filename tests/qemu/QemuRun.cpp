// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run: runs the firmware images in OVMF under QEMU for one machine
// file and checks what the driver added there, against dmidecode and against
// the simulator fed with what QEMU showed the driver.
//
// The run: a FAT image holds the images (the PCD and HOB images patched with
// the machine's values), startup.nsh and, afterwards, the dump application's
// output (QemuSetup). The first boot registers the drivers as Driver####
// options and resets; the second loads them before ReadyToBoot, as real
// firmware loads its drivers, then runs the dump application and powers off
// (QemuBoot). The checks follow (QemuChecks).
#include <exception>
#include <iostream>

#include "QemuBoot.h"
#include "QemuChecks.h"
#include "QemuSetup.h"
#include "machine/Machine.h"

namespace {

int Run(qemu::Options &Opts) {
  sim::Config Machine = qemu::LoadRunMachine(Opts);
  qemu::PlaceKcs(Machine, Opts);
  qemu::TemporaryDirectory Temp;
  const qemu::fs::path &Dir = Temp.Path();
  qemu::PrepareDrive(Opts, Machine, Dir);
  qemu::BootResult Boot = qemu::Boot(Opts, Machine, Dir);
  return qemu::CheckRun(Opts, Machine, Dir, Boot);
}

}  // namespace

int main(int Argc, char **Argv) {
  qemu::Options Opts;
  if (!qemu::ParseOptions(Argc, Argv, Opts)) {
    return qemu::mExitSetup;
  }
  try {
    return Run(Opts);
  } catch (const machine::LoadError &Error) {
    std::cerr << Error.what() << "\n";
  } catch (const qemu::SetupError &Error) {
    std::cerr << "smbios-qemu-run: " << Error.what() << "\n";
  } catch (const std::exception &Error) {
    std::cerr << "smbios-qemu-run: " << Error.what() << "\n";
  }
  return qemu::mExitSetup;
}
