// SPDX-License-Identifier: BSD-2-Clause-Patent
// "-" as the input of decode, check, report and diff: standard input read through the one
// input layer, piped or redirected, gives what the file gives, within the file's bounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::Quoted;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::TempDir;

const std::string mTool = SMBIOS_PLATFORM_TOOL;
const std::string mDumps = SMBIOS_DUMPS_DIR;

TEST(StandardInput, GivesWhatTheFileGives) {
  TempDir Dir;
  const std::string Dump2 = Quoted(mDumps + "/HyperV.bin"), Dump3 = Quoted(mDumps + "/ASRock-Single-Ryzen.bin");
  const std::string Machine = Quoted(Dir.File("m.json"));
  ASSERT_EQ(Shell(mTool + " machine > " + Machine, Dir).Status, 0);
  struct Case {
    std::string WithFile, WithStdin, Input;
  } Cases[] = {
      {"decode " + Dump2, "decode -", Dump2},
      {"decode -q -t memory " + Dump3, "decode -q -t memory -", Dump3},
      {"decode " + Dump3 + " --dump-bin -", "decode - --dump-bin -", Dump3},
      {"check " + Dump2, "check -", Dump2},
      {"check --json " + Dump3, "check --json -", Dump3},
      {"check --machine " + Machine, "check --machine -", Machine},
      {"diff " + Dump2 + " " + Dump3, "diff - " + Dump3, Dump2},
      {"diff " + Machine + " " + Dump3, "diff - " + Dump3, Machine},
      {"report " + Dump3 + " -o -", "report - -o -", Dump3},
      {"report " + Machine + " -o - --diff " + Dump2, "report - -o - --diff " + Dump2, Machine},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.WithStdin);
    auto File = Shell(mTool + " " + C.WithFile, Dir);
    ASSERT_NE(File.Status, 2) << File.Stderr;
    // Redirected (a regular file) and piped.
    for (const std::string &Command :
         {mTool + " " + C.WithStdin + " < " + C.Input, "cat " + C.Input + " | " + mTool + " " + C.WithStdin}) {
      auto Piped = Shell(Command, Dir);
      EXPECT_EQ(Piped.Status, File.Status) << Command << "\n" << Piped.Stderr;
      std::string Expected = File.Stdout;
      // Only the name of the input differs: the report page and the warnings say "standard input".
      for (size_t At; (At = Expected.find(C.Input.substr(1, C.Input.size() - 2))) != std::string::npos;) {
        Expected.replace(At, C.Input.size() - 2, "standard input");
      }
      EXPECT_TRUE(Piped.Stdout == Expected) << Command;
    }
  }
}

TEST(StandardInput, RefusesWhatAFileWouldBeRefused) {
  TempDir Dir;
  const std::string Dump = Dir.File("t.bin");
  ASSERT_EQ(Shell(mTool + " run --quiet --dump " + Quoted(Dump), Dir).Status, 0);
  struct Case {
    std::string Command, Message;
  } Cases[] = {
      {mTool + " decode - < /dev/null", "standard input: not a valid SMBIOS dump"},
      {"head -c 70000000 /dev/zero | " + mTool + " check --machine -", "standard input: is larger than 67108864 bytes"},
      {"printf '{\"ipmi\": 1}' | " + mTool + " diff - " + Quoted(Dump), "$.ipmi"},
      // The input is the output: refused, as for a file given by its name.
      {mTool + " decode - --dump-bin " + Quoted(Dump) + " < " + Quoted(Dump), "never replaces an input"},
      {"script -qec " + Quoted(mTool + " check -") + " /dev/null", "standard input: is a terminal"},
  };
  const std::string Before = ReadFile(Dump);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Command);
    auto Run = Shell(C.Command, Dir);
    EXPECT_THAT(Run.Stderr + Run.Stdout, HasSubstr(C.Message));
    EXPECT_EQ(Run.Status, 2);
  }
  EXPECT_TRUE(ReadFile(Dump) == Before);
}

}  // namespace
