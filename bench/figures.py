#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Measures and writes the Figures section of docs/performance.md (bench/figures.sh runs it).

  bench/figures.py [--release DIR] [--asan DIR] [--rounds N] [--qemu-rounds N] [--output FILE]

--release: a release build (cmake --preset release): the tool and smbios_bench.
--asan: a build with the QEMU harness (tests/qemu/smbios-qemu-run) and its
firmware images (firmware-images/firmware), for the notification's profile.
The host figures are instructions (callgrind: exact, whatever the machine is
doing) and ratios from interleaved runs; the firmware figures are the
profiling driver's TSC times under QEMU, median of --qemu-rounds boots
interleaved over the four settings.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OVMF_CODE = "/usr/share/OVMF/OVMF_CODE_4M.fd"
OVMF_VARS = "/usr/share/OVMF/OVMF_VARS_4M.fd"
PCI_COUNTS = [1000, 2000, 4000, 8000]
# The parts of a run whose instructions are counted per PCI function.
PCI_PARTS = [("load", "machine::LoadMachineText*"), ("run", "sim::Run(*"), ("driver", "SmbiosPlatformEntryPoint*")]


def toggled_instructions(command, function):
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", "--toggle-collect=" + function] + command,
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    return int(re.search(r"Collected\s*:\s*(\d+)", result.stderr).group(1))


def pci_growth(release, scratch):
    """Instructions of each part at each count, and per function between counts."""
    bench = os.path.join(release, "bench", "smbios_bench")
    tool = os.path.join(release, "cli", "smbios-platform")
    counts = {}
    for count in PCI_COUNTS:
        path = os.path.join(scratch, "pci-%d.json" % count)
        with open(path, "w") as out:
            subprocess.run([bench, "--pci-machine", str(count)], stdout=out, check=True)
        command = [tool, "run", "--quiet", "--dump", "/dev/null", path]
        counts[count] = {part: toggled_instructions(command, function) for part, function in PCI_PARTS}
    steps = []
    for low, high in zip(PCI_COUNTS, PCI_COUNTS[1:]):
        steps.append((low, high, {part: (counts[high][part] - counts[low][part]) / (high - low)
                                  for part, _ in PCI_PARTS}))
    return counts, steps


def qemu_profiles(asan, rounds):
    harness = os.path.join(asan, "tests", "qemu", "smbios-qemu-run")
    firmware = os.path.join(asan, "firmware-images", "firmware")
    settings = [(machine, handles) for machine in ("default", "memory-max") for handles in ("firmware", "driver")]
    runs = {setting: [] for setting in settings}
    line = re.compile(r"TIME notification ([\d.]+) ms; floor ([\d.]+) ms \(Add ([\d.]+) ms, BMC ([\d.]+) ms\); "
                      r"ratio ([\d.]+)\nTIME driver's own ([\d.]+) ms; second pass ([\d.]+) ms; "
                      r"ratio with the second pass's own ([\d.]+)")
    for _ in range(rounds):
        for machine, handles in settings:  # interleaved: one boot of each setting per round
            command = [harness, "--firmware", firmware, "--timeout", "100", "--ovmf-code", OVMF_CODE,
                       "--ovmf-vars", OVMF_VARS, "--profile", "--handles", handles]
            if machine != "default":
                command += ["--machine", os.path.join(ROOT, "examples", machine + ".json")]
            output = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout
            found = line.search(output)
            if not found or "FAIL" in output:
                sys.exit("the profiled boot failed (%s, %s handles):\n%s" % (machine, handles, output))
            runs[(machine, handles)].append([float(value) for value in found.groups()])
    medians = {}
    for setting, values in runs.items():
        medians[setting] = [statistics.median(column) for column in zip(*values)]
    return medians


def image_sizes(asan):
    sizes = {}
    for handles in ("firmware", "driver"):
        path = os.path.join(asan, "firmware-images", "firmware", "handles-" + handles, "SmbiosPlatformDxe.efi")
        sizes[handles] = os.path.getsize(path)
    return sizes


def host_description():
    cpu = "an unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d processors, load average %.1f" % (cpu, os.cpu_count() or 0, os.getloadavg()[0])


def host_table(results):
    rows = ["| machine | command | tool instructions | dmidecode instructions | ratio | tool time | dmidecode time "
            "| time ratio |", "|---|---|---:|---:|---:|---:|---:|---:|"]
    for r in results:
        command = {"run": "`run --quiet --dump`", "decode": "`decode`", "check": "`check`"}[r["step"]]
        rows.append("| %s | %s | %.2f M | %.2f M | %.2fx | %.2f ms | %.2f ms | %.2fx |" % (
            r["machine"], command, r["tool_instructions"] / 1e6, r["dmidecode_instructions"] / 1e6,
            r["instruction_ratio"], r["tool_ms"], r["dmidecode_ms"], r["time_ratio"]))
    return "\n".join(rows)


def fixed_table(fixed):
    return "\n".join([
        "| run | instructions |", "|---|---:|",
        "| `smbios-platform --version` | %.2f M |" % (fixed["version"] / 1e6),
        "| an error exit (`decode` of a dump that is not there) | %.2f M |" % (fixed["error_exit"] / 1e6),
        "| `dmidecode --version` | %.2f M |" % (fixed["dmidecode_version"] / 1e6)])


def dumps_table(dumps):
    summary = dumps["summary"]
    if not dumps["dumps"]:
        return "No real tables were found in %s." % dumps["folder"]
    rows = ["Over the %d tables: decode's median ratio %.2fx (worst %.2fx), check's median %.2fx (worst %.2fx)." % (
        len(dumps["dumps"]), summary["decode"]["median_ratio"], summary["decode"]["worst_ratio"],
        summary["check"]["median_ratio"], summary["check"]["worst_ratio"]), "",
        "| table | bytes | dmidecode | decode | ratio | check | ratio |", "|---|---:|---:|---:|---:|---:|---:|"]
    for r in dumps["dumps"]:
        rows.append("| %s | %d | %.2f M | %.2f M | %.2fx | %.2f M | %.2fx |" % (
            r["dump"], r["table_bytes"], r["dmidecode_instructions"] / 1e6, r["decode_instructions"] / 1e6,
            r["decode_ratio"], r["check_instructions"] / 1e6, r["check_ratio"]))
    return "\n".join(rows)


def pci_table(counts, steps):
    rows = ["| PCI functions | load | run | driver |", "|---:|---:|---:|---:|"]
    for count in PCI_COUNTS:
        rows.append("| %d | %.1f M | %.1f M | %.2f M |" % (count, counts[count]["load"] / 1e6,
                                                           counts[count]["run"] / 1e6, counts[count]["driver"] / 1e6))
    rows += ["", "| from | to | load per function | run per function | driver per function |",
             "|---:|---:|---:|---:|---:|"]
    for low, high, per in steps:
        rows.append("| %d | %d | %.1f K | %.1f K | %.0f |" % (low, high, per["load"] / 1e3, per["run"] / 1e3,
                                                             per["driver"]))
    return "\n".join(rows)


def flatness(steps):
    spread = {}
    for part, _ in PCI_PARTS:
        values = [per[part] for _, _, per in steps]
        spread[part] = max(values) / min(values)
    return ", ".join("%s %.2f" % (part, value) for part, value in spread.items())


def qemu_table(medians):
    rows = ["| machine | handles | notification | floor | inside Add | BMC exchanges | ratio R | driver's own "
            "| its second pass | R with the second pass |",
            "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for (machine, handles), (notification, floor, add, bmc, ratio, own, second, second_ratio) in medians.items():
        rows.append("| %s | %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.3f | %.2f ms | %.2f ms | %.3f |" % (
            machine, handles, notification, floor, add, bmc, ratio, own, second, second_ratio))
    return "\n".join(rows)


def gains(medians):
    lines = []
    for machine in ("default", "memory-max"):
        firmware, driver = medians[(machine, "firmware")], medians[(machine, "driver")]
        lines.append("- %s: the notification takes %.1f ms with `firmware` and %.1f ms with `driver`: %.1fx faster; "
                     "inside `Add` %.1f ms against %.1f ms." % (machine, firmware[0], driver[0],
                                                                 firmware[0] / driver[0], firmware[2], driver[2]))
    return "\n".join(lines)


FIGURES = """## Figures

Written by `bench/figures.sh` at {commit} on {machine}, {date}. Host figures: instruction counts
(callgrind) and time ratios from {rounds} interleaved rounds, each program writing to
`/dev/null`. Firmware figures: medians of {qemu_rounds} profiled boots per setting under QEMU
(TCG), interleaved over the settings.

### The host tool against dmidecode

The same table: the tool builds it (`run`), or reads the dump it wrote (`decode`, `check`);
`dmidecode --from-dump` decodes that dump.

{host}

### What every run pays first

Instructions of a run that does no work: starting the program, setting up its command line,
and the exception that carries a refusal to the exit.

{fixed}

### Real tables

`decode` and `check` of each table in the shared dumps folder against `dmidecode --from-dump`
of it, in instructions. On a small table what every run pays first is most of the count.

{dumps}

### Growth with the PCI bus

Instructions of loading the machine file, the simulated run, and the driver's notification
alone, for the default machine with N more PCI functions (`smbios_bench --pci-machine N`), and
what each added function costs between two sizes. Largest over smallest per-function cost:
{flatness}.

{pci}

### The driver image

`SmbiosPlatformDxe.efi`: {image_firmware} bytes built with `SMBIOS_HANDLES=firmware`,
{image_driver} bytes with `SMBIOS_HANDLES=driver`.

### The notification against its floor

`smbios-qemu-run --profile` (the profiling build, see above); R = notification / floor. The
driver's own time is the notification less the floor; its second pass is the same builders run
once more against an `Add` that keeps nothing, and the last column puts that own time on the
floor instead: what R is once the emulator no longer pays for code running the first time.

{qemu}

### When to build with `SMBIOS_HANDLES=driver`

{gains}

A platform whose table is large (many DIMM slots, many on-board devices) and whose firmware's
`Add` searches for a free handle should build with `SMBIOS_HANDLES=driver`: the structures are
the same byte for byte, only their handles differ. A platform where other drivers add
structures after this one and expect the firmware to hand out every handle keeps `firmware`.
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--release", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--asan", default=os.path.join(ROOT, "build", "asan"))
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--qemu-rounds", type=int, default=3)
    parser.add_argument("--output", default=os.path.join(ROOT, "docs", "performance.md"))
    args = parser.parse_args()

    tool = os.path.join(args.release, "cli", "smbios-platform")
    host = subprocess.run([sys.executable, os.path.join(ROOT, "bench", "compare.py"), tool, "--rounds",
                           str(args.rounds)], stdout=subprocess.PIPE, text=True, check=True).stdout
    import json
    host_figures = json.loads(host)
    host_results = host_figures["results"]
    with tempfile.TemporaryDirectory() as scratch:
        counts, steps = pci_growth(args.release, scratch)
    medians = qemu_profiles(args.asan, args.qemu_rounds)
    sizes = image_sizes(args.asan)
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"], stdout=subprocess.PIPE,
                            text=True).stdout.strip() or "an unknown commit"
    figures = FIGURES.format(commit="`" + commit + "`", machine=host_description(),
                             date=time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), rounds=args.rounds,
                             qemu_rounds=args.qemu_rounds, host=host_table(host_results),
                             fixed=fixed_table(host_figures["fixed"]), dumps=dumps_table(host_figures["dumps"]),
                             flatness=flatness(steps), pci=pci_table(counts, steps), image_firmware=sizes["firmware"],
                             image_driver=sizes["driver"], qemu=qemu_table(medians), gains=gains(medians))
    with open(args.output) as page:
        text = page.read()
    # Everything from the Figures heading on is this script's.
    start = text.find("## Figures")
    text = (text[:start] if start >= 0 else text.rstrip("\n") + "\n\n") + figures
    with open(args.output, "w") as page:
        page.write(text)
    print("wrote " + args.output)


if __name__ == "__main__":
    main()
