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
