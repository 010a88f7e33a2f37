"""The window front end in a real X server (Xvfb of our own): a script or
the keyboard drives the buttons, and the window's client area, captured
from the X screen, must equal the headless shot of the same state pixel for
pixel: at scale 1, at the default scale (the largest that fits the screen),
and after a resize (the largest integer scale that fits the new size,
centred, black around)."""
import ctypes
import io
import os
import re
import subprocess
import time

from PIL import Image

import e2e_lib
from e2e_lib import E2ETest, SCRIPT_OUT_STATUS, main, script
from test_program import GREETING, panel

STEPS = script("press down", "press down", "shot state.png")
# The volume step leaves the list as it was and shows in the title.
VOLUME_STEPS = script("press down", "press down", "press voldown", "shot state.png")


class XServer:
    """Xvfb on a display number it picks itself (-displayfd), so that runs
    side by side never race for one; stopped by its own pid."""

    def __init__(self, size="640x480"):
        read_end, write_end = os.pipe()
        try:
            proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", size + "x24",
                                     "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()   # once the server listens; empty if it died
        if not number.isdigit():
            if proc.poll() is None:
                proc.kill()
            proc.wait()
            raise RuntimeError("no X server could be started")
        self.proc, self.display = proc, ":%s" % number.decode()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def env(self):
        env = dict(os.environ, DISPLAY=self.display)
        env.pop("XAUTHORITY", None)
        return env

    def windows(self):
        """(id, name, x, y, width, height) of every mapped window, in root
        coordinates; name is None for a window without one."""
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode(
                                 errors="replace")
        pattern = (r"(0x[0-9a-f]+) (?:\"(.*)\"|\(has no name\)):.*?"
                   r"(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+([+-]-?\d+)([+-]-?\d+)")

        def coord(text):
            return int(text.replace("+", ""))
        return [(int(m.group(1), 16), m.group(2), coord(m.group(5)), coord(m.group(6)),
                 int(m.group(3)), int(m.group(4)))
                for m in re.finditer(pattern, out)]

    def title(self, window, want, timeout=10):
        """The window's title once it is `want`, or what it was at the timeout."""
        deadline = time.time() + timeout
        while True:
            out = subprocess.run(["xprop", "-id", str(window), "_NET_WM_NAME"], env=self.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
            m = re.search(r'= "(.*)"', out)
            title = m.group(1) if m else None
            if title == want or time.time() > deadline:
                return title
            time.sleep(0.1)

    def capture(self, x, y, w, h):
        png = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y),
                              "+repage", "png:-"], env=self.env(), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        if not png:
            return None
        return Image.open(io.BytesIO(png)).convert("RGB")

    def tap(self, window, *keys):
        """Short presses of the keys (X keysym names) on the window, as a
        user's typing, through the XTEST extension."""
        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open display %s" % self.display)
        x11.XSetInputFocus(display, window, 1, 0)  # RevertToPointerRoot, now
        for key in keys:
            code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(key.encode()))
            # Held well under the list's repeat wait (0.1 s): one step each.
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
            x11.XSync(display, 0)
            time.sleep(0.03)
            xtst.XTestFakeKeyEvent(display, code, 0, 0)
            x11.XSync(display, 0)
            time.sleep(0.3)
        x11.XCloseDisplay(display)

    def resize(self, window, w, h):
        """What a user's drag of the window's edge comes to: a new size
        asked of the X server (there is no window manager in between)."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_uint]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        if not display:
            raise RuntimeError("cannot open display %s" % self.display)
        x11.XResizeWindow(display, window, w, h)
        x11.XSync(display, 0)
        x11.XCloseDisplay(display)


def framed(shot, scale, size):
    """The headless shot as the window shows it at `scale` in a client area
    of `size`: nearest-neighbour, centred, black around."""
    picture = shot.resize((320 * scale, 240 * scale), Image.NEAREST)
    canvas = Image.new("RGB", size, (0, 0, 0))
    canvas.paste(picture, ((size[0] - 320 * scale) // 2, (size[1] - 240 * scale) // 2))
    return canvas


class WindowTest(E2ETest):

    def headless_shot(self, steps):
        self.ws.make_card(isos=["One.bin", "Two.bin", "Three.bin", "Four.bin"])
        headless = self.ws.run(steps)
        self.assertRun(headless, SCRIPT_OUT_STATUS)
        shot = Image.open(self.ws.shot("state.png")).convert("RGB")
        os.rename(self.ws.shot("state.png"), self.ws.shot("headless.png"))
        return shot

    def window_command(self, steps, extra=(), fast=True):
        script_path = os.path.join(self.ws.root, b"window-script.txt")
        with open(script_path, "w") as f:
            f.write(steps)
        return ([e2e_lib.OPTS.sim, "--strict"] + (["--fast"] if fast else [])
                + ["--card", self.ws.card, "--system", self.ws.system, "--script", script_path]
                + list(extra))

    def watch(self, x, command, stages, ends=False):
        """Runs the simulator in the X server and goes through `stages`, each
        (size, expected image, action or None): waits until a window of that
        size shows the expected image, then runs action(x, window). With
        `ends`, the program then has to end by itself. Returns the stderr
        and the window of the last stage; the status is in self.status and
        the standard output in self.out."""
        sim = subprocess.Popen(command, env=dict(x.env(), E2E_RECORD_DIR=os.fsdecode(self.ws.records)),
                               cwd=self.ws.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        window, problem = None, None
        try:
            for number, (size, want, action) in enumerate(stages):
                seen, matched = None, None
                deadline = time.time() + 30
                while time.time() < deadline and matched is None and sim.poll() is None:
                    for wid, _, wx, wy, w, h in x.windows():
                        if (w, h) != size:
                            continue
                        img = x.capture(wx, wy, w, h)
                        if img is not None and img.size == size:
                            seen = img
                            if img.tobytes() == want.tobytes():
                                matched = wid
                                break
                    if matched is None:
                        time.sleep(0.1)
                if matched is None:
                    name = "window-%d.png" % number
                    if seen is not None:
                        seen.save(os.fsdecode(self.ws.shot(name)))
                    problem = ("stage %d: no %dx%d window showed the expected picture (%s)"
                               % (number, size[0], size[1],
                                  "last capture: " + os.fsdecode(self.ws.shot(name)) if seen
                                  else "none seen; status %s" % sim.poll()))
                    break
                window = matched
                if action is not None:
                    action(x, window)
        finally:
            if ends and problem is None:
                try:
                    sim.wait(10)
                except subprocess.TimeoutExpired:
                    problem = "the program did not end"
            if sim.poll() is None:
                sim.terminate()
            try:
                self.out, err = sim.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                sim.kill()
                self.out, err = sim.communicate()
            self.status = sim.returncode
        if problem:
            self.fail("%s; stderr: %s" % (problem, err.decode(errors="replace")[-1500:]))
        return err, window

    def test_window_shows_the_headless_frame(self):
        want = self.headless_shot(STEPS)
        x = XServer()
        try:
            self.watch(x, self.window_command(STEPS, ["--scale", "1"]), [((320, 240), want, None)])
        finally:
            x.stop()
        # The script's own shot in window mode is the same frame as well.
        self.assertEqual(Image.open(self.ws.shot("state.png")).convert("RGB").tobytes(), want.tobytes())

    def test_default_scale_resize_and_volume_title(self):
        want = self.headless_shot(VOLUME_STEPS)
        title = "korvalen-sim \u2014 volume 99 %"
        titles = []
        x = XServer("1024x768")  # 3x (960x720) fits; 4x (1280x960) does not
        try:
            self.watch(x, self.window_command(VOLUME_STEPS), [
                ((960, 720), framed(want, 3, (960, 720)),
                 lambda x, window: (titles.append(x.title(window, title)), x.resize(window, 800, 700))),
                # 2x fits 800x700: 640x480 in the middle, 80 and 110 pixels of black around.
                ((800, 700), framed(want, 2, (800, 700)), None),
            ])
        finally:
            x.stop()
        self.assertEqual(titles, [title])

    def test_keys_reach_the_launcher_and_screenshots_go_to_the_shots_folder(self):
        # The real clock: the launcher polls the buttons without a pause, and
        # a key must end the window's wait at once.
        steps = script("shot list.png", "press down", "press down", "shot state.png")
        want = self.headless_shot(steps)
        first = Image.open(self.ws.shot("list.png")).convert("RGB")
        shots = os.path.join(self.ws.root, b"window-shots")
        screenshot = os.path.join(shots, b"korvalen-sim-0001.png")

        def take_screenshot(x, window):
            x.tap(window, "F12")
            deadline = time.time() + 10
            while not os.path.exists(screenshot) and time.time() < deadline:
                time.sleep(0.1)

        x = XServer()
        try:
            err, _ = self.watch(x, self.window_command(script("# the keyboard from the start"),
                                                       ["--scale", "1", "--shots", shots], fast=False), [
                ((320, 240), first, lambda x, window: x.tap(window, "Down", "Down")),
                ((320, 240), want, take_screenshot),
            ])
        finally:
            x.stop()
        self.assertIn(b"korvalen-sim: screenshot saved: %s\n" % screenshot, err)
        self.assertEqual(Image.open(screenshot).convert("RGB").tobytes(), want.tobytes())

    def test_another_program_runs_in_the_window_and_its_end_closes_it(self):
        titles = []

        def press_a(x, window):
            titles.append(x.title(window, name))
            x.tap(window, "a")

        name = os.path.basename(e2e_lib.OPTS.program)
        x = XServer()
        try:
            err, _ = self.watch(x, [e2e_lib.OPTS.program, "--scale", "1"],
                                [((320, 240), panel(self.font, [GREETING]), press_a)], ends=True)
        finally:
            x.stop()
        self.assertEqual(self.status, 0, err)
        self.assertEqual(titles, [name])
        self.assertIn(b"\nhello: pressed 0x100000\nwiz_deinit()... OK\n", self.out)
        self.assertEqual(err, b"")


if __name__ == "__main__":
    main()
