"""The board names the function and source line of a refused register
access: refusing.c (built by the desktop build with -g, and a stripped
copy) makes a byte store into the register window, which the register map
refuses; korvalen-board says where it happened. The line is the one
refusing.c marks, the pc lies inside poke_a_byte as nm gives it, and a
stripped program gives the pc alone, or its function and line again with
--symbols naming the unstripped one.

Where the board can make no sandbox here, the test skips with status 77 and
says why.

Options (passed by ctest):
  --desktop DIR   the desktop build with korvalen-board, its bus tap and the
                  two programs
  --nm PATH       arm-linux-gnueabi-nm
and the rest goes to unittest.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import test_board  # noqa: E402

OPTS = None
SOURCE = os.path.join(HERE, "refusing.c")
STATUS_REFUSED = 125


def marked_line():
    with open(SOURCE) as source:
        for number, text in enumerate(source, 1):
            if "the refused access" in text:
                return number
    raise AssertionError("no marked line in " + SOURCE)


def function_span(program, name):
    out = subprocess.run([OPTS.nm, "-S", "--defined-only", program], stdout=subprocess.PIPE, check=True).stdout
    for line in out.decode().splitlines():
        words = line.split()
        if len(words) == 4 and words[3] == name:
            start = int(words[0], 16)
            return start, start + int(words[1], 16)
    raise AssertionError("nm lists no %s in %s" % (name, program))


class Refusal(unittest.TestCase):
    def run_refusing(self, program, extra=()):
        folder = tempfile.mkdtemp(prefix="korvalen-symbolized-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        script = os.path.join(folder, "wait.script")
        with open(script, "w") as out:
            out.write("wait 1\n")
        result = test_board.run_board(["--headless", "--script", script, "--card", folder, "--timeout", "100"]
                                      + list(extra) + [program],
                                      board=os.path.join(OPTS.desktop, "board", "korvalen-board"), timeout=120)
        err = result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, STATUS_REFUSED, err)
        found = re.search(r"refused register access: write8 at 0x100: [^\n]*, at pc 0x([0-9a-f]{8})([^;\n]*); "
                          r"stopping the program", err)
        self.assertIsNotNone(found, err)
        return int(found.group(1), 16), found.group(2)

    def test_names_the_function_and_line(self):
        pc, where = self.run_refusing(OPTS.program)
        start, end = function_span(OPTS.program, "poke_a_byte")
        self.assertTrue(start <= pc < end, "pc 0x%x outside poke_a_byte [0x%x, 0x%x)" % (pc, start, end))
        self.assertEqual(where, " in poke_a_byte (refusing.c:%d)" % marked_line())

    def test_stripped_program_gives_the_pc_alone(self):
        pc, where = self.run_refusing(OPTS.stripped)
        start, end = function_span(OPTS.program, "poke_a_byte")
        self.assertTrue(start <= pc < end, "pc 0x%x outside poke_a_byte [0x%x, 0x%x)" % (pc, start, end))
        self.assertEqual(where, "")
        # Its symbols from the unstripped program.
        again, where = self.run_refusing(OPTS.stripped, ["--symbols", OPTS.program])
        self.assertEqual(again, pc)
        self.assertEqual(where, " in poke_a_byte (refusing.c:%d)" % marked_line())


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--desktop", required=True)
    parser.add_argument("--nm", required=True)
    OPTS, rest = parser.parse_known_args()
    OPTS.desktop = os.path.abspath(OPTS.desktop)
    OPTS.program = os.path.join(OPTS.desktop, "tests", "board", "refusing.elf")
    OPTS.stripped = os.path.join(OPTS.desktop, "tests", "board", "refusing_stripped.elf")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
