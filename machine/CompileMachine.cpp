// SPDX-License-Identifier: BSD-2-Clause-Patent
// smbios-machine-compile MACHINE.json OUTPUT.cpp FUNCTION: loads a machine
// file as the tool does and writes a C++ source whose function FUNCTION
// (in namespace machine) builds the same configuration from constant tables,
// with no JSON to parse at run time. The build makes the default machine so.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "machine/Machine.h"

namespace {

class Emitter {
 public:
  // Constant arrays go before the function, statements into it.
  std::string Tables, Body;

  // A named constant array of Bytes; returns the expression that builds the vector.
  std::string BytesOf(const sim::Bytes &Data) {
    if (Data.empty()) {
      return "sim::Bytes()";
    }
    std::string Name = "mBytes" + std::to_string(mNext++);
    Tables += "constexpr uint8_t " + Name + "[] = {";
    for (size_t Index = 0; Index < Data.size(); Index++) {
      Tables += (Index % 24 == 0 ? "\n    " : " ") + std::to_string(Data[Index]) + ",";
    }
    Tables += "\n};\n";
    return "Of(" + Name + ")";
  }
  void Line(const std::string &Text) { Body += "  " + Text + "\n"; }

 private:
  unsigned mNext = 0;
};

std::string Num(uint64_t Value) { return std::to_string(Value) + "u"; }
std::string Bool(bool Value) { return Value ? "true" : "false"; }

// A C string literal; octal escapes keep a following digit out of the escape.
std::string Literal(const std::string &Text) {
  std::string Out = "\"";
  for (unsigned char Char : Text) {
    if (Char >= 0x20 && Char < 0x7F && Char != '"' && Char != '\\' && Char != '?') {
      Out += static_cast<char>(Char);
    } else {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\%03o", Char);
      Out += Escape;
    }
  }
  return Out + "\", " + std::to_string(Text.size());
}

template <typename T>
void Optional(Emitter &Out, const std::string &Target, const std::optional<T> &Value) {
  if (Value) {
    Out.Line(Target + " = " + Num(*Value) + ";");
  }
}

void OptionalBytes(Emitter &Out, const std::string &Target, const std::optional<sim::Bytes> &Value) {
  if (Value) {
    Out.Line(Target + " = " + Out.BytesOf(*Value) + ";");
  }
}

void Ranges(Emitter &Out, const std::string &Target, const std::vector<sim::MemoryRangeConfig> &Ranges) {
  for (const sim::MemoryRangeConfig &Range : Ranges) {
    Out.Line(Target + ".push_back({" + Num(Range.BaseMb) + ", " + Num(Range.SizeMb) + "});");
  }
}

void EmitIpmi(Emitter &Out, const sim::IpmiConfig &Ipmi) {
  Out.Line("Machine.Ipmi.emplace();");
  Out.Line("sim::IpmiConfig &Ipmi = *Machine.Ipmi;");
  for (const auto &[Device, Image] : Ipmi.Fru) {
    Out.Line("Ipmi.Fru.emplace(" + Num(Device) + ", " + Out.BytesOf(Image) + ");");
  }
  OptionalBytes(Out, "Ipmi.DeviceId", Ipmi.DeviceId);
  OptionalBytes(Out, "Ipmi.UuidNode", Ipmi.UuidNode);
  OptionalBytes(Out, "Ipmi.OemUuid", Ipmi.OemUuid);
  OptionalBytes(Out, "Ipmi.AssetTag", Ipmi.AssetTag);
  Optional(Out, "Ipmi.AssetTagTotal", Ipmi.AssetTagTotal);
  Optional(Out, "Ipmi.AssetTagChunkTotal", Ipmi.AssetTagChunkTotal);
  Out.Line("Ipmi.SystemGuidCompletion = " + Num(Ipmi.SystemGuidCompletion) + ";");
}

void EmitPci(Emitter &Out, const sim::PciConfig &Pci) {
  Out.Line("Machine.Pci.RootBridges.resize(" + Num(Pci.RootBridges.size()) + ");");
  for (size_t Index = 0; Index < Pci.RootBridges.size(); Index++) {
    const sim::RootBridgeConfig &Bridge = Pci.RootBridges[Index];
    std::string Name = "Machine.Pci.RootBridges[" + std::to_string(Index) + "]";
    Out.Line(Name + ".Segment = " + Num(Bridge.Segment) + ";");
    for (const auto &[First, Last] : Bridge.BusRanges) {
      Out.Line(Name + ".BusRanges.emplace_back(" + Num(First) + ", " + Num(Last) + ");");
    }
    Out.Line(Name + ".Functions.reserve(" + Num(Bridge.Functions.size()) + ");");
    for (const sim::PciFunctionConfig &Function : Bridge.Functions) {
      Out.Line(Name + ".Functions.push_back({" + Num(Function.Bus) + ", " + Num(Function.Device) + ", " +
               Num(Function.Function) + ", " + Out.BytesOf(Function.Config) + "});");
    }
  }
}

void EmitMemory(Emitter &Out, const sim::MemoryConfig &Memory) {
  Out.Line("Machine.Memory.emplace();");
  Out.Line("sim::MemoryConfig &Memory = *Machine.Memory;");
  Optional(Out, "Memory.NodeCount", Memory.NodeCount);
  OptionalBytes(Out, "Memory.Raw", Memory.Raw);
  Out.Line("Memory.Nodes.resize(" + Num(Memory.Nodes.size()) + ");");
  for (size_t Index = 0; Index < Memory.Nodes.size(); Index++) {
    const sim::MemoryNodeConfig &Node = Memory.Nodes[Index];
    std::string Name = "Memory.Nodes[" + std::to_string(Index) + "]";
    Out.Line(Name + ".NodeId = " + Num(Node.NodeId) + ";");
    Out.Line(Name + ".Flags = " + Num(Node.Flags) + ";");
    Out.Line(Name + ".ConfiguredSpeed = " + Num(Node.ConfiguredSpeed) + ";");
    Optional(Out, Name + ".DimmCount", Node.DimmCount);
    Optional(Out, Name + ".RangeCount", Node.RangeCount);
    Ranges(Out, Name + ".Ranges", Node.Ranges);
    Out.Line(Name + ".Dimms.resize(" + Num(Node.Dimms.size()) + ");");
    for (size_t Slot = 0; Slot < Node.Dimms.size(); Slot++) {
      const sim::MemoryDimmConfig &Dimm = Node.Dimms[Slot];
      std::string D = Name + ".Dimms[" + std::to_string(Slot) + "]";
      Out.Line(D + ".DimmIndex = " + Num(Dimm.DimmIndex) + "; " + D + ".Flags = " + Num(Dimm.Flags) + ";");
      Out.Line(D + ".TotalWidth = " + Num(Dimm.TotalWidth) + "; " + D + ".DataWidth = " + Num(Dimm.DataWidth) + ";");
      Out.Line(D + ".SizeGb = " + Num(Dimm.SizeGb) + "; " + D + ".Speed = " + Num(Dimm.Speed) + ";");
      Out.Line(D + ".ManufacturerId = " + Num(Dimm.ManufacturerId) + "; " + D +
               ".Attributes = " + Num(Dimm.Attributes) + ";");
      Out.Line(D + ".ModuleType = " + Num(Dimm.ModuleType) + "; " + D + ".DramType = " + Num(Dimm.DramType) + ";");
      Out.Line(D + ".PartNumber.assign(" + Literal(Dimm.PartNumber) + ");");
      Optional(Out, D + ".RangeCount", Dimm.RangeCount);
      Ranges(Out, D + ".Ranges", Dimm.Ranges);
    }
  }
}

void EmitFaults(Emitter &Out, const sim::FaultConfig &Faults) {
  for (const sim::SmbiosAddFault &Fault : Faults.SmbiosAdd) {
    Out.Line("Machine.Faults.SmbiosAdd.push_back({" + Num(Fault.Type) + ", " + Num(Fault.Nth) + "});");
  }
  for (uint32_t Call : Faults.Pool) {
    Out.Line("Machine.Faults.Pool.push_back(" + Num(Call) + ");");
  }
  for (const sim::PciReadFault &Fault : Faults.PciRead) {
    Out.Line("Machine.Faults.PciRead.push_back({" + Num(Fault.Bus) + ", " + Num(Fault.Device) + ", " +
             Num(Fault.Function) + ", " + Num(Fault.Register) + "});");
  }
}

std::string Compile(const sim::Config &Machine, const std::string &Source, const std::string &Function) {
  Emitter Out;
  Out.Line("sim::Config Machine;");
  Out.Line("Machine.UefiRevision = " + Num(Machine.UefiRevision) + ";");
  Out.Line("Machine.SmbiosProtocol = " + Bool(Machine.SmbiosProtocol) + ";");
  Out.Line("Machine.Pcd45 = " + Num(Machine.Pcd45) + ";");
  Out.Line("Machine.Pcd53 = " + Num(Machine.Pcd53) + ";");
  Out.Line("Machine.Pcd106 = " + Bool(Machine.Pcd106) + ";");
  Out.Line("Machine.Pcd122 = " + Bool(Machine.Pcd122) + ";");
  if (Machine.Ipmi) {
    EmitIpmi(Out, *Machine.Ipmi);
  }
  EmitPci(Out, Machine.Pci);
  if (Machine.Memory) {
    EmitMemory(Out, *Machine.Memory);
  }
  EmitFaults(Out, Machine.Faults);
  Out.Line("return Machine;");
  return "// Generated from " + Source +
         " by smbios-machine-compile; do not edit.\n"
         "#include <cstddef>\n#include <cstdint>\n\n#include \"machine/Machine.h\"\n\n"
         "namespace machine {\n\nnamespace {\n\n"
         "template <size_t N>\nsim::Bytes Of(const uint8_t (&Data)[N]) {\n  return sim::Bytes(Data, Data + N);\n}\n\n" +
         Out.Tables + "\n}  // namespace\n\nsim::Config " + Function + "() {\n" + Out.Body +
         "}\n\n}  // namespace machine\n";
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc != 4) {
    std::cerr << "usage: smbios-machine-compile MACHINE.json OUTPUT.cpp FUNCTION\n";
    return 2;
  }
  try {
    std::filesystem::path Input(Argv[1]);
    std::string Text = Compile(machine::LoadMachineFile(Input), Input.filename().string(), Argv[3]);
    std::ofstream Output(Argv[2], std::ios::binary | std::ios::trunc);
    Output << Text;
    Output.close();
    if (!Output) {
      std::cerr << "smbios-machine-compile: cannot write " << Argv[2] << "\n";
      return 2;
    }
  } catch (const std::exception &Error) {
    std::cerr << "smbios-machine-compile: " << Error.what() << "\n";
    return 2;
  }
  return 0;
}
