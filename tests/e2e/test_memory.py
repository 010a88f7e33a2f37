"""The heap a program gets on the simulator's front end: heap_probe.cpp
takes 1 MiB blocks until the heap refuses one. By default it gets the
handheld's 32 MiB, in which a block of 1 MiB costs 1 MiB and a page (musl's
allocator maps it with 20 bytes of headers), so 31 fit; --memory MIB gives
it that many MiB instead; a bad --memory is refused before the program
runs."""
import os
import subprocess

import e2e_lib
from e2e_lib import E2ETest, main

PROBE = os.environ.get("KORVALEN_HEAP_PROBE", "")
MIB = 1 << 20
BLOCK_COST = MIB + 4096


def blocks_that_fit(heap_mib):
    return heap_mib * MIB // BLOCK_COST


class MemoryTest(E2ETest):

    def probe(self, args):
        script = os.path.join(self.ws.root, b"empty.script")
        with open(script, "w") as f:
            f.write("# the probe reads no buttons\n")
        return subprocess.run([PROBE, "--headless", "--fast", "--strict", "--script", os.fsdecode(script)] + args,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60, cwd=self.ws.root)

    def test_the_heap_holds_as_many_blocks_as_the_limit_gives(self):
        cases = [([], 31), (["--memory", "32"], 31), (["--memory", "8"], 7), (["--memory=100"], 99),
                 (["--memory", "1"], 0)]
        for args, count in cases:
            with self.subTest(args=args):
                if args:
                    self.assertEqual(count, blocks_that_fit(int(args[-1].split("=")[-1])))
                result = self.probe(args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(),
                                 "malloc: %d blocks of 1 MiB, then ENOMEM\n"
                                 "new: %d blocks of 1 MiB, then ENOMEM\n" % (count, count))

    def test_the_front_end_saves_its_outputs_from_a_program_that_exits_with_a_full_heap(self):
        bus_log = os.path.join(self.ws.root, b"bus.log")
        wav = os.path.join(self.ws.root, b"sound.wav")
        gif = os.path.join(self.ws.root, b"run.gif")
        result = self.probe(["--memory", "3", "--bus-log", os.fsdecode(bus_log), "--wav", os.fsdecode(wav),
                             "--record", os.fsdecode(gif), "--", "hold"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.decode().endswith("malloc: 2 blocks of 1 MiB, then ENOMEM\n"
                                                        "new: 2 blocks of 1 MiB, then ENOMEM\n"), result.stdout)
        self.assertEqual(e2e_lib.read_file(gif)[:6], b"GIF89a")
        self.assertEqual(e2e_lib.read_file(wav)[:4], b"RIFF")
        self.assertTrue(e2e_lib.read_file(bus_log).endswith(b"\n"))

    def test_a_bad_memory_value_is_refused_before_the_program_runs(self):
        name = os.path.basename(PROBE)
        for value in ("0", "-1", "x", "99999", "4097", "8.5"):
            with self.subTest(value=value):
                result = self.probe(["--memory", value])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.decode(),
                                 "%s: --memory needs a whole number from 1 to 4096 (see --help)\n" % name)
                self.assertEqual(result.stdout, b"")
        for args in (["--memory", ""], ["--memory"]):
            with self.subTest(args=args):
                result = self.probe(args)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr.decode(), "%s: --memory needs a value (see --help)\n" % name)
                self.assertEqual(result.stdout, b"")

    def test_the_help_gives_the_range_and_the_default(self):
        result = subprocess.run([e2e_lib.OPTS.sim, "--help"], stdout=subprocess.PIPE, timeout=30)
        self.assertEqual(result.returncode, 0)
        text = result.stdout.decode()
        self.assertIn("[--memory MIB]", text)
        words = " ".join(text.split())
        self.assertIn("--memory MIB the heap the program gets, 1 to 4096 MiB (default: 32, the handheld's", words)


if __name__ == "__main__":
    main()
