#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# What the fault matrix and the fuzz corpora reach of driver/ and smbios/:
# builds the `coverage` preset, runs each suite with its own profile and prints
# llvm-cov's report for each. A figure to read, not a gate.
# Usage: scripts/coverage.sh [-jN]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${1:--j4}"
cmake --preset coverage >/dev/null
cmake --build --preset coverage "$jobs" --target fault_matrix_tests fuzz_regression_tests
build=build/coverage
profiles="$build/profiles"
rm -rf "$profiles"
mkdir -p "$profiles"
report() {
  local name="$1" binary="$2"
  LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$binary" >/dev/null
  llvm-profdata merge -sparse "$profiles/$name"-*.profraw -o "$profiles/$name.profdata"
  echo "== $name"
  llvm-cov report "$binary" -instr-profile="$profiles/$name.profdata" \
    "$PWD/driver" "$PWD/smbios" | tail -n 1
  echo "-- driver/"
  llvm-cov report "$binary" -instr-profile="$profiles/$name.profdata" "$PWD/driver" | tail -n 1
  echo "-- smbios/"
  llvm-cov report "$binary" -instr-profile="$profiles/$name.profdata" "$PWD/smbios" | tail -n 1
}
report faults "$build/tests/faults/fault_matrix_tests"
report fuzz-corpora "$build/tests/fuzz_regressions/fuzz_regression_tests"
