// SPDX-License-Identifier: BSD-2-Clause-Patent
// Type 0: build-time constants, the BMC's firmware revision and the branding.
#include "driver/identity/Branding.h"
#include "driver/identity/Identity.h"
#include "driver/inventory/Inventory.h"
#include "driver/platform/Library.h"
#include "driver/record/Record.h"

#ifndef SMBIOS_BUILD_DATE
#error "SMBIOS_BUILD_DATE must be set by the build"
#endif

namespace {

constexpr const CHAR8 *mMonthTable[12] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                          "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
constexpr UINTN mMonthLetters = 3;

constexpr const CHAR8 mBuildDate[] = SMBIOS_BUILD_DATE;

constexpr UINT8 mModelFlagOemFirst = 0x10;
constexpr UINT8 mModelFlagOemLast = 0x1F;

constexpr UINT16 mBiosSegment = 0xF000;
constexpr UINT8 mBiosRomSize16M = 0xFF;
constexpr UINT64 mBiosCharacteristics = (1ULL << 7)      // PCI
                                        | (1ULL << 11)   // upgradeable (Flash)
                                        | (1ULL << 12)   // shadowing allowed
                                        | (1ULL << 15)   // boot from CD
                                        | (1ULL << 16)   // selectable boot
                                        | (1ULL << 19)   // EDD
                                        | (1ULL << 28);  // Int 14h serial services
static_assert(mBiosCharacteristics == 0x10099880);
constexpr UINT8 mBiosExtension1 = 0x03;  // ACPI, USB legacy
constexpr UINT8 mBiosExtension2 = 0x0D;  // BIOS Boot Specification, targeted content distribution, UEFI

constexpr UINT8 mGetDeviceIdResponseSize = 18;
constexpr UINTN mAuxRevisionMajorByte = 14;
constexpr UINTN mAuxRevisionMinorByte = 15;
constexpr UINT8 mRevisionUnknown = 0xFF;

constexpr bool IsDigit(CHAR8 C) { return C >= '0' && C <= '9'; }

// The form ConvertBuildDate is defined for: "Mmm dd yyyy" with the day of a
// one-digit date padded by a blank.
constexpr bool IsBuildDateForm(const CHAR8 *Date) {
  UINTN Length = 0;
  while (Date[Length] != '\0') {
    Length++;
  }
  if (Length != 11) {
    return false;
  }
  bool MonthKnown = false;
  for (const CHAR8 *Month : mMonthTable) {
    if (Date[0] == Month[0] && Date[1] == Month[1] && Date[2] == Month[2]) {
      MonthKnown = true;
    }
  }
  bool OneDigitDay = Date[4] == ' ' && Date[5] >= '1' && Date[5] <= '9';
  bool TwoDigitDay = ((Date[4] >= '1' && Date[4] <= '2' && IsDigit(Date[5])) ||
                      (Date[4] == '3' && (Date[5] == '0' || Date[5] == '1')));
  return MonthKnown && Date[3] == ' ' && (OneDigitDay || TwoDigitDay) && Date[6] == ' ' && IsDigit(Date[7]) &&
         IsDigit(Date[8]) && IsDigit(Date[9]) && IsDigit(Date[10]);
}
static_assert(IsBuildDateForm(mBuildDate), "SMBIOS_BUILD_DATE must read \"Mmm dd yyyy\", e.g. \"Mar  5 2018\"");
static_assert(IsBuildDateForm("Nov 30 2017") && IsBuildDateForm("Jan  9 2018") && !IsBuildDateForm("Mar 05 18") &&
              !IsBuildDateForm("mar  5 2018") && !IsBuildDateForm("Mar 5 2018 "));

// Vendor, BIOS version, release date.
constexpr UINTN mType0BufferSize = SmbiosRecordBufferSize(
    sizeof(SMBIOS_TABLE_TYPE0), SmbiosLongerString(sizeof(BRANDING_OEM_NAME), sizeof(BRANDING_MAKER_NAME)),
    SmbiosLongerString(sizeof(BRANDING_OEM_BIOS_VERSION), sizeof(BRANDING_MAKER_BIOS_VERSION)),
    SMBIOS_RELEASE_DATE_SIZE);

}  // namespace

BOOLEAN IsOemModel(VOID) {
  UINT8 ModelFlag = GetModelFlag();
  return ModelFlag >= mModelFlagOemFirst && ModelFlag <= mModelFlagOemLast;
}

VOID ConvertBuildDate(const CHAR8 *BuildDate, CHAR8 *ReleaseDate) {
  CHAR8 Month[3] = {'0', '0', '\0'};
  CHAR8 Day[3] = {'0', '0', '\0'};
  CHAR8 Year[5] = {'0', '0', '0', '0', '\0'};
  const CHAR8 *Cursor = BuildDate != NULL ? BuildDate : "";

  for (UINTN Index = 0; Index < ARRAY_SIZE(mMonthTable); Index++) {
    if (AsciiStrnCmp(Cursor, mMonthTable[Index], mMonthLetters) == 0) {
      AsciiSPrint(Month, sizeof(Month), "%02d", (INT32)(Index + 1));
      break;
    }
  }
  // The month's letters, matched or not; never past the end of the text.
  for (UINTN Index = 0; Index < mMonthLetters && *Cursor != '\0'; Index++) {
    Cursor++;
  }
  while (*Cursor == ' ') {
    Cursor++;
  }
  if (*Cursor != '\0' && Cursor[1] != ' ' && Cursor[1] != '\0') {
    Day[0] = Cursor[0];
    Day[1] = Cursor[1];
    Cursor += 2;
  } else if (*Cursor != '\0') {
    Day[1] = Cursor[0];
    Cursor++;
  }
  while (*Cursor == ' ') {
    Cursor++;
  }
  UINTN YearLength = 0;
  while (YearLength < 4 && Cursor[YearLength] != '\0') {
    YearLength++;
  }
  if (YearLength == 4) {
    CopyMem(Year, Cursor, 4);
  }
  AsciiSPrint(ReleaseDate, SMBIOS_RELEASE_DATE_SIZE, "%a/%a/%a", Month, Day, Year);
}

EFI_STATUS GetBmcFirmwareRevision(IPMI_PROTOCOL *Ipmi, UINT8 *Major, UINT8 *Minor) {
  UINT8 Request[2] = {IPMI_NETFN_LUN(IPMI_NETFN_APP, 0), IPMI_APP_GET_DEVICE_ID};
  UINT8 Response[mGetDeviceIdResponseSize];
  EFI_STATUS Status = SendBmcRequest(Ipmi, Request, sizeof(Request), Response, sizeof(Response));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Major = Response[mAuxRevisionMajorByte];
  *Minor = Response[mAuxRevisionMinorByte];
  return Status;
}

EFI_STATUS InstallBiosInfoType0(const EFI_SMBIOS_PROTOCOL *Smbios, IPMI_PROTOCOL *Ipmi) {
  // The log text is part of the interface, spelling and all.
  DebugPrint(DEBUG_INFO, "Bios Infomation\n");
  UINT8 Buffer[mType0BufferSize];
  SMBIOS_RECORD_WRITER Writer;
  SmbiosRecordInit(&Writer, Buffer, sizeof(Buffer), SMBIOS_TYPE_BIOS_INFORMATION, sizeof(SMBIOS_TABLE_TYPE0));
  SMBIOS_TABLE_TYPE0 *Record = (SMBIOS_TABLE_TYPE0 *)Buffer;
  Record->BiosSegment = mBiosSegment;
  Record->BiosSize = mBiosRomSize16M;
  Record->BiosCharacteristics = mBiosCharacteristics;
  Record->BiosCharacteristicsExtensionBytes[0] = mBiosExtension1;
  Record->BiosCharacteristicsExtensionBytes[1] = mBiosExtension2;
  Record->SystemBiosMajorRelease = (UINT8)((BRANDING_BIOS_REVISION >> 16) & 0xFF);
  Record->SystemBiosMinorRelease = (UINT8)(BRANDING_BIOS_REVISION & 0xFF);

  UINT8 Major = mRevisionUnknown;
  UINT8 Minor = mRevisionUnknown;
  if (Ipmi == NULL || EFI_ERROR(GetBmcFirmwareRevision(Ipmi, &Major, &Minor))) {
    Major = mRevisionUnknown;
    Minor = mRevisionUnknown;
  }
  Record->EmbeddedControllerFirmwareMajorRelease = Major;
  Record->EmbeddedControllerFirmwareMinorRelease = Minor;

  Record->Vendor = SmbiosRecordAddString(&Writer, IsOemModel() ? BRANDING_OEM_NAME : BRANDING_MAKER_NAME);
  Record->BiosVersion =
      SmbiosRecordAddString(&Writer, IsOemModel() ? BRANDING_OEM_BIOS_VERSION : BRANDING_MAKER_BIOS_VERSION);
  CHAR8 ReleaseDate[SMBIOS_RELEASE_DATE_SIZE];
  ConvertBuildDate(mBuildDate, ReleaseDate);
  Record->BiosReleaseDate = SmbiosRecordAddString(&Writer, ReleaseDate);

  EFI_SMBIOS_HANDLE Handle;
  return SmbiosRecordAdd(Smbios, &Writer, &Handle);
}
