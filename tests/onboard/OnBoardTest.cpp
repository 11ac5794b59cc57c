// SPDX-License-Identifier: BSD-2-Clause-Patent
// On-board devices (Types 10 and 41): the kind tables, the records and the
// walk below the root bridges, on machines that show each rule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "driver/onboard/OnBoard.h"
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "machine/Machine.h"
#include "sim/Firmware.h"
#include "tests/support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::HexBytes;
using testing_support::RunMachineText;
using testing_support::StructuresOfType;
using testing_support::TypesInOrder;
using testing_support::WithoutHandle;

// What one Type 10 + Type 41 pair says.
struct Device {
  std::string Description;
  std::string Designation;
  uint8_t Type = 0, Instance = 0;
  uint16_t Segment = 0;
  uint8_t Bus = 0, DevFn = 0;
  bool operator==(const Device &) const = default;
};

void PrintTo(const Device &D, std::ostream *Out) {
  *Out << D.Description << "/" << D.Designation << " type 0x" << std::hex << int(D.Type) << " #" << std::dec
       << int(D.Instance) << " at " << std::hex << D.Segment << ":" << int(D.Bus) << ":" << int(D.DevFn);
}

// Type 10 and 41 structures in order, paired; a Type 10 without its Type 41 fails the test.
std::vector<Device> DevicesOf(const sim::RunResult &Result) {
  std::vector<Device> Devices;
  const smbios::Structure *Pending = nullptr;
  std::vector<smbios::Structure> All = testing_support::TableOf(Result).Structures;
  for (const smbios::Structure &S : All) {
    if (S.Type() == 10) {
      EXPECT_EQ(Pending, nullptr) << "a Type 10 without its Type 41";
      Pending = &S;
    } else if (S.Type() == 41) {
      EXPECT_NE(Pending, nullptr) << "a Type 41 without its Type 10";
      if (Pending == nullptr || S.Bytes.size() < 0x0B) {
        continue;
      }
      Device D;
      D.Description = Pending->String(Pending->Bytes[5]);
      D.Designation = S.String(S.Bytes[4]);
      D.Type = S.Bytes[5];
      EXPECT_EQ(Pending->Bytes[4], D.Type);
      D.Instance = S.Bytes[6];
      D.Segment = static_cast<uint16_t>(S.Bytes[7] | (S.Bytes[8] << 8));
      D.Bus = S.Bytes[9];
      D.DevFn = S.Bytes[10];
      Devices.push_back(D);
      Pending = nullptr;
    }
  }
  return Devices;
}

const Device mSuperIo{"SMsC SuperI/O", "PILOTIII(SMsC SuperI/O)", 0x81, 1, 0xFFFF, 0xFF, 0xFF};
const Device mIpmi{"IPMI OVAN", "PILOTIII(IPMI OVAN)", 0x81, 2, 0xFFFF, 0xFF, 0xFF};

Device I350(uint8_t Instance, uint8_t Bus, uint8_t DevFn, uint16_t Segment = 0) {
  return {"Intel I350", "GbE", 0x85, Instance, Segment, Bus, DevFn};
}

// Machine text with one root bridge holding the given functions.
std::string Machine(const std::string &Functions, const std::string &BusRanges = "[[0, 255]]",
                    const std::string &Faults = "{}") {
  return R"({"ipmi": {}, "faults": )" + Faults + R"(, "pci": {"root_bridges": [{"bus_ranges": )" + BusRanges +
         R"(, "functions": [)" + Functions + "]}]}}";
}

std::string RootPort(const char *Bdf, int Secondary, bool Slot) {
  return std::string(R"({"bdf": ")") + Bdf +
         R"(", "vendor": "0x8086", "device": "0x0E02", "bridge": {"secondary_bus": )" + std::to_string(Secondary) +
         R"(}, "pcie": {"slot_implemented": )" + (Slot ? "true" : "false") + "}}";
}

std::string Endpoint(const char *Bdf, const char *Vendor, const char *DeviceId, const char *Class,
                     const std::string &Extra = "") {
  return std::string(R"({"bdf": ")") + Bdf + R"(", "vendor": ")" + Vendor + R"(", "device": ")" + DeviceId +
         R"(", "class": ")" + Class + "\"" + Extra + "}";
}

std::vector<Device> Scan(const std::string &Text, sim::RunResult *Out = nullptr) {
  sim::RunResult Result = RunMachineText(Text);
  EXPECT_SOUND_RUN(Result);
  if (Out != nullptr) {
    *Out = Result;
  }
  return DevicesOf(Result);
}

TEST(OnBoardKinds, ClassifierPrefersTheIdTableThenTheClass) {
  struct Case {
    uint16_t Vendor, DeviceId;
    uint8_t Base, Sub;
    INT32 Kind;
  };
  const Case Cases[] = {
      {0x102B, 0x0522, 0x03, 0x00, 2},  {0x8086, 0x1521, 0x02, 0x00, 3},  {0x8086, 0x1528, 0x01, 0x06, 4},
      {0x8086, 0x10D3, 0x02, 0x00, 6},  {0x102B, 0x0532, 0x03, 0x80, 5},  {0x1234, 0x0001, 0x03, 0x00, 5},
      {0x1234, 0x0001, 0x01, 0x05, 7},  {0x1234, 0x0001, 0x01, 0x01, 8},  {0x1234, 0x0001, 0x01, 0x06, 8},
      {0x1234, 0x0001, 0x01, 0x00, 9},  {0x1234, 0x0001, 0x01, 0x07, 9},  {0x1234, 0x0001, 0x02, 0x01, 10},
      {0x1234, 0x0001, 0x04, 0x01, 11}, {0x1234, 0x0001, 0x04, 0x00, 12}, {0x1234, 0x0001, 0x01, 0x04, 13},
      {0x1234, 0x0001, 0x01, 0x08, 14}, {0x1234, 0x0001, 0x04, 0x03, 14}, {0x1234, 0x0001, 0x02, 0x80, 14},
      {0x1234, 0x0001, 0x06, 0x04, 14}, {0xFFFF, 0xFFFF, 0x02, 0x00, 6},  {0x1234, 0x0001, 0x00, 0x00, 14},
  };
  for (const Case &C : Cases) {
    UINT8 Header[16] = {};
    Header[0] = static_cast<UINT8>(C.Vendor);
    Header[1] = static_cast<UINT8>(C.Vendor >> 8);
    Header[2] = static_cast<UINT8>(C.DeviceId);
    Header[3] = static_cast<UINT8>(C.DeviceId >> 8);
    Header[0x09] = 0x5A;  // the programming interface plays no part
    Header[0x0A] = C.Sub;
    Header[0x0B] = C.Base;
    EXPECT_EQ(GetOnBoardDeviceKind(Header), C.Kind)
        << std::hex << C.Vendor << ":" << C.DeviceId << " class " << int(C.Base) << "/" << int(C.Sub);
  }
  EXPECT_EQ(GetOnBoardDeviceKind(nullptr), 14);
}

class OnBoardRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Platform.LoadAndStartDriver(), EFI_SUCCESS);
    VOID *Interface = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Smbios = static_cast<EFI_SMBIOS_PROTOCOL *>(Interface);
  }
  void TearDown() override {
    Platform.FinishRun();
    EXPECT_TRUE(Platform.Violations().empty()) << ::testing::PrintToString(Platform.Violations());
  }
  sim::Config MachineConfig;
  sim::Firmware Platform{MachineConfig};
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
};

TEST_F(OnBoardRecords, ThePairOfOneDeviceByteForByte) {
  SetOnBoardSmbiosProtocol(Smbios);
  ASSERT_EQ(InstallOnBoardDevice(ONBOARD_DEVICE_KIND_BMC_VIDEO, 0x0001, 0x05, 31, 7), EFI_SUCCESS);
  ASSERT_EQ(InstallOnBoardDevice(ONBOARD_DEVICE_KIND_PATA, 0, 0x80, 3, 2), EFI_SUCCESS);
  ASSERT_EQ(Platform.Table().size(), 4u);
  auto Bytes = [this](size_t Index) { return WithoutHandle(smbios::Structure{Platform.Table()[Index].Data}); };
  EXPECT_EQ(Bytes(0), HexBytes("0A 06 00 00 83 01 4D 41 54 52 4F 58 00 00"));
  EXPECT_EQ(Bytes(1),
            HexBytes("29 0B 00 00 01 83 01 01 00 05 FF 50 49 4C 4F 54 49 49 49 28 4D 41 54 52 4F 58 29 00 00"));
  EXPECT_EQ(Bytes(2), HexBytes("0A 06 00 00 88 01 50 41 54 41 00 00")) << "12 bytes in all";
  EXPECT_EQ(Bytes(3), HexBytes("29 0B 00 00 01 88 01 00 00 80 1A 50 41 54 41 00 00"));
}

TEST_F(OnBoardRecords, OutOfRangeArgumentsAddNothing) {
  SetOnBoardSmbiosProtocol(Smbios);
  struct Case {
    INT32 Kind;
    UINT8 Device, Function;
  };
  for (const Case &C : {Case{14, 0, 0}, Case{-1, 0, 0}, Case{15, 0, 0}, Case{3, 32, 0}, Case{3, 0, 8}}) {
    EXPECT_EQ(InstallOnBoardDevice(static_cast<ONBOARD_DEVICE_KIND>(C.Kind), 0, 1, C.Device, C.Function),
              EFI_INVALID_PARAMETER)
        << C.Kind;
  }
  SetOnBoardSmbiosProtocol(nullptr);
  EXPECT_EQ(InstallOnBoardDevice(ONBOARD_DEVICE_KIND_I350, 0, 1, 0, 0), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Platform.Table().empty());
  EXPECT_EQ(Platform.Serial(), "");
}

TEST_F(OnBoardRecords, NoSmbiosProtocolIsAnInvalidParameter) {
  EXPECT_EQ(InstallOnBoardDevicesType10and41(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Platform.Serial(), "E:Invalid parameter.Could not install SMBIOS Type 10,41\n");
  EXPECT_TRUE(Platform.Table().empty());
}

TEST(OnBoardScan, TheFixedDevicesComeFirstEvenWithoutRootBridges) {
  sim::RunResult Result;
  EXPECT_EQ(Scan(R"({"ipmi": {}})", &Result), (std::vector<Device>{mSuperIo, mIpmi}));
  EXPECT_THAT(Result.Serial, HasSubstr("E:LocateHandleBuffer failed.Could not install SMBIOS Type 10,41\n"
                                       "E:SmbiosPlatformEntryPoint: Can't install OnBoardDevicesType10and41.\n"));
}

TEST(OnBoardScan, WhatTheWalkRecords) {
  struct Case {
    const char *What;
    std::string Machine;
    std::vector<Device> Found;  // after the two fixed devices
  };
  const std::string Nic0 = Endpoint("02:00.0", "0x8086", "0x1521", "0x020000");
  const std::string Nic1 = Endpoint("02:00.1", "0x8086", "0x1521", "0x020000");
  const Case Cases[] = {
      {"a controller on bus 0 only", Machine(Endpoint("00:1f.2", "0x8086", "0x1D02", "0x010601")), {}},
      {"two ports behind a root port without a slot",
       Machine(RootPort("00:01.0", 2, false) + "," + Nic0 + "," + Nic1),
       {I350(1, 2, 0x00), I350(2, 2, 0x01)}},
      {"the same in a slot", Machine(RootPort("00:01.0", 2, true) + "," + Nic0 + "," + Nic1), {}},
      {"a conventional PCI bridge",
       Machine(R"({"bdf": "00:1e.0", "vendor": "0x8086", "device": "0x244E", "bridge": {"secondary_bus": 2}},)" + Nic0),
       {}},
      {"a PCI Express-to-PCI bridge with video behind it",
       Machine(RootPort("00:1c.0", 1, false) +
               R"(, {"bdf": "01:00.0", "vendor": "0x1A03", "device": "0x1150", "bridge": {"secondary_bus": 2},
                     "pcie": {"port_type": "pcie_to_pci"}},)" +
               Endpoint("02:00.0", "0x102B", "0x0522", "0x030000")),
       {{"MATROX", "PILOTIII(MATROX)", 0x83, 1, 0, 2, 0x00}}},
      {"a CardBus bridge is neither recorded nor descended",
       Machine(Endpoint("00:1e.0", "0x104C", "0xAC56", "0x060700", R"(, "header_type": 2)") + "," + Nic0 + "," +
               Endpoint("01:00.0", "0x104C", "0xAC56", "0x060700",
                        R"(, "header_type": 2, "bridge": {"secondary_bus": 2})")),
       {}},
      {"single-function device 0 stops after function 0",
       Machine(Endpoint("05:00.0", "0x8086", "0x1521", "0x020000", R"(, "multi_function": false)") + "," +
                   Endpoint("05:00.1", "0x8086", "0x1521", "0x020000"),
               "[[5, 5]]"),
       {I350(1, 5, 0x00)}},
      {"multi-function device 0 has the rest probed",
       Machine(Endpoint("05:00.0", "0x8086", "0x1521", "0x020000") + "," +
                   Endpoint("05:00.3", "0x8086", "0x1521", "0x020000") + "," +
                   Endpoint("05:00.7", "0x8086", "0x1521", "0x020000"),
               "[[5, 5]]"),
       {I350(1, 5, 0x00), I350(2, 5, 0x03), I350(3, 5, 0x07)}},
      {"a device without function 0 is skipped",
       Machine(Endpoint("05:01.1", "0x8086", "0x1521", "0x020000"), "[[5, 5]]"),
       {}},
      {"an endpoint with a PCI Express capability is recorded",
       Machine(Endpoint("05:02.0", "0x8086", "0x1528", "0x010601", R"(, "pcie": {"slot_implemented": true})"),
               "[[5, 5]]"),
       {{"Intel X540", "10GbE", 0x85, 1, 0, 5, 0x10}}},
      {"two bus ranges, each scanned from its first bus",
       Machine(Endpoint("00:05.0", "0x8086", "0x1521", "0x020000") + "," +
                   Endpoint("80:05.0", "0x8086", "0x1521", "0x020000") + "," +
                   Endpoint("81:00.0", "0x8086", "0x1521", "0x020000"),
               "[[0, 127], [128, 255]]"),
       {I350(1, 0x80, 0x28)}},
      {"instances per device type across kinds",
       Machine(Endpoint("05:00.0", "0x8086", "0x1521", "0x020000") + "," +
                   Endpoint("05:01.0", "0x8086", "0x1528", "0x020000") + "," +
                   Endpoint("05:02.0", "0x8086", "0x10D3", "0x020000") + "," +
                   Endpoint("05:03.0", "0x10DE", "0x1DB6", "0x030000") + "," +
                   Endpoint("05:04.0", "0x102B", "0x0522", "0x030000") + "," +
                   Endpoint("05:05.0", "0x1234", "0x0001", "0x010400") + "," +
                   Endpoint("05:06.0", "0x1234", "0x0002", "0x010700"),
               "[[5, 5]]"),
       {I350(1, 5, 0x00),
        {"Intel X540", "10GbE", 0x85, 2, 0, 5, 0x08},
        {"Ethernet", "Ethernet", 0x85, 3, 0, 5, 0x10},
        {"VGA", "VGA", 0x83, 1, 0, 5, 0x18},
        {"MATROX", "PILOTIII(MATROX)", 0x83, 2, 0, 5, 0x20},
        {"Raid", "Raid", 0x8A, 1, 0, 5, 0x28},
        {"SAS", "SAS", 0x8A, 2, 0, 5, 0x30}}},
  };
  for (const Case &C : Cases) {
    std::vector<Device> Expected{mSuperIo, mIpmi};
    Expected.insert(Expected.end(), C.Found.begin(), C.Found.end());
    sim::RunResult Result;
    EXPECT_EQ(Scan(C.Machine, &Result), Expected) << C.What;
    EXPECT_THAT(Result.Serial, Not(HasSubstr("10,41"))) << C.What;
  }
}

TEST(OnBoardScan, EveryRootBridgeWithItsSegmentInOrder) {
  sim::RunResult Result;
  std::vector<Device> Devices = Scan(R"({"ipmi": {}, "pci": {"root_bridges": [
    {"segment": 2, "bus_ranges": [[64, 127]], "functions": [
      {"bdf": "40:00.0", "vendor": "0x8086", "device": "0x1521", "class": "0x020000"}]},
    {"segment": 0, "bus_ranges": [[1, 63]], "functions": [
      {"bdf": "01:00.0", "vendor": "0x8086", "device": "0x1521", "class": "0x020000"}]}]}})",
                                     &Result);
  EXPECT_EQ(Devices, (std::vector<Device>{mSuperIo, mIpmi, I350(1, 0x40, 0, 2), I350(2, 0x01, 0, 0)}));
}

// Configuration space that would lead the walk astray.
TEST(OnBoardScan, HostileHierarchiesEnd) {
  struct Case {
    const char *What;
    std::string Machine;
    std::vector<Device> Found;
  };
  auto Bridge = [](const char *Bdf, int Secondary) { return RootPort(Bdf, Secondary, false); };
  // Root ports on buses 0 to 254, each leading one bus further down, and one
  // on bus 255 leading back to bus 0: the walk nests through every bus.
  std::string Chain;
  for (int Bus = 1; Bus <= 255; Bus++) {
    char Bdf[16];
    std::snprintf(Bdf, sizeof(Bdf), "%02x:00.0", Bus);
    Chain += Bridge(Bdf, (Bus + 1) % 256) + ",";
  }
  Chain += Bridge("00:01.0", 1) + "," + Endpoint("ff:01.0", "0x8086", "0x1521", "0x020000") + "," +
           Endpoint("10:01.0", "0x8086", "0x1521", "0x020000");
  const Case Cases[] = {
      {"a bridge whose secondary bus is its own",
       Machine(Bridge("03:00.0", 3) + "," + Endpoint("03:01.0", "0x8086", "0x1521", "0x020000"), "[[3, 3]]"),
       {I350(1, 3, 0x08)}},
      {"a bridge leading back to an ancestor's bus",
       Machine(Bridge("00:01.0", 1) + "," + Bridge("01:00.0", 2) + "," + Bridge("02:00.0", 0) + "," +
               Endpoint("02:01.0", "0x8086", "0x1521", "0x020000")),
       {I350(1, 2, 0x08)}},
      {"two bridges claiming the same bus",
       Machine(Bridge("00:01.0", 4) + "," + Bridge("00:02.0", 4) + "," +
               Endpoint("04:00.0", "0x8086", "0x1521", "0x020000")),
       {I350(1, 4, 0x00)}},
      {"a capability loop longer than one step",
       Machine(R"({"bdf": "00:01.0", "config": ")"
               "86 80 02 0e 06 00 10 00 00 00 04 06 10 00 01 00  00 00 00 00 00 00 00 00 00 02 02 00 00 00 00 00"
               "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00"
               "01 48 03 c8 00 00 00 00 05 4c 00 00 0d 40 00 00"
               R"("},)" +
               Endpoint("02:00.0", "0x8086", "0x1521", "0x020000")),
       {}},
      {"a chain of bridges through all 256 buses", Machine(Chain), {I350(1, 0xFF, 0x08), I350(2, 0x10, 0x08)}},
      {"a port naming the first bus of the root bridge's second range",
       Machine(Bridge("00:01.0", 0x80) + "," + Endpoint("80:00.0", "0x8086", "0x1521", "0x020000"),
               "[[0, 127], [128, 255]]"),
       {I350(1, 0x80, 0x00)}},
      {"ports in both ranges naming one bus",
       Machine(Bridge("00:01.0", 5) + "," + Bridge("80:01.0", 5) + "," +
                   Endpoint("05:00.0", "0x8086", "0x1521", "0x020000"),
               "[[0, 127], [128, 255]]"),
       {I350(1, 5, 0x00)}},
      {"a root bridge listing one range twice",
       Machine(Endpoint("05:00.0", "0x8086", "0x1521", "0x020000"), "[[5, 5], [5, 5]]"),
       {I350(1, 5, 0x00)}},
  };
  for (const Case &C : Cases) {
    std::vector<Device> Expected{mSuperIo, mIpmi};
    Expected.insert(Expected.end(), C.Found.begin(), C.Found.end());
    sim::RunResult Result;
    EXPECT_EQ(Scan(C.Machine, &Result), Expected) << C.What;
    EXPECT_THAT(Result.Serial, Not(HasSubstr("10,41"))) << C.What;
  }
}

// A bridge may lead to a bus the root bridge does not decode. The scan follows
// it like any other; the root bridge refuses the read, which ends the scan
// with what was recorded before. With that bus decoded (and empty) the scan
// goes on to the next bridge.
TEST(OnBoardScan, ABridgeLeadingOutsideTheRootBridgesBusesEndsTheScan) {
  struct Case {
    const char *BusRanges;
    std::vector<Device> Found;
    bool Failed;
  };
  const Case Cases[] = {
      {"[[0, 3]]", {I350(1, 1, 0x00)}, true},
      {"[[0, 3], [9, 9]]", {I350(1, 1, 0x00), I350(2, 2, 0x00)}, false},
  };
  const std::string Functions =
      RootPort("00:01.0", 1, false) + "," + RootPort("00:02.0", 9, false) + "," + RootPort("00:03.0", 2, false) + "," +
      Endpoint("01:00.0", "0x8086", "0x1521", "0x020000") + "," + Endpoint("02:00.0", "0x8086", "0x1521", "0x020000");
  for (const Case &C : Cases) {
    std::vector<Device> Expected{mSuperIo, mIpmi};
    Expected.insert(Expected.end(), C.Found.begin(), C.Found.end());
    sim::RunResult Result;
    EXPECT_EQ(Scan(Machine(Functions, C.BusRanges), &Result), Expected) << C.BusRanges;
    const char *Failure =
        "E:Bus scan failed.Could not install SMBIOS Type 10,41\n"
        "E:SmbiosPlatformEntryPoint: Can't install OnBoardDevicesType10and41.\n";
    EXPECT_EQ(Result.Serial.find(Failure) != std::string::npos, C.Failed) << C.BusRanges;
    EXPECT_EQ(StructuresOfType(Result, 32).size(), 1u) << C.BusRanges << ": the sequence goes on";
  }
}

TEST(OnBoardScan, AFailureMidScanEndsItAndKeepsWhatWasAdded) {
  struct Case {
    const char *What;
    std::string Faults;
    size_t Type10s, Type41s;
  };
  const Case Cases[] = {
      // The fixed devices use up the first two adds of each type. A failing
      // Type 41 add leaves its Type 10 in the table. The second root bridge,
      // whose device would be recorded, is never scanned.
      {"the second port's Type 41", R"({"smbios_add": [{"type": 41, "nth": 4}]})", 4, 3},
      {"the second port's Type 10", R"({"smbios_add": [{"type": 10, "nth": 4}]})", 3, 3},
      {"a read of the second port", R"({"pci_read": [{"bdf": "02:00.1", "register": 0}]})", 3, 3},
      {"the root port's bus numbers", R"({"pci_read": [{"bdf": "00:01.0", "register": "0x19"}]})", 2, 2},
      {"the root port's capability pointer", R"({"pci_read": [{"bdf": "00:01.0", "register": "0x34"}]})", 2, 2},
  };
  const std::string Functions =
      RootPort("00:01.0", 2, false) + "," + Endpoint("02:00.0", "0x8086", "0x1521", "0x020000") + "," +
      Endpoint("02:00.1", "0x8086", "0x1521", "0x020000") + "," + Endpoint("02:00.2", "0x8086", "0x1521", "0x020000");
  for (const Case &C : Cases) {
    sim::RunResult Result = RunMachineText(R"({"ipmi": {}, "faults": )" + C.Faults +
                                           R"(, "pci": {"root_bridges": [{"bus_ranges": [[0, 255]], "functions": [)" +
                                           Functions + R"(]}, {"bus_ranges": [[5, 5]], "functions": [)" +
                                           Endpoint("05:00.0", "0x1234", "0x0001", "0x020000") + "]}]}}");
    EXPECT_SOUND_RUN(Result);
    EXPECT_EQ(StructuresOfType(Result, 10).size(), C.Type10s) << C.What;
    EXPECT_EQ(StructuresOfType(Result, 41).size(), C.Type41s) << C.What;
    EXPECT_THAT(Result.Serial, HasSubstr("E:Bus scan failed.Could not install SMBIOS Type 10,41\n"
                                         "E:SmbiosPlatformEntryPoint: Can't install OnBoardDevicesType10and41.\n"))
        << C.What;
    EXPECT_EQ(StructuresOfType(Result, 32).size(), 1u) << "the sequence goes on";
  }
}

// Each structure in a pool buffer of exactly its size (8 bytes and the
// description, 13 and the designation), freed whatever happened. Without the
// Type 10 buffer nothing is added; without the Type 41 buffer the Type 10
// stays and the instance number is not used up.
TEST(OnBoardPool, EachStructureTakesAnExactBufferAndFailsWithoutIt) {
  struct Case {
    const char *What;
    std::vector<uint32_t> PoolFaults;
    std::vector<sim::SmbiosAddFault> AddFaults;
    EFI_STATUS Status;
    std::vector<uint8_t> Types;  // added by the first call
    uint8_t NextInstance;        // of the second call's Type 41
  };
  const Case Cases[] = {
      {"no fault", {}, {}, EFI_SUCCESS, {10, 41}, 2},
      {"no Type 10 buffer", {1}, {}, EFI_OUT_OF_RESOURCES, {}, 1},
      {"no Type 41 buffer", {2}, {}, EFI_OUT_OF_RESOURCES, {10}, 1},
      {"the Type 41 refused", {}, {{41, 1}}, EFI_OUT_OF_RESOURCES, {10}, 2},
  };
  for (const Case &C : Cases) {
    sim::Firmware Platform(sim::Config{.Faults = {C.AddFaults, C.PoolFaults, {}}});
    EFI_SMBIOS_PROTOCOL *Smbios = testing_support::StartDriver(Platform);
    ASSERT_NE(Smbios, nullptr) << C.What;
    ASSERT_TRUE(Platform.PoolRequests().empty());
    SetOnBoardSmbiosProtocol(Smbios);
    EXPECT_EQ(InstallOnBoardDevice(ONBOARD_DEVICE_KIND_I350, 0, 2, 0, 0), C.Status) << C.What;
    std::vector<uint8_t> Types;
    for (const sim::SmbiosRecord &Record : Platform.Table()) {
      Types.push_back(Record.Data.at(0));
    }
    EXPECT_EQ(Types, C.Types) << C.What;
    std::vector<size_t> Sizes = {8 + std::strlen("Intel I350"), 13 + std::strlen("GbE")};
    Sizes.resize(C.Status == EFI_SUCCESS || C.Types.size() == 1 ? 2 : 1);
    EXPECT_EQ(Platform.PoolRequests(), Sizes) << C.What;
    EXPECT_EQ(Platform.LivePoolBlocks(), 0u) << C.What;

    ASSERT_EQ(InstallOnBoardDevice(ONBOARD_DEVICE_KIND_I350, 0, 2, 0, 1), EFI_SUCCESS) << C.What;
    smbios::Structure Last{Platform.Table().back().Data};
    ASSERT_EQ(Last.Type(), 41) << C.What;
    EXPECT_EQ(Last.Bytes.at(6), C.NextInstance) << C.What;
    EXPECT_EQ(Last.Bytes.size(), 13 + std::strlen("GbE")) << C.What;
    Platform.FinishRun();
    EXPECT_TRUE(Platform.Violations().empty()) << C.What << ::testing::PrintToString(Platform.Violations());
  }
}

// A root bridge whose Configuration gives a list the walk must not run past.
struct ShortListRootBridge {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol{};
  std::vector<uint8_t> List;
  static EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources) {
    *Resources = reinterpret_cast<ShortListRootBridge *>(This)->List.data();
    return EFI_SUCCESS;
  }
};

TEST_F(OnBoardRecords, AnUnknownDescriptorEndsTheList) {
  auto Bridge = std::make_unique<ShortListRootBridge>();
  Bridge->Protocol.Configuration = &ShortListRootBridge::Configuration;
  Bridge->List = {0x87, 0x17, 0x00, 0x02};  // a DWORD descriptor, cut short: only its tag may be read
  Platform.InstallProtocol(nullptr, gEfiPciRootBridgeIoProtocolGuid, &Bridge->Protocol);
  EXPECT_EQ(InstallOnBoardDevicesType10and41(Smbios), EFI_SUCCESS);
  sim::RunResult Added;
  Added.Table = Platform.Table();
  EXPECT_EQ(DevicesOf(Added), (std::vector<Device>{mSuperIo, mIpmi}));
}

TEST_F(OnBoardRecords, ARootBridgeWithoutConfigurationEndsTheScan) {
  struct Refusing {
    static EFI_STATUS EFIAPI Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID **) { return EFI_DEVICE_ERROR; }
  };
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Bridge{};
  Bridge.Configuration = &Refusing::Configuration;
  Platform.InstallProtocol(nullptr, gEfiPciRootBridgeIoProtocolGuid, &Bridge);
  EXPECT_EQ(InstallOnBoardDevicesType10and41(Smbios), EFI_DEVICE_ERROR);
  EXPECT_EQ(Platform.Serial(), "E:RootBridge configuration failed.Could not install SMBIOS Type 10,41\n");
  EXPECT_EQ(Platform.Table().size(), 4u) << "the fixed devices stay";
}

TEST(OnBoardScan, TheDefaultMachineRecordsItsOnBoardFunctions) {
  sim::RunResult Result;
  std::vector<Device> Devices = Scan(machine::DefaultMachineText(), &Result);
  ASSERT_EQ(Devices.size(), 2u + 4 * 4 + 1);
  EXPECT_EQ(Devices[0], mSuperIo);
  EXPECT_EQ(Devices[1], mIpmi);
  size_t Ethernet = 0, Video = 0;
  for (size_t Index = 2; Index < Devices.size(); Index++) {
    EXPECT_NE(Devices[Index].Bus, 0) << "nothing on bus 0 is recorded";
    if (Devices[Index].Type == 0x85) {
      EXPECT_EQ(Devices[Index].Instance, ++Ethernet);
    } else {
      EXPECT_EQ(Devices[Index].Description, "MATROX");
      EXPECT_EQ(Devices[Index].Instance, ++Video);
    }
  }
  EXPECT_EQ(Ethernet, 16u);
  EXPECT_EQ(Video, 1u);
  EXPECT_THAT(Result.Serial, Not(HasSubstr("Can't install")));
  std::vector<uint8_t> Types = TypesInOrder(Result);
  auto First = [&Types](uint8_t Type) { return std::find(Types.begin(), Types.end(), Type) - Types.begin(); };
  auto Last = [&Types](uint8_t Type) { return Types.rend() - std::find(Types.rbegin(), Types.rend(), Type) - 1; };
  EXPECT_LT(Last(8), First(9));
  EXPECT_LT(Last(9), First(10));
  EXPECT_LT(Last(41), First(32));
}

}  // namespace
