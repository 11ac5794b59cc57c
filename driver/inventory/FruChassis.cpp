// SPDX-License-Identifier: BSD-2-Clause-Patent
// FRU device 2: the product, chassis and internal-use areas.
#include "driver/inventory/FruArea.h"
#include "driver/platform/Library.h"

namespace {

constexpr UINTN FRU_PRODUCT_AREA_MAX = 200;
constexpr UINTN FRU_CHASSIS_AREA_MAX = 200;
constexpr UINTN FRU_INTERNAL_USE_AREA_MAX = 300;
constexpr UINTN FRU_CHASSIS_WORK_SIZE = 300;

// Offsets inside the bytes read from area byte 2 on.
constexpr UINTN FRU_AREA_DATA_START = 2;
constexpr UINTN FRU_PRODUCT_FIELDS = 1;           // area byte 3, after the language code
constexpr UINTN FRU_CHASSIS_TYPE = 0;             // area byte 2
constexpr UINTN FRU_CHASSIS_FIELDS = 1;           // area byte 3
constexpr UINTN FRU_INTERNAL_USE_MODEL_FLAG = 3;  // area byte 5

// The internal-use body is read with an 8-bit count, so the count of a long
// area wraps (296 bytes: 38). Every accepted length still reaches the model
// flag, and no count exceeds the working buffer.
constexpr UINTN ByteReadCount(UINTN Length) { return (Length - FRU_AREA_DATA_START) & 0xFF; }
constexpr BOOLEAN EveryInternalUseReadHoldsTheModelFlag() {
  for (UINTN Length = FRU_AREA_UNIT; Length <= FRU_INTERNAL_USE_AREA_MAX; Length += FRU_AREA_UNIT) {
    UINTN Count = ByteReadCount(Length);
    if (Count <= FRU_INTERNAL_USE_MODEL_FLAG || Count > FRU_CHASSIS_WORK_SIZE) {
      return FALSE;
    }
  }
  return TRUE;
}
static_assert(EveryInternalUseReadHoldsTheModelFlag());

// An area offset of 0 means the FRU has no such area: its bytes would be the
// common header's, so it is passed over and its fields keep their defaults.
BOOLEAN AreaPresent(const UINT8 *Header, UINTN HeaderByte) { return Header[HeaderByte] != 0; }

// Reads the area's two leading bytes; *Length is its length in bytes.
EFI_STATUS ReadAreaLength(IPMI_PROTOCOL *Ipmi, UINTN Offset, UINTN *Length) {
  UINT8 Leading[FRU_AREA_DATA_START];
  EFI_STATUS Status = FruReadBytes(Ipmi, FRU_DEVICE_ID_CHASSIS, Offset, Leading, sizeof(Leading));
  if (!EFI_ERROR(Status)) {
    *Length = (UINTN)Leading[1] * FRU_AREA_UNIT;
  }
  return Status;
}

VOID ParseProductArea(const UINT8 *Work, UINTN Count) {
  FRU_FIELD_WALK Walk = {Work, Count, FRU_PRODUCT_FIELDS};
  FruTakeField(&Walk, &mFruInventory.ProductManufacturer);
  FruTakeField(&Walk, &mFruInventory.ProductName);
  FruTakeField(&Walk, &mFruInventory.ProductPartNumber);
  FruTakeField(&Walk, &mFruInventory.ProductVersion);
  FruTakeField(&Walk, &mFruInventory.ProductSerialNumber);
}

VOID ParseChassisArea(const UINT8 *Work, UINTN Count) {
  mFruInventory.ChassisType = Work[FRU_CHASSIS_TYPE];
  FRU_FIELD_WALK Walk = {Work, Count, FRU_CHASSIS_FIELDS};
  FruSkipField(&Walk);  // chassis part number
  FruTakeField(&Walk, &mFruInventory.ChassisSerialNumber);
  FruTakeField(&Walk, &mFruInventory.ChassisCustomInfo);
}

VOID ParseInternalUseArea(const UINT8 *Work, UINTN Count) {
  (VOID) Count;
  mFruInventory.ModelFlag = Work[FRU_INTERNAL_USE_MODEL_FLAG];
  DebugPrint(DEBUG_INFO, "%a: : InternalUseArea.ModelFlag = 0x%x.\n", "FRUInitializeChassis",
             (UINT32)mFruInventory.ModelFlag);
}

// The areas of FRU device 2, in the order they are read, with what each logs.
struct FRU_CHASSIS_AREA {
  UINTN HeaderByte;
  UINTN MaxLength;
  UINTN LengthFailureLevel;
  const CHAR8 *LengthFailure;  // may name the function (%a) and the status (%r)
  const CHAR8 *Broken;         // with the length (%x)
  const CHAR8 *BodyFailure;
  const CHAR8 *NotPresent;
  BOOLEAN ByteCount;  // the body's read count keeps its low 8 bits only
  VOID (*Parse)(const UINT8 *Work, UINTN Count);
};

constexpr FRU_CHASSIS_AREA mFruChassisAreas[] = {
    {FRU_HEADER_PRODUCT_OFFSET, FRU_PRODUCT_AREA_MAX, DEBUG_INFO, "FRU (Product Info): Can't read Product Info Area.\n",
     "FRU (Product Info) may be broken. ProductAreaLength= 0x%x\n",
     "FRU (Product Info): Can't read Product Info Area.\n", "FRU (Product Info): Product Info Area is not present.\n",
     FALSE, ParseProductArea},
    {FRU_HEADER_CHASSIS_OFFSET, FRU_CHASSIS_AREA_MAX, DEBUG_INFO, "FRU (Chassis Info): Can't read Chassis Info Area.\n",
     "FRU (Chassis Info) may be broken. ChassisAreaLength= 0x%x\n",
     "FRU (Chassis Info): Can't read Chassis Info Area.\n", "FRU (Chassis Info): Chassis Info Area is not present.\n",
     FALSE, ParseChassisArea},
    {FRU_HEADER_INTERNAL_USE_OFFSET, FRU_INTERNAL_USE_AREA_MAX, DEBUG_ERROR,
     "%a: Read FRU (Length of CHASSIS Internal Use Area): %r.\n",
     "FRU (Internal Use) may be broken. InternalUseAreaLength= 0x%x\n",
     "FRU (Internal Use): Can't read Internal Use Area.\n", "FRU (Internal Use): Internal Use Area is not present.\n",
     TRUE, ParseInternalUseArea},
};

EFI_STATUS ReadChassisFruArea(IPMI_PROTOCOL *Ipmi, const FRU_CHASSIS_AREA &Area, const UINT8 *Header, UINT8 *Work) {
  UINTN Offset = (UINTN)Header[Area.HeaderByte] * FRU_AREA_UNIT;
  UINTN Length = 0;
  EFI_STATUS Status = ReadAreaLength(Ipmi, Offset, &Length);
  if (EFI_ERROR(Status)) {
    DebugPrint(Area.LengthFailureLevel, Area.LengthFailure, "FRUInitializeChassis", Status);
    return Status;
  }
  if (Length == 0 || Length > Area.MaxLength) {
    DebugPrint(DEBUG_INFO, Area.Broken, (UINT32)Length);
    return EFI_VOLUME_CORRUPTED;
  }
  UINTN Count = Area.ByteCount ? ByteReadCount(Length) : Length - FRU_AREA_DATA_START;
  Status = FruReadBytes(Ipmi, FRU_DEVICE_ID_CHASSIS, Offset + FRU_AREA_DATA_START, Work, Count);
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_INFO, Area.BodyFailure);
    return Status;
  }
  Area.Parse(Work, Count);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS FRUInitializeChassis(IPMI_PROTOCOL *Ipmi) {
  if (Ipmi == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Header[FRU_COMMON_HEADER_SIZE];
  EFI_STATUS Status = FruReadBytes(Ipmi, FRU_DEVICE_ID_CHASSIS, 0, Header, sizeof(Header));
  if (EFI_ERROR(Status)) {
    DebugPrint(DEBUG_INFO, "FRU (Product Info): Can't read Common Header.\n");
    return Status;
  }
  if ((Header[FRU_HEADER_FORMAT_VERSION] & 0x0F) == 0) {
    DebugPrint(DEBUG_INFO, "FRU (Product Info): Common Header Format Version is 0.\n");
    return EFI_UNSUPPORTED;
  }

  UINT8 Work[FRU_CHASSIS_WORK_SIZE];
  static_assert(FRU_CHASSIS_WORK_SIZE >= FRU_INTERNAL_USE_AREA_MAX - FRU_AREA_DATA_START);
  for (const FRU_CHASSIS_AREA &Area : mFruChassisAreas) {
    if (!AreaPresent(Header, Area.HeaderByte)) {
      DebugPrint(DEBUG_INFO, Area.NotPresent);
      continue;
    }
    Status = ReadChassisFruArea(Ipmi, Area, Header, Work);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}
