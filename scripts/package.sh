#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Builds the Debian package of the tool as a user builds it: debian/ with
# `dpkg-buildpackage -us -uc -b`, in a clean copy of the tree (its tracked and
# not-ignored files), so no build folder of the checkout is used or written.
# Prints the path of the .deb.
#
#   SMBIOS_PACKAGE_OUT   where the .deb goes (default build/package)
#   SMBIOS_PACKAGE_JOBS  build jobs (default the processors)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${SMBIOS_PACKAGE_OUT:-$root/build/package}")
jobs=${SMBIOS_PACKAGE_JOBS:-$(nproc)}

# Each program this script runs, and the Debian package that has it.
for need in git:git dpkg-buildpackage:dpkg-dev dpkg-checkbuilddeps:dpkg-dev dpkg-shlibdeps:dpkg-dev \
  dh:debhelper; do
  if ! command -v "${need%%:*}" >/dev/null; then
    echo "package: ${need%%:*} is missing; install the Debian package ${need#*:} (scripts/setup.sh package)" >&2
    exit 1
  fi
done
if ! unmet=$(cd "$root" && dpkg-checkbuilddeps 2>&1); then
  unmet=$(sed -n 's/.*Unmet build dependencies: //p' <<<"$unmet")
  echo "package: debian/control's Build-Depends are missing: ${unmet:-see dpkg-checkbuilddeps}; install them (scripts/setup.sh package)" >&2
  exit 1
fi

stage=$(mktemp -d -t smbios-package.XXXXXX)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/src"
git -C "$root" ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do
    [[ -e $root/$file ]] && printf '%s\0' "$file"
  done |
  tar -C "$root" --null -T - -cf - | tar -C "$stage/src" -xf -

# The build's output goes to a log; its end is shown when it fails.
log=$stage/build.log
if ! (cd "$stage/src" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b) >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "package: dpkg-buildpackage failed (the end of its output is above)" >&2
  exit 1
fi
mkdir -p "$out"
for deb in "$stage"/smbios-platform_*.deb; do
  mv "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
