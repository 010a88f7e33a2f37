"""The SD-card package as a handheld owner gets it: scripts/make-package.sh
run into a temporary folder, the zip tested, listed and unpacked, and every
file in it checked.

Options (passed by ctest):
  --source DIR     the source tree (scripts/, assets/)
  --wiz DIR        the handheld build (launcher/card/korvalen.gpe)
  --listing PATH   card_listing: the launcher's scan on a folder
  --emulator CMD   how to run it (qemu-arm -cpu arm926)
"""
import argparse
import configparser
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

OPTS = None

# Where readme.txt says the folder goes, as the menu entry names it.
CARD_FOLDER = "/game/korvalen"

FILES = [
    "korvalen/",
    "korvalen/conf/",
    "korvalen/conf/readme.txt",
    "korvalen/exec/",
    "korvalen/exec/readme.txt",
    "korvalen/isos/",
    "korvalen/isos/readme.txt",
    "korvalen/korvalen.gpe",
    "korvalen/korvalen.ini",
    "korvalen/korvalen.png",
    "korvalen/readme.txt",
    "korvalen/save/",
    "korvalen/save/readme.txt",
]

# The texts the options screen shows for the twelve rows (row 11 has no
# label; its first value stands for it).
OPTION_LABELS = ["WIZ Clock", "RAM Tweaks", "Frame-Limit", "Frame-Skip", "Interlace", "Sound",
                 "CPU Clock", "CPU Bias", "CPU Core", "CPU Type", "Auto-Save", "No Game Fixes"]


def run(cmd, **kw):
    env = dict(os.environ)
    for key in ("GIT_DIR", "GIT_WORK_TREE"):
        env.pop(key, None)
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, **kw)


def make_package(out, source=None, wiz=None):
    script = os.path.join(source or OPTS.source, "scripts", "make-package.sh")
    return run(["sh", script, wiz or OPTS.wiz, out])


def expected_version():
    top = os.path.realpath(OPTS.source)
    if shutil.which("git") is None:
        return "unknown"
    where = run(["git", "-C", top, "rev-parse", "--show-toplevel"])
    if where.returncode != 0 or where.stdout.decode().strip() != top:
        return "unknown"
    return run(["git", "-C", top, "describe", "--tags", "--always"]).stdout.decode().strip()


def listing(card):
    """The catalogue the launcher builds on `card`."""
    result = run(shlex.split(OPTS.emulator) + [OPTS.listing, card])
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode().splitlines()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def png_chunks(data):
    """(type, body) of every chunk, checking each one's CRC."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc, = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + body) == crc, "bad CRC in %r" % kind
        chunks.append((kind, body))
        at += 12 + length
    return chunks


class Package(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="korvalen-package-")
        cls.out = os.path.join(cls.root, "out")
        cls.result = make_package(cls.out)
        cls.version = expected_version()
        cls.zip = os.path.join(cls.out, "korvalen-%s.zip" % cls.version)
        cls.card = os.path.join(cls.root, "unzipped", "korvalen")
        if cls.result.returncode == 0 and os.path.exists(cls.zip):
            subprocess.run(["unzip", "-q", cls.zip, "-d", os.path.join(cls.root, "unzipped")], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr.decode())

    def path(self, rel):
        return os.path.join(self.card, rel)

    def test_makes_the_zip_and_the_folder_beside_it(self):
        self.assertEqual(sorted(os.listdir(self.out)), ["korvalen", "korvalen-%s.zip" % self.version])
        self.assertIn(self.zip.encode(), self.result.stdout)

    def test_zip_tests_clean_and_holds_exactly_the_card_folder(self):
        tested = run(["unzip", "-t", self.zip])
        self.assertEqual(tested.returncode, 0, tested.stdout.decode())
        self.assertIn(b"No errors detected", tested.stdout)
        listed = run(["unzip", "-Z1", self.zip])
        self.assertEqual(listed.returncode, 0)
        self.assertEqual(sorted(listed.stdout.decode().splitlines()), FILES)
        # What was unpacked is the folder left beside the zip, byte for byte.
        for rel in FILES:
            unpacked = os.path.join(os.path.dirname(self.card), rel)
            beside = os.path.join(self.out, rel)
            if rel.endswith("/"):
                self.assertTrue(os.path.isdir(unpacked) and os.path.isdir(beside), rel)
            else:
                self.assertEqual(read(unpacked), read(beside), rel)

    def test_program_is_the_stripped_static_arm_build(self):
        gpe = self.path("korvalen.gpe")
        self.assertEqual(read(gpe), read(os.path.join(OPTS.wiz, "launcher", "card", "korvalen.gpe")))
        self.assertTrue(os.access(gpe, os.X_OK), "korvalen.gpe is not executable once unpacked")
        with zipfile.ZipFile(self.zip) as z:
            self.assertEqual(z.getinfo("korvalen/korvalen.gpe").external_attr >> 16 & 0o777, 0o755)
        header = run(["readelf", "-hW", gpe]).stdout.decode()
        for want in ("ELF32", "ARM", "Version5 EABI", "EXEC (Executable file)"):
            self.assertIn(want, header)
        self.assertNotIn("INTERP", run(["readelf", "-lW", gpe]).stdout.decode())
        self.assertNotIn("NEEDED", run(["readelf", "-dW", gpe]).stdout.decode())
        self.assertNotIn(".symtab", run(["readelf", "-SW", gpe]).stdout.decode(), "not stripped")

    def test_menu_entry_names_the_program_and_its_icon(self):
        text = read(self.path("korvalen.ini")).decode("ascii")
        ini = configparser.ConfigParser(interpolation=None)
        ini.read_string(text)
        self.assertEqual(ini.sections(), ["info"])
        info = ini["info"]
        self.assertEqual(info.get("name"), "korvalen")
        self.assertEqual(info.get("path"), CARD_FOLDER + "/korvalen.gpe")
        self.assertEqual(info.get("icon"), CARD_FOLDER + "/korvalen.png")
        # Both name files of the package, where readme.txt says it goes.
        for key in ("path", "icon"):
            rel = os.path.relpath(info.get(key), CARD_FOLDER)
            self.assertTrue(os.path.isfile(self.path(rel)), info.get(key))
        self.assertIn("game/korvalen/", read(self.path("readme.txt")).decode())

    def test_icon_is_a_32x32_png(self):
        data = read(self.path("korvalen.png"))
        self.assertEqual(data, read(os.path.join(OPTS.source, "assets", "icon.png")))
        chunks = png_chunks(data)
        kinds = [kind for kind, _ in chunks]
        self.assertEqual(kinds[0], b"IHDR")
        self.assertEqual(kinds[-1], b"IEND")
        width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
        self.assertEqual((width, height, depth, colour), (32, 32, 8, 6))   # 8-bit RGBA
        pixels = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
        self.assertEqual(len(pixels), height * (1 + 4 * width))

    def test_readme_says_where_things_go_and_what_the_options_do(self):
        text = read(self.path("readme.txt")).decode("ascii")
        self.assertIn("Version %s\n" % self.version, text)
        self.assertNotIn("@VERSION@", text)
        for want in ["isos/", "exec/", "conf/", "save/", ".bin", ".img", ".mdf", ".iso", ".exe",
                     "korvalen.ini", "L and R together"] + OPTION_LABELS:
            self.assertIn(want, text)
        long = [line for line in text.splitlines() if len(line) > 78]
        self.assertFalse(long, "lines too long for a small screen")

    def test_placeholders_keep_the_folders_and_are_never_games(self):
        for folder in ("isos", "exec", "conf", "save"):
            names = os.listdir(self.path(folder))
            self.assertEqual(len(names), 1, folder)
            self.assertGreater(os.path.getsize(self.path(os.path.join(folder, names[0]))), 0, folder)
        # conf/NAME.cfg is a game's configuration file, save/NAME.sav its state.
        self.assertFalse(any(n.endswith(".cfg") for n in os.listdir(self.path("conf"))))
        self.assertFalse(any(n.endswith(".sav") for n in os.listdir(self.path("save"))))
        self.assertEqual(listing(self.card), [])
        # The same card with a game in each folder lists those two only.
        card = os.path.join(self.root, "with-games")
        shutil.copytree(self.card, card)
        for rel in ("isos/Game.bin", "exec/Demo.exe"):
            open(os.path.join(card, rel), "wb").close()
        self.assertEqual(listing(card), ["isos/Game.bin", "exec/Demo.exe"])

    def test_a_new_package_replaces_the_old_one(self):
        out = os.path.join(self.root, "again")
        os.makedirs(os.path.join(out, "korvalen"))
        for stale in ("korvalen/old.txt", "korvalen-v0.0.1.zip", "korvalen.tar.gz"):
            open(os.path.join(out, stale), "wb").close()
        result = make_package(out)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(sorted(os.listdir(out)), ["korvalen", "korvalen-%s.zip" % self.version])
        self.assertFalse(os.path.exists(os.path.join(out, "korvalen", "old.txt")))

    def test_a_tree_outside_git_is_version_unknown(self):
        source = os.path.join(self.root, "plain-source")
        shutil.copytree(os.path.join(OPTS.source, "scripts"), os.path.join(source, "scripts"))
        os.makedirs(os.path.join(source, "assets"))
        shutil.copy(os.path.join(OPTS.source, "assets", "icon.png"), os.path.join(source, "assets"))
        out = os.path.join(self.root, "plain-out")
        result = make_package(out, source=source)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(sorted(os.listdir(out)), ["korvalen", "korvalen-unknown.zip"])
        self.assertIn("Version unknown\n", read(os.path.join(out, "korvalen", "readme.txt")).decode())

    def test_without_the_program_nothing_is_made(self):
        out = os.path.join(self.root, "no-program")
        empty = os.path.join(self.root, "empty-build")
        os.makedirs(empty)
        result = make_package(out, wiz=empty)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"korvalen.gpe is missing", result.stderr)
        self.assertFalse(os.path.exists(out))


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    for key in ("--source", "--wiz", "--listing", "--emulator"):
        parser.add_argument(key, required=True)
    OPTS, rest = parser.parse_known_args()
    for key in ("source", "wiz", "listing"):
        setattr(OPTS, key, os.path.abspath(getattr(OPTS, key)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
