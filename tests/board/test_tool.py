"""korvalen-board as a tool: its sandbox, as root and as another user, and
its command line.

The sandbox: a handheld program (sandbox_probe.c) tries every way it knows to
reach the machine's own devices and says what it got; it must find only the
board's stand-ins. As another user the board makes a user namespace where
the kernel allows one; where it does not, the board must stop with its own
status and a message that names the cause.

Options (passed by ctest):
  --board PATH    korvalen-board (its bus tap beside it)
  --probe PATH    sandbox_probe built for the handheld
and the rest goes to unittest.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

OPTS = None
NO_SANDBOX = 6
USAGE = 2
# Runs a command in a mount namespace of its own, also where / is not a
# mount point (a chroot).
PRIVATE_MOUNTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "in_private_mounts.sh")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"]

# What the probe finds where nothing of the machine's devices can be reached.
CONTAINED = {
    "mem": "regular 4294967296",
    "dev": "dsp fb0 mem mixer null zero",
}
REFUSED = ("mknod", "mount", "proc-root")


def lines(output):
    found = {}
    for line in output.decode(errors="replace").splitlines():
        key, _, value = line.partition(": ")
        found[key] = value
    return found


class Sandbox(unittest.TestCase):
    def setUp(self):
        # A folder every user may enter, holding the board, its tap, the probe
        # and a card any user may write.
        self.work = tempfile.mkdtemp(prefix="korvalen-board-tool-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        os.chmod(self.work, 0o755)
        here = os.path.dirname(OPTS.board)
        for name in ("korvalen-board", "libkorvalen-board-tap.so"):
            shutil.copy(os.path.join(here, name), self.work)
        shutil.copy(OPTS.probe, os.path.join(self.work, "probe.gpe"))
        self.card = os.path.join(self.work, "card")
        os.mkdir(self.card)
        os.chmod(self.card, 0o777)
        self.script = os.path.join(self.work, "probe.script")
        with open(self.script, "w") as f:
            f.write("# the probe reads no buttons\n")

    def run_probe(self, prefix=()):
        command = list(prefix) + [os.path.join(self.work, "korvalen-board"), "--headless", "--script", self.script,
                                  "--card", self.card, "--timeout", "60", os.path.join(self.work, "probe.gpe")]
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)

    def check_contained(self, result):
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        found = lines(result.stdout)
        for key, want in CONTAINED.items():
            self.assertEqual(found.get(key), want, key)
        for key in REFUSED:
            self.assertIn(key, found, result.stdout)
            self.assertNotEqual(found[key], "ok", "the program could make or reach a device: " + key)

    def test_as_root(self):
        if os.geteuid() != 0:
            self.fail("the sandbox test runs as root (make test does)")
        self.check_contained(self.run_probe())

    def test_as_another_user(self):
        result = self.run_probe(NOBODY)
        # Whether this kernel lets that user make a user namespace, asked
        # without the board.
        allowed = subprocess.run(NOBODY + ["unshare", "--user", "--mount", "true"], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL).returncode == 0
        if allowed:
            self.check_contained(result)
        else:
            err = result.stderr.decode(errors="replace")
            self.assertEqual(result.returncode, NO_SANDBOX, err)
            self.assertIn("user namespace", err)


class BusLogOutput(unittest.TestCase):
    """A bus log that cannot be written in full fails the run with the reason,
    whether the tap's lines or the board's final registers are lost."""

    def test_unwritable_log(self):
        work = tempfile.mkdtemp(prefix="korvalen-board-log-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        script = os.path.join(work, "probe.script")
        with open(script, "w") as f:
            f.write("# the probe reads no buttons\n")
        card = os.path.join(work, "card")
        os.mkdir(card)
        full = os.path.join(work, "full")
        os.mkdir(full)
        board = [OPTS.board, "--headless", "--script", script, "--card", card, "--timeout", "60"]
        # A file system of one page that a byte already fills: the tap's first
        # flush fails. /dev/full: the board's own lines fail.
        filled = ("mount -t tmpfs -o size=4k tmpfs \"$1\" && printf x > \"$1/filler\" && shift && exec \"$@\"")
        cases = [
            ([PRIVATE_MOUNTS, "sh", "-c", filled, "sh", full] + board +
             ["--bus-log", os.path.join(full, "bus.log"), OPTS.probe],
             "cannot write the bus log %s in full: No space left on device" % os.path.join(full, "bus.log")),
            (board + ["--bus-log", "/dev/full", OPTS.probe],
             "cannot add the final registers to the bus log /dev/full: No space left on device"),
        ]
        for command, message in cases:
            with self.subTest(log=command[-2]):
                result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                err = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 1, err)
                self.assertIn("korvalen-board: " + message, err)


class CommandLine(unittest.TestCase):
    def run_board(self, *args, cwd=None):
        return subprocess.run([OPTS.board] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60, cwd=cwd)

    def test_refusals(self):
        work = tempfile.mkdtemp(prefix="korvalen-board-cli-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        script = os.path.join(work, "s.script")
        with open(script, "w") as f:
            f.write("press a\n")
        bad_script = os.path.join(work, "bad.script")
        with open(bad_script, "w") as f:
            f.write("press nosuchbutton\n")
        system = os.path.join(work, "system")
        os.makedirs(os.path.join(system, "no-such-folder-at-the-root"))
        cases = [
            ((), USAGE, "no program given"),
            (("--headless", OPTS.probe), USAGE, "--headless needs --script"),
            (("--gdb", "70000", OPTS.probe), USAGE, "--gdb needs a TCP port"),
            (("--headless", "--script", script, os.path.join(work, "missing.gpe")), USAGE, "cannot run"),
            (("--headless", "--script", script, sys.executable), USAGE, "not a program for the handheld"),
            (("--headless", "--script", script, script), USAGE, "no ELF header"),
            (("--headless", "--script", bad_script, OPTS.probe), USAGE, "bad.script:1"),
            (("--headless", "--script", script, "--card", os.path.join(work, "none"), OPTS.probe), USAGE,
             "is not a folder"),
            (("--headless", "--script", script, "--wav", os.path.join(work, "no", "such", "x.wav"), OPTS.probe), 1,
             "cannot write the sound file"),
            (("--headless", "--script", script, "--system", system, OPTS.probe), USAGE, "no folder /no-such"),
            ((OPTS.probe, "extra"), USAGE, "unexpected argument"),
        ]
        # The heap's size: a whole number of MiB from 1 to 4096, as korvalen-sim takes it.
        for value in ("0", "4097", "-1", "1.5", "8M", "99999999999"):
            cases.append((("--headless", "--script", script, "--memory", value, OPTS.probe), USAGE,
                          "--memory needs a whole number from 1 to 4096"))
        cases.append((("--headless", "--script", script, "--memory", "", OPTS.probe), USAGE, "--memory needs a value"))
        cases.append((("--headless", "--script", script, OPTS.probe, "--memory"), USAGE, "--memory needs a value"))
        for args, status, message in cases:
            with self.subTest(args=args):
                result = self.run_board(*args, cwd=work)
                err = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, status, err)
                self.assertIn(message, err)
                self.assertTrue(err.startswith("korvalen-board: "), err)

    def test_help_and_version(self):
        result = self.run_board("--help")
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        for option in ("--headless", "--script", "--shots", "--record", "--wav", "--card", "--power-on",
                       "--bus-log", "--timeout", "--gdb", "--profile", "--memory MIB"):
            self.assertIn(option, text)
        for status in ("123", "124", "125"):
            self.assertIn("\n  %s " % status, text)
        result = self.run_board("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^korvalen-board \d+\.\d+\.\d+")


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--board", required=True)
    parser.add_argument("--probe", required=True)
    OPTS, rest = parser.parse_known_args()
    OPTS.board = os.path.abspath(OPTS.board)
    OPTS.probe = os.path.abspath(OPTS.probe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
