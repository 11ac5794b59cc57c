// SPDX-License-Identifier: BSD-2-Clause-Patent
// Bounded formatted printing. Every write goes through one writer that never
// passes the end of the buffer and always leaves the output NUL-terminated.
#include "driver/platform/Library.h"

namespace {

struct PRINT_WRITER {
  CHAR8 *Buffer;
  UINTN Size;   // bytes, NUL included
  UINTN Count;  // characters written
};

VOID PutChar(PRINT_WRITER *Writer, CHAR8 Character) {
  if (Writer->Count + 1 < Writer->Size) {
    Writer->Buffer[Writer->Count++] = Character;
  }
}

VOID PutPadded(PRINT_WRITER *Writer, const CHAR8 *Text, UINTN Length, UINTN Width, BOOLEAN LeftAlign, CHAR8 Pad) {
  UINTN Fill = Width > Length ? Width - Length : 0;
  if (!LeftAlign) {
    for (UINTN Index = 0; Index < Fill; Index++) {
      PutChar(Writer, Pad);
    }
  }
  for (UINTN Index = 0; Index < Length; Index++) {
    PutChar(Writer, Text[Index]);
  }
  if (LeftAlign) {
    for (UINTN Index = 0; Index < Fill; Index++) {
      PutChar(Writer, ' ');
    }
  }
}

// Digits of Value in Base, upper case, into Digits (at least 21 bytes); returns the count.
UINTN FormatUnsigned(UINT64 Value, UINT32 Base, CHAR8 *Digits) {
  constexpr CHAR8 mHexDigits[] = "0123456789ABCDEF";
  CHAR8 Reversed[24];
  UINTN Count = 0;
  do {
    Reversed[Count++] = mHexDigits[Value % Base];
    Value /= Base;
  } while (Value != 0);
  for (UINTN Index = 0; Index < Count; Index++) {
    Digits[Index] = Reversed[Count - 1 - Index];
  }
  return Count;
}

VOID PutNumber(PRINT_WRITER *Writer, UINT64 Magnitude, BOOLEAN Negative, UINT32 Base, UINTN Width, BOOLEAN LeftAlign,
               BOOLEAN ZeroPad) {
  CHAR8 Digits[24];
  UINTN Count = FormatUnsigned(Magnitude, Base, Digits);
  if (Negative) {
    if (ZeroPad && !LeftAlign) {
      PutChar(Writer, '-');
      PutPadded(Writer, Digits, Count, Width > 0 ? Width - 1 : 0, FALSE, '0');
      return;
    }
    CHAR8 Signed[25];
    Signed[0] = '-';
    CopyMem(Signed + 1, Digits, Count);
    PutPadded(Writer, Signed, Count + 1, Width, LeftAlign, ' ');
    return;
  }
  PutPadded(Writer, Digits, Count, Width, LeftAlign, (ZeroPad && !LeftAlign) ? '0' : ' ');
}

constexpr const CHAR8 *mErrorNames[] = {
    "Success",          "Load Error",           "Invalid Parameter",
    "Unsupported",      "Bad Buffer Size",      "Buffer Too Small",
    "Not Ready",        "Device Error",         "Write Protected",
    "Out of Resources", "Volume Corrupt",       "Volume Full",
    "No Media",         "Media Changed",        "Not Found",
    "Access Denied",    "No Response",          "No Mapping",
    "Time Out",         "Not Started",          "Already Started",
    "Aborted",          "ICMP Error",           "TFTP Error",
    "Protocol Error",   "Incompatible Version", "Security Violation",
    "CRC Error",        "End of Media",         "Reserved (29)",
    "Reserved (30)",    "End of File",          "Invalid Language",
    "Compromised Data", "IP Address Conflict",  "HTTP Error",
};

constexpr const CHAR8 *mWarningNames[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

}  // namespace

const CHAR8 *StatusName(EFI_STATUS Status) {
  if (EFI_ERROR(Status)) {
    UINTN Code = Status & ~MAX_BIT;
    if (Code < ARRAY_SIZE(mErrorNames)) {
      return mErrorNames[Code];
    }
    return NULL;
  }
  if (Status < ARRAY_SIZE(mWarningNames)) {
    return mWarningNames[Status];
  }
  return NULL;
}

UINTN AsciiVSPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, va_list Marker) {
  if (Buffer == NULL || BufferSize == 0) {
    return 0;
  }
  PRINT_WRITER Writer = {Buffer, BufferSize, 0};
  for (const CHAR8 *Cursor = Format; *Cursor != '\0'; Cursor++) {
    if (*Cursor != '%') {
      PutChar(&Writer, *Cursor);
      continue;
    }
    const CHAR8 *Start = Cursor++;
    BOOLEAN LeftAlign = FALSE;
    BOOLEAN ZeroPad = FALSE;
    for (;; Cursor++) {
      if (*Cursor == '-') {
        LeftAlign = TRUE;
      } else if (*Cursor == '0') {
        ZeroPad = TRUE;
      } else {
        break;
      }
    }
    UINTN Width = 0;
    while (*Cursor >= '0' && *Cursor <= '9') {
      Width = Width * 10 + (UINTN)(*Cursor - '0');
      if (Width > 64) {
        Width = 64;
      }
      Cursor++;
    }
    BOOLEAN Long = FALSE;
    while (*Cursor == 'l' || *Cursor == 'L') {
      Long = TRUE;
      Cursor++;
    }
    switch (*Cursor) {
    case 'a': {
      const CHAR8 *Text = va_arg(Marker, const CHAR8 *);
      if (Text == NULL) {
        Text = "<null string>";
      }
      PutPadded(&Writer, Text, AsciiStrLen(Text), Width, LeftAlign, ' ');
      break;
    }
    case 'c': {
      CHAR8 Character = (CHAR8)va_arg(Marker, int);
      PutPadded(&Writer, &Character, 1, Width, LeftAlign, ' ');
      break;
    }
    case 'd':
    case 'i': {
      INT64 Value = Long ? va_arg(Marker, INT64) : (INT64)va_arg(Marker, int);
      UINT64 Magnitude = Value < 0 ? (UINT64)0 - (UINT64)Value : (UINT64)Value;
      PutNumber(&Writer, Magnitude, Value < 0, 10, Width, LeftAlign, ZeroPad);
      break;
    }
    case 'u': {
      UINT64 Value = Long ? va_arg(Marker, UINT64) : (UINT64)va_arg(Marker, unsigned int);
      PutNumber(&Writer, Value, FALSE, 10, Width, LeftAlign, ZeroPad);
      break;
    }
    case 'x':
    case 'X': {
      UINT64 Value = Long ? va_arg(Marker, UINT64) : (UINT64)va_arg(Marker, unsigned int);
      PutNumber(&Writer, Value, FALSE, 16, Width, LeftAlign, ZeroPad);
      break;
    }
    case 'r': {
      EFI_STATUS Status = va_arg(Marker, EFI_STATUS);
      const CHAR8 *Name = StatusName(Status);
      if (Name != NULL) {
        PutPadded(&Writer, Name, AsciiStrLen(Name), Width, LeftAlign, ' ');
      } else {
        PutChar(&Writer, '0');
        PutChar(&Writer, 'x');
        PutNumber(&Writer, Status, FALSE, 16, 0, FALSE, FALSE);
      }
      break;
    }
    case '%':
      PutChar(&Writer, '%');
      break;
    case '\0':
      // A lone '%' at the end: print it and stop.
      PutChar(&Writer, '%');
      Cursor--;
      break;
    default:
      // Unknown conversion: print it as it stands.
      for (const CHAR8 *Copy = Start; Copy <= Cursor; Copy++) {
        PutChar(&Writer, *Copy);
      }
      break;
    }
  }
  Writer.Buffer[Writer.Count] = '\0';
  return Writer.Count;
}

UINTN AsciiSPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  va_list Marker;
  va_start(Marker, Format);
  UINTN Count = AsciiVSPrint(Buffer, BufferSize, Format, Marker);
  va_end(Marker);
  return Count;
}
