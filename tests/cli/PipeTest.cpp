// SPDX-License-Identifier: BSD-2-Clause-Patent
// Output into a pipe whose reader has gone: the tool stops quietly with the
// status of a process ended by SIGPIPE, as Unix filters do; its other outputs
// are still written. Any other write error keeps its message and status 2.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "tests/support/Shell.h"
#include "tests/support/TempDir.h"

namespace {

using ::testing::HasSubstr;
using testing_support::Quoted;
using testing_support::ReadFile;
using testing_support::Shell;
using testing_support::ShellResult;
using testing_support::TempDir;

const std::string mTool = SMBIOS_PLATFORM_TOOL;
const std::string mDumps = std::string(SMBIOS_TEST_DATA_DIR) + "/dumps/";
constexpr int mClosedPipe = 141;

struct Ended {
  bool Exited = false;
  int Status = -1;
  std::string Stderr;
};

// Runs the tool with standard output a pipe nobody reads any more.
Ended RunIntoClosedPipe(const std::vector<std::string> &Args, const TempDir &Dir) {
  int Pipe[2];
  if (pipe(Pipe) != 0) {
    return {};
  }
  close(Pipe[0]);
  std::string Err = Dir.File("stderr.txt");
  pid_t Child = fork();
  if (Child == 0) {
    dup2(Pipe[1], STDOUT_FILENO);
    int ErrFd = open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(ErrFd, STDERR_FILENO);
    std::vector<char *> Argv{const_cast<char *>(mTool.c_str())};
    for (const std::string &Arg : Args) {
      Argv.push_back(const_cast<char *>(Arg.c_str()));
    }
    Argv.push_back(nullptr);
    execv(mTool.c_str(), Argv.data());
    _exit(127);
  }
  close(Pipe[1]);
  int Raw = 0;
  Ended Result;
  if (waitpid(Child, &Raw, 0) != Child) {
    return Result;
  }
  Result.Exited = WIFEXITED(Raw);
  Result.Status = Result.Exited ? WEXITSTATUS(Raw) : -1;
  Result.Stderr = ReadFile(Err);
  return Result;
}

TEST(Pipe, EveryOutputIntoAClosedPipeEndsQuietlyWith141) {
  TempDir Dir;
  const std::string Dump = mDumps + "ASRock-Single-Ryzen.bin";
  ASSERT_TRUE(std::filesystem::exists(Dump));
  const std::vector<std::vector<std::string>> Cases = {
      {"run"},
      {"run", "--json", "-"},
      {"run", "--dump", "-"},
      {"run", "--quiet", "--dump", "/dev/stdout"},  // a file output that is the pipe
      {"run", "--log", "-", "--debug-mask", "FFFFFFFF"},
      {"machine"},
      {"decode", Dump},
      {"check", "--json", Dump},
      {"report", Dump, "-o", "-"},
      {"diff", Dump, mDumps + "Beelink-EQ12.bin"},
      {"diff", "--json", Dump, mDumps + "Beelink-EQ12.bin"},
  };
  for (const auto &Args : Cases) {
    std::string Line;
    for (const std::string &Arg : Args) {
      Line += " " + Arg;
    }
    SCOPED_TRACE(Line);
    Ended Result = RunIntoClosedPipe(Args, Dir);
    EXPECT_TRUE(Result.Exited) << "ended by a signal, not by the tool";
    EXPECT_EQ(Result.Status, mClosedPipe);
    EXPECT_EQ(Result.Stderr, "");
  }
}

// capture says what it left out on stderr; its machine file into a closed pipe ends it the same way.
TEST(Pipe, CaptureIntoAClosedPipe) {
  TempDir Dir;
  std::filesystem::create_directories(Dir.File("sys/bus/pci"));
  Ended Result = RunIntoClosedPipe(
      {"capture", "--no-ipmi", "--sysfs", Dir.File("sys"), "--smbios", mDumps + "ASRock-Single-Ryzen.bin"}, Dir);
  EXPECT_TRUE(Result.Exited);
  EXPECT_EQ(Result.Status, mClosedPipe) << Result.Stderr;
  EXPECT_THAT(Result.Stderr, ::testing::Not(HasSubstr("cannot be written")));
}

// The reader of standard output left; the dump the user asked for is still there, whole.
TEST(Pipe, OtherOutputsAreWrittenWhenStandardOutputCloses) {
  TempDir Dir;
  Ended Result = RunIntoClosedPipe({"run", "--dump", Dir.File("t.bin")}, Dir);
  EXPECT_EQ(Result.Status, mClosedPipe);
  EXPECT_EQ(Result.Stderr, "");
  ShellResult Again = Shell(mTool + " run --quiet --dump " + Quoted(Dir.File("again.bin")), Dir);
  ASSERT_EQ(Again.Status, 0) << Again.Stderr;
  EXPECT_EQ(ReadFile(Dir.File("t.bin")), ReadFile(Dir.File("again.bin")));
  EXPECT_FALSE(ReadFile(Dir.File("t.bin")).empty());
}

TEST(Pipe, HeadReadsTheFirstLineAndNothingIsSaid) {
  TempDir Dir;
  ShellResult Head = Shell("bash -c " + Quoted(mTool + " run | head -1; exit ${PIPESTATUS[0]}"), Dir);
  EXPECT_EQ(Head.Status, mClosedPipe);
  EXPECT_EQ(Head.Stdout, "SMBIOS 2.7 present.\n");
  EXPECT_EQ(Head.Stderr, "");
}

TEST(Pipe, AFullDeviceIsStillAWriteError) {
  TempDir Dir;
  ShellResult Full = Shell(mTool + " run --json - >/dev/full", Dir);
  EXPECT_EQ(Full.Status, 2);
  EXPECT_THAT(Full.Stderr, HasSubstr("standard output: cannot be written: No space left on device"));
  ShellResult FullFile = Shell(mTool + " run --quiet --dump /dev/full", Dir);
  EXPECT_EQ(FullFile.Status, 2);
  EXPECT_THAT(FullFile.Stderr, HasSubstr("/dev/full: cannot be written: No space left on device"));
}

}  // namespace
