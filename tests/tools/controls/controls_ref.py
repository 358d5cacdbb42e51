#!/usr/bin/env python3
"""controls_ref.py: the cabinet control names and cabinet models, written
again from the rules of the overlay's control vocabulary, to check the
program's own (tests/tools/controls/control_dump) against.

    controls_ref.py --check CONTROL_DUMP   runs a table of cabinets through
                                           both and prints "N passed, M failed"
    controls_ref.py --print FILE.json      prints this reference's answers for
                                           a case file, in control_dump's form

A cabinet here is described by the rules' own words (input types by name,
`lateral_axis`, `pedal_axis`, `kind`, `view_buttons`...); the case file that
control_dump reads spells the fields as the program's profile does.
"""
import json
import os
import random
import subprocess
import sys
import tempfile

# ---------------------------------------------------------------------------
# The vocabulary.

# name, kind (button, pedal, stick, axis), binding index, callout side.
GENERIC = [
    ("Brake", "pedal", 3), ("Gear Down", "button", 11), ("Move Up", "button", 4),
    ("Move Left", "button", 6), ("Move Right", "button", 7), ("Move Down", "button", 5),
    ("Coin", "button", 9), ("Accelerator", "pedal", 2), ("Gear Up", "button", 10),
    ("Button 4", "button", 3), ("Button 3", "button", 2), ("Button 2", "button", 1),
    ("Button 1", "button", 0), ("Start", "button", 8), ("Steer / Aim", "stick", 0),
    ("Right Lever", "stick", 4), ("Elevation", "axis", 1),
]
NAMES = [g[0] for g in GENERIC]

INPUT_TYPES = ["common", "joystick1", "joystick2", "buttons3", "vehicle", "gun1", "gun2", "fighting",
               "shift4", "shiftupdown", "vr4", "viewchange", "handbrake", "soccer", "twin_joysticks",
               "analog_joystick", "analog_gun1", "analog_gun2", "fishing", "ski", "magtruck", "harley",
               "spikeout"]
# The input types the class rules speak for: "fighting" to "spikeout", less
# "analog_gun2".
CLASS_TYPES = set(INPUT_TYPES[INPUT_TYPES.index("fighting"):]) - {"analog_gun2"}

NONE = None
PER_SET = {
    "swa": [("Brake", "Laser"), ("Accelerator", "Torpedo"), ("Button 1", "Laser"), ("Button 2", "Torpedo"),
            ("Button 3", "View"), ("Button 4", NONE), ("Move Up", "Throttle forward"),
            ("Move Down", "Throttle back"), ("Move Left", NONE), ("Move Right", NONE), ("Gear Up", NONE),
            ("Gear Down", NONE), ("Steer / Aim", "Yoke"), ("Right Lever", "Throttle")],
    "wingwar": [("Button 1", "Machine Gun"), ("Button 2", "Missile"), ("Button 3", "Smoke"), ("Button 4", NONE),
                ("Move Up", "View 1"), ("Move Right", "View 2"), ("Move Down", "View 3"),
                ("Move Left", "View 4"), ("Brake", "Throttle back"), ("Accelerator", "Throttle forward"),
                ("Gear Up", NONE), ("Gear Down", NONE), ("Steer / Aim", "Stick"), ("Right Lever", "Throttle")],
    "desert": [("Gear Down", "Reverse"), ("Gear Up", "Forward"), ("Shifter", "Gear Lever"),
               ("Button 1", "Machine Gun"), ("Button 2", "Cannon"), ("Button 3", "View 1"),
               ("Button 4", "View 2"), ("Move Up", "View 3"), ("Move Down", NONE), ("Move Left", NONE),
               ("Move Right", NONE), ("Steer / Aim", "Steering"), ("Accelerator", "Accelerator"),
               ("Elevation", "Turret")],
    "segawski": [("Gear Down", "Pitch Left"), ("Gear Up", "Pitch Right"), ("Steer / Aim", "Handlebars")],
    "powsled": [("Gear Down", "Cancel Error"), ("Gear Up", "Cancel Network")],
    "swtrilgy": [("Steer / Aim", "Flight Stick")],
    "skichamp": [("Steer / Aim", "Skis")],
    "magtruck": [("Steer / Aim", "Handle")],
    "harley": [("Steer / Aim", "Handlebars")],
    "skytargt": [("Button 1", "Machine Gun"), ("Button 2", "Missile"), ("Button 3", "View"), ("Button 4", NONE),
                 ("Steer / Aim", "Flight Stick")],
    "dynamcop": [("Button 1", "Punch"), ("Button 2", "Kick"), ("Button 3", "Jump")],
    "vstriker": [("Button 1", "Long Pass"), ("Button 2", "Shoot"), ("Button 3", "Short Pass")],
    "manxtt": [("Steer / Aim", "Handlebars"), ("Accelerator", "Throttle")],
    "motoraid": [("Steer / Aim", "Handlebars"), ("Accelerator", "Throttle"), ("Button 1", "Punch"),
                 ("Button 2", "Kick")],
    "waverunr": [("Steer / Aim", "Handlebars"), ("Accelerator", "Throttle")],
    "topskatr": [("Steer / Aim", "Board")],
    "skisuprg": [("Steer / Aim", "Skis")],
}
for shooter in ("zerogun", "zeroguna", "pltkids"):
    PER_SET[shooter] = [("Button 1", "Shot"), ("Button 2", "Bomb"), ("Button 3", NONE)]
for batter in ("dynabb", "dynabb97", "hpyagu98"):
    PER_SET[batter] = [("Button 1", "Swing"), ("Button 2", "Bunt"), ("Button 3", "Run")]
assert sum(len(rows) for rows in PER_SET.values()) == 90

CLASS_BUTTONS = [
    ("fighting", ["Punch", "Kick", "Guard", "Escape"]),
    ("spikeout", ["Beat", "Charge", "Shift", "Jump"]),
    ("soccer", ["Long Pass", "Shoot", "Short Pass", NONE]),
    ("vr4", ["VR1 (red)", "VR2 (blue)", "VR3 (yellow)", "VR4 (green)"]),
    ("analog_joystick", ["Event 1", "Event 2", NONE, NONE]),
    ("fishing", ["Cast", "Select", NONE, NONE]),
]
TWIN = {"Move Up": "Left Lever Up", "Move Down": "Left Lever Down", "Move Left": "Left Lever Left",
        "Move Right": "Left Lever Right", "Button 4": "Right Lever Up", "Button 1": "Right Lever Down",
        "Button 3": "Right Lever Left", "Button 2": "Right Lever Right", "Brake": "Left Shot",
        "Accelerator": "Right Shot", "Gear Down": "Left Dash", "Gear Up": "Right Dash",
        "Steer / Aim": "Left Lever", "Right Lever": "Right Lever"}
FIGHTING_SETS = {"vf", "vf2", "fvipers", "doa", "lastbrnx", "schamp", "airwlkrs"}
TOUCH = {"Punch": "PUNCH", "Kick": "KICK", "Guard": "GUARD", "Escape": "ESC", "Beat": "BEAT",
         "Charge": "CHARGE", "Shift": "SHIFT", "Jump": "JUMP", "Long Pass": "L.PASS", "Shoot": "SHOOT",
         "Short Pass": "S.PASS", "Shot": "SHOT", "Bomb": "BOMB", "Swing": "SWING", "Bunt": "BUNT",
         "Run": "RUN", "Trigger": "FIRE", "Missile": "MSL", "Gun Reload": "RELOAD"}
MOVES = ("Move Up", "Move Down", "Move Left", "Move Right")


class Cabinet:
    """A family's profile in the rules' words."""
    FIELDS = dict(name="", gun=False, missile=False, types=(), lateral_axis=False, pedal_axis=False,
                  brake_axis=False, other_axis=False, gears=False, kind=0, joystick=False, bat=False,
                  elevation=False, view_buttons=0, gearbox=False, shift_buttons=False)

    def __init__(self, **fields):
        for key, default in self.FIELDS.items():
            setattr(self, key, fields.pop(key, default))
        assert not fields, fields
        self.types = set(self.types)

    def has(self, *types):
        return any(t in self.types for t in types)

    def as_profile(self):
        """The program's spelling of the same profile."""
        return {"family": self.name, "gun": self.gun, "missile": self.missile,
                "inputs": sum(1 << INPUT_TYPES.index(t) for t in self.types),
                "has_axis": self.lateral_axis, "has_pedal": self.pedal_axis, "has_brake": self.brake_axis,
                "has_reel_axes": self.other_axis, "has_gears": self.gears, "steering": self.kind,
                "has_joystick": self.joystick, "has_bats": self.bat, "vertical_steering": self.elevation,
                "vr_buttons": self.view_buttons, "gearbox": self.gearbox, "shift_buttons": self.shift_buttons}


# ---------------------------------------------------------------------------
# Labels.

def per_set(cab, control):
    """(found, label) of the per-set table."""
    for c, label in PER_SET.get(cab.name, []):
        if c == control:
            return True, label
    return False, None


def gun_reload(cab):
    return "Missile" if cab.missile else "Gun Reload"


def label_of(cab, n):
    found, label = per_set(cab, n)
    if found:
        return label
    if n == "Elevation":
        return n if cab.elevation else None
    if cab.gun and n == "Accelerator":
        return "Trigger"
    if cab.gun and n == "Brake":
        return gun_reload(cab)
    if cab.types & CLASS_TYPES or cab.name == "von":
        return class_label(cab, n)
    return plain_label(cab, n)


def plain_label(cab, n):
    if n in ("Start", "Coin"):
        return n
    if cab.gun:
        return {"Steer / Aim": "Aim", "Accelerator": "Trigger", "Button 1": "Trigger",
                "Brake": gun_reload(cab), "Button 2": gun_reload(cab)}.get(n)
    if n == "Steer / Aim":
        names = {1: "Steering Wheel", 2: "Handlebars", 3: "Stick", 5: "Board"}
        if cab.kind in names:
            return names[cab.kind]
        return "Joystick" if cab.joystick else None
    if n == "Accelerator":
        return "Bat" if cab.bat else (n if cab.pedal_axis else None)
    if n == "Brake":
        return None if cab.bat else (n if cab.brake_axis else None)
    if n == "Right Lever":
        return n if cab.other_axis else None
    if n in ("Gear Up", "Gear Down"):
        if not (cab.gearbox or cab.shift_buttons):
            return None
        return "Shift Up" if n == "Gear Up" else "Shift Down"
    if n in MOVES:
        return n if cab.joystick else None
    if n.startswith("Button "):
        k = int(n[-1])
        if cab.has("vehicle"):
            if k > cab.view_buttons:
                return None
            return "View" if cab.view_buttons == 1 else "View %d" % k
        if cab.name in FIGHTING_SETS:
            return [None, "Punch", "Kick", "Guard", None][k]
        if k == 4 and cab.has("buttons3"):
            return None
        return n
    return None


def class_label(cab, n):
    if cab.has("twin_joysticks") or cab.name == "von":
        return TWIN.get(n, n)
    if cab.has("ski") and n in ("Gear Down", "Gear Up"):
        return "Left Pole" if n == "Gear Down" else "Right Pole"
    if n == "Brake":
        if cab.brake_axis and cab.has("fishing"):
            return "Line Tension"
        return n if cab.brake_axis or cab.gun else None
    if n == "Accelerator":
        return n if cab.gun or cab.pedal_axis else None
    if n in ("Gear Up", "Gear Down"):
        return n if cab.gears else None
    if n == "Right Lever":
        if not cab.other_axis:
            return None
        return "Joystick" if cab.has("fishing") else n
    if n == "Steer / Aim":
        if cab.gun:
            return "Aim"
        if not cab.lateral_axis:
            return None
        if cab.has("vehicle"):
            return "Steer"
        return "Rod" if cab.has("fishing") else n
    if n in ("Start", "Coin"):
        return n
    if n in MOVES:
        if cab.has("spikeout", "soccer", "fighting"):
            return n
        if cab.has("analog_joystick"):
            return {"Move Up": "Trigger 1", "Move Down": "Trigger 2"}.get(n)
        return None
    if n.startswith("Button "):
        k = int(n[-1])
        if cab.gun and k == 1:
            return "Trigger"
        if cab.gun and k == 2:
            return gun_reload(cab)
        for t, labels in CLASS_BUTTONS:
            if cab.has(t):
                return labels[k - 1]
        if cab.has("harley"):
            return {1: "Music Select", 2: "View"}.get(k)
        if k == 1 and cab.has("viewchange"):
            return "View"
        if k == 1 and cab.has("magtruck"):
            return "Pedal"
        if k == 2 and cab.has("handbrake"):
            return "Handbrake"
        if cab.has("ski"):
            return {2: "Select 3", 3: "Select 1", 4: "Select 2"}.get(k)
        return None
    return None


def by_name(cab, n):
    return label_of(cab, n) if n in NAMES else None


def label_is(cab, n, text):
    return cab is not None and n in NAMES and label_of(cab, n) == text


def twin_stick(cab):
    return cab is not None and (cab.has("twin_joysticks") or label_is(cab, "Steer / Aim", "Left Lever"))


def tank(cab):
    return (cab is not None and cab.elevation and label_of(cab, "Elevation") is not None
            and label_is(cab, "Button 1", "Machine Gun") and label_is(cab, "Button 2", "Cannon"))


def driving(cab):
    if cab is None or tank(cab):
        return False
    if cab.has("fishing", "ski", "magtruck", "analog_joystick"):
        return False
    if cab.kind in (5, 3) or cab.gun or twin_stick(cab) or cab.bat:
        return False
    return cab.pedal_axis or cab.brake_axis or cab.kind in (1, 2)


# ---------------------------------------------------------------------------
# The cabinet model: a list of [kind, label, [4 slots], axis_x, axis_y].

def cabinet_of(cab):
    labels = {}
    for n in NAMES:
        labels[n] = label_of(cab, n) if cab else (None if n == "Elevation" else n)
    out = []

    def control(kind, label, slots=(), ax=-1, ay=-1):
        if label is None:
            return None
        entry = [kind, label, (list(slots) + [-1] * 4)[:4], ax, ay]
        out.append(entry)
        return entry

    def button(label, slot, ax=None):
        if label is None:
            return
        same = next((e for e in out if e[0] == 0 and e[1] == label), None)
        if same is None:
            same = control(0, label, [slot])
        elif -1 in same[2]:
            same[2][same[2].index(-1)] = slot
        if ax is not None:
            same[3] = ax

    aim = labels["Steer / Aim"]
    moves = [labels[m] for m in MOVES]
    all_four = None not in moves
    twin = cab is not None and (cab.has("twin_joysticks") or cab.name == "von")
    shown = False
    if aim is not None:
        if cab is None:
            kind = 2
        elif cab.gun:
            kind = 6
        else:
            kind = {0: 2, 1: 3, 2: 4, 4: 6, 5: 7, 6: 8}.get(cab.kind, 5)
        entry = control(kind, aim, ax=0, ay=1)
        if all_four and (kind == 2 or all(m in MOVES for m in moves)):
            entry[2] = [4, 5, 6, 7]
            shown = True
    control(5, labels["Elevation"], ay=1)
    if aim is None and all_four:
        control(2, "Joystick", [4, 5, 6, 7])
        shown = True
    if twin:
        button(labels["Brake"], -1, 3)
        button(labels["Gear Down"], 11)
        control(2, "Right Lever", [3, 0, 2, 1], 4, 5)
        button(labels["Accelerator"], -1, 2)
        button(labels["Gear Up"], 10)
    else:
        if cab is not None and cab.gun:
            button(labels["Accelerator"], -1, 2)
            button(labels["Brake"], -1, 3)
        elif cab is not None and cab.bat:
            control(9, labels["Accelerator"], ax=2)
        else:
            control(10, labels["Brake"], ax=3)
            control(10, labels["Accelerator"], ax=2)
        if labels["Gear Up"] is not None or labels["Gear Down"] is not None:
            if cab is None:
                control(11, "Shifter", [10, 11])
            else:
                found, lever = per_set(cab, "Shifter")
                if cab.gearbox or cab.shift_buttons or found:
                    control(12 if cab.gearbox else 11, lever if found else "Shifter", [10, 11])
                else:
                    button(labels["Gear Up"], 10)
                    button(labels["Gear Down"], 11)
        control(5, labels["Right Lever"], ax=4, ay=5)
        for k in range(4):
            button(labels["Button %d" % (k + 1)], k)
        if not shown:
            for slot, label in zip((4, 5, 6, 7), moves):
                button(label, slot)
    button(labels["Start"], 8)
    control(1, "Coin", [9])
    return labels, out


def rows_of(entry):
    kind, _, slots, ax, ay = entry

    def button_row(b):
        if b < 0:
            return None
        return next((i for i, g in enumerate(GENERIC) if g[1] == "button" and g[2] == b), None)

    def axis_row(a):
        if a < 0:
            return None
        for i, g in enumerate(GENERIC):
            if g[1] in ("pedal", "axis") and g[2] == a:
                return i
        return next((i for i, g in enumerate(GENERIC) if g[1] == "stick" and a in (g[2], g[2] + 1)), None)

    if kind in (0, 1):
        found = [button_row(slots[0]) if slots[0] >= 0 else axis_row(ax)]
    elif kind == 2:
        found = [axis_row(ax)] if slots[0] < 0 else [button_row(s) for s in slots]
    elif kind == 10:
        found = [axis_row(ax)]
    elif kind in (11, 12):
        found = [button_row(slots[0]), button_row(slots[1])]
    else:
        found = [axis_row(ax if ax >= 0 else ay)]
    rows = []
    for r in found:
        if r is not None and r not in rows:
            rows.append(r)
    return rows


def pressed(code, axes):
    # No pad is connected in the dump: button codes are never held.
    if code < 0 or code < 100:
        return False
    if 100 <= code <= 105:
        return axes[code - 100] > 16384
    if 200 <= code <= 205:
        return axes[code - 200] < -16384
    return False


def touch(label, fallback):
    return TOUCH.get(label, fallback) if label is not None else fallback


def text(label):
    return "-" if label is None else label


def expected_case(name, cab):
    lines = ["case\t" + name]
    labels, model = cabinet_of(cab)
    lines += ["label\t%d\t%s" % (i, text(labels[n])) for i, n in enumerate(NAMES)]
    if cab is not None:
        lines += ["by_name\t%s\t%s" % (n, text(by_name(cab, n))) for n in ("Shifter", "Horn")]
    lines.append("predicates\t%d\t%d\t%d" % (twin_stick(cab), tank(cab), driving(cab)))
    for i, (kind, label, slots, ax, ay) in enumerate(model):
        rows = rows_of((kind, label, slots, ax, ay))
        lines.append("control\t%d\t%d\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%s" % (
            i, kind, label, slots[0], slots[1], slots[2], slots[3], ax, ay,
            ",".join(map(str, rows)) if rows else "-"))
    return lines


# ---------------------------------------------------------------------------
# The table of cabinets.

def cases():
    out = [("no profile", None)]
    analog = dict(lateral_axis=True, pedal_axis=True, brake_axis=True, other_axis=True, gears=True,
                  joystick=True)
    for t in INPUT_TYPES:
        out.append(("type %s" % t, Cabinet(name="plain", types=[t])))
        out.append(("type %s, every analog role" % t, Cabinet(name="plain", types=[t], **analog)))
        out.append(("type %s, gun" % t, Cabinet(name="plain", types=[t], gun=True)))
    out += [("gun", Cabinet(name="shooter", gun=True)),
            ("gun with missile", Cabinet(name="shooter", gun=True, missile=True)),
            ("gun with elevation", Cabinet(name="shooter", gun=True, elevation=True)),
            ("gun with missile, fighting", Cabinet(name="shooter", gun=True, missile=True, types=["fighting"]))]
    for kind in range(7):
        out.append(("kind %d" % kind, Cabinet(name="racer", kind=kind, lateral_axis=True, pedal_axis=True)))
        out.append(("kind %d, joystick" % kind, Cabinet(name="racer", kind=kind, joystick=True)))
        out.append(("kind %d, vehicle" % kind, Cabinet(name="racer", kind=kind, lateral_axis=True,
                                                       types=["vehicle"], view_buttons=2)))
        out.append(("kind %d, gun" % kind, Cabinet(name="racer", kind=kind, gun=True)))
    out += [("bat", Cabinet(name="batter", bat=True, pedal_axis=True, brake_axis=True)),
            ("bat alone", Cabinet(name="batter", bat=True)),
            ("gears", Cabinet(name="racer", gears=True, kind=1)),
            ("gearbox", Cabinet(name="racer", gears=True, gearbox=True, kind=1, pedal_axis=True)),
            ("shift buttons", Cabinet(name="racer", gears=True, shift_buttons=True, kind=1, brake_axis=True)),
            ("gears, soccer", Cabinet(name="kicker", gears=True, types=["soccer"])),
            ("gearbox, ski", Cabinet(name="skier", gears=True, gearbox=True, types=["ski"]))]
    for n in range(5):
        out.append(("vehicle, %d view buttons" % n, Cabinet(name="racer", types=["vehicle"], view_buttons=n)))
    out.append(("2 view buttons without vehicle", Cabinet(name="racer", view_buttons=2)))
    for family in sorted(PER_SET):
        out.append(("set %s" % family, Cabinet(name=family)))
        out.append(("set %s, loaded" % family, Cabinet(name=family, gearbox=True, elevation=True, kind=1,
                                                       **analog)))
        out.append(("set %s, gun" % family, Cabinet(name=family, gun=True, shift_buttons=True)))
    out += [
        ("desert, tank", Cabinet(name="desert", kind=1, lateral_axis=True, pedal_axis=True, elevation=True,
                                 gears=True, gearbox=True)),
        ("desert, no elevation", Cabinet(name="desert", kind=1, lateral_axis=True, pedal_axis=True)),
        ("vf2 plain", Cabinet(name="vf2")),
        ("vf2 fighting", Cabinet(name="vf2", types=["fighting"])),
        ("vf2 buttons3", Cabinet(name="vf2", types=["buttons3"])),
        ("buttons3", Cabinet(name="plain", types=["buttons3"], joystick=True)),
        ("von", Cabinet(name="von", lateral_axis=True)),
        ("von, stick x", Cabinet(name="von", kind=3, lateral_axis=True)),
        ("twin", Cabinet(name="twin", types=["twin_joysticks"], lateral_axis=True, other_axis=True)),
        ("twin, stick x", Cabinet(name="twin", types=["twin_joysticks"], kind=3)),
        ("twin, gun", Cabinet(name="twin", types=["twin_joysticks"], gun=True)),
        ("analog joystick", Cabinet(name="flier", types=["analog_joystick"], lateral_axis=True)),
        ("fishing", Cabinet(name="angler", types=["fishing"], kind=6, lateral_axis=True, brake_axis=True,
                            other_axis=True)),
        ("fishing without brake", Cabinet(name="angler", types=["fishing"], kind=6)),
        ("ski", Cabinet(name="skier", types=["ski"], kind=5, lateral_axis=True)),
        ("harley", Cabinet(name="biker", types=["harley"], kind=2, lateral_axis=True, pedal_axis=True)),
        ("magtruck", Cabinet(name="trucker", types=["magtruck"], kind=2, lateral_axis=True)),
        ("viewchange and handbrake", Cabinet(name="racer", types=["viewchange", "handbrake"], kind=1,
                                             lateral_axis=True)),
        ("vehicle fighting", Cabinet(name="racer", types=["vehicle", "fighting"], view_buttons=1)),
    ]
    # Mixed cabinets from a fixed seed: a few input types and flags each.
    rng = random.Random(60)
    families = sorted(PER_SET) + ["von", "vf", "doa", "plain", "racer"]
    for i in range(300):
        fields = {key: rng.random() < 0.3 for key, default in Cabinet.FIELDS.items() if default is False}
        fields["name"] = rng.choice(families)
        fields["types"] = rng.sample(INPUT_TYPES, rng.choice((0, 1, 1, 2, 3)))
        fields["kind"] = rng.randrange(7)
        fields["view_buttons"] = rng.randrange(5)
        out.append(("mixed %d" % i, Cabinet(**fields)))
    return out


def touch_cases():
    labels = sorted(TOUCH) + ["Cannon", "Laser", "punch", ""]
    return [[label, "B"] for label in labels] + [[None, "A"]]


def pressed_cases():
    out = []
    for code in (-1, 0, 7, 99, 100, 102, 105, 106, 150, 199, 200, 202, 205, 206):
        for value in (16384, 16385, -16384, -16385, 32767, -32768, 0):
            axes = [0] * 6
            axes[code % 100 if 0 <= code % 100 < 6 else 0] = value
            out.append({"code": code, "axes": axes})
    return out


def case_file(path):
    table = cases()
    with open(path, "w") as f:
        json.dump({"cases": [{"name": name, "profile": cab.as_profile() if cab else None} for name, cab in table],
                   "touch": touch_cases(), "pressed": pressed_cases()}, f, indent=1)
    return table


def expected_all(table):
    """Every expected line group: (title, lines)."""
    groups = [(name, expected_case(name, cab)) for name, cab in table]
    for i, (label, fallback) in enumerate(touch_cases()):
        groups.append(("touch %r" % label, ["touch\t%d\t%s" % (i, touch(label, fallback))]))
    for i, q in enumerate(pressed_cases()):
        groups.append(("pressed %d %s" % (q["code"], q["axes"]),
                       ["pressed\t%d\t%d" % (i, pressed(q["code"], q["axes"]))]))
    return groups


def check(dump):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "cases.json")
        table = case_file(path)
        run = subprocess.run([dump, path], capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        print("control_dump failed (%d): %s" % (run.returncode, run.stderr))
        return 1
    got = run.stdout.splitlines()
    passed = failed = 0
    at = 0
    for title, lines in expected_all(table):
        ours = got[at:at + len(lines)]
        at += len(lines)
        if ours == lines:
            passed += 1
            continue
        failed += 1
        print("FAIL: %s" % title)
        for want, have in zip(lines + [""] * len(ours), ours + [""] * len(lines)):
            if want != have:
                print("  want %r\n  got  %r" % (want, have))
    if at != len(got):
        failed += 1
        print("FAIL: control_dump printed %d more line(s)" % (len(got) - at))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


def print_file(path):
    with open(path) as f:
        doc = json.load(f)

    def cabinet(p):
        if p is None:
            return None
        bits = p.get("inputs", 0)
        return Cabinet(name=p.get("family", ""), gun=p.get("gun", False), missile=p.get("missile", False),
                       types=[t for i, t in enumerate(INPUT_TYPES) if bits >> i & 1],
                       lateral_axis=p.get("has_axis", False), pedal_axis=p.get("has_pedal", False),
                       brake_axis=p.get("has_brake", False), other_axis=p.get("has_reel_axes", False),
                       gears=p.get("has_gears", False), kind=p.get("steering", 0),
                       joystick=p.get("has_joystick", False), bat=p.get("has_bats", False),
                       elevation=p.get("vertical_steering", False), view_buttons=p.get("vr_buttons", 0),
                       gearbox=p.get("gearbox", False), shift_buttons=p.get("shift_buttons", False))
    for c in doc.get("cases", []):
        print("\n".join(expected_case(c.get("name", ""), cabinet(c.get("profile")))))
    for i, (label, fallback) in enumerate(doc.get("touch", [])):
        print("touch\t%d\t%s" % (i, touch(label, fallback)))
    for i, q in enumerate(doc.get("pressed", [])):
        print("pressed\t%d\t%d" % (i, pressed(q.get("code", -1), q.get("axes", [0] * 6))))
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        return check(sys.argv[2])
    if len(sys.argv) == 3 and sys.argv[1] == "--print":
        return print_file(sys.argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
