// SPDX-License-Identifier: BSD-2-Clause-Patent
// The PI PCD protocol: platform configuration values by token number.
#pragma once

#include "driver/platform/Uefi.h"

typedef VOID(EFIAPI *PCD_PROTOCOL_CALLBACK)(const EFI_GUID *CallBackGuid, UINTN CallBackToken, VOID *TokenData,
                                            UINTN TokenDataSize);

typedef VOID(EFIAPI *PCD_PROTOCOL_SET_SKU)(UINTN SkuId);
typedef UINT8(EFIAPI *PCD_PROTOCOL_GET8)(UINTN TokenNumber);
typedef UINT16(EFIAPI *PCD_PROTOCOL_GET16)(UINTN TokenNumber);
typedef UINT32(EFIAPI *PCD_PROTOCOL_GET32)(UINTN TokenNumber);
typedef UINT64(EFIAPI *PCD_PROTOCOL_GET64)(UINTN TokenNumber);
typedef VOID *(EFIAPI *PCD_PROTOCOL_GET_POINTER)(UINTN TokenNumber);
typedef BOOLEAN(EFIAPI *PCD_PROTOCOL_GET_BOOLEAN)(UINTN TokenNumber);
typedef UINTN(EFIAPI *PCD_PROTOCOL_GET_SIZE)(UINTN TokenNumber);
typedef UINT8(EFIAPI *PCD_PROTOCOL_GET_EX_8)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef UINT16(EFIAPI *PCD_PROTOCOL_GET_EX_16)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef UINT32(EFIAPI *PCD_PROTOCOL_GET_EX_32)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef UINT64(EFIAPI *PCD_PROTOCOL_GET_EX_64)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef VOID *(EFIAPI *PCD_PROTOCOL_GET_EX_POINTER)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef BOOLEAN(EFIAPI *PCD_PROTOCOL_GET_EX_BOOLEAN)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef UINTN(EFIAPI *PCD_PROTOCOL_GET_EX_SIZE)(const EFI_GUID *Guid, UINTN TokenNumber);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET8)(UINTN TokenNumber, UINT8 Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET16)(UINTN TokenNumber, UINT16 Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET32)(UINTN TokenNumber, UINT32 Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET64)(UINTN TokenNumber, UINT64 Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET_POINTER)(UINTN TokenNumber, UINTN *SizeOfBuffer, VOID *Buffer);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET_BOOLEAN)(UINTN TokenNumber, BOOLEAN Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET_EX_8)(const EFI_GUID *Guid, UINTN TokenNumber, UINT8 Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET_EX_16)(const EFI_GUID *Guid, UINTN TokenNumber, UINT16 Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET_EX_32)(const EFI_GUID *Guid, UINTN TokenNumber, UINT32 Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET_EX_64)(const EFI_GUID *Guid, UINTN TokenNumber, UINT64 Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET_EX_POINTER)(const EFI_GUID *Guid, UINTN TokenNumber, UINTN *SizeOfBuffer,
                                                        VOID *Buffer);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_SET_EX_BOOLEAN)(const EFI_GUID *Guid, UINTN TokenNumber, BOOLEAN Value);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_CALLBACK_ONSET)(const EFI_GUID *Guid, UINTN TokenNumber,
                                                        PCD_PROTOCOL_CALLBACK CallBackFunction);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_CANCEL_CALLBACK)(const EFI_GUID *Guid, UINTN TokenNumber,
                                                         PCD_PROTOCOL_CALLBACK CallBackFunction);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_GET_NEXT_TOKEN)(const EFI_GUID *Guid, UINTN *TokenNumber);
typedef EFI_STATUS(EFIAPI *PCD_PROTOCOL_GET_NEXT_TOKENSPACE)(const EFI_GUID **Guid);

struct PCD_PROTOCOL {
  PCD_PROTOCOL_SET_SKU SetSku;
  PCD_PROTOCOL_GET8 Get8;
  PCD_PROTOCOL_GET16 Get16;
  PCD_PROTOCOL_GET32 Get32;
  PCD_PROTOCOL_GET64 Get64;
  PCD_PROTOCOL_GET_POINTER GetPtr;
  PCD_PROTOCOL_GET_BOOLEAN GetBool;
  PCD_PROTOCOL_GET_SIZE GetSize;
  PCD_PROTOCOL_GET_EX_8 Get8Ex;
  PCD_PROTOCOL_GET_EX_16 Get16Ex;
  PCD_PROTOCOL_GET_EX_32 Get32Ex;
  PCD_PROTOCOL_GET_EX_64 Get64Ex;
  PCD_PROTOCOL_GET_EX_POINTER GetPtrEx;
  PCD_PROTOCOL_GET_EX_BOOLEAN GetBoolEx;
  PCD_PROTOCOL_GET_EX_SIZE GetSizeEx;
  PCD_PROTOCOL_SET8 Set8;
  PCD_PROTOCOL_SET16 Set16;
  PCD_PROTOCOL_SET32 Set32;
  PCD_PROTOCOL_SET64 Set64;
  PCD_PROTOCOL_SET_POINTER SetPtr;
  PCD_PROTOCOL_SET_BOOLEAN SetBool;
  PCD_PROTOCOL_SET_EX_8 Set8Ex;
  PCD_PROTOCOL_SET_EX_16 Set16Ex;
  PCD_PROTOCOL_SET_EX_32 Set32Ex;
  PCD_PROTOCOL_SET_EX_64 Set64Ex;
  PCD_PROTOCOL_SET_EX_POINTER SetPtrEx;
  PCD_PROTOCOL_SET_EX_BOOLEAN SetBoolEx;
  PCD_PROTOCOL_CALLBACK_ONSET CallbackOnSet;
  PCD_PROTOCOL_CANCEL_CALLBACK CancelCallback;
  PCD_PROTOCOL_GET_NEXT_TOKEN GetNextToken;
  PCD_PROTOCOL_GET_NEXT_TOKENSPACE GetNextTokenSpace;
};
static_assert(offsetof(PCD_PROTOCOL, Get8) == 8);
static_assert(offsetof(PCD_PROTOCOL, Get32) == 24);
static_assert(offsetof(PCD_PROTOCOL, GetBool) == 48);
static_assert(offsetof(PCD_PROTOCOL, GetSize) == 56);
static_assert(offsetof(PCD_PROTOCOL, Get8Ex) == 64);
static_assert(offsetof(PCD_PROTOCOL, GetSizeEx) == 112);
static_assert(offsetof(PCD_PROTOCOL, Set8) == 120);
static_assert(offsetof(PCD_PROTOCOL, SetBool) == 160);
static_assert(offsetof(PCD_PROTOCOL, Set8Ex) == 168);
static_assert(offsetof(PCD_PROTOCOL, SetBoolEx) == 208);
static_assert(offsetof(PCD_PROTOCOL, CallbackOnSet) == 216);
static_assert(offsetof(PCD_PROTOCOL, CancelCallback) == 224);
static_assert(offsetof(PCD_PROTOCOL, GetNextToken) == 232);
static_assert(offsetof(PCD_PROTOCOL, GetNextTokenSpace) == 240);
static_assert(sizeof(PCD_PROTOCOL) == 248);

// The platform's settings: their fixed token numbers, and their PCD names in
// edk2/SmbiosPlatformPkg/SmbiosPlatformPkg.dec (gSmbiosPlatformPkgTokenSpaceGuid),
// which machine files and --pcd accept too.
#define PCD_FIXED_TOKEN_MEMORY_SOCKET_LIST 45U   // eight 4-bit memory node ids
#define PCD_FIXED_TOKEN_MSB_POSITION_MASK 53U    // positions that hold an MSB board
#define PCD_FIXED_TOKEN_MEMORY_NODE_REPORT 106U  // report memory per node
#define PCD_FIXED_TOKEN_OEM_UUID_BYTE 122U       // OR an OEM byte into the UUID
#define PCD_NAME_MEMORY_SOCKET_LIST "PcdMemorySocketList"
#define PCD_NAME_MSB_POSITION_MASK "PcdMsbPositionMask"
#define PCD_NAME_MEMORY_NODE_REPORT "PcdMemoryNodeReport"
#define PCD_NAME_OEM_UUID_BYTE "PcdOemUuidByte"

// The tokens the driver reads. An EDK II build numbers dynamic PCDs in its
// own PCD database: there the numbers come from the platform's build
// (edk2/SmbiosPlatformPkg/PcdTokens.c), unless the platform's database gives
// exactly the fixed numbers (SMBIOS_PCD_FIXED_TOKENS). The simulator and the
// standalone image read the fixed numbers.
#if defined(SMBIOS_PCD_TOKENS_FROM_BUILD) && !defined(SMBIOS_PCD_FIXED_TOKENS)
extern "C" const UINTN gSmbiosPcdTokenMemorySocketList;
extern "C" const UINTN gSmbiosPcdTokenMsbPositionMask;
extern "C" const UINTN gSmbiosPcdTokenMemoryNodeReport;
extern "C" const UINTN gSmbiosPcdTokenOemUuidByte;
#define PCD_TOKEN_MEMORY_SOCKET_LIST gSmbiosPcdTokenMemorySocketList
#define PCD_TOKEN_MSB_POSITION_MASK gSmbiosPcdTokenMsbPositionMask
#define PCD_TOKEN_MEMORY_NODE_REPORT gSmbiosPcdTokenMemoryNodeReport
#define PCD_TOKEN_OEM_UUID_BYTE gSmbiosPcdTokenOemUuidByte
#else
#define PCD_TOKEN_MEMORY_SOCKET_LIST PCD_FIXED_TOKEN_MEMORY_SOCKET_LIST
#define PCD_TOKEN_MSB_POSITION_MASK PCD_FIXED_TOKEN_MSB_POSITION_MASK
#define PCD_TOKEN_MEMORY_NODE_REPORT PCD_FIXED_TOKEN_MEMORY_NODE_REPORT
#define PCD_TOKEN_OEM_UUID_BYTE PCD_FIXED_TOKEN_OEM_UUID_BYTE
#endif
