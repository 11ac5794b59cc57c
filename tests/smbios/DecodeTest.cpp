// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include "Builder.h"
#include "smbios/DecodeOptions.h"
#include "smbios/Table.h"

namespace smbios::test {
namespace {

// The text block of the structure with this handle.
std::string Block(const std::string &Text, uint16_t Handle) {
  char Header[16];
  std::snprintf(Header, sizeof Header, "Handle 0x%04X,", Handle);
  const size_t Start = Text.find(Header);
  if (Start == std::string::npos) {
    return {};
  }
  const size_t End = Text.find("\nHandle 0x", Start + 1);
  return Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start);
}

TEST(Decode, PrintsDecodedFieldValues) {
  struct Case {
    uint16_t Handle;
    std::vector<const char *> Lines;
  };
  const Case Cases[] = {
      {kBios,
       {"DMI type 0, 24 bytes\nBIOS Information\n", "\tVendor: VORNTEK\n", "\tAddress: 0xF0000\n",
        "\tRuntime Size: 64 kB\n", "\tROM Size: 16 MB\n", "\t\tPCI is supported\n",
        "\t\tSerial services are supported (int 14h)\n", "\t\tUEFI is supported\n", "\tBIOS Revision: 1.40\n",
        "\tFirmware Revision: 2.17\n"}},
      {kSystem,
       {"\tUUID: 9ab0c000-f668-11de-0100-0a0b0c0d0e0f\n", "\tWake-up Type: Power Switch\n", "\tFamily: SERVER\n"}},
      {kBoard,
       {"\t\tBoard is a hosting board\n", "\t\tBoard is replaceable\n", "\tChassis Handle: 0x0003\n",
        "\tType: Motherboard\n"}},
      {kChassis,
       {"\tType: Rack Mount Chassis\n", "\tLock: Not Present\n", "\tBoot-up State: Safe\n", "\tSecurity Status: None\n",
        "\tHeight: 8 U\n", "\tNumber Of Power Cords: 4\n", "\tSKU Number: PN-2400\n"}},
      {kUsbPort,
       {"\tInternal Reference Designator: PCH\n", "\tInternal Connector Type: None\n",
        "\tExternal Connector Type: Access Bus (USB)\n", "\tPort Type: USB\n"}},
      {kLanPort, {"\tExternal Connector Type: RJ-45\n", "\tPort Type: Network Port\n"}},
      {kSlot,
       {"\tDesignation: PCI-001A\n", "\tType: x16 PCI Express 3\n", "\tCurrent Usage: In Use\n", "\tLength: Long\n",
        "\tID: 26\n", "\t\t3.3 V is provided\n", "\t\tPME signal is supported\n",
        "\t\tHot-plug devices are supported\n", "\tBus Address: 0000:00:1c.0\n"}},
      {kOnBoard, {"\tType: Video\n", "\tStatus: Enabled\n", "\tDescription: MATROX\n"}},
      {kOnBoardExtended,
       {"\tReference Designation: PILOTIII(MATROX)\n", "\tType Instance: 1\n", "\tBus Address: 0000:05:00.0\n"}},
      {kBoot, {"\tStatus: No errors detected\n"}},
      {kIpmi,
       {"\tInterface Type: KCS (Keyboard Control Style)\n", "\tSpecification Version: 2.0\n",
        "\tI2C Slave Address: 0x10\n", "\tNV Storage Device: Not Present\n",
        "\tBase Address: 0x0000000000000E00 (I/O)\n", "\tRegister Spacing: Successive Byte Boundaries\n",
        "\tInterrupt Polarity: Active Low\n", "\tInterrupt Trigger Mode: Level\n", "\tInterrupt Number: 3\n"}},
      {kArray,
       {"\tLocation: System Board Or Motherboard\n", "\tUse: System Memory\n",
        "\tError Correction Type: Multi-bit ECC\n", "\tMaximum Capacity: 3 TB\n",
        "\tError Information Handle: Not Provided\n", "\tNumber Of Devices: 2\n"}},
      {kArrayMapped,
       {"\tStarting Address: 0x00000000000\n", "\tEnding Address: 0x000FFFFFFFF\n", "\tRange Size: 4 GB\n",
        "\tPhysical Array Handle: 0x000C\n", "\tPartition Width: 24\n"}},
      {kArrayMappedHigh,
       {"\tStarting Address: 0x000003FF00000000\n", "\tEnding Address: 0x00000400FFFFFFFF\n", "\tRange Size: 8 GB\n"}},
      {kDimm,
       {"\tArray Handle: 0x000C\n", "\tTotal Width: 72 bits\n", "\tSize: 16 GB\n", "\tForm Factor: DIMM\n",
        "\tLocator: DIMM-0A0\n", "\tBank Locator: Bank0\n", "\tType: DDR3\n", "\tType Detail: Registered (Buffered)\n",
        "\tSpeed: 1866 MT/s\n", "\tManufacturer: Samsung\n", "\tSerial Number: Not Specified\n",
        "\tPart Number: M393B2G70QH0-CMA\n", "\tRank: 2\n", "\tConfigured Memory Speed: 1600 MT/s\n"}},
      {kEmptySlot,
       {"\tError Information Handle: No Error\n", "\tTotal Width: Unknown\n", "\tSize: No Module Installed\n",
        "\tType: Unknown\n", "\tType Detail: Unknown\n"}},
      {kDeviceMapped,
       {"\tPhysical Device Handle: 0x000E\n", "\tMemory Array Mapped Address Handle: 0x000D\n",
        "\tPartition Row Position: Unknown\n"}},
  };
  const std::string Text = Decode(SampleTable());
  EXPECT_EQ(Text.find("SMBIOS 2.7 present."), 0u);
  for (const Case &C : Cases) {
    const std::string B = Block(Text, C.Handle);
    ASSERT_FALSE(B.empty()) << "no block for handle " << C.Handle;
    for (const char *Line : C.Lines) {
      EXPECT_NE(B.find(Line), std::string::npos) << Line << "in\n" << B;
    }
  }
}

TEST(Decode, LeavesOutFieldsBeyondLength) {
  struct Case {
    Structure S;
    std::vector<const char *> Present, Absent;
  };
  Table Sample = SampleTable();
  const Case Cases[] = {
      {Truncate(Find(Sample, kDimm), 0x15),
       {"\tLocator: DIMM-0A0\n", "\tType Detail: Registered (Buffered)\n"},
       {"Speed", "Manufacturer", "Part Number", "Rank"}},
      {Truncate(Find(Sample, kIpmi), 0x10),
       {"\tBase Address: 0x0000000000000E00 (I/O)\n"},
       {"Register Spacing", "Interrupt"}},
      {Truncate(Find(Sample, kArray), 0x0F), {"\tMaximum Capacity: Unknown\n", "\tNumber Of Devices: 2\n"}, {"3 TB"}},
      {Truncate(Find(Sample, kBios), 0x12), {"\tROM Size: 16 MB\n"}, {"BIOS Revision", "UEFI"}},
      {Structure{{17, 0x22, 0x40, 0x00, 0x0C, 0x00}},  // Length claims more than is there
       {"Handle 0x0040, DMI type 17, 34 bytes\n\t<TRUNCATED>\n"},
       {"Array Handle", "Width"}},
  };
  for (const Case &C : Cases) {
    Table T;
    T.Structures.push_back(C.S);
    const std::string Text = Decode(T);
    for (const char *Line : C.Present) {
      EXPECT_NE(Text.find(Line), std::string::npos) << Line << "in\n" << Text;
    }
    for (const char *Word : C.Absent) {
      EXPECT_EQ(Text.find(Word), std::string::npos) << Word << " in\n" << Text;
    }
  }
}

// -s prints a field only when Length holds all of it, as the structure's decode does; a
// value made of the bytes that are there (or of the string set's) is no value.
TEST(Decode, StringQueryLeavesOutFieldsLengthCuts) {
  // Type 4: Current Speed 2000 MHz at 0x16; one string after the formatted area.
  const std::vector<uint8_t> Processor = {4, 0x1A, 0x00, 0x01, 1, 3, 0xB3, 0, 0, 0,    0,    0, 0,
                                          0, 0,    0,    0,    0, 0, 0,    0, 0, 0xD0, 0x07, 0, 0};
  // Type 1 whose UUID (0x08 to 0x17) Length cuts after 4 bytes.
  const std::vector<uint8_t> System = {1, 0x0C, 0x00, 0x02, 1, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  const auto WithStrings = [](std::vector<uint8_t> Bytes, size_t Length) {
    Bytes.resize(Length);
    Bytes[1] = static_cast<uint8_t>(Length);
    for (char C : std::string("CPU0")) {
      Bytes.push_back(static_cast<uint8_t>(C));
    }
    Bytes.insert(Bytes.end(), {0, 0});
    return Structure{Bytes};
  };
  const struct {
    Structure S;
    const char *Keyword, *Printed;
  } Cases[] = {
      {WithStrings(Processor, 0x1A), "processor-frequency", "2000 MHz\n"},
      {WithStrings(Processor, 0x17), "processor-frequency", ""},  // one byte of the two
      {WithStrings(Processor, 0x16), "processor-frequency", ""},
      {WithStrings(System, 0x0C), "system-uuid", ""},
      {WithStrings(System, 0x0C), "system-manufacturer", "CPU0\n"},
  };
  for (const auto &C : Cases) {
    Dump D;
    D.Tbl.Structures = {C.S};
    std::vector<std::string> Messages;
    EXPECT_EQ(QueryString(D, {FindStringKeyword(C.Keyword), 0}, Messages), C.Printed)
        << C.Keyword << ", Length 0x" << std::hex << unsigned(C.S.Length());
  }
}

TEST(Decode, ShowsOtherTypesAndBadStringsAsTheyAre) {
  Table T;
  T.Structures.push_back(Builder(0xC8, 0x0050).U8(0xAB).U8(0xCD).Str("OEM").Build());
  T.Structures.push_back(Builder(8, 0x0051).U8(3).U8(0x00).U8(0).U8(0x0B).U8(0x1F).Build());
  T.Structures.push_back(Structure{{9, 3}});
  const std::string Text = Decode(T);
  for (const char *Line : {"Handle 0x0050, DMI type 200, 7 bytes\nOEM-specific Type\n", "\t\tC8 07 50 00 AB CD 01\n",
                           "\tStrings:\n\t\tOEM\n", "\tInternal Reference Designator: <BAD INDEX>\n",
                           "\tExternal Reference Designator: Not Specified\n", "Damaged structure of 2 bytes\n"}) {
    EXPECT_NE(Text.find(Line), std::string::npos) << Line << "in\n" << Text;
  }
}

// Values the decoder once got wrong, each as dmidecode 3.4 prints it.
TEST(Decode, PrintsWhatDmidecodePrints) {
  auto Uuid = [](uint8_t Fill) {
    Builder B(1, 0x0060);
    B.U8(0).U8(0).U8(0).U8(0);
    for (int I = 0; I < 16; ++I) {
      B.U8(Fill);
    }
    return B.U8(6).U8(0).U8(0).Build();
  };
  struct Case {
    const char *Name;
    Structure S;
    std::vector<const char *> Present, Absent;
  };
  const Case Cases[] = {
      {"UUID of all ones", Uuid(0xFF), {"\tUUID: Not Present\n"}, {"Settable"}},
      {"UUID of all zeros", Uuid(0x00), {"\tUUID: Not Settable\n"}, {"UUID: Not Present"}},
      {"UEFI firmware: no BIOS segment",
       Builder(0, 0x0061)
           .Str("V")
           .Str("1")
           .U16(0)
           .Str("D")
           .U8(0xFF)
           .U64(0x80)
           .U8(0)
           .U8(0x08)
           .U8(1)
           .U8(2)
           .U8(3)
           .U8(4)
           .U16(0x0010)
           .Build(),
       {"\tROM Size: 16 MB\n", "\t\tUEFI is supported\n"},
       {"Address", "Runtime Size"}},
      {"slot ID is one byte",
       Builder(9, 0x0062).Str("S").U8(0xB1).U8(0x0D).U8(4).U8(4).U16(0x1FFF).U8(4).U8(1).Build(),
       {"\tID: 255\n", "\tType: x16 PCI Express 3\n"},
       {"8191"}},
      {"no ID for an ISA slot",
       Builder(9, 0x0063).Str("S").U8(0x03).U8(0x04).U8(3).U8(3).U16(7).U8(4).U8(0).Build(),
       {"\tType: 16-bit ISA\n"},
       {"ID:"}},
      {"PC Card slot ID",
       Builder(9, 0x0064).Str("S").U8(0x07).U8(0x02).U8(3).U8(3).U8(1).U8(2).U8(0).U8(0).Build(),
       {"\tID: Adapter 1, Socket 2\n", "\tType: PC Card (PCMCIA)\n", "\tCharacteristics: None\n"},
       {}},
      {"bytes beyond ASCII in a string",
       Builder(8, 0x0065)
           .Str("A\x80\xFF\x7F"
                "B")
           .U8(0)
           .U8(0)
           .U8(0)
           .U8(0)
           .Build(),
       {"\tInternal Reference Designator: A...B\n"},
       {"\x80"}},
      {"memory width 0",
       Builder(17, 0x0066)
           .U16(0x10)
           .U16(0xFFFE)
           .U16(0)
           .U16(0)
           .U16(0x4000)
           .U8(9)
           .U8(0)
           .U8(0)
           .U8(0)
           .U8(0x18)
           .U16(0x80)
           .Build(),
       {"\tTotal Width: Unknown\n", "\tData Width: Unknown\n", "\tSize: 16 GB\n"},
       {"0 bits"}},
      {"64-bit mapped addresses, in bytes",
       Builder(19, 0x0067)
           .U32(0xFFFFFFFF)
           .U32(0xFFFFFFFF)
           .U16(0x10)
           .U8(1)
           .U64(0x10000000000)
           .U64(0x1003FFFFFFF)
           .Build(),
       {"\tStarting Address: 0x0000010000000000\n", "\tEnding Address: 0x000001003FFFFFFF\n", "\tRange Size: 1 GB\n"},
       {"k\n"}},
      {"processor shorter than its first layout: the name alone",
       Builder(4, 0x0068).U8(1).U8(2).Build(),
       {"Handle 0x0068, DMI type 4, 6 bytes\nProcessor Information\n"},
       {"Unknown Type", "Header and Data", "Socket"}},
      {"cache", Builder(7, 0x0069).Str("L1").Build(), {"Cache Information\n"}, {"Unknown Type"}},
      {"memory channel: each device's own load and handle (dmidecode 3.4 reads one device late)",
       Builder(37, 0x006C).U8(1).U8(2).U8(2).U8(10).U16(0x1111).U8(20).U16(0x2222).Build(),
       {"\tDevice 1 Load: 10\n\tDevice 1 Handle: 0x1111\n\tDevice 2 Load: 20\n\tDevice 2 Handle: 0x2222\n"},
       {"Device 3"}},
      {"management device 0x10 long with text from 0x0B: read as 0x0B long",
       Builder(34, 0x006D).U8(1).U8(3).U32(0x20).U8(5).Raw({'I', 'n', 't', 'e', 'l'}).StringSet({"Temp"}).Build(),
       {"Handle 0x006D, DMI type 34, 16 bytes\n", "\tDescription: IntelTemp\n", "\tAddress Type: SMBus\n"},
       {}},
      {"management device 0x10 long with other bytes from 0x0B: read as it is",
       Builder(34, 0x006E).U8(1).U8(3).U32(0x20).U8(5).Raw({'I', 0, 't', 'e', 'l'}).StringSet({"Temp"}).Build(),
       {"\tDescription: Temp\n"},
       {"IntelTemp"}},
      {"OEM strings", Builder(11, 0x006A).U8(1).Str("x").Build(), {"OEM Strings\n"}, {"Unknown Type"}},
      {"a type dmidecode 3.4 does not know", Builder(44, 0x006B).U8(1).Build(), {"Unknown Type\n"}, {}},
      {"an OEM type", Builder(0x90, 0x006C).U8(1).Build(), {"OEM-specific Type\n"}, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Table T;
    T.Structures.push_back(C.S);
    const std::string Text = DecodeStructure(T, C.S);
    for (const char *Line : C.Present) {
      EXPECT_NE(Text.find(Line), std::string::npos) << Line << "in\n" << Text;
    }
    for (const char *Word : C.Absent) {
      EXPECT_EQ(Text.find(Word), std::string::npos) << Word << " in\n" << Text;
    }
  }
}

// The summary lines follow dmidecode's, by entry point; a structure's block is the same
// alone as in the whole text; the end structure and a cut one have their blocks.
TEST(Decode, SummaryAndBlocksFollowDmidecode) {
  const Table Sample = SampleTable();
  const std::string Text = Decode(Sample);
  size_t Length = 6;
  for (const Structure &S : Sample.Structures) {
    Length += S.Bytes.size();
  }
  EXPECT_EQ(Text.rfind("SMBIOS 2.7 present.\n" + std::to_string(Sample.Structures.size() + 1) +
                           " structures occupying " + std::to_string(Length) + " bytes.\n\nHandle ",
                       0),
            0u)
      << Text.substr(0, 100);
  for (const Structure &S : Sample.Structures) {
    EXPECT_NE(Text.find("\n\n" + DecodeStructure(Sample, S) + "\n"), std::string::npos) << DecodeStructure(Sample, S);
  }
  EXPECT_NE(Text.find("\nEnd Of Table\n"), std::string::npos);

  Dump D;
  D.Entry.Kind = EntryPointKind::Smbios3;
  D.Entry.Major = 3;
  D.Entry.Minor = 5;
  D.Tbl.Structures = {Sample.Structures[0]};
  D.Cut = Structure{{17, 0x22, 0x40, 0x00, 0x0C, 0x00}};
  const std::string Sm3 = Decode(D);
  EXPECT_EQ(Sm3.rfind("SMBIOS 3.5.0 present.\n\nHandle 0x0001, DMI type 0", 0), 0u) << Sm3;
  EXPECT_NE(Sm3.find("\n\nHandle 0x0040, DMI type 17, 34 bytes\n\t<TRUNCATED>\n"), std::string::npos) << Sm3;
  EXPECT_EQ(Sm3.find("End Of Table"), std::string::npos);
  // A whole formatted area whose string set has no end is cut too.
  Structure NoSetEnd = Sample.Structures[0];
  NoSetEnd.Bytes.resize(NoSetEnd.Length() + 2);
  NoSetEnd.Bytes.back() = 'x';
  EXPECT_EQ(DecodeStructure(Sample, NoSetEnd), "Handle 0x0001, DMI type 0, 24 bytes\n\t<TRUNCATED>\n");
}

}  // namespace
}  // namespace smbios::test
