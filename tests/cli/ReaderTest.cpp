// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every command reads tables through the one lenient reader: a table with a reader warning
// is read by diff and capture as decode reads it, check walks past an early Type 127, and a
// huge sparse dump costs what its table holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/DumpFile.h"
#include "smbios/Table.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

const std::string mTool = SMBIOS_PLATFORM_TOOL;
const fs::path mDumps = SMBIOS_DUMPS_DIR;

using Output = testing_support::ShellResult;

Output Tool(const std::string &Arguments, const TempDir &Dir) {
  return testing_support::Shell(mTool + " " + Arguments, Dir);
}

std::string Bytes(const std::vector<uint8_t> &Data) { return {Data.begin(), Data.end()}; }

// A 3.x entry point in front of a table at 0x20 whose maximum size is MaximumSize.
std::string As3(std::string Dump, uint32_t MaximumSize) {
  std::string Entry(0x20, '\0');
  Entry.replace(0, 5, "_SM3_");
  Entry[0x06] = 0x18;
  Entry[0x07] = 3;
  Entry[0x0A] = 1;
  for (int I = 0; I < 4; ++I) {
    Entry[0x0C + I] = static_cast<char>(MaximumSize >> (8 * I));
  }
  Entry[0x10] = 0x20;
  uint8_t Sum = 0;
  for (int I = 0; I < 0x18; ++I) {
    Sum = static_cast<uint8_t>(Sum + static_cast<uint8_t>(Entry[I]));
  }
  Entry[0x05] = static_cast<char>(-Sum);
  return Entry + Dump.substr(0x20);
}

// Row: a table dmidecode reads with a warning (HyperV: the entry point's length says more
// than its structures occupy) is read by every command; the warning is printed once, as
// decode prints it.
TEST(Readers, EveryCommandReadsATableWithAReaderWarning) {
  TempDir Dir;
  const std::string HyperV = (mDumps / "HyperV.bin").string();
  const std::string Warning = HyperV + ": warning: the entry point announces a table of 17307 bytes";
  struct Case {
    const char *Name;
    std::string Arguments;
    int Status;
  };
  const Case Cases[] = {
      {"decode", "decode " + HyperV, 0},
      {"diff", "diff " + HyperV + " " + HyperV, 0},
      {"capture",
       "capture --no-ipmi --sysfs " + Dir.Path().string() + " --smbios " + HyperV + " -o " + Dir.File("c.json"), 0},
      {"report", "report " + HyperV + " -o " + Dir.File("r.html"), 0},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Output Out = Tool(C.Arguments, Dir);
    EXPECT_EQ(Out.Status, C.Status) << Out.Stderr;
    EXPECT_THAT(Out.Stderr, HasSubstr("smbios-platform: " + Warning));
    EXPECT_THAT(Out.Stderr, Not(HasSubstr("neither a dump")));
  }
  // What capture took from the table is the machine's memory as far as HyperV describes it:
  // no Type 16, so it says so instead of refusing the file.
  EXPECT_THAT(Tool(Cases[2].Arguments, Dir).Stderr, HasSubstr("no system memory array"));
}

// Row: `check --strict` on Type 0, 127, 127, then a Type 1 with a used handle and string
// numbers past its set: the walk goes on to the table's end and finds all of it.
TEST(Readers, CheckFindsWhatHidesBehindASecondType127) {
  TempDir Dir;
  smbios::Table T;
  T.Major = 2, T.Minor = 0;
  auto Structure = [](std::vector<uint8_t> Area, std::string Strings) {
    Area[1] = static_cast<uint8_t>(Area.size());
    Area.insert(Area.end(), Strings.begin(), Strings.end());
    Area.insert(Area.end(), {0, 0});  // the last string's end and the set's
    return smbios::Structure{Area};
  };
  // BIOS: vendor 1, version 2, segment 0xE800, date 3, ROM size, characteristics.
  T.Structures.push_back(
      Structure({0, 0, 0x10, 0, 1, 2, 0x00, 0xE8, 3, 0, 8, 0, 0, 0, 0, 0, 0, 0}, std::string("V\0"
                                                                                             "1.0\0"
                                                                                             "01/01/2026",
                                                                                             16)));
  T.Structures.push_back(Structure({127, 0, 0x20, 0}, ""));
  T.Structures.push_back(Structure({127, 0, 0x21, 0}, ""));
  T.Structures.push_back(Structure({1, 0, 0x10, 0, 3, 0, 0, 4, 1}, "only"));
  Dir.Write("t.bin", Bytes(smbios::WriteDump(T)));
  Output Out = Tool("check --strict " + Dir.File("t.bin"), Dir);
  EXPECT_EQ(Out.Status, 1);
  for (const char *Expected : {"ends the table before 1 more structure", "handle 0x0010 is already used",
                               "Manufacturer (offset 0x04) refers to string 3", "[string-number]"}) {
    EXPECT_THAT(Out.Stdout, HasSubstr(Expected));
  }
  EXPECT_THAT(Out.Stdout, Not(HasSubstr("no faults found")));
  // decode, as dmidecode, ends the table at the first Type 127.
  Out = Tool("decode " + Dir.File("t.bin"), Dir);
  EXPECT_EQ(Out.Status, 0);
  EXPECT_THAT(Out.Stdout, Not(HasSubstr("System Information")));
}

// Row: a 4 GiB "_SM3_" dump that holds a few KB (a sparse file) is read in proportion to
// what it holds, and decodes, checks and reports as the same table in a small file does.
TEST(Readers, ASparseHugeDumpCostsWhatItsTableHolds) {
  TempDir Dir;
  const std::string Small =
      As3(Bytes(smbios::WriteDump(testing_support::TableOf(testing_support::RunDefaultMachine()))), 0xFFFFFFFF - 0x20);
  Dir.Write("small.bin", Small);
  Dir.Write("huge.bin", Small);
  fs::resize_file(Dir.File("huge.bin"), uint64_t{4} << 30);
  ASSERT_EQ(fs::file_size(Dir.File("huge.bin")), uint64_t{4} << 30);
  // The bytes read: the table (to the file system's block) and at most 64 KiB of the hole
  // behind it.
  constexpr size_t mBlock = 0x10000;
  const std::vector<uint8_t> Read = cli::ReadDumpFile(Dir.File("huge.bin"));
  EXPECT_LE(Read.size(), Small.size() + mBlock + 0x10000);
  EXPECT_EQ(Bytes(Read).substr(0, Small.size()), Small);
  for (const char *Command : {"decode", "check"}) {
    SCOPED_TRACE(Command);
    Output A = Tool(std::string(Command) + " " + Dir.File("small.bin"), Dir);
    Output B = Tool(std::string(Command) + " " + Dir.File("huge.bin"), Dir);
    EXPECT_EQ(A.Status, B.Status);
    EXPECT_EQ(A.Stdout, B.Stdout);
    EXPECT_FALSE(B.Stdout.empty());
  }
  Output Report = Tool("report " + Dir.File("huge.bin") + " -o " + Dir.File("r.html"), Dir);
  EXPECT_EQ(Report.Status, 0) << Report.Stderr;
  // A file that is not sparse is read only as far as its table's maximum size reaches.
  std::string Padded = As3(Small, static_cast<uint32_t>(Small.size() - 0x20)) + std::string(0x100000, '\xAA');
  Dir.Write("padded.bin", Padded);
  EXPECT_LE(cli::ReadDumpFile(Dir.File("padded.bin")).size(), Small.size() + 0x10000);
  EXPECT_GT(Padded.size(), Small.size() + 0x10000);
}

// The default machine's table grown past what a 2.x entry point holds (76 KB) with OEM
// structures: a 3.x table, as WriteDump gives it.
std::string LargeDump() {
  smbios::Table T = testing_support::TableOf(testing_support::RunDefaultMachine());
  for (uint16_t Handle = 0x4000; smbios::WriteDump(T).size() < 76 * 1024; Handle++) {
    std::vector<uint8_t> Area(0xF0, 0x5A);
    Area[0] = 0x80, Area[1] = 0xF0, Area[2] = static_cast<uint8_t>(Handle), Area[3] = static_cast<uint8_t>(Handle >> 8);
    Area.insert(Area.end(), {0, 0});
    T.Structures.push_back(smbios::Structure{Area});
  }
  return Bytes(smbios::WriteDump(T));
}

// Dump as Linux publishes it under Dir/firmware/dmi/tables: the entry point alone, the table.
void WriteSysfs(const TempDir &Dir, const std::string &Dump) {
  fs::create_directories(Dir.Path() / "firmware/dmi/tables");
  const size_t EntryLength = static_cast<uint8_t>(Dump.compare(0, 5, "_SM3_") == 0 ? Dump[0x06] : Dump[0x05]);
  Dir.Write("firmware/dmi/tables/smbios_entry_point", Dump.substr(0, EntryLength));
  Dir.Write("firmware/dmi/tables/DMI", Dump.substr(0x20));
}

// Row: live capture reads the sysfs pair through the reader decode --sysfs uses: a 3.x
// table larger than any 2.x one gives the memory section that the same table as a dump
// gives, and decode reads both alike.
TEST(Readers, CaptureReadsTheSysfsPairAsDecodeDoes) {
  TempDir Dir;
  const std::string Dump = LargeDump();
  ASSERT_EQ(Dump.compare(0, 5, "_SM3_"), 0);
  ASSERT_GT(Dump.size(), smbios::mMaxDump2File);
  WriteSysfs(Dir, Dump);
  Dir.Write("t.bin", Dump);
  Output Live = Tool("capture --no-ipmi --sysfs " + Dir.Path().string() + " -o " + Dir.File("live.json"), Dir);
  ASSERT_EQ(Live.Status, 0) << Live.Stderr;
  EXPECT_THAT(Live.Stderr, Not(HasSubstr("memory:")));
  Output File = Tool("capture --no-ipmi --sysfs " + Dir.Path().string() + " --smbios " + Dir.File("t.bin") + " -o " +
                         Dir.File("file.json"),
                     Dir);
  ASSERT_EQ(File.Status, 0) << File.Stderr;
  const auto Memory = [&](const char *Name) { return nlohmann::json::parse(ReadFile(Dir.File(Name))).at("memory"); };
  EXPECT_EQ(Memory("live.json"), Memory("file.json"));
  EXPECT_FALSE(Memory("live.json").at("nodes").empty());
  Output Decoded = Tool("decode --sysfs " + Dir.Path().string(), Dir);
  ASSERT_EQ(Decoded.Status, 0) << Decoded.Stderr;
  std::string FromFile = Tool("decode " + Dir.File("t.bin"), Dir).Stdout;
  const std::string Summary = "present.\n";
  FromFile.insert(FromFile.find(Summary) + Summary.size(), "Table at 0x00000020.\n");
  EXPECT_TRUE(Decoded.Stdout == FromFile) << "decode --sysfs differs from decode of the dump";
  // Without its entry point the DMI file is no table capture takes: memory is left out, said so.
  fs::remove(Dir.Path() / "firmware/dmi/tables/smbios_entry_point");
  Output Alone = Tool("capture --no-ipmi --sysfs " + Dir.Path().string() + " -o " + Dir.File("alone.json"), Dir);
  EXPECT_EQ(Alone.Status, 0) << Alone.Stderr;
  EXPECT_THAT(Alone.Stderr, HasSubstr("memory: " + Dir.Path().string() +
                                      "/firmware/dmi/tables/smbios_entry_point: no SMBIOS table published here"));
}

// Row: of a sysfs DMI file only what the entry point announces is read: a sparse file of
// almost 4 GiB behind a table of a few KB costs what the table holds.
TEST(Readers, ASparseSysfsTableCostsWhatItsEntryPointAnnounces) {
  TempDir Dir;
  const std::string Dump = Bytes(smbios::WriteDump(testing_support::TableOf(testing_support::RunDefaultMachine())));
  WriteSysfs(Dir, Dump);
  const fs::path Table = Dir.Path() / "firmware/dmi/tables/DMI";
  fs::resize_file(Table, smbios::mMaxDump3File - smbios::mDumpTableOffset);
  uint64_t Address = 0;
  const std::vector<uint8_t> Read = cli::ReadSysfsDump(Dir.Path(), Address);
  EXPECT_EQ(Address, 0x20u);
  EXPECT_LE(Read.size(), smbios::mMaxDump2File);
  EXPECT_EQ(Bytes(Read).substr(0x20, Dump.size() - 0x20), Dump.substr(0x20));
  Output Decoded = Tool("decode --sysfs " + Dir.Path().string(), Dir);
  EXPECT_EQ(Decoded.Status, 0) << Decoded.Stderr;
  EXPECT_THAT(Decoded.Stdout, HasSubstr("System Information"));
  // A 3.x entry point: as far as its maximum size and the reader's look past it.
  WriteSysfs(Dir, LargeDump());
  fs::resize_file(Table, smbios::mMaxDump3File - smbios::mDumpTableOffset);
  EXPECT_LE(cli::ReadSysfsDump(Dir.Path(), Address).size(), LargeDump().size() + 0x20000);
}

// Row and smaller ones: a file that begins with an anchor is a dump, refused as one when its
// entry point is bad; only a file without one is a raw table, and diff and report read it
// as capture does and say so; decode refuses --sysfs beside a file.
TEST(Readers, AnAnchoredFileIsADumpAndOnlyAnAnchorlessOneARawTable) {
  TempDir Dir;
  std::string Dump = Bytes(smbios::WriteDump(testing_support::TableOf(testing_support::RunDefaultMachine())));
  Dir.Write("t.bin", Dump);
  Dir.Write("raw.bin", Dump.substr(0x20));
  ASSERT_EQ(Dump.compare(0, 4, "_SM_"), 0);
  std::string Short = Dump;  // the entry point's length one short of what any reader takes, summed right
  Short[0x05] = 0x1D;
  uint8_t Sum = 0;
  for (size_t I = 0; I < 0x1F; ++I) {
    Sum = static_cast<uint8_t>(Sum + (I == 0x04 ? 0 : static_cast<uint8_t>(Short[I])));
  }
  Short[0x04] = static_cast<char>(-Sum);
  Dir.Write("short.bin", Short);
  const std::string Capture =
      "capture --no-ipmi --sysfs " + Dir.File("none") + " -o " + Dir.File("c.json") + " --smbios ";
  const std::string Raw = "an SMBIOS table without an entry point";
  struct Case {
    const char *Name;
    std::string Arguments;
    int Status;
    std::string Message;
  };
  const Case Cases[] = {
      {"capture of a bad dump", Capture + Dir.File("short.bin"), 2, "short.bin: not a valid SMBIOS dump"},
      {"capture of a raw table", Capture + Dir.File("raw.bin"), 0, "--no-ipmi"},
      {"diff of a raw table", "diff " + Dir.File("raw.bin") + " " + Dir.File("t.bin"), 0, Raw},
      {"report of a raw table", "report " + Dir.File("raw.bin") + " -o " + Dir.File("r.html"), 0, Raw},
      {"report --diff of a raw table",
       "report " + Dir.File("t.bin") + " --diff " + Dir.File("raw.bin") + " -o " + Dir.File("d.html"), 0, Raw},
      {"diff of a bad dump", "diff " + Dir.File("short.bin") + " " + Dir.File("t.bin"), 2, "not a valid SMBIOS dump"},
      {"decode with --sysfs", "decode " + Dir.File("t.bin") + " --sysfs " + Dir.Path().string(), 2,
       "--sysfs reads the running system's table; it goes with no dump file"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    Output Out = Tool(C.Arguments, Dir);
    EXPECT_EQ(Out.Status, C.Status) << Out.Stderr;
    EXPECT_THAT(Out.Stderr, HasSubstr(C.Message));
    EXPECT_THAT(Out.Stderr, Not(HasSubstr("not valid JSON")));
  }
  // The raw table's memory is the dump's, and the raw table's report the dump's table.
  ASSERT_EQ(Tool(Capture + Dir.File("raw.bin"), Dir).Status, 0);
  const nlohmann::json FromRaw = nlohmann::json::parse(ReadFile(Dir.File("c.json")));
  ASSERT_EQ(Tool(Capture + Dir.File("t.bin"), Dir).Status, 0);
  EXPECT_EQ(FromRaw.at("memory"), nlohmann::json::parse(ReadFile(Dir.File("c.json"))).at("memory"));
  EXPECT_THAT(ReadFile(Dir.File("r.html")), HasSubstr("System Information"));
}

}  // namespace
