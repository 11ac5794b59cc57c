// SPDX-License-Identifier: BSD-2-Clause-Patent
// The machine's PCI tree as QEMU's devices: what each kind of function
// becomes, and each thing QEMU cannot build, with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "tests/qemu/QemuTopology.h"

namespace {

// Checks the PCI topology code end to end from JSON text. Port and Endpoint each make one function
// object, a test joins them with commas into root bridges, and Build wraps these in a machine
// file, loads it and hands its pci section to MachineTopology. Devices and Lines then flatten the
// result to text, so the tests compare exact device strings and exact reasons. The last test loads
// its machine itself and passes each function's configuration bytes to CardPresent.
qemu::Topology Build(const std::string &RootBridges) {
  sim::Config Machine =
      machine::LoadMachineText(R"({"pci": {"root_bridges": [)" + RootBridges + "]}}", "test.json", ".");
  return qemu::MachineTopology(Machine.Pci);
}

// Picks the value after each "-device". The bound I + 1 < size() keeps the read inside the vector
// and also holds for an empty one, where size() - 1 would wrap.
std::vector<std::string> Devices(const qemu::Topology &Pci) {
  std::vector<std::string> Out;
  for (size_t I = 0; I + 1 < Pci.Args.size(); I++) {
    if (Pci.Args[I] == "-device") {
      Out.push_back(Pci.Args[I + 1]);
    }
  }
  return Out;
}

// One string with a newline after each entry lets gtest show a mismatch as a line-by-line diff. An
// empty list gives an empty string.
std::string Lines(const std::vector<std::string> &Lines) {
  std::string Out;
  for (const std::string &Line : Lines) {
    Out += Line + "\n";
  }
  return Out;
}

// A JSON fragment that Port splices in, not the port type constant of the same name in
// QemuTopology.cpp.
const char *const mRootPort = R"("vendor": "0x1B36", "device": "0x000C")";

// Secondary is the bus that functions behind the port must name in their own bdf: with 1, a card
// behind it is "01:00.0". Pcie is pasted in unchanged as the members of the "pcie" object, so it
// must be valid JSON without the outer braces.
std::string Port(const std::string &Bdf, int Secondary, const std::string &Pcie) {
  return std::string(R"({"bdf": ")") + Bdf + R"(", )" + mRootPort + R"(, "bridge": {"secondary_bus": )" +
         std::to_string(Secondary) + R"(}, "pcie": {)" + Pcie + "}}";
}

std::string Endpoint(const std::string &Bdf, const std::string &Class) {
  return std::string(R"({"bdf": ")") + Bdf + R"(", "vendor": "0x8086", "device": "0x10D3", "class": ")" + Class +
         R"("})";
}

TEST(QemuTopology, EachKindOfFunctionBecomesItsQemuDevice) {
  qemu::Topology Pci = Build(
      R"({"bus_ranges": [[0, 31]], "functions": [)" +
      Port(
          "00:02.0", 1,
          R"("port_type": "root_port", "slot_implemented": true, "slot_number": 7, "link_speed": 3, "link_width": 8, "presence": true)") +
      "," + Endpoint("01:00.0", "0x020000") + "," + Endpoint("01:00.1", "0x020000") + "," +
      Port("00:03.0", 2, R"("port_type": "root_port", "slot_implemented": true, "slot_number": 8, "hot_plug": true)") +
      "," + Port("00:04.0", 3, R"("port_type": "pcie_to_pci")") + "," + Endpoint("03:01.0", "0x010802") +
      R"(]}, {"bus_ranges": [[64, 95]], "functions": [)" +
      Port("40:00.0", 65, R"("port_type": "root_port", "slot_implemented": true, "slot_number": 9, "hot_plug": true)") +
      "]}");
  // The order and the ids follow one shared counter. The pxb-pcie takes 1 before any function is
  // placed, then every placed function uses a number, endpoints too: the two NICs use 3 and 4, so
  // the next port is m5. Slots 8 and 9 give no link in the JSON and come out as x1 at speed 1.
  const std::vector<std::string> Want = {
      "pxb-pcie,id=rb1,bus_nr=64,bus=pcie.0,addr=0x1e",
      "pcie-root-port,id=m2,bus=pcie.0,addr=0x2.0,chassis=2,slot=7,hotplug=off,io-reserve=0,x-width=8,x-speed=8",
      "e1000e,romfile=,bus=m2,addr=0x0.0,multifunction=on",
      "e1000e,romfile=,bus=m2,addr=0x0.1",
      "pcie-root-port,id=m5,bus=pcie.0,addr=0x3.0,chassis=5,slot=8,hotplug=on,io-reserve=0,x-width=1,x-speed=2_5",
      "pcie-pci-bridge,id=m6,bus=pcie.0,addr=0x4.0",
      "nvme,serial=smbios,bus=m6,addr=0x1.0",
      "pcie-root-port,id=m8,bus=rb1,addr=0x0.0,chassis=8,slot=9,hotplug=on,io-reserve=0,x-width=1,x-speed=2_5",
  };
  std::vector<std::string> Got = Devices(Pci);
  EXPECT_EQ(Lines(Got), Lines(Want));
  // This covers presence as well: slot 7 declares a card and has one, while 8 and 9 declare none
  // and stay empty, so no slot line is added.
  EXPECT_TRUE(Pci.Unbuilt.empty()) << Lines(Pci.Unbuilt);
  EXPECT_EQ(Pci.SlotNumbers, (std::set<uint16_t>{7, 8, 9}));
  EXPECT_EQ(Pci.LinkAsMachine, (std::set<uint16_t>{7, 8, 9}));
  // Slot 8 is hot-plug too, but in pcie.0's hierarchy: q35's ACPI has it.
  EXPECT_EQ(Pci.NativeHotPlug, (std::set<uint16_t>{9}));
}

// A function QEMU cannot build is left out with a line naming it and why.
TEST(QemuTopology, WhatCannotBeBuiltIsListedWithItsReason) {
  // Nine PCIe-to-PCI bridges at devices 1 to 9, one more than the builder's limit of 8, so only
  // 00:09.0 is refused.
  std::string NineBridges;
  for (int I = 1; I <= 9; I++) {
    char Bdf[8];
    std::snprintf(Bdf, sizeof(Bdf), "00:%02x.0", I);
    NineBridges += (I > 1 ? "," : "") + Port(Bdf, I, R"("port_type": "pcie_to_pci")");
  }
  // Each machine is kept small enough to give a single line. The x3 port, for example, declares no
  // presence, since a presence with nothing behind it would add a slot line.
  struct Case {
    const char *Name;
    std::string RootBridges;
    std::string Line;  // the one line expected
  } Cases[] = {
      {"no emulated device", R"({"bus_ranges": [[0, 31]], "functions": [)" + Endpoint("00:05.0", "0x088000") + "]}",
       "00:05.0: class 0x088000: no emulated device of that class"},
      {"q35's own", R"({"bus_ranges": [[0, 31]], "functions": [)" + Endpoint("00:1f.2", "0x010601") + "]}",
       "00:1f.2: q35's own function stands here (QEMU's vendor and device)"},
      {"no function 0", R"({"bus_ranges": [[0, 31]], "functions": [)" + Endpoint("00:05.1", "0x020000") + "]}",
       "00:05.1: no function 0 at its device: QEMU places none without one"},
      {"segment", R"({"bus_ranges": [[0, 31]]}, {"segment": 1, "bus_ranges": [[0, 31]]})",
       "root bridge 1: segment 1: QEMU's pxb-pcie has none but 0"},
      {"no bridge to its bus", R"({"bus_ranges": [[0, 31]], "functions": [)" + Endpoint("05:00.0", "0x020000") + "]}",
       "05:00.0: no bridge of the machine leads to its bus"},
      {"link QEMU's port lacks",
       R"({"bus_ranges": [[0, 31]], "functions": [)" +
           Port("00:02.0", 1,
                R"("port_type": "root_port", "slot_implemented": true, "slot_number": 1, "link_width": 3)") +
           "]}",
       "00:02.0: link x3 at speed 1: QEMU's root port has x1-x32 at speeds 1-4 only; built with QEMU's own"},
      {"presence without a card",
       R"({"bus_ranges": [[0, 31]], "functions": [)" +
           Port("00:02.0", 1,
                R"("port_type": "root_port", "slot_implemented": true, "slot_number": 4, "presence": true)") +
           "]}",
       "slot 4: the machine shows a card present, QEMU has none built"},
      {"device 0 behind a pcie-pci-bridge off pcie.0",
       R"({"bus_ranges": [[0, 31]]}, {"bus_ranges": [[32, 63]], "functions": [)" +
           Port("20:01.0", 33, R"("port_type": "pcie_to_pci")") + "," + Endpoint("21:00.0", "0x020000") + "]}",
       "21:00.0: device 0 behind a pcie-pci-bridge off pcie.0: its hot-plug controller refuses one there"},
      {"the ninth bridge without a slot", R"({"bus_ranges": [[0, 31]], "functions": [)" + NineBridges + "]}",
       "00:09.0: a bridge without a slot beyond the first 8: OVMF never reaches the Shell with more"},
  };
  for (const Case &C : Cases) {
    qemu::Topology Pci = Build(C.RootBridges);
    // Comparing the whole text makes an extra line fail as well as a missing one. The name tells
    // which case failed, as the loop goes on after a failure.
    EXPECT_EQ(Lines(Pci.Unbuilt), C.Line + "\n") << C.Name;
  }
}

TEST(QemuTopology, CardPresentReadsASlotsPresenceOnly) {
  sim::Config Machine = machine::LoadMachineText(
      R"({"pci": {"root_bridges": [{"bus_ranges": [[0, 31]], "functions": [)" +
          Port("00:02.0", 1, R"("port_type": "root_port", "slot_implemented": true, "presence": true)") + "," +
          Port("00:03.0", 2, R"("port_type": "root_port", "slot_implemented": true)") + "," +
          Port("00:04.0", 3, R"("port_type": "root_port")") + "," + Endpoint("00:05.0", "0x020000") + "]}]}}",
      "test.json", ".");
  std::vector<std::optional<bool>> Got;
  for (const sim::PciFunctionConfig &F : Machine.Pci.RootBridges[0].Functions) {
    Got.push_back(qemu::CardPresent(F.Config));
  }
  // The order is that of the functions in the JSON. An empty slot gives false, while a root port
  // without a slot and a plain endpoint give nullopt, so "no card" and "no slot" stay distinct.
  EXPECT_EQ(Got, (std::vector<std::optional<bool>>{true, false, std::nullopt, std::nullopt}));
}

}  // namespace
