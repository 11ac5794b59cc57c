// smbios-qemu-run: runs the firmware images in OVMF under QEMU for one machine
// file and checks what the driver added there, against dmidecode and against
// the simulator fed with what QEMU showed the driver.
//
// The run: a FAT image holds the images (the PCD and HOB images patched with
// the machine's values), startup.nsh and, afterwards, the dump application's
// output. The first boot registers the drivers as Driver#### options and
// resets; the second loads them before ReadyToBoot, as real firmware loads its
// drivers, then runs the dump application and powers off.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/BmcServer.h"
#include "cli/Diff.h"
#include "cli/IpmiSim.h"
#include "machine/Machine.h"
#include "sim/Firmware.h"
#include "sim/Run.h"
#include "smbios/Check.h"
#include "smbios/Table.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr int mExitPass = 0;
constexpr int mExitFail = 1;
constexpr int mExitSetup = 2;

// FRU id N sits at N x the area size in the BMC's FRU file. The area is large
// enough for the BMC-storage bytes ReadBmcStorage reads from FRU device 0.
constexpr size_t mFruAreaSize = 0x2400;
constexpr uint8_t mBmcStorageDevice = 0;
constexpr size_t mBmcStorageOffset = 0x2330;
constexpr size_t mFatImageKiB = 32 * 1024;
// QEMU's BMC answers a command it does not know with "invalid command".
constexpr uint8_t mInvalidCommand = 0xC1;

struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string Machine;
  fs::path FirmwareDir;
  fs::path Driver;  // the driver image, if not the one in FirmwareDir (an EDK II build's)
  fs::path OvmfCode = "/usr/share/OVMF/OVMF_CODE_4M.fd";
  fs::path OvmfVars = "/usr/share/OVMF/OVMF_VARS_4M.fd";
  std::string Qemu = "qemu-system-x86_64";
  std::string Accel = "tcg";
  // extern: our own BMC (smbios-platform bmc's server) behind ipmi-bmc-extern;
  // sim: QEMU's built-in ipmi-bmc-sim; openipmi: OpenIPMI's ipmi_sim behind
  // ipmi-bmc-extern; none: no KCS interface at all.
  enum class BmcKind { Extern, Sim, OpenIpmi, None } Bmc = BmcKind::Extern;
  bool NoBmc = false;
  cli::BmcMisbehaviour Misbehave = cli::BmcMisbehaviour::None;
  unsigned MisbehaveAfter = 0;
  int TimeoutSeconds = 100;
  uint32_t DebugMask = 0x80000004;  // the driver's debug level mask, as built
  std::optional<fs::path> Keep;  // copy the run's files here
  std::string Handles;  // firmware or driver: the driver image of that handle setting; empty: the build's own
};

// ---------------------------------------------------------------- processes

struct ProcessResult {
  bool TimedOut = false;
  int ExitStatus = -1;  // exit code, or 128 + signal
  std::string Output;   // stdout and stderr
};

// Runs Args with a hard time limit. The child gets its own process group and
// dies with the harness, so nothing is left running.
ProcessResult RunProcess(const std::vector<std::string> &Args, const fs::path &OutputFile, int TimeoutSeconds) {
  ProcessResult Result;
  pid_t Child = fork();
  if (Child < 0) {
    throw SetupError("fork failed");
  }
  if (Child == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int In = open("/dev/null", O_RDONLY);
    int Out = open(OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (In < 0 || Out < 0) {
      _exit(127);
    }
    dup2(In, 0);
    dup2(Out, 1);
    dup2(Out, 2);
    std::vector<char *> Argv;
    for (const std::string &Arg : Args) {
      Argv.push_back(const_cast<char *>(Arg.c_str()));
    }
    Argv.push_back(nullptr);
    execvp(Argv[0], Argv.data());
    _exit(127);
  }
  setpgid(Child, Child);
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
  int Status = 0;
  for (;;) {
    pid_t Done = waitpid(Child, &Status, WNOHANG);
    if (Done == Child) {
      break;
    }
    if (std::chrono::steady_clock::now() >= Deadline) {
      Result.TimedOut = true;
      kill(-Child, SIGKILL);
      waitpid(Child, &Status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Result.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  std::ifstream Stream(OutputFile, std::ios::binary);
  Result.Output.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
  return Result;
}

void MustRun(const std::vector<std::string> &Args, const fs::path &OutputFile) {
  ProcessResult Result = RunProcess(Args, OutputFile, 60);
  if (Result.TimedOut || Result.ExitStatus != 0) {
    throw SetupError(Args[0] + " failed (" + std::to_string(Result.ExitStatus) + "): " + Result.Output);
  }
}

// ---------------------------------------------------------------- files

Bytes ReadFile(const fs::path &Path) {
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    throw SetupError(Path.string() + ": cannot be read");
  }
  return Bytes(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path &Path, const void *Data, size_t Size) {
  std::ofstream Stream(Path, std::ios::binary);
  Stream.write(static_cast<const char *>(Data), static_cast<std::streamsize>(Size));
  if (!Stream) {
    throw SetupError(Path.string() + ": cannot be written");
  }
}

void WriteText(const fs::path &Path, const std::string &Text) { WriteFile(Path, Text.data(), Text.size()); }

class TemporaryDirectory {
 public:
  TemporaryDirectory() {
    const char *Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/smbios-qemu-XXXXXX";
    if (mkdtemp(Template.data()) == nullptr) {
      throw SetupError("cannot create a temporary directory");
    }
    mPath = Template;
  }
  ~TemporaryDirectory() {
    std::error_code Ignored;
    fs::remove_all(mPath, Ignored);
  }
  const fs::path &Path() const { return mPath; }

 private:
  fs::path mPath;
};

// ---------------------------------------------------------------- patching

// Fills the patch block of an image: 15 magic characters and a NUL, then the
// capacity and the size (32 bits each), then the data.
void PatchImage(Bytes &Image, const std::string &Magic, const Bytes &Data) {
  std::string Needle = Magic + std::string(1, '\0');
  auto Found = std::search(Image.begin(), Image.end(), Needle.begin(), Needle.end());
  if (Found == Image.end() || std::search(Found + 1, Image.end(), Needle.begin(), Needle.end()) != Image.end()) {
    throw SetupError("patch block " + Magic + " not found exactly once");
  }
  size_t At = static_cast<size_t>(Found - Image.begin()) + Needle.size();
  uint32_t Capacity;
  std::memcpy(&Capacity, &Image[At], 4);
  if (Data.size() > Capacity || At + 8 + Capacity > Image.size()) {
    throw SetupError("patch data for " + Magic + " does not fit: " + std::to_string(Data.size()) + " bytes");
  }
  uint32_t Size = static_cast<uint32_t>(Data.size());
  std::memcpy(&Image[At + 4], &Size, 4);
  std::copy(Data.begin(), Data.end(), Image.begin() + static_cast<std::ptrdiff_t>(At + 8));
}

// The driver's debug level mask is the one 0x80000004 in its .data section.
void PatchDebugMask(Bytes &Image, uint32_t Mask) {
  auto U32 = [&Image](size_t At) {
    uint32_t Value = 0;
    if (At + 4 <= Image.size()) {
      std::memcpy(&Value, &Image[At], 4);
    }
    return Value;
  };
  size_t Pe = U32(0x3C);
  size_t Sections = U32(Pe + 6) & 0xFFFF;
  size_t Table = Pe + 24 + (U32(Pe + 20) & 0xFFFF);
  for (size_t Index = 0; Index < Sections; Index++) {
    size_t Header = Table + 40 * Index;
    if (Header + 40 > Image.size() || std::memcmp(&Image[Header], ".data\0", 6) != 0) {
      continue;
    }
    size_t Start = U32(Header + 20), Size = U32(Header + 16);
    std::vector<size_t> Found;
    for (size_t At = Start; At + 4 <= Start + Size && At + 4 <= Image.size(); At += 4) {
      if (U32(At) == 0x80000004) {
        Found.push_back(At);
      }
    }
    if (Found.size() == 1) {
      std::memcpy(&Image[Found[0]], &Mask, 4);
      return;
    }
  }
  throw SetupError("the driver's debug level mask is not found exactly once in its .data section");
}

Bytes PcdPatch(const sim::Config &Machine) {
  Bytes Data(12, 0);
  std::memcpy(&Data[0], &Machine.Pcd45, 4);
  std::memcpy(&Data[4], &Machine.Pcd53, 4);
  Data[8] = Machine.Pcd106 ? 1 : 0;
  Data[9] = Machine.Pcd122 ? 1 : 0;
  return Data;
}

// The memory-information HOB's data exactly as the simulator hands it to the
// driver; empty when the machine has none.
Bytes MemoryHobData(const sim::Config &Machine) {
  static constexpr uint8_t Guid[16] = {0x1B, 0xC3, 0x61, 0x48, 0x34, 0x18, 0xDE, 0x46,
                                       0x95, 0x06, 0xC7, 0xEF, 0x54, 0x56, 0x3E, 0x7F};
  std::vector<uint64_t> Words = sim::BuildHobList(Machine);
  const uint8_t *List = reinterpret_cast<const uint8_t *>(Words.data());
  size_t Size = Words.size() * 8;
  for (size_t At = 0; At + 8 <= Size;) {
    uint16_t Type, Length;
    std::memcpy(&Type, List + At, 2);
    std::memcpy(&Length, List + At + 2, 2);
    if (Type == 0xFFFF || Length < 8 || At + Length > Size) {
      break;
    }
    if (Type == 4 && Length >= 24 && std::memcmp(List + At + 8, Guid, 16) == 0) {
      return Bytes(List + At + 24, List + At + Length);
    }
    At += Length;
  }
  return {};
}

// ---------------------------------------------------------------- the BMC

// The ipmi-bmc-sim FRU file: FRU id N at N x mFruAreaSize, the BMC-storage
// bytes in FRU device 0.
Bytes BuildFruFile(const sim::IpmiConfig &Ipmi) {
  size_t Entries = static_cast<size_t>(mBmcStorageDevice) + 1;
  for (const auto &[Id, Image] : Ipmi.Fru) {
    if (Image.size() > mFruAreaSize) {
      throw SetupError("FRU " + std::to_string(Id) + " is larger than the BMC's FRU area");
    }
    Entries = std::max(Entries, static_cast<size_t>(Id) + 1);
  }
  Bytes File(Entries * mFruAreaSize, 0);
  for (const auto &[Id, Image] : Ipmi.Fru) {
    std::copy(Image.begin(), Image.end(), File.begin() + static_cast<std::ptrdiff_t>(Id * mFruAreaSize));
  }
  if (Ipmi.UuidNode) {
    auto Device = Ipmi.Fru.find(mBmcStorageDevice);
    if (Device != Ipmi.Fru.end() && Device->second.size() > mBmcStorageOffset) {
      throw SetupError("FRU 0 overlaps the BMC-storage bytes at 0x2330");
    }
    size_t Count = std::min(Ipmi.UuidNode->size(), mFruAreaSize - 1 - mBmcStorageOffset);
    std::copy_n(Ipmi.UuidNode->begin(), Count,
                File.begin() + static_cast<std::ptrdiff_t>(mBmcStorageDevice * mFruAreaSize + mBmcStorageOffset));
  }
  return File;
}

// ---------------------------------------------------------------- QEMU

const char *const mStartup = R"(fs0:
if not exist fs0:\mark.json then
  bcfg driver add 0 fs0:\MemoryHobDxe.efi "MemoryHobDxe"
  bcfg driver add 1 fs0:\PcdOverlayDxe.efi "PcdOverlayDxe"
  bcfg driver add 2 fs0:\IpmiKcsDxe.efi "IpmiKcsDxe"
  bcfg driver add 3 fs0:\ReadyToBootProbe.efi "ReadyToBootProbe"
  bcfg driver add 4 fs0:\SmbiosPlatformDxe.efi "SmbiosPlatformDxe"
  bcfg driver add 5 fs0:\ReadyToBootProbe.efi "ReadyToBootProbe"
  fs0:\SmbiosDump.efi
  reset
endif
fs0:\SmbiosDump.efi
reset -s
)";

const char *const mImages[] = {"MemoryHobDxe.efi",      "PcdOverlayDxe.efi", "IpmiKcsDxe.efi",
                               "ReadyToBootProbe.efi", "SmbiosPlatformDxe.efi", "SmbiosDump.efi"};

// Root ports with slots 1, 2 and 3 (a NIC in 1; 3 leads to a switch whose
// upstream port has no slot and whose downstream port is slot 5), and a
// PCIe-to-PCI bridge (no slot) with two devices behind it.
const char *const mTopology[] = {
    "-device", "pcie-root-port,id=rp1,bus=pcie.0,addr=0x10,chassis=1,slot=1",
    "-device", "e1000e,bus=rp1,romfile=",
    "-device", "pcie-root-port,id=rp2,bus=pcie.0,addr=0x11,chassis=2,slot=2",
    "-device", "pcie-root-port,id=rp3,bus=pcie.0,addr=0x12,chassis=3,slot=3",
    "-device", "x3130-upstream,id=up1,bus=rp3",
    "-device", "xio3130-downstream,id=dn1,bus=up1,chassis=4,slot=5",
    "-device", "pcie-pci-bridge,id=pb1,bus=pcie.0,addr=0x13",
    "-device", "e1000,bus=pb1,addr=0x1,romfile=",
    "-device", "i82559er,bus=pb1,addr=0x2,romfile=",
};
const std::set<uint16_t> mSlotNumbers = {1, 2, 3, 5};

std::vector<std::string> QemuCommand(const Options &Opts, const fs::path &Dir, uint16_t BmcPort) {
  std::vector<std::string> Args = {
      Opts.Qemu, "-machine", "q35,accel=" + Opts.Accel, "-m", "1024", "-smp", "1", "-nodefaults",
      "-no-user-config", "-display", "none", "-vga", "std", "-nic", "none",
      "-drive", "if=pflash,format=raw,readonly=on,file=" + Opts.OvmfCode.string(),
      "-drive", "if=pflash,format=raw,file=" + (Dir / "vars.fd").string(),
      "-drive", "if=none,id=fat,format=raw,file=" + (Dir / "fat.img").string(),
      "-device", "ide-hd,drive=fat,bus=ide.0",
      "-serial", "file:" + (Dir / "com1.log").string(),
      "-serial", "file:" + (Dir / "com2.log").string()};
  if (Opts.Bmc == Options::BmcKind::Sim) {
    Args.insert(Args.end(), {"-device", "ipmi-bmc-sim,id=bmc0,frudatafile=" + (Dir / "fru.bin").string() +
                                            ",fruareasize=" + std::to_string(mFruAreaSize),
                             "-device", "isa-ipmi-kcs,bmc=bmc0"});
  } else if (Opts.Bmc == Options::BmcKind::OpenIpmi) {
    Args.insert(Args.end(), {"-chardev", "socket,id=bmcchr,reconnect=1,host=127.0.0.1,port=" + std::to_string(BmcPort),
                             "-device", "ipmi-bmc-extern,id=bmc0,chardev=bmcchr", "-device", "isa-ipmi-kcs,bmc=bmc0"});
  } else if (Opts.Bmc == Options::BmcKind::Extern) {
    Args.insert(Args.end(), {"-chardev", "socket,id=bmcchr,reconnect=1,path=" + (Dir / "bmc.sock").string(), "-device",
                             "ipmi-bmc-extern,id=bmc0,chardev=bmcchr", "-device", "isa-ipmi-kcs,bmc=bmc0"});
  }
  Args.insert(Args.end(), std::begin(mTopology), std::end(mTopology));
  return Args;
}

// ---------------------------------------------------------------- checks

struct Checks {
  int Failed = 0;
  void Expect(bool Ok, const std::string &What, const std::string &Detail = "") {
    std::cout << (Ok ? "PASS " : "FAIL ") << What;
    if (!Detail.empty()) {
      std::cout << ": " << Detail;
    }
    std::cout << "\n";
    Failed += Ok ? 0 : 1;
  }
};

// The driver's lines on COM2. OVMF uses COM2 as a console too, so its
// terminal output (escape sequences, lines ending in CR LF) is dropped.
// FromConsole false: the simulator's UART, which holds the driver's alone.
std::vector<std::string> DriverLines(const std::string &Serial, bool FromConsole) {
  std::string Plain;
  for (size_t At = 0; At < Serial.size(); At++) {
    if (FromConsole && Serial[At] == '\x1b') {
      At++;
      if (At < Serial.size() && Serial[At] == '[') {
        while (At + 1 < Serial.size() && !(Serial[At + 1] >= 0x40 && Serial[At + 1] <= 0x7E)) {
          At++;
        }
        At++;
      }
      continue;
    }
    Plain += Serial[At];
  }
  std::vector<std::string> Lines;
  // Only whole lines: the driver ends each message with a line feed.
  Plain.erase(Plain.find_last_of('\n') == std::string::npos ? 0 : Plain.find_last_of('\n') + 1);
  std::istringstream Stream(Plain);
  for (std::string Line; std::getline(Stream, Line);) {
    if (Line.empty() || Line.back() == '\r') {
      continue;  // console text ends its lines with CR LF, the driver with LF alone
    }
    Lines.push_back(Line);
  }
  return Lines;
}

std::string Hex(const Bytes &Data) {
  std::string Text;
  char Digits[3];
  for (uint8_t Byte : Data) {
    std::snprintf(Digits, sizeof(Digits), "%02x", Byte);
    Text += Digits;
  }
  return Text;
}

std::optional<Bytes> HexMember(const nlohmann::json &Object, const char *Key) {
  if (!Object.contains(Key) || Object[Key].is_null()) {
    return std::nullopt;
  }
  const std::string Text = Object[Key].get<std::string>();
  Bytes Data;
  for (size_t At = 0; At + 1 < Text.size(); At += 2) {
    Data.push_back(static_cast<uint8_t>(std::stoul(Text.substr(At, 2), nullptr, 16)));
  }
  return Data;
}

// Handle fields of the structures the driver builds.
struct ReferenceField {
  uint8_t Type;
  uint8_t Offset;
};
constexpr ReferenceField mReferences[] = {{2, 0x0B}, {16, 0x0B}, {17, 0x04}, {17, 0x06},
                                          {19, 0x0C}, {20, 0x0C}, {20, 0x0E}};

// A structure with its handle cleared and every reference replaced by what
// it points at: the index of one of the driver's structures, or the raw value.
std::string Normalized(const smbios::Structure &S, const std::map<uint16_t, size_t> &Index) {
  Bytes Copy = S.Bytes;
  std::string Refs;
  if (Copy.size() >= 4) {
    Copy[2] = Copy[3] = 0;
  }
  for (const ReferenceField &Field : mReferences) {
    if (S.Type() != Field.Type || S.Length() < Field.Offset + 2 || Copy.size() < Field.Offset + 2u) {
      continue;
    }
    uint16_t Target = static_cast<uint16_t>(Copy[Field.Offset] | (Copy[Field.Offset + 1] << 8));
    auto Found = Index.find(Target);
    Refs += " @" + std::to_string(Field.Offset) + "=" +
            (Found != Index.end() ? "#" + std::to_string(Found->second) : "raw" + std::to_string(Target));
    Copy[Field.Offset] = Copy[Field.Offset + 1] = 0;
  }
  return Hex(Copy) + Refs;
}

std::string Describe(const smbios::Structure &S) {
  char Text[64];
  std::snprintf(Text, sizeof(Text), "Type %u handle 0x%04X length %u", S.Type(), S.Handle(), S.Length());
  return Text;
}

// OpenIPMI's ipmi_sim holding the machine's BMC, its VM serial interface on a
// free local port for ipmi-bmc-extern; it runs until the caller stops it.
uint16_t StartIpmiSim(const sim::IpmiConfig &Ipmi, const fs::path &Dir, cli::IpmiSimProcess &Process) {
  cli::IpmiSimSetup Setup;
  Setup.SerialPort = cli::FreeLocalPort(false);
  std::vector<std::string> Unheld;
  cli::WriteIpmiSimConfig(Ipmi, Dir / "ipmi_sim", Setup, Unheld);
  for (const std::string &Line : Unheld) {
    std::cout << "NOTE ipmi_sim: " << Line << "\n";
  }
  std::string Error;
  if (Setup.SerialPort == 0 || !Process.Start(Dir / "ipmi_sim", Setup, Error)) {
    throw SetupError("ipmi_sim: " + (Setup.SerialPort == 0 ? std::string("no free port") : Error));
  }
  return Setup.SerialPort;
}

int Run(const Options &Opts) {
  sim::Config Machine = Opts.Machine.empty() ? machine::DefaultMachine() : machine::LoadMachineFile(Opts.Machine);
  if (Opts.NoBmc) {
    Machine.Ipmi.reset();
  }
  const bool OwnBmc = Opts.Bmc == Options::BmcKind::Extern;
  if (OwnBmc && !Machine.Ipmi) {
    throw SetupError("the machine has no \"ipmi\" section for our BMC to serve");
  }
  TemporaryDirectory Temp;
  const fs::path &Dir = Temp.Path();
  const fs::path Fat = Dir / "fat.img";
  fs::create_directory(Dir / "stage");

  // The drive's contents.
  for (const char *Name : mImages) {
    const bool IsDriver = std::string(Name) == "SmbiosPlatformDxe.efi";
    fs::path From = Opts.FirmwareDir / Name;
    if (IsDriver && !Opts.Driver.empty()) {
      From = Opts.Driver;
    } else if (IsDriver && !Opts.Handles.empty()) {
      From = Opts.FirmwareDir / ("handles-" + Opts.Handles) / Name;
    }
    Bytes Image = ReadFile(From);
    if (std::string(Name) == "PcdOverlayDxe.efi") {
      PatchImage(Image, "SMBPLAT-PCD-BLK", PcdPatch(Machine));
    } else if (IsDriver && Opts.DebugMask != 0x80000004) {
      PatchDebugMask(Image, Opts.DebugMask);
    } else if (std::string(Name) == "MemoryHobDxe.efi") {
      PatchImage(Image, "SMBPLAT-HOB-BLK", MemoryHobData(Machine));
    }
    WriteFile(Dir / "stage" / Name, Image.data(), Image.size());
  }
  WriteText(Dir / "stage" / "startup.nsh", mStartup);
  if (Machine.Ipmi) {
    Bytes Fru = BuildFruFile(*Machine.Ipmi);
    WriteFile(Dir / "fru.bin", Fru.data(), Fru.size());
  }
  fs::copy_file(Opts.OvmfVars, Dir / "vars.fd");
  fs::permissions(Dir / "vars.fd", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  MustRun({"mkfs.fat", "-C", "-F", "16", "-n", "SMBIOSRUN", Fat.string(), std::to_string(mFatImageKiB)},
          Dir / "mkfs.log");
  std::vector<std::string> Copy = {"mcopy", "-i", Fat.string()};
  for (const auto &Entry : fs::directory_iterator(Dir / "stage")) {
    Copy.push_back(Entry.path().string());
  }
  Copy.push_back("::/");
  MustRun(Copy, Dir / "mcopy.log");

  // Our BMC listens before QEMU starts, and ends when QEMU closes the socket.
  nlohmann::ordered_json BmcRecord;
  std::string BmcError;
  bool BmcServed = false;
  std::thread BmcThread;
  if (OwnBmc) {
    cli::BmcServeOptions Serve;
    Serve.SocketPath = (Dir / "bmc.sock").string();
    Serve.TimeoutSeconds = Opts.TimeoutSeconds + 10;
    Serve.Misbehave = Opts.Misbehave;
    Serve.MisbehaveAfter = Opts.MisbehaveAfter;
    BmcThread = std::thread([&, Serve] { BmcServed = cli::ServeBmc(*Machine.Ipmi, Serve, BmcRecord, BmcError); });
    for (int Wait = 0; Wait < 500 && !fs::exists(Dir / "bmc.sock"); Wait++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  cli::IpmiSimProcess IpmiSim;
  uint16_t BmcPort = Opts.Bmc == Options::BmcKind::OpenIpmi && Machine.Ipmi ? StartIpmiSim(*Machine.Ipmi, Dir, IpmiSim) : 0;

  // The run.
  auto Started = std::chrono::steady_clock::now();
  ProcessResult Qemu = RunProcess(QemuCommand(Opts, Dir, BmcPort), Dir / "qemu.log", Opts.TimeoutSeconds);
  IpmiSim.Stop();
  double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count();
  if (BmcThread.joinable()) {
    BmcThread.join();
    WriteText(Dir / "bmc.json", BmcRecord.dump(2));
  }
  for (const char *Name : {"run.json", "table.bin", "mark.json"}) {
    RunProcess({"mcopy", "-n", "-i", Fat.string(), std::string("::/") + Name, (Dir / Name).string()},
               Dir / "mcopy-out.log", 30);
  }
  if (Opts.Keep) {
    fs::create_directories(*Opts.Keep);
    for (const auto &Entry : fs::directory_iterator(Dir)) {
      if (Entry.is_regular_file() && Entry.path().filename() != "fru.bin") {
        fs::copy_file(Entry.path(), *Opts.Keep / Entry.path().filename(), fs::copy_options::overwrite_existing);
      }
    }
  }

  Checks Check;
  char Figure[160];
  std::snprintf(Figure, sizeof(Figure), "%.1f s (limit %d s)", Seconds, Opts.TimeoutSeconds);
  Check.Expect(!Qemu.TimedOut && Qemu.ExitStatus == 0, "QEMU powered off by itself", Figure);
  if (OwnBmc) {
    Check.Expect(BmcServed && BmcRecord.value("ending", "") != "no connection", "QEMU talked to our BMC",
                 BmcServed ? BmcRecord.value("ending", "") : BmcError);
  }
  if (!fs::exists(Dir / "run.json") || !fs::exists(Dir / "table.bin")) {
    Check.Expect(false, "the dump application wrote run.json and table.bin", Qemu.Output);
    return mExitFail;
  }
  nlohmann::json RunJson = nlohmann::json::parse(ReadFile(Dir / "run.json"));

  // dmidecode reads the firmware's table without a complaint.
  ProcessResult Dmidecode = RunProcess({"dmidecode", "--from-dump", (Dir / "table.bin").string()},
                                       Dir / "dmidecode.txt", 30);
  std::string Complaint;
  {
    std::istringstream Stream(Dmidecode.Output);
    for (std::string Line; std::getline(Stream, Line);) {
      std::string Lower = Line;
      std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return std::tolower(C); });
      for (const char *Word : {"warning", "invalid", "wrong", "bad index", "truncated", "corrupt"}) {
        if (Lower.find(Word) != std::string::npos) {
          Complaint += Line + "; ";
        }
      }
    }
  }
  Check.Expect(Dmidecode.ExitStatus == 0 && Complaint.empty(), "dmidecode --from-dump decodes without a warning",
               Complaint);

  smbios::Table Table;
  std::string Error;
  Bytes Dump = ReadFile(Dir / "table.bin");
  if (!smbios::ReadDump(Dump, Table, Error)) {
    Check.Expect(false, "the firmware's table reads back", Error);
    return mExitFail;
  }

  // The driver's event was created between the two probes' events, so its
  // notification ran between theirs, whichever order the firmware runs one
  // group's notifications in: the probe stamped first ran before the driver.
  const nlohmann::json &Probes = RunJson["probes"];
  if (Probes.size() != 2 || Probes[0]["count"].get<unsigned>() == 0 || Probes[1]["count"].get<unsigned>() == 0) {
    Check.Expect(false, "both ReadyToBoot probes ran");
    return mExitFail;
  }
  bool FirstIsBefore = Probes[0]["entry_tsc"].get<uint64_t>() < Probes[1]["entry_tsc"].get<uint64_t>();
  const nlohmann::json &Before = Probes[FirstIsBefore ? 0 : 1];
  const nlohmann::json &After = Probes[FirstIsBefore ? 1 : 0];
  std::set<uint16_t> Existing;
  for (const auto &Handle : Before["handles"]) {
    Existing.insert(Handle.get<uint16_t>());
  }
  std::vector<smbios::Structure> Ours;
  for (const smbios::Structure &S : Table.Structures) {
    if (!Existing.count(S.Handle())) {
      Ours.push_back(S);
    }
  }
  unsigned Signals = std::min(Before["count"].get<unsigned>(), After["count"].get<unsigned>());
  Check.Expect(Signals >= 2, "ReadyToBoot was signalled more than once", std::to_string(Signals) + " times");

  // COM2: the driver's own lines.
  std::string Com2;
  if (fs::exists(Dir / "com2.log")) {
    Bytes Raw = ReadFile(Dir / "com2.log");
    Com2.assign(Raw.begin(), Raw.end());
  }
  std::vector<std::string> QemuLines = DriverLines(Com2, true);

  // The simulator on what QEMU showed the driver: the captured PCI functions,
  // the BMC's answers as they came through the IPMI protocol, every FRU id of
  // the BMC's file, the same PCD values and HOB.
  sim::Config Same = Machine;
  Same.Faults = {};
  Same.Pci = {};
  const std::string CaptureName = (Dir / "run.json").string();
  machine::LoadPci(machine::JsonNode(RunJson["pci"], "$.pci", CaptureName, Dir), Same);
  const nlohmann::json &Ipmi = RunJson["ipmi"];
  if (Ipmi.is_null()) {
    Same.Ipmi.reset();
  } else if (OwnBmc) {
    // Our BMC answered from the machine's own ipmi section: nothing to substitute.
  } else {
    sim::IpmiConfig Answers;
    if (Opts.Bmc == Options::BmcKind::OpenIpmi) {
      Answers.Fru = cli::IpmiSimAnswers(*Machine.Ipmi).Fru;
    } else {
      Bytes Fru = ReadFile(Dir / "fru.bin");
      for (size_t Id = 0; Id * mFruAreaSize < Fru.size(); Id++) {
        auto Start = Fru.begin() + static_cast<std::ptrdiff_t>(Id * mFruAreaSize);
        Answers.Fru[static_cast<uint8_t>(Id)] = Bytes(Start, Start + static_cast<std::ptrdiff_t>(mFruAreaSize));
      }
    }
    Answers.DeviceId = HexMember(Ipmi, "device_id");
    Answers.OemUuid = HexMember(Ipmi, "oem_uuid");
    Answers.UuidNode = HexMember(Ipmi, "uuid_node");
    Answers.AssetTag = HexMember(Ipmi, "asset_tag");
    // WriteSystemGuid travels as an OEM/Group command like the OEM UUID request.
    Answers.SystemGuidCompletion =
        Answers.OemUuid && Answers.OemUuid->size() >= 3 ? (*Answers.OemUuid)[2] : mInvalidCommand;
    Same.Ipmi = Answers;
  }
  sim::RunOptions SimOptions;
  SimOptions.DebugMask = Opts.DebugMask;
  sim::RunResult Sim = sim::Run(Same, SimOptions);
  Check.Expect(Sim.Violations.empty(), "the simulator run is sound",
               Sim.Violations.empty() ? "" : Sim.Violations.front());

  // The differential: the same structures in the same order, handles aside,
  // references compared by what they point at.
  std::vector<smbios::Structure> Simulated;
  for (const sim::SmbiosRecord &Record : Sim.Table) {
    Simulated.push_back(smbios::Structure{Record.Data});
  }
  std::map<uint16_t, size_t> OursIndex, SimIndex;
  for (size_t I = 0; I < Ours.size(); I++) {
    OursIndex.emplace(Ours[I].Handle(), I);
  }
  for (size_t I = 0; I < Simulated.size(); I++) {
    SimIndex.emplace(Simulated[I].Handle(), I);
  }
  std::string Difference;
  if (Ours.size() != Simulated.size()) {
    Difference = std::to_string(Ours.size()) + " structures in QEMU, " + std::to_string(Simulated.size()) +
                 " in the simulator; ";
  }
  for (size_t I = 0; I < std::min(Ours.size(), Simulated.size()) && Difference.size() < 2000; I++) {
    if (Normalized(Ours[I], OursIndex) != Normalized(Simulated[I], SimIndex)) {
      Difference += "#" + std::to_string(I) + " " + Describe(Ours[I]) + " differs from " + Describe(Simulated[I]) +
                    ": " + Normalized(Ours[I], OursIndex) + " vs " + Normalized(Simulated[I], SimIndex) + "; ";
    }
  }
  if (!Difference.empty()) {
    smbios::Table SimTable, QemuTable;
    SimTable.Structures = Simulated;
    QemuTable.Structures = Ours;
    Difference += "decoded, simulator to QEMU: " + cli::DiffText(cli::DiffTables(SimTable, QemuTable)).substr(0, 4000);
  }
  // A BMC that misbehaves on the wire has no counterpart in the simulator.
  const bool Comparable = Opts.Misbehave == cli::BmcMisbehaviour::None;
  if (Comparable) {
    Check.Expect(Difference.empty(), "the driver's structures in QEMU equal the simulator's",
                 Difference.empty() ? std::to_string(Ours.size()) + " structures" : Difference);
  }

  std::vector<std::string> SimLines = DriverLines(Sim.Serial, false);
  std::string LineDifference;
  if (QemuLines != SimLines) {
    for (const std::string &Line : QemuLines) {
      LineDifference += "[qemu] " + Line + " ";
    }
    for (const std::string &Line : SimLines) {
      LineDifference += "[sim] " + Line + " ";
    }
  }
  size_t ErrorLines = std::count_if(QemuLines.begin(), QemuLines.end(),
                                    [](const std::string &Line) { return Line.rfind("E:", 0) == 0; });
  if (Comparable) {
    Check.Expect(QemuLines == SimLines, "COM2 holds the driver's own lines, as the simulator's UART does",
                 LineDifference.empty()
                     ? std::to_string(QemuLines.size()) + " lines, " + std::to_string(ErrorLines) + " of them E:"
                     : LineDifference);
  } else {
    Check.Expect(ErrorLines > 0, "COM2 holds the driver's E: lines for the failed BMC calls",
                 std::to_string(ErrorLines) + " E: lines");
  }

  // What the driver must have added here, whatever the simulator says.
  auto CountOf = [&Ours](uint8_t Type) {
    return std::count_if(Ours.begin(), Ours.end(), [Type](const smbios::Structure &S) { return S.Type() == Type; });
  };
  if (Opts.Bmc == Options::BmcKind::OpenIpmi && Same.Ipmi) {
    // ipmi_sim answered Get Device ID from the mc_add the harness wrote.
    std::optional<Bytes> Expected = cli::IpmiSimAnswers(*Machine.Ipmi).DeviceId;
    Check.Expect(Same.Ipmi->DeviceId == Expected, "ipmi_sim answered Get Device ID with the machine's device id",
                 Same.Ipmi->DeviceId ? Hex(*Same.Ipmi->DeviceId) : "no answer");
  }
  if (OwnBmc && Opts.Misbehave == cli::BmcMisbehaviour::None) {
    // The BMC was given the system UUID the table carries, byte-reversed.
    auto Type1 = std::find_if(Ours.begin(), Ours.end(), [](const smbios::Structure &S) { return S.Type() == 1; });
    std::string Expected;
    if (Type1 != Ours.end() && Type1->Bytes.size() >= 0x18) {
      Bytes Reversed(Type1->Bytes.rbegin() + static_cast<std::ptrdiff_t>(Type1->Bytes.size() - 0x18),
                     Type1->Bytes.rbegin() + static_cast<std::ptrdiff_t>(Type1->Bytes.size() - 0x08));
      Expected = Hex(Reversed);
    }
    std::string Given = BmcRecord["system_guid"].is_string() ? BmcRecord["system_guid"].get<std::string>() : "none";
    Check.Expect(!Expected.empty() && Given == Expected, "our BMC was given the byte-reversed Type 1 UUID",
                 Given + " vs " + Expected);
  }
  if (Opts.Misbehave != cli::BmcMisbehaviour::None) {
    // A BMC gone bad on the wire: the boot goes on and the structures that
    // need no BMC answer are still there.
    Check.Expect(CountOf(8) == 21 && CountOf(32) == 1 && CountOf(38) == 1,
                 "with a misbehaving BMC the boot goes on and the fixed structures go in",
                 std::to_string(CountOf(8)) + " / " + std::to_string(CountOf(32)) + " / " +
                     std::to_string(CountOf(38)));
  } else if (Opts.NoBmc) {
    Check.Expect(Ours.empty(), "without the BMC the driver adds nothing",
                 std::to_string(Ours.size()) + " structures");
    Check.Expect(RunJson["ipmi"].is_null(), "without the BMC no IPMI protocol is installed");
  } else {
    Check.Expect(CountOf(8) == 21 && CountOf(32) == 1 && CountOf(38) == 1,
                 "the driver ran once: 21 Type 8, one Type 32 and one Type 38",
                 std::to_string(CountOf(8)) + " / " + std::to_string(CountOf(32)) + " / " +
                     std::to_string(CountOf(38)));
    std::multiset<uint16_t> Slots;
    for (const smbios::Structure &S : Ours) {
      if (S.Type() == 9 && S.Bytes.size() >= 0x0B) {
        Slots.insert(static_cast<uint16_t>(S.Bytes[0x09] | (S.Bytes[0x0A] << 8)));
      }
    }
    Check.Expect(std::set<uint16_t>(Slots.begin(), Slots.end()) == mSlotNumbers && Slots.size() == mSlotNumbers.size(),
                 "a Type 9 per slot port, with QEMU's slot numbers 1, 2, 3, 5", std::to_string(Slots.size()) + " Type 9");
    // The auxiliary firmware revision of a whole Get Device ID answer, as the
    // BMC gave it (QEMU's has none; ipmi_sim's is zero).
    uint8_t Major = 0xFF, Minor = 0xFF;
    const std::optional<Bytes> DeviceId =
        OwnBmc ? Machine.Ipmi->DeviceId : Same.Ipmi ? Same.Ipmi->DeviceId : std::nullopt;
    if (DeviceId && DeviceId->size() == 18 && (*DeviceId)[2] == 0) {
      Major = (*DeviceId)[14];
      Minor = (*DeviceId)[15];
    }
    char Release[64];
    std::snprintf(Release, sizeof(Release), "Type 0 with embedded controller release 0x%02X 0x%02X", Major, Minor);
    auto Type0 = std::find_if(Ours.begin(), Ours.end(), [](const smbios::Structure &S) { return S.Type() == 0; });
    Check.Expect(Type0 != Ours.end() && Type0->Bytes.size() > 0x17 && Type0->Bytes[0x16] == Major &&
                     Type0->Bytes[0x17] == Minor,
                 Release);
    // Boards whose FRU the simulator accepts from the machine file itself: the
    // BMC's FRU file must not have changed what the driver reads.
    sim::RunResult Plain = sim::Run(Machine, SimOptions);
    long Boards = std::count_if(Plain.Table.begin(), Plain.Table.end(),
                                [](const sim::SmbiosRecord &Record) { return Record.Data.size() > 0 && Record.Data[0] == 2; });
    Check.Expect(CountOf(3) == 1 && CountOf(2) == Boards, "one Type 3, and a Type 2 per system-board FRU",
                 std::to_string(CountOf(3)) + " / " + std::to_string(CountOf(2)) + " of " + std::to_string(Boards));
    // Types 10 and 41 for devices behind the PCIe-to-PCI bridge (00:13.0) too.
    int BehindBridge = 0;
    for (const auto &Function : RunJson["pci"]["root_bridges"][0]["functions"]) {
      if (Function["bdf"] == "00:13.0") {
        BehindBridge = std::stoi(Function["config"].get<std::string>().substr(0x19 * 2, 2), nullptr, 16);
      }
    }
    bool Type41Behind = std::any_of(Ours.begin(), Ours.end(), [BehindBridge](const smbios::Structure &S) {
      return S.Type() == 41 && S.Bytes.size() > 0x09 && S.Bytes[0x09] == BehindBridge;
    });
    Check.Expect(CountOf(10) > 0 && Type41Behind && CountOf(41) > 1,
                 "Types 10 and 41 for the fixed devices and for those behind the bridge",
                 std::to_string(CountOf(10)) + " Type 10, " + std::to_string(CountOf(41)) + " Type 41");
    if (Machine.Memory) {
      Check.Expect(CountOf(16) > 0 && CountOf(17) > 0 && CountOf(19) > 0 && CountOf(20) > 0,
                   "the memory structures of the injected HOB",
                   std::to_string(CountOf(16)) + " / " + std::to_string(CountOf(17)) + " / " +
                       std::to_string(CountOf(19)) + " / " + std::to_string(CountOf(20)));
    }
    // The driver's structures alone: OVMF describes QEMU's own RAM with Types 16 and 19 of
    // its own, which the ranges of the injected memory HOB overlap.
    smbios::Table OursOnly;
    OursOnly.Structures = Ours;
    std::string Findings;
    for (const smbios::Finding &Found : smbios::Check(OursOnly)) {
      if (OursIndex.count(Found.Handle)) {
        Findings += Found.Message + "; ";
      }
    }
    Check.Expect(Findings.empty(), "the table checker finds no fault in the driver's structures", Findings);
  }

  // Time of the driver's notification, between the probes' first notifications.
  double TscRate = RunJson["tsc_per_second"].get<double>();
  double Notification = (After["entry_tsc"].get<double>() - Before["exit_tsc"].get<double>()) / TscRate;
  std::string Timing;
  if (fs::exists(Dir / "mark.json")) {
    nlohmann::json Mark = nlohmann::json::parse(ReadFile(Dir / "mark.json"));
    double Boot = (Before["entry_tsc"].get<double>() - Mark["tsc"].get<double>()) / TscRate;
    double ToShell = (RunJson["tsc"].get<double>() - Mark["tsc"].get<double>()) / TscRate;
    std::snprintf(Figure, sizeof(Figure),
                  "notification %.2f ms; reset to ReadyToBoot %.0f ms (%.2f%%); reset to the dump application "
                  "%.0f ms (%.2f%%)",
                  Notification * 1e3, Boot * 1e3, 100.0 * Notification / Boot, ToShell * 1e3,
                  100.0 * Notification / ToShell);
    Timing = Figure;
  }
  std::cout << "TIME " << Timing << "\n";
  if (RunJson.contains("kcs_transactions")) {
    // Counted by the KCS driver from its load to the dump application: its
    // own Get Device ID at load, then the driver's notification.
    std::cout << "BMC " << RunJson["kcs_transactions"].get<unsigned>()
              << " KCS transactions from the IPMI driver's load to the dump application (1 of them at load)\n";
  }
  std::snprintf(Figure, sizeof(Figure), "%.1f", Seconds);
  std::cout << "TIME QEMU run " << Figure << " s\n";
  return Check.Failed == 0 ? mExitPass : mExitFail;
}

void Usage() {
  std::cerr << "usage: smbios-qemu-run --firmware DIR [--driver FILE] [--machine FILE] [--bmc extern|sim|openipmi|none] [--no-bmc]\n"
               "                      [--bmc-misbehave MODE] [--bmc-misbehave-after N] [--timeout SECONDS]\n"
               "                      [--keep DIR] [--ovmf-code FILE] [--ovmf-vars FILE] [--qemu PROGRAM]\n"
               "                      [--accel tcg|kvm] [--debug-mask HEX] [--handles firmware|driver]\n";
}

}  // namespace

int main(int Argc, char **Argv) {
  Options Opts;
  for (int I = 1; I < Argc; I++) {
    std::string Arg = Argv[I];
    auto Value = [&]() -> std::string {
      if (I + 1 >= Argc) {
        Usage();
        std::exit(mExitSetup);
      }
      return Argv[++I];
    };
    // The whole value a number in [Min, Max], or a one-line message and the usage.
    auto Number = [&](int Base, unsigned long Min, unsigned long Max) -> unsigned long {
      std::string Text = Value();
      std::string_view Digits = Text;
      if (Base == 16 && (Digits.rfind("0x", 0) == 0 || Digits.rfind("0X", 0) == 0)) {
        Digits.remove_prefix(2);
      }
      unsigned long Parsed = 0;
      auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Parsed, Base);
      if (Digits.empty() || Error != std::errc() || End != Digits.data() + Digits.size() || Parsed < Min ||
          Parsed > Max) {
        std::cerr << "smbios-qemu-run: " << Arg << ": expected a number from " << Min << " to " << Max << ", got \""
                  << Text << "\"\n";
        Usage();
        std::exit(mExitSetup);
      }
      return Parsed;
    };
    if (Arg == "--firmware") {
      Opts.FirmwareDir = Value();
    } else if (Arg == "--driver") {
      Opts.Driver = Value();
    } else if (Arg == "--machine") {
      Opts.Machine = Value();
    } else if (Arg == "--no-bmc") {
      Opts.NoBmc = true;
      Opts.Bmc = Options::BmcKind::None;
    } else if (Arg == "--bmc") {
      std::string Kind = Value();
      if (Kind == "extern") {
        Opts.Bmc = Options::BmcKind::Extern;
      } else if (Kind == "sim") {
        Opts.Bmc = Options::BmcKind::Sim;
      } else if (Kind == "openipmi") {
        Opts.Bmc = Options::BmcKind::OpenIpmi;
      } else if (Kind == "none") {
        Opts.Bmc = Options::BmcKind::None;
        Opts.NoBmc = true;
      } else {
        Usage();
        return mExitSetup;
      }
    } else if (Arg == "--bmc-misbehave") {
      if (!cli::ParseMisbehaviour(Value(), Opts.Misbehave)) {
        Usage();
        return mExitSetup;
      }
    } else if (Arg == "--bmc-misbehave-after") {
      Opts.MisbehaveAfter = static_cast<unsigned>(Number(10, 0, 1000000));
    } else if (Arg == "--handles") {
      Opts.Handles = Value();
      if (Opts.Handles != "firmware" && Opts.Handles != "driver") {
        Usage();
        return mExitSetup;
      }
    } else if (Arg == "--timeout") {
      Opts.TimeoutSeconds = static_cast<int>(Number(10, 1, 3000));
    } else if (Arg == "--keep") {
      Opts.Keep = fs::path(Value());
    } else if (Arg == "--ovmf-code") {
      Opts.OvmfCode = Value();
    } else if (Arg == "--ovmf-vars") {
      Opts.OvmfVars = Value();
    } else if (Arg == "--debug-mask") {
      Opts.DebugMask = static_cast<uint32_t>(Number(16, 0, 0xFFFFFFFFu));
    } else if (Arg == "--qemu") {
      Opts.Qemu = Value();
    } else if (Arg == "--accel") {
      Opts.Accel = Value();
    } else {
      Usage();
      return mExitSetup;
    }
  }
  if (Opts.FirmwareDir.empty()) {
    Usage();
    return mExitSetup;
  }
  try {
    return Run(Opts);
  } catch (const machine::LoadError &Error) {
    std::cerr << Error.what() << "\n";
  } catch (const SetupError &Error) {
    std::cerr << "smbios-qemu-run: " << Error.what() << "\n";
  } catch (const std::exception &Error) {
    std::cerr << "smbios-qemu-run: " << Error.what() << "\n";
  }
  return mExitSetup;
}
