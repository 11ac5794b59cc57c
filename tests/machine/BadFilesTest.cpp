// SPDX-License-Identifier: BSD-2-Clause-Patent
// Malformed inputs as a user meets them on the command line: every bad
// machine file and every bad dump ends with exit status 2 and one message that
// names the file and, for a machine file, the JSON path and what was expected.
// Nothing is run and nothing is decoded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string mTool = SMBIOS_PLATFORM_TOOL;

struct Output {
  int Status = -1;
  std::string Stdout, Stderr;
};

using testing_support::TempDir;

using testing_support::ReadFile;

Output Tool(const std::string &Arguments, const TempDir &Dir) {
  Output Result;
  FILE *Pipe = popen((mTool + " " + Arguments + " 2>" + Dir.File("stderr.txt")).c_str(), "r");
  std::array<char, 4096> Buffer;
  size_t Read;
  while ((Read = fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) {
    Result.Stdout.append(Buffer.data(), Read);
  }
  int Raw = pclose(Pipe);
  Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  Result.Stderr = ReadFile(Dir.File("stderr.txt"));
  return Result;
}

// A capture of one function cut after its first rows, and one cut inside a row.
const std::string mLspciHead =
    "00:1c.0 PCI bridge: Intel Corporation Device 1e10\n"
    "00: 86 80 10 1e 07 04 10 00 c4 00 04 06 10 00 81 00\n"
    "10: 00 00 00 00 00 00 00 00 00 01 01 00 f0 00 00 20\n";

struct BadMachine {
  std::string Name;
  std::string Text;
  std::string Message;  // after "<file>: "
  std::string Reason;   // the refusal of a file the machine file names
};

// The cases live in tests/data/bad-machines.json, which the schema test runs
// through the machine schema too: each is a "machine" (its JSON) or a "text"
// (what JSON cannot hold), with the "message" the loader gives and, for a
// case the schema cannot refuse, docs/machine-files.md's line on why ("schema").
std::vector<BadMachine> BadMachines() {
  const auto Cases = nlohmann::ordered_json::parse(ReadFile(SMBIOS_TEST_DATA_DIR "/bad-machines.json"));
  std::vector<BadMachine> List;
  for (const auto &Case : Cases) {
    List.push_back({Case.at("name"),
                    Case.contains("text") ? Case.at("text").get<std::string>() : Case.at("machine").dump(),
                    Case.at("message"), Case.value("reason", "")});
  }
  return List;
}

class BadMachineFile : public ::testing::TestWithParam<BadMachine> {};

TEST_P(BadMachineFile, ExitsWithTwoNamingTheFileAndThePath) {
  TempDir Dir;
  Dir.Write("short.txt", mLspciHead);
  Dir.Write("mid-row.txt", mLspciHead.substr(0, mLspciHead.size() - 20));
  Dir.Write("bad.json", GetParam().Text);
  fs::create_directory(Dir.File("dir"));
  Dir.Write("big-fru.bin", std::string(65537, '\0'));
  for (const std::string Command : {"run ", "check --machine "}) {
    Output Result = Tool(Command + Dir.File("bad.json"), Dir);
    EXPECT_EQ(Result.Status, 2) << Command << Result.Stderr;
    EXPECT_THAT(Result.Stderr, HasSubstr(Dir.File("bad.json") + ": " + GetParam().Message)) << Command;
    EXPECT_THAT(Result.Stderr, HasSubstr(GetParam().Reason)) << Command;
    EXPECT_EQ(std::count(Result.Stderr.begin(), Result.Stderr.end(), '\n'), 1) << "one message: " << Result.Stderr;
    EXPECT_EQ(Result.Stdout, "") << "nothing is run";
  }
}

INSTANTIATE_TEST_SUITE_P(Machine, BadMachineFile, ::testing::ValuesIn(BadMachines()),
                         [](const ::testing::TestParamInfo<BadMachine> &Info) { return Info.param.Name; });

// --- Dumps ---------------------------------------------------------------------

std::vector<uint8_t> GoodDump(const TempDir &Dir) {
  Output Result = Tool("run --quiet --dump " + Dir.File("good.bin"), Dir);
  EXPECT_EQ(Result.Status, 0);
  std::string Bytes = ReadFile(Dir.File("good.bin"));
  return std::vector<uint8_t>(Bytes.begin(), Bytes.end());
}

void FixEntryPointChecksums(std::vector<uint8_t> &Dump) {
  uint8_t Sum = 0;
  Dump[0x15] = 0;
  for (size_t Index = 0x10; Index < 0x1F; Index++) {
    Sum = static_cast<uint8_t>(Sum + Dump[Index]);
  }
  Dump[0x15] = static_cast<uint8_t>(-Sum);
  Sum = 0;
  Dump[0x04] = 0;
  for (size_t Index = 0; Index < 0x1F; Index++) {
    Sum = static_cast<uint8_t>(Sum + Dump[Index]);
  }
  Dump[0x04] = static_cast<uint8_t>(-Sum);
}

struct BadDump {
  const char *Name;
  std::function<void(std::vector<uint8_t> &)> Damage;
  const char *Reason;
  bool InTable = false;  // a fault inside the table: decode warns and decodes what came before
};

const BadDump mBadDumps[] = {
    {"Empty", [](std::vector<uint8_t> &D) { D.clear(); }, "no SMBIOS entry point at offset 0"},
    {"Text",
     [](std::vector<uint8_t> &D) {
       D.assign({'h', 'e', 'l', 'l', 'o'});
     },
     "no SMBIOS entry point at offset 0"},
    {"EntryPointCut", [](std::vector<uint8_t> &D) { D.resize(20); }, "entry point truncated"},
    {"EntryPointChecksum", [](std::vector<uint8_t> &D) { D[0x04] ^= 1; }, "entry point checksum is wrong"},
    {"EntryPointLength", [](std::vector<uint8_t> &D) { D[0x05] = 0x1D; }, "entry point length 0x1D is not 0x1F"},
    {"NoDmiAnchor",
     [](std::vector<uint8_t> &D) {
       D[0x10] = 'X';
       FixEntryPointChecksums(D);
     },
     "intermediate anchor \"_DMI_\" missing"},
    {"IntermediateChecksum", [](std::vector<uint8_t> &D) { D[0x15] ^= 1; }, "checksum is wrong"},
    {"TableCut", [](std::vector<uint8_t> &D) { D.resize(D.size() - 10); }, "the file holds", true},
    {"TableAddressBeyondFile",
     [](std::vector<uint8_t> &D) {
       D[0x1B] = 0x10;
       FixEntryPointChecksums(D);
     },
     "the file holds 0 of them", true},
    {"CountWrong",
     [](std::vector<uint8_t> &D) {
       D[0x1C] ^= 1;
       FixEntryPointChecksums(D);
     },
     "the entry point announces ", true},
    {"StructureLengthBelow4", [](std::vector<uint8_t> &D) { D[0x21] = 2; }, "is below the 4-byte header", true},
    {"StringSetNeverEnds", [](std::vector<uint8_t> &D) { std::fill(D.begin() + 0x20 + D[0x21], D.end(), 'x'); },
     "runs past the end of the table", true},
    {"EntryPoint3Cut",
     [](std::vector<uint8_t> &D) {
       D.assign({'_', 'S', 'M', '3', '_', 0, 0x18});
     },
     "entry point truncated"},
};

// What check finds in each: the rule that fires, or none when no entry point can be read.
const std::map<std::string, std::string> mCheckRules = {
    {"EntryPointChecksum", "entry-checksum"},
    {"EntryPointLength", "entry-length"},
    {"NoDmiAnchor", "entry-anchor"},
    {"IntermediateChecksum", "entry-checksum"},
    {"TableCut", "table-address"},
    {"TableAddressBeyondFile", "table-address"},
    {"CountWrong", "structure-count"},
    {"StructureLengthBelow4", "header"},
    {"StringSetNeverEnds", "string-set"},
};

class BadDumpFile : public ::testing::TestWithParam<BadDump> {};

// A file without a valid entry point is bad input for decode; a fault inside the table is a
// warning for decode. check makes a finding of every fault but a missing or cut entry point.
TEST_P(BadDumpFile, DecodeAndCheckExitWithTwoAndSayWhy) {
  TempDir Dir;
  std::vector<uint8_t> Dump = GoodDump(Dir);
  ASSERT_GT(Dump.size(), 64u);
  GetParam().Damage(Dump);
  Dir.Write("bad.bin", std::string(Dump.begin(), Dump.end()));
  auto Rule = mCheckRules.find(GetParam().Name);
  for (const std::string Command : {"decode ", "check "}) {
    Output Result = Tool(Command + Dir.File("bad.bin"), Dir);
    if (Command == "check " && Rule != mCheckRules.end()) {
      EXPECT_EQ(Result.Status, 1) << Result.Stdout << Result.Stderr;
      EXPECT_THAT(Result.Stdout, HasSubstr("error: ")) << Result.Stdout;
      EXPECT_THAT(Result.Stdout, HasSubstr("[" + Rule->second + "]")) << Result.Stdout;
      continue;
    }
    if (GetParam().InTable && Command == "decode ") {
      EXPECT_EQ(Result.Status, 0);
      EXPECT_THAT(Result.Stderr, HasSubstr(Dir.File("bad.bin") + ": warning: ")) << Command;
      EXPECT_THAT(Result.Stderr, HasSubstr(GetParam().Reason)) << Command;
      EXPECT_THAT(Result.Stdout, HasSubstr(" present.\n")) << "what came before is decoded";
      continue;
    }
    EXPECT_EQ(Result.Status, 2) << Command;
    EXPECT_THAT(Result.Stderr, HasSubstr(Dir.File("bad.bin") + ": not a valid SMBIOS dump: ")) << Command;
    EXPECT_THAT(Result.Stderr, HasSubstr(GetParam().Reason)) << Command;
    EXPECT_EQ(Result.Stdout, "") << "nothing is decoded";
  }
}

INSTANTIATE_TEST_SUITE_P(Dump, BadDumpFile, ::testing::ValuesIn(mBadDumps),
                         [](const ::testing::TestParamInfo<BadDump> &Info) { return std::string(Info.param.Name); });

TEST(BadFiles, AMissingFileIsBadInputForEveryCommand) {
  TempDir Dir;
  for (const std::string Command : {"run ", "check --machine ", "decode ", "check "}) {
    Output Result = Tool(Command + Dir.File("missing"), Dir);
    EXPECT_EQ(Result.Status, 2) << Command;
    EXPECT_THAT(Result.Stderr, HasSubstr(Dir.File("missing") + ": cannot be read")) << Command;
  }
}

}  // namespace
