// Reads a live machine into a machine file: PCI from sysfs, the BMC through
// ipmitool, memory from the firmware's own SMBIOS table, PCD from options.
#include "cli/Capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "cli/DumpFile.h"
#include "cli/Signals.h"
#include "driver/inventory/Inventory.h"
#include "driver/memory/Memory.h"
#include "driver/memory/MemoryInfo.h"
#include "driver/platform/Pcd.h"
#include "machine/InputFile.h"
#include "machine/JsonReader.h"
#include "machine/Machine.h"
#include "smbios/Layout.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

namespace cli {

namespace {

constexpr size_t mPciMinimumConfig = 64;
constexpr unsigned mMaxSegment = 0xFFFF;
constexpr unsigned mDimmsPerBoard = 2 * SMBIOS_MEMORY_MAX_DIMMS;  // a board has two nodes
constexpr size_t mMaxBoards = SMBIOS_MEMORY_MAX_NODES / 2;
constexpr uint8_t mHeaderTypeBridge = 1;

// FRU devices the driver reads, the BMC storage it reads the UUID node from.
constexpr uint8_t mFruDevices[] = {FRU_DEVICE_ID_CHASSIS, FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 0,
                                   FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 1, FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 2,
                                   FRU_DEVICE_ID_SYSTEM_BOARD_BASE + 3};
static_assert(std::size(mFruDevices) == 1 + FRU_SYSTEM_BOARD_COUNT);
constexpr unsigned mBmcStorageOffset = IPMI_UUID_NODE_OFFSET;
constexpr unsigned mUuidNodeSize = IPMI_UUID_NODE_SIZE;
constexpr uint8_t mDcmiGroup = IPMI_DCMI_GROUP_ID;
// A response's first byte: the request's network function plus one, LUN 0.
constexpr uint8_t ResponseOf(uint8_t NetFn) { return IPMI_NETFN_LUN(NetFn + 1, 0); }
constexpr unsigned mAssetTagPiece = 16;

std::string HexText(const Bytes &Data) {
  std::string Text;
  char Digits[4];
  for (size_t I = 0; I < Data.size(); I++) {
    std::snprintf(Digits, sizeof(Digits), I == 0 ? "%02X" : " %02X", Data[I]);
    Text += Digits;
  }
  return Text;
}

std::string HexNumber(unsigned Value, int Width) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "0x%0*X", Width, Value);
  return Text;
}

// A file through the tools' one reader; Error says why it was refused.
Bytes ReadBinary(const fs::path &Path, size_t Limit, std::string &Error) {
  try {
    std::string Data = machine::ReadInputFile(Path, Limit);
    Error.clear();
    return Bytes(Data.begin(), Data.end());
  } catch (const machine::LoadError &Refused) {
    Error = Refused.what();
    return {};
  }
}

}  // namespace

bool ParsePciName(const std::string &Text, unsigned &Segment, unsigned &Bus, unsigned &Device, unsigned &Function) {
  const size_t Colon = Text.find(':');
  if (Colon < 4 || Colon > 8 || Text.size() != Colon + 8 || Text[Colon + 3] != ':' || Text[Colon + 6] != '.') {
    return false;
  }
  auto Hex = [&](size_t At, size_t Count, unsigned &Value) {
    Value = 0;
    for (size_t I = At; I < At + Count; I++) {
      const char C = Text[I];
      const int Digit = C >= '0' && C <= '9'   ? C - '0'
                        : C >= 'a' && C <= 'f' ? C - 'a' + 10
                        : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                               : -1;
      if (Digit < 0) {
        return false;
      }
      Value = Value << 4 | static_cast<unsigned>(Digit);
    }
    return true;
  };
  return Hex(0, Colon, Segment) && Hex(Colon + 1, 2, Bus) && Hex(Colon + 4, 2, Device) && Hex(Colon + 7, 1, Function) &&
         Function <= 7;
}

namespace {

// ---------------------------------------------------------------- ipmitool

struct ToolResult {
  int Status = -1;  // exit status; -1: could not run or timed out
  std::string Stdout, Stderr;
};

// Runs a program with a time limit, in its own process group (ended with the
// tool on a signal); Environment is added to the program's environment.
ToolResult RunTool(const std::vector<std::string> &Args, const std::vector<std::string> &Environment,
                   int TimeoutSeconds) {
  ToolResult Result;
  // Built before the fork: the child only calls what is safe after one.
  std::vector<char *> Argv, Envp;
  for (const std::string &Arg : Args) {
    Argv.push_back(const_cast<char *>(Arg.c_str()));
  }
  Argv.push_back(nullptr);
  for (char **Entry = environ; *Entry != nullptr; Entry++) {
    Envp.push_back(*Entry);
  }
  for (const std::string &Entry : Environment) {
    Envp.push_back(const_cast<char *>(Entry.c_str()));
  }
  Envp.push_back(nullptr);
  int Out[2], Err[2];
  if (pipe(Out) != 0) {
    return Result;
  }
  if (pipe(Err) != 0) {
    close(Out[0]);
    close(Out[1]);
    return Result;
  }
  pid_t Child = ForkHelper();
  if (Child < 0) {
    for (int Fd : {Out[0], Out[1], Err[0], Err[1]}) {
      close(Fd);
    }
    return Result;
  }
  if (Child == 0) {
    int In = open("/dev/null", O_RDONLY);
    dup2(In, 0);
    dup2(Out[1], 1);
    dup2(Err[1], 2);
    execvpe(Argv[0], Argv.data(), Envp.data());
    _exit(127);
  }
  close(Out[1]);
  close(Err[1]);
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
  pollfd Fds[2] = {{Out[0], POLLIN, 0}, {Err[0], POLLIN, 0}};
  std::string *Sinks[2] = {&Result.Stdout, &Result.Stderr};
  bool TimedOut = false;
  int Open = 2;
  while (Open > 0) {
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      TimedOut = true;
      break;
    }
    if (poll(Fds, 2, static_cast<int>(Left.count())) < 0) {
      break;
    }
    for (int I = 0; I < 2; I++) {
      if (Fds[I].fd >= 0 && (Fds[I].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char Buffer[4096];
        ssize_t Got = read(Fds[I].fd, Buffer, sizeof(Buffer));
        if (Got > 0) {
          Sinks[I]->append(Buffer, static_cast<size_t>(Got));
        } else {
          close(Fds[I].fd);
          Fds[I].fd = -1;
          Open--;
        }
      }
    }
  }
  if (TimedOut) {
    kill(-Child, SIGKILL);
  }
  for (pollfd &Fd : Fds) {
    if (Fd.fd >= 0) {
      close(Fd.fd);
    }
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  SetHelperGroup(0);
  Result.Status = !TimedOut && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  if (TimedOut) {
    Result.Stderr = "no answer within " + std::to_string(TimeoutSeconds) + " s";
  }
  return Result;
}

class Ipmitool {
 public:
  Ipmitool(const CaptureOptions &Options, const IpmitoolCommandLine &Line, std::vector<std::string> &Warnings)
      : mOptions(Options), mLine(Line), mWarnings(Warnings) {}

  // The response data of a raw request (completion code 0), or nothing.
  std::optional<Bytes> Raw(const Bytes &Request, const std::string &What) {
    std::vector<std::string> Command = {"raw"};
    for (uint8_t Byte : Request) {
      Command.push_back(HexNumber(Byte, 2));
    }
    ToolResult Result = Run(Command);
    if (Result.Status != 0) {
      Warn(What, Result);
      return std::nullopt;
    }
    Bytes Data;
    if (!ParseRawResponse(Result.Stdout, Data)) {
      mWarnings.push_back(What + ": ipmitool printed something other than response bytes; left out");
      return std::nullopt;
    }
    return Data;
  }

  // A whole FRU device as `ipmitool fru read` writes it.
  std::optional<Bytes> Fru(uint8_t Device, const fs::path &Scratch) {
    fs::path File = Scratch / ("fru-" + std::to_string(Device) + ".bin");
    std::string What = "FRU device " + HexNumber(Device, 2);
    const int Slot = RememberTemporary(File.c_str(), false);
    ToolResult Result = Run({"fru", "read", std::to_string(Device), File.string()});
    std::string Error;
    Bytes Image = ReadBinary(File, machine::mMaxFruImage, Error);
    std::error_code Ignored;
    fs::remove(File, Ignored);
    ForgetTemporary(Slot);
    if (Result.Status == 0 && !Error.empty()) {
      mWarnings.push_back(What + ": " + Error + "; left out");
      return std::nullopt;
    }
    if (Result.Status != 0 || Image.empty()) {
      Warn(What, Result);
      return std::nullopt;
    }
    return Image;
  }

 private:
  ToolResult Run(const std::vector<std::string> &Command) {
    std::vector<std::string> Args = {mOptions.Ipmitool};
    Args.insert(Args.end(), mLine.Args.begin(), mLine.Args.end());
    Args.insert(Args.end(), Command.begin(), Command.end());
    return RunTool(Args, mLine.Environment, mOptions.IpmitoolTimeoutSeconds);
  }

  void Warn(const std::string &What, const ToolResult &Result) {
    std::string Reason = Result.Stderr.empty() ? "no answer" : Result.Stderr;
    Reason.erase(std::remove(Reason.begin(), Reason.end(), '\r'), Reason.end());
    std::replace(Reason.begin(), Reason.end(), '\n', ' ');
    while (!Reason.empty() && Reason.back() == ' ') {
      Reason.pop_back();
    }
    mWarnings.push_back(ScrubSecrets(What + ": " + Reason + "; left out", mLine.Secrets));
  }

  const CaptureOptions &mOptions;
  const IpmitoolCommandLine &mLine;
  std::vector<std::string> &mWarnings;
};

// ---------------------------------------------------------------- memory

// A field of a structure by its layout name; 0 when Length does not hold it.
uint64_t Field(const smbios::Structure &S, std::string_view Name) { return smbios::layout::View(S).Get(Name); }
std::string Text(const smbios::Structure &S, std::string_view Name) {
  return S.String(static_cast<uint8_t>(Field(S, Name)));
}

// A Type 19 or Type 20 range in bytes, as the layout reads it (kB or extended fields).
std::optional<std::pair<uint64_t, uint64_t>> RangeBytes(const smbios::Structure &S) {
  auto Range = smbios::layout::RangeOf(smbios::layout::View(S));
  if (!Range) {
    return std::nullopt;
  }
  return std::make_pair(Range->First, Range->Last);
}

// A range as the HOB holds it, in MB; one that ends before it starts, or
// lies beyond what 32-bit MB fields hold, is left out with a warning.
std::optional<Json> RangeJson(std::pair<uint64_t, uint64_t> Range, const smbios::Structure &S,
                              std::vector<std::string> &Warnings) {
  const uint64_t Size = Range.second - Range.first + 1;
  if (Range.second < Range.first || (Range.first >> 20) > 0xFFFFFFFFu || (Size >> 20) > 0xFFFFFFFFu) {
    char Text[160];
    std::snprintf(Text, sizeof(Text),
                  "memory: Type %u handle 0x%04X: the range 0x%llX to 0x%llX cannot be mapped; left out", S.Type(),
                  S.Handle(), static_cast<unsigned long long>(Range.first),
                  static_cast<unsigned long long>(Range.second));
    Warnings.push_back(Text);
    return std::nullopt;
  }
  Json Out;
  Out["base_mb"] = Range.first >> 20;
  Out["size_mb"] = Size >> 20;
  return Out;
}

// The JEDEC id of a module maker as the driver names makers, or a "0x..." id as given.
uint16_t ManufacturerId(const std::string &Name) {
  std::string Lower = Name;
  std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return std::tolower(C); });
  for (const JEDEC_MANUFACTURER &Maker : mJedecManufacturers) {
    std::string Known = Maker.Name;
    std::transform(Known.begin(), Known.end(), Known.begin(), [](unsigned char C) { return std::tolower(C); });
    if (Lower.find(Known) != std::string::npos) {
      return Maker.Id;
    }
  }
  if (Lower.rfind("0x", 0) == 0) {
    try {
      return static_cast<uint16_t>(std::stoul(Lower.substr(2), nullptr, 16));
    } catch (const std::exception &) {
    }
  }
  return 0;
}

// Size in GB of a Type 17, at most what the HOB's byte holds.
unsigned DimmSizeGb(const smbios::Structure &S) {
  const uint64_t Bytes = smbios::layout::DeviceBytes(smbios::layout::View(S)).value_or(0);
  return static_cast<unsigned>(std::min<uint64_t>(Bytes >> 30, UINT8_MAX));
}

struct DimmPlace {
  unsigned Half = 0;  // the board's first (0) or second (1) node
  unsigned Index = 0;
};

// Where a Type 17 sits: the driver's slot names (DimmLocationOf), or else its
// position among the array's devices.
std::optional<DimmPlace> PlaceOf(const smbios::Structure &S, unsigned Position) {
  const std::string Locator = Text(S, "Device Locator");
  for (uint8_t Half = 0; Half < 2; Half++) {  // a board's two nodes name their slots apart
    for (uint16_t Index = 0; Index < SMBIOS_MEMORY_MAX_DIMMS; Index++) {
      DIMM_LOCATION Names{};
      if (DimmLocationOf(Half, Index, &Names) && Locator == Names.DeviceLocator) {
        return DimmPlace{Half, Index};
      }
    }
  }
  if (Position >= mDimmsPerBoard) {
    return std::nullopt;
  }
  return DimmPlace{Position / SMBIOS_MEMORY_MAX_DIMMS, Position % SMBIOS_MEMORY_MAX_DIMMS};
}

}  // namespace

bool SplitArguments(const std::string &Text, std::vector<std::string> &Args, std::string &Error) {
  Args.clear();
  std::string Word;
  bool InWord = false;
  for (size_t At = 0; At < Text.size(); At++) {
    const char C = Text[At];
    if (C == ' ' || C == '\t' || C == '\n') {
      if (InWord) {
        Args.push_back(Word);
        Word.clear();
        InWord = false;
      }
      continue;
    }
    InWord = true;
    if (C == '\'') {
      const size_t End = Text.find('\'', At + 1);
      if (End == std::string::npos) {
        Error = "a ' without its closing '";
        return false;
      }
      Word.append(Text, At + 1, End - At - 1);
      At = End;
    } else if (C == '"') {
      size_t End = At + 1;
      for (; End < Text.size() && Text[End] != '"'; End++) {
        // Inside double quotes a backslash escapes only what the shell lets it escape.
        if (Text[End] == '\\' && End + 1 < Text.size() &&
            std::string("\"\\$`").find(Text[End + 1]) != std::string::npos) {
          End++;
        } else if (Text[End] == '\\' && End + 1 < Text.size() && Text[End + 1] == '\n') {
          End++;
          continue;
        }
        Word.push_back(Text[End]);
      }
      if (End >= Text.size()) {
        Error = "a \" without its closing \"";
        return false;
      }
      At = End;
    } else if (C == '\\') {
      if (At + 1 >= Text.size()) {
        Error = "a \\ at the end";
        return false;
      }
      At++;
      if (Text[At] != '\n') {
        Word.push_back(Text[At]);
      }
    } else {
      Word.push_back(C);
    }
  }
  if (InWord) {
    Args.push_back(Word);
  }
  return true;
}

namespace {

// ipmitool's options that take a value (its getopt string), and the secret ones among them.
constexpr const char *mValueOptions = "dIHpUfzSDeCkyLAPmbtBTloONR";
constexpr const char *mSecretOptions = "Pky";
constexpr const char *mPromptOptions = "aY";

// Walks the options before the first word that is not one: Visit(Index, Letter, Value, Glued)
// for each option letter (Value empty for a flag).
template <typename VisitFn>
void WalkOptions(const std::vector<std::string> &Args, VisitFn Visit) {
  for (size_t I = 0; I < Args.size(); I++) {
    const std::string &Arg = Args[I];
    if (Arg.size() < 2 || Arg[0] != '-' || Arg == "--") {
      continue;
    }
    for (size_t At = 1; At < Arg.size(); At++) {
      const char Letter = Arg[At];
      if (std::strchr(mValueOptions, Letter) == nullptr) {
        Visit(I, Letter, std::string(), false);
        continue;
      }
      if (At + 1 < Arg.size()) {
        Visit(I, Letter, Arg.substr(At + 1), true);
      } else if (I + 1 < Args.size()) {
        Visit(I, Letter, Args[I + 1], false);
        I++;
      }
      break;
    }
  }
}

}  // namespace

std::vector<std::string> SecretsOf(const std::vector<std::string> &Args) {
  std::vector<std::string> Secrets;
  WalkOptions(Args, [&](size_t, char Letter, const std::string &Value, bool) {
    if (std::strchr(mSecretOptions, Letter) != nullptr && !Value.empty()) {
      Secrets.push_back(Value);
    }
  });
  return Secrets;
}

std::string ScrubSecrets(std::string Text, const std::vector<std::string> &Secrets) {
  // The longest first, so that a secret inside another is not half masked.
  std::vector<std::string> Sorted = Secrets;
  std::sort(Sorted.begin(), Sorted.end(),
            [](const std::string &A, const std::string &B) { return A.size() > B.size(); });
  for (const std::string &Secret : Sorted) {
    for (size_t At = Secret.empty() ? std::string::npos : Text.find(Secret); At != std::string::npos;
         At = Text.find(Secret, At)) {
      Text.replace(At, Secret.size(), "***");
      At += 3;
    }
  }
  return Text;
}

bool PrepareIpmitool(const std::string &Text, IpmitoolCommandLine &Line, std::string &Error) {
  std::vector<std::string> Args;
  if (!SplitArguments(Text, Args, Error)) {
    Error = "--ipmitool-args: " + Error;
    return false;
  }
  Line = {};
  Line.Secrets = SecretsOf(Args);
  std::string Prompt;
  WalkOptions(Args, [&](size_t, char Letter, const std::string &Value, bool) {
    if (Value.empty() && std::strchr(mPromptOptions, Letter) != nullptr) {
      Prompt = std::string("-") + Letter;
    }
  });
  if (!Prompt.empty()) {
    Error = "--ipmitool-args: " + Prompt +
            " (prompt on the terminal) cannot work: ipmitool runs without one; give the password with -E "
            "(IPMI_PASSWORD) or -f FILE, the Kg key with -K (IPMI_KGKEY)";
    return false;
  }
  // The password and Kg key go to ipmitool in its environment (-E, -K), off its command line.
  std::vector<bool> Drop(Args.size(), false);
  std::vector<std::pair<size_t, std::string>> Replace;
  WalkOptions(Args, [&](size_t I, char Letter, const std::string &Value, bool Glued) {
    if ((Letter != 'P' && Letter != 'k') || Args[I].size() != (Glued ? 2 + Value.size() : 2)) {
      return;  // only a -P or -k standing alone (with its value glued or next)
    }
    Line.Environment.push_back((Letter == 'P' ? "IPMI_PASSWORD=" : "IPMI_KGKEY=") + Value);
    Replace.emplace_back(I, Letter == 'P' ? "-E" : "-K");
    if (!Glued) {
      Drop[I + 1] = true;
    }
  });
  for (const auto &[I, Flag] : Replace) {
    Args[I] = Flag;
  }
  for (size_t I = 0; I < Args.size(); I++) {
    if (!Drop[I]) {
      Line.Args.push_back(Args[I]);
    }
  }
  return true;
}

std::string DescribeArguments(const std::vector<std::string> &Args) {
  std::vector<std::string> Shown = Args;
  WalkOptions(Args, [&](size_t I, char Letter, const std::string &Value, bool Glued) {
    if (std::strchr(mSecretOptions, Letter) != nullptr && !Value.empty()) {
      if (Glued) {
        Shown[I] = Args[I].substr(0, Args[I].size() - Value.size()) + "***";
      } else {
        Shown[I + 1] = "***";
      }
    }
  });
  std::string Text;
  for (const std::string &Arg : Shown) {
    const bool Plain = !Arg.empty() && Arg.find_first_of(" \t\n'\"\\") == std::string::npos;
    Text += (Text.empty() ? "" : " ") + (Plain ? Arg : "'" + Arg + "'");
  }
  return Text;
}

bool ParseRawResponse(const std::string &Text, std::vector<uint8_t> &Data) {
  Data.clear();
  size_t At = 0;
  auto Digit = [](char C) {
    return C >= '0' && C <= '9'   ? C - '0'
           : C >= 'a' && C <= 'f' ? C - 'a' + 10
           : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                  : -1;
  };
  while (At < Text.size()) {
    const char C = Text[At];
    if (C == ' ' || C == '\n' || C == '\r' || C == '\t') {
      At++;
      continue;
    }
    const bool Pair = At + 1 < Text.size() && Digit(Text[At]) >= 0 && Digit(Text[At + 1]) >= 0 &&
                      (At + 2 == Text.size() || std::strchr(" \n\r\t", Text[At + 2]) != nullptr);
    if (!Pair) {
      return false;
    }
    Data.push_back(static_cast<uint8_t>(Digit(Text[At]) << 4 | Digit(Text[At + 1])));
    At += 2;
  }
  return true;
}

smbios::Table ReadSmbiosFile(const fs::path &Path, std::string &Error, std::vector<std::string> &Warnings) {
  Bytes Data;
  smbios::Table Table;
  try {
    Data = ReadDumpFile(Path);
  } catch (const machine::LoadError &Refused) {
    Error = Refused.what();
    return Table;
  }
  Error.clear();
  // Read as decode reads it: a fault in the table is a warning, the structures before it kept.
  smbios::Dump Dump;
  std::string DumpError;
  if (smbios::ReadDump(Data, Dump, DumpError)) {
    for (const std::string &Warning : Dump.Warnings) {
      Warnings.push_back(Path.string() + ": warning: " + Warning);
    }
    return std::move(Dump.Tbl);
  }
  std::string SplitError;
  const bool Whole = smbios::SplitStructures(Data, Table.Structures, SplitError);
  if (Table.Structures.empty()) {
    Error = Path.string() + ": neither a dump (" + DumpError + ") nor a table (" +
            (SplitError.empty() ? "no structure" : SplitError) + ")";
  } else if (!Whole) {
    Warnings.push_back(Path.string() + ": warning: " + SplitError);
  }
  return Table;
}

Json CapturePci(const fs::path &Sysfs, std::vector<std::string> &Warnings) {
  struct Found {
    unsigned Segment = 0, Bus = 0, Device = 0, Function = 0;
    Bytes Config;
  };
  std::vector<Found> Functions;
  fs::path Devices = Sysfs / "bus" / "pci" / "devices";
  std::error_code Error;
  fs::directory_iterator Entries(Devices, Error);
  if (Error) {
    Warnings.push_back("pci: " + Devices.string() + " cannot be read (" + Error.message() + "); left out");
    return nullptr;
  }
  std::set<unsigned> Unmapped;
  for (const fs::directory_entry &Entry : Entries) {
    std::string Text = Entry.path().filename().string();
    Found F;
    if (!ParsePciName(Text, F.Segment, F.Bus, F.Device, F.Function)) {
      continue;
    }
    // A domain above 0xFFFF (a VMD controller's) is no PCI segment a root bridge can name.
    if (F.Segment > mMaxSegment) {
      if (Unmapped.insert(F.Segment).second) {
        Warnings.push_back("pci: domain " + HexNumber(F.Segment, 4) +
                           " is above 0xFFFF (a VMD controller's), no PCI segment; its functions are left out");
      }
      continue;
    }
    std::string Error;
    F.Config = ReadBinary(Entry.path() / "config", machine::mMaxPciConfig, Error);
    if (!Error.empty() || F.Config.size() < mPciMinimumConfig) {
      Warnings.push_back("pci: " + Text + ": configuration space cannot be read" +
                         (Error.empty() ? std::string(" whole") : " (" + Error + ")") + "; left out");
      continue;
    }
    Functions.push_back(std::move(F));
  }
  std::sort(Functions.begin(), Functions.end(), [](const Found &A, const Found &B) {
    return std::tie(A.Segment, A.Bus, A.Device, A.Function) < std::tie(B.Segment, B.Bus, B.Device, B.Function);
  });
  if (Functions.empty()) {
    Warnings.push_back("pci: no function under " + Devices.string() + "; left out");
    return nullptr;
  }

  Json Bridges = Json::array();
  for (size_t Begin = 0; Begin < Functions.size();) {
    size_t End = Begin;
    while (End < Functions.size() && Functions[End].Segment == Functions[Begin].Segment) {
      End++;
    }
    // A root bus is a bus in use that no bridge of the segment leads to; it
    // decodes up to the highest bus below it before the next root bus.
    std::set<unsigned> Behind, Used;
    for (size_t I = Begin; I < End; I++) {
      const Found &F = Functions[I];
      Used.insert(F.Bus);
      if ((F.Config[0x0E] & 0x7F) == mHeaderTypeBridge) {
        for (unsigned Bus = F.Config[0x19]; Bus != 0 && Bus <= F.Config[0x1A]; Bus++) {
          Behind.insert(Bus);
        }
      }
    }
    std::vector<unsigned> Roots;
    for (unsigned Bus : Used) {
      if (!Behind.count(Bus)) {
        Roots.push_back(Bus);
      }
    }
    Json Ranges = Json::array();
    for (size_t R = 0; R < Roots.size(); R++) {
      unsigned Limit = R + 1 < Roots.size() ? Roots[R + 1] - 1 : 255;
      unsigned Last = Roots[R];
      for (size_t I = Begin; I < End; I++) {
        const Found &F = Functions[I];
        if (F.Bus < Roots[R] || F.Bus > Limit) {
          continue;
        }
        Last = std::max(Last, F.Bus);
        if ((F.Config[0x0E] & 0x7F) == mHeaderTypeBridge) {
          Last = std::max(Last, std::min<unsigned>(F.Config[0x1A], Limit));
        }
      }
      Ranges.push_back(Json::array({Roots[R], Last}));
    }
    Json Bridge;
    Bridge["segment"] = Functions[Begin].Segment;
    Bridge["bus_ranges"] = Ranges;
    Json List = Json::array();
    for (size_t I = Begin; I < End; I++) {
      char Bdf[16];
      std::snprintf(Bdf, sizeof(Bdf), "%02x:%02x.%x", Functions[I].Bus, Functions[I].Device, Functions[I].Function);
      Json Function;
      Function["bdf"] = Bdf;
      Function["config"] = HexText(Functions[I].Config);
      List.push_back(Function);
    }
    Bridge["functions"] = List;
    Bridges.push_back(Bridge);
    Begin = End;
  }
  Json Pci;
  Pci["root_bridges"] = Bridges;
  return Pci;
}

Json CaptureIpmi(const CaptureOptions &Options, std::vector<std::string> &Warnings) {
  IpmitoolCommandLine Line;
  std::string Error;
  if (!PrepareIpmitool(Options.IpmitoolArgs, Line, Error)) {
    throw std::invalid_argument(Error);
  }
  Ipmitool Tool(Options, Line, Warnings);
  Json Ipmi = Json::object();
  size_t WarningsBefore = Warnings.size();

  // Get Device ID: the whole response as the IPMI protocol hands it over.
  std::optional<Bytes> DeviceId = Tool.Raw({IPMI_NETFN_APP, IPMI_APP_GET_DEVICE_ID}, "Get Device ID");
  if (!DeviceId) {
    // No BMC answers at all: nothing else will either.
    std::string Reason = Warnings.size() > WarningsBefore ? Warnings.back() : std::string("no answer");
    if (Reason.size() > 10 && Reason.compare(Reason.size() - 10, 10, "; left out") == 0) {
      Reason.erase(Reason.size() - 10);
    }
    Warnings.resize(WarningsBefore);
    std::vector<std::string> Given;
    SplitArguments(Options.IpmitoolArgs, Given, Error);
    std::string Through = "ipmitool" + (Given.empty() ? std::string() : " " + DescribeArguments(Given));
    Warnings.push_back(
        ScrubSecrets("ipmi: no BMC answers through " + Through + " (" + Reason + "); left out", Line.Secrets));
    return nullptr;
  }

  // ipmitool writes each FRU image to a file: in a folder of our own under $TMPDIR.
  const char *Temp = std::getenv("TMPDIR");
  std::string Scratch = std::string(Temp != nullptr && *Temp != '\0' ? Temp : "/tmp") + "/smbios-capture-XXXXXX";
  Json Fru = Json::object();
  if (mkdtemp(Scratch.data()) != nullptr) {
    const int ScratchSlot = RememberTemporary(Scratch.c_str(), true);
    for (uint8_t Device : mFruDevices) {
      if (std::optional<Bytes> Image = Tool.Fru(Device, Scratch)) {
        Fru[Device == FRU_DEVICE_ID_CHASSIS ? std::to_string(Device) : HexNumber(Device, 2)] = HexText(*Image);
      }
    }
    std::error_code Ignored;
    fs::remove_all(Scratch, Ignored);
    ForgetTemporary(ScratchSlot);
  } else {
    Warnings.push_back("ipmi: no scratch directory for the FRU images; FRU left out");
  }
  if (!Fru.empty()) {
    Ipmi["fru"] = Fru;
  }
  Bytes Response = {ResponseOf(IPMI_NETFN_APP), IPMI_APP_GET_DEVICE_ID, IPMI_COMPLETION_CODE_NORMAL};
  Response.insert(Response.end(), DeviceId->begin(), DeviceId->end());
  Ipmi["device_id"] = HexText(Response);

  // The UUID node: Read FRU Data of the BMC's storage device, where the driver reads it.
  std::optional<Bytes> Node = Tool.Raw(
      {IPMI_NETFN_STORAGE, IPMI_STORAGE_READ_FRU_DATA, IPMI_UUID_NODE_DEVICE,
       static_cast<uint8_t>(mBmcStorageOffset & 0xFF), static_cast<uint8_t>(mBmcStorageOffset >> 8), mUuidNodeSize},
      "UUID node (FRU device " + std::to_string(IPMI_UUID_NODE_DEVICE) + " at " + HexNumber(mBmcStorageOffset, 4) +
          ")");
  if (Node && Node->size() == mUuidNodeSize + 1 && (*Node)[0] == mUuidNodeSize) {
    Ipmi["uuid_node"] = HexText(Bytes(Node->begin() + 1, Node->end()));
  } else if (Node) {
    Warnings.push_back("UUID node: the BMC delivered " + std::to_string(Node->size() - (Node->empty() ? 0 : 1)) +
                       " bytes, not 6; left out");
  }

  // The OEM UUID byte request, to the maker the device id names.
  uint8_t Iana[3] = {DeviceId->size() >= 9 ? (*DeviceId)[6] : uint8_t{0},
                     DeviceId->size() >= 9 ? (*DeviceId)[7] : uint8_t{0},
                     DeviceId->size() >= 9 ? (*DeviceId)[8] : uint8_t{0}};
  if (std::optional<Bytes> Oem =
          Tool.Raw({IPMI_NETFN_OEM_GROUP, IPMI_OEM_UUID_BYTE, Iana[0], Iana[1], Iana[2], IPMI_OEM_UUID_BYTE_SELECTOR},
                   "OEM UUID byte request")) {
    Bytes Whole = {ResponseOf(IPMI_NETFN_OEM_GROUP), IPMI_OEM_UUID_BYTE, IPMI_COMPLETION_CODE_NORMAL};
    Whole.insert(Whole.end(), Oem->begin(), Oem->end());
    Ipmi["oem_uuid"] = HexText(Whole);
  }

  // DCMI Get Asset Tag in pieces of 16 up to the total it reports.
  if (std::optional<Bytes> First =
          Tool.Raw({IPMI_NETFN_GROUP, IPMI_DCMI_GET_ASSET_TAG, mDcmiGroup, 0x00, mAssetTagPiece}, "DCMI asset tag")) {
    if (First->size() >= 2 && (*First)[0] == mDcmiGroup) {
      unsigned Total = (*First)[1];
      Bytes Tag(First->begin() + 2, First->end());
      while (Tag.size() < Total) {
        uint8_t Count = static_cast<uint8_t>(std::min<size_t>(mAssetTagPiece, Total - Tag.size()));
        std::optional<Bytes> Piece =
            Tool.Raw({IPMI_NETFN_GROUP, IPMI_DCMI_GET_ASSET_TAG, mDcmiGroup, static_cast<uint8_t>(Tag.size()), Count},
                     "DCMI asset tag");
        if (!Piece || Piece->size() <= 2) {
          break;
        }
        Tag.insert(Tag.end(), Piece->begin() + 2, Piece->end());
      }
      Tag.resize(std::min<size_t>(Tag.size(), Total));
      Json AssetTag;
      AssetTag["hex"] = HexText(Tag);
      if (Tag.size() != Total) {
        AssetTag["total"] = Total;
      }
      Ipmi["asset_tag"] = AssetTag;
    } else {
      Warnings.push_back("DCMI asset tag: an answer without the DCMI group; left out");
    }
  }
  return Ipmi;
}

Json CaptureMemory(const smbios::Table &Table, std::vector<std::string> &Warnings) {
  std::map<uint16_t, const smbios::Structure *> ByHandle;
  std::vector<const smbios::Structure *> Arrays;
  for (const smbios::Structure &S : Table.Structures) {
    ByHandle.emplace(S.Handle(), &S);
    // System memory arrays only; cache or video memory is not the HOB's.
    if (S.Type() == 16 && Field(S, "Use") == MEMORY_ARRAY_USE_SYSTEM_MEMORY) {
      Arrays.push_back(&S);
    }
  }
  if (Arrays.empty()) {
    Warnings.push_back("memory: the SMBIOS table has no system memory array (Type 16); left out");
    return nullptr;
  }
  if (Arrays.size() > mMaxBoards) {
    Warnings.push_back("memory: " + std::to_string(Arrays.size()) + " memory arrays, only the first " +
                       std::to_string(mMaxBoards) + " are kept");
    Arrays.resize(mMaxBoards);
  }

  Json Nodes = Json::array();
  for (size_t Board = 0; Board < Arrays.size(); Board++) {
    const smbios::Structure &Array = *Arrays[Board];
    struct NodeParts {
      Json Dimms = Json::array();
      Json Ranges = Json::array();
      unsigned ConfiguredSpeed = 0;
      bool Used = false;
    } Parts[2];
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, unsigned>> DimmRanges;  // range, node half

    // Part numbers of the modules that show their size: a module shown as empty
    // takes the size of another one with its part number.
    std::map<std::string, unsigned> SizeByPart;
    for (const smbios::Structure &S : Table.Structures) {
      if (S.Type() == 17 && Field(S, "Physical Memory Array Handle") == Array.Handle() && DimmSizeGb(S) != 0) {
        SizeByPart.emplace(Text(S, "Part Number"), DimmSizeGb(S));
      }
    }
    unsigned Position = 0;
    for (const smbios::Structure &S : Table.Structures) {
      if (S.Type() != 17 || Field(S, "Physical Memory Array Handle") != Array.Handle()) {
        continue;
      }
      std::optional<DimmPlace> Place = PlaceOf(S, Position++);
      if (!Place) {
        Warnings.push_back("memory: array " + std::to_string(Board) + " has more than " +
                           std::to_string(mDimmsPerBoard) + " devices; the rest is left out");
        break;
      }
      NodeParts &Node = Parts[Place->Half];
      // Names and positions together can put more modules on a node than it has slots.
      if (Node.Dimms.size() >= SMBIOS_MEMORY_MAX_DIMMS) {
        Warnings.push_back("memory: array " + std::to_string(Board) + " node " + std::to_string(Place->Half) +
                           ": more than " + std::to_string(SMBIOS_MEMORY_MAX_DIMMS) + " devices; handle " +
                           HexNumber(S.Handle(), 4) + " is left out");
        continue;
      }
      Node.Used = true;
      unsigned SizeGb = DimmSizeGb(S);
      std::string Manufacturer = Text(S, "Manufacturer");
      std::string PartNumber = Text(S, "Part Number").substr(0, SMBIOS_MEMORY_PART_NUMBER_SIZE);
      bool Installed = SizeGb != 0;
      uint8_t Flags = SMBIOS_MEMORY_DIMM_IN_USE;
      if (Installed) {
        Flags |= SMBIOS_MEMORY_DIMM_INSTALLED;
      } else if (!Manufacturer.empty()) {
        // A module that names its maker but shows no size is installed and reported empty.
        Flags |= SMBIOS_MEMORY_DIMM_INSTALLED | SMBIOS_MEMORY_DIMM_REPORTED_EMPTY;
        auto Known = SizeByPart.find(Text(S, "Part Number"));
        SizeGb = Known != SizeByPart.end() ? Known->second : 1;
      }
      Json Dimm;
      Dimm["dimm_index"] = Place->Index;
      Dimm["flags"] = HexNumber(Flags, 2);
      const uint64_t Total = Field(S, "Total Width"), Data = Field(S, "Data Width");
      Dimm["total_width"] = Installed && Total != MEMORY_WIDTH_UNKNOWN ? std::min<uint64_t>(Total, UINT8_MAX) : 0;
      Dimm["data_width"] = Installed && Data != MEMORY_WIDTH_UNKNOWN ? std::min<uint64_t>(Data, UINT8_MAX) : 0;
      Dimm["size_gb"] = SizeGb;
      Dimm["speed"] = Field(S, "Speed");
      Dimm["manufacturer_id"] = HexNumber(ManufacturerId(Manufacturer), 4);
      Dimm["attributes"] = Field(S, "Attributes");
      const uint64_t Detail = Field(S, "Type Detail");
      Dimm["module_type"] = (Detail & MEMORY_TYPE_DETAIL_REGISTERED)   ? SPD_MODULE_TYPE_RDIMM
                            : (Detail & MEMORY_TYPE_DETAIL_UNBUFFERED) ? SPD_MODULE_TYPE_UDIMM
                                                                       : 0;
      Dimm["part_number"] = PartNumber;
      Dimm["dram_type"] = HexNumber(Field(S, "Memory Type") == MEMORY_TYPE_DDR3 ? SPD_DRAM_TYPE_DDR3 : 0, 2);
      Json Ranges = Json::array();
      for (const smbios::Structure &M : Table.Structures) {
        if (M.Type() == 20 && Field(M, "Memory Device Handle") == S.Handle() &&
            Ranges.size() < SMBIOS_MEMORY_MAX_DIMM_RANGES) {
          std::optional<std::pair<uint64_t, uint64_t>> Range = RangeBytes(M);
          if (std::optional<Json> Mapped = Range ? RangeJson(*Range, M, Warnings) : std::nullopt) {
            Ranges.push_back(*Mapped);
            DimmRanges.push_back({*Range, Place->Half});
          }
        }
      }
      Dimm["ranges"] = Ranges;
      if (Installed && Node.ConfiguredSpeed == 0) {
        Node.ConfiguredSpeed = static_cast<unsigned>(Field(S, "Configured Memory Speed"));
      }
      Node.Dimms.push_back(Dimm);
    }

    // Type 19 of this array: to the node whose modules it maps, else the first.
    for (const smbios::Structure &S : Table.Structures) {
      if (S.Type() != 19 || Field(S, "Memory Array Handle") != Array.Handle()) {
        continue;
      }
      std::optional<std::pair<uint64_t, uint64_t>> Found = RangeBytes(S);
      std::optional<Json> Mapped = Found ? RangeJson(*Found, S, Warnings) : std::nullopt;
      if (!Mapped) {
        continue;
      }
      const std::pair<uint64_t, uint64_t> Range = *Found;
      unsigned Half = 0;
      for (const auto &[Mapped, Owner] : DimmRanges) {
        if (Mapped.first >= Range.first && Mapped.second <= Range.second) {
          Half = Owner;
          break;
        }
      }
      if (Parts[Half].Ranges.size() >= SMBIOS_MEMORY_MAX_NODE_RANGES) {
        Warnings.push_back("memory: more than " + std::to_string(SMBIOS_MEMORY_MAX_NODE_RANGES) +
                           " ranges for one node; the rest is left out");
        continue;
      }
      Parts[Half].Ranges.push_back(*Mapped);
      Parts[Half].Used = true;
    }

    // The second node is present when the array counts its slots.
    bool SecondPresent = Field(Array, "Number of Memory Devices") >= mDimmsPerBoard;
    for (unsigned Half = 0; Half < 2; Half++) {
      if (Half == 1 && !Parts[1].Used && !SecondPresent) {
        continue;
      }
      Json Node;
      Node["node_id"] = 2 * Board + Half;
      Node["flags"] = HexNumber(Half == 0 || SecondPresent ? SMBIOS_MEMORY_NODE_IN_USE | SMBIOS_MEMORY_NODE_PRESENT
                                                           : SMBIOS_MEMORY_NODE_IN_USE,
                                2);
      Node["configured_speed"] = Parts[Half].ConfiguredSpeed;
      Node["ranges"] = Parts[Half].Ranges;
      Node["dimms"] = Parts[Half].Dimms;
      Nodes.push_back(Node);
    }
  }
  Json Memory;
  Memory["nodes"] = Nodes;
  return Memory;
}

CaptureResult Capture(const CaptureOptions &Options) {
  CaptureResult Result;
  Json &Machine = Result.Machine;
  Machine = Json::object();
  Machine["schema"] = machine::mMachineSchema;

  Json Pcd;
  Pcd[std::to_string(PCD_TOKEN_MEMORY_SOCKET_LIST)] = "0x76543210";
  Pcd[std::to_string(PCD_TOKEN_MSB_POSITION_MASK)] = 0;
  Pcd[std::to_string(PCD_TOKEN_MEMORY_NODE_REPORT)] = true;
  Pcd[std::to_string(PCD_TOKEN_OEM_UUID_BYTE)] = false;
  for (const auto &[Token, Value] : Options.Pcd) {
    Pcd[Token] = Value;
  }
  Machine["pcd"] = Pcd;

  if (!Options.NoIpmi) {
    Json Ipmi = CaptureIpmi(Options, Result.Warnings);
    if (!Ipmi.is_null()) {
      Machine["ipmi"] = Ipmi;
    }
  }

  Json Pci = CapturePci(Options.Sysfs, Result.Warnings);
  if (!Pci.is_null()) {
    Machine["pci"] = Pci;
  }

  fs::path TablePath = Options.Smbios ? *Options.Smbios : Options.Sysfs / "firmware" / "dmi" / "tables" / "DMI";
  std::string Error;
  smbios::Table Table = ReadSmbiosFile(TablePath, Error, Result.ReadWarnings);
  if (!Error.empty() && Options.Smbios) {
    throw std::invalid_argument("--smbios: " + Error);  // named by the user: no table is no capture
  }
  if (!Error.empty()) {
    Result.Warnings.push_back("memory: " + Error + "; left out");
  } else {
    Json Memory = CaptureMemory(Table, Result.Warnings);
    if (!Memory.is_null()) {
      Machine["memory"] = Memory;
    }
  }
  return Result;
}

}  // namespace cli
