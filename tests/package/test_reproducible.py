"""A release rebuilds byte for byte: the package made twice from the same
build, at another time and in another time zone, and once more from a copy
of the source tree in another folder, configured and built there (only
korvalen.gpe), must give the same zip and the same korvalen.gpe, and no
program of the package may hold the folders it was built in.

Options (passed by ctest):
  --source DIR     the source tree
  --wiz DIR        its handheld build
  --cmake PATH     the cmake that configured it
"""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import source_version  # noqa: E402

OPTS = None


def environment(**changes):
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    env.update(changes)
    return env


def call(cmd, env=None, cwd=None):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env or environment(), cwd=cwd)
    assert result.returncode == 0, "%s failed:\n%s" % (" ".join(cmd), result.stdout.decode()[-3000:])
    return result.stdout.decode()


def copy_source(source, dest):
    """The source tree as it stands, without its builds, at `dest`. A git
    checkout stays one, at the same commit and with the same changes, so the
    copy's version and commit time are those of the original."""
    source = os.path.realpath(source)
    if source_version.is_checkout(source):
        commit = source_version.git(source, "rev-parse", "HEAD")
        call(["git", "clone", "-q", "--no-checkout", "--shared", source, dest])
        call(["git", "-C", dest, "update-ref", "--no-deref", "HEAD", commit])

    def builds_and_git(folder, names):
        return {"build", ".git"} & set(names) if os.path.realpath(folder) == source else set()
    shutil.copytree(source, dest, ignore=builds_and_git, symlinks=True, dirs_exist_ok=True)
    if source_version.is_checkout(source):
        # The clone's index is empty: fill it from the commit, so that the
        # copy has uncommitted changes exactly where the original has them
        # (its version says so).
        call(["git", "-C", dest, "read-tree", "HEAD"])


def cache_entry(build, name):
    """The value of a build's CMake cache entry."""
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    raise AssertionError("no %s in %s/CMakeCache.txt" % (name, build))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def zip_differences(a, b):
    """What tells two zips apart, entry by entry, for the failure message."""
    with zipfile.ZipFile(a) as za, zipfile.ZipFile(b) as zb:
        ia = {i.filename: i for i in za.infolist()}
        ib = {i.filename: i for i in zb.infolist()}
        lines = []
        if list(ia) != list(ib):
            lines.append("entries: %s / %s" % (list(ia), list(ib)))
        for name in ia.keys() & ib.keys():
            x, y = ia[name], ib[name]
            for field in ("date_time", "external_attr", "extra", "CRC", "compress_size"):
                if getattr(x, field) != getattr(y, field):
                    lines.append("%s %s: %r / %r" % (name, field, getattr(x, field), getattr(y, field)))
        return "\n".join(lines) or "(only the zips' own headers)"


def package(script, wiz, out, tz):
    call(["sh", script, wiz, out], env=environment(TZ=tz))
    zips = [name for name in os.listdir(out) if name.endswith(".zip")]
    assert len(zips) == 1, zips
    return os.path.join(out, zips[0])


class Reproducible(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="korvalen-reproducible-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def assertNoFolderNames(self, program, folders):
        with open(program, "rb") as f:
            data = f.read()
        for folder in folders:
            self.assertNotIn(os.fsencode(folder), data, "%s holds the folder name %s" % (program, folder))

    def test_two_builds_in_two_folders_give_the_same_bytes(self):
        script = os.path.join(OPTS.source, "scripts", "make-package.sh")
        first = package(script, OPTS.wiz, os.path.join(self.root, "first"), "UTC0")

        # Another folder, of another length, so that any path in the build shows.
        copy = os.path.join(self.root, "elsewhere", "a-copy-of-the-source-tree")
        copy_source(OPTS.source, copy)
        # The copy takes the C++ library for musl that this build made, kept
        # under a key of all it is built from, the same for the copy: the
        # programs read only its headers, and building it again would double
        # the test's time.
        call([OPTS.cmake, "--preset", "wiz", "-DKORVALEN_HANDHELD_CXX_CACHE=" + cache_entry(OPTS.wiz, "KORVALEN_HANDHELD_CXX_CACHE")],
             cwd=copy)
        call([OPTS.cmake, "--build", "--preset", "wiz", "-j", "2", "--target", "korvalen_gpe_card"], cwd=copy)
        copy_wiz = os.path.join(copy, "build", "wiz")
        # Seconds later, and nine hours east: neither the clock nor the time
        # zone may show in the zip.
        again = package(script, OPTS.wiz, os.path.join(self.root, "again"), "XYZ-9")
        elsewhere = package(os.path.join(copy, "scripts", "make-package.sh"), copy_wiz,
                            os.path.join(self.root, "from-the-copy"), "XYZ-9")

        self.assertEqual(os.path.basename(elsewhere), os.path.basename(first))
        for other in (again, elsewhere):
            self.assertEqual(digest(other), digest(first), zip_differences(first, other))
        for program in ("launcher/card/korvalen.gpe", "launcher/korvalen.gpe"):
            with self.subTest(program=program):
                self.assertEqual(digest(os.path.join(copy_wiz, program)),
                                 digest(os.path.join(OPTS.wiz, program)))
                self.assertNoFolderNames(os.path.join(copy_wiz, program), [copy, os.path.realpath(copy)])
                self.assertNoFolderNames(os.path.join(OPTS.wiz, program),
                                         [OPTS.source, os.path.realpath(OPTS.source)])


def main():
    global OPTS
    parser = argparse.ArgumentParser(add_help=False)
    for key in ("--source", "--wiz", "--cmake"):
        parser.add_argument(key, required=True)
    OPTS, rest = parser.parse_known_args()
    for key in ("source", "wiz", "cmake"):
        setattr(OPTS, key, os.path.abspath(getattr(OPTS, key)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
