// SPDX-License-Identifier: BSD-2-Clause-Patent
// The system-board FRUs (devices 0xD0 to 0xD3), seen through their Type 2
// structures and the reads the driver made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "machine/FruEncoder.h"
#include "tests/inventory/FruMachine.h"

namespace {

using namespace fru_machine;
using ::testing::HasSubstr;
using ::testing::Not;

Json &BoardArea(Json &Bmc, const char *Device) { return Bmc["fru"][Device]["fields"]["board"]; }

std::vector<std::string> BoardSerials(const sim::RunResult &Result) {
  std::vector<std::string> Serials;
  for (const smbios::Structure &Board : testing_support::StructuresOfType(Result, 2)) {
    Serials.push_back(Board.String(4));
  }
  return Serials;
}

machine::FruImage BoardImage() {
  machine::FruImage Image;
  machine::FruBoard Board;
  Board.Manufacturer = machine::FruField::Text("VORNTEK");
  Board.ProductName = machine::FruField::Text("SB-2800");
  Board.SerialNumber = machine::FruField::Text("SB0");
  Board.PartNumber = machine::FruField::Text("CA20393-B51X");
  Board.FileId = machine::FruField::Text("SBFRU");
  Image.Board = Board;
  return Image;
}

TEST(BoardFru, OnlyTheBoardsWhoseFruAnswersArePresent) {
  struct Case {
    std::vector<const char *> Devices;
    std::vector<std::string> Serials;
  };
  const Case Cases[] = {
      {{"0xD0", "0xD1", "0xD2", "0xD3"}, {"SB-0xD0", "SB-0xD1", "SB-0xD2", "SB-0xD3"}},
      {{"0xD1", "0xD3"}, {"SB-0xD1", "SB-0xD3"}},
      {{"0xD0", "0xD1", "0xD3"}, {"SB-0xD0", "SB-0xD1", "SB-0xD3"}},
      {{"0xD4", "2"}, {}},
      {{}, {}},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Bmc["fru"].erase("0xD0");
    for (const char *Device : C.Devices) {
      if (std::string(Device) != "2") {
        Bmc["fru"][Device] = Board(std::string("SB-") + Device);
      }
    }
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(BoardSerials(Result), C.Serials) << C.Devices.size() << " devices";
    for (int Device = 0xD0; Device <= 0xD3; Device++) {
      EXPECT_FALSE(FruReads(Result, Device).empty()) << "every board is asked for, present or not";
    }
    EXPECT_TRUE(FruReads(Result, 0xD4).empty());
    EXPECT_THAT(Result.Serial, Not(HasSubstr("BoardInfoType2"))) << "an absent board is no failure";
  }
}

TEST(BoardFru, AreaLengthsUpTo200AreReadAndLongerOnesRefused) {
  struct Case {
    unsigned Size;
    const char *Refusal;
  };
  const Case Cases[] = {
      {200, nullptr},
      {208, "FRU (Board Info= 1) may be broken. BoardAreaLength= 0xD0\n"},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Bmc["fru"]["0xD1"] = Board("SB1");
    BoardArea(Bmc, "0xD1")["size"] = C.Size;
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    std::vector<std::pair<int64_t, int64_t>> Reads = FruReads(Result, 0xD1);
    if (C.Refusal == nullptr) {
      ASSERT_EQ(Reads.size(), 3u);
      EXPECT_EQ(Reads[2].first, Reads[1].first + 6);
      EXPECT_EQ(Reads[2].second, 194);
      EXPECT_EQ(BoardSerials(Result), (std::vector<std::string>{"SB0", "SB1"}));
    } else {
      EXPECT_EQ(Reads.size(), 2u) << "nothing is read after the length";
      EXPECT_THAT(Result.Serial, HasSubstr(C.Refusal));
      EXPECT_EQ(BoardSerials(Result), (std::vector<std::string>{"SB0"}));
    }
  }
}

TEST(BoardFru, EveryFailureMakesTheBoardAbsent) {
  struct Case {
    const char *Name;
    sim::Bytes Image;
    const char *Message;
  };
  sim::Bytes LengthZero = machine::EncodeFru(BoardImage());
  LengthZero[LengthZero[3] * 8 + 1] = 0;
  sim::Bytes VersionZero = machine::EncodeFru(BoardImage());
  VersionZero[0] = 0x10;
  sim::Bytes Truncated = machine::EncodeFru(BoardImage());
  Truncated.resize(Truncated[3] * 8 + 12);
  sim::Bytes ShortHeader = {0x01, 0x00, 0x00};
  machine::FruImage NoBoard = BoardImage();
  NoBoard.Board.reset();
  NoBoard.Chassis = machine::FruChassis{};
  const Case Cases[] = {
      {"length byte 0", LengthZero, "FRU (Board Info= 2) may be broken. BoardAreaLength= 0x0\n"},
      {"header version 0", VersionZero, "FRU (Board Info= 2): Common Header Format Version is 0.\n"},
      {"area past the image", Truncated, "FRU (Board Info= 2): Can't read Board Info Area.\n"},
      {"header past the image", ShortHeader, "FRU (Board Info= 2): Can't read Common Header.\n"},
      {"no board area", machine::EncodeFru(NoBoard), "FRU (Board Info= 2): Board Info Area is not present.\n"},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Bmc["fru"]["0xD1"] = Board("SB1");
    Bmc["fru"]["0xD2"] = HexOf(C.Image);
    Bmc["fru"]["0xD3"] = Board("SB3");
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    EXPECT_THAT(Result.Serial, HasSubstr(C.Message)) << C.Name;
    EXPECT_EQ(BoardSerials(Result), (std::vector<std::string>{"SB0", "SB1", "SB3"})) << C.Name;
  }
  // Length 0: the first two bytes only.
  Json Bmc = Ipmi();
  Bmc["fru"]["0xD2"] = HexOf(LengthZero);
  EXPECT_EQ(FruReads(RunIpmi(Bmc), 0xD2).size(), 2u);
}

TEST(BoardFru, FieldsGoToTheirStrings) {
  struct Case {
    const char *Name;
    Json Board;
    std::vector<std::string> Strings;  // manufacturer, product, version, serial
  };
  const std::string Long(63, 'M');
  const Case Cases[] = {
      {"all fields",
       {{"manufacturer", "VORNTEK"},
        {"product_name", "SB"},
        {"serial_number", "S1"},
        {"part_number", "PN"},
        {"fru_file_id", "F"},
        {"custom", {"Rev. B2", "second"}}},
       {"VORNTEK", "SB", "Rev. B2", "S1"}},
      {"63-character manufacturer",
       {{"manufacturer", Long}, {"serial_number", "S1"}, {"custom", {"V"}}},
       {Long, "n/a", "V", "S1"}},
      {"no custom field: the byte after 0xC1 is 0, so the part number",
       {{"manufacturer", "M"}, {"part_number", "PN"}, {"fru_file_id", "F"}},
       {"M", "n/a", "PN", "n/a"}},
      {"no custom field and no part number", {{"manufacturer", "M"}}, {"M", "n/a", "n/a", "n/a"}},
      {"empty custom field", {{"part_number", "PN"}, {"custom", {""}}}, {"n/a", "n/a", "PN", "n/a"}},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Bmc["fru"]["0xD0"] = {{"fields", {{"board", C.Board}}}};
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    smbios::Structure Board = Only(Result, 2);
    for (uint8_t Number = 1; Number <= 4; Number++) {
      EXPECT_EQ(Board.String(Number), C.Strings[Number - 1]) << C.Name << ", string " << int(Number);
    }
  }
}

// The FRU File ID is followed by the end-of-fields byte, which is taken as a
// one-byte field: the custom info is the byte after it.
TEST(BoardFru, EndOfFieldsAfterTheFileIdIsReadAsAOneByteField) {
  machine::FruImage Image = BoardImage();
  // 6 leading bytes, fields of 8+8+4+13+6 bytes, 0xC1 and the checksum: 47, so
  // one padding byte 0 follows 0xC1; make it a character.
  sim::Bytes Bytes = machine::EncodeFru(Image);
  size_t Start = Bytes[3] * 8;
  size_t Length = Bytes[Start + 1] * 8;
  size_t EndOfFields = Start + Length - 2;  // the last byte is the checksum
  while (Bytes[EndOfFields] != 0xC1) {
    EndOfFields--;
  }
  ASSERT_LT(EndOfFields + 2, Start + Length) << "a padding byte after 0xC1";
  Bytes[EndOfFields + 1] = 'Z';
  Bytes[Start + Length - 1] = static_cast<uint8_t>(Bytes[Start + Length - 1] - 'Z');
  Json Bmc = Ipmi();
  Bmc["fru"]["0xD0"] = HexOf(Bytes);
  sim::RunResult Result = RunIpmi(Bmc);
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Only(Result, 2).String(3), "Z");
}

TEST(BoardFru, AFieldRunningPastTheAreaIsCutAndLaterFieldsAreEmpty) {
  sim::Bytes Bytes = machine::EncodeFru(BoardImage());
  size_t Fields = Bytes[3] * 8 + 6;
  ASSERT_EQ(Bytes[Fields], 0xC7) << "the manufacturer";
  size_t ProductName = Fields + 8;
  ASSERT_EQ(Bytes[ProductName], 0xC7);
  Bytes[ProductName] = 0xFF;
  Json Bmc = Ipmi();
  Bmc["fru"]["0xD0"] = HexOf(Bytes);
  sim::RunResult Result = RunIpmi(Bmc);
  EXPECT_SOUND_RUN(Result);
  smbios::Structure Board = Only(Result, 2);
  EXPECT_EQ(Board.String(1), "VORNTEK");
  EXPECT_EQ(Board.String(2).substr(0, 7), "SB-2800");
  EXPECT_EQ(Board.String(3), "n/a");
  EXPECT_EQ(Board.String(4), "n/a");
}

}  // namespace
