"""The shipped korvalen.gpe (the stripped bytes that make package puts on the
card), run as it ships under qemu-arm on the board, compared with korvalen-sim
on the same card and the same button script, both powered on with the
registers of power_on.txt:
- the bus: every register store, every call that reaches a device, the card
  or the process with its arguments, in order, and every register's final
  value, as the bus tap logs them for the board and the simulated handheld
  for korvalen-sim (--bus-log); on the board every register access must also
  pass the register map (the board stops the program at one that does not)
  and the program must keep making progress;
- the pages shown, flip for flip;
- the emulator's or system menu's argument vector and working directory; the
  echoed command line and everything else on standard output (the sound
  device's stand-ins take the requests as the simulated one does, so nothing
  reports a refused one); the configuration file's bytes; the display
  registers given back;
- the sound saved (--wav): the same WAV, so the same settings in force.
The same run under qemu-arm -strace must make no system call that the
handheld's kernel, Linux 2.6.24, lacks, save those for which musl retries an
older call.

Each run is korvalen-board's, with its own sandbox (a private mount
namespace whose /dev holds only stand-ins); where the board says that no
sandbox can be made here (its status 5), the test skips with status 77 and
says why.

Options (passed by ctest):
  --gpe PATH      build/wiz/launcher/card/korvalen.gpe
  --desktop DIR   the desktop build with korvalen-sim and e2e_recorder
  --board PATH    korvalen-board (its bus tap beside it)
  --source DIR    the source tree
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

from PIL import Image

SKIP = 77
NO_SANDBOX = 5
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import e2e_lib  # noqa: E402
from e2e_lib import (EMULATOR_STATUS, MENU_STATUS, Workspace, echo_line_in, presses,  # noqa: E402
                     read_file, script, snapshot)

OPTS = None

# The power-on values of both runs: none is one the launcher writes itself.
POWER_ON = os.path.join(HERE, "power_on.txt")

# The fifteen display registers that start-up saves and shut-down writes back,
# in the order it writes them back.
SAVED_REGISTERS = [0x4038, 0x406C, 0x4024, 0x4058, 0x400C, 0x4010, 0x4040, 0x4044,
                   0x4008, 0x4028, 0x402C, 0x405C, 0x4060, 0x308E, 0x4004]

LAYER_CONTROLS = (0x4024, 0x4058)
LAYER_COMMIT = 0x10

# Linux 2.6.24's ARM system call table ends with fallocate, 352.
LAST_CALL_OF_THE_KERNEL = 352

# The calls above 352 that the program may make: on a kernel without them
# they fail with ENOSYS, and musl then makes the older call. Each entry names
# the musl object that holds the retry, its function, and the older call; the
# check reads the retry out of the musl library that the program was linked
# with (the new call's svc, a test for -ENOSYS, then the older call's svc).
#
# Not listed by -strace at all, so not checked here: __ARM_NR_set_tls
# (0xF0005), with which musl sets the thread pointer at start-up. qemu
# handles it in its CPU loop, not as a system call; the handheld's kernel has
# it (an ARM-private call since 2.6.12).
FALLBACKS = {
    "clock_gettime64": ("clock_gettime.lo", "__clock_gettime", "clock_gettime"),
    # fstat (the configuration file's check that it is a regular file):
    # musl asks statx first, then one of the old stat family by its
    # arguments, fstatat64 first in the code, fstat64 for a descriptor.
    "statx": ("fstatat.lo", "__fstatat_time64", "fstatat64"),
}
MUSL_LIBC = "/usr/lib/arm-linux-musleabi/libc.a"
SYSCALL_HEADER = "/usr/arm-linux-gnueabi/include/asm/unistd-eabi.h"


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--gpe", required=True)
    parser.add_argument("--desktop", required=True)
    parser.add_argument("--board", required=True)
    parser.add_argument("--source", required=True)
    OPTS, rest = parser.parse_known_args()
    desktop = os.path.abspath(OPTS.desktop)
    OPTS.gpe = os.path.abspath(OPTS.gpe)
    OPTS.board = os.path.abspath(OPTS.board)
    OPTS.sim = os.path.join(desktop, "simulator", "korvalen-sim")
    OPTS.recorder = os.path.join(desktop, "tests", "e2e", "e2e_recorder")
    missing = [p for p in (OPTS.sim, OPTS.recorder) if not os.path.exists(p)]
    if missing:
        sys.stderr.write("board: missing %s: build the sim preset first "
                         "(cmake --preset sim && cmake --build --preset sim)\n" % ", ".join(missing))
        sys.exit(1)
    for path, what in ((OPTS.gpe, "the wiz preset's korvalen_gpe_card"), (OPTS.board, "korvalen-board")):
        if not os.path.exists(path):
            sys.stderr.write("board: missing %s: build %s\n" % (path, what))
            sys.exit(1)
    # e2e_lib's workspaces and runs of the simulator.
    source = os.path.abspath(OPTS.source)
    e2e_lib.OPTS = argparse.Namespace(sim=OPTS.sim, recorder=OPTS.recorder,
                                      font=os.path.join(source, "assets", "font8x8.inc"),
                                      assets=os.path.join(source, "assets"))
    OPTS.demo_card = os.path.join(source, "simulator", "card")
    OPTS.demo_script = os.path.join(source, "simulator", "demo.script")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def run_board(args, board=None, **kwargs):
    """korvalen-board (this one, or the one under test) with these
    arguments; where it says that no sandbox can be made here, the test
    skips (status 77) with its reason."""
    result = subprocess.run([board or OPTS.board] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            **kwargs)
    if result.returncode == NO_SANDBOX:
        sys.stderr.write("board: skipped: %s\n" % result.stderr.decode(errors="replace").strip())
        sys.exit(SKIP)
    return result


def syscall_numbers():
    """The ARM EABI system call numbers by name."""
    numbers = {}
    for m in re.finditer(r"#define __NR_(\w+) \(__NR_SYSCALL_BASE \+ (\d+)\)", read_file(SYSCALL_HEADER).decode()):
        numbers[m.group(1)] = int(m.group(2))
    return numbers


def strace_calls(path):
    """The names of the system calls in a qemu -strace log ("#N" for a
    number qemu has no name for)."""
    names = set()
    with open(path, "rb") as f:
        for line in f:
            m = re.match(rb"\d+ (\w+)\(", line)
            if m:
                names.add(m.group(1).decode())
                continue
            m = re.match(rb"\d+ Unknown syscall (\d+)", line)
            if m:
                names.add("#" + m.group(1).decode())
    return names


def musl_retry(member, function, numbers):
    """The system calls of a musl function in the order of its svc
    instructions, with "ENOSYS?" where it tests a result for -ENOSYS."""
    work = tempfile.mkdtemp(prefix="korvalen-board-musl-")
    try:
        subprocess.run(["ar", "x", MUSL_LIBC, member], cwd=work, check=True)
        text = subprocess.run(["arm-linux-gnueabi-objdump", "-d", "--disassemble=" + function, member],
                              cwd=work, check=True, stdout=subprocess.PIPE).stdout.decode()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    words = {int(a, 16): int(v, 16) for a, v in re.findall(r"^\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+\.word\s+0x([0-9a-f]+)",
                                                          text, re.M)}
    by_number = {v: k for k, v in numbers.items()}
    order, r7 = [], None
    for line in text.splitlines():
        m = re.search(r"\tmov\s+r7, #(\d+)", line)
        if m:
            r7 = int(m.group(1))
        m = re.search(r"\tldr\s+r7, \[pc, #\d+\]\s+@ ([0-9a-f]+)", line)
        if m:
            r7 = words.get(int(m.group(1), 16))
        if re.search(r"\tcmn(eq|ne)?\s+r\d+, #38\b", line):
            order.append("ENOSYS?")
        if re.search(r"\tsvc\s", line):
            order.append(by_number.get(r7, "#%s" % r7))
    return order


class BoardTest(unittest.TestCase):

    def setUp(self):
        self.ws = Workspace()

    def tearDown(self):
        if os.environ.get("BOARD_KEEP"):
            sys.stderr.write("workspace kept: %s\n" % os.fsdecode(self.ws.root))
        else:
            self.ws.cleanup()

    # ---- The scenarios ------------------------------------------------------

    def test_demo_card(self):
        shutil.rmtree(self.ws.card)
        shutil.copytree(os.fsencode(OPTS.demo_card), self.ws.card, symlinks=True)
        shutil.copy(OPTS.recorder, os.path.join(self.ws.card, b"korvalen"))
        with open(OPTS.demo_script) as f:
            steps = f.read()
        self.compare(steps, EMULATOR_STATUS)

    def test_defaults(self):
        self.ws.make_card(isos=["Game.bin"])
        self.compare(script("press left", "press a", "press b"), EMULATOR_STATUS)

    def test_changed_options(self):
        self.ws.make_card(isos=["Game.bin", "Other.iso"])
        steps = (["press down", "press a"] + presses("down", 5) + ["press l", "press down", "press l"]
                 + presses("up", 6) + ["press r", "press up", "press r", "press up", "press b+r"])
        self.compare(script(*steps), EMULATOR_STATUS)

    def test_exec_game(self):
        self.ws.make_card(isos=["Game.bin"], execs=["Demo.exe"])
        self.compare(script("press down", "press a", "press x", "press a", "press select"), EMULATOR_STATUS)

    def test_empty_card(self):
        # Names that look like games but do not match, and no exec/: the
        # message over the title picture, then the system menu.
        self.ws.make_card(isos=["Game.BIN", "Game.bin.cfg", "Game.exe"])
        os.rmdir(self.ws.path("exec"))
        self.compare(script("press y"), MENU_STATUS)

    # ---- One comparison ------------------------------------------------------

    def compare(self, steps, status):
        ws = self.ws
        fresh = snapshot(ws.card)
        files = card_files(ws.card)

        sim_log = os.path.join(ws.root, b"sim-bus.log")
        sim_wav = os.path.join(ws.root, b"sim.wav")
        sim = ws.run(steps, extra=["--power-on", POWER_ON, "--bus-log", sim_log, "--wav", sim_wav])
        self.assertEqual(sim.returncode, status, "korvalen-sim: " + sim.stderr.decode(errors="replace")[-2000:])
        self.assertNotIn(b"korvalen-sim: guest error", sim.stderr)
        sim_conf = conf_files(ws.card)
        sim_records = self.take_records()
        sim_shots = [rgb(p) for p in ws.shot_files()]

        # The same card again, as it was before the simulator ran.
        restore(ws.card, files)
        self.assertEqual(snapshot(ws.card), fresh)

        board_log = os.path.join(ws.root, b"board-bus.log")
        board_wav = os.path.join(ws.root, b"board.wav")
        board, pages = self.run_board(steps, board_log, board_wav)
        err = board.stderr.decode(errors="replace")
        self.assertEqual(board.returncode, status, "board: " + err[-3000:])
        # The program printed nothing on standard error; the board only its own lines.
        self.assertEqual([l for l in board.stderr.splitlines() if not l.startswith(b"korvalen-board: ")], [], err)

        sim_bus, board_bus = bus_lines(sim_log), bus_lines(board_log)
        self.check_power_on(sim_bus)
        self.check_bus(sim_bus, board_bus)

        # Page for page.
        board_shots = sorted(n for n in os.listdir(pages) if re.fullmatch(rb"\d+\.png", n))
        self.assertEqual(len(board_shots), len(sim_shots), "pages shown: board %d, korvalen-sim %d"
                         % (len(board_shots), len(sim_shots)))
        for number, (name, want) in enumerate(zip(board_shots, sim_shots), 1):
            got = rgb(os.path.join(pages, name))
            if got != want:
                differ = sum(1 for i in range(0, len(got), 3) if got[i:i + 3] != want[i:i + 3])
                self.fail("page %d (%s) differs from korvalen-sim's in %d pixels" % (number, name, differ))

        # What the emulator or the system menu was started with, and where.
        board_records = self.take_records()
        self.assertEqual(board_records, sim_records)
        self.assertTrue(any(board_records.values()), "neither the emulator nor the system menu was started")

        # Standard output: the simulator's, byte for byte.
        self.assertEqual(board.stdout, sim.stdout)
        if status == EMULATOR_STATUS:
            self.assertIsNotNone(echo_line_in(board.stdout))
            self.assertEqual(echo_line_in(board.stdout), echo_line_in(sim.stdout))

        self.assertEqual(conf_files(ws.card), sim_conf)

        # The sound: what was written at the settings in force, the same.
        self.assertIn(b"korvalen-board: sound saved: " + board_wav + b"\n", board.stderr)
        self.assertEqual(read_file(board_wav), read_file(sim_wav))

        # Shut-down gave back the display registers as the board powered them
        # on, and then committed both layers.
        powered = power_on_values()
        end = {int(w[1], 16): int(w[3], 16) for w in (l.split() for l in board_bus) if w[0] == "final"}
        for offset in SAVED_REGISTERS:
            want = powered[offset] | (LAYER_COMMIT if offset in LAYER_CONTROLS else 0)
            self.assertEqual(end[offset], want, "register 0x%X after the run" % offset)

        self.check_system_calls(os.path.join(ws.root, b"strace.log"))

    def take_records(self):
        """{program: (working directory, argv)} of the programs started, and
        their records removed. The simulator's system folder stands for the
        handheld's root, so a working directory under it is taken from there."""
        system = os.path.realpath(self.ws.system)
        records = {}
        for program in ("korvalen", "gp2xmenu"):
            rec = self.ws.record(program)
            if rec is not None:
                cwd, argv = rec
                if cwd.startswith(system + b"/"):
                    cwd = cwd[len(system):]
                records[program] = (cwd, argv)
                os.remove(os.path.join(self.ws.records, program.encode() + b".rec"))
        return records

    def check_power_on(self, sim_bus):
        """No register is powered on with a value that the launcher writes
        there itself (shut-down's restores aside), so that each restore and
        each setting shows in the final values."""
        values = power_on_values()
        stores = [(int(w[1], 16), int(w[3], 16)) for w in (l.split() for l in sim_bus) if w[0] == "store"]
        offsets = [offset for offset, _ in stores]
        n = len(SAVED_REGISTERS)
        restores = [i for i in range(len(stores) - n + 1) if offsets[i:i + n] == SAVED_REGISTERS]
        self.assertTrue(restores, "korvalen-sim's bus log shows no restore of the saved registers")
        first = restores[-1]
        for i, (offset, value) in enumerate(stores):
            if first <= i < first + n:
                continue
            self.assertNotEqual(value, values.get(offset),
                                "the launcher writes 0x%X with its power-on value 0x%X (store %d): "
                                "choose another in power_on.txt" % (offset, value, i + 1))

    def check_bus(self, sim_bus, board_bus):
        """The board's bus log is korvalen-sim's, event for event, and ends
        with the same register values."""
        def split(lines):
            events = [l for l in lines if not l.startswith("final ")]
            finals = {l.split()[1]: l.split()[3] for l in lines if l.startswith("final ")}
            return events, finals

        sim_events, sim_finals = split(sim_bus)
        board_events, board_finals = split(board_bus)
        # The registers first: a setting or a restore gone wrong shows there by name.
        self.assertTrue(sim_finals, "korvalen-sim's bus log has no final registers")
        differ = ["%s: board %s, korvalen-sim %s" % (r, board_finals.get(r, "none"), v)
                  for r, v in sorted(sim_finals.items(), key=lambda rv: int(rv[0], 16)) if board_finals.get(r) != v]
        differ += ["%s: board %s, korvalen-sim none" % (r, v) for r, v in board_finals.items() if r not in sim_finals]
        self.assertEqual(differ, [], "registers at the end")
        if board_events != sim_events:
            i = next((k for k, (a, b) in enumerate(zip(board_events, sim_events)) if a != b),
                     min(len(board_events), len(sim_events)))
            before = "".join("\n    %s" % l for l in sim_events[max(0, i - 3):i])
            self.fail("the bus differs from korvalen-sim's at event %d (of %d on the board, %d on korvalen-sim); "
                      "after:%s\n  board:        %s\n  korvalen-sim: %s"
                      % (i + 1, len(board_events), len(sim_events), before or " (the start)",
                         " | ".join(board_events[i:i + 3]) or "(nothing more)",
                         " | ".join(sim_events[i:i + 3]) or "(nothing more)"))

    def run_board(self, steps, bus_log, wav):
        ws = self.ws
        script_path = os.path.join(ws.root, b"board.script")
        with open(script_path, "w") as f:
            f.write(steps)
        pages = os.path.join(ws.root, b"pages")
        env = dict(os.environ, E2E_RECORD_DIR=os.fsdecode(ws.records))
        result = run_board(
            ["--headless", "--script", script_path, "--shots", pages, "--card", ws.card, "--system", ws.system,
             "--power-on", POWER_ON, "--bus-log", bus_log, "--strace", os.path.join(ws.root, b"strace.log"),
             "--wav", wav, "--timeout", "240", OPTS.gpe],
            env=env, cwd=ws.root, timeout=400)
        return result, pages

    def check_system_calls(self, strace_log):
        numbers = syscall_numbers()
        names = strace_calls(strace_log)
        self.assertIn("execve", names, "the strace log is incomplete")
        unknown = sorted(n for n in names if n not in numbers)
        self.assertEqual(unknown, [], "calls without an ARM EABI number")

        for name in sorted(names, key=lambda n: numbers[n]):
            if numbers[name] <= LAST_CALL_OF_THE_KERNEL:
                continue
            self.assertIn(name, FALLBACKS, "%s (%d) is not in Linux 2.6.24, and musl has no older call listed for it"
                          % (name, numbers[name]))
            member, function, older = FALLBACKS[name]
            self.assertLessEqual(numbers[older], LAST_CALL_OF_THE_KERNEL)
            order = musl_retry(member, function, numbers)
            self.assertIn(name, order, "%s: %s in musl" % (name, order))
            after = order[order.index(name) + 1:]
            self.assertEqual(after[:2], ["ENOSYS?", older],
                             "musl's %s does not retry %s after ENOSYS from %s: %s" % (function, older, name, order))
            # Nothing it may call after the test is newer than the kernel.
            newer = [c for c in after if c != "ENOSYS?" and numbers.get(c, 1 << 30) > LAST_CALL_OF_THE_KERNEL]
            self.assertEqual(newer, [], "musl's %s falls back on calls the kernel lacks: %s" % (function, order))


# ---- Helpers ------------------------------------------------------------------

def rgb(path):
    return Image.open(path).convert("RGB").tobytes()


def card_files(card):
    """Every regular file under the card: path -> (bytes, mode)."""
    files = {}
    for dirpath, _, filenames in os.walk(card):
        for n in filenames:
            p = os.path.join(dirpath, n)
            files[p] = (read_file(p), os.stat(p).st_mode)
    return files


def restore(card, files):
    for p in list(card_files(card)):
        if p not in files:
            os.remove(p)
    for p, (data, mode) in files.items():
        with open(p, "wb") as f:
            f.write(data)
        os.chmod(p, mode)


def conf_files(card):
    conf = os.path.join(card, b"conf")
    if not os.path.isdir(conf):
        return {}
    return {n: read_file(os.path.join(conf, n)) for n in os.listdir(conf)}


def bus_lines(path):
    if not os.path.exists(path):
        return []
    return read_file(path).decode(errors="replace").splitlines()


def power_on_values():
    """The registers' power-on values of both runs: offset -> value."""
    values = {}
    for line in read_file(POWER_ON).decode().splitlines():
        words = line.split("#")[0].split()
        if words:
            values[int(words[0], 16)] = int(words[2], 16)
    return values


if __name__ == "__main__":
    main()
