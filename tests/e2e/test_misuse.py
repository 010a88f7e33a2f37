"""The validation layer on the simulator's front end: a program that breaks a
rule of the device layer hears of it, with the call site by name; --strict
ends the run at the first report with status 7 after saving the recordings,
and without it the run goes on and the count comes at the end. A program of
the device library alone that waits for a press is told that nothing can
press a button."""
import os
import re
import subprocess
import sys

import e2e_lib
from e2e_lib import E2ETest, script

MISUSER = None
UNPRESSABLE = None

MESSAGE = re.compile(rb'misuser: misuse: wiz_text\(316, 236, "HI"\) draws outside the page '
                     rb'\(cells reach x 332, the page is 320 wide\), called at (0x[0-9a-f]+) in draw_score\n')
COUNT = b"misuser: 1 misuse reported (3 times); korvalen-sim --strict stops at the first\n"


class MisuseTest(E2ETest):

    def misuser(self, extra):
        path = os.path.join(self.ws.root, b"wait.script")
        with open(path, "w") as f:
            f.write(script("wait 0.1"))
        return subprocess.run([MISUSER, "--headless", "--fast", "--script", os.fsdecode(path)] + extra,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, cwd=self.ws.root)

    def test_strict_ends_the_run_at_the_first_report_with_the_recordings_saved(self):
        wav = os.path.join(os.fsdecode(self.ws.root), "run.wav")
        gif = os.path.join(os.fsdecode(self.ws.root), "run.gif")
        result = self.misuser(["--strict", "--wav", wav, "--record", gif])
        self.assertEqual(result.returncode, 7, result.stderr.decode(errors="replace"))
        self.assertEqual(len(MESSAGE.findall(result.stderr)), 1, result.stderr.decode(errors="replace"))
        self.assertIn(b"--strict: the run ends at the first misuse of the device layer", result.stderr)
        self.assertNotIn(b"misuses reported", result.stderr)
        self.assertNotIn(b"done", result.stdout)
        with open(wav, "rb") as f:
            self.assertEqual(f.read(4), b"RIFF")
        with open(gif, "rb") as f:
            self.assertEqual(f.read(3), b"GIF")

    def test_without_strict_the_run_goes_on_and_the_count_comes_at_the_end(self):
        result = self.misuser([])
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(len(MESSAGE.findall(result.stderr)), 1, result.stderr.decode(errors="replace"))
        self.assertTrue(result.stderr.endswith(COUNT), result.stderr.decode(errors="replace"))
        self.assertIn(b"misuser: done after 3 scores", result.stdout)

    def test_the_call_site_is_an_address_addr2line_reads(self):
        result = self.misuser([])
        site = MESSAGE.search(result.stderr).group(1).decode()
        named = subprocess.run(["addr2line", "-f", "-e", MISUSER, site], stdout=subprocess.PIPE, check=True)
        lines = named.stdout.decode().splitlines()
        self.assertEqual(lines[0], "draw_score")
        self.assertRegex(lines[1], r"misuser\.c:\d+")

    def test_a_wait_for_a_press_without_the_front_end_is_told(self):
        process = subprocess.Popen([UNPRESSABLE], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   cwd=self.ws.root)
        try:
            # It waits for ever: the notice is read, then the program stopped.
            line = process.stderr.readline()
        finally:
            process.kill()
            process.wait()
            process.stderr.close()
        name = os.path.basename(UNPRESSABLE).encode()
        self.assertEqual(line, name + b": wiz_wait_press waits for a button, but nothing can press one: the "
                               b"program runs without the simulator's front end (link korvalen-sim-main to get "
                               b"its window and scripts)\n")


def take(option):
    at = sys.argv.index(option)
    value = os.path.abspath(sys.argv[at + 1])
    del sys.argv[at:at + 2]
    return value


if __name__ == "__main__":
    MISUSER = take("--misuser")
    UNPRESSABLE = take("--unpressable")
    e2e_lib.main()
