// SPDX-License-Identifier: BSD-2-Clause-Patent
// The simulated PCI the driver probes, and the machine-file forms that
// describe it: raw bytes, the convenient description and `lspci -xxx` captures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/platform/PciIo.h"
#include "machine/Machine.h"
#include "machine/PciEncoder.h"
#include "sim/Firmware.h"
#include "tests/support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using testing_support::StructuresOfType;

// Turns a machine description into simulated PCI and checks it at three depths. Load parses JSON
// text into a sim::Config. The PciModel fixture boots such a config, starts the driver and reads
// through the protocol instances it collected, so a test has to call Start before touching them.
// The PciMachine tests stop at the config and compare the encoded configuration bytes or the load
// error. The Lspci tests feed capture text to the parser directly, then load captures through a
// machine description, and one of them runs the driver on the result.
sim::Config Load(const std::string &Text) { return machine::LoadMachineText(Text, "m.json", SMBIOS_TEST_DATA_DIR); }

// Collects the interfaces in the order LocateHandleBuffer returns their handles, and the order
// tests below rely on that. The const_casts are there because the boot services take a non-const
// GUID pointer.
template <typename Protocol>
std::vector<Protocol *> Instances(const EFI_GUID &Guid) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  std::vector<Protocol *> Found;
  // With no handle carrying the protocol the lookup reports an error and hands out no buffer, so
  // returning here leaves nothing to free.
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&Guid), nullptr, &Count, &Handles))) {
    return Found;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    VOID *Interface = nullptr;
    EXPECT_EQ(gBS->HandleProtocol(Handles[Index], const_cast<EFI_GUID *>(&Guid), &Interface), EFI_SUCCESS);
    Found.push_back(static_cast<Protocol *>(Interface));
  }
  // The handle array belongs to the caller and is freed here; the interfaces it led to stay with
  // the firmware.
  gBS->FreePool(Handles);
  return Found;
}

// The raw pointers in RootBridges and Functions belong to Platform and are good only while it
// lives. Indexes into them follow the machine description, so entry 0 is what was listed first.
class PciModel : public ::testing::Test {
 protected:
  // Load throws before Platform is assigned when the text is bad. An ASSERT that fails in here
  // leaves Start alone, not the calling test.
  void Start(const std::string &Machine) {
    Platform = std::make_unique<sim::Firmware>(Load(Machine));
    ASSERT_EQ(Platform->LoadAndStartDriver(), EFI_SUCCESS);
    RootBridges = Instances<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(gEfiPciRootBridgeIoProtocolGuid);
    Functions = Instances<EFI_PCI_IO_PROTOCOL>(gEfiPciIoProtocolGuid);
  }
  void TearDown() override {
    // Platform is still null when loading the machine threw, and then there is no run to finish.
    if (Platform) {
      // The run is finished first so that violations found at its end are in the list checked
      // next.
      Platform->FinishRun();
      EXPECT_TRUE(Platform->Violations().empty()) << ::testing::PrintToString(Platform->Violations());
    }
  }
  std::unique_ptr<sim::Firmware> Platform;
  std::vector<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *> RootBridges;
  std::vector<EFI_PCI_IO_PROTOCOL *> Functions;
};

// Segment 0 decodes buses 0 to 15 and 128 to 143, with 02:00.0 on the secondary bus of 00:1c.0.
// Segment 1 has one function, at 80:03.2. The fault sits on the single byte 0x0A of 02:00.0, so
// the tests can tell reads that touch that byte from reads next to it.
const char *mTwoBridges = R"({"pci": {"root_bridges": [
  {"segment": 0, "bus_ranges": [[0, 15], [128, 143]], "functions": [
    {"bdf": "00:1c.0", "vendor": "0x8086", "device": "0x1D10", "bridge": {"secondary_bus": 2}},
    {"bdf": "02:00.0", "vendor": "0x8086", "device": "0x1521", "class": "0x020000"}]},
  {"segment": 1, "bus_ranges": [[0, 255]], "functions": [
    {"bdf": "80:03.2", "vendor": "0x10DE", "device": "0x1DB6", "class": "0x030200"}]}]},
  "faults": {"pci_read": [{"bdf": "02:00.0", "register": "0x0A"}]}})";

TEST_F(PciModel, RootBridgesDescribeTheirBusRangesAfterTheirWindows) {
  Start(mTwoBridges);
  ASSERT_EQ(RootBridges.size(), 2u);
  EXPECT_EQ(RootBridges[0]->SegmentNumber, 0u);
  EXPECT_EQ(RootBridges[1]->SegmentNumber, 1u);
  VOID *Resources = nullptr;
  ASSERT_EQ(RootBridges[0]->Configuration(RootBridges[0], &Resources), EFI_SUCCESS);
  const auto *D = static_cast<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(Resources);
  // The windows come first, memory then I/O, followed by one bus descriptor for each of the two
  // ranges of this root bridge.
  const uint8_t Types[] = {ACPI_ADDRESS_SPACE_TYPE_MEM, ACPI_ADDRESS_SPACE_TYPE_IO, ACPI_ADDRESS_SPACE_TYPE_BUS,
                           ACPI_ADDRESS_SPACE_TYPE_BUS};
  for (size_t Index = 0; Index < 4; Index++) {
    EXPECT_EQ(D[Index].Desc, 0x8A);
    // The length leaves out the three bytes of tag and length field: 0x2B is 43, and 43 + 3 gives
    // the 46 bytes of one descriptor. The unary plus makes a value of the field, because the
    // descriptor is packed and gtest takes its arguments by reference.
    EXPECT_EQ(+D[Index].Len, 0x2B);
    EXPECT_EQ(D[Index].ResType, Types[Index]);
  }
  // Bus descriptors keep the listed order of the ranges, and both limits are inclusive.
  EXPECT_EQ(+D[2].AddrRangeMin, 0u);
  EXPECT_EQ(+D[2].AddrRangeMax, 15u);
  EXPECT_EQ(+D[3].AddrRangeMin, 128u);
  EXPECT_EQ(+D[3].AddrRangeMax, 143u);
  // A caller walks the descriptors until it meets the end tag 0x79, so that tag has to follow the
  // fourth one directly.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&D[4])[0], 0x79);
}

// Runs a table of reads on the segment 0 root bridge, covering what is found, what reads as ones
// or zeros and what is refused.
TEST_F(PciModel, RootBridgeReadsByConfigurationAddress) {
  Start(mTwoBridges);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Rb = RootBridges[0];
  struct Case {
    const char *What;
    // Holds bus, device, function and register in the low 32 bits, so 00:1c.0 at 0x19 is
    // 0x001C0019. An extended register goes into the upper 32 bits, which is why the cases near
    // the end of the space shift 0xFFC by 32.
    UINT64 Address;
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width;
    UINTN Count;
    EFI_STATUS Status;
    std::vector<uint8_t> Bytes;
  };
  // An absent function on a decoded bus reads as ones and is a success, while bus 0x20 lies
  // between the two ranges and is an invalid parameter. One 32-bit read at 0xFFC ends exactly at
  // 0x1000 and returns zeros, as the encoder gave only 256 bytes; a count of 2 would end at 0x1004
  // and is unsupported. The 32-bit read at 0x08 covers 0x08 to 0x0B and so meets the fault at
  // 0x0A, while the one at 0x0C starts past it.
  const Case Cases[] = {
      {"listed function", EfiPciAddress(0, 0x1C, 0, 0), EfiPciWidthUint16, 2, EFI_SUCCESS, {0x86, 0x80, 0x10, 0x1D}},
      {"secondary bus", EfiPciAddress(0, 0x1C, 0, 0x19), EfiPciWidthUint8, 1, EFI_SUCCESS, {0x02}},
      {"unlisted function", EfiPciAddress(0, 0x1C, 1, 0), EfiPciWidthUint32, 1, EFI_SUCCESS, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"second bus range", EfiPciAddress(0x80, 0, 0, 0), EfiPciWidthUint16, 1, EFI_SUCCESS, {0xFF, 0xFF}},
      {"beyond the given bytes",
       EfiPciAddress(0, 0x1C, 0, 0) | (0xFFCULL << 32),
       EfiPciWidthUint32,
       1,
       EFI_SUCCESS,
       {0, 0, 0, 0}},
      {"past the 4 KiB", EfiPciAddress(0, 0x1C, 0, 0) | (0xFFCULL << 32), EfiPciWidthUint32, 2, EFI_UNSUPPORTED, {}},
      {"unaligned", EfiPciAddress(0, 0x1C, 0, 1), EfiPciWidthUint16, 1, EFI_UNSUPPORTED, {}},
      {"bus not decoded", EfiPciAddress(0x20, 0, 0, 0), EfiPciWidthUint16, 1, EFI_INVALID_PARAMETER, {}},
      {"device 32", EfiPciAddress(0, 0x20, 0, 0), EfiPciWidthUint16, 1, EFI_INVALID_PARAMETER, {}},
      {"fault covering 0x0A", EfiPciAddress(2, 0, 0, 0x08), EfiPciWidthUint32, 1, EFI_DEVICE_ERROR, {}},
      {"read beside the fault", EfiPciAddress(2, 0, 0, 0x0C), EfiPciWidthUint32, 1, EFI_SUCCESS, {0x10, 0, 0, 0}},
  };
  for (const Case &C : Cases) {
    // The largest transfer in the table is two 32-bit values, 8 bytes, so 16 leaves room.
    uint8_t Buffer[16];
    // The fill differs from the zeros and ones that absent data reads as, so a read that reports
    // success without writing fails the comparison.
    std::memset(Buffer, 0xAA, sizeof(Buffer));
    EXPECT_EQ(Rb->Pci.Read(Rb, C.Width, C.Address, C.Count, Buffer), C.Status) << C.What;
    // After an error the buffer contents are left unchecked; only the status counts there.
    if (C.Status == EFI_SUCCESS) {
      EXPECT_EQ(std::vector<uint8_t>(Buffer, Buffer + C.Bytes.size()), C.Bytes) << C.What;
    }
  }
}

TEST_F(PciModel, OnePciIoPerListedFunctionInListedOrder) {
  Start(mTwoBridges);
  ASSERT_EQ(Functions.size(), 3u);
  struct Where {
    UINTN Segment, Bus, Device, Function;
  };
  // Handles run through the functions of the first root bridge and then those of the second, so
  // index 2 is the segment 1 function.
  const Where Expected[] = {{0, 0, 0x1C, 0}, {0, 2, 0, 0}, {1, 0x80, 3, 2}};
  for (size_t Index = 0; Index < 3; Index++) {
    Where Got{};
    ASSERT_EQ(Functions[Index]->GetLocation(Functions[Index], &Got.Segment, &Got.Bus, &Got.Device, &Got.Function),
              EFI_SUCCESS);
    EXPECT_EQ(Got.Segment, Expected[Index].Segment);
    EXPECT_EQ(Got.Bus, Expected[Index].Bus);
    EXPECT_EQ(Got.Device, Expected[Index].Device);
    EXPECT_EQ(Got.Function, Expected[Index].Function);
  }
  UINT16 Class = 0;
  // PCI I/O takes a plain register offset. The 16 bits at 0x0A hold the sub-class in the low byte
  // and the base class in the high byte, so class 0x030200 reads as 0x0302.
  EXPECT_EQ(Functions[2]->Pci.Read(Functions[2], EfiPciIoWidthUint16, 0x0A, 1, &Class), EFI_SUCCESS);
  EXPECT_EQ(Class, 0x0302);
  EXPECT_EQ(Functions[1]->Pci.Read(Functions[1], EfiPciIoWidthUint8, 0x0A, 1, &Class), EFI_DEVICE_ERROR)
      << "the fault holds on the PCI I/O path too";
  UINT32 Last = 0;
  // 0x1000 is the first offset past the 4 KiB of configuration space, so even a single read there
  // is refused.
  EXPECT_EQ(Functions[0]->Pci.Read(Functions[0], EfiPciIoWidthUint32, 0x1000, 1, &Last), EFI_UNSUPPORTED);
  EXPECT_EQ(Functions[0]->Pci.Read(Functions[0], EfiPciIoWidthUint32, 0, 1, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Functions[0]->GetLocation(Functions[0], nullptr, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

// The functions differ in one respect or another, and the checks below address them by listed
// position: F[0] and F[1] are bridges, F[2] to F[5] are two pairs on device 0 of buses 7 and 8,
// and F[6] has the CardBus header.
TEST(PciMachine, TheDescriptionIsEncodedIntoConfigurationSpace) {
  sim::Config Config = Load(R"({"pci": {"root_bridges": [{"bus_ranges": [[0, 255]], "functions": [
    {"bdf": "00:03.0", "vendor": "0x8086", "device": "0x0E08", "bridge": {"secondary_bus": 4, "subordinate_bus": 6},
     "pm": {"pme": ["d0", "d3hot", "d3cold"]},
     "pcie": {"slot_implemented": true, "link_speed": 3, "link_width": 16, "slot_number": 26, "hot_plug": true,
              "presence": true}},
    {"bdf": "00:03.2", "vendor": "0x8086", "device": "0x0E0A", "bridge": {"secondary_bus": 7}},
    {"bdf": "07:00.0", "vendor": "0x8086", "device": "0x1521", "class": "0x020000", "revision": 1},
    {"bdf": "07:00.1", "vendor": "0x8086", "device": "0x1521", "class": "0x020000", "multi_function": false,
     "pcie": {"port_type": "endpoint"}},
    {"bdf": "08:00.0", "vendor": "0x8086", "device": "0x1521", "class": "0x020000", "multi_function": false},
    {"bdf": "08:00.1", "vendor": "0x8086", "device": "0x1521", "class": "0x020000"},
    {"bdf": "09:00.0", "vendor": "0x104C", "device": "0xAC56", "class": "0x060700", "header_type": 2,
     "pm": {}}]}]}})");
  const auto &F = Config.Pci.RootBridges.at(0).Functions;
  ASSERT_EQ(F.size(), 7u);
  const sim::Bytes &Port = F[0].Config;
  // No extended space is produced: the encoder stops at the conventional 256 bytes.
  ASSERT_EQ(Port.size(), 256u);
  EXPECT_EQ(Port[0x00] | (Port[0x01] << 8), 0x8086);
  EXPECT_EQ(Port[0x02] | (Port[0x03] << 8), 0x0E08);
  // Bit 4 of the status register says that a capability list exists; software must not follow the
  // pointer at 0x34 without it.
  EXPECT_EQ(Port[0x06] & 0x10, 0x10);
  // No class was given for this function: "bridge" alone supplies base class 0x06 and sub-class
  // 0x04, a PCI-to-PCI bridge.
  EXPECT_EQ(Port[0x0B], 0x06);
  EXPECT_EQ(Port[0x0A], 0x04);
  EXPECT_EQ(Port[0x0E], 0x81) << "a bridge, multi-function since 00:03.2 is listed";
  // Offsets 0x18, 0x19 and 0x1A are the primary, secondary and subordinate bus numbers.
  EXPECT_EQ(Port[0x18], 0);
  EXPECT_EQ(Port[0x19], 4);
  EXPECT_EQ(Port[0x1A], 6);
  const uint8_t Pm = machine::mEncodedPmOffset, Pcie = machine::mEncodedPcieOffset;
  // The list runs from the pointer at 0x34 to power management, then to PCI Express, whose next
  // pointer of 0 ends it.
  EXPECT_EQ(Port[0x34], Pm);
  EXPECT_EQ(Port[Pm], 0x01);
  EXPECT_EQ(Port[Pm + 1], Pcie);
  // PME support takes the top five bits of this byte, from D0 at bit 3 to D3cold at bit 7: 0x08 +
  // 0x40 + 0x80 = 0xC8. The mask drops the three low bits, which belong to other fields.
  EXPECT_EQ(Port[Pm + 3] & 0xF8, 0xC8) << "PME from D0, D3hot and D3cold";
  EXPECT_EQ(Port[Pcie], 0x10);
  EXPECT_EQ(Port[Pcie + 1], 0x00);
  // The low nibble is the capability version and the high nibble the port type, where 4 is a root
  // port.
  EXPECT_EQ(Port[Pcie + 2], 0x42) << "version 2, root port";
  EXPECT_EQ(Port[Pcie + 3], 0x01) << "Slot Implemented";
  // Speed fills bits 0 to 3 and width bits 4 to 9, so x16 at speed 3 is (16 << 4) | 3 = 0x103.
  EXPECT_EQ(Port[Pcie + 0x0C] | (Port[Pcie + 0x0D] << 8), 0x0103) << "x16, speed 3";
  uint32_t SlotCapabilities = 0;
  // Copied rather than cast, since an offset in a byte vector need not be aligned for a 32-bit
  // read.
  std::memcpy(&SlotCapabilities, &Port[Pcie + 0x14], 4);
  // The physical slot number starts at bit 19, and 0x40 is the hot-plug capable bit.
  EXPECT_EQ(SlotCapabilities, (26u << 19) | 0x40u);
  EXPECT_EQ(Port[Pcie + 0x1A], 0x40) << "presence";
  // The multi-function bit was worked out for function 0 of this device, while function 2 keeps
  // the plain bridge type 0x01.
  EXPECT_EQ(F[1].Config[0x0E], 0x01);
  EXPECT_EQ(F[2].Config[0x0E], 0x80) << "function 0 of a device with more listed";
  EXPECT_EQ(F[2].Config[0x08], 1);
  // Neither "pm" nor "pcie" was given, so the status bit stays clear as well.
  EXPECT_EQ(F[2].Config[0x06], 0x00) << "no capability list";
  EXPECT_EQ(F[3].Config[0x0E], 0x00);
  EXPECT_EQ(F[3].Config[0x34], Pcie) << "without a PM capability the list starts at the PCI Express one";
  EXPECT_EQ(F[3].Config[Pcie + 2], 0x02) << "version 2, endpoint";
  // 08:00.1 is listed too, so the bit would be set as for 07:00.0; the explicit false wins over
  // what the list implies.
  EXPECT_EQ(F[4].Config[0x0E], 0x00) << "multi_function false as given";
  EXPECT_EQ(F[6].Config[0x0E], 0x02);
  // Header type 2 keeps its capability pointer at 0x14 instead of 0x34, so the encoder has to pick
  // the offset by header type.
  EXPECT_EQ(F[6].Config[0x14], Pm) << "the CardBus layout's capability pointer";
  EXPECT_EQ(F[6].Config[0x34], 0x00);
}

// Every fragment has to be refused with a message that names the offending key by its path.
TEST(PciMachine, BadDescriptionsAreNamed) {
  struct Case {
    const char *Functions;
    const char *Message;
  };
  // The limits follow the register fields: a class code has 24 bits, so 0x1000000 is one too many;
  // a slot number has 13 bits, up to 8191; a link width has 6 bits, up to 63. The "switch" case
  // gives a bridge without a class and still gets as far as the port type. The last fragment holds
  // two objects, which become two array elements once wrapped.
  const Case Cases[] = {
      {R"({"bdf": "00:01.0", "vendor": 1})", "functions[0]: expected an object with \"bdf\" and \"config\", or with"},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2})", "functions[0]: expected a \"class\""},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2, "class": 0, "colour": 1})", "functions[0].colour: unknown key"},
      {R"({"bdf": "00:01.0", "config": "00", "vendor": 1})", "expected no \"vendor\" next to \"config\""},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2, "class": "0x1000000"})",
       "functions[0].class: expected a number"},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2, "bridge": {}})",
       "functions[0].bridge: expected an object with \"secondary_bus\""},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2, "bridge": {"secondary_bus": 1}, "pcie": {"port_type": "switch"}})",
       "functions[0].pcie.port_type: expected a port type"},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2, "class": 0, "pcie": {"slot_number": 8192}})",
       "functions[0].pcie.slot_number: expected a number from 0 to 8191"},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2, "class": 0, "pcie": {"link_width": 64}})",
       "functions[0].pcie.link_width: expected a number from 0 to 63"},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2, "class": 0, "pm": {"pme": ["d4"]}})",
       "functions[0].pm.pme[0]: expected a power state"},
      {R"({"bdf": "00:01.0", "vendor": 1, "device": 2, "class": 0}, {"bdf": "00:01.0", "vendor": 1, "device": 2, "class": 0})",
       "m.json: $.pci.root_bridges[0].functions[1]: expected each function once on a root bridge (00:01.0 is listed "
       "twice)"},
  };
  for (const Case &C : Cases) {
    std::string Text = std::string(R"({"pci": {"root_bridges": [{"functions": [)") + C.Functions + "]}]}}";
    try {
      // Loading has to throw; getting past this call is the failure recorded next.
      Load(Text);
      ADD_FAILURE() << "accepted: " << C.Functions;
    } catch (const machine::LoadError &Error) {
      EXPECT_THAT(Error.what(), HasSubstr(C.Message)) << C.Functions;
    }
  }
}

// Reads the file byte for byte, with blanks and line ends kept, since the parser depends on both.
// A file that cannot be opened gives an empty string, which ParseLspci refuses as having no
// function.
std::string CaptureText() {
  std::ifstream Stream(std::string(SMBIOS_TEST_DATA_DIR) + "/lspci-xxx.txt");
  return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

TEST(Lspci, ReadsTheCaptureAsItStands) {
  std::vector<machine::LspciFunction> Functions = machine::ParseLspci(CaptureText());
  ASSERT_EQ(Functions.size(), 10u);
  EXPECT_EQ(Functions[1].Bus, 0);
  EXPECT_EQ(Functions[1].Device, 1);
  EXPECT_EQ(Functions[5].Device, 0x1F);
  EXPECT_EQ(Functions[5].Function, 2);
  EXPECT_EQ(Functions[8].Bus, 1);
  EXPECT_EQ(Functions[8].Function, 1);
  for (const machine::LspciFunction &F : Functions) {
    EXPECT_EQ(F.Config.size(), 256u);
    // The headings carry no domain prefix, and that is reported as an absent value, not as domain
    // 0.
    EXPECT_FALSE(F.Domain.has_value());
  }
  // The device ID is stored low byte first, so 0x21 and 0x15 stand for 0x1521.
  EXPECT_EQ(Functions[7].Config[0x02], 0x21);
  EXPECT_EQ(Functions[7].Config[0x03], 0x15);
}

TEST(Lspci, DomainsExtendedSpaceAndDetailLines) {
  std::string Text =
      "0001:40:00.0 Ethernet controller: Intel Corporation Device 1521\n"
      "\tSubsystem: Intel Corporation Device 0000\n"
      "\tCapabilities: [40] Power Management version 3\n";
  // Builds 256 rows of 16 bytes, the whole 4 KiB. From 0x100 on the offset prints with three
  // digits, so the parser must take both forms. The last byte of a row is its row number: row
  // 0x100 ends in 0x10, which is the byte expected at 0x10F below.
  for (unsigned Row = 0; Row < 4096; Row += 16) {
    char Line[80];
    std::snprintf(Line, sizeof(Line), "%02x: 86 80 21 15 00 00 00 00 00 00 00 02 00 00 00 %02x\n", Row,
                  Row >> 4 & 0xFF);
    Text += Line;
  }
  // The second function follows a blank line and has four rows, 64 bytes, so the two functions
  // also show that sizes may differ within one capture.
  Text +=
      "\n0000:00:00.0 Host bridge: x\n00: 86 80 00 0e 00 00 00 00 00 00 00 06 00 00 00 00\n"
      "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
      "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
  std::vector<machine::LspciFunction> Functions = machine::ParseLspci(Text);
  ASSERT_EQ(Functions.size(), 2u);
  EXPECT_EQ(Functions[0].Domain, 1u);
  EXPECT_EQ(Functions[0].Bus, 0x40);
  EXPECT_EQ(Functions[0].Config.size(), 4096u);
  EXPECT_EQ(Functions[0].Config[0x10F], 0x10);
  EXPECT_EQ(Functions[1].Config.size(), 64u) << "what a capture without root privileges shows";
}

TEST(Lspci, TextThatIsNoCaptureIsRefusedWithItsLine) {
  const std::pair<const char *, const char *> Cases[] = {
      {"", "no function in the capture"},
      {"00: 86 80\n", "line 1: neither"},
      {"00: 86 80 00 0e 00 00 00 00 00 00 00 06 00 00 00 00\n", "line 1: configuration bytes before"},
      {"00:00.0 Host bridge\n00: 86 80 00 0e 00 00 00 00 00 00 00 06 00 00 00 00\n"
       "20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n",
       "line 3: offset 20 where the row at 0x10 was expected"},
      {"00:00.0 Host bridge\n00: 86 80 00 0e 00 00 00 00 00 00 00 06 00 00 00 00\n",
       "line 1: the function has 16 bytes"},
      {"00:20.0 Host bridge\n", "line 1: device number 20 is above 1f"},
  };
  for (auto [Text, Message] : Cases) {
    try {
      machine::ParseLspci(Text);
      ADD_FAILURE() << "accepted: " << Text;
    } catch (const machine::LspciError &Error) {
      EXPECT_THAT(Error.what(), HasSubstr(Message)) << Text;
    }
  }
}

// A matcher that recurses once per character would run out of stack on a line of 1 MiB, so both a
// good heading and a bad row of that length are tried.
TEST(Lspci, VeryLongLinesAreReadWithoutDeepRecursion) {
  std::string Heading = "00:00.0 Host bridge: " + std::string(1 << 20, 'x') + "\n";
  std::string Rows;
  // Four rows make the 64 bytes that a function needs to be accepted.
  for (unsigned Row = 0; Row < 64; Row += 16) {
    Rows += (Row == 0    ? "00"
             : Row == 16 ? "10"
             : Row == 32 ? "20"
                         : "30") +
            std::string(": 86 80 00 0e 00 00 00 00 00 00 00 06 00 00 00 00\n");
  }
  EXPECT_EQ(machine::ParseLspci(Heading + Rows).size(), 1u);
  // An offset followed by blanks alone is no row; it has to end in the ordinary parse error.
  EXPECT_THROW(machine::ParseLspci(Heading + "00:" + std::string(1 << 20, ' ') + "\n"), machine::LspciError);
}

// Follows a capture through loading, the driver run and the finished SMBIOS table.
TEST(Lspci, ACaptureRunsAsAMachine) {
  sim::RunResult Result = testing_support::RunMachineText(R"({"ipmi": {}, "pci": {"root_bridges": [
    {"bus_ranges": [[0, 255]], "lspci": "lspci-xxx.txt"}]}})");
  EXPECT_SOUND_RUN(Result);
  std::vector<smbios::Structure> Slots = StructuresOfType(Result, 9);
  ASSERT_EQ(Slots.size(), 2u) << "00:02.0 and 00:03.0 have slots";
  EXPECT_EQ(Slots[0].String(1), "PCI-0004");
  // Usage 0x04 is an occupied slot; the second slot reports 0x03, available.
  EXPECT_EQ(Slots[0].Bytes[0x07], 0x04);
  EXPECT_EQ(Slots[0].Bytes[0x0C], 0x01);
  EXPECT_EQ(Slots[1].String(1), "PCI-0006");
  EXPECT_EQ(Slots[1].Bytes[0x06], 0x0D);
  EXPECT_EQ(Slots[1].Bytes[0x07], 0x03);
  EXPECT_EQ(Slots[1].Bytes[0x0C], 0x03);
  std::vector<smbios::Structure> Devices = StructuresOfType(Result, 41);
  ASSERT_EQ(Devices.size(), 4u) << "the two fixed devices and the two I350 ports; the RAID card sits in a slot";
  EXPECT_EQ(Devices[2].String(1), "GbE");
  // Bytes 0x09 and 0x0A are bus and packed device and function, so 0x01 and 0x01 mean 01:00.1, the
  // second port.
  EXPECT_EQ(Devices[3].Bytes[0x09], 0x01);
  EXPECT_EQ(Devices[3].Bytes[0x0A], 0x01);
}

TEST(Lspci, ACaptureBelongsToTheRootBridgeOfItsDomain) {
  namespace fs = std::filesystem;
  // The process ID keeps test processes that run at the same time out of each other's directory.
  fs::path Dir = fs::temp_directory_path() / ("lspci-test-" + std::to_string(::getpid()));
  fs::create_directories(Dir);
  {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before it is loaded.
    std::ofstream(Dir / "d.txt") << "0001:02:00.0 Ethernet controller: x\n"
                                    "00: 86 80 21 15 00 00 00 00 00 00 00 02 00 00 00 00\n"
                                    "10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                                    "20: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                                    "30: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n";
    std::ofstream(Dir / "m.json")
        << R"({"pci": {"root_bridges": [{"segment": 1, "lspci": "d.txt"}, {"lspci": "d.txt"}]}})";
  }
  try {
    // The first root bridge takes the function of domain 1. The second gives no segment and so
    // asks for domain 0, of which the capture has nothing. "d.txt" is found next to the machine
    // file.
    machine::LoadMachineFile(Dir / "m.json");
    ADD_FAILURE() << "a root bridge without functions of its domain was accepted";
  } catch (const machine::LoadError &Error) {
    EXPECT_THAT(Error.what(), HasSubstr("root_bridges[1].lspci: expected a capture with functions of domain 0"));
  }
  { std::ofstream(Dir / "m.json") << R"({"pci": {"root_bridges": [{"segment": 1, "lspci": "d.txt"}]}})"; }
  sim::Config Config = machine::LoadMachineFile(Dir / "m.json");
  ASSERT_EQ(Config.Pci.RootBridges.at(0).Functions.size(), 1u);
  EXPECT_EQ(Config.Pci.RootBridges[0].Functions[0].Bus, 2);
  // A capture file that does not exist is a load error too, not an empty root bridge.
  EXPECT_THROW(Load(R"({"pci": {"root_bridges": [{"lspci": "no-such-capture.txt"}]}})"), machine::LoadError);
  fs::remove_all(Dir);
}

}  // namespace
