"""The simulator's own command line and messages: refusals with their exit
statuses, made before the launcher starts; --version and --help; the run
without a display; the volume shown in a headless run; the animated GIF of
a run; and the demo card's one copy that runs without --card reset."""
import fcntl
import os
import shutil
import subprocess
import sys

from PIL import Image

import e2e_lib
from e2e_lib import E2ETest, SCRIPT_OUT_STATUS, main, script

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import source_version  # noqa: E402

USAGE, FAILED, NO_WINDOW = 2, 1, 4


class CommandLineTest(E2ETest):

    def sim(self, args, env=None):
        full_env = dict(os.environ, E2E_RECORD_DIR=os.fsdecode(self.ws.records))
        full_env.update(env or {})
        return subprocess.run([e2e_lib.OPTS.sim] + [os.fsdecode(a) for a in args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                              env=full_env, cwd=self.ws.root)

    def test_refusals(self):
        self.ws.make_card(isos=["Game.bin"])
        root = os.fsdecode(self.ws.root)
        ok_script = os.path.join(root, "ok.script")
        with open(ok_script, "w") as f:
            f.write("press down\n")
        a_file = os.path.join(root, "a-file")
        with open(a_file, "w") as f:
            f.write("not a folder")
        card = ["--card", self.ws.card, "--system", self.ws.system]
        headless = ["--headless", "--fast", "--script", ok_script] + card
        cases = [
            (["stray"], USAGE, 'unexpected argument "stray" (see --help)'),
            (headless + ["extra"], USAGE, 'unexpected argument "extra" (see --help)'),
            (["--nope"], USAGE, 'unknown option "--nope" (see --help)'),
            (["--scale", "0"], USAGE, "--scale needs a whole number from 1 to 16 (see --help)"),
            (["--memory", "0"], USAGE, "--memory needs a whole number from 1 to 4096 (see --help)"),
            (["--memory", "99999"], USAGE, "--memory needs a whole number from 1 to 4096 (see --help)"),
            (["--headless"], USAGE, "--headless needs --script (see --help)"),
            (["--headless", "--script", root] + card, USAGE,
             "cannot read the script %s: it is a folder" % root),
            (["--headless", "--script", root + "/none"] + card, USAGE,
             "cannot read the script %s/none: No such file or directory" % root),
            (["--headless", "--script", "/dev/null"] + card, USAGE,
             "cannot read the script /dev/null: it is not a regular file"),
            (headless + ["--wav", a_file + "/sound.wav"], FAILED,
             "cannot write the sound file %s/sound.wav: Not a directory" % a_file),
            (headless + ["--wav", root], FAILED,
             "cannot write the sound file %s: it is a folder" % root),
            (headless + ["--record", root + "/none/run.gif"], FAILED,
             "cannot write the recording %s/none/run.gif: No such file or directory" % root),
            (headless + ["--shots", a_file + "/shots"], FAILED,
             "cannot use the shots folder %s/shots: Not a directory" % a_file),
        ]
        for args, status, message in cases:
            with self.subTest(args=args[-2:]):
                result = self.sim(args)
                self.assertEqual(result.returncode, status, result.stderr)
                # The one message, at once: the launcher never started.
                self.assertEqual(result.stderr.decode(), "korvalen-sim: %s\n" % message)
                self.assertEqual(result.stdout, b"")
        self.assertEqual(sorted(os.listdir(root)), ["a-file", "ok.script", "records", "sd", "shots",
                                                    "system"])

    def test_outputs_that_can_be_written_are_left_alone_until_the_run_writes_them(self):
        self.ws.make_card(isos=["Game.bin"])
        wav = self.ws.shot("sound.wav")
        with open(wav, "wb") as f:
            f.write(b"old")
        result = self.ws.run(script("press l+r"), shots=False, extra=["--wav", wav])
        self.assertRun(result, e2e_lib.MENU_STATUS)
        self.assertEqual(e2e_lib.read_file(wav)[:4], b"RIFF")

    def test_version(self):
        # The project's version, and the commit where git knows the tree.
        source = os.path.dirname(e2e_lib.OPTS.assets)
        want = source_version.expected_version(source)
        self.assertRegex(want, r"^[0-9]+\.[0-9]+\.[0-9]+(\+[0-9a-f]{7,40}(\.dirty)?)?$")
        result = self.sim(["--version"])
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout.decode(), "korvalen-sim %s\n" % want,
                         "or the simulator was built before the last commit")
        self.assertEqual(result.stderr, b"")

    def test_version_without_git_is_the_project_s(self):
        # The build's own step that tells the version, where git cannot help:
        # not on the PATH, a tree copied out of its checkout, and a tree
        # unpacked inside another repository, whose history is not its own.
        source = os.path.dirname(e2e_lib.OPTS.assets)
        version = source_version.project_version(source)
        root = os.fsdecode(self.ws.root)
        copied = os.path.join(root, "copied")
        os.makedirs(copied)
        shutil.copy(os.path.join(source, "CMakeLists.txt"), copied)
        shutil.copytree(os.path.join(source, "cmake"), os.path.join(copied, "cmake"))
        os.makedirs(os.path.join(root, "outer"))
        inside = os.path.join(root, "outer", "korvalen")
        shutil.copytree(copied, inside)
        cases = [("no git on the PATH", source, {"PATH": "/nonexistent"}), ("copied out", copied, {})]
        if shutil.which("git"):
            outer = os.path.join(root, "outer")
            subprocess.run(["git", "init", "-q", outer], check=True)
            subprocess.run(["git", "-C", outer, "-c", "user.name=outer", "-c", "user.email=outer@example.org",
                            "commit", "-q", "--allow-empty", "-m", "another history"], check=True)
            cases.append(("inside another repository", inside, {}))
        for name, tree, env in cases:
            with self.subTest(name):
                out = os.path.join(root, "version-" + name.replace(" ", "-"))
                told = subprocess.run(
                    [os.environ["KORVALEN_CMAKE"], "-DVERSION=" + version, "-DSOURCE_DIR=" + tree,
                     "-DOUTPUT_DIR=" + out, "-P", os.path.join(tree, "cmake", "write_version.cmake")],
                    env=dict(os.environ, **env), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                self.assertEqual(told.returncode, 0, told.stdout.decode())
                self.assertEqual(e2e_lib.read_file(os.path.join(out, "version.txt")), b"%s\n" % version.encode())
                self.assertEqual(e2e_lib.read_file(os.path.join(out, "source_date.txt")), b"\n")
                self.assertIn(b'#define KORVALEN_BUILD_VERSION "%s"\n' % version.encode(),
                              e2e_lib.read_file(os.path.join(out, "build_version.h")))

    def test_help_lists_every_exit_status(self):
        result = self.sim(["--help"], env={"XDG_CACHE_HOME": "/var/cache/someone"})
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        statuses = text[text.index("Exit status:"):]
        for status in "012347":
            self.assertRegex(statuses, r"\n  %s  " % status)
        self.assertIn("the status is its own", statuses)
        self.assertIn("--strict: the program broke a rule of the device layer", statuses)
        for option in ("--record FILE.gif", "--strict", "--version", "wait SECONDS", "F11 or Alt+Enter"):
            self.assertIn(option, text)
        self.assertIn("copied afresh at every run into /var/cache/someone/korvalen-sim/card;",
                      " ".join(text.split()))

    def test_without_a_display_the_only_message_is_our_own(self):
        self.ws.make_card(isos=["Game.bin"])
        env = {k: "" for k in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER")}
        result = self.sim(["--card", self.ws.card, "--system", self.ws.system], env=env)
        self.assertEqual(result.returncode, NO_WINDOW)
        self.assertEqual(result.stderr.decode(), "korvalen-sim: cannot open a window: no display "
                                                 "($DISPLAY and $WAYLAND_DISPLAY are empty)\n")
        self.assertEqual(result.stdout, b"")


class VolumeTest(E2ETest):

    def test_headless_runs_say_each_change(self):
        self.ws.make_card(isos=["Game.bin"])
        steps = (["press voldown"] * 3 + ["press volup+voldown"]
                 # From 100 % down to 1 %, then the step that silences the mixer.
                 + ["press voldown"] * 100 + ["press volup", "press volup", "press down"])
        result = self.ws.run(script(*steps), shots=False)
        self.assertRun(result, SCRIPT_OUT_STATUS)
        said = [line.decode() for line in result.stderr.splitlines()
                if line.startswith(b"korvalen-sim: volume ")]
        # The setting stays at 1 % while the mixer is silent; the next step up is 2 %.
        want = [99, 98, 97, 100] + list(range(99, 0, -1)) + [0, 2, 3]
        self.assertEqual(said, ["korvalen-sim: volume %d %%" % v for v in want])


class RecordTest(E2ETest):

    def test_the_gif_holds_each_frame_as_long_as_it_was_shown(self):
        self.ws.make_card(isos=["One.bin", "Two.bin"])
        gif = self.ws.shot("run.gif")
        result = self.ws.run(script("wait 1", "press down", "wait 0.5", "press up", "wait 2"),
                             extra=["--record", gif])
        self.assertRun(result, SCRIPT_OUT_STATUS)
        self.assertIn(b"korvalen-sim: recording saved: %s (6 frames)\n" % gif, result.stderr)
        shots = [Image.open(f).convert("RGB") for f in self.ws.shot_files()]
        image = Image.open(gif)
        self.assertEqual(image.size, (320, 240))
        self.assertEqual(image.info.get("loop"), 0)
        frames, delays = [], []
        for number in range(image.n_frames):
            image.seek(number)
            frames.append(image.convert("RGB").tobytes())
            delays.append(image.info["duration"])
        # The shots: 1 the panel cleared at start-up (up 0.1 s), 2 the same
        # again for no time, 3 the banner (2 s), 4 the title (2 s), 5 the
        # list's picture drawn in the title's colours (no time), 6 the list
        # (the wait of 1 s), 7 the second entry chosen (0.5 s), 8 the first
        # again, the last frame, and 9 the shot when the script ran out.
        self.assertEqual(len(shots), 9)
        self.assertEqual(delays, [100, 2000, 2000, 1000, 500, 3000])
        self.assertEqual(frames, [shots[i].tobytes() for i in (0, 2, 3, 5, 6, 7)])


class DemoCardTest(E2ETest):
    """Runs without --card, with the cache folder and the temporary folder
    in the workspace."""

    def setUp(self):
        super().setUp()
        self.cache = os.path.join(self.ws.root, b"cache")
        self.tmp = os.path.join(self.ws.root, b"tmp")
        os.makedirs(self.tmp)
        self.folder = os.path.join(self.cache, b"korvalen-sim")
        self.demo = e2e_lib.snapshot(os.path.join(os.path.dirname(e2e_lib.OPTS.assets).encode(),
                                                  b"simulator", b"card"))

    def run_demo(self, steps):
        script_path = os.path.join(self.ws.root, b"demo.script")
        with open(script_path, "w") as f:
            f.write(steps)
        env = dict(os.environ, XDG_CACHE_HOME=os.fsdecode(self.cache), TMPDIR=os.fsdecode(self.tmp))
        return subprocess.run([e2e_lib.OPTS.sim, "--headless", "--fast", "--script", script_path],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, env=env,
                              cwd=self.ws.root)

    def test_each_run_resets_the_one_copy_and_leaves_nothing_behind(self):
        card = os.path.join(self.folder, b"card")
        said = b"korvalen-sim: card: %s (the demo card, afresh)\n" % card
        # The game started (the exec that once left every copy behind), its
        # options saved on the card.
        started = self.run_demo(script("press a", "press r", "press a"))
        self.assertRun(started, 0)
        self.assertIn(said, started.stderr)
        self.assertIn(b"korvalen stand-in: argv[0]=korvalen\n", started.stdout)
        # (Which game is first depends on the folder's order.)
        added = sorted(set(e2e_lib.snapshot(card)) - set(self.demo))
        self.assertEqual(len(added), 1, added)
        self.assertRegex(added[0], rb"^conf/.*\.cfg$")
        # The next run finds the demo card as it is, in the same folder.
        listed = self.run_demo(script("press down"))
        self.assertRun(listed, SCRIPT_OUT_STATUS)
        self.assertIn(said, listed.stderr)
        self.assertEqual(e2e_lib.snapshot(card), self.demo)
        self.assertEqual(sorted(os.listdir(self.folder)), [b"card", b"card.lock"])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_a_copy_another_run_holds_is_left_alone(self):
        os.makedirs(os.path.join(self.folder, b"card"))
        marker = os.path.join(self.folder, b"card", b"in-use")
        with open(marker, "w"):
            pass
        with open(os.path.join(self.folder, b"card.lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            result = self.run_demo(script("press down"))
        self.assertRun(result, SCRIPT_OUT_STATUS)
        second = os.path.join(self.folder, b"card-2")
        self.assertIn(b"korvalen-sim: card: %s (the demo card, afresh; %s is in use by another run)\n"
                      % (second, os.path.join(self.folder, b"card")), result.stderr)
        self.assertTrue(os.path.exists(marker))
        self.assertEqual(e2e_lib.snapshot(second), self.demo)


if __name__ == "__main__":
    main()
