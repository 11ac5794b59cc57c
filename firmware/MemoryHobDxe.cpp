// SPDX-License-Identifier: BSD-2-Clause-Patent
// QEMU test support: gives the driver the memory-information GUID HOB that
// the memory initialisation of a real platform would have left. OVMF's HOB
// list is left alone; a copy of it with the GUID HOB added before the end
// HOB is published as the HOB-list configuration table, which the driver
// reads at its image entry (so this image loads before the driver). The HOB
// data comes from the patch block the harness fills; an empty block means
// the machine has no memory HOB and nothing is published.
#include "driver/platform/Guids.h"
#include "driver/platform/Hob.h"
#include "firmware/FirmwareSupport.h"

struct HOB_PATCH_BLOCK {
  FIRMWARE_PATCH_HEADER Header;
  UINT8 Data[HOB_PATCH_CAPACITY];
};
// Not const and with external linkage: the harness rewrites it in the file.
HOB_PATCH_BLOCK gHobPatchBlock = {{HOB_PATCH_MAGIC, HOB_PATCH_CAPACITY, 0}, {0}};

namespace {

constexpr UINTN mHobAlignment = 8;
// A list longer than this is taken as corrupt rather than walked further.
constexpr UINTN mMaxHobListSize = 16U * 1024U * 1024U;

// Bytes of the list before its end HOB, or 0 when the list is unusable.
UINTN HobListLengthBeforeEnd(const UINT8 *List) {
  UINTN Offset = 0;
  while (Offset < mMaxHobListSize) {
    const EFI_HOB_GENERIC_HEADER *Header = (const EFI_HOB_GENERIC_HEADER *)(List + Offset);
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return Offset;
    }
    if (Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return 0;
    }
    Offset += Header->HobLength;
  }
  return 0;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FirmwareSupportInitialize(ImageHandle, SystemTable);
  UINT32 DataSize = PatchedSize(&gHobPatchBlock.Header);
  if (DataSize == 0) {
    return EFI_SUCCESS;  // a machine without the memory HOB
  }
  if (DataSize > HOB_PATCH_CAPACITY) {
    return EFI_BAD_BUFFER_SIZE;
  }
  const UINT8 *OldList = (const UINT8 *)FindConfigurationTable(&gEfiHobListGuid);
  if (OldList == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Before = HobListLengthBeforeEnd(OldList);
  if (Before == 0) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN GuidHobLength = (sizeof(EFI_HOB_GUID_TYPE) + DataSize + mHobAlignment - 1) & ~(mHobAlignment - 1);
  UINTN NewSize = Before + GuidHobLength + sizeof(EFI_HOB_GENERIC_HEADER);
  UINT8 *NewList = (UINT8 *)AllocateBootPool(NewSize);
  if (NewList == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  ZeroMem(NewList, NewSize);
  CopyMem(NewList, OldList, Before);

  EFI_HOB_GUID_TYPE *GuidHob = (EFI_HOB_GUID_TYPE *)(NewList + Before);
  GuidHob->Header.HobType = EFI_HOB_TYPE_GUID_EXTENSION;
  GuidHob->Header.HobLength = (UINT16)GuidHobLength;
  GuidHob->Name = gSmbiosMemoryInfoHobGuid;
  CopyMem(NewList + Before + sizeof(EFI_HOB_GUID_TYPE), (const VOID *)gHobPatchBlock.Data, DataSize);

  EFI_HOB_GENERIC_HEADER *End = (EFI_HOB_GENERIC_HEADER *)(NewList + Before + GuidHobLength);
  End->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
  End->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);

  // The hand-off HOB comes first and says where the list ends.
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff = (EFI_HOB_HANDOFF_INFO_TABLE *)NewList;
  if (Handoff->Header.HobType == EFI_HOB_TYPE_HANDOFF) {
    Handoff->EfiEndOfHobList = (EFI_PHYSICAL_ADDRESS)(UINTN)End;
  }
  return gBS->InstallConfigurationTable(&gEfiHobListGuid, NewList);
}
