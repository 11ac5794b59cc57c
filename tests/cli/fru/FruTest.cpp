// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fru command: its printout against ipmitool's `fru print` of the same images held by
// OpenIPMI's ipmi_sim, read through ipmitool as well as from the machine file, and the faults
// of broken images.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "cli/FruPrint.h"
#include "cli/OpenIpmiSim.h"
#include "machine/Machine.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::Quoted;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::TempDir;
using Bytes = std::vector<uint8_t>;
using Json = nlohmann::ordered_json;

// The macro comes from the build and names the program under test. Two of the tests run it through
// the shell to compare output and exit status; the other two call cli::ReadFru and cli::FruText in
// process.
const std::string mTool = SMBIOS_PLATFORM_TOOL;

// The shell's own lookup answers, through the exit status of command -v. Program is pasted into
// the command unquoted, so it must be a plain program name.
bool OnPath(const std::string &Program) {
  return std::system(("command -v " + Program + " >/dev/null 2>&1").c_str()) == 0;
}

// Two lowercase digits a byte, high nibble first, with no separators: {0x12, 0xAB} gives "12ab".
std::string Hex(const Bytes &Data) {
  std::string Text;
  for (uint8_t Byte : Data) {
    Text += "0123456789abcdef"[Byte >> 4];
    Text += "0123456789abcdef"[Byte & 0xF];
  }
  return Text;
}

// Text packed six bits a character, least significant first.
Bytes SixBit(const std::string &Text) {
  // The bit count is rounded up to whole bytes: four characters are 24 bits and take 3 bytes, five
  // are 30 bits and take 4, the last 2 bits staying zero.
  Bytes Out((Text.size() * 6 + 7) / 8, 0);
  for (size_t I = 0; I < Text.size(); ++I) {
    // The code is the character minus 0x20, so only 0x20 to 0x5F survive the mask unchanged;
    // lowercase letters would come out as other characters. "ABC" has the codes 0x21, 0x22 and
    // 0x23 and packs to A1 38 02, B being split between the first two bytes.
    const unsigned Value = static_cast<unsigned>(Text[I] - 0x20) & 0x3F;
    for (size_t Bit = 0; Bit < 6; ++Bit) {
      const size_t At = I * 6 + Bit;
      Out[At / 8] |= static_cast<uint8_t>(((Value >> Bit) & 1) << (At % 8));
    }
  }
  return Out;
}

// A field given as raw bytes with its type code, for encodings that a plain JSON string does not
// select: 0 is binary, 1 BCD plus, 2 packed 6-bit and 3 text.
Json Field(const Bytes &Data, int TypeCode) { return {{"hex", Hex(Data)}, {"type_code", TypeCode}}; }

// The default machine with FRU devices of every field encoding, empty and custom fields, an
// unspecified manufacturing date, and chassis types ipmitool names and does not.
Json PeerMachine() {
  // Devices 0x20 to 0x22 are set on top of the default machine, whose other FRU devices stay and
  // are compared as well.
  Json Machine = Json::parse(machine::DefaultMachineText());
  Json &Fru = Machine["ipmi"]["fru"];
  // The BCD plus part number uses all six codes above 9: 12 34 AB CD EF reads as "1234 -.:,_".
  Fru["0x20"] = {{"fields",
                  {{"chassis",
                    {{"type", 0x1D},
                     {"part_number", Field({0x12, 0x34, 0xAB, 0xCD, 0xEF}, 1)},
                     {"serial_number", Field(SixBit("SN0042AB"), 2)},
                     {"custom", {Field({0x01, 0x02, 0xFE}, 0), "Rev. 7"}}}}}}};
  Fru["0x21"] = {{"fields",
                  {{"board",
                    {{"mfg_minutes", 0},
                     {"manufacturer", Field(SixBit("ACME"), 2)},
                     {"product_name", Field(SixBit("BOARD-77"), 2)},
                     {"part_number", "PN-0001"},
                     {"fru_file_id", "FILE-ID"},
                     {"custom", {Field({0xDE, 0xAD}, 0), Field({0x20, 0x19}, 1), "last one"}}}}}}};
  // This device has all three areas, so their order in the printout is compared too. Its
  // mfg_minutes is the largest value three bytes hold, the opposite end from the 0 of device 0x21.
  Fru["0x22"] = {{"fields",
                  {{"chassis", {{"type", 0x40}, {"serial_number", "CH-9"}}},
                   {"board", {{"mfg_minutes", 0xFFFFFF}, {"manufacturer", "Maker Inc."}}},
                   {"product",
                    {{"manufacturer", "Maker Inc."},
                     {"name", "Thing"},
                     {"part_number", "TH-1"},
                     {"version", "v2.0"},
                     {"serial_number", "S-123"},
                     {"asset_tag", "AT-77"},
                     {"fru_file_id", "F1"},
                     {"custom", {"one", "two"}}}}}}};
  return Machine;
}

// The lines of each device of the printout, by FRU device id, without the description line.
std::map<int, std::string> Blocks(const std::string &Text) {
  // A device enters the map with its first line, so one with a description line and nothing below
  // it is absent, and the caller's count of devices then fails.
  std::map<int, std::string> Out;
  std::istringstream Lines(Text);
  int Id = -1;
  for (std::string Line; std::getline(Lines, Line);) {
    if (Line.rfind("FRU Device Description : ", 0) == 0) {
      // The search runs from the end because a device's name may itself contain "(ID ". std::stoi
      // stops at the closing parenthesis. A description without an id gives -1, and its lines are
      // dropped.
      const size_t At = Line.rfind("(ID ");
      Id = At == std::string::npos ? -1 : std::stoi(Line.substr(At + 4));
    } else if (Line.empty()) {
      // An empty line ends the device, so what follows the last one, such as a fault list, is not
      // taken for its fields.
      Id = -1;
    } else if (Id >= 0) {
      Out[Id] += Line + "\n";
    }
  }
  return Out;
}

TEST(Fru, PrintsWhatIpmitoolPrintsOfTheSameBmc) {
  if (!OnPath("ipmi_sim") || !OnPath("ipmitool")) {
    GTEST_SKIP() << "ipmi_sim (openipmi) or ipmitool is not installed";
  }
  TempDir Dir;
  const std::string MachinePath = Dir.File("machine.json");
  std::ofstream(MachinePath) << PeerMachine().dump(2);
  // The same file is loaded here and given to the tool, so the images served by ipmi_sim are those
  // behind Ours.
  const sim::Config Machine = machine::LoadMachineFile(MachinePath);
  auto Ours = Shell(mTool + " fru " + Quoted(MachinePath), Dir);
  ASSERT_EQ(Ours.Status, 0) << Ours.Stderr << Ours.Stdout;
  const std::map<int, std::string> Printed = Blocks(Ours.Stdout);
  ASSERT_EQ(Printed.size(), Machine.Ipmi->Fru.size()) << Ours.Stdout;

  cli::IpmiSimSetup Setup;
  Setup.LanPort = cli::FreeLocalPort(true);
  ASSERT_NE(Setup.LanPort, 0);
  Setup.User = "fru";
  // The password is letters and digits only, which lets it stand unquoted in the ipmitool command
  // line below.
  Setup.Password = "p" + std::to_string(std::random_device()() % 1000000) + "w";
  std::vector<std::string> Unheld;
  // The configuration must be on disk before Start, which is given the same directory and Setup.
  cli::WriteIpmiSimConfig(*Machine.Ipmi, Dir.Path() / "bmc", Setup, Unheld);
  cli::IpmiSimProcess Bmc;
  std::string Error;
  ASSERT_TRUE(Bmc.Start(Dir.Path() / "bmc", Setup, Error)) << Error;
  // ipmitool's default cipher suite (17) is newer than ipmi_sim's.
  const std::string Through = "-I lanplus -C 3 -H 127.0.0.1 -p " + std::to_string(Setup.LanPort) + " -U " + Setup.User +
                              " -P " + Setup.Password;
  for (const auto &[Id, Image] : Machine.Ipmi->Fru) {
    SCOPED_TRACE(Id);
    auto Theirs = Shell("ipmitool " + Through + " fru print " + std::to_string(Id), Dir);
    ASSERT_EQ(Theirs.Status, 0) << Theirs.Stderr;
    // Asked for one id, ipmitool prints no description line, which is why Blocks leaves it out.
    // The rest must match byte for byte.
    EXPECT_EQ(Printed.at(Id), Theirs.Stdout);
  }

  // Read through ipmitool, the same images print the same.
  std::string Devices;
  for (const auto &[Id, Image] : Machine.Ipmi->Fru) {
    Devices += " --device " + std::to_string(Id);
  }
  // Through is quoted as a whole because it is the single value of --ipmitool-args. The devices
  // are named in the map's ascending order, and the output must equal the machine file's,
  // description lines included.
  auto FromBmc = Shell(mTool + " fru --bmc --ipmitool-args " + Quoted(Through) + Devices, Dir);
  ASSERT_EQ(FromBmc.Status, 0) << FromBmc.Stderr;
  EXPECT_EQ(FromBmc.Stdout, Ours.Stdout);
  EXPECT_EQ(FromBmc.Stderr, "");
}

// One good board image, broken one way at a time.
Bytes GoodImage() {
  return machine::DefaultMachine().Ipmi->Fru.at(0xD0);  // header, then the board area at 8
}

// Sets the last of Length bytes so that all of them add up to 0 modulo 256. A header 01 00 00 01
// 00 00 00 sums to 2 and gets FE. Length must be at least 1.
void Resum(Bytes &Image, size_t From, size_t Length) {
  uint8_t Sum = 0;
  for (size_t I = From; I < From + Length - 1; ++I) {
    Sum = static_cast<uint8_t>(Sum + Image[I]);
  }
  Image[From + Length - 1] = static_cast<uint8_t>(-Sum);
}

// An image of one board area whose manufacturer field is Field, its other fields empty.
Bytes Board(const Bytes &Field, uint8_t TypeCode) {
  // Version, length in units of 8 bytes (filled in below), language, three zero bytes of date,
  // then the field's type in the top two bits and its size in the lower six. Field must therefore
  // be shorter than 64 bytes.
  Bytes Area = {0x01, 0, 0, 0, 0, 0, static_cast<uint8_t>(TypeCode << 6 | Field.size())};
  Area.insert(Area.end(), Field.begin(), Field.end());
  // Four empty text fields (0xC0) stand for the remaining required ones, and 0xC1 ends the list.
  Area.insert(Area.end(), {0xC0, 0xC0, 0xC0, 0xC0, 0xC1});
  // Rounds up to a multiple of 8 with at least one byte left for the checksum: 17 bytes become 24,
  // and so do 16, which would otherwise have no room for it.
  Area.resize((Area.size() + 8) / 8 * 8, 0);
  Area[1] = static_cast<uint8_t>(Area.size() / 8);
  // The board area's offset is 1 unit, byte 8. The header bytes before the last sum to 2, so its
  // checksum is the constant 0xFE.
  Bytes Image = {0x01, 0, 0, 1, 0, 0, 0, 0xFE};
  Image.insert(Image.end(), Area.begin(), Area.end());
  // Must come after the length byte is set, since the checksum covers it.
  Resum(Image, 8, Area.size());
  return Image;
}

TEST(Fru, ReportsEachFaultOfHeaderAreasFieldsAndRecords) {
  const Bytes Good = GoodImage();
  ASSERT_EQ(Good[3], 1);  // the board area right after the header
  const size_t Area = 8, AreaLength = Good[Area + 1] * 8u;
  ASSERT_TRUE(cli::ReadFru(Good).Faults.empty());
  // A multi-record list after the board area: one record of two bytes, marked the last.
  auto WithRecords = [&](Bytes Records) {
    // Anything behind the board area is cut off, so the records start exactly where header byte 5
    // points; the header is summed again after that byte changes.
    Bytes Image = Good;
    Image.resize(Area + AreaLength);
    Image[5] = static_cast<uint8_t>((Area + AreaLength) / 8);
    Resum(Image, 0, 8);
    Image.insert(Image.end(), Records.begin(), Records.end());
    return Image;
  };
  // The data sums to 3, hence 0xFD; 00 82 02 FD 7F sums to 0x200, hence a valid header. The record
  // cases below that change another header byte adjust the fifth to keep that sum, so that only
  // the rule they name is broken.
  const Bytes Record = {0x00, 0x82, 2, 0xFD, 0x7F, 0x01, 0x02};  // type 0, end, 2 bytes, sums
  struct Case {
    const char *Name;
    Bytes Image;
    std::vector<std::string> Rules;
  };
  auto Broken = [&](auto Change) {
    Bytes Image = Good;
    Change(Image);
    return Image;
  };
  // Each case breaks one rule: where a changed byte lies under a checksum, the sum is made good
  // again unless the checksum is the point. The two area length cases leave it stale and still
  // expect area-length alone, so a bad length must end the checking of that area. Raising the
  // length by one passes the image's end because the board area comes last.
  const Case Cases[] = {
      {"shorter than the header", Bytes(Good.begin(), Good.begin() + 5), {"header-length"}},
      {"header version", Broken([](Bytes &I) { I[0] = 0x02; }), {"header-version"}},
      {"header checksum", Broken([](Bytes &I) { I[7] ^= 0x10; }), {"header-checksum"}},
      {"area past the image", Broken([](Bytes &I) { I[3] = 0x40, Resum(I, 0, 8); }), {"area-offset"}},
      {"area checksum", Broken([&](Bytes &I) { I[Area + AreaLength - 1] ^= 1; }), {"area-checksum"}},
      {"area version", Broken([&](Bytes &I) { I[Area] = 0x02, Resum(I, Area, AreaLength); }), {"area-version"}},
      {"area length past the image",
       Broken([&](Bytes &I) { I[Area + 1] = static_cast<uint8_t>(I[Area + 1] + 1); }),
       {"area-length"}},
      {"area length 0", Broken([&](Bytes &I) { I[Area + 1] = 0; }), {"area-length"}},
      {"field past the area",
       Broken([&](Bytes &I) {
         // The end marker turned into a field of 5 bytes, where only the checksum follows.
         I[Area + AreaLength - 2] = 0xC5, Resum(I, Area, AreaLength);
       }),
       {"field-length"}},
      {"no end marker",
       Broken([&](Bytes &I) {
         // The scan starts at the first field's type byte and stops before the checksum. Turning
         // 0xC1 into 0xC0 makes the marker one more empty field, so the fields run on to the
         // area's end.
         for (size_t At = Area + 6; At < Area + AreaLength - 1; ++At) {
           I[At] = I[At] == 0xC1 ? 0xC0 : I[At];
         }
         Resum(I, Area, AreaLength);
       }),
       {"area-end"}},
      {"a required field that is the end marker", Board({'X'}, 3), {"field-end-marker"}},
      {"areas that overlap", Broken([](Bytes &I) { I[1] = 1, Resum(I, 0, 8); }), {"area-overlap"}},
      {"a sound record", WithRecords(Record), {}},
      {"record header checksum", WithRecords({0x00, 0x82, 2, 0xFD, 0x70, 0x01, 0x02}), {"record-checksum"}},
      {"record data checksum", WithRecords({0x00, 0x82, 2, 0xFE, 0x7E, 0x01, 0x02}), {"record-checksum"}},
      {"record version", WithRecords({0x00, 0x83, 2, 0xFD, 0x7E, 0x01, 0x02}), {"record-version"}},
      {"record past the image", WithRecords({0x00, 0x82, 9, 0xFD, 0x78, 0x01}), {"record-length"}},
      {"no last record", WithRecords({0x00, 0x02, 2, 0xFD, 0xFF, 0x01, 0x02}), {"record-end"}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> Rules;
    for (const cli::FruFault &Fault : cli::ReadFru(C.Image).Faults) {
      Rules.push_back(Fault.Rule);
      // An offset equal to the size is allowed, for a fault at the very end of the image.
      EXPECT_LE(Fault.Offset, C.Image.size());
    }
    // The whole list is compared in order, so a second fault that merely follows from the first
    // fails the case too.
    EXPECT_EQ(Rules, C.Rules);
  }
}

// Where ipmitool and the printer part on purpose: 6-bit fields whose length is no multiple
// of 3 (ipmitool reads on into the next field) and control characters (escaped).
TEST(Fru, DecodesEachEncodingWithinItsField) {
  // Value is the decoded text and Printed its form on the terminal; they differ only for the
  // control characters. The two-byte 6-bit field holds 16 bits, two characters and 4 bits left
  // over, which must not become a third character.
  struct Case {
    Bytes Field;
    uint8_t TypeCode;
    std::string Value, Printed;
  } Cases[] = {
      {{0x12, 0x34, 0xAB, 0xCD, 0xEF}, 1, "1234 -.:,_", "1234 -.:,_"},
      {SixBit("ABCD"), 2, "ABCD", "ABCD"},
      {{SixBit("ABC")[0], SixBit("ABC")[1]}, 2, "AB", "AB"},
      {SixBit("HELLO"), 2, "HELLO", "HELLO"},  // 4 bytes: five characters and 2 bits
      {{0x00, 0x7F, 0xFF}, 0, "007fff", "007fff"},
      {{'a', 0x01, 0x1B, 'b'},
       3,
       "a\x01\x1B"
       "b",
       "a\\x01\\x1Bb"},
  };
  TempDir Dir;
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Printed);
    const Bytes Image = Board(C.Field, C.TypeCode);
    const cli::FruImage Read = cli::ReadFru(Image);
    EXPECT_TRUE(Read.Faults.empty());
    // Field 0 is the manufacturing date, so the manufacturer under test is field 1.
    ASSERT_GE(Read.Fields.size(), 2u);
    EXPECT_EQ(Read.Fields[1].Label, "Board Mfg");
    EXPECT_EQ(Read.Fields[1].Value, C.Value);
    // With -1 as the id the description line carries no "(ID n)". The four empty fields of the
    // image print no lines.
    EXPECT_EQ(cli::FruText({{"image", -1, Read}}),
              "FRU Device Description : image\n"
              " Board Mfg Date        : Unspecified\n"
              " Board Mfg             : " +
                  C.Printed + "\n\n");
  }
}

TEST(Fru, SaysFaultsAsCheckDoesAndExitsByThem) {
  TempDir Dir;
  Bytes Bad = GoodImage();
  // The last byte of the image is the board area's checksum, so the fields themselves stay intact
  // and are still printed.
  Bad.back() ^= 1;
  std::ofstream(Dir.File("bad.bin"), std::ios::binary).write(reinterpret_cast<const char *>(Bad.data()), Bad.size());
  auto Text = Shell(mTool + " fru " + Dir.File("bad.bin"), Dir);
  EXPECT_EQ(Text.Status, 1);
  EXPECT_THAT(Text.Stdout, HasSubstr("\n Board Serial          : SB28A0000101\n"));
  // The fault names the file without its directory, and the area it was found in.
  EXPECT_THAT(Text.Stdout, HasSubstr("\nerror: bad.bin, board area: checksum 0x"));
  EXPECT_THAT(Text.Stdout, HasSubstr(" [area-checksum]\n1 error, 0 warnings\n"));
  auto Data = Shell(mTool + " fru --json " + Dir.File("bad.bin"), Dir);
  EXPECT_EQ(Data.Status, 1);
  const Json Document = Json::parse(Data.Stdout);
  EXPECT_EQ(Document["errors"], 1);
  EXPECT_EQ(Document["devices"][0]["faults"][0]["rule"], "area-checksum");

  // Refused arguments exit with 2, apart from the 1 of an image with faults, and print nothing on
  // stdout. One unknown id, 7 here, stops the whole command, so device 2 is not printed either.
  struct Refusal {
    std::string Args, Message;
  } Refusals[] = {
      {"--device 255", "from 0 to 254"},
      {"--device 2 --device 7", "the default machine: has no FRU device 7"},
      {Dir.File("bad.bin") + " --device 2", "not of an image file"},
      {Dir.File("bad.bin") + " --bmc", "excludes"},
      {Dir.File("none.bin"), "none.bin"},
  };
  for (const Refusal &R : Refusals) {
    SCOPED_TRACE(R.Args);
    auto Run = Shell(mTool + " fru " + R.Args, Dir);
    EXPECT_EQ(Run.Status, 2);
    EXPECT_THAT(Run.Stderr, HasSubstr(R.Message));
    EXPECT_EQ(Run.Stdout, "");
  }
}

}  // namespace
