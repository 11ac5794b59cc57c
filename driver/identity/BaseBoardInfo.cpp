// Type 2: one per system board whose FRU board area was read.
#include "driver/record/Record.h"
#include "driver/identity/Identity.h"
#include "driver/inventory/Inventory.h"
#include "driver/platform/Library.h"
#include "driver/platform/Pcd.h"

namespace {

constexpr const CHAR8 mOemManufacturer[] = "Tarvo Systems, Inc.";
constexpr const CHAR8 mBlankField[] = "                      ";  // 22 blanks
static_assert(sizeof(mBlankField) == 23);

constexpr UINT8 mFeatureHostingBoard = 1U << 0;
constexpr UINT8 mFeatureReplaceable = 1U << 3;
constexpr UINT8 mBoardTypeMotherboard = 0x0A;
constexpr UINT8 mBoardTypeUnknown = 0x02;

constexpr UINTN mType2BufferSize = sizeof(SMBIOS_TABLE_TYPE2) + 4 * FRU_FIELD_SIZE + 2 * sizeof(mBlankField) + 1;
static_assert(sizeof(mOemManufacturer) <= FRU_FIELD_SIZE);

}  // namespace

EFI_STATUS InstallBaseBoardInfoType2(const EFI_SMBIOS_PROTOCOL *Smbios, UINT8 SbNo, EFI_SMBIOS_HANDLE ChassisHandle) {
  DebugPrint(DEBUG_INFO, "Base Board Infomation\n");
  UINT8 Buffer[mType2BufferSize];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), 2, sizeof(SMBIOS_TABLE_TYPE2));
  SMBIOS_TABLE_TYPE2 *Record = (SMBIOS_TABLE_TYPE2 *)Buffer;
  Record->Manufacturer = 1;
  Record->ProductName = 2;
  Record->Version = 3;
  Record->SerialNumber = 4;
  Record->AssetTag = 5;
  Record->FeatureFlag = mFeatureHostingBoard | mFeatureReplaceable;
  Record->LocationInChassis = 6;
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
    SmbiosRecordAddString(&Writer, mOemManufacturer);
  } else {
    SmbiosRecordAddTextOrNotAvailable(&Writer, GetBoardManufacturer(SbNo), GetBoardManufacturerLength(SbNo));
  }
  SmbiosRecordAddTextOrNotAvailable(&Writer, GetBoardProductName(SbNo), GetBoardProductNameLength(SbNo));
  if (GetBoardCustomInfoLength(SbNo) != 0) {
    SmbiosRecordAddText(&Writer, GetBoardCustomInfo(SbNo), GetBoardCustomInfoLength(SbNo));
  } else {
    SmbiosRecordAddTextOrNotAvailable(&Writer, GetBoardPartNumber(SbNo), GetBoardPartNumberLength(SbNo));
  }
  SmbiosRecordAddTextOrNotAvailable(&Writer, GetBoardSerialNumber(SbNo), GetBoardSerialNumberLength(SbNo));
  SmbiosRecordAddString(&Writer, mBlankField);
  SmbiosRecordAddString(&Writer, mBlankField);

  EFI_SMBIOS_HANDLE Handle;
  return SmbiosRecordAdd(Smbios, &Writer, &Handle);
}
