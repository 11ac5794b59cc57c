#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""OVMF's code image with more DXE drivers in its DXE volume, and its reader.

  flash_image.py build --ovmf CODE.fd --output OUT.fd --guids Guids.cpp
                       [--inf FILE.inf IMAGE.efi]... [--module NAME GUID IMAGE.efi DEPEX]...
  flash_image.py check IMAGE.fd [--expect NAME]...

OVMF's code image holds a firmware volume (FVMAIN_COMPACT) with one file: an
LZMA GUID-defined section whose data, once decompressed, holds the PEI and DXE
volumes as firmware volume image sections. build decompresses it, writes each
driver as a DRIVER file (DXE_DEPEX, PE32 and USER_INTERFACE sections) into the
DXE volume's free space, compresses the data again and puts it back in place;
the volumes keep their sizes, so SEC finds them where it expects them.

--inf takes a module's BASE_NAME, FILE_GUID and [Depex] from its INF. --module
gives them for a driver without one. A dependency expression is the INF's:
GUID names (from --guids, the driver's own declarations), TRUE, FALSE, AND, OR,
NOT, parentheses, or BEFORE/AFTER followed by another driver's name.

check reads an image back without the writer's code: the volume headers and
their checksums, every file's header and data checksums and state, the
sections of each file, the compressed data, and the drivers --expect names
(by their USER_INTERFACE section). It prints one line per volume and driver
and exits 1 on the first fault.
"""

import argparse
import lzma
import re
import struct
import sys
import uuid

LZMA_SECTION_GUID = uuid.UUID("ee4e5898-3914-4259-9d6e-dc7bd79403cf")
FFS2_GUID = uuid.UUID("8c8ce578-8a3d-4f1c-9935-896185c32dd3")
FFS3_GUID = uuid.UUID("5473c07a-3dcb-4dca-bd6f-1e9689e7349a")

FV_HEADER = struct.Struct("<16s16sQ4sIHHHBB")  # up to the block map
FV_SIGNATURE = b"_FVH"
FVB2_ERASE_POLARITY = 0x00000800
FVB2_ALIGNMENT_SHIFT = 16  # EFI_FVB2_ALIGNMENT: bits 16-20, log2 of the alignment

FILE_HEADER_SIZE = 24
FILE_HEADER2_SIZE = 28
FILE_TYPE_DRIVER = 0x07
FILE_TYPE_PAD = 0xF0
FILE_ATTRIB_LARGE = 0x01
FILE_ATTRIB_CHECKSUM = 0x40
FILE_FIXED_CHECKSUM = 0xAA
# EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID
FILE_STATE_VALID = 0x07

SECTION_GUID_DEFINED = 0x02
SECTION_PE32 = 0x10
SECTION_DXE_DEPEX = 0x13
SECTION_USER_INTERFACE = 0x15
SECTION_FIRMWARE_VOLUME_IMAGE = 0x17
GUIDED_PROCESSING_REQUIRED = 0x01

DEPEX_BEFORE, DEPEX_AFTER, DEPEX_PUSH, DEPEX_AND, DEPEX_OR, DEPEX_NOT = 0x00, 0x01, 0x02, 0x03, 0x04, 0x05
DEPEX_TRUE, DEPEX_FALSE, DEPEX_END = 0x06, 0x07, 0x08


class ImageError(Exception):
    pass


def u24(data, at):
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16


def align(value, to):
    return (value + to - 1) & ~(to - 1)


def sum8(data):
    return sum(data) & 0xFF


def sum16(data):
    return sum(struct.unpack_from("<%dH" % (len(data) // 2), data)) & 0xFFFF


# ---------------------------------------------------------------- writing


def section(kind, body):
    size = 4 + len(body)
    if size >= 0xFFFFFF:
        raise ImageError("a section of %d bytes needs the extended header" % size)
    return struct.pack("<I", size | kind << 24) + body


def driver_file(name, guid, image, depex, polarity):
    """A DRIVER file: its depex, PE32 and UI sections, each 4-byte aligned."""
    body = b""
    for kind, data in ((SECTION_DXE_DEPEX, depex), (SECTION_PE32, image),
                       (SECTION_USER_INTERFACE, (name + "\0").encode("utf-16-le"))):
        body += b"\0" * (align(len(body), 4) - len(body)) + section(kind, data)
    size = FILE_HEADER_SIZE + len(body)
    if size > 0xFFFFFF:
        raise ImageError("%s: a file of %d bytes needs the large header" % (name, size))
    header = bytearray(guid.bytes_le + bytes([0, 0, FILE_TYPE_DRIVER, FILE_ATTRIB_CHECKSUM]) +
                       struct.pack("<I", size)[:3] + b"\0")
    # The header's checksum counts it with State and the file checksum at 0.
    header[16] = (-sum8(header)) & 0xFF
    header[17] = (-sum8(body)) & 0xFF
    header[23] = (~FILE_STATE_VALID & 0xFF) if polarity else FILE_STATE_VALID
    return bytes(header) + body


def parse_guids(path):
    """The GUID names of the driver's declarations: EFI_GUID gName = {...};"""
    text = open(path, encoding="utf-8").read()
    guids = {}
    pattern = re.compile(r"EFI_GUID\s+(\w+)\s*=\s*\{\s*0x([0-9A-Fa-f]+),\s*0x([0-9A-Fa-f]+),\s*0x([0-9A-Fa-f]+),\s*"
                         r"\{([^}]*)\}\s*\}")
    for match in pattern.finditer(text):
        tail = [int(byte, 16) for byte in re.findall(r"0x([0-9A-Fa-f]+)", match.group(5))]
        if len(tail) != 8:
            raise ImageError("%s: %s has %d trailing bytes" % (path, match.group(1), len(tail)))
        guids[match.group(1)] = uuid.UUID(fields=(int(match.group(2), 16), int(match.group(3), 16),
                                                  int(match.group(4), 16), tail[0], tail[1],
                                                  int.from_bytes(bytes(tail[2:]), "big")))
    return guids


def parse_inf(path):
    """BASE_NAME, FILE_GUID and the [Depex] text of an INF."""
    defines, depex, current = {}, [], None
    for raw in open(path, encoding="utf-8"):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("["):
            current = line.strip("[]").split(".")[0].strip().lower()
            continue
        if current == "defines" and "=" in line:
            key, value = (part.strip() for part in line.split("=", 1))
            defines[key] = value
        elif current == "depex":
            depex.append(line)
    if "BASE_NAME" not in defines or "FILE_GUID" not in defines:
        raise ImageError("%s: no BASE_NAME or FILE_GUID" % path)
    return defines["BASE_NAME"], uuid.UUID(defines["FILE_GUID"]), " ".join(depex) or "TRUE"


def depex_code(text, guids, files):
    """An INF dependency expression in the opcodes of a DXE_DEPEX section."""
    tokens = re.findall(r"\(|\)|[^\s()]+", text)
    if len(tokens) == 2 and tokens[0] in ("BEFORE", "AFTER"):
        if tokens[1] not in files:
            raise ImageError("depex %r: no driver %s in this image" % (text, tokens[1]))
        opcode = DEPEX_BEFORE if tokens[0] == "BEFORE" else DEPEX_AFTER
        return bytes([opcode]) + files[tokens[1]].bytes_le + bytes([DEPEX_END])
    # Infix to postfix (NOT binds tighter than AND, AND than OR), without recursion.
    precedence = {"OR": 1, "AND": 2, "NOT": 3}
    code, stack, operand_expected = b"", [], True
    for token in tokens:
        if token in ("TRUE", "FALSE") or token in guids:
            if not operand_expected:
                raise ImageError("depex %r: operator expected before %s" % (text, token))
            code += bytes([DEPEX_TRUE]) if token == "TRUE" else bytes([DEPEX_FALSE]) if token == "FALSE" \
                else bytes([DEPEX_PUSH]) + guids[token].bytes_le
            operand_expected = False
        elif token == "NOT" or token == "(":
            if not operand_expected:
                raise ImageError("depex %r: operator expected before %s" % (text, token))
            stack.append(token)
        elif token in ("AND", "OR"):
            if operand_expected:
                raise ImageError("depex %r: operand expected before %s" % (text, token))
            while stack and stack[-1] != "(" and precedence[stack[-1]] >= precedence[token]:
                code += bytes([{"AND": DEPEX_AND, "OR": DEPEX_OR, "NOT": DEPEX_NOT}[stack.pop()]])
            stack.append(token)
            operand_expected = True
        elif token == ")":
            while stack and stack[-1] != "(":
                code += bytes([{"AND": DEPEX_AND, "OR": DEPEX_OR, "NOT": DEPEX_NOT}[stack.pop()]])
            if not stack or operand_expected:
                raise ImageError("depex %r: unbalanced parenthesis" % text)
            stack.pop()
        else:
            raise ImageError("depex %r: %s is no GUID name of the driver's declarations" % (text, token))
    if operand_expected or "(" in stack:
        raise ImageError("depex %r is incomplete" % text)
    while stack:
        code += bytes([{"AND": DEPEX_AND, "OR": DEPEX_OR, "NOT": DEPEX_NOT}[stack.pop()]])
    return code + bytes([DEPEX_END])


def fv_files_end(fv):
    """The offset in a volume where its files end and the free space starts."""
    length, _, attributes, header_length, _, ext_offset = struct.unpack_from("<Q4sIHHH", fv, 32)
    at = header_length
    if ext_offset:
        at = ext_offset + struct.unpack_from("<I", fv, ext_offset + 16)[0]
    erased = b"\xff" if attributes & FVB2_ERASE_POLARITY else b"\0"
    while True:
        at = align(at, 8)
        if at + FILE_HEADER_SIZE > length or fv[at:at + FILE_HEADER_SIZE] == erased * FILE_HEADER_SIZE:
            return at
        size = u24(fv, at + 20)
        if fv[at + 19] & FILE_ATTRIB_LARGE:
            size = struct.unpack_from("<I", fv, at + 24)[0]
        if size < FILE_HEADER_SIZE:
            raise ImageError("a file of size %d at 0x%x" % (size, at))
        at += size


def add_drivers(dxe_fv, drivers):
    """The DXE volume with the drivers' files in its free space."""
    fv = bytearray(dxe_fv)
    attributes = struct.unpack_from("<I", fv, 44)[0]
    polarity = bool(attributes & FVB2_ERASE_POLARITY)
    at = fv_files_end(fv)
    for name, guid, image, depex in drivers:
        data = driver_file(name, guid, image, depex, polarity)
        if at + len(data) > len(fv):
            raise ImageError("the DXE volume has no room for %s" % name)
        fv[at:at + len(data)] = data
        at = align(at + len(data), 8)
    return bytes(fv)


def find_compressed(code):
    """The outer volume's LZMA section: (offset of the file, of the section, its size, data offset)."""
    header_length, ext_offset = struct.unpack_from("<H2xH", code, 48)
    at = align(ext_offset + struct.unpack_from("<I", code, ext_offset + 16)[0] if ext_offset else header_length, 8)
    header = FILE_HEADER2_SIZE if code[at + 19] & FILE_ATTRIB_LARGE else FILE_HEADER_SIZE
    section_at = at + header
    size = u24(code, section_at)
    if code[section_at + 3] != SECTION_GUID_DEFINED or size == 0xFFFFFF or \
            uuid.UUID(bytes_le=bytes(code[section_at + 4:section_at + 20])) != LZMA_SECTION_GUID:
        raise ImageError("the code image's first file does not start with the LZMA section")
    data_offset = struct.unpack_from("<H", code, section_at + 20)[0]
    return at, section_at, size, data_offset


def build(args):
    code = bytearray(open(args.ovmf, "rb").read())
    guids = parse_guids(args.guids)
    modules = [parse_inf(inf) + (image,) for inf, image in args.inf or []]
    modules += [(name, uuid.UUID(guid), depex, image) for name, guid, image, depex in args.module or []]
    files = {name: guid for name, guid, _, _ in modules}
    drivers = [(name, guid, open(image, "rb").read(), depex_code(depex, guids, files))
               for name, guid, depex, image in modules]

    file_at, section_at, section_size, data_offset = find_compressed(code)
    data = bytearray(lzma.decompress(bytes(code[section_at + data_offset:section_at + section_size]),
                                     format=lzma.FORMAT_ALONE))
    # The second firmware volume image section holds DXEFV.
    volumes = [at for at, kind in sections_of(data, 0, len(data)) if kind == SECTION_FIRMWARE_VOLUME_IMAGE]
    if len(volumes) != 2:
        raise ImageError("the compressed data holds %d volumes, not PEIFV and DXEFV" % len(volumes))
    dxe_at = volumes[1] + 4
    dxe_length = struct.unpack_from("<Q", data, dxe_at + 32)[0]
    data[dxe_at:dxe_at + dxe_length] = add_drivers(bytes(data[dxe_at:dxe_at + dxe_length]), drivers)

    packed = bytearray(lzma.compress(bytes(data), format=lzma.FORMAT_ALONE,
                                     filters=[{"id": lzma.FILTER_LZMA1, "preset": 6, "dict_size": 1 << 24}]))
    # liblzma writes "size unknown" and an end marker; the firmware's decoder
    # takes the output size from the header, and the marker after it.
    packed[5:13] = struct.pack("<Q", len(data))
    new_section = code[section_at:section_at + data_offset] + packed
    struct.pack_into("<I", new_section, 0, len(new_section) | SECTION_GUID_DEFINED << 24)

    fv_length, _, attributes = struct.unpack_from("<Q4sI", code, 32)
    erased = 0xFF if attributes & FVB2_ERASE_POLARITY else 0
    file_header = FILE_HEADER2_SIZE if code[file_at + 19] & FILE_ATTRIB_LARGE else FILE_HEADER_SIZE
    old_end = file_at + u24(code, file_at + 20)
    new_end = section_at + len(new_section)
    if new_end > fv_length or new_end - file_at > 0xFFFFFF or file_header != FILE_HEADER_SIZE:
        raise ImageError("the compressed section (%d bytes) does not fit the code image's volume" % len(new_section))
    if code[old_end:fv_length].strip(bytes([erased])) != b"":
        raise ImageError("the code image's volume holds more than the compressed file")
    code[section_at:fv_length] = bytes(new_section) + bytes([erased]) * (fv_length - new_end)
    struct.pack_into("<I", code, file_at + 20, (new_end - file_at) | code[file_at + 23] << 24)
    # The header checksum again (State and the file checksum count as 0).
    if code[file_at + 19] & FILE_ATTRIB_CHECKSUM:
        code[file_at + 17] = (-sum8(code[file_at + file_header:new_end])) & 0xFF
    header = bytearray(code[file_at:file_at + file_header])
    header[16] = header[17] = header[23] = 0
    code[file_at + 16] = (-sum8(header)) & 0xFF
    open(args.output, "wb").write(code)
    print("%s: %d drivers added to DXEFV; compressed section %d bytes (was %d), %d bytes left in the volume" %
          (args.output, len(drivers), len(new_section), section_size, fv_length - align(new_end, 8)))


def sections_of(data, at, end):
    """(offset, type) of each section from at to end, 4-byte aligned."""
    out = []
    while True:
        at = align(at, 4)
        if at + 4 > end:
            return out
        size = u24(data, at)
        if size == 0xFFFFFF:
            size = struct.unpack_from("<I", data, at + 4)[0]
        if size < 4 or at + size > end:
            raise ImageError("a section of size %d at 0x%x runs past its end 0x%x" % (size, at, end))
        out.append((at, data[at + 3]))
        at += size


# ---------------------------------------------------------------- reading back


class Reader:
    """Reads a code image back as the firmware would, and says what it found."""

    def __init__(self):
        self.drivers = {}  # UI name -> (file GUID, DXE_DEPEX bytes, PE32 bytes)
        self.lines = []

    def volume(self, data, at, name):
        if at + FV_HEADER.size + 8 > len(data):
            raise ImageError("%s: no room for a volume header at 0x%x" % (name, at))
        zero, fs_guid, length, signature, attributes, header_length, _, ext_offset, _, revision = \
            FV_HEADER.unpack_from(data, at)
        fs_guid = uuid.UUID(bytes_le=fs_guid)
        if signature != FV_SIGNATURE or fs_guid not in (FFS2_GUID, FFS3_GUID) or revision != 2:
            raise ImageError("%s: no firmware volume (signature %r, file system %s, revision %d)" %
                             (name, signature, fs_guid, revision))
        if at + length > len(data) or header_length < FV_HEADER.size + 8 or header_length % 2:
            raise ImageError("%s: length 0x%x or header length %d out of range" % (name, length, header_length))
        if sum16(data[at:at + header_length]) != 0:
            raise ImageError("%s: the header checksum does not add up" % name)
        blocks, at_map = 0, at + FV_HEADER.size
        while True:
            count, size = struct.unpack_from("<II", data, at_map)
            at_map += 8
            if count == 0 and size == 0:
                break
            blocks += count * size
        if blocks != length:
            raise ImageError("%s: the block map covers 0x%x of 0x%x bytes" % (name, blocks, length))
        fv = data[at:at + length]
        polarity = bool(attributes & FVB2_ERASE_POLARITY)
        files_at = header_length
        if ext_offset:
            files_at = ext_offset + struct.unpack_from("<I", fv, ext_offset + 16)[0]
        count, cursor = 0, align(files_at, 8)
        while cursor + FILE_HEADER_SIZE <= length:
            if fv[cursor:cursor + FILE_HEADER_SIZE] == (b"\xff" if polarity else b"\0") * FILE_HEADER_SIZE:
                break
            cursor = align(cursor + self.file(fv, cursor, polarity, name), 8)
            count += 1
        erased = b"\xff" if polarity else b"\0"
        if fv[cursor:].strip(erased) != b"":
            raise ImageError("%s: bytes after the free space starts at 0x%x" % (name, cursor))
        self.lines.append("%s: volume of 0x%x bytes, %d files, 0x%x bytes free" % (name, length, count,
                                                                                 length - cursor))
        return length

    def file(self, fv, at, polarity, volume):
        guid = uuid.UUID(bytes_le=fv[at:at + 16])
        kind, attributes = fv[at + 18], fv[at + 19]
        size, header = u24(fv, at + 20), FILE_HEADER_SIZE
        if attributes & FILE_ATTRIB_LARGE:
            size, header = struct.unpack_from("<I", fv, at + 24)[0], FILE_HEADER2_SIZE
        where = "%s: file %s at 0x%x" % (volume, guid, at)
        if size < header or at + size > len(fv):
            raise ImageError("%s: size %d out of range" % (where, size))
        state = fv[at + 23] ^ (0xFF if polarity else 0)
        if state != FILE_STATE_VALID:
            raise ImageError("%s: state 0x%02x is not a valid file's" % (where, fv[at + 23]))
        check = bytearray(fv[at:at + header])
        check[17] = check[23] = 0  # the header's checksum counts them as 0
        if sum8(check) != 0:
            raise ImageError("%s: the header checksum does not add up" % where)
        body = fv[at + header:at + size]
        if attributes & FILE_ATTRIB_CHECKSUM:
            if (sum8(body) + fv[at + 17]) & 0xFF != 0:
                raise ImageError("%s: the data checksum does not add up" % where)
        elif fv[at + 17] != FILE_FIXED_CHECKSUM:
            raise ImageError("%s: no data checksum, yet 0x%02x in its place" % (where, fv[at + 17]))
        if kind != FILE_TYPE_PAD and kind not in (0x01,):  # raw and pad files have no sections
            self.file_sections(body, guid, kind, where)
        return size

    def file_sections(self, body, guid, kind, where):
        found = {}
        for at, section_type in sections_of(body, 0, len(body)):
            size = u24(body, at)
            header = 4
            if size == 0xFFFFFF:
                size, header = struct.unpack_from("<I", body, at + 4)[0], 8
            content = body[at + header:at + size]
            found.setdefault(section_type, content)
            if section_type == SECTION_GUID_DEFINED:
                self.guided(body[at:at + size], header, where)
            elif section_type == SECTION_FIRMWARE_VOLUME_IMAGE:
                self.volume(content, 0, where + " volume")
        if kind == FILE_TYPE_DRIVER and SECTION_USER_INTERFACE in found:
            name = found[SECTION_USER_INTERFACE].decode("utf-16-le").rstrip("\0")
            self.drivers[name] = (guid, found.get(SECTION_DXE_DEPEX), found.get(SECTION_PE32))

    def guided(self, data, header, where):
        guid = uuid.UUID(bytes_le=data[header:header + 16])
        data_offset, attributes = struct.unpack_from("<HH", data, header + 16)
        if guid != LZMA_SECTION_GUID:
            return
        if not attributes & GUIDED_PROCESSING_REQUIRED:
            raise ImageError("%s: the LZMA section is not marked processing-required" % where)
        stream = data[data_offset:]
        announced = struct.unpack_from("<Q", stream, 5)[0]
        try:
            plain = lzma.decompress(stream, format=lzma.FORMAT_ALONE)
        except lzma.LZMAError as error:
            raise ImageError("%s: the LZMA data does not decompress: %s" % (where, error))
        if announced != len(plain):
            raise ImageError("%s: the LZMA header announces %d bytes, the data holds %d" % (where, announced,
                                                                                             len(plain)))
        self.lines.append("%s: LZMA section of %d bytes decompresses to %d" % (where, len(data), len(plain)))
        names = iter(("PEIFV", "DXEFV"))
        for at, section_type in sections_of(plain, 0, len(plain)):
            if section_type == SECTION_FIRMWARE_VOLUME_IMAGE:
                self.volume(plain, at + 4, next(names, "another volume"))


def depex_text(code):
    words, at = [], 0
    names = {DEPEX_AND: "AND", DEPEX_OR: "OR", DEPEX_NOT: "NOT", DEPEX_TRUE: "TRUE", DEPEX_FALSE: "FALSE",
             DEPEX_END: "END"}
    while code is not None and at < len(code):
        opcode = code[at]
        if opcode in (DEPEX_BEFORE, DEPEX_AFTER, DEPEX_PUSH):
            words.append(("BEFORE", "AFTER", "PUSH")[opcode] + " " + str(uuid.UUID(bytes_le=code[at + 1:at + 17])))
            at += 17
        else:
            words.append(names.get(opcode, "0x%02x" % opcode))
            at += 1
    return " ".join(words) if words else "none"


def check(args):
    data = open(args.image, "rb").read()
    reader = Reader()
    try:
        at = 0
        while at < len(data):
            at += reader.volume(data, at, "volume at 0x%x" % at)
        missing = [name for name in args.expect or [] if name not in reader.drivers]
        if missing:
            raise ImageError("no driver named %s in the image" % ", ".join(missing))
        for name in args.expect or []:
            guid, depex, pe32 = reader.drivers[name]
            if pe32 is None or pe32[:2] != b"MZ":
                raise ImageError("%s: no PE32 section with a PE image" % name)
            reader.lines.append("%s: file %s, PE32 of %d bytes, depex %s" % (name, guid, len(pe32),
                                                                             depex_text(depex)))
    except (ImageError, struct.error, IndexError) as error:
        print("\n".join(reader.lines))
        print("%s: %s" % (args.image, error), file=sys.stderr)
        return 1
    print("\n".join(reader.lines))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("build")
    make.add_argument("--ovmf", required=True)
    make.add_argument("--output", required=True)
    make.add_argument("--guids", required=True)
    make.add_argument("--inf", nargs=2, action="append", metavar=("INF", "IMAGE"))
    make.add_argument("--module", nargs=4, action="append", metavar=("NAME", "GUID", "IMAGE", "DEPEX"))
    read = commands.add_parser("check")
    read.add_argument("image")
    read.add_argument("--expect", action="append")
    args = parser.parse_args()
    if args.command == "check":
        return check(args)
    try:
        build(args)
    except (ImageError, OSError, lzma.LZMAError) as error:
        print("flash_image.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
