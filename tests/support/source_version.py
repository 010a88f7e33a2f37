"""What a build of a source tree must call its version, told here on its own
(not by the build's script) for the tests to check the build against: the
project's version from CMakeLists.txt, and where git is at hand and the tree
is a checkout of its own, "+" and the commit, with ".dirty" after it where a
tracked file differs from that commit."""
import os
import re
import shutil
import subprocess


def git(source, *args):
    """git's output in `source`, or None where it fails or is missing."""
    if shutil.which("git") is None:
        return None
    env = {k: v for k, v in os.environ.items() if not k.startswith("GIT_")}
    result = subprocess.run(["git", "-C", source] + list(args), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=env)
    return result.stdout.decode().strip() if result.returncode == 0 else None


def project_version(source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        found = re.search(r"^project\(korvalen VERSION ([0-9]+\.[0-9]+\.[0-9]+) ", f.read(), re.M)
    assert found, "no project(korvalen VERSION ...) in CMakeLists.txt"
    return found.group(1)


def is_checkout(source):
    """Whether `source` is the top of a git work tree (not a folder inside one)."""
    top = git(source, "rev-parse", "--show-toplevel")
    return top is not None and os.path.realpath(top) == os.path.realpath(source)


def expected_version(source):
    version = project_version(source)
    if not is_checkout(source):
        return version
    # The shortest name of at least 7 digits that tells the commit apart.
    commit = git(source, "log", "-1", "--format=%h", "--abbrev=7")
    dirty = ".dirty" if is_dirty(source) else ""
    return "%s+%s%s" % (version, commit, dirty)


def is_dirty(source):
    """Whether a tracked file of the checkout differs from its last commit
    (in the work tree or the index); untracked files do not count."""
    return bool(git(source, "--no-optional-locks", "status", "--porcelain", "--untracked-files=no"))


def commit_time(source):
    """The last commit's time (seconds since 1970), or None outside a checkout."""
    if not is_checkout(source):
        return None
    return int(git(source, "show", "-s", "--format=%ct", "HEAD"))
