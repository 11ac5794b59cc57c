// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory records of every board, in the order the socket list chooses:
// per board its Type 16, its Type 19 structures, then its Type 17 structures
// each followed by its Type 20 structures.
#include "driver/memory/Memory.h"
#include "driver/platform/Board.h"
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"

namespace {

// Counts beyond the layout are read only up to its limits; say so once per count.
VOID ReportCountsBeyondLayout(const SMBIOS_MEMORY_INFO *Info) {
  if (Info->NodeCount > SMBIOS_MEMORY_MAX_NODES) {
    DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: NodeCount %d above %d, the rest is ignored\n", Info->NodeCount,
               SMBIOS_MEMORY_MAX_NODES);
  }
  for (UINT8 NodeIndex = 0; NodeIndex < MemoryNodeCount(Info); NodeIndex++) {
    const SMBIOS_MEMORY_NODE *Node = &Info->Node[NodeIndex];
    if ((Node->Flags & SMBIOS_MEMORY_NODE_IN_USE) == 0) {
      continue;  // never walked
    }
    if (Node->DimmCount > SMBIOS_MEMORY_MAX_DIMMS) {
      DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Node %d DimmCount %d above %d, the rest is ignored\n", Node->NodeId,
                 Node->DimmCount, SMBIOS_MEMORY_MAX_DIMMS);
    }
    if (Node->RangeCount > SMBIOS_MEMORY_MAX_NODE_RANGES) {
      DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Node %d RangeCount %d above %d, the rest is ignored\n", Node->NodeId,
                 Node->RangeCount, SMBIOS_MEMORY_MAX_NODE_RANGES);
    }
    for (UINT8 DimmIndex = 0; DimmIndex < MemoryDimmCount(Node); DimmIndex++) {
      const SMBIOS_MEMORY_DIMM *Dimm = &Node->Dimm[DimmIndex];
      if ((Dimm->Flags & SMBIOS_MEMORY_DIMM_IN_USE) != 0 && Dimm->RangeCount > SMBIOS_MEMORY_MAX_DIMM_RANGES) {
        DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Node %d Dimm %d RangeCount %d above %d, the rest is ignored\n",
                   Node->NodeId, Dimm->DimmIndex, Dimm->RangeCount, SMBIOS_MEMORY_MAX_DIMM_RANGES);
      }
    }
  }
}

}  // namespace

EFI_STATUS InstallMemoryInfo(const EFI_SMBIOS_PROTOCOL *Smbios) {
  UINT32 SocketList = PcdGet32(PCD_TOKEN_MEMORY_SOCKET_LIST);
  ZeroMem(mArrayMappedRanges, sizeof(mArrayMappedRanges));

  const VOID *Hob = GetFirstGuidHob(&gSmbiosMemoryInfoHobGuid);
  if (Hob == NULL) {
    // The log texts of this function are part of the interface, spelling and all.
    DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Not found Smbios Mmemory Info Guid Hob\n");
    return EFI_NOT_FOUND;
  }
  // Every record is read in place: a HOB that does not hold the whole layout is not read at all.
  UINTN DataSize = GetGuidHobDataSize(Hob);
  if (DataSize < sizeof(SMBIOS_MEMORY_INFO)) {
    DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Smbios Memory Info Guid Hob holds %d bytes, not %d\n", (UINT32)DataSize,
               (UINT32)sizeof(SMBIOS_MEMORY_INFO));
    return EFI_BAD_BUFFER_SIZE;
  }
  const SMBIOS_MEMORY_INFO *Info = (const SMBIOS_MEMORY_INFO *)GetGuidHobData(Hob);
  ReportCountsBeyondLayout(Info);

  UINT8 BoardOrder[SYSTEM_BOARD_COUNT];
  if (!SystemBoardMemoryOrder(SocketList, BoardOrder)) {
    DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Socket list starts with %d, not a memory node; default board order\n",
               (UINT8)(SocketList & 0xF));
  }

  for (UINT8 Board : BoardOrder) {
    UINT8 FirstNode = SystemBoardFirstNode(Board);
    UINT8 SecondNode = SystemBoardSecondNode(Board);
    if (!IsMemoryNodePresent(Info, FirstNode)) {
      continue;
    }
    EFI_SMBIOS_HANDLE ArrayHandle = 0;
    EFI_STATUS Status = InstallPhysicalMemoryArray(Smbios, Info, FirstNode, SecondNode, &ArrayHandle);
    if (EFI_ERROR(Status)) {
      DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Failed to install Physical Memory Arrary (%r)\n", Status);
      return Status;
    }
    Status = InstallArrayMappedAddresses(Smbios, Info, FirstNode, SecondNode, ArrayHandle);
    if (EFI_ERROR(Status)) {
      DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Failed to install Memory Arrary Mapped Address (%r)\n", Status);
      return Status;
    }
    Status = InstallMemoryDevices(Smbios, Info, FirstNode, SecondNode, ArrayHandle);
    if (EFI_ERROR(Status)) {
      DebugPrint(DEBUG_ERROR, "InstallMemoryInfo: Failed to install Memory Device and Mapped Address (%r)\n", Status);
      return Status;
    }
  }
  return EFI_SUCCESS;
}
