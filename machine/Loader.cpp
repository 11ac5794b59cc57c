#include <array>

#include "driver/platform/Pcd.h"
#include "machine/InputFile.h"
#include "machine/Machine.h"
#include "machine/Resolve.h"

namespace machine {

namespace {

// The four PCD tokens the driver reads, keyed by their numbers.
class PcdReader : public Reader {
 public:
  explicit PcdReader(sim::Config &Config) : mConfig(Config) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case SocketList:
      mConfig.Pcd45 = Member.U32();
      break;
    case MsbMask:
      mConfig.Pcd53 = Member.U32();
      break;
    case NodeReport:
      mConfig.Pcd106 = Member.Bool();
      break;
    default:
      mConfig.Pcd122 = Member.Bool();
      break;
    }
    return nullptr;
  }

 private:
  enum { SocketList, MsbMask, NodeReport, OemUuid };
  static inline const std::array<std::string, 4> mNames = {
      std::to_string(PCD_TOKEN_MEMORY_SOCKET_LIST), std::to_string(PCD_TOKEN_MSB_POSITION_MASK),
      std::to_string(PCD_TOKEN_MEMORY_NODE_REPORT), std::to_string(PCD_TOKEN_OEM_UUID_BYTE)};
  static inline const std::array<std::string_view, 4> mKeys = {mNames[0], mNames[1], mNames[2], mNames[3]};
  sim::Config &mConfig;
};

class SmbiosAddFaultReader : public Reader {
 public:
  explicit SmbiosAddFaultReader(sim::SmbiosAddFault &Fault) : mFault(Fault) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    if (Member.Key() == Type) {
      mFault.Type = Member.U8();
      mHasType = true;
    } else {
      mFault.Nth = static_cast<uint32_t>(Member.Number(1, 0xFFFFFFFFu));
    }
    return nullptr;
  }
  void End() override {
    if (!mHasType) {
      Fail("an object with \"type\"");
    }
  }

 private:
  enum { Type, Nth };
  static constexpr std::string_view mKeys[] = {"type", "nth"};
  sim::SmbiosAddFault &mFault;  // Nth 1 unless given
  bool mHasType = false;
};

class PciReadFaultReader : public Reader {
 public:
  explicit PciReadFaultReader(sim::PciReadFault &Fault) : mFault(Fault) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    if (Member.Key() == Bdf) {
      Member.Bdf(mFault.Bus, mFault.Device, mFault.Function);
      mHasBdf = true;
    } else {
      mFault.Register = static_cast<uint16_t>(Member.Number(0, 0xFFF));
      mHasRegister = true;
    }
    return nullptr;
  }
  void End() override {
    if (!mHasBdf || !mHasRegister) {
      Fail("an object with \"bdf\" and \"register\"");
    }
  }

 private:
  enum { Bdf, Register };
  static constexpr std::string_view mKeys[] = {"bdf", "register"};
  sim::PciReadFault &mFault;
  bool mHasBdf = false;
  bool mHasRegister = false;
};

// An array whose every element an Element reader (taking a T&) reads into a new T.
template <typename T, typename Element>
class ObjectList : public Reader {
 public:
  explicit ObjectList(std::vector<T> &List) : mList(List) {}
  std::unique_ptr<Reader> Read(const Value &Member) override { return Member.Object<Element>(mList.emplace_back()); }

 private:
  std::vector<T> &mList;
};

class PoolFaultReader : public Reader {
 public:
  explicit PoolFaultReader(std::vector<uint32_t> &Pool) : mPool(Pool) {}
  std::unique_ptr<Reader> Read(const Value &Member) override {
    mPool.push_back(static_cast<uint32_t>(Member.Number(1, 0xFFFFFFFFu)));
    return nullptr;
  }

 private:
  std::vector<uint32_t> &mPool;
};

class FaultsReader : public Reader {
 public:
  explicit FaultsReader(sim::FaultConfig &Faults) : mFaults(Faults) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case SmbiosAdd:
      return Member.Array<ObjectList<sim::SmbiosAddFault, SmbiosAddFaultReader>>(mFaults.SmbiosAdd);
    case Pool:
      return Member.Array<PoolFaultReader>(mFaults.Pool);
    default:
      return Member.Array<ObjectList<sim::PciReadFault, PciReadFaultReader>>(mFaults.PciRead);
    }
  }

 private:
  enum { SmbiosAdd, Pool, PciRead };
  static constexpr std::string_view mKeys[] = {"smbios_add", "pool", "pci_read"};
  sim::FaultConfig &mFaults;
};

class MachineReader : public Reader {
 public:
  explicit MachineReader(sim::Config &Config) : mConfig(Config) {}
  std::span<const std::string_view> Keys() const override { return mKeys; }
  std::unique_ptr<Reader> Read(const Value &Member) override {
    switch (Member.Key()) {
    case Schema:
      if (Member.String() != mMachineSchema) {
        Member.Fail(std::string("\"") + mMachineSchema + "\", the machine files this tool reads");
      }
      return nullptr;
    case UefiRevision:
      mConfig.UefiRevision = Member.U32();
      return nullptr;
    case SmbiosProtocol:
      mConfig.SmbiosProtocol = Member.Bool();
      return nullptr;
    case Pcd:
      return Member.Object<PcdReader>(mConfig);
    case Ipmi:
      if (Member.IsNull()) {
        return nullptr;
      }
      return IpmiReader(Member, mConfig.Ipmi.emplace());
    case Pci:
      return PciReader(Member, mConfig.Pci);
    case Memory:
      if (Member.IsNull()) {
        return nullptr;
      }
      return MemoryReader(Member, mConfig.Memory.emplace());
    default:
      return Member.Object<FaultsReader>(mConfig.Faults);
    }
  }

 private:
  enum { Schema, UefiRevision, SmbiosProtocol, Pcd, Ipmi, Pci, Memory, Faults };
  static constexpr std::string_view mKeys[] = {"schema", "uefi_revision", "smbios_protocol", "pcd",
                                               "ipmi",   "pci",           "memory",          "faults"};
  sim::Config &mConfig;
};

// The document: one object, the machine.
class DocumentReader : public Reader {
 public:
  explicit DocumentReader(sim::Config &Config) : mConfig(Config) {}
  std::unique_ptr<Reader> Read(const Value &Member) override { return Member.Object<MachineReader>(mConfig); }

 private:
  sim::Config &mConfig;
};

}  // namespace

// Not inlined into LoadMachineFile: the benchmarks count loading by this name.
// A file with a base is read again as the whole machine its chain describes.
[[gnu::noinline]] sim::Config LoadMachineText(const std::string &Text, const std::string &Name,
                                              const std::filesystem::path &BaseDir, const std::filesystem::path *Self) {
  sim::Config Config;
  {
    DocumentReader Document(Config);
    if (!ReadJson(Text, Name, BaseDir, Document, true)) {
      return Config;
    }
  }
  Config = sim::Config();
  DocumentReader Document(Config);
  ReadJson(ResolveBases(Text, Name, BaseDir, Self), Name, BaseDir, Document);
  return Config;
}

sim::Config LoadMachineFile(const std::filesystem::path &Path) {
  return LoadMachineText(ReadInputFile(Path, mMaxMachineFile), Path.string(), Path.parent_path(), &Path);
}

}  // namespace machine
