#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# scripts/package.sh before it builds: a program it needs that is missing, or
# an unmet Build-Depends, is one "package:" line naming the Debian package,
# exit 1. (The package itself: Docs.PackageBuildsInstallsRunsAndRemovesCleanly.)
set -euo pipefail
script=$1
scratch=$(mktemp -d -t smbios-package-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0

# bin/ with the programs named, linked from the system's; a fake
# dpkg-checkbuilddeps that finds one Build-Depends missing.
path_with() {
  local dir=$scratch/$1
  shift
  mkdir -p "$dir"
  for tool in bash dirname realpath nproc sed "$@"; do
    ln -sf "$(command -v "$tool")" "$dir/$tool"
  done
  echo "$dir"
}
unmet=$(path_with unmet git dpkg-buildpackage dpkg-shlibdeps dh)
printf '#!/bin/sh\necho "dpkg-checkbuilddeps: error: Unmet build dependencies: libcli11-dev ninja-build"\nexit 1\n' \
  >"$unmet/dpkg-checkbuilddeps"
chmod +x "$unmet/dpkg-checkbuilddeps"

check() {
  local name=$1 path=$2 pattern=$3 got=0
  PATH=$path "$script" >"$scratch/out" 2>"$scratch/err" || got=$?
  if [[ $got != 1 || $(wc -l <"$scratch/err") != 1 ]] || ! grep -qE "^package: $pattern" "$scratch/err"; then
    echo "FAIL $name: exit $got, stderr:" >&2
    cat "$scratch/err" >&2
    failures=$((failures + 1))
  fi
}
check "no git" "$(path_with no-git)" "git is missing; install the Debian package git "
check "no dpkg-shlibdeps" "$(path_with no-shlibdeps git dpkg-buildpackage dpkg-checkbuilddeps)" \
  "dpkg-shlibdeps is missing; install the Debian package dpkg-dev "
check "no dh" "$(path_with no-dh git dpkg-buildpackage dpkg-checkbuilddeps dpkg-shlibdeps)" \
  "dh is missing; install the Debian package debhelper "
check "unmet Build-Depends" "$unmet" \
  "debian/control's Build-Depends are missing: libcli11-dev ninja-build; install them \(scripts/setup.sh package\)"

if ((failures)); then
  echo "package_test: $failures case(s) failed" >&2
  exit 1
fi
echo "package_test: passed"
