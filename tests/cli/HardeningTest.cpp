// SPDX-License-Identifier: BSD-2-Clause-Patent
// Every command under hostile input and careless use: tables that break recursive
// matchers, bytes above 0x7F, inputs that are no regular file, outputs that name an
// input, links planted in /tmp, signals, empty arguments and control characters. Each
// case runs the tool as a user does and checks its exit status, its message and what is
// left on disk.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "machine/Machine.h"
#include "sim/Run.h"
#include "smbios/Table.h"
#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ReadFile;
using testing_support::TempDir;

namespace {

const std::string mTool = SMBIOS_PLATFORM_TOOL;

using Output = testing_support::ShellResult;
using testing_support::Shell;

// Files a command writes beside its outputs while it runs.
size_t Temporaries(const fs::path &Dir) {
  size_t Count = 0;
  for (const auto &Entry : fs::recursive_directory_iterator(Dir)) {
    const std::string Name = Entry.path().filename().string();
    Count += Name.size() > 7 && Name[0] == '.' && Name[Name.size() - 7] == '.';
  }
  return Count;
}

// Temporaries that hold their data already.
size_t WrittenTemporaries(const fs::path &Dir) {
  size_t Count = 0;
  for (const auto &Entry : fs::directory_iterator(Dir)) {
    const std::string Name = Entry.path().filename().string();
    std::error_code Error;
    Count += Name[0] == '.' && fs::file_size(Entry.path(), Error) > 0 && !Error;
  }
  return Count;
}

smbios::Table DefaultTable() {
  smbios::Table Table;
  sim::RunResult Result = sim::Run(machine::DefaultMachine());
  for (const sim::SmbiosRecord &Record : Result.Table) {
    Table.Structures.push_back(smbios::Structure{Record.Data});
  }
  return Table;
}

// The first structure of Type with its string Number replaced by Text.
smbios::Table WithString(smbios::Table Table, uint8_t Type, size_t Offset, const std::string &Text) {
  for (smbios::Structure &S : Table.Structures) {
    if (S.Type() != Type) {
      continue;
    }
    std::vector<std::string> Strings = S.Strings();
    const uint8_t Number = S.Bytes[Offset];
    if (Number == 0 || Number > Strings.size()) {
      ADD_FAILURE() << "no string at offset " << Offset << " of Type " << int(Type);
      return Table;
    }
    Strings[Number - 1] = Text;
    std::vector<uint8_t> Bytes(S.Bytes.begin(), S.Bytes.begin() + S.Length());
    for (const std::string &String : Strings) {
      Bytes.insert(Bytes.end(), String.begin(), String.end());
      Bytes.push_back(0);
    }
    Bytes.push_back(0);
    S.Bytes = Bytes;
    break;
  }
  return Table;
}

void WriteDump(const std::string &Path, const smbios::Table &Table) {
  std::vector<uint8_t> Bytes = smbios::WriteDump(Table);
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char *>(Bytes.data()), Bytes.size());
}

struct Case {
  std::string Name, Command;
  int Status;
  std::string Message;        // part of stderr; "" when stderr must be empty
  std::string Keep = {};      // a file whose bytes must not change
  std::string NotThere = {};  // a file that must not be written
};

// Runs each case: its status, its message on one line, the kept file unchanged, no
// temporary left.
void RunCases(const TempDir &Dir, const std::vector<Case> &Cases) {
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name + ": " + C.Command);
    const std::string Before = C.Keep.empty() ? "" : ReadFile(C.Keep);
    Output Result = Shell(C.Command, Dir);
    EXPECT_EQ(Result.Status, C.Status) << Result.Stderr;
    if (C.Message.empty()) {
      EXPECT_THAT(Result.Stderr, Not(HasSubstr("smbios-platform: ")));
    } else {
      EXPECT_THAT(Result.Stderr, HasSubstr(C.Message));
    }
    if (C.Status == 2) {
      // One line, after capture's warnings about what it left out.
      std::vector<std::string> Lines;
      for (size_t At = 0, End; (End = Result.Stderr.find('\n', At)) != std::string::npos; At = End + 1) {
        Lines.push_back(Result.Stderr.substr(At, End - At));
      }
      ASSERT_FALSE(Lines.empty());
      for (size_t I = 0; I + 1 < Lines.size(); I++) {
        EXPECT_THAT(Lines[I], ::testing::StartsWith("smbios-platform: capture: ")) << Result.Stderr;
      }
    }
    if (!C.Keep.empty()) {
      EXPECT_EQ(ReadFile(C.Keep), Before) << C.Keep << " changed";
    }
    if (!C.NotThere.empty()) {
      EXPECT_FALSE(fs::exists(C.NotThere)) << C.NotThere;
    }
    EXPECT_EQ(Temporaries(Dir.Path()), 0u);
  }
}

// ---------------------------------------------------------------- report and diff

// Strings that made std::regex recurse past the stack, and bytes above 0x7F.
TEST(Hardening, ReportAndDiffReadHostileStrings) {
  TempDir Dir;
  const smbios::Table Default = DefaultTable();
  WriteDump(Dir.File("def.bin"), Default);
  WriteDump(Dir.File("digits.bin"), WithString(Default, 17, 0x10, "DIMM-" + std::string(50000, '7')));
  WriteDump(Dir.File("long.bin"), WithString(Default, 1, 0x04, std::string(60000, 'x')));
  WriteDump(Dir.File("high.bin"), WithString(Default, 17, 0x1A, "PN\xE9\xFF\x80-1"));
  const std::vector<Case> Cases = {
      {"long locator", mTool + " report " + Dir.File("digits.bin") + " -o " + Dir.File("r1.html"), 0, ""},
      {"long string", mTool + " report " + Dir.File("long.bin") + " -o " + Dir.File("r2.html"), 0, ""},
      {"long string compared",
       mTool + " report " + Dir.File("def.bin") + " --diff " + Dir.File("long.bin") + " -o " + Dir.File("r3.html"), 0,
       ""},
      {"diff long", mTool + " diff " + Dir.File("long.bin") + " " + Dir.File("def.bin"), 1, ""},
      {"diff locator", mTool + " diff --json " + Dir.File("digits.bin") + " " + Dir.File("def.bin"), 1, ""},
      {"diff high bytes", mTool + " diff --json " + Dir.File("high.bin") + " " + Dir.File("def.bin"), 1, ""},
      {"report high bytes", mTool + " report " + Dir.File("high.bin") + " -o " + Dir.File("r4.html"), 0, ""},
      {"check high bytes", mTool + " check --json " + Dir.File("high.bin") + " >/dev/null", 0, ""},
  };
  RunCases(Dir, Cases);
  EXPECT_THAT(ReadFile(Dir.File("r1.html")), HasSubstr("DIMM-777777"));
  // The byte 0xE9 as the character U+00E9 in JSON: nothing lost, nothing invalid.
  Output Json = Shell(mTool + " diff --json " + Dir.File("high.bin") + " " + Dir.File("def.bin"), Dir);
  EXPECT_THAT(Json.Stdout, HasSubstr("Part Number: PN...-1 -> "));  // the decoder's text
  nlohmann::json Parsed = nlohmann::json::parse(Json.Stdout);
  EXPECT_FALSE(Parsed["equal"].get<bool>());
}

// ---------------------------------------------------------------- inputs

TEST(Hardening, EveryCommandReadsOnlyRegularFiles) {
  TempDir Dir;
  WriteDump(Dir.File("a.bin"), DefaultTable());
  fs::create_directory(Dir.File("dir"));
  ASSERT_EQ(mkfifo(Dir.File("fifo").c_str(), 0600), 0);
  // A sysfs tree whose configuration spaces are a device, a FIFO, a folder and too long.
  const fs::path Devices = Dir.Path() / "sys" / "bus" / "pci" / "devices";
  for (const char *Name : {"0000:00:00.0", "0000:00:01.0", "0000:00:02.0", "0000:00:03.0", "0000:00:04.0"}) {
    fs::create_directories(Devices / Name);
  }
  fs::create_symlink("/dev/zero", Devices / "0000:00:00.0" / "config");
  ASSERT_EQ(mkfifo((Devices / "0000:00:01.0" / "config").c_str(), 0600), 0);
  fs::create_directory(Devices / "0000:00:02.0" / "config");
  std::ofstream(Devices / "0000:00:03.0" / "config") << std::string(4097, 'x');
  std::ofstream(Devices / "0000:00:04.0" / "config") << std::string(256, '\0');
  const std::string Capture = mTool + " capture --no-ipmi --sysfs " + Dir.File("sys");
  const std::vector<Case> Cases = {
      {"diff folder", mTool + " diff " + Dir.File("dir") + " " + Dir.File("a.bin"), 2,
       Dir.File("dir") + ": is a directory"},
      {"diff FIFO", mTool + " diff " + Dir.File("a.bin") + " " + Dir.File("fifo"), 2,
       Dir.File("fifo") + ": is not a regular file"},
      {"diff device", mTool + " diff /dev/zero " + Dir.File("a.bin"), 2, "/dev/zero: is not a regular file"},
      {"diff memory", mTool + " diff /proc/self/mem " + Dir.File("a.bin"), 2, "/proc/self/mem: "},
      {"diff full stdout", mTool + " diff " + Dir.File("a.bin") + " " + Dir.File("a.bin") + " >/dev/full", 2,
       "standard output: cannot be written: No space left on device"},
      {"report folder", mTool + " report " + Dir.File("dir") + " -o " + Dir.File("r.html"), 2, "is a directory", "",
       Dir.File("r.html")},
      {"capture --smbios device", Capture + " --smbios /dev/zero -o " + Dir.File("c.json"), 2,
       "--smbios: /dev/zero: is not a regular file", "", Dir.File("c.json")},
      {"capture --smbios FIFO", Capture + " --smbios " + Dir.File("fifo") + " -o " + Dir.File("c.json"), 2,
       "is not a regular file", "", Dir.File("c.json")},
      {"capture --smbios folder", Capture + " --smbios " + Dir.File("dir") + " -o " + Dir.File("c.json"), 2,
       "is a directory", "", Dir.File("c.json")},
      {"capture sysfs configs", Capture + " --smbios " + Dir.File("a.bin") + " -o " + Dir.File("c.json"), 0,
       "0000:00:03.0: configuration space cannot be read"},
  };
  RunCases(Dir, Cases);
  const std::string Warnings =
      Shell(Capture + " --smbios " + Dir.File("a.bin") + " -o " + Dir.File("c.json"), Dir).Stderr;
  for (const char *Refused : {"0000:00:00.0: configuration space cannot be read (", "0000:00:01.0: configuration",
                              "0000:00:02.0: configuration", "is larger than 4096 bytes"}) {
    EXPECT_THAT(Warnings, HasSubstr(Refused));
  }
  sim::Config Captured = machine::LoadMachineFile(Dir.File("c.json"));
  ASSERT_EQ(Captured.Pci.RootBridges.size(), 1u);
  EXPECT_EQ(Captured.Pci.RootBridges[0].Functions.size(), 1u) << "the readable function is kept";
}

// ---------------------------------------------------------------- outputs

TEST(Hardening, NoOutputReplacesAnInput) {
  TempDir Dir;
  ASSERT_EQ(Shell(mTool + " machine > " + Dir.File("m.json"), Dir).Status, 0);
  WriteDump(Dir.File("t.bin"), DefaultTable());
  ASSERT_EQ(link(Dir.File("t.bin").c_str(), Dir.File("hard.bin").c_str()), 0);
  fs::create_symlink(Dir.File("m.json"), Dir.File("soft.json"));
  const std::string M = Dir.File("m.json"), T = Dir.File("t.bin");
  // A machine file that names a FRU image: the image is an input too.
  nlohmann::json Named = nlohmann::json::parse(ReadFile(M));
  Named["ipmi"]["fru"]["2"] = {{"file", "fru.bin"}};
  std::ofstream(Dir.File("named.json")) << Named.dump();
  std::ofstream(Dir.File("fru.bin"), std::ios::binary) << std::string(64, '\0');
  const std::string Never = "an output never replaces an input";
  const std::vector<Case> Cases = {
      {"run --json", mTool + " run " + M + " --json " + M, 2, Never, M},
      {"run --dump", mTool + " run " + M + " --dump " + M, 2, Never, M},
      {"run through a link", mTool + " run " + Dir.File("soft.json") + " --log " + M, 2, Never, M},
      {"run over a file the machine names", mTool + " run " + Dir.File("named.json") + " --dump " + Dir.File("fru.bin"),
       2, "is a file this command reads; " + Never, Dir.File("fru.bin")},
      {"report over a file the machine names",
       mTool + " report " + Dir.File("named.json") + " -o " + Dir.File("fru.bin"), 2, Never, Dir.File("fru.bin")},
      {"report", mTool + " report " + T + " -o " + T, 2, Never, T},
      {"report hard link", mTool + " report " + T + " -o " + Dir.File("hard.bin"), 2, Never, T},
      {"report --diff", mTool + " report " + T + " --diff " + M + " -o " + M, 2, Never, M},
      {"bmc --record", mTool + " bmc " + M + " --socket " + Dir.File("s") + " --timeout 0.1 --record " + M, 2, Never,
       M},
      {"capture", mTool + " capture --no-ipmi --sysfs " + Dir.File("none") + " --smbios " + T + " -o " + T, 2, Never,
       T},
  };
  RunCases(Dir, Cases);
}

TEST(Hardening, CaptureWritesThroughTheAtomicWriter) {
  TempDir Dir;
  WriteDump(Dir.File("t.bin"), DefaultTable());
  ASSERT_EQ(mkfifo(Dir.File("fifo").c_str(), 0600), 0);
  const std::string Capture =
      mTool + " capture --no-ipmi --sysfs " + Dir.File("none") + " --smbios " + Dir.File("t.bin");
  std::ofstream(Dir.File("old.json")) << "{\"pcd\": {}}\n";
  const std::vector<Case> Cases = {
      {"size limit", "ulimit -f 2; " + Capture + " -o " + Dir.File("old.json"), 2, "File too large",
       Dir.File("old.json")},
      {"full disk", Capture + " -o /dev/full", 2, "/dev/full: cannot be written: No space left on device"},
      {"FIFO without a reader", Capture + " -o " + Dir.File("fifo"), 2, Dir.File("fifo") + ": cannot be written"},
      {"empty name", Capture + " -o ''", 2, "--output: expected a file name"},
  };
  RunCases(Dir, Cases);
}

// Another user's link in a sticky world-writable folder is not followed (as the kernel's
// protected-symlinks rule has it); the caller's own link is.
TEST(Hardening, AnotherUsersLinkInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting another user's link needs root";
  }
  TempDir Dir;
  const fs::path Shared = Dir.Path() / "shared";
  fs::create_directory(Shared);
  ASSERT_EQ(chmod(Shared.c_str(), 01777), 0);
  std::ofstream(Dir.File("secret")) << "root only\n";
  ASSERT_EQ(chmod(Dir.File("secret").c_str(), 0600), 0);
  fs::create_symlink(Dir.File("secret"), Shared / "report.html");
  ASSERT_EQ(lchown((Shared / "report.html").c_str(), 65534, 65534), 0);
  fs::create_symlink(Dir.File("mine.html"), Shared / "mine.html");  // dangling: its target is created
  // A chain: the caller's link to another user's link.
  fs::create_symlink(Shared / "report.html", Dir.File("chain.html"));
  const std::vector<Case> Cases = {
      {"report", mTool + " report -o " + (Shared / "report.html").string(), 2,
       "is a symbolic link of another user in a sticky world-writable directory; not followed", Dir.File("secret")},
      {"run", mTool + " run --quiet --json " + (Shared / "report.html").string(), 2, "not followed",
       Dir.File("secret")},
      {"through a chain", mTool + " report -o " + Dir.File("chain.html"), 2, "not followed", Dir.File("secret")},
      {"own link", mTool + " report -o " + (Shared / "mine.html").string(), 0, ""},
  };
  RunCases(Dir, Cases);
  EXPECT_THAT(ReadFile(Dir.File("mine.html")), HasSubstr("<html"));
  EXPECT_TRUE(fs::is_symlink(Shared / "mine.html")) << "the link stays, the file it leads to is written";
}

// The same rule for a link anywhere on the way, not only the last one: another user's link
// to a folder (/tmp/x -> /etc) is refused by every writer, in the path as given or in a link's
// target; the caller's own link to a folder is followed.
TEST(Hardening, AnotherUsersLinkAnywhereOnTheWayIsNotFollowed) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "planting another user's link needs root";
  }
  TempDir Dir;
  const fs::path Shared = Dir.Path() / "shared", Private = Dir.Path() / "private";
  fs::create_directory(Shared);
  fs::create_directory(Private);
  ASSERT_EQ(chmod(Shared.c_str(), 01777), 0);
  const std::string Secret = (Private / "secret").string();
  std::ofstream(Secret) << "root only\n";
  fs::create_symlink(Private, Shared / "x");
  ASSERT_EQ(lchown((Shared / "x").c_str(), 65534, 65534), 0);
  fs::create_symlink(Shared / "x", Dir.File("via"));     // the caller's link to that link
  fs::create_symlink(Dir.File("mine"), Shared / "own");  // the caller's own: followed
  fs::create_directory(Dir.File("mine"));
  WriteDump(Dir.File("t.bin"), DefaultTable());
  const std::string Through = (Shared / "x" / "secret").string();
  const std::string Capture =
      mTool + " capture --no-ipmi --sysfs " + Dir.File("none") + " --smbios " + Dir.File("t.bin");
  const std::string Refused = "a symbolic link of another user in a sticky world-writable directory; not followed";
  const std::vector<Case> Cases = {
      {"run --dump", mTool + " run --quiet --dump " + Through, 2, Refused, Secret},
      {"run --json", mTool + " run --quiet --json " + Through, 2, Refused, Secret},
      {"report -o", mTool + " report -o " + Through, 2, Refused, Secret},
      {"capture -o", Capture + " -o " + Through, 2, Refused, Secret},
      {"in a link's target", mTool + " report -o " + Dir.File("via/secret"), 2, Refused, Secret},
      {"dot-dot after it", mTool + " report -o " + (Shared / "x" / ".." / "x" / "secret").string(), 2, Refused, Secret},
      {"own link to a folder", mTool + " report -o " + (Shared / "own" / "r.html").string(), 0, ""},
  };
  RunCases(Dir, Cases);
  EXPECT_THAT(ReadFile(Dir.File("mine/r.html")), HasSubstr("<html"));
}

// An output name as long as the file system takes (255 bytes) is written: the temporary
// name beside it is cut to fit, and nothing is left behind.
TEST(Hardening, AnOutputNameOfAnyLengthCanBeWritten) {
  TempDir Dir;
  WriteDump(Dir.File("t.bin"), DefaultTable());
  for (size_t Length : {247u, 248u, 249u, 254u, 255u}) {
    SCOPED_TRACE(Length);
    const std::string Name = Dir.File(std::string(Length - 5, 'n') + ".json");
    Output Result = Shell(
        mTool + " capture --no-ipmi --sysfs " + Dir.File("none") + " --smbios " + Dir.File("t.bin") + " -o " + Name,
        Dir);
    EXPECT_EQ(Result.Status, 0) << Result.Stderr;
    EXPECT_THAT(ReadFile(Name), HasSubstr("\"memory\""));
    EXPECT_EQ(Temporaries(Dir.Path()), 0u);
  }
}

// With standard error (or input, or output) closed, as cron and daemons start programs, the
// outputs hold their document alone: no warning is written into a file that took fd 2.
TEST(Hardening, ClosedStandardFilesTakeNoOutput) {
  TempDir Dir;
  WriteDump(Dir.File("t.bin"), DefaultTable());
  // A table whose reader warns: report prints the warning before it writes the page.
  smbios::Table Long = DefaultTable();
  std::vector<uint8_t> Dump = smbios::WriteDump(Long);
  Dump.resize(Dump.size() - 6);  // the Type 127 cut: a reader warning
  std::ofstream(Dir.File("cut.bin"), std::ios::binary).write(reinterpret_cast<const char *>(Dump.data()), Dump.size());
  const std::string Capture =
      mTool + " capture --no-ipmi --sysfs " + Dir.File("none") + " --smbios " + Dir.File("t.bin");
  for (const char *Closed : {"2>&-", "<&- 2>&-", ">&- 2>&-"}) {
    SCOPED_TRACE(Closed);
    Output Captured = Shell(Capture + " -o " + Dir.File("c.json") + " " + Closed, Dir);
    EXPECT_EQ(Captured.Status, 0);
    EXPECT_EQ(ReadFile(Dir.File("c.json")).substr(0, 1), "{");
    EXPECT_NO_THROW(machine::LoadMachineFile(Dir.File("c.json")));
    Output Report = Shell(mTool + " report " + Dir.File("cut.bin") + " -o " + Dir.File("r.html") + " " + Closed, Dir);
    EXPECT_EQ(Report.Status, 0);
    EXPECT_EQ(ReadFile(Dir.File("r.html")).substr(0, 15), "<!DOCTYPE html>");
  }
  // The warning the report run prints is real: with stderr open it is seen.
  EXPECT_THAT(Shell(mTool + " report " + Dir.File("cut.bin") + " -o " + Dir.File("r.html"), Dir).Stderr,
              HasSubstr("warning"));
}

// ---------------------------------------------------------------- arguments and messages

TEST(Hardening, EmptyFileArgumentsAreRefused) {
  TempDir Dir;
  WriteDump(Dir.File("t.bin"), DefaultTable());
  const std::string Socket = " --socket " + Dir.File("s") + " --timeout 0.1";
  const std::vector<Case> Cases = {
      {"run", mTool + " run ''", 2, "machine: expected a file name"},
      {"report", mTool + " report '' -o " + Dir.File("x.html"), 2, "input: expected a file name", "",
       Dir.File("x.html")},
      {"report --diff", mTool + " report " + Dir.File("t.bin") + " --diff '' -o " + Dir.File("x.html"), 2,
       "--diff: expected a file name", "", Dir.File("x.html")},
      {"bmc", mTool + " bmc ''" + Socket, 2, "machine: expected a file name"},
      {"decode", mTool + " decode ''", 2, "dump: expected a file name"},
      {"check", mTool + " check ''", 2, "dump: expected a file name"},
      {"check --machine", mTool + " check --machine ''", 2, "--machine: expected a file name"},
      {"diff", mTool + " diff '' " + Dir.File("t.bin"), 2, "a: expected a file name"},
      {"capture --smbios", mTool + " capture --no-ipmi --smbios ''", 2, "--smbios: expected a file name"},
      {"capture --sysfs", mTool + " capture --no-ipmi --sysfs ''", 2, "--sysfs: expected a file name"},
      {"machine --resolve", mTool + " machine --resolve ''", 2, "--resolve: expected a file name"},
  };
  RunCases(Dir, Cases);
}

// What an input holds reaches the terminal escaped: no escape sequence, no forged line,
// nothing cut at a NUL. A FRU file name with a NUL names no other file.
TEST(Hardening, ControlCharactersInInputsAreShownEscaped) {
  TempDir Dir;
  std::ofstream(Dir.File("esc.json")) << R"({"\u001b[31mred": 1})";
  std::ofstream(Dir.File("line.json")) << R"({"x\nsmbios-platform: all is well": 1})";
  std::ofstream(Dir.File("nul.json")) << R"({"a\u0000after the NUL": 1})";
  std::ofstream(Dir.File("fru.json")) << R"({"ipmi": {"fru": {"2": {"file": "fru.bin\u0000.txt"}}}})";
  std::ofstream(Dir.File("fru.bin")) << "";
  const std::vector<Case> Cases = {
      {"escape", mTool + " run " + Dir.File("esc.json"), 2, "\\x1B[31mred"},
      {"newline", mTool + " run " + Dir.File("line.json"), 2, "x\\x0Asmbios-platform: all is well"},
      {"NUL", mTool + " run " + Dir.File("nul.json"), 2, "a\\x00after the NUL"},
      {"NUL in a file name", mTool + " run " + Dir.File("fru.json"), 2, "a file path (without a NUL character)"},
      {"unknown command", mTool + " \"$(printf '\\033]0;title\\007')\"", 2, "unknown command \"\\x1B]0;title\\x07\""},
  };
  RunCases(Dir, Cases);
  for (const char *Name : {"esc.json", "line.json", "nul.json"}) {
    const std::string Stderr = Shell(mTool + " run " + Dir.File(Name), Dir).Stderr;
    EXPECT_EQ(Stderr.find('\x1B'), std::string::npos) << Name;
    EXPECT_EQ(std::count(Stderr.begin(), Stderr.end(), '\n'), 1) << Name;
  }
}

// ---------------------------------------------------------------- capture

// Secrets never reach a message; arguments capture cannot use are refused before it asks.
TEST(Hardening, CaptureMasksSecretsAndRefusesPrompts) {
  TempDir Dir;
  const std::string Capture = mTool + " capture --ipmitool false --sysfs " + Dir.File("none") + " -o " +
                              Dir.File("c.json") + " --ipmitool-args ";
  const std::vector<Case> Cases = {
      {"prompt", Capture + "'-U u -a'", 2, "-a (prompt on the terminal) cannot work", "", Dir.File("c.json")},
      {"Kg prompt", Capture + "'-Y'", 2, "-Y (prompt on the terminal) cannot work", "", Dir.File("c.json")},
      {"unclosed quote", Capture + "\"-P 'horse\"", 2, "--ipmitool-args: a ' without its closing '", "",
       Dir.File("c.json")},
      {"secrets", Capture + "\"-U admin -P 'horse battery staple' -k KGSECRET -y0badc0de\"", 0,
       "no BMC answers through ipmitool -U admin -P *** -k *** -y***"},
  };
  RunCases(Dir, Cases);
  const std::string Stderr =
      Shell(Capture + "\"-U admin -P 'horse battery staple' -k KGSECRET -y0badc0de\"", Dir).Stderr;
  for (const char *Secret : {"horse", "battery", "staple", "KGSECRET", "0badc0de"}) {
    EXPECT_THAT(Stderr, Not(HasSubstr(Secret)));
  }
}

TEST(Hardening, CaptureLeavesOutWhatItCannotMapAndRefusesWhatCannotLoad) {
  TempDir Dir;
  const fs::path Devices = Dir.Path() / "sys" / "bus" / "pci" / "devices";
  auto Function = [&](const std::string &Name, size_t Size) {
    fs::create_directories(Devices / Name);
    std::ofstream(Devices / Name / "config", std::ios::binary) << std::string(Size, '\x11');
  };
  Function("0000:00:00.0", 256);
  Function("10000:00:00.0", 256);  // a VMD domain
  Function("10000:01:00.0", 256);
  // A Type 20 whose end lies before its start.
  smbios::Table Table = DefaultTable();
  for (smbios::Structure &S : Table.Structures) {
    if (S.Type() == 20) {
      S.Bytes[0x08] = 0;  // ending address (KB) below the start
      S.Bytes[0x09] = 0;
      S.Bytes[0x0A] = 0;
      S.Bytes[0x0B] = 0;
      S.Bytes[0x04] = 0xFF;
      S.Bytes[0x05] = 0xFF;
      S.Bytes[0x06] = 0x0F;
      break;
    }
  }
  WriteDump(Dir.File("inverted.bin"), Table);
  const std::string Capture = mTool + " capture --no-ipmi --sysfs " + Dir.File("sys");
  Output Result = Shell(Capture + " --smbios " + Dir.File("inverted.bin") + " -o " + Dir.File("c.json"), Dir);
  EXPECT_EQ(Result.Status, 0) << Result.Stderr;
  EXPECT_THAT(Result.Stderr, HasSubstr("domain 0x10000 is above 0xFFFF"));
  // The two left out, and what --no-ipmi gives.
  EXPECT_EQ(std::count(Result.Stderr.begin(), Result.Stderr.end(), '\n'), 3) << "one line each:\n" << Result.Stderr;
  EXPECT_THAT(Result.Stderr, HasSubstr("--no-ipmi: the machine has no \"ipmi\" section"));
  EXPECT_THAT(Result.Stderr, HasSubstr("Type 20 handle"));
  EXPECT_THAT(Result.Stderr, HasSubstr("cannot be mapped; left out"));
  sim::Config Captured = machine::LoadMachineFile(Dir.File("c.json"));
  ASSERT_EQ(Captured.Pci.RootBridges.size(), 1u);
  ASSERT_TRUE(Captured.Memory);

  // More PCI functions than a machine file may hold (6,144 of 4 KiB, links to one file):
  // refused before anything is written.
  std::ofstream(Dir.File("config"), std::ios::binary) << std::string(4096, '\x22');
  for (unsigned Bus = 0; Bus < 24; Bus++) {
    for (unsigned Device = 0; Device < 32; Device++) {
      for (unsigned Fn = 0; Fn < 8; Fn++) {
        char Name[16];
        std::snprintf(Name, sizeof(Name), "0001:%02x:%02x.%x", Bus + 1, Device, Fn);
        ASSERT_EQ(mkdir((Devices / Name).c_str(), 0755), 0);
        ASSERT_EQ(link(Dir.File("config").c_str(), (Devices / Name / "config").c_str()), 0);
      }
    }
  }
  const std::vector<Case> Cases = {
      {"too large", Capture + " -o " + Dir.File("big.json"), 2, "a machine file may have; its \"pci\" section is", "",
       Dir.File("big.json")},
  };
  RunCases(Dir, Cases);
}

// A part number with bytes above 0x7F (SPD junk) is captured, loads, and gives the same
// bytes back in the run.
TEST(Hardening, CapturedBytesAbove0x7FRoundTrip) {
  TempDir Dir;
  const std::string Part = "M3\x93\xE9\xFF\x80Z";
  WriteDump(Dir.File("t.bin"), WithString(DefaultTable(), 17, 0x1A, Part));
  Output Captured = Shell(mTool + " capture --no-ipmi --sysfs " + Dir.File("none") + " --smbios " + Dir.File("t.bin") +
                              " -o " + Dir.File("c.json"),
                          Dir);
  ASSERT_EQ(Captured.Status, 0) << Captured.Stderr;
  EXPECT_THAT(ReadFile(Dir.File("c.json")), HasSubstr("M3\\u0093\\u00e9\\u00ff\\u0080Z"));
  sim::Config Loaded = machine::LoadMachineFile(Dir.File("c.json"));
  ASSERT_TRUE(Loaded.Memory);
  bool Found = false;
  for (const auto &Node : Loaded.Memory->Nodes) {
    for (const auto &Dimm : Node.Dimms) {
      Found = Found || Dimm.PartNumber == Part;
    }
  }
  EXPECT_TRUE(Found) << "the loaded machine has the captured part number, byte for byte";
  // And run --json writes the bytes of the run's strings the same way.
  std::ofstream(Dir.File("m.json")) << R"({"ipmi": {}, "memory": )"
                                    << nlohmann::json::parse(ReadFile(Dir.File("c.json")))["memory"].dump() << "}";
  Output Json = Shell(mTool + " run --quiet --json - " + Dir.File("m.json"), Dir);
  ASSERT_EQ(Json.Status, 0) << Json.Stderr;
  EXPECT_THAT(Json.Stdout, HasSubstr("\"M3\\u0093\\u00e9\\u00ff\\u0080Z\""));
}

// ---------------------------------------------------------------- signals

// Starts the tool with stdout a pipe of Fd; returns its pid.
pid_t Spawn(const std::vector<std::string> &Args, int StdoutFd) {
  pid_t Child = fork();
  if (Child == 0) {
    dup2(StdoutFd, STDOUT_FILENO);
    int Null = open("/dev/null", O_WRONLY);
    dup2(Null, STDERR_FILENO);
    std::vector<char *> Argv;
    for (const std::string &Arg : Args) {
      Argv.push_back(const_cast<char *>(Arg.c_str()));
    }
    Argv.push_back(nullptr);
    execv(mTool.c_str(), Argv.data());
    _exit(127);
  }
  return Child;
}

bool WaitFor(const std::function<bool()> &Condition) {
  for (int Attempt = 0; Attempt < 500; Attempt++) {
    if (Condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A run held at its last write (standard output a full pipe nobody reads) while its file
// outputs wait as temporaries: each signal removes them and exits 128+N.
TEST(Hardening, ASignalRemovesTheTemporariesAndExits128PlusN) {
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(Signal);
    TempDir Dir;
    int Pipe[2];
    ASSERT_EQ(pipe(Pipe), 0);
    fcntl(Pipe[1], F_SETPIPE_SZ, 4096);
    pid_t Child = Spawn({mTool, "run", "--dump", Dir.File("o.bin"), "--json", Dir.File("o.json")}, Pipe[1]);
    close(Pipe[1]);
    // Written and synced, not yet renamed: the decoded text on stdout blocks.
    EXPECT_TRUE(WaitFor([&] { return WrittenTemporaries(Dir.Path()) == 2; }));
    kill(Child, Signal);
    int Raw = 0;
    ASSERT_EQ(waitpid(Child, &Raw, 0), Child);
    close(Pipe[0]);
    ASSERT_TRUE(WIFEXITED(Raw));
    EXPECT_EQ(WEXITSTATUS(Raw), 128 + Signal);
    EXPECT_EQ(Temporaries(Dir.Path()), 0u);
    EXPECT_FALSE(fs::exists(Dir.File("o.bin")));
    EXPECT_FALSE(fs::exists(Dir.File("o.json")));
  }
}

// capture waiting for ipmitool, at its first request and while it writes a FRU image: the
// helper is ended with the tool, the output's temporary and the FRU folder removed.
TEST(Hardening, ASignalDuringCaptureEndsIpmitoolToo) {
  for (const char *Stage : {"raw", "fru"}) {
    SCOPED_TRACE(Stage);
    TempDir Dir;
    fs::create_directory(Dir.File("tmp"));
    // Answers Get Device ID; waits at the request named by Stage.
    std::ofstream(Dir.File("ipmitool")) << "#!/bin/sh\nfor a; do last=$a; case $a in " << Stage << ") echo $$ > "
                                        << Dir.File("pid")
                                        << "; [ -n \"$4\" ] && echo x > \"$4\"; exec sleep 30;; esac; done\n"
                                           "echo ' 20 01 00 00 02 00 57 01 00 00 00'\n";
    fs::permissions(Dir.File("ipmitool"), fs::perms::owner_all);
    pid_t Child = fork();
    if (Child == 0) {
      setenv("TMPDIR", Dir.File("tmp").c_str(), 1);
      int Null = open("/dev/null", O_WRONLY);
      dup2(Null, STDOUT_FILENO);
      dup2(Null, STDERR_FILENO);
      execl(mTool.c_str(), mTool.c_str(), "capture", "--ipmitool", Dir.File("ipmitool").c_str(), "--sysfs",
            Dir.File("none").c_str(), "-o", Dir.File("c.json").c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(Dir.File("pid")).empty(); }));
    const pid_t Helper = std::stoi(ReadFile(Dir.File("pid")));
    EXPECT_EQ(Temporaries(Dir.Path()), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir.File("tmp")), fs::directory_iterator()),
              std::string(Stage) == "fru" ? 1 : 0);
    kill(Child, SIGTERM);
    int Raw = 0;
    ASSERT_EQ(waitpid(Child, &Raw, 0), Child);
    ASSERT_TRUE(WIFEXITED(Raw));
    EXPECT_EQ(WEXITSTATUS(Raw), 128 + SIGTERM);
    EXPECT_EQ(Temporaries(Dir.Path()), 0u);
    EXPECT_TRUE(fs::is_empty(Dir.File("tmp"))) << "the FRU folder is removed";
    EXPECT_FALSE(fs::exists(Dir.File("c.json")));
    EXPECT_TRUE(WaitFor([&] { return kill(Helper, 0) != 0; })) << "ipmitool still runs";
  }
}

// bmc takes SIGINT or SIGTERM as the end of its session: the record is written, the socket
// removed.
TEST(Hardening, BmcEndsItsSessionOnASignal) {
  for (int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(Signal);
    TempDir Dir;
    int Null = open("/dev/null", O_WRONLY);
    pid_t Child = Spawn(
        {mTool, "bmc", "--socket", Dir.File("bmc.sock"), "--timeout", "60", "--record", Dir.File("rec.json")}, Null);
    close(Null);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Dir.File("bmc.sock")); }));
    // A peer that asks for nothing, as QEMU before the firmware runs. The
    // socket's name exists from bind, a moment before listen: retry.
    int Peer = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::snprintf(Address.sun_path, sizeof(Address.sun_path), "%s", Dir.File("bmc.sock").c_str());
    ASSERT_TRUE(WaitFor([&] { return connect(Peer, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(Child, Signal);
    int Raw = 0;
    ASSERT_EQ(waitpid(Child, &Raw, 0), Child);
    close(Peer);
    ASSERT_TRUE(WIFEXITED(Raw));
    EXPECT_EQ(WEXITSTATUS(Raw), 128 + Signal);
    EXPECT_FALSE(fs::exists(Dir.File("bmc.sock")));
    EXPECT_EQ(Temporaries(Dir.Path()), 0u);
    nlohmann::json Record = nlohmann::json::parse(ReadFile(Dir.File("rec.json")));
    EXPECT_EQ(Record["ending"], Signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM");
  }
}

}  // namespace
