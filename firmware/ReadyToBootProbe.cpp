// SPDX-License-Identifier: BSD-2-Clause-Patent
// QEMU test support: loaded once right before the driver and once right
// after it, so that the driver's ReadyToBoot notification runs between the
// two probes' notifications (see PROBE_RECORD). The first instance publishes
// the record as a configuration table; each instance counts every
// ReadyToBoot, and on the first one notes the SMBIOS handles present and
// stamps the time stamp counter on entry and exit.
#include "driver/platform/Guids.h"
#include "driver/platform/Smbios.h"
#include "firmware/FirmwareSupport.h"

namespace {

PROBE_SLOT *mSlot;

VOID NoteExistingHandles(VOID) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, NULL, &Interface))) {
    return;
  }
  EFI_SMBIOS_PROTOCOL *Smbios = (EFI_SMBIOS_PROTOCOL *)Interface;
  EFI_SMBIOS_HANDLE Handle = 0xFFFE;
  for (;;) {
    EFI_SMBIOS_TABLE_HEADER *Record = NULL;
    if (EFI_ERROR(Smbios->GetNext(Smbios, &Handle, NULL, &Record, NULL)) || Handle == 0xFFFE) {
      return;
    }
    if (mSlot->HandleCount == PROBE_MAX_HANDLES) {
      mSlot->HandlesTruncated = 1;
      return;
    }
    mSlot->Handles[mSlot->HandleCount++] = Handle;
  }
}

VOID EFIAPI OnReadyToBoot(EFI_EVENT Event, VOID *Context) {
  (VOID) Event;
  (VOID) Context;
  UINT64 Entry = ReadTsc();
  if (mSlot->Count++ != 0) {
    return;
  }
  NoteExistingHandles();
  mSlot->EntryTsc = Entry;
  mSlot->ExitTsc = ReadTsc();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FirmwareSupportInitialize(ImageHandle, SystemTable);
  PROBE_RECORD *Record = (PROBE_RECORD *)FindConfigurationTable(&gSmbiosProbeRecordGuid);
  if (Record == NULL) {
    Record = (PROBE_RECORD *)AllocateBootPool(sizeof(PROBE_RECORD));
    if (Record == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }
    ZeroMem(Record, sizeof(PROBE_RECORD));
    Record->Signature = PROBE_RECORD_SIGNATURE;
    EFI_STATUS Status = gBS->InstallConfigurationTable(&gSmbiosProbeRecordGuid, Record);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  if (Record->Instances >= ARRAY_SIZE(Record->Slots)) {
    return EFI_ALREADY_STARTED;
  }
  mSlot = &Record->Slots[Record->Instances++];
  EFI_EVENT Event;
  return gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OnReadyToBoot, NULL, &gEfiEventReadyToBootGuid, &Event);
}
