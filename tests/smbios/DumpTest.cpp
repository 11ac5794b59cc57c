// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "Builder.h"
#include "smbios/Check.h"
#include "smbios/Table.h"
#include "tests/support/TestSupport.h"

namespace smbios::test {
namespace {

constexpr const char *kDmidecode = "/usr/sbin/dmidecode";

uint64_t Le(const std::vector<uint8_t> &B, size_t Offset, size_t Width) {
  uint64_t V = 0;
  for (size_t I = 0; I < Width; ++I) {
    V |= uint64_t{B[Offset + I]} << (8 * I);
  }
  return V;
}
void SetLe(std::vector<uint8_t> &B, size_t Offset, uint64_t V, size_t Width) {
  for (size_t I = 0; I < Width; ++I) {
    B[Offset + I] = static_cast<uint8_t>(V >> (8 * I));
  }
}
uint8_t Sum(const std::vector<uint8_t> &B, size_t Offset, size_t Count) {
  uint8_t S = 0;
  for (size_t I = Offset; I < Offset + Count; ++I) {
    S = static_cast<uint8_t>(S + B[I]);
  }
  return S;
}

// Re-seals an edited "_SM_" entry point (intermediate checksum first: the main one covers it).
void SealSm2(std::vector<uint8_t> &D, bool Intermediate = true) {
  if (Intermediate) {
    D[0x15] = 0;
    D[0x15] = static_cast<uint8_t>(-Sum(D, 0x10, 0x0F));
  }
  D[0x04] = 0;
  D[0x04] = static_cast<uint8_t>(-Sum(D, 0, 0x1F));
}

// A "_SM3_" dump of the same table: 24-byte entry point, table at 0x20.
std::vector<uint8_t> Sm3Dump(const Table &T, uint32_t MaximumSize = 0) {
  std::vector<uint8_t> D = WriteDump(T);
  std::fill(D.begin(), D.begin() + 0x20, 0);
  std::memcpy(D.data(), "_SM3_", 5);
  D[0x06] = 0x18;
  D[0x07] = T.Major;
  D[0x08] = T.Minor;
  D[0x0A] = 0x01;
  SetLe(D, 0x0C, MaximumSize ? MaximumSize : D.size() - 0x20, 4);
  SetLe(D, 0x10, 0x20, 8);
  D[0x05] = static_cast<uint8_t>(-Sum(D, 0, 0x18));
  return D;
}
void SealSm3(std::vector<uint8_t> &D) {
  D[0x05] = 0;
  D[0x05] = static_cast<uint8_t>(-Sum(D, 0, 0x18));
}

std::filesystem::path TempPath(const std::string &Name) {
  const auto *Info = testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::path(testing::TempDir()) /
         (std::string("smbios-") + Info->name() + "-" + std::to_string(getpid()) + "-" + Name);
}
void WriteFile(const std::filesystem::path &Path, const std::vector<uint8_t> &Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char *>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}
std::string ReadText(const std::filesystem::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), {}};
}
std::vector<uint8_t> ReadBytes(const std::filesystem::path &Path) {
  std::string Text = ReadText(Path);
  return {Text.begin(), Text.end()};
}

struct ToolRun {
  int Status = -1;
  std::string Out, Err;
};
ToolRun Dmidecode(const std::string &Arguments) {
  const auto Out = TempPath("stdout"), Err = TempPath("stderr");
  const std::string Command = std::string(kDmidecode) + " " + Arguments + " >" + Out.string() + " 2>" + Err.string();
  ToolRun Run;
  const int Raw = std::system(Command.c_str());
  Run.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  Run.Out = ReadText(Out);
  Run.Err = ReadText(Err);
  std::filesystem::remove(Out);
  std::filesystem::remove(Err);
  return Run;
}

std::string Lower(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](unsigned char C) { return static_cast<char>(std::tolower(C)); });
  return Text;
}

std::string Anchor(const std::vector<uint8_t> &Dump, size_t Size) {
  return {Dump.begin(), Dump.begin() + static_cast<std::ptrdiff_t>(Size)};
}

// The sample table and enough OEM structures of 255 bytes to pass 64 KiB.
Table LargeTable() {
  Table T = SampleTable();
  for (uint16_t H = 0x1000; H < 0x1000 + 300; ++H) {
    T.Structures.push_back(Builder(0xC0, H).Zeros(251).Build());
  }
  return T;
}

// The end of a string set, which the walk, check and decode all take from StringSetEnd, and
// the strings one walk of the set gives.
TEST(Dump, StringSetEndsAtTheFirstDoubleNul) {
  const struct {
    std::vector<uint8_t> Bytes;
    size_t From;
    std::optional<size_t> End;
  } Cases[] = {
      {{0, 0}, 0, 0},                       // an empty set
      {{'a', 0, 'b', 'c', 0, 0}, 0, 4},     // after the last string
      {{'a', 0, 0, 'b', 0, 0}, 0, 1},       // an empty string ends it early
      {{0, 'a', 0, 0}, 0, 2},               // a lone NUL at From is not the end
      {{'a', 0, 'b', 0}, 0, std::nullopt},  // no pair
      {{'a', 0, 'b', 0, 0}, 0, 3},          // the pair's second byte is the last
      {{0, 0, 'x'}, 1, std::nullopt},       // the pair before From does not count
      {{0, 0}, 2, std::nullopt},            // From at the end
      {{0, 0}, 5, std::nullopt},            // From past it
  };
  for (const auto &C : Cases) {
    EXPECT_EQ(StringSetEnd(C.Bytes, C.From), C.End) << ::testing::PrintToString(C.Bytes) << " from " << C.From;
  }
  const Structure S{{200, 4, 0, 0, 'o', 'n', 'e', 0, 't', 'w', 'o', 0, 0}};
  std::vector<std::string_view> Texts;
  S.StringViews(Texts);
  EXPECT_EQ(Texts, (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(S.StringAt(2), std::string_view("two"));
  EXPECT_EQ(S.StringAt(3), std::nullopt);
  EXPECT_EQ(S.StringAt(0), std::nullopt);
  EXPECT_EQ(S.String(1), "one");
}

TEST(Dump, RoundTripsThroughReadDump) {
  Table Empty;
  Table Newer = SampleTable();
  Newer.Major = 2;
  Newer.Minor = 8;
  for (const Table &T : {SampleTable(), Empty, Newer}) {
    Table Back;
    std::string Error;
    ASSERT_TRUE(ReadDump(WriteDump(T), Back, Error)) << Error;
    EXPECT_EQ(Back, T);
  }
}

TEST(Dump, EntryPointDescribesTheTable) {
  const Table T = SampleTable();
  const std::vector<uint8_t> D = WriteDump(T);
  ASSERT_GE(D.size(), 0x20u);
  EXPECT_EQ(std::string(D.begin(), D.begin() + 4), "_SM_");
  EXPECT_EQ(D[0x05], 0x1F);
  EXPECT_EQ(Sum(D, 0, 0x1F), 0) << "entry point checksum";
  EXPECT_EQ(std::string(D.begin() + 0x10, D.begin() + 0x15), "_DMI_");
  EXPECT_EQ(Sum(D, 0x10, 0x0F), 0) << "intermediate checksum";
  EXPECT_EQ(D[0x06], 2);
  EXPECT_EQ(D[0x07], 7);
  EXPECT_EQ(D[0x1E], 0x27);
  EXPECT_EQ(Le(D, 0x18, 4), 0x20u);
  EXPECT_EQ(Le(D, 0x16, 2), D.size() - 0x20);
  EXPECT_EQ(Le(D, 0x1C, 2), T.Structures.size() + 1);
  size_t Largest = 0;
  for (const Structure &S : T.Structures) {
    Largest = std::max(Largest, S.Bytes.size());
  }
  EXPECT_EQ(Le(D, 0x08, 2), Largest);
  // The structures follow at 0x20 as they are, then the end structure.
  size_t At = 0x20;
  for (const Structure &S : T.Structures) {
    ASSERT_TRUE(std::equal(S.Bytes.begin(), S.Bytes.end(), D.begin() + At));
    At += S.Bytes.size();
  }
  ASSERT_EQ(D.size() - At, 6u);
  EXPECT_EQ(D[At], 127);
  EXPECT_EQ(D[At + 1], 4);
  EXPECT_EQ(D[At + 4], 0);
  EXPECT_EQ(D[At + 5], 0);
}

TEST(Dump, EndStructureTakesAFreeNonReservedHandle) {
  struct Case {
    std::vector<uint16_t> Handles;
    uint16_t End;
  };
  const Case Cases[] = {
      {{1, 2, 3}, 4},   {{0x10, 0x05}, 0x11}, {{}, 0}, {{0xFFFD, 0, 1}, 2},  // one above would be 0xFFFE
      {{0xFFFF, 7}, 8},  // a reserved handle in the table is not "highest used"
  };
  for (const Case &C : Cases) {
    Table T;
    for (uint16_t H : C.Handles) {
      T.Structures.push_back(Builder(32, H).Zeros(6).U8(0).Build());
    }
    const std::vector<uint8_t> D = WriteDump(T);
    EXPECT_EQ(Le(D, D.size() - 4, 2), C.End) << "table of " << C.Handles.size() << " handles";
  }
}

// Tables over the 2.x entry point's 16-bit length or count get a 3.x entry point instead of
// a wrapped length; tables that fit keep the 2.x one.
TEST(Dump, LargeTableGetsA3xEntryPoint) {
  Table T = LargeTable();
  const std::vector<uint8_t> D = WriteDump(T);
  ASSERT_GT(D.size() - 0x20, 0xFFFFu);
  EXPECT_EQ(std::string(D.begin(), D.begin() + 5), "_SM3_");
  EXPECT_EQ(D[0x06], 0x18);
  EXPECT_EQ(Sum(D, 0, 0x18), 0) << "entry point checksum";
  EXPECT_EQ(D[0x07], 3);
  EXPECT_EQ(D[0x08], 0);
  EXPECT_EQ(D[0x0A], 1) << "entry point revision";
  EXPECT_EQ(Le(D, 0x0C, 4), D.size() - 0x20) << "maximum size: the table's length";
  EXPECT_EQ(Le(D, 0x10, 8), 0x20u);
  Dump Back;
  std::string Error;
  ASSERT_TRUE(ReadDump(D, Back, Error)) << Error;
  EXPECT_EQ(Back.Entry.Kind, EntryPointKind::Smbios3);
  EXPECT_EQ(Back.Tbl.Structures, T.Structures);
  EXPECT_TRUE(Back.End.has_value());
  EXPECT_TRUE(Back.Warnings.empty()) << Back.Warnings.front();

  T.Major = 3;
  T.Minor = 4;
  EXPECT_EQ(WriteDump(T)[0x08], 4) << "a 3.x table keeps its version";
  T.Structures.resize(200);  // 51 KB
  EXPECT_EQ(Anchor(WriteDump(T), 4), "_SM_");
  // The count alone can overflow too: 65535 structures of 6 bytes (handles repeat).
  Table Many;
  for (unsigned I = 0; I < 0xFFFF; ++I) {
    Many.Structures.push_back(Structure{{0xC0, 4, uint8_t(I), uint8_t(I >> 8 & 0x0F), 0, 0}});
  }
  EXPECT_EQ(Anchor(WriteDump(Many), 5), "_SM3_");
}

TEST(Dump, ReadsSm3EntryPoint) {
  Table T = SampleTable();
  T.Major = 3;
  T.Minor = 2;
  for (uint32_t MaximumSize : {0u, 0x4000u}) {  // exact, and a maximum beyond the file
    Table Back;
    std::string Error;
    ASSERT_TRUE(ReadDump(Sm3Dump(T, MaximumSize), Back, Error)) << Error;
    EXPECT_EQ(Back, T);
  }
}

// What dmidecode reads, this reads: a 3.x table without a Type 127 (it ends at the maximum
// size or the end of the file), a 2.x table whose announced count is reached before its
// announced length, a legacy "_DMI_" entry point, versions firmware gets wrong.
TEST(Dump, ReadsTablesAsDmidecodeDoes) {
  const Table T = SampleTable();
  Dump Out;
  std::string Error;

  std::vector<uint8_t> NoEnd = Sm3Dump(T, 0x4000);
  NoEnd.resize(NoEnd.size() - 6);
  ASSERT_TRUE(ReadDump(NoEnd, Out, Error)) << Error;
  EXPECT_EQ(Out.Tbl.Structures, T.Structures);
  EXPECT_FALSE(Out.End.has_value());
  EXPECT_TRUE(Out.Warnings.empty());

  std::vector<uint8_t> CountFirst = WriteDump(T);
  SetLe(CountFirst, 0x1C, 3, 2);
  SealSm2(CountFirst);
  ASSERT_TRUE(ReadDump(CountFirst, Out, Error)) << Error;
  EXPECT_EQ(Out.Tbl.Structures.size(), 3u);
  ASSERT_EQ(Out.Warnings.size(), 1u);
  EXPECT_NE(Out.Warnings[0].find("its structures occupy"), std::string::npos) << Out.Warnings[0];

  std::vector<uint8_t> Legacy = WriteDump(T);
  Legacy.erase(Legacy.begin(), Legacy.begin() + 0x10);  // the "_DMI_" part alone at 0
  SetLe(Legacy, 0x08, 0x10, 4);                         // the table now starts at 0x10
  Legacy[0x0E] = 0x20;
  Legacy[0x05] = 0;
  Legacy[0x05] = static_cast<uint8_t>(-Sum(Legacy, 0, 0x0F));
  ASSERT_TRUE(ReadDump(Legacy, Out, Error)) << Error;
  EXPECT_EQ(Out.Entry.Kind, EntryPointKind::Legacy);
  EXPECT_EQ(Out.Tbl.Structures, T.Structures);
  EXPECT_EQ(Out.Tbl.Major, 2);
  EXPECT_EQ(Out.Tbl.Minor, 0);
  EXPECT_EQ(Decode(Out).rfind("Legacy DMI 2.0 present.\n", 0), 0u);

  for (auto [Announced, Read] : {std::pair{0x33, 6}, std::pair{0x1F, 3}, std::pair{0x21, 3}}) {
    std::vector<uint8_t> Odd = WriteDump(T);
    Odd[0x07] = static_cast<uint8_t>(Announced);
    SealSm2(Odd);
    ASSERT_TRUE(ReadDump(Odd, Out, Error)) << Error;
    EXPECT_EQ(Out.Entry.Minor, Announced);
    EXPECT_EQ(Out.Tbl.Minor, Read) << "2." << Announced;
  }
}

// Only a file without a valid entry point is refused.
TEST(Dump, RefusesFilesWithoutAValidEntryPoint) {
  using Edit = std::function<void(std::vector<uint8_t> &)>;
  struct Case {
    const char *Name;
    bool Sm3;
    Edit Change;
    const char *Error;
  };
  const Case Cases[] = {
      {"empty file", false, [](auto &D) { D.clear(); }, "no SMBIOS entry point"},
      {"short entry point", false, [](auto &D) { D.resize(20); }, "entry point truncated"},
      {"bad anchor", false, [](auto &D) { D[1] = 'X'; }, "no SMBIOS entry point"},
      {"entry point length", false,
       [](auto &D) {
         D[0x05] = 0x10;
         SealSm2(D);
       },
       "entry point length"},
      {"bad checksum", false, [](auto &D) { D[0x08] ^= 1; }, "entry point checksum"},
      {"bad intermediate anchor", false,
       [](auto &D) {
         D[0x11] = 'X';
         SealSm2(D);
       },
       "_DMI_"},
      {"bad intermediate checksum", false,
       [](auto &D) {
         D[0x1C] ^= 1;
         SealSm2(D, false);
       },
       "intermediate checksum"},
      {"sm3 short entry point", true, [](auto &D) { D.resize(12); }, "entry point truncated"},
      {"sm3 bad checksum", true, [](auto &D) { D[0x0C] ^= 1; }, "entry point checksum"},
      {"sm3 entry point length", true,
       [](auto &D) {
         D[0x06] = 0x10;
         SealSm3(D);
       },
       "entry point length"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> D = C.Sm3 ? Sm3Dump(SampleTable()) : WriteDump(SampleTable());
    C.Change(D);
    Dump Out;
    std::string Error;
    EXPECT_FALSE(ReadDump(D, Out, Error));
    EXPECT_NE(Error.find(C.Error), std::string::npos) << "error: " << Error;
  }
}

// A fault inside the table ends the walk there with a warning; what came before is kept. The
// strict reader fails on it with the same words.
TEST(Dump, TableFaultsEndTheWalkWithAWarning) {
  using Edit = std::function<void(std::vector<uint8_t> &)>;
  struct Case {
    const char *Name;
    bool Sm3;
    Edit Change;
    size_t Kept;  // structures read before the fault
    const char *Warning;
  };
  const Table Sample = SampleTable();
  const size_t TableStart = 0x20, All = Sample.Structures.size();
  // Offset of the second structure, so that a fault can be put there.
  const size_t Second = TableStart + Sample.Structures[0].Bytes.size();
  const Case Cases[] = {
      {"table address past the end", false,
       [](auto &D) {
         SetLe(D, 0x18, 0x10000, 4);
         SealSm2(D);
       },
       0, "the file holds 0 of them"},
      {"table cut short", false, [](auto &D) { D.pop_back(); }, All, "the file holds"},
      {"structure count", false,
       [](auto &D) {
         SetLe(D, 0x1C, Le(D, 0x1C, 2) + 1, 2);
         SealSm2(D);
       },
       All, "were read"},
      {"structure Length below 4", false, [=](auto &D) { D[Second + 1] = 3; }, 1, "below the 4-byte header"},
      {"structure running past the table", false,
       [](auto &D) {
         SetLe(D, 0x16, 0x10, 2);
         SealSm2(D);
       },
       0, "its formatted area runs past the end of the table"},
      {"string set running past the table", false,
       [](auto &D) {
         SetLe(D, 0x16, 0x18 + 3, 2);
         SealSm2(D);
       },
       0, "its string set runs past the end of the table"},
      {"string set without end", false, [](auto &D) { D[D.size() - 1] = D[D.size() - 2] = 'x'; }, All,
       "string set runs past"},
      {"sm3 table address past the end", true,
       [](auto &D) {
         SetLe(D, 0x10, uint64_t{1} << 40, 8);
         SealSm3(D);
       },
       0, nullptr},
      {"sm3 structure cut by the end of the file", true, [](auto &D) { D.resize(D.size() - 1); }, All,
       "its string set runs past"},
      {"sm3 Length below 4", true, [=](auto &D) { D[Second + 1] = 0; }, 1, "Length 0 is below"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> D = C.Sm3 ? Sm3Dump(SampleTable()) : WriteDump(SampleTable());
    C.Change(D);
    Dump Out;
    std::string Error;
    ASSERT_TRUE(ReadDump(D, Out, Error)) << Error;
    const std::vector<Structure> Expected(Sample.Structures.begin(),
                                          Sample.Structures.begin() + static_cast<std::ptrdiff_t>(C.Kept));
    EXPECT_EQ(Out.Tbl.Structures, Expected);
    if (!C.Warning) {
      EXPECT_TRUE(Out.Warnings.empty());
      continue;
    }
    ASSERT_FALSE(Out.Warnings.empty());
    EXPECT_NE(Out.Warnings[0].find(C.Warning), std::string::npos) << "warning: " << Out.Warnings[0];
    Table Strict;
    EXPECT_FALSE(ReadDump(D, Strict, Error));
    EXPECT_EQ(Error, Out.Warnings[0]);
  }
}

// Every proper prefix of a dump: a short entry point is refused, anything longer reads what
// the prefix holds and no more (ASan watches every read).
TEST(Dump, ReadsEveryPrefixWithinItsBytes) {
  const Table T = SampleTable();
  for (bool Sm3 : {false, true}) {
    const std::vector<uint8_t> Full = Sm3 ? Sm3Dump(T) : WriteDump(T);
    for (size_t Size = 0; Size < Full.size(); ++Size) {
      SCOPED_TRACE(testing::Message() << (Sm3 ? "_SM3_" : "_SM_") << " prefix " << Size);
      std::vector<uint8_t> Prefix(Full.begin(), Full.begin() + static_cast<std::ptrdiff_t>(Size));
      Dump Out;
      std::string Error;
      const bool Read = ReadDump(Prefix, Out, Error);
      EXPECT_EQ(Read, Size >= (Sm3 ? 0x18u : 0x1Fu)) << Error;
      if (!Read) {
        continue;
      }
      ASSERT_LE(Out.Tbl.Structures.size(), T.Structures.size());
      EXPECT_TRUE(std::equal(Out.Tbl.Structures.begin(), Out.Tbl.Structures.end(), T.Structures.begin()));
      EXPECT_FALSE(Out.End.has_value());
      // A 2.x table that is cut is always said to be.
      if (!Sm3) {
        EXPECT_FALSE(Out.Warnings.empty());
      }
    }
  }
}

// The real tables in the test data: every one reads, with what dmidecode reads of it.
TEST(Dump, ReadsTheRealTables) {
  struct Case {
    const char *File;
    EntryPointKind Kind;
    size_t Structures;  // without a Type 127
    bool End;
    const char *Warning;
  };
  const Case Cases[] = {
      {"ASRock-Single-Ryzen.bin", EntryPointKind::Smbios3, 27, true, nullptr},
      {"Beelink-EQ12.bin", EntryPointKind::Smbios3, 72, false, nullptr},
      {"HyperV.bin", EntryPointKind::Smbios2, 5, false, "its structures occupy 478"},
      {"boardid-amd.bin", EntryPointKind::Smbios3, 33, true, nullptr},
      {"fwupd-tables.bin", EntryPointKind::Smbios2, 61, true, nullptr},
      {"fwupd-tables64.bin", EntryPointKind::Smbios3, 82, true, nullptr},
      {"ovmf-qemu-nobmc.bin", EntryPointKind::Smbios2, 8, true, nullptr},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.File);
    Dump Out;
    std::string Error;
    ASSERT_TRUE(ReadDump(ReadBytes(std::filesystem::path(SMBIOS_DUMPS_DIR) / C.File), Out, Error)) << Error;
    EXPECT_EQ(Out.Entry.Kind, C.Kind);
    EXPECT_EQ(Out.Tbl.Structures.size(), C.Structures);
    EXPECT_EQ(Out.End.has_value(), C.End);
    if (C.Warning) {
      ASSERT_EQ(Out.Warnings.size(), 1u);
      EXPECT_NE(Out.Warnings[0].find(C.Warning), std::string::npos) << Out.Warnings[0];
    } else {
      EXPECT_TRUE(Out.Warnings.empty()) << Out.Warnings.front();
    }
  }
}

TEST(Split, StopsAtEndStructureAndRejectsBrokenTables) {
  const Table T = SampleTable();
  std::vector<uint8_t> Bytes = WriteDump(T);
  Bytes.erase(Bytes.begin(), Bytes.begin() + 0x20);
  Bytes.insert(Bytes.end(), {1, 2, 3});  // after the Type 127: not looked at
  std::vector<Structure> Out;
  std::string Error;
  ASSERT_TRUE(SplitStructures(Bytes, Out, Error)) << Error;
  EXPECT_EQ(Out, T.Structures);

  const std::vector<uint8_t> Broken[] = {
      {32, 11, 1, 0},                       // formatted area cut
      {8, 9, 1, 0, 1, 0, 0, 0, 0, 'A', 0},  // string set cut
      {8, 2, 1, 0, 0, 0},                   // Length below 4
  };
  for (const auto &B : Broken) {
    EXPECT_FALSE(SplitStructures(B, Out, Error));
    EXPECT_FALSE(Error.empty());
  }
}

TEST(Dmidecode, DecodesOurDumpWithoutComplaint) {
  if (access(kDmidecode, X_OK) != 0) {
    GTEST_SKIP() << kDmidecode << " not installed";
  }
  const Table T = SampleTable();
  const auto Path = TempPath("dump.bin");
  WriteFile(Path, WriteDump(T));
  const ToolRun Run = Dmidecode("--from-dump " + Path.string());
  std::filesystem::remove(Path);
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(Run.Err, "");
  EXPECT_NE(Run.Out.find("SMBIOS 2.7 present."), std::string::npos) << Run.Out;
  EXPECT_NE(Run.Out.find(std::to_string(T.Structures.size() + 1) + " structures occupying"), std::string::npos)
      << Run.Out;
  const std::string Text = Lower(Run.Out);
  for (const char *Bad : {"<bad index>", "invalid", "wrong", "truncated", "out of spec"}) {
    EXPECT_EQ(Text.find(Bad), std::string::npos) << Bad << " in:\n" << Run.Out;
  }
}

// What dmidecode fixes up and warns about, check finds: a table as dmidecode sees it, with
// each warning dmidecode prints matched by one finding.
TEST(Dmidecode, CheckFindsTheFixUpsDmidecodeWarnsAbout) {
  if (access(kDmidecode, X_OK) != 0) {
    GTEST_SKIP() << kDmidecode << " not installed";
  }
  struct Case {
    const char *What;
    std::function<void(Table &)> Change;
    const char *Warning;  // dmidecode's, on stderr
    Rule Id;
  };
  const Case Cases[] = {
      {"version 2.31", [](Table &T) { T.Minor = 31; }, "SMBIOS version fixup (2.31 -> 2.3).", Rule::VersionFixup},
      {"version 2.51", [](Table &T) { T.Minor = 51; }, "SMBIOS version fixup (2.51 -> 2.6).", Rule::VersionFixup},
      {"Type 34 of length 0x10 with text behind 0x0B",
       [](Table &T) {
         T.Structures.push_back(
             Builder(34, 0x7F00).Str("BMC").U8(0x03).U32(0x2E).U8(0x03).Raw({'L', 'M', '7', '8', ' '}).Build());
       },
       "Invalid entry length (16). Fixed up to 11.", Rule::LengthFixup},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.What);
    Table T = SampleTable();
    C.Change(T);
    const std::vector<uint8_t> Bytes = WriteDump(T);
    const auto Path = TempPath("fixup.bin");
    WriteFile(Path, Bytes);
    const ToolRun Run = Dmidecode("--from-dump " + Path.string());
    std::filesystem::remove(Path);
    EXPECT_NE(Run.Err.find(C.Warning), std::string::npos) << Run.Err;
    std::vector<Finding> Found;
    std::string Error;
    ASSERT_TRUE(CheckDump(Bytes, Found, Error)) << Error;
    EXPECT_EQ(std::count_if(Found.begin(), Found.end(), [&](const Finding &F) { return F.Id == C.Id; }), 1);
  }
}

// dmidecode's own --dump-bin output, made from a memory image that holds the entry point in
// the BIOS area and the table at a physical address.
TEST(Dmidecode, ReadDumpReadsDumpBinOutput) {
  if (access(kDmidecode, X_OK) != 0) {
    GTEST_SKIP() << kDmidecode << " not installed";
  }
  constexpr size_t kEntryPointAt = 0xF0000, kTableAt = 0x20000;
  for (bool Sm3 : {false, true}) {
    SCOPED_TRACE(Sm3 ? "_SM3_" : "_SM_");
    Table T = SampleTable();
    if (Sm3) {
      T.Major = 3;
      T.Minor = 2;
    }
    std::vector<uint8_t> D = Sm3 ? Sm3Dump(T) : WriteDump(T);
    if (Sm3) {
      SetLe(D, 0x10, kTableAt, 8);
      SealSm3(D);
    } else {
      SetLe(D, 0x18, kTableAt, 4);
      SealSm2(D);
    }
    std::vector<uint8_t> Image(0x100000);
    std::copy(D.begin(), D.begin() + 0x20, Image.begin() + kEntryPointAt);
    std::copy(D.begin() + 0x20, D.end(), Image.begin() + kTableAt);
    const auto ImagePath = TempPath("mem.img"), DumpPath = TempPath("out.bin");
    WriteFile(ImagePath, Image);
    const ToolRun Run = Dmidecode("--no-sysfs --dev-mem " + ImagePath.string() + " --dump-bin " + DumpPath.string());
    const std::vector<uint8_t> Dumped = ReadBytes(DumpPath);
    std::filesystem::remove(ImagePath);
    std::filesystem::remove(DumpPath);
    ASSERT_EQ(Run.Status, 0) << Run.Out << Run.Err;
    Table Back;
    std::string Error;
    ASSERT_TRUE(ReadDump(Dumped, Back, Error)) << Error;
    EXPECT_EQ(Back, T);
  }
}

// A table over 64 KiB goes through its 3.x dump: dmidecode reads it without a warning, and
// writes it with --dump-bin from a memory image holding it; the reader and the checker take
// that back.
TEST(Dmidecode, ReadsALargeTableThroughIts3xDump) {
  if (access(kDmidecode, X_OK) != 0) {
    GTEST_SKIP() << kDmidecode << " not installed";
  }
  const Table T = LargeTable();
  std::vector<uint8_t> D = WriteDump(T);
  const auto Path = TempPath("large.bin"), ImagePath = TempPath("mem.img"), Again = TempPath("again.bin");
  WriteFile(Path, D);
  const ToolRun Run = Dmidecode("--from-dump " + Path.string());
  EXPECT_EQ(Run.Status, 0);
  EXPECT_EQ(Run.Err, "");
  EXPECT_NE(Run.Out.find("\nSMBIOS 3.0.0 present.\n"), std::string::npos) << Run.Out.substr(0, 200);
  size_t Blocks = 0;
  for (size_t At = Run.Out.find("\nHandle 0x"); At != std::string::npos; At = Run.Out.find("\nHandle 0x", At + 1)) {
    ++Blocks;
  }
  EXPECT_EQ(Blocks, T.Structures.size() + 1);

  constexpr size_t kEntryPointAt = 0xF0000, kTableAt = 0x20000;
  SetLe(D, 0x10, kTableAt, 8);
  SealSm3(D);
  std::vector<uint8_t> Image(0x100000);
  std::copy(D.begin(), D.begin() + 0x20, Image.begin() + kEntryPointAt);
  std::copy(D.begin() + 0x20, D.end(), Image.begin() + kTableAt);
  WriteFile(ImagePath, Image);
  const ToolRun Dumped = Dmidecode("--no-sysfs --dev-mem " + ImagePath.string() + " --dump-bin " + Again.string());
  const std::vector<uint8_t> Back = ReadBytes(Again);
  for (const auto &P : {Path, ImagePath, Again}) {
    std::filesystem::remove(P);
  }
  ASSERT_EQ(Dumped.Status, 0) << Dumped.Err;
  Table Read;
  std::string Error;
  ASSERT_TRUE(ReadDump(Back, Read, Error)) << Error;
  EXPECT_EQ(Read.Structures, T.Structures);
  EXPECT_EQ(Read.Major, 3);
  // The sample's Type 17 have the 2.7 length, below 3.0's: the 2.8 fields are absent, a
  // warning; nothing else is found but the driver's blank Type 2 fields.
  for (const Finding &F : testing_support::BeyondTheDriversBlanks(Check(Read))) {
    EXPECT_TRUE(F.Id == Rule::Length && F.Type == 17 && F.Level == Severity::Warning) << F.Message;
    EXPECT_NE(F.Message.find("added in SMBIOS 2.8"), std::string::npos) << F.Message;
  }
}

}  // namespace
}  // namespace smbios::test
