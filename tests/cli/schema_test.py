#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Every JSON document the tool writes, and every machine file in the tree,
against its schema in docs/schemas/ (JSON Schema draft 2020-12)."""
import glob
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import jsonschema

TOOL = os.environ["SMBIOS_PLATFORM_TOOL"]
ROOT = os.environ["SMBIOS_SOURCE_DIR"]
SCHEMAS = os.path.join(ROOT, "docs", "schemas")
DUMPS = sorted(glob.glob(os.path.join(ROOT, "tests", "data", "dumps", "*.bin")))
MACHINE_FILES = sorted(
    glob.glob(os.path.join(ROOT, "examples", "*.json"))
    + glob.glob(os.path.join(ROOT, "tests", "data", "machines", "*.json"))
    + [os.path.join(ROOT, "machine", "default-machine.json")])
# The loader's bad machine files (tests/machine/BadFilesTest.cpp runs them through the tool).
BAD_MACHINES = os.path.join(ROOT, "tests", "data", "bad-machines.json")
MACHINE_DOC = os.path.join(ROOT, "docs", "machine-files.md")
SCHEMA_GAPS_HEADING = "### What the schema cannot check"


def load_schemas():
    schemas = {}
    for path in glob.glob(os.path.join(SCHEMAS, "*.schema.json")):
        with open(path) as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        schemas[schema["$id"]] = (os.path.basename(path), schema)
    return schemas


SCHEMA_OF = load_schemas()


def tool(*args, ok=(0,)):
    done = subprocess.run([TOOL, *args], capture_output=True)
    if done.returncode not in ok:
        raise AssertionError(f"{args}: exit {done.returncode}: {done.stderr.decode()}")
    return done.stdout


def without_comments(text):
    """Machine-file text with its // and /* */ comments blanked, as the loader skips them."""
    out, at, quoted = [], 0, False
    while at < len(text):
        c = text[at]
        if quoted:
            out.append(c)
            if c == "\\" and at + 1 < len(text):
                out.append(text[at + 1])
                at += 1
            elif c == '"':
                quoted = False
        elif text.startswith("//", at):
            end = text.find("\n", at)
            at = len(text) if end < 0 else end
            continue
        elif text.startswith("/*", at):
            end = text.find("*/", at + 2)
            at = len(text) if end < 0 else end + 2
            out.append(" ")
            continue
        else:
            out.append(c)
            quoted = c == '"'
        at += 1
    return "".join(out)


def errors_of(document, schema_id):
    _, schema = SCHEMA_OF[schema_id]
    return [f"{list(e.absolute_path)}: {e.message[:200]}"
            for e in jsonschema.Draft202012Validator(schema).iter_errors(document)]


class Schemas(unittest.TestCase):
    def assertValid(self, text, kind):
        document = json.loads(text)
        self.assertIn("schema", document)
        self.assertIn(document["schema"], SCHEMA_OF, "no schema in docs/schemas/ has this $id")
        self.assertEqual(SCHEMA_OF[document["schema"]][0], kind + ".schema.json")
        self.assertEqual(errors_of(document, document["schema"]), [])
        return document

    def test_each_schema_is_named_after_its_kind(self):
        self.assertEqual(sorted(name for name, _ in SCHEMA_OF.values()),
                         ["bmc-record.schema.json", "check.schema.json", "decode.schema.json", "diff.schema.json",
                          "fru.schema.json", "machine.schema.json", "run.schema.json"])
        for schema_id, (name, schema) in SCHEMA_OF.items():
            self.assertEqual(schema["$schema"], "https://json-schema.org/draft/2020-12/schema", name)
            self.assertEqual(schema["properties"]["schema"], {"const": schema_id}, name)

    def test_run(self):
        for machine in [None, *MACHINE_FILES]:
            with self.subTest(machine=machine):
                document = self.assertValid(tool("run", "--quiet", "--json", "-", *([machine] if machine else [])), "run")
                if machine and "fallbacks" not in machine:
                    self.assertTrue(document["structures"])
        # A run whose firmware refuses some calls: other log lines and call results.
        with tempfile.TemporaryDirectory() as scratch:
            machine = json.loads(tool("machine"))
            machine["faults"] = {"pool": [3], "smbios_add": [{"type": 17, "nth": 2}]}
            machine["ipmi"].pop("uuid_node")
            path = os.path.join(scratch, "faults.json")
            with open(path, "w") as f:
                json.dump(machine, f)
            document = self.assertValid(tool("run", "--quiet", "--json", "-", path), "run")
            self.assertIn("error", {call.get("status") for call in document["bmc"]["calls"]})

    def test_check(self):
        for dump in DUMPS:
            with self.subTest(dump=os.path.basename(dump)):
                self.assertValid(tool("check", "--json", dump, ok=(0, 1)), "check")
        with self.subTest(machine="default"):
            document = self.assertValid(tool("check", "--json", "--machine",
                                             os.path.join(ROOT, "machine", "default-machine.json"), ok=(0, 1)), "check")
        scopes = set()
        for dump in DUMPS:
            scopes |= {f["scope"] for f in json.loads(tool("check", "--json", dump, ok=(0, 1)))["findings"]}
        self.assertTrue({"structure", "table"} <= scopes, "the dumps give findings of several scopes")

    def test_decode(self):
        """Every dump's decode --json is valid, and its lines rebuild decode's text of each block:
        text and data come from the same printing."""
        with tempfile.TemporaryDirectory() as scratch:
            default = os.path.join(scratch, "default.bin")
            tool("run", "--quiet", "--dump", default)
            titled = warned = 0
            for dump in [default, *DUMPS]:
                with self.subTest(dump=os.path.basename(dump)):
                    done = subprocess.run([TOOL, "decode", "--json", dump], capture_output=True, check=True)
                    document = self.assertValid(done.stdout, "decode")
                    prefix = "smbios-platform: %s: warning: " % dump
                    said = [line[len(prefix):] for line in done.stderr.decode("latin-1").splitlines()]
                    self.assertEqual(document["warnings"], said)
                    warned += bool(said)
                    text = tool("decode", dump).decode("latin-1")
                    for structure in document["structures"]:
                        if structure.get("truncated"):
                            continue
                        block = "Handle 0x%04X, DMI type %d, %d bytes\n%s\n" % (
                            structure["handle"], structure["type"], structure["length"], structure["title"])
                        for line in structure["fields"]:
                            titled += "title" in line
                            block += (line["title"] + "\n" if "title" in line
                                      else "\t%s: %s\n" % (line["label"], line["value"]) if "value" in line
                                      else "\t%s:\n" % line["label"])
                            block += "".join("\t\t%s\n" % item for item in line.get("items", []))
                        self.assertIn(block, text, structure["handle"])
            self.assertGreater(titled, 0, "a structure printed as several blocks (Type 10) was seen")
            self.assertGreater(warned, 0, "a dump with a reader's warning was seen")
            # -t and -H choose the structures; the options that change the printing are refused.
            only = json.loads(tool("decode", "--json", "-t", "17", default))["structures"]
            self.assertTrue(only)
            self.assertEqual({s["type"] for s in only}, {17})
            one = json.loads(tool("decode", "--json", "-H", str(only[0]["handle"]), default))["structures"]
            self.assertEqual(one, only[:1])
            for other in (["-q"], ["-u"], ["-s", "bios-vendor"], ["--oem-string", "count"]):
                tool("decode", "--json", *other, default, ok=(2,))

    def test_diff(self):
        pairs = [(DUMPS[0], DUMPS[0]), (DUMPS[0], DUMPS[1]),
                 (os.path.join(ROOT, "machine", "default-machine.json"), os.path.join(ROOT, "examples", "memory-max.json"))]
        kinds = set()
        for a, b in pairs:
            with self.subTest(a=os.path.basename(a), b=os.path.basename(b)):
                document = self.assertValid(tool("diff", "--json", a, b, ok=(0, 1)), "diff")
                kinds |= {c["change"] for c in document["changes"]}
        self.assertEqual(kinds, {"added", "removed", "changed"})

    def test_fru(self):
        printed = 0
        for machine in [None, *MACHINE_FILES]:
            with self.subTest(machine=machine):
                done = subprocess.run([TOOL, "fru", "--json", *([machine] if machine else [])], capture_output=True)
                # A machine without an "ipmi" section has no images (exit 2).
                self.assertIn(done.returncode, (0, 1, 2), done.stderr.decode())
                if done.returncode != 2:
                    self.assertValid(done.stdout, "fru")
                    printed += 1
        self.assertGreater(printed, len(MACHINE_FILES) // 2)
        # An image with faults of every part: a bad header checksum, a cut area, a record past the end.
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "broken.bin")
            with open(path, "wb") as f:
                f.write(bytes([1, 0, 0, 1, 0, 4, 0, 0]) + bytes([1, 9, 0, 0, 0, 0, 0xC3]) + b"AB" +
                        bytes(15) + bytes([0, 0x02, 40, 0, 0]))
            document = self.assertValid(tool("fru", "--json", path, ok=(1,)), "fru")
            rules = {fault["rule"] for fault in document["devices"][0]["faults"]}
            self.assertTrue({"header-checksum", "area-length", "record-length"} <= rules, rules)

    def test_machine_and_capture(self):
        self.assertValid(tool("machine"), "machine")
        with tempfile.TemporaryDirectory() as sysfs:
            function = os.path.join(sysfs, "bus", "pci", "devices", "0000:00:1f.0")
            os.makedirs(function)
            with open(os.path.join(function, "config"), "wb") as f:
                f.write(bytes.fromhex("86801234070010000001060000000000") + bytes(48))
            captured = 0
            for dump in DUMPS:
                with self.subTest(dump=os.path.basename(dump)):
                    # A table capture cannot read is refused (exit 2); every machine it writes is checked.
                    done = subprocess.run([TOOL, "capture", "--sysfs", sysfs, "--no-ipmi", "--smbios", dump],
                                          capture_output=True)
                    self.assertIn(done.returncode, (0, 2), done.stderr.decode())
                    if done.returncode == 0:
                        self.assertValid(done.stdout, "machine")
                        captured += 1
            self.assertGreaterEqual(captured, len(DUMPS) - 2)

    def test_bmc_record(self):
        with tempfile.TemporaryDirectory() as scratch:
            sock = os.path.join(scratch, "bmc.sock")
            server = subprocess.Popen([TOOL, "bmc", "--socket", sock, "--timeout", "10", "--record", "-"],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            ask_bmc(sock)
            out, err = server.communicate(timeout=30)
            self.assertEqual(server.returncode, 0, err.decode())
            document = self.assertValid(out, "bmc-record")
            self.assertEqual([c["op"] for c in document["calls"]], ["GetDeviceId", "ReadFruData"])
            self.assertEqual(len(document["rejected"]), 1)
        # A session nobody connects to.
        with tempfile.TemporaryDirectory() as scratch:
            self.assertValid(tool("bmc", "--socket", os.path.join(scratch, "s"), "--timeout", "0.1", "--record", "-"),
                             "bmc-record")

    def test_every_machine_file_in_the_tree(self):
        for path in MACHINE_FILES:
            with self.subTest(path=os.path.relpath(path, ROOT)):
                with open(path) as f:
                    document = json.loads(without_comments(f.read()))
                self.assertEqual(errors_of(document, "urn:smbios-platform:machine:1"), [])

    def test_schema_refuses_what_the_loader_refuses(self):
        cases = [
            ("{}", True),
            ('{"schema": "urn:smbios-platform:machine:1"}', True),
            ('{"schema": "urn:smbios-platform:machine:2"}', False),
            ('{"smbios": true}', False),
            ('{"pcd": {"45": "0x1", "106": false}}', True),
            ('{"pcd": {"45": -1}}', False),
            ('{"pcd": {"106": 1}}', False),
            ('{"ipmi": null, "memory": null}', True),
            ('{"ipmi": {"device_id": "0x12"}}', False),
            ('{"ipmi": {"device_id": "1c 01 00:20-81"}}', True),
            ('{"ipmi": {"asset_tag": {"hex": "41", "text": "A"}}}', False),
            ('{"ipmi": {"fru": {"2": {"file": "a.bin", "fields": {}}}}}', False),
            ('{"ipmi": {"fru": {"2": {"fields": {"board": {"manufacturer": "M"}}}}}}', True),
            ('{"memory": {"nodes": [' + ", ".join(["{}"] * 9) + "]}}", False),
            ('{"memory": {"hob_hex": "00", "nodes": []}}', False),
            ('{"memory": {"nodes": [{"dimms": [{"part_number": "' + "x" * 21 + '"}]}]}}', False),
            ('{"pci": {"root_bridges": [{"functions": [{"bdf": "0:1.0", "vendor": 1, "device": 2, "class": 0}]}]}}', False),
            ('{"pci": {"root_bridges": [{"functions": [{"bdf": "00:01.0", "vendor": "0x8086", "device": "0x1234", "class": "0x020000"}]}]}}', True),
            ('{"pci": {"root_bridges": [{"functions": [{"bdf": "00:01.0", "config": "00", "vendor": 1}]}]}}', False),
            ('{"faults": {"pool": [0]}}', False),
            ('{"faults": {"pci_read": [{"bdf": "00:1c.0"}]}}', False),
            # Edges both sides: hex with leading zeros, -0, lengths at their limits.
            ('{"pcd": {"45": -0, "53": "0x00000000FFFFFFFF"}}', True),
            ('{"memory": {"nodes": [{"dimms": [{"size_gb": "0x00FF", "part_number": "' + "x" * 20 + '"}]}]}}', True),
            ('{"memory": {"nodes": [{"dimms": [{"size_gb": "32"}]}]}}', False),
            ('{"ipmi": {"fru": {"255": "00", "0x002": {"fields": {"board": {"size": "0x50", "manufacturer": "' + "N" * 63 + '"}}}}}}', True),
            ('{"ipmi": {"fru": {"2": {"fields": {"board": {"size": 12}}}}}}', False),
            ('{"ipmi": {"fru": {"2": {"fields": {"product": {"name": {"hex": "' + "00 " * 63 + '"}}}}}}}', True),
            ('{"ipmi": {"fru": {"2": {"fields": {"product": {"name": {"hex": "' + "00 " * 64 + '"}}}}}}}', False),
            ('{"ipmi": {"device_id": "1c\\f01"}}', False),
            ('{"pci": {"root_bridges": [{"bus_ranges": [[0, "0xff"]], "functions": [{"bdf": "00:1f.7", "config": "' + "00" * 64 + '"}]}]}}', True),
            ('{"pci": {"root_bridges": [{"functions": [{"bdf": "00:20.0", "config": "' + "00" * 64 + '"}]}]}}', False),
            ('{"faults": {"pool": ["0x1"], "smbios_add": [{"type": 1, "nth": "0x0"}]}}', False),
            ('{"faults": {"pool": ["0x1"], "smbios_add": [{"type": 1, "nth": "0xFFFFFFFF"}]}}', True),
        ]
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "m.json")
            for text, loads in cases:
                with self.subTest(machine=text):
                    with open(path, "w") as f:
                        f.write(text)
                    status = subprocess.run([TOOL, "run", "--quiet", path], capture_output=True).returncode
                    self.assertEqual(status, 0 if loads else 2, "the loader")
                    self.assertEqual(errors_of(json.loads(text), "urn:smbios-platform:machine:1") == [], loads, "the schema")

    def test_the_schema_refuses_each_bad_machine_file_or_the_docs_say_why_not(self):
        """A case the schema accepts names the docs' bullet saying why it cannot refuse it; the
        docs list no bullet that no case needs."""
        gaps = schema_gaps()
        with open(BAD_MACHINES) as f:
            cases = json.load(f)
        needed = set()
        for case in cases:
            with self.subTest(case=case["name"]):
                if "machine" in case:
                    document = case["machine"]
                else:
                    try:
                        document = json.loads(case["text"])
                    except ValueError:
                        continue  # not JSON: no validator takes it
                accepted = errors_of(document, "urn:smbios-platform:machine:1") == []
                if "schema" in case:
                    self.assertIn(case["schema"], gaps, "the bullet is in the docs")
                    self.assertTrue(accepted, "the schema refuses it: the note is not needed")
                    needed.add(case["schema"])
                else:
                    self.assertFalse(accepted, "the schema accepts a file the loader refuses")
        self.assertEqual(sorted(needed), sorted(gaps))


def schema_gaps():
    """The bullets under the docs' heading on what the schema cannot check, one string each."""
    with open(MACHINE_DOC) as f:
        lines = f.read().split(SCHEMA_GAPS_HEADING, 1)[1].splitlines()
    bullets = []
    for line in lines[1:]:
        if line.startswith("- "):
            bullets.append(line[2:])
        elif line.startswith("  ") and bullets:
            bullets[-1] += " " + line.strip()
        elif line.startswith("#"):
            break
    return bullets


def frame(seq, netfn, cmd, data=b""):
    """A request in OpenIPMI's VM serial framing, as QEMU's ipmi-bmc-extern sends it."""
    body = bytes([seq, netfn << 2, cmd]) + data
    body += bytes([(-sum(body)) & 0xFF])
    out = bytearray()
    for byte in body:
        out += bytes([0xAA, byte | 0x10]) if byte in (0xA0, 0xA1, 0xAA) else bytes([byte])
    return bytes(out) + b"\xA0"


def ask_bmc(path):
    peer = socket.socket(socket.AF_UNIX)
    for _ in range(200):
        try:
            peer.connect(path)
            break
        except OSError:
            time.sleep(0.05)
    peer.sendall(frame(1, 0x06, 0x01) + frame(2, 0x0A, 0x11, bytes([2, 0, 0, 8])) + b"\x01\x02\x03\xA0")
    peer.settimeout(5)
    answers = b""
    while answers.count(b"\xA0") < 2:
        chunk = peer.recv(4096)
        if not chunk:
            break
        answers += chunk
    peer.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
