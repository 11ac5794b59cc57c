// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "driver/platform/Board.h"

BOOLEAN IsMsb(UINT8 SbNo, UINT32 Mask, UINT32 List) {
  UINT32 Socket = SystemBoardFirstNode(SbNo);
  for (UINT32 Position = 0; Position < 8; Position += 2) {
    if (((List >> (4 * Position)) & 0xF) == Socket) {
      return (Mask >> Position) & 1U ? TRUE : FALSE;
    }
  }
  return FALSE;
}
