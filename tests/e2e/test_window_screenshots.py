"""The window's screenshots without --shots: F12 and P each save the frame
shown into the folder the simulator was started in, numbered on past the
screenshots already there, which are left as they are."""
import os
import time

from PIL import Image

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


if __name__ == "__main__":
    main()
