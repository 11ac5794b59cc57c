// SPDX-License-Identifier: BSD-2-Clause-Patent
// The smbios-platform command as a user runs it, and dmidecode reading what
// it writes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Output {
  int Status = -1;
  std::string Stdout, Stderr;
};

using testing_support::TempDir;

using testing_support::ReadFile;

Output Shell(const std::string &Command, const TempDir &Dir) {
  std::string Err = Dir.File("stderr.txt");
  std::string Full = Command + " 2>" + Err;
  Output Result;
  FILE *Pipe = popen(Full.c_str(), "r");
  std::array<char, 4096> Buffer;
  size_t Read;
  while ((Read = fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) {
    Result.Stdout.append(Buffer.data(), Read);
  }
  int Raw = pclose(Pipe);
  Result.Status = WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
  Result.Stderr = ReadFile(Err);
  return Result;
}

const std::string mTool = SMBIOS_PLATFORM_TOOL;

size_t Occurrences(const std::string &Text, const std::string &Needle) {
  size_t Count = 0;
  for (size_t At = Text.find(Needle); At != std::string::npos; At = Text.find(Needle, At + 1)) {
    Count++;
  }
  return Count;
}

TEST(Cli, DmidecodeReadsTheDumpWithoutAWarning) {
  TempDir Dir;
  Output Run1 = Shell(mTool + " run --quiet --dump " + Dir.File("t.bin"), Dir);
  ASSERT_EQ(Run1.Status, 0) << Run1.Stderr;
  Output Decoded = Shell("dmidecode --from-dump " + Dir.File("t.bin"), Dir);
  ASSERT_EQ(Decoded.Status, 0) << Decoded.Stderr;
  EXPECT_EQ(Decoded.Stderr, "");
  EXPECT_THAT(Decoded.Stdout, Not(HasSubstr("<BAD INDEX>")));
  EXPECT_THAT(Decoded.Stdout, Not(HasSubstr("Invalid")));
  EXPECT_THAT(Decoded.Stdout, Not(HasSubstr("<OUT OF SPEC>")));
  EXPECT_THAT(Decoded.Stdout, Not(HasSubstr("Wrong DMI structures")));
  EXPECT_EQ(Occurrences(Decoded.Stdout, "\nPort Connector Information\n"), 21u);
  EXPECT_THAT(Decoded.Stdout, HasSubstr("External Reference Designator: IOU#3-10GbE#1"));
  EXPECT_THAT(Decoded.Stdout, HasSubstr("System Boot Information\n\tStatus: No errors detected"));
  EXPECT_THAT(Decoded.Stdout, HasSubstr("IPMI Device Information\n\tInterface Type: KCS (Keyboard Control Style)"));
  EXPECT_THAT(Decoded.Stdout, HasSubstr("Base Address: 0x0000000000000E00 (I/O)"));

  // Our own reader and checker agree.
  Output Checked = Shell(mTool + " check " + Dir.File("t.bin"), Dir);
  EXPECT_EQ(Checked.Status, 0) << Checked.Stdout;
  Output Ours = Shell(mTool + " decode " + Dir.File("t.bin"), Dir);
  EXPECT_EQ(Ours.Status, 0);
  EXPECT_EQ(Occurrences(Ours.Stdout, "USB#"), 4u);
}

TEST(Cli, JsonGivesTheExactBytesOfEachStructure) {
  TempDir Dir;
  Output Result = Shell(mTool + " run --json -", Dir);
  ASSERT_EQ(Result.Status, 0) << Result.Stderr;
  nlohmann::json Report = nlohmann::json::parse(Result.Stdout);
  std::set<int> Handles;
  bool SawType32 = false;
  for (const auto &Structure : Report.at("structures")) {
    int Handle = Structure.at("handle");
    EXPECT_TRUE(Handles.insert(Handle).second) << "handle " << Handle << " twice";
    EXPECT_NE(Handle, 0xFFFE);
    EXPECT_NE(Handle, 0xFFFF);
    std::string Bytes = Structure.at("bytes");
    if (Structure.at("type") == 32) {
      char Expected[40];
      std::snprintf(Expected, sizeof(Expected), "200b%02x%02x000000000000000000", Handle & 0xFF, Handle >> 8);
      EXPECT_EQ(Bytes, Expected);
      EXPECT_TRUE(Structure.at("strings").empty());
      SawType32 = true;
    }
  }
  EXPECT_TRUE(SawType32);
  EXPECT_TRUE(Report.at("bmc").contains("system_guid"));
  EXPECT_GE(Report.at("stats").at("smbios_add").get<int>(), 23);
  EXPECT_TRUE(Report.at("violations").empty());
}

TEST(Cli, LogIsTheSerialOutputAndHonoursTheMask) {
  TempDir Dir;
  Output AsBuilt = Shell(mTool + " run --quiet --log -", Dir);
  EXPECT_EQ(AsBuilt.Status, 0);
  EXPECT_THAT(AsBuilt.Stdout, Not(HasSubstr("Port Connector Information")));
  Output Verbose = Shell(mTool + " run --quiet --debug-mask 80000044 --log " + Dir.File("log.txt"), Dir);
  EXPECT_EQ(Verbose.Status, 0);
  EXPECT_THAT(ReadFile(Dir.File("log.txt")), HasSubstr("SmbiosPlatformEntryPoint: Install Smbios Types.\n"));
}

// Outputs are written beside their file under a name starting with a dot.
size_t TemporaryFiles(const TempDir &Dir) {
  size_t Count = 0;
  for (const auto &Entry : std::filesystem::directory_iterator(Dir.File(""))) {
    Count += Entry.path().filename().string()[0] == '.';
  }
  return Count;
}

// Each row one way in which a user (or an attacker) hands the tool something
// it cannot use: exit 2, one line on stderr after the tool's name saying what
// and why, nothing on stdout and no file written.
TEST(Cli, BadInputExitsWithTwoAndSaysWhy) {
  TempDir Dir;
  {
    std::ofstream(Dir.File("bad.json")) << R"({"ipmi": {"asset_tag": 7}})";
    std::ofstream(Dir.File("short.bin")) << "_SM_";
  }
  std::filesystem::create_directory(Dir.File("dir"));
  ASSERT_EQ(mkfifo(Dir.File("fifo").c_str(), 0600), 0);
  // Sparse: no disk is spent on them.
  {
    std::ofstream(Dir.File("huge.json")) << "{}";
    std::ofstream(Dir.File("huge2.bin")) << "_SM_";
  }
  std::filesystem::resize_file(Dir.File("huge.json"), (64 << 20) + 1);
  std::filesystem::resize_file(Dir.File("huge2.bin"), 0x20 + 0x10000);
  const std::string Socket = " --socket " + Dir.File("bmc.sock");
  struct Case {
    std::string Command;
    std::string Message;  // after "smbios-platform: "
  };
  const Case Cases[] = {
      {mTool + " run " + Dir.File("bad.json"),
       Dir.File("bad.json") + ": $.ipmi.asset_tag: expected a text or {\"hex\""},
      {mTool + " run " + Dir.File("missing.json"), Dir.File("missing.json") + ": cannot be read"},
      {mTool + " run " + Dir.File("dir"), Dir.File("dir") + ": is a directory"},
      {mTool + " decode " + Dir.File("dir"), Dir.File("dir") + ": is a directory"},
      {mTool + " check " + Dir.File("dir"), Dir.File("dir") + ": is a directory"},
      {mTool + " run /dev/zero", "/dev/zero: is not a regular file"},
      {mTool + " decode /dev/urandom", "/dev/urandom: is not a regular file"},
      {mTool + " decode " + Dir.File("fifo"), Dir.File("fifo") + ": is not a regular file"},
      {mTool + " bmc " + Dir.File("fifo") + Socket, Dir.File("fifo") + ": is not a regular file"},
      {mTool + " run " + Dir.File("huge.json"), Dir.File("huge.json") + ": is larger than 67108864 bytes"},
      {mTool + " decode " + Dir.File("huge2.bin"), Dir.File("huge2.bin") + ": is larger than 65567 bytes"},
      {mTool + " decode " + Dir.File("short.bin"), Dir.File("short.bin") + ": not a valid SMBIOS dump"},
      {mTool + " check " + Dir.File("short.bin"), Dir.File("short.bin") + ": not a valid SMBIOS dump"},
      {mTool + " check", "check: give a dump file or --machine"},
      {mTool + " run --debug-mask zz", "--debug-mask: expected a 32-bit hex value"},
      {mTool + " run --signal 0", "--signal: Value 0 not in range 1 to 1000"},
      {mTool + " run --bogus", "The following argument was not expected: --bogus"},
      {mTool, "A subcommand is required"},
      {mTool + " frob", "unknown command \"frob\""},
      {mTool + " run --dump ''", "--dump: expected a file name"},
      {mTool + " run --json - --log -", "--log: standard output is already taken"},
      {mTool + " run --dump " + Dir.File("dir"), Dir.File("dir") + ": is a directory"},
      {mTool + " run --dump " + Dir.File("out.bin") + " --json " + Dir.File("no/such/out.json"),
       Dir.File("no/such/out.json") + ": cannot be created"},
      {mTool + " run --quiet --json /dev/full", "/dev/full: cannot be written: No space left on device"},
      {mTool + " run --quiet --debug-mask 80000044 --log /dev/full", "/dev/full: cannot be written"},
      {mTool + " run --json - >/dev/full", "standard output: cannot be written: No space left on device"},
      {mTool + " run --quiet --dump " + Dir.File("fifo"), Dir.File("fifo") + ": cannot be written"},
      {mTool + " bmc --timeout 0.1 --record /dev/full" + Socket, "/dev/full: cannot be written"},
      {mTool + " bmc --timeout nan" + Socket, "--timeout: expected seconds from 0.1 to 3600"},
      {mTool + " bmc --timeout inf" + Socket, "--timeout: expected seconds from 0.1 to 3600"},
      {mTool + " bmc --timeout -1" + Socket, "--timeout: expected seconds from 0.1 to 3600"},
  };
  for (const Case &C : Cases) {
    Output Result = Shell(C.Command, Dir);
    EXPECT_EQ(Result.Status, 2) << C.Command;
    EXPECT_THAT(Result.Stderr, HasSubstr("smbios-platform: " + C.Message)) << C.Command;
    EXPECT_EQ(Occurrences(Result.Stderr, "\n"), 1u) << "one line: " << C.Command << "\n" << Result.Stderr;
    EXPECT_EQ(Result.Stdout, "") << "nothing is run: " << C.Command;
  }
  EXPECT_FALSE(std::filesystem::exists(Dir.File("out.bin"))) << "no output is written when another cannot be";
  EXPECT_EQ(TemporaryFiles(Dir), 0u);
}

// A write that fails part way (a file-size limit, a reader that went away)
// fails the command and leaves no partial file.
TEST(Cli, AnOutputCutShortIsAnErrorAndLeavesNothing) {
  TempDir Dir;
  Output Limited = Shell("ulimit -f 8; " + mTool + " run --quiet --json " + Dir.File("run.json"), Dir);
  EXPECT_EQ(Limited.Status, 2);
  EXPECT_THAT(Limited.Stderr, HasSubstr(Dir.File("run.json") + ": cannot be written: File too large"));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("run.json")));
  EXPECT_EQ(TemporaryFiles(Dir), 0u);

  // A closed pipe is no error: tests/cli/PipeTest.cpp.
}

TEST(Cli, DumpToStdoutIsTheDumpAlone) {
  TempDir Dir;
  Output ToFile = Shell(mTool + " run --dump " + Dir.File("t.bin"), Dir);
  Output ToStdout = Shell(mTool + " run --dump -", Dir);
  ASSERT_EQ(ToStdout.Status, 0) << ToStdout.Stderr;
  EXPECT_EQ(ToStdout.Stdout, ReadFile(Dir.File("t.bin"))) << "no decoded text next to the binary";
  EXPECT_THAT(ToFile.Stdout, HasSubstr("Handle")) << "the decoded text goes to stdout when the dump does not";
}

TEST(Cli, VersionAndHelp) {
  TempDir Dir;
  Output Version = Shell(mTool + " --version", Dir);
  EXPECT_EQ(Version.Status, 0);
  EXPECT_THAT(Version.Stdout, ::testing::MatchesRegex("smbios-platform [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST(Cli, CheckOfAMachineRunsItAndChecksTheTable) {
  TempDir Dir;
  Output Default = Shell(mTool + " check --machine /dev/null", Dir);
  EXPECT_EQ(Default.Status, 2) << "an empty file is not a machine file";
  { std::ofstream(Dir.File("m.json")) << R"({"ipmi": {}})"; }
  Output Good = Shell(mTool + " check --machine " + Dir.File("m.json"), Dir);
  EXPECT_EQ(Good.Status, 0) << Good.Stdout;
  // Without an asset tag from the BMC the driver writes one blank: advice, nothing else.
  EXPECT_THAT(Good.Stdout, HasSubstr("type 3: Asset Tag Number (offset 0x08) is \" \", blank: only spaces"));
  EXPECT_THAT(Good.Stdout, HasSubstr("0 errors, 1 warning\n"));
}

// Writes the default run's dump with Damage applied to its bytes and the 2.x checksums made
// right again, so that only the damage is a fault.
std::string DamagedDump(const TempDir &Dir, const std::string &Name, void (*Damage)(std::string &)) {
  Output Run = Shell(mTool + " run --quiet --dump " + Dir.File(Name), Dir);
  EXPECT_EQ(Run.Status, 0) << Run.Stderr;
  std::string Bytes = ReadFile(Dir.File(Name));
  Damage(Bytes);
  auto Fix = [&](size_t At, size_t From, size_t Count) {
    Bytes[At] = 0;
    uint8_t Sum = 0;
    for (size_t I = From; I < From + Count; I++) {
      Sum = static_cast<uint8_t>(Sum + Bytes[I]);
    }
    Bytes[At] = static_cast<char>(-Sum);
  };
  Fix(0x15, 0x10, 0x0F);
  Fix(0x04, 0, Bytes[0x05] == 0x1E ? 0x1E : 0x1F);
  std::ofstream(Dir.File(Name), std::ios::binary) << Bytes;
  return Dir.File(Name);
}

TEST(Cli, CheckExitsOneOnErrorsAndOnWarningsOnlyWhenStrict) {
  TempDir Dir;
  // The entry point length of the 2.1 text: a warning. One structure too many counted: an error.
  std::string Warned = DamagedDump(Dir, "warned.bin", [](std::string &B) { B[0x05] = 0x1E; });
  std::string Failed = DamagedDump(Dir, "failed.bin", [](std::string &B) { B[0x1C] = static_cast<char>(B[0x1C] + 1); });

  Output Lenient = Shell(mTool + " check " + Warned, Dir);
  EXPECT_EQ(Lenient.Status, 0) << Lenient.Stdout;
  EXPECT_THAT(Lenient.Stdout, HasSubstr("warning: entry point: Entry Point Length (offset 0x05) is 0x1E"));
  EXPECT_THAT(Lenient.Stdout, HasSubstr("[entry-length]"));
  EXPECT_THAT(Lenient.Stdout, HasSubstr("0 errors, "));
  Output Strict = Shell(mTool + " check --strict " + Warned, Dir);
  EXPECT_EQ(Strict.Status, 1) << Strict.Stdout;
  Output Error = Shell(mTool + " check " + Failed, Dir);
  EXPECT_EQ(Error.Status, 1) << Error.Stdout;
  EXPECT_THAT(Error.Stdout, HasSubstr("error: entry point: Number of Structures"));

  Output Json = Shell(mTool + " check --json " + Failed, Dir);
  EXPECT_EQ(Json.Status, 1);
  nlohmann::json Report = nlohmann::json::parse(Json.Stdout);
  ASSERT_GE(Report.at("findings").size(), 1u) << Json.Stdout;
  const nlohmann::json &Finding = Report.at("findings")[0];
  EXPECT_EQ(Finding.at("severity"), "error");
  EXPECT_EQ(Finding.at("rule"), "structure-count");
  EXPECT_EQ(Finding.at("scope"), "entry-point");
  EXPECT_EQ(Finding.at("field"), "Number of Structures");
  EXPECT_EQ(Finding.at("offset"), 0x1C);
  const std::string FailedBytes = ReadFile(Failed);
  EXPECT_EQ(Finding.at("value"), static_cast<uint8_t>(FailedBytes[0x1C]) | static_cast<uint8_t>(FailedBytes[0x1D])
                                                                               << 8);
  EXPECT_EQ(Report.at("errors"), 1);
  // The rest: the blanks the driver writes in each Type 2, their text beside the string number.
  size_t Blanks = 0;
  for (const nlohmann::json &Other : Report.at("findings")) {
    if (Other.at("severity") == "warning") {
      EXPECT_EQ(Other.at("rule"), "placeholder") << Other.dump();
      EXPECT_EQ(Other.at("type"), 2) << Other.dump();
      EXPECT_EQ(Other.at("text"), std::string(22, ' ')) << Other.dump();
      Blanks++;
    }
  }
  EXPECT_EQ(Report.at("warnings"), Blanks);
  EXPECT_GT(Blanks, 0u);

  // A structure finding names its handle and type.
  std::string Bios = DamagedDump(Dir, "bios.bin", [](std::string &B) {
    // The first structure is Type 0; its release date names a string past its set.
    B[0x20 + 0x08] = 9;
  });
  Output Structure = Shell(mTool + " check --json " + Bios, Dir);
  EXPECT_EQ(Structure.Status, 1) << Structure.Stdout;
  nlohmann::json Found = nlohmann::json::parse(Structure.Stdout).at("findings").at(0);
  EXPECT_EQ(Found.at("type"), 0);
  EXPECT_EQ(Found.at("rule"), "string-number");
  EXPECT_EQ(Found.at("field"), "BIOS Release Date");
  EXPECT_EQ(Found.at("value"), 9);
  EXPECT_TRUE(Found.at("text").is_null()) << "string 9 is not in the set";
  EXPECT_TRUE(Found.contains("handle"));
}

TEST(Cli, MachinePrintsTheDefaultMachineFile) {
  TempDir Dir;
  Output Result = Shell(mTool + " machine", Dir);
  ASSERT_EQ(Result.Status, 0);
  nlohmann::json Machine = nlohmann::json::parse(Result.Stdout);
  EXPECT_TRUE(Machine.contains("ipmi"));
  { std::ofstream(Dir.File("default.json")) << Result.Stdout; }
  Output FromFile = Shell(mTool + " run --json - " + Dir.File("default.json"), Dir);
  Output Embedded = Shell(mTool + " run --json -", Dir);
  EXPECT_EQ(FromFile.Stdout, Embedded.Stdout) << "the printed file is the embedded machine";
}

// ---- decode's dmidecode options (the whole-text comparison over every table is in
// tests/smbios/DmidecodeOptionsTest.cpp): the command line reaches the same text as
// dmidecode, a bad argument is exit 2 with one line, and no file reads sysfs.

// dmidecode's stdout without its banner lines, and with the "k" it prints after the
// byte-granular Type 19/20 addresses taken away (README: the decoder mends it).
std::string WithoutBanner(std::string Text) {
  for (const char *Banner : {"# dmidecode ", "Reading SMBIOS/DMI data from file ", "Getting SMBIOS data from sysfs."}) {
    if (Text.rfind(Banner, 0) == 0) {
      Text.erase(0, Text.find('\n') + 1);
    }
  }
  for (const std::string Label : {"\tStarting Address: 0x", "\tEnding Address: 0x"}) {
    for (size_t At = Text.find(Label); At != std::string::npos; At = Text.find(Label, At + 1)) {
      const size_t K = At + Label.size() + 16;
      if (K + 1 < Text.size() && Text[K] == 'k' && Text[K + 1] == '\n') {
        Text.erase(K, 1);
      }
    }
  }
  return Text;
}

// The driver's table: every type in it is decoded.
std::string DefaultMachineDump(const TempDir &Dir) {
  Output Run = Shell(mTool + " run --quiet --dump " + Dir.File("default.bin"), Dir);
  EXPECT_EQ(Run.Status, 0) << Run.Stderr;
  return Dir.File("default.bin");
}

TEST(CliDecodeOptions, SameTextAsDmidecode) {
  TempDir Dir;
  const std::string Dump = DefaultMachineDump(Dir);
  for (const char *Args :
       {"-t 17", "-t memory -t 1", "-t 1,3", "-q", "-u", "-q -u", "-H 0x0002", "-H 17", "-s system-manufacturer",
        "-s BIOS-VERSION", "-s bios-revision", "--oem-string count", "--oem-string 1"}) {
    SCOPED_TRACE(Args);
    Output Theirs = Shell(std::string("dmidecode ") + Args + " --from-dump " + Dump, Dir);
    ASSERT_EQ(Theirs.Status, 0);
    for (const std::string &Form : {" " + Dump, " --from-dump " + Dump}) {
      Output Ours = Shell(mTool + " decode " + Args + Form, Dir);
      EXPECT_EQ(Ours.Status, 0) << Ours.Stderr;
      EXPECT_EQ(Ours.Stdout, WithoutBanner(Theirs.Stdout));
    }
  }
}

TEST(CliDecodeOptions, BadArgumentsAreExit2WithOneLine) {
  TempDir Dir;
  const std::string Dump = " " + std::string(SMBIOS_TEST_DATA_DIR) + "/dumps/ovmf-qemu-nobmc.bin";
  struct Case {
    std::string Args, Message;  // after "smbios-platform: "
  };
  const Case Cases[] = {
      {"-t foo", "decode: -t: Invalid type keyword: foo (type keywords: bios, system, baseboard, chassis,"},
      {"-t 1,2x", "decode: -t: Invalid type keyword: 2x"},
      {"-t 300", "decode: -t: Invalid type number: 300"},
      {"-H 70000", "decode: -H: Invalid handle number: 70000"},
      {"-H 0x10x", "decode: -H: Invalid handle number: 0x10x"},
      {"-s foo", "decode: -s: unknown keyword \"foo\" (one of: bios-vendor, bios-version,"},
      {"-s bios-vendor -s bios-version", "decode: only one string can be asked for"},
      {"-s bios-vendor --oem-string 1", "decode: only one string can be asked for"},
      {"--oem-string 0", "decode: --oem-string: Invalid OEM string number: 0"},
      {"--oem-string 256", "decode: --oem-string: Invalid OEM string number: 256"},
      {"-t 1 -H 1", "decode: options -s/--oem-string, -t and -H exclude one another"},
      {"-t 1 -s bios-vendor", "decode: options -s/--oem-string, -t and -H exclude one another"},
      {"--from-dump" + Dump, "dump excludes --from-dump"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Args);
    Output Ours = Shell(mTool + " decode " + C.Args + Dump, Dir);
    EXPECT_EQ(Ours.Status, 2);
    EXPECT_EQ(Ours.Stdout, "");
    EXPECT_THAT(Ours.Stderr, HasSubstr(C.Message));
    EXPECT_EQ(Ours.Stderr.rfind("smbios-platform: ", 0), 0u) << Ours.Stderr;
    EXPECT_EQ(Occurrences(Ours.Stderr, "\n"), 1u) << Ours.Stderr;
  }
}

// No file: the table Linux publishes, entry point and table apart, as dmidecode reads it
// there (its summary adds where the table sits); none published is exit 2.
TEST(CliDecodeOptions, NoFileReadsSysfs) {
  TempDir Dir;
  const std::string Dump = DefaultMachineDump(Dir);
  Output None = Shell(mTool + " decode --sysfs " + Dir.File(""), Dir);
  EXPECT_EQ(None.Status, 2);
  EXPECT_THAT(None.Stderr, HasSubstr("smbios_entry_point: no SMBIOS table published here"));

  const std::string Bytes = ReadFile(Dump);
  std::string Entry = Bytes.substr(0, 0x1F);
  // The physical address firmware gave, with the intermediate and outer checksums kept right.
  const uint32_t Address = 0x7F8E1000;
  for (int I = 0; I < 4; ++I) {
    Entry[0x18 + I] = static_cast<char>(Address >> (8 * I));
  }
  auto Fix = [&](size_t At, size_t From, size_t Length) {
    uint8_t Sum = 0;
    for (size_t I = From; I < From + Length; ++I) {
      Sum = static_cast<uint8_t>(Sum + (I == At ? 0 : static_cast<uint8_t>(Entry[I])));
    }
    Entry[At] = static_cast<char>(-Sum);
  };
  Fix(0x15, 0x10, 0x0F);
  Fix(0x04, 0x00, 0x1F);
  std::filesystem::create_directories(Dir.Path() / "sys/firmware/dmi/tables");
  Dir.Write("sys/firmware/dmi/tables/smbios_entry_point", Entry);
  Dir.Write("sys/firmware/dmi/tables/DMI", Bytes.substr(0x20));

  Output Theirs = Shell("dmidecode --from-dump " + Dump, Dir);
  std::string Want = WithoutBanner(Theirs.Stdout);
  const std::string Count = " bytes.\n";
  ASSERT_NE(Want.find(Count), std::string::npos);
  Want.insert(Want.find(Count) + Count.size(), "Table at 0x7F8E1000.\n");
  Output Ours = Shell(mTool + " decode --sysfs " + Dir.File("sys"), Dir);
  EXPECT_EQ(Ours.Status, 0) << Ours.Stderr;
  EXPECT_EQ(Ours.Stdout, Want);
  // The options apply as to a file; -t drops the summary's count and address.
  Output Typed = Shell(mTool + " decode -t 1 --sysfs " + Dir.File("sys"), Dir);
  EXPECT_EQ(Typed.Stdout, WithoutBanner(Shell("dmidecode -t 1 --from-dump " + Dump, Dir).Stdout));

  Dir.Write("sys/firmware/dmi/tables/smbios_entry_point", "_XY_ not an entry point");
  Output Bad = Shell(mTool + " decode --sysfs " + Dir.File("sys"), Dir);
  EXPECT_EQ(Bad.Status, 2);
  EXPECT_THAT(Bad.Stderr, HasSubstr("smbios_entry_point: the entry point has no _SM_, _SM3_ or _DMI_ anchor"));
}

}  // namespace

// decode reads every table dmidecode reads: a fault in the table is a warning on stderr and
// what came before it is decoded; a 3.x table need not end in a Type 127.
TEST(Cli, DecodeWarnsAboutTableFaultsAndDecodesWhatCameBefore) {
  TempDir Dir;
  const std::string Dumps = std::string(SMBIOS_TEST_DATA_DIR) + "/dumps/";
  Output HyperV = Shell(mTool + " decode " + Dumps + "HyperV.bin", Dir);
  EXPECT_EQ(HyperV.Status, 0) << HyperV.Stderr;
  EXPECT_THAT(HyperV.Stderr, HasSubstr("HyperV.bin: warning: the entry point announces a table of 17307 bytes"));
  EXPECT_EQ(Occurrences(HyperV.Stdout, "\nHandle 0x"), 5u);
  Output Beelink = Shell(mTool + " decode " + Dumps + "Beelink-EQ12.bin", Dir);
  EXPECT_EQ(Beelink.Status, 0) << Beelink.Stderr;
  EXPECT_EQ(Beelink.Stderr, "");
  EXPECT_THAT(Beelink.Stdout, HasSubstr("SMBIOS 3.5.0 present.\n"));
  EXPECT_EQ(Occurrences(Beelink.Stdout, "\nHandle 0x"), 72u);
}
