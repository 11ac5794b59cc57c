// SPDX-License-Identifier: BSD-2-Clause-Patent
// The "memory" section: the memory-information HOB, as node, DIMM and range
// lists whose lengths give the HOB's counts, or as its raw data.
#include "driver/memory/MemoryInfo.h"
#include "driver/platform/Hob.h"
#include "machine/Machine.h"

namespace machine {

namespace {

// What the HOB's layout holds (the driver's memory header).
constexpr size_t mMaxNodes = SMBIOS_MEMORY_MAX_NODES;
constexpr size_t mMaxDimms = SMBIOS_MEMORY_MAX_DIMMS;
constexpr size_t mMaxRanges = SMBIOS_MEMORY_MAX_DIMM_RANGES;
static_assert(SMBIOS_MEMORY_MAX_DIMM_RANGES == SMBIOS_MEMORY_MAX_NODE_RANGES);  // one limit for both lists
constexpr size_t mPartNumberSize = SMBIOS_MEMORY_PART_NUMBER_SIZE;
// A HOB's length is 16 bits, a multiple of 8, and counts its header (generic header and GUID).
constexpr size_t mMaxHobData = 0xFFF8 - sizeof(EFI_HOB_GUID_TYPE);

// An array of at most Max objects, each read by an Element reader taking
// its T and its position; refused at the first element beyond Max.
template <typename T, typename Element, size_t Max>
class BoundedList : public Reader {
 public:
  BoundedList(std::vector<T> &List, const char *What) : mList(List), mWhat(What) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    if (Member.Index() >= Max) {
      Fail("at most " + std::to_string(Max) + " " + mWhat);
    }
    return Member.Object<Element>(mList.emplace_back(), Member.Index());
  }

 private:
  std::vector<T> &mList;
  const char *mWhat;
};

class RangeReader : public Reader {
 public:
  RangeReader(sim::MemoryRangeConfig &Range, size_t) : mRange(Range) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    (Member.Key() == mKeys("base_mb") ? mRange.BaseMb : mRange.SizeMb) = Member.U32();
    return nullptr;
  }

 private:
  static constexpr KeyTable mKeys{"base_mb", "size_mb"};
  sim::MemoryRangeConfig &mRange;
};

using RangeList = BoundedList<sim::MemoryRangeConfig, RangeReader, mMaxRanges>;
const char *const mRangesWhat = "ranges (\"range_count\" can claim more)";

class DimmReader : public Reader {
 public:
  DimmReader(sim::MemoryDimmConfig &Dimm, size_t Position) : mDimm(Dimm) {
    mDimm.DimmIndex = static_cast<uint8_t>(Position);
  }
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case mKeys("dimm_index"):
      mDimm.DimmIndex = Member.U8();
      break;
    case mKeys("flags"):
      mDimm.Flags = Member.U8();
      break;
    case mKeys("total_width"):
      mDimm.TotalWidth = Member.U8();
      break;
    case mKeys("data_width"):
      mDimm.DataWidth = Member.U8();
      break;
    case mKeys("size_gb"):
      mDimm.SizeGb = Member.U8();
      break;
    case mKeys("speed"):
      mDimm.Speed = Member.U16();
      break;
    case mKeys("manufacturer_id"):
      mDimm.ManufacturerId = Member.U16();
      break;
    case mKeys("attributes"):
      mDimm.Attributes = Member.U8();
      break;
    case mKeys("module_type"):
      mDimm.ModuleType = Member.U8();
      break;
    case mKeys("part_number"):
      mDimm.PartNumber = Member.ByteString();
      if (mDimm.PartNumber.size() > mPartNumberSize) {
        Member.Fail("a part number of at most 20 bytes");
      }
      break;
    case mKeys("dram_type"):
      mDimm.DramType = Member.U8();
      break;
    case mKeys("ranges"):
      return Member.Array<RangeList>(mDimm.Ranges, mRangesWhat);
    default:
      mDimm.RangeCount = Member.U8();
      break;
    }
    return nullptr;
  }

 private:
  static constexpr KeyTable mKeys{"dimm_index", "flags",           "total_width", "data_width",  "size_gb",
                                  "speed",      "manufacturer_id", "attributes",  "module_type", "part_number",
                                  "dram_type",  "ranges",          "range_count"};
  sim::MemoryDimmConfig &mDimm;
};

class NodeReader : public Reader {
 public:
  NodeReader(sim::MemoryNodeConfig &Node, size_t Position) : mNode(Node) {
    mNode.NodeId = static_cast<uint8_t>(Position);
  }
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case mKeys("node_id"):
      mNode.NodeId = Member.U8();
      break;
    case mKeys("flags"):
      mNode.Flags = Member.U8();
      break;
    case mKeys("configured_speed"):
      mNode.ConfiguredSpeed = Member.U16();
      break;
    case mKeys("ranges"):
      return Member.Array<RangeList>(mNode.Ranges, mRangesWhat);
    case mKeys("dimms"):
      return Member.Array<BoundedList<sim::MemoryDimmConfig, DimmReader, mMaxDimms>>(
          mNode.Dimms, "DIMMs (\"dimm_count\" can claim more)");
    case mKeys("dimm_count"):
      mNode.DimmCount = Member.U8();
      break;
    default:
      mNode.RangeCount = Member.U8();
      break;
    }
    return nullptr;
  }

 private:
  static constexpr KeyTable mKeys{"node_id", "flags",      "configured_speed", "ranges",
                                  "dimms",   "dimm_count", "range_count"};
  sim::MemoryNodeConfig &mNode;
};

class MemorySectionReader : public Reader {
 public:
  explicit MemorySectionReader(sim::MemoryConfig &Memory) : mMemory(Memory) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    // The raw data or the lists, refused as soon as both are there.
    (Member.Key() == mKeys("hob_hex") ? mRaw : mLists) = true;
    if (mRaw && mLists) {
      Fail("either \"hob_hex\" or \"nodes\"/\"node_count\", not both");
    }
    switch (Member.Key()) {
    case mKeys("nodes"):
      return Member.Array<BoundedList<sim::MemoryNodeConfig, NodeReader, mMaxNodes>>(
          mMemory.Nodes, "nodes (\"node_count\" can claim more)");
    case mKeys("node_count"):
      mMemory.NodeCount = Member.U8();
      return nullptr;
    default:
      mMemory.Raw = Member.Hex();
      if (mMemory.Raw->size() > mMaxHobData) {
        Member.Fail("at most " + std::to_string(mMaxHobData) + " bytes, what a HOB's 16-bit length can carry");
      }
      return nullptr;
    }
  }

 private:
  static constexpr KeyTable mKeys{"nodes", "node_count", "hob_hex"};
  sim::MemoryConfig &mMemory;
  bool mRaw = false;
  bool mLists = false;
};

}  // namespace

std::unique_ptr<Reader> MemoryReader(const Value &Section, sim::MemoryConfig &Memory) {
  return Section.Object<MemorySectionReader>(Memory);
}

}  // namespace machine
