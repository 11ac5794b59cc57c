// SPDX-License-Identifier: BSD-2-Clause-Patent
// The fault matrix: on the default machine, every single failure the
// simulator can inject (each Add, each pool allocation, PCI reads of every
// function on both paths, each BMC operation) in its own run. Every case is
// computed from a clean run; for each the run ends, the exact failure lines
// are logged, the structures before the fault stay, the ones that must still
// go in do, nothing leaks and the table stays valid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "machine/Machine.h"
#include "tests/fuzz_support/FuzzInputs.h"
#include "tests/support/TestSupport.h"

namespace {

using smbios::Structure;
using testing_support::TableOf;

constexpr uint32_t mInfoAndErrors = 0x80000044;
constexpr size_t mFixedOnBoardDevices = 2;  // added before the scan, each a Type 10 and a Type 41

std::string SequenceLine(const std::string &Name) {
  return "E:SmbiosPlatformEntryPoint: Can't install " + Name + ".\n";
}
const std::string mOnBoardFailed = SequenceLine("OnBoardDevicesType10and41");
const std::string mBusScanFailed = "E:Bus scan failed.Could not install SMBIOS Type 10,41\n";

// The clean run every case is measured against.
struct CleanRun {
  sim::Config Machine;
  sim::RunResult Result;
  std::vector<Structure> Structures;

  CleanRun() : Machine(machine::DefaultMachine()), Result(sim::Run(Machine)), Structures(TableOf(Result).Structures) {}
  size_t Count() const { return Structures.size(); }
  uint8_t TypeAt(size_t Index) const { return Structures[Index].Type(); }
  // The index of the Nth (0-based) structure of Type, or Count().
  size_t IndexOf(uint8_t Type, size_t Nth) const {
    for (size_t Index = 0; Index < Count(); Index++) {
      if (TypeAt(Index) == Type && Nth-- == 0) {
        return Index;
      }
    }
    return Count();
  }
  std::vector<size_t> AllOf(std::initializer_list<uint8_t> Types) const {
    std::vector<size_t> Found;
    for (size_t Index = 0; Index < Count(); Index++) {
      if (std::find(Types.begin(), Types.end(), TypeAt(Index)) != Types.end()) {
        Found.push_back(Index);
      }
    }
    return Found;
  }
};

const CleanRun &Clean() {
  static const CleanRun mClean;
  return mClean;
}

std::vector<std::string> ErrorLines(const std::string &Serial) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  while (Start < Serial.size()) {
    size_t End = Serial.find('\n', Start);
    End = End == std::string::npos ? Serial.size() : End + 1;
    std::string Line = Serial.substr(Start, End - Start);
    if (Line.rfind("E:", 0) == 0) {
      Lines.push_back(Line);
    }
    Start = End;
  }
  return Lines;
}

// Handle fields that name another structure, and the memory-error ones that hold a constant.
struct HandleField {
  uint8_t Type, Offset;
  bool Reference;
};
constexpr HandleField mHandleFields[] = {
    {2, 0x0B, true},  {16, 0x0B, false}, {17, 0x04, true}, {17, 0x06, false},
    {19, 0x0C, true}, {20, 0x0C, true},  {20, 0x0E, true},
};

uint16_t Word(const Structure &S, size_t Offset) {
  return Offset + 1 < S.Bytes.size() ? static_cast<uint16_t>(S.Bytes[Offset] | S.Bytes[Offset + 1] << 8) : 0;
}

// A structure without its handle and the handles it refers to: what must be
// equal between runs whose handles shift.
std::vector<uint8_t> Masked(const Structure &S) {
  std::vector<uint8_t> Bytes = S.Bytes;
  for (size_t Offset : {2, 3}) {
    if (Offset < Bytes.size()) {
      Bytes[Offset] = 0;
    }
  }
  for (const HandleField &Field : mHandleFields) {
    if (Field.Reference && Field.Type == S.Type() && Field.Offset + 1u < S.Length()) {
      Bytes[Field.Offset] = Bytes[Field.Offset + 1] = 0;
    }
  }
  return Bytes;
}

std::optional<size_t> Resolve(const std::vector<Structure> &Table, uint16_t Handle) {
  for (size_t Index = 0; Index < Table.size(); Index++) {
    if (Table[Index].Handle() == Handle) {
      return Index;
    }
  }
  return std::nullopt;
}

// The faulted table must be the clean table without Removed: the same
// structures in the same order, each reference naming the counterpart of what
// it named in the clean run, or nothing when that was removed. Types in
// Changed may differ in content (their inputs were what failed).
void ExpectCleanTableWithout(const std::vector<Structure> &Faulted, const std::set<size_t> &Removed,
                             const std::set<uint8_t> &Changed = {}) {
  const CleanRun &C = Clean();
  std::vector<size_t> Kept;
  for (size_t Index = 0; Index < C.Count(); Index++) {
    if (Removed.count(Index) == 0) {
      Kept.push_back(Index);
    }
  }
  ASSERT_EQ(Faulted.size(), Kept.size()) << "structures in the table";
  for (size_t Position = 0; Position < Kept.size(); Position++) {
    const Structure &Now = Faulted[Position];
    const Structure &Was = C.Structures[Kept[Position]];
    ASSERT_EQ(Now.Type(), Was.Type()) << "structure " << Position;
    if (Changed.count(Now.Type()) == 0) {
      EXPECT_EQ(Masked(Now), Masked(Was)) << "structure " << Position << ", Type " << int(Now.Type());
    }
    for (const HandleField &Field : mHandleFields) {
      if (Field.Type != Now.Type() || Field.Offset + 1u >= Now.Length()) {
        continue;
      }
      if (!Field.Reference) {
        EXPECT_EQ(Word(Now, Field.Offset), Word(Was, Field.Offset));
        continue;
      }
      std::optional<size_t> Target = Resolve(Faulted, Word(Now, Field.Offset));
      std::optional<size_t> WasTarget = Resolve(C.Structures, Word(Was, Field.Offset));
      ASSERT_TRUE(WasTarget) << "the clean run's reference resolves";
      if (Target) {
        EXPECT_EQ(Kept[*Target], *WasTarget) << "Type " << int(Now.Type()) << " offset " << int(Field.Offset)
                                             << " names the counterpart of what it named";
      } else {
        EXPECT_EQ(Removed.count(*WasTarget), 1u) << "a reference names nothing though its structure is there";
      }
    }
  }
}

// The clean structures that go with the one at Index when it cannot be added.
std::set<size_t> LostWith(size_t Index) {
  const CleanRun &C = Clean();
  std::set<size_t> Lost = {Index};
  auto Run = [&](std::initializer_list<uint8_t> Types) {
    for (size_t Next = Index + 1; Next < C.Count() && std::count(Types.begin(), Types.end(), C.TypeAt(Next)); Next++) {
      Lost.insert(Next);
    }
  };
  switch (C.TypeAt(Index)) {
  case 8:  // the later rows are not attempted
    Run({8});
    break;
  case 10:  // the scan stops: no later on-board device
  case 41:
    Run({10, 41});
    break;
  case 16:  // the boards after it are not handled
    Run({16, 17, 19, 20});
    break;
  case 17:  // the module's Type 20 structures
    Run({20});
    break;
  case 19:  // the range is not remembered: no Type 20 refers to it
    for (size_t Other : C.AllOf({20})) {
      if (Word(C.Structures[Other], 0x0E) == C.Structures[Index].Handle()) {
        Lost.insert(Other);
      }
    }
    break;
  default:
    break;
  }
  return Lost;
}

// Position of the structure at Index among the on-board ones (Types 10 and 41).
size_t OnBoardOrdinal(size_t Index) {
  std::vector<size_t> OnBoard = Clean().AllOf({10, 41});
  return static_cast<size_t>(std::find(OnBoard.begin(), OnBoard.end(), Index) - OnBoard.begin());
}

std::vector<std::string> AddFailureLines(size_t Index) {
  const CleanRun &C = Clean();
  switch (C.TypeAt(Index)) {
  case 0:
    return {SequenceLine("BiosInfoType0")};
  case 1:
    return {SequenceLine("SystemInfoType1")};
  case 3:
    return {SequenceLine("ChassisType3")};
  case 2: {
    size_t Board = 0;
    for (size_t Other : C.AllOf({2})) {
      Board += Other < Index;
    }
    return {"E:SmbiosPlatformEntryPoint: Can't install BoardInfoType2 (SbNo= " + std::to_string(Board) + ").\n"};
  }
  case 8:
    return {"E:Could not install SMBIOS Type 8\n", SequenceLine("PortConnectorInfoType8")};
  case 9:
    return {"E:Could not install SMBIOS Type 9\n"};
  case 10:
  case 41:
    if (OnBoardOrdinal(Index) < 2 * mFixedOnBoardDevices) {
      return {mOnBoardFailed};
    }
    return {mBusScanFailed, mOnBoardFailed};
  case 32:
    return {SequenceLine("SystemBootInfoType32")};
  case 38:
    return {SequenceLine("IpmiDeviceInfoType38")};
  case 16:
    return {"E:InstallType16: Could not install SMBIOS Type 16 (Out of Resources)\n",
            "E:InstallMemoryInfo: Failed to install Physical Memory Arrary (Out of Resources)\n",
            SequenceLine("MemoryInfo")};
  case 17:
    return {"E:InstallType17: Could not install SMBIOS Type 17 (Out of Resources)\n"};
  case 19:
    return {"E:InstallType19: Could not install SMBIOS Type 19 (Out of Resources)\n"};
  case 20:
    return {"E:InstallType20: Could not install SMBIOS Type 20 (Out of Resources)\n"};
  default:
    return {"(no failure lines known for this type)"};
  }
}

// What every faulted run must satisfy whatever was injected.
void ExpectSoundAndValid(const sim::Config &Machine, const sim::RunResult &Result) {
  EXPECT_SOUND_RUN(Result);
  EXPECT_EQ(Result.EntryStatus, 0u);
  EXPECT_EQ(Result.Counters.PoolAlloc - (Machine.Faults.Pool.empty() ? 0 : Machine.Faults.Pool.size()),
            Result.Counters.PoolFree)
      << "every block obtained is freed";
  EXPECT_EQ(fuzzing::RunProblems(Machine, Result), "");
}

struct FaultCase {
  std::string Name;
  std::function<void()> Check;
};

void PrintTo(const FaultCase &Case, std::ostream *Out) { *Out << Case.Name; }

// --- Add failures: every structure of the clean run in turn -------------------

std::vector<FaultCase> AddCases() {
  std::vector<FaultCase> Cases;
  const CleanRun &C = Clean();
  std::map<uint8_t, uint32_t> Seen;
  for (size_t Index = 0; Index < C.Count(); Index++) {
    uint8_t Type = C.TypeAt(Index);
    uint32_t Nth = ++Seen[Type];
    Cases.push_back({"Add_Type" + std::to_string(Type) + "_" + std::to_string(Nth), [Index, Type, Nth] {
                       sim::Config Machine = Clean().Machine;
                       Machine.Faults.SmbiosAdd = {{Type, Nth}};
                       sim::RunResult Result = sim::Run(Machine);
                       ExpectSoundAndValid(Machine, Result);
                       EXPECT_EQ(ErrorLines(Result.Serial), AddFailureLines(Index));
                       ExpectCleanTableWithout(TableOf(Result).Structures, LostWith(Index));
                     }});
  }
  return Cases;
}

// --- Pool failures: each allocation of the clean run in turn -----------------
// The allocations, in order: the PCI I/O handle array of the slot scan, the
// Type 10 and Type 41 buffers of the fixed devices, the root bridge handle
// array of the on-board scan, the Type 10/41 buffers of each device found,
// then one buffer per Type 17.

struct PoolUse {
  enum Kind { SlotHandles, RootBridgeHandles, Buffer } What;
  size_t Index;  // of the structure the buffer was for, or of the first structure the handles led to
};

std::vector<PoolUse> PoolUses() {
  const CleanRun &C = Clean();
  std::vector<PoolUse> Uses;
  std::vector<size_t> Slots = C.AllOf({9}), OnBoard = C.AllOf({10, 41});
  Uses.push_back({PoolUse::SlotHandles, Slots.empty() ? C.Count() : Slots.front()});
  for (size_t Ordinal = 0; Ordinal < OnBoard.size(); Ordinal++) {
    if (Ordinal == 2 * mFixedOnBoardDevices) {
      Uses.push_back({PoolUse::RootBridgeHandles, OnBoard[Ordinal]});
    }
    Uses.push_back({PoolUse::Buffer, OnBoard[Ordinal]});
  }
  for (size_t Index : C.AllOf({17})) {
    Uses.push_back({PoolUse::Buffer, Index});
  }
  return Uses;
}

TEST(FaultMatrix, ThePoolModelAccountsForEveryAllocationOfTheCleanRun) {
  EXPECT_SOUND_RUN(Clean().Result);
  EXPECT_EQ(PoolUses().size(), Clean().Result.Counters.PoolAlloc);
  EXPECT_THAT(ErrorLines(Clean().Result.Serial), ::testing::IsEmpty());
  EXPECT_EQ(fuzzing::RunProblems(Clean().Machine, Clean().Result), "");
}

std::vector<FaultCase> PoolCases() {
  std::vector<FaultCase> Cases;
  std::vector<PoolUse> Uses = PoolUses();
  for (size_t Call = 1; Call <= Uses.size(); Call++) {
    PoolUse Use = Uses[Call - 1];
    Cases.push_back({"Pool_" + std::to_string(Call), [Call, Use] {
                       const CleanRun &C = Clean();
                       sim::Config Machine = C.Machine;
                       Machine.Faults.Pool = {static_cast<uint32_t>(Call)};
                       sim::RunResult Result = sim::Run(Machine);
                       ExpectSoundAndValid(Machine, Result);
                       std::set<size_t> Lost;
                       std::vector<std::string> Lines;
                       if (Use.What == PoolUse::SlotHandles) {
                         std::vector<size_t> Slots = C.AllOf({9});
                         Lost.insert(Slots.begin(), Slots.end());
                         Lines = {"E:SmBiosType9: Could not get Pci Handle.\n", SequenceLine("SystemSlotsType9")};
                       } else if (Use.What == PoolUse::RootBridgeHandles) {
                         Lost = LostWith(Use.Index);
                         Lines = {"E:LocateHandleBuffer failed.Could not install SMBIOS Type 10,41\n", mOnBoardFailed};
                       } else {
                         Lost = LostWith(Use.Index);
                         if (C.TypeAt(Use.Index) != 17) {  // a Type 17 without a buffer is not logged
                           Lines = AddFailureLines(Use.Index);
                         }
                       }
                       EXPECT_EQ(ErrorLines(Result.Serial), Lines);
                       ExpectCleanTableWithout(TableOf(Result).Structures, Lost);
                     }});
  }
  return Cases;
}

// --- PCI read failures: the registers both scans read, of every function -----

std::vector<uint16_t> RegistersOf(const sim::PciFunctionConfig &Function) {
  std::set<uint16_t> Registers = {0x00, 0x06, 0x08, 0x0E, 0x34};
  const sim::Bytes &Config = Function.Config;
  if (Config.size() > 0x1A && (Config[0x0E] & 0x7F) == 1) {
    Registers.insert(0x19);
  }
  // Each capability header, and the PCI Express registers the slot record reads.
  uint16_t Pointer = Config.size() > 0x34 && (Config[0x06] & 0x10) ? Config[0x34] : 0;
  for (int Step = 0; Step < 48 && Pointer >= 0x40 && Pointer + 0x18u <= Config.size(); Step++) {
    Registers.insert(Pointer);
    if (Config[Pointer] == 0x10) {
      for (uint16_t Offset : {0x02, 0x0C, 0x14}) {
        Registers.insert(static_cast<uint16_t>(Pointer + Offset));
      }
    }
    Pointer = Config[Pointer + 1];
  }
  return {Registers.begin(), Registers.end()};
}

bool IsSlotBridge(const sim::PciFunctionConfig &Function) {
  const sim::Bytes &Config = Function.Config;
  if (Config.size() < 0x40 || (Config[0x0E] & 0x7F) != 1 || !(Config[0x06] & 0x10)) {
    return false;
  }
  uint16_t Pointer = Config[0x34];
  for (int Step = 0; Step < 48 && Pointer >= 0x40 && Pointer + 4u <= Config.size(); Step++) {
    if (Config[Pointer] == 0x10) {
      return (Config[Pointer + 3] & 0x01) != 0;  // Slot Implemented, bit 8
    }
    Pointer = Config[Pointer + 1];
  }
  return false;
}

// The Type 9 of the slot at Bus/Device/Function, by its bus and device/function bytes.
bool IsSlotOf(const Structure &S, const sim::PciReadFault &Fault) {
  return S.Type() == 9 && S.Length() > 0x10 && S.Bytes[0x0F] == Fault.Bus &&
         S.Bytes[0x10] == static_cast<uint8_t>(Fault.Device << 3 | Fault.Function);
}

std::vector<FaultCase> PciCases() {
  std::vector<FaultCase> Cases;
  for (const sim::RootBridgeConfig &Bridge : Clean().Machine.Pci.RootBridges) {
    for (const sim::PciFunctionConfig &Function : Bridge.Functions) {
      bool Slot = IsSlotBridge(Function);
      for (uint16_t Register : RegistersOf(Function)) {
        sim::PciReadFault Fault{Function.Bus, Function.Device, Function.Function, Register};
        char Name[64];
        std::snprintf(Name, sizeof Name, "PciRead_%02X_%02X_%X_at_%03X", Fault.Bus, Fault.Device, Fault.Function,
                      Fault.Register);
        Cases.push_back(
            {Name, [Fault, Slot] {
               const CleanRun &C = Clean();
               sim::Config Machine = C.Machine;
               Machine.Faults.PciRead = {Fault};
               sim::RunResult Result = sim::Run(Machine);
               ExpectSoundAndValid(Machine, Result);
               std::vector<Structure> Faulted = TableOf(Result).Structures;
               // Line the faulted table up with the clean one: what it lacks was lost.
               std::set<size_t> Lost;
               size_t Position = 0;
               for (size_t Index = 0; Index < C.Count(); Index++) {
                 if (Position < Faulted.size() && Masked(Faulted[Position]) == Masked(C.Structures[Index])) {
                   Position++;
                 } else {
                   Lost.insert(Index);
                 }
               }
               ExpectCleanTableWithout(Faulted, Lost);
               // Only this function's slot can lose its Type 9, silently; the on-board
               // scan stops at the failed read and keeps what it added before.
               bool LostOnBoard = false;
               for (size_t Index : Lost) {
                 uint8_t Type = C.TypeAt(Index);
                 ASSERT_TRUE(Type == 9 || Type == 10 || Type == 41) << "lost a Type " << int(Type);
                 if (Type == 9) {
                   EXPECT_TRUE(IsSlotOf(C.Structures[Index], Fault)) << "another slot's Type 9";
                 }
                 LostOnBoard = LostOnBoard || Type != 9;
               }
               std::vector<size_t> OnBoard = C.AllOf({10, 41});
               for (size_t Ordinal = 1; Ordinal < OnBoard.size(); Ordinal++) {
                 EXPECT_FALSE(Lost.count(OnBoard[Ordinal - 1]) && !Lost.count(OnBoard[Ordinal]))
                     << "the on-board structures kept are the first ones";
               }
               for (size_t Ordinal = 0; Ordinal < 2 * mFixedOnBoardDevices && Ordinal < OnBoard.size(); Ordinal++) {
                 EXPECT_EQ(Lost.count(OnBoard[Ordinal]), 0u) << "a fixed device does not read PCI";
               }
               std::vector<std::string> Lines = ErrorLines(Result.Serial);
               if (LostOnBoard || !Lines.empty()) {
                 EXPECT_EQ(Lines, (std::vector<std::string>{mBusScanFailed, mOnBoardFailed}));
               }
               if (Slot && Fault.Register == 0) {
                 EXPECT_EQ(std::count_if(Lost.begin(), Lost.end(), [&](size_t Index) { return C.TypeAt(Index) == 9; }),
                           1)
                     << "a slot whose header cannot be read has no Type 9";
               }
             }});
      }
    }
  }
  return Cases;
}

// --- BMC operations: each call of the clean run failing in turn ----------------

int64_t Arg(const sim::BmcCall &Call, const std::string &Name) {
  for (const auto &[Key, Value] : Call.Args) {
    if (Key == Name) {
      return Value;
    }
  }
  return -1;
}

size_t FirstFailingCall(const sim::RunResult &Result) {
  for (size_t Index = 0; Index < Result.BmcCalls.size(); Index++) {
    if (Result.BmcCalls[Index].Status != 0) {
      return Index;
    }
  }
  return Result.BmcCalls.size();
}

// The line the chassis FRU reader logs when the read at Offset fails.
std::string ChassisFruLine(const sim::Bytes &Image, int64_t Offset, int64_t Count) {
  if (Offset == 0) {
    return "FRU (Product Info): Can't read Common Header.\n";
  }
  int64_t Product = Image[4] * 8, Chassis = Image[2] * 8, Internal = Image[1] * 8;
  if (Offset == Internal && Count == 2) {
    return "E:FRUInitializeChassis: Read FRU (Length of CHASSIS Internal Use Area): Device Error.\n";
  }
  if (Offset == Internal + 2) {
    return "FRU (Internal Use): Can't read Internal Use Area.\n";
  }
  if (Offset == Chassis || Offset == Chassis + 2) {
    return "FRU (Chassis Info): Can't read Chassis Info Area.\n";
  }
  if (Offset == Product || Offset == Product + 2) {
    return "FRU (Product Info): Can't read Product Info Area.\n";
  }
  return "(a read the chassis FRU reader does not make)";
}

// The chassis FRU with its areas laid out in the order they are read
// (product, chassis, internal use): cutting the image short then fails
// exactly one read, each in turn. The contents are the default machine's.
sim::Config InReadingOrder() {
  sim::Config Machine = Clean().Machine;
  const sim::Bytes &Image = Machine.Ipmi->Fru.at(2);
  sim::Bytes Header(Image.begin(), Image.begin() + 8), Laid;
  auto Area = [&Image](uint8_t HeaderByte) {
    size_t Offset = Image.at(HeaderByte) * 8u;
    return sim::Bytes(Image.begin() + static_cast<ptrdiff_t>(Offset),
                      Image.begin() + static_cast<ptrdiff_t>(Offset + Image.at(Offset + 1) * 8u));
  };
  for (uint8_t HeaderByte : {4, 2, 1}) {
    sim::Bytes Bytes = Area(HeaderByte);
    Header[HeaderByte] = static_cast<uint8_t>((8 + Laid.size()) / 8);
    Laid.insert(Laid.end(), Bytes.begin(), Bytes.end());
  }
  Header[3] = Header[5] = 0;
  uint8_t Sum = 0;
  for (int Index = 0; Index < 7; Index++) {
    Sum = static_cast<uint8_t>(Sum + Header[Index]);
  }
  Header[7] = static_cast<uint8_t>(-Sum);
  Header.insert(Header.end(), Laid.begin(), Laid.end());
  Machine.Ipmi->Fru[2] = Header;
  return Machine;
}

TEST(FaultMatrix, TheChassisFruInReadingOrderGivesTheSameTable) {
  sim::RunResult Result = sim::Run(InReadingOrder());
  EXPECT_SOUND_RUN(Result);
  ExpectCleanTableWithout(TableOf(Result).Structures, {});
  size_t Reads = 0;
  for (const sim::BmcCall &Call : Result.BmcCalls) {
    Reads += Call.Op == "ReadFru" && Arg(Call, "device") == 2;
  }
  EXPECT_EQ(Reads, 7u) << "header, then length and body of the product, chassis and internal-use areas";
}

std::vector<FaultCase> BmcCases() {
  std::vector<FaultCase> Cases;
  const sim::Config Ordered = InReadingOrder();
  const sim::RunResult OrderedRun = sim::Run(Ordered);
  const std::vector<sim::BmcCall> &Calls = OrderedRun.BmcCalls;
  for (size_t Index = 0; Index < Calls.size(); Index++) {
    const sim::BmcCall &Call = Calls[Index];
    if (Call.Op != "ReadFru") {
      continue;
    }
    const uint8_t Device = static_cast<uint8_t>(Arg(Call, "device"));
    const int64_t Offset = Arg(Call, "offset"), Count = Arg(Call, "count");
    // The image cut one byte short of this read; isolatable when no earlier read of it went further.
    bool Isolated = Count > 0;
    for (size_t Earlier = 0; Earlier < Index; Earlier++) {
      if (Calls[Earlier].Op == "ReadFru" && Arg(Calls[Earlier], "device") == Device &&
          Arg(Calls[Earlier], "offset") + Arg(Calls[Earlier], "count") > Offset + Count - 1) {
        Isolated = false;
      }
    }
    if (!Isolated) {
      continue;
    }
    char Name[64];
    std::snprintf(Name, sizeof Name, "ReadFru_%02X_at_%lld_count_%lld", Device, static_cast<long long>(Offset),
                  static_cast<long long>(Count));
    Cases.push_back(
        {Name, [Index, Device, Offset, Count, Ordered] {
           const CleanRun &C = Clean();
           sim::Config Machine = Ordered;
           sim::Bytes &Image = Machine.Ipmi->Fru.at(Device);
           const sim::Bytes Whole = Image;
           Image.resize(static_cast<size_t>(Offset + Count - 1));
           sim::RunOptions Options;
           Options.DebugMask = mInfoAndErrors;
           sim::RunResult Result = sim::Run(Machine, Options);
           ExpectSoundAndValid(Machine, Result);
           ASSERT_EQ(FirstFailingCall(Result), Index) << "the read made to fail is the first to fail";
           if (Device == 2) {
             // The cache keeps what was read; Types 0, 1 and 3 fall back, nothing is lost.
             ExpectCleanTableWithout(TableOf(Result).Structures, {}, {0, 1, 3});
             // The product fields are cached once their area is read; before that Type 1 says "n/a".
             const bool ProductRead = Offset > Whole[4] * 8 + 2;
             std::vector<Structure> System = testing_support::StructuresOfType(Result, 1);
             std::vector<Structure> CleanSystem = testing_support::StructuresOfType(C.Result, 1);
             ASSERT_EQ(System.size(), 1u);
             for (size_t Field : {0x05, 0x06, 0x07, 0x19}) {
               EXPECT_EQ(System[0].String(System[0].Bytes.at(Field)),
                         ProductRead ? CleanSystem[0].String(CleanSystem[0].Bytes.at(Field)) : "n/a")
                   << "Type 1 string at offset " << Field;
             }
             std::string Line = ChassisFruLine(Whole, Offset, Count);
             EXPECT_THAT(Result.Serial, ::testing::HasSubstr(Line));
             std::vector<std::string> Errors = ErrorLines(Result.Serial);
             EXPECT_EQ(Errors, Line.rfind("E:", 0) == 0 ? std::vector<std::string>{Line} : std::vector<std::string>{});
           } else {
             const int Board = Device - 0xD0;
             ExpectCleanTableWithout(TableOf(Result).Structures, {C.IndexOf(2, static_cast<size_t>(Board))});
             std::string What = Offset == 0 ? "Can't read Common Header" : "Can't read Board Info Area";
             EXPECT_THAT(Result.Serial,
                         ::testing::HasSubstr("FRU (Board Info= " + std::to_string(Board) + "): " + What + ".\n"));
             EXPECT_THAT(ErrorLines(Result.Serial), ::testing::IsEmpty());
           }
         }});
  }

  // The other operations fail when the machine gives no answer.
  struct Answer {
    const char *Name;
    std::function<void(sim::Config &)> Remove;
    std::function<void(const sim::RunResult &)> Check;
  };
  const Answer Answers[] = {
      {"GetDeviceId", [](sim::Config &M) { M.Ipmi->DeviceId.reset(); },
       [](const sim::RunResult &Result) {
         ExpectCleanTableWithout(TableOf(Result).Structures, {}, {0});
         std::vector<Structure> Bios = testing_support::StructuresOfType(Result, 0);
         ASSERT_EQ(Bios.size(), 1u);
         EXPECT_EQ(Bios[0].Bytes.at(0x16), 0xFF);
         EXPECT_EQ(Bios[0].Bytes.at(0x17), 0xFF);
         EXPECT_THAT(ErrorLines(Result.Serial), ::testing::IsEmpty());
       }},
      {"ReadUuidNode", [](sim::Config &M) { M.Ipmi->UuidNode.reset(); },
       [](const sim::RunResult &Result) {
         ExpectCleanTableWithout(TableOf(Result).Structures, {Clean().IndexOf(1, 0)});
         EXPECT_FALSE(Result.SystemGuid) << "no GUID is handed over without the node";
         EXPECT_EQ(ErrorLines(Result.Serial), std::vector<std::string>{SequenceLine("SystemInfoType1")});
       }},
      {"OemUuidByte",
       [](sim::Config &M) {
         M.Pcd122 = true;
         M.Ipmi->OemUuid.reset();
       },
       [](const sim::RunResult &Result) {
         ExpectCleanTableWithout(TableOf(Result).Structures, {Clean().IndexOf(1, 0)});
         EXPECT_FALSE(Result.SystemGuid);
         EXPECT_EQ(ErrorLines(Result.Serial), std::vector<std::string>{SequenceLine("SystemInfoType1")});
       }},
      {"ReadAssetTag", [](sim::Config &M) { M.Ipmi->AssetTag.reset(); },
       [](const sim::RunResult &Result) {
         ExpectCleanTableWithout(TableOf(Result).Structures, {}, {3});
         std::vector<Structure> Chassis = testing_support::StructuresOfType(Result, 3);
         ASSERT_EQ(Chassis.size(), 1u);
         EXPECT_EQ(Chassis[0].String(Chassis[0].Bytes.at(0x08)), " ");
         std::vector<std::string> Errors = ErrorLines(Result.Serial);
         ASSERT_EQ(Errors.size(), 1u);
         EXPECT_THAT(Errors[0],
                     ::testing::StartsWith("E:SmbiosPlatformDxe: IPMICmd GetAssetTag Failed. Status=Device Error"));
       }},
      {"WriteSystemGuid", [](sim::Config &M) { M.Ipmi->SystemGuidCompletion = 0xCC; },
       [](const sim::RunResult &Result) {
         ExpectCleanTableWithout(TableOf(Result).Structures, {});
         EXPECT_EQ(ErrorLines(Result.Serial), std::vector<std::string>{"E:SetSystemGuid Failed. Code=CC\n"});
       }},
  };
  for (const Answer &A : Answers) {
    Cases.push_back({std::string("Bmc_") + A.Name, [A] {
                       sim::Config Machine = Clean().Machine;
                       A.Remove(Machine);
                       sim::RunResult Result = sim::Run(Machine);
                       ExpectSoundAndValid(Machine, Result);
                       A.Check(Result);
                     }});
  }
  return Cases;
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, TheRunEndsLogsTheFailureAndKeepsTheTableSound) { GetParam().Check(); }

std::string CaseName(const ::testing::TestParamInfo<FaultCase> &Info) { return Info.param.Name; }

INSTANTIATE_TEST_SUITE_P(Add, FaultMatrix, ::testing::ValuesIn(AddCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Pool, FaultMatrix, ::testing::ValuesIn(PoolCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(PciRead, FaultMatrix, ::testing::ValuesIn(PciCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Bmc, FaultMatrix, ::testing::ValuesIn(BmcCases()), CaseName);

}  // namespace
