// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 17 and Type 20: what each slot record becomes, and which Type 19 a
// module's range is tied to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "driver/memory/Memory.h"
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "sim/Firmware.h"
#include "tests/memory/MemoryMachine.h"

namespace {

using namespace memory_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::RunMachineText;
using testing_support::StructuresOfType;

// Board 0 with node 0 holding Slots and one node range over the first 1 TB.
sim::RunResult RunNodeZero(const json &Slots, const json &Pcd = json::object(), const json &Faults = json::object()) {
  return RunMachineText(
      MachineWithNodes(json::array({Node(0, Slots, json::array({Range(0, 0x100000)}))}), Pcd, Faults));
}

json Module(int Index, const char *Flags, int SizeGb) {
  json Dimm = InstalledDimm(Index, SizeGb, static_cast<uint64_t>(Index) * 0x10000);
  Dimm["flags"] = Flags;
  return Dimm;
}

TEST(MemoryDevice, InstalledDisabledAndEmptySlotsTakeTheirForms) {
  // Node 1, slot 7: an installed 16 GB registered DDR3 module; the other
  // slots of node 1 show the empty-slot forms.
  json Node1Slots =
      json::array({InstalledDimm(7, 16, 0x10000), Module(8, "0x83", 16), EmptySlot(9), Module(10, "0x80", 0)});
  sim::RunResult Result = RunMachineText(
      MachineWithNodes(json::array({Node(0, json::array({InstalledDimm(0, 16, 0)}), json::array({Range(0, 0x10000)})),
                                    Node(1, Node1Slots, json::array({Range(0x10000, 0x10000)}))})));
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Memory = MemoryStructures(Result);
  ASSERT_THAT(TypesOf(Memory), ElementsAre(16, 19, 19, 17, 20, 17, 20, 17, 17, 17));
  uint16_t Array = Memory[0].Handle();

  EXPECT_EQ(Memory[5], Expected(17, Memory[5].Handle())
                           .U16(Array)
                           .U16(0xFFFE)
                           .U16(72)
                           .U16(64)
                           .U16(0x4000)
                           .U8(0x09)
                           .U8(6)
                           .U8(1)
                           .U8(2)
                           .U8(0x18)
                           .U16(0x2000)
                           .U16(1866)
                           .U8(3)
                           .U8(0)
                           .U8(0)
                           .U8(4)
                           .U8(2)
                           .U32(0)
                           .U16(1600)
                           .StringSet({"DIMM-1B1", "Bank5", "Samsung", "M393B2G70QH0-CMA"})
                           .Build());
  // Bit 1: reported empty although a module sits there; its maker and part number still show.
  EXPECT_EQ(Memory[7], Expected(17, Memory[7].Handle())
                           .U16(Array)
                           .U16(0xFFFE)
                           .U16(0xFFFF)
                           .U16(0xFFFF)
                           .U16(0)
                           .U8(0x09)
                           .U8(6)
                           .U8(1)
                           .U8(2)
                           .U8(0x02)
                           .U16(0x2000)
                           .U16(0)
                           .U8(3)
                           .U8(0)
                           .U8(0)
                           .U8(4)
                           .U8(2)
                           .U32(0)
                           .U16(0)
                           .StringSet({"DIMM-1B2", "Bank5", "Samsung", "M393B2G70QH0-CMA"})
                           .Build());
  EXPECT_EQ(Memory[8], Expected(17, Memory[8].Handle())
                           .U16(Array)
                           .U16(0xFFFE)
                           .U16(0xFFFF)
                           .U16(0xFFFF)
                           .U16(0)
                           .U8(0x09)
                           .U8(6)
                           .U8(1)
                           .U8(2)
                           .U8(0x02)
                           .U16(0x0004)
                           .U16(0)
                           .U8(0)
                           .U8(0)
                           .U8(0)
                           .U8(0)
                           .U8(0)
                           .U32(0)
                           .U16(0)
                           .StringSet({"DIMM-1B3", "Bank5"})
                           .Build());
  // In use, bit 0 clear, no size: only the locators.
  EXPECT_EQ(Memory[9].Strings(), (std::vector<std::string>{"DIMM-1B4", "Bank5"}));
  EXPECT_EQ(U16At(Memory[9], 0x0C), 0);
  EXPECT_EQ(U8At(Memory[9], 0x12), 0x02);

  // The installed module's Type 20 names it and the Type 19 of node 1.
  EXPECT_EQ(Memory[6], Expected(20, Memory[6].Handle())
                           .U32(0x4000000)
                           .U32(0x4FFFFFF)
                           .U16(Memory[5].Handle())
                           .U16(Memory[2].Handle())
                           .U8(0xFF)
                           .U8(0xFF)
                           .U8(0xFF)
                           .U64(0)
                           .U64(0)
                           .Build());
}

TEST(MemoryDevice, ExtendedSizeFrom32Gb) {
  sim::RunResult Result =
      RunNodeZero(json::array({Module(0, "0x81", 31), Module(1, "0x81", 32), Module(2, "0x81", 64)}));
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Devices = StructuresOfType(Result, 17);
  ASSERT_EQ(Devices.size(), 3u);
  const std::pair<uint16_t, uint32_t> Sizes[] = {{0x7C00, 0}, {0x7FFF, 0x8000}, {0x7FFF, 0x10000}};
  for (size_t Index = 0; Index < 3; Index++) {
    EXPECT_EQ(U16At(Devices[Index], 0x0C), Sizes[Index].first) << Index;
    EXPECT_EQ(U32At(Devices[Index], 0x1C), Sizes[Index].second) << Index;
  }
}

TEST(MemoryDevice, ManufacturerStringComparesTheWholeIdentifier) {
  const std::pair<const char *, const char *> Cases[] = {
      {"0x2C00", "Micron"}, {"0xAD00", "Hynix"}, {"0xCE00", "Samsung"}, {"0x80CE", "0x80CE"},
      {"0x0325", "0x325"},  {"0x00CE", "0xCE"},  {"0x0000", "0x0"},     {"0xFFFF", "0xFFFF"},
  };
  json Slots = json::array();
  for (size_t Index = 0; Index < std::size(Cases); Index++) {
    json Dimm = Module(static_cast<int>(Index), "0x81", 16);
    Dimm["manufacturer_id"] = Cases[Index].first;
    Slots.push_back(Dimm);
  }
  sim::RunResult Result = RunNodeZero(Slots);
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Devices = StructuresOfType(Result, 17);
  ASSERT_EQ(Devices.size(), std::size(Cases));
  for (size_t Index = 0; Index < std::size(Cases); Index++) {
    EXPECT_EQ(U8At(Devices[Index], 0x17), 3) << Cases[Index].first;
    EXPECT_EQ(StringAt(Devices[Index], 0x17), Cases[Index].second) << Cases[Index].first;
  }
}

TEST(MemoryDevice, TypeDetailByModuleTypeAndMemoryTypeByDramType) {
  struct Case {
    int ModuleType;
    int DramType;
    uint16_t TypeDetail;
    uint8_t MemoryType;
  };
  const Case Cases[] = {
      {1, 0x0B, 0x2000, 0x18}, {4, 0x0B, 0x2000, 0x18}, {11, 0x0B, 0x2000, 0x18},   {2, 0x0B, 0x4000, 0x18},
      {3, 0x0B, 0x0004, 0x18}, {0, 0x0C, 0x0004, 0x01}, {0xFF, 0x00, 0x0004, 0x01}, {0x81, 0x0B, 0x0004, 0x18},
  };
  json Slots = json::array();
  for (size_t Index = 0; Index < std::size(Cases); Index++) {
    json Dimm = Module(static_cast<int>(Index), "0x81", 16);
    Dimm["module_type"] = Cases[Index].ModuleType;
    Dimm["dram_type"] = Cases[Index].DramType;
    Slots.push_back(Dimm);
  }
  sim::RunResult Result = RunNodeZero(Slots);
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Devices = StructuresOfType(Result, 17);
  ASSERT_EQ(Devices.size(), std::size(Cases));
  for (size_t Index = 0; Index < std::size(Cases); Index++) {
    EXPECT_EQ(U16At(Devices[Index], 0x13), Cases[Index].TypeDetail) << "module type " << Cases[Index].ModuleType;
    EXPECT_EQ(U8At(Devices[Index], 0x12), Cases[Index].MemoryType) << "DRAM type " << Cases[Index].DramType;
  }
}

TEST(MemoryDevice, StringNumbersCloseUpWhenStringsAreAbsent) {
  struct Case {
    const char *Name;
    json Dimm;
    uint8_t DeviceSet;
    std::vector<uint8_t> Numbers;  // device locator, bank locator, manufacturer, serial, asset tag, part number
    std::vector<std::string> Strings;
  };
  json NoRow = Module(24, "0x81", 16);
  json NoRowFar = Module(200, "0x81", 16);
  json NoRowNoSize = Module(24, "0x81", 0);
  json EmptyPart = Module(3, "0x81", 16);
  EmptyPart["part_number"] = "";
  json NulFirst = Module(4, "0x81", 16);
  NulFirst["part_number"] = std::string("\0GARBAGE", 8);
  json FullPart = Module(5, "0x81", 16);
  FullPart["part_number"] = "ABCDEFGHIJKLMNOPQRST";
  json Blanks = Module(6, "0x81", 16);
  Blanks["part_number"] = "HMT42GR7   ";
  const Case Cases[] = {
      {"no location row", NoRow, 0, {0, 0, 1, 0, 0, 2}, {"Samsung", "M393B2G70QH0-CMA"}},
      {"index far past the table", NoRowFar, 0, {0, 0, 1, 0, 0, 2}, {"Samsung", "M393B2G70QH0-CMA"}},
      {"no row, no size", NoRowNoSize, 0, {0, 0, 0, 0, 0, 0}, {}},
      {"empty part number", EmptyPart, 1, {1, 2, 3, 0, 0, 0}, {"DIMM-0A3", "Bank0", "Samsung"}},
      {"part number starting with NUL", NulFirst, 1, {1, 2, 3, 0, 0, 0}, {"DIMM-0A4", "Bank0", "Samsung"}},
      {"part number of 20 characters",
       FullPart,
       1,
       {1, 2, 3, 0, 0, 4},
       {"DIMM-0A5", "Bank0", "Samsung", "ABCDEFGHIJKLMNOPQRST"}},
      {"trailing blanks stay", Blanks, 2, {1, 2, 3, 0, 0, 4}, {"DIMM-0B0", "Bank1", "Samsung", "HMT42GR7   "}},
  };
  for (const Case &C : Cases) {
    sim::RunResult Result = RunNodeZero(json::array({C.Dimm}));
    EXPECT_SOUND_RUN(Result);
    std::vector<smbios::Structure> Devices = StructuresOfType(Result, 17);
    ASSERT_EQ(Devices.size(), 1u) << C.Name;
    const smbios::Structure &Device = Devices[0];
    EXPECT_EQ(U8At(Device, 0x0F), C.DeviceSet) << C.Name;
    const size_t Fields[] = {0x10, 0x11, 0x17, 0x18, 0x19, 0x1A};
    for (size_t Index = 0; Index < 6; Index++) {
      EXPECT_EQ(U8At(Device, Fields[Index]), C.Numbers[Index]) << C.Name << ", field 0x" << std::hex << Fields[Index];
    }
    EXPECT_EQ(Device.Strings(), C.Strings) << C.Name;
    EXPECT_EQ(
        Device.Bytes.size(), 0x22 +
                                 [&] {
                                   size_t Total = 0;
                                   for (const std::string &Text : C.Strings) {
                                     Total += Text.size() + 1;
                                   }
                                   return Total + (C.Strings.empty() ? 2 : 1);
                                 }())
        << C.Name << ": the set ends right after its last string";
  }
}

TEST(MemoryDevice, AbsentSecondNodeGetsEmptySlotsOnlyWhenTheArrayCoversBothNodes) {
  json Nodes = json::array({FullNode(0, 16, 0)});
  sim::RunResult Covering = RunMachineText(MachineWithNodes(Nodes, {{"106", false}}));
  EXPECT_SOUND_RUN(Covering);
  std::vector<smbios::Structure> Memory = MemoryStructures(Covering);
  // 16, 19, then 24 x (17, 20), then the 24 stand-ins.
  ASSERT_EQ(Memory.size(), 2u + 48u + 24u);
  for (size_t Slot = 0; Slot < 24; Slot++) {
    const smbios::Structure &Device = Memory[2 + 48 + Slot];
    const std::string Name = "DIMM-1" + std::string(1, static_cast<char>('A' + Slot / 6)) + std::to_string(Slot % 6);
    EXPECT_EQ(Device, Expected(17, Device.Handle())
                          .U16(Memory[0].Handle())
                          .U16(0xFFFE)
                          .U16(0xFFFF)
                          .U16(0xFFFF)
                          .U16(0)
                          .U8(0x09)
                          .U8(5 + Slot / 6)
                          .U8(1)
                          .U8(2)
                          .U8(0x02)
                          .U16(0x0004)
                          .U16(0)
                          .U8(0)
                          .U8(0)
                          .U8(0)
                          .U8(0)
                          .U8(0)
                          .U32(0)
                          .U16(0)
                          .StringSet({Name, "Bank" + std::to_string(4 + Slot / 6)})
                          .Build())
        << Name;
  }

  sim::RunResult PresentOnly = RunMachineText(MachineWithNodes(Nodes, {{"106", true}}));
  EXPECT_SOUND_RUN(PresentOnly);
  EXPECT_EQ(StructuresOfType(PresentOnly, 17).size(), 24u);
}

// A second node in use but not present: the array counts 48 devices, the
// node's own slot records are reported, and stand-ins follow for the slots
// those records leave, in slot order, never repeating one.
TEST(MemoryDevice, ASecondNodeInTheHobButNotPresentGetsStandInsForTheSlotsItDoesNotReport) {
  struct Case {
    const char *Name;
    json SecondNode;
    std::vector<int> Reported;  // the second node's slots its records report
  };
  std::vector<int> AllSlots, OddSlots;
  for (int Slot = 0; Slot < 24; Slot++) {
    AllSlots.push_back(Slot);
  }
  for (int Slot = 1; Slot < 24; Slot += 2) {
    OddSlots.push_back(Slot);
  }
  json CountedOut = FullNode(1, 16, 24 * 16 * 1024, "0x80");
  CountedOut["dimm_count"] = 0;
  json NotInUse = FullNode(1, 16, 24 * 16 * 1024, "0x80");
  for (int Index = 0; Index < 24; Index += 2) {
    NotInUse["dimms"][Index]["flags"] = "0x01";
  }
  const Case Cases[] = {
      {"all 24 slot records", FullNode(1, 16, 24 * 16 * 1024, "0x80"), AllSlots},
      {"no slot records", Node(1, json::array(), json::array(), "0x80"), {}},
      {"DimmCount 0 in front of 24 records", CountedOut, {}},
      {"three slot records",
       Node(1, json::array({EmptySlot(3), InstalledDimm(0, 16, 24 * 16 * 1024), EmptySlot(23)}),
            json::array({Range(24 * 16 * 1024, 16 * 1024)}), "0x80"),
       {3, 0, 23}},
      {"every other record not in use", NotInUse, OddSlots},
  };
  for (const Case &C : Cases) {
    json Nodes = json::array({FullNode(0, 16, 0), C.SecondNode});
    sim::RunResult Result = RunMachineText(MachineWithNodes(Nodes, {{"106", false}}));
    EXPECT_SOUND_RUN(Result);
    std::vector<smbios::Structure> Memory = MemoryStructures(Result);
    ASSERT_FALSE(Memory.empty()) << C.Name;
    EXPECT_EQ(U16At(Memory[0], 0x0D), 48) << C.Name << ": the array counts both nodes";
    std::vector<smbios::Structure> Devices = StructuresOfType(Result, 17);
    EXPECT_EQ(Devices.size(), 48u) << C.Name;
    if (Devices.size() != 48u) {
      continue;
    }
    std::vector<std::string> Locators;
    for (const smbios::Structure &Device : Devices) {
      Locators.push_back(StringAt(Device, 0x10));
    }
    EXPECT_EQ(std::set<std::string>(Locators.begin(), Locators.end()).size(), 48u) << C.Name << ": each slot once";
    size_t Next = 24 + C.Reported.size();
    for (int Slot = 0; Slot < 24; Slot++) {
      if (std::find(C.Reported.begin(), C.Reported.end(), Slot) != C.Reported.end()) {
        continue;
      }
      ASSERT_LT(Next, Devices.size()) << C.Name;
      const std::string Name = "DIMM-1" + std::string(1, static_cast<char>('A' + Slot / 6)) + std::to_string(Slot % 6);
      EXPECT_EQ(Locators[Next], Name) << C.Name;
      EXPECT_EQ(U16At(Devices[Next], 0x0C), 0) << C.Name << " " << Name;
      EXPECT_EQ(U8At(Devices[Next], 0x12), 0x02) << C.Name << " " << Name;
      Next++;
    }
    EXPECT_TRUE(testing_support::BeyondTheDriversBlanks(smbios::Check(testing_support::TableOf(Result))).empty())
        << C.Name;
  }
}

TEST(MemoryDeviceMapping, AModuleRangeGetsAType20OnlyInsideARememberedType19) {
  json TwoRanges = InstalledDimm(0, 16, 0);
  TwoRanges["ranges"] = json::array({Range(0x1000, 0x1000), Range(0x200000, 0x1000)});
  json Outside = InstalledDimm(1, 16, 0x300000);
  // Its first range lies inside, its second runs past the end of the first node range.
  json Straddling = InstalledDimm(2, 16, 0);
  Straddling["ranges"] = json::array({Range(0x5000, 0x1000), Range(0x0FF000, 0x2000)});
  json Slots = json::array({TwoRanges, Outside, Straddling});
  sim::RunResult Result = RunMachineText(
      MachineWithNodes(json::array({Node(0, Slots, json::array({Range(0, 0x100000), Range(0x200000, 0x1000)}))})));
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Memory = MemoryStructures(Result);
  ASSERT_THAT(TypesOf(Memory), ElementsAre(16, 19, 19, 17, 20, 20, 17, 17, 20));
  EXPECT_EQ(U32At(Memory[8], 0x04), 0x5000u * 1024);
  EXPECT_EQ(U16At(Memory[4], 0x0E), Memory[1].Handle());
  EXPECT_EQ(U16At(Memory[5], 0x0E), Memory[2].Handle());
  EXPECT_EQ(U16At(Memory[5], 0x0C), Memory[3].Handle());
  EXPECT_EQ(U32At(Memory[5], 0x04), 0x80000000u);
  EXPECT_EQ(U32At(Memory[5], 0x08), 0x803FFFFFu);
}

TEST(MemoryDeviceMapping, AModuleAcross4TbHasOneType20InEachRange) {
  json Dimm = InstalledDimm(0, 64, 0);
  Dimm["ranges"] = json::array({Range(0x3FC000, 0x4000), Range(0x400000, 0xC000)});
  sim::RunResult Result = RunMachineText(MachineWithNodes(json::array(
      {Node(0, json::array({Dimm}), json::array({Range(0x300000, 0x100000), Range(0x400000, 0x100000)}))})));
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Memory = MemoryStructures(Result);
  ASSERT_THAT(TypesOf(Memory), ElementsAre(16, 19, 19, 17, 20, 20));
  // Both node ranges end at or past 4 TB, so both take the extended form.
  EXPECT_EQ(U32At(Memory[1], 0x04), 0xFFFFFFFFu);
  EXPECT_EQ(U64At(Memory[1], 0x0F), 0x30000000000ull);
  EXPECT_EQ(U64At(Memory[1], 0x17), 0x3FFFFFFFFFFull);
  EXPECT_EQ(U16At(Memory[4], 0x0E), Memory[1].Handle());
  EXPECT_EQ(U64At(Memory[4], 0x13), 0x3FC00000000ull);
  EXPECT_EQ(U64At(Memory[4], 0x1B), 0x3FFFFFFFFFFull);
  EXPECT_EQ(U16At(Memory[5], 0x0E), Memory[2].Handle());
  EXPECT_EQ(U64At(Memory[5], 0x13), 0x40000000000ull);
}

TEST(MemoryDeviceMapping, BoardsShareTheRememberedRangesInTheOrderAdded) {
  // Board 0 maps 0..64 GB, board 1 maps 64..128 GB. A module of board 1
  // claiming board 0's addresses finds board 0's Type 19; a module of board 0
  // claiming board 1's addresses finds nothing, board 1 not being added yet.
  json Board0 =
      Node(0, json::array({InstalledDimm(0, 16, 0), InstalledDimm(1, 16, 0x10000)}), json::array({Range(0, 0x10000)}));
  json Board1 = Node(2, json::array({InstalledDimm(0, 16, 0x4000), InstalledDimm(1, 16, 0x10000)}),
                     json::array({Range(0x10000, 0x10000)}));
  sim::RunResult Result = RunMachineText(MachineWithNodes(json::array({Board0, Board1})));
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Memory = MemoryStructures(Result);
  ASSERT_THAT(TypesOf(Memory), ElementsAre(16, 19, 17, 20, 17, 16, 19, 17, 20, 17, 20));
  EXPECT_EQ(U16At(Memory[3], 0x0E), Memory[1].Handle());
  EXPECT_EQ(U16At(Memory[8], 0x0E), Memory[1].Handle()) << "board 1's module inside board 0's range";
  EXPECT_EQ(U16At(Memory[8], 0x0C), Memory[7].Handle());
  EXPECT_EQ(U16At(Memory[10], 0x0E), Memory[6].Handle());
  EXPECT_EQ(U16At(Memory[7], 0x04), Memory[5].Handle()) << "a Type 17 names its own board's array";
}

TEST(MemoryDeviceFailures, ARefusedOrUnallocatedType17CostsOnlyThatModule) {
  json Slots = json::array({InstalledDimm(0, 16, 0), InstalledDimm(1, 16, 0x4000), InstalledDimm(2, 16, 0x8000)});
  sim::RunResult Healthy = RunNodeZero(Slots);
  ASSERT_EQ(StructuresOfType(Healthy, 17).size(), 3u);

  sim::RunResult Refused =
      RunNodeZero(Slots, json::object(), {{"smbios_add", json::array({{{"type", 17}, {"nth", 2}}})}});
  EXPECT_SOUND_RUN(Refused);
  EXPECT_THAT(TypesOf(MemoryStructures(Refused)), ElementsAre(16, 19, 17, 20, 17, 20));
  EXPECT_THAT(MemoryLog(Refused.Serial),
              HasSubstr("E:InstallType17: Could not install SMBIOS Type 17 (Out of Resources)\n"));
  EXPECT_THAT(MemoryLog(Refused.Serial), Not(HasSubstr("Can't install MemoryInfo")));

  // Each module's Type 17 takes a pool buffer, the last allocations of the
  // run: without the second module's, that module and its Type 20 are lost
  // silently and the next slot still goes in.
  sim::RunResult OneModule = RunNodeZero(json::array({InstalledDimm(0, 16, 0)}));
  ASSERT_EQ(Healthy.Counters.PoolAlloc - OneModule.Counters.PoolAlloc, 2u);
  sim::RunResult Unallocated =
      RunNodeZero(Slots, json::object(), {{"pool", json::array({Healthy.Counters.PoolAlloc - 1})}});
  EXPECT_SOUND_RUN(Unallocated);
  std::vector<smbios::Structure> Memory = MemoryStructures(Unallocated);
  ASSERT_THAT(TypesOf(Memory), ElementsAre(16, 19, 17, 20, 17, 20));
  EXPECT_EQ(testing_support::WithoutHandle(Memory[4]), testing_support::WithoutHandle(MemoryStructures(Healthy)[6]))
      << "the third module as in the healthy run";
  EXPECT_EQ(MemoryLog(Unallocated.Serial), MemoryLog(Healthy.Serial)) << "no message";
}

// Direct calls in a running firmware: the pool buffer is exactly the
// formatted area, two closing zero bytes and each present string with its
// NUL; it is freed whatever Add returned, and without it nothing is added.
TEST(MemoryDeviceFailures, AType17TakesAPoolBufferOfItsExactSizeAndFailsWithoutOne) {
  const std::string Serial(300, 'S');
  struct Case {
    const char *Name;
    const char *SerialNumber;
    std::vector<uint32_t> PoolFaults;
    std::vector<sim::SmbiosAddFault> AddFaults;
    EFI_STATUS Status;
    size_t Structures;
  };
  const Case Cases[] = {
      {"four strings", nullptr, {}, {}, EFI_SUCCESS, 1},
      {"a 300-character serial number", Serial.c_str(), {}, {}, EFI_SUCCESS, 1},
      {"no pool", nullptr, {1}, {}, EFI_OUT_OF_RESOURCES, 0},
      {"refused by the service", nullptr, {}, {{17, 1}}, EFI_OUT_OF_RESOURCES, 0},
  };
  for (const Case &C : Cases) {
    sim::Firmware Platform(sim::Config{.Faults = {C.AddFaults, C.PoolFaults, {}}});
    EFI_SMBIOS_PROTOCOL *Smbios = testing_support::StartDriver(Platform);
    ASSERT_NE(Smbios, nullptr) << C.Name;
    const size_t RequestsBefore = Platform.PoolRequests().size();
    EFI_SMBIOS_HANDLE Handle = 0;
    const MEMORY_DEVICE_FIELDS Fields = {
        0x10,    0xFFFE, 72,     64,   0x4000,    0x09,           1,       "DIMM-0A0",
        "Bank0", 0x18,   0x2000, 1866, "Samsung", C.SerialNumber, nullptr, "M393B2G70BH0-YK0",
        2,       0,      1600};
    EXPECT_EQ(InstallType17(Smbios, &Fields, &Handle), C.Status) << C.Name;
    const size_t Strings = 9 + 6 + 8 + 17 + (C.SerialNumber != nullptr ? Serial.size() + 1 : 0);
    EXPECT_THAT(std::vector<size_t>(Platform.PoolRequests().begin() + RequestsBefore, Platform.PoolRequests().end()),
                ElementsAre(34 + 2 + Strings))
        << C.Name;
    EXPECT_EQ(Platform.LivePoolBlocks(), 0u) << C.Name;
    ASSERT_EQ(Platform.Table().size(), C.Structures) << C.Name;
    if (C.Structures == 1) {
      smbios::Structure Added{Platform.Table()[0].Data};
      EXPECT_EQ(Added.Bytes.size(), 34 + 1 + Strings) << C.Name;
      EXPECT_EQ(Added.String(Added.Bytes.at(0x1A)), "M393B2G70BH0-YK0") << C.Name;
      if (C.SerialNumber != nullptr) {
        EXPECT_EQ(Added.String(Added.Bytes.at(0x18)), Serial) << C.Name;
      }
    }
  }
}

TEST(MemoryDeviceFailures, ARefusedType20CostsOnlyThatRange) {
  json Dimm = InstalledDimm(0, 16, 0);
  Dimm["ranges"] = json::array({Range(0, 0x2000), Range(0x2000, 0x2000)});
  sim::RunResult Result =
      RunNodeZero(json::array({Dimm}), json::object(), {{"smbios_add", json::array({{{"type", 20}, {"nth", 1}}})}});
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Memory = MemoryStructures(Result);
  ASSERT_THAT(TypesOf(Memory), ElementsAre(16, 19, 17, 20));
  EXPECT_EQ(U32At(Memory[3], 0x04), 0x2000u * 1024);
  EXPECT_THAT(MemoryLog(Result.Serial),
              HasSubstr("E:InstallType20: Could not install SMBIOS Type 20 (Out of Resources)\n"));
  EXPECT_THAT(MemoryLog(Result.Serial), Not(HasSubstr("Can't install MemoryInfo")));
}

}  // namespace
