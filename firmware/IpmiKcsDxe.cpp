// SPDX-License-Identifier: BSD-2-Clause-Patent
// The platform IPMI protocol over the BMC's KCS interface (I/O 0xE00 data,
// 0xE01 status/command, where the driver's Type 38 says the interface is;
// the harness may move it, KCS_PATCH_MAGIC), driven by polling. Every wait is bounded, so a BMC
// that stops answering costs a failure status, never a hung boot.
//
// How the protocol's operations travel:
//   SendCommand      the request as given (netfn/LUN, command, data)
//   ReadFru          Read FRU Data (storage 0x0A/0x11), in pieces as large as
//                    the BMC takes; what was read of a device is kept for
//                    the boot, so a later read inside it costs nothing
//   ReadBmcStorage   Read FRU Data of FRU device `Device` at `Offset`: the
//                    BMC's own non-volatile storage is FRU device 0
//   ReadAssetTag     DCMI Get Asset Tag (0x2C/0x06, group 0xDC), at most 16
//                    bytes per request; the request for the total brings
//                    the first 16 bytes too
//   WriteSystemGuid  no standard command sets the system GUID: OEM/Group
//                    (0x2E) command 0xFD, the BMC maker's IANA number (LSB
//                    first), then the 16 GUID bytes
#include "driver/platform/Guids.h"
#include "driver/platform/Ipmi.h"
#include "firmware/FirmwareSupport.h"

namespace {

constexpr UINT16 mKcsDefaultData = 0xE00;

struct KCS_PATCH_BLOCK {
  FIRMWARE_PATCH_HEADER Header;
  KCS_PATCH_DATA Data;
};
KCS_PATCH_BLOCK gKcsPatchBlock = {{KCS_PATCH_MAGIC, sizeof(KCS_PATCH_DATA), 0}, {0, 0}};

UINT16 mKcsData = mKcsDefaultData;
UINT16 mKcsStatus = mKcsDefaultData + 1;  // read: status; write: control code
constexpr UINT8 mStatusObf = 0x01;
constexpr UINT8 mStatusIbf = 0x02;
constexpr UINT8 mStateIdle = 0;
constexpr UINT8 mStateRead = 1;
constexpr UINT8 mStateWrite = 2;
constexpr UINT8 mControlGetStatusAbort = 0x60;
constexpr UINT8 mControlWriteStart = 0x61;
constexpr UINT8 mControlWriteEnd = 0x62;
constexpr UINT8 mControlRead = 0x68;

// One status wait gives up after this many polls, a microsecond apart: 50 ms.
constexpr UINTN mPollLimit = 50000;
constexpr UINTN mAttempts = 3;
constexpr UINTN mMaxMessage = 300;

constexpr UINT8 mDcmiAssetTagPiece = 16;
constexpr UINT32 mBmcIana = SMBIOS_BMC_IANA;

// Read FRU Data asks first for the largest piece a response can carry (its
// count is one byte); a BMC that refuses it with "request data length
// invalid", "too long" or "cannot return that many bytes" gets pieces half as
// large. A read ahead refused as "out of range" or "not present" ran past the
// end of the device: it is asked again for the bytes wanted alone. (Halving on
// "not present" would cost a device that is absent eight transactions.)
constexpr UINT8 mFruPieceFirst = 0xFF;

// What was read of a FRU device stays for the rest of the boot, one window
// per device, so a later read inside it costs no transaction. Reads that miss
// fill the window on from its end, a whole piece at a time.
constexpr UINTN mFruWindows = 8;
constexpr UINTN mFruWindowSize = 1024;
struct FRU_WINDOW {
  BOOLEAN Used;
  BOOLEAN NoReadAhead;  // the BMC refused a read ahead past the device's end
  UINT8 Device;
  UINT32 Start;
  UINT32 Length;
  UINT8 Data[mFruWindowSize];
};

// The asset tag's first piece, read with the total: a request for the total
// alone brings it too.
struct ASSET_TAG_PIECE {
  BOOLEAN Valid;
  UINT8 Total;
  UINT8 Length;
  UINT8 Data[mDcmiAssetTagPiece];
};

IPMI_PROTOCOL mIpmi;
UINT8 mFruPiece = mFruPieceFirst;
FRU_WINDOW *mFruWindow;  // mFruWindows of them, from pool: the image file stays small
UINTN mFruWindowNext;    // the window a new device takes when all are used
ASSET_TAG_PIECE mAssetTag;
IPMI_KCS_COUNTERS mCounters;

UINT8 KcsState(UINT8 Status) { return (UINT8)(Status >> 6); }

BOOLEAN WaitIbfClear(UINT8 *Status) {
  for (UINTN Poll = 0; Poll < mPollLimit; Poll++) {
    *Status = IoRead8(mKcsStatus);
    if ((*Status & mStatusIbf) == 0) {
      return TRUE;
    }
    gBS->Stall(1);
  }
  return FALSE;
}

BOOLEAN WaitObfSet(VOID) {
  for (UINTN Poll = 0; Poll < mPollLimit; Poll++) {
    if ((IoRead8(mKcsStatus) & mStatusObf) != 0) {
      return TRUE;
    }
    gBS->Stall(1);
  }
  return FALSE;
}

VOID ClearObf(VOID) {
  if ((IoRead8(mKcsStatus) & mStatusObf) != 0) {
    (VOID) IoRead8(mKcsData);
  }
}

// Writes one byte of the write phase and checks the interface stayed in the
// write state.
BOOLEAN WritePhaseByte(UINT16 Port, UINT8 Value) {
  UINT8 Status;
  IoWrite8(Port, Value);
  if (!WaitIbfClear(&Status) || KcsState(Status) != mStateWrite) {
    return FALSE;
  }
  ClearObf();
  return TRUE;
}

// The error exit: abort whatever the interface was doing and bring it back to
// idle, reading (and dropping) the error code it reports.
VOID KcsRecover(VOID) {
  UINT8 Status;
  if (!WaitIbfClear(&Status)) {
    return;
  }
  IoWrite8(mKcsStatus, mControlGetStatusAbort);
  if (!WaitIbfClear(&Status)) {
    return;
  }
  ClearObf();
  IoWrite8(mKcsData, 0x00);
  if (!WaitIbfClear(&Status) || KcsState(Status) != mStateRead || !WaitObfSet()) {
    return;
  }
  (VOID) IoRead8(mKcsData);  // the error code
  IoWrite8(mKcsData, mControlRead);
  if (!WaitIbfClear(&Status) || KcsState(Status) != mStateIdle || !WaitObfSet()) {
    return;
  }
  (VOID) IoRead8(mKcsData);
}

// One KCS transaction. Received counts every response byte; bytes beyond
// Capacity are read and dropped so the transaction still completes.
EFI_STATUS KcsTransactOnce(const UINT8 *Request, UINT32 RequestLength, UINT8 *Response, UINT32 Capacity,
                           UINT32 *Received) {
  UINT8 Status;
  *Received = 0;
  if (!WaitIbfClear(&Status)) {
    return EFI_TIMEOUT;
  }
  ClearObf();
  mCounters.Transactions++;
  if (!WritePhaseByte(mKcsStatus, mControlWriteStart)) {
    return EFI_DEVICE_ERROR;
  }
  for (UINT32 Index = 0; Index + 1 < RequestLength; Index++) {
    if (!WritePhaseByte(mKcsData, Request[Index])) {
      return EFI_DEVICE_ERROR;
    }
  }
  if (!WritePhaseByte(mKcsStatus, mControlWriteEnd)) {
    return EFI_DEVICE_ERROR;
  }
  IoWrite8(mKcsData, Request[RequestLength - 1]);
  if (!WaitIbfClear(&Status)) {
    return EFI_TIMEOUT;
  }
  for (UINTN Count = 0; Count <= mMaxMessage; Count++) {
    if (!WaitIbfClear(&Status)) {
      return EFI_TIMEOUT;
    }
    UINT8 State = KcsState(Status);
    if (State == mStateIdle) {
      if (!WaitObfSet()) {
        return EFI_TIMEOUT;
      }
      (VOID) IoRead8(mKcsData);  // the dummy byte that ends the read phase
      return EFI_SUCCESS;
    }
    if (State != mStateRead || !WaitObfSet()) {
      return EFI_DEVICE_ERROR;
    }
    UINT8 Byte = IoRead8(mKcsData);
    if (*Received < Capacity) {
      Response[*Received] = Byte;
    }
    (*Received)++;
    IoWrite8(mKcsData, mControlRead);
  }
  return EFI_DEVICE_ERROR;  // longer than any IPMI message
}

EFI_STATUS KcsTransact(const UINT8 *Request, UINT32 RequestLength, UINT8 *Response, UINT32 Capacity, UINT32 *Received) {
  if (RequestLength < 2 || RequestLength > mMaxMessage) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  for (UINTN Attempt = 0; Attempt < mAttempts; Attempt++) {
    Status = KcsTransactOnce(Request, RequestLength, Response, Capacity, Received);
    if (!EFI_ERROR(Status)) {
      break;
    }
    KcsRecover();
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A response carries netfn/LUN, the command and a completion code, and
  // answers the request it follows.
  if (*Received < 3 || Capacity < 3 || Response[0] != (UINT8)(Request[0] | 0x04) || Response[1] != Request[1]) {
    return EFI_DEVICE_ERROR;
  }
  return *Received > Capacity ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}

EFI_STATUS EFIAPI SendCommand(IPMI_PROTOCOL *This, UINT8 *Request, UINT32 RequestLength, UINTN Reserved1,
                              UINTN Reserved2, UINT8 *Response, UINT32 *ResponseLength, UINTN Reserved3,
                              UINT64 *Reserved4) {
  (VOID) This;
  (VOID) Reserved1;
  (VOID) Reserved2;
  (VOID) Reserved3;
  if (Reserved4 != NULL) {
    *Reserved4 = 0;
  }
  if (Request == NULL || Response == NULL || ResponseLength == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  UINT32 Received = 0;
  EFI_STATUS Status = KcsTransact(Request, RequestLength, Response, *ResponseLength, &Received);
  *ResponseLength = Received <= *ResponseLength ? Received : *ResponseLength;
  return Status;
}

// One Read FRU Data of at most Wanted bytes at At into Buffer; *Returned is
// what the BMC gave (1 to Wanted). Shrinks the piece on a refusal of its size.
EFI_STATUS ReadFruPiece(UINT8 FruDeviceId, UINT32 At, UINT8 Wanted, UINT8 *Buffer, UINT8 *Returned, UINT8 *Completion) {
  UINT8 Request[6] = {IPMI_NETFN_LUN(IPMI_NETFN_STORAGE, 0),
                      IPMI_STORAGE_READ_FRU_DATA,
                      FruDeviceId,
                      (UINT8)(At & 0xFF),
                      (UINT8)(At >> 8),
                      Wanted};
  UINT8 Response[4 + 255];
  UINT32 Received = 0;
  *Completion = IPMI_COMPLETION_CODE_UNSPECIFIED;
  EFI_STATUS Status = KcsTransact(Request, sizeof(Request), Response, sizeof(Response), &Received);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Completion = Response[2];
  if (*Completion != IPMI_COMPLETION_CODE_NORMAL || Received < 4) {
    return EFI_DEVICE_ERROR;
  }
  UINT8 Count = Response[3];
  if (Count == 0 || Count > Wanted || Received != 4U + Count) {
    *Completion = IPMI_COMPLETION_CODE_UNSPECIFIED;
    return EFI_DEVICE_ERROR;
  }
  CopyMem(Buffer, Response + 4, Count);
  *Returned = Count;
  return EFI_SUCCESS;
}

BOOLEAN RefusesPieceSize(UINT8 Completion) {
  return Completion == IPMI_COMPLETION_CODE_REQUEST_LENGTH_INVALID ||
         Completion == IPMI_COMPLETION_CODE_REQUEST_TOO_LONG || Completion == IPMI_COMPLETION_CODE_CANNOT_RETURN_COUNT;
}

FRU_WINDOW *FruWindowOf(UINT8 FruDeviceId) {
  for (UINTN Index = 0; Index < mFruWindows; Index++) {
    if (mFruWindow[Index].Used && mFruWindow[Index].Device == FruDeviceId) {
      return &mFruWindow[Index];
    }
  }
  FRU_WINDOW *Window = &mFruWindow[mFruWindowNext];
  mFruWindowNext = (mFruWindowNext + 1) % mFruWindows;
  Window->Used = TRUE;
  Window->NoReadAhead = FALSE;
  Window->Device = FruDeviceId;
  Window->Start = 0;
  Window->Length = 0;
  return Window;
}

// Read FRU Data of Count bytes from Offset: from the device's window where it
// holds them, else from the BMC in pieces as large as it takes, the last one
// reading ahead into the window. A read ahead that the BMC refuses since it
// runs past the end of the device is asked again for just the bytes wanted,
// and that device gets no more reads ahead.
EFI_STATUS ReadFruData(UINT8 FruDeviceId, UINT16 Offset, UINT8 *Buffer, UINTN Count) {
  if (Buffer == NULL || (UINTN)Offset + Count > 0x10000 || Count > mFruWindowSize) {
    return EFI_INVALID_PARAMETER;
  }
  FRU_WINDOW *Window = FruWindowOf(FruDeviceId);
  UINT32 End = (UINT32)Offset + (UINT32)Count;
  if (Offset < Window->Start || Offset > Window->Start + Window->Length || End - Window->Start > mFruWindowSize) {
    Window->Start = Offset;
    Window->Length = 0;
  }
  while (Window->Start + Window->Length < End) {
    UINT32 At = Window->Start + Window->Length;
    UINT32 Room = mFruWindowSize - Window->Length;
    UINT32 Ahead = 0x10000 - At;
    UINT32 Needed = End - At;
    UINT32 Wanted = mFruPiece;
    Wanted = Wanted < Room ? Wanted : Room;
    Wanted = Wanted < Ahead ? Wanted : Ahead;
    Wanted = Window->NoReadAhead && Needed < Wanted ? Needed : Wanted;
    UINT8 Returned = 0;
    UINT8 Completion = IPMI_COMPLETION_CODE_UNSPECIFIED;
    EFI_STATUS Status =
        ReadFruPiece(FruDeviceId, At, (UINT8)Wanted, Window->Data + Window->Length, &Returned, &Completion);
    if (EFI_ERROR(Status) && Wanted > Needed &&
        (Completion == IPMI_COMPLETION_CODE_PARAMETER_OUT_OF_RANGE || Completion == IPMI_COMPLETION_CODE_NOT_PRESENT)) {
      Window->NoReadAhead = TRUE;
      Wanted = Needed;
      Status = ReadFruPiece(FruDeviceId, At, (UINT8)Wanted, Window->Data + Window->Length, &Returned, &Completion);
    }
    if (EFI_ERROR(Status)) {
      if (RefusesPieceSize(Completion) && mFruPiece > 1 && Wanted > 1) {
        mFruPiece = (UINT8)(Wanted / 2);
        continue;
      }
      return Status;
    }
    Window->Length += Returned;
  }
  CopyMem(Buffer, Window->Data + (Offset - Window->Start), Count);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadFru(IPMI_PROTOCOL *This, UINT8 FruDeviceId, UINT16 Offset, UINT8 *Buffer, UINT8 Count) {
  (VOID) This;
  return ReadFruData(FruDeviceId, Offset, Buffer, Count);
}

EFI_STATUS EFIAPI ReadBmcStorage(IPMI_PROTOCOL *This, UINT8 Device, UINT16 Offset, UINT8 *Buffer, UINT8 *Count) {
  (VOID) This;
  if (Count == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = ReadFruData(Device, Offset, Buffer, *Count);
  if (EFI_ERROR(Status)) {
    *Count = 0;
  }
  return Status;
}

// One DCMI Get Asset Tag of Wanted bytes from Offset.
EFI_STATUS GetAssetTag(UINT8 Offset, UINT8 Wanted, UINT8 *Buffer, UINT8 *Delivered, UINT8 *Total, UINT8 *Completion) {
  UINT8 Request[5] = {IPMI_NETFN_LUN(IPMI_NETFN_GROUP, 0), IPMI_DCMI_GET_ASSET_TAG, IPMI_DCMI_GROUP_ID, Offset, Wanted};
  UINT8 Response[5 + mDcmiAssetTagPiece];
  UINT32 Received = 0;
  *Completion = IPMI_COMPLETION_CODE_UNSPECIFIED;
  EFI_STATUS Status = KcsTransact(Request, sizeof(Request), Response, sizeof(Response), &Received);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Completion = Response[2];
  if (Response[2] != IPMI_COMPLETION_CODE_NORMAL || Received < 5 || Response[3] != IPMI_DCMI_GROUP_ID) {
    return EFI_DEVICE_ERROR;
  }
  UINT8 Count = (UINT8)(Received - 5);
  if (Count > Wanted) {
    return EFI_DEVICE_ERROR;
  }
  *Total = Response[4];
  CopyMem(Buffer, Response + 5, Count);
  *Delivered = Count;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ReadAssetTag(IPMI_PROTOCOL *This, UINT8 Offset, UINT8 *Count, UINT8 *Buffer, UINT8 *Total) {
  (VOID) This;
  if (Count == NULL || Total == NULL || (*Count != 0 && Buffer == NULL)) {
    return EFI_INVALID_PARAMETER;
  }
  UINT8 Wanted = *Count < mDcmiAssetTagPiece ? *Count : mDcmiAssetTagPiece;
  *Count = 0;
  // A piece inside what the total's request brought: exactly what the BMC
  // would answer, with no transaction.
  if (mAssetTag.Valid && Wanted != 0) {
    UINTN Full = Offset < mAssetTag.Total ? mAssetTag.Total - Offset : 0;
    Full = Full < Wanted ? Full : Wanted;
    if (Full != 0 && Offset + Full <= mAssetTag.Length) {
      CopyMem(Buffer, mAssetTag.Data + Offset, Full);
      *Count = (UINT8)Full;
      *Total = mAssetTag.Total;
      return EFI_SUCCESS;
    }
  }
  UINT8 Delivered = 0;
  UINT8 Completion = IPMI_COMPLETION_CODE_UNSPECIFIED;
  EFI_STATUS Status;
  if (Wanted == 0 && Offset == 0) {
    // The total with the first piece, where the BMC takes that.
    UINT8 Given = 0;
    Status = GetAssetTag(0, mDcmiAssetTagPiece, mAssetTag.Data, &Delivered, &Given, &Completion);
    if (!EFI_ERROR(Status)) {
      mAssetTag.Valid = TRUE;
      mAssetTag.Total = Given;
      mAssetTag.Length = Delivered;
      *Total = Given;
      return EFI_SUCCESS;
    }
    if (Completion == IPMI_COMPLETION_CODE_INVALID_COMMAND || Completion == IPMI_COMPLETION_CODE_UNSPECIFIED) {
      return Status;
    }
  }
  UINT8 Given = 0;
  Status = GetAssetTag(Offset, Wanted, Buffer, &Delivered, &Given, &Completion);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Wanted != 0 && Delivered == 0) {
    return EFI_DEVICE_ERROR;
  }
  *Total = Given;
  *Count = Delivered;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI WriteSystemGuid(IPMI_PROTOCOL *This, UINT8 *Guid, UINT8 *CompletionCode) {
  (VOID) This;
  UINT8 Completion = IPMI_COMPLETION_CODE_UNSPECIFIED;
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (Guid != NULL) {
    UINT8 Request[5 + 16] = {IPMI_NETFN_LUN(IPMI_NETFN_OEM_GROUP, 0), IPMI_OEM_SET_SYSTEM_GUID,
                             (UINT8)(mBmcIana & 0xFF), (UINT8)((mBmcIana >> 8) & 0xFF),
                             (UINT8)((mBmcIana >> 16) & 0xFF)};
    CopyMem(Request + 5, Guid, 16);
    UINT8 Response[8];
    UINT32 Received = 0;
    Status = KcsTransact(Request, sizeof(Request), Response, sizeof(Response), &Received);
    if (!EFI_ERROR(Status) || Status == EFI_BUFFER_TOO_SMALL) {
      Completion = Response[2];
      Status = Completion == IPMI_COMPLETION_CODE_NORMAL ? EFI_SUCCESS : EFI_DEVICE_ERROR;
    }
  }
  if (CompletionCode != NULL) {
    *CompletionCode = Completion;
  }
  return Status;
}

EFI_STATUS EFIAPI NotImplemented(VOID) { return EFI_UNSUPPORTED; }

// A KCS interface that is absent reads all ones; one that is present answers
// Get Device ID.
BOOLEAN BmcPresent(VOID) {
  if (IoRead8(mKcsStatus) == 0xFF) {
    return FALSE;
  }
  UINT8 Request[2] = {IPMI_NETFN_LUN(IPMI_NETFN_APP, 0), IPMI_APP_GET_DEVICE_ID};
  UINT8 Response[32];
  UINT32 Received = 0;
  return !EFI_ERROR(KcsTransact(Request, sizeof(Request), Response, sizeof(Response), &Received)) &&
         Response[2] == IPMI_COMPLETION_CODE_NORMAL;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI _ModuleEntryPoint(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  FirmwareSupportInitialize(ImageHandle, SystemTable);
  mKcsData = mKcsDefaultData;
  if (PatchedSize(&gKcsPatchBlock.Header) == sizeof(KCS_PATCH_DATA)) {
    mKcsData = *(const volatile UINT16 *)&gKcsPatchBlock.Data.DataPort;
  }
  mKcsStatus = (UINT16)(mKcsData + 1);
  mFruPiece = mFruPieceFirst;
  mFruWindowNext = 0;
  SetMem(&mAssetTag, sizeof(mAssetTag), 0);
  mCounters.Signature = IPMI_KCS_COUNTERS_SIGNATURE;
  mCounters.Transactions = 0;
  if (!BmcPresent()) {
    return EFI_NOT_FOUND;  // nothing installed; the firmware unloads the image
  }
  mFruWindow = (FRU_WINDOW *)AllocateBootPool(mFruWindows * sizeof(FRU_WINDOW));
  if (mFruWindow == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  SetMem(mFruWindow, mFruWindows * sizeof(FRU_WINDOW), 0);
  VOID **Entries = (VOID **)&mIpmi;
  for (UINTN Index = 0; Index < IPMI_PROTOCOL_ENTRIES; Index++) {
    Entries[Index] = (VOID *)&NotImplemented;
  }
  mIpmi.SendCommand = SendCommand;
  mIpmi.ReadBmcStorage = ReadBmcStorage;
  mIpmi.ReadFru = ReadFru;
  mIpmi.ReadAssetTag = ReadAssetTag;
  mIpmi.WriteSystemGuid = WriteSystemGuid;
  EFI_HANDLE Handle = NULL;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&Handle, &gIpmiProtocolGuid, EFI_NATIVE_INTERFACE, &mIpmi);
  if (!EFI_ERROR(Status)) {
    // For the dump application; the boot does not depend on it.
    (VOID) gBS->InstallConfigurationTable(&gIpmiKcsCountersGuid, &mCounters);
  }
  return Status;
}
