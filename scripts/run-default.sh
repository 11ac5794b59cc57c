#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the tool (release preset) and runs the driver on the embedded default
# machine. Extra arguments go to `smbios-platform run` (e.g. --dump t.bin,
# --json -) and are taken in the caller's directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$root/build/release/cli/smbios-platform

"$root/scripts/setup.sh" run
log=$(mktemp -t smbios-build.XXXXXX.log)
trap 'rm -f "$log"' EXIT
if [[ ! -x $tool ]]; then
  echo "run-default: building the tool in build/release (the first time up to a minute)..." >&2
fi
# The build's output goes to a log, shown on stderr only when it fails.
if ! (cd "$root" && cmake --preset release && cmake --build --preset release --target smbios-platform) >"$log" 2>&1; then
  echo "run-default: the build failed:" >&2
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
trap - EXIT
exec "$tool" run "$@"
