#!/usr/bin/env python3
"""The expected software picture of a Real3D script set, from Python alone:
the board model's frames (real3d.py), built in order and drawn by the
reference rasteriser (tests/tools/picref: m3walk.py's scene walk and plan,
m3tiles.py's tile layers, m3raster.py's pixels).

    m3_expected.py SET.script FRAME PICTURE.ppm MASK.pgm

PICTURE is frame FRAME (1 the first after reset) at render scale 1 without
widescreen columns, as board_bench --screenshot-frames writes it; MASK holds
255 where every drawing path must give that pixel exactly and 0 elsewhere.
Needs numpy (m3raster.py's arithmetic)."""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "picref"))
import m3frame  # noqa: E402
import m3raster  # noqa: E402
import r3d_script  # noqa: E402
import real3d  # noqa: E402


def write_atomic(path, data):
    partial = path + ".partial"
    with open(partial, "wb") as f:
        f.write(data)
    os.replace(partial, path)


def main(argv):
    if len(argv) != 4:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    script_path, frame, picture_path, mask_path = argv[0], int(argv[1]), argv[2], argv[3]
    with open(script_path, encoding="utf-8") as f:
        script = r3d_script.parse(f.read())
    with tempfile.TemporaryDirectory() as folder:
        m3frame.write_vrom(os.path.join(folder, m3frame.VROM_FILE), real3d.machine_vrom(*script["vrom"]))
        items = []
        for f in real3d.predict(script, frame):
            stem = m3frame.frame_name(f["serial"])[:-4]
            path = os.path.join(folder, stem + ".m3f")
            m3frame.write(path, real3d.written(f))
            items.append((stem, path))
        plan = None
        for _, p in m3raster.frame_plans(items, folder, {"columns": 0, "fill": 0, "scale": 1}):
            plan = p
        picture, mask, _ = m3raster.draw(plan)
    h, w = picture.shape
    rgb = bytearray()
    for p in picture.reshape(-1).tolist():
        rgb += bytes((p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF))
    write_atomic(picture_path, b"P6\n%d %d\n255\n" % (w, h) + bytes(rgb))
    write_atomic(mask_path, b"P5\n%d %d\n255\n" % (w, h) + bytes(255 if m else 0 for m in mask.reshape(-1).tolist()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
