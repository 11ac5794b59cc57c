// SPDX-License-Identifier: BSD-2-Clause-Patent
// The {"fields": {...}} form of a FRU image in machine files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "tests/inventory/FruMachine.h"

namespace {

using namespace fru_machine;
using ::testing::HasSubstr;

sim::Bytes Encode(const Json &Fields) {
  Json Machine = {{"ipmi", {{"fru", {{"2", {{"fields", Fields}}}}}}}};
  sim::Config Config = machine::LoadMachineText(Machine.dump(), "<fru test>", SMBIOS_TEST_DATA_DIR);
  return Config.Ipmi->Fru.at(2);
}

uint8_t Sum(const sim::Bytes &Bytes, size_t From, size_t Count) {
  uint8_t Total = 0;
  for (size_t Index = From; Index < From + Count; Index++) {
    Total = static_cast<uint8_t>(Total + Bytes.at(Index));
  }
  return Total;
}

TEST(FruFields, EncodesASmallImageByteForByte) {
  sim::Bytes Image = Encode({{"board", {{"manufacturer", "AB"}, {"fru_file_id", {{"hex", "01 02"}}}}}});
  // Header: version 1, board at 8. Area: version, 3 x 8 bytes, language 0,
  // date 0, "AB", three empty fields, a binary File ID, end of fields,
  // padding, checksum.
  sim::Bytes Expected = testing_support::HexBytes(
      "01 00 00 01 00 00 00 FE"
      "01 03 00 00 00 00 C2 41 42 C0 C0 C0 02 01 02 C1 00 00 00 00 00 00 00 00");
  Expected.back() = static_cast<uint8_t>(-Sum(Expected, 8, 24));
  EXPECT_EQ(Image, Expected);
}

TEST(FruFields, EveryAreaIsAMultipleOfEightAndSumsToZero) {
  sim::Bytes Image =
      Encode({{"internal_use", {{"model_flag", "0x15"}, {"data", "AA BB CC"}}},
              {"chassis", {{"type", 23}, {"part_number", "P"}, {"serial_number", "S"}, {"custom", {"C1", "C2"}}}},
              {"board", {{"manufacturer", "M"}, {"custom", {"X"}}, {"size", 64}}},
              {"product", {{"manufacturer", "VORNTEK"}, {"name", "N"}, {"asset_tag", "T"}}}});
  EXPECT_EQ(Sum(Image, 0, 8), 0) << "header checksum";
  // Areas in order internal use, chassis, board, product, each right after the one before.
  size_t Expected = 8;
  for (size_t HeaderByte : {1, 2, 3, 4}) {
    size_t Start = Image[HeaderByte] * 8u;
    EXPECT_EQ(Start, Expected) << "header byte " << HeaderByte;
    size_t Length = Image.at(Start + 1) * 8u;
    ASSERT_GT(Length, 0u);
    if (HeaderByte != 1) {
      EXPECT_EQ(Sum(Image, Start, Length), 0) << "area of header byte " << HeaderByte;
    }
    Expected = Start + Length;
  }
  EXPECT_EQ(Image.size(), Expected);
  size_t Internal = Image[1] * 8u;
  EXPECT_EQ(Image[Internal + 5], 0x15) << "the model flag at byte 5";
  EXPECT_EQ(Image[Image[3] * 8u + 1], 8) << "the board area's size as given";
  size_t Chassis = Image[2] * 8u;
  EXPECT_EQ(Image[Chassis + 2], 23);
  EXPECT_EQ(Image[Chassis + 3], 0xC1) << "part number: 8-bit text of 1 byte";
}

TEST(FruFields, AMissingAreaHasOffsetZero) {
  sim::Bytes Image = Encode({{"product", {{"name", "N"}}}});
  EXPECT_EQ(Image[1], 0);
  EXPECT_EQ(Image[2], 0);
  EXPECT_EQ(Image[3], 0);
  EXPECT_EQ(Image[4], 1);
}

TEST(FruFields, BadFieldsAreRefusedWithTheirPath) {
  struct Case {
    Json Fields;
    const char *Message;
  };
  const Case Cases[] = {
      {{{"product", {{"name", std::string(64, 'N')}}}},
       "fields.product.name: expected a FRU field of at most 63 bytes"},
      {{{"board", {{"size", 12}}}}, "multiple of 8"},
      {{{"board", {{"manufacturer", std::string(40, 'M')}, {"product_name", std::string(40, 'P')}, {"size", 16}}}},
       "too small"},
      {{{"chassis", {{"colour", "red"}}}}, "colour"},
      {{{"product", {{"custom", {{{"hex", "00"}, {"type_code", 4}}}}}}}, "type_code"},
  };
  for (const Case &C : Cases) {
    try {
      Encode(C.Fields);
      ADD_FAILURE() << "accepted " << C.Fields.dump();
    } catch (const machine::LoadError &Error) {
      EXPECT_THAT(Error.what(), HasSubstr(C.Message)) << C.Fields.dump();
    }
  }
}

TEST(FruFields, FileAndFieldsTogetherAreRefused) {
  Json Machine = {{"ipmi", {{"fru", {{"2", {{"file", "x.bin"}, {"fields", Json::object()}}}}}}}};
  EXPECT_THROW(machine::LoadMachineText(Machine.dump(), "<fru test>", SMBIOS_TEST_DATA_DIR), machine::LoadError);
}

}  // namespace
