// SPDX-License-Identifier: BSD-2-Clause-Patent
// PCI configuration-space registers the driver reads, as the PCI Local Bus,
// PCI Express Base and PCI Power Management documents define them.
#pragma once

#include "driver/platform/Uefi.h"

// Type 0/1 header.
#define PCI_VENDOR_ID_OFFSET 0x00
#define PCI_STATUS_OFFSET 0x06
#define PCI_CLASSCODE_OFFSET 0x09
#define PCI_HEADER_TYPE_OFFSET 0x0E
#define PCI_BRIDGE_PRIMARY_BUS_OFFSET 0x18  // primary, secondary, subordinate, latency
#define PCI_CAPABILITY_POINTER_OFFSET 0x34
#define PCI_CARDBUS_CAPABILITY_POINTER_OFFSET 0x14
#define PCI_HEADER_SIZE 64
#define PCI_COMMON_HEADER_SIZE 16  // vendor ID to BIST

#define PCI_STATUS_CAPABILITIES_LIST 0x0010
#define PCI_HEADER_LAYOUT_MASK 0x7F
#define PCI_HEADER_MULTI_FUNCTION 0x80
#define PCI_HEADER_LAYOUT_DEVICE 0
#define PCI_HEADER_LAYOUT_BRIDGE 1
#define PCI_HEADER_LAYOUT_CARDBUS 2
#define PCI_INVALID_VENDOR_ID 0xFFFF

#define PCI_MAX_DEVICE 31
#define PCI_MAX_FUNCTION 7

// Capability list: entries are dword aligned and live above the header.
#define PCI_CAPABILITY_ID_PM 0x01
#define PCI_CAPABILITY_ID_PCIEXP 0x10
#define PCI_CAPABILITY_FIRST_OFFSET 0x40
// Each entry takes at least one dword between 0x40 and 0xFF, so a list longer
// than this revisits an entry: the walk is cut off there.
#define PCI_CAPABILITY_MAX_ENTRIES ((0x100 - PCI_CAPABILITY_FIRST_OFFSET) / 4)

// Reads the capability entry at Offset: its ID in the low byte, the next
// pointer in the high byte.
typedef EFI_STATUS (*PCI_CAPABILITY_READ)(VOID *Context, UINT8 Offset, UINT16 *Entry);
// Follows the list from Pointer to the first capability CapabilityId.
// EFI_NOT_FOUND when the list ends, leaves the space above the header, loops
// or runs longer than any sound list; a failed read gives the read's status.
EFI_STATUS WalkPciCapabilities(UINT8 Pointer, UINT8 CapabilityId, PCI_CAPABILITY_READ Read, VOID *Context,
                               UINT8 *CapabilityOffset);

// The slot rule both PCI scans share: a PCI-to-PCI bridge (header layout 1,
// the multi-function bit aside) whose PCI Express capability at
// PcieCapabilityOffset has Slot Implemented set leads to a slot. Any other
// layout, CardBus included, is no slot bridge and costs no read. Read gives
// the 16 bits at an offset; a failed read gives its status.
EFI_STATUS ReadPciSlotBridge(UINT8 HeaderType, UINT8 PcieCapabilityOffset, PCI_CAPABILITY_READ Read, VOID *Context,
                             BOOLEAN *SlotBridge);

// PCI Express capability, offsets within it.
#define PCIE_CAPABILITIES_OFFSET 0x02
#define PCIE_CAPABILITIES_SLOT_IMPLEMENTED 0x0100
#define PCIE_LINK_CAPABILITIES_OFFSET 0x0C
#define PCIE_SLOT_CAPABILITIES_OFFSET 0x14
#define PCIE_SLOT_CAPABILITIES_HOT_PLUG_CAPABLE 0x00000040U
#define PCIE_SLOT_CAPABILITIES_SLOT_NUMBER_SHIFT 19  // physical slot number, bits 31:19
#define PCIE_SLOT_STATUS_OFFSET 0x1A
#define PCIE_SLOT_STATUS_PRESENCE_DETECT 0x0040

// Power Management capability: the first dword holds the PMC register in its
// upper half; PME_Support from D0 (bit 27), D3hot (30) and D3cold (31).
#define PCI_PM_PME_D0_D3HOT_D3COLD 0xC8000000U

// Configuration address of a root bridge's Pci.Read is EfiPciAddress (PciIo.h).
