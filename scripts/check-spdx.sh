#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Fails, naming the files, when a tracked source, script, CMake, INF, DEC, DSC
# or FDF file lacks the licence line in its first lines:
#
#   SPDX-License-Identifier: BSD-2-Clause-Patent
#
#   scripts/check-spdx.sh [--fix] [FILE...]
#
# With --fix, adds it as the file's first comment line (after a #! line) in
# the file's own comment syntax. FILEs limit both to those files.
set -euo pipefail
cd "$(dirname "$0")/.."
line="SPDX-License-Identifier: BSD-2-Clause-Patent"
fix=false
if [[ ${1:-} == --fix ]]; then
  fix=true
  shift
fi
if (($#)); then
  files=("$@")
else
  mapfile -t files < <(git ls-files)
fi

# The comment that starts a line of the file, or nothing for a file that
# carries no licence line (data, documents).
comment_of() {
  case $1 in
    *.cpp | *.h | *.c | *.cc | *.hpp) echo "//" ;;
    *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | *.inf | *.dec | *.dsc | *.fdf | debian/rules) echo "#" ;;
    *) if [[ -f $1 && $(head -c 2 "$1" | tr -d "\0") == "#!" ]]; then echo "#"; fi ;;
  esac
}

missing=()
for file in "${files[@]}"; do
  comment=$(comment_of "$file")
  if [[ -z $comment || ! -f $file ]] || head -n 10 "$file" | grep -qF "$line"; then
    continue
  fi
  if $fix; then
    if [[ $(head -c 2 "$file" | tr -d "\0") == "#!" ]]; then
      sed -i "1a $comment $line" "$file"
    elif [[ -s $file ]]; then
      sed -i "1i $comment $line" "$file"
    else
      echo "$comment $line" >"$file"
    fi
  else
    missing+=("$file")
  fi
done
if ((${#missing[@]})); then
  echo "check-spdx: ${#missing[@]} file(s) lack \"$line\" in their first 10 lines; scripts/check-spdx.sh --fix adds it:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  exit 1
fi
