// SPDX-License-Identifier: BSD-2-Clause-Patent
// diff pairs structures by what they describe, not by where they stand: an on-board device
// by its PCI location, a mapped range by its range, a module by its locators. A change on
// the machine is reported as that change, and instance numbers that only moved say so.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/Diff.h"
#include "machine/Machine.h"
#include "smbios/Table.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using Json = nlohmann::json;

Json DefaultMachine() { return Json::parse(machine::DefaultMachineText()); }

smbios::Table TableOfMachine(const Json &Machine) {
  return testing_support::TableOf(testing_support::RunMachineText(Machine.dump()));
}

Json &Functions(Json &Machine) { return Machine["pci"]["root_bridges"][0]["functions"]; }

size_t FunctionAt(const Json &List, const std::string &Bdf) {
  for (size_t I = 0; I < List.size(); I++) {
    if (List[I]["bdf"] == Bdf) {
      return I;
    }
  }
  ADD_FAILURE() << "no function " << Bdf;
  return List.size();
}

size_t IndexOf(const smbios::Table &T, uint8_t Type, unsigned Nth = 0) {
  for (size_t I = 0; I < T.Structures.size(); I++) {
    if (T.Structures[I].Type() == Type && Nth-- == 0) {
      return I;
    }
  }
  ADD_FAILURE() << "no Type " << int(Type) << " #" << Nth;
  return 0;
}

void SetWord(smbios::Structure &S, size_t At, uint16_t Value) {
  S.Bytes.at(At) = static_cast<uint8_t>(Value);
  S.Bytes.at(At + 1) = static_cast<uint8_t>(Value >> 8);
}

void SetDword(smbios::Structure &S, size_t At, uint32_t Value) {
  SetWord(S, At, static_cast<uint16_t>(Value));
  SetWord(S, At + 2, static_cast<uint16_t>(Value >> 16));
}

// The structure with string Number replaced.
void SetString(smbios::Structure &S, uint8_t Number, const std::string &Text) {
  std::vector<std::string> Strings = S.Strings();
  Strings.at(Number - 1) = Text;
  S.Bytes.resize(S.Length());
  for (const std::string &String : Strings) {
    S.Bytes.insert(S.Bytes.end(), String.begin(), String.end());
    S.Bytes.push_back(0);
  }
  S.Bytes.push_back(0);
}

struct Case {
  const char *Name;
  void (*Machine)(Json &);          // a change of the machine, then run; or
  void (*Table)(smbios::Table &);   // a change of the default machine's table
  const char *Counts;               // diff's count line
  cli::StructureChange::Kind Kind;  // of the first change that is not a renumbering
  const char *Identity, *Line;      // in that change's identity and one of its lines
};

using Kind = cli::StructureChange::Kind;

const Case mCases[] = {
    {"an on-board NIC removed", [](Json &M) { Functions(M).erase(FunctionAt(Functions(M), "01:00.1")); }, nullptr,
     "0 added, 1 removed, 0 changed, 14 renumbered", Kind::Removed, "Type 41 0000:01:00.1 \"GbE\"",
     "Type 10 Description: Intel I350"},
    {"an on-board NIC added",
     [](Json &M) {
       Json &List = Functions(M);
       const size_t At = FunctionAt(List, "02:00.1");
       Json Added = List[At];
       Added["bdf"] = "02:00.2";
       List.insert(List.begin() + static_cast<std::ptrdiff_t>(At) + 1, Added);
     },
     nullptr, "1 added, 0 removed, 0 changed, 12 renumbered", Kind::Added, "Type 41 0000:02:00.2 \"10GbE\"",
     "Type 10 Description: Intel X540"},
    {"a designation changed at the same location", nullptr,
     [](smbios::Table &T) {
       smbios::Structure &S = T.Structures[IndexOf(T, 41, 2)];
       SetString(S, S.Bytes[0x04], "LOM1");
     },
     "0 added, 0 removed, 1 changed", Kind::Changed, "Type 41 0000:01:00.0 \"GbE\"",
     "Reference Designation: GbE -> LOM1"},
    {"a Type 19 added before the others", nullptr,
     [](smbios::Table &T) {
       const size_t At = IndexOf(T, 19);
       smbios::Structure Range = T.Structures[At];
       SetWord(Range, 0x02, 0x7000);
       SetDword(Range, 0x04, 0x7000000);
       SetDword(Range, 0x08, 0x7FFFFFF);
       T.Structures.insert(T.Structures.begin() + static_cast<std::ptrdiff_t>(At), Range);
     },
     "1 added, 0 removed, 0 changed", Kind::Added, "Type 19 0x1C00000000-0x1FFFFFFFFF", "Starting Address"},
    {"a module's range moved", nullptr,
     [](smbios::Table &T) {
       smbios::Structure &S = T.Structures[IndexOf(T, 20, 1)];
       SetDword(S, 0x08, (S.Bytes[0x08] | S.Bytes[0x09] << 8 | S.Bytes[0x0A] << 16 | S.Bytes[0x0B] << 24) - 1);
     },
     "0 added, 0 removed, 1 changed", Kind::Changed, "Type 20 0x", "Ending Address:"},
    {"a module that lost its array", nullptr,
     [](smbios::Table &T) { SetWord(T.Structures[IndexOf(T, 17)], 0x04, 0x0F00); },
     "0 added, 0 removed, 3 changed",  // and its two Type 20, which name it
     Kind::Changed, "Type 17 \"DIMM-0A0\" / \"Bank0\" in Type 16 #1",
     "Array Handle: Type 16 #1 -> 0x0F00 (no such structure)"},
    {"a module naming a mapped range as its array", nullptr,
     [](smbios::Table &T) { SetWord(T.Structures[IndexOf(T, 17)], 0x04, T.Structures[IndexOf(T, 20, 5)].Handle()); },
     "0 added, 0 removed, 3 changed", Kind::Changed, "Type 17 \"DIMM-0A0\" / \"Bank0\" in Type 16 #1",
     "Array Handle: Type 16 #1 -> Type 20 0x"},
};

// Each change on the machine or its table is reported as that one change; Type Instance
// numbers that only moved are renumberings, never changed devices.
TEST(DiffByIdentity, EachChangeIsReportedAsThatChange) {
  const Json Default = DefaultMachine();
  const smbios::Table Base = TableOfMachine(Default);
  for (const Case &C : mCases) {
    SCOPED_TRACE(C.Name);
    smbios::Table Changed = Base;
    if (C.Machine) {
      Json Machine = Default;
      C.Machine(Machine);
      Changed = TableOfMachine(Machine);
    } else {
      C.Table(Changed);
    }
    const std::vector<cli::StructureChange> Changes = cli::DiffTables(Base, Changed);
    const std::string Text = cli::DiffText(Changes);
    EXPECT_EQ(cli::CountLine(Changes), C.Counts) << Text;
    std::vector<const cli::StructureChange *> Real;
    for (const cli::StructureChange &Change : Changes) {
      if (Change.What == Kind::Renumbered) {
        EXPECT_EQ(Change.Type, 41);
        ASSERT_EQ(Change.Lines.size(), 1u) << Text;
        EXPECT_THAT(Change.Lines[0], ::testing::MatchesRegex("Type Instance: [0-9]+ -> [0-9]+"));
      } else {
        Real.push_back(&Change);
      }
    }
    ASSERT_FALSE(Real.empty()) << Text;
    EXPECT_EQ(Real[0]->What, C.Kind) << Text;
    EXPECT_THAT(Real[0]->Identity, HasSubstr(C.Identity)) << Text;
    EXPECT_THAT(Real[0]->Lines, ::testing::Contains(HasSubstr(C.Line))) << Text;
    // The other way round: the same pairs, the other kind.
    const std::vector<cli::StructureChange> Back = cli::DiffTables(Changed, Base);
    EXPECT_EQ(Back.size(), Changes.size()) << cli::DiffText(Back);
  }
}

// The command says the same, in text and JSON; "renumbered" is a change kind of its own.
TEST(DiffByIdentity, CommandReportsRenumberingsInTextAndJson) {
  testing_support::TempDir Dir;
  Json Machine = DefaultMachine();
  Functions(Machine).erase(FunctionAt(Functions(Machine), "01:00.1"));
  Dir.Write("less.json", Machine.dump());
  const std::string Tool = SMBIOS_PLATFORM_TOOL, Less = Dir.File("less.json");
  testing_support::ShellResult Text = testing_support::Shell(
      Tool + " machine > " + Dir.File("m.json") + " && " + Tool + " diff " + Dir.File("m.json") + " " + Less, Dir);
  EXPECT_EQ(Text.Status, 1) << Text.Stderr;
  EXPECT_THAT(Text.Stdout, HasSubstr("removed Type 41 0000:01:00.1 \"GbE\"\n"));
  EXPECT_THAT(Text.Stdout, HasSubstr("renumbered Type 41 0000:02:00.0 \"10GbE\"\n\tType Instance: 3 -> 2\n"));
  EXPECT_THAT(Text.Stdout, ::testing::EndsWith("\n0 added, 1 removed, 0 changed, 14 renumbered\n"));
  testing_support::ShellResult Data =
      testing_support::Shell(Tool + " diff --json " + Dir.File("m.json") + " " + Less, Dir);
  EXPECT_EQ(Data.Status, 1) << Data.Stderr;
  const Json Document = Json::parse(Data.Stdout);
  std::map<std::string, int> Kinds;
  for (const Json &Change : Document["changes"]) {
    Kinds[Change["change"].get<std::string>()]++;
  }
  EXPECT_EQ(Kinds, (std::map<std::string, int>{{"removed", 1}, {"renumbered", 14}}));
}

}  // namespace
