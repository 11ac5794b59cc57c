#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""check's rules as docs/decode-and-check.md lists them: the table's rule, severity and
"what it checks" columns are, row for row, what `check --list-rules` prints."""
import os
import re
import subprocess
import unittest

ROOT = os.environ["SMBIOS_SOURCE_DIR"]
TOOL = os.environ["SMBIOS_PLATFORM_TOOL"]
HEADER = "| rule | severity | what it checks | fwts |"


def documented_rules():
    with open(os.path.join(ROOT, "docs", "decode-and-check.md")) as page:
        lines = page.read().split("\n")
    start = lines.index(HEADER) + 2  # past the header and its rule line
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        cells = [cell.strip() for cell in line.strip("|").split(" | ")]
        name = re.fullmatch(r"`([a-z0-9-]+)`", cells[0])
        rows.append((name.group(1) if name else cells[0], cells[1], cells[2]))
    return rows


class Rules(unittest.TestCase):
    def test_docs_table_is_the_rule_list(self):
        listed = subprocess.run([TOOL, "check", "--list-rules"], stdout=subprocess.PIPE, text=True, check=True).stdout
        rules = [tuple(line.split("\t")) for line in listed.rstrip("\n").split("\n")]
        self.assertTrue(all(len(rule) == 3 for rule in rules), listed)
        self.assertGreater(len(rules), 20)
        documented = documented_rules()
        self.assertEqual([name for name, _, _ in documented], [name for name, _, _ in rules],
                         "the docs' rules, in order, against check --list-rules")
        for doc, rule in zip(documented, rules):
            self.assertEqual(doc, rule)


if __name__ == "__main__":
    unittest.main()
