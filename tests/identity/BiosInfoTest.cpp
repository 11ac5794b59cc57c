// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 0, the OEM-branding test and the build-date conversion.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/identity/Identity.h"
#include "tests/inventory/FruMachine.h"

namespace {

using namespace fru_machine;
using testing_support::HexBytes;
using testing_support::WithoutHandle;

Json WithModelFlag(int Flag) {
  Json Bmc = Ipmi();
  Area(Bmc, "internal_use")["model_flag"] = Flag;
  return Bmc;
}

// The model flag switches the vendor strings of Types 0 to 3 and the BIOS
// version of Type 0; nothing else.
TEST(BiosInfo, ModelFlagsInside0x10To0x1FGiveTheOemStrings) {
  struct Case {
    int Flag;
    bool Oem;
  };
  const Case Cases[] = {{0x00, false}, {0x0F, false}, {0x10, true}, {0x15, true},
                        {0x1F, true},  {0x20, false}, {0xFF, false}};
  for (const Case &C : Cases) {
    sim::RunResult Result = RunIpmi(WithModelFlag(C.Flag));
    EXPECT_SOUND_RUN(Result);
    smbios::Structure Bios = Only(Result, 0);
    EXPECT_EQ(Bios.String(1), C.Oem ? "Tarvo Systems, Inc." : "VORNTEK") << C.Flag;
    EXPECT_EQ(Bios.String(2), C.Oem ? "BIOS Version 01.40" : "KORAVELINE 2000 Series BIOS Version 01.40") << C.Flag;
    EXPECT_EQ(Only(Result, 1).String(1), C.Oem ? "Tarvo Systems, Inc." : "VORNTEK") << C.Flag;
    EXPECT_EQ(Only(Result, 2).String(1), C.Oem ? "Tarvo Systems, Inc." : "VORNTEK") << C.Flag;
    EXPECT_EQ(Only(Result, 3).String(1), C.Oem ? "Tarvo Systems, Inc." : "VORNTEK") << C.Flag;
    EXPECT_EQ(Only(Result, 2).String(2), "SB-2800") << "the board product is no vendor string";
  }
}

TEST(BiosInfo, IsExactlyItsBytes) {
  sim::RunResult Result = RunIpmi(Ipmi());
  EXPECT_SOUND_RUN(Result);
  std::vector<uint8_t> Expected = HexBytes("00 18 0000 01 02 00F0 03 FF 80 98 09 10 00 00 00 00 03 0D 01 28 05 21");
  for (const char *Text : {"VORNTEK", "KORAVELINE 2000 Series BIOS Version 01.40", "03/05/2018"}) {
    Expected.insert(Expected.end(), Text, Text + std::strlen(Text));
    Expected.push_back(0);
  }
  Expected.push_back(0);
  EXPECT_EQ(WithoutHandle(Only(Result, 0)), Expected);
}

// Get Device ID: the auxiliary firmware revision's first two bytes, only
// from a whole, successful answer.
TEST(BiosInfo, EmbeddedControllerReleaseComesFromAWholeGetDeviceIdAnswer) {
  struct Case {
    const char *Name;
    Json DeviceId;  // null: no answer
    uint8_t Major, Minor;
  };
  const Case Cases[] = {
      {"18 bytes, completion 0", "1C 01 00 20 81 01 40 02 BF A2 02 00 0C 01 05 21 00 00", 0x05, 0x21},
      {"completion 0xC1", "1C 01 C1 20 81 01 40 02 BF A2 02 00 0C 01 05 21 00 00", 0xFF, 0xFF},
      {"17 bytes", "1C 01 00 20 81 01 40 02 BF A2 02 00 0C 01 05 21 00", 0xFF, 0xFF},
      {"19 bytes", "1C 01 00 20 81 01 40 02 BF A2 02 00 0C 01 05 21 00 00 00", 0xFF, 0xFF},
      {"no auxiliary revision (14 bytes, as QEMU's BMC)", "1C 01 00 20 81 01 40 02 BF A2 02 00 0C 01", 0xFF, 0xFF},
      {"no answer", nullptr, 0xFF, 0xFF},
  };
  for (const Case &C : Cases) {
    Json Bmc = Ipmi();
    if (C.DeviceId.is_null()) {
      Bmc.erase("device_id");
    } else {
      Bmc["device_id"] = C.DeviceId;
    }
    sim::RunResult Result = RunIpmi(Bmc);
    EXPECT_SOUND_RUN(Result);
    smbios::Structure Bios = Only(Result, 0);
    EXPECT_EQ(ByteAt(Bios, 0x16), C.Major) << C.Name;
    EXPECT_EQ(ByteAt(Bios, 0x17), C.Minor) << C.Name;
    EXPECT_EQ(ByteAt(Bios, 0x14), 0x01) << C.Name;
    EXPECT_EQ(ByteAt(Bios, 0x15), 0x28) << C.Name;
    std::vector<sim::BmcCall> Sent = CallsOf(Result, "SendCommand");
    ASSERT_FALSE(Sent.empty()) << C.Name;
    EXPECT_EQ(Sent[0].Data, HexBytes("18 01")) << C.Name;
    EXPECT_EQ(Arg(Sent[0], "response_length"), 18) << C.Name;
  }
}

TEST(BiosInfo, ConvertBuildDateGivesMonthDayYear) {
  struct Case {
    const char *Date;
    const char *Expected;
  };
  const Case Cases[] = {
      {"Mar  5 2018", "03/05/2018"},
      {"Nov 30 2017", "11/30/2017"},
      {"Jan  9 2018", "01/09/2018"},
      {"Dec 25 2019", "12/25/2019"},
      {"Jan 31 2000", "01/31/2000"},
      // Not of the form: whatever cannot be read is given as zeros, and the
      // result keeps its ten characters.
      {"Foo 12 2018", "00/12/2018"},
      {"mar  5 2018", "00/05/2018"},
      {"Mar  5 18", "03/05/0000"},
      {"Mar", "03/00/0000"},
      {"", "00/00/0000"},
  };
  for (const Case &C : Cases) {
    CHAR8 Out[SMBIOS_RELEASE_DATE_SIZE + 4];
    std::memset(Out, 'X', sizeof(Out));
    ConvertBuildDate(C.Date, Out);
    EXPECT_STREQ(Out, C.Expected) << '"' << C.Date << '"';
    EXPECT_EQ(Out[SMBIOS_RELEASE_DATE_SIZE], 'X') << "nothing past the 11 bytes";
  }
}

}  // namespace
