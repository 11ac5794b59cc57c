#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The examples of the docs, run as a reader would run them. In a page, a fenced block after
`<!-- example: file NAME -->` is written to NAME in a scratch folder (one per page), and in a
block after `<!-- example: run -->` each line `$ COMMAND` is run by sh in that folder, with
smbios-platform on the PATH; the lines up to the next `$ ` are what it prints, exactly."""
import glob
import os
import re
import subprocess
import tempfile
import unittest

TOOL = os.environ["SMBIOS_PLATFORM_TOOL"]
ROOT = os.environ["SMBIOS_SOURCE_DIR"]
PAGES = sorted(glob.glob(os.path.join(ROOT, "docs", "*.md"))) + [os.path.join(ROOT, "README.md")]
MARK = re.compile(r"^<!-- example: (file (\S+)|run) -->$")


def examples(text):
    """(kind, name, block) for each marked block, in page order."""
    lines = text.splitlines()
    found = []
    for index, line in enumerate(lines):
        mark = MARK.match(line)
        if not mark:
            continue
        start = index + 1
        if start >= len(lines) or not lines[start].startswith("```"):
            raise AssertionError(f"line {index + 1}: no fenced block after the mark")
        end = lines.index("```", start + 1)
        found.append(("run" if mark.group(1) == "run" else "file", mark.group(2), lines[start + 1:end]))
    return found


def commands(block):
    """(command, expected output) for each `$ ` line of a run block."""
    runs = []
    for line in block:
        if line.startswith("$ "):
            runs.append([line[2:], []])
        elif runs:
            runs[-1][1].append(line)
        else:
            raise AssertionError(f"output before any command: {line}")
    return [(command, "".join(out + "\n" for out in output)) for command, output in runs]


class DocsExamples(unittest.TestCase):
    def test_every_example_prints_what_the_page_shows(self):
        ran = 0
        env = dict(os.environ, PATH=os.path.dirname(TOOL) + os.pathsep + os.environ["PATH"])
        for page in PAGES:
            with open(page) as f:
                found = examples(f.read())
            if not found:
                continue
            with tempfile.TemporaryDirectory() as scratch:
                for kind, name, block in found:
                    if kind == "file":
                        with open(os.path.join(scratch, name), "w") as f:
                            f.write("\n".join(block) + "\n")
                        continue
                    for command, expected in commands(block):
                        with self.subTest(page=os.path.basename(page), command=command):
                            done = subprocess.run(["sh", "-c", command], cwd=scratch, env=env, capture_output=True,
                                                  text=True, timeout=60)
                            self.assertEqual(done.stdout, expected, done.stderr)
                            ran += 1
        self.assertGreater(ran, 0, "no page holds an example")


if __name__ == "__main__":
    unittest.main(verbosity=2)
