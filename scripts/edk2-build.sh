#!/usr/bin/env bash
# Builds edk2/SmbiosPlatformPkg with EDK II's own `build`, as a platform's
# firmware build would, and prints where the .efi files are.
#
#   scripts/edk2-build.sh [EDK2_TREE]
#
# EDK2_TREE is an EDK II workspace (a platform's tree: edksetup.sh, BaseTools,
# MdePkg); the package is found through PACKAGES_PATH, nothing is copied into
# the tree. Without it, the EDK II kit (SMBIOS_EDK2_KIT, default ../shared/edk2
# beside the project) is copied to SMBIOS_EDK2_BUILD/edk2 (default build/) and
# built there; the kit itself is never written.
#
#   SMBIOS_EDK2_TAGS    toolchain tags, default "CLANGPDB GCC" (CLANGDWARF also builds)
#   SMBIOS_EDK2_TARGET  RELEASE (default), DEBUG or NOOPT
#   SMBIOS_EDK2_JOBS    build threads, default the processors, at most 6
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tags=${SMBIOS_EDK2_TAGS:-CLANGPDB GCC}
target=${SMBIOS_EDK2_TARGET:-RELEASE}
jobs=${SMBIOS_EDK2_JOBS:-$(nproc)}
((jobs > 6)) && jobs=6

if (($# > 1)); then
  echo "usage: $0 [EDK2_TREE]" >&2
  exit 2
fi
if (($# == 1)); then
  workspace=$(cd "$1" && pwd)
else
  kit=${SMBIOS_EDK2_KIT:-$root/../shared/edk2}
  workspace=${SMBIOS_EDK2_BUILD:-$root/build}/edk2
  if [[ ! -f $kit/edksetup.sh ]]; then
    echo "edk2-build: no EDK II kit at $kit (set SMBIOS_EDK2_KIT or give an EDK II tree)" >&2
    exit 1
  fi
  # A copy older than the kit is replaced whole; its Build/ goes with it.
  if [[ ! -f $workspace/edksetup.sh || $kit/README.kit.md -nt $workspace/edksetup.sh ]]; then
    rm -rf "$workspace"
    mkdir -p "$(dirname "$workspace")"
    cp -r "$kit" "$workspace"
    touch "$workspace/edksetup.sh"
  fi
fi
if [[ ! -f $workspace/edksetup.sh || ! -d $workspace/BaseTools || ! -f $workspace/MdePkg/MdePkg.dec ]]; then
  echo "edk2-build: $workspace is not an EDK II workspace (edksetup.sh, BaseTools, MdePkg)" >&2
  exit 1
fi

# GenFw is the only BaseTools program a driver module needs.
if [[ ! -x $workspace/BaseTools/Source/C/bin/GenFw ]]; then
  make -s -C "$workspace/BaseTools/Source/C" -j"$jobs" Common GenFw >/dev/null
fi

export WORKSPACE=$workspace
export PACKAGES_PATH=$workspace:$root/edk2${PACKAGES_PATH:+:$PACKAGES_PATH}
# The CLANG tags take their tools from this folder (Debian: /usr/lib/llvm-N/bin/).
if [[ -z ${CLANG_BIN:-} ]]; then
  CLANG_BIN=$(dirname "$(readlink -f "$(command -v clang)")")/
fi
export CLANG_BIN
cd "$workspace"
# edksetup.sh reads the positional parameters as its own options.
set --
set +u
# shellcheck disable=SC1091
. ./edksetup.sh >/dev/null
set -u

for tag in $tags; do
  log=$workspace/Build/SmbiosPlatformPkg/build-$target-$tag.log
  mkdir -p "$(dirname "$log")"
  if ! build -a X64 -t "$tag" -b "$target" -n "$jobs" -p SmbiosPlatformPkg/SmbiosPlatformPkg.dsc modules >"$log" 2>&1; then
    grep -E "error:|error [0-9A-F]{4,}:|Error [0-9]" "$log" | tail -20 >&2 || true
    echo "edk2-build: $tag build failed; the whole output is in $log" >&2
    exit 1
  fi
  for module in SmbiosPlatformDxe IpmiKcsDxe PcdOverlayDxe; do
    image=$workspace/Build/SmbiosPlatformPkg/${target}_$tag/X64/$module.efi
    touch "$image"  # make sees it as new even when EDK II had nothing to redo
    echo "$tag $image $(stat -c %s "$image") bytes"
  done
done
