// SPDX-License-Identifier: BSD-2-Clause-Patent
// The driver's four settings live in two places: the EDK II package declares
// them (DEC: name, type, default, DEC token) and sets them (DSC), and the
// driver, the simulator and the machine files know their numbers, names and
// defaults. These tests keep the two in step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "driver/platform/Pcd.h"
#include "machine/Machine.h"

namespace {

struct Declared {
  std::string Default, Type, Token;
};

std::string ReadPackageFile(const std::string &Name) {
  std::ifstream In(std::string(SMBIOS_EDK2_PACKAGE_DIR) + "/" + Name);
  std::stringstream Text;
  Text << In.rdbuf();
  return Text.str();
}

// "  gSmbiosPlatformPkgTokenSpaceGuid.Name|field|field..." lines, by name.
std::map<std::string, std::vector<std::string>> PcdLines(const std::string &Text) {
  std::map<std::string, std::vector<std::string>> Lines;
  std::istringstream In(Text);
  const std::string Space = "gSmbiosPlatformPkgTokenSpaceGuid.";
  for (std::string Line; std::getline(In, Line);) {
    size_t At = Line.find_first_not_of(' ');
    if (At == std::string::npos || Line.compare(At, Space.size(), Space) != 0 || Line.find('|') == std::string::npos) {
      continue;
    }
    std::vector<std::string> Fields;
    std::istringstream Parts(Line.substr(At + Space.size()));
    for (std::string Field; std::getline(Parts, Field, '|');) {
      Fields.push_back(Field.substr(0, Field.find_last_not_of(' ') + 1));
    }
    Lines[Fields[0]] = std::vector<std::string>(Fields.begin() + 1, Fields.end());
  }
  return Lines;
}

std::string Hex(uint32_t Value) {
  char Text[16];
  snprintf(Text, sizeof(Text), "0x%08X", Value);
  return Text;
}
std::string Bool(bool Value) { return Value ? "TRUE" : "FALSE"; }

TEST(PcdDeclarations, TheDecDeclaresTheDriversTokensWithTheSimulatorsDefaults) {
  sim::Config Defaults = machine::LoadMachineText("{}", "empty.json", ".");
  std::map<std::string, std::vector<std::string>> Expected = {
      {PCD_NAME_MEMORY_SOCKET_LIST, {Hex(Defaults.Pcd45), "UINT32", Hex(PCD_FIXED_TOKEN_MEMORY_SOCKET_LIST)}},
      {PCD_NAME_MSB_POSITION_MASK, {Hex(Defaults.Pcd53), "UINT32", Hex(PCD_FIXED_TOKEN_MSB_POSITION_MASK)}},
      {PCD_NAME_MEMORY_NODE_REPORT, {Bool(Defaults.Pcd106), "BOOLEAN", Hex(PCD_FIXED_TOKEN_MEMORY_NODE_REPORT)}},
      {PCD_NAME_OEM_UUID_BYTE, {Bool(Defaults.Pcd122), "BOOLEAN", Hex(PCD_FIXED_TOKEN_OEM_UUID_BYTE)}},
  };
  EXPECT_EQ(PcdLines(ReadPackageFile("SmbiosPlatformPkg.dec")), Expected);
}

// The package's DSC sets them as a platform would, to the default machine's values.
TEST(PcdDeclarations, TheDscSetsTheDefaultMachinesValues) {
  sim::Config Machine = machine::DefaultMachine();
  std::map<std::string, std::vector<std::string>> Expected = {
      {PCD_NAME_MEMORY_SOCKET_LIST, {Hex(Machine.Pcd45)}},
      {PCD_NAME_MSB_POSITION_MASK, {Hex(Machine.Pcd53)}},
      {PCD_NAME_MEMORY_NODE_REPORT, {Bool(Machine.Pcd106)}},
      {PCD_NAME_OEM_UUID_BYTE, {Bool(Machine.Pcd122)}},
  };
  EXPECT_EQ(PcdLines(ReadPackageFile("SmbiosPlatformPkg.dsc")), Expected);
}

// Every module that reads the settings lists all four, so that its AutoGen.h
// has the token numbers PcdTokens.c hands over.
TEST(PcdDeclarations, TheModulesThatReadThemListAllFour) {
  for (const char *Inf : {"SmbiosPlatformDxe.inf", "PcdOverlayDxe.inf"}) {
    SCOPED_TRACE(Inf);
    std::string Text = ReadPackageFile(Inf);
    EXPECT_THAT(Text, ::testing::HasSubstr("PcdTokens.c"));
    for (const char *Name : {PCD_NAME_MEMORY_SOCKET_LIST, PCD_NAME_MSB_POSITION_MASK, PCD_NAME_MEMORY_NODE_REPORT,
                             PCD_NAME_OEM_UUID_BYTE}) {
      EXPECT_THAT(Text, ::testing::HasSubstr(std::string("gSmbiosPlatformPkgTokenSpaceGuid.") + Name)) << Name;
    }
  }
}

}  // namespace
