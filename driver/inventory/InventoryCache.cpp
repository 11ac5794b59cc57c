// SPDX-License-Identifier: BSD-2-Clause-Patent
// The inventory cache and its accessors. Filled once per boot by the FRU
// readers; empty texts, chassis type Unknown and model flag 0 until then.
#include "driver/inventory/FruArea.h"
#include "driver/platform/Library.h"

DRIVER_STATE FRU_INVENTORY mFruInventory = {
    .ProductManufacturer = {},
    .ProductName = {},
    .ProductPartNumber = {},
    .ProductVersion = {},
    .ProductSerialNumber = {},
    .ChassisType = FRU_CHASSIS_TYPE_UNKNOWN,
    .ChassisSerialNumber = {},
    .ChassisCustomInfo = {},
    .ModelFlag = 0,
    .BoardManufacturer = {},
    .BoardProductName = {},
    .BoardSerialNumber = {},
    .BoardPartNumber = {},
    .BoardCustomInfo = {},
};

namespace {

constexpr CHAR8 mEmptyText[1] = {'\0'};

const FRU_TEXT *BoardSlot(const FRU_TEXT (&Slots)[FRU_SYSTEM_BOARD_COUNT], UINT8 SbNo) {
  return SbNo < FRU_SYSTEM_BOARD_COUNT ? &Slots[SbNo] : NULL;
}

INVENTORY_TEXT FieldOf(const FRU_TEXT *Slot) {
  return Slot != NULL ? INVENTORY_TEXT{Slot->Text, Slot->Length} : INVENTORY_TEXT{mEmptyText, 0};
}

}  // namespace

UINT8 FruStrLen(const CHAR8 *String) {
  if (String == NULL) {
    return 0;
  }
  UINT8 Length = 0;
  while (Length < 0xFF && String[Length] != '\0') {
    Length++;
  }
  return Length;
}

VOID FruTakeField(FRU_FIELD_WALK *Walk, FRU_TEXT *Slot) {
  UINTN Copied = 0;
  if (Walk->Position < Walk->Limit) {
    UINTN Count = Walk->Buffer[Walk->Position] & FRU_TYPE_LENGTH_MASK;
    Walk->Position++;
    UINTN Available = Walk->Limit - Walk->Position;
    Copied = Count < Available ? Count : Available;
    CopyMem(Slot->Text, Walk->Buffer + Walk->Position, Copied);
    Walk->Position += Count;
  }
  ZeroMem(Slot->Text + Copied, sizeof(Slot->Text) - Copied);
  Slot->Length = FruStrLen(Slot->Text);
}

VOID FruSkipField(FRU_FIELD_WALK *Walk) {
  if (Walk->Position < Walk->Limit) {
    UINTN Count = Walk->Buffer[Walk->Position] & FRU_TYPE_LENGTH_MASK;
    Walk->Position += 1 + Count;
  }
}

EFI_STATUS FruReadBytes(IPMI_PROTOCOL *Ipmi, UINT8 Device, UINTN Offset, UINT8 *Buffer, UINTN Count) {
  while (Count > 0) {
    UINT8 Chunk = Count > 0xFF ? 0xFF : (UINT8)Count;
    if (Offset > 0xFFFF) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_STATUS Status = Ipmi->ReadFru(Ipmi, Device, (UINT16)Offset, Buffer, Chunk);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Offset += Chunk;
    Buffer += Chunk;
    Count -= Chunk;
  }
  return EFI_SUCCESS;
}

INVENTORY_TEXT GetProductManufacturerField(VOID) { return FieldOf(&mFruInventory.ProductManufacturer); }
INVENTORY_TEXT GetProductNameField(VOID) { return FieldOf(&mFruInventory.ProductName); }
INVENTORY_TEXT GetProductPartNumberField(VOID) { return FieldOf(&mFruInventory.ProductPartNumber); }
INVENTORY_TEXT GetProductVersionField(VOID) { return FieldOf(&mFruInventory.ProductVersion); }
INVENTORY_TEXT GetProductSerialNumberField(VOID) { return FieldOf(&mFruInventory.ProductSerialNumber); }
INVENTORY_TEXT GetChassisSerialNumberField(VOID) { return FieldOf(&mFruInventory.ChassisSerialNumber); }
INVENTORY_TEXT GetChassisCustomInfoField(VOID) { return FieldOf(&mFruInventory.ChassisCustomInfo); }
UINT8 GetChassisType(VOID) { return mFruInventory.ChassisType; }
UINT8 GetModelFlag(VOID) { return mFruInventory.ModelFlag; }
INVENTORY_TEXT GetBoardManufacturerField(UINT8 SbNo) {
  return FieldOf(BoardSlot(mFruInventory.BoardManufacturer, SbNo));
}
INVENTORY_TEXT GetBoardProductNameField(UINT8 SbNo) { return FieldOf(BoardSlot(mFruInventory.BoardProductName, SbNo)); }
INVENTORY_TEXT GetBoardSerialNumberField(UINT8 SbNo) {
  return FieldOf(BoardSlot(mFruInventory.BoardSerialNumber, SbNo));
}
INVENTORY_TEXT GetBoardPartNumberField(UINT8 SbNo) { return FieldOf(BoardSlot(mFruInventory.BoardPartNumber, SbNo)); }
INVENTORY_TEXT GetBoardCustomInfoField(UINT8 SbNo) { return FieldOf(BoardSlot(mFruInventory.BoardCustomInfo, SbNo)); }

// The text and length twins of a field, each read from its one value.
#define INVENTORY_TWINS(FIELD)                                       \
  const CHAR8 *Get##FIELD(VOID) { return Get##FIELD##Field().Text; } \
  UINT8 Get##FIELD##Length(VOID) { return Get##FIELD##Field().Length; }
#define BOARD_INVENTORY_TWINS(FIELD)                                           \
  const CHAR8 *Get##FIELD(UINT8 SbNo) { return Get##FIELD##Field(SbNo).Text; } \
  UINT8 Get##FIELD##Length(UINT8 SbNo) { return Get##FIELD##Field(SbNo).Length; }

INVENTORY_TWINS(ProductManufacturer)
INVENTORY_TWINS(ProductName)
INVENTORY_TWINS(ProductPartNumber)
INVENTORY_TWINS(ProductVersion)
INVENTORY_TWINS(ProductSerialNumber)
INVENTORY_TWINS(ChassisSerialNumber)
INVENTORY_TWINS(ChassisCustomInfo)
BOARD_INVENTORY_TWINS(BoardManufacturer)
BOARD_INVENTORY_TWINS(BoardProductName)
BOARD_INVENTORY_TWINS(BoardSerialNumber)
BOARD_INVENTORY_TWINS(BoardPartNumber)
BOARD_INVENTORY_TWINS(BoardCustomInfo)
