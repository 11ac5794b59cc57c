// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "tests/fuzz_support/FuzzInputs.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <tuple>

#include "cli/Capture.h"
#include "cli/Diff.h"
#include "cli/DumpBin.h"
#include "cli/DumpFile.h"
#include "cli/FruPrint.h"
#include "cli/HtmlReport.h"
#include "cli/Ipmitool.h"
#include "cli/RunOutput.h"
#include "cli/ShellWords.h"
#include "machine/Machine.h"
#include "machine/PciEncoder.h"
#include "smbios/Check.h"
#include "smbios/DecodeOptions.h"
#include "smbios/Sysfs.h"
#include "smbios/Table.h"
#include "tests/qemu/GuestReport.h"
#include "tests/qemu/QemuTopology.h"

namespace fuzzing {

uint8_t ByteReader::U8() { return mOffset < mData.size() ? mData[mOffset++] : 0; }

uint16_t ByteReader::U16() {
  uint16_t Low = U8();
  return static_cast<uint16_t>(Low | (U8() << 8));
}

uint32_t ByteReader::U32() {
  uint32_t Low = U16();
  return Low | (static_cast<uint32_t>(U16()) << 16);
}

Bytes ByteReader::Blob(size_t Max) {
  size_t Length = std::min<size_t>(U16(), Max);
  size_t Left = mOffset < mData.size() ? mData.size() - mOffset : 0;
  Length = std::min(Length, Left);
  Bytes Out(mData.begin() + static_cast<ptrdiff_t>(mOffset), mData.begin() + static_cast<ptrdiff_t>(mOffset + Length));
  mOffset += Length;
  return Out;
}

Bytes ByteReader::Rest() {
  Bytes Out;
  if (mOffset < mData.size()) {
    Out.assign(mData.begin() + static_cast<ptrdiff_t>(mOffset), mData.end());
  }
  mOffset = mData.size();
  return Out;
}

void ByteWriter::U16(uint16_t Value) {
  U8(static_cast<uint8_t>(Value));
  U8(static_cast<uint8_t>(Value >> 8));
}

void ByteWriter::U32(uint32_t Value) {
  U16(static_cast<uint16_t>(Value));
  U16(static_cast<uint16_t>(Value >> 16));
}

void ByteWriter::Blob(const Bytes &Data) {
  size_t Length = std::min<size_t>(Data.size(), 0xFFFF);
  U16(static_cast<uint16_t>(Length));
  mBytes.insert(mBytes.end(), Data.begin(), Data.begin() + static_cast<ptrdiff_t>(Length));
}

namespace {

sim::IpmiConfig &IpmiOf(sim::Config &Machine) {
  if (!Machine.Ipmi) {
    Machine.Ipmi.emplace();
  }
  return *Machine.Ipmi;
}

const sim::IpmiConfig &IpmiOf(const sim::Config &Machine) {
  static const sim::IpmiConfig mNone;
  return Machine.Ipmi ? *Machine.Ipmi : mNone;
}

// FRU images: a presence mask over mFuzzFruDevices, then each present image.
// BMC answers: a presence mask, the GUID-write completion code, then each
// present answer.
enum : uint8_t {
  mHasDeviceId = 1,
  mHasUuidNode = 2,
  mHasOemUuid = 4,
  mHasAssetTag = 8,
  mHasAssetTagTotal = 16,
  mOemUuidByteOn = 32,
};

// PCI: a root bridge count, then per bridge its segment, bus ranges and
// functions (bus, device << 3 | function, configuration bytes); then a byte
// whose bit 0 adds one failing read (bus, device << 3 | function, register).
constexpr size_t mMaxRootBridges = 3;
constexpr size_t mMaxBusRanges = 3;
constexpr size_t mMaxFunctions = 16;
constexpr size_t mMinConfig = 64;
constexpr size_t mMaxConfig = 4096;

// Memory: a mode byte (bit 0: the HOB data raw), PCD 45, PCD 53 and a byte
// whose bit 0 is PCD 106; then either the raw data or the nodes with their
// counts. The lists hold what the HOB's layout holds; counts above that (up to
// 255, what a count byte carries) come through the overrides.
constexpr size_t mMaxNodes = 8;
constexpr size_t mMaxDimms = 24;
constexpr size_t mMaxRanges = 4;
constexpr size_t mMaxRawHob = 0xFF00;
constexpr size_t mPartNumberSize = 20;

sim::MemoryRangeConfig ReadRange(ByteReader &In) {
  sim::MemoryRangeConfig Range;
  Range.BaseMb = In.U32();
  Range.SizeMb = In.U32();
  return Range;
}

void WriteRanges(ByteWriter &Out, const std::vector<sim::MemoryRangeConfig> &Ranges) {
  Out.U8(static_cast<uint8_t>(std::min(Ranges.size(), mMaxRanges)));
  for (size_t Index = 0; Index < Ranges.size() && Index < mMaxRanges; Index++) {
    Out.U32(static_cast<uint32_t>(Ranges[Index].BaseMb));
    Out.U32(static_cast<uint32_t>(Ranges[Index].SizeMb));
  }
}

std::vector<sim::MemoryRangeConfig> ReadRanges(ByteReader &In) {
  std::vector<sim::MemoryRangeConfig> Ranges(In.U8() % (mMaxRanges + 1));
  for (sim::MemoryRangeConfig &Range : Ranges) {
    Range = ReadRange(In);
  }
  return Ranges;
}

void WriteMemoryHeader(ByteWriter &Out, uint8_t Mode, const sim::Config &Machine) {
  Out.U8(Mode);
  Out.U32(Machine.Pcd45);
  Out.U32(Machine.Pcd53);
  Out.U8(Machine.Pcd106 ? 1 : 0);
}

smbios::Table TableOfRun(const sim::RunResult &Result) {
  smbios::Table Table;
  for (const sim::SmbiosRecord &Record : Result.Table) {
    Table.Structures.push_back(smbios::Structure{Record.Data});
  }
  return Table;
}

bool HasFaults(const sim::Config &Machine) {
  return !Machine.Faults.SmbiosAdd.empty() || !Machine.Faults.Pool.empty() || !Machine.Faults.PciRead.empty();
}

const sim::Config &DefaultBase() {
  static const sim::Config mBase = machine::DefaultMachine();
  return mBase;
}

sim::Config Stripped(bool KeepPci, bool KeepMemory) {
  sim::Config Machine = DefaultBase();
  if (!KeepPci) {
    Machine.Pci = {};
  }
  if (!KeepMemory) {
    Machine.Memory.reset();
  }
  return Machine;
}

std::string RunAndCheck(const sim::Config &Machine) {
  sim::RunResult Result = sim::Run(Machine);
  return RunProblems(Machine, Result);
}

// A structure without its handle and the handles it names.
Bytes Masked(const Bytes &Structure) {
  constexpr std::pair<uint8_t, uint8_t> mReferences[] = {{2, 0x0B}, {17, 0x04}, {19, 0x0C}, {20, 0x0C}, {20, 0x0E}};
  Bytes Out = Structure;
  if (Out.size() < 4) {
    return Out;
  }
  Out[2] = Out[3] = 0;
  for (auto [Type, Offset] : mReferences) {
    if (Out[0] == Type && Offset + 1u < Out[1]) {
      Out[Offset] = Out[Offset + 1] = 0;
    }
  }
  return Out;
}

std::vector<Bytes> OtherThan(const sim::RunResult &Result, std::initializer_list<uint8_t> Types) {
  std::vector<Bytes> Others;
  for (const sim::SmbiosRecord &Record : Result.Table) {
    if (std::find(Types.begin(), Types.end(), Record.Data[0]) == Types.end()) {
      Others.push_back(Masked(Record.Data));
    }
  }
  return Others;
}

// Runs a machine that differs from Base only in the input of the Types given,
// and checks that every other structure is exactly what Base gives: a bad
// input costs its own structures, never another's.
std::string RunAndCompare(const sim::Config &Machine, const sim::Config &Base, std::initializer_list<uint8_t> Types) {
  sim::RunResult Result = sim::Run(Machine);
  std::string Problems = RunProblems(Machine, Result);
  static std::map<const sim::Config *, std::vector<Bytes>> mExpected;
  auto Found = mExpected.find(&Base);
  if (Found == mExpected.end()) {
    Found = mExpected.emplace(&Base, OtherThan(sim::Run(Base), Types)).first;
  }
  if (OtherThan(Result, Types) != Found->second) {
    Problems += "structures that do not come from this input changed\n";
  }
  return Problems;
}

// Only what the loader accepts and the simulator can run in a moment is run.
bool SmallEnoughToRun(const sim::Config &Machine) {
  size_t Functions = 0;
  for (const sim::RootBridgeConfig &Bridge : Machine.Pci.RootBridges) {
    Functions += Bridge.Functions.size();
  }
  if (Functions > 64 || Machine.Pci.RootBridges.size() > 8) {
    return false;
  }
  if (Machine.Memory) {
    const sim::MemoryConfig &Memory = *Machine.Memory;
    if (Memory.Nodes.size() > 16 || Memory.NodeCount.value_or(0) > 0xFF) {
      return false;
    }
    for (const sim::MemoryNodeConfig &Node : Memory.Nodes) {
      if (Node.Dimms.size() > 32 || Node.Ranges.size() > 8 || Node.DimmCount.value_or(0) > 0xFF ||
          Node.RangeCount.value_or(0) > 0xFF) {
        return false;
      }
      for (const sim::MemoryDimmConfig &Dimm : Node.Dimms) {
        if (Dimm.Ranges.size() > 8 || Dimm.RangeCount.value_or(0) > 0xFF) {
          return false;
        }
      }
    }
  }
  return Machine.Faults.SmbiosAdd.size() + Machine.Faults.Pool.size() + Machine.Faults.PciRead.size() <= 64;
}

}  // namespace

sim::Config DecodeFru(std::span<const uint8_t> Data, const sim::Config &Base) {
  sim::Config Machine = Base;
  sim::IpmiConfig &Ipmi = IpmiOf(Machine);
  ByteReader In(Data);
  uint8_t Present = In.U8();
  for (size_t Index = 0; Index < std::size(mFuzzFruDevices); Index++) {
    Ipmi.Fru.erase(mFuzzFruDevices[Index]);
    if (Present & (1u << Index)) {
      Ipmi.Fru[mFuzzFruDevices[Index]] = In.Blob();
    }
  }
  return Machine;
}

Bytes EncodeFru(const sim::Config &Machine) {
  const sim::IpmiConfig &Ipmi = IpmiOf(Machine);
  ByteWriter Out;
  uint8_t Present = 0;
  for (size_t Index = 0; Index < std::size(mFuzzFruDevices); Index++) {
    if (Ipmi.Fru.count(mFuzzFruDevices[Index]) != 0) {
      Present |= static_cast<uint8_t>(1u << Index);
    }
  }
  Out.U8(Present);
  for (uint8_t Device : mFuzzFruDevices) {
    if (auto Found = Ipmi.Fru.find(Device); Found != Ipmi.Fru.end()) {
      Out.Blob(Found->second);
    }
  }
  return Out.Result();
}

sim::Config DecodeBmc(std::span<const uint8_t> Data, const sim::Config &Base) {
  sim::Config Machine = Base;
  sim::IpmiConfig &Ipmi = IpmiOf(Machine);
  ByteReader In(Data);
  uint8_t Present = In.U8();
  Ipmi.SystemGuidCompletion = In.U8();
  Machine.Pcd122 = (Present & mOemUuidByteOn) != 0;
  auto Answer = [&In, Present](uint8_t Bit, std::optional<sim::Bytes> &Field) {
    Field.reset();
    if (Present & Bit) {
      Field = In.Blob(0xFF);
    }
  };
  Answer(mHasDeviceId, Ipmi.DeviceId);
  Answer(mHasUuidNode, Ipmi.UuidNode);
  Answer(mHasOemUuid, Ipmi.OemUuid);
  Answer(mHasAssetTag, Ipmi.AssetTag);
  Ipmi.AssetTagTotal.reset();
  if (Present & mHasAssetTagTotal) {
    Ipmi.AssetTagTotal = In.U8();
  }
  return Machine;
}

Bytes EncodeBmc(const sim::Config &Machine) {
  const sim::IpmiConfig &Ipmi = IpmiOf(Machine);
  ByteWriter Out;
  uint8_t Present = (Ipmi.DeviceId ? mHasDeviceId : 0) | (Ipmi.UuidNode ? mHasUuidNode : 0) |
                    (Ipmi.OemUuid ? mHasOemUuid : 0) | (Ipmi.AssetTag ? mHasAssetTag : 0) |
                    (Ipmi.AssetTagTotal ? mHasAssetTagTotal : 0) | (Machine.Pcd122 ? mOemUuidByteOn : 0);
  Out.U8(Present);
  Out.U8(Ipmi.SystemGuidCompletion);
  for (const std::optional<sim::Bytes> *Field : {&Ipmi.DeviceId, &Ipmi.UuidNode, &Ipmi.OemUuid, &Ipmi.AssetTag}) {
    if (*Field) {
      Out.Blob(**Field);
    }
  }
  if (Ipmi.AssetTagTotal) {
    Out.U8(*Ipmi.AssetTagTotal);
  }
  return Out.Result();
}

sim::Config DecodePci(std::span<const uint8_t> Data, const sim::Config &Base) {
  sim::Config Machine = Base;
  Machine.Pci = {};
  ByteReader In(Data);
  size_t Bridges = In.U8() % (mMaxRootBridges + 1);
  for (size_t BridgeIndex = 0; BridgeIndex < Bridges; BridgeIndex++) {
    sim::RootBridgeConfig Bridge;
    Bridge.Segment = In.U8();
    size_t Ranges = In.U8() % (mMaxBusRanges + 1);
    for (size_t Index = 0; Index < Ranges; Index++) {
      uint8_t First = In.U8();
      uint8_t Last = In.U8();
      Bridge.BusRanges.emplace_back(std::min(First, Last), std::max(First, Last));
    }
    size_t Functions = In.U8() % (mMaxFunctions + 1);
    std::set<std::tuple<uint8_t, uint8_t, uint8_t>> Seen;
    for (size_t Index = 0; Index < Functions; Index++) {
      sim::PciFunctionConfig Function;
      Function.Bus = In.U8();
      uint8_t DevFn = In.U8();
      Function.Device = DevFn >> 3;
      Function.Function = DevFn & 7;
      Function.Config = In.Blob(mMaxConfig);
      if (Function.Config.size() < mMinConfig) {
        Function.Config.resize(mMinConfig, 0);
      }
      if (Seen.insert({Function.Bus, Function.Device, Function.Function}).second) {
        Bridge.Functions.push_back(std::move(Function));
      }
    }
    Machine.Pci.RootBridges.push_back(std::move(Bridge));
  }
  // Optionally one failing register, so the scans' error paths meet odd topologies too.
  if (In.U8() & 1) {
    sim::PciReadFault Fault;
    Fault.Bus = In.U8();
    uint8_t DevFn = In.U8();
    Fault.Device = DevFn >> 3;
    Fault.Function = DevFn & 7;
    Fault.Register = In.U16() & 0xFFF;
    Machine.Faults.PciRead.push_back(Fault);
  }
  return Machine;
}

Bytes EncodePci(const sim::Config &Machine) {
  ByteWriter Out;
  size_t Bridges = std::min(Machine.Pci.RootBridges.size(), mMaxRootBridges);
  Out.U8(static_cast<uint8_t>(Bridges));
  for (size_t BridgeIndex = 0; BridgeIndex < Bridges; BridgeIndex++) {
    const sim::RootBridgeConfig &Bridge = Machine.Pci.RootBridges[BridgeIndex];
    Out.U8(static_cast<uint8_t>(Bridge.Segment));
    size_t Ranges = std::min(Bridge.BusRanges.size(), mMaxBusRanges);
    Out.U8(static_cast<uint8_t>(Ranges));
    for (size_t Index = 0; Index < Ranges; Index++) {
      Out.U8(Bridge.BusRanges[Index].first);
      Out.U8(Bridge.BusRanges[Index].second);
    }
    size_t Functions = std::min(Bridge.Functions.size(), mMaxFunctions);
    Out.U8(static_cast<uint8_t>(Functions));
    for (size_t Index = 0; Index < Functions; Index++) {
      const sim::PciFunctionConfig &Function = Bridge.Functions[Index];
      Out.U8(Function.Bus);
      Out.U8(static_cast<uint8_t>(Function.Device << 3 | (Function.Function & 7)));
      Out.Blob(Function.Config);
    }
  }
  return Out.Result();
}

sim::Config DecodeMemory(std::span<const uint8_t> Data, const sim::Config &Base) {
  sim::Config Machine = Base;
  ByteReader In(Data);
  uint8_t Mode = In.U8();
  Machine.Pcd45 = In.U32();
  Machine.Pcd53 = In.U32();
  Machine.Pcd106 = (In.U8() & 1) != 0;
  sim::MemoryConfig Memory;
  if (Mode & 1) {
    Memory.Raw = In.Rest();
    if (Memory.Raw->size() > mMaxRawHob) {
      Memory.Raw->resize(mMaxRawHob);
    }
    Machine.Memory = std::move(Memory);
    return Machine;
  }
  size_t Nodes = In.U8() % (mMaxNodes + 1);
  uint8_t Overrides = In.U8();
  if (Overrides & 1) {
    Memory.NodeCount = In.U8();
  }
  for (size_t NodeIndex = 0; NodeIndex < Nodes; NodeIndex++) {
    sim::MemoryNodeConfig Node;
    Node.NodeId = In.U8();
    Node.Flags = In.U8();
    Node.ConfiguredSpeed = In.U16();
    Node.Ranges = ReadRanges(In);
    uint8_t NodeOverrides = In.U8();
    if (NodeOverrides & 1) {
      Node.DimmCount = In.U8();
    }
    if (NodeOverrides & 2) {
      Node.RangeCount = In.U8();
    }
    size_t Dimms = In.U8() % (mMaxDimms + 1);
    for (size_t DimmIndex = 0; DimmIndex < Dimms; DimmIndex++) {
      sim::MemoryDimmConfig Dimm;
      Dimm.DimmIndex = In.U8();
      Dimm.Flags = In.U8();
      Dimm.TotalWidth = In.U8();
      Dimm.DataWidth = In.U8();
      Dimm.SizeGb = In.U8();
      Dimm.Speed = In.U16();
      Dimm.ManufacturerId = In.U16();
      Dimm.Attributes = In.U8();
      Dimm.ModuleType = In.U8();
      Bytes Part = In.Blob(mPartNumberSize);
      Dimm.PartNumber.assign(Part.begin(), Part.end());
      Dimm.DramType = In.U8();
      Dimm.Ranges = ReadRanges(In);
      if (In.U8() & 1) {
        Dimm.RangeCount = In.U8();
      }
      Node.Dimms.push_back(std::move(Dimm));
    }
    Memory.Nodes.push_back(std::move(Node));
  }
  Machine.Memory = std::move(Memory);
  return Machine;
}

Bytes EncodeMemory(const sim::Config &Machine) {
  ByteWriter Out;
  WriteMemoryHeader(Out, 0, Machine);
  static const sim::MemoryConfig mNone;
  const sim::MemoryConfig &Memory = Machine.Memory ? *Machine.Memory : mNone;
  Out.U8(static_cast<uint8_t>(std::min(Memory.Nodes.size(), mMaxNodes)));
  Out.U8(Memory.NodeCount ? 1 : 0);
  if (Memory.NodeCount) {
    Out.U8(static_cast<uint8_t>(*Memory.NodeCount));
  }
  for (size_t NodeIndex = 0; NodeIndex < Memory.Nodes.size() && NodeIndex < mMaxNodes; NodeIndex++) {
    const sim::MemoryNodeConfig &Node = Memory.Nodes[NodeIndex];
    Out.U8(Node.NodeId);
    Out.U8(Node.Flags);
    Out.U16(Node.ConfiguredSpeed);
    WriteRanges(Out, Node.Ranges);
    Out.U8(static_cast<uint8_t>((Node.DimmCount ? 1 : 0) | (Node.RangeCount ? 2 : 0)));
    if (Node.DimmCount) {
      Out.U8(static_cast<uint8_t>(*Node.DimmCount));
    }
    if (Node.RangeCount) {
      Out.U8(static_cast<uint8_t>(*Node.RangeCount));
    }
    Out.U8(static_cast<uint8_t>(std::min(Node.Dimms.size(), mMaxDimms)));
    for (size_t DimmIndex = 0; DimmIndex < Node.Dimms.size() && DimmIndex < mMaxDimms; DimmIndex++) {
      const sim::MemoryDimmConfig &Dimm = Node.Dimms[DimmIndex];
      Out.U8(Dimm.DimmIndex);
      Out.U8(Dimm.Flags);
      Out.U8(static_cast<uint8_t>(Dimm.TotalWidth));
      Out.U8(static_cast<uint8_t>(Dimm.DataWidth));
      Out.U8(static_cast<uint8_t>(Dimm.SizeGb));
      Out.U16(Dimm.Speed);
      Out.U16(Dimm.ManufacturerId);
      Out.U8(Dimm.Attributes);
      Out.U8(Dimm.ModuleType);
      Out.Blob(Bytes(Dimm.PartNumber.begin(), Dimm.PartNumber.begin() + static_cast<ptrdiff_t>(std::min(
                                                                            Dimm.PartNumber.size(), mPartNumberSize))));
      Out.U8(Dimm.DramType);
      WriteRanges(Out, Dimm.Ranges);
      Out.U8(Dimm.RangeCount ? 1 : 0);
      if (Dimm.RangeCount) {
        Out.U8(static_cast<uint8_t>(*Dimm.RangeCount));
      }
    }
  }
  return Out.Result();
}

Bytes EncodeRawMemory(const sim::Config &Machine, const Bytes &HobData) {
  ByteWriter Out;
  WriteMemoryHeader(Out, 1, Machine);
  Out.Raw(HobData);
  return Out.Result();
}

std::string RunProblems(const sim::Config &Machine, const sim::RunResult &Result) {
  std::string Problems;
  if (Result.Serial.find("ASSERT ") != std::string::npos) {
    Problems += "the driver asserted: " + Result.Serial + "\n";
  }
  for (const std::string &Violation : Result.Violations) {
    Problems += "simulator: " + Violation + "\n";
  }
  // Whatever is missing, what is there keeps the installation order.
  auto Step = [](uint8_t Type) {
    constexpr uint8_t mOrder[] = {0, 1, 3, 2, 8, 9, 10, 32, 38, 16};
    uint8_t Same = Type == 41 ? 10 : (Type == 17 || Type == 19 || Type == 20) ? 16 : Type;
    return static_cast<int>(std::find(std::begin(mOrder), std::end(mOrder), Same) - std::begin(mOrder));
  };
  for (size_t Index = 1; Index < Result.Table.size(); Index++) {
    if (Step(Result.Table[Index].Data[0]) < Step(Result.Table[Index - 1].Data[0])) {
      Problems += "a Type " + std::to_string(Result.Table[Index].Data[0]) + " after a Type " +
                  std::to_string(Result.Table[Index - 1].Data[0]) + ", out of the installation order\n";
      break;
    }
  }
  // A failed Type 3 leaves the boards' chassis handle naming nothing: that is
  // how the driver is meant to behave when a fault was injected.
  const bool Faulted = HasFaults(Machine);
  for (const smbios::Finding &Finding : smbios::Check(TableOfRun(Result))) {
    const std::string &Message = Finding.Message;
    bool Dangling =
        Message.find("names no structure") != std::string::npos || Message.find("names a Type") != std::string::npos;
    bool BadString = Message.find("refers to string") != std::string::npos;
    if (Dangling && Faulted && Finding.Type == 2 && Message.rfind("Chassis Handle", 0) == 0) {
      continue;
    }
    if (Dangling || BadString) {
      Problems += "check: Type " + std::to_string(Finding.Type) + " handle " + std::to_string(Finding.Handle) + ": " +
                  Message + "\n";
    }
  }
  return Problems;
}

namespace {

// The default machine without the parts a target does not read: what the
// inventory feeds (Types 0 to 3) needs neither PCI nor memory, and each run
// is then a fraction of a full one.
const sim::Config &BaseWithout(bool KeepPci, bool KeepMemory) {
  static const sim::Config mBases[2][2] = {
      {Stripped(false, false), Stripped(false, true)},
      {Stripped(true, false), Stripped(true, true)},
  };
  return mBases[KeepPci][KeepMemory];
}

}  // namespace

// The FRU images and the BMC's answers feed Types 0 to 3 (and Type 1 also
// needs the UUID node); PCI feeds Types 9, 10 and 41; the HOB and the PCD
// tokens the memory records read feed Types 16, 17, 19 and 20, and tokens 45
// and 53 also the board test of Type 2.
std::string FuzzFru(std::span<const uint8_t> Data) {
  const sim::Config &Base = BaseWithout(false, false);
  return RunAndCompare(DecodeFru(Data, Base), Base, {0, 1, 2, 3});
}
std::string FuzzBmc(std::span<const uint8_t> Data) {
  const sim::Config &Base = BaseWithout(false, false);
  return RunAndCompare(DecodeBmc(Data, Base), Base, {0, 1, 2, 3});
}
std::string FuzzPci(std::span<const uint8_t> Data) {
  const sim::Config &Base = BaseWithout(true, false);
  return RunAndCompare(DecodePci(Data, Base), Base, {9, 10, 41});
}
std::string FuzzMemory(std::span<const uint8_t> Data) {
  const sim::Config &Base = BaseWithout(false, true);
  return RunAndCompare(DecodeMemory(Data, Base), Base, {2, 16, 17, 19, 20});
}

namespace {

// QEMU's devices for the machine's tree (smbios-qemu-run --pci machine):
// options in pairs, every device on pcie.0 or a bus an earlier device made,
// every slot it names built, and a reason on every line of what is left out.
std::string TopologyProblems(const sim::PciConfig &Pci) {
  qemu::Topology Built = qemu::MachineTopology(Pci);
  std::set<std::string> Buses = {"pcie.0"};
  if (Built.Args.size() % 2 != 0) {
    return "QEMU's options are not in pairs";
  }
  for (size_t I = 0; I < Built.Args.size(); I += 2) {
    const std::string &Value = Built.Args[I + 1];
    if (Built.Args[I] != "-device") {
      continue;
    }
    const size_t Bus = Value.find(",bus=");
    if (Bus == std::string::npos || !Buses.count(Value.substr(Bus + 5, Value.find(',', Bus + 5) - Bus - 5))) {
      return "a device on no bus made before it: " + Value;
    }
    const size_t Id = Value.find(",id=");
    if (Id != std::string::npos) {
      Buses.insert(Value.substr(Id + 4, Value.find(',', Id + 4) - Id - 4));
    }
  }
  for (const std::set<uint16_t> *Subset : {&Built.LinkAsMachine, &Built.NativeHotPlug}) {
    if (!std::includes(Built.SlotNumbers.begin(), Built.SlotNumbers.end(), Subset->begin(), Subset->end())) {
      return "a slot named that was not built";
    }
  }
  for (const std::string &Line : Built.Unbuilt) {
    if (Line.find(": ") == std::string::npos) {
      return "a line of what is not built without its reason: " + Line;
    }
  }
  return "";
}

}  // namespace

std::string FuzzMachine(std::span<const uint8_t> Data) {
  std::string Text(Data.begin(), Data.end());
  // Paths in a machine file are opened as they stand; keep the fuzzer away
  // from device files (a read of /dev/zero never ends) and escaped names.
  for (const char *Risky : {"/dev", "/proc", "/sys", "\\u"}) {
    if (Text.find(Risky) != std::string::npos) {
      return "";
    }
  }
  sim::Config Machine;
  try {
    Machine = machine::LoadMachineText(Text, "fuzz.json", SMBIOS_FUZZ_DATA_DIR);
  } catch (const machine::LoadError &) {
    return "";
  } catch (const std::exception &Error) {
    return std::string("the loader threw something other than a LoadError: ") + Error.what();
  }
  if (std::string Problem = TopologyProblems(Machine.Pci); !Problem.empty()) {
    return Problem;
  }
  if (!SmallEnoughToRun(Machine)) {
    return "";
  }
  return RunAndCheck(Machine);
}

namespace {

// decode's options on a dump read: none throws, every -s keyword and --oem-string answers,
// and -t naming every type shows what the plain decode shows, less the count line.
std::string DecodeOptionProblems(const smbios::Dump &D, const std::string &Plain) {
  smbios::DecodeOptions Options;
  for (int Quiet = 0; Quiet < 2; ++Quiet) {
    for (int Raw = 0; Raw < 2; ++Raw) {
      Options.Quiet = Quiet;
      Options.Raw = Raw;
      (void)smbios::Decode(D, Options);
    }
  }
  Options = {};
  Options.Types.emplace().set();
  std::string WithoutCount = Plain;
  const size_t Count = WithoutCount.find(" structures occupying ");
  if (Count != std::string::npos && Count < WithoutCount.find("\n\n")) {
    const size_t From = WithoutCount.rfind('\n', Count) + 1;
    WithoutCount.erase(From, WithoutCount.find('\n', Count) + 1 - From);
  }
  if (smbios::Decode(D, Options) != WithoutCount) {
    return "decode -t naming every type differs from the plain decode beyond its count line";
  }
  // decode --json's blocks come from the same printing: each is a block of the text.
  std::string Stray;
  smbios::DecodeBlocks(D, {}, [&](const smbios::DecodedBlock &Block) {
    if (Stray.empty() && Plain.find(Block.Decoded.Text) == std::string::npos) {
      Stray = "a block decode --json keeps is not in decode's text";
    }
  });
  if (!Stray.empty()) {
    return Stray;
  }
  if (!D.Tbl.Structures.empty()) {
    Options = {};
    Options.Handle = D.Tbl.Structures.front().Handle();
    (void)smbios::Decode(D, Options);
  }
  std::vector<std::string> Messages;
  for (const smbios::StringKeyword &K : smbios::StringKeywords()) {
    (void)smbios::QueryString(D, {&K, 0}, Messages);
  }
  for (unsigned Number : {0u, 1u, 255u}) {
    (void)smbios::QueryString(D, {nullptr, Number}, Messages);
  }
  return "";
}

// decode --dump-bin: what it saves reads as the same table, now at 0x20, and saving that
// again changes nothing.
std::string DumpBinProblems(std::span<const uint8_t> Data, const smbios::Dump &Read) {
  std::vector<uint8_t> Saved, Again;
  std::string Error;
  if (!cli::DmidecodeDumpBin(Data, Read.Entry, Saved, Error)) {
    return Error.empty() ? "DmidecodeDumpBin refused a dump without saying why" : "";
  }
  smbios::Dump Back;
  if (!smbios::ReadDump(Saved, Back, Error)) {
    return "a table saved as dmidecode saves it does not read back: " + Error;
  }
  if (Back.Entry.TableAddress != smbios::mDumpTableOffset || !(Back.Tbl == Read.Tbl) || !(Back.End == Read.End)) {
    return "a table saved as dmidecode saves it reads back otherwise";
  }
  if (!cli::DmidecodeDumpBin(Saved, Back.Entry, Again, Error) || Again != Saved) {
    return "a table saved as dmidecode saves it is saved otherwise a second time";
  }
  return "";
}

}  // namespace

std::string FuzzDump(std::span<const uint8_t> Data) {
  std::string Problem;
  try {
    std::vector<smbios::Finding> Findings;
    std::string CheckError;
    if (!smbios::CheckDump(Data, Findings, CheckError) && CheckError.empty()) {
      return "CheckDump failed without saying why";
    }
    smbios::Table Table;
    std::string Error;
    if (smbios::ReadDump(Data, Table, Error)) {
      (void)smbios::Decode(Table);
      (void)smbios::Check(Table);
      std::vector<uint8_t> Written;
      try {
        Written = smbios::WriteDump(Table);
      } catch (const std::length_error &) {
        return "";
      }
      smbios::Table Again;
      if (!smbios::ReadDump(Written, Again, Error)) {
        return "a dump read back from what WriteDump wrote fails: " + Error;
      }
      if (!(Again == Table)) {
        return "a table written and read back is not the table that was written";
      }
    } else if (Error.empty()) {
      return "ReadDump failed without saying why";
    }
    // The lenient reader: whatever the table holds, what it read decodes, with every option.
    smbios::Dump Lenient;
    if (smbios::ReadDump(Data, Lenient, Error)) {
      const std::string Plain = smbios::Decode(Lenient);
      if (Problem = DecodeOptionProblems(Lenient, Plain); !Problem.empty()) {
        return Problem;
      }
      if (Problem = DumpBinProblems(Data, Lenient); !Problem.empty()) {
        return Problem;
      }
    } else if (Error.empty()) {
      return "ReadDump refused a dump without saying why";
    }
    // The commands read a dump file only as far as its entry point says the readers look: that
    // prefix must read and check as the whole file does.
    const size_t Needed = static_cast<size_t>(std::min<uint64_t>(
        Data.size(), smbios::DumpBytesNeeded(Data.first(std::min<size_t>(Data.size(), smbios::mDumpTableOffset)))));
    if (Needed < Data.size()) {
      smbios::Dump Prefix;
      std::string PrefixError;
      std::vector<smbios::Finding> PrefixFindings;
      if (smbios::ReadDump(Data.first(Needed), Prefix, PrefixError) != smbios::ReadDump(Data, Lenient, Error) ||
          !(Prefix.Tbl == Lenient.Tbl) || Prefix.Warnings != Lenient.Warnings) {
        return "a dump's prefix up to DumpBytesNeeded reads otherwise than the whole";
      }
      if (smbios::CheckDump(Data.first(Needed), PrefixFindings, PrefixError) &&
          smbios::CheckDump(Data, Findings, CheckError) && !(PrefixFindings == Findings)) {
        return "a dump's prefix up to DumpBytesNeeded checks otherwise than the whole";
      }
    }
    // The same bytes as the two files Linux publishes: the first 32 the entry point.
    std::vector<uint8_t> Joined;
    uint64_t Address = 0;
    const size_t EntrySize = std::min<size_t>(Data.size(), 0x20);
    if (smbios::JoinSysfsTable(Data.first(EntrySize), Data.subspan(EntrySize), Joined, Address, Error)) {
      smbios::Dump FromSysfs;
      const bool Read = smbios::ReadDump(Joined, FromSysfs, Error);
      if (Read) {
        smbios::DecodeOptions Options;
        Options.TableAddress = Address;
        (void)smbios::Decode(FromSysfs, Options);
      }
      // decode --sysfs and capture read the DMI file only as far as its entry point says.
      const uint64_t Wanted = cli::SysfsTableBytesNeeded(Data.first(EntrySize));
      if (Wanted < Data.size() - EntrySize) {
        std::vector<uint8_t> Prefix;
        smbios::Dump FromPrefix;
        smbios::JoinSysfsTable(Data.first(EntrySize), Data.subspan(EntrySize, Wanted), Prefix, Address, Error);
        if (smbios::ReadDump(Prefix, FromPrefix, Error) != Read ||
            (Read && (!(FromPrefix.Tbl == FromSysfs.Tbl) || FromPrefix.Warnings != FromSysfs.Warnings))) {
          return "the DMI file's prefix its entry point announces reads otherwise than the whole";
        }
      }
    } else if (Error.empty()) {
      return "JoinSysfsTable refused an entry point without saying why";
    }
    // The option arguments, read from the same bytes as text.
    const std::string Text(Data.begin(), Data.end());
    std::bitset<256> Types;
    uint16_t Handle = 0;
    smbios::StringQuery Query;
    if (!smbios::AddTypes(Text, Types, Error) && Error.empty()) {
      return "AddTypes refused an argument without saying why";
    }
    if (!smbios::ParseHandle(Text, Handle, Error) && Error.empty()) {
      return "ParseHandle refused an argument without saying why";
    }
    if (!smbios::ParseOemString(Text, Query, Error) && Error.empty()) {
      return "ParseOemString refused an argument without saying why";
    }
    (void)smbios::FindStringKeyword(Text);
    std::vector<smbios::Structure> Structures;
    if (smbios::SplitStructures(Data, Structures, Error)) {
      smbios::Table Split;
      Split.Structures = std::move(Structures);
      (void)smbios::Decode(Split);
      (void)smbios::Check(Split);
    }
  } catch (const std::exception &Error) {
    return std::string("the dump tools threw: ") + Error.what();
  }
  return "";
}

std::string FuzzLspci(std::span<const uint8_t> Data) {
  std::vector<machine::LspciFunction> Functions;
  try {
    Functions = machine::ParseLspci(std::string(Data.begin(), Data.end()));
  } catch (const machine::LspciError &) {
    return "";
  } catch (const std::exception &Error) {
    return std::string("the capture reader threw something other than an LspciError: ") + Error.what();
  }
  for (const machine::LspciFunction &Function : Functions) {
    if (Function.Config.size() < 64 || Function.Config.size() > 4096 || Function.Device > 31 || Function.Function > 7) {
      return "the capture reader accepted a function the simulator cannot hold";
    }
  }
  return "";
}

// The Linux guest's report from a serial log: every item accepted has a
// valid name and its bytes, framed again, read back as the same item alone.
std::string FuzzGuestReport(std::span<const uint8_t> Data) {
  qemu::GuestReport Report =
      qemu::ReadGuestReport(std::string_view(reinterpret_cast<const char *>(Data.data()), Data.size()));
  std::string Framed;
  for (const auto &[Name, Item] : Report.Items) {
    if (Name.empty() || Name.size() > qemu::mGuestNameMax) {
      return "the report reader accepted an item name out of bounds";
    }
    Framed += qemu::FrameGuestItem(Name, Item);
  }
  qemu::GuestReport Again = qemu::ReadGuestReport(Framed);
  if (!Again.Problems.empty() || Again.Items.size() != Report.Items.size()) {
    return "the accepted items, framed again, do not read back";
  }
  for (const auto &[Name, Item] : Report.Items) {
    const qemu::GuestItem *Back = Again.Find(Name);
    if (Back == nullptr || Back->Status != Item.Status || Back->Bytes != Item.Bytes) {
      return "item " + Name + " framed again reads back different";
    }
  }
  return "";
}

}  // namespace fuzzing

namespace fuzzing {

// capture's readers of what ipmitool and sysfs hand it: the first byte picks one.
std::string FuzzCaptureText(std::span<const uint8_t> Data) {
  if (Data.empty()) {
    return "";
  }
  const std::string Text(Data.begin() + 1, Data.end());
  try {
    switch (Data[0] % 3) {
    case 0: {
      std::vector<std::string> Args;
      std::string Error;
      if (!cli::SplitArguments(Text, Args, Error) && Error.empty()) {
        return "SplitArguments failed without saying why";
      }
      cli::IpmitoolCommandLine Line;
      if (cli::PrepareIpmitool(Text, Line, Error)) {
        // A secret given is shown masked.
        if (!Line.Secrets.empty() && cli::DescribeArguments(Args).find("***") == std::string::npos) {
          return "DescribeArguments shows no *** for a secret";
        }
        // ipmitool gets one IPMI_PASSWORD and one IPMI_KGKEY at most.
        std::set<std::string> Names;
        for (const std::string &Entry : Line.Environment) {
          if (!Names.insert(Entry.substr(0, Entry.find('='))).second) {
            return "two environment entries named " + Entry.substr(0, Entry.find('='));
          }
        }
      }
      break;
    }
    case 1: {
      std::vector<uint8_t> Bytes;
      if (cli::ParseRawResponse(Text, Bytes)) {
        std::string Again;
        for (uint8_t Byte : Bytes) {
          char Pair[4];
          std::snprintf(Pair, sizeof(Pair), " %02x", Byte);
          Again += Pair;
        }
        std::vector<uint8_t> Reread;
        if (!cli::ParseRawResponse(Again, Reread) || Reread != Bytes) {
          return "a raw answer written back does not read the same";
        }
      }
      break;
    }
    default: {
      unsigned Segment = 0, Bus = 0, Device = 0, Function = 0;
      if (cli::ParsePciName(Text, Segment, Bus, Device, Function) &&
          (Function > 7 || Bus > 0xFF || Device > 0xFF || Text.size() < 12 || Text.size() > 16)) {
        return "ParsePciName took " + Text;
      }
      break;
    }
    }
  } catch (const std::exception &Error) {
    return std::string("capture's text readers threw: ") + Error.what();
  }
  return "";
}

// Any table capture reads gives a memory section that loads: what it cannot map is left out.
std::string FuzzCaptureMemory(std::span<const uint8_t> Data) {
  smbios::Table Table;
  std::string Error;
  if (!smbios::SplitStructures(Data, Table.Structures, Error)) {
    return "";
  }
  try {
    std::vector<std::string> Warnings;
    nlohmann::ordered_json Machine = nlohmann::ordered_json::object();
    nlohmann::ordered_json Memory = cli::CaptureMemory(Table, Warnings);
    if (!Memory.is_null()) {
      Machine["memory"] = Memory;
    }
    machine::LoadMachineText(cli::JsonDocument(Machine), "<capture>", ".");
  } catch (const machine::LoadError &Refused) {
    return std::string("capture wrote a memory section that does not load: ") + Refused.what();
  } catch (const std::exception &Threw) {
    return std::string("capture threw: ") + Threw.what();
  }
  return "";
}

namespace {

// Valid UTF-8 with no control byte but line feed and tab: what the page's escaping promises.
bool CleanText(const std::string &Text) {
  for (size_t At = 0; At < Text.size();) {
    const auto Byte = static_cast<unsigned char>(Text[At]);
    const size_t Length = Byte < 0x80 ? 1 : (Byte & 0xE0) == 0xC0 ? 2 : (Byte & 0xF0) == 0xE0 ? 3 : 0;
    if (Length == 0 || At + Length > Text.size() || (Length == 1 && Byte < 0x20 && Byte != '\n' && Byte != '\t') ||
        Byte == 0x7F) {
      return false;
    }
    for (size_t I = 1; I < Length; ++I) {
      if ((static_cast<unsigned char>(Text[At + I]) & 0xC0) != 0x80) {
        return false;
      }
    }
    At += Length;
  }
  return true;
}

}  // namespace

std::string FuzzReport(std::span<const uint8_t> Data) {
  smbios::Dump Dump;
  std::string Error;
  if (!smbios::ReadDump(Data, Dump, Error)) {
    return Error.empty() ? "ReadDump refused a dump without saying why" : "";
  }
  cli::HtmlReportInput Input;
  Input.Source = "a fuzzed dump";
  Input.Table = Dump.Tbl;
  Input.ReadWarnings = Dump.Warnings;
  if (!smbios::CheckDump(Data, Input.Findings, Error)) {
    return "";  // report refuses it too
  }
  Input.ComparedWith = "itself";
  const std::string Page = cli::HtmlReport(Input);
  if (Page.rfind("<!DOCTYPE html>\n", 0) != 0 || Page.size() < 8 ||
      Page.compare(Page.size() - 8, 8, "</html>\n") != 0) {
    return "the page does not begin and end as an HTML document";
  }
  if (!CleanText(Page)) {
    return "the page is not clean UTF-8 text";
  }
  if (Page.find("<script") != std::string::npos) {
    return "the page holds a script element";
  }
  return "";
}

Bytes EncodeDiffPair(const Bytes &First, const Bytes &Second) {
  ByteWriter Out;
  Out.U32(static_cast<uint32_t>(First.size()));
  Out.Raw(First);
  Out.Raw(Second);
  return Out.Result();
}

std::string FuzzDiff(std::span<const uint8_t> Data) {
  ByteReader In(Data);
  const uint32_t Length = In.U32();
  const std::span<const uint8_t> Rest = Data.size() > 4 ? Data.subspan(4) : std::span<const uint8_t>();
  const std::span<const uint8_t> First = Rest.first(std::min<size_t>(Length, Rest.size()));
  const std::span<const uint8_t> Second = Rest.subspan(First.size());
  smbios::Dump A, B;
  std::string Error;
  if (!smbios::ReadDump(First, A, Error) || !smbios::ReadDump(Second, B, Error)) {
    return "";
  }
  if (!cli::DiffTables(A.Tbl, A.Tbl).empty()) {
    return "a table differs from itself";
  }
  // Pairs are made by keys unique within each table: the same pairs either way round.
  size_t There[4] = {}, Back[4] = {};
  for (const cli::StructureChange &Change : cli::DiffTables(A.Tbl, B.Tbl)) {
    There[static_cast<size_t>(Change.What)]++;
  }
  for (const cli::StructureChange &Change : cli::DiffTables(B.Tbl, A.Tbl)) {
    Back[static_cast<size_t>(Change.What)]++;
  }
  if (There[0] != Back[1] || There[1] != Back[0] || There[2] != Back[2] || There[3] != Back[3]) {
    return "diff pairs the structures otherwise the other way round";
  }
  (void)cli::JsonDocument(cli::DiffJson(cli::DiffTables(A.Tbl, B.Tbl)));  // as the tool writes it

  return "";
}

// The fru command's reader, on any bytes as an image: every field and fault it names lies in
// the image, a field ipmitool would print is no empty one, and the printout has no control
// character but its line ends.
std::string FuzzFruPrint(std::span<const uint8_t> Data) {
  const cli::FruImage Image = cli::ReadFru(Data);
  for (const cli::FruField &Field : Image.Fields) {
    if (Field.Offset >= Data.size()) {
      return "a FRU field placed outside the image";
    }
    if (Field.Printed && Field.Value.empty()) {
      return "an empty FRU field is printed";
    }
  }
  for (const cli::FruFault &Fault : Image.Faults) {
    if (Fault.Offset > Data.size() || Fault.Message.empty()) {
      return "a FRU fault placed outside the image or without a message";
    }
  }
  const std::vector<cli::FruDevice> Devices = {{"image", -1, Image}};
  const std::string Text = cli::FruText(Devices);
  for (char C : Text) {
    if ((static_cast<unsigned char>(C) < 0x20 && C != '\n') || C == 0x7F) {
      return "the FRU printout holds a control character";
    }
  }
  if (cli::FruHasErrors(Devices) != (cli::FruJson(Devices)["errors"].get<size_t>() > 0)) {
    return "the FRU JSON counts other errors than the printout";
  }
  (void)cli::JsonDocument(cli::FruJson(Devices));
  return "";
}

}  // namespace fuzzing
