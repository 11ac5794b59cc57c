// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform IPMI protocol: a table of operations on the baseboard
// management controller. Only five entries are called; the rest are kept as
// pointer-sized slots so the called ones sit at their places in the table.
#pragma once

#include "driver/platform/Uefi.h"

struct IPMI_PROTOCOL;

typedef EFI_STATUS(EFIAPI *IPMI_SEND_COMMAND)(IPMI_PROTOCOL *This, UINT8 *Request, UINT32 RequestLength,
                                              UINTN Reserved1, UINTN Reserved2, UINT8 *Response, UINT32 *ResponseLength,
                                              UINTN Reserved3, UINT64 *Reserved4);
typedef EFI_STATUS(EFIAPI *IPMI_READ_BMC_STORAGE)(IPMI_PROTOCOL *This, UINT8 Device, UINT16 Offset, UINT8 *Buffer,
                                                  UINT8 *Count);
typedef EFI_STATUS(EFIAPI *IPMI_READ_FRU)(IPMI_PROTOCOL *This, UINT8 FruDeviceId, UINT16 Offset, UINT8 *Buffer,
                                          UINT8 Count);
typedef EFI_STATUS(EFIAPI *IPMI_READ_ASSET_TAG)(IPMI_PROTOCOL *This, UINT8 Offset, UINT8 *Count, UINT8 *Buffer,
                                                UINT8 *Total);
typedef EFI_STATUS(EFIAPI *IPMI_WRITE_SYSTEM_GUID)(IPMI_PROTOCOL *This, UINT8 *Guid, UINT8 *CompletionCode);

#define IPMI_PROTOCOL_ENTRIES 56

struct IPMI_PROTOCOL {
  VOID *Entry0;
  IPMI_SEND_COMMAND SendCommand;  // 1
  VOID *Entry2To3[2];
  IPMI_READ_BMC_STORAGE ReadBmcStorage;  // 4
  IPMI_READ_FRU ReadFru;                 // 5
  VOID *Entry6To48[43];
  IPMI_READ_ASSET_TAG ReadAssetTag;  // 49
  VOID *Entry50To53[4];
  IPMI_WRITE_SYSTEM_GUID WriteSystemGuid;  // 54
  VOID *Entry55;
};
static_assert(offsetof(IPMI_PROTOCOL, SendCommand) == 1 * sizeof(VOID *));
static_assert(offsetof(IPMI_PROTOCOL, ReadBmcStorage) == 4 * sizeof(VOID *));
static_assert(offsetof(IPMI_PROTOCOL, ReadFru) == 5 * sizeof(VOID *));
static_assert(offsetof(IPMI_PROTOCOL, ReadAssetTag) == 49 * sizeof(VOID *));
static_assert(offsetof(IPMI_PROTOCOL, WriteSystemGuid) == 54 * sizeof(VOID *));
static_assert(sizeof(IPMI_PROTOCOL) == IPMI_PROTOCOL_ENTRIES * sizeof(VOID *));

// KCS message framing: byte 0 network function << 2 | LUN, byte 1 command;
// a response carries the completion code at byte 2 and data from byte 3.
#define IPMI_NETFN_APP 0x06
#define IPMI_APP_GET_DEVICE_ID 0x01
#define IPMI_NETFN_LUN(NetFn, Lun) ((UINT8)(((NetFn) << 2) | ((Lun)&3)))
#define IPMI_COMPLETION_CODE_NORMAL 0x00
#define IPMI_COMPLETION_CODE_INVALID_COMMAND 0xC1
#define IPMI_COMPLETION_CODE_REQUEST_LENGTH_INVALID 0xC7
#define IPMI_COMPLETION_CODE_REQUEST_TOO_LONG 0xC8
#define IPMI_COMPLETION_CODE_PARAMETER_OUT_OF_RANGE 0xC9
#define IPMI_COMPLETION_CODE_CANNOT_RETURN_COUNT 0xCA
#define IPMI_COMPLETION_CODE_NOT_PRESENT 0xCB
#define IPMI_COMPLETION_CODE_UNSPECIFIED 0xFF

// The messages behind the protocol's operations, as the platform's KCS
// transport sends them.
#define IPMI_NETFN_STORAGE 0x0A
#define IPMI_STORAGE_GET_FRU_AREA_INFO 0x10
#define IPMI_STORAGE_READ_FRU_DATA 0x11
#define IPMI_NETFN_GROUP 0x2C
#define IPMI_DCMI_GROUP_ID 0xDC
#define IPMI_DCMI_GET_ASSET_TAG 0x06
#define IPMI_NETFN_OEM_GROUP 0x2E

// The platform's OEM commands: network function 0x2E, then the BMC maker's
// IANA enterprise number (three bytes, least significant first, the build's
// SMBIOS_BMC_IANA).
#define IPMI_OEM_UUID_BYTE 0xFC           // one byte for the UUID's clock sequence
#define IPMI_OEM_UUID_BYTE_SELECTOR 0x7A  // its request's last byte
#define IPMI_OEM_UUID_BYTE_RESPONSE_SIZE 7
#define IPMI_OEM_UUID_BYTE_VALUE 6     // the byte's place in the response
#define IPMI_OEM_SET_SYSTEM_GUID 0xFD  // the 16 GUID bytes follow the IANA number

// Where the BMC keeps the UUID node: storage device 0 at 0x2330, six bytes.
#define IPMI_UUID_NODE_DEVICE 0
#define IPMI_UUID_NODE_OFFSET 0x2330
#define IPMI_UUID_NODE_SIZE 6
