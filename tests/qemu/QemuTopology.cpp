// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PCI devices QEMU is started with (QemuTopology.h).
#include "QemuTopology.h"

#include <cstdio>
#include <map>
#include <optional>

namespace qemu {

Topology FixedTopology() {
  Topology Out;
  Out.Args = {
      "-device", "pcie-root-port,id=rp1,bus=pcie.0,addr=0x10,chassis=1,slot=1",
      "-device", "e1000e,bus=rp1,romfile=",
      "-device", "pcie-root-port,id=rp2,bus=pcie.0,addr=0x11,chassis=2,slot=2",
      "-device", "pcie-root-port,id=rp3,bus=pcie.0,addr=0x12,chassis=3,slot=3",
      "-device", "x3130-upstream,id=up1,bus=rp3",
      "-device", "xio3130-downstream,id=dn1,bus=up1,chassis=4,slot=5",
      "-device", "pcie-pci-bridge,id=pb1,bus=pcie.0,addr=0x13",
      "-device", "e1000,bus=pb1,addr=0x1,romfile=",
      "-device", "i82559er,bus=pb1,addr=0x2,romfile=",
  };
  Out.SlotNumbers = {1, 2, 3, 5};
  return Out;
}

namespace {

// What a machine function's configuration space says of it.
struct Function {
  const sim::PciFunctionConfig *Config = nullptr;
  bool Bridge = false;
  uint8_t SecondaryBus = 0;
  uint32_t Class = 0;               // base, sub-class, programming interface
  std::optional<uint8_t> PortType;  // of the PCI Express capability
  bool SlotImplemented = false, HotPlug = false, Present = false;
  uint16_t SlotNumber = 0;
  uint8_t LinkSpeed = 0, LinkWidth = 0;
};

uint32_t Read(const sim::Bytes &Config, size_t At, size_t Size) {
  uint32_t Value = 0;
  for (size_t I = 0; I < Size && At + I < Config.size(); I++) {
    Value |= static_cast<uint32_t>(Config[At + I]) << (8 * I);
  }
  return Value;
}

Function Describe(const sim::PciFunctionConfig &F) {
  Function Out;
  Out.Config = &F;
  const sim::Bytes &C = F.Config;
  Out.Bridge = (Read(C, 0x0E, 1) & 0x7F) == 1;
  Out.SecondaryBus = static_cast<uint8_t>(Read(C, 0x19, 1));
  Out.Class = Read(C, 0x09, 3);
  if ((Read(C, 0x06, 2) & 0x10) == 0) {
    return Out;
  }
  // The capability list, bounded: a list that loops ends after 48 entries.
  size_t At = Read(C, 0x34, 1) & 0xFC;
  for (int Step = 0; At >= 0x40 && At + 0x18 <= C.size() && Step < 48; Step++) {
    if (Read(C, At, 1) == 0x10) {
      uint32_t Caps = Read(C, At + 2, 2), Link = Read(C, At + 0x0C, 4), Slot = Read(C, At + 0x14, 4);
      Out.PortType = static_cast<uint8_t>((Caps >> 4) & 0x0F);
      Out.SlotImplemented = (Caps & 0x100) != 0;
      Out.LinkSpeed = static_cast<uint8_t>(Link & 0x0F);
      Out.LinkWidth = static_cast<uint8_t>((Link >> 4) & 0x3F);
      Out.HotPlug = (Slot & 0x40) != 0;
      Out.Present = (Read(C, At + 0x1A, 2) & 0x40) != 0;
      Out.SlotNumber = static_cast<uint16_t>(Slot >> 19);
      break;
    }
    At = Read(C, At + 1, 1) & 0xFC;
  }
  return Out;
}

constexpr uint8_t mRootPort = 4, mUpstream = 5, mDownstream = 6, mPcieToPci = 7;

std::string Bdf(const sim::PciFunctionConfig &F) {
  char Text[16];
  std::snprintf(Text, sizeof(Text), "%02x:%02x.%x", F.Bus, F.Device, F.Function);
  return Text;
}

// A QEMU bus the machine's functions sit on.
struct Bus {
  std::string Id;
  bool Express = true;      // a PCI Express bus (root complex, port); false: conventional PCI
  uint8_t PortType = 0;     // of the bridge above it (0: a root bus)
  bool UnderPcie0 = false;  // in pcie.0's hierarchy, whose hot-plug is q35's ACPI
  // A pcie-pci-bridge's bus outside it: the bridge's own hot-plug controller
  // takes nothing at device 0.
  bool Shpc = false;
};

// The emulated device nearest the function's class, or "" for none.
std::string NearestDevice(uint32_t Class, bool Express, bool &FirstDisplay) {
  const uint8_t Base = static_cast<uint8_t>(Class >> 16), Sub = static_cast<uint8_t>(Class >> 8);
  const uint8_t Interface = static_cast<uint8_t>(Class);
  if (Base == 0x02) {
    return Express ? "e1000e,romfile=" : "e1000,romfile=";
  }
  if (Base == 0x01) {
    switch (Sub) {
    case 0x00:
      return "lsi53c895a";
    case 0x04:
    case 0x07:
      return "megasas-gen2";
    case 0x06:
      return "ich9-ahci";
    case 0x08:
      return "nvme,serial=smbios";
    default:
      return "";
    }
  }
  if (Base == 0x03) {
    const bool Vga = Sub == 0x00 && FirstDisplay;
    FirstDisplay = FirstDisplay && !Vga;
    return Vga ? "VGA" : "bochs-display";
  }
  if (Base == 0x0C && Sub == 0x03) {
    return Interface == 0x30 ? "qemu-xhci" : Interface == 0x20 ? "ich9-usb-ehci1" : "ich9-usb-uhci1";
  }
  return "";
}

class Builder {
 public:
  explicit Builder(const sim::PciConfig &Pci) : mPci(Pci) {}
  Topology Build();

 private:
  void RootBuses();
  bool Place(const Function &F, const Bus &On, bool MultiFunction);
  void Add(const std::string &Device) { mOut.Args.insert(mOut.Args.end(), {"-device", Device}); }
  void Unbuilt(const sim::PciFunctionConfig &F, const std::string &Why) { mOut.Unbuilt.push_back(Bdf(F) + ": " + Why); }
  std::string Address(const sim::PciFunctionConfig &F, bool MultiFunction) const {
    char Text[48];
    std::snprintf(Text, sizeof(Text), ",addr=0x%x.%x%s", F.Device, F.Function,
                  MultiFunction ? ",multifunction=on" : "");
    return Text;
  }

  const sim::PciConfig &mPci;
  Topology mOut;
  std::map<uint8_t, Bus> mBuses;  // machine bus number -> the QEMU bus it became
  unsigned mNext = 1;             // ids and chassis numbers
  // QEMU's pcie-pci-bridge always opens a 4 KiB I/O window and q35 has 40 KiB
  // of PCI I/O: with ten such bridges (the whole of it) OVMF never reaches the
  // Shell and its console stays empty; with eight it boots. Slot ports are
  // given no I/O window (io-reserve=0).
  static constexpr unsigned mMaxIoBridges = 8;
  unsigned mIoBridges = 0;
  bool mFirstDisplay = true;
  struct SlotBus {
    uint8_t Bus;
    uint16_t Number;
    bool Present;  // the machine's Presence Detect State
  };
  std::vector<SlotBus> mSlotBuses;
  std::set<uint8_t> mBuilt;  // the machine buses with a function built on them
};

// pcie.0 for the first bus range of the first root bridge; a pxb-pcie at the
// first bus of every other range, on a device number of bus 0 that the
// machine leaves free (from 0x1e down; 0x1f is q35's).
void Builder::RootBuses() {
  std::set<uint8_t> Used = {0x00, 0x1F};
  if (!mPci.RootBridges.empty()) {
    for (const sim::PciFunctionConfig &F : mPci.RootBridges[0].Functions) {
      if (F.Bus == 0) {
        Used.insert(F.Device);
      }
    }
  }
  uint8_t Free = 0x1E;
  for (size_t Bridge = 0; Bridge < mPci.RootBridges.size(); Bridge++) {
    const sim::RootBridgeConfig &Root = mPci.RootBridges[Bridge];
    for (size_t Range = 0; Range < Root.BusRanges.size(); Range++) {
      const uint8_t First = Root.BusRanges[Range].first;
      char Line[160];
      if (Root.Segment != 0) {
        std::snprintf(Line, sizeof(Line), "root bridge %zu: segment %u: QEMU's pxb-pcie has none but 0", Bridge,
                      Root.Segment);
        mOut.Unbuilt.push_back(Line);
        break;
      }
      if (Bridge == 0 && Range == 0) {
        if (First != 0) {
          std::snprintf(Line, sizeof(Line), "root bridge 0: its buses start at %u, q35's root bus is bus 0", First);
          mOut.Unbuilt.push_back(Line);
        }
        mBuses[First] = {"pcie.0", true, 0, true};
        continue;
      }
      while (Used.count(Free) && Free > 0) {
        Free--;
      }
      if (Free == 0) {
        std::snprintf(Line, sizeof(Line), "root bridge %zu: bus %u: no free device number on bus 0 for it", Bridge,
                      First);
        mOut.Unbuilt.push_back(Line);
        continue;
      }
      Used.insert(Free);
      const std::string Id = "rb" + std::to_string(mNext++);
      char Device[96];
      std::snprintf(Device, sizeof(Device), "pxb-pcie,id=%s,bus_nr=%u,bus=pcie.0,addr=0x%x", Id.c_str(), First, Free);
      Add(Device);
      mBuses[First] = {Id, true, 0};
    }
  }
}

// One function on the bus it sits on; false when QEMU cannot build it there.
bool Builder::Place(const Function &F, const Bus &On, bool MultiFunction) {
  const sim::PciFunctionConfig &C = *F.Config;
  const std::string Id = "m" + std::to_string(mNext);
  const std::string Chassis = std::to_string(mNext++);
  const std::string Where = ",bus=" + On.Id + Address(C, MultiFunction);
  if (On.Shpc && C.Device == 0) {
    Unbuilt(C, "device 0 behind a pcie-pci-bridge off pcie.0: its hot-plug controller refuses one there");
    return false;
  }
  if (!F.Bridge) {
    std::string Device = NearestDevice(F.Class, On.Express, mFirstDisplay);
    if (Device.empty()) {
      char Why[80];
      std::snprintf(Why, sizeof(Why), "class 0x%06x: no emulated device of that class", F.Class);
      Unbuilt(C, Why);
      return false;
    }
    Add(Device + Where);
    return true;
  }
  Bus Below{Id, true, F.PortType.value_or(0), On.UnderPcie0};
  if (F.PortType == mRootPort && F.SlotImplemented) {
    if (!On.Express || On.PortType != 0) {
      Unbuilt(C, "a root port below a bridge: QEMU puts root ports on a root bus only");
      return false;
    }
    static const char *const Speeds[] = {"", "2_5", "5", "8", "16"};
    std::string Device = "pcie-root-port,id=" + Id + Where + ",chassis=" + Chassis +
                         ",slot=" + std::to_string(F.SlotNumber) + ",hotplug=" + (F.HotPlug ? "on" : "off") +
                         ",io-reserve=0";
    bool Width = false;
    for (unsigned Given : {1u, 2u, 4u, 8u, 12u, 16u, 32u}) {
      if (F.LinkWidth == Given) {
        Device += ",x-width=" + std::to_string(Given);
        Width = true;
      }
    }
    const bool Speed = F.LinkSpeed >= 1 && F.LinkSpeed <= 4;
    if (Speed) {
      Device += std::string(",x-speed=") + Speeds[F.LinkSpeed];
    }
    if (!Width || !Speed) {
      Unbuilt(C, "link x" + std::to_string(F.LinkWidth) + " at speed " + std::to_string(F.LinkSpeed) +
                     ": QEMU's root port has x1-x32 at speeds 1-4 only; built with QEMU's own");
    } else {
      mOut.LinkAsMachine.insert(F.SlotNumber);
    }
    Add(Device);
    mOut.SlotNumbers.insert(F.SlotNumber);
    if (F.HotPlug && !On.UnderPcie0) {
      mOut.NativeHotPlug.insert(F.SlotNumber);
    }
    mSlotBuses.push_back({F.SecondaryBus, F.SlotNumber, F.Present});
  } else if (F.PortType == mUpstream || F.PortType == mDownstream) {
    const bool Upstream = F.PortType == mUpstream;
    if (Upstream ? (On.PortType != mRootPort && On.PortType != mDownstream) : On.PortType != mUpstream) {
      Unbuilt(C, std::string("a switch ") + (Upstream ? "upstream" : "downstream") + " port where QEMU's needs " +
                     (Upstream ? "a root or downstream port" : "an upstream port") + " above it");
      return false;
    }
    std::string Device = Upstream
                             ? "x3130-upstream,id=" + Id + Where
                             : "xio3130-downstream,id=" + Id + Where + ",chassis=" + Chassis +
                                   ",slot=" + std::to_string(F.SlotNumber) + ",hotplug=" + (F.HotPlug ? "on" : "off");
    Add(Device);
    if (!Upstream) {
      // QEMU's downstream port reports no link width or speed of its own.
      if (!F.SlotImplemented) {
        Unbuilt(C, "a downstream port without a slot: QEMU's has one, numbered 0");
      }
      mOut.SlotNumbers.insert(F.SlotNumber);
      if (F.HotPlug && !On.UnderPcie0) {
        mOut.NativeHotPlug.insert(F.SlotNumber);
      }
      mSlotBuses.push_back({F.SecondaryBus, F.SlotNumber, F.Present});
    }
  } else if (mIoBridges == mMaxIoBridges) {
    char Why[120];
    std::snprintf(Why, sizeof(Why),
                  "a bridge without a slot beyond the first %u: OVMF never reaches the Shell with more", mMaxIoBridges);
    Unbuilt(C, Why);
    return false;
  } else if (F.PortType && On.Express) {
    mIoBridges++;
    // A PCI Express bridge without a slot (a PCIe-to-PCI bridge, a root port
    // without one): QEMU's pcie-pci-bridge, whose PCI Express capability
    // makes what is behind it on-board as the machine has it. Every QEMU root
    // port has a slot, so a slotless one is built as this bridge too.
    if (F.PortType == mRootPort) {
      Unbuilt(C, "a root port without a slot: every QEMU root port has one; built as a pcie-pci-bridge");
    } else if (F.PortType != mPcieToPci) {
      Unbuilt(C, "a bridge of port type " + std::to_string(*F.PortType) + ": built as a pcie-pci-bridge");
    }
    Add("pcie-pci-bridge,id=" + Id + Where);
    Below.Express = false;
    Below.Shpc = !On.UnderPcie0;
  } else {
    mIoBridges++;
    // A conventional PCI-PCI bridge (no PCI Express capability, or one on a
    // conventional bus); below it the bus is conventional PCI. Without its
    // hot-plug controller the bridge takes a device 0, as the machine's buses have.
    if (F.PortType) {
      Unbuilt(C, "a PCI Express bridge on a conventional PCI bus: built as a pci-bridge");
    }
    Add("pci-bridge,id=" + Id + ",chassis_nr=" + Chassis + ",shpc=off,io-reserve=0" + Where);
    Below.Express = false;
  }
  mBuses[F.SecondaryBus] = Below;
  return true;
}

Topology Builder::Build() {
  mOut.FromMachine = true;
  // Native hot-plug on pcie.0's ports as on the pxb buses': with q35's ACPI
  // hot-plug a port there shows no card present, whatever is in it.
  RootBuses();
  std::vector<Function> Pending;
  for (const sim::RootBridgeConfig &Root : mPci.RootBridges) {
    for (const sim::PciFunctionConfig &F : Root.Functions) {
      Pending.push_back(Describe(F));
    }
  }
  // Parents first: a pass places what sits on a bus already made, until a
  // pass places nothing.
  for (bool Placed = true; Placed && !Pending.empty();) {
    Placed = false;
    std::vector<Function> Later;
    for (const Function &F : Pending) {
      const sim::PciFunctionConfig &C = *F.Config;
      auto On = mBuses.find(C.Bus);
      if (On == mBuses.end()) {
        Later.push_back(F);
        continue;
      }
      Placed = true;
      if (On->second.Id == "pcie.0" && ((C.Device == 0 && C.Function == 0) || C.Device == 0x1F)) {
        Unbuilt(C, "q35's own function stands here (QEMU's vendor and device)");
        continue;
      }
      bool Siblings = false, FunctionZero = C.Function == 0;
      for (const sim::RootBridgeConfig &Root : mPci.RootBridges) {
        for (const sim::PciFunctionConfig &Other : Root.Functions) {
          if (Other.Bus == C.Bus && Other.Device == C.Device && &Other != &C) {
            Siblings = true;
            FunctionZero = FunctionZero || Other.Function == 0;
          }
        }
      }
      if (!FunctionZero) {
        Unbuilt(C, "no function 0 at its device: QEMU places none without one");
        continue;
      }
      if (Place(F, On->second, Siblings && C.Function == 0)) {
        mBuilt.insert(C.Bus);
      }
    }
    Pending = Later;
  }
  for (const SlotBus &Slot : mSlotBuses) {
    if (Slot.Present != (mBuilt.count(Slot.Bus) != 0)) {
      char Line[120];
      std::snprintf(Line, sizeof(Line), "slot %u: the machine shows %s, QEMU has %s", Slot.Number,
                    Slot.Present ? "a card present" : "none present", Slot.Present ? "none built" : "a card in it");
      mOut.Unbuilt.push_back(Line);
    }
  }
  for (const Function &F : Pending) {
    Unbuilt(*F.Config, "no bridge of the machine leads to its bus");
  }
  return mOut;
}

}  // namespace

Topology MachineTopology(const sim::PciConfig &Pci) { return Builder(Pci).Build(); }

std::optional<bool> CardPresent(const sim::Bytes &Config) {
  sim::PciFunctionConfig F;
  F.Config = Config;
  Function Port = Describe(F);
  return Port.SlotImplemented ? std::optional<bool>(Port.Present) : std::nullopt;
}

}  // namespace qemu
