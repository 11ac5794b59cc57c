// SPDX-License-Identifier: BSD-2-Clause-Patent
// The makers' own types (128 to 255) against dmidecode 3.4, structure by structure: every
// type number under each maker dmidecode tells apart (and ProLiant generations), at every
// length up to past the longest form, with values that reach the special cases, plainly and
// quietly; and every maker type of the shared real tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "smbios/DecodeOptions.h"
#include "smbios/Table.h"
#include "tests/smbios/DmidecodePeer.h"

namespace {

namespace fs = std::filesystem;
using smbios::Structure;

using dmidecode_peer::Capture;
using dmidecode_peer::mDmidecode;
using dmidecode_peer::mSharedDumps;
using dmidecode_peer::WriteBytes;

// dmidecode 3.4's faults that the decoder mends (README lists them): the SAS expander WWID
// of 236 printed as its low 32 bits only.
std::string Mended(const std::string &Line) {
  const std::string Wwid = "\tSAS Expander WWID: 0x";
  if (Line.rfind(Wwid, 0) != 0) {
    return Line;
  }
  const unsigned long long Value = std::stoull(Line.substr(Wwid.size()), nullptr, 16);
  char Low[16];
  std::snprintf(Low, sizeof Low, "%llX", Value & 0xFFFFFFFFull);
  return Wwid + Low;
}

// Text split into blocks at blank lines, without the lines before the first block.
std::vector<std::vector<std::string>> Paragraphs(const std::string &Text, bool SkipSummary) {
  std::vector<std::vector<std::string>> Out(1);
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) {
      End = Text.size();
    }
    std::string Line = Text.substr(Start, End - Start);
    Start = End + 1;
    if (Line.empty()) {
      if (!Out.back().empty()) {
        Out.emplace_back();
      }
    } else {
      Out.back().push_back(Mended(Line));
    }
  }
  if (Out.back().empty()) {
    Out.pop_back();
  }
  if (SkipSummary && !Out.empty()) {
    Out.erase(Out.begin());
  }
  return Out;
}

Structure Make(uint8_t Type, uint16_t Handle, const std::vector<uint8_t> &Body,
               const std::vector<std::string> &Strings) {
  std::vector<uint8_t> B = {Type, static_cast<uint8_t>(4 + Body.size()), static_cast<uint8_t>(Handle),
                            static_cast<uint8_t>(Handle >> 8)};
  B.insert(B.end(), Body.begin(), Body.end());
  for (const std::string &S : Strings) {
    B.insert(B.end(), S.c_str(), S.c_str() + S.size() + 1);
  }
  if (Strings.empty()) {
    B.push_back(0);
  }
  B.push_back(0);
  return Structure{B};
}

Structure System(const std::string &Maker, const std::string &Product) {
  std::vector<uint8_t> Body = {1, 2, 0, 0};
  Body.insert(Body.end(), 16, 0x11);
  Body.insert(Body.end(), {6, 0, 0});
  return Make(1, 0x0100, Body, {Maker, Product});
}

// Each maker with the types dmidecode 3.4 decodes for it, and the longest form to reach.
struct MakerCase {
  const char *Maker;
  const char *Product;
};
const MakerCase mMakers[] = {
    {"HP", "ProLiant DL380 G7"},
    {"HP", "ProLiant DL585 G2"},  // no known generation: the oldest
    {"Hewlett-Packard", "ProLiant BL460c Gen8"},
    {"HPE", "ProLiant DL380 Gen10"},
    {"HPE", "ProLiant DL360 Gen9"},
    {"Hewlett Packard Enterprise", "Synergy 480 Gen10 Plus"},
    {"HPE", "ProLiant DL365 Gen11"},
    {"HPE", "Apollo 4200"},          // no generation named: HPE's newest known
    {"HP", "Compaq 8200 Elite"},     // not a ProLiant: nothing decoded
    {"HP   ", "ProLiant ML350 G6"},  // trailing blanks in the maker do not count
    {"LENOVO", "ThinkPad X1"},
    {"IBM", "ThinkPad T60"},
    {"Acer", "Aspire 5"},
    {"Dell Inc.", "PowerEdge R640"},  // dmidecode 3.4 decodes no Dell type
};

class DmidecodeOem : public testing::Test {
 protected:
  void SetUp() override {
    if (access(mDmidecode, X_OK) != 0) {
      GTEST_SKIP() << mDmidecode << " not installed";
    }
  }
  fs::path Temp(const std::string &Name) const {
    return fs::path(testing::TempDir()) / ("oem-" + std::to_string(getpid()) + "-" + Name);
  }
  // Decodes the table as dmidecode does, plainly and quietly, and compares block by block.
  void ExpectSame(const smbios::Table &Tbl, const std::string &Name) {
    const fs::path Path = Temp(Name + ".bin");
    WriteBytes(Path, smbios::WriteDump(Tbl));
    smbios::Dump D;
    std::string Error;
    std::ifstream In(Path, std::ios::binary);
    const std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(In), {}};
    ASSERT_TRUE(smbios::ReadDump(Bytes, D, Error)) << Error;
    for (bool Quiet : {false, true}) {
      SCOPED_TRACE(Quiet ? "-q" : "plain");
      smbios::DecodeOptions Options;
      Options.Quiet = Quiet;
      const auto Want = Paragraphs(
          Capture(std::string(mDmidecode) + (Quiet ? " -q" : "") + " --from-dump '" + Path.string() + "' 2>/dev/null"),
          !Quiet);
      const auto Got = Paragraphs(smbios::Decode(D, Options), !Quiet);
      EXPECT_EQ(Want.size(), Got.size());
      size_t Differing = 0;
      for (size_t I = 0; I < std::min(Want.size(), Got.size()); ++I) {
        if (Want[I] == Got[I]) {
          continue;
        }
        std::string Text;
        for (size_t L = 0; L < std::max(Want[I].size(), Got[I].size()); ++L) {
          if (L >= Want[I].size() || L >= Got[I].size() || Want[I][L] != Got[I][L]) {
            Text += "  dmidecode: " + (L < Want[I].size() ? Want[I][L] : "<none>") +
                    "\n  ours:      " + (L < Got[I].size() ? Got[I][L] : "<none>") + "\n";
          }
        }
        if (++Differing <= 8) {
          ADD_FAILURE() << Want[I][0] << " / " << Got[I][0] << ":\n" << Text;
        }
      }
      EXPECT_EQ(Differing, 0u);
    }
    fs::remove(Path);
  }
};

// The bodies a maker type is tried with: every length up to past the longest form, random
// bytes leaning to the special values, and the signatures the ThinkPad types look for.
std::vector<std::vector<uint8_t>> Bodies(uint8_t Type, std::mt19937 &Random) {
  static constexpr uint8_t mSpecial[] = {0x00, 0x01, 0x02, 0x03, 0xFF, 0xFE, 0x80, 0x07};
  auto Byte = [&] { return Random() % 2 ? mSpecial[Random() % std::size(mSpecial)] : static_cast<uint8_t>(Random()); };
  std::vector<std::vector<uint8_t>> Out;
  for (unsigned Length = 4; Length <= 0x30; ++Length) {
    for (int Rep = 0; Rep < 2; ++Rep) {
      std::vector<uint8_t> Body(Length - 4);
      for (uint8_t &B : Body) {
        B = Byte();
      }
      // String references mostly inside the set of three.
      for (uint8_t &B : Body) {
        if (Random() % 4 == 0) {
          B = static_cast<uint8_t>(Random() % 4);
        }
      }
      if (Type == 135 && Body.size() >= 6) {
        std::memcpy(Body.data(), "TP", 2);
        if (Rep == 0) {
          Body[2] = 0x07, Body[3] = 0x03, Body[4] = 0x01;
        }
      }
      if (Type == 140 && Body.size() >= 9) {
        std::memcpy(Body.data(), "LENOVO", 6);
        if (Rep == 0) {
          Body[6] = 0x0B, Body[7] = 0x07, Body[8] = 0x01;
        }
      }
      if (Type == 212 && Body.size() >= 4 && Rep == 0) {
        std::memcpy(Body.data(), "$CRU", 4);
      }
      Out.push_back(Body);
    }
  }
  return Out;
}

TEST_F(DmidecodeOem, EveryTypeUnderEveryMaker) {
  std::mt19937 Random(23);
  for (const MakerCase &M : mMakers) {
    SCOPED_TRACE(std::string(M.Maker) + " / " + M.Product);
    smbios::Table Tbl;
    Tbl.Major = 3;
    Tbl.Minor = 2;
    Tbl.Structures.push_back(System(M.Maker, M.Product));
    uint16_t Handle = 0x1000;
    for (unsigned Type = 128; Type < 256; ++Type) {
      for (const std::vector<uint8_t> &Body : Bodies(static_cast<uint8_t>(Type), Random)) {
        Tbl.Structures.push_back(Make(static_cast<uint8_t>(Type), Handle++, Body, {"One", "TVT-Enablement", "  x"}));
      }
    }
    // The ThinkVantage structure is known by its length and its first string.
    std::vector<uint8_t> Tvt(0x12, 0x80);
    Tbl.Structures.push_back(Make(131, Handle++, Tvt, {"TVT-Enablement"}));
    Tvt[0x10] = 0x7F;
    Tbl.Structures.push_back(Make(131, Handle++, Tvt, {"TVT-Enablement"}));
    ExpectSame(Tbl, "makers");
  }
}

// HPE's microcode patch list prints each patch's CPUID as the table's first processor that
// tells its kind says to read it: every kind dmidecode tells apart, and none.
TEST_F(DmidecodeOem, MicrocodePatchesReadTheProcessorsCpuid) {
  struct Processor {
    uint8_t Family;
    const char *Version;
    uint8_t IdLow;  // the ID's first byte (an 80486 with CPUID or without)
  };
  const Processor Processors[] = {
      {0xB3, "Xeon", 0x54},
      {0x38, "EPYC", 0x12},
      {0x05, "386", 0x54},
      {0x06, "486", 0x43},
      {0x06, "486", 0x13},
      {0x01, "Intel(R) Pentium(R) 4", 0x54},
      {0x02, "AMD Opteron(tm) 250", 0x54},
      {0x02, "Something", 0x54},
      {0x40, "MIPS", 0x54},
  };
  std::mt19937 Random(199);
  for (const Processor &P : Processors) {
    SCOPED_TRACE(P.Version);
    smbios::Table Tbl;
    Tbl.Major = 3;
    Tbl.Minor = 2;
    Tbl.Structures.push_back(System("HPE", "ProLiant DL385 Gen10"));
    std::vector<uint8_t> Cpu = {1, 3, P.Family, 2, P.IdLow, 0x0F, 0x81, 0x00, 0xFF, 0xFB, 0xEB, 0xBF, 3};
    Cpu.insert(Cpu.end(), {0, 0, 0, 0, 0, 0, 0x41, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0});
    Tbl.Structures.push_back(Make(4, 0x0400, Cpu, {"CPU1", "Maker", P.Version}));
    for (unsigned Patches = 0; Patches < 4; ++Patches) {
      std::vector<uint8_t> Body(Patches * 12 + Random() % 12);
      for (uint8_t &B : Body) {
        B = static_cast<uint8_t>(Random());
      }
      Tbl.Structures.push_back(Make(199, static_cast<uint16_t>(0x0C70 + Patches), Body, {}));
    }
    ExpectSame(Tbl, "microcode");
  }
}

// The maker types of the real tables, decoded as dmidecode decodes them (the whole tables are
// compared in DmidecodeDiffTest and DmidecodeOptionsTest).
TEST_F(DmidecodeOem, SharedRealTables) {
  if (!fs::is_directory(mSharedDumps)) {
    GTEST_SKIP() << mSharedDumps << " not here";
  }
  size_t Decoded = 0;
  for (const auto &Entry : fs::directory_iterator(mSharedDumps)) {
    if (Entry.path().extension() != ".bin") {
      continue;
    }
    SCOPED_TRACE(Entry.path().string());
    std::ifstream In(Entry.path(), std::ios::binary);
    const std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(In), {}};
    smbios::Dump D;
    std::string Error;
    ASSERT_TRUE(smbios::ReadDump(Bytes, D, Error)) << Error;
    smbios::Table Kept{D.Tbl.Major, D.Tbl.Minor, {}};
    for (const Structure &S : D.Tbl.Structures) {
      if (S.Type() == 1 || S.Type() >= 128) {
        Kept.Structures.push_back(S);
      }
    }
    for (const Structure &S : Kept.Structures) {
      if (S.Type() >= 128 && smbios::DecodeStructure(Kept, S).find("OEM-specific Type") == std::string::npos) {
        ++Decoded;
      }
    }
    ExpectSame(Kept, Entry.path().stem().string());
  }
  EXPECT_GT(Decoded, 0u) << "some maker types are decoded";
}

}  // namespace
