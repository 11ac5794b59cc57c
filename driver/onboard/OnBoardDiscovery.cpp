// SPDX-License-Identifier: BSD-2-Clause-Patent
// Discovery of on-board devices: the two fixed ones, then a walk of the PCI
// hierarchy below every root bridge. PCI Express bridges without a slot are
// descended (what lies behind them is soldered to the board); a bridge with
// Slot Implemented set leads to a slot, which Type 9 records instead.
#include "driver/onboard/OnBoard.h"
#include "driver/platform/Guids.h"
#include "driver/platform/Library.h"
#include "driver/platform/PciRegisters.h"

namespace {

// Segment, bus, device 0x1F and function 7: a device without a PCI location.
constexpr UINT16 mNoSegment = 0xFFFF;
constexpr UINT8 mNoBus = 0xFF;
constexpr UINT8 mNoDevice = 0x1F;
constexpr UINT8 mNoFunction = 7;

// Far more than the bus ranges (at most 256) and windows of one root bridge:
// a list that goes on longer has lost its End Tag.
constexpr UINTN mMaxRootBridgeDescriptors = 512;

struct BUS_SET {
  UINT8 Bits[256 / 8];
};

BOOLEAN HasBus(const BUS_SET *Set, UINT8 Bus) { return (Set->Bits[Bus / 8] & (1U << (Bus % 8))) != 0; }

VOID AddBus(BUS_SET *Set, UINT8 Bus) { Set->Bits[Bus / 8] = (UINT8)(Set->Bits[Bus / 8] | (1U << (Bus % 8))); }

// The walks below one root bridge, one from the first bus of each of its bus
// ranges. Faulty configuration space can name, as a bridge's secondary bus, a
// bus on the way down (its own, an ancestor's) or one scanned before, from
// this range or an earlier one (a port naming the first bus of the next
// range); following it would recurse without end or record the same devices
// twice under two instance numbers. Each bus of a root bridge is scanned once,
// so a walk nests at most 256 buses deep. Any other secondary bus is followed,
// one the root bridge does not decode included: its read fails and ends the
// scan.
struct SCAN_STATE {
  BUS_SET Scanned;
};

// The QWORD address space descriptor at Index of a Configuration list, or NULL
// where the list ends: at the End Tag, at anything else whose length is not
// that of a QWORD descriptor (stepping 46 bytes over it would read beyond the
// list), or after more descriptors than a root bridge has.
const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *AddressSpaceAt(const VOID *List, UINTN Index) {
  if (Index >= mMaxRootBridgeDescriptors) {
    return NULL;
  }
  const UINT8 *Descriptor = (const UINT8 *)List + Index * sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR);
  if (Descriptor[0] == ACPI_END_TAG_DESCRIPTOR) {
    return NULL;
  }
  const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *Space = (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *)Descriptor;
  if (Space->Desc != ACPI_ADDRESS_SPACE_DESCRIPTOR || Space->Len != sizeof(*Space) - 3) {
    DebugPrint(DEBUG_INFO, "InstallOnBoardDevicesType10and41: descriptor 0x%x ends the list.\n", Descriptor[0]);
    return NULL;
  }
  return Space;
}

EFI_STATUS ReadConfig(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH Width,
                      UINT8 Bus, UINT8 Device, UINT8 Function, UINT8 Register, UINTN Count, VOID *Buffer) {
  return RootBridgeIo->Pci.Read(RootBridgeIo, Width, EfiPciAddress(Bus, Device, Function, Register), Count, Buffer);
}

EFI_STATUS ScanBus(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, UINT16 Segment, UINT8 Bus, SCAN_STATE *State);

// A PCI-to-PCI bridge: descended when it is a PCI Express bridge without a slot.
EFI_STATUS ScanBridge(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, UINT16 Segment, UINT8 Bus, UINT8 Device,
                      UINT8 Function, const UINT8 *Header, SCAN_STATE *State) {
  UINT8 PcieOffset = 0;
  EFI_STATUS Status =
      FindRootBridgeCapability(RootBridgeIo, Header, Bus, Device, Function, PCI_CAPABILITY_ID_PCIEXP, &PcieOffset);
  if (Status == EFI_UNSUPPORTED || Status == EFI_NOT_FOUND) {
    return EFI_SUCCESS;  // a conventional PCI bridge: neither descended nor recorded
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINT8 SlotImplemented = 0;
  Status = IsSlotImplemented(RootBridgeIo, Bus, Device, Function, PcieOffset, &SlotImplemented);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (SlotImplemented != 0) {
    return EFI_SUCCESS;
  }
  UINT32 BusNumbers = 0;
  Status =
      ReadConfig(RootBridgeIo, EfiPciWidthUint32, Bus, Device, Function, PCI_BRIDGE_PRIMARY_BUS_OFFSET, 1, &BusNumbers);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const UINT8 SecondaryBus = (UINT8)(BusNumbers >> 8);
  if (HasBus(&State->Scanned, SecondaryBus)) {
    DebugPrint(DEBUG_INFO, "ScanPciBus: bridge %x:%x.%x leads to bus %x, scanned already.\n", Bus, Device, Function,
               SecondaryBus);
    return EFI_SUCCESS;
  }
  return ScanBus(RootBridgeIo, Segment, SecondaryBus, State);
}

EFI_STATUS ScanBus(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, UINT16 Segment, UINT8 Bus, SCAN_STATE *State) {
  AddBus(&State->Scanned, Bus);
  for (UINT8 Device = 0; Device <= PCI_MAX_DEVICE; Device++) {
    UINT16 VendorId = 0;
    EFI_STATUS Status = ReadConfig(RootBridgeIo, EfiPciWidthUint16, Bus, Device, 0, PCI_VENDOR_ID_OFFSET, 1, &VendorId);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (VendorId == PCI_INVALID_VENDOR_ID) {
      continue;
    }
    for (UINT8 Function = 0; Function <= PCI_MAX_FUNCTION; Function++) {
      Status = ReadConfig(RootBridgeIo, EfiPciWidthUint16, Bus, Device, Function, PCI_VENDOR_ID_OFFSET, 1, &VendorId);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      if (VendorId == PCI_INVALID_VENDOR_ID) {
        continue;
      }
      UINT32 HeaderWords[PCI_COMMON_HEADER_SIZE / sizeof(UINT32)];
      Status =
          ReadConfig(RootBridgeIo, EfiPciWidthUint32, Bus, Device, Function, 0, ARRAY_SIZE(HeaderWords), HeaderWords);
      if (EFI_ERROR(Status)) {
        return Status;
      }
      const UINT8 *Header = (const UINT8 *)HeaderWords;
      const UINT8 HeaderType = Header[PCI_HEADER_TYPE_OFFSET];
      const UINT8 Layout = HeaderType & PCI_HEADER_LAYOUT_MASK;
      if (Layout == PCI_HEADER_LAYOUT_BRIDGE) {
        Status = ScanBridge(RootBridgeIo, Segment, Bus, Device, Function, Header, State);
        if (EFI_ERROR(Status)) {
          return Status;
        }
      } else if (Layout != PCI_HEADER_LAYOUT_CARDBUS && Bus != 0) {
        ONBOARD_DEVICE_KIND Kind = GetOnBoardDeviceKind(Header);
        if (Kind != ONBOARD_DEVICE_KIND_UNKNOWN) {
          Status = InstallOnBoardDevice(Kind, Segment, Bus, Device, Function);
          if (EFI_ERROR(Status)) {
            return Status;
          }
        }
      }
      if (Function == 0 && (HeaderType & PCI_HEADER_MULTI_FUNCTION) == 0) {
        break;
      }
    }
  }
  return EFI_SUCCESS;
}

struct CAPABILITY_READ_CONTEXT {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo;
  UINT8 Bus;
  UINT8 Device;
  UINT8 Function;
};

// A refused read ends the whole scan, so its status is passed on.
EFI_STATUS ReadCapabilityEntry(VOID *Context, UINT8 Offset, UINT16 *Entry) {
  const CAPABILITY_READ_CONTEXT *Where = (const CAPABILITY_READ_CONTEXT *)Context;
  return ReadConfig(Where->RootBridgeIo, EfiPciWidthUint16, Where->Bus, Where->Device, Where->Function, Offset, 1,
                    Entry);
}

}  // namespace

EFI_STATUS FindRootBridgeCapability(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, const UINT8 *Header, UINT8 Bus,
                                    UINT8 Device, UINT8 Function, UINT8 CapabilityId, UINT8 *CapabilityOffset) {
  if (RootBridgeIo == NULL || Header == NULL || CapabilityOffset == NULL || Device > PCI_MAX_DEVICE ||
      Function > PCI_MAX_FUNCTION) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT16 PciStatus = (UINT16)(Header[PCI_STATUS_OFFSET] | (Header[PCI_STATUS_OFFSET + 1] << 8));
  if ((PciStatus & PCI_STATUS_CAPABILITIES_LIST) == 0) {
    return EFI_UNSUPPORTED;
  }
  UINT8 Pointer = 0;
  if ((Header[PCI_HEADER_TYPE_OFFSET] & PCI_HEADER_LAYOUT_MASK) != PCI_HEADER_LAYOUT_CARDBUS) {
    EFI_STATUS Status =
        ReadConfig(RootBridgeIo, EfiPciWidthUint8, Bus, Device, Function, PCI_CAPABILITY_POINTER_OFFSET, 1, &Pointer);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  CAPABILITY_READ_CONTEXT Context = {RootBridgeIo, Bus, Device, Function};
  return WalkPciCapabilities(Pointer, CapabilityId, ReadCapabilityEntry, &Context, CapabilityOffset);
}

EFI_STATUS IsSlotImplemented(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, UINT8 Bus, UINT8 Device, UINT8 Function,
                             UINT8 PcieCapabilityOffset, UINT8 *SlotImplemented) {
  if (RootBridgeIo == NULL || SlotImplemented == NULL || Device > PCI_MAX_DEVICE || Function > PCI_MAX_FUNCTION) {
    return EFI_INVALID_PARAMETER;
  }
  // Called for bridges only: the scan has looked at the header type.
  CAPABILITY_READ_CONTEXT Context = {RootBridgeIo, Bus, Device, Function};
  BOOLEAN SlotBridge = FALSE;
  EFI_STATUS Status =
      ReadPciSlotBridge(PCI_HEADER_LAYOUT_BRIDGE, PcieCapabilityOffset, ReadCapabilityEntry, &Context, &SlotBridge);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *SlotImplemented = SlotBridge ? 1 : 0;
  return EFI_SUCCESS;
}

EFI_STATUS ScanPciBus(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, UINT16 Segment, UINT8 Bus) {
  if (RootBridgeIo == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  SCAN_STATE State;
  ZeroMem(&State, sizeof(State));
  return ScanBus(RootBridgeIo, Segment, Bus, &State);
}

namespace {

// Every bus range of one root bridge, sharing the set of buses scanned.
EFI_STATUS ScanRootBridge(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo, const VOID *Resources) {
  const UINT16 Segment = (UINT16)(RootBridgeIo->SegmentNumber & 0xFFFF);
  SCAN_STATE State;
  ZeroMem(&State, sizeof(State));
  const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *Space;
  for (UINTN Descriptor = 0; (Space = AddressSpaceAt(Resources, Descriptor)) != NULL; Descriptor++) {
    if (Space->ResType != ACPI_ADDRESS_SPACE_TYPE_BUS) {
      continue;
    }
    const UINT8 FirstBus = (UINT8)(Space->AddrRangeMin & 0xFF);
    if (HasBus(&State.Scanned, FirstBus)) {
      DebugPrint(DEBUG_INFO, "ScanPciBus: bus range from bus %x, scanned already.\n", FirstBus);
      continue;
    }
    EFI_STATUS Status = ScanBus(RootBridgeIo, Segment, FirstBus, &State);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS InstallOnBoardDevicesType10and41(const EFI_SMBIOS_PROTOCOL *Smbios) {
  if (Smbios == NULL) {
    DebugPrint(DEBUG_ERROR, "Invalid parameter.Could not install SMBIOS Type 10,41\n");
    return EFI_INVALID_PARAMETER;
  }
  SetOnBoardSmbiosProtocol(Smbios);

  for (ONBOARD_DEVICE_KIND Kind : mFixedOnBoardDevices) {
    EFI_STATUS Status = InstallOnBoardDevice(Kind, mNoSegment, mNoBus, mNoDevice, mNoFunction);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  UINTN HandleCount = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = LocateProtocolHandles(&gEfiPciRootBridgeIoProtocolGuid, &HandleCount, &Handles);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_ERROR, "LocateHandleBuffer failed.Could not install SMBIOS Type 10,41\n");
    if (Handles != NULL) {
      FreePool(Handles);
    }
    return Status;
  }

  for (UINTN Index = 0; Index < HandleCount && !EFI_ERROR(Status); Index++) {
    VOID *Interface = NULL;
    Status = GetProtocolInterface(Handles[Index], &gEfiPciRootBridgeIoProtocolGuid, &Interface);
    if (EFI_ERROR(Status) || Interface == NULL) {
      DebugPrint(DEBUG_ERROR, "HandleProtocol failed.Could not install SMBIOS Type 10,41\n");
      Status = EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
      break;
    }
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridgeIo = (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *)Interface;
    VOID *Resources = NULL;
    Status = RootBridgeIo->Configuration(RootBridgeIo, &Resources);
    if (EFI_ERROR(Status) || Resources == NULL) {
      DebugPrint(DEBUG_ERROR, "RootBridge configuration failed.Could not install SMBIOS Type 10,41\n");
      Status = EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
      break;
    }
    Status = ScanRootBridge(RootBridgeIo, Resources);
    if (EFI_ERROR(Status)) {
      DebugPrint(DEBUG_ERROR, "Bus scan failed.Could not install SMBIOS Type 10,41\n");
    }
  }
  if (Handles != NULL) {
    FreePool(Handles);
  }
  return Status;
}
