// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run --guest linux: the initramfs, the guest's script, and the
// comparisons of what the guest reported.
#include "QemuGuest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "cli/OpenIpmiSim.h"

namespace qemu {

const char *const mGuestKernelName = "vmlinuz.efi";

namespace {

constexpr const char *mInitrdName = "initrd.img";
constexpr const char *mModuleDir = "/lib/modules/ipmi";
// The only way ipmi_si may find the BMC here: the SMBIOS Type 38.
constexpr const char *mIpmiSiOnlySmbios = "tryacpi=0 trypci=0 tryplatform=0 trydmi=1";
constexpr const char *mIpmiModules[] = {"ipmi_msghandler", "ipmi_devintf", "ipmi_si"};

// The /sys/class/dmi/id fields the kernel fills from Types 0-3: the type, the
// offset of the string number (or of the byte), and how it is printed.
enum class IdKind { String, Byte, Uuid };
struct IdField {
  const char *Name;
  uint8_t Type;
  uint8_t Offset;
  IdKind Kind;
};
constexpr IdField mIdFields[] = {
    {"bios_vendor", 0, 0x04, IdKind::String},    {"bios_version", 0, 0x05, IdKind::String},
    {"bios_date", 0, 0x08, IdKind::String},      {"sys_vendor", 1, 0x04, IdKind::String},
    {"product_name", 1, 0x05, IdKind::String},   {"product_version", 1, 0x06, IdKind::String},
    {"product_serial", 1, 0x07, IdKind::String}, {"product_uuid", 1, 0x08, IdKind::Uuid},
    {"board_vendor", 2, 0x04, IdKind::String},   {"board_name", 2, 0x05, IdKind::String},
    {"board_version", 2, 0x06, IdKind::String},  {"board_serial", 2, 0x07, IdKind::String},
    {"chassis_vendor", 3, 0x04, IdKind::String}, {"chassis_type", 3, 0x05, IdKind::Byte},
    {"chassis_serial", 3, 0x07, IdKind::String}, {"chassis_asset_tag", 3, 0x08, IdKind::String},
};

// ---------------------------------------------------------------- the initramfs

// A cpio archive in the kernel's "newc" form.
class Cpio {
 public:
  void Directory(const std::string &Name) { Entry(Name, 040755, {}, 0, 0); }
  void File(const std::string &Name, const Bytes &Data, bool Executable) {
    Entry(Name, Executable ? 0100755 : 0100644, Data, 0, 0);
  }
  void Symlink(const std::string &Name, const std::string &Target) {
    Entry(Name, 0120777, Bytes(Target.begin(), Target.end()), 0, 0);
  }
  void CharDevice(const std::string &Name, unsigned Major, unsigned Minor) { Entry(Name, 020600, {}, Major, Minor); }
  Bytes Finish() {
    Entry("TRAILER!!!", 0, {}, 0, 0);
    return mOut;
  }
  // Every directory on the way to Path, once.
  void Parents(const std::string &Path) {
    for (size_t Slash = Path.find('/', 1); Slash != std::string::npos; Slash = Path.find('/', Slash + 1)) {
      std::string Dir = Path.substr(1, Slash - 1);
      if (mDirs.insert(Dir).second) {
        Directory(Dir);
      }
    }
  }

 private:
  void Pad() {
    while (mOut.size() % 4 != 0) {
      mOut.push_back(0);
    }
  }
  void Entry(const std::string &Name, unsigned Mode, const Bytes &Data, unsigned RdevMajor, unsigned RdevMinor) {
    const unsigned Fields[13] = {++mInode,
                                 Mode,
                                 0,
                                 0,
                                 (Mode & 040000) ? 2u : 1u,
                                 0,
                                 static_cast<unsigned>(Data.size()),
                                 0,
                                 0,
                                 RdevMajor,
                                 RdevMinor,
                                 static_cast<unsigned>(Name.size() + 1),
                                 0};
    char Header[6 + 13 * 8 + 1];
    int At = std::snprintf(Header, sizeof(Header), "070701");
    for (unsigned Field : Fields) {
      At += std::snprintf(Header + At, sizeof(Header) - static_cast<size_t>(At), "%08X", Field);
    }
    mOut.insert(mOut.end(), Header, Header + At);
    mOut.insert(mOut.end(), Name.begin(), Name.end());
    mOut.push_back(0);
    Pad();
    mOut.insert(mOut.end(), Data.begin(), Data.end());
    Pad();
  }

  Bytes mOut;
  unsigned mInode = 0;
  std::set<std::string> mDirs;
};

fs::path FindProgram(const std::string &Name) {
  std::string Path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  Path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream Dirs(Path);
  for (std::string Dir; std::getline(Dirs, Dir, ':');) {
    fs::path Candidate = fs::path(Dir) / Name;
    if (!Dir.empty() && fs::exists(Candidate)) {
      return fs::canonical(Candidate);
    }
  }
  throw SetupError(Name + " not found (scripts/setup.sh installs it)");
}

// The shared objects Program loads, as ldd names them (none for a static one).
std::vector<fs::path> SharedObjects(const fs::path &Program, const fs::path &Dir) {
  ProcessResult Ldd = RunProcess({"ldd", Program.string()}, Dir / "ldd.log", 30);
  std::vector<fs::path> Objects;
  if (Ldd.ExitStatus != 0) {
    if (Ldd.Output.find("not a dynamic executable") != std::string::npos) {
      return Objects;
    }
    throw SetupError("ldd " + Program.string() + ": " + Ldd.Output);
  }
  std::istringstream Lines(Ldd.Output);
  for (std::string Line; std::getline(Lines, Line);) {
    size_t Slash = Line.find('/');
    size_t Paren = Line.find(" (", Slash == std::string::npos ? 0 : Slash);
    if (Slash == std::string::npos || Paren == std::string::npos) {
      if (Line.find("not found") != std::string::npos) {
        throw SetupError("ldd " + Program.string() + ": " + Line);
      }
      continue;  // linux-vdso
    }
    Objects.push_back(Line.substr(Slash, Paren - Slash));
  }
  return Objects;
}

// The newest installed kernel, or the one --kernel names, and its version.
fs::path GuestKernel(const Options &Opts, std::string &Version) {
  fs::path Kernel = Opts.Kernel;
  if (Kernel.empty()) {
    std::vector<fs::path> Found;
    for (const auto &Entry : fs::directory_iterator("/boot")) {
      if (Entry.path().filename().string().rfind("vmlinuz-", 0) == 0) {
        Found.push_back(Entry.path());
      }
    }
    if (Found.empty()) {
      throw SetupError("no /boot/vmlinuz-* (scripts/setup.sh installs linux-image-amd64)");
    }
    Kernel = *std::max_element(Found.begin(), Found.end());
  }
  Version = Kernel.filename().string().substr(std::string("vmlinuz-").size());
  return Kernel;
}

// The guest's /init. Everything it reads goes out framed on COM3 (ttyS2);
// the kernel's console is COM1.
std::string InitScript(const sim::Config &Machine) {
  std::string FruIds;
  if (Machine.Ipmi) {
    for (const auto &[Id, Image] : Machine.Ipmi->Fru) {
      FruIds += (FruIds.empty() ? "" : " ") + std::to_string(Id);
    }
  }
  std::string Fields;
  for (const IdField &Field : mIdFields) {
    Fields += (Fields.empty() ? "" : " ") + std::string(Field.Name);
  }
  std::string Modules;
  for (const char *Module : mIpmiModules) {
    Modules += (Modules.empty() ? "" : " ") + std::string(Module);
  }
  std::string Script = R"SH(#!/bin/sh
# What this kernel made of the firmware's SMBIOS table, framed for the harness.
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
out=/dev/ttyS2
stty -F $out raw -echo 2>/dev/null
report() {  # NAME STATUS FILE
  {
    echo "@@BEGIN $1 $2"
    od -An -v -tx1 "$3"
    echo "@@END $1 $(crc32 < "$3") $(wc -c < "$3")"
  } > $out
}
capture() {  # NAME COMMAND...: its standard output, and any error output as NAME.err
  name=$1
  shift
  "$@" > /tmp/out 2> /tmp/err
  status=$?
  report "$name" $status /tmp/out
  [ -s /tmp/err ] && report "$name.err" $status /tmp/err
}
report dmi/entry 0 /sys/firmware/dmi/tables/smbios_entry_point
report dmi/table 0 /sys/firmware/dmi/tables/DMI
capture dmidecode dmidecode
for field in @FIELDS@; do
  [ -e /sys/class/dmi/id/$field ] && report id/$field 0 /sys/class/dmi/id/$field
done
: > /tmp/pci
for device in /sys/bus/pci/devices/*; do
  address=${device##*/}
  echo $address >> /tmp/pci
  for attribute in label index; do
    [ -e $device/$attribute ] && report pci/$address/$attribute 0 $device/$attribute
  done
done
report pci/devices 0 /tmp/pci
# Each bridge's secondary bus, and the slots the kernel made: name, address
# and the hot-plug driver that named it.
: > /tmp/bridges
for bus in /sys/bus/pci/devices/*/pci_bus/*; do
  device=${bus%/pci_bus/*}
  echo ${device##*/} ${bus##*/} >> /tmp/bridges
done
report pci/bridges 0 /tmp/bridges
: > /tmp/slots
for slot in /sys/bus/pci/slots/*; do
  module=$(readlink $slot/module)
  module=${module##*/}
  [ -e $slot/address ] && echo ${slot##*/} $(cat $slot/address) ${module:-none} >> /tmp/slots
done
report pci/slots 0 /tmp/slots
loaded=0
for module in @MODULES@; do
  options=
  [ $module = ipmi_si ] && options="@SIOPTIONS@"
  insmod @MODULEDIR@/$module.ko $options >> /tmp/modules 2>&1 || loaded=$?
done
report ipmi/modules $loaded /tmp/modules
waited=0
while [ ! -e /dev/ipmi0 ] && [ $waited -lt 3 ]; do sleep 1; waited=$((waited + 1)); done
capture ipmi/mc-info ipmitool mc info
capture ipmi/device-id ipmitool raw 0x06 0x01
for id in @FRUIDS@; do
  rm -f /tmp/fru
  capture ipmi/fru-read-$id ipmitool fru read $id /tmp/fru
  [ -e /tmp/fru ] && report ipmi/fru-$id 0 /tmp/fru
done
dmesg > /tmp/dmesg
report dmesg 0 /tmp/dmesg
echo "@@DONE" > $out
poweroff -f
)SH";
  for (const auto &[Key, Value] :
       std::initializer_list<std::pair<std::string, std::string>>{{"@FIELDS@", Fields},
                                                                  {"@MODULES@", Modules},
                                                                  {"@SIOPTIONS@", mIpmiSiOnlySmbios},
                                                                  {"@MODULEDIR@", mModuleDir},
                                                                  {"@FRUIDS@", FruIds}}) {
    Script.replace(Script.find(Key), Key.size(), Value);
  }
  return Script;
}

}  // namespace

std::string GuestShellLine() {
  // quiet: the console is slow under TCG; dmesg keeps the whole log.
  return std::string("fs0:\\") + mGuestKernelName + " initrd=\\" + mInitrdName + " console=ttyS0 quiet panic=0";
}

void StageGuest(const Options &Opts, const sim::Config &Machine, const fs::path &Stage) {
  std::string Version;
  fs::path Kernel = GuestKernel(Opts, Version);
  fs::copy_file(Kernel, Stage / mGuestKernelName, fs::copy_options::overwrite_existing);

  Cpio Archive;
  for (const char *Dir : {"bin", "dev", "proc", "sys", "tmp", "lib", "lib/modules", mModuleDir + 1}) {
    Archive.Parents(std::string("/") + Dir + "/");
  }
  Archive.CharDevice("dev/console", 5, 1);
  std::set<fs::path> Objects;
  for (const char *Name : {"busybox", "dmidecode", "ipmitool"}) {
    fs::path Program = FindProgram(Name);
    std::string Into = std::string(Name) == "busybox" ? "/bin/busybox" : "/bin/" + std::string(Name);
    Archive.File(Into.substr(1), ReadFile(Program), true);
    for (const fs::path &Object : SharedObjects(Program, Stage.parent_path())) {
      Objects.insert(Object);
    }
  }
  for (const fs::path &Object : Objects) {
    Archive.Parents(Object.string());
    Archive.File(Object.string().substr(1), ReadFile(fs::canonical(Object)), true);
  }
  Archive.Symlink("bin/sh", "busybox");
  for (const char *Module : mIpmiModules) {
    fs::path From = fs::path("/lib/modules") / Version / "kernel/drivers/char/ipmi" / (std::string(Module) + ".ko");
    Archive.File(std::string(mModuleDir + 1) + "/" + Module + ".ko", ReadFile(From), false);
  }
  std::string Init = InitScript(Machine);
  Archive.File("init", Bytes(Init.begin(), Init.end()), true);
  Bytes Image = Archive.Finish();
  WriteFile(Stage / mInitrdName, Image.data(), Image.size());
}

// ---------------------------------------------------------------- the checks

namespace {

std::string Trimmed(std::string Text) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) {
    Text.pop_back();
  }
  return Text;
}

std::string HexText(const Bytes &Data, size_t Max = 64) {
  std::string Text;
  char Digits[4];
  for (size_t I = 0; I < Data.size() && I < Max; I++) {
    std::snprintf(Digits, sizeof(Digits), "%02x", Data[I]);
    Text += Digits;
  }
  return Data.size() > Max ? Text + "..." : Text;
}

// The first line where two texts part, for a FAIL line.
std::string FirstDifference(const std::string &A, const std::string &B) {
  std::istringstream StreamA(A), StreamB(B);
  std::string LineA, LineB;
  for (int Line = 1;; Line++) {
    bool MoreA = static_cast<bool>(std::getline(StreamA, LineA));
    bool MoreB = static_cast<bool>(std::getline(StreamB, LineB));
    if (!MoreA && !MoreB) {
      return "";
    }
    if (!MoreA || !MoreB || LineA != LineB) {
      return "line " + std::to_string(Line) + ": \"" + (MoreA ? LineA : "<end>") + "\" vs \"" +
             (MoreB ? LineB : "<end>") + "\"";
    }
  }
}

// dmidecode's text from the structures on: what it says of its source differs.
std::string DecodeBody(const std::string &Text) {
  std::istringstream Stream(Text);
  std::string Body;
  bool Started = false;
  for (std::string Line; std::getline(Stream, Line);) {
    if (!Started) {
      Started = Line.find(" present.") != std::string::npos;  // "SMBIOS 2.8 present."
      if (!Started) {
        continue;
      }
    }
    if (Line.rfind("Table at ", 0) == 0) {
      continue;  // where the table sits: a memory address, or 0x20 in a dump
    }
    Body += Line + "\n";
  }
  return Body;
}

struct GuestTable {
  std::string Error;
  smbios::Table Table;
  Bytes Raw;
  unsigned Version = 0;  // major << 8 | minor
};

// The kernel's entry point (its checksums and the length it gives) and the
// table it exported, read like a dump with the table at 32.
GuestTable ReadGuestTable(const GuestReport &Report) {
  GuestTable Out;
  const GuestItem *Entry = Report.Find("dmi/entry");
  const GuestItem *Table = Report.Find("dmi/table");
  if (Entry == nullptr || Table == nullptr) {
    Out.Error = "the guest sent no smbios_entry_point or DMI";
    return Out;
  }
  Bytes Dump = Entry->Bytes;
  auto Sum = [&Dump](size_t From, size_t Count) {
    uint8_t Total = 0;
    for (size_t I = From; I < From + Count && I < Dump.size(); I++) {
      Total = static_cast<uint8_t>(Total + Dump[I]);
    }
    return Total;
  };
  size_t Length = 0;
  if (Dump.size() >= 0x1F && std::memcmp(Dump.data(), "_SM_", 4) == 0) {
    Out.Version = static_cast<unsigned>(Dump[6] << 8 | Dump[7]);
    if (Sum(0, Dump[5]) != 0 || Sum(0x10, 0x0F) != 0) {
      Out.Error = "the entry point's checksums do not add up";
    }
    Length = static_cast<size_t>(Dump[0x16] | Dump[0x17] << 8);
    Dump.resize(0x20, 0);
    std::fill(Dump.begin() + 0x18, Dump.begin() + 0x1C, 0);
    Dump[0x18] = 0x20;
    Dump[0x15] = 0;
    Dump[0x15] = static_cast<uint8_t>(0 - Sum(0x10, 0x0F));
    Dump[4] = 0;
    Dump[4] = static_cast<uint8_t>(0 - Sum(0, Dump[5]));
  } else if (Dump.size() >= 0x18 && std::memcmp(Dump.data(), "_SM3_", 5) == 0) {
    Out.Version = static_cast<unsigned>(Dump[7] << 8 | Dump[8]);
    if (Sum(0, Dump[6]) != 0) {
      Out.Error = "the entry point's checksum does not add up";
    }
    Length = static_cast<size_t>(Dump[0x0C] | Dump[0x0D] << 8 | Dump[0x0E] << 16 | Dump[0x0F] << 24);
    Dump.resize(0x20, 0);
    std::fill(Dump.begin() + 0x10, Dump.begin() + 0x18, 0);
    Dump[0x10] = 0x20;
    Dump[5] = 0;
    Dump[5] = static_cast<uint8_t>(0 - Sum(0, Dump[6]));
  } else {
    Out.Error = "smbios_entry_point is neither _SM_ nor _SM3_";
    return Out;
  }
  if (Out.Error.empty() && Length != Table->Bytes.size()) {
    Out.Error =
        "the entry point gives " + std::to_string(Length) + " bytes, DMI holds " + std::to_string(Table->Bytes.size());
  }
  Out.Raw = Table->Bytes;
  Dump.insert(Dump.end(), Table->Bytes.begin(), Table->Bytes.end());
  std::string Error;
  if (!smbios::ReadDump(Dump, Out.Table, Error) && Out.Error.empty()) {
    Out.Error = "the kernel's table does not read: " + Error;
  }
  return Out;
}

const smbios::Structure *FirstOfType(const std::vector<smbios::Structure> &Structures, uint8_t Type) {
  for (const smbios::Structure &S : Structures) {
    if (S.Type() == Type) {
      return &S;
    }
  }
  return nullptr;
}

// What the kernel shows for a field of the structure: its string (one of
// spaces alone is empty), the byte less its top bit, or the UUID, whose first
// three fields are little-endian from SMBIOS 2.6 on. Absent: no file.
std::optional<std::string> KernelIdValue(const smbios::Structure *S, const IdField &Field, unsigned Version) {
  if (S == nullptr || S->Length() <= Field.Offset) {
    return std::nullopt;
  }
  if (Field.Kind == IdKind::String) {
    std::string Text = S->String(S->Bytes[Field.Offset]);
    return Text.find_first_not_of(' ') == std::string::npos ? std::string() : Text;
  }
  if (Field.Kind == IdKind::Byte) {
    return std::to_string(S->Bytes[Field.Offset] & 0x7F);
  }
  if (S->Length() < Field.Offset + 16) {
    return std::nullopt;
  }
  const uint8_t *U = &S->Bytes[Field.Offset];
  if (std::all_of(U, U + 16, [](uint8_t B) { return B == 0; }) ||
      std::all_of(U, U + 16, [](uint8_t B) { return B == 0xFF; })) {
    return std::nullopt;
  }
  static constexpr int BigEndian[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr int LittleEndian[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  const int *Order = Version >= 0x0206 ? LittleEndian : BigEndian;
  std::string Text;
  char Digits[3];
  for (int I = 0; I < 16; I++) {
    if (I == 4 || I == 6 || I == 8 || I == 10) {
      Text += '-';
    }
    std::snprintf(Digits, sizeof(Digits), "%02x", U[Order[I]]);
    Text += Digits;
  }
  return Text;
}

// Get Device ID's data as ipmitool mc info prints its first lines.
std::vector<std::string> McInfoLines(const Bytes &Data) {
  if (Data.size() < 11) {
    return {};
  }
  char Line[128];
  std::vector<std::string> Lines;
  std::snprintf(Line, sizeof(Line), "Device ID                 : %u", Data[0]);
  Lines.push_back(Line);
  std::snprintf(Line, sizeof(Line), "Device Revision           : %u", Data[1] & 0x0F);
  Lines.push_back(Line);
  std::snprintf(Line, sizeof(Line), "Firmware Revision         : %u.%02x", Data[2] & 0x7F, Data[3]);
  Lines.push_back(Line);
  std::snprintf(Line, sizeof(Line), "IPMI Version              : %x.%x", Data[4] & 0x0F, Data[4] >> 4);
  Lines.push_back(Line);
  std::snprintf(Line, sizeof(Line), "Manufacturer ID           : %u",
                static_cast<unsigned>(Data[6] | Data[7] << 8 | (Data[8] & 0x0F) << 16));
  Lines.push_back(Line);
  std::snprintf(Line, sizeof(Line), "Product ID                : %u (0x%02x%02x)",
                static_cast<unsigned>(Data[9] | Data[10] << 8), Data[10], Data[9]);
  Lines.push_back(Line);
  return Lines;
}

Bytes ParseHexWords(const std::string &Text) {
  Bytes Out;
  std::istringstream Stream(Text);
  for (std::string Word; Stream >> Word;) {
    if (Word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(Word[0])) ||
        !std::isxdigit(static_cast<unsigned char>(Word[1]))) {
      return {};
    }
    Out.push_back(static_cast<uint8_t>(std::stoul(Word, nullptr, 16)));
  }
  return Out;
}

class GuestChecks {
 public:
  explicit GuestChecks(const GuestInputs &In) : mIn(In) {}
  std::vector<Verdict> Run();

 private:
  void Expect(bool Ok, const std::string &What, const std::string &Detail) { mOut.push_back({Ok, What, Detail}); }
  void CheckTable();
  void CheckIdentity();
  void CheckLabels();
  void CheckSlots();
  void CheckIpmi();
  void CheckBmcRecord(const std::map<uint8_t, Bytes> &Fru);
  void NoteKernelLog();

  const GuestInputs &mIn;
  GuestReport mReport;
  GuestTable mGuest;
  std::vector<Verdict> mOut;
};

void GuestChecks::CheckTable() {
  const std::string What = "the DMI table";
  if (!mGuest.Error.empty()) {
    Expect(false, What + ": the kernel's smbios_entry_point and DMI", mGuest.Error);
    return;
  }
  Bytes Firmware = ReadFile(mIn.Dir / "table.bin");
  Bytes FirmwareTable(Firmware.begin() + std::min<size_t>(32, Firmware.size()), Firmware.end());
  Expect(mGuest.Raw == FirmwareTable, What + ": /sys/firmware/dmi/tables/DMI is the firmware's table byte for byte",
         std::to_string(mGuest.Raw.size()) + " bytes in the guest, " + std::to_string(FirmwareTable.size()) +
             " in the firmware's dump");
  std::vector<smbios::Structure> Ours;
  for (const smbios::Structure &S : mGuest.Table.Structures) {
    if (!mIn.Before.count(S.Handle())) {
      Ours.push_back(S);
    }
  }
  std::string Difference = DifferenceFromSimulator(Ours, mIn.Simulated);
  Expect(Difference.empty(), What + ": the driver's structures the kernel exported equal the simulator's",
         Difference.empty() ? std::to_string(Ours.size()) + " structures" : Difference);
  const GuestItem *Decoded = mReport.Find("dmidecode");
  ProcessResult Host =
      RunProcess({"dmidecode", "--from-dump", (mIn.Dir / "table.bin").string()}, mIn.Dir / "host-dmidecode.txt", 30);
  std::string GuestText = DecodeBody(mReport.Text("dmidecode")), HostText = DecodeBody(Host.Output);
  Expect(
      Decoded != nullptr && Decoded->Status == 0 && Host.ExitStatus == 0 && !GuestText.empty() && GuestText == HostText,
      What + ": dmidecode in the guest prints the host's dmidecode --from-dump of the firmware's table",
      Decoded == nullptr ? "no dmidecode output"
                         : std::to_string(std::count(GuestText.begin(), GuestText.end(), '\n')) + " lines" +
                               (GuestText == HostText ? "" : "; " + FirstDifference(GuestText, HostText)));
}

void GuestChecks::CheckIdentity() {
  std::vector<smbios::Structure> Simulated = mIn.Simulated;
  std::string Differences;
  std::string Uuid;
  for (const IdField &Field : mIdFields) {
    std::optional<std::string> Expected = KernelIdValue(FirstOfType(Simulated, Field.Type), Field, mGuest.Version);
    std::optional<std::string> Got = mReport.Attribute(std::string("id/") + Field.Name);
    if (Field.Kind == IdKind::Uuid && Got) {
      Uuid = *Got;
    }
    if (Expected != Got) {
      Differences +=
          std::string(Field.Name) + " \"" + Got.value_or("<none>") + "\" vs \"" + Expected.value_or("<none>") + "\"; ";
    }
  }
  Expect(
      Differences.empty(), "/sys/class/dmi/id: 16 fields equal the simulator's first Types 0, 1, 2 and 3",
      Differences.empty() ? "product_uuid " + Uuid + " (first three fields little-endian in the table)" : Differences);
}

void GuestChecks::CheckLabels() {
  const std::string What = "the PCI labels";
  std::set<std::string> Devices;
  std::istringstream List(mReport.Text("pci/devices"));
  for (std::string Line; std::getline(List, Line);) {
    if (!Line.empty()) {
      Devices.insert(Line);
    }
  }
  std::string Problems;
  std::map<std::string, std::pair<std::string, std::string>> Named;  // address -> label, index
  std::set<std::string> Disabled;
  for (const smbios::Structure &S : mGuest.Table.Structures) {
    if (S.Type() != 41 || S.Length() < 0x0B) {
      continue;
    }
    const uint16_t Segment = static_cast<uint16_t>(S.Bytes[7] | S.Bytes[8] << 8);
    if (Segment == 0xFFFF && S.Bytes[9] == 0xFF && S.Bytes[0x0A] == 0xFF) {
      continue;  // no PCI location
    }
    char Address[32];
    std::snprintf(Address, sizeof(Address), "%04x:%02x:%02x.%x", Segment, S.Bytes[9], S.Bytes[0x0A] >> 3,
                  S.Bytes[0x0A] & 7);
    if ((S.Bytes[5] & 0x80) == 0) {
      Disabled.insert(Address);  // the kernel leaves a disabled device unnamed
    } else {
      Named[Address] = {S.String(S.Bytes[4]), std::to_string(S.Bytes[6])};
    }
  }
  for (const auto &[Address, Expected] : Named) {
    if (!Devices.count(Address)) {
      Problems += "Type 41 \"" + Expected.first + "\" instance " + Expected.second + " names " + Address +
                  ", where the guest has no device; ";
      continue;
    }
    std::string Label = mReport.Attribute("pci/" + Address + "/label").value_or("");
    std::string Index = mReport.Attribute("pci/" + Address + "/index").value_or("");
    if (Label != Expected.first || Index != Expected.second) {
      Problems += Address + " label \"" + Label + "\" index \"" + Index + "\" vs \"" + Expected.first + "\" " +
                  Expected.second + "; ";
    }
  }
  size_t Unnamed = 0;
  for (const std::string &Address : Devices) {
    bool Labelled =
        mReport.Find("pci/" + Address + "/label") != nullptr || mReport.Find("pci/" + Address + "/index") != nullptr;
    if (!Named.count(Address)) {
      Unnamed++;
      if (Labelled) {
        Problems += Address + " has a label or index but no Type 41" +
                    std::string(Disabled.count(Address) ? " that is enabled" : "") + "; ";
      }
    }
  }
  if (Named.empty()) {
    Problems += "no enabled Type 41 with a PCI address: nothing to compare; ";
  }
  Expect(Problems.empty(), What + ": label and index at every Type 41's address, none elsewhere",
         Problems.empty()
             ? std::to_string(Named.size()) + " devices named, " + std::to_string(Unnamed) + " others without"
             : Problems);
}

// Each slot the kernel shows (/sys/bus/pci/slots/NAME/address, the bus below
// the slot's port) against the Type 9 whose port leads to that bus. pciehp
// names a slot by its Physical Slot Number, the Type 9's slot ID (with "-N"
// added when the name is taken); a slot another driver made (acpiphp names
// pcie.0's ports by ACPI, shpchp a conventional bridge's device numbers) is
// only counted. Every hot-plug slot built outside pcie.0's hierarchy must be
// among pciehp's.
void GuestChecks::CheckSlots() {
  const std::string What = "the PCI slots";
  std::map<std::string, std::string> Below;  // "SSSS:BB" -> the bridge's address
  std::istringstream Bridges(mReport.Text("pci/bridges"));
  for (std::string Bridge, Bus; Bridges >> Bridge >> Bus;) {
    Below[Bus] = Bridge;
  }
  std::map<std::string, uint16_t> Ports;  // the Type 9 port's address -> slot ID
  for (const smbios::Structure &S : mGuest.Table.Structures) {
    if (S.Type() == 9 && S.Length() >= 0x11 && !mIn.Before.count(S.Handle())) {
      char Address[32];
      std::snprintf(Address, sizeof(Address), "%04x:%02x:%02x.%x", S.Bytes[0x0D] | S.Bytes[0x0E] << 8, S.Bytes[0x0F],
                    S.Bytes[0x10] >> 3, S.Bytes[0x10] & 7);
      Ports[Address] = static_cast<uint16_t>(S.Bytes[0x09] | S.Bytes[0x0A] << 8);
    }
  }
  std::string Problems;
  size_t Compared = 0, Elsewhere = 0;
  std::set<uint16_t> Seen;
  std::istringstream Slots(mReport.Text("pci/slots"));
  for (std::string Name, Address, Module; Slots >> Name >> Address >> Module;) {
    // The slot's address is its bus and device ("0000:01:00"); a port's
    // slot holds device 0 of the bus below it.
    auto Bridge = Below.find(Address.substr(0, Address.rfind(':')));
    auto Port = Bridge == Below.end() ? Ports.end() : Ports.find(Bridge->second);
    if (Port == Ports.end() || Module != "pciehp") {
      Elsewhere++;
      continue;
    }
    Compared++;
    Seen.insert(Port->second);
    if (Name.substr(0, Name.find('-')) != std::to_string(Port->second)) {
      Problems += "slot \"" + Name + "\" at " + Address + " below " + Port->first + ", whose Type 9 is slot " +
                  std::to_string(Port->second) + "; ";
    }
  }
  for (uint16_t Number : mIn.Booted.Pci.NativeHotPlug) {
    if (!Seen.count(Number)) {
      Problems += "hot-plug slot " + std::to_string(Number) + " off pcie.0 has no pciehp slot; ";
    }
  }
  Expect(Problems.empty(), What + ": each pciehp slot below a Type 9's port is named by its slot ID",
         Problems.empty() ? std::to_string(Compared) + " of " + std::to_string(Ports.size()) + " Type 9 slots, " +
                                std::to_string(Elsewhere) + " other kernel slots"
                          : Problems);
}

void GuestChecks::CheckIpmi() {
  const std::string What = "IPMI through Type 38";
  if (!mIn.Machine.Ipmi) {
    return;
  }
  const bool OwnBmc = mIn.Opts.Bmc == Options::BmcKind::Extern;
  sim::IpmiConfig Answers = OwnBmc ? *mIn.Machine.Ipmi : cli::IpmiSimAnswers(*mIn.Machine.Ipmi);
  const GuestItem *Modules = mReport.Find("ipmi/modules");
  const GuestItem *Raw = mReport.Find("ipmi/device-id");
  const GuestItem *McInfo = mReport.Find("ipmi/mc-info");
  std::string Problems;
  // Type 38 alone: the driver's, and no other the kernel could follow.
  size_t Type38 = 0, Ours38 = 0;
  for (const smbios::Structure &S : mGuest.Table.Structures) {
    Type38 += S.Type() == 38 ? 1 : 0;
    Ours38 += S.Type() == 38 && !mIn.Before.count(S.Handle()) ? 1 : 0;
  }
  if (Type38 != 1 || Ours38 != 1) {
    Problems += "the kernel's table holds " + std::to_string(Type38) + " Type 38, " + std::to_string(Ours38) +
                " of them the driver's; ";
  }
  if (Modules == nullptr || Modules->Status != 0) {
    Problems += "the IPMI modules did not load: " + mReport.Text("ipmi/modules") + "; ";
  }
  Bytes Expected;
  if (Answers.DeviceId && Answers.DeviceId->size() > 3) {
    Expected.assign(Answers.DeviceId->begin() + 3, Answers.DeviceId->end());
  }
  if (Raw == nullptr || Raw->Status != 0) {
    Problems += "ipmitool raw 0x06 0x01 failed: " + Trimmed(mReport.Text("ipmi/device-id.err")) + "; ";
  } else if (ParseHexWords(mReport.Text("ipmi/device-id")) != Expected) {
    Problems +=
        "Get Device ID " + HexText(ParseHexWords(mReport.Text("ipmi/device-id"))) + " vs " + HexText(Expected) + "; ";
  }
  if (McInfo == nullptr || McInfo->Status != 0) {
    Problems += "ipmitool mc info failed: " + Trimmed(mReport.Text("ipmi/mc-info.err")) + "; ";
  } else {
    std::string Text = mReport.Text("ipmi/mc-info");
    for (const std::string &Line : McInfoLines(Expected)) {
      if (Text.find(Line + "\n") == std::string::npos) {
        Problems += "mc info lacks \"" + Line + "\"; ";
      }
    }
  }
  for (const auto &[Id, Image] : Answers.Fru) {
    const GuestItem *Read = mReport.Find("ipmi/fru-read-" + std::to_string(Id));
    const GuestItem *Fru = mReport.Find("ipmi/fru-" + std::to_string(Id));
    if (Read == nullptr || Read->Status != 0 || Fru == nullptr) {
      Problems += "ipmitool fru read " + std::to_string(Id) +
                  " failed: " + Trimmed(mReport.Text("ipmi/fru-read-" + std::to_string(Id) + ".err")) + "; ";
    } else if (Fru->Bytes != Image) {
      auto Mismatch = std::mismatch(Fru->Bytes.begin(), Fru->Bytes.end(), Image.begin(), Image.end());
      Problems += "FRU " + std::to_string(Id) + ": " + std::to_string(Fru->Bytes.size()) + " bytes read, " +
                  std::to_string(Image.size()) + " in the image, first difference at " +
                  std::to_string(Mismatch.first - Fru->Bytes.begin()) + "; ";
    }
  }
  if (!Problems.empty()) {
    // What ipmi_si said of the interface Type 38 gave it.
    std::istringstream Log(mReport.Text("dmesg"));
    for (std::string Line; std::getline(Log, Line);) {
      if (Line.find("ipmi_si") != std::string::npos &&
          (Line.find("Trying") != std::string::npos || Line.find("fail") != std::string::npos)) {
        Problems += "the kernel: " + Line.substr(Line.find(']') + 2) + "; ";
      }
    }
  }
  Expect(Problems.empty(),
         What + ": ipmi_si with only SMBIOS discovery; ipmitool mc info, Get Device ID and fru read give the " +
             (OwnBmc ? "machine's" : "ipmi_sim's") + " answers",
         Problems.empty() ? "one Type 38, the driver's; Get Device ID " + HexText(Expected) + ", " +
                                std::to_string(Answers.Fru.size()) + " FRU images"
                          : Problems);
  if (OwnBmc) {
    CheckBmcRecord(Answers.Fru);
  }
}

// The requests only the guest sends: the kernel's Get BMC Global Enables and
// ipmitool's Get FRU Inventory Area Info for each FRU it read.
void GuestChecks::CheckBmcRecord(const std::map<uint8_t, Bytes> &Fru) {
  const nlohmann::ordered_json &Record = mIn.Booted.BmcRecord;
  std::set<int> AreaInfo;
  size_t GlobalEnables = 0;
  if (Record.contains("calls") && Record["calls"].is_array()) {
    for (const auto &Call : Record["calls"]) {
      const std::string Op = Call.value("op", "");
      if (Op == "GetFruInventoryAreaInfo") {
        AreaInfo.insert(Call.value("device", -1));
      } else if (Call.value("netfn", -1) == 6 && Call.value("command", -1) == 0x2F) {
        GlobalEnables++;
      }
    }
  }
  std::string Missing;
  for (const auto &[Id, Image] : Fru) {
    if (!AreaInfo.count(Id)) {
      Missing += " Get FRU Inventory Area Info " + std::to_string(Id);
    }
  }
  if (GlobalEnables == 0) {
    Missing += " Get BMC Global Enables";
  }
  Expect(Missing.empty(), "IPMI through Type 38: our BMC's record shows the guest's requests",
         Missing.empty() ? std::to_string(GlobalEnables) + " Get BMC Global Enables, Get FRU Inventory Area Info for " +
                               std::to_string(AreaInfo.size()) + " FRUs"
                         : "missing:" + Missing);
}

void GuestChecks::NoteKernelLog() {
  std::istringstream Log(mReport.Text("dmesg"));
  std::string Init, Last;
  for (std::string Line; std::getline(Log, Line);) {
    std::string Stamp = Line.size() > 2 && Line[0] == '[' ? Line.substr(1, Line.find(']') - 1) : "";
    Stamp.erase(0, Stamp.find_first_not_of(' '));
    Last = Stamp.empty() ? Last : Stamp;
    if (Line.find("Run /init as init process") != std::string::npos) {
      Init = Stamp;
    }
    std::string Lower = Line;
    std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return std::tolower(C); });
    if (Lower.find("dmi") != std::string::npos || Lower.find("smbios") != std::string::npos ||
        Lower.find("ipmi") != std::string::npos) {
      std::cout << "NOTE kernel: " << Line << "\n";
    }
  }
  std::cout << "TIME guest (kernel clock): /init at " << (Init.empty() ? "?" : Init) << " s, its last log line at "
            << (Last.empty() ? "?" : Last) << " s\n";
}

std::vector<Verdict> GuestChecks::Run() {
  Bytes Serial;
  if (fs::exists(mIn.Dir / "com3.log")) {
    Serial = ReadFile(mIn.Dir / "com3.log");
  }
  mReport = ReadGuestReport(std::string_view(reinterpret_cast<const char *>(Serial.data()), Serial.size()));
  std::string Problems;
  for (const std::string &Problem : mReport.Problems) {
    Problems += Problem + "; ";
  }
  Expect(mReport.Done && mReport.Problems.empty(), "the guest's report on COM3 arrived whole",
         std::to_string(mReport.Items.size()) + " items" + (mReport.Done ? "" : ", no @@DONE") +
             (Problems.empty() ? "" : "; " + Problems));
  mGuest = ReadGuestTable(mReport);
  CheckTable();
  CheckIdentity();
  CheckLabels();
  CheckSlots();
  CheckIpmi();
  NoteKernelLog();
  return mOut;
}

}  // namespace

std::vector<Verdict> CheckGuest(const GuestInputs &In) {
  GuestChecks Checks(In);
  return Checks.Run();
}

}  // namespace qemu
