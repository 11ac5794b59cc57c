// SPDX-License-Identifier: BSD-2-Clause-Patent
// fuzz_seeds DIR: writes the seed corpora, DIR/<target>/<name>: the default
// machine's inputs and the edge cases of each input, in the targets' formats.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

#include "machine/FruEncoder.h"
#include "machine/Machine.h"
#include "sim/Run.h"
#include "smbios/Table.h"
#include "tests/fuzz_support/FuzzInputs.h"
#include "tests/qemu/GuestReport.h"

namespace {

using fuzzing::Bytes;
namespace fs = std::filesystem;

fs::path mOut;

void Write(const char *Target, const std::string &Name, const Bytes &Data) {
  fs::path Dir = mOut / Target;
  fs::create_directories(Dir);
  std::ofstream(Dir / Name, std::ios::binary)
      .write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

Bytes Text(const std::string &Value) { return Bytes(Value.begin(), Value.end()); }

sim::Config Base() { return machine::DefaultMachine(); }

// --- FRU images -------------------------------------------------------------

machine::FruImage ChassisImage() {
  machine::FruImage Image;
  Image.InternalUse = machine::FruInternalUse{0x15, {}, std::nullopt};
  machine::FruChassis Chassis;
  Chassis.PartNumber = machine::FruField::Text("CH-PN-01");
  Chassis.SerialNumber = machine::FruField::Text("CHS0001");
  Chassis.Custom = {machine::FruField::Text("custom")};
  Image.Chassis = Chassis;
  machine::FruProduct Product;
  Product.Manufacturer = machine::FruField::Text("Tarvo Systems, Inc.");
  Product.Name = machine::FruField::Text("KORAVELINE 2000");
  Product.PartNumber = machine::FruField::Text("K2000-PN");
  Product.Version = machine::FruField::Text("1.0");
  Product.SerialNumber = machine::FruField::Text("SN0001");
  Product.AssetTag = machine::FruField::Text("AT");
  Image.Product = Product;
  return Image;
}

machine::FruImage BoardImage(const std::string &Manufacturer) {
  machine::FruImage Image;
  machine::FruBoard Board;
  Board.Manufacturer = machine::FruField::Text(Manufacturer);
  Board.ProductName = machine::FruField::Text("SB-MAIN");
  Board.SerialNumber = machine::FruField::Text("SB0001");
  Board.PartNumber = machine::FruField::Text("SB-PN");
  Board.FileId = machine::FruField::Text("F1");
  Image.Board = Board;
  return Image;
}

// Header byte 1..4 are the area offsets (in 8-byte units); byte 7 its checksum.
void FixHeaderChecksum(Bytes &Image) {
  uint8_t Sum = 0;
  for (int Index = 0; Index < 7; Index++) {
    Sum = static_cast<uint8_t>(Sum + Image[Index]);
  }
  Image[7] = static_cast<uint8_t>(-Sum);
}

Bytes AreaLength(Bytes Image, int HeaderByte, uint8_t Length) {
  size_t Offset = Image[HeaderByte] * 8u;
  if (Offset + 1 < Image.size()) {
    Image[Offset + 1] = Length;
  }
  return Image;
}

void FruSeeds() {
  sim::Config Machine = Base();
  Write("fru", "default", fuzzing::EncodeFru(Machine));
  Bytes Chassis = machine::EncodeFru(ChassisImage());
  Bytes Board = machine::EncodeFru(BoardImage("Tarvo Systems, Inc."));
  auto With = [](std::map<uint8_t, Bytes> Images) {
    sim::Config Machine = Base();
    if (!Machine.Ipmi) {
      Machine.Ipmi.emplace();
    }
    Machine.Ipmi->Fru = std::move(Images);
    return fuzzing::EncodeFru(Machine);
  };
  Write("fru", "full", With({{2, Chassis}, {0xD0, Board}, {0xD1, Board}, {0xD2, Board}, {0xD3, Board}}));
  Write("fru", "boards-1-and-3", With({{2, Chassis}, {0xD1, Board}, {0xD3, Board}}));
  Write("fru", "none", With({}));
  Bytes Version0 = Chassis;
  Version0[0] = 0x10;
  FixHeaderChecksum(Version0);
  Write("fru", "format-version-0", With({{2, Version0}, {0xD0, Version0}}));
  Write("fru", "product-length-25", With({{2, AreaLength(Chassis, 4, 25)}}));
  Write("fru", "product-length-26", With({{2, AreaLength(Chassis, 4, 26)}}));
  Write("fru", "internal-use-length-0", With({{2, AreaLength(Chassis, 1, 0)}}));
  Write("fru", "internal-use-length-37", With({{2, AreaLength(Chassis, 1, 37)}}));
  Write("fru", "board-length-0", With({{0xD0, AreaLength(Board, 3, 0)}}));
  Write("fru", "board-length-25", With({{0xD0, AreaLength(Board, 3, 25)}}));
  Write("fru", "board-length-26", With({{0xD0, AreaLength(Board, 3, 26)}}));
  Write("fru", "board-63-characters", With({{0xD0, machine::EncodeFru(BoardImage(std::string(63, 'M')))}}));
  Write("fru", "header-only",
        With({{2, Bytes(Chassis.begin(), Chassis.begin() + 8)}, {0xD0, Bytes(Board.begin(), Board.begin() + 8)}}));
  Bytes Offsets0 = Board;
  Offsets0[3] = 0;
  FixHeaderChecksum(Offsets0);
  Write("fru", "board-offset-0", With({{0xD0, Offsets0}}));
  // Fields whose lengths run past the area: type/length bytes 0xFF everywhere.
  Bytes Runaway = Board;
  for (size_t Index = Board[3] * 8u + 6; Index < Runaway.size(); Index++) {
    Runaway[Index] = 0xFF;
  }
  Write("fru", "fields-run-past-the-area", With({{0xD0, Runaway}, {2, AreaLength(Chassis, 4, 1)}}));
}

// --- BMC answers ------------------------------------------------------------

Bytes DeviceId(uint8_t Completion, size_t Length) {
  Bytes Answer = {0x1C, 0x01, Completion, 0x20, 0x81, 0x01, 0x40, 0x02, 0xBF,
                  0xA2, 0x02, 0x00,       0x00, 0x01, 0x05, 0x21, 0x00, 0x00};
  Answer.resize(Length, 0);
  return Answer;
}

void BmcSeeds() {
  Write("bmc", "default", fuzzing::EncodeBmc(Base()));
  auto With = [](std::function<void(sim::Config &)> Change) {
    sim::Config Machine = Base();
    if (!Machine.Ipmi) {
      Machine.Ipmi.emplace();
    }
    sim::IpmiConfig &Ipmi = *Machine.Ipmi;
    Ipmi.DeviceId = DeviceId(0, 18);
    Ipmi.UuidNode = Bytes{0x00, 0x19, 0x99, 0xAA, 0xBB, 0xCC};
    Ipmi.OemUuid = Bytes{0xBC, 0xFC, 0x00, 0xA2, 0x02, 0x00, 0x03};
    Ipmi.AssetTag = Text("ASSET-TAG-0000000001");
    Change(Machine);
    return fuzzing::EncodeBmc(Machine);
  };
  Write("bmc", "all-answers", With([](sim::Config &) {}));
  Write("bmc", "oem-byte-on", With([](sim::Config &M) { M.Pcd122 = true; }));
  Write("bmc", "oem-byte-absent", With([](sim::Config &M) {
          M.Pcd122 = true;
          M.Ipmi->OemUuid.reset();
        }));
  Write("bmc", "oem-byte-cc-c1", With([](sim::Config &M) {
          M.Pcd122 = true;
          M.Ipmi->OemUuid = Bytes{0xBC, 0xFC, 0xC1};
        }));
  Write("bmc", "device-id-cc-c1", With([](sim::Config &M) { M.Ipmi->DeviceId = DeviceId(0xC1, 18); }));
  Write("bmc", "device-id-17-bytes", With([](sim::Config &M) { M.Ipmi->DeviceId = DeviceId(0, 17); }));
  Write("bmc", "device-id-2-bytes", With([](sim::Config &M) { M.Ipmi->DeviceId = DeviceId(0, 2); }));
  Write("bmc", "device-id-absent", With([](sim::Config &M) { M.Ipmi->DeviceId.reset(); }));
  Write("bmc", "uuid-node-5-bytes", With([](sim::Config &M) { M.Ipmi->UuidNode = Bytes{1, 2, 3, 4, 5}; }));
  Write("bmc", "uuid-node-absent", With([](sim::Config &M) { M.Ipmi->UuidNode.reset(); }));
  Write("bmc", "guid-refused", With([](sim::Config &M) { M.Ipmi->SystemGuidCompletion = 0xCC; }));
  Write("bmc", "asset-tag-41", With([](sim::Config &M) { M.Ipmi->AssetTag = Bytes(41, 'A'); }));
  Write("bmc", "asset-tag-42", With([](sim::Config &M) { M.Ipmi->AssetTag = Bytes(42, 'A'); }));
  Write("bmc", "asset-tag-empty", With([](sim::Config &M) { M.Ipmi->AssetTag = Bytes{}; }));
  Write("bmc", "asset-tag-first-byte-0", With([](sim::Config &M) { M.Ipmi->AssetTag = Bytes{0, 'A', 'B'}; }));
  Write("bmc", "asset-tag-total-above-tag", With([](sim::Config &M) {
          M.Ipmi->AssetTag = Bytes(5, 'A');
          M.Ipmi->AssetTagTotal = 41;
        }));
  Write("bmc", "asset-tag-total-255", With([](sim::Config &M) {
          M.Ipmi->AssetTag = Bytes(255, 'A');
          M.Ipmi->AssetTagTotal = 255;
        }));
  Write("bmc", "asset-tag-absent", With([](sim::Config &M) { M.Ipmi->AssetTag.reset(); }));
}

// --- PCI configuration space --------------------------------------------------

void Put16(Bytes &Config, size_t Offset, uint16_t Value) {
  Config[Offset] = static_cast<uint8_t>(Value);
  Config[Offset + 1] = static_cast<uint8_t>(Value >> 8);
}
void Put32(Bytes &Config, size_t Offset, uint32_t Value) {
  Put16(Config, Offset, static_cast<uint16_t>(Value));
  Put16(Config, Offset + 2, static_cast<uint16_t>(Value >> 16));
}

// A PCI Express root port: type 1 header, PCI Express capability at 0x40
// (after a power-management capability at 0x50 when Chained), slot bit as given.
Bytes Bridge(uint8_t Primary, uint8_t Secondary, uint8_t Subordinate, bool Slot, uint16_t SlotNumber,
             uint8_t NextOfLast = 0) {
  Bytes Config(256, 0);
  Put16(Config, 0x00, 0x8086);
  Put16(Config, 0x02, 0x0E04);
  Put16(Config, 0x06, 0x0010);
  Config[0x0B] = 0x06;
  Config[0x0A] = 0x04;
  Config[0x0E] = 0x01;
  Config[0x18] = Primary;
  Config[0x19] = Secondary;
  Config[0x1A] = Subordinate;
  Config[0x34] = 0x50;
  Config[0x50] = 0x01;  // power management
  Config[0x51] = 0x40;
  Config[0x40] = 0x10;  // PCI Express
  Config[0x41] = NextOfLast;
  Put16(Config, 0x42, static_cast<uint16_t>(0x0042 | (Slot ? 0x0100 : 0)));
  Put32(Config, 0x44, 0x00008FC2);
  Put32(Config, 0x4C, 0x00397C43);
  Put32(Config, 0x54, static_cast<uint32_t>(SlotNumber) << 19 | 0x60);
  return Config;
}

Bytes Endpoint(uint16_t Vendor, uint16_t Device, uint8_t Class, uint8_t Subclass, bool MultiFunction = false) {
  Bytes Config(64, 0);
  Put16(Config, 0x00, Vendor);
  Put16(Config, 0x02, Device);
  Config[0x0B] = Class;
  Config[0x0A] = Subclass;
  Config[0x0E] = MultiFunction ? 0x80 : 0x00;
  return Config;
}

sim::PciFunctionConfig Function(uint8_t Bus, uint8_t Device, uint8_t Fn, Bytes Config) {
  sim::PciFunctionConfig F;
  F.Bus = Bus;
  F.Device = Device;
  F.Function = Fn;
  F.Config = std::move(Config);
  return F;
}

void PciSeeds() {
  Write("pci", "default", fuzzing::EncodePci(Base()));
  auto With = [](std::vector<sim::PciFunctionConfig> Functions,
                 std::vector<std::pair<uint8_t, uint8_t>> Ranges = {{0, 0x7F}}) {
    sim::Config Machine = Base();
    sim::RootBridgeConfig Root;
    Root.BusRanges = std::move(Ranges);
    Root.Functions = std::move(Functions);
    Machine.Pci.RootBridges = {Root};
    return fuzzing::EncodePci(Machine);
  };
  Bytes Mixed = With({Function(0, 0x1C, 0, Bridge(0, 1, 1, true, 3)), Function(0, 0x1C, 1, Bridge(0, 2, 3, false, 0)),
                      Function(2, 0, 0, Endpoint(0x102B, 0x0522, 0x03, 0x00)),
                      Function(0, 0x1F, 2, Endpoint(0x8086, 0x2922, 0x01, 0x06, true)),
                      Function(1, 0, 0, Endpoint(0x8086, 0x10D3, 0x02, 0x00))});
  Write("pci", "slot-and-onboard", Mixed);
  for (auto [Name, DevFn, Register] : {std::tuple{"slot-capability-read-fails", 0x1C << 3, 0x42},
                                       std::tuple{"bridge-bus-read-fails", 0x1C << 3 | 1, 0x19}}) {
    Bytes Faulted = Mixed;
    Faulted.insert(Faulted.end(), {1, 0, static_cast<uint8_t>(DevFn), static_cast<uint8_t>(Register), 0});
    Write("pci", Name, Faulted);
  }
  Bytes SelfLoop = Bridge(0, 1, 1, true, 1);
  SelfLoop[0x51] = 0x50;  // power management points at itself
  Write("pci", "capability-points-at-itself", With({Function(0, 1, 0, SelfLoop)}));
  Write("pci", "capability-cycle", With({Function(0, 1, 0, Bridge(0, 1, 1, true, 1, 0x50))}));
  Bytes Unaligned = Bridge(0, 1, 1, true, 1);
  Unaligned[0x34] = 0xFF;
  Write("pci", "capability-pointer-ff", With({Function(0, 1, 0, Unaligned)}));
  Write("pci", "bridge-to-its-own-bus",
        With({Function(0, 1, 0, Bridge(0, 0, 0, false, 0)), Function(0, 2, 0, Endpoint(0x8086, 0x10D3, 0x02, 0x00))}));
  Write("pci", "bridge-to-an-ancestor",
        With({Function(0, 1, 0, Bridge(0, 1, 1, false, 0)), Function(1, 0, 0, Bridge(1, 0, 1, false, 0))}));
  Write("pci", "bridges-to-each-other",
        With({Function(0, 1, 0, Bridge(0, 1, 2, false, 0)), Function(1, 0, 0, Bridge(1, 2, 2, false, 0)),
              Function(2, 0, 0, Bridge(2, 1, 1, false, 0))}));
  Write("pci", "bus-range-ff", With({Function(0xFF, 0x1F, 7, Bridge(0xFF, 0xFF, 0xFF, true, 0x1FFF))}, {{0xF0, 0xFF}}));
  Write("pci", "no-root-bridge", fuzzing::Bytes{0});
  sim::Config Two = Base();
  sim::RootBridgeConfig First, Second;
  First.BusRanges = {{0, 0x3F}};
  First.Functions = {Function(0, 3, 0, Bridge(0, 1, 1, true, 7))};
  Second.BusRanges = {{0x40, 0x7F}, {0x80, 0x80}};
  Second.Functions = {Function(0x40, 0, 0, Endpoint(0x8086, 0x10D3, 0x02, 0x00)),
                      Function(0x80, 2, 0, Bridge(0x80, 0x40, 0x40, true, 9))};
  Two.Pci.RootBridges = {First, Second};
  Write("pci", "two-root-bridges", fuzzing::EncodePci(Two));
}

// --- Memory HOB ---------------------------------------------------------------

sim::MemoryDimmConfig Dimm(uint8_t Index, uint32_t BaseMb, uint32_t SizeMb) {
  sim::MemoryDimmConfig D;
  D.DimmIndex = Index;
  D.Flags = 0x81;
  D.TotalWidth = 72;
  D.DataWidth = 64;
  D.SizeGb = static_cast<uint16_t>(SizeMb / 1024);
  D.Speed = 1866;
  D.ManufacturerId = 0xCE00;
  D.Attributes = 2;
  D.ModuleType = 1;
  D.PartNumber = "M393B2G70QH0-CMA";
  D.DramType = 0x0B;
  D.Ranges = {{BaseMb, SizeMb}};
  return D;
}

sim::MemoryNodeConfig Node(uint8_t Id, uint32_t BaseMb, unsigned Dimms) {
  sim::MemoryNodeConfig N;
  N.NodeId = Id;
  N.Flags = 0x81;
  N.ConfiguredSpeed = 1600;
  N.Ranges = {{BaseMb, Dimms * 16384u}};
  for (unsigned Index = 0; Index < Dimms; Index++) {
    N.Dimms.push_back(Dimm(static_cast<uint8_t>(Index), BaseMb + Index * 16384u, 16384));
  }
  return N;
}

void MemorySeeds() {
  Write("memory", "default", fuzzing::EncodeMemory(Base()));
  auto With = [](std::vector<sim::MemoryNodeConfig> Nodes, std::function<void(sim::Config &)> Change = {}) {
    sim::Config Machine = Base();
    Machine.Memory.emplace();
    Machine.Memory->Nodes = std::move(Nodes);
    if (Change) {
      Change(Machine);
    }
    return fuzzing::EncodeMemory(Machine);
  };
  Write("memory", "two-boards", With({Node(0, 0, 4), Node(1, 65536, 2), Node(4, 131072, 3)}));
  Write("memory", "node-count-0", With({}));
  Write("memory", "counts-above-the-limits", With({Node(0, 0, 2)}, [](sim::Config &M) {
          M.Memory->NodeCount = 9;
          M.Memory->Nodes[0].DimmCount = 25;
          M.Memory->Nodes[0].RangeCount = 5;
          M.Memory->Nodes[0].Dimms[0].RangeCount = 5;
        }));
  Write("memory", "counts-ff", With({Node(0, 0, 1)}, [](sim::Config &M) {
          M.Memory->NodeCount = 0xFF;
          M.Memory->Nodes[0].DimmCount = 0xFF;
          M.Memory->Nodes[0].RangeCount = 0xFF;
          M.Memory->Nodes[0].Dimms[0].RangeCount = 0xFF;
        }));
  Write("memory", "in-use-not-present", With({Node(0, 0, 2)}, [](sim::Config &M) { M.Memory->Nodes[0].Flags = 0x80; }));
  Write("memory", "present-not-in-use", With({Node(0, 0, 2)}, [](sim::Config &M) { M.Memory->Nodes[0].Flags = 0x01; }));
  Write("memory", "same-node-twice", With({Node(2, 0, 2), Node(2, 32768, 2)}));
  Write("memory", "node-id-above-7", With({Node(9, 0, 2), Node(0, 0, 1)}));
  Write("memory", "dimm-index-above-23",
        With({Node(0, 0, 2)}, [](sim::Config &M) { M.Memory->Nodes[0].Dimms[1].DimmIndex = 24; }));
  Write("memory", "node-reporting-off", With({Node(0, 0, 2)}, [](sim::Config &M) { M.Pcd106 = false; }));
  Write("memory", "range-outside-array", With({Node(0, 0, 2)}, [](sim::Config &M) {
          M.Memory->Nodes[0].Dimms[1].Ranges = {{0xFFFF0000u, 0xFFFFu}};
        }));
  Write("memory", "ranges-wrap", With({Node(0, 0, 1)}, [](sim::Config &M) {
          M.Memory->Nodes[0].Ranges = {{0xFFFFFFFFu, 0xFFFFFFFFu}};
          M.Memory->Nodes[0].Dimms[0].Ranges = {{0xFFFFFFFFu, 0xFFFFFFFFu}};
        }));
  Write("memory", "part-number-20-characters",
        With({Node(0, 0, 1)}, [](sim::Config &M) { M.Memory->Nodes[0].Dimms[0].PartNumber = "ABCDEFGHIJKLMNOPQRST"; }));
  Write("memory", "socket-list-repeats",
        With({Node(0, 0, 1), Node(2, 16384, 1)}, [](sim::Config &M) { M.Pcd45 = 0x00000000; }));
  Write("memory", "msb-mask", With({Node(0, 0, 1), Node(6, 16384, 1)}, [](sim::Config &M) { M.Pcd53 = 0xFFFFFFFF; }));
  sim::Config Raw = Base();
  Write("memory", "raw-empty", fuzzing::EncodeRawMemory(Raw, {}));
  Write("memory", "raw-short", fuzzing::EncodeRawMemory(Raw, Bytes(100, 0x81)));
  Bytes Full(12801, 0);
  Full[12800] = 8;
  for (size_t Node = 0; Node < 8; Node++) {
    Full[Node * 1600] = static_cast<uint8_t>(Node);
    Full[Node * 1600 + 1] = 0x81;
    Full[Node * 1600 + 2] = 24;
    Full[Node * 1600 + 3] = 4;
  }
  Write("memory", "raw-full", fuzzing::EncodeRawMemory(Raw, Full));
  Bytes Counts(12801, 0xFF);
  Write("memory", "raw-all-ff", fuzzing::EncodeRawMemory(Raw, Counts));
}

// --- Machine files ------------------------------------------------------------

void MachineSeeds() {
  Write("machine", "default", Text(machine::DefaultMachineText()));
  Write("machine", "empty", Text("{}"));
  Write("machine", "no-ipmi", Text(R"({"ipmi": null, "smbios_protocol": true})"));
  Write("machine", "old-firmware", Text(R"({"uefi_revision": "0x0001000A", "ipmi": {}})"));
  Write("machine", "comments", Text("// a machine\n{ /* no BMC */ \"ipmi\": null, \"pcd\": {\"53\": -0} } // end\n"));
  Write("machine", "base",
        Text(R"({"base": "default", "ipmi": {"uuid_node": null, "fru": {"0xD1": null}}, "faults": {"pool": [4]}})"));
  Write(
      "machine", "faults",
      Text(
          R"({"ipmi": {"asset_tag": "A1"}, "faults": {"smbios_add": [{"type": 3, "nth": 1}, {"type": 8, "nth": 4}], "pool": [1, 3]}})"));
  Write(
      "machine", "fru-fields",
      Text(
          R"({"ipmi": {"fru": {"2": {"fields": {"internal_use": {"model_flag": 21}, "chassis": {"type": 23, "serial_number": "C1"}, "product": {"manufacturer": "M", "name": "N"}}}, "0xD0": {"fields": {"board": {"manufacturer": "B", "size": 64}}}}, "device_id": "1c 01 00 20 81 01 40 02 bf a2 02 00 00 01 05 21 00 00", "uuid_node": "00:19:99:aa:bb:cc", "asset_tag": {"text": "TAG", "total": 3}}})"));
  Write(
      "machine", "pci-and-memory",
      Text(
          R"({"ipmi": {}, "pci": {"root_bridges": [{"segment": 0, "bus_ranges": [[0, 127]], "functions": [{"bdf": "00:1c.0", "config": ")" +
          std::string(128, '0') +
          R"("}]}]}, "memory": {"node_count": 2, "nodes": [{"node_id": 0, "flags": "0x81", "dimm_count": 1, "dimms": [{"dimm_index": 0, "flags": "0x81", "size_gb": 16, "ranges": [{"base_mb": 0, "size_mb": 16384}]}], "ranges": [{"base_mb": 0, "size_mb": 16384}]}]}, "pcd": {"45": 0, "53": "0x3", "106": false, "122": true}})"));
}

// --- Dumps ----------------------------------------------------------------------

void DumpSeeds() {
  sim::RunResult Result = sim::Run(Base());
  smbios::Table Table;
  for (const sim::SmbiosRecord &Record : Result.Table) {
    Table.Structures.push_back(smbios::Structure{Record.Data});
  }
  Bytes Dump = smbios::WriteDump(Table);
  Write("dump", "default", Dump);
  Write("capture_memory", "default", Bytes(Dump.begin() + 0x20, Dump.end()));
  // capture's text readers: the first byte picks arguments (0), a raw answer (1) or a PCI name (2).
  Write("capture_text", "arguments", Text(std::string(1, '\0') + "-I lanplus -H 'a b' -U u -P \"p w\" -k kg -y0a0b"));
  Write("capture_text", "raw", Text(std::string(1, '\1') + " 00 81 02 03\n 51 01\n"));
  Write("capture_text", "pci", Text(std::string(1, '\2') + "0000:3a:00.7"));
  Write("dump", "truncated", Bytes(Dump.begin(), Dump.begin() + static_cast<ptrdiff_t>(Dump.size() / 2)));
  Write("dump", "entry-point-only", Bytes(Dump.begin(), Dump.begin() + 31));
  // A 3.x entry point ("_SM3_", 24 bytes) in front of the same table.
  Bytes Three(Dump);
  std::fill(Three.begin(), Three.begin() + 32, 0);
  const char Anchor[] = "_SM3_";
  std::copy(Anchor, Anchor + 5, Three.begin());
  Three[6] = 0x18;
  Three[7] = 3;
  Three[8] = 2;
  Three[10] = 1;
  uint32_t Size = static_cast<uint32_t>(Dump.size() - 32);
  for (int Index = 0; Index < 4; Index++) {
    Three[0x0C + Index] = static_cast<uint8_t>(Size >> (8 * Index));
  }
  Three[0x10] = 0x20;
  uint8_t Sum = 0;
  for (int Index = 0; Index < 0x18; Index++) {
    Sum = static_cast<uint8_t>(Sum + Three[Index]);
  }
  Three[5] = static_cast<uint8_t>(-Sum);
  Write("dump", "entry-point-3", Three);
  // Structures of every kind the decoder knows, with broken lengths and references.
  smbios::Table Odd;
  Odd.Structures = {
      smbios::Structure{{2, 0x0F, 1, 0, 1, 2, 3, 4, 5, 0, 6, 0x99, 0x99, 10, 0, 'a', 0, 0}},
      smbios::Structure{{17, 0x05, 2, 0, 7, 0, 0}},
      smbios::Structure{{41, 0x0B, 3, 0, 9, 0x85, 1, 0, 0, 0, 0, 0, 0}},
      smbios::Structure{{10, 0x06, 4, 0, 0x83, 1, 'x', 0, 0}},
      smbios::Structure{{20, 0x13, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0xFE, 0xFF, 1, 1, 1, 0, 0}},
  };
  Write("dump", "odd-structures", smbios::WriteDump(Odd));
  // One structure of every type up to 46 (the decoder's and the ones it dumps), each 0x20 long
  // with counts and lengths of one and strings behind it, and an OEM type.
  smbios::Table Every;
  Every.Major = 3;
  Every.Minor = 2;
  for (unsigned Type = 0; Type <= 47; ++Type) {
    Bytes B = {static_cast<uint8_t>(Type), 0x20, static_cast<uint8_t>(Type), 0x10};
    for (uint8_t I = 4; I < 0x20; ++I) {
      B.push_back(static_cast<uint8_t>(I % 3 == 0 ? 1 : I * 37));
    }
    for (const char *S : {"One", "Two"}) {
      B.insert(B.end(), S, S + 4);
    }
    B.push_back(0);
    Every.Structures.push_back(smbios::Structure{B});
  }
  Every.Structures.push_back(smbios::Structure{{0xC8, 0x06, 0x00, 0x20, 0xAB, 0xCD, 'x', 0, 0}});
  Write("dump", "every-type", smbios::WriteDump(Every));
  // Real server tables: processors, caches, event logs, probes, power supplies, OEM types.
  for (const char *Name : {"python-dmidecode-ProLiant-DL585-G2.0.bin", "libsmbios-PE6600.bin", "Beelink-EQ12.bin"}) {
    std::ifstream Stream(std::string(SMBIOS_FUZZ_SEED_DATA_DIR "/dumps/") + Name, std::ios::binary);
    Write("dump", fs::path(Name).stem().string(), Bytes(std::istreambuf_iterator<char>(Stream), {}));
  }
  Write("dump", "not-a-dump", Text("hello"));
  // The report and diff read the same dumps; diff two at a time.
  Write("report", "default", Dump);
  Write("report", "entry-point-3", Three);
  Write("report", "odd-structures", smbios::WriteDump(Odd));
  Write("report", "every-type", smbios::WriteDump(Every));
  Write("report", "truncated", Bytes(Dump.begin(), Dump.begin() + static_cast<ptrdiff_t>(Dump.size() / 2)));
  Write("diff", "default-odd", fuzzing::EncodeDiffPair(Dump, smbios::WriteDump(Odd)));
  smbios::Table Fewer = Table;
  Fewer.Structures.erase(Fewer.Structures.begin() + static_cast<ptrdiff_t>(Fewer.Structures.size() / 2));
  Write("diff", "default-fewer", fuzzing::EncodeDiffPair(Dump, smbios::WriteDump(Fewer)));
  Write("diff", "every-type-default", fuzzing::EncodeDiffPair(smbios::WriteDump(Every), Dump));
}

// --- lspci captures ---------------------------------------------------------------

void LspciSeeds() {
  std::ifstream Stream(SMBIOS_FUZZ_SEED_DATA_DIR "/lspci-xxx.txt", std::ios::binary);
  std::string Capture((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
  Write("lspci", "capture", Text(Capture));
  Write("lspci", "cut-short", Text(Capture.substr(0, Capture.size() / 3)));
  Write("lspci", "cut-mid-row", Text(Capture.substr(0, 100)));
  Write("lspci", "with-domain",
        Text("0000:00:1c.0 PCI bridge: x\n00: 86 80 10 1e 07 04 10 00 c4 00 04 06 10 00 81 00\n10: 00 00 00 00 00 00 "
             "00 00 00 01 01 00 f0 00 00 20\n"
             "20: f0 ff 00 00 f1 ff 01 00 00 00 00 00 00 00 00 00\n30: 00 00 00 00 40 00 00 00 00 00 00 00 0b 01 12 "
             "00\n"));
  Write("lspci", "extended-space", Text("00:00.0 Host\n" + [] {
          std::string Rows;
          char Row[80];
          for (unsigned Offset = 0; Offset < 4096; Offset += 16) {
            std::snprintf(Row, sizeof Row, "%03x: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n", Offset);
            Rows += Row;
          }
          return Rows;
        }()));
}

// --- The Linux guest's report ---------------------------------------------------

void GuestSeeds() {
  std::string Good = "[    0.000000] DMI: kernel console text between frames\r\n";
  Good += qemu::FrameGuestItem("dmi/entry", {0, Text("_SM_ entry point bytes")});
  Good += qemu::FrameGuestItem("id/product_uuid", {0, Text("9ab0c000-f668-11de-8000-0019997e420a\n")});
  Good += qemu::FrameGuestItem("pci/0000:06:01.0/label", {0, Text("Ethernet\n")});
  Good += qemu::FrameGuestItem("ipmi/fru-read-2.err", {1, {}});
  Good += "@@DONE\n";
  Write("guest", "report", Text(Good));
  Write("guest", "cut-short", Text(Good.substr(0, Good.size() / 2)));
  std::string BadCrc = qemu::FrameGuestItem("dmidecode", {0, Text("# dmidecode 3.4\n")});
  BadCrc[BadCrc.rfind(' ') - 1] ^= 1;
  Write("guest", "bad-crc", Text(BadCrc));
  Write("guest", "nested",
        Text("@@BEGIN a 0\n 41\n@@BEGIN b 0\n 42 4\n@@END b 00000000 1\n@@END a 00000000 0\n@@DONE\n"));
}

}  // namespace

// --- FRU images as the fru command reads them ------------------------------------

void FruPrintSeeds() {
  const sim::Config Machine = Base();
  for (const auto &[Id, Image] : Machine.Ipmi->Fru) {
    Write("fru_print", "default-" + std::to_string(Id), Image);
  }
  Bytes Records = Machine.Ipmi->Fru.at(0xD0);
  Records[5] = static_cast<uint8_t>(Records.size() / 8);
  Records[7] = static_cast<uint8_t>(Records[7] - Records[5]);
  Records.insert(Records.end(), {0x00, 0x02, 2, 0xFD, 0xFF, 0x01, 0x02, 0x01, 0x82, 0, 0, 0x7D});
  Write("fru_print", "multi-records", Records);
  Write("fru_print", "header-only", {0x01, 0, 0, 0, 0, 0, 0, 0xFF});
}

int main(int Argc, char **Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  mOut = Argv[1];
  FruSeeds();
  BmcSeeds();
  PciSeeds();
  MemorySeeds();
  MachineSeeds();
  DumpSeeds();
  LspciSeeds();
  GuestSeeds();
  FruPrintSeeds();
  return 0;
}
