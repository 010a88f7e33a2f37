"""What a run writes, wherever its program goes: files and folders named
relative to where the simulator was started stay there, though the program
runs in the card and the launcher changes to the system's folder before it
starts the menu; and an output that cannot be made or written in full says
why and makes the run's status 1, however the run ends (the script running
out, the program's own exit, an exec), and the exec is then not made."""
import fcntl
import os
import subprocess

from PIL import Image

import e2e_lib
from e2e_lib import E2ETest, MENU_STATUS, main, script

FAILED = 1


def sealed_file():
    """A file that opens for writing but cannot be cut (a memory file sealed
    against shrinking): the checks before the run pass, and every open that
    truncates, as each output's does, fails with EPERM."""
    fd = os.memfd_create("korvalen-sealed", os.MFD_ALLOW_SEALING)
    os.write(fd, b"sealed")
    fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK)
    return fd


class OutputsTest(E2ETest):

    def setUp(self):
        super().setUp()
        self.ws.make_card(isos=["Game.bin"])
        self.dir = os.fsdecode(self.ws.root)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def sim(self, args, program=None, pass_fds=()):
        """A headless run in the workspace's folder, card and system named
        relatively."""
        cmd = [program or e2e_lib.OPTS.sim, "--headless", "--fast", "--card", "sd/card", "--system", "system"]
        env = dict(os.environ, E2E_RECORD_DIR=os.fsdecode(self.ws.records))
        return subprocess.run(cmd + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, env=env,
                              cwd=self.dir, pass_fds=pass_fds)

    def own_lines(self, result):
        """The simulator's own messages but the card's and the volume's."""
        return [line for line in result.stderr.decode(errors="replace").splitlines()
                if not line.split(": ")[1].startswith(("card:", "volume"))]

    def test_relative_names_are_taken_from_where_the_simulator_started(self):
        self.write("menu.script", script("shot first.png", "press l+r"))
        card_before = e2e_lib.snapshot(self.ws.card)
        result = self.sim(["--script", "menu.script", "--shots", "taken", "--wav", "run.wav",
                           "--record", "run.gif", "--bus-log", "bus.log"])
        self.assertRun(result, MENU_STATUS)
        # The menu ran in the system's folder, the launcher in the card.
        cwd, argv = self.ws.record("gp2xmenu")
        self.assertEqual(cwd, os.path.realpath(os.path.join(self.ws.system, b"usr", b"gp2x")))
        self.assertEqual(argv, [b"gp2xmenu"])
        # Every output is where the simulator was started, and nothing else is.
        with open(os.path.join(self.dir, "run.wav"), "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")
        with Image.open(os.path.join(self.dir, "run.gif")) as gif:
            self.assertGreaterEqual(gif.n_frames, 2)
        with Image.open(os.path.join(self.dir, "first.png")) as shot:
            self.assertEqual(shot.size, (e2e_lib.WIDTH, e2e_lib.HEIGHT))
        self.assertTrue(os.path.exists(os.path.join(self.dir, "taken", "0001.png")))
        self.assertEqual(e2e_lib.snapshot(self.ws.card), card_before)
        self.assertEqual(sorted(os.listdir(os.path.join(self.ws.system, b"usr", b"gp2x"))), [b"gp2xmenu"])
        # The bus log names the card's files from the card, and the menu's
        # folder as the launcher asked for it.
        with open(os.path.join(self.dir, "bus.log")) as f:
            lines = f.read().splitlines()
        self.assertIn('opendir "isos"', lines)
        chdir = lines.index('chdir "/usr/gp2x"')
        self.assertEqual(lines[chdir + 1], 'execve "gp2xmenu" "gp2xmenu"')
        self.assertTrue(lines[-1].startswith("final "), lines[-1])

    def test_an_output_that_cannot_be_written_in_full_says_why_however_the_run_ends(self):
        self.write("down.script", script("press down"))
        self.write("menu.script", script("press l+r"))
        self.write("a.script", script("press a"))
        ends = [
            ("the script runs out", None, "down.script"),
            ("the launcher starts the menu", None, "menu.script"),
            ("the program exits", e2e_lib.OPTS.program, "a.script"),
        ]
        name = {None: "korvalen-sim", e2e_lib.OPTS.program: "e2e_hello"}
        outputs = [
            ("--wav", "cannot save the sound to /dev/full: No space left on device"),
            ("--bus-log", "cannot write the bus log /dev/full in full: No space left on device"),
        ]
        for end, program, steps in ends:
            for option, message in outputs:
                with self.subTest(end=end, output=option):
                    result = self.sim(["--script", steps, option, "/dev/full"], program=program)
                    self.assertEqual(result.returncode, FAILED, result.stderr)
                    self.assertIn("%s: %s" % (name[program], message), self.own_lines(result))
                    self.assertNotIn(b"guest error", result.stderr)
        # A recording fails at the frame whose bytes no longer fit, or, for
        # a short run, when it is finished.
        mid_run = "cannot record to /dev/full: cannot write the GIF: Write failed (disk full?): No space left on device"
        at_end = ("cannot save the recording /dev/full: cannot finish the GIF: Failed to close given file: "
                  "No space left on device")
        for (end, program, steps), message in zip(ends, (mid_run, mid_run, at_end)):
            with self.subTest(end=end, output="--record"):
                result = self.sim(["--script", steps, "--record", "/dev/full"], program=program)
                self.assertEqual(result.returncode, FAILED, result.stderr)
                self.assertIn("%s: %s" % (name[program], message), self.own_lines(result))
        # The menu was never started: the run ended instead of the exec.
        self.assertIsNone(self.ws.record("gp2xmenu"))

    def test_an_output_that_cannot_be_made_says_why(self):
        fd = sealed_file()
        try:
            path = "/proc/self/fd/%d" % fd
            self.write("down.script", script("press down"))
            self.write("shot.script", script("press down", "shot " + path, "press up"))
            cases = [
                (["--script", "down.script", "--record", path],
                 "cannot record to %s: cannot create the file: Operation not permitted" % path),
                (["--script", "down.script", "--bus-log", path],
                 "cannot write the bus log %s: Operation not permitted" % path),
                (["--script", "down.script", "--wav", path],
                 "cannot save the sound to %s: Operation not permitted" % path),
                (["--script", "shot.script"], "cannot save %s: Operation not permitted" % path),
            ]
            for args, message in cases:
                with self.subTest(args=args[2:]):
                    result = self.sim(args, pass_fds=(fd,))
                    self.assertEqual(result.returncode, FAILED, result.stderr)
                    self.assertIn("korvalen-sim: " + message, self.own_lines(result))
                    self.assertEqual(os.pread(fd, 16, 0), b"sealed")
        finally:
            os.close(fd)


if __name__ == "__main__":
    main()
