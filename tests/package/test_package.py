"""The SD-card package as a handheld owner gets it: scripts/make-package.sh
run into a temporary folder, the zip tested, listed and unpacked at the root
of a card, and every file in it checked.

Options (passed by ctest):
  --source DIR     the source tree (scripts/, assets/, LICENSE)
  --wiz DIR        the handheld build (launcher/card/korvalen.gpe, version/)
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
import time
import unittest
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import source_version  # noqa: E402

OPTS = None

# Where the zip puts the launcher's folder on the card, as the menu entry
# names it.
CARD_FOLDER = "/game/korvalen"

FILES = [
    "game/",
    "game/korvalen.ini",
    "game/korvalen/",
    "game/korvalen/conf/",
    "game/korvalen/conf/readme.txt",
    "game/korvalen/exec/",
    "game/korvalen/exec/readme.txt",
    "game/korvalen/isos/",
    "game/korvalen/isos/readme.txt",
    "game/korvalen/korvalen.gpe",
    "game/korvalen/korvalen.png",
    "game/korvalen/license.txt",
    "game/korvalen/readme.txt",
    "game/korvalen/save/",
    "game/korvalen/save/readme.txt",
]

# The names readme.txt gives as examples, and whether the launcher lists them.
NAME_EXAMPLES = [
    ("isos/Game.bin", True),
    ("isos/Game.iso.txt", True),
    ("isos/Game.BIN", False),
    ("isos/Game.bin.cfg", False),
    ("isos/Demo.exe", False),
    ("exec/Demo.exe", True),
    ("exec/Demo.exe.cfg", True),
    ("exec/Game.bin", False),
]

# The entries' time without SOURCE_DATE_EPOCH or git: the earliest a zip holds.
EARLIEST = 315532800   # 1980-01-01 00:00:00 UTC

# The texts the options screen shows for the twelve rows (row 11 has no
# label; its first value stands for it).
OPTION_LABELS = ["WIZ Clock", "RAM Tweaks", "Frame-Limit", "Frame-Skip", "Interlace", "Sound",
                 "CPU Clock", "CPU Bias", "CPU Core", "CPU Type", "Auto-Save", "No Game Fixes"]


def run(cmd, **kw):
    env = dict(os.environ)
    for key in ("GIT_DIR", "GIT_WORK_TREE"):
        env.pop(key, None)
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, **kw)


def make_package(out, source=None, wiz=None, env=None):
    script = os.path.join(source or OPTS.source, "scripts", "make-package.sh")
    full_env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    full_env.update(env or {})
    return subprocess.run(["sh", script, wiz or OPTS.wiz, out], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=full_env)


def expected_time():
    """The entries' time: SOURCE_DATE_EPOCH, or the last commit's, or EARLIEST."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return max(int(os.environ["SOURCE_DATE_EPOCH"]), EARLIEST)
    return source_version.commit_time(OPTS.source) or EARLIEST


def zip_time(epoch):
    """The date and time a zip entry holds for `epoch`: UTC, even seconds."""
    return time.gmtime(epoch - epoch % 2)[:6]


def check_entries(test, path, epoch):
    """Every entry of the zip at `path` in name order, all of the time
    `epoch`, with fixed modes and nothing that tells of the machine."""
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        test.assertEqual(z.comment, b"")
    # In the byte order of the paths, as a folder's name sorts without its "/".
    names = [i.filename for i in infos]
    test.assertEqual(names, sorted(names, key=lambda name: name.rstrip("/").encode()))
    for info in infos:
        with test.subTest(entry=info.filename):
            test.assertEqual(info.date_time, zip_time(epoch))
            test.assertEqual(info.extra, b"", "extra fields (owner, times) in the zip")
            test.assertEqual(info.create_system, 3)    # Unix: its modes count
            mode = info.external_attr >> 16
            if info.filename.endswith("/"):
                test.assertEqual(mode, 0o40755)
            elif info.filename.endswith(".gpe"):
                test.assertEqual(mode, 0o100755)
            else:
                test.assertEqual(mode, 0o100644)


def listing(card):
    """The catalogue the launcher builds on `card`."""
    result = run(shlex.split(OPTS.emulator) + [OPTS.listing, card])
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout.decode().splitlines()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def append(path, text):
    with open(path, "a") as f:
        f.write(text)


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
        cls.version = source_version.expected_version(OPTS.source)
        cls.zip_name = "korvalen-%s.zip" % cls.version
        cls.zip = os.path.join(cls.out, cls.zip_name)
        # The SD card the zip is unpacked on, at its root.
        cls.sd = os.path.join(cls.root, "sd")
        cls.card = os.path.join(cls.sd, "game", "korvalen")
        if cls.result.returncode == 0 and os.path.exists(cls.zip):
            subprocess.run(["unzip", "-q", cls.zip, "-d", cls.sd], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr.decode())

    def path(self, rel):
        return os.path.join(self.card, rel)

    def readme(self):
        return read(self.path("readme.txt")).decode("ascii")

    def test_makes_the_zip_and_the_folder_beside_it(self):
        self.assertRegex(self.version, r"^[0-9]+\.[0-9]+\.[0-9]+(\+[0-9a-f]{7,40}(\.dirty)?)?$")
        self.assertEqual(sorted(os.listdir(self.out)), ["game", self.zip_name],
                         "or the wiz build was made before the last commit")
        self.assertIn(self.zip.encode(), self.result.stdout)

    def test_zip_tests_clean_and_unpacks_at_the_card_root(self):
        tested = run(["unzip", "-t", self.zip])
        self.assertEqual(tested.returncode, 0, tested.stdout.decode())
        self.assertIn(b"No errors detected", tested.stdout)
        listed = run(["unzip", "-Z1", self.zip])
        self.assertEqual(listed.returncode, 0)
        self.assertEqual(sorted(listed.stdout.decode().splitlines()), FILES)
        self.assertEqual(os.listdir(self.sd), ["game"])
        # What was unpacked is the folder left beside the zip, byte for byte.
        for rel in FILES:
            unpacked = os.path.join(self.sd, rel)
            beside = os.path.join(self.out, rel)
            if rel.endswith("/"):
                self.assertTrue(os.path.isdir(unpacked) and os.path.isdir(beside), rel)
            else:
                self.assertEqual(read(unpacked), read(beside), rel)

    def test_entries_are_in_order_with_fixed_times_and_modes(self):
        check_entries(self, self.zip, expected_time())

    def test_program_is_the_stripped_static_arm_build(self):
        gpe = self.path("korvalen.gpe")
        self.assertEqual(read(gpe), read(os.path.join(OPTS.wiz, "launcher", "card", "korvalen.gpe")))
        self.assertTrue(os.access(gpe, os.X_OK), "korvalen.gpe is not executable once unpacked")
        header = run(["readelf", "-hW", gpe]).stdout.decode()
        for want in ("ELF32", "ARM", "Version5 EABI", "EXEC (Executable file)"):
            self.assertIn(want, header)
        self.assertNotIn("INTERP", run(["readelf", "-lW", gpe]).stdout.decode())
        self.assertNotIn("NEEDED", run(["readelf", "-dW", gpe]).stdout.decode())
        self.assertNotIn(".symtab", run(["readelf", "-SW", gpe]).stdout.decode(), "not stripped")

    def test_menu_entry_names_the_program_and_its_icon(self):
        text = read(os.path.join(self.sd, "game", "korvalen.ini")).decode("ascii")
        ini = configparser.ConfigParser(interpolation=None)
        ini.read_string(text)
        self.assertEqual(ini.sections(), ["info"])
        info = ini["info"]
        self.assertEqual(info.get("name"), "korvalen")
        self.assertEqual(info.get("path"), CARD_FOLDER + "/korvalen.gpe")
        self.assertEqual(info.get("icon"), CARD_FOLDER + "/korvalen.png")
        # Both name files of the package as the zip puts them on the card.
        for key in ("path", "icon"):
            self.assertTrue(os.path.isfile(os.path.join(self.sd, info.get(key).lstrip("/"))),
                            info.get(key))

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
        text = self.readme()
        self.assertIn("Version %s\n" % self.version, text)
        self.assertNotIn("@VERSION@", text)
        for want in ["isos/", "exec/", "conf/", "save/", ".bin", ".img", ".mdf", ".iso", ".exe",
                     "game/korvalen.ini", "game/korvalen/korvalen.gpe", "L and R together"] + OPTION_LABELS:
            self.assertIn(want, text)
        # The emulator: where it goes, and that it is not the launcher.
        self.assertIn("game/korvalen/korvalen.", text)
        self.assertIn("not korvalen.gpe", text)
        self.assertIn("not part of this package", text)
        # Nothing left of the old hand copy of the menu entry.
        self.assertNotIn("one level", text)
        long = [line for line in text.splitlines() if len(line) > 78]
        self.assertFalse(long, "lines too long for a small screen")

    def test_readme_examples_are_what_the_launcher_lists(self):
        text = self.readme()
        for name, listed in NAME_EXAMPLES:
            with self.subTest(name=name):
                lines = [line.split() for line in text.splitlines() if line.split()[:1] == [name]]
                self.assertEqual(len(lines), 1, "readme.txt gives no example %s" % name)
                self.assertEqual(lines[0][1:3] == ["not", "listed"], not listed, " ".join(lines[0]))
                self.assertEqual(lines[0][1] == "listed", listed, " ".join(lines[0]))
        # The same names on a copy of the unpacked card, scanned by the launcher.
        card = os.path.join(self.root, "examples")
        shutil.copytree(self.card, card)
        for name, _ in NAME_EXAMPLES:
            open(os.path.join(card, name), "wb").close()
        got = listing(card)
        want = [name for name, listed in NAME_EXAMPLES if listed]
        # Directory order is the card's; disc images always come first.
        self.assertEqual(sorted(got), sorted(want))
        self.assertEqual(got, sorted(got, key=lambda name: not name.startswith("isos/")))

    def test_licence_is_the_tree_s_mit_licence(self):
        licence = read(os.path.join(OPTS.source, "LICENSE")).decode("ascii")
        self.assertTrue(licence.startswith("MIT License\n"))
        self.assertIn("Copyright (c) the korvalen launcher authors\n", licence)
        self.assertEqual(read(self.path("license.txt")).decode("ascii"), licence)
        self.assertIn("MIT", self.readme())
        self.assertIn("license.txt", self.readme())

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
        for folder in ("game/korvalen", "korvalen"):     # the old layout's folder too
            os.makedirs(os.path.join(out, folder))
        for stale in ("game/korvalen/old.txt", "korvalen/old.txt", "korvalen-v0.0.1.zip",
                      "korvalen.tar.gz"):
            open(os.path.join(out, stale), "wb").close()
        result = make_package(out)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(sorted(os.listdir(out)), ["game", self.zip_name])
        self.assertFalse(os.path.exists(os.path.join(out, "game", "korvalen", "old.txt")))

    def test_a_failed_run_leaves_the_last_package_as_it_was(self):
        out = os.path.join(self.root, "kept")
        self.assertEqual(make_package(out).returncode, 0)
        before = {rel: read(os.path.join(out, rel)) for rel in [self.zip_name] + FILES
                  if not rel.endswith("/")}
        # A zip that fails half-way, after writing part of its file.
        tools = os.path.join(self.root, "failing-zip")
        os.makedirs(tools)
        with open(os.path.join(tools, "zip"), "w") as f:
            f.write('#!/bin/sh\necho "zip: disk full" >&2\n'
                    'printf PK >"$3"\nexit 14\n')
        os.chmod(os.path.join(tools, "zip"), 0o755)
        cases = [
            ({"SOURCE_DATE_EPOCH": "yesterday"}, b"SOURCE_DATE_EPOCH is not a whole number of seconds"),
            ({"SOURCE_DATE_EPOCH": "4354819200"}, b"SOURCE_DATE_EPOCH is after 2107"),
            ({"PATH": tools + os.pathsep + os.environ["PATH"]}, b"zip: disk full"),
        ]
        for env, message in cases:
            with self.subTest(message=message):
                result = make_package(out, env=env)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(os.listdir(out)), ["game", self.zip_name])
                self.assertEqual({rel: read(os.path.join(out, rel)) for rel in before}, before)

    def test_entry_times_follow_source_date_epoch_in_utc(self):
        cases = [
            ("1234567890", 1234567890),   # 2009-02-13 23:31:30
            ("1234567891", 1234567890),   # a zip holds even seconds
            ("0001234567890", 1234567890),
            ("0", EARLIEST),              # before 1980: the earliest a zip holds
            ("4354819199", 4354819198),   # 2107-12-31 23:59:58, the latest
        ]
        for value, epoch in cases:
            with self.subTest(SOURCE_DATE_EPOCH=value):
                out = os.path.join(self.root, "dated")
                # The builder's time zone plays no part.
                result = make_package(out, env={"SOURCE_DATE_EPOCH": value, "TZ": "XYZ-9"})
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                check_entries(self, os.path.join(out, self.zip_name), epoch)

    def test_without_git_the_version_is_the_project_s(self):
        # A handheld build whose version was told where git is missing.
        wiz = os.path.join(self.root, "wiz-without-git")
        os.makedirs(os.path.join(wiz, "launcher", "card"))
        shutil.copy(os.path.join(OPTS.wiz, "launcher", "card", "korvalen.gpe"),
                    os.path.join(wiz, "launcher", "card"))
        version = source_version.project_version(OPTS.source)
        told = subprocess.run([OPTS.cmake, "-DVERSION=" + version, "-DSOURCE_DIR=" + OPTS.source,
                               "-DOUTPUT_DIR=" + os.path.join(wiz, "version"),
                               "-P", os.path.join(OPTS.source, "cmake", "write_version.cmake")],
                              env=dict(os.environ, PATH="/nonexistent"), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT)
        self.assertEqual(told.returncode, 0, told.stdout.decode())
        out = os.path.join(self.root, "out-without-git")
        env = {"SOURCE_DATE_EPOCH": ""}
        result = make_package(out, wiz=wiz, env=env)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        zip_name = "korvalen-%s.zip" % version
        self.assertEqual(sorted(os.listdir(out)), ["game", zip_name])
        readme = read(os.path.join(out, "game", "korvalen", "readme.txt")).decode()
        self.assertIn("Version %s\n" % version, readme)
        # No commit, no commit time: the fixed one.
        check_entries(self, os.path.join(out, zip_name), EARLIEST)

    def test_uncommitted_changes_mark_the_version_the_zip_and_the_readme(self):
        # A checkout of the build's own files, then changed as a developer
        # changes a tree between commits: only changes to tracked files mark it.
        tree = os.path.join(self.root, "checkout")
        shutil.copytree(os.path.join(OPTS.source, "cmake"), os.path.join(tree, "cmake"))
        shutil.copy(os.path.join(OPTS.source, "CMakeLists.txt"), tree)
        git = ["git", "-C", tree, "-c", "user.name=dev", "-c", "user.email=dev@example.org"]
        for step in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "first"]):
            self.assertEqual(run(git + step).returncode, 0, step)
        commit = source_version.git(tree, "log", "-1", "--format=%h", "--abbrev=7")
        version = source_version.project_version(OPTS.source) + "+" + commit
        new_file = os.path.join(tree, "notes.txt")
        tracked = os.path.join(tree, "cmake", "version.cmake")
        cases = [
            ("clean", lambda: None, version),
            ("a new untracked file", lambda: append(new_file, "later\n"), version),
            ("a tracked file changed", lambda: append(tracked, "# edited\n"), version + ".dirty"),
            ("the change staged", lambda: run(git + ["add", tracked]), version + ".dirty"),
        ]
        for name, change, want in cases:
            with self.subTest(name):
                change()
                wiz = os.path.join(self.root, "wiz-" + name.replace(" ", "-"))
                os.makedirs(os.path.join(wiz, "launcher", "card"))
                shutil.copy(os.path.join(OPTS.wiz, "launcher", "card", "korvalen.gpe"),
                            os.path.join(wiz, "launcher", "card"))
                told = run([OPTS.cmake, "-DVERSION=" + source_version.project_version(OPTS.source),
                            "-DSOURCE_DIR=" + tree, "-DOUTPUT_DIR=" + os.path.join(wiz, "version"),
                            "-P", os.path.join(tree, "cmake", "write_version.cmake")])
                self.assertEqual(told.returncode, 0, told.stderr.decode())
                self.assertEqual(read(os.path.join(wiz, "version", "version.txt")).decode(), want + "\n")
                self.assertEqual(source_version.expected_version(tree), want)
                out = os.path.join(self.root, "out-" + name.replace(" ", "-"))
                result = make_package(out, wiz=wiz)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                self.assertEqual(sorted(os.listdir(out)), ["game", "korvalen-%s.zip" % want])
                readme = read(os.path.join(out, "game", "korvalen", "readme.txt")).decode()
                self.assertIn("Version %s\n" % want, readme)

    def test_without_the_build_s_files_nothing_is_made(self):
        empty = os.path.join(self.root, "empty-build")
        no_version = os.path.join(self.root, "build-without-version")
        os.makedirs(empty)
        os.makedirs(os.path.join(no_version, "launcher", "card"))
        shutil.copy(os.path.join(OPTS.wiz, "launcher", "card", "korvalen.gpe"),
                    os.path.join(no_version, "launcher", "card"))
        for wiz, message in [(empty, b"korvalen.gpe is missing"),
                             (no_version, b"version/version.txt is missing")]:
            with self.subTest(message=message):
                out = os.path.join(self.root, "nothing")
                result = make_package(out, wiz=wiz)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    for key in ("--source", "--wiz", "--listing", "--emulator", "--cmake"):
        parser.add_argument(key, required=True)
    OPTS, rest = parser.parse_known_args()
    for key in ("source", "wiz", "listing", "cmake"):
        setattr(OPTS, key, os.path.abspath(getattr(OPTS, key)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
