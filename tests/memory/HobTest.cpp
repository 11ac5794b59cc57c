// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory-information HOB that the simulator lays out from a machine's
// "memory" section, and the section's checks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "driver/memory/MemoryInfo.h"
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "machine/Machine.h"
#include "sim/Firmware.h"
#include "tests/memory/MemoryMachine.h"

namespace {

using namespace memory_test;
using ::testing::HasSubstr;

sim::Config Load(const std::string &Text) { return machine::LoadMachineText(Text, "<test machine>", "."); }

// The HOB as the driver finds it in the HOB list of a started firmware.
class MemoryHob : public ::testing::Test {
 protected:
  const EFI_HOB_GUID_TYPE *Start(const sim::Config &Machine) {
    Platform = std::make_unique<sim::Firmware>(Machine);
    EXPECT_EQ(Platform->LoadAndStartDriver(), EFI_SUCCESS);
    return static_cast<const EFI_HOB_GUID_TYPE *>(GetFirstGuidHob(&gSmbiosMemoryInfoHobGuid));
  }
  std::unique_ptr<sim::Firmware> Platform;
};

TEST_F(MemoryHob, HoldsTheNodesDimmsAndRangesAtTheirOffsets) {
  json Dimm = InstalledDimm(7, 32, 0x123456);
  Dimm["part_number"] = "ABCDEFGHIJKLMNOPQRST";
  Dimm["speed"] = 0x1234;
  Dimm["manufacturer_id"] = "0x80CE";
  json Memory = {{"nodes", json::array({FullNode(0, 16, 0), Node(3, json::array({EmptySlot(0), Dimm}),
                                                                 json::array({Range(0x400000, 0x10)}), "0x80")})}};
  const EFI_HOB_GUID_TYPE *Hob = Start(Load(Machine(Memory)));
  ASSERT_NE(Hob, nullptr);
  EXPECT_EQ(Hob->Header.HobType, EFI_HOB_TYPE_GUID_EXTENSION);
  EXPECT_EQ(Hob->Header.HobLength % 8, 0);
  ASSERT_GE(GetGuidHobDataSize(Hob), 12801u);
  const uint8_t *Data = static_cast<const uint8_t *>(GetGuidHobData(Hob));
  EXPECT_EQ(Data[12800], 2) << "NodeCount";
  const uint8_t *Node1 = Data + 1600;
  EXPECT_EQ(Node1[0], 3);
  EXPECT_EQ(Node1[1], 0x80);
  EXPECT_EQ(Node1[2], 2) << "DimmCount";
  EXPECT_EQ(Node1[3], 1) << "RangeCount";
  EXPECT_EQ(Node1[4] | Node1[5] << 8, 1600);
  const uint8_t *Range = Node1 + 1568;
  EXPECT_EQ(std::vector<uint8_t>(Range, Range + 8), (std::vector<uint8_t>{0x00, 0x00, 0x40, 0x00, 0x10, 0, 0, 0}));
  const uint8_t *Slot = Node1 + 8 + 65;
  EXPECT_EQ(Slot[0], 7);
  EXPECT_EQ(Slot[1], 0x81);
  EXPECT_EQ(Slot[2], 72);
  EXPECT_EQ(Slot[3], 64);
  EXPECT_EQ(Slot[4], 32);
  EXPECT_EQ(Slot[5], 1);
  EXPECT_EQ(Slot[6] | Slot[7] << 8, 0x1234);
  EXPECT_EQ(Slot[8] | Slot[9] << 8, 0x80CE);
  EXPECT_EQ(Slot[10], 2);
  EXPECT_EQ(Slot[11], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(Slot + 12), 20), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(Slot[32], 0x0B);
  EXPECT_EQ(Slot[33] | Slot[34] << 8 | Slot[35] << 16, 0x123456);
  EXPECT_EQ(Slot[37] | Slot[38] << 8, 32 * 1024);
  const auto *Info = reinterpret_cast<const SMBIOS_MEMORY_INFO *>(Data);
  EXPECT_EQ(Info->Node[0].Dimm[23].Range[0].BaseMb, 23u * 16 * 1024);
}

TEST_F(MemoryHob, CountOverridesAndRawDataReachTheHobUnchanged) {
  json Memory = {
      {"node_count", 200},
      {"nodes",
       json::array({{{"dimm_count", 30}, {"range_count", 9}, {"dimms", json::array({{{"range_count", 77}}})}}})}};
  const EFI_HOB_GUID_TYPE *Hob = Start(Load(Machine(Memory)));
  ASSERT_NE(Hob, nullptr);
  const auto *Info = static_cast<const SMBIOS_MEMORY_INFO *>(GetGuidHobData(Hob));
  EXPECT_EQ(Info->NodeCount, 200);
  EXPECT_EQ(Info->Node[0].DimmCount, 30);
  EXPECT_EQ(Info->Node[0].RangeCount, 9);
  EXPECT_EQ(Info->Node[0].Dimm[0].RangeCount, 77);
  Platform.reset();

  const EFI_HOB_GUID_TYPE *Raw = Start(Load(Machine(json{{"hob_hex", "01 02:03-04 05"}})));
  ASSERT_NE(Raw, nullptr);
  EXPECT_EQ(Raw->Header.HobLength, 24 + 8);
  const uint8_t *Data = static_cast<const uint8_t *>(GetGuidHobData(Raw));
  EXPECT_EQ(std::vector<uint8_t>(Data, Data + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));
}

TEST_F(MemoryHob, NodesAndDimmsTakeTheirPositionWhenNoIdIsGiven) {
  json Memory = {{"nodes", json::array({json::object(), {{"dimms", json::array({json::object(), json::object()})}}})}};
  sim::Config Config = Load(Machine(Memory));
  ASSERT_TRUE(Config.Memory.has_value());
  EXPECT_EQ(Config.Memory->Nodes.at(1).NodeId, 1);
  EXPECT_EQ(Config.Memory->Nodes.at(1).Dimms.at(1).DimmIndex, 1);
}

TEST(MemorySection, RejectsWhatTheHobCannotHold) {
  json NineNodes = json::array();
  for (int Index = 0; Index < 9; Index++) {
    NineNodes.push_back(json::object());
  }
  json ManyDimms = json::array();
  for (int Index = 0; Index < 25; Index++) {
    ManyDimms.push_back(json::object());
  }
  json FiveRanges = json::array();
  for (int Index = 0; Index < 5; Index++) {
    FiveRanges.push_back(Range(0, 1));
  }
  struct Case {
    json Memory;
    const char *Message;
  };
  const Case Cases[] = {
      {{{"nodes", NineNodes}}, "$.memory.nodes: expected at most 8 nodes"},
      {{{"nodes", json::array({{{"dimms", ManyDimms}}})}}, "$.memory.nodes[0].dimms: expected at most 24 DIMMs"},
      {{{"nodes", json::array({{{"ranges", FiveRanges}}})}}, "$.memory.nodes[0].ranges: expected at most 4 ranges"},
      {{{"nodes", json::array({{{"dimms", json::array({{{"ranges", FiveRanges}}})}}})}},
       "$.memory.nodes[0].dimms[0].ranges: expected at most 4 ranges"},
      {{{"nodes", json::array({{{"dimms", json::array({{{"part_number", "ABCDEFGHIJKLMNOPQRSTU"}}})}}})}},
       "$.memory.nodes[0].dimms[0].part_number: expected a part number of at most 20 bytes"},
      {{{"nodes", json::array({{{"dimms", json::array({{{"size_gb", 256}}})}}})}},
       "$.memory.nodes[0].dimms[0].size_gb"},
      {{{"nodes", json::array({{{"ranges", json::array({Range(0x100000000ull, 1)})}}})}},
       "$.memory.nodes[0].ranges[0].base_mb"},
      {{{"node_count", 256}}, "$.memory.node_count"},
      {{{"hob_hex", "00"}, {"nodes", json::array()}}, "$.memory: expected either \"hob_hex\""},
      {{{"hob_hex", std::string(2 * 65505, '0')}}, "$.memory.hob_hex: expected at most 65504 bytes"},
      {{{"hob_hex", "0"}}, "$.memory.hob_hex"},
  };
  for (const Case &C : Cases) {
    try {
      Load(Machine(C.Memory));
      ADD_FAILURE() << "loaded: " << C.Memory.dump().substr(0, 200);
    } catch (const machine::LoadError &Error) {
      EXPECT_THAT(Error.what(), HasSubstr(C.Message));
    }
  }
}

}  // namespace
