// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/Firmware.h"

#include <algorithm>
#include <stdexcept>

#include "driver/core/SmbiosPlatform.h"
#include "sim/Bmc.h"
#include "sim/Pci.h"
#include "sim/Unsupported.h"

// The driver's mutable module state, gathered in one section by the linker.
extern "C" uint8_t __start_smbdrv_state[];
extern "C" uint8_t __stop_smbdrv_state[];

namespace sim {

namespace {

Firmware *gCurrent = nullptr;

// The image's state as the build left it; each load starts from this copy.
struct PristineImage {
  std::vector<uint8_t> State;
  PristineImage() : State(__start_smbdrv_state, __stop_smbdrv_state) {}
};
const PristineImage gPristineImage;

constexpr uint64_t mRuntimeServicesSignature = 0x56524553544e5552ULL;  // "RUNTSERV"
constexpr uint32_t mFirmwareRevision = 0x00010000;

}  // namespace

Firmware::Claim::Claim(Firmware *Self) {
  if (gCurrent != nullptr) {
    throw std::logic_error("one simulated firmware at a time");
  }
  gCurrent = Self;
}

Firmware::Claim::~Claim() { gCurrent = nullptr; }

Firmware &Firmware::Current() {
  if (gCurrent == nullptr) {
    throw std::logic_error("no simulated firmware is running");
  }
  return *gCurrent;
}

Firmware::Firmware(const Config &Machine) : Firmware(Machine, std::make_unique<const Config>(Machine)) {}

Firmware::Firmware(const Config &Machine, Borrow) : Firmware(Machine, nullptr) {}

Firmware::Firmware(const Config &Machine, std::unique_ptr<const Config> Copy)
    : mClaim(this),
      mCopy(std::move(Copy)),
      mConfig(mCopy ? *mCopy : Machine),
      mBootServices(mConfig, mReport, mHandles),
      mSmbios(mConfig, mReport),
      mPcd(mConfig, mReport),
      mUart(SERIAL_PORT_BASE, mReport) {
  mRuntimeServices.Hdr = {mRuntimeServicesSignature, Machine.UefiRevision, sizeof(EFI_RUNTIME_SERVICES), 0, 0};

  mHobList = BuildHobList(Machine);
  mConfigurationTables.push_back({gEfiHobListGuid, mHobList.data()});

  mSystemTable.Hdr = {EFI_SYSTEM_TABLE_SIGNATURE, Machine.UefiRevision, sizeof(EFI_SYSTEM_TABLE), 0, 0};
  mSystemTable.FirmwareVendor = const_cast<CHAR16 *>(u"SmbiosPlatform simulator");
  mSystemTable.FirmwareRevision = mFirmwareRevision;
  mSystemTable.RuntimeServices = &mRuntimeServices;
  mSystemTable.BootServices = mBootServices.Table();
  mSystemTable.NumberOfTableEntries = mConfigurationTables.size();
  mSystemTable.ConfigurationTable = mConfigurationTables.data();

  mImageHandle = mHandles.Install(nullptr, gEfiLoadedImageProtocolGuid, nullptr);
  if (Machine.SmbiosProtocol) {
    mHandles.Install(nullptr, gEfiSmbiosProtocolGuid, mSmbios.Protocol());
  }
  mHandles.Install(nullptr, gPcdProtocolGuid, mPcd.Protocol());
  if (Machine.Ipmi) {
    mBmc = std::make_unique<Bmc>(*mConfig.Ipmi, mReport);
    mHandles.Install(nullptr, gIpmiProtocolGuid, mBmc->Protocol());
  }
  mPci = std::make_unique<Pci>(mConfig, mReport);
  mPci->Install(mHandles);
}

Firmware::~Firmware() = default;

EFI_STATUS Firmware::LoadAndStartDriver(uint32_t DebugMask) {
  // A fresh image: module state as built, with the patchable debug mask set.
  std::copy(gPristineImage.State.begin(), gPristineImage.State.end(), __start_smbdrv_state);
  gDebugPrintErrorLevel = DebugMask;
  return _ModuleEntryPoint(mImageHandle, &mSystemTable);
}

void ReportUnsupportedCall(const char *Message) { Firmware::Current().Report().Violation(Message); }

void ReportUnsupportedCall() {
  ReportUnsupportedCall("the driver called a firmware service the platform does not offer it");
}

EFI_STATUS EFIAPI UnsupportedEntry() {
  ReportUnsupportedCall();
  return EFI_UNSUPPORTED;
}

UINT64 EFIAPI UnsupportedValueEntry() {
  ReportUnsupportedCall();
  return 0;
}

void FillUnsupported(void *First, size_t Count, void *Entry) {
  void **Slots = static_cast<void **>(First);
  for (size_t Index = 0; Index < Count; Index++) {
    Slots[Index] = Entry;
  }
}

}  // namespace sim

// The port I/O primitives of this host.
UINT8 IoRead8(UINT16 Port) { return sim::Firmware::Current().DebugUart().Read(Port); }
VOID IoWrite8(UINT16 Port, UINT8 Value) { sim::Firmware::Current().DebugUart().Write(Port, Value); }
