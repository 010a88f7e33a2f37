"""The way out to the system menu, and the simulator's own script contract."""
import os
import statistics

from PIL import Image

from e2e_lib import E2ETest, MENU_STATUS, SCRIPT_OUT_STATUS, glyph_bits, main, script

MESSAGE = "ERROR: NO AVAILABLE GAMES FOUND"
MESSAGE_X, MESSAGE_Y = 35, 110


def relative_luminance(rgb):
    """The luminance of an sRGB colour, 0 (black) to 1 (white), as contrast
    ratios for legible text are defined on it."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast_ratio(a, b):
    la, lb = sorted((relative_luminance(a), relative_luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def luma(rgb):
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]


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

    def test_empty_card_message_reads_clearly(self):
        self.ws.make_card()
        result = self.ws.run(script("shot message.png", "press a"))
        self.assertRun(result, MENU_STATUS)
        s = self.screen(self.ws.shot("message.png"), "title")
        glyphs = set()
        for i, c in enumerate(MESSAGE):
            glyphs |= {(MESSAGE_X + 8 * i + k, MESSAGE_Y + r) for k, r in glyph_bits(self.font, ord(c))}
        shadow = {(x + 1, y + 1) for x, y in glyphs} - glyphs
        # Every cell, its shadow column and row included: the white text
        # against each pixel around it, shadow or picture. 7:1 is the ratio
        # asked of small text for enhanced legibility.
        weak = []
        for i, c in enumerate(MESSAGE):
            x0 = MESSAGE_X + 8 * i
            x1 = x0 + (9 if i == len(MESSAGE) - 1 else 8)
            cell = [(x, y) for y in range(MESSAGE_Y, MESSAGE_Y + 9) for x in range(x0, x1)]
            text = [s.px[p] for p in cell if p in glyphs] or [s.white]
            around = [s.px[p] for p in cell if p not in glyphs]
            worst = min(contrast_ratio(t, a) for t in set(text) for a in set(around))
            if worst < 7:
                weak.append("%r at x %d: %.1f:1" % (c, x0, worst))
        if weak:
            self.fail("cells whose text does not stand out: " + ", ".join(weak))
        # And the picture under the band is calm: no edges or highlights for
        # the glyphs to get lost in.
        band = [luma(s.px[x, y]) for y in range(MESSAGE_Y, MESSAGE_Y + 9)
                for x in range(MESSAGE_X, MESSAGE_X + 8 * len(MESSAGE) + 1)
                if (x, y) not in glyphs and (x, y) not in shadow]
        self.assertLess(statistics.pstdev(band), 4.0, "the picture under the message is busy")
        self.assertLess(max(band), 60, "the picture under the message is not dark")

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
