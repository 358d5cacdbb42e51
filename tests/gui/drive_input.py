#!/usr/bin/env python3
"""drive_input.py: the settings menu's Input page of the real program,
driven as a user would, through drive.py's `Drive` (tovrin under Xvfb with
openbox, keys and clicks by xdotool, xwd shots, the log).

    drive_input.py TOVRIN SOURCE_DIR SETS OUT_DIR CASE RENDERER

plays tv2a_keys (SETS is the builder's folder) at 1280 x 720 and checks one
case of CASES on "opengl" or "vulkan": exits 0, 1 on a failure, 77 when the
machine lacks a tool, the set or (on Vulkan) a device. The shots and the
log stay in OUT_DIR/CASE.

Rows are reached with Down from the tab strip, as the page lays them out
with the default settings and no pad, wheel or gun: on the Gamepad page
the view area (its first box, Coin, then Button 4 to its right and Button 1
three below) is the ninth row, on the Light gun page player 1's Trigger the
ninth.
"""
import os
import re
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import drive  # noqa: E402
from drive import check, skip  # noqa: E402

TO_INPUT = ["F10", "Next", "Next"]
GAMEPAD_VIEW_AREA = 9
GAMEPAD_VIEW_ROW = 7
LIGHTGUN_TRIGGER = 9


class InputDrive(drive.Drive):
    """A Drive playing tv2a_keys."""

    def __init__(self, tovrin, root, renderer, sets):
        super().__init__(tovrin, root, renderer)
        shutil.copy(os.path.join(sets, "games.xml"), os.path.join(self.cwd, "games.xml"))
        shutil.copy(os.path.join(sets, "tv2a_keys.zip"), self.roms)
        self.game = os.path.join(self.roms, "tv2a_keys.zip")

    def play(self):
        self.start([self.game])
        return self.frames_after(len(self.log()), 2)

    def keys(self, *names, wait=None):
        """Each key in turn, a frame report between them; with `wait`, the
        log line it is to bring (its end offset is returned)."""
        start = at = len(self.log())
        for name in names:
            self.xdo("key", "--window", self.window, name)
            at = self.frames_after(len(self.log()), 1)
        if wait:
            at = max(at, self.wait_log(wait, after=start))
        return self.frames_after(at, 1)

    def to_input(self):
        self.keys("F10", wait=r"gui: menu opened")
        self.keys("Next", "Next", wait=r"gui: page 2$")

    def scroll_page(self, clicks):
        """The mouse wheel over the page, `clicks` notches down (up when
        negative)."""
        self.move(640, 400)
        for _ in range(abs(clicks)):
            self.xdo("click", "--window", self.window, 5 if clicks > 0 else 4)
        self.frames_after(len(self.log()), 2)


def case_gun_button(d, out):
    """Light gun, Space on player 1's Trigger, a right click anywhere:
    BTN_RIGHT (273) is stored for it and written to tovrin.ini."""
    d.play()
    d.to_input()
    d.keys("Down", "Right", "Right")
    d.keys(*(["Down"] * (LIGHTGUN_TRIGGER - 1)))
    at = d.keys("space", wait=r"input page: capturing gun 1 trigger")
    d.shot(os.path.join(out, f"gun_armed_{d.renderer}.png"))
    d.move(400, 300)
    d.xdo("click", "--window", d.window, 3)
    at = d.wait_log(r"input page: gun 1 trigger = 273", after=at)
    d.wait_log(r"gui: settings saved to", after=at)
    d.shot(os.path.join(out, f"gun_bound_{d.renderer}.png"))
    check(d.setting("gun1_button_trigger") == "273", f"gun1_button_trigger is {d.setting('gun1_button_trigger')}")
    check(d.stop() == 0, "exit code")


def case_capture(d, out):
    """Gamepad, Space on Button 1's box: it waits for the pad; the first
    Escape disarms it and the menu stays, the second closes the menu."""
    d.play()
    d.to_input()
    d.keys(*(["Down"] * GAMEPAD_VIEW_AREA))
    at = d.keys("Right", "Down", "Down", "Down", "space", wait=r"input page: capturing Button 1 for player 1")
    d.shot(os.path.join(out, f"capture_armed_{d.renderer}.png"))
    at = d.keys("Escape", wait=r"input page: capture cancelled")
    at = d.frames_after(at, 1)
    check("gui: menu closed" not in d.log()[at - 200:], "the first Escape closed the menu")
    d.shot(os.path.join(out, f"capture_cancelled_{d.renderer}.png"))
    d.keys("Escape", wait=r"gui: menu closed")
    check(d.stop() == 0, "exit code")


def case_pages(d, out):
    """F10, PageDown to Input, each view of the Gamepad page scrolled into
    sight, then the Wheel and Light gun pages: shots of each, which differ
    where the views draw."""
    d.play()
    d.to_input()
    shots = {"gamepad": d.shot(os.path.join(out, f"input_gamepad_{d.renderer}.png"))}
    d.keys(*(["Down"] * GAMEPAD_VIEW_ROW))
    d.scroll_page(6)
    shots["view_gamepad"] = d.shot(os.path.join(out, f"input_view_gamepad_{d.renderer}.png"))
    d.keys("Right")
    d.scroll_page(-2)
    shots["view_cabinet"] = d.shot(os.path.join(out, f"input_view_cabinet_{d.renderer}.png"))
    d.keys("Right")
    d.scroll_page(2)
    shots["view_shortcuts"] = d.shot(os.path.join(out, f"input_view_shortcuts_{d.renderer}.png"))
    d.keys(*(["Up"] * (GAMEPAD_VIEW_ROW - 1)))
    d.keys("Right")
    shots["wheel"] = d.shot(os.path.join(out, f"input_wheel_{d.renderer}.png"))
    d.keys("Right")
    shots["lightgun"] = d.shot(os.path.join(out, f"input_lightgun_{d.renderer}.png"))
    for name, picture in shots.items():
        px = picture.load()
        check(px[640, 62] == drive.INK_ACCENT, f"{name}: (640,62) is {px[640, 62]}, not the accent line")
    names = list(shots)
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            check(shots[a].tobytes() != shots[b].tobytes(), f"the {a} and {b} shots are the same")
    log = d.log()
    check(not re.search(r"^\[error\]", log, re.M), "errors in the log:\n" + log)
    check(d.stop() == 0, "exit code")


CASES = {
    "gun_button": case_gun_button,
    "capture": case_capture,
    "pages": case_pages,
}


def main():
    tovrin, source_dir, sets, out_dir, case, renderer = sys.argv[1:7]
    drive.require_desktop()
    if not os.path.exists(os.path.join(sets, "tv2a_keys.zip")):
        skip(f"no tv2a_keys.zip in {sets} (the testsets target builds it)")
    out = os.path.join(out_dir, case)
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as root:
        d = InputDrive(tovrin, root, renderer, sets)
        return drive.run_case(d, case, out, lambda: CASES[case](d, out))


if __name__ == "__main__":
    sys.exit(main())
