// SPDX-License-Identifier: BSD-2-Clause-Patent
// QEMU test support: a shell application run at the end of the boot. It
// writes to its own FAT volume
//   table.bin  the firmware's SMBIOS table as a dmidecode dump (entry point at
//              0, structure table at 32)
//   run.json   what the ReadyToBoot probes saw (counts, time stamps, the
//              handles present before the driver ran), the time stamp
//              counter's rate, the BMC's answers through the IPMI protocol,
//              and every PCI function's configuration space in the machine
//              file's "pci" form
// Without a probe record (the boot that registers the drivers) it writes
// only mark.json with the time stamp counter, taken just before the reset.
#include "driver/platform/Guids.h"
#include "driver/platform/Ipmi.h"
#include "driver/platform/PciIo.h"
#include "firmware/FileProtocols.h"
#include "firmware/FirmwareSupport.h"

namespace {

EFI_GUID mSimpleFileSystemGuid = {0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

constexpr UINTN mTextCapacity = 2U * 1024U * 1024U;
constexpr UINTN mConfigSpaceSize = 4096;
constexpr UINTN mLegacyConfigSpaceSize = 256;
constexpr UINTN mMinConfigBytes = 64;
constexpr UINT64 mCalibrationMicroseconds = 100000;
constexpr UINT32 mBmcIana = SMBIOS_BMC_IANA;

struct TEXT_BUFFER {
  CHAR8 *Data;
  UINTN Length;
  BOOLEAN Overflow;
};

VOID Append(TEXT_BUFFER *Text, const CHAR8 *Format, ...) {
  CHAR8 Piece[256];
  va_list Marker;
  va_start(Marker, Format);
  UINTN Length = AsciiVSPrint(Piece, sizeof(Piece), Format, Marker);
  va_end(Marker);
  if (Text->Overflow || Text->Length + Length >= mTextCapacity) {
    Text->Overflow = TRUE;
    return;
  }
  CopyMem(Text->Data + Text->Length, Piece, Length);
  Text->Length += Length;
}

VOID AppendHex(TEXT_BUFFER *Text, const UINT8 *Bytes, UINTN Count) {
  static constexpr CHAR8 Digits[] = "0123456789abcdef";
  if (Text->Overflow || Text->Length + 2 * Count + 2 >= mTextCapacity) {
    Text->Overflow = TRUE;
    return;
  }
  Text->Data[Text->Length++] = '"';
  for (UINTN Index = 0; Index < Count; Index++) {
    Text->Data[Text->Length++] = Digits[Bytes[Index] >> 4];
    Text->Data[Text->Length++] = Digits[Bytes[Index] & 0xF];
  }
  Text->Data[Text->Length++] = '"';
}

VOID Say(const CHAR8 *Format, ...) {
  CHAR8 Line[160];
  va_list Marker;
  va_start(Marker, Format);
  UINTN Length = AsciiVSPrint(Line, sizeof(Line), Format, Marker);
  va_end(Marker);
  CHAR16 Wide[162];
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Line[Index] == '\n') {
      Wide[Out++] = u'\r';
    }
    Wide[Out++] = (CHAR16)(UINT8)Line[Index];
    if (Out >= 160) {
      break;
    }
  }
  Wide[Out] = 0;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *)gST->ConOut;
  if (ConOut != NULL) {
    ConOut->OutputString(ConOut, Wide);
  }
}

EFI_STATUS WriteFile(EFI_FILE_PROTOCOL *Root, const CHAR16 *Name, const VOID *Data, UINTN Size) {
  EFI_FILE_PROTOCOL *File = NULL;
  // Start from an empty file: an old one is deleted first.
  if (!EFI_ERROR(Root->Open(Root, &File, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    File->Delete(File);
  }
  EFI_STATUS Status = Root->Open(Root, &File, Name, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Written = Size;
  Status = File->Write(File, &Written, Data);
  if (!EFI_ERROR(Status) && Written != Size) {
    Status = EFI_VOLUME_FULL;
  }
  EFI_STATUS FlushStatus = File->Flush(File);
  File->Close(File);
  return EFI_ERROR(Status) ? Status : FlushStatus;
}

EFI_FILE_PROTOCOL *OpenOwnVolume(VOID) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, &Interface))) {
    return NULL;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Image = (EFI_LOADED_IMAGE_PROTOCOL *)Interface;
  if (EFI_ERROR(gBS->HandleProtocol(Image->DeviceHandle, &mSimpleFileSystemGuid, &Interface))) {
    return NULL;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = (EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *)Interface;
  EFI_FILE_PROTOCOL *Root = NULL;
  return EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root)) ? NULL : Root;
}

UINT8 Checksum(const UINT8 *Bytes, UINTN Count) {
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    Sum = (UINT8)(Sum + Bytes[Index]);
  }
  return Sum;
}

// The dump: the entry point with its table address moved to 32, then the
// structure table. Entry (2.x "_SM_") is preferred; the 3.0 "_SM3_" one
// stands in when it is the only one.
EFI_STATUS WriteTableDump(EFI_FILE_PROTOCOL *Root, UINTN *TableLength) {
  UINT8 *Entry = (UINT8 *)FindConfigurationTable(&gEfiSmbiosTableGuid);
  UINT8 Image[32];
  ZeroMem(Image, sizeof(Image));
  const UINT8 *Table = NULL;
  UINTN Length = 0;
  if (Entry != NULL && CompareMem(Entry, "_SM_", 4) == 0) {
    UINTN EntryLength = Entry[5] <= 32 ? Entry[5] : 31;
    CopyMem(Image, Entry, EntryLength);
    Length = (UINTN)Image[0x16] | ((UINTN)Image[0x17] << 8);
    UINT32 Address =
        (UINT32)Image[0x18] | ((UINT32)Image[0x19] << 8) | ((UINT32)Image[0x1A] << 16) | ((UINT32)Image[0x1B] << 24);
    Table = (const UINT8 *)(UINTN)Address;
    Image[0x18] = 32;
    Image[0x19] = Image[0x1A] = Image[0x1B] = 0;
    Image[0x15] = 0;
    Image[0x15] = (UINT8)(0 - Checksum(Image + 0x10, 0x0F));
    Image[4] = 0;
    Image[4] = (UINT8)(0 - Checksum(Image, EntryLength));
  } else {
    Entry = (UINT8 *)FindConfigurationTable(&gEfiSmbios3TableGuid);
    if (Entry == NULL || CompareMem(Entry, "_SM3_", 5) != 0) {
      return EFI_NOT_FOUND;
    }
    CopyMem(Image, Entry, 24);
    Length = (UINTN)Image[12] | ((UINTN)Image[13] << 8) | ((UINTN)Image[14] << 16) | ((UINTN)Image[15] << 24);
    UINT64 Address = 0;
    CopyMem(&Address, Image + 16, 8);
    Table = (const UINT8 *)(UINTN)Address;
    ZeroMem(Image + 16, 8);
    Image[16] = 32;
    Image[5] = 0;
    Image[5] = (UINT8)(0 - Checksum(Image, 24));
  }
  UINT8 *Dump = (UINT8 *)AllocateBootPool(32 + Length);
  if (Dump == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  CopyMem(Dump, Image, 32);
  CopyMem(Dump + 32, Table, Length);
  *TableLength = Length;
  EFI_STATUS Status = WriteFile(Root, u"table.bin", Dump, 32 + Length);
  gBS->FreePool(Dump);
  return Status;
}

VOID AppendBmcAnswers(TEXT_BUFFER *Text) {
  VOID *Interface = NULL;
  if (EFI_ERROR(gBS->LocateProtocol(&gIpmiProtocolGuid, NULL, &Interface))) {
    Append(Text, "  \"ipmi\": null,\n");
    return;
  }
  IPMI_PROTOCOL *Ipmi = (IPMI_PROTOCOL *)Interface;
  Append(Text, "  \"ipmi\": {\n    \"device_id\": ");
  UINT8 GetDeviceId[2] = {IPMI_NETFN_LUN(IPMI_NETFN_APP, 0), IPMI_APP_GET_DEVICE_ID};
  UINT8 Response[64];
  UINT32 Received = sizeof(Response);
  UINT64 Reserved = 0;
  if (EFI_ERROR(Ipmi->SendCommand(Ipmi, GetDeviceId, sizeof(GetDeviceId), 0, 0, Response, &Received, 0, &Reserved))) {
    Append(Text, "null");
  } else {
    AppendHex(Text, Response, Received);
  }
  // The OEM UUID byte request the driver sends when token 122 is set.
  UINT8 OemRequest[6] = {IPMI_NETFN_LUN(IPMI_NETFN_OEM_GROUP, 0),
                         IPMI_OEM_UUID_BYTE,
                         (UINT8)(mBmcIana & 0xFF),
                         (UINT8)((mBmcIana >> 8) & 0xFF),
                         (UINT8)((mBmcIana >> 16) & 0xFF),
                         IPMI_OEM_UUID_BYTE_SELECTOR};
  Received = sizeof(Response);
  Append(Text, ",\n    \"oem_uuid\": ");
  if (EFI_ERROR(Ipmi->SendCommand(Ipmi, OemRequest, sizeof(OemRequest), 0, 0, Response, &Received, 0, &Reserved))) {
    Append(Text, "null");
  } else {
    AppendHex(Text, Response, Received);
  }
  UINT8 Node[IPMI_UUID_NODE_SIZE];
  UINT8 Count = sizeof(Node);
  Append(Text, ",\n    \"uuid_node\": ");
  if (EFI_ERROR(Ipmi->ReadBmcStorage(Ipmi, IPMI_UUID_NODE_DEVICE, IPMI_UUID_NODE_OFFSET, Node, &Count)) ||
      Count != sizeof(Node)) {
    Append(Text, "null");
  } else {
    AppendHex(Text, Node, Count);
  }
  UINT8 Tag[256];
  UINT8 Total = 0;
  Count = 0;
  Append(Text, ",\n    \"asset_tag\": ");
  if (EFI_ERROR(Ipmi->ReadAssetTag(Ipmi, 0, &Count, Tag, &Total))) {
    Append(Text, "null");
  } else {
    UINTN Have = 0;
    BOOLEAN Failed = FALSE;
    while (Have < Total) {
      Count = (UINT8)(Total - Have < 16 ? Total - Have : 16);
      UINT8 PieceTotal = 0;
      if (EFI_ERROR(Ipmi->ReadAssetTag(Ipmi, (UINT8)Have, &Count, Tag + Have, &PieceTotal)) || Count == 0) {
        Failed = TRUE;
        break;
      }
      Have += Count;
    }
    if (Failed) {
      Append(Text, "null");
    } else {
      AppendHex(Text, Tag, Have);
    }
  }
  Append(Text, "\n  },\n");
}

struct ROOT_BRIDGE {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Io;
  UINTN RangeCount;
  UINT8 Ranges[16][2];
};

// Reads a function's whole configuration space through its root bridge; a
// bridge without extended configuration access gives the first 256 bytes.
UINTN ReadConfigSpace(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Io, UINTN Bus, UINTN Device, UINTN Function, UINT8 *Space) {
  ZeroMem(Space, mConfigSpaceSize);
  UINT64 Address = EfiPciAddress(Bus, Device, Function, 0);
  if (!EFI_ERROR(Io->Pci.Read(Io, EfiPciWidthUint32, Address, mConfigSpaceSize / 4, Space))) {
    return mConfigSpaceSize;
  }
  if (!EFI_ERROR(Io->Pci.Read(Io, EfiPciWidthUint32, Address, mLegacyConfigSpaceSize / 4, Space))) {
    return mLegacyConfigSpaceSize;
  }
  return 0;
}

// Every root bridge (up to ARRAY_SIZE(Bridges)) with the bus ranges it decodes.
UINTN CollectRootBridges(ROOT_BRIDGE *Bridges, UINTN Capacity) {
  UINTN BridgeCount = 0;
  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, NULL, &Count, &Handles))) {
    return 0;
  }
  for (UINTN Index = 0; Index < Count && BridgeCount < Capacity; Index++) {
    VOID *Interface = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiPciRootBridgeIoProtocolGuid, &Interface))) {
      continue;
    }
    ROOT_BRIDGE *Bridge = &Bridges[BridgeCount++];
    Bridge->Io = (EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *)Interface;
    Bridge->RangeCount = 0;
    VOID *Resources = NULL;
    if (EFI_ERROR(Bridge->Io->Configuration(Bridge->Io, &Resources)) || Resources == NULL) {
      continue;
    }
    for (const UINT8 *Descriptor = (const UINT8 *)Resources; *Descriptor == ACPI_ADDRESS_SPACE_DESCRIPTOR;
         Descriptor += sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR)) {
      const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *Space = (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *)Descriptor;
      if (Space->ResType == ACPI_ADDRESS_SPACE_TYPE_BUS && Bridge->RangeCount < ARRAY_SIZE(Bridge->Ranges)) {
        Bridge->Ranges[Bridge->RangeCount][0] = (UINT8)Space->AddrRangeMin;
        Bridge->Ranges[Bridge->RangeCount][1] = (UINT8)Space->AddrRangeMax;
        Bridge->RangeCount++;
      }
    }
  }
  gBS->FreePool(Handles);
  return BridgeCount;
}

// The functions of one root bridge, read through it, in PCI I/O handle order:
// the order in which the driver finds them. Space holds one configuration space.
VOID AppendBridgeFunctions(TEXT_BUFFER *Text, const ROOT_BRIDGE *Bridge, EFI_HANDLE *PciHandles, UINTN PciCount,
                           UINT8 *Space) {
  UINTN Listed = 0;
  for (UINTN Index = 0; Index < PciCount; Index++) {
    VOID *Interface = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(PciHandles[Index], &gEfiPciIoProtocolGuid, &Interface))) {
      continue;
    }
    EFI_PCI_IO_PROTOCOL *PciIo = (EFI_PCI_IO_PROTOCOL *)Interface;
    UINTN Segment, Bus, Device, Function;
    if (EFI_ERROR(PciIo->GetLocation(PciIo, &Segment, &Bus, &Device, &Function)) ||
        Segment != Bridge->Io->SegmentNumber) {
      continue;
    }
    BOOLEAN Covered = FALSE;
    for (UINTN R = 0; R < Bridge->RangeCount; R++) {
      Covered = Covered || (Bus >= Bridge->Ranges[R][0] && Bus <= Bridge->Ranges[R][1]);
    }
    UINTN Size = Covered ? ReadConfigSpace(Bridge->Io, Bus, Device, Function, Space) : 0;
    if (Size == 0) {
      continue;
    }
    // The rest of the space reads 0 in a machine file: trailing zeros need not be listed.
    while (Size > mMinConfigBytes && Space[Size - 1] == 0) {
      Size--;
    }
    Append(Text, "%a\n        { \"bdf\": \"%02x:%02x.%x\", \"config\": ", Listed == 0 ? "" : ",", (UINT32)Bus,
           (UINT32)Device, (UINT32)Function);
    AppendHex(Text, Space, Size);
    Append(Text, " }");
    Listed++;
  }
}

VOID AppendPci(TEXT_BUFFER *Text) {
  ROOT_BRIDGE Bridges[8];
  UINTN BridgeCount = CollectRootBridges(Bridges, ARRAY_SIZE(Bridges));

  EFI_HANDLE *PciHandles = NULL;
  UINTN PciCount = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, NULL, &PciCount, &PciHandles))) {
    PciCount = 0;
  }
  UINT8 *Space = (UINT8 *)AllocateBootPool(mConfigSpaceSize);
  Append(Text, "  \"pci\": { \"root_bridges\": [");
  for (UINTN B = 0; B < BridgeCount && Space != NULL; B++) {
    const ROOT_BRIDGE *Bridge = &Bridges[B];
    Append(Text, "%a\n    { \"segment\": %u, \"bus_ranges\": [", B == 0 ? "" : ",", (UINT32)Bridge->Io->SegmentNumber);
    for (UINTN R = 0; R < Bridge->RangeCount; R++) {
      Append(Text, "%a[%u, %u]", R == 0 ? "" : ", ", Bridge->Ranges[R][0], Bridge->Ranges[R][1]);
    }
    Append(Text, "],\n      \"functions\": [");
    AppendBridgeFunctions(Text, Bridge, PciHandles, PciCount, Space);
    Append(Text, " ] }");
  }
  Append(Text, " ] }\n");
  if (PciHandles != NULL) {
    gBS->FreePool(PciHandles);
  }
  if (Space != NULL) {
    gBS->FreePool(Space);
  }
}

UINT64 TscPerSecond(VOID) {
  UINT64 Start = ReadTsc();
  gBS->Stall(mCalibrationMicroseconds);
  return (ReadTsc() - Start) * (1000000 / mCalibrationMicroseconds);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FirmwareSupportInitialize(ImageHandle, SystemTable);
  UINT64 Now = ReadTsc();
  EFI_FILE_PROTOCOL *Root = OpenOwnVolume();
  if (Root == NULL) {
    Say("SmbiosDump: cannot open own volume\n");
    return EFI_NOT_FOUND;
  }
  TEXT_BUFFER Text = {(CHAR8 *)AllocateBootPool(mTextCapacity), 0, FALSE};
  if (Text.Data == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  const PROBE_RECORD *Probe = (const PROBE_RECORD *)FindConfigurationTable(&gSmbiosProbeRecordGuid);
  EFI_STATUS Status;
  if (Probe == NULL || Probe->Signature != PROBE_RECORD_SIGNATURE) {
    Append(&Text, "{ \"tsc\": %lu }\n", Now);
    Status = WriteFile(Root, u"mark.json", Text.Data, Text.Length);
    Say("SmbiosDump: mark %r\n", Status);
  } else {
    UINTN TableLength = 0;
    Status = WriteTableDump(Root, &TableLength);
    Say("SmbiosDump: table.bin (%u bytes) %r\n", (UINT32)TableLength, Status);
    Append(&Text, "{\n  \"tsc\": %lu,\n  \"tsc_per_second\": %lu,\n", Now, TscPerSecond());
    Append(&Text, "  \"probes\": [");
    for (UINT32 Slot = 0; Slot < Probe->Instances && Slot < ARRAY_SIZE(Probe->Slots); Slot++) {
      const PROBE_SLOT *Seen = &Probe->Slots[Slot];
      Append(&Text, "%a\n    { \"count\": %u, \"entry_tsc\": %lu, \"exit_tsc\": %lu, \"handles_truncated\": %a,\n",
             Slot == 0 ? "" : ",", Seen->Count, Seen->EntryTsc, Seen->ExitTsc,
             Seen->HandlesTruncated ? "true" : "false");
      Append(&Text, "      \"handles\": [");
      for (UINT32 Index = 0; Index < Seen->HandleCount; Index++) {
        Append(&Text, "%a%u", Index == 0 ? "" : ", ", Seen->Handles[Index]);
      }
      Append(&Text, "] }");
    }
    Append(&Text, " ],\n");
    // Read before this application's own BMC requests.
    const IPMI_KCS_COUNTERS *Kcs = (const IPMI_KCS_COUNTERS *)FindConfigurationTable(&gIpmiKcsCountersGuid);
    if (Kcs != NULL && Kcs->Signature == IPMI_KCS_COUNTERS_SIGNATURE) {
      Append(&Text, "  \"kcs_transactions\": %u,\n", Kcs->Transactions);
    }
    AppendBmcAnswers(&Text);
    AppendPci(&Text);
    Append(&Text, "}\n");
    if (Text.Overflow) {
      Say("SmbiosDump: run.json does not fit\n");
      Status = EFI_BUFFER_TOO_SMALL;
    } else {
      EFI_STATUS WriteStatus = WriteFile(Root, u"run.json", Text.Data, Text.Length);
      Say("SmbiosDump: run.json %r\n", WriteStatus);
      Status = EFI_ERROR(Status) ? Status : WriteStatus;
    }
  }
  Root->Close(Root);
  gBS->FreePool(Text.Data);
  return Status;
}
