// SPDX-License-Identifier: BSD-2-Clause-Patent
// QEMU test support: answers the driver's four platform tokens with the
// machine's values (45, 53, 106 and 122; in the EDK II build the numbers the
// platform build gave the named PCDs, edk2/SmbiosPlatformPkg/PcdOverlayDxe.inf).
// OVMF's own PCD database numbers its tokens differently and does not check a
// token it lacks, so these four must never reach it: the PCD protocol
// interface is reinstalled with a copy whose getters answer them and forward
// every other token. The values come from the patch block the harness fills.
// The overlay stays for the rest of the boot (this firmware accepts no
// notification TPL between the defined ones, so no restore can be ordered
// reliably after the driver's notification).
#include "driver/platform/Guids.h"
#include "driver/platform/Pcd.h"
#include "firmware/FirmwareSupport.h"

struct PCD_PATCH_BLOCK {
  FIRMWARE_PATCH_HEADER Header;
  PCD_PATCH_DATA Data;
};
// Not const and with external linkage: the harness rewrites it in the file.
PCD_PATCH_BLOCK gPcdPatchBlock = {{PCD_PATCH_MAGIC, sizeof(PCD_PATCH_DATA), 0}, {0x76543210, 0, 1, 0, {0, 0}}};

namespace {

PCD_PROTOCOL *mOriginal;
PCD_PROTOCOL mOverlay;
PCD_PATCH_DATA mValues;

// The tokens are the driver's: in an EDK II build the numbers its platform's
// build gave the named PCDs, so no switch on constants.
BOOLEAN Answer(UINTN Token, UINT64 *Value, UINTN *Size) {
  if (Token == PCD_TOKEN_MEMORY_SOCKET_LIST) {
    *Value = mValues.Pcd45;
    *Size = 4;
  } else if (Token == PCD_TOKEN_MSB_POSITION_MASK) {
    *Value = mValues.Pcd53;
    *Size = 4;
  } else if (Token == PCD_TOKEN_MEMORY_NODE_REPORT) {
    *Value = mValues.Pcd106 != 0;
    *Size = 1;
  } else if (Token == PCD_TOKEN_OEM_UUID_BYTE) {
    *Value = mValues.Pcd122 != 0;
    *Size = 1;
  } else {
    return FALSE;
  }
  return TRUE;
}

UINT8 EFIAPI Get8(UINTN Token) {
  UINT64 Value;
  UINTN Size;
  return Answer(Token, &Value, &Size) ? (UINT8)Value : mOriginal->Get8(Token);
}
UINT16 EFIAPI Get16(UINTN Token) {
  UINT64 Value;
  UINTN Size;
  return Answer(Token, &Value, &Size) ? (UINT16)Value : mOriginal->Get16(Token);
}
UINT32 EFIAPI Get32(UINTN Token) {
  UINT64 Value;
  UINTN Size;
  return Answer(Token, &Value, &Size) ? (UINT32)Value : mOriginal->Get32(Token);
}
UINT64 EFIAPI Get64(UINTN Token) {
  UINT64 Value;
  UINTN Size;
  return Answer(Token, &Value, &Size) ? Value : mOriginal->Get64(Token);
}
BOOLEAN EFIAPI GetBool(UINTN Token) {
  UINT64 Value;
  UINTN Size;
  return Answer(Token, &Value, &Size) ? (BOOLEAN)(Value != 0) : mOriginal->GetBool(Token);
}
UINTN EFIAPI GetSize(UINTN Token) {
  UINT64 Value;
  UINTN Size;
  return Answer(Token, &Value, &Size) ? Size : mOriginal->GetSize(Token);
}
VOID *EFIAPI GetPtr(UINTN Token) {
  UINT64 Value;
  UINTN Size;
  return Answer(Token, &Value, &Size) ? NULL : mOriginal->GetPtr(Token);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FirmwareSupportInitialize(ImageHandle, SystemTable);
  if (PatchedSize(&gPcdPatchBlock.Header) != sizeof(PCD_PATCH_DATA)) {
    return EFI_NOT_READY;  // the harness did not fill the block
  }
  CopyMem(&mValues, (const VOID *)&gPcdPatchBlock.Data, sizeof(mValues));

  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gPcdProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE PcdHandle = Handles[0];
  gBS->FreePool(Handles);
  VOID *Interface = NULL;
  Status = gBS->HandleProtocol(PcdHandle, &gPcdProtocolGuid, &Interface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mOriginal = (PCD_PROTOCOL *)Interface;
  CopyMem(&mOverlay, mOriginal, sizeof(mOverlay));
  mOverlay.Get8 = Get8;
  mOverlay.Get16 = Get16;
  mOverlay.Get32 = Get32;
  mOverlay.Get64 = Get64;
  mOverlay.GetBool = GetBool;
  mOverlay.GetSize = GetSize;
  mOverlay.GetPtr = GetPtr;
  return gBS->ReinstallProtocolInterface(PcdHandle, &gPcdProtocolGuid, mOriginal, &mOverlay);
}
