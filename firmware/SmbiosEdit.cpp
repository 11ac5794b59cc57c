// SPDX-License-Identifier: BSD-2-Clause-Patent
// QEMU test support for the Linux guest run: a shell application run after
// ReadyToBoot, before the dump application and the kernel.
//
// OVMF installs structures of its own from QEMU's description (Types 0, 1, 3
// and, with a KCS device, a Type 38 naming QEMU's port). An operating system
// takes the first Type 0-3 for its identity and probes every Type 38, so the
// run removes those present before the driver ran: the OS then sees the
// board as firmware with only this driver for them would describe it.
//
// A run that proves the guest's PCI label check can fail shifts the bus
// number of the driver's Type 41 structures (EDIT_PATCH_DATA); the harness
// expects the same shift.
#include "driver/platform/Guids.h"
#include "driver/platform/Smbios.h"
#include "firmware/FirmwareSupport.h"

namespace {

struct EDIT_PATCH_BLOCK {
  FIRMWARE_PATCH_HEADER Header;
  EDIT_PATCH_DATA Data;
};
EDIT_PATCH_BLOCK gEditPatchBlock = {{EDIT_PATCH_MAGIC, sizeof(EDIT_PATCH_DATA), 0}, {0, 0, {0}}};

constexpr UINT8 mOnboardDeviceType = 41;
constexpr UINTN mType41ReferenceString = 0x04;
constexpr UINTN mType41Bus = 0x09;
constexpr UINT8 mType41NoBus = 0xFF;
constexpr UINTN mMaxString = 256;

BOOLEAN InEveryProbe(const PROBE_RECORD *Probes, EFI_SMBIOS_HANDLE Handle) {
  if (Probes == NULL || Probes->Instances == 0) {
    return FALSE;
  }
  for (UINT32 Slot = 0; Slot < Probes->Instances && Slot < ARRAY_SIZE(Probes->Slots); Slot++) {
    BOOLEAN Seen = FALSE;
    for (UINT32 Index = 0; Index < Probes->Slots[Slot].HandleCount && !Seen; Index++) {
      Seen = Probes->Slots[Slot].Handles[Index] == Handle;
    }
    if (!Seen) {
      return FALSE;
    }
  }
  return TRUE;
}

// The structures of the types in Remove that every probe saw: there before the driver ran.
VOID RemoveFirmwareStructures(EFI_SMBIOS_PROTOCOL *Smbios, const PROBE_RECORD *Probes, UINT64 Remove) {
  EFI_SMBIOS_HANDLE Handle = 0xFFFE;
  for (;;) {
    EFI_SMBIOS_TABLE_HEADER *Record = NULL;
    if (EFI_ERROR(Smbios->GetNext(Smbios, &Handle, NULL, &Record, NULL)) || Handle == 0xFFFE) {
      return;
    }
    if (Record->Type < 64 && (Remove & (1ULL << Record->Type)) != 0 && InEveryProbe(Probes, Handle)) {
      EFI_SMBIOS_HANDLE Gone = Handle;
      // GetNext goes on from the handle given; the one before is still there.
      Handle = 0xFFFE;
      if (EFI_ERROR(Smbios->Remove(Smbios, Gone))) {
        return;
      }
    }
  }
}

// String Number (1-based) of a structure, or NULL.
const CHAR8 *StringOf(const EFI_SMBIOS_TABLE_HEADER *Record, UINTN Number) {
  const CHAR8 *At = (const CHAR8 *)Record + Record->Length;
  for (UINTN Index = 1; Index < Number; Index++) {
    if (*At == 0) {
      return NULL;
    }
    while (*At != 0) {
      At++;
    }
    At++;
  }
  return *At == 0 ? NULL : At;
}

// The firmware keeps the record GetNext points at and builds the published
// table from it; rewriting its reference designation with the same text
// makes it publish the table again, with the shifted bus.
VOID ShiftType41Buses(EFI_SMBIOS_PROTOCOL *Smbios, const PROBE_RECORD *Probes, UINT8 Shift) {
  EFI_SMBIOS_HANDLE Handle = 0xFFFE;
  EFI_SMBIOS_TYPE Type = mOnboardDeviceType;
  for (;;) {
    EFI_SMBIOS_TABLE_HEADER *Record = NULL;
    if (EFI_ERROR(Smbios->GetNext(Smbios, &Handle, &Type, &Record, NULL)) || Handle == 0xFFFE) {
      return;
    }
    UINT8 *Bytes = (UINT8 *)Record;
    if (InEveryProbe(Probes, Handle) || Record->Length <= mType41Bus || Bytes[mType41Bus] == mType41NoBus) {
      continue;
    }
    const CHAR8 *Designation = StringOf(Record, Bytes[mType41ReferenceString]);
    CHAR8 Copy[mMaxString];
    UINTN Length = 0;
    while (Designation != NULL && Designation[Length] != 0 && Length + 1 < mMaxString) {
      Copy[Length] = Designation[Length];
      Length++;
    }
    Copy[Length] = 0;
    Bytes[mType41Bus] = (UINT8)(Bytes[mType41Bus] + Shift);
    EFI_SMBIOS_STRING_NUMBER Number = Bytes[mType41ReferenceString];
    if (Designation == NULL || EFI_ERROR(Smbios->UpdateString(Smbios, &Handle, &Number, Copy))) {
      return;
    }
  }
}

}  // namespace

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FirmwareSupportInitialize(ImageHandle, SystemTable);
  if (PatchedSize(&gEditPatchBlock.Header) != sizeof(EDIT_PATCH_DATA)) {
    return EFI_SUCCESS;
  }
  EDIT_PATCH_DATA Edit;
  CopyMem(&Edit, (const VOID *)&gEditPatchBlock.Data, sizeof(Edit));
  VOID *Interface = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, NULL, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SMBIOS_PROTOCOL *Smbios = (EFI_SMBIOS_PROTOCOL *)Interface;
  const PROBE_RECORD *Probes = (const PROBE_RECORD *)FindConfigurationTable(&gSmbiosProbeRecordGuid);
  if (Probes == NULL || Probes->Signature != PROBE_RECORD_SIGNATURE) {
    return EFI_NOT_FOUND;  // without the probes nothing tells the driver's structures apart
  }
  RemoveFirmwareStructures(Smbios, Probes, Edit.Remove);
  if (Edit.Type41BusShift != 0) {
    ShiftType41Buses(Smbios, Probes, Edit.Type41BusShift);
  }
  return EFI_SUCCESS;
}
