#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Fails, naming the files, when a tracked C++ file is not as .clang-format
# would write it. With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# Only 16: other versions format some constructs differently.
format="$(command -v clang-format-16 || true)"
if [[ -z "$format" ]]; then
  echo "check-format: clang-format-16 is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == "--fix" ]]; then
  "$format" -i --style=file "${files[@]}"
  exit 0
fi
unformatted=()
for file in "${files[@]}"; do
  if ! "$format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
    unformatted+=("$file")
  fi
done
if ((${#unformatted[@]})); then
  echo "check-format: ${#unformatted[@]} file(s) differ from .clang-format; scripts/check-format.sh --fix formats them:" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
