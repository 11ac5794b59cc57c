#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""flash_image.py on Debian's OVMF code image: an image with drivers added
reads back, each kind of damage is found with its reason, and [Depex] texts
become the opcodes the DXE core reads.

  flash_image_test.py OVMF_CODE_4M.fd GUIDS.cpp
"""

import os
import struct
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flash_image  # noqa: E402

OVMF, GUIDS = sys.argv[1], sys.argv[2]
DRIVER_GUID = uuid.UUID("07485402-b538-4961-8497-ed8d85b7845c")
# A PE image in name only: the reader looks for the MZ signature alone.
IMAGE = b"MZ" + bytes(range(256)) * 8


class Args:
    def __init__(self, **fields):
        self.__dict__.update(fields)


def build(folder, modules):
    images = []
    for name, guid, depex in modules:
        path = os.path.join(folder, name + ".efi")
        open(path, "wb").write(IMAGE)
        images.append([name, str(guid), path, depex])
    output = os.path.join(folder, "code.fd")
    flash_image.build(Args(ovmf=OVMF, output=output, guids=GUIDS, inf=None, module=images))
    return output


def check(path, expect):
    return flash_image.check(Args(image=path, expect=expect))


class FlashImage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.modules = [("SmbiosPlatformDxe", DRIVER_GUID, "gEfiSmbiosProtocolGuid"),
                       ("Probe", uuid.UUID("6f2c5e1a-93b4-4d0e-8a61-2b7f0c3d9e43"), "BEFORE SmbiosPlatformDxe")]
        cls.image = build(cls.folder.name, cls.modules)
        cls.code = open(cls.image, "rb").read()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def damaged(self, change):
        code = bytearray(self.code)
        change(code)
        path = os.path.join(self.folder.name, "damaged.fd")
        open(path, "wb").write(code)
        return path

    def test_debians_image_and_the_built_one_read_back(self):
        self.assertEqual(check(OVMF, []), 0)
        self.assertEqual(check(self.image, ["SmbiosPlatformDxe", "Probe"]), 0)
        self.assertEqual(len(self.code), os.path.getsize(OVMF))

    def test_the_drivers_sit_in_dxefv_with_their_sections(self):
        reader = flash_image.Reader()
        at = 0
        while at < len(self.code):
            at += reader.volume(self.code, at, "volume")
        guid, depex, pe32 = reader.drivers["SmbiosPlatformDxe"]
        self.assertEqual(guid, DRIVER_GUID)
        self.assertEqual(pe32, IMAGE)
        self.assertEqual(depex, bytes([flash_image.DEPEX_PUSH]) +
                         uuid.UUID("03583ff6-cb36-4940-947e-b9b39f4afaf7").bytes_le + bytes([flash_image.DEPEX_END]))
        self.assertEqual(reader.drivers["Probe"][1], bytes([flash_image.DEPEX_BEFORE]) + DRIVER_GUID.bytes_le +
                         bytes([flash_image.DEPEX_END]))
        self.assertTrue(any(line.startswith("DXEFV: volume of 0xc00000 bytes") for line in reader.lines))
        self.assertTrue(any(line.startswith("PEIFV: volume of 0xe0000 bytes") for line in reader.lines))

    def test_damage_is_found_with_its_reason(self):
        file_at, section_at, size, data_offset = flash_image.find_compressed(self.code)

        def inside(stage, at):
            # A byte of the decompressed data flipped as the writer makes it
            # (stage: driver_file or add_drivers), everything else written whole.
            def apply(code):
                real = getattr(flash_image, stage)

                def damaged(*args):
                    data = bytearray(real(*args))
                    if stage == "add_drivers" or DRIVER_GUID.bytes_le == bytes(data[:16]):
                        data[at(data)] ^= 0x01
                    return bytes(data)
                setattr(flash_image, stage, damaged)
                try:
                    folder = os.path.join(self.folder.name, "inside")
                    os.makedirs(folder, exist_ok=True)
                    code[:] = open(build(folder, self.modules), "rb").read()
                finally:
                    setattr(flash_image, stage, real)
            return apply

        def flip(at):
            return lambda data: data.__setitem__(at(data), data[at(data)] ^ 0x01)

        cases = [
            ("volume header", flip(lambda code: 50), "volume at 0x0: the header checksum does not add up"),
            ("file header", flip(lambda code: file_at + 18), "the header checksum does not add up"),
            ("free space", flip(lambda code: 0x348000 - 1), "bytes after the free space"),
            ("LZMA data", lambda code: code.__setitem__(slice(section_at + data_offset + 5, section_at +
                                                             data_offset + 13), struct.pack("<Q", 1 << 30)),
             "does not decompress"),
            ("driver data", inside("driver_file", lambda data: 40), "the data checksum does not add up"),
            ("driver state", inside("driver_file", lambda data: 23), "is not a valid file's"),
            ("DXEFV header", inside("add_drivers", lambda data: 10),
             "DXEFV: the header checksum does not add up"),
        ]
        for name, change, reason in cases:
            with self.subTest(name):
                path = self.damaged(change)
                with tempfile.TemporaryFile("w+") as errors:
                    saved, sys.stderr = sys.stderr, errors
                    try:
                        status = check(path, ["SmbiosPlatformDxe"])
                    finally:
                        sys.stderr = saved
                    errors.seek(0)
                    said = errors.read()
                self.assertEqual(status, 1, name)
                self.assertIn(reason, said)

    def test_a_missing_driver_is_named(self):
        self.assertEqual(check(self.image, ["SmbiosPlatformDxe", "IpmiKcsDxe"]), 1)


class Depex(unittest.TestCase):
    def test_inf_expressions_become_opcodes(self):
        guids = {"gA": uuid.UUID(int=1), "gB": uuid.UUID(int=2), "gC": uuid.UUID(int=3)}
        files = {"Other": uuid.UUID(int=4)}
        f = flash_image

        def push(name):
            return bytes([f.DEPEX_PUSH]) + guids[name].bytes_le

        end = bytes([f.DEPEX_END])
        cases = [
            ("TRUE", bytes([f.DEPEX_TRUE]) + end),
            ("gA", push("gA") + end),
            ("gA AND gB OR gC", push("gA") + push("gB") + bytes([f.DEPEX_AND]) + push("gC") +
             bytes([f.DEPEX_OR]) + end),
            ("gA AND (gB OR NOT gC)", push("gA") + push("gB") + push("gC") +
             bytes([f.DEPEX_NOT, f.DEPEX_OR, f.DEPEX_AND]) + end),
            ("NOT gA AND gB", push("gA") + bytes([f.DEPEX_NOT]) + push("gB") + bytes([f.DEPEX_AND]) + end),
            ("AFTER Other", bytes([f.DEPEX_AFTER]) + files["Other"].bytes_le + end),
        ]
        for text, code in cases:
            with self.subTest(text):
                self.assertEqual(f.depex_code(text, guids, files), code)
        for text in ("gA gB", "gA AND", "(gA", "gA)", "gUnknown", "BEFORE Nothing", "AND gA"):
            with self.subTest(text):
                with self.assertRaises(f.ImageError):
                    f.depex_code(text, guids, files)

    def test_guid_names_come_from_the_declarations(self):
        guids = flash_image.parse_guids(GUIDS)
        self.assertEqual(guids["gEfiSmbiosProtocolGuid"], uuid.UUID("03583ff6-cb36-4940-947e-b9b39f4afaf7"))
        self.assertEqual(guids["gEfiPciRootBridgeIoProtocolGuid"], uuid.UUID("2f707ebb-4a1a-11d4-9a38-0090273fc14d"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
