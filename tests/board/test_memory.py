"""korvalen-board's heap limit (--memory): a handheld program (heap_probe.c)
allocates blocks until one fails, at the handheld's figure (32 MiB, the
default) and at --memory 8 and 64, and must get as many as musl's malloc
gets from a kernel that has that much left, see the failure as malloc's
(null, errno ENOMEM), keep what it had and go on to a normal end (not a
stall, 123, nor a refused access, 125).

The counts follow from what musl 1.2's mallocng takes from the kernel: a
block of 128 KiB and more is a mapping of its own, its size + 16 bytes
rounded up to a page (1 MiB: 1 MiB + 4 KiB), and the first allocation
also opens mallocng's meta area at the break (one page counted, one a
guard). So at L MiB, 1 MiB blocks: floor((L MiB - 4 KiB) / (1 MiB + 4 KiB)),
which is the simulator's figure too (it counts n + 16 rounded up to 4 KiB)
wherever the meta page does not tip it: where L MiB is a whole number of
blocks (L = 257: 256 blocks exactly) the board's count is one less.

Where the board's 100 KiB count differs from the simulator's: the simulator
counts each block as its size rounded up to 16 bytes plus a small header,
about 102416 bytes, so 327 at 32 MiB and 81 at 8 MiB. musl itself puts a
100 KiB block in its size class of 104832 bytes, in groups that it maps
whole: first 6 groups of one slot (106496 bytes each), then 5 of three
(315392), 4 of five (524288), then groups of ten (1 MiB). Past the first 41
blocks (4317184 bytes with the meta page) it is ten blocks a MiB, and a
group that does not fit fails the block that needs it:
  32 MiB: 41 + 10 * floor((33554432 - 4317184) / 1048576) = 41 + 270 = 311
   8 MiB: 41 + 10 * floor((8388608 - 4317184) / 1048576)  = 41 + 30  = 71
The board runs musl's own malloc, so its figure is the handheld's.

region_alloc takes 1 MiB blocks from the reserved region first: wiz_init
keeps its first 6 MiB (the display pages and up to 0x3000000), which leaves
16, and then from the heap, as malloc does: 16 + 31 and 16 + 7.

realloc grows one block by 1 MiB at a time (musl moves it with mremap): a
block of n MiB costs n MiB + 4 KiB, as n blocks of 1 MiB would cost n.

The break, grown by the system call 1 MiB at a time (an allocator of the
program's own), has no header and no meta page: L MiB hold L blocks, so
the limit is the figure itself. A failed brk has no errno: it leaves the
break where it was.

The same probe built for the simulator's front end (korvalen-sim's heap
limit) must get the board's counts for malloc, region_alloc and realloc at
every figure: the two fail at the same allocation. "small" differs as said
above (the simulator does not model mallocng's groups), and "break" has no
meaning there (the desktop's own break is not the program's heap).

Options (passed by ctest):
  --board PATH            korvalen-board (its bus tap beside it)
  --probe PATH            heap_probe built for the handheld
  --simulated-probe PATH  heap_probe built for the simulator's front end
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
SKIP = 77
NO_SANDBOX = 6

# (mode, --memory or None for the default, blocks, malloc's errno at the
# failure or None, of the blocks those in the region or None)
CASES = [
    ("malloc", None, 31, "ENOMEM", None),
    ("malloc", 8, 7, "ENOMEM", None),
    ("malloc", 64, 63, "ENOMEM", None),
    ("small", None, 311, "ENOMEM", None),
    ("small", 8, 71, "ENOMEM", None),
    ("region", None, 47, None, 16),
    ("region", 8, 23, None, 16),
    ("realloc", None, 31, "ENOMEM", None),
    ("realloc", 8, 7, "ENOMEM", None),
    ("break", None, 32, None, None),
    ("break", 8, 8, None, None),
]

# What the simulator's front end must count as the board does.
SHARED_MODES = ("malloc", "region", "realloc")


def fields(output):
    found = {}
    for line in output.decode(errors="replace").splitlines():
        key, _, value = line.partition(": ")
        found[key] = value
    return found


class HeapLimit(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="korvalen-board-memory-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.script = os.path.join(self.work, "none.script")
        with open(self.script, "w") as f:
            f.write("# the probe reads no buttons\n")

    def run_simulated(self, mode, memory):
        command = [OPTS.simulated_probe, "--headless", "--fast", "--strict", "--script", self.script,
                   "--card", self.work]
        if memory is not None:
            command += ["--memory", str(memory)]
        command += ["--", mode]
        return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)

    def run_probe(self, mode, memory):
        command = [OPTS.board, "--headless", "--script", self.script, "--card", self.work, "--timeout", "120"]
        if memory is not None:
            command += ["--memory", str(memory)]
        command += [OPTS.probe, "--", mode]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
        if result.returncode == NO_SANDBOX:
            print(result.stderr.decode(errors="replace"), file=sys.stderr)
            sys.exit(SKIP)
        return result

    def test_blocks_until_the_limit(self):
        for mode, memory, blocks, error, in_region in CASES:
            with self.subTest(mode=mode, memory=memory):
                result = self.run_probe(mode, memory)
                err = result.stderr.decode(errors="replace")
                # Neither a stall (123) nor a refused access (125): the program ends as it means to.
                self.assertEqual(result.returncode, 0, err)
                found = fields(result.stdout)
                self.assertEqual(found.get("blocks"), str(blocks), result.stdout)
                self.assertEqual(found.get("kept"), "yes", result.stdout)
                if error is not None:
                    self.assertEqual(found.get("errno"), error, result.stdout)
                if in_region is not None:
                    self.assertEqual(found.get("in the region"), str(in_region), result.stdout)
                limit = 32 if memory is None else memory
                self.assertIn("failed at its heap's limit, %d MiB (--memory)" % limit, err)


    def test_the_simulator_fails_at_the_same_allocation(self):
        for mode, memory, blocks, _, in_region in CASES:
            if mode not in SHARED_MODES:
                continue
            with self.subTest(mode=mode, memory=memory):
                result = self.run_simulated(mode, memory)
                err = result.stderr.decode(errors="replace")
                self.assertEqual(result.returncode, 0, err)
                limit = 32 if memory is None else memory
                self.assertIn("1 of the program's allocations failed at its heap's limit, %d MiB (--memory)" % limit,
                              err)
                found = fields(result.stdout)
                self.assertEqual(found.get("blocks"), str(blocks), result.stdout)
                self.assertEqual(found.get("kept"), "yes", result.stdout)
                if in_region is not None:
                    self.assertEqual(found.get("in the region"), str(in_region), result.stdout)


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--board", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--simulated-probe", required=True)
    OPTS, rest = parser.parse_known_args()
    OPTS.simulated_probe = os.path.abspath(OPTS.simulated_probe)
    OPTS.board = os.path.abspath(OPTS.board)
    OPTS.probe = os.path.abspath(OPTS.probe)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
