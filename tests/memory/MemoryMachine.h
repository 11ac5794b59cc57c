// SPDX-License-Identifier: BSD-2-Clause-Patent
// Machines with memory for the memory-record tests, and readers of the
// fields of the structures they produce.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/smbios/Builder.h"
#include "tests/support/TestSupport.h"

namespace memory_test {

using nlohmann::json;

inline json Range(uint64_t BaseMb, uint64_t SizeMb) { return {{"base_mb", BaseMb}, {"size_mb", SizeMb}}; }

// An installed 16 GB-class registered DDR3 module, mapped at BaseMb.
inline json InstalledDimm(int Index, int SizeGb, uint64_t BaseMb) {
  return {{"dimm_index", Index},
          {"flags", "0x81"},
          {"total_width", 72},
          {"data_width", 64},
          {"size_gb", SizeGb},
          {"speed", 1866},
          {"manufacturer_id", "0xCE00"},
          {"attributes", 2},
          {"module_type", 1},
          {"part_number", "M393B2G70QH0-CMA"},
          {"dram_type", "0x0B"},
          {"ranges", json::array({Range(BaseMb, static_cast<uint64_t>(SizeGb) * 1024)})}};
}

inline json EmptySlot(int Index) { return {{"dimm_index", Index}, {"flags", "0x80"}}; }

inline json Node(int NodeId, json Dimms, json Ranges, const char *Flags = "0x81") {
  return {{"node_id", NodeId}, {"flags", Flags}, {"configured_speed", 1600}, {"ranges", Ranges}, {"dimms", Dimms}};
}

// A node of 24 installed modules of SizeGb mapped one after another from
// BaseMb, and one node range that covers them.
inline json FullNode(int NodeId, int SizeGb, uint64_t BaseMb, const char *Flags = "0x81") {
  json Dimms = json::array();
  for (int Index = 0; Index < 24; Index++) {
    Dimms.push_back(InstalledDimm(Index, SizeGb, BaseMb + static_cast<uint64_t>(Index) * SizeGb * 1024));
  }
  return Node(NodeId, Dimms, json::array({Range(BaseMb, 24ull * SizeGb * 1024)}), Flags);
}

// A machine with an IPMI protocol (so the sequence runs) and this memory section.
inline std::string Machine(const json &Memory, const json &Pcd = json::object(), const json &Faults = json::object()) {
  json Root = {{"ipmi", json::object()}, {"memory", Memory}};
  if (!Pcd.empty()) {
    Root["pcd"] = Pcd;
  }
  if (!Faults.empty()) {
    Root["faults"] = Faults;
  }
  return Root.dump();
}

inline std::string MachineWithNodes(const json &Nodes, const json &Pcd = json::object(),
                                    const json &Faults = json::object()) {
  return Machine(json{{"nodes", Nodes}}, Pcd, Faults);
}

// The lines of the debug output that the memory records wrote, and the
// sequence's line for their step.
inline std::string MemoryLog(const std::string &Serial) {
  static const char *const Sources[] = {
      "E:InstallMemoryInfo:", "E:InstallType16:", "E:InstallType17:",
      "E:InstallType19:",     "E:InstallType20:", "E:SmbiosPlatformEntryPoint: Can't install MemoryInfo."};
  std::string Lines;
  size_t Start = 0;
  while (Start < Serial.size()) {
    size_t End = Serial.find('\n', Start);
    End = End == std::string::npos ? Serial.size() : End + 1;
    std::string Line = Serial.substr(Start, End - Start);
    for (const char *Source : Sources) {
      if (Line.rfind(Source, 0) == 0) {
        Lines += Line;
        break;
      }
    }
    Start = End;
  }
  return Lines;
}

// The memory structures of a run, in table order.
inline std::vector<smbios::Structure> MemoryStructures(const sim::RunResult &Result) {
  std::vector<smbios::Structure> Found;
  for (const sim::SmbiosRecord &Record : Result.Table) {
    uint8_t Type = Record.Data.at(0);
    if (Type == 16 || Type == 17 || Type == 19 || Type == 20) {
      Found.push_back(smbios::Structure{Record.Data});
    }
  }
  return Found;
}

inline std::vector<uint8_t> TypesOf(const std::vector<smbios::Structure> &Structures) {
  std::vector<uint8_t> Types;
  for (const smbios::Structure &S : Structures) {
    Types.push_back(S.Type());
  }
  return Types;
}

inline uint64_t FieldAt(const smbios::Structure &S, size_t Offset, size_t Width) {
  uint64_t Value = 0;
  for (size_t Index = 0; Index < Width; Index++) {
    Value |= static_cast<uint64_t>(S.Bytes.at(Offset + Index)) << (8 * Index);
  }
  return Value;
}
inline uint8_t U8At(const smbios::Structure &S, size_t Offset) { return static_cast<uint8_t>(FieldAt(S, Offset, 1)); }
inline uint16_t U16At(const smbios::Structure &S, size_t Offset) {
  return static_cast<uint16_t>(FieldAt(S, Offset, 2));
}
inline uint32_t U32At(const smbios::Structure &S, size_t Offset) {
  return static_cast<uint32_t>(FieldAt(S, Offset, 4));
}
inline uint64_t U64At(const smbios::Structure &S, size_t Offset) { return FieldAt(S, Offset, 8); }

// Expected structures: fields in offset order, then the strings.
using Expected = smbios::test::Builder;

// The string a string field names; "" for 0.
inline std::string StringAt(const smbios::Structure &S, size_t Offset) { return S.String(U8At(S, Offset)); }

}  // namespace memory_test
