// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-qemu-run's checks: QEMU's run, dmidecode on the firmware's table, the
// differential against the simulator fed with what QEMU showed the driver, what
// the driver must have added whatever the simulator says, and the TIME and BMC
// lines.
#include "QemuChecks.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "QemuGuest.h"
#include "cli/Diff.h"
#include "cli/OpenIpmiSim.h"
#include "machine/Machine.h"
#include "sim/Run.h"
#include "smbios/Check.h"
#include "smbios/Table.h"

namespace qemu {

namespace {

// QEMU's BMC answers a command it does not know with "invalid command".
constexpr uint8_t mInvalidCommand = 0xC1;

struct Checks {
  std::vector<std::string> Failed;
  void Expect(bool Ok, const std::string &What, const std::string &Detail = "") {
    std::cout << (Ok ? "PASS " : "FAIL ") << What;
    if (!Detail.empty()) {
      std::cout << ": " << Detail;
    }
    std::cout << "\n";
    if (!Ok) {
      Failed.push_back(What);
      FailedDetails += Detail + "\n";
    }
  }
  std::string FailedDetails;
  // Without expected failures: every check passed. With them: each failed
  // check is one of them, and each of them failed.
  // ExpectBecause: each text appears in a failed check's detail (the reason it failed).
  int Verdict(const std::vector<std::string> &ExpectFail, const std::vector<std::string> &ExpectBecause) {
    if (ExpectFail.empty()) {
      return Failed.empty() ? mExitPass : mExitFail;
    }
    auto Expected = [&ExpectFail](const std::string &What) {
      return std::any_of(ExpectFail.begin(), ExpectFail.end(),
                         [&What](const std::string &Start) { return What.rfind(Start, 0) == 0; });
    };
    std::string Unexpected, Missing;
    for (const std::string &What : Failed) {
      Unexpected += Expected(What) ? "" : " \"" + What + "\"";
    }
    for (const std::string &Start : ExpectFail) {
      bool Seen = std::any_of(Failed.begin(), Failed.end(),
                              [&Start](const std::string &What) { return What.rfind(Start, 0) == 0; });
      Missing += Seen ? "" : " \"" + Start + "\"";
    }
    std::string Reasons;
    for (const std::string &Because : ExpectBecause) {
      Reasons += FailedDetails.find(Because) != std::string::npos ? "" : " \"" + Because + "\"";
    }
    bool Ok = Unexpected.empty() && Missing.empty() && Reasons.empty();
    std::cout << (Ok ? "PASS " : "FAIL ") << "exactly the expected checks failed, for the expected reasons"
              << (Unexpected.empty() ? "" : "; failed unexpectedly:" + Unexpected)
              << (Missing.empty() ? "" : "; passed unexpectedly:" + Missing)
              << (Reasons.empty() ? "" : "; no failure said:" + Reasons) << "\n";
    return Ok ? mExitPass : mExitFail;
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

// The last Count lines of a process's output, joined with " | ".
std::string LastLines(const std::string &Output, size_t Count) {
  std::vector<std::string> Lines;
  std::istringstream Stream(Output);
  for (std::string Line; std::getline(Stream, Line);) {
    if (!Line.empty()) {
      Lines.push_back(Line);
    }
  }
  std::string Text;
  for (size_t I = Lines.size() > Count ? Lines.size() - Count : 0; I < Lines.size(); I++) {
    Text += (Text.empty() ? "" : " | ") + Lines[I];
  }
  return Text.empty() ? "no output" : Text;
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
constexpr ReferenceField mReferences[] = {{2, 0x0B},  {16, 0x0B}, {17, 0x04}, {17, 0x06},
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

}  // namespace

std::string DifferenceFromSimulator(const std::vector<smbios::Structure> &Ours,
                                    const std::vector<smbios::Structure> &Simulated) {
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
  return Difference;
}

namespace {

// The checks of one run, sharing its inputs, what the dump application wrote
// and the driver's structures among them.
struct RunChecks {
  RunChecks(const Options &TheOpts, const sim::Config &TheMachine, const fs::path &TheDir, BootResult &TheBoot)
      : Opts(TheOpts), Machine(TheMachine), Dir(TheDir), Booted(TheBoot) {}

  const Options &Opts;
  const sim::Config &Machine;
  const fs::path &Dir;
  BootResult &Booted;
  const bool OwnBmc = Opts.Bmc == Options::BmcKind::Extern;
  Checks Check;
  nlohmann::json RunJson;
  // The probe stamped first, which ran before the driver, and the other.
  const nlohmann::json *BeforeProbe = nullptr;
  const nlohmann::json *AfterProbe = nullptr;
  std::vector<smbios::Structure> Ours;  // the structures the first probe did not see
  std::map<uint16_t, size_t> OursIndex;
  sim::Config Same;  // the machine as QEMU showed it to the driver
  sim::RunOptions SimOptions;
  std::vector<std::string> ProfileLines;  // the profiling driver's "PROFILE ..." lines

  std::ptrdiff_t CountOf(uint8_t Type) const {
    return std::count_if(Ours.begin(), Ours.end(), [Type](const smbios::Structure &S) { return S.Type() == Type; });
  }

  bool CheckBoot();
  void CheckDmidecode();
  bool FindDriverStructures();
  std::vector<std::string> Com2Lines();
  void PrintProfile(double TscRate);
  sim::Config QemuView();
  void CheckDifferential(const sim::RunResult &Sim);
  std::vector<smbios::Structure> Simulated(const sim::RunResult &Sim) const;
  void CheckGuestViews(const sim::RunResult &Sim);
  void CheckDriverLines(const std::vector<std::string> &QemuLines, const sim::RunResult &Sim);
  void CheckBmcAnswers();
  void CheckFixedStructures();
  void CheckBoardsAndDevices();
  void CheckMachineSlots();
  void CheckMemoryAndFindings();
  void CheckStructures();
  void PrintTimes();
  int Run();
};

// QEMU powered off by itself and talked to our BMC, and the dump
// application's run.json, read into RunJson, and table.bin are there.
// A QEMU that did not power off ends the checks with the reason: everything
// after would only fail for it.
bool RunChecks::CheckBoot() {
  const ProcessResult &Qemu = Booted.Qemu;
  char Figure[160];
  std::snprintf(Figure, sizeof(Figure), "%.1f s (limit %d s)", Booted.Seconds, Opts.TimeoutSeconds);
  const bool PoweredOff = !Qemu.TimedOut && Qemu.StoppedOn.empty() && Qemu.ExitStatus == 0;
  std::string Reason = Figure;
  if (!Qemu.StoppedOn.empty()) {
    Reason += "; QEMU stopped the guest's CPU: " + Qemu.StoppedOn;
  } else if (!PoweredOff && !Qemu.TimedOut) {
    Reason += "; QEMU ended with status " + std::to_string(Qemu.ExitStatus) + ": " + LastLines(Qemu.Output, 5);
  }
  Check.Expect(PoweredOff, "QEMU powered off by itself", Reason);
  if (!PoweredOff && !Qemu.TimedOut) {
    return false;
  }
  if (OwnBmc) {
    Check.Expect(Booted.BmcServed && Booted.BmcRecord.value("ending", "") != "no connection", "QEMU talked to our BMC",
                 Booted.BmcServed ? Booted.BmcRecord.value("ending", "") : Booted.BmcError);
  }
  if (!fs::exists(Dir / "run.json") || !fs::exists(Dir / "table.bin")) {
    Check.Expect(false, "the dump application wrote run.json and table.bin", Booted.Qemu.Output);
    return false;
  }
  RunJson = nlohmann::json::parse(ReadFile(Dir / "run.json"));
  return true;
}

// dmidecode reads the firmware's table without a complaint.
void RunChecks::CheckDmidecode() {
  ProcessResult Dmidecode =
      RunProcess({"dmidecode", "--from-dump", (Dir / "table.bin").string()}, Dir / "dmidecode.txt", 30);
  std::string Complaint;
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
  Check.Expect(Dmidecode.ExitStatus == 0 && Complaint.empty(), "dmidecode --from-dump decodes without a warning",
               Complaint);
}

// The firmware's table, and in Ours the structures the driver added there.
// The driver's event was created between the two probes' events, so its
// notification ran between theirs, whichever order the firmware runs one
// group's notifications in: the probe stamped first ran before the driver.
bool RunChecks::FindDriverStructures() {
  smbios::Table Table;
  std::string Error;
  Bytes Dump = ReadFile(Dir / "table.bin");
  if (!smbios::ReadDump(Dump, Table, Error)) {
    Check.Expect(false, "the firmware's table reads back", Error);
    return false;
  }
  const nlohmann::json &Probes = RunJson["probes"];
  if (Probes.size() != 2 || Probes[0]["count"].get<unsigned>() == 0 || Probes[1]["count"].get<unsigned>() == 0) {
    Check.Expect(false, "both ReadyToBoot probes ran");
    return false;
  }
  bool FirstIsBefore = Probes[0]["entry_tsc"].get<uint64_t>() < Probes[1]["entry_tsc"].get<uint64_t>();
  BeforeProbe = &Probes[FirstIsBefore ? 0 : 1];
  AfterProbe = &Probes[FirstIsBefore ? 1 : 0];
  const nlohmann::json &Before = *BeforeProbe;
  const nlohmann::json &After = *AfterProbe;
  std::set<uint16_t> Existing;
  for (const auto &Handle : Before["handles"]) {
    Existing.insert(Handle.get<uint16_t>());
  }
  for (const smbios::Structure &S : Table.Structures) {
    if (!Existing.count(S.Handle())) {
      Ours.push_back(S);
    }
  }
  unsigned Signals = std::min(Before["count"].get<unsigned>(), After["count"].get<unsigned>());
  Check.Expect(Signals >= 2, "ReadyToBoot was signalled more than once", std::to_string(Signals) + " times");
  return true;
}

// COM2: the driver's own lines.
std::vector<std::string> RunChecks::Com2Lines() {
  std::string Com2;
  if (fs::exists(Dir / "com2.log")) {
    Bytes Raw = ReadFile(Dir / "com2.log");
    Com2.assign(Raw.begin(), Raw.end());
  }
  std::vector<std::string> Lines = DriverLines(Com2, true);
  if (Opts.Profile) {
    // The profiling build's own lines: figures, not what the simulator logs.
    auto Figures = std::stable_partition(Lines.begin(), Lines.end(),
                                         [](const std::string &Line) { return Line.rfind("PROFILE ", 0) != 0; });
    ProfileLines.assign(Figures, Lines.end());
    Lines.erase(Figures, Lines.end());
  }
  return Lines;
}

// The simulator's machine on what QEMU showed the driver: the captured PCI
// functions, the BMC's answers as they came through the IPMI protocol, every
// FRU id of the BMC's file, the same PCD values and HOB.
sim::Config RunChecks::QemuView() {
  sim::Config View = Machine;
  View.Faults = {};
  View.Pci = {};
  const std::string CaptureName = (Dir / "run.json").string();
  // The run's "pci" part read as a machine file's, so messages name "$.pci...".
  nlohmann::json PciPart = {{"pci", RunJson["pci"]}};
  View.Pci = machine::LoadMachineText(PciPart.dump(), CaptureName, Dir).Pci;
  const nlohmann::json &Ipmi = RunJson["ipmi"];
  if (Ipmi.is_null()) {
    View.Ipmi.reset();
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
    View.Ipmi = Answers;
  }
  return View;
}

// The differential: the same structures in the same order, handles aside,
// references compared by what they point at. A BMC that misbehaves on the
// wire has no counterpart in the simulator.
void RunChecks::CheckDifferential(const sim::RunResult &Sim) {
  for (size_t I = 0; I < Ours.size(); I++) {
    OursIndex.emplace(Ours[I].Handle(), I);
  }
  std::string Difference = DifferenceFromSimulator(Ours, Simulated(Sim));
  if (Opts.Misbehave == cli::BmcMisbehaviour::None) {
    Check.Expect(Difference.empty(), "the driver's structures in QEMU equal the simulator's",
                 Difference.empty() ? std::to_string(Ours.size()) + " structures" : Difference);
  }
}

// The simulator's structures, with the Type 41 bus shift of a run that asks for one.
std::vector<smbios::Structure> RunChecks::Simulated(const sim::RunResult &Sim) const {
  std::vector<smbios::Structure> Out;
  for (const sim::SmbiosRecord &Record : Sim.Table) {
    Out.push_back(smbios::Structure{Record.Data});
    Bytes &Data = Out.back().Bytes;
    if (Opts.Type41BusShift != 0 && Data.size() > 0x0A && Data[0] == 41 && Data[1] > 0x09 && Data[0x09] != 0xFF) {
      Data[0x09] = static_cast<uint8_t>(Data[0x09] + Opts.Type41BusShift);
    }
  }
  return Out;
}

// COM2's driver lines equal the simulator's UART; with a misbehaving BMC
// they hold the E: lines of the failed calls.
void RunChecks::CheckDriverLines(const std::vector<std::string> &QemuLines, const sim::RunResult &Sim) {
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
  if (Opts.Misbehave == cli::BmcMisbehaviour::None) {
    Check.Expect(QemuLines == SimLines, "COM2 holds the driver's own lines, as the simulator's UART does",
                 LineDifference.empty()
                     ? std::to_string(QemuLines.size()) + " lines, " + std::to_string(ErrorLines) + " of them E:"
                     : LineDifference);
  } else {
    Check.Expect(ErrorLines > 0, "COM2 holds the driver's E: lines for the failed BMC calls",
                 std::to_string(ErrorLines) + " E: lines");
  }
}

// What ipmi_sim answered, and what our BMC was given.
void RunChecks::CheckBmcAnswers() {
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
    std::string Given =
        Booted.BmcRecord["system_guid"].is_string() ? Booted.BmcRecord["system_guid"].get<std::string>() : "none";
    Check.Expect(!Expected.empty() && Given == Expected, "our BMC was given the byte-reversed Type 1 UUID",
                 Given + " vs " + Expected);
  }
}

// The driver ran once, a Type 9 per slot port, and Type 0 with the BMC's
// auxiliary firmware revision.
void RunChecks::CheckFixedStructures() {
  Check.Expect(CountOf(8) == 21 && CountOf(32) == 1 && CountOf(38) == 1,
               "the driver ran once: 21 Type 8, one Type 32 and one Type 38",
               std::to_string(CountOf(8)) + " / " + std::to_string(CountOf(32)) + " / " + std::to_string(CountOf(38)));
  std::multiset<uint16_t> Slots;
  for (const smbios::Structure &S : Ours) {
    if (S.Type() == 9 && S.Bytes.size() >= 0x0B) {
      Slots.insert(static_cast<uint16_t>(S.Bytes[0x09] | (S.Bytes[0x0A] << 8)));
    }
  }
  const std::set<uint16_t> &Given = Booted.Pci.SlotNumbers;
  std::string Numbers;
  for (uint16_t Number : Given) {
    Numbers += (Numbers.empty() ? "" : ", ") + std::to_string(Number);
  }
  Check.Expect(std::set<uint16_t>(Slots.begin(), Slots.end()) == Given && Slots.size() == Given.size(),
               "a Type 9 per slot port, with the slot numbers QEMU was given: " + Numbers,
               std::to_string(Slots.size()) + " Type 9");
  // The auxiliary firmware revision of a whole Get Device ID answer, as the
  // BMC gave it (QEMU's has none; ipmi_sim's is zero).
  uint8_t Major = 0xFF, Minor = 0xFF;
  const std::optional<Bytes> DeviceId = OwnBmc      ? Machine.Ipmi->DeviceId
                                        : Same.Ipmi ? Same.Ipmi->DeviceId
                                                    : std::nullopt;
  if (DeviceId && DeviceId->size() == 18 && (*DeviceId)[2] == 0) {
    Major = (*DeviceId)[14];
    Minor = (*DeviceId)[15];
  }
  char Release[64];
  std::snprintf(Release, sizeof(Release), "Type 0 with embedded controller release 0x%02X 0x%02X", Major, Minor);
  auto Type0 = std::find_if(Ours.begin(), Ours.end(), [](const smbios::Structure &S) { return S.Type() == 0; });
  Check.Expect(
      Type0 != Ours.end() && Type0->Bytes.size() > 0x17 && Type0->Bytes[0x16] == Major && Type0->Bytes[0x17] == Minor,
      Release);
}

// A Type 2 per board FRU, and Types 10 and 41 behind the bridge too.
void RunChecks::CheckBoardsAndDevices() {
  // Boards whose FRU the simulator accepts from the machine file itself: the
  // BMC's FRU file must not have changed what the driver reads.
  sim::RunResult Plain = sim::Run(Machine, SimOptions);
  long Boards = std::count_if(Plain.Table.begin(), Plain.Table.end(), [](const sim::SmbiosRecord &Record) {
    return Record.Data.size() > 0 && Record.Data[0] == 2;
  });
  Check.Expect(CountOf(3) == 1 && CountOf(2) == Boards, "one Type 3, and a Type 2 per system-board FRU",
               std::to_string(CountOf(3)) + " / " + std::to_string(CountOf(2)) + " of " + std::to_string(Boards));
  if (Booted.Pci.FromMachine) {
    CheckMachineSlots();
    return;
  }
  // Types 10 and 41 for devices behind the PCIe-to-PCI bridge (00:13.0) too.
  int BehindBridge = 0;
  for (const auto &Function : RunJson["pci"]["root_bridges"][0]["functions"]) {
    if (Function["bdf"] == "00:13.0") {
      BehindBridge = std::stoi(Function["config"].get<std::string>().substr(0x19 * 2, 2), nullptr, 16);
    }
  }
  const int Shift = Opts.Type41BusShift;  // a run that shifts them expects them shifted
  bool Type41Behind = std::any_of(Ours.begin(), Ours.end(), [BehindBridge, Shift](const smbios::Structure &S) {
    return S.Type() == 41 && S.Bytes.size() > 0x09 && S.Bytes[0x09] == static_cast<uint8_t>(BehindBridge + Shift);
  });
  Check.Expect(CountOf(10) > 0 && Type41Behind && CountOf(41) > 1,
               "Types 10 and 41 for the fixed devices and for those behind the bridge",
               std::to_string(CountOf(10)) + " Type 10, " + std::to_string(CountOf(41)) + " Type 41");
}

// The machine's tree in QEMU: each slot QEMU was given has the Type 9 the
// simulator makes from the machine file itself, in what QEMU reproduces:
// designation, slot ID, hot-plug and the other characteristics but PME (QEMU's
// ports signal none), the bus address; the slot type, width and length where
// QEMU's port has the machine's link; the usage where QEMU's port shows the
// machine's presence (q35's ACPI hot-plug leaves pcie.0's ports showing no
// card, whatever is in them).
void RunChecks::CheckMachineSlots() {
  const sim::PciConfig QemuPci = QemuView().Pci;
  // The presence a tree shows at a Type 9's bus address.
  auto Presence = [](const sim::PciConfig &Pci, const smbios::Structure &S) -> std::optional<bool> {
    const uint16_t Segment = static_cast<uint16_t>(S.Bytes[0x0D] | S.Bytes[0x0E] << 8);
    for (const sim::RootBridgeConfig &Root : Pci.RootBridges) {
      for (const sim::PciFunctionConfig &F : Root.Functions) {
        if (Root.Segment == Segment && F.Bus == S.Bytes[0x0F] && F.Device == S.Bytes[0x10] >> 3 &&
            F.Function == (S.Bytes[0x10] & 7)) {
          return CardPresent(F.Config);
        }
      }
    }
    return std::nullopt;
  };
  size_t Uncompared = 0;
  sim::RunResult FromFile = sim::Run(Machine, SimOptions);
  std::map<uint16_t, Bytes> Expected;
  for (const sim::SmbiosRecord &Record : FromFile.Table) {
    if (Record.Data.size() >= 0x0D && Record.Data[0] == 9) {
      Expected[static_cast<uint16_t>(Record.Data[0x09] | Record.Data[0x0A] << 8)] = Record.Data;
    }
  }
  std::string Differences;
  size_t Compared = 0;
  for (const smbios::Structure &S : Ours) {
    if (S.Type() != 9 || S.Bytes.size() < 0x11) {
      continue;
    }
    const uint16_t Id = static_cast<uint16_t>(S.Bytes[0x09] | S.Bytes[0x0A] << 8);
    auto Found = Expected.find(Id);
    if (Found == Expected.end()) {
      Differences += "slot " + std::to_string(Id) + ": not in the machine file; ";
      continue;
    }
    smbios::Structure Want{Found->second};
    std::string Fields;
    std::vector<uint8_t> Offsets = {0x0B, 0x0D, 0x0E, 0x0F, 0x10};
    if (Booted.Pci.LinkAsMachine.count(Id)) {
      Offsets.insert(Offsets.end(), {0x05, 0x06, 0x08});
    }
    std::optional<bool> InQemu = Presence(QemuPci, S), InMachine = Presence(Machine.Pci, S);
    if (InQemu && InQemu == InMachine) {
      Offsets.push_back(0x07);
    } else {
      Uncompared++;
    }
    const size_t Size = std::min(S.Bytes.size(), Want.Bytes.size());
    if ((S.Bytes[0x0C] & 0xFE) != (Want.Bytes[0x0C] & 0xFE)) {
      char Text[48];
      std::snprintf(Text, sizeof(Text), " 0x0C: %02X vs %02X (PME aside)", S.Bytes[0x0C], Want.Bytes[0x0C]);
      Fields += Text;
    }
    for (uint8_t Offset : Offsets) {
      if (Offset >= Size || S.Bytes[Offset] != Want.Bytes[Offset]) {
        char Text[48];
        std::snprintf(Text, sizeof(Text), " 0x%02X: %02X vs %02X", Offset,
                      Offset < S.Bytes.size() ? S.Bytes[Offset] : 0,
                      Offset < Want.Bytes.size() ? Want.Bytes[Offset] : 0);
        Fields += Text;
      }
    }
    if (S.String(S.Bytes[0x04]) != Want.String(Want.Bytes[0x04])) {
      Fields += " designation \"" + S.String(S.Bytes[0x04]) + "\" vs \"" + Want.String(Want.Bytes[0x04]) + "\"";
    }
    Differences += Fields.empty() ? "" : "slot " + std::to_string(Id) + ":" + Fields + "; ";
    Compared++;
  }
  Check.Expect(Differences.empty() && Compared == Booted.Pci.SlotNumbers.size(),
               "each slot's Type 9 as the simulator makes it from the machine file",
               Differences.empty() ? std::to_string(Compared) + " slots, " + std::to_string(Uncompared) +
                                         " of them with a presence QEMU does not show as the machine has it"
                                   : Differences);
}

// The memory structures of the injected HOB, and no checker finding.
void RunChecks::CheckMemoryAndFindings() {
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
    // The blanks the driver writes on purpose (Type 2's Asset Tag and Location in Chassis,
    // Type 3's unread asset tag) are advice the checker rightly gives.
    const bool Blank = Found.Id == smbios::Rule::Placeholder && Found.Text &&
                       Found.Text->find_first_not_of(' ') == std::string::npos &&
                       ((Found.Type == 2 && (Found.Offset == 0x08 || Found.Offset == 0x0A)) ||
                        (Found.Type == 3 && Found.Offset == 0x08));
    if (OursIndex.count(Found.Handle) && !Blank) {
      Findings += Found.Message + "; ";
    }
  }
  Check.Expect(Findings.empty(), "the table checker finds no fault in the driver's structures", Findings);
}

// What the driver must have added here, whatever the simulator says.
void RunChecks::CheckStructures() {
  if (Opts.Misbehave != cli::BmcMisbehaviour::None) {
    // A BMC gone bad on the wire: the boot goes on and the structures that
    // need no BMC answer are still there.
    Check.Expect(
        CountOf(8) == 21 && CountOf(32) == 1 && CountOf(38) == 1,
        "with a misbehaving BMC the boot goes on and the fixed structures go in",
        std::to_string(CountOf(8)) + " / " + std::to_string(CountOf(32)) + " / " + std::to_string(CountOf(38)));
  } else if (Opts.NoBmc) {
    Check.Expect(Ours.empty(), "without the BMC the driver adds nothing", std::to_string(Ours.size()) + " structures");
    Check.Expect(RunJson["ipmi"].is_null(), "without the BMC no IPMI protocol is installed");
  } else {
    CheckFixedStructures();
    CheckBoardsAndDevices();
    CheckMemoryAndFindings();
  }
}

// Time of the driver's notification, between the probes' first
// notifications; the KCS transactions; QEMU's run.
void RunChecks::PrintTimes() {
  const nlohmann::json &Before = *BeforeProbe;
  const nlohmann::json &After = *AfterProbe;
  char Figure[160];
  double TscRate = RunJson["tsc_per_second"].get<double>();
  double Notification = (After["entry_tsc"].get<double>() - Before["exit_tsc"].get<double>()) / TscRate;
  std::string Timing;
  // The reset: the first boot's mark just before it, or in one boot QEMU's
  // start, where TCG's time stamp counter starts.
  std::optional<double> Reset;
  if (fs::exists(Dir / "mark.json")) {
    Reset = nlohmann::json::parse(ReadFile(Dir / "mark.json"))["tsc"].get<double>();
  } else if (Opts.InFlash) {
    Reset = 0;
  }
  if (Reset) {
    double Boot = (Before["entry_tsc"].get<double>() - *Reset) / TscRate;
    double ToShell = (RunJson["tsc"].get<double>() - *Reset) / TscRate;
    std::snprintf(Figure, sizeof(Figure),
                  "notification %.2f ms; reset to ReadyToBoot %.0f ms (%.2f%%); reset to the dump application "
                  "%.0f ms (%.2f%%)",
                  Notification * 1e3, Boot * 1e3, 100.0 * Notification / Boot, ToShell * 1e3,
                  100.0 * Notification / ToShell);
    Timing = Figure;
  }
  if (Opts.Profile) {
    PrintProfile(TscRate);
  } else {
    std::cout << "TIME " << Timing << "\n";
  }
  if (RunJson.contains("kcs_transactions")) {
    // Counted by the KCS driver from its load to the dump application: its
    // own Get Device ID at load, then the driver's notification.
    std::cout << "BMC " << RunJson["kcs_transactions"].get<unsigned>()
              << " KCS transactions from the IPMI driver's load to the dump application (1 of them at load)\n";
  }
  std::snprintf(Figure, sizeof(Figure), "%.1f", Booted.Seconds);
  std::cout << "TIME QEMU run " << Figure << " s\n";
}

// The profiling driver's figures (TSC ticks) in milliseconds: the
// notification against its floor, the time inside Add and the BMC exchanges;
// then the builders' second pass (an Add that keeps nothing), whose own time
// is the driver's work without the emulator's cost of first-run code.
void RunChecks::PrintProfile(double TscRate) {
  struct Pass {
    unsigned long long Notification = 0, Add = 0, Bmc = 0;
    unsigned Adds = 0, Exchanges = 0;
    bool Found = false;
    double Own() const { return static_cast<double>(Notification) - static_cast<double>(Add + Bmc); }
  };
  Pass First, Second;
  std::vector<std::string> Steps;
  for (const std::string &Line : ProfileLines) {
    char Name[64];
    unsigned Index = 0;
    unsigned long long Ticks = 0, StepAdd = 0, StepBmc = 0;
    if (std::sscanf(Line.c_str(), "PROFILE notification %llu add %llu %u bmc %llu %u", &First.Notification, &First.Add,
                    &First.Adds, &First.Bmc, &First.Exchanges) == 5) {
      First.Found = true;
    } else if (std::sscanf(Line.c_str(), "PROFILE second notification %llu add %llu %u bmc %llu %u",
                           &Second.Notification, &Second.Add, &Second.Adds, &Second.Bmc, &Second.Exchanges) == 5) {
      Second.Found = true;
    } else if (std::sscanf(Line.c_str(), "PROFILE step %u %63s %llu add %llu bmc %llu", &Index, Name, &Ticks, &StepAdd,
                           &StepBmc) == 5) {
      char Figure[160];
      std::snprintf(Figure, sizeof(Figure), "TIME step %u %s %.2f ms (Add %.2f ms, BMC %.2f ms)", Index, Name,
                    1e3 * Ticks / TscRate, 1e3 * StepAdd / TscRate, 1e3 * StepBmc / TscRate);
      Steps.push_back(Figure);
    }
  }
  Check.Expect(First.Found && First.Add + First.Bmc > 0 && First.Add + First.Bmc <= First.Notification,
               "the profiling driver reported its notification, Add and BMC times",
               std::to_string(ProfileLines.size()) + " lines");
  Check.Expect(Second.Found && Second.Adds == First.Adds && Second.Add + Second.Bmc <= Second.Notification,
               "the profiling driver's second pass made as many Add calls as the first",
               std::to_string(Second.Adds) + " / " + std::to_string(First.Adds));
  if (!First.Found || First.Add + First.Bmc == 0) {
    return;
  }
  const double Ms = 1e3 / TscRate;
  const double Floor = static_cast<double>(First.Add + First.Bmc);
  char Figure[240];
  std::snprintf(Figure, sizeof(Figure),
                "TIME notification %.2f ms; floor %.2f ms (Add %.2f ms, BMC %.2f ms); ratio %.3f",
                First.Notification * Ms, Floor * Ms, First.Add * Ms, First.Bmc * Ms, First.Notification / Floor);
  std::cout << Figure << "\n";
  if (Second.Found) {
    std::snprintf(Figure, sizeof(Figure),
                  "TIME driver's own %.2f ms; second pass %.2f ms; ratio with the second pass's own %.3f",
                  First.Own() * Ms, Second.Own() * Ms, (Floor + Second.Own()) / Floor);
    std::cout << Figure << "\n";
  }
  std::cout << "PROFILE " << First.Adds << " Add calls, " << First.Exchanges << " BMC exchanges\n";
  for (const std::string &Step : Steps) {
    std::cout << Step << "\n";
  }
}

int RunChecks::Run() {
  if (!CheckBoot()) {
    return Check.Verdict(Opts.ExpectFail, Opts.ExpectBecause);
  }
  CheckDmidecode();
  if (!FindDriverStructures()) {
    return Check.Verdict(Opts.ExpectFail, Opts.ExpectBecause);
  }
  std::vector<std::string> QemuLines = Com2Lines();
  Same = QemuView();
  SimOptions.DebugMask = Opts.DebugMask;
  sim::RunResult Sim = sim::Run(Same, SimOptions);
  Check.Expect(Sim.Violations.empty(), "the simulator run is sound",
               Sim.Violations.empty() ? "" : Sim.Violations.front());
  CheckDifferential(Sim);
  CheckDriverLines(QemuLines, Sim);
  CheckBmcAnswers();
  CheckStructures();
  if (Opts.LinuxGuest) {
    CheckGuestViews(Sim);
  }
  PrintTimes();
  return Check.Verdict(Opts.ExpectFail, Opts.ExpectBecause);
}

void RunChecks::CheckGuestViews(const sim::RunResult &Sim) {
  GuestInputs In{Opts, Machine, Dir, Booted, Simulated(Sim), {}};
  for (const auto &Handle : (*BeforeProbe)["handles"]) {
    In.Before.insert(Handle.get<uint16_t>());
  }
  for (const Verdict &Result : CheckGuest(In)) {
    Check.Expect(Result.Ok, Result.What, Result.Detail);
  }
}

}  // namespace

int CheckRun(const Options &Opts, const sim::Config &Machine, const fs::path &Dir, BootResult &Boot) {
  RunChecks Checker(Opts, Machine, Dir, Boot);
  return Checker.Run();
}

}  // namespace qemu
