// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 9: a structure for every PCI Express slot, found by probing the
// functions the PCI bus driver published. A slot is a PCI-to-PCI bridge whose
// PCI Express capability has Slot Implemented set; everything in the
// structure comes from that bridge's own configuration space and location.
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/platform/PciRegisters.h"
#include "driver/record/Record.h"
#include "driver/slots/Slots.h"

namespace {

struct SLOT_WIDTH_ROW {
  UINT8 MaxLinkWidth;
  UINT8 DataBusWidth;
  UINT8 Length;
};

constexpr SLOT_WIDTH_ROW mSlotWidthTable[] = {
    {1, SLOT_DATA_BUS_WIDTH_1X, SLOT_LENGTH_SHORT},  {2, SLOT_DATA_BUS_WIDTH_2X, SLOT_LENGTH_SHORT},
    {4, SLOT_DATA_BUS_WIDTH_4X, SLOT_LENGTH_SHORT},  {8, SLOT_DATA_BUS_WIDTH_8X, SLOT_LENGTH_SHORT},
    {16, SLOT_DATA_BUS_WIDTH_16X, SLOT_LENGTH_LONG}, {32, SLOT_DATA_BUS_WIDTH_32X, SLOT_LENGTH_LONG},
};

// "PCI-" and four hex digits; the writer wants one byte beyond the text and
// its NUL to tell a full text from a cut one.
constexpr UINTN mDesignationSize = 9;
constexpr UINTN mType9BufferSize = SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE9), mDesignationSize + 1);

UINT8 SlotTypeOf(UINT32 LinkCapabilities) {
  switch (BitFieldRead32(LinkCapabilities, 0, 3)) {
  case 3:
    return SLOT_TYPE_PCI_EXPRESS_GEN3;
  case 2:
    return SLOT_TYPE_PCI_EXPRESS_GEN2;
  default:
    return SLOT_TYPE_PCI_EXPRESS;
  }
}

VOID SlotWidthOf(UINT32 LinkCapabilities, UINT8 *DataBusWidth, UINT8 *Length) {
  const UINT32 Width = BitFieldRead32(LinkCapabilities, 4, 9);
  *DataBusWidth = SLOT_DATA_BUS_WIDTH_OTHER;
  *Length = SLOT_LENGTH_UNKNOWN;
  for (const SLOT_WIDTH_ROW &Row : mSlotWidthTable) {
    if (Row.MaxLinkWidth == Width) {
      *DataBusWidth = Row.DataBusWidth;
      *Length = Row.Length;
    }
  }
}

EFI_STATUS ReadHeader(EFI_PCI_IO_PROTOCOL *PciIo, UINT32 *Header) {
  return PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, 0, PCI_HEADER_SIZE / sizeof(UINT32), Header);
}

UINT8 HeaderByte(const UINT32 *Header, UINTN Offset) { return (UINT8)(Header[Offset / 4] >> (8 * (Offset % 4))); }

UINT16 HeaderWord(const UINT32 *Header, UINTN Offset) {
  return (UINT16)(HeaderByte(Header, Offset) | (HeaderByte(Header, Offset + 1) << 8));
}

EFI_STATUS ReadCapabilityEntry(VOID *Context, UINT8 Offset, UINT16 *Entry) {
  EFI_PCI_IO_PROTOCOL *PciIo = (EFI_PCI_IO_PROTOCOL *)Context;
  return PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, Offset, 1, Entry);
}

// The capability walk over a header already read.
EFI_STATUS FindCapabilityOfHeader(EFI_PCI_IO_PROTOCOL *PciIo, const UINT32 *Header, UINT8 CapabilityId,
                                  UINT8 *CapabilityOffset) {
  if ((HeaderWord(Header, PCI_STATUS_OFFSET) & PCI_STATUS_CAPABILITIES_LIST) == 0) {
    return EFI_UNSUPPORTED;
  }
  const UINT8 Layout = HeaderByte(Header, PCI_HEADER_TYPE_OFFSET) & PCI_HEADER_LAYOUT_MASK;
  const UINT32 PointerOffset =
      Layout == PCI_HEADER_LAYOUT_CARDBUS ? PCI_CARDBUS_CAPABILITY_POINTER_OFFSET : PCI_CAPABILITY_POINTER_OFFSET;
  UINT8 Pointer = 0;
  if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, PointerOffset, 1, &Pointer))) {
    return EFI_NOT_FOUND;
  }
  // A read that fails mid-list is taken as the end of the list.
  if (EFI_ERROR(WalkPciCapabilities(Pointer, CapabilityId, ReadCapabilityEntry, PciIo, CapabilityOffset))) {
    return EFI_NOT_FOUND;
  }
  return EFI_SUCCESS;
}

// The slot rule over a header already read; a failed read is no slot.
BOOLEAN IsSlotBridgeOfHeader(EFI_PCI_IO_PROTOCOL *PciIo, const UINT32 *Header, UINT8 PcieCapabilityOffset) {
  BOOLEAN SlotBridge = FALSE;
  if (EFI_ERROR(ReadPciSlotBridge(HeaderByte(Header, PCI_HEADER_TYPE_OFFSET), PcieCapabilityOffset, ReadCapabilityEntry,
                                  PciIo, &SlotBridge))) {
    return FALSE;
  }
  return SlotBridge;
}

}  // namespace

EFI_STATUS FindPciCapability(EFI_PCI_IO_PROTOCOL *PciIo, UINT8 CapabilityId, UINT8 *CapabilityOffset) {
  if (PciIo == NULL || CapabilityOffset == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Header[PCI_HEADER_SIZE / sizeof(UINT32)];
  if (EFI_ERROR(ReadHeader(PciIo, Header))) {
    return EFI_UNSUPPORTED;
  }
  return FindCapabilityOfHeader(PciIo, Header, CapabilityId, CapabilityOffset);
}

BOOLEAN IsPcieSlotBridge(EFI_PCI_IO_PROTOCOL *PciIo, UINT8 PcieCapabilityOffset) {
  if (PciIo == NULL) {
    return FALSE;
  }
  UINT32 Header[PCI_HEADER_SIZE / sizeof(UINT32)];
  if (EFI_ERROR(ReadHeader(PciIo, Header))) {
    return FALSE;
  }
  return IsSlotBridgeOfHeader(PciIo, Header, PcieCapabilityOffset);
}

BOOLEAN IsPmeSignalSupported(EFI_PCI_IO_PROTOCOL *PciIo) {
  UINT8 Offset = 0;
  if (EFI_ERROR(FindPciCapability(PciIo, PCI_CAPABILITY_ID_PM, &Offset))) {
    return FALSE;
  }
  UINT32 PowerManagement = 0;
  if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, Offset, 1, &PowerManagement))) {
    return FALSE;
  }
  return (PowerManagement & PCI_PM_PME_D0_D3HOT_D3COLD) == PCI_PM_PME_D0_D3HOT_D3COLD ? TRUE : FALSE;
}

EFI_STATUS InstallSystemSlotRecord(const EFI_SMBIOS_PROTOCOL *Smbios, EFI_PCI_IO_PROTOCOL *PciIo,
                                   UINT8 PcieCapabilityOffset) {
  if (Smbios == NULL || PciIo == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT32 Base = PcieCapabilityOffset;
  UINT32 LinkCapabilities = 0;
  EFI_STATUS Status =
      PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, Base + PCIE_LINK_CAPABILITIES_OFFSET, 1, &LinkCapabilities);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT32 SlotCapabilities = 0;
  Status = PciIo->Pci.Read(PciIo, EfiPciIoWidthUint32, Base + PCIE_SLOT_CAPABILITIES_OFFSET, 1, &SlotCapabilities);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT16 SlotStatus = 0;
  Status = PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, Base + PCIE_SLOT_STATUS_OFFSET, 1, &SlotStatus);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT8 Buffer[mType9BufferSize];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_SYSTEM_SLOTS, sizeof(SMBIOS_TABLE_TYPE9));
  SMBIOS_TABLE_TYPE9 *Record = (SMBIOS_TABLE_TYPE9 *)Buffer;
  const UINT16 SlotId = (UINT16)(SlotCapabilities >> PCIE_SLOT_CAPABILITIES_SLOT_NUMBER_SHIFT);
  Record->SlotType = SlotTypeOf(LinkCapabilities);
  SlotWidthOf(LinkCapabilities, &Record->SlotDataBusWidth, &Record->SlotLength);
  Record->CurrentUsage =
      (SlotStatus & PCIE_SLOT_STATUS_PRESENCE_DETECT) != 0 ? SLOT_USAGE_IN_USE : SLOT_USAGE_AVAILABLE;
  Record->SlotID = SlotId;
  Record->SlotCharacteristics1 = SLOT_CHARACTERISTICS1_PROVIDES_33_VOLTS;
  Record->SlotCharacteristics2 =
      (UINT8)((IsPmeSignalSupported(PciIo) ? SLOT_CHARACTERISTICS2_PME : 0) |
              ((SlotCapabilities & PCIE_SLOT_CAPABILITIES_HOT_PLUG_CAPABLE) != 0 ? SLOT_CHARACTERISTICS2_HOT_PLUG : 0));

  // A bridge whose location cannot be had is a slot all the same; it says so
  // with the values SMBIOS has for a device without a location rather than
  // with numbers that would name some other device.
  UINTN Segment = 0;
  UINTN Bus = 0;
  UINTN Device = 0;
  UINTN Function = 0;
  if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function))) {
    Record->SegmentGroupNum = SLOT_SEGMENT_UNKNOWN;
    Record->BusNum = SLOT_BUS_UNKNOWN;
    Record->DevFuncNum = SLOT_DEVICE_FUNCTION_UNKNOWN;
  } else {
    Record->SegmentGroupNum = (UINT16)(Segment & 0xFFFF);
    Record->BusNum = (UINT8)(Bus & 0xFF);
    Record->DevFuncNum = (UINT8)((Device * 8 + (Function & 0x07)) & 0xFF);
  }

  Record->SlotDesignation = SmbiosRecordPrintString(&Writer, "PCI-%04x", (UINT32)SlotId);
  EFI_SMBIOS_HANDLE Handle;
  Status = SmbiosRecordAdd(Smbios, &Writer, &Handle);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "Could not install SMBIOS Type 9\n");
  }
  return Status;
}

EFI_STATUS SmBiosType9(const EFI_SMBIOS_PROTOCOL *Smbios) {
  DebugPrint(DEBUG_INFO, "System Slots Information\n");
  if (Smbios == NULL) {
    DebugPrint(DEBUG_ERROR, "SMBIOS Protocol not exist!\n");
    return EFI_PROTOCOL_ERROR;
  }
  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = LocateProtocolHandles(&gEfiPciIoProtocolGuid, &HandleCount, &Handles);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "SmBiosType9: Could not get Pci Handle.\n");
    if (Handles != NULL) {
      FreePool(Handles);
    }
    return Status;
  }
  EFI_STATUS Result = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < HandleCount; Index++) {
    VOID *Interface = NULL;
    if (EFI_ERROR(GetProtocolInterface(Handles[Index], &gEfiPciIoProtocolGuid, &Interface)) || Interface == NULL) {
      continue;
    }
    EFI_PCI_IO_PROTOCOL *PciIo = (EFI_PCI_IO_PROTOCOL *)Interface;
    // The header is read once for both the capability walk and the slot rule.
    UINT32 Header[PCI_HEADER_SIZE / sizeof(UINT32)];
    if (EFI_ERROR(ReadHeader(PciIo, Header))) {
      continue;
    }
    UINT8 PcieOffset = 0;
    if (EFI_ERROR(FindCapabilityOfHeader(PciIo, Header, PCI_CAPABILITY_ID_PCIEXP, &PcieOffset))) {
      continue;
    }
    if (!IsSlotBridgeOfHeader(PciIo, Header, PcieOffset)) {
      continue;
    }
    InstallSystemSlotRecord(Smbios, PciIo, PcieOffset);
    Result = EFI_SUCCESS;
  }
  if (Handles != NULL) {
    FreePool(Handles);
  }
  return Result;
}
