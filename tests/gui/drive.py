#!/usr/bin/env python3
"""drive.py: the overlay of the real program, driven as a user drives it.

As a module, `Drive` runs `tovrin` under the virtual X display of
tests/app/under_xvfb.py with openbox managing its window, in a fresh settings
folder (tovrin.ini written by the case), with keys from TOVRIN_UI_SCRIPT
("f<N>:Key" fires at the loop's frame N), pointer moves, clicks, drags and
text through xdotool, xwd shots of the window, and the program's log. It
synchronises on what the program says: debug log lines such as
"gui: menu opened", the once-a-second status line, "gui: settings saved to";
timeouts only guard against a hang.

As a program: drive.py TOVRIN SOURCE_DIR BINARY_DIR OUT_DIR CASE RENDERER
runs one case of the overlay's end-to-end table (see CASES, and
PICKER_CASES: the game picker over the builder's sets with its art from
tests/scraper/artwork_server.py) on "opengl" or "vulkan" and exits 0, 1 on a
failure, 77 when the machine lacks a tool.
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app"))
import x_session  # noqa: E402
from x_session import HANG  # noqa: E402

SKIP = 77
WIDTH, HEIGHT = 1280, 720
# Theme "ink": the backdrop and the accent.
INK_BACKGROUND = (21, 22, 23)
INK_ACCENT = (94, 173, 255)
INK_TEXT_DISABLED = (111, 110, 104)
# The overlay's own font, as the build embeds it.
NOTO_SANS = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf"
FAILURES = []
GAMES_XML = """<?xml version="1.0" encoding="UTF-8"?>
<games>
  <game name="ovrace" board="model2a">
    <title>Overlay Racer</title>
  </game>
  <game name="ovgun" board="model2b">
    <title>Overlay Gunner</title>
  </game>
</games>
"""


def check(condition, message):
    if not condition:
        FAILURES.append(message)
    return condition


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def tool(name):
    path = shutil.which(name)
    if not path:
        skip(f"{name} is not installed (scripts/packages.txt lists it)")
    return path


def read_xwd(path):
    """The RGB picture of an xwd file (32 bits a pixel, as Xvfb's)."""
    from PIL import Image
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise ValueError(f"{path}: {bits_per_pixel} bits a pixel")
    offset = header_size + ncolors * 12
    raw = data[offset:offset + bytes_per_line * height]
    mode = "BGRX" if byte_order == 0 else "XRGB"
    return Image.frombytes("RGB", (width, height), raw, "raw", mode, bytes_per_line)


class Drive:
    """One run of tovrin in a fresh folder; `root` is a temporary folder."""

    def __init__(self, tovrin, root, renderer="opengl", ini="", lang_files=(), env=None, sets=None, roms=None):
        self.tovrin, self.root, self.renderer = tovrin, root, renderer
        self.cwd = os.path.join(root, "work")
        self.cfg = os.path.join(root, "cfg")
        self.roms = roms or os.path.join(root, "roms")
        for folder in (self.cwd, self.cfg, self.roms):
            os.makedirs(folder, exist_ok=True)
        # A game list of its own: the Audio page lists its families. With
        # the builder's sets, their list and the play set instead.
        if sets:
            for name in ("games.xml", "tv2a_play.zip"):
                shutil.copy(os.path.join(sets, name), self.cwd)
        else:
            with open(os.path.join(self.cwd, "games.xml"), "w") as f:
                f.write(GAMES_XML)
        if lang_files:
            os.makedirs(os.path.join(self.cwd, "data", "lang"), exist_ok=True)
            for name, text in lang_files:
                with open(os.path.join(self.cwd, "data", "lang", name), "w", encoding="utf-8") as f:
                    f.write(text)
        # A ROM folder, empty unless one is given: the program starts in the
        # game picker, with the menu closed. Saves (and the save states among them) go to a
        # folder of the run's own.
        self.states = os.path.join(root, "saves", "states")
        self.write_ini(f"[video]\nwindow_width = {WIDTH}\nwindow_height = {HEIGHT}\n"
                       f"[paths]\nmodel2_rom_dir = {self.roms}\nnvram_dir = {os.path.join(root, 'saves')}\n" + ini)
        self.env = dict(os.environ)
        self.env.pop("TOVRIN_UI_SCRIPT", None)
        self.env.update(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "xdg"),
                        SDL_AUDIODRIVER="dummy")
        self.env.update(env or {})
        self.log_path = os.path.join(root, "tovrin.log")
        self.process = None
        self.wm = None
        self.window = None
        self.xdotool = tool("xdotool")

    # The settings file.
    def ini_path(self):
        return os.path.join(self.cfg, "tovrin.ini")

    def write_ini(self, text):
        with open(self.ini_path(), "w") as f:
            f.write(text)

    def read_ini(self):
        with open(self.ini_path()) as f:
            return f.read()

    def setting(self, key):
        m = re.search(r"^" + re.escape(key) + r" = (.*)$", self.read_ini(), re.M)
        return m.group(1) if m else None

    # The program.
    def start(self, args=(), script=None, timeout=HANG):
        tool("openbox")
        tool("xprop")
        self.wm = x_session.start_window_manager(self.env)
        env = dict(self.env)
        if script:
            env["TOVRIN_UI_SCRIPT"] = script
        command = [self.tovrin, "--config", self.cfg, "--graphics-backend", self.renderer, "--log-level", "debug"]
        self.log_file = open(self.log_path, "wb")
        self.process = subprocess.Popen(command + list(args), cwd=self.cwd, env=env, stdout=subprocess.DEVNULL,
                                        stderr=self.log_file)
        self.wait_log(r"entering main loop", timeout)
        self.window = self.find_window("Tovrin")
        subprocess.run([self.xdotool, "windowactivate", "--sync", self.window], timeout=HANG,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def find_window(self, name, timeout=HANG):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.alive()
            p = subprocess.run([self.xdotool, "search", "--onlyvisible", "--name", name], capture_output=True,
                               text=True)
            ids = p.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.1)
        raise TimeoutError(f"no window named {name}")

    def alive(self):
        if self.process and self.process.poll() is not None:
            raise RuntimeError(f"tovrin ended with {self.process.returncode}:\n{self.log()}")

    def log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_log(self, pattern, timeout=HANG, after=0):
        """Waits for a log line matching `pattern` past offset `after`; its
        end offset. Only a hang runs into the timeout."""
        deadline = time.monotonic() + timeout
        regex = re.compile(pattern, re.M)
        while True:
            text = self.log()
            m = regex.search(text, after)
            if m:
                return m.end()
            if self.process.poll() is not None:
                raise RuntimeError(f"tovrin ended before '{pattern}':\n{text}")
            if time.monotonic() > deadline:
                raise TimeoutError(f"no '{pattern}' in the log:\n{text}")
            time.sleep(0.05)

    def frames_after(self, offset, count=1):
        """Waits until the loop has reported its rate `count` times after
        `offset`: whole frames have been drawn and shown since."""
        for _ in range(count):
            offset = self.wait_log(r"^\[debug\] [\d.]+ of [\d.]+ Hz", after=offset)
        return offset

    def stop(self, timeout=HANG):
        """Asks the program to quit (SDL turns SIGTERM into a quit event) and
        returns its exit code."""
        code = None
        if self.process:
            if self.process.poll() is None:
                self.process.send_signal(signal.SIGTERM)
            try:
                code = self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                code = self.process.wait()
            self.log_file.close()
        if self.wm:
            self.wm.terminate()
            self.wm.wait()
        return code

    # The pointer and the keyboard through the X server.
    def xdo(self, *args):
        subprocess.run([self.xdotool] + [str(a) for a in args], timeout=HANG, check=True)

    def origin(self):
        """The window's drawing area on the screen (xwininfo's absolute
        corner; xdotool's window-relative moves count the frame too)."""
        info = subprocess.run([tool("xwininfo"), "-id", self.window], capture_output=True, text=True,
                              timeout=HANG).stdout
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return x, y

    def move(self, x, y):
        ox, oy = self.origin()
        self.xdo("mousemove", ox + x, oy + y)

    def click(self, x, y):
        self.move(x, y)
        self.xdo("click", 1)

    def type_text(self, text):
        self.xdo("type", "--window", self.window, text)

    # Pictures.
    def shot(self, path):
        """An xwd shot of the window, kept as PNG at `path`; the picture."""
        xwd = path + ".xwd"
        with open(xwd, "wb") as f:
            subprocess.run([tool("xwd"), "-silent", "-id", self.window], stdout=f, check=True, timeout=HANG)
        picture = read_xwd(xwd)
        os.remove(xwd)
        picture.save(path)
        return picture


# ---------------------------------------------------------------------------
# The cases.

def differences(a, b, limit):
    """Pixels whose largest channel difference exceeds `limit`, and the worst."""
    from PIL import ImageChops
    diff = ImageChops.difference(a, b)
    worst = max(hi for _, hi in diff.getextrema())
    far = sum(1 for px in diff.getdata() if max(px) > limit)
    return far, worst


def compare_golden(picture, golden_path, out_dir, name, exact):
    """The shot against the reviewed golden: exact on OpenGL; on Vulkan the
    overlay renderers' parity rule (at most 1 % of the pixels more than 8
    levels apart in a channel)."""
    from PIL import Image, ImageChops
    if not os.path.exists(golden_path):
        check(False, f"no golden {golden_path}; the shot is {out_dir}/{name}.png")
        return
    golden = Image.open(golden_path).convert("RGB")
    if not check(golden.size == picture.size, f"shot {picture.size} against golden {golden.size}"):
        return
    far, worst = differences(picture, golden, 0 if exact else 8)
    allowed = 0 if exact else picture.width * picture.height // 100
    print(f"{name}: {far} pixel(s) beyond {0 if exact else 8} levels (worst {worst}), {allowed} allowed")
    if far > allowed:
        diff = ImageChops.difference(picture, golden).point(lambda v: min(255, v * 8))
        diff.save(os.path.join(out_dir, name + ".diff.png"))
        check(False, f"{name}: {far} pixels differ from {golden_path} (worst {worst}); see {out_dir}")


def card_edges(picture):
    """Checks the menu card's outline: 1000 x 692 at (140, 14)."""
    px = picture.load()
    background = INK_BACKGROUND
    check(px[5, 5] == background, f"(5,5) is {px[5, 5]}, not the backdrop {background}")
    for (x, y), inside in (((640, 14), True), ((640, 12), False), ((640, 705), True), ((640, 707), False),
                           ((140, 360), True), ((138, 360), False), ((1139, 360), True), ((1141, 360), False)):
        on_edge = px[x, y] != background
        check(on_edge == inside, f"card edge at ({x},{y}): {px[x, y]}")
    check(px[640, 62] == INK_ACCENT, f"(640,62) is {px[640, 62]}, not the accent {INK_ACCENT}")


def knob(picture, top, bottom):
    """The centre of the slider knob between rows `top` and `bottom`: the
    accent column run at least 12 pixels tall."""
    px = picture.load()
    columns = []
    for x in range(picture.width):
        run = best = 0
        for y in range(top, bottom):
            run = run + 1 if px[x, y] == INK_ACCENT else 0
            best = max(best, run)
        if best >= 12:
            columns.append(x)
    if not columns:
        return None
    ys = [y for y in range(top, bottom) if px[columns[len(columns) // 2], y] == INK_ACCENT]
    return (columns[0] + columns[-1]) // 2, (ys[0] + ys[-1]) // 2


def case_menu(d, out, golden_dir):
    """F10 opens the menu on the Display page, whose rows differ between the
    renderers (the Vulkan one lists GPUs); the Audio page after PageDown is
    the same on both, and the Vulkan one keeps the overlay renderers' parity
    rule against the OpenGL golden."""
    d.start(script="f10:F10")
    at = d.wait_log(r"gui: menu opened")
    # Two reports: the page's scroll bar shows from the window's second
    # frame, and the first report may come in the frame that opened it.
    d.frames_after(at, 2)
    picture = d.shot(os.path.join(out, f"menu_{d.renderer}.png"))
    card_edges(picture)
    exact = d.renderer == "opengl"
    compare_golden(picture, os.path.join(golden_dir, f"menu_{d.renderer}.png"), out, f"menu_{d.renderer}", exact)
    at = len(d.log())
    d.xdo("key", "--window", d.window, "Next")
    d.frames_after(d.wait_log(r"gui: page 1", after=at))
    picture = d.shot(os.path.join(out, f"menu_audio_{d.renderer}.png"))
    card_edges(picture)
    compare_golden(picture, os.path.join(golden_dir, "menu_audio.png"), out, f"menu_audio_{d.renderer}", exact)
    check(d.stop() == 0, "exit code")


def downs_to_vsync(renderer):
    # Rows: the tabs, the renderer, on Vulkan the graphics card, then Vsync.
    return 3 if renderer == "vulkan" else 2


def switch_script(renderer):
    keys = ["F10"] + ["Down"] * downs_to_vsync(renderer) + ["Right", "F10"]
    return ",".join(f"f{10 + 6 * i}:{k}" for i, k in enumerate(keys))


def case_switch(d, out, golden_dir, args=()):
    d.start(args, script=switch_script(d.renderer))
    d.wait_log(r"gui: menu closed")
    # Saved at the close, or already 0.6 s after the change when the frames
    # before the close were slow: once either way.
    d.wait_log(r"gui: settings saved to ")
    check(d.setting("vsync") == "true", f"vsync = {d.setting('vsync')}")
    check(d.stop() == 0, "exit code")
    log = d.log()
    check(log.count("gui: settings saved to") == 1, "not one 'gui: settings saved to':\n" + log)
    return log


def case_command_line(d, out, golden_dir):
    case_switch(d, out, golden_dir, args=("--fullscreen",))
    check(d.setting("fullscreen") == "false", f"the command line's fullscreen was written: {d.setting('fullscreen')}")


def case_slider(d, out, golden_dir):
    d.start(script="f10:F10")
    d.frames_after(d.wait_log(r"gui: menu opened"))
    picture = d.shot(os.path.join(out, f"slider_{d.renderer}_before.png"))
    # Brightness is the only slider on the first screen of the page.
    found = knob(picture, 300, 680)
    if not check(found is not None, "no slider knob on the Display page"):
        d.stop()
        return
    x, y = found
    before = d.read_ini()
    d.move(x, y)
    d.xdo("mousedown", 1)
    # Two seconds of dragging, a step at a time: nothing may be written.
    for i in range(20):
        d.move(x + 3 * (i + 1), y)
        time.sleep(0.1)
    at = d.frames_after(len(d.log()))
    check(d.read_ini() == before, "the settings were written during the drag")
    check("gui: settings saved to" not in d.log(), "saved during the drag")
    d.xdo("mouseup", 1)
    d.wait_log(r"gui: settings saved to ", after=at)
    brightness = d.setting("brightness")
    check(brightness is not None and int(brightness) > 50, f"brightness = {brightness}")
    check(d.stop() == 0, "exit code")


def rtl_catalogue(source_dir):
    with open(os.path.join(source_dir, "tests", "i18n", "lang", "ar.po"), encoding="utf-8") as f:
        text = f.read()
    # A two-line help text whose lines differ in length, to see the
    # tooltip's alignment.
    text += ('\nmsgid "Waits for the display before showing a frame. Stops tearing; adds up to a frame of delay."\n'
             'msgstr "ينتظر الشاشة قبل عرض الإطار\\nيمنع التمزق"\n')
    return text


def ink_runs(mask, y0, y1, x0, x1):
    """Column runs of ink in a band, as (first, last) pairs split at gaps of
    eight empty columns or more."""
    px = mask.load()
    cols = [x for x in range(x0, x1) if any(px[x, y] for y in range(y0, y1))]
    runs = []
    for x in cols:
        if runs and x - runs[-1][1] <= 8:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    return runs


def check_rtl_tabs(d, picture, out, source_dir, binary_dir, stem):
    """The Display (selected) and Audio tabs of an Arabic menu on the
    Display page against hb-view's and pango-view's pictures of their
    labels in the font the set-up logged; False when the shot has no tabs
    to compare."""
    sys.path.insert(0, os.path.join(source_dir, "tests", "gui"))
    import pictures  # the shaped-text rule of the font tests
    fonts = re.findall(r"gui: font (\S+) \(face (\d+)\)", d.log())
    if not check(fonts, "the set-up logged no font"):
        return False
    px = picture.load()
    # The selected tab's underline tells where the first tab lies.
    under = [x for x in range(WIDTH) if px[x, 56] == INK_ACCENT]
    if not check(under, "no tab underline"):
        return False
    tab_x = under[0] - 7
    tab_end = under[-1] + 8
    mask = pictures.ink(picture, False)
    font_dirs = [os.path.join(binary_dir, "tests", "gui", "fonts", f) for f in ("base", "devanagari")]
    font_file = next((os.path.join(f, fonts[-1][0]) for f in font_dirs
                      if os.path.exists(os.path.join(f, fonts[-1][0]))), None)
    if not check(font_file, f"font {fonts[-1][0]} not among the test fonts"):
        return False
    family = subprocess.run(["fc-query", "-f", "%{family[0]}", font_file], capture_output=True, text=True).stdout
    # Display (selected) and Audio: the label right of each tab's icon.
    labels = [("العرض", tab_x + 33, tab_end)]
    runs = ink_runs(mask, 26, 56, tab_end + 33, tab_end + 200)
    if check(runs, "no ink for the second tab's label"):
        labels.append(("الصوت", runs[0][0] - 1, runs[0][1] + 2))
    for i, (text, x0, x1) in enumerate(labels):
        got, _ = pictures.crop_ink(mask.crop((x0, 26, x1, 56)))
        if not check(got is not None, f"tab {i}: no ink"):
            continue
        hb, pango = pictures.reference_pictures(text, font_file, family, pictures.BASE_PIXELS * pictures.EM_RATIO,
                                                out, f"{stem}_tab{i}")
        for name, path in (("hb-view", hb), ("pango-view", pango)):
            from PIL import Image
            reference, _ = pictures.crop_ink(pictures.ink(Image.open(path), True))
            ok, dw, dh, share = pictures.compare(got, reference)
            print(f"tab {i} {name}: box {got.width}x{got.height} vs {reference.width}x{reference.height}, "
                  f"overlap {share:.3f}")
            check(ok, f"tab {i} differs from {name}: {dw}, {dh}, {share:.3f}")
    return True


def case_rtl(d, out, golden_dir, source_dir, binary_dir):
    import pictures  # the shaped-text rule of the font tests, beside this script
    d.start(script="f10:F10")
    at = d.wait_log(r"gui: menu opened")
    d.frames_after(at)
    picture = d.shot(os.path.join(out, f"rtl_{d.renderer}.png"))
    if not check_rtl_tabs(d, picture, out, source_dir, binary_dir, f"rtl_{d.renderer}"):
        d.stop()
        return
    px = picture.load()
    # The Vsync row's help icon sits 14.5 px right of the label's end, level
    # with its middle (the Vulkan page has the graphics card row above it).
    top = 175 if d.renderer == "opengl" else 221
    bright = [(x, y) for y in range(top, top + 20) for x in range(165, 400) if min(px[x, y]) >= 200]
    if not check(bright, "no Vsync label"):
        d.stop()
        return
    cx = max(x for x, _ in bright) + 15
    cy = (min(y for _, y in bright) + max(y for _, y in bright)) // 2
    d.move(cx, cy)
    d.frames_after(len(d.log()), 2)
    tip = d.shot(os.path.join(out, f"rtl_tooltip_{d.renderer}.png"))
    tip_mask = pictures.ink(tip, False)
    # The tooltip's lines below and right of the pointer.
    box = (cx, cy + 4, min(WIDTH, cx + 500), min(HEIGHT, cy + 44))
    lines = []
    tpx = tip_mask.load()
    for y in range(box[1], box[3]):
        xs = [x for x in range(box[0], box[2]) if tpx[x, y]]
        if xs:
            if lines and y - lines[-1][1] <= 2:
                lines[-1][1] = y
                lines[-1][2] = min(lines[-1][2], xs[0])
                lines[-1][3] = max(lines[-1][3], xs[-1])
            else:
                lines.append([y, y, xs[0], xs[-1]])
    lines = [line for line in lines if line[1] - line[0] >= 5]
    if check(len(lines) == 2, f"the tooltip shows {len(lines)} lines, not 2"):
        (_, _, l0, r0), (_, _, l1, r1) = lines
        print(f"tooltip lines: {l0}..{r0} and {l1}..{r1}")
        check(abs(r0 - r1) <= 2, f"tooltip lines end at {r0} and {r1}: not right-aligned")
        check(abs(l0 - l1) > 10, "tooltip lines start together: the test lines should differ in length")
    check(d.stop() == 0, "exit code")


def hostile_catalogue(source_dir):
    call = re.compile(r'(?:tr|format|format_plural|tr_each<\d>)\(\{?"((?:[^"\\]|\\.)*)"')
    keys = []
    for name in sorted(os.listdir(os.path.join(source_dir, "src", "gui"))):
        if name.endswith(".cpp"):
            with open(os.path.join(source_dir, "src", "gui", name), encoding="utf-8") as f:
                keys += call.findall(f.read())
    text = ('msgid ""\nmsgstr ""\n"Plural-Forms: nplurals=2; plural=n != 1;\\n"\n'
            '"X-Language-Name: Hostile\\n"\n"X-Language-Name-English: Hostile\\n"\n\n')
    for key in sorted(set(keys)):
        text += f'msgid "{key}"\nmsgstr "%n%s%99999999d"\n\n'
    return text, len(set(keys))


def case_hostile(d, out, golden_dir):
    # Every page shown once, each a few frames apart.
    keys = ["F10"] + ["PageDown"] * 9
    d.start(script=",".join(f"f{10 + 5 * i}:{k}" for i, k in enumerate(keys)))
    at = d.wait_log(r"gui: menu opened")
    d.frames_after(at, 2)
    d.shot(os.path.join(out, f"hostile_{d.renderer}.png"))
    code = d.stop()
    log = d.log()
    check(code == 0, f"exit code {code}")
    check("Sanitizer" not in log and "runtime error" not in log, "a sanitizer report:\n" + log)
    check("i18n: language xx" in log, "the hostile catalogue was not loaded:\n" + log)


def key_script(keys, first=10, gap=6):
    """TOVRIN_UI_SCRIPT pressing `keys` at frame `first` and every `gap`
    frames after: each key in a frame of its own."""
    return ",".join(f"f{first + gap * i}:{k}" for i, k in enumerate(keys))


def to_page(page):
    """F10, then PageDown to `page`."""
    return ["F10"] + ["PageDown"] * page


def run_keys(d, keys, args=()):
    """Starts the program with `keys` scripted and waits until the last of
    them has been sent and the loop has reported its rate twice since."""
    d.start(args, script=key_script(keys))
    d.wait_log(r"gui: menu opened")
    # The loop says each scripted key as it sends it.
    deadline = time.monotonic() + 120
    while d.log().count("TOVRIN_UI_SCRIPT: ") < len(keys):
        d.alive()
        if time.monotonic() > deadline:
            raise TimeoutError(f"not all of {keys} were sent:\n{d.log()}")
        time.sleep(0.05)
    return d.frames_after(len(d.log()), 2)


PAGE_NAMES = ["display", "audio", "input", "paths", "link", "states", "hotkeys", "system", "about"]


def case_pages(d, out, golden_dir):
    """F10 over tv2a_play, then PageDown through the nine pages and round to
    Display again: a shot of each, the menu's card and accent line on all."""
    d.start(("tv2a_play.zip",), script="f30:F10")
    d.frames_after(d.wait_log(r"gui: menu opened"))
    pictures_taken = [d.shot(os.path.join(out, f"page0_display_{d.renderer}.png"))]
    for step in range(1, 10):
        page = step % 9
        at = len(d.log())
        d.xdo("key", "--window", d.window, "Next")
        d.frames_after(d.wait_log(rf"gui: page {page}$", after=at))
        name = f"page{page}_{PAGE_NAMES[page]}_{d.renderer}" + ("_again" if step == 9 else "")
        pictures_taken.append(d.shot(os.path.join(out, name + ".png")))
    for i, picture in enumerate(pictures_taken):
        px = picture.load()
        check(px[640, 62] == INK_ACCENT, f"shot {i}: (640,62) is {px[640, 62]}, not the accent line")
        check(px[140, 360] != px[138, 360], f"shot {i}: no card edge at x = 140")
    # Display twice, the same picture but for the game showing through.
    check(pictures_taken[0].size == pictures_taken[9].size, "the shots differ in size")
    check(d.stop() == 0, "exit code")


def changed_box(before, after, box):
    """The box of the pixels that differ between two shots inside `box`."""
    from PIL import ImageChops
    diff = ImageChops.difference(before.crop(box), after.crop(box)).convert("L").point(lambda v: 255 if v else 0)
    found = diff.getbbox()
    if not found:
        return None
    return (box[0] + found[0], box[1] + found[1], box[0] + found[2], box[1] + found[3])


def em_pixels(font_file, pixels):
    """The em size of a font drawn `pixels` tall from its ascender to its
    descender (hhea), as the overlay sizes its own font."""
    data = open(font_file, "rb").read()
    tables = {}
    for i in range(struct.unpack(">H", data[4:6])[0]):
        tag, _, offset, _ = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        tables[tag] = offset
    units = struct.unpack(">H", data[tables[b"head"] + 18:tables[b"head"] + 20])[0]
    ascender, descender = struct.unpack(">hh", data[tables[b"hhea"] + 4:tables[b"hhea"] + 8])
    return pixels * units / (ascender - descender)


def text_matches(picture, box, text, pixels, out, stem):
    """The ink inside `box` of the shot against hb-view's picture of `text`
    in Noto Sans drawn `pixels` tall: the ink boxes within 2 px."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import pictures
    from PIL import Image
    got, _ = pictures.crop_ink(pictures.ink(picture.crop(box), False))
    if not check(got is not None, f"{stem}: no ink in {box}"):
        return
    hb, _ = pictures.reference_pictures(text, NOTO_SANS, "Noto Sans", em_pixels(NOTO_SANS, pixels), out, stem)
    reference, _ = pictures.crop_ink(pictures.ink(Image.open(hb), True))
    print(f"{stem}: '{text}' ink {got.width}x{got.height}, hb-view {reference.width}x{reference.height}")
    check(abs(got.width - reference.width) <= 2 and abs(got.height - reference.height) <= 2,
          f"{stem}: the ink of {box} is {got.width}x{got.height}, '{text}' is {reference.width}x{reference.height}")


# The page's area of the card: below the tabs, above the footer.
PAGE_BOX = (154, 68, 1126, 666)


def case_hotkey(d, out, golden_dir):
    """Hotkeys: the Settings row armed (row 7), then F9 while Quit holds it:
    the two keys swap."""
    run_keys(d, to_page(6) + ["Down"] * 7 + ["space", "F9"])
    d.wait_log(r"gui: settings saved to ")
    check(d.setting("key_overlay") == "F9", f"key_overlay = {d.setting('key_overlay')}")
    check(d.setting("key_quit") == "F10", f"key_quit = {d.setting('key_quit')}")
    d.shot(os.path.join(out, f"hotkey_{d.renderer}.png"))
    check(d.stop() == 0, "exit code")


def case_clear(d, out, golden_dir):
    """Hotkeys: Clear on Back to games (row 10, two buttons right of its
    value): key_exit is written empty and the row's value reads "none"."""
    at = run_keys(d, to_page(6) + ["Down"] * 10 + ["Right", "Right"])
    before = d.shot(os.path.join(out, f"clear_{d.renderer}_before.png"))
    at = len(d.log())
    d.xdo("key", "--window", d.window, "space")
    d.wait_log(r"gui: settings saved to ", after=at)
    d.frames_after(len(d.log()))
    after = d.shot(os.path.join(out, f"clear_{d.renderer}.png"))
    check(d.setting("key_exit") == "", f"key_exit = {d.setting('key_exit')!r}")
    box = changed_box(before, after, PAGE_BOX)
    if check(box is not None, "Clear changed nothing on the page"):
        check(box[2] - box[0] < 110 and box[3] - box[1] < 24, f"the change {box} is more than the value button")
        text_matches(after, box, "none", 15, out, f"clear_{d.renderer}_none")
    check(d.stop() == 0, "exit code")


def case_typing(d, out, golden_dir):
    """Paths: a Screenshots folder typed into its field (row 11; Left from
    "Browse..." reaches the field): nothing is saved while typing, one save
    once the field is left."""
    typed = os.path.join(d.root, "shots")
    run_keys(d, to_page(3) + ["Down"] * 11 + ["Left", "Return"])
    d.type_text(typed)
    at = d.frames_after(len(d.log()), 2)
    d.shot(os.path.join(out, f"typing_{d.renderer}.png"))
    check("gui: settings saved to" not in d.log(), "saved while the field was being edited")
    check(d.setting("screenshot_dir") in (None, ""), f"screenshot_dir written early: {d.setting('screenshot_dir')}")
    d.xdo("key", "--window", d.window, "Return")
    at = d.wait_log(r"gui: settings saved to ", after=at)
    check(d.setting("screenshot_dir") == typed, f"screenshot_dir = {d.setting('screenshot_dir')}")
    d.frames_after(at, 2)
    check(d.log().count("gui: settings saved to") == 1, "not one save:\n" + d.log())
    check(d.stop() == 0, "exit code")


def case_states(d, out, golden_dir):
    """tv2a_play, States: Save on slot 1 (row 2), then Load: the slot's state
    file, its time in the row, and the loop's "State loaded" notification."""
    state = os.path.join(d.states, "tv2a_play.1.tstate")
    at = run_keys(d, to_page(5) + ["Down"] * 2, args=("tv2a_play.zip",))
    before = d.shot(os.path.join(out, f"states_{d.renderer}_before.png"))
    d.xdo("key", "--window", d.window, "space")
    at = d.wait_log(r"saved state to slot '1'", after=at)
    check(os.path.exists(state), f"no {state}")
    at = d.frames_after(at, 2)
    after = d.shot(os.path.join(out, f"states_{d.renderer}_saved.png"))
    if os.path.exists(state):
        when = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(os.stat(state).st_mtime))
        # The row's hint, left of its buttons: "empty" before, the time after.
        box = changed_box(before, after, (PAGE_BOX[0], PAGE_BOX[1], 640, PAGE_BOX[3]))
        if check(box is not None, "the slot's row did not change"):
            text_matches(after, box, when, 13, out, f"states_{d.renderer}_time")
    d.xdo("key", "--window", d.window, "Right")
    d.frames_after(len(d.log()))
    at = len(d.log())
    d.xdo("key", "--window", d.window, "space")
    at = d.wait_log(r"loaded state from slot '1'", after=at)
    d.wait_log(r"gui: notification 'State loaded: tv2a_play\.1\.tstate'", after=at)
    d.xdo("key", "--window", d.window, "Escape")
    d.frames_after(d.wait_log(r"gui: menu closed", after=at))
    d.shot(os.path.join(out, f"states_{d.renderer}_loaded.png"))
    check(d.stop() == 0, "exit code")


def case_theme(d, out, golden_dir):
    """System: Theme (row 2) two segments right, to Paper: its backdrop."""
    run_keys(d, to_page(7) + ["Down"] * 2 + ["Right", "Right"])
    d.wait_log(r"gui: settings saved to ")
    d.frames_after(len(d.log()))
    picture = d.shot(os.path.join(out, f"theme_{d.renderer}.png"))
    check(picture.load()[5, 5] == (243, 238, 227), f"backdrop {picture.load()[5, 5]}, not Paper's")
    check(d.setting("theme") == "paper", f"theme = {d.setting('theme')}")
    check(d.stop() == 0, "exit code")


def case_language(d, out, golden_dir, source_dir, binary_dir):
    """System: Language (row 1) from Automatic two items right to Arabic,
    then on to Display: the tabs shaped and right to left, as in the rtl
    case; the setting ar."""
    run_keys(d, to_page(7) + ["Down", "Right", "Right", "PageDown", "PageDown"])
    d.wait_log(r"i18n: language ar")
    d.wait_log(r"gui: settings saved to ")
    # A click on the footer, where nothing is, hides the keyboard's focus
    # ring on the tab.
    d.click(640, 700)
    d.frames_after(len(d.log()), 2)
    check(d.setting("language") == "ar", f"language = {d.setting('language')}")
    picture = d.shot(os.path.join(out, f"language_{d.renderer}.png"))
    check_rtl_tabs(d, picture, out, source_dir, binary_dir, f"language_{d.renderer}")
    check(d.stop() == 0, "exit code")


def first_interface():
    """The host's first IPv4 interface that is up, not loopback and has an
    address, as iproute2 lists them: (address, netmask), or None."""
    import json
    listed = subprocess.run(["ip", "-j", "-4", "addr", "show", "up"], capture_output=True, text=True)
    for link in json.loads(listed.stdout or "[]"):
        flags = link.get("flags", [])
        if "LOOPBACK" in flags or "LOWER_UP" not in flags:
            continue
        for address in link.get("addr_info", []):
            if address.get("family") == "inet" and address.get("local"):
                bits = (0xFFFFFFFF << (32 - address["prefixlen"])) & 0xFFFFFFFF if address["prefixlen"] else 0
                mask = ".".join(str((bits >> shift) & 0xFF) for shift in (24, 16, 8, 0))
                return address["local"], mask
    return None


def case_link(d, out, golden_dir):
    """Link: the link switch on (row 1), then "Detect" (row 2): this
    cabinet's address and mask from the first interface that is not
    loopback; none such leaves them empty."""
    tool("ip")
    expect = first_interface()
    run_keys(d, to_page(4) + ["Down", "Right", "Down", "space"])
    d.wait_log(r"gui: settings saved to ")
    d.frames_after(len(d.log()))
    d.shot(os.path.join(out, f"link_{d.renderer}.png"))
    check(d.setting("link_enabled") == "true", f"link_enabled = {d.setting('link_enabled')}")
    ip, mask = expect if expect else ("", "")
    print(f"first interface: {expect}")
    check(d.setting("link_local_ip") == ip, f"link_local_ip = {d.setting('link_local_ip')}, not {ip}")
    check(d.setting("link_subnet_mask") == mask, f"link_subnet_mask = {d.setting('link_subnet_mask')}, not {mask}")
    # The rest of the page: the status, the interfaces and the outputs.
    d.move(640, 400)
    for _ in range(10):
        d.xdo("click", 5)
    d.frames_after(len(d.log()))
    d.shot(os.path.join(out, f"link_{d.renderer}_status.png"))
    check(d.stop() == 0, "exit code")


# ---------------------------------------------------------------------------
# The folder browser and the load-error popup, found in the shots by their
# outlines: ImGui draws a popup's border and a bordered list's in the
# theme's outline colour, and the modal dims everything behind them.

INK_OUTLINE = (74, 75, 76)
# A ROM archive's row in the browser: (0.96, 0.78, 0.42) in 8 bits.
ROM_ROW = (245, 199, 107)


def near(colour, want, tolerance=3):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def outline_lines(picture, x=WIDTH // 2, half=60):
    """The rows that an outline crosses at least `half` pixels either side of
    column `x`, top to bottom (one row per line)."""
    px = picture.load()
    rows = [y for y in range(picture.height)
            if all(near(px[x + dx, y], INK_OUTLINE) for dx in range(-half, half + 1, 6))]
    return [y for i, y in enumerate(rows) if i == 0 or rows[i - 1] != y - 1]


def outline_extent(picture, y, x=WIDTH // 2):
    """The first and last column of the outline row `y` through column `x`."""
    px = picture.load()
    x0 = x1 = x
    while x0 > 0 and near(px[x0 - 1, y], INK_OUTLINE):
        x0 -= 1
    while x1 < picture.width - 1 and near(px[x1 + 1, y], INK_OUTLINE):
        x1 += 1
    return x0, x1


def tinted(pixel, colour, background, tolerance=6):
    """Whether `pixel` is `colour` drawn over `background` at more than half
    coverage (a glyph's antialiased edge), judged by its red channel."""
    alpha = (pixel[0] - background[0]) / (colour[0] - background[0])
    if alpha < 0.5:
        return False
    return all(abs(pixel[c] - (background[c] + alpha * (colour[c] - background[c]))) <= tolerance for c in (1, 2))


def ink_mask(picture, level=120):
    return picture.convert("L").point(lambda v: 255 if v >= level else 0)


def text_lines(picture, box):
    """The lines of text inside `box` (x0, y0, x1, y1), top to bottom, as
    (top, bottom) rows of ink."""
    mask = ink_mask(picture).crop(box)
    px = mask.load()
    rows = [y for y in range(mask.height) if any(px[x, y] for x in range(mask.width))]
    lines = []
    for y in rows:
        if lines and y - lines[-1][1] <= 2:
            lines[-1][1] = y
        else:
            lines.append([y, y])
    return [(box[1] + a, box[1] + b) for a, b in lines if b - a >= 4]


def popup_boxes(picture):
    """A popup holding one bordered list: (popup, list), each (x0, y0, x1,
    y1), from the four outline rows through the middle of the window."""
    lines = outline_lines(picture)
    if len(lines) != 4:
        return None
    popup_x = outline_extent(picture, lines[0])
    list_x = outline_extent(picture, lines[1])
    return ((popup_x[0], lines[0], popup_x[1], lines[3]), (list_x[0], lines[1], list_x[1], lines[2]))


def browser_rows(d, shot_name):
    """A shot of the open browser and its list's rows, each (x, y) to click,
    with the ROM-coloured ones flagged: [(x, y, is_rom)]; None when the
    browser is not where it should be."""
    # The pointer off the list first: a hovered row is drawn highlighted.
    d.move(5, 5)
    d.frames_after(len(d.log()))
    picture = d.shot(shot_name)
    boxes = popup_boxes(picture)
    if not check(boxes is not None, f"{shot_name}: no browser with its list (outlines {outline_lines(picture)})"):
        return None, picture
    _, (x0, y0, x1, y1) = boxes
    px = picture.load()
    background = px[x0 + 3, y1 - 3]
    rows = []
    for top, bottom in text_lines(picture, (x0 + 2, y0 + 2, x1 - 2, y1 - 2)):
        amber = sum(1 for x in range(x0 + 2, x1 - 2) for y in range(top, bottom + 1)
                    if tinted(px[x, y], ROM_ROW, background))
        rows.append((x0 + 60, (top + bottom) // 2, amber > 20))
    return rows, picture


def buttons_below_list(picture):
    """The centres of the buttons in the popup below its list, left to
    right, found by their labels' ink."""
    (px0, _, px1, py1), (_, _, _, ly1) = popup_boxes(picture)
    lines = text_lines(picture, (px0 + 2, ly1 + 2, px1 - 2, py1 - 2))
    if not lines:
        return []
    top, bottom = lines[-1]
    runs = ink_runs(ink_mask(picture), top, bottom + 1, px0 + 2, px1 - 2)
    return [((a + b) // 2, (top + bottom) // 2) for a, b in runs]


def browse_row(d, row):
    """Browse... on the Paths page row `row` (row 0 is the tabs), by the
    keys; the browser is open and drawn afterwards."""
    run_keys(d, to_page(3) + ["Down"] * row + ["space"])
    d.wait_log(r"gui: dir picker opened for ")
    d.frames_after(len(d.log()), 2)


def case_browse(d, out, golden_dir):
    """Paths: Browse on the Model 2 ROM folder (row 4), into its sub-folder,
    then a click on the archive there: the set launches, and model2_rom_dir
    is in tovrin.ini at once."""
    sub = os.path.join(d.roms, "sub")
    os.makedirs(sub)
    shutil.copy(os.path.join(d.cwd, "tv2a_play.zip"), sub)
    browse_row(d, 4)
    rows, _ = browser_rows(d, os.path.join(out, f"browse_{d.renderer}.png"))
    if not rows or not check(len(rows) == 2 and not any(r[2] for r in rows), f"rows {rows}: want the parent and sub"):
        d.stop()
        return
    at = len(d.log())
    d.click(rows[1][0], rows[1][1])
    d.frames_after(at, 2)
    rows, _ = browser_rows(d, os.path.join(out, f"browse_{d.renderer}_sub.png"))
    if not rows or not check(len(rows) == 2 and rows[1][2], f"rows {rows}: want the parent and one archive in amber"):
        d.stop()
        return
    at = len(d.log())
    d.click(rows[1][0], rows[1][1])
    launch = re.escape(f"gui: dir picker launch target=model2_rom_dir dir='{sub}' file='tv2a_play.zip'")
    at = d.wait_log(launch, after=at)
    # Saved in the frame of the click, before the loop starts the game.
    saved = d.wait_log(r"gui: settings saved to ", after=at)
    started = d.wait_log(r"picker: launched 'tv2a_play'", after=at)
    check(saved < started, "the settings were saved after the launch, not at once")
    check(d.setting("model2_rom_dir") == sub, f"model2_rom_dir = {d.setting('model2_rom_dir')}")
    d.frames_after(started, 2)
    d.shot(os.path.join(out, f"browse_{d.renderer}_playing.png"))
    check(d.stop() == 0, "exit code")


def case_select(d, out, golden_dir):
    """Paths: Browse on Screenshots (row 11; unset, so it opens in HOME),
    into a folder there, "Select This Folder": screenshot_dir is written,
    and F12 writes there."""
    home = d.env["HOME"]
    shots = os.path.join(home, "shots")
    os.makedirs(shots)
    browse_row(d, 11)
    rows, _ = browser_rows(d, os.path.join(out, f"select_{d.renderer}.png"))
    # HOME holds what the desktop's libraries keep there (.cache) besides
    # shots, which sorts last.
    if not rows or not check(len(rows) >= 2, f"rows {rows}: want the parent and shots"):
        d.stop()
        return
    at = len(d.log())
    d.click(rows[-1][0], rows[-1][1])
    d.frames_after(at, 2)
    picture = d.shot(os.path.join(out, f"select_{d.renderer}_shots.png"))
    buttons = buttons_below_list(picture)
    if not check(len(buttons) == 2, f"buttons {buttons}: want Select This Folder and Cancel"):
        d.stop()
        return
    at = len(d.log())
    d.click(*buttons[0])
    at = d.wait_log(re.escape(f"gui: dir picker select target=screenshot_dir path='{shots}'"), after=at)
    d.wait_log(r"gui: settings saved to ", after=at)
    check(d.setting("screenshot_dir") == shots, f"screenshot_dir = {d.setting('screenshot_dir')}")
    d.frames_after(at)
    d.xdo("key", "--window", d.window, "F12")
    written = d.wait_log(r"screenshot written to ", after=at)
    line = d.log()[written:].split("\n", 1)[0]
    check(line.startswith(shots + "/") and os.path.exists(line), f"the screenshot went to {line}")
    check(d.stop() == 0, "exit code")


def lacking_set(d, count):
    """A set of the test list whose archive holds one of its files and lacks
    `count`: its entry added to games.xml, its zip in the work folder."""
    import zipfile
    import zlib
    program = bytes(range(256)) * 64
    crc = zlib.crc32(program)
    files = [f'        <file name="tv2a_lack.ic1" offset="0x0" crc="0x{crc:08x}"/>']
    for i in range(count):
        fake = zlib.crc32(b"absent %d" % i)
        files.append(f'        <file name="tv2a_lack.ic{i + 2}" offset="0x{(i + 1) * 0x4000:x}" crc="0x{fake:08x}"/>')
    entry = ('  <game name="tv2a_lack" board="model2a">\n    <title>Tovrin Lacking Set</title>\n    <roms>\n'
             '      <region name="maincpu">\n' + "\n".join(files) + "\n      </region>\n    </roms>\n  </game>\n")
    games = os.path.join(d.cwd, "games.xml")
    with open(games) as f:
        text = f.read()
    with open(games, "w") as f:
        f.write(text.replace("</games>", entry + "</games>"))
    path = os.path.join(d.root, "tv2a_lack.zip")
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("tv2a_lack.ic1", program)
    return path, [f"tv2a_lack.ic{i + 2} (CRC32 {zlib.crc32(b'absent %d' % i):08x})" for i in range(count)]


def case_load_error(d, out, golden_dir, source_dir):
    """A set lacking 12 files dropped on the window while tv2a_play runs:
    the popup; "Copy list" puts the 12 names on the clipboard; Escape
    closes only it, and tv2a_play runs on."""
    xclip = tool("xclip")
    archive, missing = lacking_set(d, 12)
    d.start(("tv2a_play.zip",))
    at = d.frames_after(d.wait_log(r"entering main loop"), 2)
    dropper = subprocess.run([sys.executable, os.path.join(source_dir, "tests", "app", "xdnd_drop.py"), d.window,
                              archive], capture_output=True, text=True, timeout=60)
    if dropper.returncode == SKIP:
        skip(dropper.stdout.strip())
    check(dropper.stdout.split() == ["accepted"], f"the drop: {dropper.stdout}{dropper.stderr}")
    dropped = at
    at = d.wait_log(r"gui: load error shown for 'Tovrin Lacking Set' \(12 missing file\(s\)\)", after=at)
    at = d.frames_after(at, 2)
    picture = d.shot(os.path.join(out, f"load_error_{d.renderer}.png"))
    boxes = popup_boxes(picture)
    if not check(boxes is not None, f"no popup with its list (outlines {outline_lines(picture)})"):
        d.stop()
        return
    _, (lx0, ly0, lx1, ly1) = boxes
    lines = text_lines(picture, (lx0 + 2, ly0 + 2, lx1 - 2, ly1 - 2))
    check(len(lines) == 10, f"{len(lines)} lines of missing files show, not 10")
    buttons = buttons_below_list(picture)
    if not check(len(buttons) == 2, f"buttons {buttons}: want Copy list and OK"):
        d.stop()
        return
    d.click(*buttons[0])
    at = d.wait_log(r"gui: load error list copied \(12 file\(s\)\)", after=at)
    # SDL hands the X server the new selection when the loop next pumps its
    # events (on OpenGL the buffer swap already flushes it): a later frame.
    at = d.frames_after(at)
    clip = subprocess.run([xclip, "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=30,
                          env=d.env)
    check(clip.stdout == "".join(name + "\n" for name in missing),
          f"the clipboard holds {clip.stdout!r}, not the 12 names ({clip.stderr.strip()})")
    d.xdo("key", "--window", d.window, "Escape")
    closed = d.wait_log(r"gui: load error closed", after=at)
    d.frames_after(closed, 3)
    after = d.shot(os.path.join(out, f"load_error_{d.renderer}_closed.png"))
    check(popup_boxes(after) is None, "the popup is still drawn")
    # The game was neither left for the picker nor paused behind a menu:
    # the loop still reports it running at its rate.
    log = d.log()
    check("gui: menu opened" not in log and "game picker:" not in log[dropped:],
          "Escape also reached the menu or the picker:\n" + log[dropped:])
    check(d.process.poll() is None, "tovrin ended on Escape")
    rates = [float(r) for r in re.findall(r"^\[debug\] ([\d.]+) of [\d.]+ Hz", log[closed:], re.M)]
    check(rates and rates[-1] > 0, f"tv2a_play does not run on: rates {rates}")
    check(d.stop() == 0, "exit code")


# ---------------------------------------------------------------------------
# The game picker over the builder's sets, its art from the local artwork
# server (tests/scraper/artwork_server.py).

class ArtworkServer:
    """The artwork server on a free port of 127.0.0.1; it ends when its
    standard input closes."""

    def __init__(self, source_dir, root):
        self.log_path = os.path.join(root, "artwork_server.log")
        script = os.path.join(source_dir, "tests", "scraper", "artwork_server.py")
        self.process = subprocess.Popen([sys.executable, script, self.log_path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        self.port = int(line.split()[1])
        sys.path.insert(0, os.path.dirname(script))
        import artwork_server
        self.fixture = artwork_server

    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def close(self):
        self.process.stdin.close()
        self.process.wait(30)


def picker_ready(d, sets):
    """Until the picker drew its first frame over the whole list; the
    offset after it."""
    import picker_reference as ref
    at = d.wait_log(r"game picker: \d+ launchable set\(s\)")
    check(ref.count_line(d.log()) == len(sets), f"the picker lists {ref.count_line(d.log())} of {len(sets)} sets")
    return d.wait_log(r"game picker: search '' in All: %d of %d" % (len(sets), len(sets)), after=at)


def pointer_off_window(d):
    ox, oy = d.origin()
    x = ox + WIDTH + 20 if ox + WIDTH + 20 < 1600 else max(ox - 20, 0)
    d.xdo("mousemove", x, oy + HEIGHT + 20 if oy + HEIGHT + 20 < 1000 else max(oy - 20, 0))


def case_picker(d, out, golden_dir, server, sets):
    """The list with the server's art: once every set was asked for, the
    tiles of the sets with pictures show the colour of the first picture
    kept, where the layout rules put them; the shot is the golden's."""
    import picker_reference as ref
    d.start()
    pointer_off_window(d)
    picker_ready(d, sets)
    at = 0
    for _ in sets:
        at = d.wait_log(r"scraper: cached '", after=at)
    d.frames_after(at, 3)
    picture = d.shot(os.path.join(out, f"picker_{d.renderer}.png"))
    px = picture.load()
    layout = ref.Layout(WIDTH, HEIGHT)
    checked = 0
    for entry, col, row, x, y in layout.tiles(ref.display_order(sets)):
        kind = ref.first_kept_picture(server.fixture, entry[0])
        cx, cy = layout.art_centre(x, y)
        if kind is None or cy + 3 >= layout.B1:
            continue
        want = server.fixture.COLOURS[kind]
        block = {px[cx + dx, cy + dy] for dx in range(-2, 3) for dy in range(-2, 3)}
        check(block == {want}, f"{entry[0]} ({kind}) at ({cx},{cy}): {sorted(block)} instead of {want}")
        checked += 1
    check(checked >= 4, f"only {checked} tiles with art in view")
    print(f"picker: {checked} tiles show their art where the layout puts them")
    compare_golden(picture, os.path.join(golden_dir, "picker.png"), out, f"picker_{d.renderer}",
                   d.renderer == "opengl")
    check(d.stop() == 0, "exit code")


def case_search(d, out, golden_dir, server, sets):
    """Typing "echo" shows the matching sets; Enter plays the first."""
    import picker_reference as ref
    d.start()
    picker_ready(d, sets)
    matches = ref.display_order(sets, "echo")
    d.xdo("type", "--delay", "100", "echo")
    at = d.wait_log(r"game picker: search 'echo' in All: %d of %d" % (len(matches), len(sets)))
    d.xdo("key", "Return")
    d.wait_log(r"picker: launched '%s'" % matches[0][0], after=at)
    check(d.stop() == 0, "exit code")


def case_escape(d, out, golden_dir, server, sets):
    """Escape clears a search; Escape again quits."""
    d.start()
    picker_ready(d, sets)
    d.xdo("type", "--delay", "100", "echo")
    at = d.wait_log(r"game picker: search 'echo' in All")
    d.xdo("key", "Escape")
    d.wait_log(r"game picker: search '' in All: %d of %d" % (len(sets), len(sets)), after=at)
    d.xdo("key", "Escape")
    try:
        code = d.process.wait(60)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"the second Escape did not quit (exit code {code})")
    d.stop()


def case_arrows(d, out, golden_dir, server, sets):
    """Right, Down and Enter play the set at that place of the grid."""
    import picker_reference as ref
    d.start()
    at = picker_ready(d, sets)
    layout = ref.Layout(WIDTH, HEIGHT)
    tiles = layout.tiles(ref.display_order(sets))
    p = next(i for i, t in enumerate(tiles) if t[0] == sets[0])
    d.wait_log(r"game picker: selected '%s'" % sets[0][0])
    for key, across, down in (("Right", 1, 0), ("Down", 0, 1)):
        at = len(d.log())
        d.xdo("key", key)
        p = ref.move(tiles, p, across, down)
        d.wait_log(r"game picker: selected '%s'" % re.escape(tiles[p][0][0]), after=at)
    d.xdo("key", "Return")
    d.wait_log(r"picker: launched '%s'" % re.escape(tiles[p][0][0]), after=at)
    print(f"arrows: {tiles[p][0][0]} at column {tiles[p][1]}, row {tiles[p][2]}")
    check(d.stop() == 0, "exit code")


PICKER_CASES = {
    "picker": case_picker,
    "search": case_search,
    "escape": case_escape,
    "arrows": case_arrows,
}


# The ROM folder of the picker cases: a fixed choice of the builder's sets
# (three boards, two with "echo" in their titles), so that the list, and the
# golden, stay as they are when the builder gains sets.
PICKER_SETS = ("tv1_flat", "tv1_idle", "tv1_tgp", "tv2a_tgp", "tv2a_fault", "tv2a_frames", "tv2a_idle",
               "tv2a_keys", "tv2a_pict", "tv2a_play", "tv2a_timing", "tv2b_echo", "tv2c_echo", "tv2o_io",
               "tv3_10", "tv3_idle", "scud")


def run_picker_case(tovrin, source_dir, binary_dir, out, case, renderer, root):
    sets_dir = os.path.join(binary_dir, "sets")
    games_xml = os.path.join(sets_dir, "games.xml")
    if not os.path.exists(games_xml):
        skip(f"no builder sets in {sets_dir} (the set builder makes them)")
    roms = os.path.join(root, "roms")
    os.makedirs(roms)
    for name in PICKER_SETS:
        archive = os.path.join(sets_dir, name + ".zip")
        if not os.path.exists(archive):
            print(f"FAIL: {archive} is missing: the picker cases' list and golden need it")
            return 1
        shutil.copy(archive, roms)
    sys.path.insert(0, os.path.join(source_dir, "tests", "gui"))
    import picker_reference as ref
    sets = ref.launchable_sets(games_xml, roms)
    server = ArtworkServer(source_dir, root)
    d = Drive(tovrin, root, renderer, env={"TOVRIN_ARTWORK_URL": server.url()}, sets=sets_dir, roms=roms)
    golden_dir = os.path.join(source_dir, "tests", "gui", "goldens")
    try:
        return run_case(d, case, out, lambda: PICKER_CASES[case](d, out, golden_dir, server, sets))
    finally:
        server.close()
        shutil.copy(server.log_path, os.path.join(out, f"artwork_server_{renderer}.log"))


CASES = {
    "menu": case_menu,
    "switch": case_switch,
    "command_line": case_command_line,
    "slider": case_slider,
    "rtl": case_rtl,
    "hostile": case_hostile,
    "pages": case_pages,
    "hotkey": case_hotkey,
    "clear": case_clear,
    "typing": case_typing,
    "states": case_states,
    "theme": case_theme,
    "link": case_link,
    "browse": case_browse,
    "select": case_select,
}


def main():
    tovrin, source_dir, binary_dir, out_dir, case, renderer = sys.argv[1:7]
    if not os.environ.get("DISPLAY"):
        skip("no X display (run under under_xvfb.py)")
    for name in ("xwd", "openbox", "xdotool"):
        tool(name)
    try:
        import PIL  # noqa: F401
    except ImportError:
        skip("python3-pil is not installed")
    out = os.path.join(out_dir, case)
    os.makedirs(out, exist_ok=True)
    golden_dir = os.path.join(source_dir, "tests", "gui", "goldens")
    with tempfile.TemporaryDirectory() as root:
        if case in PICKER_CASES:
            return run_picker_case(tovrin, source_dir, binary_dir, out, case, renderer, root)
        ini, lang, env, sets = "", (), {}, None
        if case in ("rtl", "language"):
            ini = "[system]\nlanguage = ar\n" if case == "rtl" else ""
            lang = (("ar.po", rtl_catalogue(source_dir)),)
            env = {"FONTCONFIG_FILE": os.path.join(binary_dir, "tests", "gui", "fonts.conf")}
            for name in ("hb-view", "pango-view", "fc-query", "msgfmt"):
                tool(name)
        elif case == "hostile":
            text, count = hostile_catalogue(source_dir)
            print(f"{count} texts made hostile")
            ini = "[system]\nlanguage = xx\n"
            lang = (("xx.po", text),)
        if case in ("pages", "states", "browse", "select", "load_error"):
            sets = os.path.join(binary_dir, "sets")
            if not os.path.exists(os.path.join(sets, "tv2a_play.zip")):
                skip(f"no tv2a_play.zip in {sets} (the set builder makes it)")
        if case in ("clear", "states"):
            tool("hb-view")
            if not os.path.exists(NOTO_SANS):
                skip(f"no {NOTO_SANS}")
        d = Drive(tovrin, root, renderer, ini, lang, env, sets)
        if case in ("rtl", "language"):
            body = case_rtl if case == "rtl" else case_language
            return run_case(d, case, out, lambda: body(d, out, golden_dir, source_dir, binary_dir))
        if case == "load_error":
            return run_case(d, case, out, lambda: case_load_error(d, out, golden_dir, source_dir))
        return run_case(d, case, out, lambda: CASES[case](d, out, golden_dir))


def require_desktop():
    """Skips unless there is an X display with the tools a driven run
    needs (xwd, openbox, xdotool, xwininfo) and PIL for its shots."""
    if not os.environ.get("DISPLAY"):
        skip("no X display (run under under_xvfb.py)")
    for name in ("xwd", "openbox", "xdotool", "xwininfo"):
        tool(name)
    try:
        import PIL  # noqa: F401
    except ImportError:
        skip("python3-pil is not installed")


def run_case(d, case, out, body):
    """Runs one case's `body` on `d`, stops the program whatever happened,
    keeps its log in `out` and reports: the exit code of the case (77 when
    Vulkan was asked for and is not there)."""
    try:
        body()
    except (TimeoutError, RuntimeError) as error:
        FAILURES.append(str(error))
    finally:
        if d.process and d.process.poll() is None:
            d.stop()
        shutil.copy(d.log_path, os.path.join(out, f"tovrin_{d.renderer}.log"))
    if d.renderer == "vulkan" and "Vulkan is unavailable" in d.log():
        print("skipped: no Vulkan device")
        return SKIP
    for failure in FAILURES:
        print("FAIL:", failure)
    if not FAILURES:
        print(f"{case} on {d.renderer}: passed; pictures and the log in {out}")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
