#!/usr/bin/env python3
"""drive_art.py: the bezel and the crosshairs of the real program, driven as a
user would, through drive.py's `Drive` (tovrin under Xvfb with openbox,
xdotool, xwd shots, the log).

    drive_art.py TOVRIN SOURCE_DIR SETS OUT_DIR CASE RENDERER

plays one of the board test sets (SETS is the builder's folder) and checks
one case of CASES on "opengl" or "vulkan": exits 0, 1 on a failure, 77 when
the machine lacks a tool, the sets or (on Vulkan) a device. The shots, the
reference pictures and the log stay in OUT_DIR/CASE.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import drive  # noqa: E402
from drive import check, skip  # noqa: E402

SCREEN = (1600, 1000)  # the virtual display; a full-screen window covers it
GREEN = (0, 255, 0)


def bezel_picture():
    """1920 x 1080, a smooth frame (red across, green down) round a
    transparent 4:3 hole of 1440 x 1080 at x 240: smooth, so that the GPU's
    bilinear sampling and PIL's resampling agree within a few levels."""
    from PIL import Image
    w, h = 1920, 1080
    down = Image.linear_gradient("L")  # 0 at the top to 255 at the bottom
    red = down.rotate(90, expand=True).transpose(Image.FLIP_LEFT_RIGHT).resize((w, h), Image.BILINEAR)
    green = down.resize((w, h), Image.BILINEAR)
    blue = Image.new("L", (w, h), 96)
    alpha = Image.new("L", (w, h), 255)
    alpha.paste(0, (240, 0, 1680, 1080))
    return Image.merge("RGBA", (red, green, blue, alpha))


def crosshair_picture():
    """108 x 108, opaque, a smooth blend across and down."""
    from PIL import Image
    down = Image.linear_gradient("L").resize((108, 108), Image.BILINEAR)
    across = down.rotate(90, expand=True)
    return Image.merge("RGBA", (across, down, Image.new("L", (108, 108), 200), Image.new("L", (108, 108), 255)))


def imgcmp(source_dir, a, b, *args):
    p = subprocess.run([sys.executable, os.path.join(source_dir, "tests", "tools", "imgcmp.py"), a, b] + list(args),
                       capture_output=True, text=True, timeout=120)
    print(p.stdout.strip())
    return p.returncode == 0


class ArtDrive(drive.Drive):
    """A Drive playing a board test set from the builder's folder."""

    def __init__(self, tovrin, root, renderer, sets, game, ini=""):
        super().__init__(tovrin, root, renderer, ini)
        shutil.copy(os.path.join(sets, "games.xml"), os.path.join(self.cwd, "games.xml"))
        shutil.copy(os.path.join(sets, game + ".zip"), self.roms)
        self.game = os.path.join(self.roms, game + ".zip")

    def play(self, args=()):
        self.start(list(args) + [self.game])
        # The game's frames are on the screen once the loop has reported its
        # rate twice since.
        self.frames_after(len(self.log()), 2)


def green_at(px, x, y):
    r, g, b = px[x, y]
    return g >= 200 and r <= 60 and b <= 60


def case_bezel(d, out, source_dir):
    """Full screen at 1600 x 1000: the bezel shrinks by 5/6 to 1600 x 900 with
    bands of 50 above and below; its hole becomes 1200 x 900 at (200, 50),
    where the game is shown."""
    from PIL import Image
    folder = os.path.join(d.cfg, "bezels")
    os.makedirs(folder, exist_ok=True)
    bezel = bezel_picture()
    bezel.save(os.path.join(folder, "tv2a_play.png"))
    d.play(["--fullscreen"])
    log = d.log()
    check("bezel: " + os.path.join(folder, "tv2a_play.png") + " (1920x1080, window 1440x1080 at 240,0)" in log,
          "the bezel was not loaded:\n" + log)
    shot = d.shot(os.path.join(out, f"bezel_{d.renderer}.png"))
    if not check(shot.size == SCREEN, f"the window is {shot.size}, not the screen {SCREEN}"):
        return
    px = shot.load()
    # Black bands above and below the bezel.
    for y in (0, 25, 49, 950, 975, 999):
        for x in (0, 400, 800, 1599):
            check(px[x, y] == (0, 0, 0), f"band pixel ({x},{y}) is {px[x, y]}")
    # Around the hole: the bezel as PIL scales it, within 8 levels, leaving
    # out the two pixels at each edge where the samplers blend differently.
    scaled = bezel.resize((1600, 900), Image.BILINEAR).convert("RGB")
    for name, box in (("left", (2, 2, 198, 898)), ("right", (1402, 2, 1598, 898))):
        ours = shot.crop((box[0], box[1] + 50, box[2], box[3] + 50))
        want = scaled.crop(box)
        ours_path = os.path.join(out, f"bezel_{name}_{d.renderer}.png")
        want_path = os.path.join(out, f"bezel_{name}_reference.png")
        ours.save(ours_path)
        want.save(want_path)
        check(imgcmp(source_dir, ours_path, want_path, "--max-diff", "8",
                     "--diff", os.path.join(out, f"bezel_{name}_{d.renderer}.diff.ppm")),
              f"the bezel's {name} side differs from the PIL-scaled picture")
    # The game fills the hole: its picture's edges lie on the hole's, +-1 px.
    def unlike_bezel(x, y):
        r, g, b = px[x, y]
        wr, wg, wb = scaled.getpixel((x, y - 50))
        return max(abs(r - wr), abs(g - wg), abs(b - wb)) > 24

    row = 500
    across = [x for x in range(150, 1450) if unlike_bezel(x, row)]
    if check(across, "no game picture in the hole"):
        print(f"game picture on row {row}: x {across[0]}..{across[-1]}")
        check(abs(across[0] - 200) <= 1 and abs(across[-1] - 1399) <= 1,
              f"the game spans x {across[0]}..{across[-1]}, not 200..1399")
    # Above and below it the black bands: the first and last rows that are
    # not black, over a few columns.
    down = [y for y in range(40, 960) for x in (300, 700, 1100) if px[x, y] != (0, 0, 0)]
    if check(down, "no game picture in the hole"):
        print(f"game picture: y {min(down)}..{max(down)}")
        check(abs(min(down) - 50) <= 1 and abs(max(down) - 949) <= 1,
              f"the game spans y {min(down)}..{max(down)}, not 50..949")
    check(d.stop() == 0, "exit code")


def ring_points(cx, cy, radius):
    """Points on the ring away from the four arms."""
    for k in range(8):
        a = math.pi / 8 + k * math.pi / 4
        yield cx + radius * math.cos(a), cy + radius * math.sin(a)


def check_ring(px, cx, cy, radius, what):
    hits = 0
    for x, y in ring_points(cx, cy, radius):
        near = [(int(round(x)) + dx, int(round(y)) + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
        hits += any(green_at(px, *p) for p in near)
    check(hits == 8, f"{what}: green at {hits} of 8 points of the ring of radius {radius:.1f} round ({cx},{cy})")
    # Inside the ring, between the centre and the arms' inner ends: no green.
    for x, y in ring_points(cx, cy, radius * 0.5):
        check(not green_at(px, int(round(x)), int(round(y))), f"{what}: green inside the ring at ({x:.0f},{y:.0f})")
    # The arms from 0.4 to 1.6 radii out.
    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        x, y = cx + dx * radius * 1.3, cy + dy * radius * 1.3
        near = [(int(round(x)) + a, int(round(y)) + b) for a in (-1, 0, 1) for b in (-1, 0, 1)]
        check(any(green_at(px, *p) for p in near), f"{what}: no arm at ({x:.0f},{y:.0f})")


def aim(d, x, y):
    """The pointer to (x, y) of the window, and two frames drawn since."""
    d.move(x, y)
    return d.frames_after(len(d.log()), 2)


def case_crosshair(d, out, source_dir):
    """Player 1's green ring at the pointer, radius max(0.02 h, 8) = 14.4 on
    the 720-line picture of the 1280 x 720 window."""
    d.play()
    aim(d, 400, 300)
    shot = d.shot(os.path.join(out, f"crosshair_{d.renderer}.png"))
    check_ring(shot.load(), 400, 300, max(0.02 * drive.HEIGHT, 8), "crosshair")
    check(d.stop() == 0, "exit code")


def case_picture(d, out, source_dir):
    """A picture for the set's player 1, drawn 108 * 720 / 1080 = 72 pixels
    square on the pointer."""
    from PIL import Image
    folder = os.path.join(d.cfg, "crosshairs")
    os.makedirs(folder, exist_ok=True)
    picture = crosshair_picture()
    path = os.path.join(folder, "tv2o_io2-p1.png")
    picture.save(path)
    d.play()
    check("crosshair: player 1 " + path + " (108x108)" in d.log(), "the picture was not loaded:\n" + d.log())
    aim(d, 400, 300)
    shot = d.shot(os.path.join(out, f"picture_{d.renderer}.png"))
    ours = shot.crop((364 + 1, 264 + 1, 436 - 1, 336 - 1))
    want = picture.resize((72, 72), Image.BILINEAR).convert("RGB").crop((1, 1, 71, 71))
    ours_path = os.path.join(out, f"picture_crop_{d.renderer}.png")
    want_path = os.path.join(out, "picture_reference.png")
    ours.save(ours_path)
    want.save(want_path)
    check(imgcmp(source_dir, ours_path, want_path, "--max-diff", "8",
                 "--diff", os.path.join(out, f"picture_{d.renderer}.diff.ppm")),
          "the crosshair picture differs from the PIL-scaled one")
    check(not any(green_at(shot.load(), x, y) for x in range(380, 421) for y in range(280, 321)),
          "the vector crosshair was drawn too")
    check(d.stop() == 0, "exit code")


def case_menu(d, out, source_dir):
    """The crosshair before F10; none while the menu shows."""
    d.play()
    at = aim(d, 400, 300)
    shot = d.shot(os.path.join(out, f"menu_before_{d.renderer}.png"))
    check_ring(shot.load(), 400, 300, max(0.02 * drive.HEIGHT, 8), "before the menu")
    d.xdo("key", "--window", d.window, "F10")
    d.frames_after(d.wait_log(r"gui: menu opened", after=at), 2)
    shot = d.shot(os.path.join(out, f"menu_open_{d.renderer}.png"))
    px = shot.load()
    green = [(x, y) for x in range(370, 431) for y in range(270, 331) if green_at(px, x, y)]
    check(not green, f"{len(green)} green pixel(s) round the pointer with the menu open")
    check(d.stop() == 0, "exit code")


CASES = {
    "bezel": ("tv2a_play", "[video]\nbezel = true\n", case_bezel),
    "crosshair": ("tv2o_io2", "", case_crosshair),
    "picture": ("tv2o_io2", "", case_picture),
    "menu": ("tv2o_io2", "", case_menu),
}


def main():
    tovrin, source_dir, sets, out_dir, case, renderer = sys.argv[1:7]
    drive.require_desktop()
    game, ini, run = CASES[case]
    if not os.path.exists(os.path.join(sets, game + ".zip")):
        skip(f"no {game}.zip in {sets} (the testsets target builds it)")
    out = os.path.join(out_dir, case)
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as root:
        d = ArtDrive(tovrin, root, renderer, sets, game, ini)
        return drive.run_case(d, case, out, lambda: run(d, out, source_dir))

if __name__ == "__main__":
    sys.exit(main())
