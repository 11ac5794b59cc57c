// SPDX-License-Identifier: BSD-2-Clause-Patent
// FRU devices 0xD0 to 0xD3: the board area of each system board.
#include "driver/inventory/FruArea.h"
#include "driver/platform/Library.h"

namespace {

constexpr UINTN FRU_BOARD_AREA_MAX = 200;
constexpr UINTN FRU_BOARD_WORK_SIZE = 200;
constexpr UINTN FRU_BOARD_DATA_START = 6;  // after version, length, language and manufacturing date

}  // namespace

EFI_STATUS FRUInitializeBoard(IPMI_PROTOCOL *Ipmi, UINT8 SbNo) {
  if (Ipmi == NULL || SbNo >= FRU_SYSTEM_BOARD_COUNT) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Device = (UINT8)(FRU_DEVICE_ID_SYSTEM_BOARD_BASE + SbNo);
  UINT8 Header[FRU_COMMON_HEADER_SIZE];
  EFI_STATUS Status = FruReadBytes(Ipmi, Device, 0, Header, sizeof(Header));
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_INFO, "FRU (Board Info= %d): Can't read Common Header.\n", SbNo);
    return Status;
  }
  if ((Header[FRU_HEADER_FORMAT_VERSION] & 0x0F) == 0) {
    DebugPrint(DEBUG_INFO, "FRU (Board Info= %d): Common Header Format Version is 0.\n", SbNo);
    return EFI_UNSUPPORTED;
  }
  // Offset 0: the FRU has no board area. Read as an area, it would be the
  // common header, so the board counts as absent.
  if (Header[FRU_HEADER_BOARD_OFFSET] == 0) {
    DebugPrint(DEBUG_INFO, "FRU (Board Info= %d): Board Info Area is not present.\n", SbNo);
    return EFI_NOT_FOUND;
  }

  UINTN Offset = (UINTN)Header[FRU_HEADER_BOARD_OFFSET] * FRU_AREA_UNIT;
  UINT8 Leading[2];
  Status = FruReadBytes(Ipmi, Device, Offset, Leading, sizeof(Leading));
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_INFO, "FRU (Board Info= %d): Can't read Board Info Area.\n", SbNo);
    return Status;
  }
  UINTN Length = (UINTN)Leading[1] * FRU_AREA_UNIT;
  if (Length == 0 || Length > FRU_BOARD_AREA_MAX) {
    DebugPrint(DEBUG_INFO, "FRU (Board Info= %d) may be broken. BoardAreaLength= 0x%x\n", SbNo, (UINT32)Length);
    return EFI_VOLUME_CORRUPTED;
  }
  UINT8 Work[FRU_BOARD_WORK_SIZE];
  UINTN Count = Length - FRU_BOARD_DATA_START;
  Status = FruReadBytes(Ipmi, Device, Offset + FRU_BOARD_DATA_START, Work, Count);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_INFO, "FRU (Board Info= %d): Can't read Board Info Area.\n", SbNo);
    return Status;
  }

  FRU_FIELD_WALK Walk = {Work, Count, 0};
  FruTakeField(&Walk, &mFruInventory.BoardManufacturer[SbNo]);
  FruTakeField(&Walk, &mFruInventory.BoardProductName[SbNo]);
  FruTakeField(&Walk, &mFruInventory.BoardSerialNumber[SbNo]);
  FruTakeField(&Walk, &mFruInventory.BoardPartNumber[SbNo]);
  FruSkipField(&Walk);  // FRU File ID
  FruTakeField(&Walk, &mFruInventory.BoardCustomInfo[SbNo]);
  return EFI_SUCCESS;
}
