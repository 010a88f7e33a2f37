"""A hostile card: hundreds of names, names at the length limits, bytes outside
ASCII, '%' and line feeds in names, a folder named like a disc image, a
configuration file of garbage and one that is a folder, and no conf/ at all.
The launcher must not crash, must write nothing but conf/ files, and must
pass the names to the emulator byte for byte."""
import os
import random

from e2e_lib import (E2ETest, EMULATOR_STATUS, MENU_STATUS, echo_line, echo_line_in,
                     expected_argv,
                     expected_config, main, presses, read_file, script, snapshot)

LONG = {n: (b"%03d" % n) + b"L" * (n - 7) + b".iso" for n in range(240, 256)}
ODD = [b"caf\xe9-\x80\xff.bin", b"100%d%s%n%%.iso", b"line\nfeed.img"]
GARBAGE_GAME = b"Garbage.bin"
DIRCONF_GAME = b"DirConf.bin"
FOLDER_IMAGE = b"folder.iso"


def navigate(entries, entry):
    i = entries.index(entry)
    return presses("down", i) if i <= len(entries) // 2 else presses("up", len(entries) - i)


def changes(before, after):
    return {k for k in set(before) | set(after) if before.get(k) != after.get(k)}


class HostileCardTest(E2ETest):

    def setUp(self):
        super().setUp()
        ws = self.ws
        ws.make_card(isos=list(LONG.values()) + ODD + [GARBAGE_GAME, DIRCONF_GAME],
                     execs=["e%03d.exe" % i for i in range(300)],
                     dirs=[b"isos/" + FOLDER_IMAGE, b"conf/" + DIRCONF_GAME + b".cfg"])
        with open(ws.path(b"isos/" + FOLDER_IMAGE + b"/inside.txt"), "wb") as f:
            f.write(b"not a disc")
        with open(ws.path(b"conf/" + DIRCONF_GAME + b".cfg/keep.txt"), "wb") as f:
            f.write(b"keep me")
        garbage = bytes([0xFF, 0xFE]) + random.Random(5).randbytes(200)
        with open(ws.path(b"conf/" + GARBAGE_GAME + b".cfg"), "wb") as f:
            f.write(garbage)
        self.entries = ws.catalogue()

    def snap(self):
        return snapshot(self.ws.card_parent), snapshot(self.ws.system)

    def launch(self, entry):
        """Choose `entry`, confirm at once; returns the files that changed."""
        before = self.snap()
        result = self.ws.run(script(*(navigate(self.entries, entry) + ["press a", "press b"])))
        after = self.snap()
        self.assertRun(result, EMULATOR_STATUS)
        self.assertEqual(after[1], before[1], "the system folder changed")
        rec = self.ws.record("korvalen")
        self.assertIsNotNone(rec)
        want = expected_argv(entry)
        self.assertEqual(rec[1], want)
        self.assertEqual(echo_line_in(result.stdout), echo_line(want), result.stdout[-600:])
        os.remove(os.path.join(self.ws.records, b"korvalen.rec"))
        changed = changes(before[0], after[0])
        for path in changed:
            self.assertTrue(path.startswith(b"card/conf/"), "written outside conf/: %r" % path)
        return changed

    def test_listing(self):
        # Every match is listed, the 300 programs after the 13 discs.
        self.assertEqual(len(self.entries), 313)
        self.assertTrue(all(e.startswith(b"exec/") for e in self.entries[13:]))
        isos = [e for e in self.entries if e.startswith(b"isos/")]
        # Names up to 246 characters fit "conf/NAME.cfg" in 256 bytes; longer ones are skipped.
        self.assertEqual(sorted(isos), sorted([b"isos/" + LONG[n] for n in range(240, 247)]
                                              + [b"isos/" + n for n in ODD]
                                              + [b"isos/" + GARBAGE_GAME, b"isos/" + DIRCONF_GAME,
                                                 b"isos/" + FOLDER_IMAGE]))
        before = self.snap()
        result = self.ws.run(script("shot first.png", "press up", "shot last.png", "press l+r"))
        self.assertRun(result, MENU_STATUS)
        self.assertEqual(self.snap(), before)
        first = self.screen(self.ws.shot("first.png"))
        for row, entry in enumerate(self.entries[:21]):
            self.assertText(first, 38, 45 + 8 * row, entry[:32])
        # Up from the first entry: the last program, on the bottom row.
        last = self.screen(self.ws.shot("last.png"))
        for row, entry in enumerate(self.entries[-21:]):
            self.assertText(last, 38, 45 + 8 * row, entry[:32] + b" ")
        self.assertTrue(last.arrow_at(45 + 8 * 20))

    def test_odd_names_reach_the_emulator_exactly(self):
        for name in ODD + [LONG[246], FOLDER_IMAGE]:
            with self.subTest(name=name):
                entry = b"isos/" + name
                changed = self.launch(entry)
                cfg = b"card/conf/" + name + b".cfg"
                self.assertEqual(changed, {cfg})
                self.assertEqual(read_file(self.ws.path(cfg[5:])), expected_config())
        self.assertTrue(os.path.isfile(self.ws.path(b"isos/" + FOLDER_IMAGE + b"/inside.txt")))

    def test_last_listed_game(self):
        entry = self.entries[-1]
        self.assertTrue(entry.startswith(b"exec/"))
        self.assertEqual(self.launch(entry), {b"card/conf/" + entry[5:] + b".cfg"})

    def test_garbage_configuration(self):
        changed = self.launch(b"isos/" + GARBAGE_GAME)
        self.assertEqual(changed, {b"card/conf/" + GARBAGE_GAME + b".cfg"})
        self.assertEqual(read_file(self.ws.path(b"conf/" + GARBAGE_GAME + b".cfg")),
                         expected_config())

    def test_configuration_that_is_a_folder(self):
        # Saving fails; the launch goes on and nothing is destroyed or left behind.
        self.assertEqual(self.launch(b"isos/" + DIRCONF_GAME), set())
        self.assertEqual(read_file(self.ws.path(b"conf/" + DIRCONF_GAME + b".cfg/keep.txt")),
                         b"keep me")

    def test_missing_conf_folder(self):
        os.rename(self.ws.path(b"conf"), os.path.join(self.ws.root, b"conf-away"))
        self.assertEqual(self.launch(b"isos/" + ODD[1]), set())
        self.assertFalse(os.path.exists(self.ws.path(b"conf")))


if __name__ == "__main__":
    main()
