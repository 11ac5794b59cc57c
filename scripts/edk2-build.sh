#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds edk2/SmbiosPlatformPkg with EDK II's own `build`, as a platform's
# firmware build would, and prints where the .efi files are.
#
#   scripts/edk2-build.sh [EDK2_TREE]
#   scripts/edk2-build.sh --help
#
# EDK2_TREE is an EDK II workspace (a platform's tree: edksetup.sh, BaseTools,
# MdePkg); the package is found through PACKAGES_PATH, nothing is copied into
# the tree. Without it, the EDK II kit (SMBIOS_EDK2_KIT, default ../shared/edk2
# beside the checkout) is copied to SMBIOS_EDK2_BUILD/edk2 (default build/) and
# built there; the kit itself is never written.
#
#   SMBIOS_EDK2_DSC     a platform DSC to build instead of the package's own
#                       (its folder is a package; its parent goes on PACKAGES_PATH)
#   SMBIOS_EDK2_KIT     the EDK II kit used without EDK2_TREE
#   SMBIOS_EDK2_BUILD   the folder its copy goes to (<folder>/edk2)
#   SMBIOS_EDK2_TAGS    toolchain tags, default "CLANGPDB GCC" (CLANGDWARF also builds)
#   SMBIOS_EDK2_TARGET  RELEASE (default), DEBUG or NOOPT
#   SMBIOS_EDK2_JOBS    build threads, default the processors, at most 6
#
# Every failure is one line on standard error, starting with "edk2-build:".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

fail() {
  echo "edk2-build: $*" >&2
  exit 1
}
usage() {
  sed -n '3,/^# Every failure/s/^# \{0,1\}//p' "$0"
}

case ${1:-} in
  -h | --help)
    usage
    exit 0
    ;;
  -*)
    echo "edk2-build: unknown option $1 (scripts/edk2-build.sh --help shows the usage)" >&2
    exit 2
    ;;
esac
if (($# > 1)); then
  echo "edk2-build: one EDK II tree at most, $# given (scripts/edk2-build.sh --help shows the usage)" >&2
  exit 2
fi

tags=${SMBIOS_EDK2_TAGS:-CLANGPDB GCC}
target=${SMBIOS_EDK2_TARGET:-RELEASE}
jobs=${SMBIOS_EDK2_JOBS:-$(nproc)}
((jobs > 6)) && jobs=6
[[ $target =~ ^(RELEASE|DEBUG|NOOPT)$ ]] || fail "SMBIOS_EDK2_TARGET is $target; give RELEASE, DEBUG or NOOPT"
for tag in $tags; do
  [[ $tag =~ ^(CLANGPDB|CLANGDWARF|GCC)$ ]] || fail "SMBIOS_EDK2_TAGS has $tag; the tags are CLANGPDB, CLANGDWARF and GCC"
done
[[ -n ${tags// /} ]] || fail "SMBIOS_EDK2_TAGS is empty; give CLANGPDB, CLANGDWARF or GCC"

dsc=SmbiosPlatformPkg/SmbiosPlatformPkg.dsc
platform_path=
if [[ -n ${SMBIOS_EDK2_DSC:-} ]]; then
  [[ -f $SMBIOS_EDK2_DSC ]] || fail "no DSC file $SMBIOS_EDK2_DSC (SMBIOS_EDK2_DSC)"
  platform=$(cd "$(dirname "$SMBIOS_EDK2_DSC")" && pwd)
  dsc=$(basename "$platform")/$(basename "$SMBIOS_EDK2_DSC")
  platform_path=:$(dirname "$platform")
fi
output=$(sed -n 's/^ *OUTPUT_DIRECTORY *= *\([^ #]*\).*/\1/p' "${SMBIOS_EDK2_DSC:-$root/edk2/$dsc}" | tail -n 1)
[[ -n $output ]] || fail "$dsc sets no OUTPUT_DIRECTORY in its [Defines]"

# What EDK II's build runs, and the Debian package that has it.
needs="make:make gcc:gcc python3:python3"
[[ $tags == *CLANG* ]] && needs+=" clang:clang lld-link:lld llvm-lib:llvm"
for need in $needs; do
  command -v "${need%%:*}" >/dev/null ||
    fail "${need%%:*} is missing; install the Debian package ${need#*:} (scripts/setup.sh test)"
done

if (($# == 1)); then
  [[ -d $1 ]] || fail "no folder $1; give an EDK II workspace (edksetup.sh, BaseTools, MdePkg)"
  workspace=$(cd "$1" && pwd)
else
  kit=${SMBIOS_EDK2_KIT:-$root/../shared/edk2}
  workspace=$(realpath -m "${SMBIOS_EDK2_BUILD:-$root/build}/edk2")
  [[ -f $kit/edksetup.sh ]] ||
    fail "no EDK II kit at $kit; set SMBIOS_EDK2_KIT to one, or give an EDK II tree (docs/edk2.md)"
  # A copy older than the kit is replaced whole; its Build/ goes with it.
  if [[ ! -f $workspace/edksetup.sh || $kit/README.kit.md -nt $workspace/edksetup.sh ]]; then
    rm -rf "$workspace"
    mkdir -p "$(dirname "$workspace")" && cp -r "$kit" "$workspace" ||
      fail "cannot copy the kit $kit to $workspace; set SMBIOS_EDK2_BUILD to a writable folder"
    touch "$workspace/edksetup.sh"
  fi
fi
for part in edksetup.sh BaseTools MdePkg/MdePkg.dec; do
  [[ -e $workspace/$part ]] ||
    fail "$workspace is not an EDK II workspace: it has no $part (give a tree with edksetup.sh, BaseTools, MdePkg)"
done

# GenFw is the only BaseTools program a driver module needs.
if [[ ! -x $workspace/BaseTools/Source/C/bin/GenFw ]]; then
  log=$workspace/BaseTools/Source/C/genfw-build.log
  make -s -C "$workspace/BaseTools/Source/C" -j"$jobs" Common GenFw >"$log" 2>&1 ||
    fail "building BaseTools' GenFw failed (uuid-dev missing?); the whole output is in $log"
fi

export WORKSPACE=$workspace
export PACKAGES_PATH=$workspace:$root/edk2$platform_path${PACKAGES_PATH:+:$PACKAGES_PATH}
# The CLANG tags take their tools from this folder (Debian: /usr/lib/llvm-N/bin/).
if [[ -z ${CLANG_BIN:-} && $tags == *CLANG* ]]; then
  CLANG_BIN=$(dirname "$(readlink -f "$(command -v clang)")")/
fi
export CLANG_BIN=${CLANG_BIN:-}
cd "$workspace"
# edksetup.sh reads the positional parameters as its own options.
set --
set +u
# shellcheck disable=SC1091
. ./edksetup.sh >/dev/null 2>&1 || fail "$workspace/edksetup.sh failed; run it there by hand to see why"
set -u

for tag in $tags; do
  log=$workspace/$output/build-$target-$tag.log
  mkdir -p "$(dirname "$log")"
  # `modules`: the DSC's modules, not the firmware volume of its FDF (the FDF
  # is there so that the build numbers the driver's PCDs).
  if ! build -a X64 -t "$tag" -b "$target" -n "$jobs" -p "$dsc" modules >"$log" 2>&1; then
    first=$(grep -m1 -E "error:|error [0-9A-F]{4,}:|Error [0-9]" "$log" || true)
    fail "the $tag build failed${first:+: ${first}}; the whole output is in $log"
  fi
  for image in "$workspace/$output/${target}_$tag/X64/"*.efi; do
    touch "$image" # make sees it as new even when EDK II had nothing to redo
    echo "$tag $image $(stat -c %s "$image") bytes"
  done
done
