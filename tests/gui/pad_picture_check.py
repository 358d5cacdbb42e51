#!/usr/bin/env python3
"""pad_picture_check.py PNG: the Gamepad page's pad picture against the
anchor table its views point at. The picture is 1452 x 940, 8-bit RGBA,
white lines on a transparent ground, and has drawn pixels within 12 px of
every button and axis anchor (x, y as fractions of the width and height).
Exits 0, 1 on a failure, 77 without PIL."""
import sys

WIDTH, HEIGHT = 1452, 940
REACH = 12
# Buttons 0 to 14 (A, B, X, Y, Back, Guide, Start, the stick presses, the
# shoulders, the D-pad), then the axes' own places (the triggers; the stick
# axes share the stick presses' places).
ANCHORS = {
    "A": (0.752, 0.534), "B": (0.818, 0.438), "X": (0.685, 0.438), "Y": (0.752, 0.337),
    "Back": (0.435, 0.441), "Guide": (0.503, 0.319), "Start": (0.573, 0.441),
    "left stick": (0.258, 0.441), "right stick": (0.63, 0.65),
    "left shoulder": (0.26, 0.155), "right shoulder": (0.74, 0.155),
    "D-pad up": (0.378, 0.588), "D-pad down": (0.378, 0.715),
    "D-pad left": (0.335, 0.65), "D-pad right": (0.42, 0.65),
    "left trigger": (0.245, 0.07), "right trigger": (0.755, 0.07),
}


def main():
    try:
        from PIL import Image
    except ImportError:
        print("skipped: python3-pil is not installed")
        return 77
    picture = Image.open(sys.argv[1])
    failures = []
    if picture.size != (WIDTH, HEIGHT):
        failures.append(f"size {picture.size}")
    if picture.mode != "RGBA":
        failures.append(f"mode {picture.mode}, not 8-bit RGBA")
    rgba = picture.convert("RGBA")
    px = rgba.load()
    w, h = rgba.size
    drawn = opaque_white = 0
    for y in range(0, h, 2):
        for x in range(0, w, 2):
            r, g, b, a = px[x, y]
            if a:
                drawn += 1
                if a == 255 and min(r, g, b) >= 250:
                    opaque_white += 1
                elif min(r, g, b) < 250:
                    failures.append(f"({x},{y}) is {px[x, y]}: not white")
                    break
    if not (0 < drawn < w * h // 4 // 5):
        failures.append(f"{drawn} drawn samples of {w * h // 4}: not a line drawing on transparency")
    if px[0, 0][3] or px[w - 1, h - 1][3]:
        failures.append("the corners are not transparent")
    for name, (fx, fy) in ANCHORS.items():
        cx, cy = fx * WIDTH, fy * HEIGHT
        near = any(px[x, y][3] > 0
                   for y in range(max(0, int(cy - REACH)), min(h, int(cy + REACH) + 1))
                   for x in range(max(0, int(cx - REACH)), min(w, int(cx + REACH) + 1))
                   if (x - cx) ** 2 + (y - cy) ** 2 <= REACH * REACH)
        if not near:
            failures.append(f"nothing drawn within {REACH} px of the {name} anchor ({cx:.0f}, {cy:.0f})")
    for failure in failures[:20]:
        print("FAIL:", failure)
    print(f"{len(ANCHORS)} anchors checked; {opaque_white} opaque white samples")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
