#!/usr/bin/env python3
"""The board's speed: the busy loop (bench/busy_loop.cpp) under the board,
qemu-arm with the bus tap and every check it makes, beside the same program
under plain `qemu-arm -cpu arm926` and under qemu-arm with a plugin that is
called at every memory access and only compares the address (the floor of
any check of every access, bench/access_floor.c), each in a private mount
namespace whose /dev/mem is a stand-in file.

The busy loop spins in two shapes: six instructions with one store a pass
(a plain busy loop), and six with a load and a store (as dense as memory
traffic gets; there the cost of qemu calling the tap at every access, which
the tap's checks need, leads).

Each is run with a short and a long pass count, the best of a few runs of
each; the difference of the two times is the time of the extra passes,
without start-up. The guest instructions of those passes come from the
counting plugin (bench/insn_marks.c): its total for the long run less its
total for the short one.

Usage: board_speed.py [--once] SIM_BUILD WIZ_BUILD LOG_DIR

--once runs the busy loop once on the board and once under plain qemu-arm,
with a short count, and checks what it printed (the smoke run of make test);
without it the figures are printed. bench/report.py imports measure().
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
STAND_IN_DEV = os.path.join(HERE, "stand_in_dev.sh")
QEMU = ["qemu-arm", "-cpu", "arm926"]

SHORT_PASSES = 1000000
LONG_PASSES = 800000000
RUNS = 3
ONCE_PASSES = 100000
SKIP = 77
NO_SANDBOX = 5

# The handheld's processor: 533 MHz, at most an instruction a cycle.
HANDHELD_INSNS_PER_SECOND = 533e6
GOAL_RATIO = 2.0

# The loop's shapes: what the report calls them, and their arguments.
SHAPES = [("busy loop (a store a pass)", []), ("busy loop (a load, a store a pass)", ["load-store"])]


class Failed(Exception):
    pass


class Programs:
    def __init__(self, sim, wiz, logs):
        # The board as the handheld build makes it (its tap beside it).
        self.board = os.path.abspath(os.path.join(wiz, "host", "board", "korvalen-board"))
        self.counter = os.path.abspath(os.path.join(sim, "bench", "libinsn_marks.so"))
        self.floor = os.path.abspath(os.path.join(sim, "bench", "libaccess_floor.so"))
        self.busy_loop = os.path.abspath(os.path.join(wiz, "bench", "busy_loop"))
        self.logs = os.path.abspath(logs)
        missing = [p for p in (self.board, self.counter, self.floor, self.busy_loop) if not os.path.exists(p)]
        if missing:
            raise Failed("missing " + ", ".join(missing) + ": build the sim and wiz presets first")
        os.makedirs(self.logs, exist_ok=True)

    def plain(self, passes, shape):
        return ["/bin/bash", STAND_IN_DEV] + QEMU + [self.busy_loop, str(passes)] + shape

    def floored(self, passes, shape):
        return ["/bin/bash", STAND_IN_DEV] + QEMU + ["-plugin", self.floor, self.busy_loop, str(passes)] + shape

    def counted(self, passes, shape, marks):
        return ["/bin/bash", STAND_IN_DEV] + QEMU + ["-plugin", self.counter + ",out=" + marks,
                                                      self.busy_loop, str(passes)] + shape

    def on_board(self, passes, shape, work):
        """The board's command line: headless, with a script of no buttons
        (the loop reads none), every check on."""
        script = os.path.join(work, "empty.script")
        with open(script, "w") as f:
            f.write("# the busy loop reads no buttons\n")
        return [self.board, "--headless", "--script", script, "--card", work, self.busy_loop, "--",
                str(passes)] + shape


def run_once(command, passes, log):
    """The wall time of one run; its output must be the busy loop's line."""
    start = time.perf_counter()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    seconds = time.perf_counter() - start
    with open(log, "ab") as f:
        f.write(b"$ " + " ".join(command).encode() + b"\n" + result.stdout + result.stderr)
    # Where no sandbox can be made here (the board's 5, stand_in_dev.sh's 77).
    if result.returncode in (SKIP, NO_SANDBOX):
        sys.stderr.write(result.stderr.decode(errors="replace"))
        sys.exit(SKIP)
    expected = ("busy_loop: %d passes, " % passes).encode()
    if result.returncode != 0 or not result.stdout.startswith(expected):
        raise Failed("%s exited with %d (log: %s): %s" % (" ".join(command), result.returncode, log,
                                                          result.stderr.decode(errors="replace")[-2000:]))
    return seconds


def board_run(programs, passes, shape, log):
    with tempfile.TemporaryDirectory(prefix="board-speed-") as work:
        return run_once(programs.on_board(passes, shape, work), passes, log)


def instructions(programs, passes, shape, log):
    marks = os.path.join(programs.logs, "busy_loop.marks")
    run_once(programs.counted(passes, shape, marks), passes, log)
    with open(marks) as f:
        totals = [int(line.split()[1]) for line in f if line.startswith("total ")]
    if len(totals) != 1:
        raise Failed("no instruction total in " + marks)
    return totals[0]


def best_difference(run, log):
    """The best long run less the best short one, runs alternating."""
    short = long = None
    for _ in range(RUNS):
        s = run(SHORT_PASSES, log)
        l = run(LONG_PASSES, log)
        short = s if short is None else min(short, s)
        long = l if long is None else min(long, l)
    return long - short


def measure(sim, wiz, logs):
    """The figures of each shape: seconds of the extra passes on the board
    and under plain qemu-arm, and the guest instructions they execute."""
    programs = Programs(sim, wiz, logs)
    log = os.path.join(programs.logs, "board_speed.log")
    open(log, "w").close()
    figures = []
    for what, shape in SHAPES:
        insns = (instructions(programs, LONG_PASSES, shape, log) -
                 instructions(programs, SHORT_PASSES, shape, log))
        plain = best_difference(lambda n, lg: run_once(programs.plain(n, shape), n, lg), log)
        floor = best_difference(lambda n, lg: run_once(programs.floored(n, shape), n, lg), log)
        board = best_difference(lambda n, lg: board_run(programs, n, shape, lg), log)
        figures.append({"what": what, "insns": insns, "plain_s": plain, "floor_s": floor, "board_s": board})
    return figures


def rows(figures):
    """bench/report.py's rows: what, figure, floor or goal, ratio."""
    passes = (LONG_PASSES - SHORT_PASSES) // 1000000
    handheld = "%.0f M/s" % (HANDHELD_INSNS_PER_SECOND / 1e6)
    table = []
    for f in figures:
        board_rate = f["insns"] / f["board_s"]
        plain_rate = f["insns"] / f["plain_s"]
        table += [
            ("Board vs plain qemu-arm, %s, time (goal %.0fx)" % (f["what"], GOAL_RATIO),
             "%.2f s" % f["board_s"], "%.2f s" % f["plain_s"], f["board_s"] / f["plain_s"]),
            ("Address compare at every access vs plain qemu-arm, %s, time" % f["what"],
             "%.2f s" % f["floor_s"], "%.2f s" % f["plain_s"], f["floor_s"] / f["plain_s"]),
            ("Board, %s, guest instructions a second vs the handheld (goal 1x)" % f["what"],
             "%.0f M/s" % (board_rate / 1e6), handheld, board_rate / HANDHELD_INSNS_PER_SECOND),
            ("Plain qemu-arm, %s, guest instructions a second vs the handheld" % f["what"],
             "%.0f M/s" % (plain_rate / 1e6), handheld, plain_rate / HANDHELD_INSNS_PER_SECOND),
        ]
    return table


def smoke(sim, wiz, logs):
    programs = Programs(sim, wiz, logs)
    log = os.path.join(programs.logs, "board_speed_once.log")
    open(log, "w").close()
    for _, shape in SHAPES:
        board_run(programs, ONCE_PASSES, shape, log)
        run_once(programs.plain(ONCE_PASSES, shape), ONCE_PASSES, log)
        run_once(programs.floored(ONCE_PASSES, shape), ONCE_PASSES, log)
    print("board_speed: the busy loop ran on the board, under plain qemu-arm and with the floor's plugin, "
          "in both shapes")


def main():
    args = sys.argv[1:]
    once = "--once" in args
    args = [a for a in args if a != "--once"]
    if len(args) != 3:
        sys.exit(__doc__)
    try:
        if once:
            smoke(*args)
            return
        for what, figure, floor, ratio in rows(measure(*args)):
            print(f"{what}  {figure}  {floor}  {ratio:.2f}x")
    except Failed as e:
        sys.exit("board_speed: %s" % e)


if __name__ == "__main__":
    main()
