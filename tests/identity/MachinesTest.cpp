// SPDX-License-Identifier: BSD-2-Clause-Patent
// The embedded default machine and the OEM-branded example machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "tests/inventory/FruMachine.h"

namespace {

using namespace fru_machine;
using testing_support::StructuresOfType;

TEST(Machines, TheDefaultMachineShowsItsIdentityInTheMakersBranding) {
  sim::RunResult Result = testing_support::RunDefaultMachine();
  EXPECT_SOUND_RUN(Result);
  std::vector<uint8_t> Types = testing_support::TypesInOrder(Result);
  ASSERT_GE(Types.size(), 7u);
  EXPECT_EQ(std::vector<uint8_t>(Types.begin(), Types.begin() + 7), (std::vector<uint8_t>{0, 1, 3, 2, 2, 2, 2}));
  EXPECT_EQ(Only(Result, 0).String(1), "VORNTEK");
  EXPECT_EQ(ByteAt(Only(Result, 0), 0x16), 0x05);
  EXPECT_EQ(ByteAt(Only(Result, 0), 0x17), 0x21);
  EXPECT_EQ(Only(Result, 1).String(2), "KORAVELINE 2800E");
  EXPECT_EQ(Only(Result, 3).String(4), "VT-SRV-0042");
  std::vector<smbios::Structure> Boards = StructuresOfType(Result, 2);
  ASSERT_EQ(Boards.size(), 4u);
  for (const smbios::Structure &Board : Boards) {
    EXPECT_EQ(Board.String(1), "VORNTEK");
    EXPECT_EQ(ByteAt(Board, 0x0B) | ByteAt(Board, 0x0C) << 8, Only(Result, 3).Handle());
  }
  EXPECT_TRUE(Result.SystemGuid.has_value());
  EXPECT_TRUE(testing_support::BeyondTheDriversBlanks(smbios::Check(testing_support::TableOf(Result))).empty());
  EXPECT_EQ(Result.Serial, "") << "no error on the default machine";
}

TEST(Machines, TheOemExampleIsBrandedForTheOem) {
  sim::Config Config =
      machine::LoadMachineFile(std::filesystem::path(SMBIOS_TEST_DATA_DIR) / "../../examples/oem-branding.json");
  sim::RunResult Result = sim::Run(Config);
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Only(Result, 0).String(1), "Tarvo Systems, Inc.");
  EXPECT_EQ(Only(Result, 0).String(2), "BIOS Version 01.40");
  EXPECT_EQ(Only(Result, 1).String(1), "Tarvo Systems, Inc.");
  std::vector<smbios::Structure> Boards = StructuresOfType(Result, 2);
  ASSERT_EQ(Boards.size(), 2u);
  EXPECT_EQ(Boards[0].String(1), "Tarvo Systems, Inc.") << "not the board FRU's own manufacturer";
  EXPECT_EQ(Only(Result, 1).Bytes.at(0x10), 0x83) << "PCD 122 ORs the OEM byte into the UUID";
  EXPECT_TRUE(testing_support::BeyondTheDriversBlanks(smbios::Check(testing_support::TableOf(Result))).empty());
}

}  // namespace
