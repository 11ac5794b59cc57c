// capture against real peers (ipmitool talking to OpenIPMI's ipmi_sim over
// LAN, this machine's sysfs against lspci), the memory section read back from
// the driver's own table, and diff on tables with one change each.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "cli/Capture.h"
#include "cli/CaptureBytes.h"
#include "cli/Diff.h"
#include "cli/Ipmitool.h"
#include "cli/OpenIpmiSim.h"
#include "cli/RunOutput.h"
#include "cli/ShellWords.h"
#include "driver/memory/MemoryInfo.h"
#include "machine/Machine.h"
#include "sim/Run.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using testing_support::TempDir;

bool OnPath(const std::string &Program) {
  return std::system(("command -v " + Program + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadText(const fs::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

int Shell(const std::string &Command, std::string *Stdout = nullptr) {
  FILE *Pipe = popen(Command.c_str(), "r");
  std::array<char, 4096> Buffer;
  size_t Read;
  std::string Out;
  while ((Read = fread(Buffer.data(), 1, Buffer.size(), Pipe)) > 0) {
    Out.append(Buffer.data(), Read);
  }
  int Raw = pclose(Pipe);
  if (Stdout) {
    *Stdout = Out;
  }
  return WIFEXITED(Raw) ? WEXITSTATUS(Raw) : -1;
}

smbios::Table TableOf(const sim::Config &Machine) { return cli::RunTable(sim::Run(Machine)); }

smbios::Table OnlyTypes(const smbios::Table &Table, std::initializer_list<uint8_t> Types) {
  smbios::Table Out;
  for (const smbios::Structure &S : Table.Structures) {
    if (std::find(Types.begin(), Types.end(), S.Type()) != Types.end()) {
      Out.Structures.push_back(S);
    }
  }
  return Out;
}

std::string Summary(const std::vector<cli::StructureChange> &Changes) { return cli::DiffText(Changes); }

// ---------------------------------------------------------------- ipmi

// The default machine's BMC held by ipmi_sim on a LAN port of 127.0.0.1,
// read back through ipmitool: the machine it gives runs to the same table as
// the default machine with the answers ipmi_sim holds.
TEST(CaptureIpmi, IpmitoolAgainstIpmiSimGivesTheDefaultMachinesStructures) {
  if (!OnPath("ipmi_sim") || !OnPath("ipmitool")) {
    GTEST_SKIP() << "ipmi_sim (openipmi) or ipmitool is not installed";
  }
  TempDir Dir;
  const sim::Config Default = machine::DefaultMachine();
  cli::IpmiSimSetup Setup;
  Setup.LanPort = cli::FreeLocalPort(true);
  ASSERT_NE(Setup.LanPort, 0);
  Setup.User = "capture";
  std::random_device Random;
  Setup.Password = "t" + std::to_string(Random()) + "x" + std::to_string(Random() % 100000);
  std::vector<std::string> Unheld;
  cli::WriteIpmiSimConfig(*Default.Ipmi, Dir.Path(), Setup, Unheld);
  cli::IpmiSimProcess Process;
  std::string Error;
  ASSERT_TRUE(Process.Start(Dir.Path(), Setup, Error)) << Error;

  cli::CaptureOptions Options;
  // ipmitool's default cipher suite (17) is newer than ipmi_sim's.
  Options.IpmitoolArgs = "-I lanplus -C 3 -H 127.0.0.1 -p " + std::to_string(Setup.LanPort) + " -U " + Setup.User +
                         " -P " + Setup.Password;
  Options.IpmitoolTimeoutSeconds = 20;
  std::vector<std::string> Warnings;
  Json Ipmi = cli::CaptureIpmi(Options, Warnings);
  Process.Stop();
  ASSERT_FALSE(Ipmi.is_null()) << ::testing::PrintToString(Warnings);

  // What ipmi_sim does not answer is left out, with a line that never shows the password.
  EXPECT_FALSE(Ipmi.contains("asset_tag"));
  EXPECT_FALSE(Ipmi.contains("oem_uuid"));
  EXPECT_FALSE(Ipmi.contains("uuid_node"));
  ASSERT_FALSE(Warnings.empty());
  for (const std::string &Warning : Warnings) {
    EXPECT_THAT(Warning, Not(HasSubstr(Setup.Password)));
  }

  Json File;
  File["ipmi"] = Ipmi;
  sim::Config Captured = machine::LoadMachineText(File.dump(), "<capture>", Dir.Path());
  ASSERT_TRUE(Captured.Ipmi);
  sim::IpmiConfig Held = cli::IpmiSimAnswers(*Default.Ipmi);
  EXPECT_EQ(Captured.Ipmi->Fru, Default.Ipmi->Fru);
  EXPECT_EQ(Captured.Ipmi->DeviceId, Held.DeviceId);

  sim::Config FromCapture = Default;
  FromCapture.Ipmi = Captured.Ipmi;
  sim::Config Expected = Default;
  Expected.Ipmi = Held;
  Expected.Ipmi->SystemGuidCompletion = FromCapture.Ipmi->SystemGuidCompletion;
  std::vector<cli::StructureChange> Changes = cli::DiffTables(TableOf(Expected), TableOf(FromCapture));
  EXPECT_TRUE(Changes.empty()) << Summary(Changes);
  // The FRU-built structures are all there: the chassis and every board.
  smbios::Table Table = TableOf(FromCapture);
  EXPECT_EQ(OnlyTypes(Table, {2}).Structures.size(), 4u);
  EXPECT_EQ(OnlyTypes(Table, {3}).Structures.size(), 1u);
}

TEST(CaptureIpmi, NoBmcLeavesTheSectionOutWithOneLine) {
  cli::CaptureOptions Options;
  Options.Ipmitool = "false";
  Options.IpmitoolArgs = "-U admin -P hunter2";
  std::vector<std::string> Warnings;
  EXPECT_TRUE(cli::CaptureIpmi(Options, Warnings).is_null());
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_THAT(Warnings[0], HasSubstr("Get Device ID"));
  EXPECT_THAT(Warnings[0], Not(HasSubstr("hunter2")));
  EXPECT_THAT(Warnings[0], HasSubstr("-P ***"));
}

// --ipmitool-args as a shell splits it, every secret masked wherever it is shown, the
// password and Kg key handed to ipmitool in its environment, the prompts refused.
TEST(CaptureIpmi, ArgumentsAreSplitLikeAShellAndSecretsMasked) {
  struct Case {
    const char *Text;
    std::vector<std::string> Split;
    const char *Shown;                     // in messages
    std::vector<std::string> Argv;         // what ipmitool gets
    std::vector<std::string> Environment;  // added to its environment
  };
  const Case Cases[] = {
      {"-I lanplus -H h -U u -P pw",
       {"-I", "lanplus", "-H", "h", "-U", "u", "-P", "pw"},
       "-I lanplus -H h -U u -P ***",
       {"-I", "lanplus", "-H", "h", "-U", "u", "-E"},
       {"IPMI_PASSWORD=pw"}},
      {"-P 'horse battery staple'",
       {"-P", "horse battery staple"},
       "-P ***",
       {"-E"},
       {"IPMI_PASSWORD=horse battery staple"}},
      {"-P \"a \\\"b\\\" c\"", {"-P", "a \"b\" c"}, "-P ***", {"-E"}, {"IPMI_PASSWORD=a \"b\" c"}},
      {"-Phunter2 -U x", {"-Phunter2", "-U", "x"}, "-P*** -U x", {"-E", "-U", "x"}, {"IPMI_PASSWORD=hunter2"}},
      {"-k KGKEY -y 0a0b", {"-k", "KGKEY", "-y", "0a0b"}, "-k *** -y ***", {"-K", "-y", "0a0b"}, {"IPMI_KGKEY=KGKEY"}},
      {"-kKG -y0a0b", {"-kKG", "-y0a0b"}, "-k*** -y***", {"-K", "-y0a0b"}, {"IPMI_KGKEY=KG"}},
      {"-vPpw", {"-vPpw"}, "-vP***", {"-vPpw"}, {}},  // clustered: masked, passed as given
      {"-U -P -P x", {"-U", "-P", "-P", "x"}, "-U -P -P ***", {"-U", "-P", "-E"}, {"IPMI_PASSWORD=x"}},
      {"-P a -k k1 -P b -k k2",
       {"-P", "a", "-k", "k1", "-P", "b", "-k", "k2"},
       "-P *** -k *** -P *** -k ***",
       {"-E", "-K", "-E", "-K"},
       {"IPMI_PASSWORD=b", "IPMI_KGKEY=k2"}},  // the last counts, as in ipmitool
      {"-H a\\ b -E", {"-H", "a b", "-E"}, "-H 'a b' -E", {"-H", "a b", "-E"}, {}},
      {"-H $HOME -f ~/pw", {"-H", "$HOME", "-f", "~/pw"}, "-H $HOME -f ~/pw", {"-H", "$HOME", "-f", "~/pw"}, {}},
      {"  ", {}, "", {}, {}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Text);
    std::vector<std::string> Split;
    std::string Error;
    ASSERT_TRUE(cli::SplitArguments(C.Text, Split, Error)) << Error;
    EXPECT_EQ(Split, C.Split);
    EXPECT_EQ(cli::DescribeArguments(Split), C.Shown);
    cli::IpmitoolCommandLine Line;
    ASSERT_TRUE(cli::PrepareIpmitool(C.Text, Line, Error)) << Error;
    EXPECT_EQ(Line.Args, C.Argv);
    EXPECT_EQ(Line.Environment, C.Environment);
    for (const std::string &Secret : Line.Secrets) {
      EXPECT_EQ(cli::ScrubSecrets("[" + Secret + "]", Line.Secrets), "[***]");
    }
  }
  const std::pair<const char *, const char *> Refused[] = {
      {"-P 'open", "a ' without its closing '"},
      {"-P \"open", "a \" without its closing \""},
      {"-U u \\", "a \\ at the end"},
      {"-U u -a", "-a (prompt on the terminal) cannot work"},
      {"-Y", "-Y (prompt on the terminal) cannot work"},
  };
  for (const auto &[Text, Why] : Refused) {
    cli::IpmitoolCommandLine Line;
    std::string Error;
    EXPECT_FALSE(cli::PrepareIpmitool(Text, Line, Error)) << Text;
    EXPECT_THAT(Error, HasSubstr(Why)) << Text;
  }
}

// What ipmitool itself sees: the password in IPMI_PASSWORD, not in its arguments (so not
// in /proc/PID/cmdline), and no secret in any warning.
TEST(CaptureIpmi, IpmitoolGetsThePasswordInItsEnvironment) {
  TempDir Dir;
  const fs::path Fake = Dir.Path() / "ipmitool", Seen = Dir.Path() / "seen.txt";
  std::ofstream(Fake) << "#!/bin/sh\nprintf '%s\\n' \"$@\" \"env:$IPMI_PASSWORD:$IPMI_KGKEY\" > " << Seen.string()
                      << "\necho \"refused for $IPMI_PASSWORD and $IPMI_KGKEY and 0b0c\" >&2\nexit 1\n";
  fs::permissions(Fake, fs::perms::owner_all);
  cli::CaptureOptions Options;
  Options.Ipmitool = Fake.string();
  Options.IpmitoolArgs = "-I lanplus -U admin -P 'horse battery staple' -k kg1 -y 0b0c";
  std::vector<std::string> Warnings;
  EXPECT_TRUE(cli::CaptureIpmi(Options, Warnings).is_null());
  EXPECT_EQ(ReadText(Seen),
            "-I\nlanplus\n-U\nadmin\n-E\n-K\n-y\n0b0c\nraw\n0x06\n0x01\nenv:horse battery staple:kg1\n");
  ASSERT_EQ(Warnings.size(), 1u);
  for (const char *Secret : {"horse", "battery", "staple", "kg1", "0b0c"}) {
    EXPECT_THAT(Warnings[0], Not(HasSubstr(Secret)));
  }
  EXPECT_THAT(Warnings[0], HasSubstr("refused for *** and *** and ***"));
}

// The values of -P and -k are the only IPMI_PASSWORD and IPMI_KGKEY ipmitool sees, whatever
// the tool's own environment holds; what the command line does not give is inherited.
TEST(CaptureIpmi, TheCommandLinesSecretsReplaceInheritedOnes) {
  TempDir Dir;
  const fs::path Fake = Dir.Path() / "ipmitool", Seen = Dir.Path() / "seen.txt";
  // The environment as exec gave it, duplicates included (a shell keeps one of each name).
  std::ofstream(Fake) << "#!/bin/sh\ntr '\\0' '\\n' < /proc/$$/environ | grep '^IPMI_' | sort > " << Seen.string()
                      << "\nexit 1\n";
  fs::permissions(Fake, fs::perms::owner_all);
  struct Case {
    const char *Args, *Seen;
  } Cases[] = {
      {"-P given -k kg", "IPMI_KGKEY=kg\nIPMI_PASSWORD=given\n"},
      {"-P first -P second", "IPMI_KGKEY=inherited-kg\nIPMI_PASSWORD=second\n"},
      {"-E -K", "IPMI_KGKEY=inherited-kg\nIPMI_PASSWORD=inherited\n"},
  };
  setenv("IPMI_PASSWORD", "inherited", 1);
  setenv("IPMI_KGKEY", "inherited-kg", 1);
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Args);
    cli::CaptureOptions Options;
    Options.Ipmitool = Fake.string();
    Options.IpmitoolArgs = C.Args;
    std::vector<std::string> Warnings;
    EXPECT_TRUE(cli::CaptureIpmi(Options, Warnings).is_null());
    EXPECT_EQ(ReadText(Seen), C.Seen);
  }
  unsetenv("IPMI_PASSWORD");
  unsetenv("IPMI_KGKEY");
}

// An ipmitool that keeps printing is stopped at the bound of one call, and the call fails
// with a message that says so, long before its time limit.
TEST(CaptureIpmi, AnIpmitoolThatKeepsPrintingIsStopped) {
  TempDir Dir;
  const fs::path Fake = Dir.Path() / "ipmitool";
  std::ofstream(Fake) << "#!/bin/sh\nexec yes 00\n";
  fs::permissions(Fake, fs::perms::owner_all);
  cli::CaptureOptions Options;
  Options.Ipmitool = Fake.string();
  Options.IpmitoolTimeoutSeconds = 600;
  std::vector<std::string> Warnings;
  EXPECT_TRUE(cli::CaptureIpmi(Options, Warnings).is_null());
  ASSERT_EQ(Warnings.size(), 1u);
  EXPECT_THAT(Warnings[0], HasSubstr("Get Device ID: printed more than " + std::to_string(cli::Ipmitool::mMaxOutput) +
                                     " bytes in one call; stopped"));
}

// ---------------------------------------------------------------- pci

// Every function of this machine, its configuration space as lspci shows it
// through the lspci importer.
TEST(CapturePci, ThisMachinesSysfsEqualsLspci) {
  if (!OnPath("lspci") || !fs::exists("/sys/bus/pci/devices")) {
    GTEST_SKIP() << "lspci (pciutils) or /sys/bus/pci is missing";
  }
  TempDir Dir;
  std::vector<std::string> Warnings;
  Json Pci = cli::CapturePci("/sys", Warnings);
  ASSERT_FALSE(Pci.is_null()) << ::testing::PrintToString(Warnings);
  Json CaptureFile;
  CaptureFile["pci"] = Pci;
  sim::Config Captured = machine::LoadMachineText(CaptureFile.dump(), "<capture>", Dir.Path());

  std::string Listing;
  ASSERT_EQ(Shell("lspci -D -xxxx", &Listing), 0);
  std::ofstream(Dir.Path() / "lspci.txt") << Listing;
  Json LspciFile;
  for (const sim::RootBridgeConfig &Bridge : Captured.Pci.RootBridges) {
    Json Entry;
    Entry["segment"] = Bridge.Segment;
    Entry["bus_ranges"] = Json::array({Json::array({0, 255})});
    Entry["lspci"] = "lspci.txt";
    LspciFile["pci"]["root_bridges"].push_back(Entry);
  }
  sim::Config FromLspci = machine::LoadMachineText(LspciFile.dump(), "<lspci>", Dir.Path());

  size_t Listed = 0;
  for (const fs::directory_entry &Entry : fs::directory_iterator("/sys/bus/pci/devices")) {
    Listed += Entry.path().filename().string().size() == 12 ? 1 : 0;
  }
  size_t Found = 0;
  ASSERT_EQ(Captured.Pci.RootBridges.size(), FromLspci.Pci.RootBridges.size());
  for (size_t B = 0; B < Captured.Pci.RootBridges.size(); B++) {
    const auto &Ours = Captured.Pci.RootBridges[B].Functions;
    const auto &Theirs = FromLspci.Pci.RootBridges[B].Functions;
    ASSERT_EQ(Ours.size(), Theirs.size());
    for (size_t F = 0; F < Ours.size(); F++) {
      SCOPED_TRACE(std::to_string(Ours[F].Bus) + ":" + std::to_string(Ours[F].Device) + "." +
                   std::to_string(Ours[F].Function));
      EXPECT_EQ(std::tie(Ours[F].Bus, Ours[F].Device, Ours[F].Function),
                std::tie(Theirs[F].Bus, Theirs[F].Device, Theirs[F].Function));
      EXPECT_EQ(Ours[F].Config, Theirs[F].Config);
      // Every bus a function sits on is decoded by its root bridge.
      bool Decoded = false;
      for (auto [First, Last] : Captured.Pci.RootBridges[B].BusRanges) {
        Decoded = Decoded || (Ours[F].Bus >= First && Ours[F].Bus <= Last);
      }
      EXPECT_TRUE(Decoded);
    }
    Found += Ours.size();
  }
  EXPECT_EQ(Found, Listed);
}

void WriteFunction(const fs::path &Sysfs, const std::string &Name, std::vector<uint8_t> Config) {
  fs::path Dir = Sysfs / "bus" / "pci" / "devices" / Name;
  fs::create_directories(Dir);
  std::ofstream(Dir / "config", std::ios::binary)
      .write(reinterpret_cast<const char *>(Config.data()), static_cast<std::streamsize>(Config.size()));
}

std::vector<uint8_t> Bridge(uint8_t Secondary, uint8_t Subordinate) {
  std::vector<uint8_t> Config(256, 0);
  Config[0] = 0x86;
  Config[1] = 0x80;
  Config[0x0E] = 0x01;
  Config[0x19] = Secondary;
  Config[0x1A] = Subordinate;
  return Config;
}

// Root buses and their ranges come from the bridges: a second root bus of a
// segment is a second range, another segment another root bridge; a function
// whose configuration space cannot be read is left out with a warning.
TEST(CapturePci, RootBridgesAndBusRangesFromATree) {
  TempDir Dir;
  WriteFunction(Dir.Path(), "0000:00:00.0", std::vector<uint8_t>(256, 0x11));
  WriteFunction(Dir.Path(), "0000:00:1c.0", Bridge(2, 4));
  WriteFunction(Dir.Path(), "0000:03:00.0", std::vector<uint8_t>(4096, 0x22));
  WriteFunction(Dir.Path(), "0000:80:00.0", Bridge(0x81, 0x81));
  WriteFunction(Dir.Path(), "0000:81:00.1", std::vector<uint8_t>(64, 0x33));
  WriteFunction(Dir.Path(), "0001:10:00.0", std::vector<uint8_t>(256, 0x44));
  WriteFunction(Dir.Path(), "0000:05:00.0", std::vector<uint8_t>(16, 0x55));  // cut short
  WriteFunction(Dir.Path(), "0000:00:1C.0", Bridge(2, 9));                    // 00:1c.0 again, spelt otherwise
  std::vector<std::string> Warnings;
  Json Pci = cli::CapturePci(Dir.Path(), Warnings);
  ASSERT_EQ(Pci["root_bridges"].size(), 2u);
  EXPECT_EQ(Pci["root_bridges"][0]["segment"], 0);
  EXPECT_EQ(Pci["root_bridges"][0]["bus_ranges"].dump(), "[[0,4],[128,129]]");
  EXPECT_EQ(Pci["root_bridges"][0]["functions"].size(), 5u);
  EXPECT_EQ(Pci["root_bridges"][1]["segment"], 1);
  EXPECT_EQ(Pci["root_bridges"][1]["bus_ranges"].dump(), "[[16,16]]");
  ASSERT_EQ(Warnings.size(), 2u);
  EXPECT_THAT(Warnings[0], HasSubstr("0000:05:00.0"));
  EXPECT_EQ(Warnings[1], "pci: 0000:00:1C.0 names the function of 0000:00:1c.0 again; left out");
  Json File;
  File["pci"] = Pci;
  sim::Config Loaded = machine::LoadMachineText(File.dump(), "<capture>", Dir.Path());
  EXPECT_EQ(Loaded.Pci.RootBridges[0].Functions[2].Config, std::vector<uint8_t>(4096, 0x22));
}

// ---------------------------------------------------------------- memory

// A module whose size the HOB's byte of whole GB cannot hold is written at the nearest size
// it holds, installed, with one warning each: under 1 GB, a part GB, over 255 GB.
TEST(CaptureMemory, ASizeTheHobCannotHoldIsWarnedOfOncePerModule) {
  smbios::Table Table = TableOf(machine::DefaultMachine());
  struct Case {
    uint16_t Size;      // the Size field (MB; 0x7FFF: the Extended Size)
    uint32_t Extended;  // MB
    unsigned SizeGb;
    std::string Warning;  // "" for a size the HOB holds
  } Cases[] = {
      {0x0200, 0, 1, "a module of 512 MB, which the HOB's size in whole GB (1 to 255) cannot hold; written as 1 GB"},
      {0x7FFF, 256 * 1024, 255,
       "a module of 262144 MB, which the HOB's size in whole GB (1 to 255) cannot hold; "
       "written as 255 GB"},
      {0x0600, 0, 1, "a module of 1536 MB"},
      {0x7FFF, 255 * 1024, 255, ""},
      {0x2000, 0, 8, ""},
  };
  std::vector<smbios::Structure *> Modules;
  for (smbios::Structure &S : Table.Structures) {
    if (S.Type() == 17 && S.Bytes[0x0C] != 0 && Modules.size() < std::size(Cases)) {
      Modules.push_back(&S);
    }
  }
  ASSERT_EQ(Modules.size(), std::size(Cases));
  for (size_t I = 0; I < Modules.size(); I++) {
    smbios::Structure &S = *Modules[I];
    ASSERT_GE(S.Length(), 0x20u);
    S.Bytes[0x0C] = static_cast<uint8_t>(Cases[I].Size), S.Bytes[0x0D] = static_cast<uint8_t>(Cases[I].Size >> 8);
    for (int B = 0; B < 4; B++) {
      S.Bytes[0x1C + B] = static_cast<uint8_t>(Cases[I].Extended >> (8 * B));
    }
  }
  std::vector<std::string> Warnings;
  Json Memory = cli::CaptureMemory(Table, Warnings);
  ASSERT_FALSE(Memory.is_null());
  for (size_t I = 0; I < Modules.size(); I++) {
    SCOPED_TRACE(I);
    const std::string Handle = "Type 17 handle " + cli::HexNumber(Modules[I]->Handle(), 4) + ": ";
    const size_t Said = std::count_if(Warnings.begin(), Warnings.end(),
                                      [&](const std::string &W) { return W.find(Handle) != std::string::npos; });
    EXPECT_EQ(Said, Cases[I].Warning.empty() ? 0u : 1u) << ::testing::PrintToString(Warnings);
    if (!Cases[I].Warning.empty()) {
      EXPECT_THAT(::testing::PrintToString(Warnings), HasSubstr(Handle + Cases[I].Warning));
    }
  }
  // Each written installed (not an empty slot) at its size, in the order of the table.
  std::vector<unsigned> Sizes;
  for (const Json &Node : Memory["nodes"]) {
    for (const Json &Dimm : Node["dimms"]) {
      if (Dimm["flags"] == "0x81") {
        Sizes.push_back(Dimm["size_gb"].get<unsigned>());
      }
    }
  }
  ASSERT_GE(Sizes.size(), std::size(Cases));
  for (size_t I = 0; I < std::size(Cases); I++) {
    EXPECT_EQ(Sizes[I], Cases[I].SizeGb) << I;
  }
}

// The default machine's memory read back from its own table: a second run on
// what capture made of it gives the same Types 16, 17, 19 and 20.
TEST(CaptureMemory, TheDefaultMachinesTableReadBackGivesTheSameMemoryStructures) {
  const sim::Config Default = machine::DefaultMachine();
  smbios::Table First = TableOf(Default);
  std::vector<std::string> Warnings;
  Json Memory = cli::CaptureMemory(First, Warnings);
  ASSERT_FALSE(Memory.is_null()) << ::testing::PrintToString(Warnings);
  EXPECT_TRUE(Warnings.empty()) << ::testing::PrintToString(Warnings);

  // capture's own PCD defaults: the socket list in table order.
  Json File;
  File["memory"] = Memory;
  sim::Config Again = Default;
  Again.Memory = machine::LoadMachineText(File.dump(), "<capture>", ".").Memory;
  Again.Pcd45 = 0x76543210;
  smbios::Table Second = TableOf(Again);
  smbios::Table A = OnlyTypes(First, {16, 17, 19, 20}), B = OnlyTypes(Second, {16, 17, 19, 20});
  EXPECT_EQ(A.Structures.size(), B.Structures.size());
  std::vector<cli::StructureChange> Changes = cli::DiffTables(A, B);
  EXPECT_TRUE(Changes.empty()) << Summary(Changes);
  // Byte for byte, handles and references aside: the same layout in the same order.
  for (size_t I = 0; I < std::min(A.Structures.size(), B.Structures.size()); I++) {
    EXPECT_EQ(A.Structures[I].Type(), B.Structures[I].Type()) << I;
    EXPECT_EQ(A.Structures[I].Strings(), B.Structures[I].Strings()) << I;
  }
}

// The command line end to end: a dump from run, and the same table as Linux
// publishes it (/sys/firmware/dmi/tables: the entry point, the DMI file); the
// file loads.
TEST(CaptureMemory, CommandReadsADumpAndTheSysfsTable) {
  TempDir Dir;
  const std::string Tool = SMBIOS_PLATFORM_TOOL;
  fs::path Dump = Dir.Path() / "t.bin", Raw = Dir.Path() / "firmware" / "dmi" / "tables" / "DMI";
  ASSERT_EQ(Shell(Tool + " run --quiet --dump " + Dump.string()), 0);
  std::string Bytes = ReadText(Dump);
  fs::create_directories(Raw.parent_path());
  std::ofstream(Raw, std::ios::binary) << Bytes.substr(32);
  std::ofstream(Raw.parent_path() / "smbios_entry_point", std::ios::binary) << Bytes.substr(0, 0x1F);
  fs::path FromDump = Dir.Path() / "a.json", FromRaw = Dir.Path() / "b.json";
  std::string Err = " 2>" + (Dir.Path() / "err.txt").string();
  ASSERT_EQ(Shell(Tool + " capture --no-ipmi --sysfs " + Dir.Path().string() + " --smbios " + Dump.string() + " -o " +
                  FromDump.string() + Err),
            0);
  EXPECT_THAT(ReadText(Dir.Path() / "err.txt"), HasSubstr("pci:"));
  ASSERT_EQ(Shell(Tool + " capture --no-ipmi --sysfs " + Dir.Path().string() + " --pcd 106=true -o " +
                  FromRaw.string() + Err),
            0);
  sim::Config A = machine::LoadMachineFile(FromDump), B = machine::LoadMachineFile(FromRaw);
  ASSERT_TRUE(A.Memory && B.Memory);
  EXPECT_EQ(A.Memory->Nodes.size(), 8u);
  EXPECT_EQ(A.Memory->Nodes.size(), B.Memory->Nodes.size());
  EXPECT_TRUE(A.Pci.RootBridges.empty());
  EXPECT_FALSE(A.Ipmi);
  EXPECT_EQ(Shell(Tool + " capture --no-ipmi --pcd 99=1 -o " + FromRaw.string() + Err), 2);
}

// Devices and ranges beyond what a node holds are left out with one line for the node, not
// one for each (a table of 100,000 of them gave 100,000 lines).
TEST(CaptureMemory, WhatANodeCannotHoldIsSaidOncePerNode) {
  smbios::Table Table = TableOf(machine::DefaultMachine());
  const smbios::Structure *Device = nullptr, *Range = nullptr;  // of the first array's first node
  for (const smbios::Structure &S : Table.Structures) {
    Device = Device == nullptr && S.Type() == 17 ? &S : Device;
    Range = Range == nullptr && S.Type() == 19 ? &S : Range;
  }
  ASSERT_TRUE(Device && Range);
  const smbios::Structure Extra17 = *Device, Extra19 = *Range;
  for (uint16_t Copy = 0; Copy < 2 * SMBIOS_MEMORY_MAX_NODE_RANGES; Copy++) {
    for (smbios::Structure S : {Extra17, Extra19}) {
      S.Bytes[2] = static_cast<uint8_t>(0x9000 + 2 * Copy + (S.Type() == 19));
      S.Bytes[3] = 0x90;
      Table.Structures.push_back(S);
    }
  }
  std::vector<std::string> Warnings;
  ASSERT_FALSE(cli::CaptureMemory(Table, Warnings).is_null());
  EXPECT_THAT(Warnings, ::testing::Contains(HasSubstr("node 0: more than " + std::to_string(SMBIOS_MEMORY_MAX_DIMMS) +
                                                      " devices; " + std::to_string(2 * SMBIOS_MEMORY_MAX_NODE_RANGES) +
                                                      " left out, the first handle 0x9000")));
  EXPECT_THAT(Warnings,
              ::testing::Contains(HasSubstr("node 0: more than " + std::to_string(SMBIOS_MEMORY_MAX_NODE_RANGES) +
                                            " ranges (Type 19); ")));
  EXPECT_EQ(Warnings.size(), 2u) << ::testing::PrintToString(Warnings);
}

// --pcd numbers, in decimal or hex, are written as the loader reads them; a value that is
// no 32-bit number is refused before ipmitool is asked anything.
TEST(CaptureCommand, PcdNumbersAreWrittenAsTheLoaderReadsThem) {
  TempDir Dir;
  const std::string Tool = SMBIOS_PLATFORM_TOOL;
  const fs::path Fake = Dir.Path() / "ipmitool", Asked = Dir.Path() / "asked", Out = Dir.Path() / "c.json";
  std::ofstream(Fake) << "#!/bin/sh\ntouch " << Asked.string() << "\nexit 1\n";
  fs::permissions(Fake, fs::perms::owner_all);
  const std::string Capture = Tool + " capture --ipmitool " + Fake.string() + " --sysfs " + Dir.Path().string() +
                              " -o " + Out.string() + " 2>" + (Dir.Path() / "err.txt").string() + " --pcd ";
  struct Case {
    const char *Pcd;
    uint32_t Pcd45, Pcd53;  // as the run reads them
  } Written[] = {
      {"45=16", 16, 0},
      {"45=0x10", 16, 0},
      {"53=4294967295", 0x76543210, 0xFFFFFFFF},
      {"53=010", 0x76543210, 10},
  };
  for (const Case &C : Written) {
    SCOPED_TRACE(C.Pcd);
    ASSERT_EQ(Shell(Capture + C.Pcd), 0) << ReadText(Dir.Path() / "err.txt");
    sim::Config Loaded = machine::LoadMachineFile(Out);
    EXPECT_EQ(Loaded.Pcd45, C.Pcd45);
    EXPECT_EQ(Loaded.Pcd53, C.Pcd53);
  }
  for (const char *Pcd : {"45=4294967296", "45=ten", "45=", "53=-1", "45=0x"}) {
    SCOPED_TRACE(Pcd);
    fs::remove(Asked);
    fs::remove(Out);
    EXPECT_EQ(Shell(Capture + Pcd), 2);
    EXPECT_THAT(ReadText(Dir.Path() / "err.txt"), HasSubstr("expected a 32-bit number"));
    EXPECT_FALSE(fs::exists(Asked)) << "ipmitool was asked before the value was refused";
    EXPECT_FALSE(fs::exists(Out));
  }
}

// ---------------------------------------------------------------- diff

smbios::Structure WithString(const smbios::Structure &S, uint8_t Number, const std::string &Text) {
  smbios::Structure Out;
  Out.Bytes.assign(S.Bytes.begin(), S.Bytes.begin() + S.Length());
  std::vector<std::string> Strings = S.Strings();
  Strings.at(Number - 1) = Text;
  for (const std::string &String : Strings) {
    Out.Bytes.insert(Out.Bytes.end(), String.begin(), String.end());
    Out.Bytes.push_back(0);
  }
  if (Strings.empty()) {
    Out.Bytes.push_back(0);
  }
  Out.Bytes.push_back(0);
  return Out;
}

void SetWord(smbios::Structure &S, size_t At, uint16_t Value) {
  S.Bytes[At] = static_cast<uint8_t>(Value);
  S.Bytes[At + 1] = static_cast<uint8_t>(Value >> 8);
}

size_t IndexOf(const smbios::Table &T, uint8_t Type, unsigned Nth = 0) {
  for (size_t I = 0; I < T.Structures.size(); I++) {
    if (T.Structures[I].Type() == Type && Nth-- == 0) {
      return I;
    }
  }
  return T.Structures.size();
}

struct DiffCase {
  const char *Name;
  void (*Change)(smbios::Table &);
  cli::StructureChange::Kind Kind;
  const char *Identity;  // part of the reported identity
  const char *Line;      // part of a reported line
  size_t Count = 1;      // changes in all: a removed module takes its mapped address along
};

const DiffCase mDiffCases[] = {
    {"string",
     [](smbios::Table &T) {
       smbios::Structure &S = T.Structures[IndexOf(T, 3)];
       S = WithString(S, S.Bytes[0x04], "ACME");
     },
     cli::StructureChange::Kind::Changed, "Type 3 #1", "Manufacturer: VORNTEK -> ACME"},
    {"field", [](smbios::Table &T) { SetWord(T.Structures[IndexOf(T, 17)], 0x15, 1333); },
     cli::StructureChange::Kind::Changed, "Type 17 \"DIMM-0A0\" / \"Bank0\" in Type 16 #1",
     "Speed: 1600 MT/s -> 1333 MT/s"},
    {"added slot",
     [](smbios::Table &T) {
       smbios::Structure Slot = WithString(T.Structures[IndexOf(T, 9)], 1, "PCI-00FF");
       SetWord(Slot, 0x02, 0x7000);
       SetWord(Slot, 0x09, 0xFF);
       T.Structures.push_back(Slot);
     },
     cli::StructureChange::Kind::Added, "Type 9 \"PCI-00FF\" ID 255", "Designation: PCI-00FF"},
    {"removed DIMM",
     [](smbios::Table &T) {
       // The module and the address range it mapped.
       uint16_t Removed = T.Structures[IndexOf(T, 17, 1)].Handle();
       std::erase_if(T.Structures, [Removed](const smbios::Structure &S) {
         return S.Handle() == Removed || (S.Type() == 20 && (S.Bytes[0x0C] | S.Bytes[0x0D] << 8) == Removed);
       });
     },
     cli::StructureChange::Kind::Removed, "Type 17 \"DIMM-0A1\" / \"Bank0\" in Type 16 #1", "Locator: DIMM-0A1", 2},
    {"reference to another target",
     [](smbios::Table &T) { SetWord(T.Structures[IndexOf(T, 19)], 0x0C, T.Structures[IndexOf(T, 16, 1)].Handle()); },
     cli::StructureChange::Kind::Changed, "Type 19 0x0-0x", "Physical Array Handle: Type 16 #1 -> Type 16 #2"},
};

// Each small change is reported as that change, and as nothing else.
TEST(Diff, EachSmallChangeIsReportedAsThatChange) {
  const smbios::Table Base = TableOf(machine::DefaultMachine());
  for (const DiffCase &Case : mDiffCases) {
    SCOPED_TRACE(Case.Name);
    smbios::Table Changed = Base;
    Case.Change(Changed);
    std::vector<cli::StructureChange> Changes = cli::DiffTables(Base, Changed);
    ASSERT_EQ(Changes.size(), Case.Count) << Summary(Changes);
    for (const cli::StructureChange &Change : Changes) {
      EXPECT_EQ(Change.What, Case.Kind);
    }
    EXPECT_EQ(Changes[0].What, Case.Kind);
    EXPECT_THAT(Changes[0].Identity, HasSubstr(Case.Identity));
    EXPECT_THAT(Changes[0].Lines, ::testing::Contains(HasSubstr(Case.Line))) << Summary(Changes);
  }
}

// Handles do not matter: every handle moved, references following, is equal.
TEST(Diff, RenumberedHandlesAreEqual) {
  const smbios::Table Base = TableOf(machine::DefaultMachine());
  smbios::Table Moved = Base;
  const std::pair<uint8_t, size_t> References[] = {{2, 0x0B}, {17, 0x04}, {19, 0x0C}, {20, 0x0C}, {20, 0x0E}};
  for (smbios::Structure &S : Moved.Structures) {
    SetWord(S, 0x02, static_cast<uint16_t>(S.Handle() + 0x1000));
    for (auto [Type, At] : References) {
      if (S.Type() == Type) {
        SetWord(S, At, static_cast<uint16_t>(S.Bytes[At] | S.Bytes[At + 1] << 8) + 0x1000);
      }
    }
  }
  std::vector<cli::StructureChange> Changes = cli::DiffTables(Base, Moved);
  EXPECT_TRUE(Changes.empty()) << Summary(Changes);
}

// The command: exit 0 equal, 1 different, 2 bad input; a machine file stands
// for the table its run gives; --json.
TEST(Diff, CommandExitStatus) {
  TempDir Dir;
  const std::string Tool = SMBIOS_PLATFORM_TOOL;
  std::string A = (Dir.Path() / "a.bin").string(), Machine = (Dir.Path() / "m.json").string(),
              Changed = (Dir.Path() / "c.json").string(), Out;
  ASSERT_EQ(Shell(Tool + " run --quiet --dump " + A), 0);
  ASSERT_EQ(Shell(Tool + " machine > " + Machine), 0);
  EXPECT_EQ(Shell(Tool + " diff " + A + " " + Machine, &Out), 0);
  EXPECT_THAT(Out, HasSubstr("equal"));
  Json Text = Json::parse(ReadText(Machine));
  Text["pcd"]["122"] = true;  // the OEM byte goes into the Type 1 UUID
  std::ofstream(Changed) << Text.dump();
  EXPECT_EQ(Shell(Tool + " diff --json " + A + " " + Changed, &Out), 1);
  Json Report = Json::parse(Out);
  EXPECT_FALSE(Report["equal"].get<bool>());
  EXPECT_FALSE(Report["changes"].empty());
  std::ofstream(Dir.Path() / "junk.bin") << "not a table";
  EXPECT_EQ(Shell(Tool + " diff " + A + " " + (Dir.Path() / "junk.bin").string() + " 2>/dev/null"), 2);
  EXPECT_EQ(Shell(Tool + " diff " + A + " " + (Dir.Path() / "missing.bin").string() + " 2>/dev/null"), 2);
}

}  // namespace
