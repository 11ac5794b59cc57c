// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 3: the chassis, from the FRU product and chassis areas and the BMC's
// asset tag. Its handle is what every Type 2 refers to.
#include "driver/identity/Branding.h"
#include "driver/identity/Identity.h"
#include "driver/inventory/Inventory.h"
#include "driver/platform/Library.h"
#include "driver/record/Record.h"

namespace {

constexpr const CHAR8 mAssetTagUnread[] = " ";

constexpr UINT8 mChassisStateSafe = 0x03;
constexpr UINT8 mChassisSecurityNone = 0x03;
constexpr UINT8 mChassisHeightUnits = 8;
constexpr UINT8 mChassisPowerCords = 4;

constexpr UINT8 mAssetTagChunk = 16;
constexpr UINT8 mAssetTagMaxTotal = ASSET_TAG_BUFFER_SIZE;

// The formatted area with its SKU Number byte; manufacturer, version, serial
// number, asset tag, SKU number.
constexpr UINTN mType3BufferSize =
    SmbiosRecordBufferSize(sizeof(SMBIOS_TABLE_TYPE3) + 1, FRU_FIELD_SIZE, FRU_FIELD_SIZE, FRU_FIELD_SIZE,
                           ASSET_TAG_BUFFER_SIZE, FRU_FIELD_SIZE);
static_assert(sizeof(BRANDING_OEM_NAME) <= FRU_FIELD_SIZE);

}  // namespace

EFI_STATUS GetAssetTag(IPMI_PROTOCOL *Ipmi, UINT8 *Buffer, UINT8 *Length) {
  UINT8 Count = 0;
  UINT8 Total = 0;
  EFI_STATUS Status = Ipmi->ReadAssetTag(Ipmi, 0, &Count, Buffer, &Total);
  if (EFI_ERROR(Status) || Total == 0 || Total > mAssetTagMaxTotal) {
    DebugPrint(DEBUG_ERROR, "SmbiosPlatformDxe: IPMICmd GetAssetTag Failed. Status=%r, Length=%d\n", Status,
               (UINT32)Total);
    return EFI_ABORTED;
  }

  // Chunks of at most 16 bytes until the total the BMC last reported; a
  // total the bytes read already reach (0 among them) ends the read with
  // what it has. A chunk that places nothing, more than asked, or a total
  // that no longer fits the buffer ends the read as a failure rather than
  // loop or overrun.
  UINT8 Read = 0;
  while (Read < Total) {
    UINT8 Wanted = (UINT8)(Total - Read) < mAssetTagChunk ? (UINT8)(Total - Read) : mAssetTagChunk;
    Count = Wanted;
    Status = Ipmi->ReadAssetTag(Ipmi, Read, &Count, Buffer + Read, &Total);
    if (EFI_ERROR(Status) || Count == 0 || Count > Wanted || Total > mAssetTagMaxTotal) {
      return EFI_ABORTED;
    }
    Read = (UINT8)(Read + Count);
  }

  // A tag keeps at most 40 characters: the terminator takes the 41st place.
  UINT8 Kept = Read < ASSET_TAG_BUFFER_SIZE ? Read : (UINT8)(ASSET_TAG_BUFFER_SIZE - 1);
  Buffer[Kept] = 0;
  UINT8 Characters = 0;
  while (Characters < ASSET_TAG_BUFFER_SIZE && Buffer[Characters] != 0) {
    Characters++;
  }
  *Length = Characters == 0 ? 0 : (UINT8)(Characters + 1);
  DebugPrint(DEBUG_INFO, "[DBG] GetAssetTag - Actual Length: %d\n", (UINT32)*Length);
  return EFI_SUCCESS;
}

EFI_STATUS InstallChassisType3(const EFI_SMBIOS_PROTOCOL *Smbios, IPMI_PROTOCOL *Ipmi,
                               EFI_SMBIOS_HANDLE *ChassisHandle) {
  DebugPrint(DEBUG_INFO, "System Enclosure or Chassis\n");
  UINT8 Buffer[mType3BufferSize];
  SMBIOS_RECORD_WRITER Writer;
  // Length covers the SKU Number byte that follows the (no) contained elements.
  constexpr UINT8 ContainedElementCount = 0;
  constexpr UINT8 ContainedElementRecordLength = 0;
  constexpr UINTN SkuOffset = sizeof(SMBIOS_TABLE_TYPE3) + ContainedElementCount * ContainedElementRecordLength;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_SYSTEM_ENCLOSURE, (UINT8)(SkuOffset + 1));
  SMBIOS_TABLE_TYPE3 *Record = (SMBIOS_TABLE_TYPE3 *)Buffer;
  Record->Type = GetChassisType();
  Record->BootupState = mChassisStateSafe;
  Record->PowerSupplyState = mChassisStateSafe;
  Record->ThermalState = mChassisStateSafe;
  Record->SecurityStatus = mChassisSecurityNone;
  ZeroMem(Record->OemDefined, sizeof(Record->OemDefined));
  Record->Height = mChassisHeightUnits;
  Record->NumberofPowerCords = mChassisPowerCords;
  Record->ContainedElementCount = ContainedElementCount;
  Record->ContainedElementRecordLength = ContainedElementRecordLength;

  if (IsOemModel()) {
    Record->Manufacturer = SmbiosRecordAddString(&Writer, BRANDING_OEM_NAME);
  } else {
    Record->Manufacturer = AddInventoryTextOrNotAvailable(&Writer, GetProductManufacturerField());
  }
  Record->Version = AddInventoryTextOrNotAvailable(&Writer, GetChassisCustomInfoField());
  Record->SerialNumber = AddInventoryTextOrNotAvailable(&Writer, GetChassisSerialNumberField());

  if (Ipmi == NULL) {
    Record->AssetTag = SmbiosRecordAddString(&Writer, SMBIOS_STRING_NOT_AVAILABLE);
  } else {
    UINT8 AssetTag[ASSET_TAG_BUFFER_SIZE];
    UINT8 Length = 0;
    if (EFI_ERROR(GetAssetTag(Ipmi, AssetTag, &Length)) || Length == 0) {
      Record->AssetTag = SmbiosRecordAddString(&Writer, mAssetTagUnread);
    } else {
      Record->AssetTag = SmbiosRecordAddText(&Writer, (const CHAR8 *)AssetTag, (UINTN)Length - 1);
    }
  }
  Buffer[SkuOffset] = AddInventoryTextOrNotAvailable(&Writer, GetProductPartNumberField());

  return SmbiosRecordAdd(Smbios, &Writer, ChassisHandle);
}
