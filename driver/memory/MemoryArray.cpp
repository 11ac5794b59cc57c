// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 16, one per reported board, and Type 19, one per address range of the
// board's in-use node records. Every Type 19 added is remembered with its
// range, so that each Type 20 can name the Type 19 that contains it.
#include "driver/memory/Memory.h"
#include "driver/platform/Board.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"
#include "driver/record/Record.h"

DRIVER_STATE ARRAY_MAPPED_RANGE mArrayMappedRanges[ARRAY_MAPPED_RANGE_ENTRIES];

// One more than the node ranges the HOB can describe.
static_assert(ARRAY_MAPPED_RANGE_ENTRIES == SMBIOS_MEMORY_MAX_NODES * SMBIOS_MEMORY_MAX_NODE_RANGES + 1);

namespace {

constexpr UINT32 mFourTerabytesMb = 0x400000;
constexpr UINT32 mExtendedCapacityFromGb = 2048;

}  // namespace

EFI_STATUS InstallPhysicalMemoryArray(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_INFO *Info,
                                      UINT8 FirstNode, UINT8 SecondNode, EFI_SMBIOS_HANDLE *ArrayHandle) {
  BOOLEAN ReportNodes = PcdGetBool(PCD_TOKEN_MEMORY_NODE_REPORT);
  if (Smbios == NULL || Info == NULL || ArrayHandle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 NodeCount = BoardNodeCount(Info, SecondNode, !ReportNodes);

  UINT32 InstalledGb = 0;
  for (UINT8 NodeIndex = 0; NodeIndex < MemoryNodeCount(Info); NodeIndex++) {
    const SMBIOS_MEMORY_NODE *Node = &Info->Node[NodeIndex];
    if (!IsBoardNodeRecord(Node, FirstNode, SecondNode)) {
      continue;
    }
    for (UINT8 DimmIndex = 0; DimmIndex < MemoryDimmCount(Node); DimmIndex++) {
      const SMBIOS_MEMORY_DIMM *Dimm = &Node->Dimm[DimmIndex];
      UINT8 State = (Dimm->Flags & SMBIOS_MEMORY_DIMM_STATE_MASK) >> SMBIOS_MEMORY_DIMM_STATE_SHIFT;
      if ((Dimm->Flags & SMBIOS_MEMORY_DIMM_IN_USE) != 0 && State != SMBIOS_MEMORY_DIMM_STATE_NOT_COUNTED) {
        InstalledGb += Dimm->SizeGb;
      }
    }
  }

  // Modules larger than the slots were rated for still count in full.
  UINT32 SlotCapacityGb = (UINT32)NodeCount * SMBIOS_MEMORY_MAX_DIMMS * MEMORY_SLOT_CAPACITY_GB;
  UINT32 CapacityGb = SlotCapacityGb >= InstalledGb ? SlotCapacityGb : InstalledGb;
  UINT32 MaximumCapacity = 0;
  UINT64 ExtendedMaximumCapacity = 0;
  ConvertArrayCapacity(CapacityGb, &MaximumCapacity, &ExtendedMaximumCapacity);

  UINT8 Location = MEMORY_ARRAY_LOCATION_SYSTEM_BOARD;
  UINT32 MsbMask = PcdGet32(PCD_TOKEN_MSB_POSITION_MASK);
  if (MsbMask != 0 && IsMsb(SystemBoardOfNode(FirstNode), MsbMask, PcdGet32(PCD_TOKEN_MEMORY_SOCKET_LIST))) {
    Location = MEMORY_ARRAY_LOCATION_ADD_ON_CARD;
  }

  const MEMORY_ARRAY_FIELDS Fields = {
      .Location = Location,
      .Use = MEMORY_ARRAY_USE_SYSTEM_MEMORY,
      .MemoryErrorCorrection = MEMORY_ERROR_CORRECTION_MULTI_BIT_ECC,
      .MaximumCapacity = MaximumCapacity,
      .MemoryErrorInformationHandle = MEMORY_ERROR_INFORMATION_NOT_PROVIDED,
      .NumberOfMemoryDevices = (UINT16)(SMBIOS_MEMORY_MAX_DIMMS * NodeCount),
      .ExtendedMaximumCapacity = ExtendedMaximumCapacity,
  };
  return InstallType16(Smbios, &Fields, ArrayHandle);
}

EFI_STATUS InstallArrayMappedAddresses(const EFI_SMBIOS_PROTOCOL *Smbios, const SMBIOS_MEMORY_INFO *Info,
                                       UINT8 FirstNode, UINT8 SecondNode, EFI_SMBIOS_HANDLE ArrayHandle) {
  BOOLEAN ReportNodes = PcdGetBool(PCD_TOKEN_MEMORY_NODE_REPORT);
  if (Smbios == NULL || Info == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 PartitionWidth = (UINT8)(SMBIOS_MEMORY_MAX_DIMMS * BoardNodeCount(Info, SecondNode, !ReportNodes));

  for (UINT8 NodeIndex = 0; NodeIndex < MemoryNodeCount(Info); NodeIndex++) {
    const SMBIOS_MEMORY_NODE *Node = &Info->Node[NodeIndex];
    if (!IsBoardNodeRecord(Node, FirstNode, SecondNode)) {
      continue;
    }
    for (UINT8 RangeIndex = 0; RangeIndex < MemoryNodeRangeCount(Node); RangeIndex++) {
      MEMORY_ARRAY_MAPPED_ADDRESS_FIELDS Fields = {.MemoryArrayHandle = ArrayHandle, .PartitionWidth = PartitionWidth};
      if (EFI_ERROR(ConvertAddressRange(&Node->Range[RangeIndex], &Fields.Range))) {
        continue;  // a range of no length maps nothing
      }
      EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
      if (!EFI_ERROR(InstallType19(Smbios, &Fields, &Handle))) {
        RecordArrayMappedRange(Handle, &Fields.Range);
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS AddMemoryRecord(const EFI_SMBIOS_PROTOCOL *Smbios, SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Name,
                           EFI_SMBIOS_HANDLE *Handle) {
  const UINT8 Type = Writer->Buffer[0];
  EFI_SMBIOS_HANDLE Assigned;
  EFI_STATUS Status = SmbiosRecordAdd(Smbios, Writer, &Assigned);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "%a: Could not install SMBIOS Type %d (%r)\n", Name, Type, Status);
    return Status;
  }
  *Handle = Assigned;
  return EFI_SUCCESS;
}

EFI_STATUS InstallType16(const EFI_SMBIOS_PROTOCOL *Smbios, const MEMORY_ARRAY_FIELDS *Fields,
                         EFI_SMBIOS_HANDLE *Handle) {
  if (Smbios == NULL || Fields == NULL || Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Buffer[SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE16))];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY, sizeof(SMBIOS_TABLE_TYPE16));
  SMBIOS_TABLE_TYPE16 *Record = (SMBIOS_TABLE_TYPE16 *)Buffer;
  Record->Location = Fields->Location;
  Record->Use = Fields->Use;
  Record->MemoryErrorCorrection = Fields->MemoryErrorCorrection;
  Record->MaximumCapacity = Fields->MaximumCapacity;
  Record->MemoryErrorInformationHandle = Fields->MemoryErrorInformationHandle;
  Record->NumberOfMemoryDevices = Fields->NumberOfMemoryDevices;
  Record->ExtendedMaximumCapacity = Fields->ExtendedMaximumCapacity;

  return AddMemoryRecord(Smbios, &Writer, "InstallType16", Handle);
}

EFI_STATUS InstallType19(const EFI_SMBIOS_PROTOCOL *Smbios, const MEMORY_ARRAY_MAPPED_ADDRESS_FIELDS *Fields,
                         EFI_SMBIOS_HANDLE *Handle) {
  if (Smbios == NULL || Fields == NULL || Handle == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Buffer[SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE19))];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS,
                   sizeof(SMBIOS_TABLE_TYPE19));
  SMBIOS_TABLE_TYPE19 *Record = (SMBIOS_TABLE_TYPE19 *)Buffer;
  Record->StartingAddress = Fields->Range.StartingAddress;
  Record->EndingAddress = Fields->Range.EndingAddress;
  Record->MemoryArrayHandle = Fields->MemoryArrayHandle;
  Record->PartitionWidth = Fields->PartitionWidth;
  Record->ExtendedStartingAddress = Fields->Range.ExtendedStartingAddress;
  Record->ExtendedEndingAddress = Fields->Range.ExtendedEndingAddress;

  return AddMemoryRecord(Smbios, &Writer, "InstallType19", Handle);
}

EFI_STATUS ConvertArrayCapacity(UINT32 CapacityGb, UINT32 *MaximumCapacity, UINT64 *ExtendedMaximumCapacity) {
  if (MaximumCapacity == NULL || ExtendedMaximumCapacity == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (CapacityGb < mExtendedCapacityFromGb) {
    *MaximumCapacity = CapacityGb << 20;  // KB
    *ExtendedMaximumCapacity = 0;
  } else {
    *MaximumCapacity = MEMORY_CAPACITY_USE_EXTENDED;
    *ExtendedMaximumCapacity = (UINT64)CapacityGb << 30;  // bytes
  }
  return EFI_SUCCESS;
}

EFI_STATUS ConvertAddressRange(const SMBIOS_MEMORY_RANGE *Range, MEMORY_ADDRESS_RANGE *Address) {
  if (Range == NULL || Address == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT64 BaseMb = Range->BaseMb;
  UINT64 SizeMb = Range->SizeMb;
  // Its end would lie before its start.
  if (SizeMb == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // The end is summed in 64 bits: a sum that wrapped in 32 would look like a range below 4 TB.
  if (BaseMb < mFourTerabytesMb && BaseMb + SizeMb < mFourTerabytesMb) {
    Address->StartingAddress = (UINT32)(BaseMb * 1024);
    Address->EndingAddress = (UINT32)(BaseMb * 1024 + SizeMb * 1024 - 1);
    Address->ExtendedStartingAddress = 0;
    Address->ExtendedEndingAddress = 0;
  } else {
    Address->StartingAddress = MEMORY_ADDRESS_USE_EXTENDED;
    Address->EndingAddress = MEMORY_ADDRESS_USE_EXTENDED;
    Address->ExtendedStartingAddress = BaseMb << 20;
    Address->ExtendedEndingAddress = (BaseMb << 20) + (SizeMb << 20) - 1;
  }
  return EFI_SUCCESS;
}

UINT64 RangeAddressToBytes(UINT32 KbAddress, UINT64 ExtendedAddress) {
  return KbAddress == MEMORY_ADDRESS_USE_EXTENDED ? ExtendedAddress : (UINT64)KbAddress * 1024;
}

VOID RecordArrayMappedRange(EFI_SMBIOS_HANDLE Handle, const MEMORY_ADDRESS_RANGE *Address) {
  for (ARRAY_MAPPED_RANGE &Entry : mArrayMappedRanges) {
    if (Entry.Handle == 0) {
      Entry.Handle = Handle;
      Entry.Start = RangeAddressToBytes(Address->StartingAddress, Address->ExtendedStartingAddress);
      Entry.End = RangeAddressToBytes(Address->EndingAddress, Address->ExtendedEndingAddress);
      return;
    }
  }
}

EFI_SMBIOS_HANDLE FindArrayMappedHandle(const MEMORY_ADDRESS_RANGE *Address) {
  UINT64 Start = RangeAddressToBytes(Address->StartingAddress, Address->ExtendedStartingAddress);
  UINT64 End = RangeAddressToBytes(Address->EndingAddress, Address->ExtendedEndingAddress);
  for (const ARRAY_MAPPED_RANGE &Entry : mArrayMappedRanges) {
    if (Entry.Handle != 0 && Entry.Start <= Start && Entry.End >= End) {
      return Entry.Handle;
    }
  }
  return 0;
}
