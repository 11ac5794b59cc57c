#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the libFuzzer targets (preset `fuzz`) and runs each for SECONDS
# (default 60) from its seed corpus, all targets at once. New inputs collect in
# the build folder, never in the committed corpus; a crash, leak or timeout
# input is copied to <build>/fuzz-crashes/<target>/ and the script exits 1.
#   SMBIOS_FUZZ_BUILD  build folder (default build/fuzz)
#   SMBIOS_FUZZ_JOBS   targets run side by side (default: all)
#   SMBIOS_FUZZ_CRASHES  where failing inputs are copied (default <build>/fuzz-crashes)
#   SMBIOS_FUZZ_FORK   worker processes per target (libFuzzer -jobs/-workers;
#                      default 1); a list such as "fru=2 dump=4" sets it per target
#   SMBIOS_FUZZ_FLAGS  further libFuzzer flags, e.g. -entropic=0 for long runs
set -euo pipefail
# Folders given in the environment are the caller's, relative to where it stands.
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
build="$(realpath -m "${SMBIOS_FUZZ_BUILD:-$root/build/fuzz}")"
crashes="$(realpath -m "${SMBIOS_FUZZ_CRASHES:-$build/fuzz-crashes}")"
cd "$root"
targets=(fru bmc pci memory machine dump lspci guest capture_text capture_memory report diff fru_print)
jobs="${SMBIOS_FUZZ_JOBS:-${#targets[@]}}"

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}") >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

workers_of() {
  local target="$1" entry workers=1
  for entry in ${SMBIOS_FUZZ_FORK:-1}; do
    case "$entry" in
      "$target"=*) workers="${entry#*=}" ;;
      *=*) ;;
      *) workers="$entry" ;;
    esac
  done
  echo "$workers"
}

run_target() {
  local target="$1"
  local workers
  workers=$(workers_of "$target")
  local work="$build/fuzz-corpus/$target" artifacts="$build/fuzz-artifacts/$target"
  local jobs_dir="$build/fuzz-jobs/$target" log="$build/fuzz-$target.log"
  rm -rf "$artifacts" "$jobs_dir"
  mkdir -p "$work" "$artifacts" "$jobs_dir"
  # Several workers are independent libFuzzer processes sharing the corpus
  # folder (-jobs/-workers); each writes fuzz-N.log where it runs.
  local parallel=()
  ((workers > 1)) && parallel=(-jobs="$workers" -workers="$workers")
  local status=0
  # shellcheck disable=SC2086
  (cd "$jobs_dir" && "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2560 \
    -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" "${parallel[@]}" ${SMBIOS_FUZZ_FLAGS:-} \
    "$work" "$root/tests/fuzz/corpus/$target") >"$log" 2>&1 || status=$?
  # With -jobs the parent copies each job's log into its own output once the job ends.
  if ((workers > 1)) && grep -q 'exited with exit code [1-9]' "$log"; then
    status=1
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | awk '{ total += $1 } END { print total + 0 }')
  if ((status != 0)) || compgen -G "$artifacts/*" >/dev/null; then
    mkdir -p "$crashes/$target"
    cp "$artifacts"/* "$crashes/$target/" 2>/dev/null || true
    echo "fuzz: $target FAILED after ${runs} executions; inputs in $crashes/$target, log:"
    grep -E 'ERROR|SUMMARY|runtime error|^check:|^simulator:|threw|changed|asserted|written|accepted|without saying' "$log" | head -20
    return 1
  fi
  echo "fuzz: $target: ${runs} executions in ${seconds}s (${workers} worker(s)), no failure"
}

for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n || true
  done
  rm -f "$build/fuzz-$target.status"
  (run_target "$target" && echo 0 >"$build/fuzz-$target.status" || echo 1 >"$build/fuzz-$target.status") &
done
wait
failed=0
for target in "${targets[@]}"; do
  [[ "$(cat "$build/fuzz-$target.status" 2>/dev/null)" == 0 ]] || failed=1
done
exit "$failed"
