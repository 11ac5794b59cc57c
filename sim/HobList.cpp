// SPDX-License-Identifier: BSD-2-Clause-Patent
// The HOB list of the simulated firmware, as the PEI phase would hand it over.
#include <cstring>
#include <stdexcept>

#include "driver/memory/MemoryInfo.h"
#include "driver/platform/Hob.h"
#include "sim/Firmware.h"

namespace sim {

namespace {

class HobListBuilder {
 public:
  template <typename T>
  T &Append(uint16_t Type, size_t Length) {
    size_t Aligned = (Length + 7) & ~size_t{7};
    if (Aligned > 0xFFF8) {
      throw std::length_error("a HOB longer than its 16-bit length can say");
    }
    size_t Offset = mBytes.size();
    mBytes.resize(Offset + Aligned);
    auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(mBytes.data() + Offset);
    Header->HobType = Type;
    Header->HobLength = static_cast<uint16_t>(Aligned);
    return *reinterpret_cast<T *>(mBytes.data() + Offset);
  }
  void AppendGuid(const EFI_GUID &Name, const Bytes &Data) {
    size_t Offset = mBytes.size();
    auto &Hob = Append<EFI_HOB_GUID_TYPE>(EFI_HOB_TYPE_GUID_EXTENSION, sizeof(EFI_HOB_GUID_TYPE) + Data.size());
    Hob.Name = Name;
    if (!Data.empty()) {
      std::memcpy(mBytes.data() + Offset + sizeof(EFI_HOB_GUID_TYPE), Data.data(), Data.size());
    }
  }
  std::vector<uint64_t> Finish() {
    Append<EFI_HOB_GENERIC_HEADER>(EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER));
    std::vector<uint64_t> Words(mBytes.size() / 8);
    std::memcpy(Words.data(), mBytes.data(), mBytes.size());
    return Words;
  }

 private:
  std::vector<uint8_t> mBytes;
};

// A GUID HOB that belongs to another driver, so a lookup has to step over it.
constexpr EFI_GUID mOtherGuid = {0x8E8A9AB1, 0x4F32, 0x4C01, {0x9E, 0x15, 0x38, 0x3B, 0x40, 0x11, 0x5A, 0x60}};

void EncodeRanges(const std::vector<MemoryRangeConfig> &Ranges, size_t Limit, SMBIOS_MEMORY_RANGE *Out,
                  const char *Where) {
  if (Ranges.size() > Limit) {
    throw std::length_error(std::string("memory HOB: more ranges than a ") + Where + " holds");
  }
  for (size_t Index = 0; Index < Ranges.size(); Index++) {
    Out[Index].BaseMb = Ranges[Index].BaseMb;
    Out[Index].SizeMb = Ranges[Index].SizeMb;
  }
}

// The HOB's data as the memory initialisation would lay it out: the counts are
// the list lengths unless the machine overrides them.
Bytes EncodeMemoryInfo(const MemoryConfig &Memory) {
  if (Memory.Nodes.size() > SMBIOS_MEMORY_MAX_NODES) {
    throw std::length_error("memory HOB: more nodes than the HOB holds");
  }
  SMBIOS_MEMORY_INFO Info;
  std::memset(&Info, 0, sizeof(Info));
  Info.NodeCount = Memory.NodeCount.value_or(static_cast<uint8_t>(Memory.Nodes.size()));
  for (size_t NodeIndex = 0; NodeIndex < Memory.Nodes.size(); NodeIndex++) {
    const MemoryNodeConfig &NodeConfig = Memory.Nodes[NodeIndex];
    SMBIOS_MEMORY_NODE &Node = Info.Node[NodeIndex];
    if (NodeConfig.Dimms.size() > SMBIOS_MEMORY_MAX_DIMMS) {
      throw std::length_error("memory HOB: more DIMMs than a node holds");
    }
    Node.NodeId = NodeConfig.NodeId;
    Node.Flags = NodeConfig.Flags;
    Node.DimmCount = NodeConfig.DimmCount.value_or(static_cast<uint8_t>(NodeConfig.Dimms.size()));
    Node.RangeCount = NodeConfig.RangeCount.value_or(static_cast<uint8_t>(NodeConfig.Ranges.size()));
    Node.ConfiguredSpeed = NodeConfig.ConfiguredSpeed;
    EncodeRanges(NodeConfig.Ranges, SMBIOS_MEMORY_MAX_NODE_RANGES, Node.Range, "node");
    for (size_t DimmIndex = 0; DimmIndex < NodeConfig.Dimms.size(); DimmIndex++) {
      const MemoryDimmConfig &DimmConfig = NodeConfig.Dimms[DimmIndex];
      SMBIOS_MEMORY_DIMM &Dimm = Node.Dimm[DimmIndex];
      if (DimmConfig.PartNumber.size() > sizeof(Dimm.PartNumber)) {
        throw std::length_error("memory HOB: a part number longer than its field");
      }
      Dimm.DimmIndex = DimmConfig.DimmIndex;
      Dimm.Flags = DimmConfig.Flags;
      Dimm.TotalWidth = DimmConfig.TotalWidth;
      Dimm.DataWidth = DimmConfig.DataWidth;
      Dimm.SizeGb = DimmConfig.SizeGb;
      Dimm.RangeCount = DimmConfig.RangeCount.value_or(static_cast<uint8_t>(DimmConfig.Ranges.size()));
      Dimm.Speed = DimmConfig.Speed;
      Dimm.ManufacturerId = DimmConfig.ManufacturerId;
      Dimm.Attributes = DimmConfig.Attributes;
      Dimm.ModuleType = DimmConfig.ModuleType;
      std::memcpy(Dimm.PartNumber, DimmConfig.PartNumber.data(), DimmConfig.PartNumber.size());
      Dimm.DramType = DimmConfig.DramType;
      EncodeRanges(DimmConfig.Ranges, SMBIOS_MEMORY_MAX_DIMM_RANGES, Dimm.Range, "DIMM");
    }
  }
  const uint8_t *Data = reinterpret_cast<const uint8_t *>(&Info);
  return Bytes(Data, Data + sizeof(Info));
}

}  // namespace

Bytes EncodeMemoryInfoHobData(const MemoryConfig &Memory) {
  return Memory.Raw ? *Memory.Raw : EncodeMemoryInfo(Memory);
}

std::vector<uint64_t> BuildHobList(const Config &Machine) {
  HobListBuilder List;
  auto &Handoff = List.Append<EFI_HOB_HANDOFF_INFO_TABLE>(EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  Handoff.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  Handoff.EfiMemoryTop = 0x80000000;
  Handoff.EfiMemoryBottom = 0x7F000000;
  Handoff.EfiFreeMemoryTop = 0x7FF00000;
  Handoff.EfiFreeMemoryBottom = 0x7F100000;

  auto &Resource =
      List.Append<EFI_HOB_RESOURCE_DESCRIPTOR>(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(EFI_HOB_RESOURCE_DESCRIPTOR));
  Resource.ResourceType = 0;  // system memory
  Resource.PhysicalStart = 0;
  Resource.ResourceLength = 0x80000000;

  List.AppendGuid(mOtherGuid, Bytes{0x01, 0x02, 0x03, 0x04});
  if (Machine.Memory) {
    List.AppendGuid(gSmbiosMemoryInfoHobGuid, EncodeMemoryInfoHobData(*Machine.Memory));
  }
  return List.Finish();
}

}  // namespace sim
