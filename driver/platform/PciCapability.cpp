// SPDX-License-Identifier: BSD-2-Clause-Patent
// The capability walk and the slot rule both PCI scans share; the walk is
// bounded so that a loop in faulty configuration space ends.
#include "driver/platform/PciRegisters.h"

EFI_STATUS WalkPciCapabilities(UINT8 Pointer, UINT8 CapabilityId, PCI_CAPABILITY_READ Read, VOID *Context,
                               UINT8 *CapabilityOffset) {
  for (UINTN Step = 0; Step < PCI_CAPABILITY_MAX_ENTRIES; Step++) {
    if (Pointer < PCI_CAPABILITY_FIRST_OFFSET || (Pointer & 0x03) != 0) {
      return EFI_NOT_FOUND;
    }
    UINT16 Entry = 0;
    EFI_STATUS Status = Read(Context, Pointer, &Entry);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if ((UINT8)(Entry & 0xFF) == CapabilityId) {
      *CapabilityOffset = Pointer;
      return EFI_SUCCESS;
    }
    const UINT8 Next = (UINT8)(Entry >> 8);
    if (Next == Pointer) {
      return EFI_NOT_FOUND;
    }
    Pointer = Next;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ReadPciSlotBridge(UINT8 HeaderType, UINT8 PcieCapabilityOffset, PCI_CAPABILITY_READ Read, VOID *Context,
                             BOOLEAN *SlotBridge) {
  *SlotBridge = FALSE;
  if ((HeaderType & PCI_HEADER_LAYOUT_MASK) != PCI_HEADER_LAYOUT_BRIDGE) {
    return EFI_SUCCESS;
  }
  // A capability sits at or below 0xFC, so its register is within the first 256 bytes.
  UINT16 Capabilities = 0;
  EFI_STATUS Status = Read(Context, (UINT8)(PcieCapabilityOffset + PCIE_CAPABILITIES_OFFSET), &Capabilities);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *SlotBridge = (Capabilities & PCIE_CAPABILITIES_SLOT_IMPLEMENTED) != 0 ? TRUE : FALSE;
  return EFI_SUCCESS;
}
