// SPDX-License-Identifier: BSD-2-Clause-Patent
// One libFuzzer target; SMBIOS_FUZZ_ONE names its function in FuzzInputs.h.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz_support/FuzzInputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::string Problems = fuzzing::SMBIOS_FUZZ_ONE(std::span<const uint8_t>(Data, Size));
  if (!Problems.empty()) {
    std::fprintf(stderr, "%s", Problems.c_str());
    std::abort();
  }
  return 0;
}
