// SPDX-License-Identifier: BSD-2-Clause-Patent
// Service-table pointers, pool allocation, the protocol and event services,
// HOB lookup, PCD access and the library start-up that the image entry runs.
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"

DRIVER_STATE EFI_HANDLE gImageHandle;
DRIVER_STATE EFI_SYSTEM_TABLE *gST;
DRIVER_STATE EFI_BOOT_SERVICES *gBS;
DRIVER_STATE EFI_RUNTIME_SERVICES *gRT;
DRIVER_STATE VOID *gHobList;

namespace {
DRIVER_STATE PCD_PROTOCOL *mPcd;

PCD_PROTOCOL *GetPcdProtocol() {
  if (mPcd == NULL) {
    VOID *Interface = NULL;
    EFI_STATUS Status = LocateProtocolInterface(&gPcdProtocolGuid, &Interface);
    ASSERT_EFI_ERROR(Status);
    if (EFI_ERROR(Status)) {
      return NULL;
    }
    mPcd = (PCD_PROTOCOL *)Interface;
  }
  return mPcd;
}
}  // namespace

VOID *AllocatePool(UINTN Size) {
  VOID *Buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return NULL;
  }
  return Buffer;
}

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = AllocatePool(Size);
  if (Buffer != NULL) {
    ZeroMem(Buffer, Size);
  }
  return Buffer;
}

VOID FreePool(VOID *Buffer) {
  EFI_STATUS Status = gBS->FreePool(Buffer);
  ASSERT_EFI_ERROR(Status);
}

EFI_STATUS LocateProtocolInterface(EFI_GUID *Protocol, VOID **Interface) {
  return gBS->LocateProtocol(Protocol, NULL, Interface);
}

EFI_STATUS LocateProtocolHandles(EFI_GUID *Protocol, UINTN *HandleCount, EFI_HANDLE **Handles) {
  return gBS->LocateHandleBuffer(ByProtocol, Protocol, NULL, HandleCount, Handles);
}

EFI_STATUS GetProtocolInterface(EFI_HANDLE Handle, EFI_GUID *Protocol, VOID **Interface) {
  return gBS->HandleProtocol(Handle, Protocol, Interface);
}

EFI_STATUS CreateGroupNotifyEvent(EFI_GUID *Group, EFI_EVENT_NOTIFY Notify, EFI_EVENT *Event) {
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify, NULL, Group, Event);
}

EFI_STATUS CloseEvent(EFI_EVENT Event) { return gBS->CloseEvent(Event); }

EFI_STATUS HobLibConstructor(VOID) {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      gHobList = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

VOID *GetHobList(VOID) { return gHobList; }

VOID *GetNextGuidHob(const EFI_GUID *Guid, const VOID *HobStart) {
  const UINT8 *Hob = (const UINT8 *)HobStart;
  if (Hob == NULL) {
    return NULL;
  }
  for (;;) {
    const EFI_HOB_GENERIC_HEADER *Header = (const EFI_HOB_GENERIC_HEADER *)Hob;
    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return NULL;
    }
    // A length shorter than the header would never reach the end of the list.
    if (Header->HobLength < sizeof(EFI_HOB_GENERIC_HEADER)) {
      return NULL;
    }
    if (Header->HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header->HobLength >= sizeof(EFI_HOB_GUID_TYPE) &&
        CompareGuid(&((const EFI_HOB_GUID_TYPE *)Hob)->Name, Guid)) {
      return (VOID *)Hob;
    }
    Hob += Header->HobLength;
  }
}

VOID *GetFirstGuidHob(const EFI_GUID *Guid) { return GetNextGuidHob(Guid, gHobList); }

UINT32 PcdGet32(UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  return Pcd == NULL ? 0 : Pcd->Get32(TokenNumber);
}

BOOLEAN PcdGetBool(UINTN TokenNumber) {
  PCD_PROTOCOL *Pcd = GetPcdProtocol();
  return Pcd == NULL ? FALSE : Pcd->GetBool(TokenNumber);
}

VOID ProcessLibraryConstructorList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = SerialPortInitialize();
  ASSERT_EFI_ERROR(Status);

  gImageHandle = ImageHandle;
  gST = SystemTable;
  gBS = SystemTable->BootServices;
  if (gImageHandle == NULL || gST == NULL || gBS == NULL) {
    DebugAssert(__FILE__, __LINE__, "boot services table");
  }

  gRT = SystemTable->RuntimeServices;
  if (gRT == NULL) {
    DebugAssert(__FILE__, __LINE__, "runtime services table");
  }

  Status = HobLibConstructor();
  ASSERT_EFI_ERROR(Status);
}

VOID ProcessLibraryDestructorList(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  (VOID) ImageHandle;
  (VOID) SystemTable;
}
