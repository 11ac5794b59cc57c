#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""How each command grows with the table: wall time and peak memory at 10,000 to 100,000 structures.

  bench/growth.py [--tool PATH] [--sizes N,N,...] [--rounds N] [--output FILE] [--limit X]

The tables are the default machine's (`run --dump`) repeated up to N structures behind an
SMBIOS 3.0 entry point, each copy with handles of its own and its references pointing into
itself (handles repeat after 65,279 structures, as a table has no more). `diff` compares such a
table with the same one built from the default machine with one on-board NIC of another model
(one Type 10 changed in each copy); `capture` reads
it with `--smbios`. `run` reads a machine of on-board NICs (a Type 10 and a Type 41 each) whose
table has six tenths of N structures, so that the largest stays inside the handle space.
Times are medians of --rounds runs; the peak memory is the largest maximum resident set GNU
time reports. Time growth is (time per structure at the largest size) / (at the smallest):
1.00 is linear. With --output the section "Growth with the table" of that page is rewritten;
with --limit the script exits 1 when a command's time grows more than that.
"""
import argparse
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SECTION = "## Growth with the table"
DUMP_TABLE_OFFSET = 0x20
GNU_TIME = "/usr/bin/time"  # Debian package time
MAX_HANDLE = 0xFEFF  # handles 0xFF00 and up are reserved
# Where the structures the driver writes name another structure's handle (type: offsets).
REFERENCES = {2: [0x0B], 16: [0x0B], 17: [0x04, 0x06], 19: [0x0C], 20: [0x0C, 0x0E]}


def split_structures(dump):
    """The structures of a dump (entry point at 0, table at 0x20), without the end structure."""
    if dump.startswith(b"_SM3_"):
        length = struct.unpack_from("<I", dump, 0x0C)[0]
    else:
        length = struct.unpack_from("<H", dump, 0x16)[0]
    table = dump[DUMP_TABLE_OFFSET:DUMP_TABLE_OFFSET + length]
    out, at = [], 0
    while at + 4 <= len(table):
        end = table.index(b"\0\0", at + table[at + 1]) + 2
        if table[at] == 127:
            break
        out.append(bytearray(table[at:end]))
        at = end
    return out


def handle_of(index):
    return index % MAX_HANDLE + 1


def repeated_table(base, count):
    """count structures: copies of base, each copy's references to its own structures."""
    out = []
    handles = [struct.unpack_from("<H", s, 2)[0] for s in base]
    for copy in range((count + len(base) - 1) // len(base)):
        first = copy * len(base)
        renamed = {old: handle_of(first + j) for j, old in enumerate(handles)}
        for j, original in enumerate(base[:count - first]):
            s = bytearray(original)
            struct.pack_into("<H", s, 2, handle_of(first + j))
            for at in REFERENCES.get(s[0], []):
                if at + 2 <= s[1]:
                    value = struct.unpack_from("<H", s, at)[0]
                    struct.pack_into("<H", s, at, renamed.get(value, value))
            out.append(bytes(s))
    out.append(struct.pack("<BBH", 127, 4, handle_of(len(out))) + b"\0\0")
    table = b"".join(out)
    entry = bytearray(struct.pack("<5sBBBBBBBIQ", b"_SM3_", 0, 0x18, 3, 0, 0, 1, 0, len(table), DUMP_TABLE_OFFSET))
    entry[5] = (-sum(entry)) & 0xFF
    return bytes(entry.ljust(DUMP_TABLE_OFFSET, b"\0")) + table


def nic_machine(tool, nics):
    """The default machine with its PCI replaced by nics on-board NICs behind root ports."""
    machine = json.loads(subprocess.run([tool, "machine"], stdout=subprocess.PIPE, check=True).stdout)
    per_bus = 256
    ports = max(1, (nics + per_bus - 1) // per_bus)
    functions = [{"bdf": "00:%02x.%x" % (1 + p // 8, p % 8), "vendor": "0x8086", "device": "0x0E02",
                  "bridge": {"secondary_bus": p + 1}, "pcie": {"port_type": "root_port"}} for p in range(ports)]
    for n in range(nics):
        slot = n % per_bus
        functions.append({"bdf": "%02x:%02x.%x" % (1 + n // per_bus, slot // 8, slot % 8), "vendor": "0x8086",
                          "device": "0x1521", "class": "0x020000"})
    machine["pci"] = {"root_bridges": [{"segment": 0, "bus_ranges": [[0, 255]], "functions": functions}]}
    return machine


def measure(command, rounds, scratch):
    """Median wall seconds and the largest peak resident set (bytes) of rounds runs.

    The peak comes from GNU time: a child's maximum resident set counts what its parent held
    when it forked (Linux keeps it across exec), and this script holds the tables."""
    times, peak = [], 0
    figures = os.path.join(scratch, "time.txt")
    for _ in range(rounds):
        start = time.monotonic()
        code = subprocess.run([GNU_TIME, "-f", "%M", "-o", figures] + command, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode
        times.append(time.monotonic() - start)
        if code not in (0, 1):
            sys.exit("%s exited with %d" % (" ".join(command), code))
        with open(figures) as text:
            peak = max(peak, int(text.read().split()[-1]) * 1024)
    return statistics.median(times), peak


def growth(tool, sizes, rounds, scratch):
    def path(name):
        return os.path.join(scratch, name)

    subprocess.run([tool, "run", "--quiet", "--dump", path("default.bin")], check=True)
    machine = json.loads(subprocess.run([tool, "machine"], stdout=subprocess.PIPE, check=True).stdout)
    bridge = machine["pci"]["root_bridges"][0]
    # One on-board NIC of another model: the same structures, one Type 10 changed in each copy.
    for function in bridge["functions"]:
        if function["bdf"] == "01:00.1":
            function["device"] = "0x1528"
    with open(path("less.json"), "w") as out:
        json.dump(machine, out)
    subprocess.run([tool, "run", "--quiet", "--dump", path("less.bin"), path("less.json")], check=True)
    bases = {name: split_structures(open(path(name + ".bin"), "rb").read()) for name in ("default", "less")}
    os.makedirs(path("sys"), exist_ok=True)

    rows, findings = {}, {}
    for size in sizes:
        for name in bases:
            with open(path("%s-%d.bin" % (name, size)), "wb") as out:
                out.write(repeated_table(bases[name], size))
        table = path("default-%d.bin" % size)
        commands = {
            "decode": [tool, "decode", table],
            "check": [tool, "check", table],
            "report": [tool, "report", table, "-o", path("report.html")],
            "diff": [tool, "diff", table, path("less-%d.bin" % size)],
            "capture --smbios": [tool, "capture", "--no-ipmi", "--sysfs", path("sys"), "--smbios", table, "-o",
                                 path("capture.json")],
        }
        table_bytes = os.path.getsize(table) - DUMP_TABLE_OFFSET
        checked = json.loads(subprocess.run([tool, "check", "--json", table], stdout=subprocess.PIPE).stdout)
        findings[size] = checked["errors"] + checked["warnings"]
        for name, command in commands.items():
            read = table_bytes * (2 if name == "diff" else 1)  # diff reads two tables
            rows.setdefault(name, []).append((size, read) + measure(command, rounds, scratch))
        # run: six tenths of the size, which keeps the largest inside the handle space.
        run_size = size * 6 // 10
        with open(path("nics.json"), "w") as out:
            json.dump(nic_machine(tool, run_size // 2), out)
        subprocess.run([tool, "run", "--quiet", "--dump", path("nics.bin"), path("nics.json")], check=True,
                       stderr=subprocess.DEVNULL)
        made = len(split_structures(open(path("nics.bin"), "rb").read()))
        run_bytes = os.path.getsize(path("nics.bin")) - DUMP_TABLE_OFFSET
        rows.setdefault("run", []).append((made, run_bytes) + measure(
            [tool, "run", "--quiet", "--dump", path("run.bin"), path("nics.json")], rounds, scratch))
    return rows, findings


def amount(value):
    return "%.1f MB" % (value / 1e6)


def growth_of(points):
    return (points[-1][2] / points[-1][0]) / (points[0][2] / points[0][0])


def section(rows, findings, tool, rounds, limit):
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                            text=True).stdout.strip() or "an unknown commit"
    lines = [SECTION, "",
             "Written by `bench/growth.py` at `%s` with `%s`, %s; median of %d runs each. Growth: time per "
             "structure at the largest size over that at the smallest (1.00 is linear); memory per table "
             "byte: the growth of the peak from the smallest to the largest size over that of the table. "
             "Findings: what `check` reports on the table; past 65,279 structures the handles repeat and "
             "the findings grow faster than the table, so `check` and `report` (which runs it and draws "
             "every finding) have more to do per structure there." % (commit, os.path.relpath(tool, ROOT),
                                            time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), rounds), "",
             "| command | structures | tables read | findings | time | peak memory | time growth | memory per table byte |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    for name, points in rows.items():
        first, last = points[0], points[-1]
        rate = growth_of(points)
        per_byte = (last[3] - first[3]) / (last[1] - first[1])
        for count, table_bytes, seconds, peak in points:
            final = (count, table_bytes) == last[:2]
            lines.append("| `%s` | %d | %s | %s | %.3f s | %s | %s | %s |" % (
                name, count, amount(table_bytes), findings.get(count, "") if name != "run" else "", seconds,
                amount(peak), "%.2f" % rate if final else "",
                "%.1f" % per_byte if final else ""))
    over = ["`%s` (%.2f)" % (name, growth_of(points)) for name, points in rows.items() if growth_of(points) > limit]
    lines += ["", "Growing more than %.2fx of linear: %s." % (limit, ", ".join(over) if over else "none")]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "release", "cli", "smbios-platform"))
    parser.add_argument("--sizes", default="10000,20000,50000,100000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--output")
    parser.add_argument("--limit", type=float)
    args = parser.parse_args()
    sizes = sorted(int(size) for size in args.sizes.split(","))
    with tempfile.TemporaryDirectory() as scratch:
        rows, findings = growth(os.path.abspath(args.tool), sizes, args.rounds, scratch)
    text = section(rows, findings, os.path.abspath(args.tool), args.rounds, args.limit or 1.3)
    print(text)
    if args.output:
        with open(args.output) as page:
            page_text = page.read()
        # The section stands before the Figures section (bench/figures.py writes that one).
        start = page_text.find(SECTION)
        end = page_text.find("## Figures")
        if start < 0:
            start = end if end >= 0 else len(page_text)
        if end < start:
            end = len(page_text)
        with open(args.output, "w") as page:
            page.write(page_text[:start] + text + "\n" + page_text[end:])
    if args.limit:
        over = [name for name, points in rows.items() if growth_of(points) > args.limit]
        if over:
            sys.exit("grows more than %.2fx of linear: %s" % (args.limit, ", ".join(over)))


if __name__ == "__main__":
    main()
