"""A window that cannot be opened on the display named: the simulator says
which display it tried and why, ends with status 4 before the program
starts, and leaves the card as it was."""
import os
import subprocess

import e2e_lib
from e2e_lib import E2ETest, main

NO_WINDOW = 4


class NoWindowTest(E2ETest):

    def test_a_display_nobody_serves_is_named(self):
        self.ws.make_card(isos=["Game.bin"])
        before = e2e_lib.snapshot(self.ws.card)
        # No X server listens on display 65000 (no /tmp/.X11-unix/X65000).
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env.update(DISPLAY=":65000", E2E_RECORD_DIR=os.fsdecode(self.ws.records))
        result = subprocess.run([e2e_lib.OPTS.sim, "--card", self.ws.card, "--system", self.ws.system],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, env=env,
                                cwd=self.ws.root)
        self.assertEqual(result.returncode, NO_WINDOW, result.stderr)
        self.assertRegex(result.stderr.decode(), r"^korvalen-sim: cannot open a window on display :65000: \S.*\n$")
        self.assertEqual(result.stdout, b"")
        self.assertEqual(e2e_lib.snapshot(self.ws.card), before)


if __name__ == "__main__":
    main()
