#!/usr/bin/env bash
# Installs the Debian packages a tier needs. Safe to run again: it only calls
# apt-get when something is missing.
#
#   scripts/setup.sh run          building and running the tool (scripts/run-default.sh)
#   scripts/setup.sh test         everything the test command needs (scripts/test.sh)
#   scripts/setup.sh --list TIER  print the tier's package names, one a line
#
# Without a tier: test.
set -euo pipefail

usage() {
  echo "usage: $0 [run|test] | --list run|test" >&2
  exit 2
}

# Building the tool (the release preset builds the benchmarks too) and the
# quick start's dmidecode.
RUN_PACKAGES=(
  cmake ninja-build clang
  nlohmann-json3-dev libcli11-dev libbenchmark-dev
  dmidecode
  time  # bench/growth.py's peak memory
)
TEST_PACKAGES=(
  "${RUN_PACKAGES[@]}"
  lld llvm libclang-rt-14-dev
  gcc g++ make uuid-dev python3  # EDK II's build: BaseTools, GenFw, the GCC tag
  libgtest-dev libgmock-dev googletest
  ipmitool openipmi pciutils
  qemu-system-x86 ovmf mtools dosfstools
  linux-image-amd64 busybox-static  # the Linux guest of smbios-qemu-run --guest linux
  valgrind
  chromium libxml2-utils
  clang-format-16
  python3-jsonschema              # the JSON outputs against docs/schemas/
  dpkg-dev lintian man-db          # scripts/package.sh and the install tests
)

list=false
if [[ ${1:-} == --list ]]; then
  list=true
  shift
  (($# == 1)) || usage
fi
(($# <= 1)) || usage
case "${1:-test}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  test) PACKAGES=("${TEST_PACKAGES[@]}") ;;
  *) usage ;;
esac

if $list; then
  printf '%s\n' "${PACKAGES[@]}"
  exit 0
fi

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  # Callers' stdout is their data (scripts/run-default.sh --json -): progress
  # goes to stderr, apt's own output to a log shown only when apt fails.
  log=$(mktemp -t smbios-setup.XXXXXX.log)
  echo "setup: installing ${missing[*]} (apt output: $log)" >&2
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then
    SUDO="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
    </dev/null >"$log" 2>&1; then
    echo "setup: apt-get failed:" >&2
    cat "$log" >&2
    exit 1
  fi
fi
