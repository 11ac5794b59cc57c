// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "driver/record/Record.h"

#include "driver/platform/Library.h"

namespace {

// The highest handle a structure may have; 0xFF00 and above are reserved.
constexpr EFI_SMBIOS_HANDLE mLastUsableHandle = 0xFEFF;

// The next handle the writer gives, or 0xFFFE when the service assigns them.
DRIVER_STATE EFI_SMBIOS_HANDLE mNextHandle = SMBIOS_HANDLE_PI_RESERVED;

// Length of Text up to Length characters or its first NUL.
UINTN TextLength(const CHAR8 *Text, UINTN Length) {
  if (Text == NULL) {
    return 0;
  }
  UINTN Count = 0;
  while (Count < Length && Text[Count] != '\0') {
    Count++;
  }
  return Count;
}

UINT8 Append(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Text, UINTN Length) {
  if (Length == 0 || Writer->Overflow) {
    return 0;
  }
  // Room for the characters, their NUL and the NUL that ends the set.
  if (Writer->StringCount == 0xFF || Writer->Cursor > Writer->Capacity ||
      Length + 2 > Writer->Capacity - Writer->Cursor) {
    Writer->Overflow = TRUE;
    return 0;
  }
  CopyMem(Writer->Buffer + Writer->Cursor, Text, Length);
  Writer->Cursor += Length;
  Writer->Buffer[Writer->Cursor++] = '\0';
  return ++Writer->StringCount;
}

}  // namespace

VOID SmbiosRecordInit(SMBIOS_RECORD_WRITER *Writer, VOID *Buffer, UINTN Capacity, UINT8 Type, UINT8 Length) {
  Writer->Buffer = (UINT8 *)Buffer;
  Writer->Capacity = Capacity;
  Writer->Cursor = Length;
  Writer->StringCount = 0;
  Writer->Overflow = FALSE;
  // A field a builder does not set reads 0, never what the storage held before.
  if (Buffer != NULL) {
    ZeroMem(Buffer, Capacity);
  }
  // The formatted area and its two ending NULs must fit before anything is written.
  if (Buffer == NULL || Length < sizeof(SMBIOS_STRUCTURE) || (UINTN)Length + 2 > Capacity) {
    Writer->Overflow = TRUE;
    return;
  }
  SMBIOS_STRUCTURE *Header = (SMBIOS_STRUCTURE *)Buffer;
  Header->Type = Type;
  Header->Length = Length;
  Header->Handle = 0;
}

UINT8 SmbiosRecordAddString(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Text) {
  UINTN Room = Writer->Capacity > Writer->Cursor ? Writer->Capacity - Writer->Cursor : 0;
  UINTN Length = TextLength(Text, Room + 1);
  return Append(Writer, Text, Length);
}

UINT8 SmbiosRecordAddText(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Text, UINTN Length) {
  return Append(Writer, Text, TextLength(Text, Length));
}

UINT8 SmbiosRecordAddTextOrNotAvailable(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Text, UINTN Length) {
  UINTN Count = TextLength(Text, Length);
  if (Count == 0) {
    return SmbiosRecordAddString(Writer, SMBIOS_STRING_NOT_AVAILABLE);
  }
  return Append(Writer, Text, Count);
}

UINT8 SmbiosRecordPrintString(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Format, ...) {
  if (Writer->Overflow) {
    return 0;
  }
  // Leave room for the NUL that ends the set.
  if (Writer->Cursor + 2 > Writer->Capacity) {
    Writer->Overflow = TRUE;
    return 0;
  }
  UINTN Room = Writer->Capacity - Writer->Cursor - 1;
  va_list Marker;
  va_start(Marker, Format);
  UINTN Length = AsciiVSPrint((CHAR8 *)Writer->Buffer + Writer->Cursor, Room, Format, Marker);
  va_end(Marker);
  if (Length + 1 >= Room) {
    // The text may have been cut short: do not hand over a shortened string.
    Writer->Overflow = TRUE;
    return 0;
  }
  if (Length == 0 || Writer->StringCount == 0xFF) {
    Writer->Buffer[Writer->Cursor] = '\0';
    return 0;
  }
  Writer->Cursor += Length + 1;
  return ++Writer->StringCount;
}

VOID SmbiosRecordFinish(SMBIOS_RECORD_WRITER *Writer) {
  if (Writer->Overflow) {
    return;
  }
  UINTN Needed = Writer->StringCount == 0 ? 2 : 1;
  if (Writer->Cursor + Needed > Writer->Capacity) {
    Writer->Overflow = TRUE;
    return;
  }
  for (UINTN Index = 0; Index < Needed; Index++) {
    Writer->Buffer[Writer->Cursor++] = '\0';
  }
}

UINTN SmbiosRecordSize(const SMBIOS_RECORD_WRITER *Writer) { return Writer->Cursor; }

EFI_STATUS SmbiosRecordAdd(const EFI_SMBIOS_PROTOCOL *Smbios, SMBIOS_RECORD_WRITER *Writer, EFI_SMBIOS_HANDLE *Handle) {
  SmbiosRecordFinish(Writer);
  if (Writer->Overflow) {
    return EFI_BUFFER_TOO_SMALL;
  }
  EFI_SMBIOS_TABLE_HEADER *Record = (EFI_SMBIOS_TABLE_HEADER *)Writer->Buffer;
  *Handle = mNextHandle;
  EFI_STATUS Status = Smbios->Add(Smbios, NULL, Handle, Record);
  if (mNextHandle == SMBIOS_HANDLE_PI_RESERVED) {
    return Status;
  }
  BOOLEAN Taken = Status == EFI_ALREADY_STARTED;
  if (Taken) {
    *Handle = SMBIOS_HANDLE_PI_RESERVED;
    Status = Smbios->Add(Smbios, NULL, Handle, Record);
  }
  // The handle tried is passed by when it was taken by another or is now ours.
  if (Taken || !EFI_ERROR(Status)) {
    mNextHandle = mNextHandle < mLastUsableHandle ? (EFI_SMBIOS_HANDLE)(mNextHandle + 1) : SMBIOS_HANDLE_PI_RESERVED;
  }
  return Status;
}

VOID SmbiosRecordBeginHandles(const EFI_SMBIOS_PROTOCOL *Smbios, BOOLEAN OwnHandles) {
  mNextHandle = SMBIOS_HANDLE_PI_RESERVED;
  if (!OwnHandles || Smbios == NULL || Smbios->GetNext == NULL) {
    return;
  }
  // Handle 0 stays unused even in an empty table: a reference left at 0 then
  // points at nothing.
  UINTN Highest = 0;
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TABLE_HEADER *Record = NULL;
  // Bounded: a service whose walk never ends cannot hold the boot.
  for (UINTN Count = 0; Count <= SMBIOS_HANDLE_PI_RESERVED; Count++) {
    if (EFI_ERROR(Smbios->GetNext(Smbios, &Handle, NULL, &Record, NULL)) || Handle == SMBIOS_HANDLE_PI_RESERVED) {
      break;
    }
    Highest = Handle > Highest ? Handle : Highest;
  }
  if (Highest < mLastUsableHandle) {
    mNextHandle = (EFI_SMBIOS_HANDLE)(Highest + 1);
  }
}

UINTN SmbiosStringSize(const CHAR8 *Text) {
  UINTN Length = Text == NULL ? 0 : AsciiStrLen(Text);
  return Length == 0 ? 0 : Length + 1;
}
