// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "firmware/FirmwareSupport.h"

EFI_HANDLE gImageHandle;
EFI_SYSTEM_TABLE *gST;
EFI_BOOT_SERVICES *gBS;
EFI_RUNTIME_SERVICES *gRT;

EFI_GUID gSmbiosProbeRecordGuid = {0x5D1E8C37, 0x0B6A, 0x4E2F, {0x9C, 0x41, 0x7A, 0x3B, 0x21, 0xD0, 0x66, 0x93}};
EFI_GUID gIpmiKcsCountersGuid = {0x8A4F2C61, 0x3D7B, 0x4B19, {0xA6, 0x0E, 0x52, 0xC8, 0x1F, 0x94, 0x7D, 0x2B}};

VOID FirmwareSupportInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  gRT = SystemTable->RuntimeServices;
}

VOID *FindConfigurationTable(const EFI_GUID *Guid) {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, Guid)) {
      return gST->ConfigurationTable[Index].VendorTable;
    }
  }
  return NULL;
}

VOID *AllocateBootPool(UINTN Size) {
  VOID *Buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return NULL;
  }
  return Buffer;
}
