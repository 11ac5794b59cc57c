// SPDX-License-Identifier: BSD-2-Clause-Patent
// Inside the inventory: the cache layout and the FRU area helpers shared by
// the chassis and the board readers.
#pragma once

#include "driver/inventory/Inventory.h"

struct FRU_TEXT {
  CHAR8 Text[FRU_FIELD_SIZE];
  UINT8 Length;
};

struct FRU_INVENTORY {
  FRU_TEXT ProductManufacturer;
  FRU_TEXT ProductName;
  FRU_TEXT ProductPartNumber;
  FRU_TEXT ProductVersion;
  FRU_TEXT ProductSerialNumber;
  UINT8 ChassisType;
  FRU_TEXT ChassisSerialNumber;
  FRU_TEXT ChassisCustomInfo;
  UINT8 ModelFlag;
  FRU_TEXT BoardManufacturer[FRU_SYSTEM_BOARD_COUNT];
  FRU_TEXT BoardProductName[FRU_SYSTEM_BOARD_COUNT];
  FRU_TEXT BoardSerialNumber[FRU_SYSTEM_BOARD_COUNT];
  FRU_TEXT BoardPartNumber[FRU_SYSTEM_BOARD_COUNT];
  FRU_TEXT BoardCustomInfo[FRU_SYSTEM_BOARD_COUNT];
};

extern FRU_INVENTORY mFruInventory;

// FRU common header and area framing.
#define FRU_COMMON_HEADER_SIZE 8
#define FRU_HEADER_FORMAT_VERSION 0
#define FRU_HEADER_INTERNAL_USE_OFFSET 1
#define FRU_HEADER_CHASSIS_OFFSET 2
#define FRU_HEADER_BOARD_OFFSET 3
#define FRU_HEADER_PRODUCT_OFFSET 4
#define FRU_AREA_UNIT 8
#define FRU_TYPE_LENGTH_MASK 0x3F

// A walk over the fields of an area held in Buffer[0 .. Limit).
struct FRU_FIELD_WALK {
  const UINT8 *Buffer;
  UINTN Limit;     // bytes read
  UINTN Position;  // next type/length byte; may pass Limit once a field ran past the bytes read
};

// Takes one field into Slot: its data bytes, then a NUL; the length is
// FruStrLen of the slot. A field that runs past the bytes read is cut there,
// and every field after it is empty.
VOID FruTakeField(FRU_FIELD_WALK *Walk, FRU_TEXT *Slot);
// Steps over one field.
VOID FruSkipField(FRU_FIELD_WALK *Walk);

// Reads Count bytes of a FRU from Offset on, in as many ReadFru calls of at
// most 255 bytes as it takes.
EFI_STATUS FruReadBytes(IPMI_PROTOCOL *Ipmi, UINT8 Device, UINTN Offset, UINT8 *Buffer, UINTN Count);
