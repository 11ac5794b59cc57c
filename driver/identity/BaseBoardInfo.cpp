// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 2: one per system board whose FRU board area was read.
#include "driver/identity/Branding.h"
#include "driver/identity/Identity.h"
#include "driver/inventory/Inventory.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"
#include "driver/record/Record.h"

namespace {

constexpr const CHAR8 mBlankField[] = "                      ";  // 22 blanks
static_assert(sizeof(mBlankField) == 23);

constexpr UINT8 mFeatureHostingBoard = 1U << 0;
constexpr UINT8 mFeatureReplaceable = 1U << 3;
constexpr UINT8 mBoardTypeMotherboard = 0x0A;
constexpr UINT8 mBoardTypeUnknown = 0x02;

// Manufacturer, product name, version, serial number, asset tag, location.
constexpr UINTN mType2BufferSize =
    SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE2), FRU_FIELD_SIZE, FRU_FIELD_SIZE, FRU_FIELD_SIZE, FRU_FIELD_SIZE,
                           sizeof(mBlankField), sizeof(mBlankField));
static_assert(sizeof(BRANDING_OEM_NAME) <= FRU_FIELD_SIZE);

}  // namespace

EFI_STATUS InstallBaseBoardInfoType2(const EFI_SMBIOS_PROTOCOL *Smbios, UINT8 SbNo, EFI_SMBIOS_HANDLE ChassisHandle) {
  // The log text is part of the interface, spelling and all.
  DebugPrint(DEBUG_INFO, "Base Board Infomation\n");
  UINT8 Buffer[mType2BufferSize];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_BASEBOARD_INFORMATION, sizeof(SMBIOS_TABLE_TYPE2));
  SMBIOS_TABLE_TYPE2 *Record = (SMBIOS_TABLE_TYPE2 *)Buffer;
  Record->FeatureFlag = mFeatureHostingBoard | mFeatureReplaceable;
  Record->ChassisHandle = ChassisHandle;
  Record->BoardType = mBoardTypeMotherboard;
  Record->NumberOfContainedObjectHandles = 0;
  Record->ContainedObjectHandles[0] = 0;

  UINT32 Mask = PcdGet32(PCD_TOKEN_MSB_POSITION_MASK);
  if (Mask != 0 && IsMsb(SbNo, Mask, PcdGet32(PCD_TOKEN_MEMORY_SOCKET_LIST))) {
    Record->FeatureFlag &= (UINT8)~mFeatureHostingBoard;
    Record->BoardType = mBoardTypeUnknown;
    DebugPrint(DEBUG_INFO, "MSB: %a: Change SB%d SMBIOS Type2 FeatureFlag and BoardType(=0x%x) \n",
               "InstallBaseBoardInfoType2", SbNo, (UINT32)Record->BoardType);
  }

  if (IsOemModel()) {
    Record->Manufacturer = SmbiosRecordAddString(&Writer, BRANDING_OEM_NAME);
  } else {
    Record->Manufacturer = AddInventoryTextOrNotAvailable(&Writer, GetBoardManufacturerField(SbNo));
  }
  Record->ProductName = AddInventoryTextOrNotAvailable(&Writer, GetBoardProductNameField(SbNo));
  const INVENTORY_TEXT CustomInfo = GetBoardCustomInfoField(SbNo);
  if (CustomInfo.Length != 0) {
    Record->Version = AddInventoryText(&Writer, CustomInfo);
  } else {
    Record->Version = AddInventoryTextOrNotAvailable(&Writer, GetBoardPartNumberField(SbNo));
  }
  Record->SerialNumber = AddInventoryTextOrNotAvailable(&Writer, GetBoardSerialNumberField(SbNo));
  Record->AssetTag = SmbiosRecordAddString(&Writer, mBlankField);
  Record->LocationInChassis = SmbiosRecordAddString(&Writer, mBlankField);

  EFI_SMBIOS_HANDLE Handle;
  return SmbiosRecordAdd(Smbios, &Writer, &Handle);
}
