// SPDX-License-Identifier: BSD-2-Clause-Patent
// The inventory cache before any FRU is read, and FruStrLen.
#include <gtest/gtest.h>

#include <string>

#include "driver/inventory/Inventory.h"
#include "tests/inventory/FruMachine.h"

namespace {

TEST(InventoryCache, StartsEmptyWithChassisTypeUnknownAndModelFlagZero) {
  // A run that only loads the image hands the driver its pristine state.
  sim::RunOptions LoadOnly;
  LoadOnly.Signals = 0;
  testing_support::RunMachineText(fru_machine::Machine(fru_machine::Ipmi()), LoadOnly);
  struct Text {
    const char *Name;
    const CHAR8 *Value;
    UINT8 Length;
  };
  const Text Texts[] = {
      {"product manufacturer", GetProductManufacturer(), GetProductManufacturerLength()},
      {"product name", GetProductName(), GetProductNameLength()},
      {"product part number", GetProductPartNumber(), GetProductPartNumberLength()},
      {"product version", GetProductVersion(), GetProductVersionLength()},
      {"product serial number", GetProductSerialNumber(), GetProductSerialNumberLength()},
      {"chassis serial number", GetChassisSerialNumber(), GetChassisSerialNumberLength()},
      {"chassis custom info", GetChassisCustomInfo(), GetChassisCustomInfoLength()},
      {"board 0 manufacturer", GetBoardManufacturer(0), GetBoardManufacturerLength(0)},
      {"board 3 product name", GetBoardProductName(3), GetBoardProductNameLength(3)},
      {"board 3 serial number", GetBoardSerialNumber(3), GetBoardSerialNumberLength(3)},
      {"board 1 part number", GetBoardPartNumber(1), GetBoardPartNumberLength(1)},
      {"board 2 custom info", GetBoardCustomInfo(2), GetBoardCustomInfoLength(2)},
      // Past the last board: an empty board, not a read past the cache.
      {"board 4 manufacturer", GetBoardManufacturer(4), GetBoardManufacturerLength(4)},
      {"board 255 custom info", GetBoardCustomInfo(255), GetBoardCustomInfoLength(255)},
  };
  for (const Text &T : Texts) {
    ASSERT_NE(T.Value, nullptr) << T.Name;
    EXPECT_STREQ(T.Value, "") << T.Name;
    EXPECT_EQ(T.Length, 0) << T.Name;
  }
  EXPECT_EQ(GetChassisType(), 0x02);
  EXPECT_EQ(GetModelFlag(), 0);
}

TEST(InventoryCache, AFullRunFillsTheCacheThatTheNextLoadClears) {
  sim::RunResult Result = testing_support::RunMachineText(fru_machine::Machine(fru_machine::Ipmi()));
  EXPECT_SOUND_RUN(Result);
  EXPECT_STREQ(GetProductName(), "KORAVELINE 2800E");
  EXPECT_EQ(GetProductNameLength(), 16);
  EXPECT_STREQ(GetBoardSerialNumber(0), "SB0");
  EXPECT_EQ(GetChassisType(), 0x17);
  sim::RunOptions LoadOnly;
  LoadOnly.Signals = 0;
  testing_support::RunMachineText("{}", LoadOnly);
  EXPECT_STREQ(GetProductName(), "");
  EXPECT_EQ(GetChassisType(), 0x02);
}

TEST(FruStrLen, CountsUpToTheNulAndNeverWraps) {
  const std::string Long(300, 'x');
  struct Case {
    const char *Name;
    const CHAR8 *Text;
    UINT8 Expected;
  };
  const std::string SixtyThree(63, 'y');
  const Case Cases[] = {
      {"empty", "", 0},
      {"three", "abc", 3},
      {"cut at a NUL", "ab\0cd", 2},
      {"63", SixtyThree.c_str(), 63},
      {"300 characters saturate at 255, not 44", Long.c_str(), 255},
      {"null", nullptr, 0},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(FruStrLen(C.Text), C.Expected) << C.Name;
  }
}

}  // namespace
