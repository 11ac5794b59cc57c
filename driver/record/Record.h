// SPDX-License-Identifier: BSD-2-Clause-Patent
// Assembly of one SMBIOS structure: the formatted area followed by its string
// set. Every builder lays its strings out through this writer, which numbers
// them, never writes past the storage it was given, and ends the set.
#pragma once

#include "driver/platform/Smbios.h"
#include "driver/platform/Uefi.h"

#define SMBIOS_STRING_NOT_AVAILABLE "n/a"

struct SMBIOS_RECORD_WRITER {
  UINT8 *Buffer;
  UINTN Capacity;     // bytes of storage
  UINTN Cursor;       // next free byte, first byte after the formatted area at the start
  UINT8 StringCount;  // strings appended so far
  BOOLEAN Overflow;   // a string or the ending did not fit; the record is not added
};

// Starts a structure of Type with a formatted area of Length bytes in Buffer.
// Zeroes the Capacity bytes of Buffer, then writes Type and Length (the handle
// stays 0); the caller fills the fields that are not 0.
VOID SmbiosRecordInit(SMBIOS_RECORD_WRITER *Writer, VOID *Buffer, UINTN Capacity, UINT8 Type, UINT8 Length);

// Each of these appends one string at the cursor and returns its number (1,
// 2, ...). An empty text is not appended, since it would end the set early:
// the result is then 0, the "no string" value of a string field. On overflow
// the result is also 0 and the writer is marked.
//
// A NUL-terminated text, constant or not.
UINT8 SmbiosRecordAddString(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Text);
// A text of a given length (an inventory field); a NUL inside it ends it.
UINT8 SmbiosRecordAddText(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Text, UINTN Length);
// The same, with "n/a" in place of an empty text.
UINT8 SmbiosRecordAddTextOrNotAvailable(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Text, UINTN Length);
// A text printed in place by a format.
UINT8 SmbiosRecordPrintString(SMBIOS_RECORD_WRITER *Writer, const CHAR8 *Format, ...);

// Ends the string set: one NUL, or two when no string was appended.
VOID SmbiosRecordFinish(SMBIOS_RECORD_WRITER *Writer);

// Bytes the structure occupies once finished.
UINTN SmbiosRecordSize(const SMBIOS_RECORD_WRITER *Writer);

// Ends the set and adds the structure; on return *Handle holds the handle it
// got. A structure that overflowed its storage is never handed over:
// EFI_BUFFER_TOO_SMALL.
EFI_STATUS SmbiosRecordAdd(const EFI_SMBIOS_PROTOCOL *Smbios, SMBIOS_RECORD_WRITER *Writer, EFI_SMBIOS_HANDLE *Handle);

// Who gives the records of this run their handles. FALSE: every Add carries
// 0xFFFE and the service assigns one. TRUE: the writer does, counting up from
// above the highest handle in the table now (walked with GetNext), since a
// service that searches for a free handle on every Add costs time growing with
// the table; an Add that answers the handle is taken retries with 0xFFFE.
VOID SmbiosRecordBeginHandles(const EFI_SMBIOS_PROTOCOL *Smbios, BOOLEAN OwnHandles);

// Storage a string takes in a set: its characters and its NUL (0 when empty).
UINTN SmbiosStringSize(const CHAR8 *Text);

// Storage for one structure: its formatted area, each of its strings at its
// longest (characters and NUL), and the NUL that ends the set, two when it
// holds no string. Every builder sizes its buffer with this.
template <typename... SIZES>
constexpr UINTN SmbiosRecordBufferSize(UINTN FormattedSize, SIZES... StringSizes) {
  UINTN Strings = ((UINTN)0 + ... + (UINTN)StringSizes);
  return FormattedSize + (Strings == 0 ? 2 : Strings + 1);
}

// The larger of two string sizes: a string that has two forms.
constexpr UINTN SmbiosLongerString(UINTN First, UINTN Second) { return First > Second ? First : Second; }
