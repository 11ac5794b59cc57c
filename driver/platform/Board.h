// SPDX-License-Identifier: BSD-2-Clause-Patent
// The machine's board topology, shared by every builder that speaks of a
// system board: how many there are, which memory nodes a board owns, and the
// MSB board test.
#pragma once

#include "driver/platform/Uefi.h"

#define SYSTEM_BOARD_COUNT 4  // SbNo 0 to 3
#define SYSTEM_BOARD_NODES 2  // memory nodes per board

// A board owns the memory nodes 2 x SbNo and 2 x SbNo + 1.
constexpr UINT8 SystemBoardFirstNode(UINT8 SbNo) { return (UINT8)(SYSTEM_BOARD_NODES * SbNo); }
constexpr UINT8 SystemBoardSecondNode(UINT8 SbNo) { return (UINT8)(SYSTEM_BOARD_NODES * SbNo + 1); }
constexpr UINT8 SystemBoardOfNode(UINT8 NodeId) { return (UINT8)(NodeId / SYSTEM_BOARD_NODES); }

// The MSB board test over the MSB position mask (PCD 53) and the socket list
// (PCD 45, eight 4-bit node ids): the first even position holding the board's
// first node decides.
BOOLEAN IsMsb(UINT8 SbNo, UINT32 Mask, UINT32 List);

// The order the memory structures describe the boards in: the board of the
// node at position 0 of the socket list (PCD 45) first, swapped with board 0.
// FALSE, with the order 0 to 3, when that position names no memory node.
constexpr BOOLEAN SystemBoardMemoryOrder(UINT32 SocketList, UINT8 (&Order)[SYSTEM_BOARD_COUNT]) {
  for (UINT8 Board = 0; Board < SYSTEM_BOARD_COUNT; Board++) {
    Order[Board] = Board;
  }
  const UINT8 FirstBoard = SystemBoardOfNode((UINT8)(SocketList & 0xF));
  if (FirstBoard >= SYSTEM_BOARD_COUNT) {
    return FALSE;
  }
  Order[0] = FirstBoard;
  Order[FirstBoard] = 0;
  return TRUE;
}
