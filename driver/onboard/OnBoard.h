// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-board devices: the PCI scan below every root bridge, the device-kind
// tables and the Type 10 and Type 41 writers.
#pragma once

#include "driver/platform/PciIo.h"
#include "driver/platform/Smbios.h"

#pragma pack(push, 1)
// Type 10 with its one device entry.
struct SMBIOS_TABLE_TYPE10 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 DeviceType;
  UINT8 DescriptionString;
};

struct SMBIOS_TABLE_TYPE41 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 ReferenceDesignation;
  UINT8 DeviceType;
  UINT8 DeviceTypeInstance;
  UINT16 SegmentGroupNum;
  UINT8 BusNum;
  UINT8 DevFuncNum;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_TABLE_TYPE10) == 6);
static_assert(offsetof(SMBIOS_TABLE_TYPE10, DeviceType) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE10, DescriptionString) == 0x05);
static_assert(sizeof(SMBIOS_TABLE_TYPE41) == 0x0B);
static_assert(offsetof(SMBIOS_TABLE_TYPE41, ReferenceDesignation) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE41, DeviceType) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE41, DeviceTypeInstance) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE41, SegmentGroupNum) == 0x07);
static_assert(offsetof(SMBIOS_TABLE_TYPE41, BusNum) == 0x09);
static_assert(offsetof(SMBIOS_TABLE_TYPE41, DevFuncNum) == 0x0A);

// Device types of Types 10 and 41: bit 7 says the device is enabled.
#define ONBOARD_DEVICE_ENABLED 0x80
enum ONBOARD_DEVICE_TYPE : UINT8 {
  ONBOARD_DEVICE_TYPE_UNKNOWN = 0x02,
  ONBOARD_DEVICE_TYPE_VIDEO = 0x03,
  ONBOARD_DEVICE_TYPE_ETHERNET = 0x05,
  ONBOARD_DEVICE_TYPE_TOKEN_RING = 0x06,
  ONBOARD_DEVICE_TYPE_SOUND = 0x07,
  ONBOARD_DEVICE_TYPE_PATA = 0x08,
  ONBOARD_DEVICE_TYPE_SATA = 0x09,
  ONBOARD_DEVICE_TYPE_SAS = 0x0A,
  ONBOARD_DEVICE_TYPE_OTHER = 0x01,
};

// The rows of the device-kind table, in its order: the one type of a device
// kind, in the tables and at every call. Its range is checked where a kind
// comes in, so a value outside it is a kind no structure is made for.
enum ONBOARD_DEVICE_KIND : INT32 {
  ONBOARD_DEVICE_KIND_SUPER_IO = 0,
  ONBOARD_DEVICE_KIND_BMC_IPMI = 1,
  ONBOARD_DEVICE_KIND_BMC_VIDEO = 2,
  ONBOARD_DEVICE_KIND_I350 = 3,
  ONBOARD_DEVICE_KIND_X540 = 4,
  ONBOARD_DEVICE_KIND_VGA = 5,
  ONBOARD_DEVICE_KIND_ETHERNET = 6,
  ONBOARD_DEVICE_KIND_PATA = 7,
  ONBOARD_DEVICE_KIND_SATA = 8,
  ONBOARD_DEVICE_KIND_SAS = 9,
  ONBOARD_DEVICE_KIND_TOKEN_RING = 10,
  ONBOARD_DEVICE_KIND_SOUND = 11,
  ONBOARD_DEVICE_KIND_VIDEO = 12,
  ONBOARD_DEVICE_KIND_RAID = 13,
  ONBOARD_DEVICE_KIND_UNKNOWN = 14,  // what no rule matched: no structure
  ONBOARD_DEVICE_KIND_COUNT = 15,
};

struct ONBOARD_DEVICE_ROW {
  UINT8 DeviceType;                   // bit 7 enabled, bits 6:0 the SMBIOS device type
  const CHAR8 *Description;           // Type 10
  const CHAR8 *ReferenceDesignation;  // Type 41
};

struct ONBOARD_DEVICE_ID_ROW {
  UINT16 VendorId;
  UINT16 DeviceId;
  ONBOARD_DEVICE_KIND Kind;
};

#define ONBOARD_DEVICE_ID_COUNT 4
#define ONBOARD_FIXED_DEVICE_COUNT 2
#define ONBOARD_DEVICE_TYPE_COUNT 128

extern const ONBOARD_DEVICE_ROW mOnBoardDeviceTable[ONBOARD_DEVICE_KIND_COUNT];
extern const ONBOARD_DEVICE_ID_ROW mOnBoardDeviceIdTable[ONBOARD_DEVICE_ID_COUNT];
extern const ONBOARD_DEVICE_KIND mFixedOnBoardDevices[ONBOARD_FIXED_DEVICE_COUNT];
extern UINT8 mDeviceTypeInstance[ONBOARD_DEVICE_TYPE_COUNT];

// Discovery.
EFI_STATUS InstallOnBoardDevicesType10and41(const EFI_SMBIOS_PROTOCOL *Smbios);
EFI_STATUS ScanPciBus(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, UINT16 Segment, UINT8 Bus);
EFI_STATUS FindRootBridgeCapability(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, const UINT8 *Header, UINT8 Bus,
                                    UINT8 Device, UINT8 Function, UINT8 CapabilityId, UINT8 *CapabilityOffset);
EFI_STATUS IsSlotImplemented(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, UINT8 Bus, UINT8 Device, UINT8 Function,
                             UINT8 PcieCapabilityOffset, UINT8 *SlotImplemented);

// Records.
EFI_STATUS InstallOnBoardDevice(ONBOARD_DEVICE_KIND Kind, UINT16 Segment, UINT8 Bus, UINT8 Device, UINT8 Function);
EFI_STATUS InstallOnBoardDeviceType10(ONBOARD_DEVICE_KIND Kind);
EFI_STATUS InstallOnBoardDeviceType41(ONBOARD_DEVICE_KIND Kind, UINT16 Segment, UINT8 Bus, UINT8 Device,
                                      UINT8 Function);
ONBOARD_DEVICE_KIND GetOnBoardDeviceKind(const UINT8 *Header);
ONBOARD_DEVICE_KIND GetDeviceKindById(UINT16 VendorId, UINT16 DeviceId);
ONBOARD_DEVICE_KIND GetDeviceKindByClass(const UINT8 *Header);
// The SMBIOS instance the record writers add through, kept in the module
// (the writers' named calls take no protocol); NULL until discovery starts.
VOID SetOnBoardSmbiosProtocol(const EFI_SMBIOS_PROTOCOL *Smbios);
