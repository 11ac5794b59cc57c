// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 1: the FRU product texts and the system UUID, composed from a
// template, the node the BMC keeps and an optional OEM byte, and handed back
// to the BMC least significant byte first.
#include "driver/identity/Branding.h"
#include "driver/identity/Identity.h"
#include "driver/inventory/Inventory.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"
#include "driver/record/Record.h"

#ifndef SMBIOS_BMC_IANA
#error "SMBIOS_BMC_IANA must be set by the build"
#endif

namespace {

// 9AB0C000-F668-11DE-8000-000000000000 in SMBIOS byte order.
constexpr UINT8 mUuidTemplate[16] = {0x00, 0xC0, 0xB0, 0x9A, 0x68, 0xF6, 0xDE, 0x11,
                                     0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr UINTN mUuidClockSeqByte = 8;
constexpr UINTN mUuidNodeByte = 10;
constexpr UINT8 mUuidNodeSize = IPMI_UUID_NODE_SIZE;

constexpr UINT32 mBmcIana = SMBIOS_BMC_IANA;
static_assert(mBmcIana <= 0xFFFFFF, "SMBIOS_BMC_IANA is a 24-bit enterprise number");

constexpr const CHAR8 mFamily[] = "SERVER";
constexpr UINT8 mWakeUpPowerSwitch = 0x06;

// Manufacturer, product name, version, serial number, SKU number, family.
constexpr UINTN mType1BufferSize = SmbiosRecordBufferSize(
    sizeof(SMBIOS_TABLE_TYPE1), SmbiosLongerString(sizeof(BRANDING_OEM_NAME), sizeof(BRANDING_MAKER_NAME)),
    FRU_FIELD_SIZE, FRU_FIELD_SIZE, FRU_FIELD_SIZE, FRU_FIELD_SIZE, sizeof(mFamily));

}  // namespace

EFI_STATUS GetUuidNode(IPMI_PROTOCOL *Ipmi, UINT8 *Node) {
  UINT8 Count = mUuidNodeSize;
  EFI_STATUS Status = Ipmi->ReadBmcStorage(Ipmi, IPMI_UUID_NODE_DEVICE, IPMI_UUID_NODE_OFFSET, Node, &Count);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return Count == mUuidNodeSize ? Status : EFI_ABORTED;
}

EFI_STATUS GetUuidOemByte(IPMI_PROTOCOL *Ipmi, UINT8 *Value) {
  UINT8 Request[6] = {IPMI_NETFN_LUN(IPMI_NETFN_OEM_GROUP, 0),
                      IPMI_OEM_UUID_BYTE,
                      (UINT8)(mBmcIana & 0xFF),
                      (UINT8)((mBmcIana >> 8) & 0xFF),
                      (UINT8)((mBmcIana >> 16) & 0xFF),
                      IPMI_OEM_UUID_BYTE_SELECTOR};
  UINT8 Response[IPMI_OEM_UUID_BYTE_RESPONSE_SIZE];
  EFI_STATUS Status = SendBmcRequest(Ipmi, Request, sizeof(Request), Response, sizeof(Response));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Value = Response[IPMI_OEM_UUID_BYTE_VALUE];
  return Status;
}

EFI_STATUS SetSystemGuid(IPMI_PROTOCOL *Ipmi, const UINT8 *Uuid) {
  UINT8 LsByteFirstGuid[16];
  for (UINTN Index = 0; Index < sizeof(LsByteFirstGuid); Index++) {
    LsByteFirstGuid[Index] = Uuid[sizeof(LsByteFirstGuid) - 1 - Index];
  }
  // The copy's first eight bytes as a number: the clock sequence and the
  // node, the part of the UUID this platform varies ("XX00N0N1N2N3N4N5").
  UINT64 Varying = 0;
  CopyMem(&Varying, LsByteFirstGuid, sizeof(Varying));
  DebugPrint(DEBUG_INFO, "For SetSystemGuid, UUID = %lx\n", Varying);
  for (UINTN Index = 0; Index < sizeof(LsByteFirstGuid); Index++) {
    DebugPrint(DEBUG_INFO, "For SetSystemGuid, LsByteFirstGuid[%02d] = %02x\n", (INT32)Index,
               (UINT32)LsByteFirstGuid[Index]);
  }
  UINT8 CompletionCode = 0;
  Ipmi->WriteSystemGuid(Ipmi, LsByteFirstGuid, &CompletionCode);
  if (CompletionCode != 0) {
    DebugPrint(DEBUG_ERROR, "SetSystemGuid Failed. Code=%x\n", (UINT32)CompletionCode);
  }
  return EFI_SUCCESS;
}

EFI_STATUS InstallSystemInfoType1(const EFI_SMBIOS_PROTOCOL *Smbios, IPMI_PROTOCOL *Ipmi) {
  // The log text is part of the interface, spelling and all.
  DebugPrint(DEBUG_INFO, "System Infomation\n");
  if (Ipmi == NULL) {
    return EFI_ABORTED;
  }
  UINT8 Buffer[mType1BufferSize];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_SYSTEM_INFORMATION, sizeof(SMBIOS_TABLE_TYPE1));
  SMBIOS_TABLE_TYPE1 *Record = (SMBIOS_TABLE_TYPE1 *)Buffer;
  CopyMem(Record->Uuid, mUuidTemplate, sizeof(Record->Uuid));

  if (EFI_ERROR(GetUuidNode(Ipmi, &Record->Uuid[mUuidNodeByte]))) {
    return EFI_ABORTED;
  }
  if (PcdGetBool(PCD_TOKEN_OEM_UUID_BYTE)) {
    UINT8 OemByte = 0;
    if (EFI_ERROR(GetUuidOemByte(Ipmi, &OemByte))) {
      return EFI_ABORTED;
    }
    Record->Uuid[mUuidClockSeqByte] |= OemByte;
  }
  SetSystemGuid(Ipmi, Record->Uuid);

  DebugPrint(DEBUG_INFO, "System Infomation\n");
  Record->WakeUpType = mWakeUpPowerSwitch;

  Record->Manufacturer = SmbiosRecordAddString(&Writer, IsOemModel() ? BRANDING_OEM_NAME : BRANDING_MAKER_NAME);
  Record->ProductName = AddInventoryTextOrNotAvailable(&Writer, GetProductNameField());
  Record->Version = AddInventoryTextOrNotAvailable(&Writer, GetProductVersionField());
  Record->SerialNumber = AddInventoryTextOrNotAvailable(&Writer, GetProductSerialNumberField());
  Record->SKUNumber = AddInventoryTextOrNotAvailable(&Writer, GetProductPartNumberField());
  Record->Family = SmbiosRecordAddString(&Writer, mFamily);

  EFI_SMBIOS_HANDLE Handle;
  return SmbiosRecordAdd(Smbios, &Writer, &Handle);
}
