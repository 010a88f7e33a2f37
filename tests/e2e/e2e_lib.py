"""Shared pieces of the end-to-end tests: fixture cards, simulator runs, and
reading text back from the screen shots by matching the font's glyphs.

Every test file takes the same options (passed by ctest):
  --sim PATH       the korvalen-sim program
  --recorder PATH  the stand-in emulator / system menu (recorder.c)
  --font PATH      assets/font8x8.inc
  --assets DIR     assets/ (the BMP pictures, for their palettes and pixels)
  --program PATH   hello.cpp built against the simulator's front end
and hands the rest to unittest.
"""
import argparse
import hashlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

OPTS = None

EMULATOR_STATUS = 17   # recorder.c, when it runs as "korvalen"
MENU_STATUS = 19       # recorder.c, when it runs as "gp2xmenu"
SCRIPT_OUT_STATUS = 3  # the simulator, when the script runs out

WIDTH, HEIGHT = 320, 240


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--sim", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--font", required=True)
    parser.add_argument("--assets", required=True)
    parser.add_argument("--program", required=True)
    OPTS, rest = parser.parse_known_args()
    for key in ("sim", "recorder", "font", "assets", "program"):
        setattr(OPTS, key, os.path.abspath(getattr(OPTS, key)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


# ---- Fixture cards ----------------------------------------------------------

def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def b(name):
    return name if isinstance(name, bytes) else os.fsencode(name)


class Workspace:
    """A temporary folder holding a card (inside a parent folder that holds
    nothing else, so writes beside the card show), a system folder with the
    stand-in menu, a shots folder and a record folder."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="korvalen-e2e-").encode()
        self.card_parent = os.path.join(self.root, b"sd")
        self.card = os.path.join(self.card_parent, b"card")
        self.system = os.path.join(self.root, b"system")
        self.shots = os.path.join(self.root, b"shots")
        self.records = os.path.join(self.root, b"records")
        for d in (self.card, self.shots, self.records):
            os.makedirs(d)
        menu_dir = os.path.join(self.system, b"usr", b"gp2x")
        os.makedirs(menu_dir)
        shutil.copy(b(OPTS.recorder), os.path.join(menu_dir, b"gp2xmenu"))

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def make_card(self, isos=(), execs=(), conf=True, save=True, dirs=()):
        """Files (empty) under isos/ and exec/, given as names or bytes;
        `dirs` are extra folders (relative paths) to create."""
        for sub, names in ((b"isos", isos), (b"exec", execs)):
            os.makedirs(os.path.join(self.card, sub), exist_ok=True)
            for name in names:
                with open(os.path.join(self.card, sub, b(name)), "wb"):
                    pass
        if conf:
            os.makedirs(os.path.join(self.card, b"conf"), exist_ok=True)
        if save:
            os.makedirs(os.path.join(self.card, b"save"), exist_ok=True)
        for d in dirs:
            os.makedirs(os.path.join(self.card, b(d)), exist_ok=True)
        shutil.copy(b(OPTS.recorder), os.path.join(self.card, b"korvalen"))

    def path(self, rel):
        return os.path.join(self.card, b(rel))

    def catalogue(self):
        """The catalogue the launcher should build, from the same directory
        listing order the launcher sees (readdir, unsorted), whatever its
        length."""
        entries = []
        for sub, keep in ((b"isos", iso_match), (b"exec", exec_match)):
            d = os.path.join(self.card, sub)
            if not os.path.isdir(d):
                continue
            for name in os.listdir(d):
                if keep(name) and fits(name):
                    entries.append(sub + b"/" + name)
        return entries

    def run(self, script, shots=True, timeout=30, extra=(), headless=True, env=None):
        script_path = os.path.join(self.root, b"script.txt")
        with open(script_path, "w") as f:
            f.write(script)
        cmd = [b(OPTS.sim)]
        if headless:
            cmd.append(b"--headless")
        # Every run is strict: the launcher breaks no rule of the device layer.
        cmd += [b"--fast", b"--strict", b"--card", self.card, b"--system", self.system,
                b"--script", script_path]
        if shots:
            cmd += [b"--shots", self.shots]
        cmd += [b(x) for x in extra]
        full_env = dict(os.environ)
        full_env["E2E_RECORD_DIR"] = os.fsdecode(self.records)
        if env:
            full_env.update(env)
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=timeout, env=full_env, cwd=self.root)

    def record(self, program):
        """(cwd, argv) that the stand-in `program` recorded, or None."""
        path = os.path.join(self.records, b(program) + b".rec")
        if not os.path.exists(path):
            return None
        data = read_file(path)
        parts = data.split(b"\0")
        assert parts[-1] == b"", "record not NUL-terminated"
        return parts[0], parts[1:-1]

    def shot_files(self):
        names = sorted(n for n in os.listdir(self.shots) if re.fullmatch(rb"\d+\.png", n))
        return [os.path.join(self.shots, n) for n in names]

    def last_shot(self):
        files = self.shot_files()
        assert files, "no shots saved"
        return files[-1]

    def shot(self, name):
        return os.path.join(self.root, b(name))


def iso_match(name):
    return (any(s in name for s in (b".bin", b".img", b".mdf", b".iso"))
            and b".cfg" not in name)


def exec_match(name):
    return b".exe" in name


def fits(name):
    """The selected path "isos/NAME" in 256 bytes, "conf/NAME.cfg" in 256, "save/NAME.sav" in 1024."""
    return 5 + len(name) < 256 and 9 + len(name) < 256 and 9 + len(name) < 1024


def snapshot(top):
    """Everything under `top`: path -> (kind, mode, size, content hash)."""
    result = {}
    for dirpath, dirnames, filenames in os.walk(top):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            st = os.lstat(p)
            rel = os.path.relpath(p, top)
            if stat.S_ISREG(st.st_mode):
                digest = hashlib.sha256(read_file(p)).hexdigest()
                result[rel] = ("file", st.st_mode, st.st_size, digest)
            else:
                result[rel] = ("dir" if stat.S_ISDIR(st.st_mode) else "other", st.st_mode, 0, "")
    return result


def script(*lines):
    return "\n".join(lines) + "\n"


def presses(name, count):
    return ["press " + name] * count


# ---- Arguments the launcher passes ------------------------------------------

DEFAULT_OPTIONS = dict(clock=700, ramtweaks=1, framelimit=0, skip=2, interlace=0,
                       sound=2, percent=100, bias=4, interpreter=0, cpu_type=0,
                       core=0, fix=0, alt_fps=0, autosave=0)


def expected_argv(game, **changes):
    """The argument vector for `game` (bytes, with its prefix) and options."""
    o = dict(DEFAULT_OPTIONS)
    o.update(changes)
    v = [b"korvalen", b"-clock", b"%d" % o["clock"]]
    if o["ramtweaks"]:
        v.append(b"-ramtweaks")
    if o["framelimit"]:
        v += [b"-framelimit", b"1"]
    v += [b"-skip", b"%d" % o["skip"]]
    v += {1: [b"-interlace"], 2: [b"-progressive"]}.get(o["interlace"], [])
    if o["sound"] == 0:
        v.append(b"-silent")
    if o["sound"] in (2, 4):
        v.append(b"-xa")
    if o["sound"] in (3, 4):
        v.append(b"-cdda")
    v += [b"-adjust", o.get("adjust", b"%f" % (o["percent"] / 100))]
    v += [b"-bias", b"%d" % o["bias"]]
    if o["interpreter"]:
        v.append(b"-interpreter")
    v += {1: [b"-pal"], 2: [b"-ntsc"]}.get(o["cpu_type"], [])
    v += {1: [b"-bios"], 2: [b"-secure_writes"]}.get(o["core"], [])
    v += {1: [b"-sioirq"], 2: [b"-spuirq"], 3: [b"-rcntfix"], 4: [b"-vsyncwa"],
          5: [b"-abbey"]}.get(o["fix"], [])
    if o["alt_fps"]:
        v.append(b"-alt_fps")
    v += [b"-frontend", b"korvalen.gpe"]
    v += [b"-file" if b"exec/" in game else b"-iso", game]
    v += [b"-savestate", b"save/" + game[5:] + b".sav"]
    if o["autosave"]:
        v.append(b"-autosavestate")
    return v


def expected_config(**changes):
    o = dict(DEFAULT_OPTIONS)
    o.update(changes)
    keys = ["clock", "ramtweaks", "framelimit", "skip", "interlace", "sound", "percent",
            "bias", "interpreter", "cpu_type", "core", "fix", "alt_fps", "autosave"]
    return b",".join(b"%d" % o[k] for k in keys)


def echo_line(argv):
    return b"".join(a + b" " for a in argv) + b"\n"


def echo_line_in(out):
    """The one line between "wiz_init()... ...OK" and "wiz_deinit()... "."""
    start = out.find(b"wiz_init()... ")
    ok = out.find(b"OK\n", start)
    end = out.find(b"wiz_deinit()... ", ok)
    if start != 0 or ok < 0 or end < 0:
        return None
    return out[ok + 3:end]


# ---- Reading the screen -----------------------------------------------------

def load_font(path):
    values = [int(v, 16) for v in re.findall(r"0x([0-9A-Fa-f]{2})",
                                            re.sub(r"//[^\n]*", "", read_file(path).decode()))]
    assert len(values) == 128 * 8, "font has %d bytes" % len(values)
    return [values[c * 8:c * 8 + 8] for c in range(128)]


def glyph_bits(font, code):
    """The set pixels (column, row) of a glyph; codes outside the font: none known."""
    rows = font[code] if code < 128 else [0] * 8
    return {(k, r) for r in range(8) for k in range(8) if rows[r] & (0x80 >> k)}


def read_bmp(path):
    """(palette as 256 RGB triples, pixels as rows top to bottom) of an 8-bit BMP."""
    data = read_file(path)
    pal = [(data[54 + 4 * i + 2], data[54 + 4 * i + 1], data[54 + 4 * i]) for i in range(256)]
    rows = []
    for y in range(HEIGHT):
        start = 1078 + (HEIGHT - 1 - y) * WIDTH
        rows.append(data[start:start + WIDTH])
    return pal, rows


def same_565(rgb, want):
    """Whether a shown pixel is the palette colour `want` once it has gone
    through the display's RGB565 (whatever the low bits are expanded to)."""
    return (rgb[0] >> 3 == want[0] >> 3 and rgb[1] >> 2 == want[1] >> 2
            and rgb[2] >> 3 == want[2] >> 3)


class Screen:
    """One shot, with the picture whose palette the text takes its colours
    from (entry 255 for the text, entry 0 for its shadow)."""

    def __init__(self, png, picture, font):
        img = Image.open(png).convert("RGB")
        assert img.size == (WIDTH, HEIGHT), "shot is %dx%d" % img.size
        self.px = img.load()
        self.png = png
        self.pal, self.picture_rows = read_bmp(picture)
        self.white = self.pal[255]
        self.shadow = self.pal[0]
        self.font = font

    def is_white(self, x, y):
        return same_565(self.px[x, y], self.white)

    def is_shadow(self, x, y):
        return same_565(self.px[x, y], self.shadow)

    def picture_white(self, x, y):
        return same_565(self.pal[self.picture_rows[y][x]], self.white)

    def candidates(self, cx, y):
        """The codes whose glyph drawn at (cx, y) fits the cell: white exactly
        where the glyph has bits. Pixels that are white in the picture itself
        tell nothing and are passed over."""
        known = {(k, r) for r in range(8) for k in range(8) if not self.picture_white(cx + k, y + r)}
        lit = {p for p in known if self.is_white(cx + p[0], y + p[1])}
        return [c for c in range(128) if glyph_bits(self.font, c) & known == lit]

    def read(self, x, y, length):
        """Decode `length` cells from (x, y). Blank cells read as spaces, a
        cell that is no glyph as U+FFFD."""
        out = []
        for i in range(length):
            match = self.candidates(x + 8 * i, y)
            out.append(" " if 32 in match else chr(match[0]) if match else "\ufffd")
        return "".join(out)

    def text_problems(self, x, y, text, shadow=True):
        """What differs from `text` (a str of codes, or bytes) drawn at (x, y)
        as the launcher draws it: the glyph bits white, the shadow at +1,+1 in
        colour 0 wherever no glyph bit covers it. Bytes above 127 are not in
        the font: their cells are skipped. Returns a list of messages."""
        codes = list(text) if isinstance(text, bytes) else [ord(c) for c in text]
        problems = []
        got = self.read(x, y, len(codes))
        for i, c in enumerate(codes):
            if c < 128 and c not in self.candidates(x + 8 * i, y):
                problems.append("cell %d at (%d,%d): want %r, got %r" % (i, x + 8 * i, y, chr(c), got[i]))
        if problems:
            problems.insert(0, "read %r where %r was expected" % (got, text))
            return problems
        if shadow:
            white = set()
            for i, c in enumerate(codes):
                white |= {(x + 8 * i + k, y + r) for k, r in glyph_bits(self.font, c)}
            for i, c in enumerate(codes):
                if c >= 128:
                    continue
                for k, r in glyph_bits(self.font, c):
                    if r == 7:
                        continue  # falls on the row below, which may draw over it
                    p = (x + 8 * i + k + 1, y + r + 1)
                    if p not in white and not self.is_shadow(*p):
                        problems.append("no shadow at %s under %r: %r" % (p, chr(c), self.px[p]))
        return problems

    def has_text(self, x, y, text, shadow=True):
        return not self.text_problems(x, y, text, shadow)

    def arrow_at(self, y):
        """The list cursor: ">" at (28, y) with a shadow, "-" at (25, y - 1) without."""
        head = {(28 + k, y + r) for k, r in glyph_bits(self.font, ord(">"))}
        shaft = {(25 + k, y - 1 + r) for k, r in glyph_bits(self.font, ord("-"))}
        want = head | shaft
        lit = {(px, py) for px in range(24, 37) for py in range(y - 1, y + 8) if self.is_white(px, py)}
        if lit != want:
            return False
        return all(self.is_shadow(px + 1, py + 1) for px, py in head if (px + 1, py + 1) not in want)

    def picture_problems(self, outside=()):
        """Pixels that differ from the picture itself, except in the given
        rectangles (x0, y0, x1, y1), end exclusive."""
        problems = []
        for y in range(HEIGHT):
            for x in range(WIDTH):
                if any(x0 <= x < x1 and y0 <= y < y1 for x0, y0, x1, y1 in outside):
                    continue
                if not same_565(self.px[x, y], self.pal[self.picture_rows[y][x]]):
                    problems.append((x, y))
        return problems


def font():
    return load_font(OPTS.font)


def picture(name):
    return os.path.join(OPTS.assets, name + ".bmp")


class E2ETest(unittest.TestCase):
    """Base: a fresh workspace per test (kept for a look with E2E_KEEP=1)."""

    def setUp(self):
        self.ws = Workspace()
        self.font = font()

    def tearDown(self):
        if os.environ.get("E2E_KEEP"):
            sys.stderr.write("workspace kept: %s\n" % os.fsdecode(self.ws.root))
        else:
            self.ws.cleanup()

    def screen(self, png, pic="background"):
        return Screen(png, picture(pic), self.font)

    def assertText(self, screen, x, y, text, shadow=True):
        problems = screen.text_problems(x, y, text, shadow)
        if problems:
            self.fail("%s: %s" % (os.fsdecode(screen.png), "; ".join(problems[:6])))

    def assertRun(self, result, status):
        self.assertGreaterEqual(result.returncode, 0, "killed by signal %d; stderr: %s"
                                % (-result.returncode, result.stderr.decode(errors="replace")[-2000:]))
        self.assertEqual(result.returncode, status, "stderr: %s" % result.stderr.decode(errors="replace")[-2000:])
        # The launcher touched no register the handheld does not have.
        self.assertNotIn(b"korvalen-sim: guest error", result.stderr)
        # ... and broke no rule of the device layer.
        self.assertNotIn(b": misuse: ", result.stderr)
