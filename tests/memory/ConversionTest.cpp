// SPDX-License-Identifier: BSD-2-Clause-Patent
// The conversions and lookups the memory records are computed from.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "driver/memory/Memory.h"
#include "driver/platform/Library.h"

namespace {

struct DimmSizeCase {
  uint8_t SizeGb;
  uint16_t Size;
  uint32_t ExtendedSize;
};

TEST(ConvertDimmSize, UsesTheSizeFieldBelow32GbAndTheExtendedSizeFrom32Gb) {
  const DimmSizeCase Cases[] = {
      {0, 0x0000, 0},       {16, 0x4000, 0},       {31, 0x7C00, 0},
      {32, 0x7FFF, 0x8000}, {64, 0x7FFF, 0x10000}, {255, 0x7FFF, 0x3FC00},
  };
  for (const DimmSizeCase &C : Cases) {
    SMBIOS_MEMORY_DIMM Dimm{};
    Dimm.SizeGb = C.SizeGb;
    UINT16 Size = 0xABCD;
    UINT32 ExtendedSize = 0xABCDEF;
    ASSERT_EQ(ConvertDimmSize(&Dimm, &Size, &ExtendedSize), EFI_SUCCESS);
    EXPECT_EQ(Size, C.Size) << "SizeGb " << int{C.SizeGb};
    EXPECT_EQ(ExtendedSize, C.ExtendedSize) << "SizeGb " << int{C.SizeGb};
  }
  SMBIOS_MEMORY_DIMM Dimm{};
  UINT16 Size;
  UINT32 ExtendedSize;
  EXPECT_EQ(ConvertDimmSize(nullptr, &Size, &ExtendedSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertDimmSize(&Dimm, nullptr, &ExtendedSize), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertDimmSize(&Dimm, &Size, nullptr), EFI_INVALID_PARAMETER);
}

struct AddressCase {
  const char *Name;
  uint32_t BaseMb, SizeMb;
  uint32_t Start, End;
  uint64_t ExtendedStart, ExtendedEnd;
};

TEST(ConvertAddressRange, KbBelowFourTerabytesAndBytesFromThere) {
  const AddressCase Cases[] = {
      {"the first 2 GB", 0, 2048, 0, 0x1FFFFF, 0, 0},
      {"1 TB, 4 GB long", 0x100000, 0x1000, 0x40000000, 0x403FFFFF, 0, 0},
      {"ends 1 MB below 4 TB", 0x3FF000, 0xFFF, 0xFFC00000, 0xFFFFFBFF, 0, 0},
      {"ends exactly at 4 TB", 0x3FF000, 0x1000, 0xFFFFFFFF, 0xFFFFFFFF, 0x3FF00000000, 0x3FFFFFFFFFF},
      {"crosses 4 TB", 0x3FF000, 0x2000, 0xFFFFFFFF, 0xFFFFFFFF, 0x3FF00000000, 0x400FFFFFFFF},
      {"starts at 4 TB", 0x400000, 0x100, 0xFFFFFFFF, 0xFFFFFFFF, 0x40000000000, 0x4000FFFFFFF},
      {"1 MB at the top of the MB space", 0xFFFFFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF00000, 0xFFFFFFFFFFFFF},
      // The end summed in 32 bits would wrap to 0 and look like a range below 4 TB.
      {"end wraps 32 bits", 0x1000, 0xFFFFF000, 0xFFFFFFFF, 0xFFFFFFFF, 0x1000ull << 20, (1ull << 52) - 1},
  };
  for (const AddressCase &C : Cases) {
    SMBIOS_MEMORY_RANGE Range{C.BaseMb, C.SizeMb};
    MEMORY_ADDRESS_RANGE Address = {1, 1, 1, 1};
    ASSERT_EQ(ConvertAddressRange(&Range, &Address), EFI_SUCCESS) << C.Name;
    EXPECT_EQ(Address.StartingAddress, C.Start) << C.Name;
    EXPECT_EQ(Address.EndingAddress, C.End) << C.Name;
    EXPECT_EQ(Address.ExtendedStartingAddress, C.ExtendedStart) << C.Name;
    EXPECT_EQ(Address.ExtendedEndingAddress, C.ExtendedEnd) << C.Name;
  }
}

TEST(ConvertAddressRange, RefusesNullArgumentsAndARangeOfNoLength) {
  SMBIOS_MEMORY_RANGE Range{0x1000, 0};
  MEMORY_ADDRESS_RANGE Address = {7, 7, 7, 7};
  EXPECT_EQ(ConvertAddressRange(&Range, &Address), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Address.StartingAddress, 7u) << "nothing is written for a range of no length";
  EXPECT_EQ(Address.ExtendedEndingAddress, 7u) << "nothing is written for a range of no length";
  Range.SizeMb = 1;
  EXPECT_EQ(ConvertAddressRange(nullptr, &Address), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertAddressRange(&Range, nullptr), EFI_INVALID_PARAMETER);
}

TEST(ConvertArrayCapacity, KbBelow2048GbAndBytesFromThere) {
  struct Case {
    uint32_t Gb;
    uint32_t Maximum;
    uint64_t Extended;
  };
  const Case Cases[] = {
      {0, 0, 0},
      {2047, 0x7FF00000, 0},
      {2048, 0x80000000, 0x20000000000},
      {3072, 0x80000000, 0x30000000000},
      {6120, 0x80000000, 0x5FA00000000},
      {6144, 0x80000000, 0x60000000000},
  };
  for (const Case &C : Cases) {
    UINT32 Maximum = 1;
    UINT64 Extended = 1;
    ASSERT_EQ(ConvertArrayCapacity(C.Gb, &Maximum, &Extended), EFI_SUCCESS);
    EXPECT_EQ(Maximum, C.Maximum) << C.Gb << " GB";
    EXPECT_EQ(Extended, C.Extended) << C.Gb << " GB";
  }
  UINT32 Maximum;
  UINT64 Extended;
  EXPECT_EQ(ConvertArrayCapacity(1, nullptr, &Extended), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ConvertArrayCapacity(1, &Maximum, nullptr), EFI_INVALID_PARAMETER);
}

TEST(RangeAddressToBytes, TakesTheExtendedAddressOnlyWhenTheKbAddressSaysSo) {
  EXPECT_EQ(RangeAddressToBytes(0x1FFFFF, 0x1234), 0x1FFFFFull * 1024);
  EXPECT_EQ(RangeAddressToBytes(0xFFFFFFFE, 0), 0xFFFFFFFEull * 1024) << "no 32-bit overflow";
  EXPECT_EQ(RangeAddressToBytes(0xFFFFFFFF, 0x400FFFFFFFF), 0x400FFFFFFFFull);
}

class ArrayMappedRanges : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(mArrayMappedRanges, 0, sizeof(mArrayMappedRanges)); }
  void TearDown() override { std::memset(mArrayMappedRanges, 0, sizeof(mArrayMappedRanges)); }
  // A range given in MB, remembered or looked up as the records do.
  static void Record(EFI_SMBIOS_HANDLE Handle, uint32_t BaseMb, uint32_t SizeMb) {
    MEMORY_ADDRESS_RANGE Address;
    SMBIOS_MEMORY_RANGE Range{BaseMb, SizeMb};
    ASSERT_EQ(ConvertAddressRange(&Range, &Address), EFI_SUCCESS);
    RecordArrayMappedRange(Handle, &Address);
  }
  static EFI_SMBIOS_HANDLE Find(uint32_t BaseMb, uint32_t SizeMb) {
    MEMORY_ADDRESS_RANGE Address;
    SMBIOS_MEMORY_RANGE Range{BaseMb, SizeMb};
    EXPECT_EQ(ConvertAddressRange(&Range, &Address), EFI_SUCCESS);
    return FindArrayMappedHandle(&Address);
  }
};

TEST_F(ArrayMappedRanges, FindsTheFirstRememberedRangeThatContainsTheRange) {
  Record(0x20, 0, 0x10000);        // 0 .. 64 GB
  Record(0x21, 0x8000, 0x10000);   // 32 .. 96 GB, overlaps the first
  Record(0x22, 0x3FF000, 0x2000);  // across 4 TB
  struct Case {
    const char *Name;
    uint32_t BaseMb, SizeMb;
    EFI_SMBIOS_HANDLE Handle;
  };
  const Case Cases[] = {
      {"inside the first", 0x4000, 0x4000, 0x20},
      {"the first exactly", 0, 0x10000, 0x20},
      {"inside both: the first wins", 0x8000, 0x1000, 0x20},
      {"only inside the second", 0x10000, 0x1000, 0x21},
      {"straddles the second's end", 0x17000, 0x2000, 0},
      {"below 4 TB inside the 4 TB range", 0x3FF000, 0x800, 0x22},
      {"above 4 TB inside it", 0x400000, 0x800, 0x22},
      {"the 4 TB range exactly", 0x3FF000, 0x2000, 0x22},
      {"past every range", 0x500000, 0x10, 0},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(Find(C.BaseMb, C.SizeMb), C.Handle) << C.Name;
  }
}

TEST_F(ArrayMappedRanges, AFullTableKeepsWhatItHasAndStoresNothingMore) {
  for (uint32_t Index = 0; Index < ARRAY_MAPPED_RANGE_ENTRIES; Index++) {
    Record(static_cast<EFI_SMBIOS_HANDLE>(0x100 + Index), Index * 0x1000, 0x1000);
  }
  Record(0x999, 0x100000, 0x1000);
  EXPECT_EQ(Find(0x100000, 0x10), 0) << "the 34th range was not remembered";
  EXPECT_EQ(Find(32 * 0x1000, 0x1000), 0x100 + 32) << "the 33rd was";
  EXPECT_EQ(Find(0, 0x1000), 0x100);
}

TEST_F(ArrayMappedRanges, AnEmptyTableContainsNothing) { EXPECT_EQ(Find(0, 1), 0); }

struct LocationCase {
  uint8_t NodeId;
  uint16_t DimmIndex;
  EFI_STATUS Status;
  uint8_t DeviceSet;
  const char *DeviceLocator;
  const char *BankLocator;
};

TEST(GetDimmLocation, NamesEverySlotOfEveryNode) {
  const LocationCase Cases[] = {
      {5, 13, EFI_SUCCESS, 7, "DIMM-1C1", "Bank6"},
      {2, 0, EFI_SUCCESS, 1, "DIMM-0A0", "Bank0"},
      {0, 23, EFI_SUCCESS, 4, "DIMM-0D5", "Bank3"},
      {1, 0, EFI_SUCCESS, 5, "DIMM-1A0", "Bank4"},
      {1, 7, EFI_SUCCESS, 6, "DIMM-1B1", "Bank5"},
      {6, 12, EFI_SUCCESS, 3, "DIMM-0C0", "Bank2"},
      {7, 23, EFI_SUCCESS, 8, "DIMM-1D5", "Bank7"},
      {8, 0, EFI_NOT_FOUND, 0xEE, "", ""},
      {0, 24, EFI_NOT_FOUND, 0xEE, "", ""},
      {0xFF, 0, EFI_NOT_FOUND, 0xEE, "", ""},
      // The index is compared in 16 bits: 256 is not slot 0.
      {0, 0x100, EFI_NOT_FOUND, 0xEE, "", ""},
      {3, 0x105, EFI_NOT_FOUND, 0xEE, "", ""},
  };
  for (const LocationCase &C : Cases) {
    UINT8 DeviceSet = 0xEE;
    CHAR8 Device[DIMM_DEVICE_LOCATOR_SIZE] = {};
    CHAR8 Bank[DIMM_BANK_LOCATOR_SIZE] = {};
    CHAR8 *DevicePointer = Device;
    CHAR8 *BankPointer = Bank;
    EXPECT_EQ(GetDimmLocation(C.NodeId, C.DimmIndex, &DeviceSet, &DevicePointer, &BankPointer), C.Status)
        << int{C.NodeId} << "/" << C.DimmIndex;
    EXPECT_EQ(DeviceSet, C.DeviceSet) << int{C.NodeId} << "/" << C.DimmIndex;
    EXPECT_EQ(std::string(Device), C.DeviceLocator) << int{C.NodeId} << "/" << C.DimmIndex;
    EXPECT_EQ(std::string(Bank), C.BankLocator) << int{C.NodeId} << "/" << C.DimmIndex;
  }
}

TEST(GetDimmLocation, EachBoardHas48DistinctSlotNamesAndEveryNodeIdRecurs) {
  for (uint8_t Board = 0; Board < 4; Board++) {
    std::set<std::string> Names;
    for (uint8_t Node = 2 * Board; Node <= 2 * Board + 1; Node++) {
      for (uint16_t Slot = 0; Slot < 24; Slot++) {
        UINT8 DeviceSet = 0;
        CHAR8 Device[DIMM_DEVICE_LOCATOR_SIZE] = {};
        CHAR8 Bank[DIMM_BANK_LOCATOR_SIZE] = {};
        CHAR8 *DevicePointer = Device;
        CHAR8 *BankPointer = Bank;
        ASSERT_EQ(GetDimmLocation(Node, Slot, &DeviceSet, &DevicePointer, &BankPointer), EFI_SUCCESS);
        EXPECT_EQ(DeviceSet, 4 * (Node % 2) + Slot / 6 + 1);
        EXPECT_EQ(std::string(Bank).substr(0, 4), "Bank");
        Names.insert(Device);
      }
    }
    EXPECT_EQ(Names.size(), 48u) << "board " << int{Board};
  }
}

TEST(GetDimmLocation, RefusesMissingResultPointers) {
  UINT8 DeviceSet = 0;
  CHAR8 Device[DIMM_DEVICE_LOCATOR_SIZE] = {};
  CHAR8 Bank[DIMM_BANK_LOCATOR_SIZE] = {};
  CHAR8 *DevicePointer = Device;
  CHAR8 *BankPointer = Bank;
  CHAR8 *NoBuffer = nullptr;
  EXPECT_EQ(GetDimmLocation(0, 0, nullptr, &DevicePointer, &BankPointer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetDimmLocation(0, 0, &DeviceSet, nullptr, &BankPointer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetDimmLocation(0, 0, &DeviceSet, &DevicePointer, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetDimmLocation(0, 0, &DeviceSet, &NoBuffer, &BankPointer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(GetDimmLocation(0, 0, &DeviceSet, &DevicePointer, &NoBuffer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Device[0], '\0');
}

class MemoryInfoRecords : public ::testing::Test {
 protected:
  std::unique_ptr<SMBIOS_MEMORY_INFO> Info = std::make_unique<SMBIOS_MEMORY_INFO>();
  void SetUp() override { std::memset(Info.get(), 0, sizeof(SMBIOS_MEMORY_INFO)); }
  void SetNode(int Index, uint8_t NodeId, uint8_t Flags) {
    Info->Node[Index].NodeId = NodeId;
    Info->Node[Index].Flags = Flags;
  }
};

TEST_F(MemoryInfoRecords, ANodeIsPresentWithBothBitsInARecordWithinTheCount) {
  SetNode(0, 0, 0x81);
  SetNode(1, 1, 0x80);  // in use, not present
  SetNode(2, 2, 0x01);  // present, not in use
  SetNode(3, 3, 0x80);
  SetNode(4, 3, 0xFF);  // a second record with the id, this one present
  SetNode(5, 4, 0x81);  // beyond the count
  Info->NodeCount = 5;
  struct Case {
    uint8_t NodeId;
    bool Present;
  };
  const Case Cases[] = {{0, true}, {1, false}, {2, false}, {3, true}, {4, false}, {5, false}};
  for (const Case &C : Cases) {
    EXPECT_EQ(IsMemoryNodePresent(Info.get(), C.NodeId), C.Present ? TRUE : FALSE) << int{C.NodeId};
  }
  Info->NodeCount = 0;
  EXPECT_FALSE(IsMemoryNodePresent(Info.get(), 0)) << "NodeCount 0: no node at all";
}

TEST_F(MemoryInfoRecords, CountsAboveTheLayoutAreReadOnlyUpToItsLimits) {
  SetNode(7, 6, 0x81);
  Info->NodeCount = 0xFF;
  Info->Node[7].DimmCount = 200;
  Info->Node[7].RangeCount = 9;
  Info->Node[7].Dimm[23].RangeCount = 5;
  EXPECT_EQ(MemoryNodeCount(Info.get()), 8);
  EXPECT_EQ(MemoryDimmCount(&Info->Node[7]), 24);
  EXPECT_EQ(MemoryNodeRangeCount(&Info->Node[7]), 4);
  EXPECT_EQ(MemoryDimmRangeCount(&Info->Node[7].Dimm[23]), 4);
  EXPECT_TRUE(IsMemoryNodePresent(Info.get(), 6));
  EXPECT_FALSE(IsMemoryNodePresent(Info.get(), 7));
  Info->NodeCount = 3;
  Info->Node[0].DimmCount = 24;
  EXPECT_EQ(MemoryNodeCount(Info.get()), 3);
  EXPECT_EQ(MemoryDimmCount(&Info->Node[0]), 24);
}

TEST_F(MemoryInfoRecords, TheBoardNodeCountFollowsTheSecondNodeOrCoversBoth) {
  SetNode(0, 2, 0x81);
  SetNode(1, 3, 0x80);  // walked but not present
  Info->NodeCount = 2;
  EXPECT_EQ(BoardNodeCount(Info.get(), 3, FALSE), 1);
  EXPECT_EQ(BoardNodeCount(Info.get(), 3, TRUE), 2);
  Info->Node[1].Flags = 0x81;
  EXPECT_EQ(BoardNodeCount(Info.get(), 3, FALSE), 2);
  EXPECT_TRUE(IsBoardNodeRecord(&Info->Node[1], 2, 3));
  EXPECT_FALSE(IsBoardNodeRecord(&Info->Node[1], 4, 5));
  Info->Node[1].Flags = 0x01;
  EXPECT_FALSE(IsBoardNodeRecord(&Info->Node[1], 2, 3)) << "a record not in use is never walked";
}

TEST(BuildEmptyNodeRecord, Gives24InUseSlotsWithNothingInstalled) {
  auto Node = std::make_unique<SMBIOS_MEMORY_NODE>();
  std::memset(Node.get(), 0, sizeof(SMBIOS_MEMORY_NODE));
  BuildEmptyNodeRecord(5, Node.get());
  EXPECT_EQ(Node->NodeId, 5);
  EXPECT_EQ(Node->Flags, 0x80);
  EXPECT_EQ(Node->DimmCount, 24);
  EXPECT_EQ(Node->RangeCount, 0);
  EXPECT_EQ(Node->ConfiguredSpeed, 0);
  for (uint8_t Index = 0; Index < 24; Index++) {
    EXPECT_EQ(Node->Dimm[Index].DimmIndex, Index);
    EXPECT_EQ(Node->Dimm[Index].Flags, 0x80);
    EXPECT_EQ(Node->Dimm[Index].SizeGb, 0);
    EXPECT_EQ(Node->Dimm[Index].RangeCount, 0);
  }
}

}  // namespace
