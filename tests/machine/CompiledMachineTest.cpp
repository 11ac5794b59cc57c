// SPDX-License-Identifier: BSD-2-Clause-Patent
// A machine compiled in at build time builds the configuration the loader
// reads from the same file, field for field.
#include <gtest/gtest.h>

#include <functional>

#include "machine/Machine.h"

namespace machine {
// Written by the build (tests/machine/CMakeLists.txt) from the fixtures of
// the same names.
sim::Config CompiledFieldsMachine();
sim::Config CompiledRawHobMachine();
}  // namespace machine

namespace {

sim::Config LoadFixture(const std::string &Name) {
  return machine::LoadMachineFile(std::string(SMBIOS_TEST_DATA_DIR "/compiled/") + Name);
}

TEST(CompiledMachine, BuildsWhatTheLoaderReadsFromTheSameFile) {
  struct Case {
    const char *Name;
    std::function<sim::Config()> Compiled, Loaded;
  };
  const Case Cases[] = {
      {"default machine", machine::DefaultMachine,
       [] { return machine::LoadMachineText(machine::DefaultMachineText(), "<default machine>", "."); }},
      {"every field", machine::CompiledFieldsMachine, [] { return LoadFixture("fields.json"); }},
      {"raw HOB", machine::CompiledRawHobMachine, [] { return LoadFixture("raw-hob.json"); }},
  };
  for (const Case &C : Cases) {
    EXPECT_TRUE(C.Compiled() == C.Loaded()) << C.Name;
  }
}

// The fixture is only a test of the compiler where it holds something other
// than the default: reset any one field and it no longer matches.
TEST(CompiledMachine, TheFieldsFixtureSetsEveryField) {
  using Reset = std::function<void(sim::Config &)>;
  const sim::Config Blank;
  const sim::IpmiConfig BlankIpmi;
  const sim::MemoryNodeConfig BlankNode;
  const sim::MemoryDimmConfig BlankDimm;
  auto Node = [](sim::Config &C) -> sim::MemoryNodeConfig & { return C.Memory->Nodes.at(0); };
  auto Dimm = [Node](sim::Config &C) -> sim::MemoryDimmConfig & { return Node(C).Dimms.at(0); };
  const std::pair<const char *, Reset> Fields[] = {
      {"UefiRevision", [&](sim::Config &C) { C.UefiRevision = Blank.UefiRevision; }},
      {"SmbiosProtocol", [&](sim::Config &C) { C.SmbiosProtocol = Blank.SmbiosProtocol; }},
      {"Pcd45", [&](sim::Config &C) { C.Pcd45 = Blank.Pcd45; }},
      {"Pcd53", [&](sim::Config &C) { C.Pcd53 = Blank.Pcd53; }},
      {"Pcd106", [&](sim::Config &C) { C.Pcd106 = Blank.Pcd106; }},
      {"Pcd122", [&](sim::Config &C) { C.Pcd122 = Blank.Pcd122; }},
      {"Ipmi.Fru", [&](sim::Config &C) { C.Ipmi->Fru.erase(0xD1); }},
      {"Ipmi.Fru image", [&](sim::Config &C) { C.Ipmi->Fru.at(2).clear(); }},
      {"Ipmi.DeviceId", [&](sim::Config &C) { C.Ipmi->DeviceId.reset(); }},
      {"Ipmi.UuidNode", [&](sim::Config &C) { C.Ipmi->UuidNode.reset(); }},
      {"Ipmi.OemUuid", [&](sim::Config &C) { C.Ipmi->OemUuid.reset(); }},
      {"Ipmi.AssetTag", [&](sim::Config &C) { C.Ipmi->AssetTag.reset(); }},
      {"Ipmi.AssetTagTotal", [&](sim::Config &C) { C.Ipmi->AssetTagTotal.reset(); }},
      {"Ipmi.AssetTagChunkTotal", [&](sim::Config &C) { C.Ipmi->AssetTagChunkTotal.reset(); }},
      {"Ipmi.SystemGuidCompletion",
       [&](sim::Config &C) { C.Ipmi->SystemGuidCompletion = BlankIpmi.SystemGuidCompletion; }},
      {"RootBridge.Segment", [&](sim::Config &C) { C.Pci.RootBridges.at(1).Segment = 0; }},
      {"RootBridge.BusRanges", [&](sim::Config &C) { C.Pci.RootBridges.at(0).BusRanges.pop_back(); }},
      {"Function.Address", [&](sim::Config &C) { C.Pci.RootBridges.at(0).Functions.at(0).Device = 0; }},
      {"Function.Config", [&](sim::Config &C) { C.Pci.RootBridges.at(0).Functions.at(0).Config.at(0x0B) = 0; }},
      {"Memory.NodeCount", [&](sim::Config &C) { C.Memory->NodeCount.reset(); }},
      {"Node.NodeId", [&](sim::Config &C) { Node(C).NodeId = BlankNode.NodeId; }},
      {"Node.Flags", [&](sim::Config &C) { Node(C).Flags = BlankNode.Flags; }},
      {"Node.ConfiguredSpeed", [&](sim::Config &C) { Node(C).ConfiguredSpeed = BlankNode.ConfiguredSpeed; }},
      {"Node.Ranges", [&](sim::Config &C) { Node(C).Ranges.clear(); }},
      {"Node.DimmCount", [&](sim::Config &C) { Node(C).DimmCount.reset(); }},
      {"Node.RangeCount", [&](sim::Config &C) { Node(C).RangeCount.reset(); }},
      {"Dimm.DimmIndex", [&](sim::Config &C) { Dimm(C).DimmIndex = BlankDimm.DimmIndex; }},
      {"Dimm.Flags", [&](sim::Config &C) { Dimm(C).Flags = BlankDimm.Flags; }},
      {"Dimm.TotalWidth", [&](sim::Config &C) { Dimm(C).TotalWidth = BlankDimm.TotalWidth; }},
      {"Dimm.DataWidth", [&](sim::Config &C) { Dimm(C).DataWidth = BlankDimm.DataWidth; }},
      {"Dimm.SizeGb", [&](sim::Config &C) { Dimm(C).SizeGb = BlankDimm.SizeGb; }},
      {"Dimm.Speed", [&](sim::Config &C) { Dimm(C).Speed = BlankDimm.Speed; }},
      {"Dimm.ManufacturerId", [&](sim::Config &C) { Dimm(C).ManufacturerId = BlankDimm.ManufacturerId; }},
      {"Dimm.Attributes", [&](sim::Config &C) { Dimm(C).Attributes = BlankDimm.Attributes; }},
      {"Dimm.ModuleType", [&](sim::Config &C) { Dimm(C).ModuleType = BlankDimm.ModuleType; }},
      {"Dimm.PartNumber", [&](sim::Config &C) { Dimm(C).PartNumber.clear(); }},
      {"Dimm.DramType", [&](sim::Config &C) { Dimm(C).DramType = BlankDimm.DramType; }},
      {"Dimm.Ranges", [&](sim::Config &C) { Dimm(C).Ranges.clear(); }},
      {"Dimm.RangeCount", [&](sim::Config &C) { Dimm(C).RangeCount.reset(); }},
      {"Faults.SmbiosAdd", [&](sim::Config &C) { C.Faults.SmbiosAdd.at(0).Nth = 1; }},
      {"Faults.Pool", [&](sim::Config &C) { C.Faults.Pool.pop_back(); }},
      {"Faults.PciRead", [&](sim::Config &C) { C.Faults.PciRead.at(0).Register = 0; }},
  };
  const sim::Config Compiled = machine::CompiledFieldsMachine();
  for (const auto &[Name, ResetField] : Fields) {
    sim::Config Changed = Compiled;
    ResetField(Changed);
    EXPECT_FALSE(Changed == Compiled) << Name << " is left at its default by the fixture";
  }
  EXPECT_TRUE(machine::CompiledRawHobMachine().Memory->Raw.has_value());
}

}  // namespace
