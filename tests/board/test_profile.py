"""The board's profile: programs run with korvalen-board --profile FILE,
which writes the tap's counts in callgrind's format (FILE), as a summary
(FILE.txt) and as every frame's records (FILE.counts), with the functions
and lines the board's symbolizer reads from the program. Each figure is held
against one measured without the board:

- profile_busy (tests/board/profile_busy.c, with a line table): its busy
  function's share of each frame, as the summary lists it first, against the
  share that plain qemu-arm with the counting plugin (bench/insn_marks.c)
  measures between the program's marks; callgrind_annotate reads the
  callgrind file and shows the function with its source file and lines, and
  its calls there are the program's; a second thread's work counts into the
  frame it ran in.
- the launcher (the unstripped korvalen.gpe: symbols, no line table) on a
  card of 30 games, moved down to the middle one: the inclusive instructions
  of that frame's one list_screen_draw call against the count that make
  bench gives for "redraw game list" (bench/report.py's own run of
  bench/arm_counts.cpp), within 3 %; and when the board ends the launcher
  (the script ran out), the profile holds everything up to there.

Where the board can make no sandbox here, the test skips with status 77 and
says why.

Options (passed by ctest):
  --busy PATH        profile_busy, built for the handheld
  --launcher PATH    build/wiz/launcher/korvalen.gpe (unstripped)
  --arm-counts PATH  build/wiz/bench/arm_counts
  --board PATH       korvalen-board
  --desktop DIR      the desktop build (recorder, counting plugin)
  --source DIR       the source tree
and the rest goes to unittest.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
import e2e_lib  # noqa: E402
import report  # noqa: E402  (bench/report.py)
import test_board  # noqa: E402

OPTS = None

# profile_busy.c's frames and marks.
BUSY_FRAMES = 6
BUSY_ROUNDS = 60000
NEST_DEPTH = 3
SIDE_FRAME = 2           # the frame (counted from 0) whose work includes a second thread's
MARK_START, MARK_BUSY, MARK_FRAME = 0, 1, 2
SHARE_POINTS = 1.0       # the busy share's tolerance, in points of a frame

# bench/frames.cpp's list frame: 30 games, the selection on the 16th.
GAMES = ["Some Game Title %02d.bin" % i for i in range(30)]
SELECTION = 15
REDRAW_TOLERANCE = 0.03


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    for option in ("--busy", "--launcher", "--arm-counts", "--board", "--desktop", "--source"):
        parser.add_argument(option, required=True)
    OPTS, rest = parser.parse_known_args()
    desktop = os.path.abspath(OPTS.desktop)
    OPTS.board = os.path.abspath(OPTS.board)
    OPTS.recorder = os.path.join(desktop, "tests", "e2e", "e2e_recorder")
    OPTS.marks = os.path.join(desktop, "bench", "libinsn_marks.so")
    OPTS.sim_build = desktop
    missing = [p for p in (OPTS.board, OPTS.recorder, OPTS.marks) if not os.path.exists(p)]
    if missing:
        sys.stderr.write("profile: missing %s: build the sim and wiz presets first\n" % ", ".join(missing))
        sys.exit(1)
    test_board.OPTS = argparse.Namespace(board=OPTS.board)
    e2e_lib.OPTS = argparse.Namespace(recorder=OPTS.recorder)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


# ---- The raw records, the places, the outputs ---------------------------------

def read_raw(path):
    """[(frame, blocks [(pc, insns, bytes, count)], calls [(site, callee, count, inclusive)])]"""
    frames = []
    with open(path) as f:
        assert f.readline() == "korvalen-profile 1\n"
        for line in f:
            w = line.split()
            if w[0] == "frame":
                frames.append((int(w[1]), [], []))
            elif w[0] == "b":
                frames[-1][1].append((int(w[1], 16), int(w[2]), int(w[3]), int(w[4])))
            else:
                frames[-1][2].append((int(w[1], 16), int(w[2], 16), int(w[3]), int(w[4])))
    return frames


def functions_of(program):
    """The program's functions, sorted: [(start, end, name)], names demangled."""
    out = subprocess.run(["arm-linux-gnueabi-nm", "-C", "-S", "--defined-only", program],
                         check=True, stdout=subprocess.PIPE).stdout.decode()
    sized, bare = [], []
    for line in out.splitlines():
        m = re.match(r"([0-9a-f]{8}) (?:([0-9a-f]{8}) )?[tTwW] (.+)$", line)
        if m and not m.group(3).startswith("$"):
            start = int(m.group(1), 16)
            if m.group(2):
                sized.append((start, start + int(m.group(2), 16), m.group(3)))
            else:
                bare.append((start, m.group(3)))
    # A symbol without a size (musl's assembly) reaches to the next symbol.
    starts = sorted({s for s, _, _ in sized} | {s for s, _ in bare})
    ends = {s: e for s, e in zip(starts, starts[1:])}
    known = {s for s, _, _ in sized}
    sized += [(s, ends.get(s, s + 4), n) for s, n in bare if s not in known]
    return sorted(sized)


def address_of(program, name):
    starts = [start for start, _, n in functions_of(program) if n == name]
    assert len(starts) == 1, "%s: %d functions named %s" % (program, len(starts), name)
    return starts[0]


def read_summary(path):
    """{frame: [(instructions, share, name, file)]} of the summary's frame lists."""
    frames, current = {}, None
    with open(path) as f:
        for line in f:
            m = re.match(r"Frame (\d+): (\d+) instructions", line)
            if m:
                current = frames.setdefault(int(m.group(1)), [])
                continue
            m = re.match(r"\s+(\d+)\s+([\d.]+)%\s+[\d.]+ [mu]?s\s+(.+?)(?: \((.+)\))?$", line)
            if m and current is not None:
                current.append((int(m.group(1)), float(m.group(2)), m.group(3), m.group(4)))
            elif not line.strip():
                current = None
    return frames


def read_callgrind(path):
    """({function: self Ir}, {(caller, callee): [count, inclusive]}) of a
    callgrind file with positions "instr line"."""
    self_cost, edges = {}, {}
    names, caller, callee, call = {}, None, None, None

    def name(value):
        m = re.match(r"\((\d+)\)(?: (.*))?$", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[m.group(1)] = m.group(2)
        return names[m.group(1)]

    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("fn="):
                caller = name(line[3:])
                self_cost.setdefault(caller, 0)
            elif line.startswith("cfn="):
                callee = name(line[4:])
            elif line.startswith("calls="):
                call = int(line[6:].split()[0])
            elif re.match(r"0x[0-9a-f]+ \d+ \d+$", line):
                cost = int(line.split()[2])
                if call is None:
                    self_cost[caller] += cost
                else:
                    edge = edges.setdefault((caller, callee), [0, 0])
                    edge[0] += call
                    edge[1] += cost
                    call = None
    return self_cost, edges


def calls_to(edges, callee):
    """(count, inclusive) of all calls to callee."""
    found = [cost for (_, to), cost in edges.items() if to == callee]
    return sum(c for c, _ in found), sum(i for _, i in found)


class ProfileTest(unittest.TestCase):

    def setUp(self):
        self.ws = e2e_lib.Workspace()

    def tearDown(self):
        if os.environ.get("BOARD_KEEP"):
            sys.stderr.write("workspace kept: %s\n" % os.fsdecode(self.ws.root))
        else:
            self.ws.cleanup()

    def profile(self, program, steps, status):
        """Runs program on the board with --profile; the tap's records of
        every frame (FILE.counts, beside the profile) and the profile's path."""
        ws = self.ws
        root = os.fsdecode(ws.root)
        script_path = os.path.join(root, "board.script")
        with open(script_path, "w") as f:
            f.write(steps)
        out = os.path.join(root, "profile.callgrind")
        env = dict(os.environ, E2E_RECORD_DIR=os.fsdecode(ws.records))
        result = test_board.run_board(
            ["--headless", "--script", script_path, "--card", ws.card, "--system", ws.system, "--power-on",
             test_board.POWER_ON, "--profile", out, "--timeout", "240", program],
            env=env, cwd=root, timeout=400)
        err = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, status, err[-3000:])
        self.assertIn("korvalen-board: profile saved: %s (summary: %s.txt)\n" % (out, out), err)
        return read_raw(out + ".counts"), out

    def test_busy_program(self):
        # The busy call's share of a frame, measured between the program's
        # marks under plain qemu-arm (its --plain path opens no device).
        marks = os.path.join(os.fsdecode(self.ws.root), "marks.txt")
        subprocess.run(["qemu-arm", "-cpu", "arm926", "-plugin", OPTS.marks + ",out=" + marks, OPTS.busy, "--plain"],
                       check=True, timeout=120)
        with open(marks) as f:
            counted = [tuple(int(w) for w in line.split()[1:]) for line in f if line.startswith("mark ")]
        frames, busy, spent = [], None, 0
        for phase, instructions in counted:
            spent += instructions
            if phase == MARK_BUSY:
                busy = instructions
            if phase == MARK_FRAME:
                frames.append((busy, spent))
                spent = 0
        self.assertEqual(len(frames), BUSY_FRAMES)
        # The first frame also holds the program's start.
        shares = [100.0 * b / total for b, total in frames]
        for i, share in enumerate(shares[1:], 1):
            self.assertTrue(20 < share < 90, "the busy call should lead frame %d, not fill it: %.1f%%" % (i, share))
        # The side thread's frame has more to do than the others.
        self.assertLess(shares[SIDE_FRAME] + 2 * SHARE_POINTS, min(shares[1:SIDE_FRAME] + shares[SIDE_FRAME + 1:]))

        records, out = self.profile(OPTS.busy, "", 0)
        frames = read_summary(out + ".txt")
        self.assertEqual(sorted(frames), [number for number, _, _ in records])
        busy_frames = [n for n in sorted(frames) if any(r[2] == "busy_sum" for r in frames[n])]
        self.assertEqual(len(busy_frames), BUSY_FRAMES, frames)
        for i, n in enumerate(busy_frames[1:], 1):
            instructions, share, name, file = frames[n][0]
            self.assertEqual(name, "busy_sum", "frame %d: %s" % (n, frames[n]))
            # The line table's file, under the folder it was compiled in.
            self.assertTrue(file.endswith("tests/board/profile_busy.c"), file)
            self.assertLessEqual(abs(share - shares[i]), SHARE_POINTS,
                                 "frame %d: busy_sum %.1f%% on the board, %.1f%% measured" % (n, share, shares[i]))
        # The second thread's work counts into the frame it ran in, and only there.
        side = [(n, r[0]) for n in sorted(frames) for r in frames[n] if r[2] == "side_work"]
        self.assertEqual([n for n, _ in side], [busy_frames[SIDE_FRAME]], frames)

        # callgrind_annotate reads it and shows the function with its file;
        # the calls are the program's: six to busy_sum, which calls nothing.
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=no", out], check=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(annotated.stderr.decode(), "")
        shown = annotated.stdout.decode()
        busy_self = sum(frames_busy(frames, n) for n in busy_frames)
        line = next((l for l in shown.splitlines() if re.search(r" \S*tests/board/profile_busy\.c:busy_sum( |$)", l)), None)
        self.assertIsNotNone(line, shown)
        self.assertEqual(int(line.split()[0].replace(",", "")), busy_self, line)
        # With the source where the line table says it is, the lines show
        # their instructions: the loop's body runs BUSY_ROUNDS times a call.
        source_root = os.path.join(os.fsdecode(self.ws.root), "src")
        busy_file = frames[busy_frames[-1]][0][3]
        linked = os.path.join(source_root, busy_file)
        os.makedirs(os.path.dirname(linked))
        os.symlink(os.path.join(os.path.abspath(OPTS.source), "tests", "board", "profile_busy.c"), linked)
        annotated = subprocess.run(["callgrind_annotate", "--auto=yes", "--include=" + source_root, out], check=True,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode()
        body = [l for l in annotated.splitlines() if "* 16777619u" in l]
        self.assertEqual(len(body), 1, annotated)
        count = int(body[0].split()[0].replace(",", ""))
        self.assertTrue(count > 0 and count % (BUSY_ROUNDS * BUSY_FRAMES) == 0, body[0])

        self_cost, edges = read_callgrind(out)
        self.assertEqual(self_cost["busy_sum"], busy_self)
        self.assertEqual(edges[("main", "busy_sum")], [BUSY_FRAMES, busy_self])
        self.assertEqual(edges[("main", "stir_words")][0], 2 * BUSY_FRAMES)
        # The recursion, entered through a register: each call once, and
        # all of it inside the outermost calls.
        self.assertEqual(edges[("main", "nest")][0], BUSY_FRAMES)
        self.assertEqual(edges[("nest", "nest")][0], NEST_DEPTH * BUSY_FRAMES)
        self.assertEqual(edges[("main", "nest")][1], self_cost["nest"])
        # The conditional call never taken is no call; main's calls hold
        # everything it did not do itself.
        self.assertNotIn("never_called", self_cost)
        self.assertEqual([e for e in edges if e[1] == "never_called"], [])
        # The thread's calls are its own, not main's.
        self.assertEqual(edges[("side_thread", "side_work")], [1, side[0][1]])
        self.assertEqual(self_cost["side_work"], side[0][1])
        self.assertNotIn(("main", "side_work"), edges)
        inclusive_main = self_cost["main"] + sum(i for (caller, _), (_, i) in edges.items() if caller == "main")
        self.assertEqual(edges[("libc_start_main_stage2", "main")][1], inclusive_main)

    def test_launcher_list(self):
        self.ws.make_card(isos=GAMES)
        steps = e2e_lib.script(*(e2e_lib.presses("down", SELECTION) + ["press l+r"]))
        records, out = self.profile(OPTS.launcher, steps, e2e_lib.MENU_STATUS)
        draw = address_of(OPTS.launcher, "list_screen_draw()")
        draws = [(number, count, inclusive) for number, _, calls in records
                 for _, callee, count, inclusive in calls if callee == draw]
        # One draw a frame, from the first list to the one of the last press.
        self.assertEqual([count for _, count, _ in draws], [1] * (SELECTION + 1), draws)
        middle = draws[SELECTION][2]

        logs = tempfile.mkdtemp(prefix="korvalen-profile-bench-")
        try:
            wiz = os.path.dirname(os.path.dirname(os.path.abspath(OPTS.arm_counts)))
            with open(os.devnull, "w") as quiet:
                saved, sys.stdout = sys.stdout, quiet
                try:
                    counts = report.arm_counts(OPTS.sim_build, wiz, logs)
                finally:
                    sys.stdout = saved
        finally:
            shutil.rmtree(logs, ignore_errors=True)
        bench = counts["redraw game list"]
        self.assertLessEqual(abs(middle - bench), REDRAW_TOLERANCE * bench,
                             "list_screen_draw on the board: %d instructions; make bench: %.0f" % (middle, bench))

        # The callgrind file holds the same calls.
        self.assertEqual(calls_to(read_callgrind(out)[1], "list_screen_draw()"),
                         (len(draws), sum(inclusive for _, _, inclusive in draws)))

    def test_launcher_stopped(self):
        # The board ends the program when the script runs out: the profile
        # holds everything up to there, the draw of the last press too.
        self.ws.make_card(isos=GAMES)
        records, out = self.profile(OPTS.launcher, e2e_lib.script(*e2e_lib.presses("down", 2)),
                                    e2e_lib.SCRIPT_OUT_STATUS)
        self.assertEqual(calls_to(read_callgrind(out)[1], "list_screen_draw()")[0], 3)


def frames_busy(frames, n):
    return next(r[0] for r in frames[n] if r[2] == "busy_sum")


if __name__ == "__main__":
    main()
