// SPDX-License-Identifier: BSD-2-Clause-Patent
// The entry and the ReadyToBoot notification, run in the simulated firmware.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::RunMachineText;
using testing_support::StructuresOfType;
using testing_support::TypesInOrder;

constexpr uint32_t mInfoAndErrors = 0x80000044;

size_t Count(const std::vector<uint8_t> &Types, uint8_t Type) { return std::count(Types.begin(), Types.end(), Type); }

TEST(Sequence, AddsTheFixedStructuresInOrder) {
  sim::RunResult Result = RunMachineText(R"({"ipmi": {}})");
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Result.EntryStatus, EFI_SUCCESS);
  std::vector<uint8_t> Types = TypesInOrder(Result);
  EXPECT_EQ(Count(Types, 8), 21u);
  EXPECT_EQ(Count(Types, 32), 1u);
  EXPECT_EQ(Count(Types, 38), 1u);
  auto LastType8 = std::find(Types.rbegin(), Types.rend(), 8).base();
  auto Type32 = std::find(Types.begin(), Types.end(), 32);
  auto Type38 = std::find(Types.begin(), Types.end(), 38);
  EXPECT_LT(LastType8 - Types.begin(), Type32 - Types.begin() + 1) << "Type 32 comes after the port connectors";
  EXPECT_LT(Type32, Type38);
}

TEST(Sequence, ReadyToBootSignalledTwiceAddsTheStructuresOnce) {
  sim::RunResult Once = RunMachineText(R"({"ipmi": {}})");
  sim::RunOptions Twice;
  Twice.Signals = 2;
  sim::RunResult Result = RunMachineText(R"({"ipmi": {}})", Twice);
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Result.Table.size(), Once.Table.size());
  EXPECT_EQ(Result.Counters.SmbiosAdd, Once.Counters.SmbiosAdd);
}

TEST(Sequence, NothingHappensBeforeReadyToBoot) {
  sim::RunOptions Options;
  Options.Signals = 0;
  Options.DebugMask = mInfoAndErrors;
  sim::RunResult Result = RunMachineText(R"({"ipmi": {"device_id": "1C 01 00"}})", Options);
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Result.EntryStatus, EFI_SUCCESS);
  EXPECT_TRUE(Result.Table.empty());
  EXPECT_TRUE(Result.BmcCalls.empty());
  EXPECT_EQ(Result.Serial, "");
}

TEST(Sequence, AMissingProtocolAddsNothingAtAll) {
  struct Case {
    const char *Machine;
    const char *Line;
  };
  const Case Cases[] = {
      {R"({"smbios_protocol": false, "ipmi": {}})", "E:SmbiosPlatformEntryPoint: Can't locate SmbiosProtocol.\n"},
      {R"({})", "E:SmbiosPlatformEntryPoint: Can't locate IpmiProtocol.\n"},
      {R"({"ipmi": null, "pci": {"root_bridges": [{"bus_ranges": [[0, 255]]}]}})",
       "E:SmbiosPlatformEntryPoint: Can't locate IpmiProtocol.\n"},
  };
  for (const Case &C : Cases) {
    sim::RunResult Result = RunMachineText(C.Machine);
    EXPECT_SOUND_RUN(Result);
    EXPECT_TRUE(Result.Table.empty()) << C.Machine;
    EXPECT_EQ(Result.Counters.SmbiosAdd, 0u) << C.Machine;
    EXPECT_TRUE(Result.BmcCalls.empty()) << C.Machine;
    EXPECT_EQ(Result.Serial, C.Line) << C.Machine;
  }
}

TEST(Sequence, RefusesFirmwareOlderThanUefi2) {
  sim::RunOptions Options;
  Options.DebugMask = mInfoAndErrors;
  sim::RunResult Old = RunMachineText(R"({"uefi_revision": "0x0001000A", "ipmi": {}})", Options);
  EXPECT_SOUND_RUN(Old);
  EXPECT_EQ(Old.EntryStatus, EFI_INCOMPATIBLE_VERSION);
  EXPECT_TRUE(Old.Table.empty());
  EXPECT_EQ(Old.Serial, "") << "nothing, not even the library start-up, runs";

  sim::RunResult Exact = RunMachineText(R"({"uefi_revision": "0x00020000", "ipmi": {}})", Options);
  EXPECT_EQ(Exact.EntryStatus, EFI_SUCCESS);
  EXPECT_FALSE(Exact.Table.empty());
}

TEST(Sequence, AFailingBuilderIsLoggedAndTheSequenceGoesOn) {
  struct Case {
    uint8_t Type;
    const char *Line;
  };
  const Case Cases[] = {
      {8, "E:Could not install SMBIOS Type 8\nE:SmbiosPlatformEntryPoint: Can't install PortConnectorInfoType8.\n"},
      {32, "E:SmbiosPlatformEntryPoint: Can't install SystemBootInfoType32.\n"},
      {38, "E:SmbiosPlatformEntryPoint: Can't install IpmiDeviceInfoType38.\n"},
  };
  sim::RunResult Clean = RunMachineText(R"({"ipmi": {}})");
  for (const Case &C : Cases) {
    std::string Machine =
        R"({"ipmi": {}, "faults": {"smbios_add": [{"type": )" + std::to_string(C.Type) + R"(, "nth": 1}]}})";
    sim::RunResult Result = RunMachineText(Machine);
    EXPECT_SOUND_RUN(Result);
    EXPECT_THAT(Result.Serial, HasSubstr(C.Line)) << int(C.Type);
    std::vector<uint8_t> Types = TypesInOrder(Result);
    EXPECT_EQ(Count(Types, C.Type), 0u);
    for (uint8_t Other : {8, 32, 38}) {
      if (Other != C.Type) {
        EXPECT_EQ(Count(Types, Other), Count(TypesInOrder(Clean), Other))
            << "Type " << int(Other) << " after a failing Type " << int(C.Type);
      }
    }
  }
}

TEST(Sequence, AddFailingAtPortRowFiveKeepsRowsOneToFour) {
  sim::RunResult Result = RunMachineText(R"({"ipmi": {}, "faults": {"smbios_add": [{"type": 8, "nth": 5}]}})");
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Ports = StructuresOfType(Result, 8);
  ASSERT_EQ(Ports.size(), 4u);
  EXPECT_EQ(Ports[3].String(2), "USB#3");
  const std::string Message = "E:Could not install SMBIOS Type 8\n";
  EXPECT_EQ(Result.Serial.find(Message), Result.Serial.rfind(Message)) << "one error line for the failing row";
  EXPECT_EQ(StructuresOfType(Result, 32).size(), 1u);
  EXPECT_EQ(StructuresOfType(Result, 38).size(), 1u);
}

TEST(Sequence, DebugMaskChoosesWhatReachesTheSerialPort) {
  const char *Machine = R"({"ipmi": {}, "faults": {"smbios_add": [{"type": 32, "nth": 1}]}})";
  sim::RunResult AsBuilt = RunMachineText(Machine);
  EXPECT_THAT(AsBuilt.Serial, HasSubstr("E:SmbiosPlatformEntryPoint: Can't install SystemBootInfoType32.\n"));
  EXPECT_THAT(AsBuilt.Serial, Not(HasSubstr("Port Connector Information")));

  sim::RunOptions Verbose;
  Verbose.DebugMask = mInfoAndErrors;
  sim::RunResult WithInfo = RunMachineText(Machine, Verbose);
  EXPECT_SOUND_RUN(WithInfo);
  EXPECT_EQ(WithInfo.Serial.rfind("SmbiosPlatformEntryPoint: Install Smbios Types.\n", 0), 0u)
      << "the first line, with no E: before an info message";
  EXPECT_THAT(WithInfo.Serial, HasSubstr("\nPort Connector Information\n"));
  EXPECT_THAT(WithInfo.Serial, HasSubstr("\nSystem Boot Information\n"));
  EXPECT_THAT(WithInfo.Serial, HasSubstr("\nIpmi Device Infomation\n"));

  sim::RunOptions Silent;
  Silent.DebugMask = 0;
  EXPECT_EQ(RunMachineText(Machine, Silent).Serial, "");
}

TEST(FixedStructures, Type32AndType38AreExactlyTheirBytes) {
  sim::RunResult Result =
      RunMachineText(R"({"ipmi": {"device_id": "1C 01 00 20 81 05 21 02 BF A2 02 00 00 00 00 00 00 00"}})");
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Boot = StructuresOfType(Result, 32);
  std::vector<smbios::Structure> Ipmi = StructuresOfType(Result, 38);
  ASSERT_EQ(Boot.size(), 1u);
  ASSERT_EQ(Ipmi.size(), 1u);
  EXPECT_EQ(testing_support::WithoutHandle(Boot[0]),
            testing_support::HexBytes("20 0B 0000 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(testing_support::WithoutHandle(Ipmi[0]),
            testing_support::HexBytes("26 12 0000 01 20 20 FF 01 0E 00 00 00 00 00 00 09 03 00 00"));
}

TEST(PortConnectors, TheBuiltInTableGivesTwentyOneStructures) {
  sim::RunResult Result = RunMachineText(R"({"ipmi": {}})");
  std::vector<smbios::Structure> Ports = StructuresOfType(Result, 8);
  ASSERT_EQ(Ports.size(), 21u);
  struct Row {
    size_t Index;
    const char *Bytes;
  };
  const Row Rows[] = {
      {0, "08 09 0000 01 00 02 12 10 'PCH' 00 'USB#0' 00 00"},
      {4, "08 09 0000 01 00 02 07 1C 'Matrox' 00 'Front VGA' 00 00"},
      {20, "08 09 0000 01 00 02 0B 1F 'JLX540AT2' 00 'IOU#3-10GbE#1' 00 00"},
  };
  for (const Row &R : Rows) {
    // Build the expected bytes: hex pairs with quoted texts.
    std::vector<uint8_t> Expected;
    std::string Text = R.Bytes;
    for (size_t I = 0; I < Text.size();) {
      if (Text[I] == ' ') {
        I++;
      } else if (Text[I] == '\'') {
        size_t End = Text.find('\'', I + 1);
        Expected.insert(Expected.end(), Text.begin() + I + 1, Text.begin() + End);
        I = End + 1;
      } else {
        size_t End = Text.find_first_of(" '", I);
        std::vector<uint8_t> Part = testing_support::HexBytes(Text.substr(I, End - I));
        Expected.insert(Expected.end(), Part.begin(), Part.end());
        I = End == std::string::npos ? Text.size() : End;
      }
    }
    EXPECT_EQ(testing_support::WithoutHandle(Ports[R.Index]), Expected) << "row " << R.Index + 1;
  }
}

}  // namespace
