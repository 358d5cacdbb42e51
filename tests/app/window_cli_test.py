#!/usr/bin/env python3
"""Runs the program's window as a user would: window_cli_test.py <tovrin>
<scenario>. Meant to run inside `xvfb-run -a -s "-screen 0 1280x1024x24"`;
scenarios that need focus or fullscreen start openbox. Each scenario gets a
fresh settings folder and working directory. Exit 77 means skipped."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
TOVRIN = None
FAILURES = []
EM_DASH = "\u2014"


def check(condition, message):
    if not condition:
        FAILURES.append(message)


def tool(name):
    path = shutil.which(name)
    if not path:
        print(f"skipped: {name} is not installed (scripts/packages.txt lists it)")
        sys.exit(SKIP)
    return path


class Sandbox:
    def __init__(self, root):
        self.root = root
        self.cwd = os.path.join(root, "work")
        self.cfg = os.path.join(root, "cfg")
        self.roms = os.path.join(root, "sets", "R")
        os.makedirs(self.cwd)
        os.makedirs(self.cfg)
        env = dict(os.environ)
        env.pop("TOVRIN_UI_SCRIPT", None)
        env["HOME"] = os.path.join(root, "home")
        env["XDG_CONFIG_HOME"] = os.path.join(root, "xdg")
        env["SDL_AUDIODRIVER"] = "dummy"
        self.env = env
        self.wm = None

    def ini(self):
        return os.path.join(self.cfg, "tovrin.ini")

    def write_ini(self, text):
        with open(self.ini(), "w") as f:
            f.write(text)

    def read_ini(self):
        with open(self.ini()) as f:
            return f.read()

    def start(self, args, env=None):
        full = [TOVRIN, "--config", self.cfg] + args
        e = dict(self.env)
        e.update(env or {})
        return subprocess.Popen(full, cwd=self.cwd, env=e, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    def run(self, args, env=None, unset=(), timeout=40):
        e = dict(self.env)
        e.update(env or {})
        for name in unset:
            e.pop(name, None)
        full = [TOVRIN, "--config", self.cfg] + args
        p = subprocess.run(full, cwd=self.cwd, env=e, capture_output=True, timeout=timeout)
        return p.returncode, p.stderr.decode("utf-8", "replace")

    def window_manager(self):
        self.wm = subprocess.Popen([tool("openbox")], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(0.5)

    def close(self):
        if self.wm:
            self.wm.terminate()
            self.wm.wait()


def finish(process, timeout=20):
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        out, err = process.communicate()
        FAILURES.append("the program did not end in time")
    return process.returncode, err.decode("utf-8", "replace")


def find_window(pattern, timeout=10.0):
    """The ids of the windows whose name matches, waiting for one."""
    end = time.time() + timeout
    while time.time() < end:
        p = subprocess.run([tool("xdotool"), "search", "--name", pattern],
                           capture_output=True, text=True)
        ids = p.stdout.split()
        if ids:
            return ids
        time.sleep(0.1)
    return []


def window_name(wid):
    return subprocess.run([tool("xdotool"), "getwindowname", wid], capture_output=True,
                          text=True).stdout.rstrip("\n")


def window_size(wid):
    out = subprocess.run([tool("xwininfo"), "-id", wid], capture_output=True, text=True).stdout
    size = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Width:", "Height:"):
            if line.startswith(key):
                size[key] = int(line.split()[1])
    return size.get("Width:"), size.get("Height:")


def wait_for_size(wid, want, timeout=5.0):
    end = time.time() + timeout
    size = None
    while time.time() < end:
        size = window_size(wid)
        if size == want:
            break
        time.sleep(0.1)
    return size


# ---- scenarios -------------------------------------------------------------

def s_opengl(box):
    code, err = box.run(["--graphics-backend", "opengl", "--run-frames", "120"])
    check(code == 0, f"exit {code}\n{err}")
    check("window 992x768 logical, 992x768 pixels (x11)" in err, err)
    check("entering main loop; Escape back to games, F9 quits, P pauses, Tab fast-forwards, "
          "F6/F7 quick save/load, F8 FPS, F10 menu, F11 fullscreen, F12 screenshot" in err, err)


def stop(process):
    """Asks a running program to quit, as the desktop does."""
    process.terminate()
    return finish(process)


def s_vulkan(box):
    code, err = box.run(["--graphics-backend", "vulkan", "--run-frames", "1"])
    if "this build has no Vulkan renderer" in err:
        print("skipped: this tovrin has no Vulkan renderer yet")
        sys.exit(SKIP)
    p = box.start(["--graphics-backend", "vulkan"])
    ids = find_window(r"no game \[Vulkan\]")
    code, err = stop(p)
    check(code == 0, f"vulkan: exit {code}\n{err}")
    check(len(ids) == 1, f"vulkan: windows {ids}\n{err}")
    p = box.start(["--graphics-backend", "vulkan"],
                  env={"VK_ICD_FILENAMES": "/nonexistent.json"})
    ids = find_window(r"no game \[OpenGL\]")
    code, err = stop(p)
    check(code == 0, f"fallback: exit {code}\n{err}")
    check("Vulkan is unavailable; falling back to OpenGL" in err, err)
    check(len(ids) == 1, f"fallback: windows {ids}\n{err}")


def s_no_display(box):
    code, err = box.run(["--run-frames", "10"], unset=("DISPLAY", "WAYLAND_DISPLAY"))
    check(code == 1, f"exit {code}\n{err}")
    check("[ERROR] no display could be opened (DISPLAY is not set); --boot-test FRAMES runs a "
          "board without one\n" in err, err)
    check("falling back" not in err, err)


def s_script(box):
    code, err = box.run([], env={"TOVRIN_UI_SCRIPT": "300:Nonsense,500:F9"})
    check(code == 0, f"exit {code}\n{err}")
    check("TOVRIN_UI_SCRIPT: unknown key 'Nonsense'" in err, err)


def s_hotkeys(box):
    os.makedirs(box.roms)
    for script, want in (("500:F8,900:F9", "show_fps = true"),
                         ("300:F10,500:F8,900:F9", "show_fps = false")):
        if os.path.exists(box.ini()):
            os.remove(box.ini())
        code, err = box.run(["--rom-dir", box.roms], env={"TOVRIN_UI_SCRIPT": script})
        check(code == 0, f"{script}: exit {code}\n{err}")
        check(want in box.read_ini(), f"{script}: tovrin.ini lacks {want!r}")
    code, err = box.run(["--rom-dir", box.roms], env={"TOVRIN_UI_SCRIPT": "500:AC Back"})
    check(code == 0, f"AC Back: exit {code}\n{err}")


def open_window(box, managed=False):
    """Starts the program with OpenGL; its process and its window's ids."""
    if managed:
        box.window_manager()
    p = box.start(["--graphics-backend", "opengl"])
    ids = find_window(r"no game \[OpenGL\]")
    check(len(ids) == 1, f"windows {ids}")
    return p, ids


def s_software(box):
    p = box.start(["--graphics-backend", "software"])
    ids = find_window(r"no game \[Software\]")
    check(len(ids) == 1, f"windows {ids}")
    code, err = stop(p)
    check(code == 0, f"exit {code}\n{err}")
    check("software renderer: one frame behind, on its own thread" in err, err)


def s_duration(box):
    started = time.monotonic()
    code, err = box.run(["--graphics-backend", "opengl", "--duration", "2"])
    took = time.monotonic() - started
    check(code == 0, f"exit {code}\n{err}")
    check(1.9 < took < 15, f"took {took:.1f} s")
    check("OpenGL: " in err and " frame(s) over 2.0s, average " in err, err)


def s_release(box):
    p, ids = open_window(box, managed=True)
    if ids:
        xdotool = tool("xdotool")
        subprocess.run([xdotool, "windowactivate", "--sync", ids[0]], timeout=10)
        subprocess.run([xdotool, "keydown", "F9"], timeout=10)
        time.sleep(1.0)
        check(p.poll() is None, "quit on the press, not the release")
        subprocess.run([xdotool, "keyup", "F9"], timeout=10)
    code, err = finish(p, timeout=10)
    check(code == 0, f"exit {code}\n{err}")


def s_title(box):
    p, ids = open_window(box)
    if ids:
        name = window_name(ids[0])
        check(name == f"Tovrin {EM_DASH} no game [OpenGL]", f"title {name!r}")
    code, err = stop(p)
    check(code == 0, f"exit {code}\n{err}")


def s_fullscreen(box):
    p, ids = open_window(box, managed=True)
    if ids:
        xdotool = tool("xdotool")
        for want in ((1280, 1024), (992, 768)):
            subprocess.run([xdotool, "windowactivate", "--sync", ids[0], "key", "F11"], timeout=10)
            size = wait_for_size(ids[0], want)
            check(size == want, f"size {size}, expected {want}")
    code, err = stop(p)
    check(code == 0, f"exit {code}\n{err}")


def s_modes(box):
    box.window_manager()
    for mode, want in (("1280x1024", "fullscreen at 1280x1024"),
                       ("1x1", "fullscreen_resolution 1x1 is not a mode this display offers; "
                               "using its own")):
        box.write_ini(f"[video]\nfullscreen = true\nfullscreen_resolution = {mode}\n")
        code, err = box.run(["--run-frames", "20"])
        check(code == 0, f"{mode}: exit {code}\n{err}")
        check(want in err, f"{mode}: log lacks {want!r}\n{err}")


def s_settings(box):
    code, err = box.run(["--run-frames", "10"])
    check(code == 0, f"first run: exit {code}\n{err}")
    before = box.read_ini()
    code, err = box.run(["--render-scale", "4", "--run-frames", "10"])
    check(code == 0, f"exit {code}\n{err}")
    check(box.read_ini() == before, "tovrin.ini changed")


def touch(path):
    with open(path, "wb") as f:
        f.write(b"PK\x03\x04")


def s_picker(box):
    os.makedirs(box.roms)
    # One set as .ZIP and .7z, listed once; an include list above R names
    # it and another; the exclude list is ignored beside an include list.
    touch(os.path.join(box.roms, "TVTEST.ZIP"))
    touch(os.path.join(box.roms, "tvtest.7z"))
    touch(os.path.join(box.roms, "tvshare.zip"))
    touch(os.path.join(box.roms, "tvdev.zip"))
    touch(os.path.join(box.roms, "tvm3.zip"))
    touch(os.path.join(box.roms, "unknown.zip"))
    with open(os.path.join(os.path.dirname(box.roms), "include.txt"), "w") as f:
        f.write("TVTEST.zip\ntvshare\n  # a comment\ntvm3.7z\n")
    with open(os.path.join(box.roms, "exclude.txt"), "w") as f:
        f.write("tvshare\n")
    code, err = box.run(["--rom-dir", box.roms], env={"TOVRIN_UI_SCRIPT": "300:F9"})
    check(code == 0, f"exit {code}\n{err}")
    want = f"game picker: 3 launchable set(s) (m1='', m2='{box.roms}', m3='')"
    check(want in err, f"log lacks {want!r}\n{err}")
    # Without the include list the exclude list applies.
    os.remove(os.path.join(os.path.dirname(box.roms), "include.txt"))
    code, err = box.run(["--rom-dir", box.roms], env={"TOVRIN_UI_SCRIPT": "300:F9"})
    want = f"game picker: 3 launchable set(s) (m1='', m2='{box.roms}', m3='')"
    check(want in err, f"no include list: log lacks {want!r}\n{err}")


def s_families(box):
    box.write_ini("[gamepad]\n\n[tvclone]\npad1_button_button1 = 3\n\n"
                  "[nosuchset]\npad1_button_button1 = 2\n")
    code, err = box.run(["--run-frames", "10"])
    check(code == 0, f"exit {code}\n{err}")
    check("tovrin.ini: no game family 'nosuchset'; its gamepad layout is ignored" in err, err)
    ini = box.read_ini()
    check("[tvtest]" in ini and "[tvclone]" not in ini and "[nosuchset]" not in ini,
          f"sections not normalised:\n{ini}")


SCENARIOS = {name[2:]: f for name, f in globals().items() if name.startswith("s_")}


def main():
    global TOVRIN
    TOVRIN, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (run under xvfb-run)")
        return SKIP
    # A build without a renderer cannot open a presentation: say so.
    with tempfile.TemporaryDirectory() as root:
        box = Sandbox(root)
        code, err = box.run(["--graphics-backend", "opengl", "--run-frames", "1"])
        if "this build has no OpenGL renderer" in err:
            print("skipped: this tovrin has no OpenGL renderer yet")
            return SKIP
    with tempfile.TemporaryDirectory() as root:
        box = Sandbox(root)
        try:
            SCENARIOS[name](box)
        finally:
            box.close()
    for f in FAILURES:
        print("FAIL:", f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
