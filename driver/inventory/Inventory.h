// SPDX-License-Identifier: BSD-2-Clause-Patent
// FRU inventory read from the management controller: the product, chassis
// and internal-use areas of FRU device 2, the board area of each system
// board (devices 0xD0 + SbNo), and the cache the identity builders read them
// from, only through the accessors below.
#pragma once

#include "driver/platform/Board.h"
#include "driver/platform/Ipmi.h"
#include "driver/platform/Uefi.h"

#define FRU_FIELD_SIZE 64                          // a FRU field holds at most 63 data bytes, then the NUL
#define FRU_SYSTEM_BOARD_COUNT SYSTEM_BOARD_COUNT  // one board area per system board
#define FRU_DEVICE_ID_CHASSIS 2
#define FRU_DEVICE_ID_SYSTEM_BOARD_BASE 0xD0
#define FRU_CHASSIS_TYPE_UNKNOWN 0x02

// Reads FRU device 2 into the product and chassis fields and the model flag.
// A failing step ends the reading; what was cached before it stays.
EFI_STATUS FRUInitializeChassis(IPMI_PROTOCOL *Ipmi);
// Reads the board area of system board SbNo (0 to 3). Success is what makes
// a board present.
EFI_STATUS FRUInitializeBoard(IPMI_PROTOCOL *Ipmi, UINT8 SbNo);

// Characters before the first NUL, counted in 8 bits: stops at 255.
UINT8 FruStrLen(const CHAR8 *String);

// One inventory text: a NUL-terminated, read-only slot and its cached length
// (0: empty), given together so that a text never meets another's length.
struct INVENTORY_TEXT {
  const CHAR8 *Text;
  UINT8 Length;
};

// One accessor per field, the form the builders use.
INVENTORY_TEXT GetProductManufacturerField(VOID);
INVENTORY_TEXT GetProductNameField(VOID);
INVENTORY_TEXT GetProductPartNumberField(VOID);
INVENTORY_TEXT GetProductVersionField(VOID);
INVENTORY_TEXT GetProductSerialNumberField(VOID);
INVENTORY_TEXT GetChassisSerialNumberField(VOID);
INVENTORY_TEXT GetChassisCustomInfoField(VOID);
UINT8 GetChassisType(VOID);
UINT8 GetModelFlag(VOID);
// Board fields answer for board SbNo; a number past the last board answers
// as an empty board.
INVENTORY_TEXT GetBoardManufacturerField(UINT8 SbNo);
INVENTORY_TEXT GetBoardProductNameField(UINT8 SbNo);
INVENTORY_TEXT GetBoardSerialNumberField(UINT8 SbNo);
INVENTORY_TEXT GetBoardPartNumberField(UINT8 SbNo);
INVENTORY_TEXT GetBoardCustomInfoField(UINT8 SbNo);

// The same fields as text and length twins, the inventory's named interface.
const CHAR8 *GetProductManufacturer(VOID);
UINT8 GetProductManufacturerLength(VOID);
const CHAR8 *GetProductName(VOID);
UINT8 GetProductNameLength(VOID);
const CHAR8 *GetProductPartNumber(VOID);
UINT8 GetProductPartNumberLength(VOID);
const CHAR8 *GetProductVersion(VOID);
UINT8 GetProductVersionLength(VOID);
const CHAR8 *GetProductSerialNumber(VOID);
UINT8 GetProductSerialNumberLength(VOID);
const CHAR8 *GetChassisSerialNumber(VOID);
UINT8 GetChassisSerialNumberLength(VOID);
const CHAR8 *GetChassisCustomInfo(VOID);
UINT8 GetChassisCustomInfoLength(VOID);
const CHAR8 *GetBoardManufacturer(UINT8 SbNo);
UINT8 GetBoardManufacturerLength(UINT8 SbNo);
const CHAR8 *GetBoardProductName(UINT8 SbNo);
UINT8 GetBoardProductNameLength(UINT8 SbNo);
const CHAR8 *GetBoardSerialNumber(UINT8 SbNo);
UINT8 GetBoardSerialNumberLength(UINT8 SbNo);
const CHAR8 *GetBoardPartNumber(UINT8 SbNo);
UINT8 GetBoardPartNumberLength(UINT8 SbNo);
const CHAR8 *GetBoardCustomInfo(UINT8 SbNo);
UINT8 GetBoardCustomInfoLength(UINT8 SbNo);
