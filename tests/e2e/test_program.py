"""A program other than the launcher on the simulator's front end: hello.cpp,
built against the front-end library, gets the simulator's command line for
its own main. Headless with a script and shots, its greeting shows on the
panel; what it prints passes through; its own exit status is the process's;
it runs where it was started unless --card names a folder, and gets no demo
card; the front end's refusals and statuses are the launcher's."""
import os
import re
import subprocess

from PIL import Image

import e2e_lib
from e2e_lib import E2ETest, SCRIPT_OUT_STATUS, main, script

GREETING = (16, 16, "HELLO, HANDHELD")
WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def panel(font, texts):
    """The panel as hello draws it: the texts in the font, white on black
    (the shadow is colour 0, black like the page)."""
    image = Image.new("RGB", (e2e_lib.WIDTH, e2e_lib.HEIGHT), BLACK)
    for x, y, text in texts:
        for i, c in enumerate(text):
            for k, r in e2e_lib.glyph_bits(font, ord(c)):
                image.putpixel((x + 8 * i + k, y + r), WHITE)
    return image


class ProgramTest(E2ETest):

    def hello(self, args, env=None):
        full_env = dict(os.environ, XDG_CACHE_HOME=os.fsdecode(self.cache()))
        full_env.update(env or {})
        return subprocess.run([e2e_lib.OPTS.program] + [os.fsdecode(a) for a in args],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                              env=full_env, cwd=self.ws.root)

    def cache(self):
        return os.path.join(self.ws.root, b"cache")

    def script_file(self, text):
        path = os.path.join(self.ws.root, b"hello.script")
        with open(path, "w") as f:
            f.write(text)
        return path

    def headless(self, steps, extra=()):
        return self.hello(["--headless", "--fast", "--strict", "--script", self.script_file(steps),
                           "--shots", self.ws.shots] + list(extra))

    def shots(self):
        return [Image.open(f).convert("RGB") for f in self.ws.shot_files()]

    def test_the_greeting_shows_and_the_press_ends_it(self):
        result = self.headless(script("press a"), ["--", "FIRST ARG", "two"])
        self.assertRun(result, 0)
        shots = self.shots()
        # 1 the panel at start-up, 2 the first flip (the page that was
        # shown), 3 the greeting, then the display given back at shut-down.
        self.assertGreaterEqual(len(shots), 3)
        black = panel(self.font, [])
        self.assertEqual(shots[0].tobytes(), black.tobytes())
        self.assertEqual(shots[1].tobytes(), black.tobytes())
        want = panel(self.font, [GREETING, (16, 26, "FIRST ARG"), (16, 36, "two")])
        if shots[2].tobytes() != want.tobytes():
            self.fail("shot 3 is not the greeting: %s" % os.fsdecode(self.ws.shot_files()[2]))
        out = result.stdout
        self.assertTrue(out.startswith(b"wiz_init()... "), out)
        self.assertIn(b"\nhello: in %s\nhello: pressed 0x100000\nwiz_deinit()... OK\n" % self.ws.root, out)
        # No card was asked for and the program has no demo card: nothing made.
        self.assertEqual(result.stderr, b"")
        self.assertFalse(os.path.exists(self.cache()))

    def test_the_status_is_the_programs_own(self):
        result = self.headless(script("press b"))
        self.assertRun(result, 7)
        self.assertIn(b"\nhello: pressed 0x200000\n", result.stdout)

    def test_the_card_is_its_working_directory(self):
        result = self.headless(script("press a"), ["--card", self.ws.card])
        self.assertRun(result, 0)
        self.assertIn(b"\nhello: in %s\n" % self.ws.card, result.stdout)

    def test_when_the_script_runs_out_the_last_frame_is_saved(self):
        result = self.headless(script("wait 1"))
        self.assertRun(result, SCRIPT_OUT_STATUS)
        self.assertEqual(result.stderr.decode(),
                         "%s: the script ran out while the program still runs\n"
                         % os.path.basename(e2e_lib.OPTS.program))
        # The greeting, then the last shot: the same frame.
        shots = self.shots()
        self.assertEqual(len(shots), 4)
        want = panel(self.font, [GREETING]).tobytes()
        self.assertEqual([shots[2].tobytes(), shots[3].tobytes()], [want, want])
        self.assertNotIn(b"hello: pressed", result.stdout)

    def test_the_front_ends_refusals_statuses_and_texts(self):
        name = os.path.basename(e2e_lib.OPTS.program)
        no_display = {k: "" for k in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER")}
        cases = [
            (["--nope"], {}, 2, 'unknown option "--nope" (see --help)'),
            (["--headless"], {}, 2, "--headless needs --script (see --help)"),
            (["--card", self.ws.root + b"/none", "--headless", "--script", self.script_file("")], {}, 2,
             "the card %s/none is not a folder" % os.fsdecode(self.ws.root)),
            ([], no_display, 4, "cannot open a window: no display ($DISPLAY and $WAYLAND_DISPLAY are empty)"),
        ]
        for args, env, status, message in cases:
            with self.subTest(args=args):
                result = self.hello(args, env)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr.decode(), "%s: %s\n" % (name, message))
                self.assertEqual(result.stdout, b"")
        result = self.hello(["--help"])
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        self.assertTrue(text.startswith("usage: %s [--card DIR]" % name), text)
        words = " ".join(text.split())
        self.assertIn("Runs %s on a simulated handheld." % name, words)
        self.assertIn("(default: the folder the program is started in)", words)
        self.assertIn("(default: none; absolute paths are the desktop's own)", words)
        self.assertNotIn("demo card", words)
        version = self.hello(["--version"])
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout.decode(), r"^%s, on the korvalen-sim front end \S+\n$" % re.escape(name))
        self.assertFalse(os.path.exists(self.cache()))


if __name__ == "__main__":
    main()
