#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# scripts/edk2-build.sh as a tool: --help and -h print the usage and exit 0;
# each failure before the build is one "edk2-build:" line on stderr that
# names what is missing, with exit 2 for a usage error and 1 otherwise.
set -euo pipefail
script=$1
scratch=$(mktemp -d -t smbios-edk2-build.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A PATH with what the script needs up to its checks, but no make.
mkdir "$scratch/bin" "$scratch/empty"
for tool in bash dirname nproc sed cat tail basename; do
  ln -s "$(command -v "$tool")" "$scratch/bin/$tool"
done

# check NAME STATUS PATTERN [VAR=VALUE...] -- [ARG...]: exit status STATUS,
# stderr one line matching PATTERN.
check() {
  local name=$1 status=$2 pattern=$3 env=()
  shift 3
  while [[ $1 != -- ]]; do
    env+=("$1")
    shift
  done
  shift
  local got=0
  env "${env[@]}" "$script" "$@" >"$scratch/out" 2>"$scratch/err" || got=$?
  local lines
  lines=$(wc -l <"$scratch/err")
  if [[ $got != "$status" || $lines != 1 ]] || ! grep -qE "^edk2-build: $pattern" "$scratch/err"; then
    echo "FAIL $name: exit $got (want $status), stderr:" >&2
    cat "$scratch/err" >&2
    failures=$((failures + 1))
  fi
}

for option in --help -h; do
  status=0
  "$script" "$option" >"$scratch/out" 2>"$scratch/err" || status=$?
  if [[ $status != 0 || -s $scratch/err ]] || ! grep -q "scripts/edk2-build.sh \[EDK2_TREE\]" "$scratch/out" ||
    ! grep -q "SMBIOS_EDK2_KIT" "$scratch/out"; then
    echo "FAIL $option: exit $status, usage not on stdout" >&2
    failures=$((failures + 1))
  fi
done

check "unknown option" 2 "unknown option -x " -- -x
check "two trees" 2 "one EDK II tree at most, 2 given" -- a b
check "no such tree" 1 "no folder $scratch/none; give an EDK II workspace" -- "$scratch/none"
check "not a workspace" 1 "$scratch/empty is not an EDK II workspace: it has no edksetup.sh" -- "$scratch/empty"
check "no kit" 1 "no EDK II kit at $scratch/none; set SMBIOS_EDK2_KIT" SMBIOS_EDK2_KIT="$scratch/none" --
check "bad target" 1 "SMBIOS_EDK2_TARGET is FAST; give RELEASE, DEBUG or NOOPT" SMBIOS_EDK2_TARGET=FAST --
check "bad tag" 1 "SMBIOS_EDK2_TAGS has VS2019; the tags are" SMBIOS_EDK2_TAGS="GCC VS2019" --
check "no DSC" 1 "no DSC file $scratch/none.dsc \(SMBIOS_EDK2_DSC\)" SMBIOS_EDK2_DSC="$scratch/none.dsc" --
check "no make" 1 "make is missing; install the Debian package make" PATH="$scratch/bin" --

if ((failures)); then
  echo "edk2_build_test: $failures case(s) failed" >&2
  exit 1
fi
echo "edk2_build_test: passed"
