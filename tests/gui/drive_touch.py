#!/usr/bin/env python3
"""drive_touch.py: the on-screen touch pad of the real program, driven as a
user would, through drive.py's `Drive` (tovrin under Xvfb with openbox,
xdotool, xwd shots, the log). SDL_MOUSE_TOUCH_EVENTS=1 makes SDL turn the
mouse's left button into a finger, so xdotool's clicks and drags are
touches.

    drive_touch.py TOVRIN SOURCE_DIR SETS OUT_DIR CASE RENDERER

plays tv2a_keys (SETS is the builder's folder; the set copies its three
input ports into its NVRAM result block every frame) at 1280 x 720 and
checks one case of CASES on "opengl" or "vulkan": exits 0, 1 on a failure,
77 when the machine lacks a tool, the set or (on Vulkan) a device. The
shots and the log stay in OUT_DIR/CASE.

The pad is checked against tests/tools/touch_ref.py's layout with the
colours of the pad's drawing rules over the game's black picture.
"""
import os
import shutil
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
import drive  # noqa: E402
import touch_ref  # noqa: E402
from drive import check, skip  # noqa: E402

OPACITY = 0.65  # virtual_gamepad_opacity's default
# tv2a_keys has no inputs of its own: a plain cabinet, the buttons layout.
CABINET = touch_ref.Cabinet(name="tv2a_keys")
# How far a probe may be from the colour the rules give (the GPU's blend
# rounds; the two backends agree within this).
LEVELS = 6


def blend(rgb, alpha):
    """0xRRGGBB at `alpha` (clamped, rounded to 8 bits) over black."""
    a = round(min(max(alpha, 0.0), 1.0) * 255) / 255.0
    return tuple(round(((rgb >> s) & 0xFF) * a) for s in (16, 8, 0))


def fill_of(c, pressed=False, o=OPACITY):
    """The fill a control's face shows over black, by the drawing rules."""
    if c["type"] in (12, 13):
        return blend(0x12161E, (0.30 if pressed else 0.16) * o)
    if c["round"]:
        alpha = ((0.92 if pressed else 0.78) if c["accent"] else (0.56 if pressed else 0.34)) * o
    else:
        alpha = max(0.82 * o, 0.55)
    if c["exit"]:
        return blend(0xCD3A34 if pressed else 0xAF3A34, max(alpha, 0.75))
    if c["accent"]:
        return blend(0xFACD82 if pressed else 0xEEB96C, alpha)
    if pressed:
        return blend(0x509BF5, max(alpha, 0.65))
    return blend(0x161B24, alpha)


def near(got, want, levels=LEVELS):
    return max(abs(a - b) for a, b in zip(got, want)) <= levels


class TouchDrive(drive.Drive):
    """A Drive playing tv2a_keys with fingers made from the mouse."""

    def __init__(self, tovrin, root, renderer, sets, ini):
        super().__init__(tovrin, root, renderer, ini, env={"SDL_MOUSE_TOUCH_EVENTS": "1"})
        shutil.copy(os.path.join(sets, "games.xml"), os.path.join(self.cwd, "games.xml"))
        shutil.copy(os.path.join(sets, "tv2a_keys.zip"), self.roms)
        self.game = os.path.join(self.roms, "tv2a_keys.zip")

    def play(self):
        self.start([self.game])
        return self.frames_after(len(self.log()), 2)

    def hold(self, x, y):
        """The left button down at (x, y) for two reports of the loop's
        rate, then up: a finger resting for many frames."""
        self.move(x, y)
        self.xdo("mousedown", 1)
        self.frames_after(len(self.log()), 2)
        self.xdo("mouseup", 1)
        # Counted from the release on: a report logged before the program
        # took the button's release proves nothing.
        return self.frames_after(len(self.log()), 2)


def layout():
    return touch_ref.layout(CABINET, dict(scale=100), True, drive.WIDTH, drive.HEIGHT)


def named(controls, label):
    return next(c for c in controls if c["label"] == label)


def probe_pad(picture, controls, what, pressed=()):
    """Every control where the layout puts it: its face's colour just inside
    its left and top edges, the game's black just outside them, and for the
    outlined ones their bright edge between."""
    px = picture.load()
    bad = 0
    for c in controls:
        x, y, w = c["x"], c["y"], c["w"]
        half_w = w if c["round"] else w / 2
        half_h = w if c["round"] else c["h"] / 2
        face = fill_of(c, c["label"] in pressed)
        name = c["label"] or ("left stick" if c["type"] == 12 else "right stick")
        points = [("inside left", x - half_w + 7, y, face), ("outside left", x - half_w - 6, y, (0, 0, 0)),
                  ("inside top", x, y - half_h + 7, face), ("outside top", x, y - half_h - 6, (0, 0, 0))]
        if c["round"] or not c["label"]:
            # Inside a circle's edge, left of the label.
            points[0] = ("inside left", x - 0.7 * half_w, y, face)
            points[2] = ("inside top", x, y - 0.7 * half_h, face)
        if c["type"] in (12, 13):
            # The knob rests on the centre.
            points.append(("knob", x - 0.2 * w, y, blend(0xD7E1F0, 0.68 * OPACITY)))
        for where, px_x, px_y, want in points:
            got = px[int(round(px_x)), int(round(px_y))]
            if not near(got, want):
                bad += 1
                check(False, f"{what}: {name} {where} ({px_x:.0f},{px_y:.0f}) is {got}, want {want}")
        if not (c["accent"] and not c["round"]) and not c["exit"]:
            # The outline crosses the left edge's row within two pixels.
            edge = [px[int(round(x - half_w)) + d, int(round(y))] for d in range(-2, 3)]
            if not check(max(min(p) for p in edge) >= 70, f"{what}: no outline at {name}'s left edge: {edge}"):
                bad += 1
    print(f"{what}: {len(controls)} controls probed, {bad} probe(s) off")
    return bad == 0


def read_ports(d):
    """(held, last) of tv2a_keys's three port records in the NVRAM saved at
    quit: the bits low in some frame, and the ports the last frame read."""
    saved = [os.path.join(p, "tv2a_keys.nv") for p, _, names in os.walk(d.root) if "tv2a_keys.nv" in names]
    if not check(len(saved) == 1, f"NVRAM files written: {saved}"):
        return None
    with open(saved[0], "rb") as f:
        data = f.read()
    if not check(data[:4] == b"TVRS" and struct.unpack_from("<I", data, 4)[0] == 3, "no port block"):
        return None
    ports = [struct.unpack_from("<4I", data, 8 + 16 * i) for i in range(3)]
    return [p[2] for p in ports], [p[3] for p in ports]


def case_pad(d, out):
    d.play()
    check("touch pad: shown" in d.log(), "the pad was not shown:\n" + d.log())
    picture = d.shot(os.path.join(out, f"pad_{d.renderer}.png"))
    probe_pad(picture, layout(), "the pad")
    check(d.stop() == 0, "exit code")


def case_buttons(d, out):
    controls = layout()
    d.play()
    coin, start, stick = named(controls, "COIN"), named(controls, "START"), controls[10]
    assert stick["type"] == 12
    # The rules' own figures for this display.
    check((round(coin["x"]), round(coin["y"])) == (377, 671), f"COIN at {coin['x']}, {coin['y']}")
    check((round(start["x"]), round(start["y"])) == (903, 671), f"START at {start['x']}, {start['y']}")
    d.hold(377, 671)
    d.hold(903, 671)
    # Dragged a stick's radius to the left: D-pad left while it rests.
    sx, sy = round(stick["x"]), round(stick["y"])
    d.move(sx, sy)
    d.xdo("mousedown", 1)
    for i in range(1, 9):
        d.move(sx - 10 * i, sy)
    d.frames_after(len(d.log()), 2)
    shot = d.shot(os.path.join(out, f"buttons_stick_{d.renderer}.png"))
    # The knob follows the finger to 0.62 radii and is lit.
    knob = shot.load()[sx - int(0.62 * stick["w"]), sy]
    check(near(knob, blend(0xF4B860, 0.88 * OPACITY), 10), f"the dragged knob is {knob}")
    d.xdo("mouseup", 1)
    d.frames_after(len(d.log()), 2)
    check(d.stop() == 0, "exit code")
    ports = read_ports(d)
    if ports:
        held, last = ports
        check(held == [0xEE, 0x7F, 0xFF], "ports low while held 0x%02x 0x%02x 0x%02x, want 0xee 0x7f 0xff"
              % tuple(held))
        check(last == [0xFF, 0xFF, 0xFF], "ports at quit 0x%02x 0x%02x 0x%02x, want all released" % tuple(last))


def case_slots(d, out):
    controls = layout()
    at = d.play()
    slot, save = named(controls, "SLOT 1"), named(controls, "SAVE")
    for _ in range(2):
        d.click(round(slot["x"]), round(slot["y"]))
        at = d.frames_after(at, 1)
    d.click(round(save["x"]), round(save["y"]))
    d.wait_log(r"saved state to slot '3'", after=at)
    state = os.path.join(d.states, "tv2a_keys.3.tstate")
    check(os.path.exists(state), f"no {state}")
    others = [n for n in os.listdir(d.states) if n != "tv2a_keys.3.tstate"] if os.path.isdir(d.states) else []
    check(not others, f"other state files: {others}")
    d.frames_after(len(d.log()), 1)
    d.shot(os.path.join(out, f"slots_{d.renderer}.png"))
    check(d.stop() == 0, "exit code")


def case_menu(d, out):
    """A finger resting on SETTINGS opens the menu; the pad hides and lets
    go of it, so once the menu is closed again SETTINGS is not lit."""
    controls = layout()
    at = d.play()
    settings = named(controls, "SETTINGS")
    d.move(round(settings["x"]), round(settings["y"]))
    d.xdo("mousedown", 1)
    at = d.wait_log(r"gui: menu opened", after=at)
    at = d.frames_after(d.wait_log(r"touch pad: hidden", after=at), 2)
    menu = d.shot(os.path.join(out, f"menu_open_{d.renderer}.png"))
    px = menu.load()
    # Left of the menu's card, where the stick stood: the backdrop alone.
    stick = controls[10]
    backdrop = px[5, 5]
    for x, y in ((int(stick["x"] - 0.7 * stick["w"]), int(stick["y"])), (int(stick["x"] - 0.2 * stick["w"]),
                                                                         int(stick["y"]))):
        check(px[x, y] == backdrop, f"({x},{y}) is {px[x, y]} with the menu open, not the backdrop {backdrop}")
    d.xdo("mouseup", 1)
    d.xdo("key", "--window", d.window, "F10")
    at = d.wait_log(r"gui: menu closed", after=at)
    d.frames_after(d.wait_log(r"touch pad: shown", after=at), 2)
    after = d.shot(os.path.join(out, f"menu_closed_{d.renderer}.png"))
    probe_pad(after, [settings], "SETTINGS after the menu")
    check(d.stop() == 0, "exit code")


def case_automatic(d, out):
    """virtual_gamepad = auto with no gamepad and no touch screen: no pad
    until a finger is seen."""
    d.play()
    log = d.log()
    if "no gamepad found" not in log:
        skip("a gamepad or wheel is connected; Automatic hides the pad")
    check("touch pad: shown" not in log, "the pad showed before a finger was seen")
    before = d.shot(os.path.join(out, f"automatic_before_{d.renderer}.png"))
    coin = named(layout(), "COIN")
    check(before.load()[int(coin["x"] - coin["w"] / 2 + 7), int(coin["y"])] == (0, 0, 0),
          "something is drawn where COIN stands before any finger")
    at = len(d.log())
    d.click(640, 300)
    d.frames_after(d.wait_log(r"touch pad: shown$", after=at), 2)
    after = d.shot(os.path.join(out, f"automatic_after_{d.renderer}.png"))
    probe_pad(after, layout(), "the pad after a finger")
    check(d.stop() == 0, "exit code")


ON = "[gamepad]\nvirtual_gamepad = on\n"
CASES = {
    "pad": (ON, case_pad),
    "buttons": (ON, case_buttons),
    "slots": (ON, case_slots),
    "menu": (ON, case_menu),
    "automatic": ("[gamepad]\nvirtual_gamepad = auto\n", case_automatic),
}


def main():
    tovrin, source_dir, sets, out_dir, case, renderer = sys.argv[1:7]
    drive.require_desktop()
    if not os.path.exists(os.path.join(sets, "tv2a_keys.zip")):
        skip(f"no tv2a_keys.zip in {sets} (the testsets target builds it)")
    ini, run = CASES[case]
    out = os.path.join(out_dir, case)
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as root:
        d = TouchDrive(tovrin, root, renderer, sets, ini)
        return drive.run_case(d, case, out, lambda: run(d, out))


if __name__ == "__main__":
    sys.exit(main())
