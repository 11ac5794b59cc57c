// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the simulated firmware is made of: the machine a run sees. The machine
// loader fills this from a machine file; tests build it directly. Two
// configurations compare equal when every field does.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

struct IpmiConfig {
  std::map<uint8_t, Bytes> Fru;               // FRU device id -> image
  std::optional<Bytes> DeviceId;              // whole Get Device ID response
  std::optional<Bytes> UuidNode;              // bytes ReadBmcStorage delivers
  std::optional<Bytes> OemUuid;               // whole response to the OEM UUID byte request
  std::optional<Bytes> AssetTag;              // asset tag bytes (no terminator)
  std::optional<uint8_t> AssetTagTotal;       // total ReadAssetTag reports; absent: the byte count
  std::optional<uint8_t> AssetTagChunkTotal;  // total the reads that ask for bytes report; absent: as above
  uint8_t SystemGuidCompletion = 0;           // completion code WriteSystemGuid reports

  // The total an asset-tag read of Count bytes reports (Count 0: the length query).
  uint8_t AssetTagTotalFor(uint8_t Count) const {
    if (Count != 0 && AssetTagChunkTotal) {
      return *AssetTagChunkTotal;
    }
    return AssetTagTotal ? *AssetTagTotal : static_cast<uint8_t>(AssetTag ? AssetTag->size() : 0);
  }

  bool operator==(const IpmiConfig &) const = default;
};

struct PciFunctionConfig {
  uint8_t Bus = 0, Device = 0, Function = 0;
  Bytes Config;  // 64 to 4096 bytes; the rest of the 4 KiB space reads 0

  bool operator==(const PciFunctionConfig &) const = default;
};

struct RootBridgeConfig {
  uint32_t Segment = 0;
  std::vector<std::pair<uint8_t, uint8_t>> BusRanges;  // one bus-number descriptor each, in order
  std::vector<PciFunctionConfig> Functions;

  bool operator==(const RootBridgeConfig &) const = default;
};

struct PciConfig {
  std::vector<RootBridgeConfig> RootBridges;

  bool operator==(const PciConfig &) const = default;
};

// The memory-information HOB, field for field. Lists longer than the HOB's
// layout holds (8 nodes, 24 DIMMs, 4 ranges each) cannot be encoded.
struct MemoryRangeConfig {
  uint32_t BaseMb = 0, SizeMb = 0;

  bool operator==(const MemoryRangeConfig &) const = default;
};

struct MemoryDimmConfig {
  uint8_t DimmIndex = 0;
  uint8_t Flags = 0;
  uint8_t TotalWidth = 0, DataWidth = 0;
  uint8_t SizeGb = 0;
  uint16_t Speed = 0;
  uint16_t ManufacturerId = 0;
  uint8_t Attributes = 0;
  uint8_t ModuleType = 0;
  std::string PartNumber;  // at most 20 characters
  uint8_t DramType = 0;
  std::vector<MemoryRangeConfig> Ranges;
  std::optional<uint8_t> RangeCount;  // override of the count the HOB carries

  bool operator==(const MemoryDimmConfig &) const = default;
};

struct MemoryNodeConfig {
  uint8_t NodeId = 0;
  uint8_t Flags = 0;
  uint16_t ConfiguredSpeed = 0;
  std::vector<MemoryRangeConfig> Ranges;
  std::vector<MemoryDimmConfig> Dimms;
  std::optional<uint8_t> DimmCount;
  std::optional<uint8_t> RangeCount;

  bool operator==(const MemoryNodeConfig &) const = default;
};

struct MemoryConfig {
  std::vector<MemoryNodeConfig> Nodes;
  std::optional<uint8_t> NodeCount;
  std::optional<Bytes> Raw;  // the HOB's data given as raw bytes instead

  bool operator==(const MemoryConfig &) const = default;
};

struct SmbiosAddFault {
  uint8_t Type = 0;
  uint32_t Nth = 1;  // 1-based, counted per type

  bool operator==(const SmbiosAddFault &) const = default;
};

struct PciReadFault {
  uint8_t Bus = 0, Device = 0, Function = 0;
  uint16_t Register = 0;

  bool operator==(const PciReadFault &) const = default;
};

struct FaultConfig {
  std::vector<SmbiosAddFault> SmbiosAdd;
  std::vector<uint32_t> Pool;  // 1-based AllocatePool calls that fail
  std::vector<PciReadFault> PciRead;

  bool operator==(const FaultConfig &) const = default;
};

struct Config {
  uint32_t UefiRevision = 0x00020046;
  bool SmbiosProtocol = true;
  uint32_t Pcd45 = 0x76543210;
  uint32_t Pcd53 = 0;
  bool Pcd106 = true;
  bool Pcd122 = false;
  std::optional<IpmiConfig> Ipmi;  // absent: the IPMI protocol cannot be located
  PciConfig Pci;
  std::optional<MemoryConfig> Memory;  // absent: no memory-information HOB
  FaultConfig Faults;

  bool operator==(const Config &) const = default;
};

}  // namespace sim
