// SPDX-License-Identifier: BSD-2-Clause-Patent
// EFI_SMBIOS_PROTOCOL (the PI interfaces, DXE volume) and the SMBIOS structure header.
#pragma once

#include "driver/platform/Uefi.h"

typedef UINT16 EFI_SMBIOS_HANDLE;
typedef UINT8 EFI_SMBIOS_TYPE;
typedef UINTN EFI_SMBIOS_STRING_NUMBER;

#define SMBIOS_HANDLE_PI_RESERVED ((EFI_SMBIOS_HANDLE)0xFFFE)

// The structure types the driver adds.
#define SMBIOS_TYPE_BIOS_INFORMATION ((EFI_SMBIOS_TYPE)0)
#define SMBIOS_TYPE_SYSTEM_INFORMATION ((EFI_SMBIOS_TYPE)1)
#define SMBIOS_TYPE_BASEBOARD_INFORMATION ((EFI_SMBIOS_TYPE)2)
#define SMBIOS_TYPE_SYSTEM_ENCLOSURE ((EFI_SMBIOS_TYPE)3)
#define SMBIOS_TYPE_PORT_CONNECTOR_INFORMATION ((EFI_SMBIOS_TYPE)8)
#define SMBIOS_TYPE_SYSTEM_SLOTS ((EFI_SMBIOS_TYPE)9)
#define SMBIOS_TYPE_ONBOARD_DEVICE_INFORMATION ((EFI_SMBIOS_TYPE)10)
#define SMBIOS_TYPE_PHYSICAL_MEMORY_ARRAY ((EFI_SMBIOS_TYPE)16)
#define SMBIOS_TYPE_MEMORY_DEVICE ((EFI_SMBIOS_TYPE)17)
#define SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS ((EFI_SMBIOS_TYPE)19)
#define SMBIOS_TYPE_MEMORY_DEVICE_MAPPED_ADDRESS ((EFI_SMBIOS_TYPE)20)
#define SMBIOS_TYPE_SYSTEM_BOOT_INFORMATION ((EFI_SMBIOS_TYPE)32)
#define SMBIOS_TYPE_IPMI_DEVICE_INFORMATION ((EFI_SMBIOS_TYPE)38)
#define SMBIOS_TYPE_ONBOARD_DEVICES_EXTENDED_INFORMATION ((EFI_SMBIOS_TYPE)41)

#pragma pack(push, 1)
struct EFI_SMBIOS_TABLE_HEADER {
  EFI_SMBIOS_TYPE Type;
  UINT8 Length;
  EFI_SMBIOS_HANDLE Handle;
};
#pragma pack(pop)
static_assert(sizeof(EFI_SMBIOS_TABLE_HEADER) == 4);
static_assert(offsetof(EFI_SMBIOS_TABLE_HEADER, Handle) == 2);

typedef EFI_SMBIOS_TABLE_HEADER SMBIOS_STRUCTURE;

struct EFI_SMBIOS_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_ADD)(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle,
                                           EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TABLE_HEADER *Record);
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_UPDATE_STRING)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                                     EFI_SMBIOS_STRING_NUMBER *StringNumber, CHAR8 *String);
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_REMOVE)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle);
typedef EFI_STATUS(EFIAPI *EFI_SMBIOS_GET_NEXT)(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                                EFI_SMBIOS_TYPE *Type, EFI_SMBIOS_TABLE_HEADER **Record,
                                                EFI_HANDLE *ProducerHandle);

struct EFI_SMBIOS_PROTOCOL {
  EFI_SMBIOS_ADD Add;
  EFI_SMBIOS_UPDATE_STRING UpdateString;
  EFI_SMBIOS_REMOVE Remove;
  EFI_SMBIOS_GET_NEXT GetNext;
  UINT8 MajorVersion;
  UINT8 MinorVersion;
};
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, Add) == 0);
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, UpdateString) == 8);
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, Remove) == 16);
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, GetNext) == 24);
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, MajorVersion) == 32);
static_assert(offsetof(EFI_SMBIOS_PROTOCOL, MinorVersion) == 33);
static_assert(sizeof(EFI_SMBIOS_PROTOCOL) == 40);
