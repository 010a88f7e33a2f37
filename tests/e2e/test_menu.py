"""The way out to the system menu, and the simulator's own script contract."""
import os

from PIL import Image

from e2e_lib import E2ETest, MENU_STATUS, SCRIPT_OUT_STATUS, main, script

MESSAGE = "ERROR: NO AVAILABLE GAMES FOUND"


class MenuTest(E2ETest):

    def assertMenuStarted(self):
        rec = self.ws.record("gp2xmenu")
        self.assertIsNotNone(rec, "the system menu was not started")
        cwd, argv = rec
        self.assertEqual(cwd, os.path.realpath(os.path.join(self.ws.system, b"usr", b"gp2x")))
        self.assertEqual(argv, [b"gp2xmenu"])
        self.assertIsNone(self.ws.record("korvalen"))

    def test_empty_catalogue(self):
        # Names that look like games but do not match, and a missing exec/.
        self.ws.make_card(isos=["Game.BIN", "Game.bin.cfg", "Game.exe"])
        os.rmdir(self.ws.path("exec"))
        result = self.ws.run(script("shot message.png", "press y"))
        self.assertRun(result, MENU_STATUS)
        self.assertMenuStarted()
        # The shot at the press wait: the message over the title picture.
        s = self.screen(self.ws.shot("message.png"), "title")
        self.assertText(s, 35, 110, MESSAGE)
        text_box = (35, 110, 35 + 8 * len(MESSAGE) + 1, 110 + 9)
        bad = s.picture_problems(outside=[text_box])
        self.assertFalse(bad, "%d pixels differ from the title picture, first %s" % (len(bad), bad[:5]))
        # It was a flipped frame of its own.
        self.assertIn(Image.open(self.ws.shot("message.png")).convert("RGB").tobytes(),
                      [Image.open(f).convert("RGB").tobytes() for f in self.ws.shot_files()])
        self.assertEqual(os.listdir(self.ws.path("conf")), [])

    def test_no_folders_at_all(self):
        self.ws.make_card(conf=False, save=False)
        os.rmdir(self.ws.path("isos"))
        os.rmdir(self.ws.path("exec"))
        result = self.ws.run(script("shot message.png", "press a"))
        self.assertRun(result, MENU_STATUS)
        self.assertMenuStarted()
        self.assertText(self.screen(self.ws.shot("message.png"), "title"), 35, 110, MESSAGE)

    def test_l_and_r_leave_for_the_menu(self):
        self.ws.make_card(isos=["Game.bin"])
        result = self.ws.run(script("press down", "press l+r"))
        self.assertRun(result, MENU_STATUS)
        self.assertMenuStarted()
        self.assertEqual(os.listdir(self.ws.path("conf")), [])

    def test_menu_that_cannot_start(self):
        self.ws.make_card(isos=["Game.bin"])
        os.remove(os.path.join(self.ws.system, b"usr", b"gp2x", b"gp2xmenu"))
        result = self.ws.run(script("press l+r"))
        self.assertRun(result, 1)
        lines = [l for l in result.stderr.splitlines() if not l.startswith(b"korvalen-sim: ")]
        self.assertTrue(any(b"gp2xmenu" in l and b"No such file or directory" in l for l in lines),
                        result.stderr)

    def test_script_runs_out(self):
        self.ws.make_card(isos=["One.bin", "Two.bin"])
        entries = self.ws.catalogue()
        result = self.ws.run(script("# the launcher waits at the list afterwards", "",
                                    "press down", "shot mid.png"))
        self.assertRun(result, SCRIPT_OUT_STATUS)
        self.assertIsNone(self.ws.record("korvalen"))
        self.assertIsNone(self.ws.record("gp2xmenu"))
        self.assertTrue(result.stderr == b"" or all(
            line.startswith(b"korvalen-sim: ") for line in result.stderr.splitlines()),
            result.stderr)
        # The last shot is the list with the second entry chosen.
        last = self.screen(self.ws.last_shot())
        self.assertText(last, 38, 45, entries[0].decode())
        self.assertText(last, 38, 53, entries[1].decode())
        self.assertTrue(last.arrow_at(53))
        self.assertFalse(last.arrow_at(45))
        # Nothing happened after the last press: the same frame.
        self.assertEqual(Image.open(self.ws.shot("mid.png")).convert("RGB").tobytes(),
                         Image.open(self.ws.last_shot()).convert("RGB").tobytes())

    def test_script_runs_out_at_once(self):
        self.ws.make_card(isos=["One.bin"])
        result = self.ws.run(script("# nothing to press"))
        self.assertRun(result, SCRIPT_OUT_STATUS)
        self.assertTrue(self.screen(self.ws.last_shot()).arrow_at(45))

    def test_bad_script_is_refused(self):
        self.ws.make_card(isos=["One.bin"])
        result = self.ws.run(script("press nosuchbutton"))
        self.assertGreater(result.returncode, 0)
        self.assertNotEqual(result.returncode, SCRIPT_OUT_STATUS)
        self.assertIn(b"korvalen-sim: ", result.stderr)


if __name__ == "__main__":
    main()
