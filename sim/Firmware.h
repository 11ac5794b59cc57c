// SPDX-License-Identifier: BSD-2-Clause-Patent
// A firmware for the driver to run in, put together from its parts: the boot
// services over the handle database, the SMBIOS recorder, the PCD database,
// the HOB list, the 16550 debug UART, the BMC behind the IPMI protocol and
// PCI. Every table is the real binary layout the driver calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/platform/SystemTable.h"
#include "sim/BootServices.h"
#include "sim/Config.h"
#include "sim/HandleDatabase.h"
#include "sim/PcdDatabase.h"
#include "sim/RunRecorder.h"
#include "sim/SmbiosRecorder.h"
#include "sim/Uart.h"

namespace sim {

class Bmc;
class Pci;

struct RunOptions {
  uint32_t DebugMask = DEBUG_PRINT_ERROR_LEVEL_DEFAULT;  // the image's debug level mask
  unsigned Signals = 1;                                  // times ReadyToBoot is signalled
};

class Firmware {
 public:
  // Runs on a copy of Machine.
  explicit Firmware(const Config &Machine);
  // Runs on Machine itself, which must outlive the firmware: no copy.
  struct Borrow {};
  Firmware(const Config &Machine, Borrow);
  ~Firmware();
  Firmware(const Firmware &) = delete;
  Firmware &operator=(const Firmware &) = delete;

  // Loads a fresh driver image and calls its entry point.
  EFI_STATUS LoadAndStartDriver(uint32_t DebugMask = DEBUG_PRINT_ERROR_LEVEL_DEFAULT);
  // Signals an event group: every open event in it is notified at its TPL.
  void SignalEventGroup(const EFI_GUID &Group) { mBootServices.SignalEventGroup(Group); }
  void SignalReadyToBoot() { SignalEventGroup(gEfiEventReadyToBootGuid); }
  // Checks what must hold once the driver is done (no pool block left).
  void FinishRun() { mBootServices.ReportLeaks(); }

  const std::vector<SmbiosRecord> &Table() const { return mSmbios.Table(); }
  std::vector<SmbiosRecord> TakeTable() { return mSmbios.TakeTable(); }
  const std::string &Serial() const { return mUart.Output(); }
  const Stats &Counters() const { return mReport.Counters(); }
  // Every way the driver misused a service: refused records, bad frees,
  // leaks, unknown PCD tokens, port I/O outside the UART. Empty for a sound run.
  const std::vector<std::string> &Violations() const { return mReport.Violations(); }
  Bmc *BmcModel() const { return mBmc.get(); }
  const Config &Machine() const { return mConfig; }
  uint64_t LivePoolBlocks() const { return mBootServices.LivePoolBlocks(); }
  const std::vector<size_t> &PoolRequests() const { return mBootServices.PoolRequests(); }

  EFI_HANDLE InstallProtocol(EFI_HANDLE Handle, const EFI_GUID &Guid, void *Interface) {
    return mHandles.Install(Handle, Guid, Interface);
  }

  // The entry points that take no table of their own (port I/O, a call
  // through an unsupported slot) reach the running firmware through this.
  static Firmware &Current();
  RunRecorder &Report() { return mReport; }
  Uart &DebugUart() { return mUart; }

 private:
  // Holds the one place for a running firmware from before its parts are
  // built until after they are gone, even when building one throws.
  struct Claim {
    explicit Claim(Firmware *Self);
    ~Claim();
  };

  Firmware(const Config &Machine, std::unique_ptr<const Config> Copy);

  Claim mClaim;
  std::unique_ptr<const Config> mCopy;  // the copy the firmware owns, if it made one
  const Config &mConfig;
  RunRecorder mReport;
  HandleDatabase mHandles;
  BootServices mBootServices;
  SmbiosRecorder mSmbios;
  PcdDatabase mPcd;
  Uart mUart;
  EFI_RUNTIME_SERVICES mRuntimeServices{};
  std::vector<uint64_t> mHobList;  // 8-byte aligned storage of the HOB list
  std::vector<EFI_CONFIGURATION_TABLE> mConfigurationTables;
  EFI_SYSTEM_TABLE mSystemTable{};
  std::unique_ptr<Bmc> mBmc;
  std::unique_ptr<Pci> mPci;
  EFI_HANDLE mImageHandle = nullptr;
};

// Builds the HOB list the configuration table points at.
std::vector<uint64_t> BuildHobList(const Config &Machine);
// The memory-information HOB's data in that list.
Bytes EncodeMemoryInfoHobData(const MemoryConfig &Memory);

}  // namespace sim
