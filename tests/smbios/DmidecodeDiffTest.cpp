// SPDX-License-Identifier: BSD-2-Clause-Patent
// The decoder against dmidecode 3.4: the whole text of every table, structure by structure
// and line for line apart from dmidecode's banner (its version and the file it read): real
// tables and broken copies of them, the default machine, machines that reach every value the
// driver writes, and a table of every value of every field of every decoded type at every
// length.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "smbios/DecodeOptions.h"
#include "smbios/Table.h"
#include "tests/smbios/DmidecodePeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using smbios::Structure;

constexpr const char *kDmidecode = dmidecode_peer::mDmidecode;
using dmidecode_peer::AsSmbios3;
using dmidecode_peer::Capture;
using dmidecode_peer::ReadBytes;
using dmidecode_peer::WriteBytes;
const fs::path mDataDir = SMBIOS_TEST_DATA_DIR;

// How much was compared, over the whole run (printed at the end for the record).
struct Coverage {
  size_t Tables = 0, Structures = 0, Equal = 0;
  ~Coverage() {
    if (Tables) {
      std::printf("dmidecode comparison: %zu tables, %zu structures, %zu printed identically\n", Tables, Structures,
                  Equal);
    }
  }
};
Coverage mCoverage;

size_t Occurrences(const std::string &Text, const std::string &Part) {
  size_t Count = 0;
  for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) {
    ++Count;
  }
  return Count;
}

// dmidecode's output of a dump: stdout without the banner lines, and stderr.
struct Peer {
  std::string Text, Errors;
};
Peer RunDmidecode(const fs::path &Dump, const std::string &Options = "") {
  const fs::path Errors = Dump.string() + ".stderr";
  Peer Out;
  const std::string All = Capture(std::string(kDmidecode) + " " + Options + " --from-dump '" + Dump.string() + "' 2>'" +
                                  Errors.string() + "'");
  size_t Start = 0;
  while (Start < All.size()) {
    size_t End = All.find('\n', Start);
    End = End == std::string::npos ? All.size() : End + 1;
    const std::string_view Line(All.data() + Start, End - Start);
    if (!Line.starts_with("# dmidecode ") && !Line.starts_with("Reading SMBIOS/DMI data from file ")) {
      Out.Text.append(Line);
    }
    Start = End;
  }
  const std::vector<uint8_t> Bytes = ReadBytes(Errors);
  Out.Errors.assign(Bytes.begin(), Bytes.end());
  fs::remove(Errors);
  return Out;
}

// A decoded text split at each "Handle 0x" line: the summary before the first, then one
// piece per structure, each with the blank line that ends it.
struct Split {
  std::string Summary;
  std::vector<std::string> Blocks;
};
Split SplitBlocks(const std::string &Text) {
  Split Out;
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    End = End == std::string::npos ? Text.size() : End + 1;
    const std::string_view Line(Text.data() + Start, End - Start);
    if (Line.starts_with("Handle 0x")) {
      Out.Blocks.emplace_back();
    }
    (Out.Blocks.empty() ? Out.Summary : Out.Blocks.back()).append(Line);
    Start = End;
  }
  return Out;
}

std::string FirstLine(const std::string &Block) { return Block.substr(0, Block.find('\n') + 1); }

// dmidecode 3.4's own faults, each mended to what is right (README lists them): a "k" after
// the 64-bit Type 19/20 addresses, which are in bytes.
std::string Mended(const std::string &Block) {
  std::string Out;
  size_t Start = 0;
  while (Start < Block.size()) {
    size_t End = Block.find('\n', Start);
    End = End == std::string::npos ? Block.size() : End + 1;
    std::string Line = Block.substr(Start, End - Start);
    for (const char *Label : {"\tStarting Address: 0x", "\tEnding Address: 0x"}) {
      if (Line.starts_with(Label) && Line.size() == strlen(Label) + 18 && Line.ends_with("k\n")) {
        Line.erase(Line.size() - 2, 1);
      }
    }
    Out += Line;
    Start = End;
  }
  return Out;
}

// Type 37 as dmidecode 3.4 would print it right: it reads device N at the bytes of device
// N+1, so three bytes in front of the device list make it read each device's own.
std::optional<Structure> Type37ReadRight(const Structure &S) {
  const unsigned Length = S.Length();
  if (S.Type() != 37 || Length < 7 || S.Bytes.size() < Length || S.Bytes[6] == 0 || Length < 7u + 3u * S.Bytes[6] ||
      Length + 3 > 0xFF) {
    return std::nullopt;
  }
  Structure Shifted = S;
  Shifted.Bytes.insert(Shifted.Bytes.begin() + 7, 3, 0);
  Shifted.Bytes[1] = static_cast<uint8_t>(Length + 3);
  return Shifted;
}

// Compares the whole decoded text of the dump with dmidecode's; returns how many structures
// were compared. Where this decoder differs from dmidecode 3.4 on purpose (README), the
// structure's expected text is dmidecode's of a stand-in: an OEM type dmidecode decodes with a
// vendor decoder, which this decoder does not follow, dumped on its own (no Type 1 names a
// vendor there); a Type 37 that dmidecode reads one device late, shifted to be read right.
size_t ExpectSameAsDmidecode(const fs::path &DumpPath) {
  SCOPED_TRACE(DumpPath.string());
  smbios::Dump D;
  std::string Error;
  EXPECT_TRUE(smbios::ReadDump(ReadBytes(DumpPath), D, Error)) << Error;
  const std::string OursText = smbios::Decode(D);
  const Split Ours = SplitBlocks(OursText);
  std::vector<const Structure *> All;
  for (const Structure &S : D.Tbl.Structures) {
    All.push_back(&S);
  }
  for (const auto *Last : {&D.Cut, &D.End}) {
    if (*Last) {
      All.push_back(&**Last);
    }
  }

  const Peer Theirs = RunDmidecode(DumpPath);
  Split Want = SplitBlocks(Theirs.Text);
  EXPECT_EQ(Want.Blocks.size(), Ours.Blocks.size()) << "structures dmidecode shows / we show";
  const size_t Count = std::min({Want.Blocks.size(), Ours.Blocks.size(), All.size()});

  // The stand-ins, decoded by dmidecode in one more run.
  smbios::Table StandIns;
  StandIns.Major = D.Tbl.Major;
  StandIns.Minor = D.Tbl.Minor;
  std::vector<size_t> StandInFor;
  for (size_t I = 0; I < Count; ++I) {
    const Structure &S = *All[I];
    const bool VendorDecoded = S.Type() >= 128 && Want.Blocks[I].find("\nOEM-specific Type\n") == std::string::npos &&
                               Ours.Blocks[I].find("\nOEM-specific Type\n") != std::string::npos;
    const std::optional<Structure> Shifted = Type37ReadRight(S);
    if (!VendorDecoded && !Shifted) {
      continue;
    }
    StandIns.Structures.push_back(Shifted ? *Shifted : S);
    StandInFor.push_back(I);
  }
  if (!StandIns.Structures.empty()) {
    // In a scratch folder: the dumps' folder is read by other tests running at the same time.
    const testing_support::TempDir Scratch("standins");
    const fs::path Path = Scratch.Path() / (DumpPath.filename().string() + ".standins.bin");
    WriteBytes(Path, smbios::WriteDump(StandIns));
    const Split Alone = SplitBlocks(RunDmidecode(Path).Text);
    EXPECT_GE(Alone.Blocks.size(), StandInFor.size());
    for (size_t K = 0; K < StandInFor.size() && K < Alone.Blocks.size(); ++K) {
      std::string &Block = Want.Blocks[StandInFor[K]];
      Block = FirstLine(Block) + Alone.Blocks[K].substr(FirstLine(Alone.Blocks[K]).size());
    }
  }

  EXPECT_EQ(Want.Summary, Ours.Summary);
  size_t Differing = 0;
  for (size_t I = 0; I < Count; ++I) {
    const std::string Expected = Mended(Want.Blocks[I]);
    ++mCoverage.Structures;
    if (Expected == Ours.Blocks[I]) {
      ++mCoverage.Equal;
      continue;
    }
    if (++Differing <= 10) {
      ADD_FAILURE() << "structure " << I << " prints differently.\ndmidecode:\n"
                    << Expected << "ours:\n"
                    << Ours.Blocks[I];
    }
  }
  EXPECT_EQ(Differing, 0u) << "structures that print differently";
  ++mCoverage.Tables;

  // dmidecode's fix-ups are warned about as it warns about them.
  const std::string Fixed = "Invalid entry length (16). Fixed up to 11.";
  size_t OursFixed = 0, OursVersion = 0;
  for (const std::string &Warning : D.Warnings) {
    OursFixed += Warning == Fixed;
    OursVersion += Warning.starts_with("SMBIOS version 2.");
  }
  EXPECT_EQ(OursFixed, Occurrences(Theirs.Errors, Fixed + "\n")) << Theirs.Errors;
  EXPECT_EQ(OursVersion, Occurrences(Theirs.Errors, "SMBIOS version fixup")) << Theirs.Errors;
  return Count;
}

std::vector<fs::path> RealTables() {
  std::vector<fs::path> Out;
  for (const auto &Entry : fs::directory_iterator(mDataDir / "dumps")) {
    if (Entry.path().extension() == ".bin") {
      Out.push_back(Entry.path());
    }
  }
  std::sort(Out.begin(), Out.end());
  return Out;
}

class DmidecodeDiff : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kDmidecode, X_OK) != 0) {
      GTEST_SKIP() << kDmidecode << " not installed";
    }
  }
  fs::path Temp(const std::string &Name) const {
    const auto *Info = testing::UnitTest::GetInstance()->current_test_info();
    return fs::path(testing::TempDir()) /
           (std::string("diff-") + Info->name() + "-" + std::to_string(getpid()) + "-" + Name);
  }
  // The table as a dump of the other entry point kind too: a 3.x one for a 2.x table.
  size_t CompareBothEntryPoints(const smbios::Table &Tbl, const std::string &Name) {
    const fs::path Two = Temp(Name + "-2.bin"), Three = Temp(Name + "-3.bin");
    std::vector<uint8_t> Dump = smbios::WriteDump(Tbl);
    WriteBytes(Two, Dump);
    size_t Compared = ExpectSameAsDmidecode(Two);
    WriteBytes(Three, AsSmbios3(Dump));
    Compared += ExpectSameAsDmidecode(Three);
    fs::remove(Two);
    fs::remove(Three);
    return Compared;
  }
};

TEST_F(DmidecodeDiff, RealTables) {
  size_t Compared = 0;
  const std::vector<fs::path> Tables = RealTables();
  for (const fs::path &Path : Tables) {
    Compared += ExpectSameAsDmidecode(Path);
  }
  EXPECT_EQ(Tables.size(), 34u);
  EXPECT_GT(Compared, 2300u);
}

// The real tables cut short at several places: dmidecode and the reader stop at the same
// structure and mark the cut one alike.
TEST_F(DmidecodeDiff, RealTablesCutShort) {
  for (const fs::path &Table : RealTables()) {
    const std::vector<uint8_t> Full = ReadBytes(Table);
    for (size_t Cut : {size_t{9}, (Full.size() - 0x20) / 3, (Full.size() - 0x20) * 2 / 3 + 1}) {
      const fs::path Path = Temp(Table.stem().string() + "-cut.bin");
      WriteBytes(Path, std::vector<uint8_t>(Full.begin(), Full.end() - static_cast<std::ptrdiff_t>(Cut)));
      ExpectSameAsDmidecode(Path);
      fs::remove(Path);
    }
  }
}

// Broken copies of the real tables, each fault in every fifth structure: lengths one short,
// two long, and below the header's; string sets cut to their first string, so that every
// other string number points past the set.
TEST_F(DmidecodeDiff, RealTablesBroken) {
  enum Fault { Short, Long, BelowHeader, OneString };
  for (const fs::path &Table : RealTables()) {
    smbios::Dump D;
    std::string Error;
    ASSERT_TRUE(smbios::ReadDump(ReadBytes(Table), D, Error)) << Error;
    for (Fault F : {Short, Long, BelowHeader, OneString}) {
      SCOPED_TRACE(testing::Message() << "fault " << F);
      smbios::Table Broken = D.Tbl;
      for (size_t I = F % 5; I < Broken.Structures.size(); I += 5) {
        std::vector<uint8_t> &B = Broken.Structures[I].Bytes;
        const size_t Length = B[1];
        if (F == Short && Length > 4) {
          B[1] = static_cast<uint8_t>(Length - 1);
        }
        if (F == Long && Length + 2 <= 0xFF && B.size() >= Length + 4) {
          B[1] = static_cast<uint8_t>(Length + 2);
        }
        if (F == BelowHeader && I > 0) {
          B[1] = 3;
        }
        if (F == OneString && B.size() > Length + 2 && B[Length] != 0) {
          const size_t End = std::find(B.begin() + static_cast<std::ptrdiff_t>(Length), B.end(), 0) - B.begin();
          if (End + 1 < B.size()) {
            B.resize(End + 1);
            B.push_back(0);
          }
        }
      }
      const fs::path Path = Temp(Table.stem().string() + "-broken.bin");
      try {
        WriteBytes(Path, smbios::WriteDump(Broken));
      } catch (const std::length_error &) {
        continue;
      }
      ExpectSameAsDmidecode(Path);
      fs::remove(Path);
    }
  }
}

TEST_F(DmidecodeDiff, DefaultMachine) {
  const sim::RunResult Result = testing_support::RunDefaultMachine();
  EXPECT_SOUND_RUN(Result);
  EXPECT_GT(CompareBothEntryPoints(testing_support::TableOf(Result), "default"), 800u);
}

// Machine files made to reach every value the driver writes into the decoded fields, and its
// fallbacks (a chassis FRU without fields, no UUID node, an unpopulated node, no speeds).
TEST_F(DmidecodeDiff, MachinesReachingEveryValue) {
  for (const char *Name : {"every-value.json", "fallbacks.json"}) {
    SCOPED_TRACE(Name);
    std::ifstream In(mDataDir / "machines" / Name);
    const std::string Text{std::istreambuf_iterator<char>(In), {}};
    ASSERT_FALSE(Text.empty());
    const sim::RunResult Result = testing_support::RunMachineText(Text);
    EXPECT_SOUND_RUN(Result);
    EXPECT_GT(CompareBothEntryPoints(testing_support::TableOf(Result), "machine"), 100u);
  }
}

// Every value of every enumerated byte of every decoded type, and every length from the
// header to the longest known, with string numbers in and out of the set and strings with
// bytes outside ASCII; the types dmidecode does not decode as well. Over 64 KiB: a 3.x entry
// point. The types whose text depends on the version again at the versions that change it.
TEST_F(DmidecodeDiff, EveryValueOfEveryField) {
  struct Kind {
    uint8_t Type, Longest;
    std::vector<uint8_t> Enumerated;
  };
  const Kind Kinds[] = {
      {0, 0x1A, {0x09, 0x12, 0x13, 0x14, 0x16}},
      {1, 0x1B, {0x18}},
      {2, 0x14, {0x09, 0x0D, 0x0E}},
      {3, 0x20, {0x05, 0x09, 0x0A, 0x0B, 0x0C, 0x11, 0x12}},
      {4, 0x32, {0x05, 0x06, 0x11, 0x18, 0x19, 0x23, 0x24, 0x25, 0x26, 0x27}},
      {5, 0x14, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x0D, 0x0E, 0x13}},
      {6, 0x0C, {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}},
      {7, 0x1B, {0x05, 0x06, 0x08, 0x0A, 0x0B, 0x0D, 0x0F, 0x10, 0x11, 0x12, 0x16, 0x1A}},
      {8, 0x09, {0x05, 0x07, 0x08}},
      {9, 0x24, {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x11, 0x12}},
      {10, 0x0C, {0x04, 0x06, 0x08, 0x0A}},
      {11, 0x05, {0x04}},
      {12, 0x05, {0x04}},
      {13, 0x16, {0x04, 0x05, 0x15}},
      {14, 0x0E, {0x04, 0x05, 0x08, 0x0B}},
      {15, 0x1B, {0x0A, 0x0B, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A}},
      {16, 0x17, {0x04, 0x05, 0x06}},
      {17, 0x5C, {0x0E, 0x0F, 0x12, 0x1B, 0x28}},
      {18, 0x17, {0x04, 0x05, 0x06}},
      {19, 0x1F, {}},
      {20, 0x23, {0x10, 0x11, 0x12}},
      {21, 0x07, {0x04, 0x05, 0x06}},
      {22, 0x1A, {0x06, 0x07, 0x09, 0x0F, 0x13, 0x15}},
      {23, 0x0D, {0x04}},
      {24, 0x05, {0x04}},
      {25, 0x09, {0x04, 0x05, 0x06, 0x07, 0x08}},
      {26, 0x16, {0x05, 0x07, 0x0B, 0x0F}},
      {27, 0x0F, {0x05, 0x06, 0x07, 0x0D}},
      {28, 0x16, {0x05, 0x07, 0x0B}},
      {29, 0x16, {0x05, 0x07, 0x0B}},
      {30, 0x06, {0x05}},
      {31, 0x1C, {0x04}},
      {32, 0x14, {0x0A}},
      {33, 0x1F, {0x04, 0x05, 0x06, 0x12}},
      {34, 0x10, {0x05, 0x0A}},
      {35, 0x0B, {0x0A}},
      {36, 0x10, {0x05, 0x07}},
      {37, 0x10, {0x04, 0x06}},
      {38, 0x12, {0x04, 0x05, 0x06, 0x07, 0x10, 0x11}},
      {39, 0x16, {0x04, 0x0E, 0x0F, 0x11}},
      {40, 0x14, {0x04, 0x05, 0x0B}},
      {41, 0x0B, {0x05, 0x06}},
      {42, 0x10, {0x04, 0x05, 0x06}},
      {43, 0x1F, {0x08, 0x13}},
      {44, 0x0C, {}},
      {45, 0x1C, {0x14, 0x16, 0x17}},
      {46, 0x0A, {}},
      {47, 0x08, {}},
      {200, 0x10, {}},
  };
  std::mt19937 Random(12);
  auto Byte = [&](unsigned Bound) { return static_cast<uint8_t>(Random() % Bound); };
  // Values that select the special cases (0, all ones, the high bit) more often than chance.
  auto Field = [&] {
    static constexpr uint8_t Special[] = {0x00, 0x01, 0x02, 0x03, 0xFF, 0x80};
    return Random() % 3 == 0 ? Byte(256) : Random() % 3 == 0 ? Byte(5) : Special[Random() % 6];
  };
  smbios::Table Tbl;
  uint16_t Handle = 0;
  auto Add = [&](uint8_t Type, std::vector<uint8_t> Body, std::vector<std::string> Strings) {
    std::vector<uint8_t> B = {Type, static_cast<uint8_t>(4 + Body.size()), static_cast<uint8_t>(Handle),
                              static_cast<uint8_t>(Handle >> 8)};
    ++Handle;
    B.insert(B.end(), Body.begin(), Body.end());
    for (const std::string &Text : Strings) {
      B.insert(B.end(), Text.c_str(), Text.c_str() + Text.size() + 1);
    }
    if (Strings.empty()) {
      B.push_back(0);
    }
    B.push_back(0);
    Tbl.Structures.push_back(Structure{B});
  };
  const std::vector<std::string> Strings = {"Alpha", "Beta\x80\x7F\x1F", "Gamma"};
  // Counts that keep the variable parts inside Length, so that the fields behind them show.
  auto Shape = [&](uint8_t Type, std::vector<uint8_t> &Body) {
    auto At = [&](size_t Offset) -> uint8_t * { return Offset - 4 < Body.size() ? &Body[Offset - 4] : nullptr; };
    if (Type == 3 && At(0x14)) {
      *At(0x13) = 1, *At(0x14) = 3;
    }
    if (Type == 9 && At(0x12)) {
      *At(0x12) = 1;
    }
    if (Type == 2 && At(0x0E)) {
      *At(0x0E) = 1;
    }
    if (Type == 5 && At(0x0E)) {
      *At(0x0E) = 2;
    }
    if (Type == 15 && At(0x16)) {
      *At(0x15) = 2, *At(0x16) = 2;
    }
    if (Type == 37 && At(0x06)) {
      *At(0x06) = 3;
    }
    if (Type == 40 && At(0x0B)) {
      *At(0x04) = 2, *At(0x05) = 6, *At(0x0B) = 9;
    }
    if (Type == 45 && At(0x17)) {
      *At(0x17) = 2;
    }
    if (Type == 42 && At(0x05)) {
      *At(0x05) = static_cast<uint8_t>(Body.size() - 3);
    }
  };
  for (const Kind &K : Kinds) {
    for (unsigned Length = 4; Length <= K.Longest; ++Length) {
      for (int Rep = 0; Rep < 3; ++Rep) {
        std::vector<uint8_t> Body(Length - 4);
        for (uint8_t &B : Body) {
          B = Field();
        }
        if (Rep < 2) {
          Shape(K.Type, Body);
        }
        if ((K.Type == 19 || K.Type == 20) && Rep == 0 && Body.size() >= 4) {
          std::fill_n(Body.begin(), 4, 0xFF);
        }
        Add(K.Type, Body, Rep == 2 ? std::vector<std::string>{} : Strings);
      }
    }
    for (uint8_t Offset : K.Enumerated) {
      for (unsigned Value = 0; Value < 256; ++Value) {
        std::vector<uint8_t> Body(K.Longest - 4);
        for (uint8_t &B : Body) {
          B = Random() % 3 == 0 ? Byte(4) : Byte(256);
        }
        Shape(K.Type, Body);
        Body[Offset - 4] = static_cast<uint8_t>(Value);
        Add(K.Type, Body, Strings);
      }
    }
  }
  // UUIDs that say "none": all zeros and all ones.
  for (uint8_t Fill : {0x00, 0xFF}) {
    std::vector<uint8_t> Body(0x1B - 4, 1);
    std::fill_n(Body.begin() + 4, 16, Fill);
    Add(1, Body, Strings);
  }
  // Processors whose family is told by a wider field, a maker or a version string.
  struct Cpu {
    uint16_t Family;
    const char *Maker, *Version;
  };
  const Cpu Cpus[] = {
      {0x100, "ARM", "v7"},
      {0x101, "ARM", "v8"},
      {0x102, "ARM", "v9"},
      {0x118, "ARM", ""},
      {0x119, "ARM", ""},
      {0x104, "Hitachi", ""},
      {0x12C, "Cyrix", ""},
      {0x140, "IDT", ""},
      {0x15E, "TI", ""},
      {0x1F4, "Video", ""},
      {0x200, "RISC-V", ""},
      {0x202, "RISC-V", ""},
      {0x258, "Loongson", ""},
      {0x30, "Intel Corporation", ""},
      {0x30, "intel", ""},
      {0xBE, "GenuineIntel", ""},
      {0xBE, "AMD", "AMD Athlon(TM) XP"},
      {0xBE, "Unknown", ""},
      {0x01, "Intel", "Pentium III MMX 500"},
      {0x02, "Intel", "Intel(R) Core(TM)2 Duo"},
      {0x01, "Intel", "Intel(R) Pentium(R) 4"},
      {0x02, "Intel", "Genuine Intel(R) CPU U1400"},
      {0x02, "Intel", "Genuine Intel(R) CPU U1400 "},
      {0x01, "AMD", "AMD Athlon(TM) 64"},
      {0x02, "AMD", "AMD Opteron(tm) 250"},
      {0x01, "AMD", "Dual-Core AMD Opteron(tm)"},
      {0x01, "Other", "Other"},
      {0x06, "Intel", ""},
      {0x05, "Intel", ""},
  };
  for (const Cpu &C : Cpus) {
    for (uint8_t Id : {0x00, 0x43, 0xA5, 0xFF}) {
      std::vector<uint8_t> Body(0x2A - 4);
      for (uint8_t &B : Body) {
        B = Byte(256);
      }
      Body[0x04 - 4] = 0;
      Body[0x06 - 4] = C.Family > 0xFF ? 0xFE : static_cast<uint8_t>(C.Family);
      Body[0x07 - 4] = 1;
      std::fill_n(Body.begin() + 0x08 - 4, 8, Id);
      Body[0x08 - 4] = static_cast<uint8_t>(Id ^ 0x34);
      Body[0x10 - 4] = 2;
      Body[0x28 - 4] = static_cast<uint8_t>(C.Family);
      Body[0x29 - 4] = static_cast<uint8_t>(C.Family >> 8);
      Add(4, Body, {C.Maker, *C.Version ? C.Version : "x"});
    }
  }
  // Every family the wider field can give, up to past the last dmidecode 3.4 names.
  for (unsigned Family = 0; Family <= 0x2FF; ++Family) {
    std::vector<uint8_t> Body(0x2A - 4, 0);
    Body[0x06 - 4] = 0xFE;
    Body[0x28 - 4] = static_cast<uint8_t>(Family);
    Body[0x29 - 4] = static_cast<uint8_t>(Family >> 8);
    Add(4, Body, Strings);
  }
  // Type 34 at the length some firmware gives it: read as 0x0B long when the extra bytes are
  // text, as its own length otherwise.
  for (const char *Extra : {"Intel", "ADM10",
                            "AB\x01"
                            "CD",
                            "     "}) {
    std::vector<uint8_t> Body = {1, 3, 0x10, 0x20, 0x30, 0x40, 5};
    Body.insert(Body.end(), Extra, Extra + 5);
    Add(34, Body, {"Temperature", "Second"});
  }
  // Network host interfaces with Redfish records: each device descriptor, static and
  // dynamic addresses of both families, host names inside and past their record.
  uint8_t Protocol = 0;
  for (uint8_t Device : {0x02, 0x03, 0x04, 0x05, 0x80, 0x07}) {
    for (uint8_t Assign : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}) {
      for (uint8_t Family : {0x00, 0x01, 0x02, 0x03}) {
        for (unsigned Name : {4u, 40u}) {
          static constexpr uint8_t mProtocols[] = {0x00, 0x01, 0x02, 0x03, 0x05, 0xF0, 0x41};
          const uint8_t Specific = Device == 0x05 ? 0x18 : Device == 0x04 ? 0x11 : 0x09;
          std::vector<uint8_t> Body = {0x40, Specific, Device};
          for (unsigned I = 1; I < Specific; ++I) {
            Body.push_back(Byte(256));
          }
          Body.push_back(2);                                                                      // protocol records
          Body.insert(Body.end(), {mProtocols[Protocol++ % std::size(mProtocols)], 0x01, 0x00});  // one byte
          std::vector<uint8_t> Record(91 + 8);
          for (uint8_t &B : Record) {
            B = Byte(256);
          }
          Record[16] = Assign;
          Record[17] = Family;
          Record[50] = Assign;
          Record[51] = Family;
          Record[90] = static_cast<uint8_t>(Name);
          std::copy_n("bmc.host", 8, Record.begin() + 91);
          Body.insert(Body.end(), {0x04, static_cast<uint8_t>(Record.size())});
          Body.insert(Body.end(), Record.begin(), Record.end());
          if (Body.size() + 4 <= 0xFF) {
            Add(42, Body, Strings);
          }
        }
      }
    }
  }
  Tbl.Major = 3;
  Tbl.Minor = 2;
  const fs::path Path = Temp("every.bin");
  WriteBytes(Path, smbios::WriteDump(Tbl));
  EXPECT_EQ(ExpectSameAsDmidecode(Path), Tbl.Structures.size() + 1);
  // Quiet (-q): the decoders leave out what dmidecode leaves out. Without the Type 37s, whose
  // devices dmidecode reads one late (-q prints no handle lines to match blocks by).
  {
    smbios::Table Quiet = Tbl;
    std::erase_if(Quiet.Structures, [](const Structure &S) { return S.Type() == 37; });
    WriteBytes(Path, smbios::WriteDump(Quiet));
    smbios::Dump D;
    std::string Error;
    ASSERT_TRUE(smbios::ReadDump(ReadBytes(Path), D, Error)) << Error;
    smbios::DecodeOptions Options;
    Options.Quiet = true;
    const std::string Ours = smbios::Decode(D, Options), Theirs = Mended(RunDmidecode(Path, "-q").Text);
    EXPECT_GT(Theirs.size(), Quiet.Structures.size() * 20);
    if (Ours != Theirs) {
      size_t At = 0;
      while (At < Ours.size() && At < Theirs.size() && Ours[At] == Theirs[At]) {
        ++At;
      }
      const size_t From = At > 300 ? At - 300 : 0;
      ADD_FAILURE() << "-q text differs at byte " << At << "\ndmidecode:\n"
                    << Theirs.substr(From, 600) << "\nours:\n"
                    << Ours.substr(From, 600);
    }
  }
  // The types whose text depends on the version, at the versions that change it.
  smbios::Table Versioned;
  for (const Structure &S : Tbl.Structures) {
    if (S.Type() == 1 || S.Type() == 4 || S.Type() == 13 || S.Type() == 42) {
      Versioned.Structures.push_back(S);
    }
  }
  // 2.31, 2.33 and 2.51 are versions dmidecode fixes up.
  for (auto [Major, Minor] : {std::pair{2, 0}, {2, 2}, {2, 5}, {2, 6}, {2, 31}, {2, 33}, {2, 51}, {3, 1}}) {
    SCOPED_TRACE(testing::Message() << "version " << Major << "." << Minor);
    Versioned.Major = static_cast<uint8_t>(Major);
    Versioned.Minor = static_cast<uint8_t>(Minor);
    WriteBytes(Path, smbios::WriteDump(Versioned));
    EXPECT_EQ(ExpectSameAsDmidecode(Path), Versioned.Structures.size() + 1);
  }
  fs::remove(Path);
}

}  // namespace
