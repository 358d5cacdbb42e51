"""What the tests that drive the program in a window share: a virtual X
display of their own, openbox once it has taken the screen, windows found by
name, the program's log followed in a file and the frames it reports through
its numbered screenshots.

Everything here waits for what the server or the program does, however slow
the machine; a timeout only guards against a hang (HANG seconds unless the
caller says otherwise) and fails with what was seen."""
import os
import re
import shutil
import signal
import struct
import subprocess
import time

HANG = 180.0
POLL = 0.05


def start_xvfb(screen="1280x1024x24", resetting=False):
    """Xvfb on a display number it picks itself: (process, ":N"), or
    (None, None) when it did not start. The server normally runs with
    -noreset. `resetting` leaves that out and makes it end at its reset
    instead, as a bare `X :0` resets when its last client leaves and drops
    whoever connects meanwhile: a program that lets go of its last
    connection for a moment then finds no server at all."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        return None, None
    read_end, write_end = os.pipe()
    args = [xvfb, "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"]
    args.append("-terminate" if resetting else "-noreset")
    server = subprocess.Popen(args, pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    if not number.strip():
        server.kill()
        server.wait()
        return None, None
    return server, ":" + number.decode().strip()


def stop_process(process, timeout=HANG):
    """Asks a process to end (SIGTERM; SDL turns it into a quit event) and
    waits; its exit code, or None when it had to be killed."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def start_window_manager(env=None, timeout=HANG):
    """openbox, once it has taken the screen (it names its check window on
    the root): a window mapped while it is still starting may never be
    shown or focused."""
    openbox, xprop = shutil.which("openbox"), shutil.which("xprop")
    wm = subprocess.Popen([openbox], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    deadline = time.monotonic() + timeout
    while True:
        p = subprocess.run([xprop, "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                           env=env)
        if "window id" in p.stdout:
            return wm
        if wm.poll() is not None:
            raise RuntimeError("openbox ended with %d before it took the screen" % wm.returncode)
        if time.monotonic() > deadline:
            wm.kill()
            wm.wait()
            raise TimeoutError("openbox did not take the screen")
        time.sleep(POLL)


def find_window(name, process=None, visible=False, env=None, timeout=HANG):
    """The ids of the windows whose name matches the pattern, once there is
    one; [] when `process` ended first or only a hang ran into the
    timeout."""
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
    deadline = time.monotonic() + timeout
    while True:
        ids = subprocess.run(args, capture_output=True, text=True, env=env).stdout.split()
        if ids:
            return ids
        if (process is not None and process.poll() is not None) or time.monotonic() > deadline:
            return []
        time.sleep(POLL)


class Log:
    """The standard error of a program the test starts, kept in a file and
    read while it runs."""

    def __init__(self, path):
        self.path = path
        self.file = open(path, "wb")

    def text(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def close(self):
        self.file.close()

    def wait(self, pattern, process, after=0, timeout=HANG):
        """Waits for a line matching `pattern` past offset `after` and gives
        its end offset; None when the program ended without it or only a
        hang ran into the timeout."""
        regex = re.compile(pattern, re.M)
        deadline = time.monotonic() + timeout
        while True:
            ended = process.poll() is not None
            text = self.text()
            m = regex.search(text, after)
            if m:
                return m.end()
            if ended or time.monotonic() > deadline:
                return None
            time.sleep(POLL)


def latest_frame(folder, stem):
    """The highest frame number among the numbered screenshots STEM_NNNNNN.png
    in `folder` (the loop writes one as each such frame ends); -1 for
    none."""
    best = -1
    pattern = re.compile(re.escape(stem) + r"_(\d{6})\.png$")
    for name in os.listdir(folder):
        m = pattern.match(name)
        if m:
            best = max(best, int(m.group(1)))
    return best


def wait_frame(folder, stem, frame, process, timeout=HANG):
    """Waits until the program has written its numbered screenshot of frame
    `frame` or a later one; the latest frame, or None when the program ended
    first or only a hang ran into the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        ended = process.poll() is not None
        latest = latest_frame(folder, stem)
        if latest >= frame:
            return latest
        if ended or time.monotonic() > deadline:
            return None
        time.sleep(POLL)


def settled_shot(path, name, env=None, timeout=HANG):
    """An xwd shot of the window called `name` into `path`, taken once the
    window shows its picture: the same in two shots in a row and not all
    black (a frame a program has finished may still be on its way to the
    server). False when xwd fails or only a hang could take this long."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        if subprocess.run(["xwd", "-silent", "-name", name, "-out", path], env=env).returncode != 0:
            return False
        with open(path, "rb") as f:
            data = f.read()
        header_size, ncolors = struct.unpack_from(">I", data, 0)[0], struct.unpack_from(">I", data, 76)[0]
        pixels = data[header_size + ncolors * 12:]
        if pixels == last and pixels.strip(b"\0"):
            return True
        last = pixels
        time.sleep(POLL)
    return False
