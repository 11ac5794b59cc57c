// SPDX-License-Identifier: BSD-2-Clause-Patent
// Port connectors (Type 8) and system slots (Type 9).
#pragma once

#include "driver/platform/PciIo.h"
#include "driver/platform/Smbios.h"

#pragma pack(push, 1)
struct SMBIOS_TABLE_TYPE8 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 InternalReferenceDesignator;
  UINT8 InternalConnectorType;
  UINT8 ExternalReferenceDesignator;
  UINT8 ExternalConnectorType;
  UINT8 PortType;
};
struct SMBIOS_TABLE_TYPE9 {
  SMBIOS_STRUCTURE Hdr;
  UINT8 SlotDesignation;
  UINT8 SlotType;
  UINT8 SlotDataBusWidth;
  UINT8 CurrentUsage;
  UINT8 SlotLength;
  UINT16 SlotID;
  UINT8 SlotCharacteristics1;
  UINT8 SlotCharacteristics2;
  UINT16 SegmentGroupNum;
  UINT8 BusNum;
  UINT8 DevFuncNum;
};
#pragma pack(pop)
static_assert(sizeof(SMBIOS_TABLE_TYPE8) == 9);
static_assert(offsetof(SMBIOS_TABLE_TYPE8, InternalReferenceDesignator) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE8, InternalConnectorType) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE8, ExternalReferenceDesignator) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE8, ExternalConnectorType) == 0x07);
static_assert(offsetof(SMBIOS_TABLE_TYPE8, PortType) == 0x08);

#define PORT_CONNECTOR_TYPE_NONE 0x00
#define PORT_CONNECTOR_TYPE_DB15_FEMALE 0x07
#define PORT_CONNECTOR_TYPE_RJ45 0x0B
#define PORT_CONNECTOR_TYPE_ACCESS_BUS_USB 0x12
#define PORT_TYPE_USB 0x10
#define PORT_TYPE_VIDEO_PORT 0x1C
#define PORT_TYPE_NETWORK_PORT 0x1F

struct PORT_CONNECTOR_ROW {
  const CHAR8 *InternalReferenceDesignator;  // NULL: none
  UINT8 InternalConnectorType;
  const CHAR8 *ExternalReferenceDesignator;  // NULL: none
  UINT8 ExternalConnectorType;
  UINT32 PortType;  // 0 ends the table
};

extern const PORT_CONNECTOR_ROW mPortConnectorTable[];

EFI_STATUS InstallPortConnectorInfoType8(const EFI_SMBIOS_PROTOCOL *Smbios);
EFI_STATUS InstallPortConnectorRecords(const EFI_SMBIOS_PROTOCOL *Smbios, const PORT_CONNECTOR_ROW *Table);

static_assert(sizeof(SMBIOS_TABLE_TYPE9) == 0x11);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, SlotDesignation) == 0x04);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, SlotType) == 0x05);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, SlotDataBusWidth) == 0x06);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, CurrentUsage) == 0x07);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, SlotLength) == 0x08);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, SlotID) == 0x09);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, SlotCharacteristics1) == 0x0B);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, SlotCharacteristics2) == 0x0C);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, SegmentGroupNum) == 0x0D);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, BusNum) == 0x0F);
static_assert(offsetof(SMBIOS_TABLE_TYPE9, DevFuncNum) == 0x10);

#define SLOT_TYPE_PCI_EXPRESS 0xA5
#define SLOT_TYPE_PCI_EXPRESS_GEN2 0xAB
#define SLOT_TYPE_PCI_EXPRESS_GEN3 0xB1
#define SLOT_DATA_BUS_WIDTH_OTHER 0x01
#define SLOT_DATA_BUS_WIDTH_1X 0x08
#define SLOT_DATA_BUS_WIDTH_2X 0x09
#define SLOT_DATA_BUS_WIDTH_4X 0x0A
#define SLOT_DATA_BUS_WIDTH_8X 0x0B
#define SLOT_DATA_BUS_WIDTH_16X 0x0D
#define SLOT_DATA_BUS_WIDTH_32X 0x0E
#define SLOT_USAGE_AVAILABLE 0x03
#define SLOT_USAGE_IN_USE 0x04
#define SLOT_LENGTH_UNKNOWN 0x02
#define SLOT_LENGTH_SHORT 0x03
#define SLOT_LENGTH_LONG 0x04
#define SLOT_CHARACTERISTICS1_PROVIDES_33_VOLTS 0x04
#define SLOT_CHARACTERISTICS2_PME 0x01
#define SLOT_CHARACTERISTICS2_HOT_PLUG 0x02
// What a Type 9 holds when the bridge's location cannot be had.
#define SLOT_SEGMENT_UNKNOWN 0xFFFF
#define SLOT_BUS_UNKNOWN 0xFF
#define SLOT_DEVICE_FUNCTION_UNKNOWN 0xFF

// Type 9: one structure per PCI Express slot bridge among the PCI I/O handles.
EFI_STATUS SmBiosType9(const EFI_SMBIOS_PROTOCOL *Smbios);
EFI_STATUS FindPciCapability(EFI_PCI_IO_PROTOCOL *PciIo, UINT8 CapabilityId, UINT8 *CapabilityOffset);
BOOLEAN IsPcieSlotBridge(EFI_PCI_IO_PROTOCOL *PciIo, UINT8 PcieCapabilityOffset);
BOOLEAN IsPmeSignalSupported(EFI_PCI_IO_PROTOCOL *PciIo);
EFI_STATUS InstallSystemSlotRecord(const EFI_SMBIOS_PROTOCOL *Smbios, EFI_PCI_IO_PROTOCOL *PciIo,
                                   UINT8 PcieCapabilityOffset);
