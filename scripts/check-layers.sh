#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# Fails when an include inside driver/ points up a layer or sideways between
# builders: core on top, the builders below it, inventory and record below
# them, platform at the bottom (docs/architecture.md), and when code above
# platform/ uses the boot, system or runtime services table. Prints the include
# graph, folder -> folder with the number of include lines.
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A rank=([core]=3 [identity]=2 [slots]=2 [onboard]=2 [memory]=2 [inventory]=1 [record]=1 [platform]=0)
status=0
declare -A edges=()
while IFS= read -r line; do
  file=${line%%:*}
  from=$(cut -d/ -f2 <<<"$file")
  to=$(sed -E 's|.*#include "driver/([^/]+)/.*|\1|' <<<"$line")
  [[ "$from" == "$to" ]] && continue
  if [[ -z "${rank[$from]:-}" || -z "${rank[$to]:-}" ]]; then
    echo "check-layers: $file: folder '$from' or '$to' has no layer" >&2
    status=1
    continue
  fi
  edges["$from -> $to"]=$((${edges["$from -> $to"]:-0} + 1))
  if ((rank[$to] >= rank[$from])); then
    echo "check-layers: $file includes driver/$to/: not a lower layer" >&2
    status=1
  fi
done < <(grep -rHE '^#include "driver/' driver --include='*.h' --include='*.cpp')
# The firmware's service tables are reached through platform/ alone.
while IFS= read -r line; do
  echo "check-layers: ${line%%:*}: calls a service table outside driver/platform/ (use its Library.h calls)" >&2
  status=1
done < <(grep -rHnE '\bg(BS|ST|RT)\b' driver --include='*.h' --include='*.cpp' | grep -v '^driver/platform/')
for edge in "${!edges[@]}"; do
  printf '%4d %s\n' "${edges[$edge]}" "$edge"
done | sort -k2

declare -A host_rank=([cli]=4 [machine]=3 [smbios]=2 [sim]=2 [host]=1 [driver]=0)
declare -A host_edges=()
while IFS= read -r line; do
  file=${line%%:*}
  from=$(cut -d/ -f1 <<<"$file")
  to=$(sed -E 's|.*#include "([^/]+)/.*|\1|' <<<"$line")
  [[ "$from" == "$to" || -z "${host_rank[$to]:-}" ]] && continue
  host_edges["$from -> $to"]=$((${host_edges["$from -> $to"]:-0} + 1))
  if ((host_rank[$to] >= host_rank[$from])); then
    echo "check-layers: $file includes $to/: not a lower layer" >&2
    status=1
  fi
done < <(grep -rHE '^#include "[a-z0-9_]+/' cli machine smbios sim host driver --include='*.h' --include='*.cpp')
for edge in "${!host_edges[@]}"; do
  printf '%4d %s\n' "${host_edges[$edge]}" "$edge"
done | sort -k2
exit $status
