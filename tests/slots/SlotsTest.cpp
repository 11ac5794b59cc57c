// SPDX-License-Identifier: BSD-2-Clause-Patent
// System slots (Type 9): which functions are slots, and what each structure
// says, from configuration space the machine describes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/slots/Slots.h"
#include "machine/PciEncoder.h"
#include "sim/Firmware.h"
#include "tests/support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::HexBytes;
using testing_support::StructuresOfType;
using testing_support::WithoutHandle;

constexpr uint8_t mPcie = machine::mEncodedPcieOffset;
constexpr uint8_t mPm = machine::mEncodedPmOffset;

struct SlotBridgeShape {
  uint8_t Speed = 3;
  uint8_t Width = 16;
  uint16_t SlotNumber = 1;
  bool HotPlug = false;
  bool Presence = true;
  std::optional<uint8_t> Pme = 0x19;  // D0, D3hot, D3cold
};

machine::PciFunctionDescription SlotBridge(const SlotBridgeShape &Shape) {
  machine::PciFunctionDescription D;
  D.VendorId = 0x8086;
  D.DeviceId = 0x0E08;
  D.ClassCode = 0x060400;
  D.Bridge = true;
  D.SecondaryBus = D.SubordinateBus = 0x10;
  if (Shape.Pme) {
    D.Pm = machine::PmCapabilityDescription{*Shape.Pme};
  }
  machine::PcieCapabilityDescription E;
  E.PortType = machine::PciePortType::RootPort;
  E.SlotImplemented = true;
  E.LinkSpeed = Shape.Speed;
  E.LinkWidth = Shape.Width;
  E.SlotNumber = Shape.SlotNumber;
  E.HotPlug = Shape.HotPlug;
  E.Presence = Shape.Presence;
  D.Pcie = E;
  return D;
}

sim::PciFunctionConfig At(uint8_t Bus, uint8_t Device, uint8_t Function, sim::Bytes Config) {
  sim::PciFunctionConfig F;
  F.Bus = Bus;
  F.Device = Device;
  F.Function = Function;
  F.Config = std::move(Config);
  return F;
}

sim::Config MachineWith(std::vector<sim::PciFunctionConfig> Functions, uint32_t Segment = 0) {
  sim::Config Machine;
  Machine.Ipmi = sim::IpmiConfig{};
  sim::RootBridgeConfig Bridge;
  Bridge.Segment = Segment;
  Bridge.BusRanges = {{0, 255}};
  Bridge.Functions = std::move(Functions);
  Machine.Pci.RootBridges.push_back(std::move(Bridge));
  return Machine;
}

std::vector<smbios::Structure> SlotsOf(const sim::Config &Machine, sim::RunResult *Out = nullptr) {
  sim::RunResult Result = sim::Run(Machine);
  EXPECT_SOUND_RUN(Result);
  if (Out != nullptr) {
    *Out = Result;
  }
  return StructuresOfType(Result, 9);
}

smbios::Structure OneSlot(const SlotBridgeShape &Shape) {
  std::vector<smbios::Structure> Slots =
      SlotsOf(MachineWith({At(0, 3, 0, machine::EncodePciFunction(SlotBridge(Shape)))}));
  EXPECT_EQ(Slots.size(), 1u);
  return Slots.empty() ? smbios::Structure{} : Slots[0];
}

TEST(SystemSlots, AWholeStructureAsAdded) {
  SlotBridgeShape Shape;
  Shape.SlotNumber = 26;
  Shape.HotPlug = true;
  std::vector<smbios::Structure> Slots =
      SlotsOf(MachineWith({At(0x80, 3, 2, machine::EncodePciFunction(SlotBridge(Shape)))}, 0));
  ASSERT_EQ(Slots.size(), 1u);
  EXPECT_EQ(WithoutHandle(Slots[0]),
            HexBytes("09 11 00 00  01 B1 0D 04 04  1A 00  04 03  00 00 80 1A  50 43 49 2D 30 30 31 41 00 00"));
}

TEST(SystemSlots, WidthGivesDataBusWidthAndLength) {
  struct Case {
    uint8_t Width, DataBusWidth, Length;
  };
  const Case Cases[] = {{1, 0x08, 0x03},  {2, 0x09, 0x03}, {4, 0x0A, 0x03},  {8, 0x0B, 0x03}, {16, 0x0D, 0x04},
                        {32, 0x0E, 0x04}, {0, 0x01, 0x02}, {12, 0x01, 0x02}, {63, 0x01, 0x02}};
  for (const Case &C : Cases) {
    SlotBridgeShape Shape;
    Shape.Width = C.Width;
    smbios::Structure Slot = OneSlot(Shape);
    ASSERT_GE(Slot.Bytes.size(), 0x11u);
    EXPECT_EQ(Slot.Bytes[0x06], C.DataBusWidth) << "width " << int(C.Width);
    EXPECT_EQ(Slot.Bytes[0x08], C.Length) << "width " << int(C.Width);
  }
}

TEST(SystemSlots, SpeedGivesSlotType) {
  const std::pair<uint8_t, uint8_t> Cases[] = {{0, 0xA5}, {1, 0xA5}, {2, 0xAB}, {3, 0xB1}, {4, 0xA5}, {15, 0xA5}};
  for (auto [Speed, Type] : Cases) {
    SlotBridgeShape Shape;
    Shape.Speed = Speed;
    smbios::Structure Slot = OneSlot(Shape);
    ASSERT_GE(Slot.Bytes.size(), 0x11u);
    EXPECT_EQ(Slot.Bytes[0x05], Type) << "speed " << int(Speed);
  }
}

TEST(SystemSlots, SlotIdAndDesignationComeFromThePhysicalSlotNumber) {
  const std::pair<uint16_t, const char *> Cases[] = {
      {26, "PCI-001A"}, {0x1FFF, "PCI-1FFF"}, {10, "PCI-000A"}, {0, "PCI-0000"}, {0x0ABC, "PCI-0ABC"}};
  for (auto [Number, Designation] : Cases) {
    SlotBridgeShape Shape;
    Shape.SlotNumber = Number;
    smbios::Structure Slot = OneSlot(Shape);
    ASSERT_GE(Slot.Bytes.size(), 0x11u);
    EXPECT_EQ(Slot.Bytes[0x09] | (Slot.Bytes[0x0A] << 8), Number);
    EXPECT_EQ(Slot.Bytes[0x04], 1);
    EXPECT_EQ(Slot.String(1), Designation);
  }
}

TEST(SystemSlots, PresenceHotPlugAndPmeGiveUsageAndCharacteristics) {
  struct Case {
    bool Presence, HotPlug;
    std::optional<uint8_t> Pme;
    uint8_t Usage, Characteristics2;
  };
  const Case Cases[] = {
      {true, false, 0x19, 0x04, 0x01},          // D0, D3hot, D3cold
      {false, false, 0x19, 0x03, 0x01},         // empty slot
      {true, true, 0x1F, 0x04, 0x03},           // every state, hot-plug
      {true, false, 0x11, 0x04, 0x00},          // D0 and D3cold only
      {true, false, 0x09, 0x04, 0x00},          // D0 and D3hot only
      {true, false, 0x18, 0x04, 0x00},          // no D0
      {true, true, 0x00, 0x04, 0x02},           // no PME at all
      {true, false, std::nullopt, 0x04, 0x00},  // no power-management capability
  };
  for (const Case &C : Cases) {
    SlotBridgeShape Shape;
    Shape.Presence = C.Presence;
    Shape.HotPlug = C.HotPlug;
    Shape.Pme = C.Pme;
    smbios::Structure Slot = OneSlot(Shape);
    ASSERT_GE(Slot.Bytes.size(), 0x11u);
    EXPECT_EQ(Slot.Bytes[0x07], C.Usage);
    EXPECT_EQ(Slot.Bytes[0x0B], 0x04) << "only 3.3 V";
    EXPECT_EQ(Slot.Bytes[0x0C], C.Characteristics2) << "PME " << int(C.Pme.value_or(0xFF)) << " hot-plug " << C.HotPlug;
  }
}

TEST(SystemSlots, LocationIsPacked) {
  struct Case {
    uint32_t Segment;
    uint8_t Bus, Device, Function;
    uint16_t SegmentField;
    uint8_t DevFn;
  };
  const Case Cases[] = {
      {0, 0x80, 3, 2, 0, 0x1A}, {0, 0, 0x1F, 7, 0, 0xFF}, {3, 0x17, 0, 0, 3, 0x00}, {0xFFFF, 0xFF, 1, 1, 0xFFFF, 0x09}};
  for (const Case &C : Cases) {
    std::vector<smbios::Structure> Slots =
        SlotsOf(MachineWith({At(C.Bus, C.Device, C.Function, machine::EncodePciFunction(SlotBridge({})))}, C.Segment));
    ASSERT_EQ(Slots.size(), 1u);
    EXPECT_EQ(Slots[0].Bytes[0x0D] | (Slots[0].Bytes[0x0E] << 8), C.SegmentField);
    EXPECT_EQ(Slots[0].Bytes[0x0F], C.Bus);
    EXPECT_EQ(Slots[0].Bytes[0x10], C.DevFn);
  }
}

// Configuration space that is or is not a slot bridge.
TEST(SystemSlots, OnlyPcieBridgesWithSlotImplementedAreSlots) {
  auto Patched = [](void (*Patch)(sim::Bytes &)) {
    sim::Bytes Config = machine::EncodePciFunction(SlotBridge({}));
    Patch(Config);
    return Config;
  };
  struct Case {
    const char *What;
    sim::Bytes Config;
    size_t Slots;
  };
  const Case Cases[] = {
      {"slot bridge", Patched([](sim::Bytes &) {}), 1},
      {"multi-function bridge 0x81", Patched([](sim::Bytes &C) { C[0x0E] = 0x81; }), 1},
      {"Slot Implemented clear", Patched([](sim::Bytes &C) { C[mPcie + 3] &= 0xFE; }), 0},
      {"endpoint with the capability", Patched([](sim::Bytes &C) { C[0x0E] = 0x00; }), 0},
      {"CardBus layout", Patched([](sim::Bytes &C) { C[0x0E] = 0x02; }), 0},
      {"no capability list", Patched([](sim::Bytes &C) { C[0x06] = 0x00; }), 0},
      {"pointer 0x3C", Patched([](sim::Bytes &C) { C[0x34] = 0x3C; }), 0},
      {"pointer 0x41", Patched([](sim::Bytes &C) { C[0x34] = 0x41; }), 0},
      {"pointer 0", Patched([](sim::Bytes &C) { C[0x34] = 0x00; }), 0},
      {"PM capability pointing to itself", Patched([](sim::Bytes &C) { C[mPm + 1] = mPm; }), 0},
      {"two capabilities in a loop", Patched([](sim::Bytes &C) {
         C[mPm + 1] = 0x48;
         C[0x48] = 0x05;
         C[0x49] = mPm;
       }),
       0},
      {"PCI Express capability before a loop", Patched([](sim::Bytes &C) {
         C[0x34] = mPcie;
         C[mPcie + 1] = mPm;
         C[mPm + 1] = mPcie;
       }),
       1},
  };
  for (const Case &C : Cases) {
    EXPECT_EQ(SlotsOf(MachineWith({At(0, 3, 0, C.Config)})).size(), C.Slots) << C.What;
  }
}

TEST(SystemSlots, EverySlotBridgeInHandleOrderEvenWithTheSameNumber) {
  SlotBridgeShape First, Second;
  First.SlotNumber = Second.SlotNumber = 7;
  Second.Width = 4;
  std::vector<smbios::Structure> Slots = SlotsOf(MachineWith({
      At(0x40, 2, 0, machine::EncodePciFunction(SlotBridge(First))),
      At(0x00, 1, 0, machine::EncodePciFunction(SlotBridge(Second))),
  }));
  ASSERT_EQ(Slots.size(), 2u);
  EXPECT_EQ(Slots[0].String(1), "PCI-0007");
  EXPECT_EQ(Slots[1].String(1), "PCI-0007");
  EXPECT_EQ(Slots[0].Bytes[0x0F], 0x40) << "the listed order, not the bus order";
  EXPECT_EQ(Slots[1].Bytes[0x06], 0x0A);
}

TEST(SystemSlots, AFailingAddCostsThatSlotOnly) {
  sim::Config Machine = MachineWith({At(0, 1, 0, machine::EncodePciFunction(SlotBridge({}))),
                                     At(0, 2, 0, machine::EncodePciFunction(SlotBridge({})))});
  Machine.Faults.SmbiosAdd.push_back({9, 1});
  sim::RunResult Result;
  std::vector<smbios::Structure> Slots = SlotsOf(Machine, &Result);
  ASSERT_EQ(Slots.size(), 1u);
  EXPECT_EQ(Slots[0].Bytes[0x10], 0x10) << "the second bridge, 00:02.0";
  const std::string Message = "E:Could not install SMBIOS Type 9\n";
  EXPECT_THAT(Result.Serial, HasSubstr(Message));
  EXPECT_EQ(Result.Serial.find(Message), Result.Serial.rfind(Message));
  EXPECT_THAT(Result.Serial, Not(HasSubstr("Can't install SystemSlotsType9")));
}

TEST(SystemSlots, AFailingReadOfTheSlotRegistersCostsThatSlotSilently) {
  for (uint16_t Register : {mPcie + 0x0C, mPcie + 0x14, mPcie + 0x1A}) {
    sim::Config Machine = MachineWith({At(0, 1, 0, machine::EncodePciFunction(SlotBridge({}))),
                                       At(0, 2, 0, machine::EncodePciFunction(SlotBridge({})))});
    Machine.Faults.PciRead.push_back({0, 1, 0, Register});
    sim::RunResult Result;
    std::vector<smbios::Structure> Slots = SlotsOf(Machine, &Result);
    ASSERT_EQ(Slots.size(), 1u) << "register " << Register;
    EXPECT_EQ(Slots[0].Bytes[0x10], 0x10);
    EXPECT_THAT(Result.Serial, Not(HasSubstr("Type 9"))) << "register " << Register;
  }
}

TEST(SystemSlots, NoSlotBridgeIsNotFound) {
  const char *Machines[] = {
      R"({"ipmi": {}})",
      R"({"ipmi": {}, "pci": {"root_bridges": [{"bus_ranges": [[0, 255]], "functions": [
          {"bdf": "00:01.0", "vendor": "0x8086", "device": "0x0E02", "bridge": {"secondary_bus": 1},
           "pcie": {"slot_implemented": false}}]}]}})",
  };
  for (const char *Machine : Machines) {
    sim::RunResult Result = testing_support::RunMachineText(Machine);
    EXPECT_SOUND_RUN(Result);
    EXPECT_TRUE(StructuresOfType(Result, 9).empty());
    EXPECT_THAT(Result.Serial, HasSubstr("E:SmbiosPlatformEntryPoint: Can't install SystemSlotsType9.\n")) << Machine;
  }
  sim::RunResult NoHandles = testing_support::RunMachineText(R"({"ipmi": {}})");
  EXPECT_THAT(NoHandles.Serial, HasSubstr("E:SmBiosType9: Could not get Pci Handle.\n"));
}

// Direct calls, in a running firmware.
class SlotCalls : public ::testing::Test {
 protected:
  void Start(const sim::Config &Machine) {
    Platform = std::make_unique<sim::Firmware>(Machine);
    ASSERT_EQ(Platform->LoadAndStartDriver(0x80000044), EFI_SUCCESS);
    VOID *Interface = nullptr;
    ASSERT_EQ(gBS->LocateProtocol(&gEfiSmbiosProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    Smbios = static_cast<EFI_SMBIOS_PROTOCOL *>(Interface);
  }
  EFI_PCI_IO_PROTOCOL *PciIo(size_t Index) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    EXPECT_EQ(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles), EFI_SUCCESS);
    VOID *Interface = nullptr;
    EXPECT_LT(Index, Count);
    EXPECT_EQ(gBS->HandleProtocol(Handles[Index], &gEfiPciIoProtocolGuid, &Interface), EFI_SUCCESS);
    gBS->FreePool(Handles);
    return static_cast<EFI_PCI_IO_PROTOCOL *>(Interface);
  }
  void TearDown() override {
    if (Platform) {
      Platform->FinishRun();
      EXPECT_TRUE(Platform->Violations().empty()) << ::testing::PrintToString(Platform->Violations());
    }
  }
  std::unique_ptr<sim::Firmware> Platform;
  EFI_SMBIOS_PROTOCOL *Smbios = nullptr;
};

TEST_F(SlotCalls, CardBusCapabilitiesStartAtOffset14) {
  sim::Bytes CardBus(256, 0);
  CardBus[0x00] = 0x4C;
  CardBus[0x01] = 0x10;
  CardBus[0x06] = 0x10;
  CardBus[0x0E] = 0x02;
  CardBus[0x14] = 0x80;
  CardBus[0x34] = 0x40;  // what a type 0/1 layout would follow
  CardBus[0x40] = 0x10;
  CardBus[0x80] = 0x01;
  Start(MachineWith({At(0, 4, 0, CardBus)}));
  UINT8 Offset = 0;
  EXPECT_EQ(FindPciCapability(PciIo(0), 0x01, &Offset), EFI_SUCCESS);
  EXPECT_EQ(Offset, 0x80);
  EXPECT_EQ(FindPciCapability(PciIo(0), 0x10, &Offset), EFI_NOT_FOUND);
}

TEST_F(SlotCalls, CapabilityLookupResults) {
  sim::Bytes Good = machine::EncodePciFunction(SlotBridge({}));
  sim::Bytes NoList = Good;
  NoList[0x06] = 0;
  sim::Bytes Loop = Good;
  Loop[mPm + 1] = 0x48;
  Loop[0x48] = 0x05;
  Loop[0x49] = 0x4C;
  Loop[0x4C] = 0x09;
  Loop[0x4D] = mPm;  // three entries in a ring
  sim::Config Machine = MachineWith({At(0, 1, 0, Good), At(0, 2, 0, NoList), At(0, 3, 0, Loop)});
  Machine.Faults.PciRead.push_back({0, 1, 0, 0x50});  // the PCI Express capability's entry of 00:01.0
  Start(Machine);
  UINT8 Offset = 0xEE;
  EXPECT_EQ(FindPciCapability(PciIo(0), 0x01, &Offset), EFI_SUCCESS);
  EXPECT_EQ(Offset, mPm);
  EXPECT_EQ(FindPciCapability(PciIo(0), 0x10, &Offset), EFI_NOT_FOUND) << "its entry cannot be read";
  EXPECT_EQ(FindPciCapability(PciIo(1), 0x10, &Offset), EFI_UNSUPPORTED);
  EXPECT_EQ(FindPciCapability(PciIo(2), 0x10, &Offset), EFI_NOT_FOUND);
  EXPECT_EQ(FindPciCapability(PciIo(2), 0x09, &Offset), EFI_SUCCESS);
  EXPECT_EQ(Offset, 0x4C);
}

// A PCI I/O instance whose GetLocation fails, over a slot bridge's bytes.
struct UnlocatablePciIo {
  EFI_PCI_IO_PROTOCOL Protocol{};
  sim::Bytes Config;

  explicit UnlocatablePciIo(sim::Bytes Bytes) : Config(std::move(Bytes)) {
    Protocol.Pci.Read = &Read;
    Protocol.GetLocation = &GetLocation;
  }
  static EFI_STATUS EFIAPI Read(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset, UINTN Count,
                                VOID *Buffer) {
    const sim::Bytes &Config = reinterpret_cast<UnlocatablePciIo *>(This)->Config;
    size_t Size = (1u << (Width & 3)) * Count;
    if (Offset + Size > Config.size()) {
      return EFI_UNSUPPORTED;
    }
    std::memcpy(Buffer, Config.data() + Offset, Size);
    return EFI_SUCCESS;
  }
  static EFI_STATUS EFIAPI GetLocation(EFI_PCI_IO_PROTOCOL *, UINTN *, UINTN *, UINTN *, UINTN *) {
    return EFI_DEVICE_ERROR;
  }
};

TEST_F(SlotCalls, ASlotWhoseLocationCannotBeHadSaysSo) {
  Start(sim::Config{});
  UnlocatablePciIo Bridge(machine::EncodePciFunction(SlotBridge({})));
  ASSERT_EQ(InstallSystemSlotRecord(Smbios, &Bridge.Protocol, mPcie), EFI_SUCCESS);
  ASSERT_EQ(Platform->Table().size(), 1u);
  const sim::Bytes &Slot = Platform->Table()[0].Data;
  EXPECT_EQ(Slot[0x0D], 0xFF);
  EXPECT_EQ(Slot[0x0E], 0xFF);
  EXPECT_EQ(Slot[0x0F], 0xFF);
  EXPECT_EQ(Slot[0x10], 0xFF);
}

TEST_F(SlotCalls, NoSmbiosProtocolMakesNoPciAccess) {
  Start(MachineWith({At(0, 1, 0, machine::EncodePciFunction(SlotBridge({})))}));
  EXPECT_EQ(SmBiosType9(nullptr), EFI_PROTOCOL_ERROR);
  EXPECT_EQ(Platform->Serial(), "System Slots Information\nE:SMBIOS Protocol not exist!\n");
  EXPECT_EQ(Platform->Counters().PciConfigReads, 0u);
  EXPECT_TRUE(Platform->Table().empty());
}

}  // namespace
