#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause-Patent
# scripts/check-spdx.sh on a scratch tree: it names exactly the tracked files
# of the kinds that carry the licence line and lack it, --fix adds the line in
# each file's comment syntax (after a #! line), and a fixed tree passes.
set -euo pipefail
script=$1
tree=$(mktemp -d -t smbios-spdx.XXXXXX)
trap 'rm -rf "$tree"' EXIT
fail() {
  echo "check_spdx_test: $*" >&2
  exit 1
}
line="SPDX-License-Identifier: BSD-2-Clause-Patent"

mkdir -p "$tree/scripts" "$tree/pkg" "$tree/docs"
cp "$script" "$tree/scripts/check-spdx.sh"
cd "$tree"
printf 'int f();\n' >a.cpp
printf '#!/usr/bin/env bash\necho hi\n' >pkg/b.sh
printf '## @file\n[Defines]\n' >pkg/c.inf
printf 'project(x)\n' >CMakeLists.txt
printf '#!/usr/bin/make -f\n' >pkg/tool
printf '// one\n// two\n// %s\n#pragma once\n' "$line" >d.h
printf '# not a source\n' >docs/README.md
printf '\0\1' >data.bin
git init -q . && git add -A
printf 'int g();\n' >untracked.cpp  # not tracked: not checked

if out=$(scripts/check-spdx.sh 2>&1); then
  fail "a tree without the line passed"
fi
got=$(sed -n 's/^  //p' <<<"$out" | sort | tr '\n' ' ')
[[ $got == "CMakeLists.txt a.cpp pkg/b.sh pkg/c.inf pkg/tool " ]] || fail "named: $got"

# Given files, only those are looked at.
scripts/check-spdx.sh d.h docs/README.md || fail "d.h carries the line"
scripts/check-spdx.sh --fix a.cpp
[[ $(head -n 1 a.cpp) == "// $line" ]] || fail "a.cpp: $(head -n 1 a.cpp)"
head -n 1 pkg/b.sh | grep -q "^#!" || fail "--fix a.cpp wrote pkg/b.sh"
if scripts/check-spdx.sh >/dev/null 2>&1; then
  fail "passed with files still lacking the line"
fi

scripts/check-spdx.sh --fix
scripts/check-spdx.sh || fail "the fixed tree fails"
[[ $(sed -n 1p pkg/b.sh) == "#!/usr/bin/env bash" && $(sed -n 2p pkg/b.sh) == "# $line" ]] || fail "pkg/b.sh: $(head -n 2 pkg/b.sh)"
[[ $(head -n 1 pkg/c.inf) == "# $line" && $(head -n 1 CMakeLists.txt) == "# $line" ]] || fail "inf or cmake"
[[ $(sed -n 2p pkg/tool) == "# $line" ]] || fail "pkg/tool: $(cat pkg/tool)"
[[ $(grep -c SPDX d.h) == 1 ]] || fail "d.h got a second line"
[[ $(head -n 1 untracked.cpp) == "int g();" && $(cat docs/README.md) == "# not a source" ]] || fail "an untracked or data file was changed"
cp a.cpp a.before && scripts/check-spdx.sh --fix && cmp -s a.cpp a.before || fail "--fix twice adds the line twice"
echo "check_spdx_test: passed"
