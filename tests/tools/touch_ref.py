#!/usr/bin/env python3
"""touch_ref.py: the on-screen touch pad's layout, written again from its
rules over the control vocabulary of tests/tools/controls/controls_ref.py,
to check the program's own (tests/tools/controls/touch_dump) against.

    touch_ref.py --check TOUCH_DUMP   runs a table of cabinets, displays and
                                      settings through both, checks the
                                      rules' own worked numbers on the
                                      program's output and prints
                                      "N passed, M failed"
    touch_ref.py --print NAME         prints this reference's layout for one
                                      case of the table as JSON

As a module, `layout(cab, settings, full, width, height, slot)` gives the
controls as dicts (type, x, y, w, h, label, caption, round, accent, exit,
kind, index), for the end-to-end tests' probes.
"""
import json
import math
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "controls"))
import controls_ref as cr  # noqa: E402
from controls_ref import Cabinet  # noqa: E402

# What a touch drives.
NONE, CAB, PAD, AXIS, ACCEL, BRAKE = 0, 1, 2, 3, 4, 5
# Player 1's button slots.
BUTTON1, BUTTON2, BUTTON3, BUTTON4, UP, DOWN, LEFT, RIGHT, START, COIN, GEAR_UP, GEAR_DOWN = range(12)

SETTINGS = dict(scale=100, touch_gun_aim=0, show_fps=False)


def hide_bit(t):
    bits = {2: 0x8000, 3: 0x4000, 4: 0x4000, 7: 0x2000, 8: 0x2000, 9: 0x2000, 10: 0x800, 11: 0x1000}
    if t in bits:
        return bits[t]
    if 12 <= t <= 21:
        return 1 << (t - 12)
    if 22 <= t <= 25:
        return 0x400
    return 0


def control(t, x, y, w, h, label, caption=None, rnd=False, accent=False, exit_=False, kind=NONE, index=0):
    return dict(type=t, x=x, y=y, w=w, h=h, label=label, caption=caption, round=rnd, accent=accent,
                exit=exit_, kind=kind, index=index)


def cut_utf8(text, limit=23):
    raw = text.encode("utf-8")
    if len(raw) <= limit:
        return text
    n = limit
    while n > 0 and (raw[n] & 0xC0) == 0x80:
        n -= 1
    return raw[:n].decode("utf-8")


def layout(cab, settings=None, full=True, width=1280.0, height=720.0, slot=1, slot_word="SLOT"):
    st = dict(SETTINGS)
    st.update(settings or {})
    W, H = float(width), float(height)
    out = []
    if not (W > 0 and H > 0):
        return out
    s = min(max(st["scale"], 60), 150) / 100.0
    u = min(W, H) / 720.0
    k = u * s
    mx = max(0.032 * W, 34 * u)
    my = max(0.028 * H, 20 * u)
    bw = max(102 * u, 90.0)
    bh = max(44 * u, 38.0)

    fx, fy = mx + bw / 2, my + bh / 2
    out.append(control(2, fx, fy, bw, bh, "FPS", accent=st["show_fps"]))
    sx, sy = fx + 0.1 * bw, fy + bh + 10 * u
    out.append(control(1, sx, sy, 1.22 * bw, bh, "SETTINGS"))
    out.append(control(5, W - mx - bw / 2, fy, bw, bh, "EXIT", exit_=True))
    room = max(0.0, (W - mx - bw) - (mx + bw) - 18 * u)
    sw, tw = 1.12 * bw, 0.96 * bw
    need = sw + tw + 10 * u
    y = fy
    if room < need:
        y = sy
        if room > 120:
            sw *= min(room / need, 1.0)
            tw *= min(room / need, 1.0)
    mid = ((mx + bw) + (W - mx - bw)) / 2
    out.append(control(3, mid - (10 * u + tw) / 2, y, sw, bh, "SERVICE"))
    out.append(control(4, mid + (10 * u + sw) / 2, y, tw, bh, "TEST"))
    if not full:
        return out

    q = min(max(0.25 * s + 0.75, 0.85), 1.25)
    avail = max(W - 2 * mx, 240.0)
    bh2 = max(58 * u * q, 52.0)
    bw2 = 146 * u if 0.098 * avail > 146 * u else max(0.098 * avail, 94.0)
    step = bw2 + 14 * u
    c = mx + avail / 2
    ry = H - my - bh2 / 2
    out.append(control(10, c - 2 * step, ry, bw2, bh2, "COIN", kind=CAB, index=COIN))
    out.append(control(7, c - step, ry, bw2, bh2, "SAVE"))
    out.append(control(8, c, ry, bw2, bh2, cut_utf8("%s %d" % (slot_word, slot))))
    out.append(control(9, c + step, ry, bw2, bh2, "LOAD"))
    out.append(control(11, c + 2 * step, ry, bw2, bh2, "START", kind=CAB, index=START))

    R = 90 * k
    edge = max(mx, 38 * k)
    direct = cab is not None and cab.gun and st["touch_gun_aim"] == 0
    side = 84 * k if direct else max(224 * k, 2 * R)
    half = bw2 / 2 + 2 * step
    collides = c - half < side + edge + 18 * u or W - edge - side - 18 * u < c + half
    inset = max(44 * k, bh2 + my + 14 * u) if collides else max(44 * k, my)
    Hb = H - inset
    SL = (edge + R, Hb - R)
    SR = (W - edge - R, Hb - R)
    drv = cr.driving(cab)
    r, o = (44 * k, 68 * k) if drv else (40 * k, 66 * k)
    D = (W - edge - o - r, Hb - o - r)
    spots = {"bottom": (D[0], D[1] + o), "right": (D[0] + o, D[1]), "left": (D[0] - o, D[1]),
             "top": (D[0], D[1] - o)}

    def face(where, t, label, kind, index, accent=False, caption=None):
        x, y = spots[where]
        out.append(control(t, x, y, r, 0, label, caption, True, accent, kind=kind, index=index))

    def row(cx, cy, w, h, items):
        n = len(items)
        if n == 0:
            return
        gap = (6 if n >= 4 else 8 if n == 3 else 12) * k
        cell = (w - (n - 1) * gap) / n
        m = 92 * k if cell > 92 * k else max(cell, 44 * k)
        x = cx - (n * m + (n - 1) * gap) / 2 + m / 2
        for item in items:
            t, label, kind, index = item[:4]
            accent = item[4] if len(item) > 4 else False
            out.append(control(t, x, cy, m, h, label, None, False, accent, kind=kind, index=index))
            x += m + gap

    def diamond_row(items, h=36 * k):
        row(D[0], D[1] - o - r - 26 * k, 2 * (o + r), h, items)

    def stick(t, at):
        out.append(control(t, at[0], at[1], R, 0, "", rnd=True))

    def above(lift):
        return Hb - 2 * R - lift * k

    def has(t):
        return cab is not None and cab.has(t)

    if direct:
        g = 42 * k
        out.append(control(15, edge + g, Hb - g, g, 0, "MSL" if cab.missile else "RELOAD", rnd=True, kind=CAB,
                           index=BUTTON2))
        out.append(control(14, W - edge - g, Hb - g, g, 0, "FIRE", rnd=True, accent=True, kind=CAB, index=BUTTON1))
        return out
    stick(12, SL)
    if cr.twin_stick(cab):
        stick(13, SR)
        row(SL[0], above(32), 2 * R, 38 * k, [(20, "L SHOT", BRAKE, 0), (18, "L DASH", CAB, GEAR_DOWN)])
        row(SR[0], above(32), 2 * R, 38 * k, [(19, "R DASH", CAB, GEAR_UP), (21, "R SHOT", ACCEL, 0, True)])
    elif cr.tank(cab):
        stick(13, SR)
        row(SL[0], above(24), 2 * R, 34 * k, [(23, "REV", CAB, GEAR_DOWN), (22, "FWD", CAB, GEAR_UP)])
        row(SR[0], above(24), 2.1 * R, 34 * k,
            [(18, "M.GUN", CAB, BUTTON1), (19, "CANNON", CAB, BUTTON2), (21, "GAS", ACCEL, 0, True)])
        row(SR[0], above(66), 2.1 * R, 34 * k, [(14, "VR1", CAB, BUTTON3), (15, "VR2", CAB, BUTTON4),
                                                (16, "VR3", CAB, UP)])
    elif has("fishing"):
        stick(13, SR)
        row(SR[0], above(24), 2 * R, 36 * k, [(20, "TENSION", BRAKE, 0), (21, "REEL", ACCEL, 0, True)])
        row(SR[0], above(68), 2 * R, 36 * k, [(14, "CAST", CAB, BUTTON1), (15, "SELECT", CAB, BUTTON2)])
    elif has("magtruck"):
        stick(13, SR)
        row(SR[0], above(26), 2 * R, 38 * k, [(14, "PEDAL", CAB, BUTTON1, True)])
    elif has("ski") or (cab is not None and cab.kind == 5 and cr.label_is(cab, "Steer / Aim", "Skis")):
        face("left", 16, "SEL 1", PAD, 2, True)
        face("top", 17, "SEL 2", PAD, 3)
        face("right", 15, "SEL 3", PAD, 1)
        if has("ski"):
            diamond_row([(18, "POLE L", PAD, 9), (19, "POLE R", PAD, 10)])
        else:
            diamond_row([(23, "ZOOM-", PAD, 12), (22, "ZOOM+", PAD, 11)])
    elif cab is not None and cab.kind == 5:
        if cr.label_is(cab, "Gear Down", "Pitch Left"):
            face("bottom", 14, "SET", PAD, 0, True)
            face("left", 23, "SEL -", PAD, 12)
            face("top", 22, "SEL +", PAD, 11)
            diamond_row([(18, "PITCH L", PAD, 9), (19, "PITCH R", PAD, 10)])
        else:
            face("bottom", 14, "JUMP F", PAD, 0, True)
            face("right", 15, "JUMP T", PAD, 1)
            face("left", 20, "SLIDE L", AXIS, 4)
            face("top", 21, "SLIDE R", AXIS, 5)
            diamond_row([(24, "SEL <", PAD, 13), (25, "SEL >", PAD, 14)])
    elif has("analog_joystick") or (cab is not None and cab.kind == 3):
        throttle = [(20, "THR-", BRAKE, 0), (21, "THR+", ACCEL, 0)]
        if has("analog_joystick"):
            face("bottom", 14, "TRIG 1", CAB, UP, True)
            face("right", 15, "TRIG 2", CAB, DOWN)
            face("left", 16, "EVT 1", CAB, BUTTON1)
            face("top", 17, "EVT 2", CAB, BUTTON2)
        elif cr.label_is(cab, "Steer / Aim", "Yoke"):
            row(SL[0], above(24), 2 * R, 36 * k, throttle)
            face("bottom", 14, "LASER", CAB, BUTTON1, True)
            face("right", 15, "TORPEDO", CAB, BUTTON2)
            face("left", 16, "VIEW", CAB, BUTTON3)
        elif not cr.label_is(cab, "Button 3", "Smoke"):
            face("bottom", 21, "M.GUN", AXIS, 5, True)
            face("right", 20, "MSL", AXIS, 4)
            face("top", 17, "VIEW", PAD, 3)
        else:
            row(SL[0], above(24), 2 * R, 36 * k, throttle)
            face("bottom", 14, "M.GUN", CAB, BUTTON1, True)
            face("right", 15, "MSL", CAB, BUTTON2)
            face("left", 16, "SMOKE", CAB, BUTTON3)
            diamond_row([(22, "VR1", CAB, UP), (25, "VR2", CAB, RIGHT), (23, "VR3", CAB, DOWN),
                         (24, "VR4", CAB, LEFT)])
    elif drv:
        face("bottom", 21, "A", ACCEL, 0, True, "GAS")
        if cr.label_is(cab, "Gear Down", "Cancel Error"):
            face("right", 20, "B", BRAKE, 0, False, "BRAKE")
            face("left", 14, "ENTRY", CAB, BUTTON1)
            face("top", 15, "CALL", CAB, BUTTON2)
            diamond_row([(18, "ERR", PAD, 9), (19, "NET", PAD, 10)])
            return out
        free = []
        if cab.brake_axis:
            face("right", 20, "B", BRAKE, 0, False, "BRAKE")
        else:
            free.append("right")
        rider = (cab.shift_buttons and not cab.gearbox and cr.label_is(cab, "Button 1", "Punch")
                 and cr.label_is(cab, "Button 2", "Kick"))
        if not rider and (cab.gears or cab.shift_buttons or cab.gearbox):
            face("left", 18, "X", CAB, GEAR_DOWN, False, "GEAR-")
            face("top", 19, "Y", CAB, GEAR_UP, False, "GEAR+")
        else:
            free += ["left", "top"]
        if has("harley"):
            extras = [(14, "MUSIC", CAB, BUTTON1), (15, "VIEW", CAB, BUTTON2)]
        elif rider:
            extras = [(14, "PUNCH", CAB, GEAR_UP), (15, "KICK", CAB, GEAR_DOWN)]
        else:
            n = cab.view_buttons
            if n == 0:
                extras = [(14, "VIEW", CAB, BUTTON1)] if has("viewchange") else []
            elif n == 1:
                extras = [(14, "VIEW", CAB, BUTTON1)]
            else:
                extras = [(14 + i, "VR%d" % (i + 1), CAB, i) for i in range(min(n, 4))]
            if has("handbrake"):
                extras.append((15, "H.BRAKE", CAB, BUTTON2))
        placed = 0
        for where, item in zip(free, extras):
            face(where, item[0], item[1], item[2], item[3])
            placed += 1
        diamond_row(extras[placed:])
    else:
        letters = ["A", "B", "X", "Y"]
        order = ["bottom", "right", "left", "top"]
        present = []
        for i in range(4):
            name = "Button %d" % (i + 1)
            label = cr.by_name(cab, name) if cab is not None else name
            if label is None:
                continue
            present.append((i, label))
        for where, (i, label) in zip(order, present):
            face(where, 14 + i, cr.touch(label, letters[i]), CAB, i, i == 0)
        if cab is not None and cab.bat:
            diamond_row([(21, "BAT", ACCEL, 0)])
        elif len(present) == 4 and all(label == "Button %d" % (i + 1) for i, label in present):
            diamond_row([(18, "LB", CAB, GEAR_DOWN), (19, "RB", CAB, GEAR_UP)], 32 * k)
    return out


def visible(cab, settings, full, width, height, mask):
    """The layout less the controls whose hide bit meets the mask."""
    return [c for c in layout(cab, settings, full, width, height) if not hide_bit(c["type"]) & mask]


def layout_names(cab, settings=None):
    controls = layout(cab, settings, True, 1280, 720, 1)
    names = []

    def merge(bit, name):
        if bit == 0 or not name:
            return
        for entry in names:
            if entry[0] == bit:
                if name not in entry[1]:
                    entry[1] += " / " + name
                return
        names.append([bit, name])

    def own(c):
        return c["caption"] if c["caption"] else (c["label"] or "")

    system = {2, 3, 4, 7, 8, 9, 10, 11}
    twin = any(c["type"] == 13 for c in controls)
    for c in controls:
        if c["type"] in system:
            continue
        if c["type"] == 12:
            name = "Left stick" if twin else "Analog stick"
        elif c["type"] == 13:
            name = "Right stick"
        else:
            name = own(c)
        merge(hide_bit(c["type"]), name)
    for c in controls:
        if c["type"] not in system:
            continue
        if c["type"] in (7, 8, 9):
            name = "SAVE / SLOT / LOAD"
        elif c["type"] in (3, 4):
            name = "SERVICE / TEST"
        else:
            name = own(c)
        merge(hide_bit(c["type"]), name)
    return names


# ---------------------------------------------------------------------------
# The table: each layout on three displays at three scales, the rules' own
# cases, and the control vocabulary's cabinets.

LAYOUTS = [
    ("direct gun", Cabinet(name="shooter", gun=True)),
    ("direct gun with missile", Cabinet(name="shooter", gun=True, missile=True)),
    ("twin stick", Cabinet(name="twin", types=["twin_joysticks"], lateral_axis=True, other_axis=True)),
    ("tank", Cabinet(name="desert", kind=1, lateral_axis=True, pedal_axis=True, elevation=True, gears=True,
                     gearbox=True)),
    ("fishing", Cabinet(name="angler", types=["fishing"], kind=6, lateral_axis=True, brake_axis=True)),
    ("magtruck", Cabinet(name="magtruck", types=["magtruck"], kind=2, lateral_axis=True)),
    ("ski", Cabinet(name="skier", types=["ski"], kind=5, lateral_axis=True)),
    ("board skis", Cabinet(name="skisuprg", kind=5, lateral_axis=True)),
    ("board pitch", Cabinet(name="segawski", kind=5, lateral_axis=True)),
    ("board", Cabinet(name="topskatr", kind=5, lateral_axis=True)),
    ("analog joystick", Cabinet(name="flier", types=["analog_joystick"], lateral_axis=True)),
    ("stick yoke", Cabinet(name="swa", kind=3, lateral_axis=True)),
    ("stick", Cabinet(name="skytargt", kind=3, lateral_axis=True)),
    ("stick smoke", Cabinet(name="wingwar", kind=3, lateral_axis=True)),
    ("driving", Cabinet(name="racer", kind=1, lateral_axis=True, pedal_axis=True, brake_axis=True, gears=True,
                        types=["vehicle"], view_buttons=4)),
    ("driving sled", Cabinet(name="powsled", kind=2, lateral_axis=True, pedal_axis=True)),
    ("driving rider", Cabinet(name="motoraid", kind=2, lateral_axis=True, pedal_axis=True, shift_buttons=True)),
    ("driving harley", Cabinet(name="harley", types=["harley"], kind=2, lateral_axis=True, pedal_axis=True)),
    ("driving bare", Cabinet(name="racer", kind=1, lateral_axis=True, types=["vehicle"], view_buttons=4)),
    ("driving handbrake", Cabinet(name="racer", kind=1, lateral_axis=True, brake_axis=True,
                                  types=["viewchange", "handbrake"])),
    ("buttons", None),
    ("buttons fighting", Cabinet(name="vf2", types=["fighting"], joystick=True)),
    ("buttons bat", Cabinet(name="batter", bat=True, pedal_axis=True)),
    ("buttons no button 1", Cabinet(name="plain", types=["ski"], gun=False, kind=0)),
    ("gun with stick aim", Cabinet(name="shooter", gun=True, missile=True)),
]
SIZES = [(1280, 720), (800, 480), (2560, 1440)]
SCALES = [60, 100, 150]


def case(name, cab, width=1280, height=720, full=True, slot=1, mask=0, family_mask=None, **settings):
    st = dict(SETTINGS)
    st.update(settings)
    return dict(name=name, cab=cab, width=width, height=height, full=full, slot=slot, mask=mask,
                family_mask=family_mask, settings=st)


def cases():
    out = []
    for name, cab in LAYOUTS:
        aim = 1 if name == "gun with stick aim" else 0
        for w, h in SIZES:
            for scale in SCALES:
                out.append(case("%s %dx%d at %d%%" % (name, w, h, scale), cab, w, h, scale=scale,
                                touch_gun_aim=aim))
        out.append(case(name + " without game controls", cab, full=False))
    out += [
        case("empty display", None, 0, 0),
        case("no height", None, 800, 0),
        case("scale 200", None, scale=200),
        case("scale 10", None, scale=10),
        case("FPS on", None, show_fps=True),
        case("narrow: the pair under FPS, full size", None, 440, 720),
        case("narrow: the pair under FPS, shrunk", None, 600, 720),
        case("tall", Cabinet(name="racer", kind=1, pedal_axis=True), 480, 900),
        case("wide bottom row collides", None, 1000, 720, scale=150),
        case("slot 3", None, slot=3),
        case("hidden 0x400", Cabinet(name="wingwar", kind=3, lateral_axis=True), mask=0x400),
        case("hidden left stick", None, mask=0x1),
        case("hidden system buttons", None, mask=0xF800),
        case("hidden everything", None, mask=0xFFFFFFFF),
        case("family mask wins", Cabinet(name="racer", kind=1, pedal_axis=True), mask=0x1, family_mask=0x2000),
    ]
    # Every cabinet of the control vocabulary's table, on the reference display.
    for name, cab in cr.cases():
        out.append(case("vocabulary: " + name, cab))
    rng = random.Random(63)
    for i in range(60):
        name, cab = LAYOUTS[rng.randrange(len(LAYOUTS))]
        w, h = rng.randrange(320, 3000), rng.randrange(240, 1800)
        out.append(case("random %d: %s %dx%d" % (i, name, w, h), cab, w, h, scale=rng.randrange(40, 180),
                        touch_gun_aim=rng.randrange(2), show_fps=rng.random() < 0.5))
    return out


def case_json(c):
    doc = dict(name=c["name"], profile=c["cab"].as_profile() if c["cab"] else None, width=c["width"],
               height=c["height"], full=c["full"], slot=c["slot"], hidden=c["mask"],
               scale=c["settings"]["scale"], touch_gun_aim=c["settings"]["touch_gun_aim"],
               show_fps=c["settings"]["show_fps"])
    if c["family_mask"] is not None:
        doc["family_hidden"] = c["family_mask"]
    return doc


def expected(c):
    mask = c["mask"] if c["family_mask"] is None else c["family_mask"]
    return dict(layout=layout(c["cab"], c["settings"], c["full"], c["width"], c["height"], c["slot"]),
                visible=[x["type"] for x in visible(c["cab"], c["settings"], c["full"], c["width"], c["height"],
                                                    mask)],
                names=layout_names(c["cab"], c["settings"]))


def close(a, b):
    return abs(a - b) <= 2e-3 + 1e-5 * abs(b)


def compare(want, got):
    """The differences between two case results, as text lines."""
    problems = []
    if len(want["layout"]) != len(got.get("layout", [])):
        problems.append("%d controls, want %d: %s" % (len(got.get("layout", [])), len(want["layout"]),
                                                      [x["type"] for x in got.get("layout", [])]))
    for i, (w, g) in enumerate(zip(want["layout"], got.get("layout", []))):
        for key in ("type", "label", "caption", "round", "accent", "exit", "kind", "index"):
            if w[key] != g.get(key):
                problems.append("control %d (%s) %s: %r, want %r" % (i, w["label"], key, g.get(key), w[key]))
        for key in ("x", "y", "w", "h"):
            if not close(g.get(key, math.nan), w[key]):
                problems.append("control %d (%s) %s: %r, want %r" % (i, w["label"], key, g.get(key), w[key]))
    if want["visible"] != got.get("visible"):
        problems.append("visible types %s, want %s" % (got.get("visible"), want["visible"]))
    if want["names"] != got.get("names"):
        problems.append("names %s, want %s" % (got.get("names"), want["names"]))
    return problems


def find(result, t):
    for c in result.get("layout", []):
        if c["type"] == t:
            return c
    return None


def at(result, t, x, y, w=None, h=None):
    """Control type t centred at (x, y), w wide (or of radius w) and h high."""
    c = find(result, t)
    if c is None:
        return ["no control of type %d" % t]
    want = dict(x=x, y=y, w=w, h=h)
    return ["type %d %s: %r, want %r" % (t, key, c[key], v) for key, v in want.items()
            if v is not None and not close(c[key], v)]


def lands(result, t, x, y):
    """A finger at (x, y) is on the rectangle of type t."""
    c = find(result, t)
    if c is None:
        return ["no control of type %d" % t]
    if abs(x - c["x"]) <= 0.52 * c["w"] and abs(y - c["y"]) <= 0.56 * c["h"]:
        return []
    return ["(%g, %g) misses type %d" % (x, y, t)]


def same_layout(results, name, other):
    a, b = results.get(name), results.get(other)
    if a is None or b is None:
        return ["missing case %r or %r" % (name, other)]
    return [] if not compare(dict(layout=b["layout"], visible=b["visible"], names=b["names"]), a) else \
        ["%r differs from %r" % (name, other)]


# The rules' own worked numbers, checked on what touch_dump printed: they pin
# the reference as much as the program.
def pinned(results):
    ref = results.get("buttons 1280x720 at 100%", {})
    step = 117.41184 + 14
    out = [
        ("FPS centre (91.96, 42.16), EXIT (1188.04, 42.16) at 1280x720",
         at(ref, 2, 91.96, 42.16, 102, 44) + at(ref, 5, 1188.04, 42.16, 102, 44)),
        ("SERVICE and TEST stay in the first row at full width",
         at(ref, 3, None, 42.16, 1.12 * 102) + at(ref, 4, None, 42.16, 0.96 * 102)),
        ("the bottom row: 117.41184 x 58 at steps of 131.41184 around x = 640, y = 670.84",
         sum((at(ref, t, 640 + (i - 2) * step, 670.84, 117.41184, 58) for i, t in enumerate((10, 7, 8, 9, 11))),
             [])),
        ("no collision: the left stick at (130.96, 586), radius 90", at(ref, 12, 130.96, 586, 90)),
        ("COIN (377, 671) and START (903, 671) land on their buttons",
         lands(ref, 10, 377, 671) + lands(ref, 11, 903, 671)),
        ("scale 200 acts as 150", same_layout(results, "scale 200", "buttons 1280x720 at 150%")),
        ("scale 10 acts as 60", same_layout(results, "scale 10", "buttons 1280x720 at 60%")),
        ("a 0x0 display: no controls",
         [] if results.get("empty display", {}).get("layout", [None]) == [] else ["controls on a 0x0 display"]),
        ("hide bit 0x400 removes types 22 to 25 at once",
         [] if not set(results.get("hidden 0x400", {}).get("visible", [22])) & {22, 23, 24, 25} and
         set(results.get("stick smoke 1280x720 at 100%", {}).get("visible", [])) >= {22, 23, 24, 25}
         else ["types 22 to 25 left with 0x400 hidden"]),
        ("VR1 and VR3 share one switch: \"VR1 / VR2 / VR3 / VR4\"",
         [] if [0x400, "VR1 / VR2 / VR3 / VR4"] in results.get("hidden 0x400", {}).get("names", [])
         else ["names %r" % results.get("hidden 0x400", {}).get("names")]),
    ]
    return out


def check(dump):
    table = cases()
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "cases.json")
        with open(path, "w") as f:
            json.dump({"cases": [case_json(c) for c in table]}, f)
        run = subprocess.run([dump, path], capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        print("touch_dump failed (%d): %s" % (run.returncode, run.stderr))
        return 1
    got = json.loads(run.stdout)["cases"]
    passed = failed = 0
    if len(got) != len(table):
        print("FAIL: touch_dump printed %d case(s) for %d" % (len(got), len(table)))
        failed += 1
    for c, g in zip(table, got):
        problems = compare(expected(c), g)
        if g.get("name") != c["name"]:
            problems.insert(0, "out of step: %r" % g.get("name"))
        if problems:
            failed += 1
            print("FAIL: %s" % c["name"])
            for line in problems[:12]:
                print("  " + line)
        else:
            passed += 1
    results = {g.get("name"): g for g in got}
    for name, problems in pinned(results):
        if problems:
            failed += 1
            print("FAIL: %s" % name)
            for line in problems[:12]:
                print("  " + line)
        else:
            passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        return check(sys.argv[2])
    if len(sys.argv) == 3 and sys.argv[1] == "--print":
        for c in cases():
            if c["name"] == sys.argv[2]:
                print(json.dumps(expected(c), indent=1))
                return 0
        print("no case named %r" % sys.argv[2])
        return 2
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
