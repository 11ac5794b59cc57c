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
    UINT32 Start = 0, End = 0;
    UINT64 ExtendedStart = 0, ExtendedEnd = 0;
    if (EFI_ERROR(ConvertAddressRange(&Dimm->Range[RangeIndex], &Start, &End, &ExtendedStart, &ExtendedEnd))) {
      continue;
    }
    EFI_SMBIOS_HANDLE MappedHandle = FindArrayMappedHandle(Start, End, ExtendedStart, ExtendedEnd);
    if (MappedHandle == 0) {
      continue;
    }
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    InstallType20(Smbios, Start, End, DeviceHandle, MappedHandle, MEMORY_MAPPED_POSITION_UNKNOWN,
                  MEMORY_MAPPED_POSITION_UNKNOWN, MEMORY_MAPPED_POSITION_UNKNOWN, ExtendedStart, ExtendedEnd, &Handle);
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

namespace {

// What the Type 17 of one module says, and the storage of its strings. A
// string pointer is NULL for a string the structure does not have.
struct MEMORY_DEVICE_DESCRIPTION {
  CHAR8 DeviceLocator[DIMM_DEVICE_LOCATOR_SIZE];
  CHAR8 BankLocator[DIMM_BANK_LOCATOR_SIZE];
  CHAR8 Manufacturer[MEMORY_MANUFACTURER_SIZE];
  CHAR8 PartNumber[MEMORY_PART_NUMBER_BUFFER_SIZE];
  const CHAR8 *DeviceLocatorString;
  const CHAR8 *BankLocatorString;
  const CHAR8 *ManufacturerString;
  const CHAR8 *PartNumberString;
  UINT8 DeviceSet;
  UINT16 TotalWidth;
  UINT16 DataWidth;
  UINT16 Size;
  UINT32 ExtendedSize;
  UINT8 MemoryType;
  UINT16 TypeDetail;
  UINT16 Speed;
  UINT16 ConfiguredSpeed;
  BOOLEAN Installed;
};

VOID DescribeMemoryDevice(const SMBIOS_MEMORY_NODE *Node, const SMBIOS_MEMORY_DIMM *Dimm,
                          MEMORY_DEVICE_DESCRIPTION *Device) {
  ZeroMem(Device, sizeof(*Device));
  ConvertDimmSize(Dimm, &Device->Size, &Device->ExtendedSize);
  GetManufacturerName(Dimm->ManufacturerId, Device->Manufacturer, sizeof(Device->Manufacturer));
  Device->TypeDetail = GetTypeDetail(Dimm->ModuleType);
  CopyMem(Device->PartNumber, Dimm->PartNumber, sizeof(Dimm->PartNumber));

  CHAR8 *DeviceLocatorBuffer = Device->DeviceLocator;
  CHAR8 *BankLocatorBuffer = Device->BankLocator;
  Device->DeviceLocatorString = Device->DeviceLocator;
  Device->BankLocatorString = Device->BankLocator;
  if (EFI_ERROR(GetDimmLocation(Node->NodeId, Dimm->DimmIndex, &Device->DeviceSet, &DeviceLocatorBuffer,
                                &BankLocatorBuffer))) {
    Device->DeviceSet = 0;
    Device->DeviceLocatorString = NULL;
    Device->BankLocatorString = NULL;
  }

  Device->TotalWidth = Dimm->TotalWidth;
  Device->DataWidth = Dimm->DataWidth;
  Device->MemoryType = Dimm->DramType == SPD_DRAM_TYPE_DDR3 ? MEMORY_TYPE_DDR3 : MEMORY_TYPE_OTHER;
  Device->Speed = Dimm->Speed;
  Device->ConfiguredSpeed = Node->ConfiguredSpeed;
  Device->Installed = IsInstalled(Dimm);
  if (!Device->Installed) {
    Device->TotalWidth = MEMORY_WIDTH_UNKNOWN;
    Device->DataWidth = MEMORY_WIDTH_UNKNOWN;
    Device->Size = 0;
    Device->ExtendedSize = 0;
    Device->MemoryType = MEMORY_TYPE_UNKNOWN;
    Device->Speed = 0;
    Device->ConfiguredSpeed = 0;
  }

  // A module of no size names no maker; a part number that is empty is no string at all.
  if (Dimm->SizeGb != 0) {
    Device->ManufacturerString = Device->Manufacturer;
    Device->PartNumberString = Device->PartNumber[0] != '\0' ? Device->PartNumber : NULL;
  }
}

}  // namespace

EFI_STATUS InstallMemoryDevice(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_NODE *Node,
                               const SMBIOS_MEMORY_DIMM *Dimm, EFI_SMBIOS_HANDLE ArrayHandle) {
  if (Smbios == NULL || Node == NULL || Dimm == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  MEMORY_DEVICE_DESCRIPTION Device;
  DescribeMemoryDevice(Node, Dimm, &Device);

  EFI_SMBIOS_HANDLE DeviceHandle = SMBIOS_HANDLE_PI_RESERVED;
  MEMORY_DEVICE_FIELDS Fields;
  ZeroMem(&Fields, sizeof(Fields));
  Fields.MemoryArrayHandle = ArrayHandle;
  Fields.MemoryErrorInformationHandle = MEMORY_ERROR_INFORMATION_NOT_PROVIDED;
  Fields.TotalWidth = Device.TotalWidth;
  Fields.DataWidth = Device.DataWidth;
  Fields.Size = Device.Size;
  Fields.FormFactor = MEMORY_FORM_FACTOR_DIMM;
  Fields.DeviceSet = Device.DeviceSet;
  Fields.DeviceLocator = Device.DeviceLocatorString;
  Fields.BankLocator = Device.BankLocatorString;
  Fields.MemoryType = Device.MemoryType;
  Fields.TypeDetail = Device.TypeDetail;
  Fields.Speed = Device.Speed;
  Fields.Manufacturer = Device.ManufacturerString;
  Fields.PartNumber = Device.PartNumberString;  // no serial number or asset tag
  Fields.Attributes = Dimm->Attributes;
  Fields.ExtendedSize = Device.ExtendedSize;
  Fields.ConfiguredMemoryClockSpeed = Device.ConfiguredSpeed;
  EFI_STATUS Status = InstallType17(Smbios, &Fields, &DeviceHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Device.Installed) {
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

EFI_STATUS InstallType20(const EFI_SMBIOS_PROTOCOL *Smbios, UINT32 StartingAddress, UINT32 EndingAddress,
                         UINT16 MemoryDeviceHandle, UINT16 MemoryArrayMappedAddressHandle, UINT8 PartitionRowPosition,
                         UINT8 InterleavePosition, UINT8 InterleavedDataDepth, UINT64 ExtendedStartingAddress,
                         UINT64 ExtendedEndingAddress, EFI_SMBIOS_HANDLE *Handle) {
  if (Smbios == NULL || Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Buffer[SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE20))];
  ZeroMem(Buffer, sizeof(Buffer));
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_MEMORY_DEVICE_MAPPED_ADDRESS,
                   sizeof(SMBIOS_TABLE_TYPE20));
  SMBIOS_TABLE_TYPE20 *Record = (SMBIOS_TABLE_TYPE20 *)Buffer;
  Record->StartingAddress = StartingAddress;
  Record->EndingAddress = EndingAddress;
  Record->MemoryDeviceHandle = MemoryDeviceHandle;
  Record->MemoryArrayMappedAddressHandle = MemoryArrayMappedAddressHandle;
  Record->PartitionRowPosition = PartitionRowPosition;
  Record->InterleavePosition = InterleavePosition;
  Record->InterleavedDataDepth = InterleavedDataDepth;
  Record->ExtendedStartingAddress = ExtendedStartingAddress;
  Record->ExtendedEndingAddress = ExtendedEndingAddress;

  return AddMemoryRecord(Smbios, &Writer, "InstallType20", Handle);
}
