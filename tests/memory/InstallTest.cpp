// SPDX-License-Identifier: BSD-2-Clause-Patent
// The memory records as the run installs them: arrays and their ranges, the
// board order, the HOB's presence and soundness, and failures that end it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "machine/Machine.h"
#include "tests/memory/MemoryMachine.h"

namespace {

using namespace memory_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing_support::RunMachineText;
using testing_support::StructuresOfType;

constexpr uint64_t mNodeMb = 24 * 16 * 1024;  // a full node of 16 GB modules

json Modules(int Count, int SizeGb, const char *Flags) {
  json Dimms = json::array();
  for (int Index = 0; Index < Count; Index++) {
    json Dimm = InstalledDimm(Index, SizeGb, static_cast<uint64_t>(Index) * SizeGb * 1024);
    Dimm["flags"] = Flags;
    Dimms.push_back(Dimm);
  }
  return Dimms;
}

TEST(MemoryArray, CapacityDeviceCountAndPartitionWidthFollowTheNodes) {
  json Mixed = Modules(24, 255, "0x81");
  for (int Index = 0; Index < 12; Index++) {
    Mixed[Index]["flags"] = "0x85";  // kept out of the total
  }
  json NotInstalled = Modules(24, 255, "0x81");
  for (int Index = 0; Index < 12; Index++) {
    NotInstalled[Index]["flags"] = "0x80";  // still counted
  }
  json NotInUse = Modules(24, 255, "0x81");
  for (int Index = 0; Index < 12; Index++) {
    NotInUse[Index]["flags"] = "0x01";  // no slot record at all
  }
  json WholeTerabyte = json::array({Range(0, 0x100000)});
  struct Case {
    const char *Name;
    json Nodes;
    bool ReportNodes;
    uint16_t Devices;
    uint64_t Capacity;
    uint8_t Width;
  };
  const Case Cases[] = {
      {"one node", json::array({FullNode(0, 16, 0)}), true, 24, 0x30000000000, 24},
      {"one node, array covers both", json::array({FullNode(0, 16, 0)}), false, 48, 0x60000000000, 48},
      {"two nodes", json::array({FullNode(0, 16, 0), FullNode(1, 16, mNodeMb)}), true, 48, 0x60000000000, 48},
      {"modules beyond the slot capacity", json::array({Node(0, Modules(24, 255, "0x81"), WholeTerabyte)}), true, 24,
       0x5FA00000000, 24},
      {"half of them kept out of the total", json::array({Node(0, Mixed, WholeTerabyte)}), true, 24, 0x30000000000, 24},
      {"bit 0 clear still counts", json::array({Node(0, NotInstalled, WholeTerabyte)}), true, 24, 0x5FA00000000, 24},
      {"slots not in use do not count", json::array({Node(0, NotInUse, WholeTerabyte)}), true, 24, 0x30000000000, 24},
      {"two nodes beyond the slot capacity",
       json::array(
           {Node(0, Modules(24, 255, "0x81"), WholeTerabyte), Node(1, Modules(24, 255, "0x81"), json::array())}),
       true, 48, 0xBF400000000, 48},
  };
  for (const Case &C : Cases) {
    sim::RunResult Result = RunMachineText(MachineWithNodes(C.Nodes, {{"106", C.ReportNodes}}));
    EXPECT_SOUND_RUN(Result);
    std::vector<smbios::Structure> Arrays = StructuresOfType(Result, 16);
    ASSERT_EQ(Arrays.size(), 1u) << C.Name;
    EXPECT_EQ(Arrays[0], Expected(16, Arrays[0].Handle())
                             .U8(0x03)
                             .U8(0x03)
                             .U8(0x06)
                             .U32(0x80000000)
                             .U16(0xFFFE)
                             .U16(C.Devices)
                             .U64(C.Capacity)
                             .Build())
        << C.Name;
    for (const smbios::Structure &Mapped : StructuresOfType(Result, 19)) {
      EXPECT_EQ(U16At(Mapped, 0x0C), Arrays[0].Handle()) << C.Name;
      EXPECT_EQ(U8At(Mapped, 0x0E), C.Width) << C.Name;
    }
  }
}

TEST(MemoryArray, Type19HoldsEachNodeRangeOfTheBoardInRecordOrder) {
  json Node0 = Node(0, json::array(), json::array({Range(0, 2048), Range(0x100000, 0x1000)}));
  json Node1 = Node(1, json::array(), json::array({Range(0x3FF000, 0x2000), Range(0x3FF000, 0x1000)}));
  json Foreign = Node(2, json::array(), json::array({Range(0x500000, 0x1000)}), "0x01");  // not in use
  json NoLength = Node(0, json::array(), json::array({Range(0x600000, 0), Range(0x600000, 1)}), "0x80");
  sim::RunResult Result = RunMachineText(MachineWithNodes(json::array({Node0, Node1, Foreign, NoLength})));
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Mapped = StructuresOfType(Result, 19);
  ASSERT_EQ(Mapped.size(), 5u) << "a range of no length maps nothing";
  uint16_t Array = StructuresOfType(Result, 16).at(0).Handle();
  struct Row {
    uint32_t Start, End;
    uint64_t ExtendedStart, ExtendedEnd;
  };
  const Row Rows[] = {
      {0, 0x1FFFFF, 0, 0},
      {0x40000000, 0x403FFFFF, 0, 0},
      {0xFFFFFFFF, 0xFFFFFFFF, 0x3FF00000000, 0x400FFFFFFFF},
      {0xFFFFFFFF, 0xFFFFFFFF, 0x3FF00000000, 0x3FFFFFFFFFF},
      {0xFFFFFFFF, 0xFFFFFFFF, 0x60000000000, 0x600000FFFFF},
  };
  for (size_t Index = 0; Index < std::size(Rows); Index++) {
    EXPECT_EQ(Mapped[Index], Expected(19, Mapped[Index].Handle())
                                 .U32(Rows[Index].Start)
                                 .U32(Rows[Index].End)
                                 .U16(Array)
                                 .U8(48)
                                 .U64(Rows[Index].ExtendedStart)
                                 .U64(Rows[Index].ExtendedEnd)
                                 .Build())
        << Index;
  }
}

TEST(MemoryArray, AnMsbBoardsArrayIsOnAnAddOnCard) {
  json Nodes = json::array({Node(0, json::array(), json::array({Range(0, 1024)})),
                            Node(2, json::array(), json::array({Range(1024, 1024)}))});
  struct Case {
    uint32_t Mask, List;
    uint8_t Board0, Board1;
  };
  const Case Cases[] = {
      {0, 0x76543210, 0x03, 0x03},
      {0x04, 0x00000200, 0x03, 0x09},  // socket 2 at position 2, bit 2 set
      {0x02, 0x00000020, 0x03, 0x03},  // socket 2 only at an odd position
      {0x01, 0x76543210, 0x09, 0x03},
  };
  for (const Case &C : Cases) {
    sim::RunResult Result = RunMachineText(MachineWithNodes(Nodes, {{"53", C.Mask}, {"45", C.List}}));
    EXPECT_SOUND_RUN(Result);
    std::vector<smbios::Structure> Arrays = StructuresOfType(Result, 16);
    ASSERT_EQ(Arrays.size(), 2u);
    EXPECT_EQ(U8At(Arrays[0], 0x04), C.Board0) << std::hex << C.Mask << "/" << C.List;
    EXPECT_EQ(U8At(Arrays[1], 0x04), C.Board1) << std::hex << C.Mask << "/" << C.List;
  }
}

// Every board's first node present, each with a node range that names it.
json FourBoards() {
  json Nodes = json::array();
  for (int Board = 0; Board < 4; Board++) {
    Nodes.push_back(Node(2 * Board, json::array({EmptySlot(0)}), json::array({Range(Board * 0x1000, 0x1000)})));
  }
  return Nodes;
}

std::vector<int> BoardsInOrder(const sim::RunResult &Result) {
  std::vector<int> Boards;
  for (const smbios::Structure &Mapped : StructuresOfType(Result, 19)) {
    Boards.push_back(static_cast<int>(U32At(Mapped, 0x04) / (0x1000 * 1024)));
  }
  return Boards;
}

TEST(MemoryInstall, TheSocketListChoosesTheBoardHandledFirst) {
  const std::map<uint32_t, std::vector<int>> Cases = {
      {0x76543210, {0, 1, 2, 3}}, {0x76543211, {0, 1, 2, 3}}, {0x76543202, {1, 0, 2, 3}},
      {0x76543213, {1, 0, 2, 3}}, {0x76543214, {2, 1, 0, 3}}, {0x00000005, {2, 1, 0, 3}},
      {0x76543216, {3, 1, 2, 0}}, {0x76543217, {3, 1, 2, 0}}, {0x76543240, {0, 1, 2, 3}},
  };
  for (const auto &[List, Order] : Cases) {
    sim::RunResult Result = RunMachineText(MachineWithNodes(FourBoards(), {{"45", List}}));
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(BoardsInOrder(Result), Order) << std::hex << List;
    EXPECT_THAT(MemoryLog(Result.Serial), IsEmpty()) << std::hex << List;
  }
}

TEST(MemoryInstall, ASocketListStartingPastTheNodesKeepsTheDefaultOrder) {
  for (uint32_t First = 8; First <= 15; First++) {
    sim::RunResult Result = RunMachineText(MachineWithNodes(FourBoards(), {{"45", 0x76543210 | First}}));
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(BoardsInOrder(Result), (std::vector<int>{0, 1, 2, 3})) << First;
    EXPECT_EQ(MemoryLog(Result.Serial), "E:InstallMemoryInfo: Socket list starts with " + std::to_string(First) +
                                            ", not a memory node; default board order\n");
  }
}

TEST(MemoryInstall, ABoardIsReportedOnlyWhenItsFirstNodeIsPresent) {
  struct Case {
    const char *Name;
    json Nodes;
    std::vector<int> Boards;
  };
  json Board0 = Node(0, json::array(), json::array({Range(0, 0x1000)}));
  json Board1Second = Node(3, json::array(), json::array({Range(0x1000, 0x1000)}));
  json Board2InUse = Node(4, json::array(), json::array({Range(0x2000, 0x1000)}), "0x80");
  json Board3Present = Node(6, json::array(), json::array({Range(0x3000, 0x1000)}), "0x01");
  json Board3Twice = Node(6, json::array(), json::array({Range(0x3000, 0x1000)}), "0x81");
  const Case Cases[] = {
      {"second node only", json::array({Board0, Board1Second}), {0}},
      {"first node in use, not present", json::array({Board0, Board2InUse}), {0}},
      {"first node present, not in use", json::array({Board3Present, Board0}), {0}},
      {"a later record of the id is present", json::array({Board3Present, Board3Twice}), {3}},
  };
  for (const Case &C : Cases) {
    sim::RunResult Result = RunMachineText(MachineWithNodes(C.Nodes));
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(BoardsInOrder(Result), C.Boards) << C.Name;
    EXPECT_EQ(StructuresOfType(Result, 16).size(), C.Boards.size()) << C.Name;
  }
}

TEST(MemoryInstall, OnlyBoard1WithTheArrayCoveringBothNodes) {
  sim::RunResult Result = RunMachineText(MachineWithNodes(json::array({FullNode(2, 16, 0)}), {{"106", false}}));
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Memory = MemoryStructures(Result);
  ASSERT_EQ(Memory.size(), 1u + 1u + 48u + 24u);
  EXPECT_EQ(U16At(Memory[0], 0x0D), 48);
  EXPECT_EQ(StringAt(Memory.back(), 0x10), "DIMM-1D5");
  EXPECT_TRUE(testing_support::BeyondTheDriversBlanks(smbios::Check(testing_support::TableOf(Result))).empty());
}

TEST(MemoryInstall, ARefusedType16EndsTheRunWithItsMessage) {
  json Nodes = json::array({FullNode(0, 16, 0), FullNode(2, 16, mNodeMb), FullNode(4, 16, 2 * mNodeMb)});
  sim::RunResult Result = RunMachineText(
      MachineWithNodes(Nodes, json::object(), {{"smbios_add", json::array({{{"type", 16}, {"nth", 2}}})}}));
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Memory = MemoryStructures(Result);
  EXPECT_EQ(Memory.size(), 2u + 48u) << "the first board's structures stay";
  EXPECT_EQ(BoardsInOrder(Result).size(), 1u);
  EXPECT_EQ(MemoryLog(Result.Serial),
            "E:InstallType16: Could not install SMBIOS Type 16 (Out of Resources)\n"
            "E:InstallMemoryInfo: Failed to install Physical Memory Arrary (Out of Resources)\n"
            "E:SmbiosPlatformEntryPoint: Can't install MemoryInfo.\n");
}

TEST(MemoryInstall, ARefusedType19IsNotRememberedAndTheRunGoesOn) {
  json Dimms = json::array({InstalledDimm(0, 16, 0), InstalledDimm(1, 16, 0x10000)});
  json Nodes = json::array({Node(0, Dimms, json::array({Range(0, 0x10000), Range(0x10000, 0x10000)}))});
  sim::RunResult Result = RunMachineText(
      MachineWithNodes(Nodes, json::object(), {{"smbios_add", json::array({{{"type", 19}, {"nth", 1}}})}}));
  EXPECT_SOUND_RUN(Result);
  EXPECT_THAT(TypesOf(MemoryStructures(Result)), ElementsAre(16, 19, 17, 17, 20));
  EXPECT_EQ(MemoryLog(Result.Serial), "E:InstallType19: Could not install SMBIOS Type 19 (Out of Resources)\n");
}

TEST(MemoryInstall, NoHobAndAnEmptyHob) {
  sim::RunResult NoHob = RunMachineText(R"({"ipmi": {}})");
  EXPECT_SOUND_RUN(NoHob);
  EXPECT_THAT(MemoryStructures(NoHob), IsEmpty());
  EXPECT_EQ(MemoryLog(NoHob.Serial),
            "E:InstallMemoryInfo: Not found Smbios Mmemory Info Guid Hob\n"
            "E:SmbiosPlatformEntryPoint: Can't install MemoryInfo.\n");

  // Node records beyond NodeCount 0 are never looked at.
  sim::RunResult Empty = RunMachineText(Machine(json{{"nodes", json::array({FullNode(0, 16, 0)})}, {"node_count", 0}}));
  EXPECT_SOUND_RUN(Empty);
  EXPECT_THAT(MemoryStructures(Empty), IsEmpty());
  EXPECT_EQ(MemoryLog(Empty.Serial), "");
}

TEST(MemoryInstall, AHobShorterThanItsLayoutIsNotRead) {
  // Each would be read past its end if it were taken at its word.
  const size_t Sizes[] = {0, 1, 100, 1600, 12793, 12800};
  for (size_t Size : Sizes) {
    std::string Hex(2 * Size, 'F');
    sim::RunResult Result = RunMachineText(Machine(json{{"hob_hex", Hex}}));
    EXPECT_SOUND_RUN(Result);
    EXPECT_THAT(MemoryStructures(Result), IsEmpty()) << Size;
    // The HOB's length is a multiple of 8, so a short data part reads as that much longer.
    size_t Seen = (Size + 7) & ~size_t{7};
    EXPECT_EQ(MemoryLog(Result.Serial),
              "E:InstallMemoryInfo: Smbios Memory Info Guid Hob holds " + std::to_string(Seen) +
                  " bytes, not 12801\nE:SmbiosPlatformEntryPoint: Can't install MemoryInfo.\n")
        << Size;
  }
  // Exactly the layout: read, and with NodeCount 0 nothing to report.
  sim::RunResult Exact = RunMachineText(Machine(json{{"hob_hex", std::string(2 * 12801, '0')}}));
  EXPECT_SOUND_RUN(Exact);
  EXPECT_EQ(MemoryLog(Exact.Serial), "");
}

TEST(MemoryInstall, CountsBeyondTheLayoutStopAtItsLimits) {
  json Eight = json::array();
  for (int NodeId = 0; NodeId < 8; NodeId++) {
    Eight.push_back(FullNode(NodeId, 16, static_cast<uint64_t>(NodeId) * mNodeMb));
  }
  sim::RunResult Reference = RunMachineText(Machine(json{{"nodes", Eight}}));
  EXPECT_SOUND_RUN(Reference);
  ASSERT_EQ(StructuresOfType(Reference, 17).size(), 192u);

  struct Case {
    const char *Name;
    std::function<void(json &)> Damage;
    const char *Line;
  };
  const Case Cases[] = {
      {"NodeCount 9", [](json &M) { M["node_count"] = 9; },
       "E:InstallMemoryInfo: NodeCount 9 above 8, the rest is ignored\n"},
      {"NodeCount 255", [](json &M) { M["node_count"] = 255; },
       "E:InstallMemoryInfo: NodeCount 255 above 8, the rest is ignored\n"},
      {"DimmCount 40 on the last node", [](json &M) { M["nodes"][7]["dimm_count"] = 40; },
       "E:InstallMemoryInfo: Node 7 DimmCount 40 above 24, the rest is ignored\n"},
      {"node RangeCount 6", [](json &M) { M["nodes"][7]["range_count"] = 6; },
       "E:InstallMemoryInfo: Node 7 RangeCount 6 above 4, the rest is ignored\n"},
      {"DIMM RangeCount 200 in the last slot", [](json &M) { M["nodes"][7]["dimms"][23]["range_count"] = 200; },
       "E:InstallMemoryInfo: Node 7 Dimm 23 RangeCount 200 above 4, the rest is ignored\n"},
  };
  for (const Case &C : Cases) {
    json Memory = {{"nodes", Eight}};
    C.Damage(Memory);
    sim::RunResult Result = RunMachineText(Machine(Memory));
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(MemoryLog(Result.Serial), C.Line) << C.Name;
    // Slots, ranges and records past the limits read as empty records here, so
    // what the limits let through is the same table as before.
    std::vector<uint8_t> Types = TypesOf(MemoryStructures(Result));
    size_t Type17 = std::count(Types.begin(), Types.end(), 17);
    size_t Type19 = std::count(Types.begin(), Types.end(), 19);
    EXPECT_EQ(Type17, 192u) << C.Name;
    EXPECT_EQ(Type19, 8u) << C.Name;
    EXPECT_EQ(Result.Table.size(), Reference.Table.size()) << C.Name;
  }
}

TEST(MemoryInstall, TheMemoryStructuresAreTheLastOfTheRun) {
  sim::RunResult Result = RunMachineText(MachineWithNodes(json::array({FullNode(0, 16, 0)})));
  EXPECT_SOUND_RUN(Result);
  std::vector<uint8_t> Types = testing_support::TypesInOrder(Result);
  auto FirstMemory = std::find(Types.begin(), Types.end(), 16);
  ASSERT_NE(FirstMemory, Types.end());
  EXPECT_NE(std::find(Types.begin(), FirstMemory, 38), FirstMemory) << "Type 38 comes before";
  EXPECT_EQ(static_cast<size_t>(Types.end() - FirstMemory), MemoryStructures(Result).size());
}

TEST(MemoryInstall, TheDefaultMachineHasAFullMemoryPopulation) {
  sim::RunResult Result = testing_support::RunDefaultMachine();
  EXPECT_SOUND_RUN(Result);
  smbios::Table Table = testing_support::TableOf(Result);
  EXPECT_THAT(testing_support::BeyondTheDriversBlanks(smbios::Check(Table)), IsEmpty());
  std::vector<smbios::Structure> Memory = MemoryStructures(Result);
  std::vector<uint8_t> Types = TypesOf(Memory);
  EXPECT_EQ(std::count(Types.begin(), Types.end(), 16), 4);
  EXPECT_EQ(std::count(Types.begin(), Types.end(), 17), 192);
  EXPECT_GT(std::count(Types.begin(), Types.end(), 19), 8);
  EXPECT_GT(std::count(Types.begin(), Types.end(), 20), 100);

  std::set<std::string> Makers;
  std::set<uint16_t> Sizes;
  bool EmptySlot = false, Disabled = false, Above4Tb = false, Below4Tb = false;
  for (const smbios::Structure &S : Memory) {
    if (S.Type() == 17) {
      Makers.insert(StringAt(S, 0x17));
      Sizes.insert(U16At(S, 0x0C) == 0x7FFF ? static_cast<uint16_t>(U32At(S, 0x1C) / 1024) : U16At(S, 0x0C) / 1024);
      EmptySlot |= U8At(S, 0x17) == 0;
      Disabled |= U16At(S, 0x0C) == 0 && U8At(S, 0x17) != 0;
    }
    if (S.Type() == 19) {
      (U32At(S, 0x04) == 0xFFFFFFFF ? Above4Tb : Below4Tb) = true;
    }
  }
  EXPECT_EQ(Makers, (std::set<std::string>{"", "Samsung", "Micron", "Hynix", "0x325"}));
  EXPECT_EQ(Sizes, (std::set<uint16_t>{0, 16, 32, 64}));
  EXPECT_TRUE(EmptySlot && Disabled && Above4Tb && Below4Tb);
  // The socket list puts board 2 first: its first range starts at address 0.
  ASSERT_EQ(Types[1], 19);
  EXPECT_EQ(U32At(Memory[1], 0x04), 0u);
  EXPECT_NE(machine::DefaultMachine().Pcd45 & 0xF, 0u);
}

}  // namespace
