#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The README and docs/ as a reader follows them: every relative link leads to a file of the
tree (and a heading, for a #fragment), the README's two commands come first and are what CI
runs."""
import os
import re
import subprocess
import unittest

ROOT = os.environ["SMBIOS_SOURCE_DIR"]
PAGES = ["README.md"] + sorted(os.path.join("docs", name) for name in os.listdir(os.path.join(ROOT, "docs"))
                               if name.endswith(".md"))
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    with open(path) as f:
        text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
    return {slug(line.lstrip("#")) for line in text.split("\n") if line.startswith("#")}


class Docs(unittest.TestCase):
    def test_every_relative_link_lands(self):
        checked = 0
        for page in PAGES:
            with open(os.path.join(ROOT, page)) as f:
                text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
            for target in LINK.findall(text):
                if re.match(r"^[a-z]+:", target):
                    continue
                with self.subTest(page=page, link=target):
                    path, _, fragment = target.partition("#")
                    full = os.path.normpath(os.path.join(ROOT, os.path.dirname(page), path)) if path else \
                        os.path.join(ROOT, page)
                    self.assertTrue(os.path.exists(full), full)
                    if fragment:
                        self.assertIn(fragment, anchors(full))
                    checked += 1
        self.assertGreater(checked, 20)

    def test_the_two_commands_come_first_and_ci_runs_the_second(self):
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        first_heading = re.search(r"^## (.*)$", readme, re.M).group(1)
        self.assertEqual(first_heading, "The two commands")
        section = readme.split("## The two commands", 1)[1].split("\n## ", 1)[0]
        commands = re.findall(r"^    (\S.*)$", section, re.M)
        self.assertEqual(commands, ["scripts/run-default.sh", "scripts/test.sh"])
        with open(os.path.join(ROOT, ".ci", "run")) as f:
            self.assertIn("exec scripts/test.sh", f.read())
        for command in commands:
            self.assertTrue(os.access(os.path.join(ROOT, command), os.X_OK), command)

    def test_setup_lists_each_tier_and_the_run_tier_is_part_of_the_test_tier(self):
        def listed(tier):
            done = subprocess.run([os.path.join(ROOT, "scripts", "setup.sh"), "--list", tier],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            return done.stdout.split()
        run, test = listed("run"), listed("test")
        self.assertTrue(run)
        self.assertLess(set(run), set(test))
        self.assertIn("lintian", test)
        self.assertNotIn("chromium", run)
        self.assertNotIn("qemu-system-x86", run)
        bad = subprocess.run([os.path.join(ROOT, "scripts", "setup.sh"), "--list", "everything"],
                             capture_output=True, text=True)
        self.assertEqual(bad.returncode, 2)


if __name__ == "__main__":
    unittest.main(verbosity=2)
