// SPDX-License-Identifier: BSD-2-Clause-Patent
// The slot rule the slot scan and the on-board scan share, over a read
// callback that serves a few registers and counts its reads.
#include <gtest/gtest.h>

#include <map>

#include "driver/platform/PciRegisters.h"

namespace {

struct Space {
  std::map<UINT8, UINT16> Words;  // offsets that read; any other read fails
  int Reads = 0;
};

EFI_STATUS ReadWord(VOID *Context, UINT8 Offset, UINT16 *Value) {
  Space *S = static_cast<Space *>(Context);
  S->Reads++;
  auto Found = S->Words.find(Offset);
  if (Found == S->Words.end()) {
    return EFI_DEVICE_ERROR;
  }
  *Value = Found->second;
  return EFI_SUCCESS;
}

TEST(PciSlotRule, ABridgeWithSlotImplementedLeadsToASlot) {
  struct Case {
    const char *What;
    UINT8 HeaderType;
    std::map<UINT8, UINT16> Words;
    EFI_STATUS Status;
    BOOLEAN SlotBridge;
    int Reads;
  };
  const Case Cases[] = {
      {"bridge, Slot Implemented", 0x01, {{0x42, 0x0142}}, EFI_SUCCESS, TRUE, 1},
      {"multi-function bridge, Slot Implemented", 0x81, {{0x42, 0x0100}}, EFI_SUCCESS, TRUE, 1},
      {"bridge without a slot", 0x01, {{0x42, 0x0042}}, EFI_SUCCESS, FALSE, 1},
      {"bridge whose register cannot be read", 0x01, {}, EFI_DEVICE_ERROR, FALSE, 1},
      {"endpoint", 0x00, {{0x42, 0x0100}}, EFI_SUCCESS, FALSE, 0},
      {"CardBus bridge", 0x02, {{0x42, 0x0100}}, EFI_SUCCESS, FALSE, 0},
      {"multi-function CardBus bridge", 0x82, {{0x42, 0x0100}}, EFI_SUCCESS, FALSE, 0},
  };
  for (const Case &C : Cases) {
    Space S{C.Words};
    BOOLEAN SlotBridge = !C.SlotBridge;
    EXPECT_EQ(ReadPciSlotBridge(C.HeaderType, 0x40, ReadWord, &S, &SlotBridge), C.Status) << C.What;
    EXPECT_EQ(SlotBridge, C.SlotBridge) << C.What;
    EXPECT_EQ(S.Reads, C.Reads) << C.What;
  }
}

}  // namespace
