// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <set>
#include <tuple>

#include "machine/InputFile.h"
#include "machine/Machine.h"
#include "machine/PciEncoder.h"

namespace machine {

namespace {

PciePortType PortTypeOf(const Value &Member) {
  static constexpr std::pair<std::string_view, PciePortType> mNames[] = {
      {"endpoint", PciePortType::Endpoint},
      {"legacy_endpoint", PciePortType::LegacyEndpoint},
      {"root_port", PciePortType::RootPort},
      {"upstream", PciePortType::Upstream},
      {"downstream", PciePortType::Downstream},
      {"pcie_to_pci", PciePortType::PcieToPci},
      {"pci_to_pcie", PciePortType::PciToPcie},
      {"integrated", PciePortType::Integrated},
      {"event_collector", PciePortType::EventCollector},
  };
  const std::string Name = Member.IsString() ? Member.String() : std::string();
  for (const auto &[Known, Type] : mNames) {
    if (Name == Known) {
      return Type;
    }
  }
  Member.Fail(
      "a port type: endpoint, legacy_endpoint, root_port, upstream, downstream, pcie_to_pci, "
      "pci_to_pcie, integrated or event_collector");
}

class PcieReader : public Reader {
 public:
  PcieReader(PcieCapabilityDescription &Pcie, bool &PortTypeGiven) : mPcie(Pcie), mPortTypeGiven(PortTypeGiven) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case mKeys("port_type"):
      mPcie.PortType = PortTypeOf(Member);
      mPortTypeGiven = true;
      break;
    case mKeys("slot_implemented"):
      mPcie.SlotImplemented = Member.Bool();
      break;
    case mKeys("link_speed"):
      mPcie.LinkSpeed = static_cast<uint8_t>(Member.Number(0, 15));
      break;
    case mKeys("link_width"):
      mPcie.LinkWidth = static_cast<uint8_t>(Member.Number(0, 63));
      break;
    case mKeys("slot_number"):
      mPcie.SlotNumber = static_cast<uint16_t>(Member.Number(0, 0x1FFF));
      break;
    case mKeys("hot_plug"):
      mPcie.HotPlug = Member.Bool();
      break;
    default:
      mPcie.Presence = Member.Bool();
      break;
    }
    return nullptr;
  }

 private:
  static constexpr KeyTable mKeys{"port_type",   "slot_implemented", "link_speed", "link_width",
                                  "slot_number", "hot_plug",         "presence"};
  PcieCapabilityDescription &mPcie;
  bool &mPortTypeGiven;
};

class PmeReader : public Reader {
 public:
  explicit PmeReader(uint8_t &PmeSupport) : mPmeSupport(PmeSupport) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    static constexpr std::pair<std::string_view, uint8_t> mStates[] = {
        {"d0", 0x01}, {"d1", 0x02}, {"d2", 0x04}, {"d3hot", 0x08}, {"d3cold", 0x10}};
    const std::string Name = Member.IsString() ? Member.String() : std::string();
    for (const auto &[Known, Bit] : mStates) {
      if (Name == Known) {
        mPmeSupport |= Bit;
        return nullptr;
      }
    }
    Member.Fail("a power state: d0, d1, d2, d3hot or d3cold");
  }

 private:
  uint8_t &mPmeSupport;
};

class PmReader : public Reader {
 public:
  explicit PmReader(PmCapabilityDescription &Pm) : mPm(Pm) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override { return Member.Array<PmeReader>(mPm.PmeSupport); }

 private:
  static constexpr std::string_view mKeys[] = {"pme"};
  PmCapabilityDescription &mPm;
};

class BridgeReader : public Reader {
 public:
  explicit BridgeReader(PciFunctionDescription &Description) : mDescription(Description) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    if (Member.Key() == mKeys("secondary_bus")) {
      mDescription.SecondaryBus = Member.U8();
      mHasSecondary = true;
    } else {
      mSubordinate = Member.U8();
    }
    return nullptr;
  }
  void End() override {
    if (!mHasSecondary) {
      Fail("an object with \"secondary_bus\"");
    }
    mDescription.SubordinateBus = mSubordinate ? *mSubordinate : mDescription.SecondaryBus;
  }

 private:
  static constexpr KeyTable mKeys{"secondary_bus", "subordinate_bus"};
  PciFunctionDescription &mDescription;
  bool mHasSecondary = false;
  std::optional<uint8_t> mSubordinate;
};

struct LoadedFunction {
  sim::PciFunctionConfig Function;
  std::optional<PciFunctionDescription> Description;  // the convenient form, encoded once all are known
  bool MultiFunctionGiven = false;
};

// A function: "bdf" and its raw "config" bytes, or "bdf" and a description.
class FunctionReader : public Reader {
 public:
  explicit FunctionReader(LoadedFunction &Loaded) : mLoaded(Loaded) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    mGiven |= 1u << Member.Key();
    sim::PciFunctionConfig &F = mLoaded.Function;
    switch (Member.Key()) {
    case mKeys("bdf"):
      Member.Bdf(F.Bus, F.Device, F.Function);
      return nullptr;
    case mKeys("config"):
      F.Config = Member.Hex();  // its length is checked after a mix with a description
      return nullptr;
    case mKeys("vendor"):
      mDescription.VendorId = Member.U16();
      return nullptr;
    case mKeys("device"):
      mDescription.DeviceId = Member.U16();
      return nullptr;
    case mKeys("class"):
      mDescription.ClassCode = static_cast<uint32_t>(Member.Number(0, 0xFFFFFF));
      return nullptr;
    case mKeys("revision"):
      mDescription.Revision = Member.U8();
      return nullptr;
    case mKeys("header_type"):
      mDescription.HeaderType = Member.U8();
      return nullptr;
    case mKeys("multi_function"):
      mDescription.MultiFunction = Member.Bool();
      mLoaded.MultiFunctionGiven = true;
      return nullptr;
    case mKeys("bridge"):
      mDescription.Bridge = true;
      return Member.Object<BridgeReader>(mDescription);
    case mKeys("pcie"):
      return Member.Object<PcieReader>(mDescription.Pcie.emplace(), mPortTypeGiven);
    default:
      return Member.Object<PmReader>(mDescription.Pm.emplace());
    }
  }
  void End() override {
    if (!Given(mKeys("bdf"))) {
      Fail("an object with \"bdf\"");
    }
    if (Given(mKeys("config"))) {
      for (size_t Key = mKeys("vendor"); Key <= mKeys("pm"); Key++) {
        if (Given(Key)) {
          Fail(std::string("no \"") + std::string(mKeys[Key]) +
               "\" next to \"config\" (raw bytes and a description do not mix)");
        }
      }
      const size_t Size = mLoaded.Function.Config.size();
      if (Size < 64 || Size > 4096) {
        std::string Where = Path();
        AppendKey(Where, "config");
        FailAt(Where, "64 to 4096 bytes of configuration space (got " + std::to_string(Size) + ")");
      }
      return;
    }
    if (!Given(mKeys("vendor")) || !Given(mKeys("device"))) {
      Fail("an object with \"bdf\" and \"config\", or with \"bdf\", \"vendor\" and \"device\"");
    }
    if (mDescription.Bridge) {
      mDescription.PrimaryBus = mLoaded.Function.Bus;
      if (!Given(mKeys("class"))) {
        mDescription.ClassCode = 0x060400;
      }
    } else if (!Given(mKeys("class"))) {
      Fail(
          "a \"class\" (base class, sub-class and programming interface, e.g. \"0x020000\") for a function "
          "that is no bridge");
    }
    if (mDescription.Pcie && !mPortTypeGiven) {
      mDescription.Pcie->PortType = mDescription.Bridge ? PciePortType::RootPort : PciePortType::Endpoint;
    }
    mLoaded.Description = mDescription;
  }

 private:
  // The description's keys follow "config", in the order a mix is reported.
  static constexpr KeyTable mKeys{"bdf",         "config",         "vendor", "device", "class", "revision",
                                  "header_type", "multi_function", "bridge", "pcie",   "pm"};
  bool Given(size_t Key) const { return (mGiven >> Key & 1) != 0; }

  LoadedFunction &mLoaded;
  PciFunctionDescription mDescription;
  unsigned mGiven = 0;
  bool mPortTypeGiven = false;
};

class FunctionsReader : public Reader {
 public:
  explicit FunctionsReader(std::vector<LoadedFunction> &Loaded) : mLoaded(Loaded) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    return Member.Object<FunctionReader>(mLoaded.emplace_back());
  }

 private:
  std::vector<LoadedFunction> &mLoaded;
};

class BusRangeReader : public Reader {
 public:
  explicit BusRangeReader(std::pair<uint8_t, uint8_t> &Range) : mRange(Range) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    if (Member.Index() >= 2) {
      Fail("a [first, last] bus range");
    }
    (Member.Index() == 0 ? mRange.first : mRange.second) = Member.U8();
    mEnds++;
    return nullptr;
  }
  void End() override {
    if (mEnds != 2) {
      Fail("a [first, last] bus range");
    }
    if (mRange.second < mRange.first) {
      Fail("a [first, last] bus range with first <= last");
    }
  }

 private:
  std::pair<uint8_t, uint8_t> &mRange;
  unsigned mEnds = 0;
};

class BusRangesReader : public Reader {
 public:
  explicit BusRangesReader(std::vector<std::pair<uint8_t, uint8_t>> &Ranges) : mRanges(Ranges) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    return Member.Array<BusRangeReader>(mRanges.emplace_back());
  }

 private:
  std::vector<std::pair<uint8_t, uint8_t>> &mRanges;
};

// A root bridge's functions: those listed, then those of its `lspci` capture
// that belong to its segment (read at the end: "segment" may come after it).
class RootBridgeReader : public Reader {
 public:
  explicit RootBridgeReader(sim::RootBridgeConfig &Bridge) : mBridge(Bridge) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case mKeys("segment"):
      mBridge.Segment = static_cast<uint32_t>(Member.Number(0, 0xFFFF));
      return nullptr;
    case mKeys("bus_ranges"):
      return Member.Array<BusRangesReader>(mBridge.BusRanges);
    case mKeys("functions"):
      return Member.Array<FunctionsReader>(mLoaded);
    default:
      mLspci = Member.FilePath();
      return nullptr;
    }
  }
  void End() override {
    const size_t Listed = mLoaded.size();
    if (!mLspci.empty()) {
      ReadLspci();
    }
    // One place per function; a described function 0 is multi-function when
    // the machine lists another function of its device, unless it says otherwise.
    std::set<std::tuple<uint8_t, uint8_t, uint8_t>> Seen;
    std::set<std::pair<uint8_t, uint8_t>> HasOtherFunctions;
    for (size_t Index = 0; Index < mLoaded.size(); Index++) {
      const sim::PciFunctionConfig &F = mLoaded[Index].Function;
      if (!Seen.insert({F.Bus, F.Device, F.Function}).second) {
        char Bdf[16];
        std::snprintf(Bdf, sizeof(Bdf), "%02x:%02x.%x", F.Bus, F.Device, F.Function);
        std::string Where = Path();
        if (Index < Listed) {
          AppendKey(Where, "functions");
          AppendIndex(Where, Index);
        } else {
          AppendKey(Where, "lspci");
        }
        FailAt(Where, std::string("each function once on a root bridge (") + Bdf + " is listed twice)");
      }
      if (F.Function != 0) {
        HasOtherFunctions.insert({F.Bus, F.Device});
      }
    }
    mBridge.Functions.reserve(mLoaded.size());
    for (LoadedFunction &Entry : mLoaded) {
      if (Entry.Description) {
        if (!Entry.MultiFunctionGiven && Entry.Function.Function == 0) {
          Entry.Description->MultiFunction = HasOtherFunctions.count({Entry.Function.Bus, Entry.Function.Device}) != 0;
        }
        Entry.Function.Config = EncodePciFunction(*Entry.Description);
      }
      mBridge.Functions.push_back(std::move(Entry.Function));
    }
  }

 private:
  void ReadLspci() {
    std::string Where = Path();
    AppendKey(Where, "lspci");
    std::string Text;
    try {
      Text = ReadInputFile(mLspci, mMaxCaptureFile);
    } catch (const LoadError &Error) {
      FailAt(Where, std::string("a readable `lspci -xxx` capture (") + Error.what() + ")");
    }
    std::vector<LspciFunction> Captured;
    try {
      Captured = ParseLspci(Text);
    } catch (const LspciError &Error) {
      FailAt(Where, std::string("an `lspci -xxx` capture (") + mLspci.string() + ": " + Error.what() + ")");
    }
    const size_t Listed = mLoaded.size();
    for (LspciFunction &Entry : Captured) {
      if (Entry.Domain && *Entry.Domain != mBridge.Segment) {
        continue;
      }
      LoadedFunction &Loaded = mLoaded.emplace_back();
      Loaded.Function.Bus = Entry.Bus;
      Loaded.Function.Device = Entry.Device;
      Loaded.Function.Function = Entry.Function;
      Loaded.Function.Config = std::move(Entry.Config);
    }
    if (mLoaded.size() == Listed) {
      FailAt(Where,
             "a capture with functions of domain " + std::to_string(mBridge.Segment) + " (the root bridge's segment)");
    }
  }

  static constexpr KeyTable mKeys{"segment", "bus_ranges", "functions", "lspci"};
  sim::RootBridgeConfig &mBridge;
  std::vector<LoadedFunction> mLoaded;
  std::filesystem::path mLspci;  // never empty once given
};

class RootBridgesReader : public Reader {
 public:
  explicit RootBridgesReader(std::vector<sim::RootBridgeConfig> &Bridges) : mBridges(Bridges) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    return Member.Object<RootBridgeReader>(mBridges.emplace_back());
  }

 private:
  std::vector<sim::RootBridgeConfig> &mBridges;
};

class PciSectionReader : public Reader {
 public:
  explicit PciSectionReader(sim::PciConfig &Pci) : mPci(Pci) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    return Member.Array<RootBridgesReader>(mPci.RootBridges);
  }

 private:
  static constexpr std::string_view mKeys[] = {"root_bridges"};
  sim::PciConfig &mPci;
};

}  // namespace

std::unique_ptr<Reader> PciReader(const Value &Section, sim::PciConfig &Pci) {
  return Section.Object<PciSectionReader>(Pci);
}

}  // namespace machine
