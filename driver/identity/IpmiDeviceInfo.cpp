// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 38: how the host reaches the BMC. Fixed values, whatever the BMC reports.
#include "driver/identity/Identity.h"
#include "driver/platform/Library.h"
#include "driver/record/Record.h"

namespace {
constexpr UINT8 mIpmiInterfaceKcs = 0x01;
constexpr UINT8 mIpmiRevision20 = 0x20;
constexpr UINT8 mIpmiI2CTargetAddress = 0x20;
constexpr UINT8 mIpmiNoNvStorageDevice = 0xFF;
constexpr UINT64 mIpmiBaseAddress = 0xE01;  // bit 0: I/O space
constexpr UINT8 mIpmiBaseModifier = 0x09;   // interrupt info given, active low, level-triggered
constexpr UINT8 mIpmiInterrupt = 0x03;
}  // namespace

EFI_STATUS InstallIpmiDeviceInfoType38(const EFI_SMBIOS_PROTOCOL *Smbios) {
  // The log text is part of the interface, spelling and all.
  DebugPrint(DEBUG_INFO, "Ipmi Device Infomation\n");
  UINT8 Buffer[SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE38))];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_IPMI_DEVICE_INFORMATION, sizeof(SMBIOS_TABLE_TYPE38));
  SMBIOS_TABLE_TYPE38 *Record = (SMBIOS_TABLE_TYPE38 *)Buffer;
  Record->InterfaceType = mIpmiInterfaceKcs;
  Record->IpmiSpecificationRevision = mIpmiRevision20;
  Record->I2CTargetAddress = mIpmiI2CTargetAddress;
  Record->NvStorageDeviceAddress = mIpmiNoNvStorageDevice;
  Record->BaseAddress = mIpmiBaseAddress;
  Record->BaseAddressModifierInterruptInfo = mIpmiBaseModifier;
  Record->InterruptNumber = mIpmiInterrupt;
  EFI_SMBIOS_HANDLE Handle;
  return SmbiosRecordAdd(Smbios, &Writer, &Handle);
}
