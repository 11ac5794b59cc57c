// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 17, one per in-use slot record of a board, each followed by a Type 20
// for every range of an installed module that lies inside a remembered Type 19.
#include "driver/memory/Memory.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"
#include "driver/record/Record.h"

namespace {

BOOLEAN IsInstalled(const SMBIOS_MEMORY_DIMM *Dimm) {
  return (Dimm->Flags & SMBIOS_MEMORY_DIMM_INSTALLED) != 0 && (Dimm->Flags & SMBIOS_MEMORY_DIMM_REPORTED_EMPTY) == 0;
}

VOID GetManufacturerName(UINT16 ManufacturerId, CHAR8 *Buffer, UINTN BufferSize) {
  for (const JEDEC_MANUFACTURER &Maker : mJedecManufacturers) {
    if (Maker.Id == ManufacturerId) {
      AsciiStrCpyS(Buffer, BufferSize, Maker.Name);
      return;
    }
  }
  AsciiSPrint(Buffer, BufferSize, "0x%x", (UINT32)ManufacturerId);
}

UINT16 GetTypeDetail(UINT8 ModuleType) {
  switch (ModuleType) {
  case SPD_MODULE_TYPE_RDIMM:
  case SPD_MODULE_TYPE_LRDIMM_DDR4:
  case SPD_MODULE_TYPE_LRDIMM_DDR3:
    return MEMORY_TYPE_DETAIL_REGISTERED;
  case SPD_MODULE_TYPE_UDIMM:
    return MEMORY_TYPE_DETAIL_UNBUFFERED;
  default:
    return MEMORY_TYPE_DETAIL_UNKNOWN;
  }
}

// A Type 20 for each of the module's address ranges that lies in a Type 19
// added before; a range outside every one maps nothing.
VOID InstallDeviceMappedAddresses(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_DIMM *Dimm,
                                  EFI_SMBIOS_HANDLE DeviceHandle) {
  for (UINT8 RangeIndex = 0; RangeIndex < MemoryDimmRangeCount(Dimm); RangeIndex++) {
    MEMORY_DEVICE_MAPPED_ADDRESS_FIELDS Fields = {
        .MemoryDeviceHandle = DeviceHandle,
        .PartitionRowPosition = MEMORY_MAPPED_POSITION_UNKNOWN,
        .InterleavePosition = MEMORY_MAPPED_POSITION_UNKNOWN,
        .InterleavedDataDepth = MEMORY_MAPPED_POSITION_UNKNOWN,
    };
    if (EFI_ERROR(ConvertAddressRange(&Dimm->Range[RangeIndex], &Fields.Range))) {
      continue;
    }
    Fields.MemoryArrayMappedAddressHandle = FindArrayMappedHandle(&Fields.Range);
    if (Fields.MemoryArrayMappedAddressHandle == 0) {
      continue;
    }
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    InstallType20(Smbios, &Fields, &Handle);
  }
}

// The strings one Type 17 points at, owned by its builder.
struct MEMORY_DEVICE_STRINGS {
  DIMM_LOCATION Location;
  CHAR8 Manufacturer[MEMORY_MANUFACTURER_SIZE];
  CHAR8 PartNumber[MEMORY_PART_NUMBER_BUFFER_SIZE];
};

// What the Type 17 of one slot record says; its strings point into Strings.
VOID DescribeMemoryDevice(const SMBIOS_MEMORY_NODE *Node, const SMBIOS_MEMORY_DIMM *Dimm, EFI_SMBIOS_HANDLE ArrayHandle,
                          MEMORY_DEVICE_STRINGS *Strings, MEMORY_DEVICE_FIELDS *Fields) {
  ZeroMem(Strings, sizeof(*Strings));
  ZeroMem(Fields, sizeof(*Fields));
  Fields->MemoryArrayHandle = ArrayHandle;
  Fields->MemoryErrorInformationHandle = MEMORY_ERROR_INFORMATION_NOT_PROVIDED;
  Fields->FormFactor = MEMORY_FORM_FACTOR_DIMM;
  Fields->Attributes = Dimm->Attributes;
  ConvertDimmSize(Dimm, &Fields->Size, &Fields->ExtendedSize);
  Fields->TypeDetail = GetTypeDetail(Dimm->ModuleType);

  // A slot without names has no device set and no locators.
  if (DimmLocationOf(Node->NodeId, Dimm->DimmIndex, &Strings->Location)) {
    Fields->DeviceSet = Strings->Location.DeviceSet;
    Fields->DeviceLocator = Strings->Location.DeviceLocator;
    Fields->BankLocator = Strings->Location.BankLocator;
  }

  Fields->TotalWidth = Dimm->TotalWidth;
  Fields->DataWidth = Dimm->DataWidth;
  Fields->MemoryType = Dimm->DramType == SPD_DRAM_TYPE_DDR3 ? MEMORY_TYPE_DDR3 : MEMORY_TYPE_OTHER;
  Fields->Speed = Dimm->Speed;
  Fields->ConfiguredMemoryClockSpeed = Node->ConfiguredSpeed;
  if (!IsInstalled(Dimm)) {
    Fields->TotalWidth = MEMORY_WIDTH_UNKNOWN;
    Fields->DataWidth = MEMORY_WIDTH_UNKNOWN;
    Fields->Size = 0;
    Fields->ExtendedSize = 0;
    Fields->MemoryType = MEMORY_TYPE_UNKNOWN;
    Fields->Speed = 0;
    Fields->ConfiguredMemoryClockSpeed = 0;
  }

  // A module of no size names no maker; a part number that is empty is no
  // string at all. There is no serial number or asset tag.
  if (Dimm->SizeGb != 0) {
    GetManufacturerName(Dimm->ManufacturerId, Strings->Manufacturer, sizeof(Strings->Manufacturer));
    CopyMem(Strings->PartNumber, Dimm->PartNumber, sizeof(Dimm->PartNumber));
    Fields->Manufacturer = Strings->Manufacturer;
    Fields->PartNumber = Strings->PartNumber[0] != '\0' ? Strings->PartNumber : NULL;
  }
}

}  // namespace

EFI_STATUS InstallMemoryDevices(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_INFO *Info, UINT8 FirstNode,
                                UINT8 SecondNode, EFI_SMBIOS_HANDLE ArrayHandle) {
  BOOLEAN ReportNodes = PcdGetBool(PCD_TOKEN_MEMORY_NODE_REPORT);
  if (Smbios == NULL || Info == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 NodeCount = BoardNodeCount(Info, SecondNode, FALSE);

  // The second node's slot indices the walk reports, one bit each.
  UINT32 SecondNodeSlots = 0;
  static_assert(SMBIOS_MEMORY_MAX_DIMMS <= 32);
  for (UINT8 NodeIndex = 0; NodeIndex < MemoryNodeCount(Info); NodeIndex++) {
    const SMBIOS_MEMORY_NODE *Node = &Info->Node[NodeIndex];
    if (!IsBoardNodeRecord(Node, FirstNode, SecondNode)) {
      continue;
    }
    for (UINT8 DimmIndex = 0; DimmIndex < MemoryDimmCount(Node); DimmIndex++) {
      const SMBIOS_MEMORY_DIMM *Dimm = &Node->Dimm[DimmIndex];
      if ((Dimm->Flags & SMBIOS_MEMORY_DIMM_IN_USE) != 0) {
        InstallMemoryDevice(Smbios, Node, Dimm, ArrayHandle);
        if (Node->NodeId == SecondNode && Dimm->DimmIndex < SMBIOS_MEMORY_MAX_DIMMS) {
          SecondNodeSlots |= 1U << Dimm->DimmIndex;
        }
      }
    }
  }

  // The array counts both nodes: stand in for the slots of a second node the
  // HOB does not show as present. A slot the walk reported above is not
  // reported twice.
  if (!ReportNodes && NodeCount == 1) {
    SMBIOS_MEMORY_NODE EmptyNode;
    ZeroMem(&EmptyNode, sizeof(EmptyNode));
    BuildEmptyNodeRecord(SecondNode, &EmptyNode);
    for (UINT8 DimmIndex = 0; DimmIndex < EmptyNode.DimmCount; DimmIndex++) {
      if ((SecondNodeSlots & (1U << DimmIndex)) == 0) {
        InstallMemoryDevice(Smbios, &EmptyNode, &EmptyNode.Dimm[DimmIndex], ArrayHandle);
      }
    }
  }
  return EFI_SUCCESS;
}

VOID BuildEmptyNodeRecord(UINT8 NodeId, SMBIOS_MEMORY_NODE *Node) {
  Node->NodeId = NodeId;
  Node->Flags = SMBIOS_MEMORY_NODE_IN_USE;
  Node->DimmCount = SMBIOS_MEMORY_MAX_DIMMS;
  for (UINT8 Index = 0; Index < SMBIOS_MEMORY_MAX_DIMMS; Index++) {
    Node->Dimm[Index].DimmIndex = Index;
    Node->Dimm[Index].Flags = SMBIOS_MEMORY_DIMM_IN_USE;
  }
}

EFI_STATUS InstallMemoryDevice(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_NODE *Node,
                               const SMBIOS_MEMORY_DIMM *Dimm, EFI_SMBIOS_HANDLE ArrayHandle) {
  if (Smbios == NULL || Node == NULL || Dimm == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MEMORY_DEVICE_STRINGS Strings;
  MEMORY_DEVICE_FIELDS Fields;
  DescribeMemoryDevice(Node, Dimm, ArrayHandle, &Strings, &Fields);
  EFI_SMBIOS_HANDLE DeviceHandle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_STATUS Status = InstallType17(Smbios, &Fields, &DeviceHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (IsInstalled(Dimm)) {
    InstallDeviceMappedAddresses(Smbios, Dimm, DeviceHandle);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConvertDimmSize(const SMBIOS_MEMORY_DIMM *Dimm, UINT16 *Size, UINT32 *ExtendedSize) {
  if (Dimm == NULL || Size == NULL || ExtendedSize == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (Dimm->SizeGb < 32) {
    *Size = (UINT16)(Dimm->SizeGb * 1024);  // MB: bit 15 clear
    *ExtendedSize = 0;
  } else {
    *Size = MEMORY_SIZE_USE_EXTENDED;
    *ExtendedSize = ((UINT32)Dimm->SizeGb * 1024) & 0x7FFFFFFFU;
  }
  return EFI_SUCCESS;
}

EFI_STATUS InstallType17(const EFI_SMBIOS_PROTOCOL *Smbios, const MEMORY_DEVICE_FIELDS *Fields,
                         EFI_SMBIOS_HANDLE *Handle) {
  if (Smbios == NULL || Fields == NULL || Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  // The formatted area and two closing zero bytes, then each present string
  // with its NUL: one byte more than the set needs when it has strings.
  UINTN BufferSize = sizeof(SMBIOS_TABLE_TYPE17) + 2 + SmbiosStringSize(Fields->DeviceLocator) +
                     SmbiosStringSize(Fields->BankLocator) + SmbiosStringSize(Fields->Manufacturer) +
                     SmbiosStringSize(Fields->SerialNumber) + SmbiosStringSize(Fields->AssetTag) +
                     SmbiosStringSize(Fields->PartNumber);
  UINT8 *Buffer = (UINT8 *)AllocateZeroPool(BufferSize);
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, BufferSize, SMBIOS_TYPE_MEMORY_DEVICE, sizeof(SMBIOS_TABLE_TYPE17));
  SMBIOS_TABLE_TYPE17 *Record = (SMBIOS_TABLE_TYPE17 *)Buffer;
  Record->MemoryArrayHandle = Fields->MemoryArrayHandle;
  Record->MemoryErrorInformationHandle = Fields->MemoryErrorInformationHandle;
  Record->TotalWidth = Fields->TotalWidth;
  Record->DataWidth = Fields->DataWidth;
  Record->Size = Fields->Size;
  Record->FormFactor = Fields->FormFactor;
  Record->DeviceSet = Fields->DeviceSet;
  Record->MemoryType = Fields->MemoryType;
  Record->TypeDetail = Fields->TypeDetail;
  Record->Speed = Fields->Speed;
  Record->Attributes = Fields->Attributes;
  Record->ExtendedSize = Fields->ExtendedSize;
  Record->ConfiguredMemoryClockSpeed = Fields->ConfiguredMemoryClockSpeed;
  Record->DeviceLocator = SmbiosRecordAddString(&Writer, Fields->DeviceLocator);
  Record->BankLocator = SmbiosRecordAddString(&Writer, Fields->BankLocator);
  Record->Manufacturer = SmbiosRecordAddString(&Writer, Fields->Manufacturer);
  Record->SerialNumber = SmbiosRecordAddString(&Writer, Fields->SerialNumber);
  Record->AssetTag = SmbiosRecordAddString(&Writer, Fields->AssetTag);
  Record->PartNumber = SmbiosRecordAddString(&Writer, Fields->PartNumber);

  EFI_STATUS Status = AddMemoryRecord(Smbios, &Writer, "InstallType17", Handle);
  FreePool(Buffer);
  return Status;
}

EFI_STATUS InstallType20(const EFI_SMBIOS_PROTOCOL *Smbios, const MEMORY_DEVICE_MAPPED_ADDRESS_FIELDS *Fields,
                         EFI_SMBIOS_HANDLE *Handle) {
  if (Smbios == NULL || Fields == NULL || Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Buffer[SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE20))];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_MEMORY_DEVICE_MAPPED_ADDRESS,
                   sizeof(SMBIOS_TABLE_TYPE20));
  SMBIOS_TABLE_TYPE20 *Record = (SMBIOS_TABLE_TYPE20 *)Buffer;
  Record->StartingAddress = Fields->Range.StartingAddress;
  Record->EndingAddress = Fields->Range.EndingAddress;
  Record->MemoryDeviceHandle = Fields->MemoryDeviceHandle;
  Record->MemoryArrayMappedAddressHandle = Fields->MemoryArrayMappedAddressHandle;
  Record->PartitionRowPosition = Fields->PartitionRowPosition;
  Record->InterleavePosition = Fields->InterleavePosition;
  Record->InterleavedDataDepth = Fields->InterleavedDataDepth;
  Record->ExtendedStartingAddress = Fields->Range.ExtendedStartingAddress;
  Record->ExtendedEndingAddress = Fields->Range.ExtendedEndingAddress;

  return AddMemoryRecord(Smbios, &Writer, "InstallType20", Handle);
}
