"""The game list: which names are listed and in what order, the scrolling
window, the wrap at both ends, and the arrow."""
import os

from e2e_lib import E2ETest, MENU_STATUS, main, presses, script

ROWS = 21


def row_y(row):
    return 45 + 8 * row


class ListTest(E2ETest):

    def assertWindow(self, png, entries, first, selected):
        """The screen shows entries[first:first+21] and the arrow on `selected`."""
        s = self.screen(png)
        shown = entries[first:first + ROWS]
        for row in range(ROWS):
            text = shown[row].decode() if row < len(shown) else ""
            # One blank cell after the text (if the row has room) shows nothing else was drawn.
            self.assertText(s, 38, row_y(row), text[:32] + (" " if len(text) < 32 else ""))
        arrows = [row for row in range(ROWS) if s.arrow_at(row_y(row))]
        self.assertEqual(arrows, [selected - first], "arrow rows in %s" % os.fsdecode(png))

    def test_scrolling_window_and_wrap(self):
        self.ws.make_card(isos=["game%02d.iso" % i for i in range(30)])
        entries = self.ws.catalogue()
        self.assertEqual(len(entries), 30)
        steps = (["shot s0.png", "press up", "shot s29.png"] + presses("up", 4)
                 + ["shot s25.png", "press r", "shot r0.png"] + presses("down", 10)
                 + ["shot s10.png", "press down", "shot s11.png", "press l", "shot l29.png",
                    "press down", "shot d0.png",
                    "press l+r"])
        result = self.ws.run(script(*steps))
        self.assertRun(result, MENU_STATUS)
        self.assertWindow(self.ws.shot("s0.png"), entries, 0, 0)
        # Up from the first entry: the last, with the window 9..29.
        self.assertWindow(self.ws.shot("s29.png"), entries, 9, 29)
        self.assertWindow(self.ws.shot("s25.png"), entries, 9, 25)
        # R on 25 goes to the first entry, not to 16.
        self.assertWindow(self.ws.shot("r0.png"), entries, 0, 0)
        # Selection 10: no scrolling yet, arrow on the 11th row; 11 scrolls by one.
        self.assertWindow(self.ws.shot("s10.png"), entries, 0, 10)
        self.assertWindow(self.ws.shot("s11.png"), entries, 1, 11)
        # L from 11 goes below 0: the last entry.
        self.assertWindow(self.ws.shot("l29.png"), entries, 9, 29)
        # Down from the last: the first.
        self.assertWindow(self.ws.shot("d0.png"), entries, 0, 0)

    def test_catalogue_filters_and_order(self):
        isos = ["Game.bin", "Game.BIN", "Game.bin.cfg", "Game.iso.txt", "Game.exe", "b.img",
                "c.mdf", "x.cue"]
        execs = ["Demo.exe", "Demo.exe.cfg", "Game.iso", "Tool.EXE"]
        self.ws.make_card(isos=isos, execs=execs)
        entries = self.ws.catalogue()
        listed = sorted(entries)
        self.assertEqual(listed, sorted([b"isos/Game.bin", b"isos/Game.iso.txt", b"isos/b.img",
                                         b"isos/c.mdf", b"exec/Demo.exe", b"exec/Demo.exe.cfg"]))
        result = self.ws.run(script("shot list.png", "press l+r"))
        self.assertRun(result, MENU_STATUS)
        # Every isos/ entry before every exec/ one, each folder in listing order.
        self.assertWindow(self.ws.shot("list.png"), entries, 0, 0)

    def test_long_entry_is_cut_to_32(self):
        name = "A-very-long-game-name-that-goes-on-and-on.iso"
        self.ws.make_card(isos=[name])
        result = self.ws.run(script("shot list.png", "press l+r"))
        self.assertRun(result, MENU_STATUS)
        s = self.screen(self.ws.shot("list.png"))
        self.assertText(s, 38, row_y(0), ("isos/" + name)[:32])
        self.assertText(s, 38 + 8 * 32, row_y(0), " ", shadow=False)

    def test_one_entry_stays_put(self):
        self.ws.make_card(isos=["Only.bin"])
        entries = self.ws.catalogue()
        steps = []
        for i, button in enumerate(["up", "down", "l", "r", "left", "x"]):
            steps += ["press " + button, "shot p%d.png" % i]
        result = self.ws.run(script(*(steps + ["press l+r+a"])))
        # L+R leaves for the menu whatever else is held with them.
        self.assertRun(result, MENU_STATUS)
        for i in range(6):
            self.assertWindow(self.ws.shot("p%d.png" % i), entries, 0, 0)
        self.assertFalse(os.listdir(self.ws.path("conf")))


if __name__ == "__main__":
    main()
