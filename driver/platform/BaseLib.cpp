// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "driver/platform/Library.h"

namespace {
// Eight bytes a move for the bulk: records are cleared and copied whole, a few
// hundred bytes at a time, and a byte loop costs eight times the iterations.
constexpr UINTN mWordSize = sizeof(UINT64);
}  // namespace

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  UINT8 *To = (UINT8 *)Destination;
  const UINT8 *From = (const UINT8 *)Source;
  if (To == From || Length == 0) {
    return Destination;
  }
  if (To < From || To >= From + Length) {
    UINTN Index = 0;
    for (; Length - Index >= mWordSize; Index += mWordSize) {
      UINT64 Word;
      __builtin_memcpy(&Word, From + Index, mWordSize);
      __builtin_memcpy(To + Index, &Word, mWordSize);
    }
    for (; Index < Length; Index++) {
      To[Index] = From[Index];
    }
  } else {
    // Overlapping with the destination above: from the end, so no byte is overwritten before it is read.
    UINTN Index = Length;
    for (; Index >= mWordSize; Index -= mWordSize) {
      UINT64 Word;
      __builtin_memcpy(&Word, From + Index - mWordSize, mWordSize);
      __builtin_memcpy(To + Index - mWordSize, &Word, mWordSize);
    }
    for (; Index > 0; Index--) {
      To[Index - 1] = From[Index - 1];
    }
  }
  return Destination;
}

VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  UINT8 *To = (UINT8 *)Buffer;
  const UINT64 Word = 0x0101010101010101ULL * Value;
  UINTN Index = 0;
  for (; Length - Index >= mWordSize; Index += mWordSize) {
    __builtin_memcpy(To + Index, &Word, mWordSize);
  }
  for (; Index < Length; Index++) {
    To[Index] = Value;
  }
  return Buffer;
}

VOID *ZeroMem(VOID *Buffer, UINTN Length) { return SetMem(Buffer, Length, 0); }

INTN CompareMem(const VOID *A, const VOID *B, UINTN Length) {
  const UINT8 *Left = (const UINT8 *)A;
  const UINT8 *Right = (const UINT8 *)B;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return (INTN)Left[Index] - (INTN)Right[Index];
    }
  }
  return 0;
}

BOOLEAN CompareGuid(const EFI_GUID *A, const EFI_GUID *B) { return CompareMem(A, B, sizeof(EFI_GUID)) == 0; }

UINTN AsciiStrLen(const CHAR8 *String) {
  UINTN Length = 0;
  while (String[Length] != '\0') {
    Length++;
  }
  return Length;
}

UINTN AsciiStrnLenS(const CHAR8 *String, UINTN MaxSize) {
  if (String == NULL) {
    return 0;
  }
  UINTN Length = 0;
  while (Length < MaxSize && String[Length] != '\0') {
    Length++;
  }
  return Length;
}

INTN AsciiStrCmp(const CHAR8 *A, const CHAR8 *B) {
  while (*A != '\0' && *A == *B) {
    A++;
    B++;
  }
  return (INTN)(UINT8)*A - (INTN)(UINT8)*B;
}

INTN AsciiStrnCmp(const CHAR8 *A, const CHAR8 *B, UINTN Length) {
  for (UINTN Index = 0; Index < Length; Index++) {
    if (A[Index] != B[Index] || A[Index] == '\0') {
      return (INTN)(UINT8)A[Index] - (INTN)(UINT8)B[Index];
    }
  }
  return 0;
}

EFI_STATUS AsciiStrnCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source, UINTN Length) {
  if (Destination == NULL || Source == NULL || DestMax == 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN SourceLength = AsciiStrnLenS(Source, Length);
  if (SourceLength >= DestMax) {
    Destination[0] = '\0';
    return EFI_BUFFER_TOO_SMALL;
  }
  CopyMem(Destination, Source, SourceLength);
  Destination[SourceLength] = '\0';
  return EFI_SUCCESS;
}

EFI_STATUS AsciiStrCpyS(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  if (Source == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  return AsciiStrnCpyS(Destination, DestMax, Source, DestMax);
}

namespace {
constexpr UINT64 FieldMask(UINTN StartBit, UINTN EndBit) {
  UINTN Width = EndBit - StartBit + 1;
  return Width >= 64 ? ~0ULL : ((1ULL << Width) - 1);
}
}  // namespace

UINT8 BitFieldRead8(UINT8 Operand, UINTN StartBit, UINTN EndBit) {
  if (StartBit > EndBit || EndBit > 7) {
    return 0;
  }
  return (UINT8)((Operand >> StartBit) & FieldMask(StartBit, EndBit));
}

UINT16 BitFieldRead16(UINT16 Operand, UINTN StartBit, UINTN EndBit) {
  if (StartBit > EndBit || EndBit > 15) {
    return 0;
  }
  return (UINT16)((Operand >> StartBit) & FieldMask(StartBit, EndBit));
}

UINT32 BitFieldRead32(UINT32 Operand, UINTN StartBit, UINTN EndBit) {
  if (StartBit > EndBit || EndBit > 31) {
    return 0;
  }
  return (UINT32)((Operand >> StartBit) & FieldMask(StartBit, EndBit));
}
