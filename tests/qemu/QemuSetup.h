// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run's set-up: its options, the processes and files it works
// with, the work directory, and the FAT drive with the patched images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/BmcServer.h"
#include "driver/platform/Library.h"
#include "sim/Config.h"

namespace qemu {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int mExitPass = 0;
constexpr int mExitFail = 1;
constexpr int mExitSetup = 2;

// FRU id N sits at N x the area size in the BMC's FRU file. The area is large
// enough for the BMC-storage bytes ReadBmcStorage reads from FRU device 0.
constexpr size_t mFruAreaSize = 0x2400;

struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string Machine;
  fs::path FirmwareDir;
  fs::path Driver;  // the driver image, if not the one in FirmwareDir (an EDK II build's)
  fs::path OvmfCode = "/usr/share/OVMF/OVMF_CODE_4M.fd";
  fs::path OvmfVars = "/usr/share/OVMF/OVMF_VARS_4M.fd";
  // --in-flash: the drivers go into the DXE volume of a copy of OvmfCode
  // (Dir/code.fd) and are dispatched by the DXE core in one boot; without it
  // a first boot registers them as Driver#### options and resets.
  bool InFlash = false;
  // --pci machine: QEMU's PCI devices from the machine's pci section
  // (QemuTopology.h); --pci fixed (the default): the harness's own tree.
  bool PciFromMachine = false;
  std::string Qemu = "qemu-system-x86_64";
  std::string Accel = "tcg";
  // extern: our own BMC (smbios-platform bmc's server) behind ipmi-bmc-extern;
  // sim: QEMU's built-in ipmi-bmc-sim; openipmi: OpenIPMI's ipmi_sim behind
  // ipmi-bmc-extern; none: no KCS interface at all.
  enum class BmcKind { Extern, Sim, OpenIpmi, None } Bmc = BmcKind::Extern;
  bool NoBmc = false;
  cli::BmcMisbehaviour Misbehave = cli::BmcMisbehaviour::None;
  unsigned MisbehaveAfter = 0;
  int TimeoutSeconds = 100;
  uint32_t DebugMask = DEBUG_PRINT_ERROR_LEVEL_DEFAULT;  // the driver's debug level mask, as built
  std::optional<fs::path> Keep;                          // copy the run's files here
  std::string Handles;  // firmware or driver: the driver image of that handle setting; empty: the build's own
  // The profiling build of the driver (of the --handles setting, firmware if
  // none is given): its timings become the TIME line of the floor.
  bool Profile = false;
  // --guest linux: Debian's kernel boots after the dump application (QemuGuest.h).
  bool LinuxGuest = false;
  fs::path Kernel;  // empty: the newest /boot/vmlinuz-*
  // Where QEMU's KCS interface and the firmware's KCS driver are: by default
  // where the simulator's Type 38 says; --kcs-port moves both, not Type 38.
  uint16_t KcsPort = 0;
  uint8_t KcsIrq = 0;
  bool KcsPortGiven = false;
  // Test-only: the driver's Type 41 bus numbers shifted by this (SmbiosEdit.efi).
  uint8_t Type41BusShift = 0;
  // The checks that must fail (by the start of their line); the run passes
  // when exactly these fail.
  std::vector<std::string> ExpectFail;
  std::vector<std::string> ExpectBecause;  // texts the failed checks' details must hold
};

// The command line into Opts. A bad or missing argument prints the usage and
// returns false (a bad number exits with mExitSetup right away).
bool ParseOptions(int Argc, char **Argv, Options &Opts);

// ---------------------------------------------------------------- processes

struct ProcessResult {
  bool TimedOut = false;
  int ExitStatus = -1;    // exit code, or 128 + signal
  std::string Output;     // stdout and stderr
  std::string StoppedOn;  // the output line that ended the run early (StopOn)
};

// Runs Args with a hard time limit. The child gets its own process group and
// dies with the harness, so nothing is left running. An output line holding
// one of StopOn ends the run at once (a process that stays up but can do no
// more, as QEMU with its CPU stopped).
ProcessResult RunProcess(const std::vector<std::string> &Args, const fs::path &OutputFile, int TimeoutSeconds,
                         const std::vector<std::string> &StopOn = {});

// ---------------------------------------------------------------- files

Bytes ReadFile(const fs::path &Path);
void WriteFile(const fs::path &Path, const void *Data, size_t Size);
void WriteText(const fs::path &Path, const std::string &Text);

class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  const fs::path &Path() const { return mPath; }

 private:
  fs::path mPath;
};

// ---------------------------------------------------------------- the run's machine and drive

// The machine the run boots, less its BMC for a run without one.
sim::Config LoadRunMachine(const Options &Opts);

// Opts' KCS port and interrupt from the simulator's Type 38 (the port unless
// --kcs-port gave one).
void PlaceKcs(const sim::Config &Machine, Options &Opts);

// Dir/fat.img with the images (the PCD and HOB images patched with the
// machine's values) and startup.nsh, Dir/vars.fd, and for a BMC Dir/fru.bin.
// With --in-flash the drivers go into Dir/code.fd instead, which is read
// back before the boot; the drive holds the applications alone.
void PrepareDrive(const Options &Opts, const sim::Config &Machine, const fs::path &Dir);

// The code image QEMU boots: OvmfCode, or the run's own with --in-flash.
fs::path CodeImage(const Options &Opts, const fs::path &Dir);

}  // namespace qemu
