#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds what it measures and writes the Figures section of docs/performance.md:
# the release tool and smbios_bench (preset release), the QEMU harness and its
# firmware images (preset asan), then bench/figures.py. Arguments go to figures.py
# (--rounds N, --qemu-rounds N).
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target smbios-platform smbios_bench
cmake --preset asan >/dev/null
cmake --build --preset asan --target smbios-qemu-run
exec python3 bench/figures.py "$@"
