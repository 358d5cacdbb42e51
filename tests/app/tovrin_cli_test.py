#!/usr/bin/env python3
"""Runs the tovrin program as a user would, one scenario per call:
tovrin_cli_test.py <tovrin> <scenario>. Each scenario gets fresh temporary
folders for the working directory, the settings and the per-user data."""
import os
import subprocess
import sys
import tempfile
import zipfile

TOVRIN = None
FAILURES = []

# A plain run goes on to open its window, which SDL's dummy video driver
# cannot give a renderer: it ends after start-up, failing, with this line.
NO_RENDERER = "SDL_GL_LoadLibrary failed: "

NO_DEVICES = ("No Vulkan devices were found.\n\n"
              "No driver (ICD) is registered with the loader.\n"
              "On Linux, install your GPU's Vulkan driver package and\n"
              "check that /usr/share/vulkan/icd.d holds a JSON manifest.\n")


def check(condition, message):
    if not condition:
        FAILURES.append(message)


class Run:
    def __init__(self, args, cwd, env, config_dir=None):
        full = [TOVRIN] + (["--config", config_dir] if config_dir else []) + args
        p = subprocess.run(full, cwd=cwd, env=env, capture_output=True, timeout=50)
        self.code = p.returncode
        self.out = p.stdout.decode("utf-8", "replace")
        self.err = p.stderr.decode("utf-8", "replace")
        self.args = args

    def expect(self, code, err_has=(), out_has=(), err_lacks=()):
        label = " ".join(self.args)
        check(self.code == code, f"{label}: exit {self.code}, expected {code}\n{self.err}")
        for text in err_has:
            check(text in self.err, f"{label}: stderr lacks {text!r}:\n{self.err}")
        for text in err_lacks:
            check(text not in self.err, f"{label}: stderr has {text!r}:\n{self.err}")
        for text in out_has:
            check(text in self.out, f"{label}: stdout lacks {text!r}:\n{self.out}")
        return self


class Sandbox:
    def __init__(self, root):
        self.root = root
        self.cwd = os.path.join(root, "work")
        self.cfg = os.path.join(root, "cfg")
        self.xdg = os.path.join(root, "xdg")
        os.makedirs(self.cwd)
        env = dict(os.environ)
        env.pop("APPDATA", None)
        env["XDG_CONFIG_HOME"] = self.xdg
        env["HOME"] = os.path.join(root, "home")
        env["SDL_VIDEODRIVER"] = "dummy"
        env["SDL_AUDIODRIVER"] = "dummy"
        self.env = env

    def run(self, args, config=True, env=None, unset=()):
        e = dict(self.env)
        if "--list-gpus" in args:
            # Mesa's software Vulkan driver leaks a block from inside the
            # driver, which is unloaded before the leak check can name it; in
            # sanitizer builds the leak check is left to the other runs.
            e["ASAN_OPTIONS"] = e.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        e.update(env or {})
        for name in unset:
            e.pop(name, None)
        return Run(args, self.cwd, e, self.cfg if config else None)

    def ini(self):
        return os.path.join(self.cfg, "tovrin.ini")

    def write_ini(self, text):
        os.makedirs(self.cfg, exist_ok=True)
        with open(self.ini(), "w") as f:
            f.write(text)

    def read(self, path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    def ini_value(self, key):
        for line in self.read(self.ini()).splitlines():
            if line.startswith(key + " = "):
                return line[len(key) + 3:]
        return None


def help(s):
    for flag in ("-h", "--help"):
        r = s.run([flag]).expect(0)
        check(r.out.startswith("Tovrin 0.9.64 \u2014 Sega Model 1, 2 & 3 arcade emulator\n"),
              f"{flag}: first line {r.out.splitlines()[:1]}")
    # -h answers before any settings are read or written.
    check(not os.path.exists(s.ini()), "-h wrote a settings file")


def usage_first_lines(s):
    r = s.run(["--help"]).expect(0)
    lines = r.out.split("\n")
    check(lines[1:5] == ["", "Usage: tovrin [options] [rom.zip]", "", "Options:"],
          f"usage head {lines[:5]}")
    check(r.out.rstrip("\n").endswith("No ROM data is distributed with this software."),
          "usage tail")


def unknown_option(s):
    for arg in ("--frobnicate", "-q"):
        r = s.run([arg]).expect(1, err_has=[f"[ERROR] unrecognised option '{arg}'"],
                                out_has=["Usage: tovrin [options] [rom.zip]"])
    # A failure stops before the settings are touched.
    check(not os.path.exists(s.ini()), "a failed parse wrote a settings file")


def missing_values(s):
    text_options = ["--nvram", "--config", "--gpu", "--log-file", "--game", "--dump-roms",
                    "--model2-rom-dir", "--fullscreen-resolution", "--load-state"]
    for opt in text_options:
        s.run([opt], config=False).expect(1, err_has=[f"[ERROR] {opt} requires a value"],
                                          out_has=["Usage: tovrin"])
    valued = {
        "--graphics-backend": "--graphics-backend requires a value (software, vulkan, opengl)",
        "--render-scale": "--render-scale requires a value (1..8)",
        "--virtual-gamepad": "--virtual-gamepad requires a value (auto, on, off)",
        "--boot-test": "--boot-test requires a frame count",
        "--run-frames": "--run-frames requires a frame count",
        "--duration": "--duration requires a second count",
        "--profile-after": "--profile-after requires a frame number",
        "--coin-at": "--coin-at requires a frame number",
        "--screenshot-interval": "--screenshot-interval requires a frame count",
        "--screenshot-frames": "--screenshot-frames requires a list of frame numbers",
    }
    for opt, message in valued.items():
        s.run([opt], config=False).expect(1, err_has=["[ERROR] " + message])


def value_errors(s):
    cases = [
        (["--graphics-backend", "Vulkan"],
         "[ERROR] --graphics-backend does not accept 'Vulkan' (valid: software, vulkan, opengl)"),
        (["--virtual-gamepad", "maybe"],
         "[ERROR] --virtual-gamepad does not accept 'maybe' (valid: auto, on, off)"),
        (["--log-level", "loud"], "[ERROR] --log-level does not accept 'loud'"),
        (["--boot-test", "0"], "[ERROR] --boot-test needs a frame count of at least one"),
        (["--run-frames", "x"], "[ERROR] --run-frames needs a frame count of at least one"),
        (["--duration", "0"], "[ERROR] --duration needs a second count of at least one"),
        (["--coin-at", "0"], "[ERROR] --coin-at needs a frame number of at least one"),
        (["--screenshot-interval", "0"],
         "[ERROR] --screenshot-interval needs a count of at least one"),
        (["--screenshot-frames", "10, x"], "[ERROR] --screenshot-frames does not accept '10, x'"),
        (["--screenshot-frames", ""], "[ERROR] --screenshot-frames needs at least one frame number"),
    ]
    for args, message in cases:
        s.run(args, config=False).expect(1, err_has=[message], out_has=["Usage: tovrin"])
    # The render-scale correction is only a warning: the run goes on.
    r = s.run(["--render-scale", "12", "--list-gpus"])
    check("[WARN ] --render-scale '12' is out of range; using 8 (valid: 1..8)" in r.err,
          "render-scale warning:\n" + r.err)
    check("Usage:" not in r.out, "render-scale correction printed the usage")


def list_gpus(s):
    r = s.run(["--list-gpus"]).expect(0, out_has=["Vulkan devices:\n"])
    devices = r.out.split("Vulkan devices:\n", 1)[-1].splitlines()
    check(any(d.startswith("  llvmpipe") for d in devices), f"no llvmpipe line in {devices}")
    first = s.read(s.ini()).split("\n", 1)[0]
    check(first == "# Tovrin settings", f"first line of the new file: {first!r}")


def list_gpus_no_driver(s):
    r = s.run(["--list-gpus"], env={"VK_ICD_FILENAMES": "/nonexistent.json"}).expect(1)
    check(r.out == NO_DEVICES, f"no-device text: {r.out!r}")


def list_gamepads(s):
    r = s.run(["--list-gamepads"]).expect(0)
    check(r.out.startswith("Gamepads:\n  player 1: (none)\n  player 2: (none)\n\n"
                           "A device missing from this list"), f"pad list: {r.out!r}")


def settings_warnings(s):
    text = ("# Tovrin settings\n"
            "[video]\n"
            "frobnicate = 1\n"
            "render_scale = 12\n"
            "this line has no equals sign\n"
            "window_width = -1\n")
    s.write_ini(text)
    before = os.stat(s.ini()).st_mtime_ns
    r = s.run(["--list-gpus"])
    path = s.ini()
    for message in (f"[WARN ] {path}:3: unknown setting 'frobnicate'",
                    f"[WARN ] {path}:4: 'render_scale' out of range 1..8; using 8",
                    f"[WARN ] {path}:5: expected key = value"):
        check(message in r.err, f"missing warning {message!r}:\n{r.err}")
    check(r.err.count("[WARN ]") == 3, "unexpected warnings:\n" + r.err)
    check(s.read(path) == text and os.stat(path).st_mtime_ns == before,
          "an existing settings file was rewritten")


def settings_file_failures(s):
    # A settings "file" that is a folder cannot be read: defaults, a warning,
    # and nothing written over it.
    os.makedirs(s.ini())
    r = s.run(["--list-gpus"])
    check(f"[WARN ] could not read '{s.ini()}'; using defaults" in r.err, r.err)
    check(os.path.isdir(s.ini()), "the unreadable entry was replaced")
    # A settings folder that cannot be made: the run goes on without a file.
    blocker = os.path.join(s.root, "blocker")
    with open(blocker, "w") as f:
        f.write("a file, not a folder\n")
    ini = os.path.join(blocker, "tovrin.ini")
    r = Run(["--config", blocker, "--list-gamepads"], s.cwd, s.env)
    r.expect(0, err_has=[f"[WARN ] could not create '{ini}'"])


def first_save_keeps_file_values(s):
    # No file yet: the value given on the command line is used for the run but
    # the file gets the default.
    s.run(["--render-scale", "4", "--gpu", "Fancy GPU", "--list-gpus"])
    check(s.ini_value("render_scale") == "1", f"render_scale {s.ini_value('render_scale')}")
    check(s.ini_value("gpu") == "", f"gpu {s.ini_value('gpu')!r}")
    nvram = s.ini_value("nvram_dir")
    check(nvram == os.path.join(s.xdg, "Tovrin", "saves"), f"nvram_dir {nvram}")
    check(os.path.isdir(nvram), "the saves folder was not created")


def merge_order(s):
    # default < file < command line: the file's level applies unless
    # --log-level is given; the log shows debug lines only when they apply.
    s.write_ini("[system]\nlog_level = debug\n[video]\nrender_scale = 2\n")
    r = s.run(["--list-gpus"])
    check("[debug]" in r.err, "the file's log level was not applied:\n" + r.err)
    r = s.run(["--log-level", "warning", "--list-gpus"])
    check("[debug]" not in r.err and "[info ]" not in r.err,
          "--log-level did not win over the file:\n" + r.err)
    check(s.ini_value("log_level") == "debug", "the file's log level was rewritten")
    # A bad line in the file keeps the default (info).
    s.write_ini("[system]\nlog_level = loud\n")
    r = s.run(["--list-gpus"])
    check("[info ] Tovrin 0.9.64" in r.err and "[debug]" not in r.err, r.err)


def log_file_placement(s):
    os.makedirs(s.cfg)
    s.run(["--nvram", os.path.join(s.root, "saves"), "--log-level", "debug",
           "--frames-nowhere"]).expect(1)
    check(not os.path.exists(os.path.join(s.cfg, "tovrin.log")), "log opened before the parse")
    s.run(["--log-level", "debug"]).expect(1, err_has=[NO_RENDERER])
    log = s.read(os.path.join(s.cfg, "tovrin.log"))
    check(log.startswith("[info ] Tovrin 0.9.64\n"), f"log head {log[:80]!r}")
    check("[debug] main:" in log, "debug lines missing from the log")
    # --log-file goes anywhere, its folders created on the way.
    target = os.path.join(s.root, "logs", "deep", "run.log")
    s.run(["--log-file", target, "--list-gpus"]).expect(0)
    check("[info ] Tovrin 0.9.64" in s.read(target), "--log-file not written")


def listing_opens_no_log(s):
    os.makedirs(s.cfg)
    log = os.path.join(s.cfg, "tovrin.log")
    with open(log, "w") as f:
        f.write("earlier run\n")
    for listing in ("--list-gpus", "--list-gamepads", "--list-games"):
        s.run([listing])
        check(s.read(log) == "earlier run\n", f"{listing} truncated the log")


def portable_settings(s):
    # A tovrin.ini in the working directory wins; everything stays beside it.
    with open(os.path.join(s.cwd, "tovrin.ini"), "w") as f:
        f.write("[video]\nrender_scale = 3\n")
    s.run([], config=False).expect(1, err_has=[NO_RENDERER])
    check(os.path.exists(os.path.join(s.cwd, "tovrin.log")), "portable log not beside the file")
    check(os.path.isdir(os.path.join(s.cwd, "saves")), "portable saves folder missing")
    check(not os.path.exists(s.xdg), "portable run touched the per-user folder")


def app_data_folder(s):
    s.run([], config=False).expect(1, err_has=[NO_RENDERER])
    ini = os.path.join(s.xdg, "Tovrin", "tovrin.ini")
    check(os.path.exists(ini), "settings not in $XDG_CONFIG_HOME/Tovrin")
    appdata = os.path.join(s.root, "appdata")
    s.run([], config=False, env={"APPDATA": appdata}).expect(1, err_has=[NO_RENDERER])
    check(os.path.exists(os.path.join(appdata, "Tovrin", "tovrin.ini")), "APPDATA not used")
    check(os.path.exists(os.path.join(appdata, "Tovrin", "tovrin.log")), "log not beside it")
    env = {"XDG_CONFIG_HOME": ""}
    s.run([], config=False, env=env).expect(1, err_has=[NO_RENDERER])
    check(os.path.exists(os.path.join(s.root, "home", ".config", "Tovrin", "tovrin.ini")),
          "~/.config not used")


def free_display():
    """An X display number no server holds (no lock file, no socket)."""
    n = 98
    while (os.path.exists(f"/tmp/.X{n}-lock") or
           os.path.exists(f"/tmp/.X11-unix/X{n}")):
        n += 1
    return f":{n}"


def no_display(s):
    # No display at all, whichever renderer is asked for: one line that names
    # the display variable and the way to run a board without a window, and
    # no renderer fallback, since no renderer was the cause.
    nobody = free_display()
    cases = [({}, "DISPLAY is not set"), ({"DISPLAY": nobody}, f"DISPLAY='{nobody}'")]
    for env, named in cases:
        for backend in ([], ["--graphics-backend", "vulkan"], ["--graphics-backend", "opengl"]):
            r = s.run(backend, env=env,
                      unset=["SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"] +
                      ([] if env else ["DISPLAY"]))
            line = (f"[ERROR] no display could be opened ({named}); "
                    "--boot-test FRAMES runs a board without one\n")
            r.expect(1, err_has=[line], err_lacks=["falling back", "SDL_InitSubSystem",
                                                    "XDG_RUNTIME_DIR"])
            check(r.err.count("no display could be opened") == 1,
                  f"{env} {backend}: the line is not said once:\n{r.err}")


def game_without_rom_folder(s):
    # Without a ROM folder --game has nowhere to look: the bring-up display
    # starts as before, and the line says why. With no game named at all the
    # line stays the plain notice.
    cases = [(["--game", "tv2a_play"], "[WARN ] no ROM given; starting with the bring-up display "
              "only: --game needs model1/2/3_rom_dir, since without a path the archive is found "
              "in its system's ROM folder (set one with --model2-rom-dir DIR, or give the "
              "archive's path)\n"),
             ([], "[info ] no ROM given; starting with the bring-up display only\n")]
    for args, line in cases:
        s.run(args).expect(1, err_has=[line, NO_RENDERER])


def set_not_in_database(s):
    # A set run from a folder whose database does not list it: the error
    # names the database read and whether the archive's name is in it.
    data = os.path.join(s.cwd, "data")
    os.makedirs(data)
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data",
                          "games.xml")
    with open(source, encoding="utf-8") as f:
        text = f.read()
    with open(os.path.join(data, "games.xml"), "w", encoding="utf-8") as f:
        f.write(text)
    database = os.path.join(data, "games.xml")
    count = text.count("<game ")
    tail = f"the game database {database} ({count} set(s); a games.xml in the working folder is read first)"
    cases = [("tv2a_play", f"'tv2a_play' is not in {tail}\n"),
             ("tvtest", f"'tvtest' is in {tail}, but none of its chips are in the archive\n")]
    for stem, cause in cases:
        archive = os.path.join("sets", stem + ".zip")
        os.makedirs(os.path.join(s.cwd, "sets"), exist_ok=True)
        with zipfile.ZipFile(os.path.join(s.cwd, archive), "w") as z:
            z.writestr(stem + ".ic1", b"not a chip of any set")
        s.run([archive]).expect(1, err_has=[
            f"[ERROR] '{archive}' does not contain any game Tovrin recognises: {cause}",
            "[ERROR] Identification is by CRC32"])


def main():
    global TOVRIN
    TOVRIN = os.path.abspath(sys.argv[1])
    scenario = globals().get(sys.argv[2])
    if scenario is None:
        print(f"unknown scenario {sys.argv[2]}")
        return 2
    with tempfile.TemporaryDirectory(prefix="tovrin_cli_") as root:
        scenario(Sandbox(root))
    for f in FAILURES:
        print("FAIL:", f)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
