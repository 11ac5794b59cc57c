// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run's set-up: the options, the processes and files, and the
// FAT drive the firmware boots from.
#include "QemuSetup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <thread>

#include "QemuGuest.h"
#include "machine/Machine.h"
#include "sim/Firmware.h"
#include "sim/Run.h"

namespace qemu {

namespace {

constexpr uint8_t mBmcStorageDevice = 0;
constexpr size_t mBmcStorageOffset = 0x2330;
constexpr size_t mFatImageKiB = 32 * 1024;
constexpr size_t mGuestFatImageKiB = 96 * 1024;  // the kernel and the initramfs too
// Types whose structures OVMF makes from QEMU's description and the guest
// run removes: 0-3 and 38.
constexpr uint64_t mGuestRemovedTypes = (1ULL << 0) | (1ULL << 1) | (1ULL << 2) | (1ULL << 3) | (1ULL << 38);

void Usage() {
  std::cerr << "usage: smbios-qemu-run --firmware DIR [--driver FILE] [--machine FILE] [--bmc "
               "extern|sim|openipmi|none] [--no-bmc]\n"
               "                      [--bmc-misbehave MODE] [--bmc-misbehave-after N] [--timeout SECONDS]\n"
               "                      [--keep DIR] [--ovmf-code FILE] [--ovmf-vars FILE] [--qemu PROGRAM]\n"
               "                      [--accel tcg|kvm] [--debug-mask HEX] [--handles firmware|driver] [--profile]\n"
               "                      [--guest linux] [--kernel FILE] [--kcs-port HEX] [--type41-bus-shift N]\n"
               "                      [--expect-fail CHECK]... [--expect-because TEXT]... [--in-flash]\n"
               "                      [--pci fixed|machine]\n";
}

// The command line one option at a time. A missing value or a bad number
// prints the usage and exits.
class Arguments {
 public:
  Arguments(int Argc, char **Argv) : mArgc(Argc), mArgv(Argv) {}
  bool Next() {
    if (++mIndex >= mArgc) {
      return false;
    }
    mArg = mArgv[mIndex];
    return true;
  }
  const std::string &Arg() const { return mArg; }
  std::string Value() {
    if (mIndex + 1 >= mArgc) {
      Usage();
      std::exit(mExitSetup);
    }
    return mArgv[++mIndex];
  }
  // The whole value a number in [Min, Max], or a one-line message and the usage.
  unsigned long Number(int Base, unsigned long Min, unsigned long Max) {
    std::string Text = Value();
    std::string_view Digits = Text;
    if (Base == 16 && (Digits.rfind("0x", 0) == 0 || Digits.rfind("0X", 0) == 0)) {
      Digits.remove_prefix(2);
    }
    unsigned long Parsed = 0;
    auto [End, Error] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Parsed, Base);
    if (Digits.empty() || Error != std::errc() || End != Digits.data() + Digits.size() || Parsed < Min ||
        Parsed > Max) {
      std::cerr << "smbios-qemu-run: " << mArg << ": expected a number from " << Min << " to " << Max << ", got \""
                << Text << "\"\n";
      Usage();
      std::exit(mExitSetup);
    }
    return Parsed;
  }

 private:
  int mArgc;
  char **mArgv;
  int mIndex = 0;
  std::string mArg;
};

bool ParseBmcKind(const std::string &Kind, Options &Opts) {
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
    return false;
  }
  return true;
}

// One option and its value; false for one the harness does not take.
bool ParseOption(Arguments &Args, Options &Opts) {
  const std::string &Arg = Args.Arg();
  if (Arg == "--firmware") {
    Opts.FirmwareDir = Args.Value();
  } else if (Arg == "--driver") {
    Opts.Driver = Args.Value();
  } else if (Arg == "--machine") {
    Opts.Machine = Args.Value();
  } else if (Arg == "--no-bmc") {
    Opts.NoBmc = true;
    Opts.Bmc = Options::BmcKind::None;
  } else if (Arg == "--bmc") {
    return ParseBmcKind(Args.Value(), Opts);
  } else if (Arg == "--bmc-misbehave") {
    return cli::ParseMisbehaviour(Args.Value(), Opts.Misbehave);
  } else if (Arg == "--bmc-misbehave-after") {
    Opts.MisbehaveAfter = static_cast<unsigned>(Args.Number(10, 0, 1000000));
  } else if (Arg == "--handles") {
    Opts.Handles = Args.Value();
    return Opts.Handles == "firmware" || Opts.Handles == "driver";
  } else if (Arg == "--pci") {
    const std::string Kind = Args.Value();
    Opts.PciFromMachine = Kind == "machine";
    return Kind == "machine" || Kind == "fixed";
  } else if (Arg == "--in-flash") {
    Opts.InFlash = true;
  } else if (Arg == "--profile") {
    Opts.Profile = true;
  } else if (Arg == "--timeout") {
    Opts.TimeoutSeconds = static_cast<int>(Args.Number(10, 1, 3000));
  } else if (Arg == "--keep") {
    Opts.Keep = fs::path(Args.Value());
  } else if (Arg == "--ovmf-code") {
    Opts.OvmfCode = Args.Value();
  } else if (Arg == "--ovmf-vars") {
    Opts.OvmfVars = Args.Value();
  } else if (Arg == "--debug-mask") {
    Opts.DebugMask = static_cast<uint32_t>(Args.Number(16, 0, 0xFFFFFFFFu));
  } else if (Arg == "--qemu") {
    Opts.Qemu = Args.Value();
  } else if (Arg == "--accel") {
    Opts.Accel = Args.Value();
  } else if (Arg == "--guest") {
    Opts.LinuxGuest = true;
    return Args.Value() == "linux";
  } else if (Arg == "--kernel") {
    Opts.Kernel = Args.Value();
  } else if (Arg == "--kcs-port") {
    Opts.KcsPort = static_cast<uint16_t>(Args.Number(16, 1, 0xFFFE));
    Opts.KcsPortGiven = true;
  } else if (Arg == "--type41-bus-shift") {
    Opts.Type41BusShift = static_cast<uint8_t>(Args.Number(10, 1, 255));
  } else if (Arg == "--expect-fail") {
    Opts.ExpectFail.push_back(Args.Value());
  } else if (Arg == "--expect-because") {
    Opts.ExpectBecause.push_back(Args.Value());
  } else {
    return false;
  }
  return true;
}

// A set-up step: a process that must succeed within a minute.
void MustRun(const std::vector<std::string> &Args, const fs::path &OutputFile) {
  ProcessResult Result = RunProcess(Args, OutputFile, 60);
  if (Result.TimedOut || Result.ExitStatus != 0) {
    throw SetupError(Args[0] + " failed (" + std::to_string(Result.ExitStatus) + "): " + Result.Output);
  }
}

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

// The driver's debug level mask is the one word in its .data section that
// holds the built value.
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
      if (U32(At) == DEBUG_PRINT_ERROR_LEVEL_DEFAULT) {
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

// ---------------------------------------------------------------- the drive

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

// The drivers in the flash image: the DXE core has loaded them before the Shell.
const char *const mFlashStartup = R"(fs0:
fs0:\SmbiosDump.efi
reset -s
)";

// The guest run: OVMF's own Types 0-3 and 38 out, the dump, then the kernel.
std::string GuestStartup(const Options &Opts) {
  std::string Startup = Opts.InFlash ? mFlashStartup : mStartup;
  const std::string Tail = "fs0:\\SmbiosDump.efi\nreset -s\n";
  Startup.replace(Startup.rfind(Tail), Tail.size(),
                  "fs0:\\SmbiosEdit.efi\nfs0:\\SmbiosDump.efi\n" + GuestShellLine() + "\nreset -s\n");
  return Startup;
}

// The types to remove (64 bits, low byte first), the Type 41 bus shift, 7 reserved bytes.
Bytes EditPatch(const Options &Opts) {
  Bytes Out(16, 0);
  for (int Byte = 0; Byte < 8; Byte++) {
    Out[static_cast<size_t>(Byte)] = static_cast<uint8_t>(mGuestRemovedTypes >> (8 * Byte));
  }
  Out[8] = Opts.Type41BusShift;
  return Out;
}

const char *const mImages[] = {"MemoryHobDxe.efi",      "PcdOverlayDxe.efi", "IpmiKcsDxe.efi", "ReadyToBootProbe.efi",
                               "SmbiosPlatformDxe.efi", "SmbiosDump.efi",    "SmbiosEdit.efi"};

// The images into Dir/stage, the PCD and HOB images patched with the
// machine's values and the driver with the debug mask asked for, and
// startup.nsh beside them.
void StageImages(const Options &Opts, const sim::Config &Machine, const fs::path &Dir) {
  fs::create_directory(Dir / "stage");
  for (const char *Name : mImages) {
    if (std::string(Name) == "SmbiosEdit.efi" && !Opts.LinuxGuest) {
      continue;
    }
    const bool IsDriver = std::string(Name) == "SmbiosPlatformDxe.efi";
    fs::path From = Opts.FirmwareDir / Name;
    if (IsDriver && !Opts.Driver.empty()) {
      From = Opts.Driver;
    } else if (IsDriver && Opts.Profile) {
      From = Opts.FirmwareDir / ("profile-handles-" + (Opts.Handles.empty() ? std::string("firmware") : Opts.Handles)) /
             Name;
    } else if (IsDriver && !Opts.Handles.empty()) {
      From = Opts.FirmwareDir / ("handles-" + Opts.Handles) / Name;
    }
    Bytes Image = ReadFile(From);
    if (std::string(Name) == "PcdOverlayDxe.efi") {
      PatchImage(Image, "SMBPLAT-PCD-BLK", PcdPatch(Machine));
    } else if (IsDriver && Opts.DebugMask != DEBUG_PRINT_ERROR_LEVEL_DEFAULT) {
      PatchDebugMask(Image, Opts.DebugMask);
    } else if (std::string(Name) == "MemoryHobDxe.efi") {
      PatchImage(Image, "SMBPLAT-HOB-BLK", MemoryHobData(Machine));
    } else if (std::string(Name) == "IpmiKcsDxe.efi" && Opts.KcsPort != 0) {
      Bytes Port = {static_cast<uint8_t>(Opts.KcsPort & 0xFF), static_cast<uint8_t>(Opts.KcsPort >> 8), 0, 0};
      PatchImage(Image, "SMBPLAT-KCS-BLK", Port);
    } else if (std::string(Name) == "SmbiosEdit.efi") {
      PatchImage(Image, "SMBPLAT-EDT-BLK", EditPatch(Opts));
    }
    WriteFile(Dir / "stage" / Name, Image.data(), Image.size());
  }
  WriteText(Dir / "stage" / "startup.nsh",
            Opts.LinuxGuest ? GuestStartup(Opts) : std::string(Opts.InFlash ? mFlashStartup : mStartup));
  if (Opts.LinuxGuest) {
    StageGuest(Opts, Machine, Dir / "stage");
  }
}

// ---------------------------------------------------------------- the flash image

// The drivers of the flash image: the file's name, its GUID and depex unless
// its INF gives them, the staged image. The test-support drivers run right
// before the driver (the HOB and PCD data, the first probe) and right after
// it (the second probe), so the driver's ReadyToBoot event is created
// between the probes' events, as with the Driver#### options.
struct FlashDriver {
  const char *Name;
  const char *Guid;  // nullptr: from the INF
  const char *Image;
  const char *Depex;
};
constexpr FlashDriver mFlashDrivers[] = {
    {"SmbiosPlatformDxe", nullptr, "SmbiosPlatformDxe.efi", nullptr},
    {"IpmiKcsDxe", nullptr, "IpmiKcsDxe.efi", nullptr},
    {"MemoryHobDxe", "6f2c5e1a-93b4-4d0e-8a61-2b7f0c3d9e41", "MemoryHobDxe.efi", "BEFORE SmbiosPlatformDxe"},
    {"PcdOverlayDxe", "6f2c5e1a-93b4-4d0e-8a61-2b7f0c3d9e42", "PcdOverlayDxe.efi", "BEFORE SmbiosPlatformDxe"},
    {"ReadyToBootProbeBefore", "6f2c5e1a-93b4-4d0e-8a61-2b7f0c3d9e43", "ReadyToBootProbe.efi",
     "BEFORE SmbiosPlatformDxe"},
    {"ReadyToBootProbeAfter", "6f2c5e1a-93b4-4d0e-8a61-2b7f0c3d9e44", "ReadyToBootProbe.efi",
     "AFTER SmbiosPlatformDxe"},
};

// Dir/code.fd from OvmfCode with the staged drivers in its DXE volume, read
// back (volumes, checksums, the decompressed data, each driver) before QEMU
// boots it. The drivers leave the drive: only the DXE core can load them.
void BuildFlashImage(const Options &Opts, const fs::path &Dir) {
  const fs::path Source = SMBIOS_SOURCE_DIR;
  const fs::path Tool = Source / "tests/qemu/flash_image.py";
  std::vector<std::string> Build = {"python3",
                                    Tool.string(),
                                    "build",
                                    "--ovmf",
                                    Opts.OvmfCode.string(),
                                    "--output",
                                    (Dir / "code.fd").string(),
                                    "--guids",
                                    (Source / "driver/platform/Guids.cpp").string()};
  std::vector<std::string> Check = {"python3", Tool.string(), "check", (Dir / "code.fd").string()};
  for (const FlashDriver &Driver : mFlashDrivers) {
    const std::string Image = (Dir / "stage" / Driver.Image).string();
    if (Driver.Guid == nullptr) {
      const fs::path Inf = Source / "edk2/SmbiosPlatformPkg" / (std::string(Driver.Name) + ".inf");
      Build.insert(Build.end(), {"--inf", Inf.string(), Image});
    } else {
      Build.insert(Build.end(), {"--module", Driver.Name, Driver.Guid, Image, Driver.Depex});
    }
    Check.insert(Check.end(), {"--expect", Driver.Name});
  }
  MustRun(Build, Dir / "flash-build.log");
  ProcessResult Read = RunProcess(Check, Dir / "flash-check.log", 60);
  if (Read.ExitStatus != 0) {
    throw SetupError("the flash image does not read back: " + Read.Output);
  }
  std::istringstream Lines(Read.Output);
  for (std::string Line; std::getline(Lines, Line);) {
    std::cout << "NOTE flash image: " << Line << "\n";
  }
  for (const FlashDriver &Driver : mFlashDrivers) {
    fs::remove(Dir / "stage" / Driver.Image);
  }
}

}  // namespace

bool ParseOptions(int Argc, char **Argv, Options &Opts) {
  Arguments Args(Argc, Argv);
  while (Args.Next()) {
    if (!ParseOption(Args, Opts)) {
      Usage();
      return false;
    }
  }
  if (Opts.FirmwareDir.empty()) {
    Usage();
    return false;
  }
  if (Opts.Profile && !Opts.Driver.empty()) {
    std::cerr << "smbios-qemu-run: --profile boots the build's profiling driver; it takes no --driver\n";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- processes

namespace {

// The first whole line of the output from At on that holds one of Needles;
// At moves past the whole lines read.
std::string FindStopLine(const fs::path &OutputFile, std::streamoff &At, const std::vector<std::string> &Needles) {
  std::ifstream Stream(OutputFile, std::ios::binary);
  Stream.seekg(At);
  for (std::string Line; Stream && std::getline(Stream, Line) && !Stream.eof();) {
    At += static_cast<std::streamoff>(Line.size()) + 1;
    for (const std::string &Needle : Needles) {
      if (Line.find(Needle) != std::string::npos) {
        return Line;
      }
    }
  }
  return "";
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string> &Args, const fs::path &OutputFile, int TimeoutSeconds,
                         const std::vector<std::string> &StopOn) {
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
  std::streamoff Seen = 0;
  for (;;) {
    pid_t Done = waitpid(Child, &Status, WNOHANG);
    if (Done == Child) {
      break;
    }
    if (!StopOn.empty()) {
      Result.StoppedOn = FindStopLine(OutputFile, Seen, StopOn);
    }
    Result.TimedOut = Result.StoppedOn.empty() && std::chrono::steady_clock::now() >= Deadline;
    if (Result.TimedOut || !Result.StoppedOn.empty()) {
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

TemporaryDirectory::TemporaryDirectory() {
  const char *Base = std::getenv("TMPDIR");
  std::string Template = std::string(Base != nullptr && *Base != '\0' ? Base : "/tmp") + "/smbios-qemu-XXXXXX";
  if (mkdtemp(Template.data()) == nullptr) {
    throw SetupError("cannot create a temporary directory");
  }
  mPath = Template;
}

TemporaryDirectory::~TemporaryDirectory() {
  std::error_code Ignored;
  fs::remove_all(mPath, Ignored);
}

// ---------------------------------------------------------------- the run's machine and drive

sim::Config LoadRunMachine(const Options &Opts) {
  sim::Config Machine = Opts.Machine.empty() ? machine::DefaultMachine() : machine::LoadMachineFile(Opts.Machine);
  if (Opts.NoBmc) {
    Machine.Ipmi.reset();
  }
  if (Opts.Bmc == Options::BmcKind::Extern && !Machine.Ipmi) {
    throw SetupError("the machine has no \"ipmi\" section for our BMC to serve");
  }
  return Machine;
}

void PlaceKcs(const sim::Config &Machine, Options &Opts) {
  sim::RunResult Sim = sim::Run(Machine, sim::RunOptions{});
  for (const sim::SmbiosRecord &Record : Sim.Table) {
    const Bytes &D = Record.Data;
    if (D.size() < 0x12 || D[0] != 38) {
      continue;
    }
    uint64_t Base = 0;
    std::memcpy(&Base, &D[0x08], 8);
    if ((Base & 1) == 0) {
      throw SetupError("the simulator's Type 38 names memory, not I/O space");
    }
    if (!Opts.KcsPortGiven) {
      Opts.KcsPort = static_cast<uint16_t>((Base & ~1ULL) | ((D[0x10] >> 4) & 1));
    }
    Opts.KcsIrq = (D[0x10] & 0x08) != 0 ? D[0x11] : 0;
    return;
  }
  if (Machine.Ipmi) {
    throw SetupError("the simulator made no Type 38 for the KCS interface's place");
  }
}

fs::path CodeImage(const Options &Opts, const fs::path &Dir) { return Opts.InFlash ? Dir / "code.fd" : Opts.OvmfCode; }

void PrepareDrive(const Options &Opts, const sim::Config &Machine, const fs::path &Dir) {
  const fs::path Fat = Dir / "fat.img";
  StageImages(Opts, Machine, Dir);
  if (Opts.InFlash) {
    BuildFlashImage(Opts, Dir);
  }
  if (Machine.Ipmi) {
    Bytes Fru = BuildFruFile(*Machine.Ipmi);
    WriteFile(Dir / "fru.bin", Fru.data(), Fru.size());
  }
  fs::copy_file(Opts.OvmfVars, Dir / "vars.fd");
  fs::permissions(Dir / "vars.fd", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  MustRun({"mkfs.fat", "-C", "-F", "16", "-n", "SMBIOSRUN", Fat.string(),
           std::to_string(Opts.LinuxGuest ? mGuestFatImageKiB : mFatImageKiB)},
          Dir / "mkfs.log");
  std::vector<std::string> Copy = {"mcopy", "-i", Fat.string()};
  for (const auto &Entry : fs::directory_iterator(Dir / "stage")) {
    Copy.push_back(Entry.path().string());
  }
  Copy.push_back("::/");
  MustRun(Copy, Dir / "mcopy.log");
}

}  // namespace qemu
