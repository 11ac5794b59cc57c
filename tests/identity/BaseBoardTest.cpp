// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 2: the MSB board test and the baseboard structure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/identity/Identity.h"
#include "tests/inventory/FruMachine.h"

namespace {

using namespace fru_machine;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::HexBytes;
using testing_support::StructuresOfType;

TEST(IsMsb, TheFirstEvenPositionHoldingTheBoardsSocketDecides) {
  struct Case {
    const char *Name;
    UINT8 SbNo;
    UINT32 Mask, List;
    bool Msb;
  };
  const Case Cases[] = {
      {"socket 2 at position 2, bit 2 set", 1, 0x04, 0x00000200, true},
      {"board 0 finds socket 0 at position 0, bit 0 clear", 0, 0x04, 0x00000200, false},
      {"socket 0 first at position 0 although position 4 has it and bit 4 is set", 0, 0x10, 0x00000000, false},
      {"socket 2 only at the odd position 1", 1, 0x02, 0x00000020, false},
      {"socket 6 at position 6, bit 6 set", 3, 0x40, 0x06000000, true},
      {"socket 4 at positions 4 and 6, bit 4 clear and bit 6 set", 2, 0x40, 0x04040000, false},
      {"socket not in the list", 3, 0xFF, 0x11111111, false},
      {"mask 0", 1, 0x00, 0x00000200, false},
      {"board 8 has socket 16, which no 4-bit position holds", 8, 0xFF, 0x00000000, false},
      {"default list, every bit", 1, 0xFF, 0x76543210, true},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(IsMsb(C.SbNo, C.Mask, C.List) != FALSE, C.Msb) << C.Name;
  }
}

Json FourBoards() {
  Json Bmc = Ipmi();
  for (const char *Device : {"0xD1", "0xD2", "0xD3"}) {
    Bmc["fru"][Device] = Board(std::string("SB") + Device);
  }
  return Bmc;
}

TEST(BaseBoard, MsbBoardsChangeFeatureFlagsAndBoardType) {
  struct Case {
    uint32_t Mask, List;
    std::vector<uint8_t> Flags, Types;
  };
  const Case Cases[] = {
      {0, 0x76543210, {0x09, 0x09, 0x09, 0x09}, {0x0A, 0x0A, 0x0A, 0x0A}},
      {0x04, 0x00000200, {0x09, 0x08, 0x09, 0x09}, {0x0A, 0x02, 0x0A, 0x0A}},
      {0x10, 0x00000000, {0x09, 0x09, 0x09, 0x09}, {0x0A, 0x0A, 0x0A, 0x0A}},
      {0x55, 0x76543210, {0x08, 0x08, 0x08, 0x08}, {0x02, 0x02, 0x02, 0x02}},
  };
  for (const Case &C : Cases) {
    sim::RunResult Result = RunIpmi(FourBoards(), {{"pcd", {{"45", C.List}, {"53", C.Mask}}}});
    EXPECT_SOUND_RUN(Result);
    std::vector<smbios::Structure> Boards = StructuresOfType(Result, 2);
    ASSERT_EQ(Boards.size(), 4u);
    for (size_t SbNo = 0; SbNo < 4; SbNo++) {
      EXPECT_EQ(ByteAt(Boards[SbNo], 0x09), C.Flags[SbNo]) << "mask " << C.Mask << " board " << SbNo;
      EXPECT_EQ(ByteAt(Boards[SbNo], 0x0D), C.Types[SbNo]) << "mask " << C.Mask << " board " << SbNo;
      std::string Message = "MSB: InstallBaseBoardInfoType2: Change SB" + std::to_string(SbNo) +
                            " SMBIOS Type2 FeatureFlag and BoardType(=0x2) \n";
      if (C.Flags[SbNo] == 0x08) {
        EXPECT_THAT(Result.Serial, HasSubstr(Message));
      } else {
        EXPECT_THAT(Result.Serial, Not(HasSubstr(Message)));
      }
    }
  }
}

TEST(BaseBoard, IsExactlyItsBytes) {
  sim::RunResult Result = RunIpmi(Ipmi());
  EXPECT_SOUND_RUN(Result);
  uint16_t Chassis = Only(Result, 3).Handle();
  std::vector<uint8_t> Expected = HexBytes("02 11 0000 01 02 03 04 05 09 06");
  Expected.push_back(static_cast<uint8_t>(Chassis));
  Expected.push_back(static_cast<uint8_t>(Chassis >> 8));
  for (uint8_t Byte : HexBytes("0A 00 00 00")) {
    Expected.push_back(Byte);
  }
  const std::string Blanks(22, ' ');
  for (const std::string &Text :
       {std::string("VORNTEK"), std::string("SB-2800"), std::string("Rev. B2"), std::string("SB0"), Blanks, Blanks}) {
    Expected.insert(Expected.end(), Text.begin(), Text.end());
    Expected.push_back(0);
  }
  Expected.push_back(0);
  EXPECT_EQ(testing_support::WithoutHandle(Only(Result, 2)), Expected);
}

// Every Type 2 names the Type 3, even when the Type 3 could not be added:
// it then carries what the failed Add left in the chassis handle.
TEST(BaseBoard, EveryBoardCarriesTheChassisHandle) {
  sim::RunResult Added = RunIpmi(FourBoards());
  EXPECT_SOUND_RUN(Added);
  uint16_t Chassis = Only(Added, 3).Handle();
  EXPECT_NE(Chassis, 0);
  for (const smbios::Structure &Board : StructuresOfType(Added, 2)) {
    EXPECT_EQ(ByteAt(Board, 0x0B) | ByteAt(Board, 0x0C) << 8, Chassis);
  }
  EXPECT_TRUE(testing_support::BeyondTheDriversBlanks(smbios::Check(testing_support::TableOf(Added))).empty());

  sim::RunResult Failed = RunIpmi(FourBoards(), {{"faults", {{"smbios_add", {{{"type", 3}, {"nth", 1}}}}}}});
  EXPECT_SOUND_RUN(Failed);
  EXPECT_TRUE(StructuresOfType(Failed, 3).empty());
  EXPECT_THAT(Failed.Serial, HasSubstr("E:SmbiosPlatformEntryPoint: Can't install ChassisType3.\n"));
  std::vector<smbios::Structure> Boards = StructuresOfType(Failed, 2);
  ASSERT_EQ(Boards.size(), 4u);
  for (const smbios::Structure &Board : Boards) {
    EXPECT_EQ(ByteAt(Board, 0x0B) | ByteAt(Board, 0x0C) << 8, 0xFFFE) << "the value handed to the failed Add";
  }
}

TEST(BaseBoard, AFailedBoardIsLoggedWithItsNumberAndTheOthersGoOn) {
  sim::RunResult Result = RunIpmi(FourBoards(), {{"faults", {{"smbios_add", {{{"type", 2}, {"nth", 2}}}}}}});
  EXPECT_SOUND_RUN(Result);
  EXPECT_THAT(Result.Serial, HasSubstr("E:SmbiosPlatformEntryPoint: Can't install BoardInfoType2 (SbNo= 1).\n"));
  std::vector<smbios::Structure> Boards = StructuresOfType(Result, 2);
  ASSERT_EQ(Boards.size(), 3u);
  EXPECT_EQ(Boards[1].String(4), "SB0xD2");
}

}  // namespace
