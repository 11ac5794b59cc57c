// SPDX-License-Identifier: BSD-2-Clause-Patent
// The few routines clang may emit calls to on its own (structure copies and
// zero-fills). Written as plain byte loops; -ffreestanding keeps the compiler
// from turning them back into calls to themselves.
#include <stddef.h>

extern "C" {

void *memcpy(void *Destination, const void *Source, size_t Length) {
  unsigned char *To = (unsigned char *)Destination;
  const unsigned char *From = (const unsigned char *)Source;
  while (Length-- != 0) {
    *To++ = *From++;
  }
  return Destination;
}

void *memmove(void *Destination, const void *Source, size_t Length) {
  unsigned char *To = (unsigned char *)Destination;
  const unsigned char *From = (const unsigned char *)Source;
  if (To < From) {
    while (Length-- != 0) {
      *To++ = *From++;
    }
  } else {
    while (Length-- != 0) {
      To[Length] = From[Length];
    }
  }
  return Destination;
}

void *memset(void *Buffer, int Value, size_t Length) {
  unsigned char *To = (unsigned char *)Buffer;
  while (Length-- != 0) {
    *To++ = (unsigned char)Value;
  }
  return Buffer;
}

int memcmp(const void *A, const void *B, size_t Length) {
  const unsigned char *Left = (const unsigned char *)A;
  const unsigned char *Right = (const unsigned char *)B;
  for (size_t Index = 0; Index < Length; Index++) {
    if (Left[Index] != Right[Index]) {
      return Left[Index] < Right[Index] ? -1 : 1;
    }
  }
  return 0;
}

// Set by the compiler's floating-point users on this target; the images use none.
int _fltused = 0;
}
