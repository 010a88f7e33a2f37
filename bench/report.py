#!/usr/bin/env python3
"""Runs the benchmarks and prints each figure beside its floor.

Usage: report.py [--callgrind] SIM_BUILD WIZ_BUILD [LOG_DIR]

The desktop programs are Google Benchmark programs of SIM_BUILD/bench; each
measures the project's figure and its floor in the same run and reports both
as counters (ns, floor_ns, time_ratio; insns, floor_insns, insn_ratio). Their
instructions are counted in process (perf_event_open); where the kernel has
no counter for that (or with --callgrind), the programs run again under
callgrind and the dumps of their counted regions give the instructions.

The ARM926 counts come from WIZ_BUILD/bench/arm_counts, run under qemu-arm
with the counting plugin SIM_BUILD/bench/libinsn_marks.so: the program
prints its phases ("phase ID PASSES WHAT"), the plugin the instructions
between its marks ("mark ID N"). Among them is the catalogue scan of cards
of 1,000 and 10,000 entries, beside a plain readdir loop over the same
folders.

The board's speed comes from bench/board_speed.py: the busy loop
WIZ_BUILD/bench/busy_loop on the board (SIM_BUILD's korvalen-board and bus
tap) beside plain qemu-arm.
"""
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_speed  # noqa: E402

DESKTOP = ["redraw_handheld_bench", "redraw_bench", "sound_bench", "region_bench"]
TRIGGER = "desc: Trigger: Client Request: "


def run(command, log):
    with open(log, "w") as out:
        result = subprocess.run(command, stdout=out, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.exit(f"bench: {' '.join(command)} failed (log: {log})")


def desktop_results(sim, logs):
    """Benchmark name -> counters, for every desktop program."""
    results = {}
    for program in DESKTOP:
        out = os.path.join(logs, program + ".json")
        run([os.path.join(sim, "bench", program), "--benchmark_out=" + out, "--benchmark_out_format=json"],
            os.path.join(logs, program + ".log"))
        with open(out) as f:
            for b in json.load(f)["benchmarks"]:
                results[b["name"]] = b
    return results


def callgrind_counts(sim, logs):
    """Counted region label -> instructions per iteration, from callgrind."""
    counts = {}
    with tempfile.TemporaryDirectory() as work:
        for program in DESKTOP:
            prefix = os.path.join(work, program)
            run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + prefix + ".%p",
                 os.path.join(sim, "bench", program), "--benchmark_min_time=0"],
                os.path.join(logs, program + ".callgrind.log"))
            for dump in sorted(glob.glob(prefix + ".*"), key=lambda p: [int(n) for n in re.findall(r"\d+", p)]):
                label = total = None
                with open(dump) as f:
                    for line in f:
                        if line.startswith(TRIGGER):
                            label = line[len(TRIGGER):].strip()
                        elif line.startswith("summary: "):
                            total = int(line.split()[1])
                if label and total is not None:
                    name, iterations = label.rsplit(" ", 1)
                    counts[name] = total / int(iterations)
    return counts


def arm_counts(sim, wiz, logs):
    """Phase description -> instructions per pass on the ARM926."""
    marks = os.path.join(logs, "arm_counts.marks")
    plugin = os.path.join(sim, "bench", "libinsn_marks.so")
    program = os.path.join(wiz, "bench", "arm_counts")
    log = os.path.join(logs, "arm_counts.log")
    run(["qemu-arm", "-cpu", "arm926", "-plugin", plugin + ",out=" + marks, program], log)
    phases = {}
    with open(log) as f:
        for line in f:
            if line.startswith("phase "):
                _, ident, passes, what = line.rstrip("\n").split(" ", 3)
                phases[ident] = (what, int(passes))
    counts = {}
    with open(marks) as f:
        for line in f:
            words = line.split()
            if words[0] == "mark" and words[1] in phases:
                what, passes = phases[words[1]]
                counts[what] = int(words[2]) / passes
    return counts


def kilo(n):
    return f"{n / 1000:.0f} k" if n >= 10000 else f"{n:.0f}"


def main():
    args = sys.argv[1:]
    force_callgrind = "--callgrind" in args
    args = [a for a in args if a != "--callgrind"]
    sim, wiz = args[0], args[1]
    logs = args[2] if len(args) > 2 else os.path.join(sim, "bench-logs")
    os.makedirs(logs, exist_ok=True)

    desktop = desktop_results(sim, logs)
    grind = None
    if force_callgrind or not any("insns" in b for b in desktop.values()):
        if not force_callgrind:
            print("bench: no instruction counter in this kernel (perf_event_open); counting under callgrind")
        grind = callgrind_counts(sim, logs)
    arm = arm_counts(sim, wiz, logs)
    try:
        board = board_speed.measure(sim, wiz, logs)
    except board_speed.Failed as e:
        sys.exit(f"bench: {e}")

    rows = []

    def insns(name, label):
        b = desktop[name]
        if grind is None:
            return b.get("insns"), b.get("floor_insns")
        return grind.get(label + " redraw", grind.get(label)), grind.get(label + " floor")

    for frame, label in (("list", "Game-list redraw"), ("options", "Options-screen redraw")):
        for backend in ("handheld", "simulated"):
            name = f"redraw/{frame}/{backend}"
            figure, floor = insns(name, name)
            rows.append((f"{label}, x86-64 instructions, {backend} backend", kilo(figure), kilo(floor),
                         figure / floor))
        arm_frame = "game list" if frame == "list" else "options"
        figure, floor = arm[f"redraw {arm_frame}"], arm[f"floor {arm_frame}"]
        rows.append((f"{label}, ARM926 instructions", kilo(figure), kilo(floor), figure / floor))
    for frame, label in (("list", "Game-list redraw"), ("options", "Options-screen redraw")):
        name = f"peer/{frame}/sdl2"
        figure, floor = insns(name, name)
        rows.append((f"{label}, x86-64 instructions, SDL2 software surfaces (peer)", kilo(figure), kilo(floor),
                     figure / floor))
    for backend in ("handheld", "simulated"):
        b = desktop[f"redraw/list/{backend}"]
        rows.append((f"Game-list redraw, x86-64 time, {backend} backend", f"{b['ns'] / 1000:.1f} us",
                     f"{b['floor_ns'] / 1000:.1f} us", b["time_ratio"]))
    figure, floor = arm["show_picture background"], arm["floor picture"]
    rows.append(("Background picture (show_picture), ARM926 instructions", kilo(figure), kilo(floor),
                 figure / floor))

    for rate in ("11025/mono", "11025/stereo", "15000/mono", "15000/stereo", "22050/mono"):
        b = desktop[f"pcm_queue/{rate}"]
        rows.append((f"wiz_pcm_queue {rate} vs memcpy, x86-64 time", f"{b['ns']:.0f} ns", f"{b['floor_ns']:.0f} ns",
                     b["time_ratio"]))
        what = rate.replace("/", " ")
        copy = next(v for k, v in arm.items() if k.startswith(f"memcpy {what} "))
        figure = arm[f"pcm_queue {what}"]
        rows.append((f"wiz_pcm_queue {rate} vs memcpy, ARM926 instructions", kilo(figure), kilo(copy),
                     figure / copy))

    for entries in (1000, 10000):
        for kind in ("all matching", "mostly not matching"):
            figure, floor = arm[f"scan {entries} {kind}"], arm[f"readdir {entries} {kind}"]
            rows.append((f"Catalogue scan, {entries:,} entries, {kind}, vs readdir, ARM926 instructions",
                         kilo(figure), kilo(floor), figure / floor))

    figure, floor = insns("compose/simulated", "compose")
    rows.append(("Composition per frame (sim::compose), x86-64 instructions", kilo(figure), kilo(floor),
                 figure / floor))
    b = desktop["compose/simulated"]
    rows.append(("Composition per frame (sim::compose), x86-64 time", f"{b['ns'] / 1000:.0f} us",
                 f"{b['floor_ns'] / 1000:.0f} us", b["time_ratio"]))
    for live in (10, 100, 1000):
        b = desktop[f"region/{live}"]
        rows.append((f"region_alloc/free, {live} live runs, vs malloc, x86-64 time per step", f"{b['ns']:.0f} ns",
                     f"{b['floor_ns']:.0f} ns", b["time_ratio"]))

    rows.extend(board_speed.rows(board))

    counted = "callgrind" if grind is not None else "the kernel's counter, in process"
    print(f"x86-64 instructions: {counted}; ARM926 instructions: qemu-arm -cpu arm926 with bench/insn_marks.c;")
    print("times: the best of alternating batches of figure and floor; the board's: the best long run less the best")
    print("short one, in wall time")
    width = max(len(r[0]) for r in rows)
    print(f"{'What':<{width}}  {'Figure':>9}  {'Floor/peer':>10}  {'Ratio':>6}")
    for what, figure, floor, ratio in rows:
        shown = f"{ratio:.2f}x" if ratio is not None else "-"
        print(f"{what:<{width}}  {figure:>9}  {floor:>10}  {shown:>6}")
    print(f"(logs and raw results: {logs})")


if __name__ == "__main__":
    main()
