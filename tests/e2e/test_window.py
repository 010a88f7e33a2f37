"""The window front end in a real X server (Xvfb of our own): a script drives
the buttons, and the window's 320x240 client area at scale 1, captured from
the X screen, must equal the headless shot of the same state pixel for pixel."""
import io
import os
import re
import subprocess
import time

from PIL import Image

from e2e_lib import E2ETest, SCRIPT_OUT_STATUS, main, script

STEPS = script("press down", "press down", "shot state.png")


class XServer:
    """Xvfb on the first free display number; stopped by its own pid."""

    def __init__(self):
        for number in range(70, 170):
            if os.path.exists("/tmp/.X%d-lock" % number) or \
                    os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            proc = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "640x480x24",
                                     "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 10
            while time.time() < deadline and proc.poll() is None:
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    self.proc, self.display = proc, ":%d" % number
                    return
                time.sleep(0.05)
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        raise RuntimeError("no X server could be started")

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
        """(x, y, width, height) of every mapped window, in root coordinates."""
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env(),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
        pattern = r"(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+([+-]-?\d+)([+-]-?\d+)"
        def coord(text):
            return int(text.replace("+", ""))
        return [(coord(m.group(3)), coord(m.group(4)), int(m.group(1)), int(m.group(2)))
                for m in re.finditer(pattern, out)]

    def capture(self, x, y):
        png = subprocess.run(["import", "-window", "root", "-crop", "320x240+%d+%d" % (x, y),
                              "+repage", "png:-"], env=self.env(), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        if not png:
            return None
        return Image.open(io.BytesIO(png)).convert("RGB")


class WindowTest(E2ETest):

    def test_window_shows_the_headless_frame(self):
        self.ws.make_card(isos=["One.bin", "Two.bin", "Three.bin", "Four.bin"])
        headless = self.ws.run(STEPS)
        self.assertRun(headless, SCRIPT_OUT_STATUS)
        want = Image.open(self.ws.shot("state.png")).convert("RGB").tobytes()
        os.rename(self.ws.shot("state.png"), self.ws.shot("headless.png"))

        x = XServer()
        try:
            sim = subprocess.Popen(self.window_command(), env=dict(x.env(), E2E_RECORD_DIR=os.fsdecode(
                self.ws.records)), cwd=self.ws.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                seen, matched = None, False
                deadline = time.time() + 30
                while time.time() < deadline and not matched:
                    for wx, wy, w, h in x.windows():
                        if (w, h) != (320, 240):
                            continue
                        img = x.capture(wx, wy)
                        if img is not None and img.size == (320, 240):
                            seen = img
                            if img.tobytes() == want:
                                matched = True
                                break
                    if sim.poll() is not None:
                        break
                    time.sleep(0.1)
                still_running = sim.poll() is None
            finally:
                if sim.poll() is None:
                    sim.terminate()
                try:
                    _, err = sim.communicate(timeout=10)
                except subprocess.TimeoutExpired:
                    sim.kill()
                    _, err = sim.communicate()
        finally:
            x.stop()
        if seen is not None and not matched:
            seen.save(os.fsdecode(self.ws.shot("window.png")))
        self.assertTrue(still_running or matched, "the simulator ended early (status %s): %s"
                        % (sim.returncode, err.decode(errors="replace")[-1500:]))
        self.assertIsNotNone(seen, "no 320x240 window appeared: %s" % err.decode(errors="replace")[-1500:])
        self.assertTrue(matched, "the window never showed the headless frame (last capture: %s)"
                        % os.fsdecode(self.ws.shot("window.png")))
        # The script's own shot in window mode is the same frame as well.
        self.assertEqual(Image.open(self.ws.shot("state.png")).convert("RGB").tobytes(), want)

    def window_command(self):
        script_path = os.path.join(self.ws.root, b"window-script.txt")
        with open(script_path, "w") as f:
            f.write(STEPS)
        from e2e_lib import OPTS
        return [OPTS.sim, "--fast", "--scale", "1", "--card", self.ws.card, "--system",
                self.ws.system, "--script", script_path]


if __name__ == "__main__":
    main()
