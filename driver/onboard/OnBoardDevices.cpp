// SPDX-License-Identifier: BSD-2-Clause-Patent
// The built-in knowledge of on-board devices: which kind a PCI function is,
// and the Type 10 and Type 41 structures that record one device.
#include "driver/onboard/OnBoard.h"
#include "driver/platform/Library.h"
#include "driver/platform/PciRegisters.h"
#include "driver/record/Record.h"

constinit const ONBOARD_DEVICE_ROW mOnBoardDeviceTable[ONBOARD_DEVICE_KIND_COUNT] = {
    // In ONBOARD_DEVICE_KIND order.
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_OTHER, "SMsC SuperI/O", "PILOTIII(SMsC SuperI/O)"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_OTHER, "IPMI OVAN", "PILOTIII(IPMI OVAN)"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_VIDEO, "MATROX", "PILOTIII(MATROX)"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_ETHERNET, "Intel I350", "GbE"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_ETHERNET, "Intel X540", "10GbE"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_VIDEO, "VGA", "VGA"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_ETHERNET, "Ethernet", "Ethernet"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_PATA, "PATA", "PATA"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_SATA, "SATA", "SATA"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_SAS, "SAS", "SAS"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_TOKEN_RING, "TokenRing", "TokenRing"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_SOUND, "Sound", "Sound"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_VIDEO, "Video", "Video"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_SAS, "Raid", "Raid"},
    {ONBOARD_DEVICE_ENABLED | ONBOARD_DEVICE_TYPE_UNKNOWN, "Unknown", "Unknown"},
};

constinit const ONBOARD_DEVICE_ID_ROW mOnBoardDeviceIdTable[ONBOARD_DEVICE_ID_COUNT] = {
    {0x102B, 0x0522, ONBOARD_DEVICE_KIND_BMC_VIDEO},
    {0x8086, 0x1521, ONBOARD_DEVICE_KIND_I350},
    {0x8086, 0x1528, ONBOARD_DEVICE_KIND_X540},
    {0xFFFF, 0xFFFF, ONBOARD_DEVICE_KIND_UNKNOWN},
};

// The Super I/O and the management controller's IPMI interface: on every
// boot, whatever the scan finds.
constinit const ONBOARD_DEVICE_KIND mFixedOnBoardDevices[ONBOARD_FIXED_DEVICE_COUNT] = {ONBOARD_DEVICE_KIND_SUPER_IO,
                                                                                        ONBOARD_DEVICE_KIND_BMC_IPMI};

// Type 41 instance numbers, one counter per SMBIOS device type.
DRIVER_STATE UINT8 mDeviceTypeInstance[ONBOARD_DEVICE_TYPE_COUNT];

namespace {

DRIVER_STATE const EFI_SMBIOS_PROTOCOL *mOnBoardSmbios;

// The rows that get a structure; the last one is what no rule matched.
constexpr ONBOARD_DEVICE_KIND mLastRecordedKind = (ONBOARD_DEVICE_KIND)(ONBOARD_DEVICE_KIND_UNKNOWN - 1);

struct CLASS_RULE {
  UINT8 BaseClass;
  UINT8 SubClass;
  BOOLEAN AnySubClass;
  ONBOARD_DEVICE_KIND Kind;
};

// Base class, subclass (any, for display controllers), kind: first match wins.
constexpr CLASS_RULE mClassRules[] = {
    {0x03, 0x00, TRUE, ONBOARD_DEVICE_KIND_VGA},          // display controller
    {0x02, 0x00, FALSE, ONBOARD_DEVICE_KIND_ETHERNET},    // network: Ethernet
    {0x01, 0x05, FALSE, ONBOARD_DEVICE_KIND_PATA},        // mass storage: ATA
    {0x01, 0x01, FALSE, ONBOARD_DEVICE_KIND_SATA},        // mass storage: IDE
    {0x01, 0x06, FALSE, ONBOARD_DEVICE_KIND_SATA},        // mass storage: SATA
    {0x01, 0x00, FALSE, ONBOARD_DEVICE_KIND_SAS},         // mass storage: SCSI
    {0x01, 0x07, FALSE, ONBOARD_DEVICE_KIND_SAS},         // mass storage: SAS
    {0x02, 0x01, FALSE, ONBOARD_DEVICE_KIND_TOKEN_RING},  // network: Token Ring
    {0x04, 0x01, FALSE, ONBOARD_DEVICE_KIND_SOUND},       // multimedia: audio
    {0x04, 0x00, FALSE, ONBOARD_DEVICE_KIND_VIDEO},       // multimedia: video
    {0x01, 0x04, FALSE, ONBOARD_DEVICE_KIND_RAID},        // mass storage: RAID
};

}  // namespace

VOID SetOnBoardSmbiosProtocol(const EFI_SMBIOS_PROTOCOL *Smbios) { mOnBoardSmbios = Smbios; }

ONBOARD_DEVICE_KIND GetDeviceKindById(UINT16 VendorId, UINT16 DeviceId) {
  ONBOARD_DEVICE_KIND Kind = ONBOARD_DEVICE_KIND_UNKNOWN;
  for (const ONBOARD_DEVICE_ID_ROW &Row : mOnBoardDeviceIdTable) {
    if (Row.VendorId == VendorId && Row.DeviceId == DeviceId) {
      Kind = Row.Kind;
    }
  }
  return Kind;
}

ONBOARD_DEVICE_KIND GetDeviceKindByClass(const UINT8 *Header) {
  if (Header == NULL) {
    return ONBOARD_DEVICE_KIND_UNKNOWN;
  }
  const UINT8 SubClass = Header[PCI_CLASSCODE_OFFSET + 1];
  const UINT8 BaseClass = Header[PCI_CLASSCODE_OFFSET + 2];
  for (const CLASS_RULE &Rule : mClassRules) {
    if (Rule.BaseClass == BaseClass && (Rule.AnySubClass || Rule.SubClass == SubClass)) {
      return Rule.Kind;
    }
  }
  return ONBOARD_DEVICE_KIND_UNKNOWN;
}

ONBOARD_DEVICE_KIND GetOnBoardDeviceKind(const UINT8 *Header) {
  if (Header == NULL) {
    return ONBOARD_DEVICE_KIND_UNKNOWN;
  }
  const UINT16 VendorId = (UINT16)(Header[0] | (Header[1] << 8));
  const UINT16 DeviceId = (UINT16)(Header[2] | (Header[3] << 8));
  ONBOARD_DEVICE_KIND Kind = GetDeviceKindById(VendorId, DeviceId);
  if (Kind == ONBOARD_DEVICE_KIND_UNKNOWN) {
    Kind = GetDeviceKindByClass(Header);
  }
  return Kind;
}

EFI_STATUS InstallOnBoardDeviceType10(ONBOARD_DEVICE_KIND Kind) {
  if (mOnBoardSmbios == NULL || Kind < 0 || Kind > mLastRecordedKind) {
    return EFI_INVALID_PARAMETER;
  }
  const ONBOARD_DEVICE_ROW &Row = mOnBoardDeviceTable[Kind];
  // Pool of exactly the structure's size: 8 bytes and the description.
  const UINTN Size = SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE10), SmbiosStringSize(Row.Description));
  UINT8 *Buffer = (UINT8 *)AllocateZeroPool(Size);
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, Size, SMBIOS_TYPE_ONBOARD_DEVICE_INFORMATION, sizeof(SMBIOS_TABLE_TYPE10));
  SMBIOS_TABLE_TYPE10 *Record = (SMBIOS_TABLE_TYPE10 *)Buffer;
  Record->DeviceType = Row.DeviceType;
  Record->DescriptionString = SmbiosRecordAddString(&Writer, Row.Description);
  EFI_SMBIOS_HANDLE Handle;
  EFI_STATUS Status = SmbiosRecordAdd(mOnBoardSmbios, &Writer, &Handle);
  FreePool(Buffer);
  return Status;
}

EFI_STATUS InstallOnBoardDeviceType41(ONBOARD_DEVICE_KIND Kind, UINT16 Segment, UINT8 Bus, UINT8 Device,
                                      UINT8 Function) {
  if (mOnBoardSmbios == NULL || Kind < 0 || Kind > mLastRecordedKind) {
    return EFI_INVALID_PARAMETER;
  }
  const ONBOARD_DEVICE_ROW &Row = mOnBoardDeviceTable[Kind];
  // Pool of exactly the structure's size: 13 bytes and the designation. A
  // device whose buffer cannot be had uses up no instance number.
  const UINTN Size = SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE41), SmbiosStringSize(Row.ReferenceDesignation));
  UINT8 *Buffer = (UINT8 *)AllocateZeroPool(Size);
  if (Buffer == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, Size, SMBIOS_TYPE_ONBOARD_DEVICES_EXTENDED_INFORMATION,
                   sizeof(SMBIOS_TABLE_TYPE41));
  SMBIOS_TABLE_TYPE41 *Record = (SMBIOS_TABLE_TYPE41 *)Buffer;
  Record->DeviceType = Row.DeviceType;
  // Counted before the add: a structure that fails still uses up its number.
  UINT8 &Instance = mDeviceTypeInstance[Row.DeviceType & 0x7F];
  Instance = (UINT8)(Instance + 1);
  Record->DeviceTypeInstance = Instance;
  Record->SegmentGroupNum = Segment;
  Record->BusNum = Bus;
  Record->DevFuncNum = (UINT8)(Device * 8 + Function);
  Record->ReferenceDesignation = SmbiosRecordAddString(&Writer, Row.ReferenceDesignation);
  EFI_SMBIOS_HANDLE Handle;
  EFI_STATUS Status = SmbiosRecordAdd(mOnBoardSmbios, &Writer, &Handle);
  FreePool(Buffer);
  return Status;
}

EFI_STATUS InstallOnBoardDevice(ONBOARD_DEVICE_KIND Kind, UINT16 Segment, UINT8 Bus, UINT8 Device, UINT8 Function) {
  if (mOnBoardSmbios == NULL || Kind < 0 || Kind > mLastRecordedKind || Device > PCI_MAX_DEVICE ||
      Function > PCI_MAX_FUNCTION) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = InstallOnBoardDeviceType10(Kind);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return InstallOnBoardDeviceType41(Kind, Segment, Bus, Device, Function);
}
