"""The examples (examples/hello, examples/melody, examples/tally) as an
outside developer builds and runs them: each copied alone into an empty
folder and built there against the installed package (the prefix of the
library tests' install fixture), with the very command lines that
docs/device-layer.md shows. On the simulator they run headless and what
they show (the shots, read with the font) and play (the WAV's samples) is
checked; for the handheld they are built with the installed toolchain and
with pkg-config, and they run on korvalen-board, which saves the pages
they show: the tally (C++ with its standard library) prints there what it
printed on the simulator.
Built with debug information, the hello also runs held by qemu's gdb stub,
and gdb-multiarch, typing what the doc shows, stops in it, reads its
variables and lets it run to the end: the pages are those of the same
program without gdb.

Options (passed by ctest):
  --source DIR    the source tree
  --prefix DIR    the installed prefix (made by the library tests' install)
  --desktop DIR   the desktop build, for the board's programs
and the rest goes to unittest.
"""
import argparse
import functools
import math
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import wave

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "board"))
import e2e_lib  # noqa: E402
import gdb_lib  # noqa: E402
import test_board  # noqa: E402
import test_window  # noqa: E402
import test_library  # noqa: E402

OPTS = None
SKIP = 77

# The commands of docs/device-layer.md, run as they stand in the example's
# folder, with KORVALEN naming the prefix.
SIM_CMAKE = [
    "cmake -S . -B build-sim -DCMAKE_PREFIX_PATH=$KORVALEN",
    "cmake --build build-sim",
]
HELLO_SIM_RUN = [
    "printf 'press a\\npress left\\npress menu\\n' >hello.script",
    "build-sim/hello --headless --fast --strict --script hello.script --shots shots",
]
MELODY_SIM_RUN = [
    "printf '# melody reads no buttons\\n' >melody.script",
    "build-sim/melody --headless --fast --strict --script melody.script --shots shots --wav melody.wav",
]
PKG_CONFIG_PATH = "export PKG_CONFIG_PATH=$KORVALEN/lib/pkgconfig"
HELLO_SIM_PKG_CONFIG = [
    PKG_CONFIG_PATH,
    "cc hello.c -o hello $(pkg-config --static --cflags --libs korvalen-sim-main)",
]
HANDHELD_CMAKE = [
    "cmake -S . -B build-handheld -DCMAKE_TOOLCHAIN_FILE=$KORVALEN/lib/cmake/korvalen/korvalen-handheld.cmake",
    "cmake --build build-handheld",
]
BOARD_RUN = ("$KORVALEN/bin/korvalen-board --headless --script hello.script --shots pages --wav hello.wav "
             "build-handheld/hello.gpe")
MELODY_BOARD_RUN = ("$KORVALEN/bin/korvalen-board --headless --script melody.script --wav melody.wav "
                    "build-handheld/melody.gpe")
HELLO_HANDHELD_PKG_CONFIG = [
    PKG_CONFIG_PATH,
    "arm-linux-gnueabi-gcc hello.c -o hello.gpe $(pkg-config --cflags --libs korvalen-device-handheld)",
]
# The same build with debug information, for gdb, and the board holding the
# program for gdb on a port.
HANDHELD_DEBUG_CMAKE = [
    "cmake -S . -B build-handheld -DCMAKE_TOOLCHAIN_FILE=$KORVALEN/lib/cmake/korvalen/korvalen-handheld.cmake "
    "-DCMAKE_BUILD_TYPE=Debug",
    "cmake --build build-handheld",
]
DOC_GDB_PORT = "1234"
BOARD_GDB_RUN = ("$KORVALEN/bin/korvalen-board --gdb %s --headless --script hello.script --shots pages "
                 "build-handheld/hello.gpe" % DOC_GDB_PORT)
GDB_RUN = "gdb-multiarch build-handheld/hello.gpe"
PROFILE_RUN = ("$KORVALEN/bin/korvalen-board --headless --script hello.script --profile hello.callgrind "
               "build-handheld/hello.gpe")
ANNOTATE = "callgrind_annotate hello.callgrind"
TALLY_SIM_RUN = [
    "printf 'press a\\npress left\\npress a\\npress b+x\\npress menu\\n' >tally.script",
    "build-sim/tally --headless --fast --strict --script tally.script --shots shots",
]
TALLY_HANDHELD_PKG_CONFIG = [
    PKG_CONFIG_PATH,
    "arm-linux-gnueabi-g++ -std=c++17 tally.cpp -o tally.gpe $(pkg-config --cflags --libs korvalen-device-handheld)",
]
TALLY_BOARD_RUN = "$KORVALEN/bin/korvalen-board --headless --script tally.script --shots pages build-handheld/tally.gpe"
DOC_COMMANDS = (SIM_CMAKE + HELLO_SIM_RUN + MELODY_SIM_RUN + HELLO_SIM_PKG_CONFIG + HANDHELD_CMAKE
                + HELLO_HANDHELD_PKG_CONFIG + [BOARD_RUN, MELODY_BOARD_RUN] + HANDHELD_DEBUG_CMAKE
                + [BOARD_GDB_RUN, GDB_RUN, PROFILE_RUN, ANNOTATE]
                + TALLY_SIM_RUN + TALLY_HANDHELD_PKG_CONFIG + [TALLY_BOARD_RUN])

# What is typed in gdb after target remote, as the doc shows it, and what
# each step must print, in order: show's first stop (before any press), its
# second (A pressed), a next and a step to show's next lines, its third stop
# (LEFT), and the end.
GDB_SESSION = ["break show", "continue", "continue", "print last", "next", "step", "continue", "print last",
               "delete", "continue"]
GDB_SAYS = [
    r"Breakpoint 1, show \(last=0x0\) at \S*hello\.c:\d+",
    r"Breakpoint 1, show \(last=0x[0-9a-f]+ \"A\"\) at \S*hello\.c:\d+",
    r"^\$1 = 0x[0-9a-f]+ \"A\"$",
    r"^\d+\s+wiz_text\(16, 16, \"HELLO, HANDHELD\"\);$",
    r"^\d+\s+wiz_text\(16, 32, \"PRESS A BUTTON, MENU ENDS\"\);$",
    r"Breakpoint 1, show \(last=0x[0-9a-f]+ \"LEFT\"\) at \S*hello\.c:\d+",
    r"^\$2 = 0x[0-9a-f]+ \"LEFT\"$",
    r"\[Inferior 1 \(process \d+\) exited normally\]",
]

# What hello shows: its greeting, then the button last pressed.
GREETING = [(16, 16, "HELLO, HANDHELD"), (16, 32, "PRESS A BUTTON, MENU ENDS")]
HELLO_OUTPUT = b"hello: A\nhello: LEFT\n"

# What tally shows after each press of its script (the press's name and
# its count so far) and then prints: the tally, the most pressed first,
# equals by name.
TALLY_PRESSES = [("A", 1), ("LEFT", 1), ("A", 2), ("B+X", 1)]
TALLY_OUTPUT = b"tally: A 2\ntally: B+X 1\ntally: LEFT 1\nwiz_deinit()... OK\n"

# The tune melody plays: each note's name, frequency and length in seconds.
TUNE = [("C5", 523.25, 0.2), ("E5", 659.26, 0.2), ("G5", 783.99, 0.2), ("C6", 1046.50, 0.4)]
AMPLITUDE = 8000
RATE = 22050
WINDOW = RATE // 50  # the WAV is read in fiftieths of a second


@functools.lru_cache(maxsize=None)
def font():
    return e2e_lib.load_font(os.path.join(OPTS.source, "assets", "font8x8.inc"))


def panel(texts):
    """The screen with the texts in the font, white on black, as the
    examples draw them (their shadow is colour 0, black like the page)."""
    image = Image.new("RGB", (e2e_lib.WIDTH, e2e_lib.HEIGHT), (0, 0, 0))
    for x, y, text in texts:
        for i, c in enumerate(text):
            for k, r in e2e_lib.glyph_bits(font(), ord(c)):
                image.putpixel((x + 8 * i + k, y + r), (255, 255, 255))
    return image.tobytes()


def screens(folder):
    """The pictures in folder (0001.png, ...) in order, each one only once
    where it stayed up over several flips."""
    shown = []
    for name in sorted(n for n in os.listdir(folder) if re.fullmatch(r"\d+\.png", n)):
        picture = Image.open(os.path.join(folder, name)).convert("RGB").tobytes()
        if not shown or shown[-1][1] != picture:
            shown.append((name, picture))
    return shown


def check_hello_screens(test, folder):
    """What hello showed, flip for flip: black at start-up, the greeting
    (shown by the flip after the first), the two presses named, black again
    at shut-down."""
    known = {"black": panel([]), "greeting": panel(GREETING)}
    for button in ("A", "LEFT"):
        known[button] = panel(GREETING + [(16, 48, "YOU PRESSED " + button)])
    shown = screens(folder)
    got = [next((k for k, v in known.items() if v == picture), "other") for _, picture in shown]
    test.assertEqual(got, ["black", "greeting", "A", "LEFT", "black"],
                     "the screens shown: %s" % ", ".join("%s %s" % (n, g) for (n, _), g in zip(shown, got)))


def check_tally_screens(test, folder):
    """What tally showed: black at start-up, its greeting, each press with
    its count, black again at shut-down."""
    greeting = [(16, 16, "TALLY"), (16, 32, "PRESS BUTTONS, MENU ENDS")]
    want = [("black", panel([])), ("greeting", panel(greeting))]
    for name, count in TALLY_PRESSES:
        want.append(("%s: %d" % (name, count), panel(greeting + [(16, 48, "%s: %d" % (name, count))])))
    want.append(("black", panel([])))
    shown = screens(folder)
    got = [next((k for k, v in want if v == picture), "other") for _, picture in shown]
    test.assertEqual(got, [k for k, _ in want],
                     "the screens shown: %s" % ", ".join("%s %s" % (n, g) for (n, _), g in zip(shown, got)))


def workspace(test, example):
    """An empty folder holding a copy of the example alone."""
    work = tempfile.mkdtemp(prefix="korvalen-example-")
    test.addCleanup(shutil.rmtree, work, ignore_errors=True)
    folder = os.path.join(work, example)
    shutil.copytree(os.path.join(OPTS.source, "examples", example), folder)
    return folder


def shell(test, folder, commands):
    """The commands in one shell in folder, stopping at the first failure."""
    env = dict(os.environ, KORVALEN=OPTS.prefix, XDG_CACHE_HOME=os.path.join(folder, "cache"))
    env.pop("PKG_CONFIG_LIBDIR", None)
    result = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(commands)], cwd=folder, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    test.assertEqual(result.returncode, 0, "%s\n%s%s" % ("\n".join(commands), result.stdout.decode(errors="replace"),
                                                         result.stderr.decode(errors="replace")))
    return result


def notes_played(path):
    """What a WAV of 16-bit mono samples at RATE holds, as runs of
    (note name or None for silence, seconds), each fiftieth of a second
    taken as the note of the tune whose frequency has the most energy in it."""
    with wave.open(path) as w:
        layout = (w.getframerate(), w.getnchannels(), w.getsampwidth())
        data = w.readframes(w.getnframes())
    if layout != (RATE, 1, 2):
        raise AssertionError("the WAV is %d Hz, %d channels, %d bytes a sample" % layout)
    samples = memoryview(data).cast("h")
    runs = []
    for start in range(0, len(samples) - WINDOW + 1, WINDOW):
        window = samples[start:start + WINDOW]
        if max(abs(s) for s in window) < AMPLITUDE // 100:
            name = None
        else:
            name = max(TUNE, key=lambda note: goertzel(window, note[1]))[0]
        if runs and runs[-1][0] == name:
            runs[-1][1] += 1
        else:
            runs.append([name, 1])
    return [(name, count * WINDOW / RATE) for name, count in runs], max(abs(s) for s in samples)


def goertzel(samples, hz):
    """The energy of samples at the frequency hz."""
    k = 2 * math.cos(2 * math.pi * hz / RATE)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + k * s1 - s2, s1
    return s1 * s1 + s2 * s2 - k * s1 * s2


class Doc(unittest.TestCase):
    def read(self):
        with open(os.path.join(OPTS.source, "docs", "device-layer.md")) as f:
            return f.read()

    def test_shows_the_commands_run_here(self):
        lines = {line.strip() for line in self.read().splitlines()}
        self.assertEqual([c for c in DOC_COMMANDS if c not in lines], [], "commands missing in the doc")

    def test_shows_the_gdb_session_run_here(self):
        typed = [line[len("(gdb) "):] for line in self.read().splitlines() if line.startswith("(gdb) ")]
        self.assertEqual(typed, ["target remote :" + DOC_GDB_PORT] + GDB_SESSION, "what the doc types in gdb")

    def test_its_code_is_the_examples(self):
        """Every C and C++ block of the doc is a run of lines of the example
        in that language."""
        files = {"c": ["hello/hello.c"], "cpp": ["melody/melody.cpp", "tally/tally.cpp"],
                 "cmake": ["hello/CMakeLists.txt"]}
        blocks = re.findall(r"^```(c|cpp|cmake)\n(.*?)^```$", self.read(), re.M | re.S)
        self.assertTrue(blocks, "no code in the doc")
        for language, block in blocks:
            sources = []
            for name in files[language]:
                with open(os.path.join(OPTS.source, "examples", name)) as f:
                    sources.append(f.read())
            with self.subTest(block=block[:60]):
                self.assertTrue(any("\n" + block in "\n" + source for source in sources),
                                "not in examples/%s:\n%s" % (" or ".join(files[language]), block))


class Simulator(unittest.TestCase):
    def check_hello(self, folder, run):
        result = shell(self, folder, run)
        self.assertIn(HELLO_OUTPUT + b"wiz_deinit()... OK\n", result.stdout)
        self.assertNotIn(b"guest error", result.stderr)
        check_hello_screens(self, os.path.join(folder, "shots"))

    def test_hello_cmake(self):
        folder = workspace(self, "hello")
        self.check_hello(folder, SIM_CMAKE + HELLO_SIM_RUN)

    def test_hello_pkg_config(self):
        folder = workspace(self, "hello")
        run = [line.replace("build-sim/hello ", "./hello ") for line in HELLO_SIM_RUN]
        self.check_hello(folder, HELLO_SIM_PKG_CONFIG + run)

    def test_melody(self):
        folder = workspace(self, "melody")
        result = shell(self, folder, SIM_CMAKE + MELODY_SIM_RUN)
        self.assertNotIn(b"guest error", result.stderr)
        want = [panel([])] + [panel([(16, 16, "MELODY"), (16, 32, "PLAYING " + name)]) for name, _, _ in TUNE]
        want.append(panel([]))
        got = [picture for _, picture in screens(os.path.join(folder, "shots"))]
        self.assertEqual(len(got), len(want), "screens shown")
        for number, (picture, expected) in enumerate(zip(got, want)):
            self.assertTrue(picture == expected, "screen %d is not the one expected" % (number + 1))

        played, peak = notes_played(os.path.join(folder, "melody.wav"))
        self.assertEqual([name for name, _ in played], [None] + [name for name, _, _ in TUNE] + [None],
                         "the notes played: %s" % played)
        # Each note as long as the program made it (a note that starts
        # inside a fiftieth may lose one of them to its neighbour, or win
        # one): with --fast the sound thread keeps pace, so no chunk is lost
        # or repeated, however busy the machine.
        for (name, seconds), (_, _, length) in zip(played[1:], TUNE):
            self.assertLessEqual(abs(seconds - length), 1.5 * WINDOW / RATE, "%s: %s" % (name, played))
        self.assertIn(peak, range(AMPLITUDE - 2, AMPLITUDE + 1), "the loudest sample")

        # And run after run the same sound, byte for byte.
        again = [line.replace("--shots shots", "--shots shots-again").replace("melody.wav", "again.wav")
                 for line in MELODY_SIM_RUN[1:]]
        shell(self, folder, again)
        self.assertTrue(e2e_lib.read_file(os.path.join(folder, "again.wav"))
                        == e2e_lib.read_file(os.path.join(folder, "melody.wav")), "a second run played other bytes")


    def test_tally(self):
        """C++ with its standard library on the front end."""
        folder = workspace(self, "tally")
        result = shell(self, folder, SIM_CMAKE + TALLY_SIM_RUN)
        self.assertTrue(result.stdout.endswith(TALLY_OUTPUT), result.stdout)
        self.assertNotIn(b"guest error", result.stderr)
        check_tally_screens(self, os.path.join(folder, "shots"))


class Handheld(unittest.TestCase):
    def test_examples_cmake(self):
        for example in ("hello", "melody", "tally"):
            with self.subTest(example=example):
                folder = workspace(self, example)
                shell(self, folder, HANDHELD_CMAKE)
                test_library.inspect_handheld_program(self, os.path.join(folder, "build-handheld", example + ".gpe"))

    def test_hello_pkg_config(self):
        folder = workspace(self, "hello")
        shell(self, folder, HELLO_HANDHELD_PKG_CONFIG)
        test_library.inspect_handheld_program(self, os.path.join(folder, "hello.gpe"))


    def test_tally_pkg_config(self):
        folder = workspace(self, "tally")
        shell(self, folder, TALLY_HANDHELD_PKG_CONFIG)
        test_library.inspect_handheld_program(self, os.path.join(folder, "tally.gpe"))


class Board(unittest.TestCase):
    def run_on_board(self, folder, command):
        """A command line of the doc's in folder, with the installed board;
        where the board says that no sandbox can be made here, the test skips
        with its reason. It must end with status 0."""
        env = dict(os.environ, KORVALEN=OPTS.prefix)
        result = subprocess.run(["bash", "-c", command], cwd=folder, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=240)
        if result.returncode == test_board.NO_SANDBOX:
            sys.stderr.write("examples: skipped: %s\n" % result.stderr.decode(errors="replace").strip())
            sys.exit(SKIP)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace")[-3000:])
        return result

    def test_hello(self):
        """hello as the toolchain builds it, on korvalen-board as installed in
        the prefix, with the doc's command and the simulator's script: the
        pages it shows are the screens that the simulator shows for the same
        script, and its WAV holds the sound device as it set it (22050 Hz,
        16-bit, mono), with nothing played."""
        folder = workspace(self, "hello")
        shell(self, folder, HANDHELD_CMAKE + HELLO_SIM_RUN[:1])
        result = self.run_on_board(folder, BOARD_RUN)
        self.assertIn(HELLO_OUTPUT + b"wiz_deinit()... OK\n", result.stdout)
        check_hello_screens(self, os.path.join(folder, "pages"))
        with wave.open(os.path.join(folder, "hello.wav")) as w:
            self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes()),
                             (22050, 1, 2, 0))
        # The same hello on the simulator, from the same prefix and script.
        shell(self, folder, SIM_CMAKE + HELLO_SIM_RUN[1:])
        self.assertEqual([picture for _, picture in screens(os.path.join(folder, "pages"))],
                         [picture for _, picture in screens(os.path.join(folder, "shots"))],
                         "the board's pages and the simulator's shots")

    def test_hello_under_gdb(self):
        """hello built with debug information, on the board with the doc's
        --gdb command, a free port in place of the doc's: gdb stops in show
        at every frame, reads the button last pressed, steps and lets the
        program end; the port listens on the loopback alone, nothing is left
        behind, and the pages are those of a run without gdb, byte for
        byte."""
        folder = workspace(self, "hello")
        shell(self, folder, HANDHELD_DEBUG_CMAKE + HELLO_SIM_RUN[:1])
        self.run_on_board(folder, BOARD_RUN)
        alone = os.path.join(folder, "pages")

        port = gdb_lib.free_port()
        with_gdb = os.path.join(folder, "gdb-pages")
        command = BOARD_GDB_RUN.replace("--gdb " + DOC_GDB_PORT, "--gdb %d" % port).replace(
            "--shots pages", "--shots gdb-pages")
        # Where the board keeps qemu's socket while it runs.
        temporary = os.path.join(folder, "tmp")
        os.makedirs(temporary)
        board = gdb_lib.BoardProcess(["bash", "-c", command], folder, os.path.join(folder, "gdb-board.out"),
                                     os.path.join(folder, "gdb-board.err"),
                                     env=dict(os.environ, KORVALEN=OPTS.prefix, TMPDIR=temporary))
        self.addCleanup(board.stop)
        self.assertEqual(board.wait_listening(port), {gdb_lib.LOOPBACK}, "the addresses the gdb port listens on")
        said = gdb_lib.run_gdb(os.path.join(folder, "build-handheld", "hello.gpe"), port, GDB_SESSION, folder)
        # A gdb that could not connect (or stop the program) leaves it
        # waiting for one: say so now rather than wait for the board.
        self.assertIn("Breakpoint 1, show", said, "gdb did not reach the program on the board:\n" + said)
        status = board.wait()

        at = 0
        for pattern in GDB_SAYS:
            found = re.compile(pattern, re.M).search(said, at)
            self.assertIsNotNone(found, "gdb did not say %r after:\n%s\nIts whole output:\n%s"
                                 % (pattern, said[max(0, at - 200):at], said))
            at = found.end()
        self.assertEqual(status, 0, board.stderr())
        self.assertIn(HELLO_OUTPUT + b"wiz_deinit()... OK\n", board.stdout())
        self.assertEqual(os.listdir(temporary), [], "what the board left behind")
        check_hello_screens(self, with_gdb)
        self.assertEqual(sorted(os.listdir(with_gdb)), sorted(os.listdir(alone)), "the pages saved")
        for name in sorted(os.listdir(alone)):
            with self.subTest(name=name):
                self.assertTrue(e2e_lib.read_file(os.path.join(with_gdb, name))
                                == e2e_lib.read_file(os.path.join(alone, name)), "%s differs under gdb" % name)

    def test_gdb_port_in_use(self):
        """--gdb on a port that something else listens on: the board says so
        and ends with status 2 before anything is made, no shots folder and
        nothing in TMPDIR."""
        folder = workspace(self, "hello")
        shell(self, folder, HANDHELD_CMAKE + HELLO_SIM_RUN[:1])
        temporary = os.path.join(folder, "tmp")
        os.makedirs(temporary)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            command = BOARD_GDB_RUN.replace("--gdb " + DOC_GDB_PORT, "--gdb %d" % port)
            result = subprocess.run(["bash", "-c", command], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    env=dict(os.environ, KORVALEN=OPTS.prefix, TMPDIR=temporary), timeout=60)
        self.assertEqual(result.returncode, 2, result.stderr.decode(errors="replace"))
        self.assertIn(b"cannot listen for gdb on localhost:%d" % port, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "pages")), "a shots folder was made")
        self.assertEqual(os.listdir(temporary), [], "what the board left behind")

    def test_hello_profile(self):
        """The debug hello profiled with the doc's commands: the summary
        names show with its source file in hello's frames, and
        callgrind_annotate reads the profile and shows hello.c's lines."""
        folder = workspace(self, "hello")
        shell(self, folder, HANDHELD_DEBUG_CMAKE + HELLO_SIM_RUN[:1])
        self.run_on_board(folder, PROFILE_RUN)
        with open(os.path.join(folder, "hello.callgrind.txt")) as f:
            summary = f.read()
        self.assertIn("at 533 MHz assuming one instruction a cycle", summary)
        self.assertRegex(summary, r"\n\s+\d+\s+[\d.]+%\s+[\d.]+ [mu]?s\s+show \(\S*hello\.c\)\n")
        # One frame a flip: hello flips once at start-up, once a screen and
        # twice at shut-down.
        self.assertGreaterEqual(len(re.findall(r"^Frame \d+: ", summary, re.M)), 5, summary)
        annotated = shell(self, folder, [ANNOTATE + " --auto=yes --include=."]).stdout.decode()
        self.assertRegex(annotated, r"hello\.c:show")
        self.assertIn('wiz_text(16, 16, "HELLO, HANDHELD");', annotated)

    def test_tally(self):
        """tally, C++ with its standard library, built for the handheld by
        the toolchain (the doc's command) and by pkg-config, on the installed
        board: each prints what the simulator's build printed for the same
        script, line for line, and shows the screens it showed."""
        folder = workspace(self, "tally")
        shell(self, folder, SIM_CMAKE)
        simulated = shell(self, folder, TALLY_SIM_RUN).stdout
        self.assertTrue(simulated.endswith(TALLY_OUTPUT), simulated)
        shell(self, folder, HANDHELD_CMAKE + TALLY_HANDHELD_PKG_CONFIG)
        by_pkg_config = TALLY_BOARD_RUN.replace("--shots pages build-handheld/tally.gpe",
                                                "--shots pages-pkg-config tally.gpe")
        for route, command, pages in (("toolchain", TALLY_BOARD_RUN, "pages"),
                                      ("pkg-config", by_pkg_config, "pages-pkg-config")):
            with self.subTest(route=route):
                result = self.run_on_board(folder, command)
                self.assertEqual(result.stdout.decode(errors="replace"), simulated.decode(errors="replace"))
                check_tally_screens(self, os.path.join(folder, pages))

    def test_hello_in_a_window(self):
        """The same hello on the board in a window of a real X server (Xvfb),
        driven by the keyboard: the window shows the greeting, A names the
        button, Space (MENU) ends the program."""
        folder = workspace(self, "hello")
        shell(self, folder, HANDHELD_CMAKE)
        x = test_window.XServer()
        self.addCleanup(x.stop)
        board = subprocess.Popen([os.path.join(OPTS.prefix, "bin", "korvalen-board"), "--scale", "1",
                                  "build-handheld/hello.gpe"], cwd=folder, env=x.env(), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.addCleanup(lambda: board.poll() is None and board.kill())
        greeting = Image.frombytes("RGB", (e2e_lib.WIDTH, e2e_lib.HEIGHT), panel(GREETING))
        pressed = Image.frombytes("RGB", (e2e_lib.WIDTH, e2e_lib.HEIGHT),
                                  panel(GREETING + [(16, 48, "YOU PRESSED A")]))
        window = self.wait_for(x, board, greeting)
        x.tap(window, "a")
        self.wait_for(x, board, pressed)
        x.tap(window, "space")
        out, err = board.communicate(timeout=60)
        self.assertEqual(board.returncode, 0, err.decode(errors="replace"))
        self.assertIn(HELLO_OUTPUT[:len(b"hello: A\n")] + b"wiz_deinit()... OK\n", out)

    def wait_for(self, x, board, want, timeout=60):
        """The window of the board once it shows want (320x240 at scale 1)."""
        deadline = time.time() + timeout
        while time.time() < deadline and board.poll() is None:
            for wid, _, wx, wy, w, h in x.windows():
                if (w, h) == want.size:
                    img = x.capture(wx, wy, w, h)
                    if img is not None and img.tobytes() == want.tobytes():
                        return wid
            time.sleep(0.1)
        self.fail("the board's window never showed the expected screen (status %s)" % board.poll())

    def test_melody(self):
        """melody as the toolchain builds it, on the installed board with
        --wav: the sound device stand-in takes the program's settings and
        plays in real time, so the WAV holds the tune, note for note, at the
        rate and format the program set."""
        folder = workspace(self, "melody")
        shell(self, folder, HANDHELD_CMAKE + MELODY_SIM_RUN[:1])
        result = self.run_on_board(folder, MELODY_BOARD_RUN)
        wav = os.path.join(folder, "melody.wav")
        err = result.stderr.decode(errors="replace")
        self.assertIn("korvalen-board: sound saved: %s\n" % wav, err)
        self.assertNotIn("Error in SNDCTL", result.stdout.decode(errors="replace"))
        played, peak = notes_played(wav)
        self.assertEqual([name for name, _ in played], [None] + [name for name, _, _ in TUNE] + [None],
                         "the notes played: %s" % played)
        # The program paces itself by its processor time and the sound
        # thread plays in real time, both under qemu on a machine that may
        # be busy: while the program waits for the processor, the thread
        # plays the newest chunk again (as the handheld's does when a
        # program falls behind), so a note may last longer, by as much as
        # the machine is loaded; and a note may lose a fiftieth to its
        # neighbour. But no chunk of it is lost, and nothing else comes
        # between the notes (the order above).
        for (name, seconds), (_, _, length) in zip(played[1:], TUNE):
            self.assertGreaterEqual(seconds, length - 1.5 * WINDOW / RATE, "%s: %s" % (name, played))
        self.assertIn(peak, range(AMPLITUDE - 2, AMPLITUDE + 1), "the loudest sample")


def main():
    global OPTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--desktop", default="")
    OPTS, rest = parser.parse_known_args()
    OPTS.source = os.path.abspath(OPTS.source)
    OPTS.prefix = os.path.abspath(OPTS.prefix)
    test_library.OPTS = OPTS
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
