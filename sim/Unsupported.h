// SPDX-License-Identifier: BSD-2-Clause-Patent
// Placeholders for the table entries a platform does not offer. A call
// through one is reported as a misuse to the running firmware's recorder.
#pragma once

#include <cstddef>

#include "driver/platform/Uefi.h"

namespace sim {

void ReportUnsupportedCall();
void ReportUnsupportedCall(const char *Message);

// One entry of the exact signature of its slot.
template <typename R, typename... A>
R EFIAPI UnsupportedCall(A...) {
  ReportUnsupportedCall();
  if constexpr (__is_same(R, EFI_STATUS)) {
    return EFI_UNSUPPORTED;
  } else if constexpr (!__is_same(R, void)) {
    return R();
  }
}

template <typename R, typename... A>
void SetUnsupported(R(EFIAPI *&Slot)(A...)) {
  Slot = &UnsupportedCall<R, A...>;
}

// Entries for any slot of a table of function pointers: they take no
// argument (the ABI lets a caller pass whatever its slot takes) and answer
// EFI_UNSUPPORTED for a slot that returns a status, 0 for one that returns a
// value or nothing.
__attribute__((no_sanitize("function"))) EFI_STATUS EFIAPI UnsupportedEntry();
__attribute__((no_sanitize("function"))) UINT64 EFIAPI UnsupportedValueEntry();

// Points Count pointer-sized slots from First at Entry; the entries a model
// offers are set after.
void FillUnsupported(void *First, size_t Count, void *Entry = reinterpret_cast<void *>(&UnsupportedEntry));

}  // namespace sim
