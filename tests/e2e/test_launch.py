"""A game chosen, its options set and the emulator started: what the stand-in
emulator receives, the configuration file, the echoed command line, and the
text of both screens."""
import os

from e2e_lib import (E2ETest, EMULATOR_STATUS, Workspace, echo_line, echo_line_in,
                     expected_argv, expected_config, main, presses, read_file, script)

DEFAULT_ROWS = [
    "WIZ Clock     700 MHz",
    "RAM Tweaks    ON",
    "Frame-Limit   OFF",
    "Frame-Skip    2 (Video)",
    "Interlace     OFF",
    "Sound         ON (XA)",
    "CPU Clock     100%",
    "CPU Bias      4",
    "CPU Core      HLE",
    "CPU Type      Auto",
    "Auto-Save     OFF",
    "No Game Fixes",
]

HELP = "Press B to confirm, X to return"


def row_y(row):
    return 68 + 10 * row


class LaunchTest(E2ETest):

    def launch(self, steps):
        result = self.ws.run(script(*steps))
        self.assertRun(result, EMULATOR_STATUS)
        rec = self.ws.record("korvalen")
        self.assertIsNotNone(rec, "the emulator was not started")
        cwd, argv = rec
        self.assertEqual(cwd, os.path.realpath(self.ws.card))
        return result, argv

    def assertEchoed(self, out, argv):
        """The command line is a line of its own, after the device layer's
        start-up report and before its shut-down report."""
        self.assertEqual(echo_line_in(out), echo_line(argv), out)

    def config(self, name):
        return read_file(self.ws.path(b"conf/" + name + b".cfg"))

    def assertOptionsScreen(self, png, title, rows, cursor):
        s = self.screen(png)
        self.assertText(s, 41, 48, title + " ")
        for row, text in enumerate(rows):
            self.assertText(s, 41, row_y(row), text + " ")
        self.assertText(s, 41, 198, HELP + " ")
        for row in range(12):
            if row == cursor:
                self.assertText(s, 25, row_y(row), " >")
            else:
                self.assertText(s, 33, row_y(row), " ")

    def test_defaults(self):
        self.ws.make_card(isos=["Game.bin"])
        result, argv = self.launch(["press left", "shot list.png", "press a",
                                    "shot options.png", "press b"])
        want = [b"korvalen", b"-clock", b"700", b"-ramtweaks", b"-skip", b"2", b"-xa",
                b"-adjust", b"1.000000", b"-bias", b"4", b"-frontend", b"korvalen.gpe",
                b"-iso", b"isos/Game.bin", b"-savestate", b"save/Game.bin.sav"]
        self.assertEqual(argv, want)
        self.assertEqual(expected_argv(b"isos/Game.bin"), want)
        self.assertEqual(self.config(b"Game.bin"), b"700,1,0,2,0,2,100,4,0,0,0,0,0,0")

        self.assertEchoed(result.stdout, want)

        s = self.screen(self.ws.shot("list.png"))
        self.assertText(s, 38, 45, "isos/Game.bin ")
        self.assertTrue(s.arrow_at(45), "no arrow on row 0 of the list")
        self.assertText(s, 38, 53, " " * 20)
        self.assertOptionsScreen(self.ws.shot("options.png"), "isos/Game.bin", DEFAULT_ROWS, 0)

    def test_changed_options(self):
        self.ws.make_card(isos=["Game.bin"])
        steps = (["press a"] + presses("down", 5) + ["press l", "shot sound.png",
                 "press down", "press l"] + presses("up", 6)
                 + ["press r", "press up", "press r", "shot changed.png", "press up",
                    # R with the confirm: the launch takes the changed value.
                    "press b+r"])
        _, argv = self.launch(steps)
        want = expected_argv(b"isos/Game.bin", clock=750, sound=1, percent=90, fix=1, autosave=1)
        self.assertEqual(argv, want)
        self.assertNotIn(b"-xa", argv)
        self.assertEqual(argv[argv.index(b"-adjust") + 1], b"0.900000")
        self.assertEqual(self.config(b"Game.bin"), b"750,1,0,2,0,1,90,4,0,0,0,1,0,1")

        rows = list(DEFAULT_ROWS)
        rows[5] = "Sound         ON (basic)"
        self.assertOptionsScreen(self.ws.shot("sound.png"), "isos/Game.bin", rows, 5)
        rows[0] = "WIZ Clock     750 MHz"
        rows[6] = "CPU Clock     90%"
        rows[11] = "Sio Irq Always Enabled"
        self.assertOptionsScreen(self.ws.shot("changed.png"), "isos/Game.bin", rows, 11)

    def test_loaded_configuration(self):
        self.ws.make_card(isos=["Game.bin"])
        with open(self.ws.path(b"conf/Game.bin.cfg"), "wb") as f:
            f.write(b"800,0,1,9,2,4,150,16,1,2,1,3,1,0")
        _, argv = self.launch(["press a", "shot options.png", "press select"])
        self.assertEqual(argv, expected_argv(
            b"isos/Game.bin", clock=800, ramtweaks=0, framelimit=1, skip=9, interlace=2,
            sound=4, percent=150, bias=16, interpreter=1, cpu_type=2, core=1, fix=3, alt_fps=1))
        self.assertEqual(argv[argv.index(b"-adjust") + 1], b"1.500000")
        self.assertEqual(self.config(b"Game.bin"), b"800,0,1,9,2,4,150,16,1,2,1,3,1,0")
        rows = [
            "WIZ Clock     800 MHz",
            "RAM Tweaks    OFF",
            "Frame-Limit   ON",
            "Frame-Skip    9 (Game)",
            "Interlace     Progressive",
            "Sound         ON (XA+CD-Audio)",
            "CPU Clock     150%",
            "CPU Bias      16",
            "CPU Core      BIOS (Interpreter)",
            "CPU Type      NTSC",
            "Auto-Save     OFF",
        ]
        self.assertOptionsScreen(self.ws.shot("options.png"), "isos/Game.bin", rows, 0)
        # The fix text has 37 characters; 32 are drawn, and nothing after them.
        s = self.screen(self.ws.shot("options.png"))
        self.assertText(s, 41, row_y(11), "Parasite Eve 2, Vandal Hearts 1/")
        self.assertText(s, 41 + 8 * 32, row_y(11), " ", shadow=False)

    def test_back_writes_nothing_and_values_stay(self):
        self.ws.make_card(isos=["Game.bin", "Other.bin"])
        order = self.ws.catalogue()
        first, second = order[0][5:], order[1][5:]
        _, argv = self.launch(["press a", "press r", "press x", "press down", "press a",
                               "shot options.png", "press b"])
        self.assertFalse(os.path.exists(self.ws.path(b"conf/" + first + b".cfg")))
        self.assertEqual(argv, expected_argv(b"isos/" + second, clock=750))
        self.assertEqual(self.config(second), expected_config(clock=750))
        rows = list(DEFAULT_ROWS)
        rows[0] = "WIZ Clock     750 MHz"
        self.assertOptionsScreen(self.ws.shot("options.png"), "isos/" + second.decode(), rows, 0)

    def test_exec_game(self):
        self.ws.make_card(execs=["Demo.exe"])
        result, argv = self.launch(["press a", "press b"])
        self.assertEqual(argv, expected_argv(b"exec/Demo.exe"))
        self.assertEqual(argv[-4:], [b"-file", b"exec/Demo.exe", b"-savestate", b"save/Demo.exe.sav"])
        self.assertEqual(self.config(b"Demo.exe"), expected_config())
        self.assertEchoed(result.stdout, argv)

    def test_emulator_that_cannot_start(self):
        # A failure is no success: a message naming the program and why, status 1.
        for case, prepare, reason in (
                ("missing", lambda p: os.remove(p), b"No such file or directory"),
                ("not executable", lambda p: os.chmod(p, 0o644), b"Permission denied")):
            with self.subTest(case=case):
                self.ws.cleanup()
                self.ws = Workspace()
                self.ws.make_card(isos=["Game.bin"])
                prepare(self.ws.path("korvalen"))
                result = self.ws.run(script("press a", "press b"))
                self.assertRun(result, 1)
                self.assertIsNone(self.ws.record("korvalen"))
                lines = [l for l in result.stderr.splitlines() if not l.startswith(b"korvalen-sim: ")]
                self.assertTrue(any(b"korvalen" in l and reason in l for l in lines), result.stderr)
                # The command line went out before the attempt, and the options were saved.
                self.assertEqual(echo_line_in(result.stdout), echo_line(expected_argv(b"isos/Game.bin")))
                self.assertEqual(self.config(b"Game.bin"), expected_config())


if __name__ == "__main__":
    main()
