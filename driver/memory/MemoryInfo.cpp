// SPDX-License-Identifier: BSD-2-Clause-Patent
// Queries on the memory-information HOB and the DIMM slot names.
#include "driver/memory/MemoryInfo.h"

#include "driver/platform/Library.h"

namespace {

constexpr DIMM_LOCATION LocationOf(UINT8 NodeId, UINT16 DimmIndex) {
  DIMM_LOCATION Location{};
  DimmLocationOf(NodeId, DimmIndex, &Location);
  return Location;
}

}  // namespace

static_assert(LocationOf(0, 0).DeviceSet == 1 && LocationOf(7, 23).DeviceSet == 8);
static_assert(LocationOf(5, 13).DeviceSet == 7);
static_assert(LocationOf(5, 13).DeviceLocator[5] == '1' && LocationOf(5, 13).DeviceLocator[6] == 'C' &&
              LocationOf(5, 13).DeviceLocator[7] == '1');
static_assert(LocationOf(5, 13).BankLocator[4] == '6');
static_assert(LocationOf(2, 23).DeviceLocator[8] == '\0');
static_assert(LocationOf(8, 0).DeviceSet == 0 && LocationOf(0, 24).DeviceSet == 0);

namespace {

UINT8 AtMost(UINT8 Count, UINT8 Limit) { return Count < Limit ? Count : Limit; }

}  // namespace

UINT8 MemoryNodeCount(const SMBIOS_MEMORY_INFO *Info) { return AtMost(Info->NodeCount, SMBIOS_MEMORY_MAX_NODES); }

UINT8 MemoryDimmCount(const SMBIOS_MEMORY_NODE *Node) { return AtMost(Node->DimmCount, SMBIOS_MEMORY_MAX_DIMMS); }

UINT8 MemoryNodeRangeCount(const SMBIOS_MEMORY_NODE *Node) {
  return AtMost(Node->RangeCount, SMBIOS_MEMORY_MAX_NODE_RANGES);
}

UINT8 MemoryDimmRangeCount(const SMBIOS_MEMORY_DIMM *Dimm) {
  return AtMost(Dimm->RangeCount, SMBIOS_MEMORY_MAX_DIMM_RANGES);
}

BOOLEAN IsMemoryNodePresent(const SMBIOS_MEMORY_INFO *Info, UINT8 NodeId) {
  const UINT8 Needed = SMBIOS_MEMORY_NODE_IN_USE | SMBIOS_MEMORY_NODE_PRESENT;
  for (UINT8 Index = 0; Index < MemoryNodeCount(Info); Index++) {
    const SMBIOS_MEMORY_NODE *Node = &Info->Node[Index];
    if (Node->NodeId == NodeId && (Node->Flags & Needed) == Needed) {
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN IsBoardNodeRecord(const SMBIOS_MEMORY_NODE *Node, UINT8 FirstNode, UINT8 SecondNode) {
  return (Node->NodeId == FirstNode || Node->NodeId == SecondNode) && (Node->Flags & SMBIOS_MEMORY_NODE_IN_USE) != 0;
}

UINT8 BoardNodeCount(const SMBIOS_MEMORY_INFO *Info, UINT8 SecondNode, BOOLEAN CoverBothNodes) {
  if (CoverBothNodes) {
    return 2;
  }
  return IsMemoryNodePresent(Info, SecondNode) ? 2 : 1;
}

EFI_STATUS GetDimmLocation(UINT8 NodeId, UINT16 DimmIndex, UINT8 *DeviceSet, CHAR8 **DeviceLocator,
                           CHAR8 **BankLocator) {
  if (DeviceSet == NULL || DeviceLocator == NULL || BankLocator == NULL || *DeviceLocator == NULL ||
      *BankLocator == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  DIMM_LOCATION Location;
  if (!DimmLocationOf(NodeId, DimmIndex, &Location)) {
    return EFI_NOT_FOUND;
  }
  *DeviceSet = Location.DeviceSet;
  CopyMem(*DeviceLocator, Location.DeviceLocator, DIMM_DEVICE_LOCATOR_SIZE - 1);
  CopyMem(*BankLocator, Location.BankLocator, DIMM_BANK_LOCATOR_SIZE - 1);
  return EFI_SUCCESS;
}
