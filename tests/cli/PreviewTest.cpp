// SPDX-License-Identifier: BSD-2-Clause-Patent
// Previewing a server that has no reachable BMC: the run says that the
// driver logged errors and where to read them, capture says what a machine
// without an "ipmi" section gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::Quoted;
using testing_support::Shell;
using testing_support::ShellResult;
using testing_support::TempDir;

const std::string mTool = SMBIOS_PLATFORM_TOOL;
const std::string mDump = std::string(SMBIOS_TEST_DATA_DIR) + "/dumps/ASRock-Single-Ryzen.bin";

TEST(Preview, RunSaysWhenTheDriverLoggedErrors) {
  TempDir Dir;
  Dir.Write("empty.json", "{}");
  Dir.Write("no-pool.json", R"({"ipmi": {"device_id": "1c 01 00 20 81 01 02 02 bf a2 02 00 00 01 00 00 00 00"},
                                "faults": {"pool": [1, 2, 3, 4, 5, 6, 7, 8]}})");
  struct Case {
    std::string Args;
    std::string Said;  // empty: nothing on stderr
  } Cases[] = {
      {"run --quiet", ""},  // the default machine: a sound run logs nothing
      {"run --quiet empty.json",
       "smbios-platform: the driver logged 1 error, the first: SmbiosPlatformEntryPoint: Can't locate IpmiProtocol. "
       "(all of them: --log -)\n"},
      {"run --quiet --log log.txt empty.json", ""},   // the user reads the log already
      {"run --quiet --debug-mask 0 empty.json", ""},  // nothing logged
      {"run --quiet --dump t.bin empty.json", "(all of them: --log -)"},
      {"run --quiet no-pool.json", " errors, the first: "},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Args);
    ShellResult Run = Shell("cd " + Quoted(Dir.Path().string()) + " && " + mTool + " " + Each.Args, Dir);
    EXPECT_EQ(Run.Status, 0);
    if (Each.Said.empty()) {
      EXPECT_EQ(Run.Stderr, "");
    } else {
      EXPECT_THAT(Run.Stderr, HasSubstr(Each.Said));
      EXPECT_EQ(std::count(Run.Stderr.begin(), Run.Stderr.end(), '\n'), 1) << Run.Stderr;
    }
  }
}

TEST(Preview, CaptureSaysWhatAMachineWithoutIpmiGives) {
  TempDir Dir;
  std::filesystem::create_directories(Dir.File("sys/bus/pci"));
  // An ipmitool whose BMC answers Get Device ID only, and one that reaches none.
  Dir.Write(
      "ipmitool-bmc",
      "#!/bin/sh\ncase \"$*\" in\n  *\"raw 0x06 0x01\"*) echo ' 20 81 01 02 02 bf a2 02 00 00 01 00 00 00 00' ;;\n"
      "  *) echo 'no such command' >&2; exit 1 ;;\nesac\n");
  Dir.Write("ipmitool-none", "#!/bin/sh\necho 'Could not open device' >&2\nexit 1\n");
  chmod(Dir.File("ipmitool-bmc").c_str(), 0755);
  chmod(Dir.File("ipmitool-none").c_str(), 0755);
  const std::string Capture =
      mTool + " capture --sysfs " + Quoted(Dir.File("sys")) + " --smbios " + Quoted(mDump) + " ";
  struct Case {
    std::string Args;
    bool Warned;
    std::string Cause;
  } Cases[] = {
      {"--no-ipmi", true, "--no-ipmi: the machine has no \"ipmi\" section"},
      {"--ipmitool " + Quoted(Dir.File("ipmitool-none")), true, "no answer from the BMC: the machine has no \"ipmi\""},
      {"--ipmitool " + Quoted(Dir.File("ipmitool-bmc")), false, ""},
  };
  for (const Case &Each : Cases) {
    SCOPED_TRACE(Each.Args);
    ShellResult Run = Shell(Capture + Each.Args + " -o " + Quoted(Dir.File("m.json")), Dir);
    ASSERT_EQ(Run.Status, 0) << Run.Stderr;
    if (Each.Warned) {
      EXPECT_THAT(Run.Stderr, HasSubstr(Each.Cause));
      EXPECT_THAT(Run.Stderr, HasSubstr("the driver adds no structure at all"));
      EXPECT_THAT(Run.Stderr, HasSubstr("add an \"ipmi\" section"));
      // And it is so: the machine's run adds nothing.
      ShellResult Table = Shell(mTool + " run --debug-mask 0 " + Quoted(Dir.File("m.json")), Dir);
      EXPECT_THAT(Table.Stdout, HasSubstr("1 structures occupying 6 bytes."));
    } else {
      EXPECT_THAT(Run.Stderr, ::testing::Not(HasSubstr("\"ipmi\" section")));
      EXPECT_EQ(Shell("grep -c '\"ipmi\"' " + Quoted(Dir.File("m.json")), Dir).Stdout, "1\n");
    }
  }
}

}  // namespace
