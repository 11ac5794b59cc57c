// SPDX-License-Identifier: BSD-2-Clause-Patent
// The identity records (Types 0, 1, 2, 3) and the two fixed ones (Types 32, 38).
#pragma once

#include "driver/inventory/Inventory.h"
#include "driver/platform/Board.h"
#include "driver/platform/Ipmi.h"
#include "driver/platform/Smbios.h"
#include "driver/record/Record.h"

#pragma pack(push, 1)
struct SMBIOS_TABLE_TYPE0 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Vendor;
  UINT8 BiosVersion;
  UINT16 BiosSegment;
  UINT8 BiosReleaseDate;
  UINT8 BiosSize;
  UINT64 BiosCharacteristics;
  UINT8 BiosCharacteristicsExtensionBytes[2];
  UINT8 SystemBiosMajorRelease;
  UINT8 SystemBiosMinorRelease;
  UINT8 EmbeddedControllerFirmwareMajorRelease;
  UINT8 EmbeddedControllerFirmwareMinorRelease;
};

struct SMBIOS_TABLE_TYPE1 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Manufacturer;
  UINT8 ProductName;
  UINT8 Version;
  UINT8 SerialNumber;
  UINT8 Uuid[16];
  UINT8 WakeUpType;
  UINT8 SKUNumber;
  UINT8 Family;
};

struct SMBIOS_TABLE_TYPE2 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Manufacturer;
  UINT8 ProductName;
  UINT8 Version;
  UINT8 SerialNumber;
  UINT8 AssetTag;
  UINT8 FeatureFlag;
  UINT8 LocationInChassis;
  UINT16 ChassisHandle;
  UINT8 BoardType;
  UINT8 NumberOfContainedObjectHandles;
  UINT16 ContainedObjectHandles[1];
};

// The fixed part of Type 3, up to the contained elements; the SKU Number
// byte follows them.
struct SMBIOS_TABLE_TYPE3 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Manufacturer;
  UINT8 Type;
  UINT8 Version;
  UINT8 SerialNumber;
  UINT8 AssetTag;
  UINT8 BootupState;
  UINT8 PowerSupplyState;
  UINT8 ThermalState;
  UINT8 SecurityStatus;
  UINT8 OemDefined[4];
  UINT8 Height;
  UINT8 NumberofPowerCords;
  UINT8 ContainedElementCount;
  UINT8 ContainedElementRecordLength;
};

struct SMBIOS_TABLE_TYPE32 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 Reserved[6];
  UINT8 BootStatus;
};

struct SMBIOS_TABLE_TYPE38 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 InterfaceType;
  UINT8 IpmiSpecificationRevision;
  UINT8 I2CTargetAddress;
  UINT8 NvStorageDeviceAddress;
  UINT64 BaseAddress;
  UINT8 BaseAddressModifierInterruptInfo;
  UINT8 InterruptNumber;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_TABLE_TYPE0) == 0x18);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, Vendor) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, BiosVersion) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, BiosSegment) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, BiosReleaseDate) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, BiosSize) == 0x09);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, BiosCharacteristics) == 0x0A);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, BiosCharacteristicsExtensionBytes) == 0x12);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, SystemBiosMajorRelease) == 0x14);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, SystemBiosMinorRelease) == 0x15);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, EmbeddedControllerFirmwareMajorRelease) == 0x16);
static_assert(offsetof(SMBIOS_TABLE_TYPE0, EmbeddedControllerFirmwareMinorRelease) == 0x17);
static_assert(sizeof(SMBIOS_TABLE_TYPE1) == 0x1B);
static_assert(offsetof(SMBIOS_TABLE_TYPE1, Manufacturer) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE1, ProductName) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE1, Version) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE1, SerialNumber) == 0x07);
static_assert(offsetof(SMBIOS_TABLE_TYPE1, Uuid) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE1, WakeUpType) == 0x18);
static_assert(offsetof(SMBIOS_TABLE_TYPE1, SKUNumber) == 0x19);
static_assert(offsetof(SMBIOS_TABLE_TYPE1, Family) == 0x1A);
static_assert(sizeof(SMBIOS_TABLE_TYPE2) == 0x11);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, Manufacturer) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, ProductName) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, Version) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, SerialNumber) == 0x07);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, AssetTag) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, FeatureFlag) == 0x09);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, LocationInChassis) == 0x0A);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, ChassisHandle) == 0x0B);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, BoardType) == 0x0D);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, NumberOfContainedObjectHandles) == 0x0E);
static_assert(offsetof(SMBIOS_TABLE_TYPE2, ContainedObjectHandles) == 0x0F);
static_assert(sizeof(SMBIOS_TABLE_TYPE3) == 0x15);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, Manufacturer) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, Type) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, Version) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, SerialNumber) == 0x07);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, AssetTag) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, BootupState) == 0x09);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, PowerSupplyState) == 0x0A);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, ThermalState) == 0x0B);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, SecurityStatus) == 0x0C);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, OemDefined) == 0x0D);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, Height) == 0x11);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, NumberofPowerCords) == 0x12);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, ContainedElementCount) == 0x13);
static_assert(offsetof(SMBIOS_TABLE_TYPE3, ContainedElementRecordLength) == 0x14);
static_assert(sizeof(SMBIOS_TABLE_TYPE32) == 0x0B);
static_assert(offsetof(SMBIOS_TABLE_TYPE32, Reserved) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE32, BootStatus) == 0x0A);
static_assert(sizeof(SMBIOS_TABLE_TYPE38) == 0x12);
static_assert(offsetof(SMBIOS_TABLE_TYPE38, InterfaceType) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE38, IpmiSpecificationRevision) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE38, I2CTargetAddress) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE38, NvStorageDeviceAddress) == 0x07);
static_assert(offsetof(SMBIOS_TABLE_TYPE38, BaseAddress) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE38, BaseAddressModifierInterruptInfo) == 0x10);
static_assert(offsetof(SMBIOS_TABLE_TYPE38, InterruptNumber) == 0x11);

// An inventory text appended as it stands, or "n/a" in place of an empty one.
inline UINT8 AddInventoryText(SMBIOS_RECORD_WRITER *Writer, INVENTORY_TEXT Field) {
  return SmbiosRecordAddText(Writer, Field.Text, Field.Length);
}
inline UINT8 AddInventoryTextOrNotAvailable(SMBIOS_RECORD_WRITER *Writer, INVENTORY_TEXT Field) {
  return SmbiosRecordAddTextOrNotAvailable(Writer, Field.Text, Field.Length);
}

// Type 0. Ipmi may be NULL: the embedded controller release is then 0xFF.0xFF.
EFI_STATUS InstallBiosInfoType0(const EFI_SMBIOS_PROTOCOL *Smbios, IPMI_PROTOCOL *Ipmi);
// The OEM branding test: true for a model flag in 0x10..0x1F.
BOOLEAN IsOemModel(VOID);
// "Mmm dd yyyy" (day padded with a blank) -> "MM/DD/YYYY" in ReleaseDate of
// SMBIOS_RELEASE_DATE_SIZE bytes. A part that cannot be read is given as zeros.
#define SMBIOS_RELEASE_DATE_SIZE 11
VOID ConvertBuildDate(const CHAR8 *BuildDate, CHAR8 *ReleaseDate);
// Sends Request and takes an answer of exactly ResponseSize bytes with a
// normal completion code: EFI_ABORTED for any other answer, the transport's
// status when the call itself failed.
EFI_STATUS SendBmcRequest(IPMI_PROTOCOL *Ipmi, UINT8 *Request, UINT32 RequestSize, UINT8 *Response,
                          UINT32 ResponseSize);
// The BMC's auxiliary firmware revision (Get Device ID) as major and minor.
EFI_STATUS GetBmcFirmwareRevision(IPMI_PROTOCOL *Ipmi, UINT8 *Major, UINT8 *Minor);

// Type 1, with its UUID handed to the BMC.
EFI_STATUS InstallSystemInfoType1(const EFI_SMBIOS_PROTOCOL *Smbios, IPMI_PROTOCOL *Ipmi);
EFI_STATUS GetUuidNode(IPMI_PROTOCOL *Ipmi, UINT8 *Node);
EFI_STATUS GetUuidOemByte(IPMI_PROTOCOL *Ipmi, UINT8 *Value);
EFI_STATUS SetSystemGuid(IPMI_PROTOCOL *Ipmi, const UINT8 *Uuid);

// Type 2 for system board SbNo, referring to the chassis.
EFI_STATUS InstallBaseBoardInfoType2(const EFI_SMBIOS_PROTOCOL *Smbios, UINT8 SbNo, EFI_SMBIOS_HANDLE ChassisHandle);

// Type 3; on return *ChassisHandle holds what Add left in it. Ipmi may be NULL.
#define ASSET_TAG_BUFFER_SIZE 41
EFI_STATUS InstallChassisType3(const EFI_SMBIOS_PROTOCOL *Smbios, IPMI_PROTOCOL *Ipmi,
                               EFI_SMBIOS_HANDLE *ChassisHandle);
// Reads the asset tag into Buffer (ASSET_TAG_BUFFER_SIZE bytes); *Length is
// its character count plus one, or 0 for an empty tag.
EFI_STATUS GetAssetTag(IPMI_PROTOCOL *Ipmi, UINT8 *Buffer, UINT8 *Length);

EFI_STATUS InstallSystemBootInfoType32(const EFI_SMBIOS_PROTOCOL *Smbios);
EFI_STATUS InstallIpmiDeviceInfoType38(const EFI_SMBIOS_PROTOCOL *Smbios);
