// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 1: the product texts and the system UUID, and what the BMC is given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/inventory/FruMachine.h"

namespace {

using namespace fru_machine;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::HexBytes;

sim::Bytes UuidOf(const smbios::Structure &System) {
  if (System.Bytes.size() < 0x18) {
    return {};
  }
  return sim::Bytes(System.Bytes.begin() + 0x08, System.Bytes.begin() + 0x18);
}

sim::Bytes Reversed(sim::Bytes Bytes) {
  std::reverse(Bytes.begin(), Bytes.end());
  return Bytes;
}

TEST(SystemInfo, UuidIsTheTemplateWithTheNodeAndTheBmcIsGivenItReversed) {
  sim::RunResult Result = RunIpmi(Ipmi());
  EXPECT_SOUND_RUN(Result);
  sim::Bytes Uuid = UuidOf(Only(Result, 1));
  EXPECT_EQ(Uuid, HexBytes("00 C0 B0 9A 68 F6 DE 11 80 00 00 19 99 AA BB CC"));
  ASSERT_TRUE(Result.SystemGuid.has_value());
  EXPECT_EQ(*Result.SystemGuid, HexBytes("CC BB AA 99 19 00 00 80 11 DE F6 68 9A B0 C0 00"));
  EXPECT_THAT(Result.Serial, HasSubstr("For SetSystemGuid, UUID = 8000001999AABBCC\n"));
  EXPECT_THAT(Result.Serial, HasSubstr("For SetSystemGuid, LsByteFirstGuid[00] = CC\n"));
  EXPECT_THAT(Result.Serial, HasSubstr("For SetSystemGuid, LsByteFirstGuid[15] = 00\n"));
  EXPECT_TRUE(CallsOf(Result, "SendCommand").size() == 1) << "only Get Device ID: no OEM request with PCD 122 FALSE";
  std::vector<sim::BmcCall> Node = CallsOf(Result, "ReadBmcStorage");
  ASSERT_EQ(Node.size(), 1u);
  EXPECT_EQ(Arg(Node[0], "device"), 0);
  EXPECT_EQ(Arg(Node[0], "offset"), 0x2330);
  EXPECT_EQ(Arg(Node[0], "count"), 6);
}

TEST(SystemInfo, Pcd122OrsTheOemByteIntoByte8) {
  struct Case {
    const char *Answer;
    uint8_t Byte8;
  };
  const Case Cases[] = {
      {"BC FC 00 A2 02 00 03", 0x83},
      {"BC FC 00 A2 02 00 80", 0x80},
      {"BC FC 00 A2 02 00 00", 0x80},
      {"BC FC 00 A2 02 00 7F", 0xFF},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Bmc["oem_uuid"] = C.Answer;
    sim::RunResult Result = RunIpmi(Bmc, {{"pcd", {{"122", true}}}});
    EXPECT_SOUND_RUN(Result);
    sim::Bytes Uuid = UuidOf(Only(Result, 1));
    ASSERT_EQ(Uuid.size(), 16u);
    EXPECT_EQ(Uuid[8], C.Byte8) << C.Answer;
    EXPECT_EQ(*Result.SystemGuid, Reversed(Uuid)) << C.Answer;
    std::vector<sim::BmcCall> Sent = CallsOf(Result, "SendCommand");
    ASSERT_EQ(Sent.size(), 2u);
    EXPECT_EQ(Sent[1].Data, HexBytes("B8 FC A2 02 00 7A")) << "OEM netfn, the IANA number low byte first, 0x7A";
    EXPECT_EQ(Arg(Sent[1], "response_length"), 7);
  }
}

// No UUID, no structure: and the BMC is not given one.
TEST(SystemInfo, AMissingUuidPartAddsNoStructureAndGivesTheBmcNothing) {
  struct Case {
    const char *Name;
    const char *Key;
    Json Value;  // null: absent
    bool Pcd122;
  };
  const Case Cases[] = {
      {"node read fails", "uuid_node", nullptr, false},
      {"5-byte node", "uuid_node", "00 19 99 AA BB", false},
      {"OEM answer missing", "oem_uuid", nullptr, true},
      {"OEM completion code 0xC1", "oem_uuid", "BC FC C1 A2 02 00 03", true},
      {"OEM answer of 6 bytes", "oem_uuid", "BC FC 00 A2 02 00", true},
      {"OEM answer of 8 bytes", "oem_uuid", "BC FC 00 A2 02 00 03 00", true},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    if (C.Value.is_null()) {
      Bmc.erase(C.Key);
    } else {
      Bmc[C.Key] = C.Value;
    }
    sim::RunResult Result = RunIpmi(Bmc, {{"pcd", {{"122", C.Pcd122}}}});
    EXPECT_SOUND_RUN(Result);
    EXPECT_TRUE(testing_support::StructuresOfType(Result, 1).empty()) << C.Name;
    EXPECT_FALSE(Result.SystemGuid.has_value()) << C.Name;
    EXPECT_TRUE(CallsOf(Result, "WriteSystemGuid").empty()) << C.Name;
    EXPECT_THAT(Result.Serial, HasSubstr("E:SmbiosPlatformEntryPoint: Can't install SystemInfoType1.\n")) << C.Name;
    EXPECT_EQ(testing_support::StructuresOfType(Result, 3).size(), 1u) << C.Name << ": the sequence goes on";
    EXPECT_EQ(testing_support::StructuresOfType(Result, 2).size(), 1u) << C.Name;
  }
}

TEST(SystemInfo, ABmcThatRefusesTheUuidStillGetsTheStructureAdded) {
  Json Bmc = Ipmi();
  Bmc["system_guid_completion"] = "0xCC";
  sim::RunResult Result = RunIpmi(Bmc);
  EXPECT_SOUND_RUN(Result);
  EXPECT_THAT(Result.Serial, HasSubstr("E:SetSystemGuid Failed. Code=CC\n"));
  EXPECT_THAT(Result.Serial, Not(HasSubstr("Can't install SystemInfoType1")));
  EXPECT_EQ(UuidOf(Only(Result, 1)), HexBytes("00 C0 B0 9A 68 F6 DE 11 80 00 00 19 99 AA BB CC"));
}

TEST(SystemInfo, TheUuidGoesToTheBmcEvenWhenAddFails) {
  sim::RunResult Result = RunIpmi(Ipmi(), {{"faults", {{"smbios_add", {{{"type", 1}, {"nth", 1}}}}}}});
  EXPECT_SOUND_RUN(Result);
  EXPECT_TRUE(testing_support::StructuresOfType(Result, 1).empty());
  ASSERT_TRUE(Result.SystemGuid.has_value());
  EXPECT_EQ(*Result.SystemGuid, HexBytes("CC BB AA 99 19 00 00 80 11 DE F6 68 9A B0 C0 00"));
  EXPECT_THAT(Result.Serial, HasSubstr("E:SmbiosPlatformEntryPoint: Can't install SystemInfoType1.\n"));
}

TEST(SystemInfo, EmptyProductFieldsGiveNotAvailableAndTheNumbersStay) {
  struct Case {
    const char *Field;
    uint8_t Number;
  };
  const Case Cases[] = {{"name", 2}, {"version", 3}, {"serial_number", 4}, {"part_number", 5}};
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    Area(Bmc, "product")[C.Field] = "";
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    smbios::Structure System = Only(Result, 1);
    EXPECT_EQ(System.String(C.Number), "n/a") << C.Field;
    EXPECT_EQ(System.Strings().size(), 6u) << C.Field;
    EXPECT_EQ(System.String(6), "SERVER") << C.Field;
    EXPECT_EQ(ByteAt(System, 0x18), 0x06) << "wake-up: power switch";
    EXPECT_EQ(ByteAt(System, 0x19), 5);
    EXPECT_EQ(ByteAt(System, 0x1A), 6);
  }
}

}  // namespace
