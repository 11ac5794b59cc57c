// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "sim/Pci.h"

#include <cstring>

#include "driver/platform/Guids.h"
#include "sim/Unsupported.h"

namespace sim {

// The first member of each instance is the protocol, so the driver's This
// leads back to the instance.
struct Pci::RootBridge {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Protocol{};
  Pci *Owner = nullptr;
  size_t Index = 0;
  std::vector<uint8_t> Descriptors;
  // The listed functions by bus, device and function: a read finds its
  // function without walking the others. The first listing of an address wins.
  std::unordered_map<uint16_t, const PciFunctionConfig *> ByAddress;
};

struct Pci::Function {
  EFI_PCI_IO_PROTOCOL Protocol{};
  Pci *Owner = nullptr;
  size_t Bridge = 0;
  size_t Index = 0;  // in the root bridge's functions
};

namespace {

constexpr EFI_STATUS mFaultStatus = EFI_DEVICE_ERROR;

uint16_t AddressKey(uint8_t Bus, uint8_t Device, uint8_t FunctionNumber) {
  return static_cast<uint16_t>((Bus << 8) | ((Device & 0x1F) << 3) | (FunctionNumber & 0x07));
}

void AppendQword(std::vector<uint8_t> &List, uint8_t ResourceType, uint8_t SpecificFlag, uint64_t Granularity,
                 uint64_t Min, uint64_t Max) {
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR Descriptor{};
  Descriptor.Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  Descriptor.Len = sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) - 3;
  Descriptor.ResType = ResourceType;
  Descriptor.SpecificFlag = SpecificFlag;
  Descriptor.AddrSpaceGranularity = Granularity;
  Descriptor.AddrRangeMin = Min;
  Descriptor.AddrRangeMax = Max;
  Descriptor.AddrLen = Max - Min + 1;
  const uint8_t *Bytes = reinterpret_cast<const uint8_t *>(&Descriptor);
  List.insert(List.end(), Bytes, Bytes + sizeof(Descriptor));
}

}  // namespace

Pci::Pci(const Config &Machine, RunRecorder &Report) : mMachine(Machine), mReport(Report) {}

Pci::~Pci() = default;

std::vector<uint8_t> Pci::BuildDescriptors(const RootBridgeConfig &Bridge, size_t Index) {
  std::vector<uint8_t> List;
  // Apertures as a host bridge would hand them out, distinct per root bridge;
  // they come before the bus ranges so that a walk has to step over them.
  const uint64_t MemBase = 0x90000000ULL + 0x04000000ULL * (Index % 16);
  AppendQword(List, ACPI_ADDRESS_SPACE_TYPE_MEM, 0, 32, MemBase, MemBase + 0x03FFFFFF);
  const uint64_t IoBase = 0x1000ULL * ((Index % 15) + 1);
  AppendQword(List, ACPI_ADDRESS_SPACE_TYPE_IO, 0, 0, IoBase, IoBase + 0x0FFF);
  for (const auto &[First, Last] : Bridge.BusRanges) {
    AppendQword(List, ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0, First, Last);
  }
  List.push_back(ACPI_END_TAG_DESCRIPTOR);
  List.push_back(0);
  return List;
}

namespace {

// The members both PCI protocols have and the driver never calls.
template <typename Protocol>
void SetSharedUnsupported(Protocol &P) {
  SetUnsupported(P.PollMem);
  SetUnsupported(P.PollIo);
  SetUnsupported(P.Mem.Read);
  SetUnsupported(P.Mem.Write);
  SetUnsupported(P.Io.Read);
  SetUnsupported(P.Io.Write);
  SetUnsupported(P.Pci.Write);
  SetUnsupported(P.CopyMem);
  SetUnsupported(P.Map);
  SetUnsupported(P.Unmap);
  SetUnsupported(P.AllocateBuffer);
  SetUnsupported(P.FreeBuffer);
  SetUnsupported(P.Flush);
}

}  // namespace

void Pci::Install(HandleDatabase &Handles) {
  for (size_t Index = 0; Index < mMachine.Pci.RootBridges.size(); Index++) {
    auto Instance = std::make_unique<RootBridge>();
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL &P = Instance->Protocol;
    SetSharedUnsupported(P);
    SetUnsupported(P.GetAttributes);
    SetUnsupported(P.SetAttributes);
    P.Pci.Read = &Pci::RootBridgePciRead;
    P.Configuration = &Pci::RootBridgeConfiguration;
    P.SegmentNumber = mMachine.Pci.RootBridges[Index].Segment;
    Instance->Owner = this;
    Instance->Index = Index;
    Instance->Descriptors = BuildDescriptors(mMachine.Pci.RootBridges[Index], Index);
    for (const PciFunctionConfig &Listed : mMachine.Pci.RootBridges[Index].Functions) {
      if (Listed.Device <= 31 && Listed.Function <= 7) {
        Instance->ByAddress.emplace(AddressKey(Listed.Bus, Listed.Device, Listed.Function), &Listed);
      }
    }
    Handles.Install(nullptr, gEfiPciRootBridgeIoProtocolGuid, &Instance->Protocol);
    mRootBridges.push_back(std::move(Instance));
  }
  for (size_t Bridge = 0; Bridge < mMachine.Pci.RootBridges.size(); Bridge++) {
    for (size_t Index = 0; Index < mMachine.Pci.RootBridges[Bridge].Functions.size(); Index++) {
      auto Instance = std::make_unique<Function>();
      EFI_PCI_IO_PROTOCOL &P = Instance->Protocol;
      SetSharedUnsupported(P);
      SetUnsupported(P.Attributes);
      SetUnsupported(P.GetBarAttributes);
      SetUnsupported(P.SetBarAttributes);
      P.Pci.Read = &Pci::PciIoPciRead;
      P.GetLocation = &Pci::PciIoGetLocation;
      Instance->Owner = this;
      Instance->Bridge = Bridge;
      Instance->Index = Index;
      Handles.Install(nullptr, gEfiPciIoProtocolGuid, &Instance->Protocol);
      mFunctions.push_back(std::move(Instance));
    }
  }
}

// One configuration read of Count items of Width. Normal widths step both the
// register and the buffer, FIFO widths keep the register, fill widths keep
// the buffer. Reads must be naturally aligned and stay within the 4 KiB space.
EFI_STATUS Pci::Read(const PciFunctionConfig *Listed, uint8_t Bus, uint8_t Device, uint8_t FunctionNumber,
                     uint64_t Offset, uint32_t Width, UINTN Count, void *Buffer) {
  mReport.Counters().PciConfigReads++;
  if (Buffer == nullptr || Width >= EfiPciIoWidthMaximum) {
    return EFI_INVALID_PARAMETER;
  }
  const uint64_t Size = 1ULL << (Width & 3);
  const bool Fifo = Width >= EfiPciIoWidthFifoUint8 && Width <= EfiPciIoWidthFifoUint64;
  const bool Fill = Width >= EfiPciIoWidthFillUint8;
  if (Count > mPciConfigSpaceSize) {
    return EFI_UNSUPPORTED;
  }
  const uint64_t Span = Fifo ? Size : Size * Count;
  if (Offset % Size != 0 || Offset >= mPciConfigSpaceSize || Span > mPciConfigSpaceSize - Offset) {
    return EFI_UNSUPPORTED;
  }
  for (const PciReadFault &Fault : mMachine.Faults.PciRead) {
    if (Fault.Bus == Bus && Fault.Device == Device && Fault.Function == FunctionNumber && Count != 0 &&
        Fault.Register >= Offset && Fault.Register < Offset + Span) {
      return mFaultStatus;
    }
  }
  uint8_t *Out = static_cast<uint8_t *>(Buffer);
  for (UINTN Item = 0; Item < Count; Item++) {
    const uint64_t Register = Fifo ? Offset : Offset + Item * Size;
    uint8_t *Target = Fill ? Out : Out + Item * Size;
    for (uint64_t Byte = 0; Byte < Size; Byte++) {
      uint64_t At = Register + Byte;
      Target[Byte] = Listed == nullptr ? 0xFF : At < Listed->Config.size() ? Listed->Config[At] : 0x00;
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Pci::RootBridgePciRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This,
                                         EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width, UINT64 Address, UINTN Count,
                                         VOID *Buffer) {
  RootBridge &Self = *reinterpret_cast<RootBridge *>(This);
  const RootBridgeConfig &Bridge = Self.Owner->mMachine.Pci.RootBridges[Self.Index];
  const uint8_t Bus = static_cast<uint8_t>(Address >> 24);
  const uint8_t Device = static_cast<uint8_t>(Address >> 16);
  const uint8_t FunctionNumber = static_cast<uint8_t>(Address >> 8);
  const uint32_t Extended = static_cast<uint32_t>(Address >> 32);
  const uint64_t Register = Extended != 0 ? Extended : (Address & 0xFF);
  if (Device > 31 || FunctionNumber > 7) {
    Self.Owner->mReport.Counters().PciConfigReads++;
    return EFI_INVALID_PARAMETER;
  }
  bool Decoded = false;
  for (const auto &[First, Last] : Bridge.BusRanges) {
    Decoded = Decoded || (Bus >= First && Bus <= Last);
  }
  if (!Decoded) {
    // A root bridge refuses addresses on buses it does not decode.
    Self.Owner->mReport.Counters().PciConfigReads++;
    return EFI_INVALID_PARAMETER;
  }
  auto Found = Self.ByAddress.find(AddressKey(Bus, Device, FunctionNumber));
  const PciFunctionConfig *Listed = Found != Self.ByAddress.end() ? Found->second : nullptr;
  return Self.Owner->Read(Listed, Bus, Device, FunctionNumber, Register, Width, Count, Buffer);
}

EFI_STATUS EFIAPI Pci::RootBridgeConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *This, VOID **Resources) {
  if (Resources == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  RootBridge &Self = *reinterpret_cast<RootBridge *>(This);
  *Resources = Self.Descriptors.data();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Pci::PciIoPciRead(EFI_PCI_IO_PROTOCOL *This, EFI_PCI_IO_PROTOCOL_WIDTH Width, UINT32 Offset,
                                    UINTN Count, VOID *Buffer) {
  Function &Self = *reinterpret_cast<Function *>(This);
  const RootBridgeConfig &Bridge = Self.Owner->mMachine.Pci.RootBridges[Self.Bridge];
  const PciFunctionConfig &Listed = Bridge.Functions[Self.Index];
  return Self.Owner->Read(&Listed, Listed.Bus, Listed.Device, Listed.Function, Offset, Width, Count, Buffer);
}

EFI_STATUS EFIAPI Pci::PciIoGetLocation(EFI_PCI_IO_PROTOCOL *This, UINTN *Segment, UINTN *Bus, UINTN *Device,
                                        UINTN *FunctionNumber) {
  if (Segment == nullptr || Bus == nullptr || Device == nullptr || FunctionNumber == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  Function &Self = *reinterpret_cast<Function *>(This);
  const RootBridgeConfig &Bridge = Self.Owner->mMachine.Pci.RootBridges[Self.Bridge];
  const PciFunctionConfig &Listed = Bridge.Functions[Self.Index];
  *Segment = Bridge.Segment;
  *Bus = Listed.Bus;
  *Device = Listed.Device;
  *FunctionNumber = Listed.Function;
  return EFI_SUCCESS;
}

}  // namespace sim
