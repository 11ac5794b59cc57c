// SPDX-License-Identifier: BSD-2-Clause-Patent
// Image entry: checks the firmware revision, starts the library and registers
// the ReadyToBoot notification. Nothing else happens at load time.
#include "driver/core/SmbiosPlatform.h"
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  if (SystemTable->Hdr.Revision < EFI_2_00_SYSTEM_TABLE_REVISION) {
    return EFI_INCOMPATIBLE_VERSION;
  }
  ProcessLibraryConstructorList(ImageHandle, SystemTable);
  EFI_STATUS Status = SmbiosPlatformDriverEntry(ImageHandle, SystemTable);
  if (EFI_ERROR(Status)) {
    ProcessLibraryDestructorList(ImageHandle, SystemTable);
  }
  return Status;
}

EFI_STATUS SmbiosPlatformDriverEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
  EFI_EVENT ReadyToBootEvent;
  return CreateGroupNotifyEvent(&gEfiEventReadyToBootGuid, SmbiosPlatformEntryPoint, &ReadyToBootEvent);
}
