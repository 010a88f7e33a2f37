"""The device layer as a library, used as an outside developer uses it:
installed into a prefix by the desktop build (the simulated variant) and the
handheld build (the handheld variant), its headers compiled alone as C11 and
C++17, its archives' exports read with nm, and small programs built against
the installed package (CMake and pkg-config, and the handheld toolchain)
and against the sources as a subproject. Simulated programs run; handheld
ones are only linked and inspected (static, ARM, no interpreter, musl),
never run: they would map the host's /dev/mem.

Options (passed by ctest):
  --source DIR      the source tree
  --build DIR       the build being tested
  --desktop DIR     the desktop build, for the handheld build's install
  --prefix DIR      the install prefix (made afresh by the install tests)
  --cc, --cxx CMD   the build's compilers
  --cflags, --cxxflags FLAGS   their flags for a program of this build
  --nm PATH         the build's nm
  --variant NAME    the build's own variant: sim or handheld
  --cxx-library DIR the handheld build's C++ library for musl, as it is
                    installed into lib/korvalen/handheld-c++/
and the rest goes to unittest.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

OPTS = None
HERE = os.path.dirname(os.path.abspath(__file__))

HEADERS = ["buttons.h", "pollux_set.h", "sim_main.h", "version.h", "wiz.h"]
# The device library's own: every function and object they declare is its.
DEVICE_HEADERS = ["buttons.h", "pollux_set.h", "version.h", "wiz.h"]
VERSION = "0.2.0"

def source_examples():
    """examples/ of the source tree, as the prefix's share/doc/korvalen/examples/ holds it."""
    root = os.path.join(os.path.dirname(os.path.dirname(HERE)), "examples")
    found = ["share/doc/korvalen/examples/"]
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        for name in dirs + files:
            path = os.path.normpath(os.path.join("share/doc/korvalen/examples", rel, name))
            found.append(path + "/" if name in dirs else path)
    return found


# The documentation beside the library, as a Debian library's -dev package
# has it: the licence, the guide and the examples, and the manual pages.
DOC_FILES = [
    "share/", "share/doc/", "share/doc/korvalen/",
    "share/doc/korvalen/LICENSE", "share/doc/korvalen/device-layer.md",
    *source_examples(),
    "share/man/", "share/man/man1/",
]
# The API reference: Doxygen's folder, listed apart (its support files are
# Doxygen's own); these pages at least, one per header.
REFERENCE = "share/doc/korvalen/html/"
REFERENCE_PAGES = ["index.html", "wiz_8h.html", "buttons_8h.html", "pollux__set_8h.html",
                   "sim__main_8h.html", "version_8h.html", "structtune__key.html"]

# What each build puts under the prefix (directories end in "/").
COMMON_FILES = [
    *DOC_FILES,
    "include/", "include/korvalen/",
    *["include/korvalen/" + h for h in HEADERS],
    "lib/", "lib/cmake/", "lib/cmake/korvalen/", "lib/pkgconfig/",
    "lib/cmake/korvalen/korvalen-config.cmake",
    "lib/cmake/korvalen/korvalen-config-version.cmake",
    "lib/cmake/korvalen/korvalen-handheld.cmake",
    "lib/cmake/korvalen/korvalen-musl-only.ld",
]
SIM_FILES = [
    "lib/libkorvalen-device-sim.a",
    "lib/libkorvalen-model.a",
    "lib/libkorvalen-sim-main.a",
    "lib/libkorvalen-sim-parts.a",
    "lib/cmake/korvalen/korvalen-sim-targets.cmake",
    "lib/cmake/korvalen/korvalen-sim-targets-relwithdebinfo.cmake",
    "lib/cmake/korvalen/korvalen-simulator-targets.cmake",
    "lib/cmake/korvalen/korvalen-simulator-targets-relwithdebinfo.cmake",
    "lib/pkgconfig/korvalen-device-sim.pc",
    "lib/pkgconfig/korvalen-sim-main.pc",
    "share/man/man1/korvalen-sim.1",
    REFERENCE,
]
HANDHELD_FILES = [
    "bin/", "bin/korvalen-board",
    "lib/korvalen/", "lib/korvalen/libkorvalen-board-tap.so",
    # The archive, and in its place under lib/ the linker script that checks
    # the C library and reads it.
    "lib/korvalen/libkorvalen-device-handheld.a",
    "lib/libkorvalen-device-handheld.a",
    "lib/cmake/korvalen/korvalen-handheld-targets.cmake",
    "lib/cmake/korvalen/korvalen-handheld-targets-release.cmake",
    "lib/pkgconfig/korvalen-device-handheld.pc",
    "share/man/man1/korvalen-board.1",
]

# The C++ library for musl in the prefix: what a C++ program needs of it.
CXX_LIBRARY = "lib/korvalen/handheld-c++/"
CXX_LIBRARY_FILES = ["lib/libstdc++.a", "lib/libsupc++.a", "COPYING3", "COPYING.RUNTIME",
                     "include/c++/{major}/string", "include/c++/{major}/iostream",
                     "include/c++/{major}/arm-linux-musleabi/bits/c++config.h"]
# What consumer/cxx_runtime.cpp prints, on the desktop as on the handheld.
CXX_RUNTIME_OUTPUT = """map: apple=5 fig=3 pear=4
new: 9
snprintf: 003.1|ff|apple
caught: out_of_range
caught: thrown and caught
rtti: 11 area 9
thread: 84
"""
CXX_UNCAUGHT = "terminate called after throwing an instance of 'std::runtime_error'\n  what():  nobody catches this"

# Names exported without a prefix: the ones the device layer has always had.
UNPREFIXED = {"show_picture", "pollux_set"}
PREFIXES = ("wiz_", "region_", "tune_")
INTERNAL_NAMESPACE = "wiz_internal::"
# The heap calls the model wraps to hold a program to the handheld's heap:
# the C library's and every form of operator new and delete (the desktop's
# size_t mangles as "m").
HEAP_WRAPS = (["malloc", "calloc", "realloc", "free", "posix_memalign", "aligned_alloc", "memalign"] +
              ["_Zn%sm%s" % (kind, form) for form in ("", "RKSt9nothrow_t", "St11align_val_t",
                                                     "St11align_val_tRKSt9nothrow_t") for kind in "wa"] +
              ["_Zd%sPv%s" % (kind, form) for form in ("", "m", "RKSt9nothrow_t", "St11align_val_t",
                                                      "mSt11align_val_t", "St11align_val_tRKSt9nothrow_t")
               for kind in "la"])
# The calls the model wraps: the C library's file functions on the card (for
# the bus log), pthread_create (for the virtual clock) and the heap calls.
MODEL_WRAPS = ["open", "open64", "close", "opendir", "closedir", "fclose", "access", "rename", "unlink", "lstat",
               "lstat64", "fstat", "fstat64", "fsync", "fchmod", "ftruncate", "ftruncate64", "write",
               "pthread_create"] + HEAP_WRAPS

# The device calls the simulated device library's validation layer wraps
# (platform/simulated/usage/usage.cmake).
LAYER_WRAPS = ["wiz_init", "wiz_deinit", "wiz_layer_flip", "wiz_flip", "wiz_rewind", "wiz_screen_geometry",
               "wiz_wait_frame", "wiz_palette_commit", "wiz_palette_reset", "show_picture", "wiz_layer_setup",
               "wiz_display_mode", "wiz_cpu_mhz", "region_reserve", "wiz_glyphs", "wiz_text", "wiz_text_fmt",
               "wiz_console_print", "wiz_buttons", "wiz_wait_press", "wiz_mixer_volume", "wiz_pcm_start",
               "wiz_pcm_queue", "wiz_pcm_clear", "wiz_pcm_stop", "wiz_dsp_stereo", "wiz_dsp_speed", "region_alloc",
               "region_calloc", "region_realloc", "region_free", "pollux_set"]
LAYER_WRAP_FLAGS = ["-Wl,--wrap=" + call for call in LAYER_WRAPS]
HEAP_WRAP_FLAGS = ["-Wl,--wrap=" + call for call in HEAP_WRAPS]

# What hello.c and hello.cpp print on the simulated handheld.
HELLO_LINE = "hello %s: rows on words 1, tuned 0, block yes, buttons 0\n" % VERSION
GLIBC_REFUSED = "korvalen: this program links glibc; the handheld runs static musl programs only"

# Where each variant's archive lies under the prefix.
ARCHIVES = {"sim": "lib/libkorvalen-device-sim.a", "handheld": "lib/korvalen/libkorvalen-device-handheld.a"}


def run(cmd, env=None, cwd=None):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env, cwd=cwd)


def check_run(test, cmd, env=None, cwd=None):
    result = run(cmd, env=env, cwd=cwd)
    test.assertEqual(result.returncode, 0, "%s\n%s" % (shlex.join(cmd), result.stdout))
    return result.stdout


def listing(prefix):
    found = []
    for root, dirs, files in os.walk(prefix):
        rel = os.path.relpath(root, prefix)
        for d in dirs:
            found.append(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            found.append(os.path.normpath(os.path.join(rel, f)))
    return sorted(found)


def install(test, build, prefix):
    check_run(test, ["cmake", "--install", build, "--prefix", prefix])


def pkg_config_env(prefix):
    env = dict(os.environ)
    env["PKG_CONFIG_PATH"] = os.path.join(prefix, "lib", "pkgconfig")
    env.pop("PKG_CONFIG_LIBDIR", None)
    return env


def pkg_config(test, prefix, *args):
    return shlex.split(check_run(test, ["pkg-config", *args], env=pkg_config_env(prefix)))


def public_names(include_dir):
    """The functions and objects the installed headers declare, from their
    declarations (the static inline helpers and the types aside)."""
    names = set()
    for header in DEVICE_HEADERS:
        with open(os.path.join(include_dir, header)) as f:
            text = f.read()
        text = re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)
        text = re.sub(r"\\\n", " ", text)
        text = re.sub(r"^\s*#.*$", "", text, flags=re.M)
        text = text.replace('extern "C" {', "")
        while re.search(r"\{[^{}]*\}", text):
            text = re.sub(r"\{[^{}]*\}", " @ ", text)
        text = re.sub(r"__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)", "", text)
        for statement in text.replace("}", ";").split(";"):
            statement = " ".join(statement.split())
            if not statement or "@" in statement or statement.startswith(("typedef ", "static ")):
                continue
            if statement.startswith("extern "):
                name = re.search(r"(\w+)\s*(\[[^\]]*\])?$", statement).group(1)
            else:
                name = re.search(r"(\w+)\s*\(", statement).group(1)
            names.add(name)
    return names


def exported_symbols(test, nm, archive, strong_only=False):
    """The archive's defined global symbols, demangled where mangled; with
    strong_only, without the weak ones (the inline functions and templates
    of the C++ headers, which every C++ program has too)."""
    out = check_run(test, [nm, "-g", "--defined-only", archive])
    symbols = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and (not strong_only or fields[1] in "TDBR"):
            symbols.add(fields[2])
    mangled = sorted(s for s in symbols if s.startswith("_Z"))
    demangled = check_run(test, ["c++filt", *mangled]).splitlines() if mangled else []
    return {s for s in symbols if not s.startswith("_Z")}, demangled


def inspect_handheld_program(test, binary):
    """Static, 32-bit ARM EABI, no program interpreter, musl's start files."""
    check = os.path.join(OPTS.source, "tests", "tools", "check_static_arm.sh")
    check_run(test, ["bash", check, binary])
    sections = check_run(test, ["readelf", "-SW", binary])
    test.assertNotIn(".note.ABI-tag", sections, "glibc's ABI note (its least kernel)")
    symbols = check_run(test, ["readelf", "-sW", binary])
    test.assertRegex(symbols, r"\b_start_c\b", "musl's start files")
    test.assertNotRegex(symbols, r"\b_IO_stdin_used\b", "glibc's start files")


class Install(unittest.TestCase):
    def check_prefix(self, prefix, expected):
        found = listing(prefix)
        reference = [name for name in found if name.startswith(REFERENCE) and name != REFERENCE]
        self.assertEqual([name for name in found if name not in reference], sorted(expected))
        if REFERENCE in expected:
            for page in REFERENCE_PAGES:
                self.assertIn(REFERENCE + page, reference)
        # The documents are the source tree's own.
        for name in DOC_FILES:
            if name.endswith("/") or not name.startswith("share/doc/"):
                continue
            rel = name[len("share/doc/korvalen/"):]
            source = os.path.join(OPTS.source, "docs" if rel == "device-layer.md" else "", rel)
            with open(os.path.join(prefix, name), "rb") as installed, open(source, "rb") as original:
                self.assertEqual(installed.read(), original.read(), name)
        for name in listing(prefix):
            path = os.path.join(prefix, name)
            self.assertFalse(os.path.islink(path), name + " is a link")
        # Nothing refers to the build or the sources: the prefix can move,
        # and the archives of either build do not name the folders they
        # were built in.
        for name in listing(prefix):
            if name.endswith("/"):
                continue
            with open(os.path.join(prefix, name), errors="replace") as f:
                text = f.read()
            for folder in (os.path.realpath(OPTS.source), os.path.realpath(OPTS.build), os.path.realpath(prefix)):
                self.assertNotIn(folder, text, "%s names %s" % (name, folder))
        with open(os.path.join(prefix, "include", "korvalen", "version.h")) as f:
            version = f.read()
        for part, value in zip(("MAJOR", "MINOR", "PATCH"), VERSION.split(".")):
            self.assertRegex(version, r"#define KORVALEN_VERSION_%s %s\n" % (part, value))
        self.assertIn('#define KORVALEN_VERSION_STRING "%s"' % VERSION, version)

    def test_sim(self):
        shutil.rmtree(OPTS.prefix, ignore_errors=True)
        install(self, OPTS.build, OPTS.prefix)
        self.check_prefix(OPTS.prefix, COMMON_FILES + SIM_FILES)
        self.assertEqual(pkg_config(self, OPTS.prefix, "--modversion", "korvalen-device-sim"), [VERSION])

    def cxx_library_files(self):
        """The C++ library's files as the handheld build installs them: all
        of its folder, which holds at least what a C++ program needs."""
        with open(os.path.join(OPTS.cxx_library, "gcc-version")) as f:
            major = f.read().split(".")[0]
        files = [CXX_LIBRARY + name for name in listing(OPTS.cxx_library) if name != "gcc-version"]
        for name in CXX_LIBRARY_FILES:
            self.assertIn(CXX_LIBRARY + name.format(major=major), files)
        return [CXX_LIBRARY] + files

    def test_both(self):
        if not os.path.isfile(os.path.join(OPTS.desktop, "CMakeCache.txt")):
            self.fail("no desktop build in %s: build the sim preset first (make test does)" % OPTS.desktop)
        # The handheld build first: the handheld programs then meet the
        # version file of the desktop's, which must take them all the same.
        shutil.rmtree(OPTS.prefix, ignore_errors=True)
        install(self, OPTS.build, OPTS.prefix)
        shared = {}
        for name in COMMON_FILES:
            if not name.endswith("/") and not name.endswith("-version.cmake"):
                with open(os.path.join(OPTS.prefix, name), "rb") as f:
                    shared[name] = f.read()
        install(self, OPTS.desktop, OPTS.prefix)
        self.check_prefix(OPTS.prefix, COMMON_FILES + SIM_FILES + HANDHELD_FILES + self.cxx_library_files())
        # The files both builds install must not depend on which came last.
        for name, content in shared.items():
            with open(os.path.join(OPTS.prefix, name), "rb") as f:
                self.assertEqual(f.read(), content, name + " differs between the builds")
        for package in ("korvalen-device-sim", "korvalen-device-handheld"):
            self.assertEqual(pkg_config(self, OPTS.prefix, "--modversion", package), [VERSION])


class Headers(unittest.TestCase):
    def test_each_alone_as_c11_and_cxx17(self):
        include = os.path.join(OPTS.prefix, "include")
        warnings = ["-Wall", "-Wextra", "-Wpedantic", "-Werror"]
        languages = [
            ("c", shlex.split(OPTS.cc) + shlex.split(OPTS.cflags) +
             ["-std=c11", "-Wstrict-prototypes", "-Wmissing-prototypes"]),
            ("c++", shlex.split(OPTS.cxx) + shlex.split(OPTS.cxxflags) + ["-std=c++17", "-Wold-style-cast"]),
        ]
        with tempfile.TemporaryDirectory() as work:
            for header in HEADERS:
                # The front end's header renames main where WIZ_SIM_MAIN is set.
                defines = [[], ["-DWIZ_SIM_MAIN=1"]] if header == "sim_main.h" else [[]]
                for (language, compiler), define in ((l, d) for l in languages for d in defines):
                    source = os.path.join(work, "alone." + ("c" if language == "c" else "cpp"))
                    with open(source, "w") as f:
                        # A declaration after it: a header of macros alone leaves no C.
                        f.write('#include "korvalen/%s"\nint alone(void);\n' % header)
                    with self.subTest(header=header, language=language, define=define):
                        check_run(self, compiler + warnings + define + ["-I", include, "-c", source,
                                                               "-o", os.path.join(work, "alone.o")])


class Exports(unittest.TestCase):
    def test_only_public_names(self):
        archive = os.path.join(OPTS.prefix, ARCHIVES[OPTS.variant])
        public = public_names(os.path.join(OPTS.prefix, "include", "korvalen"))
        for name in public:
            self.assertTrue(name.startswith(PREFIXES) or name in UNPREFIXED, "public name without a prefix: " + name)
        # The simulated variant holds the validation layer too (C++): its
        # wraps of the public functions, and its names in the internal namespace.
        simulated = OPTS.variant == "sim"
        plain, demangled = exported_symbols(self, OPTS.nm, archive, strong_only=simulated)
        wraps = {"__wrap_" + name for name in public} if simulated else set()
        self.assertTrue(not simulated or any(name.startswith("__wrap_") for name in plain), "no validation layer")
        self.assertEqual(sorted(plain - public - wraps), [], "exported, but no public name")
        self.assertEqual(sorted(public - plain), [], "public, but not exported with C linkage")
        self.assertEqual([d for d in demangled if not d.startswith(INTERNAL_NAMESPACE)], [],
                         "C++ names outside " + INTERNAL_NAMESPACE)


    def test_the_model_and_the_front_end_keep_to_their_namespaces(self):
        """The simulated handheld's archive exports its own names under sim::
        and, with C linkage, only the wraps of the calls it watches (the C
        library's file functions, pthread_create and the heap calls); the front end's, its
        names under ksim:: and main: nothing a program of its own could clash
        with."""
        if OPTS.variant != "sim":
            return
        wraps = {"__wrap_" + call for call in MODEL_WRAPS}
        for archive, namespace, plain in (("libkorvalen-model.a", "sim::", wraps),
                                          ("libkorvalen-sim-parts.a", "ksim::", set()),
                                          ("libkorvalen-sim-main.a", "ksim::", {"main"})):
            with self.subTest(archive=archive):
                out = check_run(self, [OPTS.nm, "-g", "--defined-only", os.path.join(OPTS.prefix, "lib", archive)])
                # Strong definitions; weak ones are the inline functions and
                # templates of the headers every C++ program has too.
                strong = sorted({f[2] for f in (line.split() for line in out.splitlines())
                                 if len(f) == 3 and f[1] in "TDBR"})
                self.assertTrue(strong, "nothing exported")
                mangled = [s for s in strong if s.startswith("_Z")]
                demangled = check_run(self, ["c++filt", *mangled]).splitlines() if mangled else []
                self.assertEqual([d for d in demangled if not d.startswith(namespace)], [],
                                 "C++ names outside " + namespace)
                self.assertEqual([s for s in strong if not s.startswith("_Z") and s not in plain], [],
                                 "C names but " + (", ".join(sorted(plain)) or "none"))


class PkgConfig(unittest.TestCase):
    """What a consumer gets from each installed .pc file: its own flags
    alone, the private ones (the archives' dependencies) only with
    --static, as sdl2.pc and libpng16.pc give them."""

    # Package: (--cflags, --libs, what --static --libs adds), with I and L
    # the prefix's include and lib folders and C the C++ library's for the
    # handheld. The handheld one is static in every link, so its Libs carry
    # -static, and the folder of the C++ library that g++ links.
    EXPECTED = {
        "korvalen-device-sim": (["-I{I}"], ["-L{L}", "-lkorvalen-device-sim"],
                                ["-lkorvalen-model", "-lstdc++", "-pthread", "-Wl,--wrap=pthread_create"]
                                + LAYER_WRAP_FLAGS + HEAP_WRAP_FLAGS),
        "korvalen-sim-main": (["-DWIZ_SIM_MAIN=1", "-I{I}"], ["-L{L}", "-lkorvalen-sim-main", "-lkorvalen-device-sim"],
                              ["-lkorvalen-sim-parts", "-lSDL2", "-lpng16", "-lgif", "-lm",
                               "-lkorvalen-model", "-lstdc++", "-pthread", "-Wl,--wrap=pthread_create"]
                              + LAYER_WRAP_FLAGS + HEAP_WRAP_FLAGS),
        "korvalen-device-handheld": (None, ["-static", "-L{L}", "-lkorvalen-device-handheld", "-L{C}"], []),
    }

    def installed(self):
        folder = os.path.join(OPTS.prefix, "lib", "pkgconfig")
        return sorted(name[:-3] for name in os.listdir(folder) if name.endswith(".pc"))

    def test_each_package_gives_its_own_flags_and_the_private_ones_with_static(self):
        folders = {"I": os.path.join(OPTS.prefix, "include"), "L": os.path.join(OPTS.prefix, "lib"),
                   "C": os.path.join(OPTS.prefix, CXX_LIBRARY, "lib")}

        def resolved(flags):
            # pkg-config names the prefix from the .pc file's folder (lib/pkgconfig/../..).
            out = []
            for flag in flags:
                for option in ("-I", "-L"):
                    if flag.startswith(option):
                        flag = option + os.path.realpath(flag[2:])
                out.append(flag)
            return out

        packages = self.installed()
        self.assertTrue(packages)
        for package in packages:
            cflags, libs, private = self.EXPECTED[package]
            with self.subTest(package=package):
                want = lambda flags: [f.format(**folders) for f in flags]
                if cflags is not None:
                    self.assertEqual(resolved(pkg_config(self, OPTS.prefix, "--cflags", package)), want(cflags))
                self.assertEqual(resolved(pkg_config(self, OPTS.prefix, "--libs", package)), want(libs))
                static = resolved(pkg_config(self, OPTS.prefix, "--static", "--libs", package))
                self.assertEqual(sorted(set(static)), sorted(set(want(libs) + private)))

    def test_every_wrap_is_explained(self):
        # A wrap changes what the program's own calls do: each .pc that adds
        # one says in a comment what it is for.
        for package in self.installed():
            with open(os.path.join(OPTS.prefix, "lib", "pkgconfig", package + ".pc")) as f:
                lines = f.read().splitlines()
            comments = " ".join(line for line in lines if line.startswith("#"))
            flags = " ".join(line for line in lines if not line.startswith("#"))
            for wrapped in re.findall(r"--wrap=(\w+)", flags):
                with self.subTest(package=package, wrapped=wrapped):
                    self.assertIn("--wrap=" + wrapped, comments)


class ManPages(unittest.TestCase):
    """The manual pages as man shows them from the prefix: every option the
    program's --help names, under the program's name and version."""

    def program(self, name):
        if name == "korvalen-sim":
            return os.path.join(OPTS.build, "simulator", "korvalen-sim")
        return os.path.join(OPTS.prefix, "bin", name)

    def test_each_page_shows_what_its_program_says(self):
        names = {"sim": ["korvalen-sim"], "handheld": ["korvalen-board"]}[OPTS.variant]
        for name in names:
            with self.subTest(page=name):
                page = os.path.join(OPTS.prefix, "share", "man", "man1", name + ".1")
                # Wide lines and no hyphenation, so that every word stays whole.
                env = dict(os.environ, MANWIDTH="400", MANROFFOPT="-rHY=0", LC_ALL="C.UTF-8")
                shown = run(["man", "-l", "-P", "cat", page], env=env)
                self.assertEqual(shown.returncode, 0, shown.stdout)
                text = shown.stdout
                self.assertRegex(text, r"NAME\s+%s - \S" % re.escape(name))
                help_text = check_run(self, [self.program(name), "--help"])
                options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", help_text))
                self.assertGreater(len(options), 10, help_text)
                for option in sorted(options):
                    self.assertIn(option, text)
                version = check_run(self, [self.program(name), "--version"]).strip()
                self.assertIn(version, text)
                # The user's cache folder, not the builder's.
                self.assertNotIn(os.path.expanduser("~"), text)


def undocumented_enum_values(include_dir):
    """The enumerators of the headers that have no comment: Doxygen does not
    look for those. A comment above the enum documents its values together;
    without one, each needs its own at the end of its line."""
    missing = []
    for header in HEADERS:
        with open(os.path.join(include_dir, header)) as f:
            lines = f.read().split("\n")
        for at, line in enumerate(lines):
            if not re.match(r"\s*enum\b[^;]*\{", line) or (at > 0 and re.match(r"\s*//(?! -{2,})", lines[at - 1])):
                continue
            end = at
            while "}" not in lines[end]:
                end += 1
            if end == at:
                # One line: the values between the braces, the line's comment after them.
                code, _, comment = lines[at].partition("//")
                inner = code.split("{", 1)[1].split("}", 1)[0]
                body = [inner + ("//" + comment if comment else "")]
            else:
                body = [lines[at].split("{", 1)[1]] + lines[at + 1:end] + [lines[end].split("}", 1)[0]]
            for part in body:
                code, _, comment = part.partition("//")
                for value in re.findall(r"\b([A-Z][A-Z0-9_]*)\s*(?:=[^,]*)?,?", code):
                    if not comment.strip():
                        missing.append(value)
    return missing


class Reference(unittest.TestCase):
    """The API reference: Doxygen with the build's configuration on the
    installed headers warns of nothing, and of every public name whose
    comment is taken away."""

    # A name of each kind, where its comment is: the lines above the line
    # that starts so, or the end of that line. A function right below a
    # documented one (wiz_flip) still needs its own; variables, macros and
    # types below one comment share it (wiz_pcm_stereo, WIZ_BUTTONS_BACK).
    NAMES = [
        ("wiz.h", "void wiz_flip(void);", "above", "wiz_flip"),
        ("wiz.h", "extern int wiz_volume;", "above", "wiz_volume"),
        ("wiz.h", "extern int wiz_pcm_rate;", "above", "wiz_pcm_stereo"),
        ("wiz.h", "    uint32_t row_length;", "after", "row_length"),
        ("wiz.h", "struct wiz_palette_entry {", "above", "wiz_palette_entry"),
        ("buttons.h", "#define WIZ_BUTTONS_CONFIRM", "above", "WIZ_BUTTONS_BACK"),
        ("pollux_set.h", "struct tune_key {", "above", "tune_key"),
        ("pollux_set.h", "int tune_apply_cpuclk(", "after", "tune_apply_cpuclk"),
        ("pollux_set.h", "const char *tune_scan_int(", "above", "tune_scan_int"),
        ("version.h", "#define KORVALEN_VERSION_AT_LEAST", "above", "KORVALEN_VERSION_AT_LEAST"),
    ]

    def doxygen(self, headers, work):
        with open(os.path.join(OPTS.build, "reference", "Doxyfile")) as f:
            config = f.read()
        inputs = " ".join(os.path.join(headers, h) for h in HEADERS)
        config += "\nINPUT = %s\nSTRIP_FROM_PATH = %s\nSTRIP_FROM_INC_PATH = %s\nOUTPUT_DIRECTORY = %s\n" % (
            inputs, os.path.dirname(headers), os.path.dirname(headers), os.path.join(work, "out"))
        config += "USE_MDFILE_AS_MAINPAGE =\nWARN_LOGFILE =\n"
        return subprocess.run(["doxygen", "-"], input=config, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, cwd=work)

    def test_the_installed_headers_give_no_warning(self):
        with tempfile.TemporaryDirectory() as work:
            result = self.doxygen(os.path.join(OPTS.prefix, "include", "korvalen"), work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr, "")
            for page in REFERENCE_PAGES[1:]:
                self.assertTrue(os.path.isfile(os.path.join(work, "out", "html", page)), page)

    def test_every_enum_value_has_a_comment(self):
        include = os.path.join(OPTS.prefix, "include", "korvalen")
        self.assertEqual(undocumented_enum_values(include), [])
        # The check itself: a value whose comment is gone, in an enum with
        # none above it, and an enum whose comment above is gone.
        cases = [("wiz.h", "    WIZ_PAGE_BYTES = 153600,", "after", ["WIZ_PAGE_BYTES"]),
                 ("wiz.h", "enum { WIZ_FD_MEM", "above", ["WIZ_FD_MEM", "WIZ_FD_DSP", "WIZ_FD_MIXER", "WIZ_FD_COUNT"])]
        for header, line_start, where, want in cases:
            with self.subTest(where=where), tempfile.TemporaryDirectory() as work:
                headers = os.path.join(work, "korvalen")
                shutil.copytree(include, headers)
                self.strip_comment(os.path.join(headers, header), line_start, where)
                self.assertEqual(undocumented_enum_values(headers), want)

    def strip_comment(self, path, line_start, where):
        """Takes away the comment of the line that starts so: the lines above
        it, or the end of the line."""
        with open(path) as f:
            lines = f.read().split("\n")
        at = [i for i, line in enumerate(lines) if line.startswith(line_start)]
        self.assertEqual(len(at), 1, line_start)
        at = at[0]
        if where == "after":
            self.assertIn("//", lines[at])
            lines[at] = lines[at].split("//")[0].rstrip()
        else:
            start = at
            while start > 0 and lines[start - 1].lstrip().startswith("//"):
                start -= 1
            self.assertLess(start, at, "no comment above " + line_start)
            del lines[start:at]
        with open(path, "w") as f:
            f.write("\n".join(lines))

    def test_a_public_name_without_its_comment_fails(self):
        for header, line_start, where, name in self.NAMES:
            with self.subTest(name=name), tempfile.TemporaryDirectory() as work:
                headers = os.path.join(work, "include", "korvalen")
                shutil.copytree(os.path.join(OPTS.prefix, "include", "korvalen"), headers)
                self.strip_comment(os.path.join(headers, header), line_start, where)
                result = self.doxygen(headers, work)
                self.assertNotEqual(result.returncode, 0, result.stderr)
                self.assertRegex(result.stderr, r"%s\b.*is not documented" % re.escape(name))


class Consumer(unittest.TestCase):
    def configure_and_build(self, work, *options, expect_failure=False):
        build = os.path.join(work, "build")
        check_run(self, ["cmake", "-S", os.path.join(HERE, "consumer"), "-B", build, *options])
        result = run(["cmake", "--build", build, "-j", "2"])
        if expect_failure:
            self.assertNotEqual(result.returncode, 0, result.stdout)
        else:
            self.assertEqual(result.returncode, 0, result.stdout)
        return build, result.stdout

    def test_cmake_sim(self):
        with tempfile.TemporaryDirectory() as work:
            build, _ = self.configure_and_build(work, "-DCMAKE_PREFIX_PATH=" + OPTS.prefix,
                                                "-DCMAKE_C_COMPILER=" + OPTS.cc, "-DWITH_SIM_MAIN=ON")
            out = check_run(self, [os.path.join(build, "hello_c")])
            self.assertTrue(out.endswith(HELLO_LINE), out)
            self.assertNotIn(": misuse: ", out)
            self.check_on_front_end(work, os.path.join(build, "hello_sim"))
            self.check_validation_layer(os.path.join(build, "misuse_c"))

    def check_validation_layer(self, program):
        """A program of the installed simulated library that breaks a rule
        hears of it from the validation layer, and runs on."""
        name = os.path.basename(program)
        out = check_run(self, [program])
        self.assertRegex(out, r'^%s: misuse: wiz_glyphs\(0x[0-9a-f]+, 316, 0, "A", 1\) draws outside the page '
                              r'\(cells reach x 323, the page is 320 wide\), called at 0x[0-9a-f]+ in main\n' % name)
        self.assertIn("drawn\n", out)
        self.assertIn("%s: 1 misuse reported (1 time)\n" % name, out)

    def check_on_front_end(self, work, program):
        """The program headless on the front end: the frames it showed, and
        the process's status its own."""
        script = os.path.join(work, "hello.script")
        with open(script, "w") as f:
            f.write("wait 0.1\n")
        shots = os.path.join(work, "shots")
        env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"))
        result = run([program, "--headless", "--fast", "--strict", "--script", script, "--shots", shots], env=env,
                     cwd=work)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn(HELLO_LINE, result.stdout)
        self.assertGreaterEqual(len(os.listdir(shots)), 2, result.stdout)

    def test_pkgconfig_sim(self):
        flags = pkg_config(self, OPTS.prefix, "--static", "--cflags", "--libs", "korvalen-device-sim")
        with tempfile.TemporaryDirectory() as work:
            for compiler, source in ((OPTS.cc, "hello.c"), (OPTS.cxx, "hello.cpp")):
                program = os.path.join(work, source + ".out")
                check_run(self, shlex.split(compiler) + [os.path.join(HERE, "consumer", source), "-o", program] + flags)
                out = check_run(self, [program])
                self.assertTrue(out.endswith(HELLO_LINE), out)
                self.assertNotIn(": misuse: ", out)
            misuse = os.path.join(work, "misuse")
            check_run(self, shlex.split(OPTS.cc) + [os.path.join(HERE, "consumer", "misuse.c"), "-o", misuse] + flags)
            self.check_validation_layer(misuse)
            program = os.path.join(work, "hello_sim")
            front_end = pkg_config(self, OPTS.prefix, "--static", "--cflags", "--libs", "korvalen-sim-main")
            check_run(self, shlex.split(OPTS.cc) + [os.path.join(HERE, "consumer", "hello.c"), "-o", program] + front_end)
            self.check_on_front_end(work, program)

    def toolchain(self):
        return "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(OPTS.prefix, "lib", "cmake", "korvalen", "korvalen-handheld.cmake")

    def test_toolchain_handheld(self):
        # The toolchain finds its own package: no CMAKE_PREFIX_PATH.
        with tempfile.TemporaryDirectory() as work:
            build, _ = self.configure_and_build(work, self.toolchain(), "-DWITH_CXX=ON", "-DWITH_SIM_MAIN=ON")
            # hello_sim: korvalen::sim_main is the device library here.
            for program in ("hello_c", "hello_cxx", "hello_sim"):
                with self.subTest(program=program):
                    inspect_handheld_program(self, os.path.join(build, program))

    def test_pkgconfig_handheld(self):
        flags = pkg_config(self, OPTS.prefix, "--cflags", "--libs", "korvalen-device-handheld")
        with tempfile.TemporaryDirectory() as work:
            program = os.path.join(work, "hello")
            check_run(self, ["arm-linux-gnueabi-gcc", os.path.join(HERE, "consumer", "hello.c"), "-o", program] + flags)
            inspect_handheld_program(self, program)

    def test_cxx_runtime_handheld(self):
        """C++17 with its standard library, built by both routes, runs under
        qemu-arm as the ARM926 (the program has nothing of the device layer)
        and prints what its desktop build prints."""
        source = os.path.join(HERE, "consumer", "cxx_runtime.cpp")
        with tempfile.TemporaryDirectory() as work:
            native = os.path.join(work, "native")
            check_run(self, ["c++", "-std=c++17", source, "-o", native, "-pthread"])
            self.assertEqual(check_run(self, [native]), CXX_RUNTIME_OUTPUT)
            build, _ = self.configure_and_build(work, self.toolchain(), "-DWITH_CXX_RUNTIME=ON")
            flags = pkg_config(self, OPTS.prefix, "--cflags", "--libs", "korvalen-device-handheld")
            by_pkg_config = os.path.join(work, "cxx_runtime")
            check_run(self, ["arm-linux-gnueabi-g++", "-std=c++17", "-Wall", "-Wextra", "-Werror", source,
                             "-o", by_pkg_config] + flags)
            for route, program in (("toolchain", os.path.join(build, "cxx_runtime")), ("pkg-config", by_pkg_config)):
                with self.subTest(route=route):
                    inspect_handheld_program(self, program)
                    symbols = check_run(self, ["readelf", "-sW", program])
                    self.assertNotRegex(symbols, r"\bwiz_init\b", "the device layer in a program run off the board")
                    self.assertEqual(check_run(self, ["qemu-arm", "-cpu", "arm926", program]), CXX_RUNTIME_OUTPUT)
                    uncaught = run(["qemu-arm", "-cpu", "arm926", program, "uncaught"])
                    self.assertNotEqual(uncaught.returncode, 0, uncaught.stdout)
                    self.assertIn(CXX_UNCAUGHT, uncaught.stdout)

    def refused(self, *steps):
        """Runs the steps until one fails; the last must fail with the message."""
        out = ""
        for step in steps:
            result = run(step)
            out += result.stdout
            if result.returncode != 0:
                break
        self.assertNotEqual(result.returncode, 0, out)
        self.assertIn(GLIBC_REFUSED, out)

    def test_plain_musl_link_by_name(self):
        # The same plain links with musl's flags make the program: the
        # script under lib/ reads the archive beside it, from any folder.
        hello = os.path.join(HERE, "consumer", "hello.c")
        lib = os.path.join(OPTS.prefix, "lib")
        with tempfile.TemporaryDirectory() as work:
            for route, library in (("plain -l", ["-L" + lib, "-lkorvalen-device-handheld"]),
                                   ("the archive's path", [os.path.join(lib, "libkorvalen-device-handheld.a")])):
                with self.subTest(route=route):
                    program = os.path.join(work, "hello")
                    check_run(self, ["arm-linux-gnueabi-gcc", *shlex.split(OPTS.cflags), hello, "-static",
                                     "-I", os.path.join(OPTS.prefix, "include"), "-o", program, *library], cwd=work)
                    inspect_handheld_program(self, program)

    def test_glibc_link_refused(self):
        consumer = os.path.join(HERE, "consumer")
        hello = os.path.join(consumer, "hello.c")
        with tempfile.TemporaryDirectory() as work:
            # The toolchain's flags replaced by plain ones, glibc statically:
            # refused for any program, the library's users or not.
            build = os.path.join(work, "toolchain")
            configure = ["cmake", "-S", consumer, "-B", build, self.toolchain(), "-DWITH_PLAIN=ON",
                         "-DCMAKE_C_FLAGS=-O2", "-DCMAKE_EXE_LINKER_FLAGS=-static"]
            with self.subTest(route="toolchain"):
                self.refused(configure, ["cmake", "--build", build, "--target", "plain_c"])
            # A cross build for ARM of the program's own, with glibc: the
            # package's handheld target refuses it.
            build = os.path.join(work, "own_toolchain")
            with self.subTest(route="imported target"):
                self.refused(["cmake", "-S", consumer, "-B", build, "-DCMAKE_SYSTEM_NAME=Linux",
                              "-DCMAKE_SYSTEM_PROCESSOR=arm", "-DCMAKE_C_COMPILER=arm-linux-gnueabi-gcc",
                              "-DCMAKE_EXE_LINKER_FLAGS=-static", "-DCMAKE_PREFIX_PATH=" + OPTS.prefix],
                             ["cmake", "--build", build, "--target", "hello_c"])
            # A plain link by the library's name or its path, glibc's
            # defaults and nothing of the package's but its folder.
            lib = os.path.join(OPTS.prefix, "lib")
            include = os.path.join(OPTS.prefix, "include")
            plain = ["arm-linux-gnueabi-gcc", hello, "-static", "-I", include, "-o", os.path.join(work, "plain")]
            for route, library in (("plain -l", ["-L" + lib, "-lkorvalen-device-handheld"]),
                                   ("the archive's path", [os.path.join(lib, "libkorvalen-device-handheld.a")])):
                with self.subTest(route=route):
                    self.refused(plain + library)
            # pkg-config's link flags without its compile flags.
            with self.subTest(route="pkg-config"):
                compile_flags = pkg_config(self, OPTS.prefix, "--cflags", "korvalen-device-handheld")
                link_flags = pkg_config(self, OPTS.prefix, "--libs", "korvalen-device-handheld")
                obj = os.path.join(work, "hello.o")
                check_run(self, ["arm-linux-gnueabi-gcc", *compile_flags, "-c", hello, "-o", obj])
                self.refused(["arm-linux-gnueabi-gcc", obj, "-o", os.path.join(work, "hello"), *link_flags])


class Subproject(unittest.TestCase):
    def test_add_subdirectory(self):
        with tempfile.TemporaryDirectory() as work:
            build = os.path.join(work, "build")
            check_run(self, ["cmake", "-S", os.path.join(HERE, "parent"), "-B", build,
                             "-DKORVALEN_SOURCE=" + OPTS.source, "-DCMAKE_BUILD_TYPE=Release",
                             "-DCMAKE_C_COMPILER=" + OPTS.cc, "-DCMAKE_CXX_COMPILER=" + OPTS.cxx])
            check_run(self, ["cmake", "--build", build, "-j", "2", "--target", "hello"])
            out = check_run(self, [os.path.join(build, "hello")])
            self.assertTrue(out.endswith(HELLO_LINE), out)
            self.assertNotIn(": misuse: ", out)
            result = run(["cmake", "--build", build, "--target", "private_headers"])
            self.assertNotEqual(result.returncode, 0, result.stdout)
            self.assertRegex(result.stdout, r"device/wiz\.h: No such file or directory")


def main():
    global OPTS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--desktop", default="")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--cflags", default="")
    parser.add_argument("--cxxflags", default="")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--variant", choices=("sim", "handheld"), default="sim")
    parser.add_argument("--cxx-library", default="")
    OPTS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
