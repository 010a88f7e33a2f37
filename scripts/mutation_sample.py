#!/usr/bin/env python3
r"""How many small faults the tests catch: plants one fault at a time in a
copy of the source tree, builds the copy and runs a set of ctest groups,
and counts the faults that fail a test (killed) against those that do not
(survived). The sample is drawn with a fixed seed, so it can be run again.

  scripts/mutation_sample.py --seed 1 --count 30 \
      --files 'platform/simulated/*.cpp' 'simulator/*.cpp' \
      --tests '^(platform|simulator|e2e|device|launcher)\.' --exclude whole_program

The copy goes to --copy (default build/mutants/src in this tree), its
build to --build (default build/mutants in the copy). The tree itself is
never changed. A fault that does not compile is not counted: the next place
drawn takes its turn.
Writes one line per fault and, at the end, the figure; --report FILE keeps
the same as JSON.
"""
import argparse
import glob
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)

# Each operator: a name, a pattern, and what the match becomes. Binary
# operators are matched with the spaces around them that the house style
# writes, so that template brackets, arrows and shifts are left alone.
OPERATORS = [
    ("== to !=", r" == ", " != "),
    ("!= to ==", r" != ", " == "),
    ("< to <=", r" < ", " <= "),
    ("<= to <", r" <= ", " < "),
    ("> to >=", r" > ", " >= "),
    (">= to >", r" >= ", " > "),
    ("&& to ||", r" && ", " || "),
    ("|| to &&", r" \|\| ", " && "),
    ("drop !", r"(?<=[(\s])!(?=[a-z_(])", ""),
    ("true to false", r"\btrue\b", "false"),
    ("false to true", r"\bfalse\b", "true"),
    ("+ to -", r" \+ ", " - "),
    ("- to +", r" - ", " + "),
    ("constant + 1", r"(?<![\w.])(\d+)(?![\w.x'])", None),
]

# A whole statement dropped: a call or an assignment on one line.
STATEMENT = re.compile(r"^\s*[A-Za-z_][\w:.\->\[\]]*\s*(\(.*\)|[-+*/|&]?=\s*[^=].*);\s*$")


def is_code(line):
    text = line.strip()
    return text and not text.startswith(("//", "#", "*", "/*"))


def strip_strings(line):
    """The line with string and character literals blanked, for matching."""
    return re.sub(r'"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'', lambda m: " " * len(m.group(0)), line)


def sites(path):
    """Every (line index, operator, match start, match end) of a file."""
    found = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    in_comment = False
    for i, line in enumerate(lines):
        if "/*" in line and "*/" not in line:
            in_comment = True
        if in_comment:
            in_comment = "*/" not in line
            continue
        if not is_code(line):
            continue
        code = strip_strings(line.split("//")[0])
        for name, pattern, _ in OPERATORS:
            for m in re.finditer(pattern, code):
                found.append((i, name, m.start(), m.end()))
        # (Not a member that holds a function's address, which is a declaration.)
        if STATEMENT.match(code) and "(*" not in code and not code.strip().startswith(("return", "case", "default")):
            found.append((i, "drop statement", 0, len(line)))
    return lines, found


def mutate(lines, site):
    i, name, start, end = site
    line = lines[i]
    if name == "drop statement":
        new = re.match(r"^\s*", line).group(0) + ";"
    elif name == "constant + 1":
        new = line[:start] + str(int(line[start:end]) + 1) + line[end:]
    else:
        replacement = next(r for n, _, r in OPERATORS if n == name)
        new = line[:start] + replacement + line[end:]
    out = list(lines)
    out[i] = new
    return out, new


def run(cmd, cwd, log, timeout):
    """The command's status, or None when it ran out of time (a fault that
    hangs a test is caught too: the test would time out). A command that
    runs too long is ended with everything it started."""
    with open(log, "ab") as out:
        proc = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            out.write(b"timed out: %s\n" % " ".join(cmd).encode())
            return None


def copy_tree(source, copy):
    """Brings copy to the tree as it stands, but its builds and history. A
    file whose bytes changed is written anew (so it is newer than what was
    built from it); the others are left as they are, and the copy's own
    build stays, so that only what changed is built again."""
    top = os.path.abspath(source)
    wanted = set()
    for folder, dirs, files in os.walk(top):
        rel = os.path.relpath(folder, top)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        os.makedirs(os.path.join(copy, rel), exist_ok=True)
        for name in files + [d for d in dirs if os.path.islink(os.path.join(folder, d))]:
            here, there = os.path.join(folder, name), os.path.normpath(os.path.join(copy, rel, name))
            wanted.add(there)
            if os.path.islink(here):
                if not os.path.islink(there) or os.readlink(there) != os.readlink(here):
                    if os.path.lexists(there):
                        os.remove(there)
                    os.symlink(os.readlink(here), there)
                continue
            with open(here, "rb") as f:
                data = f.read()
            try:
                with open(there, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                with open(there, "wb") as f:
                    f.write(data)
            shutil.copymode(here, there)
    # What the tree no longer has goes from the copy too.
    for folder, dirs, files in os.walk(copy, topdown=True):
        if os.path.relpath(folder, copy) == ".":
            dirs[:] = [d for d in dirs if d != "build"]
        for name in files:
            path = os.path.normpath(os.path.join(folder, name))
            if path not in wanted:
                os.remove(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--count", type=int, default=30)
    parser.add_argument("--files", nargs="+", required=True, help="globs relative to the source tree")
    parser.add_argument("--tests", required=True, help="ctest -R pattern")
    parser.add_argument("--exclude", default="", help="ctest -E pattern")
    # The build sits in the copy's own build folder, as a preset's does: the
    # installed library's test checks that no path outside the tree is named.
    parser.add_argument("--copy", default=os.path.join(SOURCE, "build", "mutants", "src"))
    parser.add_argument("--build", help="default: COPY/build/mutants")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--test-timeout", type=int, default=600,
                        help="seconds the tests of one fault may take before it counts as caught")
    parser.add_argument("--report")
    parser.add_argument("--list", action="store_true", help="print the sample without running it")
    args = parser.parse_args()

    files = sorted({p for g in args.files for p in glob.glob(os.path.join(SOURCE, g))})
    if not files:
        sys.exit("mutation_sample: no file matches %s" % " ".join(args.files))
    every = []
    for path in files:
        _, found = sites(path)
        every += [(os.path.relpath(path, SOURCE), s) for s in found]
    rng = random.Random(args.seed)
    rng.shuffle(every)
    if args.list:
        for rel, site in every[:args.count]:
            lines, _ = sites(os.path.join(SOURCE, rel))
            print("%s:%d %s: %s" % (rel, site[0] + 1, site[1], mutate(lines, site)[1].strip()))
        return

    args.build = args.build or os.path.join(args.copy, "build", "mutants")
    copy_tree(SOURCE, args.copy)
    log = os.path.join(args.build, "mutants.log")
    os.makedirs(args.build, exist_ok=True)
    open(log, "w").close()
    if run(["cmake", "-S", args.copy, "-B", args.build, "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], args.copy, log,
           600) != 0:
        sys.exit("mutation_sample: the copy does not configure (see %s)" % log)
    build = ["cmake", "--build", args.build, "-j", str(args.jobs)]
    if run(build, args.copy, log, 3600) != 0:
        sys.exit("mutation_sample: the copy does not build unchanged (see %s)" % log)
    test = ["ctest", "--test-dir", args.build, "-R", args.tests, "-j", str(args.jobs), "--stop-on-failure",
            "--timeout", "300"]
    if args.exclude:
        test += ["-E", args.exclude]
    if run(test, args.copy, log, 3600) != 0:
        sys.exit("mutation_sample: the tests fail on the unchanged copy (see %s)" % log)

    results = []
    for rel, site in every:
        if len(results) == args.count:
            break
        path = os.path.join(args.copy, rel)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        lines = original.split("\n")
        mutated, new = mutate(lines, site)
        where = "%s:%d %s: %s" % (rel, site[0] + 1, site[1], new.strip())
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(mutated))
            with open(log, "a") as f:
                f.write("\n==== %s\n" % where)
            started = time.time()
            if run(build, args.copy, log, 1800) != 0:
                print("not compiled  %s" % where, flush=True)
                continue
            status = run(test, args.copy, log, args.test_timeout)
            outcome = "survived" if status == 0 else "killed"
            results.append({"site": where, "outcome": outcome, "seconds": round(time.time() - started)})
            print("%-13s %s" % (outcome, where), flush=True)
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
            # The build notices the file is back by its new time.
            os.utime(path)
    # Leave the copy's build as the tree is.
    run(build, args.copy, log, 3600)
    killed = sum(r["outcome"] == "killed" for r in results)
    print("seed %d: %d of %d killed (%d %%)" % (args.seed, killed, len(results),
                                                round(100 * killed / max(len(results), 1))))
    if args.report:
        with open(args.report, "w") as f:
            json.dump({"seed": args.seed, "killed": killed, "total": len(results), "faults": results}, f, indent=1)


if __name__ == "__main__":
    main()
