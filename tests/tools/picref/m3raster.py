#!/usr/bin/env python3
"""Reference rasteriser of the Model 3 frame plan.

From a frame plan it predicts, from the Real3D's drawing rules alone, the
picture the software rasteriser draws: the scroll-fog quads, every viewport
group's opaque range and two translucent ranges into three colour layers
with depth and stencil, the composite of those layers between the two 2D
layer surfaces, and the line-of-sight record. Coverage is exact: vertices
are snapped to 1/256 of a pixel and every edge value is an exact integer.
The vertex and fragment arithmetic is done in 32-bit floats (numpy), in the
order the rules write it.

    m3raster.py PLAN.m3p --out P.png [--mask M.png] [--los L]
    m3raster.py F --out OUT [--mask M] [--los L]
    m3raster.py F --compare DIR [--los L]
    [--columns C] [--fill M] [--scale S]   output options of a frame (by
                                           default those of case.json)
    [--linear-2d]                          2D layers sampled bilinearly

PLAN.m3p is a plan as render_probe --model3 F --save-plan P writes it (plan,
both vertex pools, texture memory, layer surfaces). F is a frame file or a
folder of them (frames built in order, as m3walk.py builds them): the plan
is m3walk.py's listing, the layer surfaces m3tiles.py's, the texture memory
the frame's as the builder keeps it; so a frame file becomes a picture in
Python alone. With a folder, OUT, M and DIR are folders of <frame>.png.

--mask writes the pixels that must come out identical on every drawing
path: those 2 pixels or more inside an unlit, unfogged, untextured opaque
polygon that no translucent layer covers (of a polygon cut by the clipper,
only those whose colour is not within 1/64 of a level of a rounding
boundary), and 2D-layer pixels where no 3D was drawn (nearest filtering
only, texels opaque or fully transparent) and no textured fragment was
discarded, and every pixel outside the 3D clip.
--los writes one line a frame, "<frame> <stamp> <v0> <v1> <v2> <v3>" (the
values in hex); with --compare it is the file to check.

--compare checks render_probe --model3 F --backend software --out DIR
against the prediction: mask pixels identical, every channel within 1 level.
A failure writes <frame>.expected.png, <frame>.mask.png and <frame>.diff.ppm
beside the picture. Exit status 0 when everything agrees, 1 when something
differs, 2 on bad input.
"""

import argparse
import array
import hashlib
import os
import struct
import sys
import zlib

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, ".."))
sys.path.insert(0, os.path.join(here, "..", "testsets"))
import imgcmp  # noqa: E402
import m3frame  # noqa: E402
import m3tiles  # noqa: E402
import m3walk  # noqa: E402

np.seterr(all="ignore")

F = np.float32
ZERO, HALF, ONE, TWO = F(0.0), F(0.5), F(1.0), F(2.0)
BY255 = F(255.0)
FRAME_BASE = 1500000
MAX_CACHED = 1500000
MAX_FRAME = 300000
# Float-to-integer conversions saturate at the floats nearest the 32-bit
# limits; a NaN gives 0.
INT_LO, INT_HI = F(-2147483648.0), F(2147483520.0)
# Snapped screen coordinates are kept within 2^28 / 256 pixels so that every
# edge product fits 64 bits.
COORD_LIMIT = 1 << 28
MAX_CORNERS = 32


def f32(x):
    return np.asarray(x, dtype=np.float32)


def to_int(x):
    """Truncation toward zero, saturating, NaN giving 0 (int64 array)."""
    x = f32(x)
    x = np.where(np.isnan(x), ZERO, np.clip(x, INT_LO, INT_HI))
    return np.trunc(x).astype(np.int64)


def fract(x):
    return x - np.floor(x)


def clamp_low_nan(x, lo, hi):
    """clamp(x, lo, hi) with a NaN taken as the low bound."""
    return np.where(x > lo, np.where(x > hi, hi, x), lo).astype(np.float32)


def mix(x, y, a):
    return x * (ONE - a) + y * a


# ---------------------------------------------------------------------------
# Plans: from a --save-plan file or from m3walk's listing


UNIFORM_DTYPE = np.dtype({
    "names": ["projMat", "fogColour", "spotEllipse", "spotColor", "spotFogColor", "lighting", "baseTexInfo",
              "spotRange", "textureWrapMode", "fragCoordYTransform", "cota", "fogIntensity", "fogDensity", "fogStart",
              "fogAttenuation", "fogAmbient", "specularValue", "shininess", "microTextureMinLOD", "baseTexType",
              "microTextureID", "texturePage", "hardwareStep", "colourLayer", "b_textureEnabled", "b_microTexture",
              "b_textureInverted", "b_textureAlpha", "b_alphaTest", "b_discardAlpha", "b_lightEnabled", "b_sunClamp",
              "b_intensityClamp", "b_specularEnabled", "b_fixedShading", "b_smoothShading", "b_polyAlpha",
              "b_noLosReturn", "b_encodeDepth", "texAlphaInvert", "texShift", "texMask", "texScale", "texDivide",
              "replaceInfo", "replaceXY", "replaceWH", "anisoTaps"],
    "formats": ["16<f4", "4<f4", "4<f4", "4<f4", "4<f4", "8<f4", "4<i4", "2<f4", "2<i4", "2<f4"] + ["<f4"] * 9 +
               ["<i4"] * 5 + ["<u4"] * 16 + ["4<u4", "4<u4", "4<f4"] + ["<u4"] * 5,
    "offsets": [0, 64, 80, 96, 112, 128, 160, 176, 184, 192] + list(range(200, 256, 4)) + list(range(256, 320, 4)) +
               [320, 336, 352] + list(range(368, 388, 4)),
    "itemsize": 400})

VERTEX_DTYPE = np.dtype({
    "names": ["position", "normal", "uv", "shade", "face", "colour", "np"],
    "formats": ["4<f4", "3<f4", "2<f4", "<f4", "3<f4", "4u1", "<f4"],
    "offsets": [0, 16, 28, 36, 40, 52, 56], "itemsize": 60})

# The uniform fields a listing names, with lighting split in two.
LISTING_FLOATS = {"projMat", "fogColour", "spotEllipse", "spotColor", "spotFogColor", "lighting0", "lighting1",
                  "spotRange", "fragCoordYTransform", "cota", "fogIntensity", "fogDensity", "fogStart",
                  "fogAttenuation", "fogAmbient", "specularValue", "shininess", "microTextureMinLOD", "texScale"}


class Plan:
    """What the drawing reads: sizes, rectangles, layer placements, scroll
    fog, groups, draws, uniform, model and viewport records, the two vertex
    pools (as VERTEX_DTYPE arrays), texture memory, both layer surfaces."""

    def __init__(self):
        self.serial = 0
        self.width = self.height = 0
        self.no_3d = 0
        self.display = [0, 0, 0, 0]
        self.layers = []  # (rect [x, y, w, h], texture scale, clip start, clip end)
        self.fogs, self.groups, self.draws, self.uniforms, self.models, self.rects = [], [], [], [], [], []
        self.cached = np.zeros(0, VERTEX_DTYPE)
        self.frame_pool = np.zeros(0, VERTEX_DTYPE)
        self.texture = np.zeros((2048, 2048), np.uint16)
        self.surfaces = [np.zeros(0, np.uint32), np.zeros(0, np.uint32)]


def uniform_of_record(r):
    u = {}
    for name in UNIFORM_DTYPE.names:
        v = r[name]
        if name == "lighting":
            u["lighting0"] = [F(x) for x in v[:4]]
            u["lighting1"] = [F(x) for x in v[4:]]
        elif np.ndim(v):
            u[name] = [F(x) if v.dtype.kind == "f" else int(x) for x in v]
        else:
            u[name] = F(v) if v.dtype.kind == "f" else int(v)
    return u


def read_plan_file(path):
    with open(path, "rb") as fh:
        data = zlib.decompress(fh.read())
    if data[:8] != b"TVM3PLN1":
        raise ValueError("not a plan file")
    sections, at = {}, 8
    while at + 8 <= len(data):
        tag, size = data[at:at + 4].decode("latin-1"), struct.unpack_from("<I", data, at + 4)[0]
        sections[tag] = data[at + 8:at + 8 + size]
        at += 8 + size
    p = Plan()
    head = sections["HEAD"]
    p.serial, _, p.width, p.height, p.no_3d = struct.unpack_from("<QQIIB", head, 0)
    p.display = list(struct.unpack_from("<4i", head, 28))
    for k in range(2):
        x, y, w, h, scale, c0, c1 = struct.unpack_from("<4i3f", sections["LAYR"], 28 * k)
        p.layers.append(([x, y, w, h], F(scale), F(c0), F(c1)))
    for k in range(len(sections["FOGS"]) // 80):
        rec = struct.unpack_from("<I12x16f", sections["FOGS"], 80 * k)
        v = [F(x) for x in rec[1:]]
        p.fogs.append(dict(viewport=rec[0], colour=v[0:4], ellipse=v[4:8], spot=v[8:12], transform=v[12:14],
                           attenuation=v[14], ambient=v[15]))
    for k in range(len(sections["GRPS"]) // 44):
        rec = struct.unpack_from("<IB3x6IB3x2i", sections["GRPS"], 44 * k)
        p.groups.append(dict(priority=rec[0], second=rec[1], opaque=rec[2:4], t1=rec[4:6], t2=rec[6:8], los=rec[8],
                             read=rec[9:11]))
    for k in range(len(sections["DRAW"]) // 28):
        rec = struct.unpack_from("<6I3Bx", sections["DRAW"], 28 * k)
        p.draws.append(dict(uniform=rec[0], model=rec[2], viewport=rec[3], first=rec[4], count=rec[5],
                            per_frame=rec[6], fill=rec[7], mask=rec[8]))
    for r in np.frombuffer(sections["UNIF"], UNIFORM_DTYPE):
        p.uniforms.append(uniform_of_record(r))
    for k in range(len(sections["MODL"]) // 80):
        rec = struct.unpack_from("<18fI", sections["MODL"], 80 * k)
        p.models.append(dict(matrix=[F(x) for x in rec[:16]], scale=F(rec[16]), alpha=F(rec[17]),
                             translator=rec[18]))
    for k in range(len(sections["RECT"]) // 32):
        rec = struct.unpack_from("<8i", sections["RECT"], 32 * k)
        p.rects.append(dict(viewport=list(rec[:4]), scissor=list(rec[4:])))
    p.cached = np.frombuffer(sections["VCAC"], VERTEX_DTYPE)
    p.frame_pool = np.frombuffer(sections["VFRM"], VERTEX_DTYPE)
    p.texture = np.frombuffer(sections["TEXR"], "<u2").reshape(2048, 2048)
    p.surfaces = [np.frombuffer(sections["SRF0"], "<u4"), np.frombuffer(sections["SRF1"], "<u4")]
    return p


def listing_value(name, text):
    items = text.split(",")
    if name in LISTING_FLOATS:
        vs = [F(float(x)) for x in items]
    else:
        vs = [int(x) for x in items]
    return vs if len(vs) > 1 else vs[0]


def plan_of_listing(lines):
    """The plan records of an m3walk listing (textures and surfaces apart)."""
    p = Plan()
    pools = {"0": [], "1": []}
    for kind, fields in m3walk.parse(lines):
        ints = lambda k: [int(x) for x in fields[k].split(",")]  # noqa: E731
        floats = lambda k: [F(float(x)) for x in fields[k].split(",")]  # noqa: E731
        if kind == "listing":
            p.serial = int(fields["serial"])
        elif kind == "plan":
            p.width, p.height, p.no_3d = int(fields["width"]), int(fields["height"]), int(fields["no_3d"])
            p.display = ints("display")
        elif kind == "layer":
            clip = floats("clip")
            p.layers.append((ints("rect"), F(float(fields["scale"])), clip[0], clip[1]))
        elif kind == "fog":
            p.fogs.append(dict(viewport=int(fields["viewport"]), colour=floats("colour"), ellipse=floats("ellipse"),
                               spot=floats("spot"), transform=floats("transform"),
                               attenuation=F(float(fields["attenuation"])), ambient=F(float(fields["ambient"]))))
        elif kind == "group":
            p.groups.append(dict(priority=int(fields["priority"]), second=int(fields["second"]),
                                 opaque=ints("opaque"), t1=ints("t1"), t2=ints("t2"), los=int(fields["los"]),
                                 read=ints("read")))
        elif kind == "draw":
            p.draws.append(dict(uniform=int(fields["uniform"]), model=int(fields["model"]),
                                viewport=int(fields["viewport"]), first=int(fields["first"]),
                                count=int(fields["count"]), per_frame=int(fields["per_frame"]),
                                fill=int(fields["fill"]), mask=int(fields["mask"])))
        elif kind == "uniform":
            p.uniforms.append({k: listing_value(k, v) for k, v in fields.items() if k != "index"})
        elif kind == "model":
            p.models.append(dict(matrix=floats("matrix"), scale=F(float(fields["scale"])),
                                 alpha=F(float(fields["alpha"])), translator=int(fields["translator"])))
        elif kind == "rect":
            p.rects.append(dict(viewport=ints("viewport"), scissor=ints("scissor")))
        elif kind == "vertex":
            pools[fields["frame"]].append((floats("position"), floats("normal"), floats("uv"),
                                           F(float(fields["shade"])), floats("face"), ints("colour"),
                                           F(float(fields["np"]))))
    for name, rows in pools.items():
        a = np.zeros(len(rows), VERTEX_DTYPE)
        for k, (pos, normal, uv, shade, face, colour, npv) in enumerate(rows):
            a[k] = (pos, normal, uv, shade, face, colour, npv)
        if name == "0":
            p.cached = a
        else:
            p.frame_pool = a
    return p


class TextureMemory:
    """The builder's copy of texture memory: a full copy after a frame gap
    or a reload, the written rectangles otherwise."""

    def __init__(self):
        self.texels = np.zeros((2048, 2048), np.uint16)
        self.last = 0

    def update(self, f):
        ram = f["texture_ram"]
        if len(ram) < 2048 * 2048:
            return
        ram = np.frombuffer(ram, np.uint16, 2048 * 2048).reshape(2048, 2048)
        previous, self.last = self.last, f["serial"]
        if (previous != 0 and f["serial"] != previous + 1) or f["texture_reload"]:
            self.texels = ram.copy()
            return
        for (x, y, w, h, _) in f["texture_updates"]:
            if x >= 2048 or y >= 2048:
                continue
            w, h = min(w, 2048 - x), min(h, 2048 - y)
            self.texels[y:y + h, x:x + w] = ram[y:y + h, x:x + w]


class Tiles(m3tiles.Composer):
    """m3tiles' composer, keeping the lines whose wide side columns it drew."""

    def build(self, body):
        self.pictures = super().build(body)
        return self.pictures

    def draw_line(self, v, line, surfaces, side, side_drawn):
        self.side_drawn = side_drawn
        return super().draw_line(v, line, surfaces, side, side_drawn)


def frame_plans(items, folder, options):
    """(frame name, Plan) for each frame file, built in order."""
    columns, fill, scale = options["columns"], options["fill"], options["scale"]
    builder = m3walk.Builder(columns, fill, scale)
    builder.tiles = Tiles(columns, fill == 1, fill == 3)
    memory = TextureMemory()
    vrom = array.array("I")
    for stem, path in items:
        frame = m3frame.read(path)
        if frame["vrom_words"] and not len(vrom):
            vrom = m3frame.read_vrom(os.path.join(folder, m3frame.VROM_FILE))
        if frame["vrom_words"] and (len(vrom) != frame["vrom_words"] or m3frame.vrom_crc(vrom) != frame["vrom_crc"]):
            raise ValueError("%s was made with another VROM" % path)
        memory.update(frame)
        built = builder.build(frame, vrom if frame["vrom_words"] else m3walk.EMPTY)
        p = plan_of_listing(m3walk.listing(builder, built))
        p.texture = memory.texels
        pictures = builder.tiles.pictures
        if columns:
            # The sides of a widened surface show only once the 3D has been
            # on for 8 frames (or a line-of-sight read-back asks for them);
            # with a viewport short of the whole picture, only the lines of
            # the bottom surface whose sides the layers drew.
            width = 496 + 2 * columns
            wide = [np.array(pictures["wide0"], np.uint32).reshape(384, width),
                    np.array(pictures["wide1"], np.uint32).reshape(384, width)]
            sides = np.zeros((384, width), bool)
            sides[:, :columns] = sides[:, width - columns:] = True
            if builder.sides < 8 and not built.reads_back():
                for s in wide:
                    s[sides] = 0
            elif not built.full_width:
                wide[1][sides] = 0
                lines = ~np.array(builder.tiles.side_drawn, bool)
                wide[0][sides & lines[:, None]] = 0
            p.surfaces = [wide[0].reshape(-1), wide[1].reshape(-1)]
        else:
            p.surfaces = [np.array(pictures["layer0"], np.uint32), np.array(pictures["layer1"], np.uint32)]
        yield stem, p


# ---------------------------------------------------------------------------
# Set-up: vertices, clipping, the screen, the fan


def mat_mul(a, b):
    """Column-major a x b, each element summed over k in order."""
    out = [ZERO] * 16
    for c in range(4):
        for r in range(4):
            s = a[r] * b[c * 4]
            for k in range(1, 4):
                s = s + a[k * 4 + r] * b[c * 4 + k]
            out[c * 4 + r] = s
    return out


def mat_vec(m, vs, rows=4):
    """Column-major m times column vectors vs (component arrays)."""
    out = []
    for r in range(rows):
        s = m[r] * vs[0]
        for k in range(1, len(vs)):
            s = s + m[k * 4 + r] * vs[k]
        out.append(s)
    return out


class Triangle:
    __slots__ = ("x", "y", "z", "dz1", "dz2", "iw", "v0", "d1", "d2", "box", "test_back", "clipped")


def vertex_stage(u, m, verts):
    """Clip position and the 15 varyings of every vertex (a (n, 19) array):
    view position, view normal, uv, colour, fixed shade, back-face value,
    level-of-detail base."""
    pos = [f32(verts["position"][:, k]) for k in range(4)]
    mm = m["matrix"]
    mvp = mat_mul(u["projMat"], mm)
    clip = mat_vec(mvp, pos)
    view = mat_vec(mm, pos, 3)
    n3 = [mm[k] / m["scale"] for k in range(16)]
    normal = mat_vec(n3, [f32(verts["normal"][:, k]) for k in range(3)], 3)
    face = mat_vec(mm, [f32(verts["face"][:, k]) for k in range(3)], 3)
    back = view[0] * face[0] + view[1] * face[1] + view[2] * face[2]
    colour = [f32(verts["colour"][:, k]) / BY255 for k in range(4)]
    if m["translator"]:
        colour[:3] = [c * F(16.0) for c in colour[:3]]
    colour[3] = colour[3] * m["alpha"]
    lod_base = back * (-u["cota"]) * f32(verts["np"])
    cols = clip + view + normal + [f32(verts["uv"][:, 0]), f32(verts["uv"][:, 1])] + colour + \
        [f32(verts["shade"]), back, lod_base]
    return np.stack(cols, axis=1).astype(np.float32)


def clip_polygon(poly, dist):
    """The part of a polygon where dist >= 0; [] when it would have more than
    MAX_CORNERS corners (only rounding on degenerate input makes one)."""
    out = []
    n = len(poly)
    for i in range(n):
        a, b = poly[i], poly[(i + 1) % n]
        da, db = dist(a), dist(b)
        if da >= 0:
            out.append(a)
        if (da >= 0) != (db >= 0):
            t = da / (da - db)
            out.append(a + (b - a) * t)
        if len(out) > MAX_CORNERS:
            return []
    return out


def setup_draw(plan, d):
    """The draw's triangles after clipping, in drawing order, with its
    rectangle; [] when it has none."""
    if d["uniform"] >= len(plan.uniforms) or d["model"] >= len(plan.models) or d["viewport"] >= len(plan.rects):
        return []
    u, m, rect = plan.uniforms[d["uniform"]], plan.models[d["model"]], plan.rects[d["viewport"]]
    pool, usable = (plan.frame_pool, MAX_FRAME) if d["per_frame"] else (plan.cached, MAX_CACHED)
    usable = min(len(pool), usable)
    first = d["first"]
    end = min(first + d["count"], usable)
    triangles = (end - first) // 3 if first < end else 0
    sx, sy, sw, sh = rect["scissor"]
    if sw < 1 or sh < 1 or triangles == 0:
        return []
    cv = vertex_stage(u, m, pool[first:first + 3 * triangles])
    vx, vy, vw, vh = rect["viewport"]
    hx, hy = F(max(vw, 0)) / TWO, F(max(vh, 0)) / TWO
    fx, fy = F(1024.0) / max(ONE, hx), F(1024.0) / max(ONE, hy)
    c0, c1 = max(sx, 0), min(sx + sw - 1, plan.width - 1)
    r0, r1 = max(sy, 0), min(sy + sh - 1, plan.height - 1)
    out = []
    for t in range(triangles):
        vs = [cv[3 * t + k] for k in range(3)]
        facing = sum(1 for v in vs if v[17] > 0)
        if facing == 3:
            continue
        if not all(np.isfinite(v[:4]).all() for v in vs):
            continue
        poly = vs
        clipped = False
        if not all(ZERO <= v[2] <= v[3] for v in poly):
            clipped = True
            poly = clip_polygon(poly, lambda v: v[3] - v[2])
            poly = clip_polygon(poly, lambda v: v[2])
            if len(poly) < 3:
                continue
        if any(abs(v[0]) > fx * v[3] or abs(v[1]) > fy * v[3] for v in poly):
            clipped = True
            for plane in (lambda v: fx * v[3] - v[0], lambda v: fx * v[3] + v[0],
                          lambda v: fy * v[3] - v[1], lambda v: fy * v[3] + v[1]):
                poly = clip_polygon(poly, plane)
            if len(poly) < 3:
                continue
        screen = []
        ok = True
        for v in poly:
            iw = ONE / v[3]
            px = v[0] * iw * hx + F(vx) + hx
            py = F(vy) + hy - v[1] * iw * hy
            if not (np.isfinite(px) and np.isfinite(py)):
                ok = False
                break
            X = int(np.clip(np.rint(px * F(256.0)), -COORD_LIMIT, COORD_LIMIT))
            Y = int(np.clip(np.rint(py * F(256.0)), -COORD_LIMIT, COORD_LIMIT))
            screen.append((X, Y, v[2] * iw, iw, v[4:]))
        if not ok:
            continue
        for k in range(1, len(poly) - 1):
            a, b, c = screen[0], screen[k], screen[k + 1]
            area = (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])
            if area == 0:
                continue
            if area < 0:
                b, c = c, b
            tri = Triangle()
            tri.x = (a[0], b[0], c[0])
            tri.y = (a[1], b[1], c[1])
            tri.z = a[2]
            tri.dz1, tri.dz2 = b[2] - a[2], c[2] - a[2]
            tri.iw = (a[3], b[3], c[3])
            tri.v0, tri.d1, tri.d2 = a[4], b[4] - a[4], c[4] - a[4]
            tri.test_back = facing != 0
            tri.clipped = clipped
            first_col = max((min(tri.x) - 128) >> 8, c0)
            last_col = min(((max(tri.x) - 128) >> 8) + 1, c1)
            first_row = max((min(tri.y) - 128) >> 8, r0)
            last_row = min(((max(tri.y) - 128) >> 8) + 1, r1)
            if first_col > last_col or first_row > last_row:
                continue
            tri.box = (first_col, last_col, first_row, last_row)
            out.append(tri)
    return out


# ---------------------------------------------------------------------------
# Texture sampling


def tex_locations(mode, size, u):
    """Weight and the two sample positions (0..1) along one axis."""
    if mode == 0:
        v = u * size - HALF
        u0 = fract((np.floor(v) + HALF) / size)
        u1 = fract(u0 + ONE / size)
        return fract(v), u0, u1
    if mode >= 2:
        u = np.where(np.floor(u - TWO * np.floor(u / TWO)) > 0, ONE - fract(u), fract(u)).astype(np.float32)
    else:
        u = fract(u)
    v = u * size - HALF
    u0 = (np.floor(v) + HALF) / size
    u1 = u0 + ONE / size
    u0 = np.where(u0 < 0, ZERO, u0).astype(np.float32)
    u1 = np.where(u1 >= 1, ONE - HALF / size, u1).astype(np.float32)
    return fract(v), u0, u1


def extract_colour(u, value):
    """Four channel arrays of texel values."""
    out = []
    for k in range(4):
        shift, mask = u["texShift"][k], u["texMask"][k]
        bits = (value.astype(np.int64) >> shift) & mask if shift < 32 else np.zeros_like(value, np.int64)
        c = bits.astype(np.float32)
        c = c / u["texScale"][k] if u["texDivide"] else c * u["texScale"][k]
        if k == 3 and u["texAlphaInvert"]:
            c = np.where(bits == mask, ZERO, ONE).astype(np.float32)
        out.append(c)
    return out


def texel_at(texture, page, level, cx, cy):
    """Texels of one level of a page: its block sits at the right and bottom
    of the page; levels above 10 read as 0."""
    level = np.broadcast_to(level, cx.shape)
    good = level <= 10
    lv = np.where(good, level, 0)
    cx = cx & (2047 >> lv)
    cy = cy & (1023 >> lv)
    col = 2048 - (2048 >> lv) + cx
    row = page * 1024 + 1024 - (1024 >> lv) + cy
    return np.where(good, texture[row, col], 0)


def tex_bilinear(plan, u, page, wrap, size, position, uv, level):
    sx, sy = f32(size[0]), f32(size[1])
    a, x0, x1 = tex_locations(wrap[0], sx, uv[0])
    b, y0, y1 = tex_locations(wrap[1], sy, uv[1])
    px, py = f32(position[0]), f32(position[1])
    p = {}
    for i, xs in ((0, x0), (1, x1)):
        for j, ys in ((0, y0), (1, y1)):
            cx = to_int(xs * sx + px)
            cy = to_int(ys * sy + py)
            p[i, j] = extract_colour(u, texel_at(plan.texture, page, level, cx, cy))
    if u["b_alphaTest"]:
        for src, dst in (((0, 0), (1, 0)), ((0, 0), (0, 1)), ((1, 0), (0, 0)), ((1, 0), (1, 1)),
                         ((0, 1), (0, 0)), ((0, 1), (1, 1)), ((1, 1), (0, 1)), ((1, 1), (1, 0))):
            take = p[src][3] > p[dst][3]
            for k in range(3):
                p[dst][k] = np.where(take, p[src][k], p[dst][k]).astype(np.float32)
    return [mix(mix(p[0, 0][k], p[1, 0][k], a), mix(p[0, 1][k], p[1, 1][k], a), b) for k in range(4)]


MICRO_X = (0, 0, 128, 128, 0, 0, 128, 128)
MICRO_Y = (0, 128, 0, 128, 256, 384, 256, 384)
MICRO_SCALE = (F(2.0), F(4.0), F(16.0), F(256.0))


def sample_bank(plan, u, uv, lod):
    x, y, w, h = u["baseTexInfo"]
    smallest = min(w, h)
    levels = max(smallest.bit_length() - 2, 0) if smallest >= 1 else 0
    f = clamp_low_nan(lod, ZERO, F(levels))
    level = to_int(f)
    blend = fract(f)
    page = u["texturePage"] & 1
    wrap = [min(max(k, 0), 3) for k in u["textureWrapMode"]]
    t1 = tex_bilinear(plan, u, page, wrap, (w >> level, h >> level), (x >> level, y >> level), uv, level)
    out = t1
    second = blend > 0
    if second.any():
        l2 = level + 1
        t2 = tex_bilinear(plan, u, page, wrap, (w >> l2, h >> l2), (x >> l2, y >> l2), uv, l2)
        out = [np.where(second, mix(t1[k], t2[k], blend), out[k]).astype(np.float32) for k in range(4)]
    micro = ~second & (lod < 0) if u["b_microTexture"] else np.zeros(lod.shape, bool)
    if micro.any():
        mtml = u["microTextureMinLOD"]
        index = min(max(int(to_int(mtml)), 0), 3)
        ident = min(max(u["microTextureID"], 0), 7)
        scale = (f32(w) / F(128.0) * MICRO_SCALE[index], f32(h) / F(128.0) * MICRO_SCALE[index])
        t2 = tex_bilinear(plan, u, (u["texturePage"] + 1) & 1, (0, 0), (128, 128), (MICRO_X[ident], MICRO_Y[ident]),
                          (uv[0] * scale[0], uv[1] * scale[1]), np.zeros(lod.shape, np.int64))
        mb = np.minimum(-lod * np.exp2(-mtml) * HALF, HALF)
        out = [np.where(micro, mix(t1[k], t2[k], mb), out[k]).astype(np.float32) for k in range(4)]
    return out


def texture_value(plan, u, vary, iw, keep):
    lod = -np.log2(iw * iw * vary["lod"])
    tex = sample_bank(plan, u, (vary["u"], vary["v"]), lod)
    if u["b_textureInverted"]:
        tex[:3] = [ONE - c for c in tex[:3]]
    if u["b_alphaTest"]:
        keep &= ~(tex[3] < F(32.0) / BY255)
    if u["b_textureAlpha"]:
        if u["b_discardAlpha"]:
            keep &= ~(tex[3] < ONE)
        else:
            keep &= ~(tex[3] * vary["a"] >= ONE)
    if not u["b_textureAlpha"] and not u["b_alphaTest"]:
        tex[3] = np.ones_like(tex[3])
    return tex


# ---------------------------------------------------------------------------
# Fragments


SHINE_EXPONENT = (F(8.0), F(16.0), F(32.0), F(64.0))
SHINE_SCALE = (F(1.6), F(1.6), F(2.4), F(3.2))


def shade(plan, u, vary, iw, fx, fy):
    """(colour channels, kept) of the fragments."""
    keep = np.ones(iw.shape, bool)
    vz = vary["vz"]
    fog = u["fogIntensity"] * clamp_low_nan(u["fogStart"] + (-vz) * u["fogDensity"], ZERO, ONE)
    fog_colour = [u["fogColour"][k] * u["fogAmbient"] for k in range(3)]
    tex = [np.ones(iw.shape, np.float32)] * 4
    if u["b_textureEnabled"]:
        tex = texture_value(plan, u, vary, iw, keep)
    colour = [vary["r"], vary["g"], vary["b"], vary["a"]]
    if u["hardwareStep"] == 0x15 and not u["b_lightEnabled"]:
        k = ONE + vary["shade"] + u["lighting1"][1] if u["b_fixedShading"] else F(1.5)
        colour[:3] = [c * k for c in colour[:3]]
    final = [tex[k] * colour[k] for k in range(4)]
    keep &= ~(final[3] < ONE / F(32.0))

    # The spotlight: an ellipse on the screen, from a distance on.
    se, sr = u["spotEllipse"], u["spotRange"]
    sfy = u["fragCoordYTransform"][1] + u["fragCoordYTransform"][0] * fy
    ex, ey = (fx - se[0]) / se[2], (sfy - se[1]) / se[3]
    ellipse = ONE - (ex * ex + ey * ey)
    ellipse = np.where(ellipse > 0, ellipse, ZERO).astype(np.float32)
    enable = np.where(-vz >= sr[0], ONE, ZERO).astype(np.float32)
    spread = np.zeros(iw.shape, np.float32)
    if sr[1] != 0:
        e = abs(sr[1])
        d = np.minimum(sr[0] + e + vz, ZERO)
        q = d / (ONE + e) - ONE
        spread = enable / (q * q)
    lobe = spread * ellipse
    lobe_fog = enable * ellipse

    if u["b_lightEnabled"]:
        sun = u["lighting0"][:3]
        if u["b_fixedShading"]:
            s = vary["shade"]
        else:
            s = sun[0] * vary["nx"] + sun[1] * vary["ny"] + sun[2] * vary["nz"]
        s = np.minimum(np.maximum(s, -ONE), ONE)
        s = np.where(bool(u["b_sunClamp"]) | (final[3] < F(0.999)), np.maximum(s, ZERO), s).astype(np.float32)
        for k in range(3):
            intensity = s * u["lighting1"][0] + u["lighting1"][1] + u["spotColor"][k] * lobe
            if u["b_intensityClamp"]:
                intensity = np.minimum(intensity, ONE)
            final[k] = final[k] * intensity
        if u["b_specularEnabled"]:
            if u["b_smoothShading"]:
                i = min(max(int(to_int(u["shininess"])), 0), 3)
                base = np.where(s > 0, s, ZERO).astype(np.float32)
                specular = np.power(base, SHINE_EXPONENT[i]) * SHINE_SCALE[i]
            else:
                ix, iy, iz = -sun[0], -sun[1], -sun[2]
                dot = vary["nx"] * ix + vary["ny"] * iy + vary["nz"] * iz
                specular = np.maximum(iz - TWO * dot * vary["nz"], ZERO)
            specular = specular * (u["specularValue"] * u["lighting1"][0])
            final[3] = np.where(colour[3] < ONE, np.maximum(final[3], specular), final[3]).astype(np.float32)
            for k in range(3):
                final[k] = final[k] + specular
    for k in range(3):
        final[k] = np.minimum(final[k], ONE)
        towards = fog_colour[k] + u["spotFogColor"][k] * u["fogAttenuation"] * u["fogColour"][k] * lobe_fog
        final[k] = mix(final[k], towards, fog)
    return [f32(c) for c in final], keep


def pack(r, g, b, a):
    out = np.zeros(np.shape(r), np.uint32)
    for k, c in enumerate((r, g, b, a)):
        c = np.where(c > 0, np.where(c < 1, c, ONE), ZERO).astype(np.float32)
        out |= (c * BY255 + HALF).astype(np.uint32) << (8 * k)
    return out


def unpack(p):
    return [((p >> (8 * k)) & 255).astype(np.float32) / BY255 for k in range(4)]


VARYINGS = ("vx", "vy", "vz", "nx", "ny", "nz", "u", "v", "r", "g", "b", "a", "shade", "back", "lod")


class Raster:
    def __init__(self, plan):
        self.plan = plan
        w, h = plan.width, plan.height
        self.colour = [np.zeros((h, w), np.uint32) for _ in range(3)]
        self.depth = np.zeros((h, w), np.float32)
        self.stencil = np.zeros((h, w), np.uint8)
        self.exact = np.zeros((h, w), bool)  # the opaque pixel is of an exact polygon
        # A textured fragment was discarded here since the pixel was last
        # written: whether it shows depends on filtered texels.
        self.doubtful = np.zeros((h, w), bool)
        self.los = [(ZERO, False)] * len(plan.groups)
        self.triangles = {}

    def triangles_of(self, d):
        if d not in self.triangles:
            self.triangles[d] = setup_draw(self.plan, self.plan.draws[d])
        return self.triangles[d]

    def draw_range(self, first, end, layer, group):
        for d in range(first, min(end, len(self.plan.draws))):
            for tri in self.triangles_of(d):
                self.triangle(tri, self.plan.draws[d], layer, group)

    def triangle(self, t, d, layer, group):
        plan = self.plan
        u = plan.uniforms[d["uniform"]]
        c0, c1, r0, r1 = t.box
        cols = np.arange(c0, c1 + 1, dtype=np.int64)
        rows = np.arange(r0, r1 + 1, dtype=np.int64)
        px = (256 * cols + 128)[None, :]
        py = (256 * rows + 128)[:, None]
        (x0, x1, x2), (y0, y1, y2) = t.x, t.y
        e01 = (py - y0) * (x1 - x0) - (y1 - y0) * (px - x0)
        e12 = (py - y1) * (x2 - x1) - (px - x1) * (y2 - y1)
        e20 = (x0 - x2) * (py - y2) - (y0 - y2) * (px - x2)

        def inside(e, xa, ya, xb, yb):
            inclusive = yb < ya or (yb == ya and xa < xb)
            return e >= 0 if inclusive else e > 0

        covered = inside(e01, x0, y0, x1, y1) & inside(e12, x1, y1, x2, y2) & inside(e20, x2, y2, x0, y0)
        rr, cc = np.nonzero(covered)
        if not len(rr):
            return
        e01, e12, e20 = e01[rr, cc], e12[rr, cc], e20[rr, cc]
        rr, cc = rr + r0, cc + c0
        area = (y2 - y0) * (x1 - x0) - (y1 - y0) * (x2 - x0)
        b1 = e20.astype(np.float32) / F(area)
        b2 = e01.astype(np.float32) / F(area)
        z = t.z + b1 * t.dz1 + b2 * t.dz2
        fill = bool(d["fill"])
        go = np.ones(len(rr), bool)
        if fill:
            go &= (self.stencil[rr, cc] & 0x7F) == 0
        stored = self.depth[rr, cc]
        passed = stored <= z if layer == 0 else stored < z
        if not fill:
            go &= passed
        iw0, iw1, iw2 = t.iw
        iw = (ONE - b1 - b2) * iw0 + b1 * iw1 + b2 * iw2
        p1 = b1 * iw1 / iw
        p2 = b2 * iw2 / iw
        vary = {name: t.v0[k] + p1 * t.d1[k] + p2 * t.d2[k] for k, name in enumerate(VARYINGS)}
        if t.test_back:
            go &= ~(vary["back"] > 0)
        colour, kept = shade(plan, u, vary, iw, cc.astype(np.float32) + HALF, rr.astype(np.float32) + HALF)
        if u["b_textureEnabled"]:
            # Its discards follow filtered texels, which implementations
            # round differently (an alpha on the threshold, a level of
            # detail on an integer that blends in the next level by a hair
            # or not at all): what shows where it was discarded is not exact.
            gone = go & passed & ~kept
            self.exact[rr[gone], cc[gone]] = False
            self.doubtful[rr[gone], cc[gone]] = True
        go &= kept
        st = self.stencil[rr, cc]
        if fill:
            self.stencil[rr[go], cc[go]] = ((st[go] & 0x7F) + 1) & 0x7F | (st[go] & 0x80)
            go &= passed
        else:
            self.stencil[rr[go], cc[go]] = (st[go] & 0x7F) | (0x80 if d["mask"] else 0)
        rr, cc = rr[go], cc[go]
        self.depth[rr, cc] = z[go]
        self.doubtful[rr, cc] = False
        colour = [c[go] for c in colour]
        L = u["colourLayer"]
        if layer:
            self.colour[layer][rr, cc] = pack(*colour) if L == layer else 0
        elif L not in (1, 2):
            self.colour[0][rr, cc] = pack(colour[0], colour[1], colour[2], np.ones_like(colour[3]))
            self.colour[1][rr, cc] = 0
            self.colour[2][rr, cc] = 0
            # Exact pixels: 2 pixels or more inside an unlit, unfogged,
            # untextured polygon.
            fogged = u["fogIntensity"] != 0 and (u["fogDensity"] != 0 or u["fogStart"] > 0)
            if u["b_lightEnabled"] or u["b_textureEnabled"] or fogged:
                self.exact[rr, cc] = False
            else:
                depth_in = np.ones(len(rr), bool)
                for e, (xa, ya, xb, yb) in ((e01[go], (x0, y0, x1, y1)), (e12[go], (x1, y1, x2, y2)),
                                            (e20[go], (x2, y2, x0, y0))):
                    length = float(np.hypot(float(xb - xa), float(yb - ya)))
                    depth_in &= e.astype(np.float64) >= 512.0 * length
                if t.clipped:
                    # A polygon cut at the near or far plane or at the guard
                    # band gets new corners from the GPU's clipper, which
                    # works out their positions and colours with its own
                    # rounding (one with a wider guard band does not cut at
                    # all). The colours across it then differ from ours by a
                    # tiny fraction of a level: a pixel whose colour lies
                    # within 1/64 of a level of a rounding boundary may come
                    # out one level either way.
                    for k in range(3):
                        level = colour[k].astype(np.float64) * 255.0
                        depth_in &= np.abs(level - np.floor(level) - 0.5) >= 1.0 / 64.0
                self.exact[rr, cc] = depth_in
        else:
            self.colour[0][rr, cc] = 0
            self.colour[3 - L][rr, cc] = 0
            self.colour[L][rr, cc] = pack(*colour)
            self.exact[rr, cc] = False
        if layer == 0 and group is not None and plan.groups[group]["los"]:
            gx, gy = plan.groups[group]["read"]
            at = np.nonzero((rr == gy) & (cc == gx))[0]
            if len(at):
                self.los[group] = (iw[go][at[-1]] * u["projMat"][14], bool(u["b_noLosReturn"]))

    def scroll_fog(self):
        plan = self.plan
        for fog in plan.fogs:
            if fog["viewport"] >= len(plan.rects):
                continue
            sx, sy, sw, sh = plan.rects[fog["viewport"]]["scissor"]
            c0, c1 = max(sx, 0), min(sx + sw, plan.width)
            r0, r1 = max(sy, 0), min(sy + sh, plan.height)
            if c0 >= c1 or r0 >= r1:
                continue
            fx = (np.arange(c0, c1, dtype=np.float32) + HALF)[None, :]
            fy = (np.arange(r0, r1, dtype=np.float32) + HALF)[:, None]
            ty = fog["transform"][1] + fog["transform"][0] * fy
            el = fog["ellipse"]
            ex, ey = (fx - el[0]) / el[2], (ty - el[1]) / el[3]
            e = ONE - (ex * ex + ey * ey)
            e = np.where(e > 0, e, ZERO).astype(np.float32)
            c = fog["colour"]
            rgb = [c[k] * fog["ambient"] + fog["spot"][k] * c[k] * e * fog["attenuation"] for k in range(3)]
            shape = (r1 - r0, c1 - c0)
            self.colour[0][r0:r1, c0:c1] = pack(*[np.broadcast_to(x, shape) for x in rgb],
                                               np.full(shape, c[3], np.float32))
            self.colour[1][r0:r1, c0:c1] = 0
            self.colour[2][r0:r1, c0:c1] = 0
            self.exact[r0:r1, c0:c1] = False

    def run(self):
        plan = self.plan
        if plan.no_3d:
            return
        self.scroll_fog()
        for g, group in enumerate(plan.groups):
            self.depth[:] = 0
            self.stencil[:] = 0
            self.draw_range(group["opaque"][0], group["opaque"][1], 0, g)
            both = group["t1"][0] < group["t1"][1] and group["t2"][0] < group["t2"][1]
            if both:
                saved = (self.depth.copy(), self.stencil.copy())
            self.draw_range(group["t1"][0], group["t1"][1], 1, None)
            if both:
                self.depth[:], self.stencil[:] = saved
            self.draw_range(group["t2"][0], group["t2"][1], 2, None)


# ---------------------------------------------------------------------------
# The composite


def blend_over(src, dst):
    d = unpack(dst)
    a = src[3]
    rgb = [src[k] * a + d[k] * (ONE - a) for k in range(3)]
    out = pack(*rgb, a * a + d[3] * (ONE - a))
    return np.where(a > 0, out, dst).astype(np.uint32)


def sample_layer(plan, n, linear, xs, ys):
    """(present, four channels) of layer n at pixels xs, ys."""
    surface = plan.surfaces[n]
    width = len(plan.surfaces[0]) // 384
    absent = len(surface) == 0 or width == 0 or (n == 1 and len(surface) != len(plan.surfaces[0]))
    (x0, y0, w, h), scale, clip0, clip1 = plan.layers[n]
    u = (xs + HALF - F(x0)) / F(w)
    v = (ys + HALF - F(y0)) / F(h)
    present = ~((u < clip0) | (v < 0) | (u >= clip1) | (v >= 1))
    if absent:
        return np.zeros(u.shape, bool), None
    s = u * scale * F(width)
    t = v * F(384.0)
    img = surface.reshape(384, width)
    if not linear:
        tx = np.clip(to_int(np.floor(s)), 0, width - 1)
        ty = np.clip(to_int(np.floor(t)), 0, 383)
        return present, unpack(img[ty, tx])
    sx, sy = s - HALF, t - HALF
    bx, by = np.floor(sx), np.floor(sy)
    fx, fy = sx - bx, sy - by
    bx, by = to_int(bx), to_int(by)
    texel = {}
    for i in (0, 1):
        for j in (0, 1):
            texel[i, j] = unpack(img[np.clip(by + j, 0, 383), np.clip(bx + i, 0, width - 1)])
    return present, [(texel[0, 0][k] * (ONE - fx) + texel[1, 0][k] * fx) * (ONE - fy) +
                     (texel[0, 1][k] * (ONE - fx) + texel[1, 1][k] * fx) * fy for k in range(4)]


def partly_transparent(sample):
    """Where a layer sample's alpha lies strictly between 0 and 1 (False
    where the layer is absent)."""
    if sample is None:
        return False
    return (sample[3] > 0) & (sample[3] < 1)


def compose(plan, raster, linear):
    """(picture, mask) as (height, width) arrays."""
    w, h = plan.width, plan.height
    picture = np.full((h, w), 0xFF000000, np.uint32)
    mask = np.ones((h, w), bool)
    x, y, cw, ch = plan.display
    c0, c1 = max(0, x), min(w, x + cw)
    r0, r1 = max(0, y), min(h, y + ch)
    if c0 >= c1 or r0 >= r1:
        return picture, mask
    ys, xs = np.mgrid[r0:r1, c0:c1]
    xs, ys = xs.astype(np.float32), ys.astype(np.float32)
    c = np.full(xs.shape, 0xFF000000, np.uint32)
    present, sample = sample_layer(plan, 0, linear, xs, ys)
    # Filtered layer pixels are exact only where something opaque covers them.
    # So are pixels of a partly transparent texel: the layers are put over the
    # picture by the GPU's blender, which rounds source x alpha + destination
    # x (1 - alpha) into the 8-bit frame its own way (one blender rounds each
    # product to 8 bits before the sum, another rounds the sum once), so such
    # a pixel may land one level either side of the exact value.
    filtered = present & (linear | partly_transparent(sample))
    if sample is not None:
        c = np.where(present & (sample[3] > 0), blend_over(sample, c), c).astype(np.uint32)
    region = (slice(r0, r1), slice(c0, c1))
    opaque, t1, t2 = (raster.colour[k][region] for k in range(3))
    no_3d_here = (opaque == 0) & (t1 == 0) & (t2 == 0)
    if plan.no_3d:
        c = np.full(xs.shape, 0xFFFFFFFF, np.uint32)
        exact = np.ones(xs.shape, bool)
    else:
        c = blend_over(unpack(opaque), c)
        a, b = unpack(t1), unpack(t2)
        both = a[3] * b[3] > 0
        m = (b[3] + (ONE - a[3])) / TWO
        mixed = pack(*[a[k] * (ONE - m) + b[k] * m for k in range(3)], np.ones(m.shape, np.float32))
        single = blend_over([np.where(a[3] > 0, a[k], b[k]).astype(np.float32) for k in range(4)], c)
        c = np.where(both, mixed, single).astype(np.uint32)
        settled = no_3d_here & ~filtered & ~raster.doubtful[region]
        exact = (raster.exact[region] & (t1 == 0) & (t2 == 0)) | settled
    present, sample = sample_layer(plan, 1, linear, xs, ys)
    if sample is not None:
        c = np.where(present, blend_over(sample, c), c).astype(np.uint32)
        exact &= ~(present & (linear | partly_transparent(sample)))
    picture[region] = c
    mask[region] = exact
    return picture, mask


def encode_los(depth, no_return):
    q = F(depth) / F(0.001)
    v = int(np.array(q, np.float32).view(np.uint32))
    return v & ~1 if no_return else v | 1


def draw(plan, linear=False):
    """(picture, mask, line-of-sight values) of a plan."""
    if plan.width == 0:
        return None, None, [0, 0, 0, 0]
    raster = Raster(plan)
    raster.run()
    picture, mask = compose(plan, raster, linear)
    values = [0, 0, 0, 0]
    for g, group in enumerate(plan.groups):
        if group["los"]:
            values[group["priority"] & 3] = encode_los(*raster.los[g])
    return picture, mask, values


# ---------------------------------------------------------------------------
# Pictures and the command line


def write_png(path, picture):
    h, w = picture.shape
    raw = np.zeros((h, 4 * w + 1), np.uint8)
    raw[:, 1:] = picture.astype("<u4").view(np.uint8).reshape(h, 4 * w)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                 chunk(b"IDAT", zlib.compress(raw.tobytes(), 6)) + chunk(b"IEND", b""))


def mask_picture(mask):
    return np.where(mask, 0xFFFFFFFF, 0xFF000000).astype(np.uint32)


def compare(picture, mask, path):
    """Prints the report; True when the picture at path keeps the rule:
    mask pixels identical, every channel within 1 level."""
    try:
        got = m3tiles.read_picture(path)
    except (OSError, imgcmp.ImageError, zlib.error) as e:
        print("%s: %s" % (path, e))
        return False
    h, w = picture.shape
    if (got.width, got.height) != (w, h):
        print("%s: %dx%d, expected %dx%d" % (path, got.width, got.height, w, h))
        return False
    a = picture.astype("<u4").view(np.uint8).reshape(h, w, 4).astype(np.int16)
    b = np.frombuffer(bytes(got.rgba), np.uint8).reshape(h, w, 4).astype(np.int16)
    diff = np.abs(a - b).max(axis=2)
    bad = (diff > 1) | (mask & (diff > 0))
    if not bad.any():
        return True
    y, x = np.argwhere(bad)[0]
    print("%s: %d pixels off (%d of them in the mask), largest difference %d; first at (%d, %d): %s, expected %s" % (
        path, int(bad.sum()), int((mask & (diff > 0)).sum()), int(diff.max()), x, y, tuple(b[y, x]), tuple(a[y, x])))
    stem = path[:-4]
    write_png(stem + ".expected.png", picture)
    write_png(stem + ".mask.png", mask_picture(mask))
    want = imgcmp.Image(w, h, bytearray(picture.astype("<u4").tobytes()))
    status = bytearray(np.where(mask & (diff > 0), 2, np.where(diff > 1, 1, 0)).astype(np.uint8).tobytes())
    imgcmp.write_diff(stem + ".diff.ppm", want, status)
    return False


def los_line(stem, serial, values):
    return "%s %d %s" % (stem, serial, " ".join("%08x" % v for v in values))


def main(argv):
    p = argparse.ArgumentParser(prog="m3raster")
    p.add_argument("input")
    p.add_argument("--out")
    p.add_argument("--compare")
    p.add_argument("--mask")
    p.add_argument("--los")
    p.add_argument("--linear-2d", action="store_true")
    p.add_argument("--columns", type=int)
    p.add_argument("--fill", type=int)
    p.add_argument("--scale", type=int)
    a = p.parse_args(argv)
    if bool(a.out) == bool(a.compare):
        p.error("give one of --out and --compare")
    per_frame = os.path.isdir(a.input)
    try:
        if a.input.endswith(".m3p"):
            plans = [(os.path.basename(a.input)[:-4], read_plan_file(a.input))]
        else:
            items, folder = m3tiles.frames_of(a.input)
            if not items:
                print("m3raster: no frame files in %s" % a.input)
                return 2
            options = {"columns": 0, "fill": 0, "scale": 1}
            case = os.path.join(folder, "case.json")
            if os.path.exists(case):
                import json
                with open(case) as fh:
                    options.update(json.load(fh))
            for k in ("columns", "fill", "scale"):
                if getattr(a, k) is not None:
                    options[k] = getattr(a, k)
            plans = frame_plans(items, folder, options)
        expected_los = {}
        if a.compare and a.los:
            with open(a.los) as fh:
                for line in fh:
                    parts = line.split()
                    if parts:
                        expected_los[parts[0]] = line.strip()
        ok = True
        los_lines = []
        done = {}
        count = 0
        for stem, plan in plans:
            count += 1
            picture, mask, values = draw(plan, a.linear_2d)
            los_lines.append(los_line(stem, plan.serial, values))
            if a.compare and a.los and expected_los.get(stem) != los_lines[-1]:
                print("%s: line of sight %s, expected %s" % (stem, expected_los.get(stem), los_lines[-1]))
                ok = False
            if picture is None:
                continue
            target = os.path.join(a.out or a.compare, stem + ".png") if per_frame else (a.out or a.compare)
            if a.out:
                if per_frame:
                    os.makedirs(a.out, exist_ok=True)
                write_png(target, picture)
                if a.mask:
                    if per_frame:
                        os.makedirs(a.mask, exist_ok=True)
                    write_png(os.path.join(a.mask, stem + ".png") if per_frame else a.mask, mask_picture(mask))
                continue
            # A picture equal to one already checked against the same file
            # contents is not checked again.
            key = hashlib.sha1(picture.tobytes() + mask.tobytes()).digest()
            try:
                with open(target, "rb") as fh:
                    got = hashlib.sha1(fh.read()).digest()
            except OSError:
                got = None
            if done.get(key) == got and got is not None:
                continue
            if compare(picture, mask, target):
                done[key] = got
            else:
                ok = False
        if a.los and a.out:
            with open(a.los, "w") as fh:
                fh.write("\n".join(los_lines) + "\n")
    except (OSError, ValueError, KeyError, zlib.error, struct.error) as e:
        print("m3raster: %s" % e)
        return 2
    if a.compare and ok:
        print("m3raster: %d frame(s) keep the rule" % count)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
