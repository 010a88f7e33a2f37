"""The simulator's own inputs and outputs held as strictly as its scripts:
power-on files refused as scripts are (a FIFO, /dev/zero, a folder,
/dev/null, a NUL byte), shot files checked before the run, outputs that
cannot be written in full ending the run with status 1 and a message, and
the run ending with a status of its own, after saving what it records, on
SIGTERM, SIGINT or when its display goes away."""
import os
import shutil
import signal
import subprocess

from PIL import Image

import e2e_lib
from e2e_lib import E2ETest, main, script
from test_window import XServer

USAGE, FAILED, DISPLAY_GONE = 2, 1, 5
HERE = os.path.dirname(os.path.abspath(__file__))
IN_PRIVATE_MOUNTS = os.path.join(HERE, "..", "support", "in_private_mounts.sh")


def has_bytes(path):
    try:
        return os.path.getsize(path) > 0
    except OSError:
        return False


def wait_for(predicate, proc):
    """Waits until predicate() holds or the process ends; no clock involved."""
    while not predicate():
        if proc.poll() is not None:
            return False
        os.sched_yield()
    return True


class StrictInputOutputTest(E2ETest):

    def setUp(self):
        super().setUp()
        self.ws.make_card(isos=["Game.bin"])
        self.dir = os.fsdecode(self.ws.root)
        self.fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(self.fifo)
        self.ok_script = self.write("ok.script", b"press down\n")

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def sim(self, args, timeout=30):
        cmd = [e2e_lib.OPTS.sim, "--strict", "--card", os.fsdecode(self.ws.card), "--system", os.fsdecode(self.ws.system)]
        env = dict(os.environ, E2E_RECORD_DIR=os.fsdecode(self.ws.records))
        return subprocess.run(cmd + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                              env=env, cwd=self.dir)

    def assertRefused(self, result, status, message):
        self.assertEqual(result.returncode, status, result.stderr)
        # The one message, at once: the program never started.
        self.assertEqual(result.stderr.decode(errors="replace"), "korvalen-sim: %s\n" % message)
        self.assertEqual(result.stdout, b"")

    def test_power_on_files_are_refused_as_scripts_are(self):
        nul = self.write("nul.power", b"# fine\n0x4070\x00 32 0x00000001\n")
        cases = [
            (self.fifo, "it is not a regular file"),
            ("/dev/zero", "it is not a regular file"),
            (self.dir, "it is a folder"),
            ("/dev/null", "it is not a regular file"),
            (nul, "2: a NUL byte at column 7 (the file must be text)"),
        ]
        headless = ["--headless", "--fast", "--script", self.ok_script]
        for path, why in cases:
            with self.subTest(power_on=path):
                self.assertRefused(self.sim(headless + ["--power-on", path]), USAGE,
                                   "cannot use the power-on values %s: %s" % (path, why))
            with self.subTest(script=path):
                if path == nul:
                    continue
                self.assertRefused(self.sim(["--headless", "--fast", "--script", path]), USAGE,
                                   "cannot read the script %s: %s" % (path, why))

    def test_a_nul_in_a_script_line_is_named_as_such(self):
        path = self.write("nul.script", b"press up\npress do\x00wn\n")
        self.assertRefused(self.sim(["--headless", "--fast", "--script", path]), USAGE,
                           "%s:2: a NUL byte at column 9 (the file must be text)" % path)

    def test_shot_files_are_checked_before_the_run(self):
        long_name = "a" * (1 << 20)
        cases = [
            ("shot fifo", "%s: it is a FIFO" % self.fifo),
            ("shot " + long_name, "%s/%s... (a name of %d bytes): File name too long"
             % (self.dir, "a" * (100 - len(self.dir) - 1), len(self.dir) + 1 + len(long_name))),
            ("shot no/such/folder/a.png", "%s/no/such/folder/a.png: No such file or directory" % self.dir),
        ]
        for line, why in cases:
            with self.subTest(line=line[:40]):
                path = self.write("shots.script", ("press down\n%s\npress up\n" % line).encode())
                self.assertRefused(self.sim(["--headless", "--fast", "--script", path]), FAILED,
                                   "%s:2: cannot write the shot %s" % (path, why))

    def test_an_output_that_cannot_be_written_in_full_fails_the_run(self):
        headless = ["--headless", "--fast", "--script", self.ok_script]
        cases = [
            (["--bus-log", "/dev/full"], "cannot write the bus log /dev/full in full: No space left on device"),
            (["--wav", "/dev/full"], "cannot save the sound to /dev/full"),
            (["--record", "/dev/full"], "cannot record to /dev/full: cannot write the GIF: Write failed (disk full?)"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.sim(headless + args)
                self.assertEqual(result.returncode, FAILED, result.stderr)
                self.assertIn(("korvalen-sim: %s" % message).encode(), result.stderr)

    def test_a_bus_log_on_a_full_disk_fails_the_run(self):
        # A file system of 8 KiB of its own, in a mount namespace of the test's.
        full = os.path.join(self.dir, "small")
        os.mkdir(full)
        log = os.path.join(full, "bus.log")
        command = ('mount -t tmpfs -o size=8k korvalen-small "$1" && shift && exec "$@"')
        result = subprocess.run(
            ["bash", IN_PRIVATE_MOUNTS, "bash", "-c", command, "-", full, e2e_lib.OPTS.sim,
             "--card", os.fsdecode(self.ws.card), "--system", os.fsdecode(self.ws.system),
             "--headless", "--fast", "--strict", "--script", self.ok_script, "--bus-log", log],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, cwd=self.dir,
            env=dict(os.environ, E2E_RECORD_DIR=os.fsdecode(self.ws.records)))
        self.assertEqual(result.returncode, FAILED, result.stderr)
        self.assertIn(("korvalen-sim: cannot write the bus log %s in full: No space left on device" % log).encode(),
                      result.stderr)

    def start(self, args, env=None):
        cmd = [e2e_lib.OPTS.sim, "--strict", "--card", os.fsdecode(self.ws.card), "--system", os.fsdecode(self.ws.system)]
        full_env = dict(os.environ, E2E_RECORD_DIR=os.fsdecode(self.ws.records))
        full_env.update(env or {})
        return subprocess.Popen(cmd + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                                cwd=self.dir)

    def outputs(self):
        return [os.path.join(self.dir, name) for name in ("run.wav", "run.gif", "bus.log")]

    def assertOutputsSaved(self, err):
        wav, gif, bus = self.outputs()
        self.assertIn(("korvalen-sim: sound saved: %s" % wav).encode(), err)
        self.assertIn(("korvalen-sim: recording saved: %s" % gif).encode(), err)
        with open(wav, "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")
        with Image.open(gif) as picture:
            self.assertGreaterEqual(picture.n_frames, 1)
        with open(bus) as f:
            self.assertTrue(f.read().splitlines()[-1].startswith("final "), "the bus log has no final registers")

    def output_args(self):
        wav, gif, bus = self.outputs()
        return ["--wav", wav, "--record", gif, "--bus-log", bus]

    def test_sigterm_and_sigint_end_the_run_after_saving_what_it_records(self):
        # Real time: the wait holds the run in the middle of the script.
        waiting = self.write("waiting.script", b"press down\nwait 600\n")
        shots = os.path.join(self.dir, "shots-taken")
        for number, name in ((signal.SIGTERM, "SIGTERM"), (signal.SIGINT, "SIGINT")):
            with self.subTest(signal=name):
                shutil.rmtree(shots, ignore_errors=True)
                proc = self.start(["--headless", "--script", waiting, "--shots", shots] + self.output_args())
                try:
                    # Stopped once the press has shown: the program runs.
                    self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(shots, "0002.png")), proc))
                    proc.send_signal(number)
                    out, err = proc.communicate(timeout=30)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(proc.returncode, 128 + number, err)
                self.assertIn(("korvalen-sim: stopped by %s; the run ends" % name).encode(), err)
                self.assertOutputsSaved(err)

    def test_the_run_ends_when_its_display_goes_away(self):
        x = XServer()
        stopped = False
        gif = self.outputs()[1]
        proc = self.start(["--scale", "1"] + self.output_args(), env=x.env())
        try:
            # The window shows frames: the recording has begun.
            self.assertTrue(wait_for(lambda: has_bytes(gif), proc))
            x.stop()
            stopped = True
            out, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            if not stopped:
                x.stop()
        self.assertEqual(proc.returncode, DISPLAY_GONE, err)
        self.assertIn(("korvalen-sim: the display %s went away; the run ends" % x.display).encode(), err)
        self.assertNotIn(b"X connection to", err)
        self.assertOutputsSaved(err)


if __name__ == "__main__":
    main()
