#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The host tool against dmidecode on the same table, both writing to /dev/null.

  bench/compare.py TOOL [--rounds N] [--machines DIR] [--dumps DIR]

For the default machine and the memory maximum: the tool's `run --quiet
--dump`, `decode` and `check` of the table it builds, each against
`dmidecode --from-dump` of that table. Instructions come from callgrind (one
run each, exact on any machine); times from N interleaved rounds (tool,
dmidecode, tool, ...), so a busy machine slows both alike, and the ratio is
the median of the rounds' own ratios. Then what every run pays before its
work (`--version` and an error exit, against `dmidecode --version`), and
`decode` and `check` of every dump in --dumps against dmidecode, in
instructions: each dump's ratios, their median and the worst. Prints one JSON
object.
"""
import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def instructions(command, status=0):
    """Instructions callgrind counts for one run (the program's own and its libraries')."""
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + command,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if status is not None and result.returncode != status:
        sys.exit("%s exited %d, not %d:\n%s" % (" ".join(command), result.returncode, status, result.stderr))
    found = re.search(r"Collected\s*:\s*(\d+)", result.stderr)
    if not found:
        sys.exit("callgrind gave no count for " + " ".join(command) + ":\n" + result.stderr)
    return int(found.group(1))


def elapsed(command):
    start = time.perf_counter_ns()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter_ns() - start


def paired(tool, dmidecode, rounds):
    """Median times (ms) and the median of the per-round ratios, tool / dmidecode."""
    tool_times, dmi_times, ratios = [], [], []
    for _ in range(3):  # warm the page cache and the binaries
        elapsed(tool)
        elapsed(dmidecode)
    for index in range(rounds):
        # Alternate which goes first, so neither always follows the other.
        if index % 2 == 0:
            t, d = elapsed(tool), elapsed(dmidecode)
        else:
            d, t = elapsed(dmidecode), elapsed(tool)
        tool_times.append(t)
        dmi_times.append(d)
        ratios.append(t / d)
    return {
        "tool_ms": statistics.median(tool_times) / 1e6,
        "dmidecode_ms": statistics.median(dmi_times) / 1e6,
        "time_ratio": statistics.median(ratios),
    }


def fixed_costs(tool, dmidecode, scratch):
    """What a run costs before it does any work: --version, and a refusal (a dump that is not there)."""
    missing = os.path.join(scratch, "missing.bin")
    return {
        "version": instructions([tool, "--version"]),
        "error_exit": instructions([tool, "decode", missing], status=2),
        "dmidecode_version": instructions([dmidecode, "--version"]),
    }


def dump_figures(tool, dmidecode, folder):
    """decode and check of every dump in folder against dmidecode's decode, in instructions."""
    names = sorted(name for name in os.listdir(folder) if name.endswith(".bin")) if os.path.isdir(folder) else []
    rows = []
    for name in names:
        path = os.path.join(folder, name)
        dmi = instructions([dmidecode, "--from-dump", path])
        row = {"dump": name, "table_bytes": os.path.getsize(path), "dmidecode_instructions": dmi}
        for step in ("decode", "check"):
            # check exits 1 on a table with errors: that is its answer, not a failure.
            count = instructions([tool, step, path], status=None if step == "check" else 0)
            row[step + "_instructions"] = count
            row[step + "_ratio"] = count / dmi
        rows.append(row)
    summary = {}
    for step in ("decode", "check"):
        ratios = [row[step + "_ratio"] for row in rows]
        summary[step] = {"median_ratio": statistics.median(ratios), "worst_ratio": max(ratios)} if ratios else {}
    return {"folder": folder, "dumps": rows, "summary": summary}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tool", help="the smbios-platform program (a release build)")
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--machines", default=os.path.join(os.path.dirname(__file__), "..", "examples"))
    parser.add_argument("--dmidecode", default=shutil.which("dmidecode") or "/usr/sbin/dmidecode")
    parser.add_argument("--dumps", default=os.path.join(os.path.dirname(__file__), "..", "..", "shared", "dumps"),
                        help="real tables (dumps) to decode and check; none there: no such figures")
    args = parser.parse_args()

    machines = [("default", None), ("memory-max", os.path.join(args.machines, "memory-max.json"))]
    results = []
    with tempfile.TemporaryDirectory() as scratch:
        for name, path in machines:
            given = [path] if path else []
            table = os.path.join(scratch, name + ".bin")
            subprocess.run([args.tool, "run", "--quiet", "--dump", table] + given, check=True)
            dmidecode = [args.dmidecode, "--from-dump", table]
            commands = {
                "run": [args.tool, "run", "--quiet", "--dump", "/dev/null"] + given,
                "decode": [args.tool, "decode", table],
                "check": [args.tool, "check", table],
            }
            dmi_instructions = instructions(dmidecode)
            for step, command in commands.items():
                figures = {"machine": name, "step": step, "table_bytes": os.path.getsize(table)}
                figures["tool_instructions"] = instructions(command)
                figures["dmidecode_instructions"] = dmi_instructions
                figures["instruction_ratio"] = figures["tool_instructions"] / dmi_instructions
                figures.update(paired(command, dmidecode, args.rounds))
                results.append(figures)
        fixed = fixed_costs(args.tool, args.dmidecode, scratch)
    dumps = dump_figures(args.tool, args.dmidecode, os.path.normpath(args.dumps))
    json.dump({"rounds": args.rounds, "results": results, "fixed": fixed, "dumps": dumps}, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
