"""Shots and screenshots of a run in a window: without --shots, F12 and P
each save the frame shown into the folder the simulator was started in,
numbered on past the screenshots already there, which are left as they
are; with --shots, a window run saves the same shots after every flip as a
headless run of the same steps."""
import io
import os
import subprocess
import time

from PIL import Image

import e2e_lib
import test_window
from e2e_lib import E2ETest, main, script
from test_window import XServer


class WindowScreenshotTest(E2ETest):
    # The window tests' way of running and watching the window, without
    # their own tests.
    headless_shot = test_window.WindowTest.headless_shot
    window_command = test_window.WindowTest.window_command
    watch = test_window.WindowTest.watch

    def test_screenshots_go_to_the_start_folder_numbered_past_those_there(self):
        want = self.headless_shot(script("shot state.png"))
        root = self.ws.root
        old = os.path.join(root, b"korvalen-sim-0001.png")
        with open(old, "wb") as f:
            f.write(b"an older screenshot")
        second, third = (os.path.join(root, b"korvalen-sim-%04d.png" % n) for n in (2, 3))

        def take(x, window, key, path):
            x.tap(window, key)
            deadline = time.time() + 10
            while not os.path.exists(path) and time.time() < deadline:
                time.sleep(0.1)

        x = XServer()
        try:
            err, _ = self.watch(x, self.window_command(script("# the keyboard from the start"), ["--scale", "1"],
                                                       fast=False), [
                ((320, 240), want, lambda x, window: (take(x, window, "p", second),
                                                      take(x, window, "F12", third))),
            ])
        finally:
            x.stop()
        # The script is empty: the keyboard has the buttons from the first read.
        self.assertIn(b"korvalen-sim: the script ran out; the keyboard takes over\n", err)
        for path in (second, third):
            self.assertIn(b"korvalen-sim: screenshot saved: %s\n" % path, err)
            self.assertEqual(Image.open(path).convert("RGB").tobytes(), want.tobytes())
        with open(old, "rb") as f:
            self.assertEqual(f.read(), b"an older screenshot")
        self.assertFalse(os.path.exists(os.path.join(self.ws.card, b"korvalen-sim-0002.png")))


    def test_a_window_run_saves_the_shots_a_headless_run_saves(self):
        # The same steps in both, ending in the menu's exec: a shot after
        # every flip, and only then, whichever front end shows the frames.
        self.ws.make_card(isos=["One.bin", "Two.bin"])
        steps = script("press down", "press up", "press l+r")
        headless = self.ws.run(steps)
        self.assertEqual(headless.returncode, e2e_lib.MENU_STATUS, headless.stderr)
        want = [e2e_lib.read_file(f) for f in self.ws.shot_files()]
        self.assertGreaterEqual(len(want), 5)
        shots = os.path.join(self.ws.root, b"window-shots")
        x = XServer()
        try:
            result = subprocess.run(self.window_command(steps, ["--scale", "1", "--shots", shots]),
                                    env=dict(x.env(), E2E_RECORD_DIR=os.fsdecode(self.ws.records)),
                                    cwd=self.ws.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        finally:
            x.stop()
        self.assertEqual(result.returncode, e2e_lib.MENU_STATUS, result.stderr)
        names = sorted(os.listdir(shots))
        self.assertEqual(names, [b"%04d.png" % n for n in range(1, len(want) + 1)])
        got = [e2e_lib.read_file(os.path.join(shots, n)) for n in names]
        self.assertEqual([Image.open(io.BytesIO(g)).convert("RGB").tobytes() for g in got],
                         [Image.open(io.BytesIO(w)).convert("RGB").tobytes() for w in want])


if __name__ == "__main__":
    main()
