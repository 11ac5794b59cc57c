// SPDX-License-Identifier: BSD-2-Clause-Patent
// The "memory" section: the memory HOB's nodes, modules and ranges read back
// from the firmware's own Types 16, 17, 19 and 20.
#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/Capture.h"
#include "cli/CaptureBytes.h"
#include "driver/memory/Memory.h"
#include "driver/memory/MemoryInfo.h"
#include "smbios/Layout.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Bytes = std::vector<uint8_t>;

namespace cli {

namespace {

constexpr unsigned mDimmsPerBoard = 2 * SMBIOS_MEMORY_MAX_DIMMS;  // a board has two nodes
constexpr size_t mMaxBoards = SMBIOS_MEMORY_MAX_NODES / 2;

// A field of a structure by its layout name; 0 when Length does not hold it.
uint64_t Field(const smbios::Structure &S, std::string_view Name) { return smbios::layout::View(S).Get(Name); }
std::string Text(const smbios::Structure &S, std::string_view Name) {
  return S.String(static_cast<uint8_t>(Field(S, Name)));
}

// A Type 19 or Type 20 range in bytes, as the layout reads it (kB or extended fields).
std::optional<std::pair<uint64_t, uint64_t>> RangeBytes(const smbios::Structure &S) {
  auto Range = smbios::layout::RangeOf(smbios::layout::View(S));
  if (!Range) {
    return std::nullopt;
  }
  return std::make_pair(Range->First, Range->Last);
}

// A range as the HOB holds it, in MB; one that ends before it starts, or
// lies beyond what 32-bit MB fields hold, is left out with a warning.
std::optional<Json> RangeJson(std::pair<uint64_t, uint64_t> Range, const smbios::Structure &S,
                              std::vector<std::string> &Warnings) {
  const uint64_t Size = Range.second - Range.first + 1;
  if (Range.second < Range.first || (Range.first >> 20) > 0xFFFFFFFFu || (Size >> 20) > 0xFFFFFFFFu) {
    char Text[160];
    std::snprintf(Text, sizeof(Text),
                  "memory: Type %u handle 0x%04X: the range 0x%llX to 0x%llX cannot be mapped; left out", S.Type(),
                  S.Handle(), static_cast<unsigned long long>(Range.first),
                  static_cast<unsigned long long>(Range.second));
    Warnings.push_back(Text);
    return std::nullopt;
  }
  Json Out;
  Out["base_mb"] = Range.first >> 20;
  Out["size_mb"] = Size >> 20;
  return Out;
}

// The JEDEC id of a module maker as the driver names makers, or a "0x..." id as given.
uint16_t ManufacturerId(const std::string &Name) {
  std::string Lower = Name;
  std::transform(Lower.begin(), Lower.end(), Lower.begin(), [](unsigned char C) { return std::tolower(C); });
  for (const JEDEC_MANUFACTURER &Maker : mJedecManufacturers) {
    std::string Known = Maker.Name;
    std::transform(Known.begin(), Known.end(), Known.begin(), [](unsigned char C) { return std::tolower(C); });
    if (Lower.find(Known) != std::string::npos) {
      return Maker.Id;
    }
  }
  if (Lower.rfind("0x", 0) == 0) {
    try {
      return static_cast<uint16_t>(std::stoul(Lower.substr(2), nullptr, 16));
    } catch (const std::exception &) {
    }
  }
  return 0;
}

// A Type 17's size in bytes; 0 for none or unknown.
uint64_t DimmBytes(const smbios::Structure &S) {
  return smbios::layout::DeviceBytes(smbios::layout::View(S)).value_or(0);
}

// A module's size as the HOB's byte of whole GB holds it: 1 to 255, the
// nearest it holds for a size it cannot (under 1 GB, a part GB, over 255 GB).
unsigned DimmSizeGb(uint64_t Bytes) {
  return Bytes == 0 ? 0 : static_cast<unsigned>(std::clamp<uint64_t>(Bytes >> 30, 1, UINT8_MAX));
}

struct DimmPlace {
  unsigned Half = 0;  // the board's first (0) or second (1) node
  unsigned Index = 0;
};

// Where a Type 17 sits: the driver's slot names (DimmLocationOf), or else its
// position among the array's devices.
std::optional<DimmPlace> PlaceOf(const smbios::Structure &S, unsigned Position) {
  const std::string Locator = Text(S, "Device Locator");
  for (uint8_t Half = 0; Half < 2; Half++) {  // a board's two nodes name their slots apart
    for (uint16_t Index = 0; Index < SMBIOS_MEMORY_MAX_DIMMS; Index++) {
      DIMM_LOCATION Names{};
      if (DimmLocationOf(Half, Index, &Names) && Locator == Names.DeviceLocator) {
        return DimmPlace{Half, Index};
      }
    }
  }
  if (Position >= mDimmsPerBoard) {
    return std::nullopt;
  }
  return DimmPlace{Position / SMBIOS_MEMORY_MAX_DIMMS, Position % SMBIOS_MEMORY_MAX_DIMMS};
}
}  // namespace

Json CaptureMemory(const smbios::Table &Table, std::vector<std::string> &Warnings) {
  // One pass over the table: each array's devices and ranges, each device's ranges, in table order.
  using List = std::vector<const smbios::Structure *>;
  std::vector<const smbios::Structure *> Arrays;
  std::map<uint64_t, List> DevicesOf, ArrayRangesOf, DeviceRangesOf;
  for (const smbios::Structure &S : Table.Structures) {
    // System memory arrays only; cache or video memory is not the HOB's.
    if (S.Type() == 16 && Field(S, "Use") == MEMORY_ARRAY_USE_SYSTEM_MEMORY) {
      Arrays.push_back(&S);
    } else if (S.Type() == 17) {
      DevicesOf[Field(S, "Physical Memory Array Handle")].push_back(&S);
    } else if (S.Type() == 19) {
      ArrayRangesOf[Field(S, "Memory Array Handle")].push_back(&S);
    } else if (S.Type() == 20) {
      DeviceRangesOf[Field(S, "Memory Device Handle")].push_back(&S);
    }
  }
  if (Arrays.empty()) {
    Warnings.push_back("memory: the SMBIOS table has no system memory array (Type 16); left out");
    return nullptr;
  }
  if (Arrays.size() > mMaxBoards) {
    Warnings.push_back("memory: " + std::to_string(Arrays.size()) + " memory arrays, only the first " +
                       std::to_string(mMaxBoards) + " are kept");
    Arrays.resize(mMaxBoards);
  }

  Json Nodes = Json::array();
  for (size_t Board = 0; Board < Arrays.size(); Board++) {
    const smbios::Structure &Array = *Arrays[Board];
    struct NodeParts {
      Json Dimms = Json::array();
      Json Ranges = Json::array();
      unsigned ConfiguredSpeed = 0;
      bool Used = false;
      size_t DevicesLeftOut = 0, RangesLeftOut = 0;  // said once for the node, not once each
      uint16_t FirstLeftOut = 0;
    } Parts[2];
    std::vector<std::pair<std::pair<uint64_t, uint64_t>, unsigned>> DimmRanges;  // range, node half

    // Part numbers of the modules that show their size: a module shown as empty
    // takes the size of another one with its part number.
    std::map<std::string, unsigned> SizeByPart;
    const List &Devices = DevicesOf[Array.Handle()];
    for (const smbios::Structure *S : Devices) {
      if (DimmBytes(*S) != 0) {
        SizeByPart.emplace(Text(*S, "Part Number"), DimmSizeGb(DimmBytes(*S)));
      }
    }
    unsigned Position = 0;
    for (const smbios::Structure *Device : Devices) {
      const smbios::Structure &S = *Device;
      std::optional<DimmPlace> Place = PlaceOf(S, Position++);
      if (!Place) {
        Warnings.push_back("memory: array " + std::to_string(Board) + " has more than " +
                           std::to_string(mDimmsPerBoard) + " devices; the rest is left out");
        break;
      }
      NodeParts &Node = Parts[Place->Half];
      // Names and positions together can put more modules on a node than it has slots.
      if (Node.Dimms.size() >= SMBIOS_MEMORY_MAX_DIMMS) {
        Node.FirstLeftOut = Node.DevicesLeftOut++ == 0 ? S.Handle() : Node.FirstLeftOut;
        continue;
      }
      Node.Used = true;
      const uint64_t Bytes = DimmBytes(S);
      unsigned SizeGb = DimmSizeGb(Bytes);
      if (Bytes != uint64_t{SizeGb} << 30) {
        Warnings.push_back("memory: Type 17 handle " + HexNumber(S.Handle(), 4) + ": a module of " +
                           std::to_string(Bytes >> 20) +
                           " MB, which the HOB's size in whole GB (1 to 255) cannot hold; written as " +
                           std::to_string(SizeGb) + " GB");
      }
      std::string Manufacturer = Text(S, "Manufacturer");
      std::string PartNumber = Text(S, "Part Number").substr(0, SMBIOS_MEMORY_PART_NUMBER_SIZE);
      bool Installed = SizeGb != 0;
      uint8_t Flags = SMBIOS_MEMORY_DIMM_IN_USE;
      if (Installed) {
        Flags |= SMBIOS_MEMORY_DIMM_INSTALLED;
      } else if (!Manufacturer.empty()) {
        // A module that names its maker but shows no size is installed and reported empty.
        Flags |= SMBIOS_MEMORY_DIMM_INSTALLED | SMBIOS_MEMORY_DIMM_REPORTED_EMPTY;
        auto Known = SizeByPart.find(Text(S, "Part Number"));
        SizeGb = Known != SizeByPart.end() ? Known->second : 1;
      }
      Json Dimm;
      Dimm["dimm_index"] = Place->Index;
      Dimm["flags"] = HexNumber(Flags, 2);
      const uint64_t Total = Field(S, "Total Width"), Data = Field(S, "Data Width");
      Dimm["total_width"] = Installed && Total != MEMORY_WIDTH_UNKNOWN ? std::min<uint64_t>(Total, UINT8_MAX) : 0;
      Dimm["data_width"] = Installed && Data != MEMORY_WIDTH_UNKNOWN ? std::min<uint64_t>(Data, UINT8_MAX) : 0;
      Dimm["size_gb"] = SizeGb;
      Dimm["speed"] = Field(S, "Speed");
      Dimm["manufacturer_id"] = HexNumber(ManufacturerId(Manufacturer), 4);
      Dimm["attributes"] = Field(S, "Attributes");
      const uint64_t Detail = Field(S, "Type Detail");
      Dimm["module_type"] = (Detail & MEMORY_TYPE_DETAIL_REGISTERED)   ? SPD_MODULE_TYPE_RDIMM
                            : (Detail & MEMORY_TYPE_DETAIL_UNBUFFERED) ? SPD_MODULE_TYPE_UDIMM
                                                                       : 0;
      Dimm["part_number"] = PartNumber;
      Dimm["dram_type"] = HexNumber(Field(S, "Memory Type") == MEMORY_TYPE_DDR3 ? SPD_DRAM_TYPE_DDR3 : 0, 2);
      Json Ranges = Json::array();
      for (const smbios::Structure *Range20 : DeviceRangesOf[S.Handle()]) {
        const smbios::Structure &M = *Range20;
        if (Ranges.size() < SMBIOS_MEMORY_MAX_DIMM_RANGES) {
          std::optional<std::pair<uint64_t, uint64_t>> Range = RangeBytes(M);
          if (std::optional<Json> Mapped = Range ? RangeJson(*Range, M, Warnings) : std::nullopt) {
            Ranges.push_back(*Mapped);
            DimmRanges.push_back({*Range, Place->Half});
          }
        }
      }
      Dimm["ranges"] = Ranges;
      if (Installed && Node.ConfiguredSpeed == 0) {
        Node.ConfiguredSpeed = static_cast<unsigned>(Field(S, "Configured Memory Speed"));
      }
      Node.Dimms.push_back(Dimm);
    }

    // Type 19 of this array: to the node whose modules it maps, else the first.
    for (const smbios::Structure *Range19 : ArrayRangesOf[Array.Handle()]) {
      const smbios::Structure &S = *Range19;
      std::optional<std::pair<uint64_t, uint64_t>> Found = RangeBytes(S);
      std::optional<Json> Mapped = Found ? RangeJson(*Found, S, Warnings) : std::nullopt;
      if (!Mapped) {
        continue;
      }
      const std::pair<uint64_t, uint64_t> Range = *Found;
      unsigned Half = 0;
      for (const auto &[Mapped, Owner] : DimmRanges) {
        if (Mapped.first >= Range.first && Mapped.second <= Range.second) {
          Half = Owner;
          break;
        }
      }
      if (Parts[Half].Ranges.size() >= SMBIOS_MEMORY_MAX_NODE_RANGES) {
        Parts[Half].RangesLeftOut++;
        continue;
      }
      Parts[Half].Ranges.push_back(*Mapped);
      Parts[Half].Used = true;
    }
    for (unsigned Half = 0; Half < 2; Half++) {
      const std::string Node = "memory: array " + std::to_string(Board) + " node " + std::to_string(Half) + ": ";
      if (Parts[Half].DevicesLeftOut > 0) {
        Warnings.push_back(Node + "more than " + std::to_string(SMBIOS_MEMORY_MAX_DIMMS) + " devices; " +
                           std::to_string(Parts[Half].DevicesLeftOut) + " left out, the first handle " +
                           HexNumber(Parts[Half].FirstLeftOut, 4));
      }
      if (Parts[Half].RangesLeftOut > 0) {
        Warnings.push_back(Node + "more than " + std::to_string(SMBIOS_MEMORY_MAX_NODE_RANGES) + " ranges (Type 19); " +
                           std::to_string(Parts[Half].RangesLeftOut) + " left out");
      }
    }

    // The second node is present when the array counts its slots.
    bool SecondPresent = Field(Array, "Number of Memory Devices") >= mDimmsPerBoard;
    for (unsigned Half = 0; Half < 2; Half++) {
      if (Half == 1 && !Parts[1].Used && !SecondPresent) {
        continue;
      }
      Json Node;
      Node["node_id"] = 2 * Board + Half;
      Node["flags"] = HexNumber(Half == 0 || SecondPresent ? SMBIOS_MEMORY_NODE_IN_USE | SMBIOS_MEMORY_NODE_PRESENT
                                                           : SMBIOS_MEMORY_NODE_IN_USE,
                                2);
      Node["configured_speed"] = Parts[Half].ConfiguredSpeed;
      Node["ranges"] = Parts[Half].Ranges;
      Node["dimms"] = Parts[Half].Dimms;
      Nodes.push_back(Node);
    }
  }
  Json Memory;
  Memory["nodes"] = Nodes;
  return Memory;
}

}  // namespace cli
