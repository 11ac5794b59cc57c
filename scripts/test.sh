#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds everything under AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test, then every fuzz target briefly from its corpus
# (SMBIOS_FUZZ_SECONDS each, default 45; 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
# Fails on a file the formatter would change (scripts/check-format.sh --fix formats).
scripts/check-format.sh
# Fails on a source file without its licence line (scripts/check-spdx.sh --fix adds it).
scripts/check-spdx.sh
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The report tests load pages in headless Chromium; here they must run, not skip.
export SMBIOS_REQUIRE_BROWSER=1
cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan
fuzz_seconds="${SMBIOS_FUZZ_SECONDS:-45}"
if ((fuzz_seconds > 0)); then
  scripts/fuzz.sh "$fuzz_seconds"
fi
