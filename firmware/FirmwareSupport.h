// SPDX-License-Identifier: BSD-2-Clause-Patent
// Shared pieces of the firmware-side images other than the driver: service
// tables, the patchable data block the QEMU harness fills, the time stamp
// counter, and the ReadyToBoot probe record.
#pragma once

#include "driver/platform/Library.h"
#include "driver/platform/SystemTable.h"
#include "driver/platform/Uefi.h"

// Records the service tables; every image other than the driver calls it first.
VOID FirmwareSupportInitialize(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
VOID *FindConfigurationTable(const EFI_GUID *Guid);
VOID *AllocateBootPool(UINTN Size);

inline UINT64 ReadTsc(VOID) {
  UINT32 Low, High;
  __asm__ __volatile__("rdtsc" : "=a"(Low), "=d"(High));
  return ((UINT64)High << 32) | Low;
}

// Machine data reaches an image through a block in its .data section: the
// harness finds Magic in the .efi file and writes Size and Data in place.
// Capacity tells the harness how much fits.
#define FIRMWARE_PATCH_MAGIC_SIZE 16
struct FIRMWARE_PATCH_HEADER {
  CHAR8 Magic[FIRMWARE_PATCH_MAGIC_SIZE];
  UINT32 Capacity;
  UINT32 Size;  // 0: the harness gave nothing
};
static_assert(sizeof(FIRMWARE_PATCH_HEADER) == 24);

// Reads the patched size through a volatile access: the compiler must not
// fold the value the image was built with.
inline UINT32 PatchedSize(const FIRMWARE_PATCH_HEADER *Header) { return *(const volatile UINT32 *)&Header->Size; }

// PCD overlay data: the four platform tokens.
#define PCD_PATCH_MAGIC "SMBPLAT-PCD-BLK"  // 15 characters and the NUL: the 16 magic bytes
struct PCD_PATCH_DATA {
  UINT32 Pcd45;
  UINT32 Pcd53;
  UINT8 Pcd106;
  UINT8 Pcd122;
  UINT8 Reserved[2];
};
static_assert(sizeof(PCD_PATCH_DATA) == 12);

// KCS interface data: the data port (status/command one above); size 0 keeps
// the address the driver's Type 38 gives.
#define KCS_PATCH_MAGIC "SMBPLAT-KCS-BLK"
struct KCS_PATCH_DATA {
  UINT16 DataPort;
  UINT16 Reserved;
};
static_assert(sizeof(KCS_PATCH_DATA) == 4);

// Table edits of the Linux guest run (SmbiosEdit.efi): remove the structures
// of the types in Remove (a bit per type 0-63) present before the driver ran,
// and add Type41BusShift to the bus number of each of the driver's Type 41
// structures with a PCI address.
#define EDIT_PATCH_MAGIC "SMBPLAT-EDT-BLK"
struct EDIT_PATCH_DATA {
  UINT64 Remove;
  UINT8 Type41BusShift;
  UINT8 Reserved[7];
};
static_assert(sizeof(EDIT_PATCH_DATA) == 16);

// Memory HOB data: the GUID HOB's data bytes. A HOB length is 16 bits.
#define HOB_PATCH_MAGIC "SMBPLAT-HOB-BLK"
#define HOB_PATCH_CAPACITY (0xFFF8U - 24U)

// What the ReadyToBoot probes leave for the dump application, as a
// configuration table. The same probe image is loaded once right before and
// once right after the driver; slot 0 belongs to the instance loaded first.
// The driver's event is created between the two probes' events, so its
// notification runs between theirs whichever order the firmware runs one
// group's notifications of one TPL in (OVMF runs the newest event first):
// the slot stamped first ran before the driver. Each slot keeps the SMBIOS
// handles its first notification saw, and the time stamp counter on that
// notification's entry and exit.
#define PROBE_RECORD_SIGNATURE 0x45424F5250424D53ULL  // "SMBPROBE"
#define PROBE_MAX_HANDLES 256
struct PROBE_SLOT {
  UINT32 Count;        // ReadyToBoot notifications seen
  UINT32 HandleCount;  // SMBIOS handles present at the first one
  UINT32 HandlesTruncated;
  UINT32 Reserved;
  UINT64 EntryTsc;  // the first notification's entry and exit
  UINT64 ExitTsc;
  UINT16 Handles[PROBE_MAX_HANDLES];
};
struct PROBE_RECORD {
  UINT64 Signature;
  UINT32 Instances;
  UINT32 Reserved;
  PROBE_SLOT Slots[2];
};
extern EFI_GUID gSmbiosProbeRecordGuid;

// The KCS interface's count of transactions since its image loaded (every
// attempt on the wire, retries too), as a configuration table for the dump
// application: what the driver's notification cost, measured in QEMU with
// any BMC.
#define IPMI_KCS_COUNTERS_SIGNATURE 0x53544E43534B4349ULL  // "ICKSCNTS"
struct IPMI_KCS_COUNTERS {
  UINT64 Signature;
  UINT32 Transactions;
  UINT32 Reserved;
};
extern EFI_GUID gIpmiKcsCountersGuid;
