// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 3 and the asset tag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/inventory/FruMachine.h"

namespace {

using namespace fru_machine;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::HexBytes;

std::vector<std::pair<int64_t, int64_t>> AssetTagReads(const sim::RunResult &Result) {
  std::vector<std::pair<int64_t, int64_t>> Reads;
  for (const sim::BmcCall &Call : CallsOf(Result, "ReadAssetTag")) {
    Reads.push_back({Arg(Call, "offset"), Arg(Call, "count")});
  }
  return Reads;
}

const char *mQueryFailed = "E:SmbiosPlatformDxe: IPMICmd GetAssetTag Failed.";

TEST(Chassis, AssetTagIsReadInChunksOfSixteen) {
  const std::string Forty(40, 'A');
  struct Case {
    const char *Name;
    Json Tag;  // null: absent
    std::string Expected;
    std::vector<std::pair<int64_t, int64_t>> Reads;
    const char *Log;
  };
  const Case Cases[] = {
      {"20 characters",
       "ABCDEFGHIJKLMNOPQRST",
       "ABCDEFGHIJKLMNOPQRST",
       {{0, 0}, {0, 16}, {16, 4}},
       "[DBG] GetAssetTag - Actual Length: 21\n"},
      {"16 characters",
       "ABCDEFGHIJKLMNOP",
       "ABCDEFGHIJKLMNOP",
       {{0, 0}, {0, 16}},
       "[DBG] GetAssetTag - Actual Length: 17\n"},
      {"total 41: the 41st byte is dropped",
       Forty + "Z",
       Forty,
       {{0, 0}, {0, 16}, {16, 16}, {32, 9}},
       "[DBG] GetAssetTag - Actual Length: 41\n"},
      {"one character", "X", "X", {{0, 0}, {0, 1}}, "[DBG] GetAssetTag - Actual Length: 2\n"},
      {"a NUL inside ends the tag",
       {{"hex", "41 42 00 43"}},
       "AB",
       {{0, 0}, {0, 4}},
       "[DBG] GetAssetTag - Actual Length: 3\n"},
      {"first byte zero: length 0",
       {{"hex", "00 41 42"}},
       " ",
       {{0, 0}, {0, 3}},
       "[DBG] GetAssetTag - Actual Length: 0\n"},
      {"total 42", Forty + "YZ", " ", {{0, 0}}, "Status=Success, Length=42\n"},
      {"total 0", "", " ", {{0, 0}}, "Status=Success, Length=0\n"},
      {"no asset tag", nullptr, " ", {{0, 0}}, "Status=Device Error, Length=0\n"},
      // A BMC whose total is larger than its tag: the read stops instead of
      // asking forever for bytes that never come.
      {"a count that does not advance", {{"text", "ABC"}, {"total", 20}}, " ", {{0, 0}, {0, 16}, {3, 16}}, nullptr},
      // The loop goes on against the total the last chunk reported: one the
      // bytes read already reach ends it with those bytes.
      {"a chunk reporting total 0",
       {{"text", "ABCDEFGHIJKLMNOPQRST"}, {"chunk_total", 0}},
       "ABCDEFGHIJKLMNOP",
       {{0, 0}, {0, 16}},
       "[DBG] GetAssetTag - Actual Length: 17\n"},
      {"a chunk reporting a total already passed",
       {{"text", "ABCDEFGHIJKLMNOPQRST"}, {"chunk_total", 10}},
       "ABCDEFGHIJKLMNOP",
       {{0, 0}, {0, 16}},
       "[DBG] GetAssetTag - Actual Length: 17\n"},
      {"a chunk reporting a larger total",
       {{"text", "ABCDEFGHIJKLMNOPQRSTUVWX"}, {"total", 20}, {"chunk_total", 24}},
       "ABCDEFGHIJKLMNOPQRSTUVWX",
       {{0, 0}, {0, 16}, {16, 8}},
       "[DBG] GetAssetTag - Actual Length: 25\n"},
      {"a chunk reporting total 42",
       {{"text", "ABCDEFGHIJKLMNOPQRST"}, {"chunk_total", 42}},
       " ",
       {{0, 0}, {0, 16}},
       nullptr},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    if (C.Tag.is_null()) {
      Bmc.erase("asset_tag");
    } else {
      Bmc["asset_tag"] = C.Tag;
    }
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    smbios::Structure Chassis = Only(Result, 3);
    EXPECT_EQ(Chassis.String(4), C.Expected) << C.Name;
    EXPECT_EQ(AssetTagReads(Result), C.Reads) << C.Name;
    if (C.Log != nullptr) {
      EXPECT_THAT(Result.Serial, HasSubstr(C.Log)) << C.Name;
    }
    bool QueryRefused = C.Reads.size() == 1;
    EXPECT_EQ(Result.Serial.find(mQueryFailed) != std::string::npos, QueryRefused) << C.Name;
    EXPECT_EQ(Chassis.String(5), "KV-SYS01") << C.Name << ": the SKU string follows";
  }
}

TEST(Chassis, IsExactlyItsBytes) {
  sim::RunResult Result = RunIpmi(Ipmi());
  EXPECT_SOUND_RUN(Result);
  std::vector<uint8_t> Expected = HexBytes("03 16 0000 01 17 02 03 04 03 03 03 03 00 00 00 00 08 04 00 00 05");
  for (const char *Text : {"VORNTEK", "Rev. A", "CSN-1", "TAG-1", "KV-SYS01"}) {
    Expected.insert(Expected.end(), Text, Text + std::strlen(Text));
    Expected.push_back(0);
  }
  Expected.push_back(0);
  EXPECT_EQ(testing_support::WithoutHandle(Only(Result, 3)), Expected);
}

TEST(Chassis, EmptyInventoryFieldsGiveNotAvailable) {
  struct Case {
    const char *Name;
    int Flag;
    const char *Area;
    const char *Field;
    uint8_t Number;
    const char *Expected;
  };
  const Case Cases[] = {
      {"empty manufacturer", 0, "product", "manufacturer", 1, "n/a"},
      {"empty manufacturer, OEM branding", 0x10, "product", "manufacturer", 1, "Tarvo Systems, Inc."},
      {"empty part number", 0, "product", "part_number", 5, "n/a"},
      {"empty chassis serial", 0, "chassis", "serial_number", 3, "n/a"},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Area(Bmc, "internal_use")["model_flag"] = C.Flag;
    Area(Bmc, C.Area)[C.Field] = "";
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(Only(Result, 3).String(C.Number), C.Expected) << C.Name;
  }
  Json NoCustom = Ipmi();
  Area(NoCustom, "chassis")["custom"] = Json::array({""});
  EXPECT_EQ(Only(RunIpmi(NoCustom), 3).String(2), "n/a") << "empty custom field: version";
}

TEST(Chassis, NoChassisAreaGivesTypeUnknown) {
  Json Bmc = Ipmi();
  Bmc["fru"].erase("2");
  sim::RunResult Result = RunIpmi(Bmc);
  EXPECT_SOUND_RUN(Result);
  smbios::Structure Chassis = Only(Result, 3);
  EXPECT_EQ(ByteAt(Chassis, 0x05), 0x02);
  EXPECT_EQ(Chassis.String(1), "n/a");
  EXPECT_EQ(Chassis.String(4), "TAG-1") << "the asset tag comes from the BMC, not the FRU";
}

}  // namespace
