#!/usr/bin/env python3
"""Reference for the Model 1/2 software 3D picture: scan conversion of the
render frame's polygons, the pixel pipeline (texture sheets, levels,
filtering, seams, mirroring, translucency, microtexture, tone curves, colour
translation, brightness, stippling, first claim wins) and the composition of
the picture from the tile-layer surfaces behind and in front of it.

It is written from the hardware's rules, pixel by pixel and for clarity, as
the independent prediction the renderer's pictures are compared with. With
tiles.py (the tile-layer surfaces) it predicts whole pictures.

Arithmetic: the polygon corners are single-precision floats; a textured
corner's 1/z, u/(8z) and v/(8z) are worked out in single precision and kept
as such; everything after that (edges, planes, spans, per-pixel steps) is
double precision, in the order the rules give; z per pixel is the single
precision value nearest 1 / w.

Scene files (the exchange format with the renderer's test tool): the magic
b"VRNSOFT1", then sections of a 4-byte tag, a little-endian u32 byte count and
the payload: "PAL " palette (u16), "XLAT" colour translation (u16), "LUMA"
luminance bytes, "SHT0"/"SHT1" texture sheets (u32), "BELO"/"ABOV" tile
surfaces (u32), "PARM" (background, render test, brightness, extra width: u32
each), "POLY" polygon records (POLY_FORMAT each).

Usage: raster.py SCENE OUT  writes the 496x384 picture (u32 little-endian
pixels) to OUT and prints "pixels N", the count of pixels polygons claimed.
"""
import math
import struct
import sys
from array import array

WIDTH = 496
HEIGHT = 384
M32 = 0xFFFFFFFF
I32_MAX = 0x7FFFFFFF
I32_MIN = -0x80000000

# One polygon record: 8 corners of x, y, z, u, v, w; count, flags, tone,
# texture, color, light, lod, clip x0, y0, x1, y1, window, flat colour.
POLY_FORMAT = "<48fBHHHHBihhhhBi"
POLY_SIZE = struct.calcsize(POLY_FORMAT)

FLT_ROUND_UP = 2.0 ** 128 - 2.0 ** 103  # from here on a double rounds to infinity as a float


def f32(v):
    """The single-precision float nearest v (round to nearest even)."""
    if v != v:
        return v
    if abs(v) >= FLT_ROUND_UP:
        return math.copysign(math.inf, v)
    return struct.unpack("<f", struct.pack("<f", v))[0]


def f32_bits(v):
    return struct.unpack("<I", struct.pack("<f", v))[0]


def to_i32(v):
    v &= M32
    return v - (1 << 32) if v & 0x80000000 else v


def trunc_sat(v):
    """Truncation toward zero, saturating at the signed 32-bit limits; NaN gives 0."""
    if v != v:
        return 0
    if v >= 2147483648.0:
        return I32_MAX
    if v <= -2147483648.0:
        return I32_MIN
    return int(v)


def round_px(v):
    """The integer below, plus 1 when the fraction exceeds one half (2.5 gives 2),
    saturating at the signed 32-bit limits."""
    if v != v:
        return 0
    if v >= 2147483648.0:
        return I32_MAX
    if v < -2147483648.0:
        return I32_MIN
    below = math.floor(v)
    r = below + (1 if v - below > 0.5 else 0)
    return min(r, I32_MAX)


def recip(w):
    if w == 0.0:
        return math.copysign(math.inf, w)
    return 1.0 / w


LOG_TABLE = [math.floor(256.0 * math.log2(1.0 + i / 128.0)) for i in range(128)]


def brightness_curve(value):
    b = min(value, 128)
    out = []
    for i in range(256):
        n = (i - b) * 255
        out.append(n // (255 - b) if n > 0 else 0)
    return out


def lerp(a, b, f):
    """Both 8-bit lanes (bits 0-7 and 16-23) of packed samples at once."""
    return ((a + (((((b - a) & M32) * f) & M32) >> 8)) & M32) & 0x00FF00FF


class Corner:
    __slots__ = ("x", "y", "w", "u", "v")

    def __init__(self, x, y, w, u, v):
        self.x, self.y, self.w, self.u, self.v = x, y, w, u, v


class Polygon:
    def __init__(self, fields):
        coords = fields[:48]
        self.vertices = [tuple(coords[i * 6:i * 6 + 6]) for i in range(8)]
        (self.count, self.flags, self.tone, self.texture, self.color, self.light, self.lod,
         self.clip_x0, self.clip_y0, self.clip_x1, self.clip_y1, self.window,
         self.flat_color) = fields[48:]


class Scene:
    def __init__(self):
        self.palette = []
        self.color_xlat = []
        self.luma = b""
        self.sheets = [[], []]
        self.below = []
        self.above = []
        self.background = 0xFF000000
        self.render_test = False
        self.brightness = 40
        self.extra_width = 0
        self.polygons = []


def read_scene(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"VRNSOFT1":
        raise ValueError("%s is not a scene file" % path)
    scene = Scene()
    at = 8
    while at + 8 <= len(data):
        tag = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        body = data[at + 8:at + 8 + size]
        at += 8 + size

        def words(code):
            a = array(code)
            a.frombytes(body[:len(body) // a.itemsize * a.itemsize])
            if sys.byteorder != "little":
                a.byteswap()
            return a

        if tag == b"PAL ":
            scene.palette = words("H")
        elif tag == b"XLAT":
            scene.color_xlat = words("H")
        elif tag == b"LUMA":
            scene.luma = bytes(body)
        elif tag == b"SHT0":
            scene.sheets[0] = words("I")
        elif tag == b"SHT1":
            scene.sheets[1] = words("I")
        elif tag == b"BELO":
            scene.below = words("I")
        elif tag == b"ABOV":
            scene.above = words("I")
        elif tag == b"PARM":
            bg, test, bright, extra = struct.unpack_from("<IIII", body)
            scene.background, scene.render_test = bg, bool(test)
            scene.brightness, scene.extra_width = bright, extra
        elif tag == b"POLY":
            for k in range(len(body) // POLY_SIZE):
                scene.polygons.append(
                    Polygon(struct.unpack_from(POLY_FORMAT, body, k * POLY_SIZE)))
    return scene


def write_scene(path, scene):
    def section(tag, payload):
        return tag + struct.pack("<I", len(payload)) + payload

    def packed(code, values):
        a = array(code, values)
        if sys.byteorder != "little":
            a.byteswap()
        return a.tobytes()

    parts = [b"VRNSOFT1",
             section(b"PAL ", packed("H", scene.palette)),
             section(b"XLAT", packed("H", scene.color_xlat)),
             section(b"LUMA", bytes(scene.luma)),
             section(b"SHT0", packed("I", scene.sheets[0])),
             section(b"SHT1", packed("I", scene.sheets[1])),
             section(b"BELO", packed("I", scene.below)),
             section(b"ABOV", packed("I", scene.above)),
             section(b"PARM", struct.pack("<IIII", scene.background & M32,
                                          1 if scene.render_test else 0,
                                          scene.brightness & M32, scene.extra_width & M32))]
    polys = []
    for p in scene.polygons:
        coords = []
        for k in range(8):
            coords.extend(p.vertices[k] if k < len(p.vertices) else (0.0,) * 6)
        polys.append(struct.pack(POLY_FORMAT, *coords, p.count, p.flags, p.tone, p.texture,
                                 p.color, p.light, p.lod, p.clip_x0, p.clip_y0, p.clip_x1,
                                 p.clip_y1, p.window, p.flat_color))
    parts.append(section(b"POLY", b"".join(polys)))
    with open(path, "wb") as f:
        f.write(b"".join(parts))


def new_polygon(corners, **fields):
    """A polygon record from (x, y, z, u, v) corners and named fields."""
    p = Polygon([0.0] * 48 + [0] * 13)
    p.vertices = [(f32(c[0]), f32(c[1]), f32(c[2]), f32(c[3]), f32(c[4]), 0.0) for c in corners]
    p.vertices += [(0.0,) * 6] * (8 - len(p.vertices))
    p.count = len(corners)
    for name, value in fields.items():
        setattr(p, name, value)
    return p


class Texture:
    """The texture part of one polygon's parameters."""

    def __init__(self, poly, sheets):
        f, t = poly.flags, poly.texture
        self.mirror_u = bool(f & 0x100)
        self.mirror_v = bool(f & 0x200)
        self.seamless_u = bool(f & 0x40) and not f & 0x100
        self.seamless_v = bool(f & 0x80) and not f & 0x200
        self.width = 32 << (f & 7)
        self.height = 32 << ((f >> 3) & 7)
        bank = (t >> 12) & 1
        self.own = sheets[bank]
        self.other = sheets[bank ^ 1]
        self.origin_x = (t & 0x3F) * 32
        self.origin_y = ((t >> 6) & 0x1F) * 32
        self.micro = bool(f & 0x1000)
        self.micro_scale = (f >> 10) & 3
        self.micro_x = ((t >> 13) & 1) * 128
        self.micro_y = (t >> 14) * 128
        self.max_level = int(math.log2(min(self.width, self.height))) - 1


def fetch_texel(sheet, ox, oy, x, y):
    sx, sy = ox + x, oy + y
    if sx >= 1024:
        sx -= 1024
        sy ^= 1024
    p = (sy >> 1) * 512 + (sx >> 1)
    word = sheet[p >> 1] if (p >> 1) < len(sheet) else 0
    half = (word >> 16) if p & 1 else (word & 0xFFFF)
    byte = (half & 0xFF) if sy & 1 else (half >> 8)
    return (byte & 0xF) if sx & 1 else (byte >> 4)


def sample_texel(tex, level, su, sv, translucent):
    """A packed sample at `level` (None: the microtexture) at su, sv (1/256 texel)."""
    if level is None:
        s = 1 << tex.micro_scale
        su = to_i32(su << s)
        sv = to_i32(sv << s)
        sheet = tex.other
        ox, oy = tex.micro_x, tex.micro_y
        width = height = 128
    else:
        sheet = tex.own if level % 2 == 0 else tex.other
        width = tex.width >> level
        height = tex.height >> level
        su >>= level
        sv >>= level
        ox = (((tex.origin_x - 2048) & M32) >> level) & 0x7FF
        oy = (((tex.origin_y - 1024) & M32) >> level) & 0x3FF
    if len(sheet) == 0:
        return 0
    if tex.mirror_u and su & (width << 8):
        su = ~su
    if tex.mirror_v and sv & (height << 8):
        sv = ~sv
    x0 = ((su - 128) >> 8) & (width - 1)
    x1 = (x0 + 1) & (width - 1)
    fu = (su - 128) & 0xFF
    y0 = ((sv - 128) >> 8) & (height - 1)
    y1 = (y0 + 1) & (height - 1)
    fv = (sv - 128) & 0xFF
    if not tex.seamless_u and x1 == 0:
        if su & 0x80:
            x0, x1, fu = x0 - 1, x0, 256
        else:
            x0, x1, fu = 0, 1, 0
    if not tex.seamless_v and y1 == 0:
        if sv & 0x80:
            y0, y1, fv = y0 - 1, y0, 256
        else:
            y0, y1, fv = 0, 1, 0
    t00 = fetch_texel(sheet, ox, oy, x0, y0) * 16
    t10 = fetch_texel(sheet, ox, oy, x1, y0) * 16
    t01 = fetch_texel(sheet, ox, oy, x0, y1) * 16
    t11 = fetch_texel(sheet, ox, oy, x1, y1) * 16
    if not translucent:
        return lerp(lerp(t00, t10, fu), lerp(t01, t11, fu), fv)
    # Texel 15 is a hole: it takes its neighbour's intensity and no coverage.
    t00, t10, t01, t11 = [t if t == 240 else t | 0x800000 for t in (t00, t10, t01, t11)]
    if t00 == 240:
        t00 = t10 & 0xFF
    if t10 == 240:
        t10 = t00 & 0xFF
    if t01 == 240:
        t01 = t11 & 0xFF
    if t11 == 240:
        t11 = t01 & 0xFF
    top = lerp(t00, t10, fu)
    bottom = lerp(t01, t11, fu)
    top2 = (bottom & 0xFF) if top == 240 else top
    bottom2 = (top & 0xFF) if bottom == 240 else bottom
    return lerp(top2, bottom2, fv)


class Picture:
    """One picture being drawn: the polygon colour buffer and the claims."""

    def __init__(self, scene):
        self.scene = scene
        self.lut = brightness_curve(scene.brightness)
        self.color = [0] * (WIDTH * HEIGHT)
        self.claimed = bytearray(WIDTH * HEIGHT)
        self.count = 0

    def palette_color(self, base, column):
        s = self.scene
        index = 4096 + base
        e = s.palette[index] if index < len(s.palette) else 0
        out = 0xFF000000
        for k, comp in enumerate((e & 0x1F, (e >> 5) & 0x1F, (e >> 10) & 0x1F)):
            at = k * 0x2000 + comp * 256 + column
            byte = (s.color_xlat[at] & 0xFF) if at < len(s.color_xlat) else 0
            out |= self.lut[byte] << (8 * k)
        return out

    def claim(self, row, x, color):
        i = row * WIDTH + x
        self.color[i] = color
        self.claimed[i] = 255
        self.count += 1

    def flat_span(self, poly, row, x0, x1, translucent):
        if translucent:
            return
        if poly.flat_color < 0:
            fc = poly.flat_color & M32
            color = 0xFF000000 | (fc & 0xFF) << 16 | ((fc >> 8) & 0xFF) << 8 | ((fc >> 16) & 0xFF)
        else:
            color = self.palette_color(poly.color >> 6, poly.light // 4)
        step = 1
        if poly.flags & 0x8000:
            step = 2
            if (x0 + row) % 2 == 0:
                x0 += 1
        for x in range(x0, x1, step):
            if not self.claimed[row * WIDTH + x]:
                self.claim(row, x, color)

    def textured_span(self, poly, tex, row, x0, x1, values, steps, translucent):
        w, au, av = values
        dw, du, dv = steps
        step = 1
        if poly.flags & 0x8000:
            step = 2
            if (x0 + row) % 2 == 0:
                x0 += 1
                w, au, av = w + dw, au + du, av + dv
            dw, du, dv = dw * 2, du * 2, dv * 2
        x = x0
        while x < x1:
            if not self.claimed[row * WIDTH + x]:
                self.texel_pixel(poly, tex, row, x, w, au, av, translucent)
            w, au, av = w + dw, au + du, av + dv
            x += step

    def texel_pixel(self, poly, tex, row, x, w, au, av, translucent):
        z = f32(recip(w))
        if z < 0:
            e = 0
        else:
            bits = f32_bits(z)
            e = (((bits >> 23) & 0xFF) - 127) * 256 + LOG_TABLE[(bits >> 16) & 0x7F]
        d = e - poly.lod
        level = min(max(d >> 7, 0), tex.max_level)
        su = trunc_sat(z * au * 256.0)
        sv = trunc_sat(z * av * 256.0)
        sample = sample_texel(tex, level, su, sv, translucent)
        if d > 0 and level < tex.max_level:
            sample = lerp(sample, sample_texel(tex, level + 1, su, sv, translucent),
                          2 * (d & 0x7F))
        elif tex.micro and d < 0:
            weight = min((poly.lod - e) >> tex.micro_scale, 127)
            sample = lerp(sample, sample_texel(tex, None, su, sv, translucent), weight)
        if translucent:
            if sample < 0x400000:
                return
            sample &= 0xFF
        at = sample // 2 + (poly.tone & 0xFF) * 128
        t = self.scene.luma[at] if at < len(self.scene.luma) else 0
        column = min((poly.light * t) >> 8, 63)
        self.claim(row, x, self.palette_color(poly.color >> 6, column))

    # --- scan conversion -------------------------------------------------------

    def draw_polygon(self, poly):
        s = self.scene
        if poly.count < 3 or poly.count > 8:
            return
        corners = poly.vertices[:poly.count]
        for c in corners:
            if not (math.isfinite(c[0]) and math.isfinite(c[1])):
                return
        e = s.extra_width
        cx0 = max(poly.clip_x0 - e, 0)
        cx1 = min(poly.clip_x1 - e, WIDTH - 1)
        cy0 = max(poly.clip_y0, 0)
        cy1 = min(poly.clip_y1, HEIGHT - 1)
        if cx0 > cx1 or cy0 > cy1:
            return
        textured = bool(poly.flags & 0x4000)
        translucent = bool(poly.flags & 0x2000)
        tex = Texture(poly, s.sheets) if textured else None
        pts = []
        tiny = f32(1.1754944e-38)
        for (x, y, z, u, v, _) in corners:
            if textured:
                den = f32(z + tiny)
                q = f32(recip(den))
                u = f32(f32(u * q) / 8.0)
                v = f32(f32(v * q) / 8.0)
                z = q
            pts.append(Corner(x - e, y, z, u, v))
        clip = (cx0, cy0, cx1, cy1)

        def span(row, x0, x1, values, steps):
            if textured:
                self.textured_span(poly, tex, row, x0, x1, values, steps, translucent)
            else:
                self.flat_span(poly, row, x0, x1, translucent)

        if poly.count == 3:
            self.triangle(pts, clip, textured, span)
        else:
            self.convex(pts, clip, textured, span)

    @staticmethod
    def triangle(pts, clip, textured, span):
        cx0, cy0, cx1, cy1 = clip
        t, m, b = sorted(pts, key=lambda c: c.y)

        def slope(p, q):
            return (q.x - p.x) / (q.y - p.y) if q.y != p.y else 0.0

        long_slope, top_slope, bottom_slope = slope(t, b), slope(t, m), slope(m, b)
        planes = None
        if textured:
            # v = a x + b y + c through the top, middle and bottom corners.
            dx1, dy1, dx2, dy2 = m.x - t.x, m.y - t.y, b.x - t.x, b.y - t.y
            area2 = dx1 * dy2 - dx2 * dy1
            planes = []
            for name in ("w", "u", "v"):
                v0, v1, v2 = getattr(t, name), getattr(m, name), getattr(b, name)
                if abs(area2) < 1e-5:
                    planes.append((0.0, 0.0, v0))
                    continue
                dv1, dv2 = v1 - v0, v2 - v0
                pa = (dv1 * dy2 - dv2 * dy1) / area2
                pb = (dv2 * dx1 - dv1 * dx2) / area2
                planes.append((pa, pb, v0 - pa * t.x - pb * t.y))
        for row in range(max(round_px(t.y), cy0), min(cy1 + 1, round_px(b.y))):
            y = row + 0.5
            x_long = t.x + (y - t.y) * long_slope
            if m.y > y:
                x_short = t.x + (y - t.y) * top_slope
            else:
                x_short = m.x + (y - m.y) * bottom_slope
            x0 = max(round_px(min(x_long, x_short)), cx0)
            x1 = min(cx1 + 1, round_px(max(x_long, x_short)))
            if x0 >= x1:
                continue
            values = steps = None
            if textured:
                px = x0 + 0.5
                values = tuple(pa * px + pb * y + pc for (pa, pb, pc) in planes)
                steps = tuple(pa for (pa, _, _) in planes)
            span(row, x0, x1, values, steps)

    @staticmethod
    def convex(pts, clip, textured, span):
        cx0, cy0, cx1, cy1 = clip
        n = len(pts)
        top = min(range(n), key=lambda i: (pts[i].y, i))
        bottom = max(range(n), key=lambda i: (pts[i].y, -i))

        def chain(direction):
            edges = []
            i = top
            while i != bottom:
                j = (i + direction) % n
                a, b = pts[i], pts[j]
                if b.y != a.y:
                    dy = b.y - a.y
                    edges.append((a, b, (b.x - a.x) / dy, (b.w - a.w) / dy,
                                  (b.u - a.u) / dy, (b.v - a.v) / dy))
                i = j
            return edges

        forward, backward = chain(1), chain(-1)
        if not forward or not backward:
            return
        f0, b0 = forward[0], backward[0]
        if f0[0].x != b0[0].x:
            forward_right = f0[0].x > b0[0].x
        else:
            forward_right = f0[2] > b0[2]
        right, left = (forward, backward) if forward_right else (backward, forward)
        li = ri = 0
        for row in range(max(round_px(pts[top].y), cy0), min(cy1 + 1, round_px(pts[bottom].y))):
            y = row + 0.5
            while li + 1 < len(left) and y >= left[li][1].y:
                li += 1
            while ri + 1 < len(right) and y >= right[ri][1].y:
                ri += 1

            def at(edge):
                a, _, sx, sw, su, sv = edge
                dy = y - a.y
                return a.x + dy * sx, (a.w + dy * sw, a.u + dy * su, a.v + dy * sv)

            xl, vl = at(left[li])
            xr, vr = at(right[ri])
            x0 = max(round_px(min(xl, xr)), cx0)
            x1 = min(cx1 + 1, round_px(max(xl, xr)))
            if x0 >= x1:
                continue
            values = steps = None
            if textured:
                width = xr - xl
                steps = tuple((r - l) / width for l, r in zip(vl, vr))
                off = x0 + 0.5 - xl
                values = tuple(l + off * g for l, g in zip(vl, steps))
            span(row, x0, x1, values, steps)

    def draw(self):
        s = self.scene
        if not s.render_test:
            for poly in s.polygons:
                self.draw_polygon(poly)
        out = array("I", [0]) * (WIDTH * HEIGHT)
        for i in range(WIDTH * HEIGHT):
            p = s.background
            if i < len(s.below) and s.below[i] >= 0x01000000:
                p = s.below[i]
            if not s.render_test and self.color[i]:
                p = self.color[i]
            if i < len(s.above) and s.above[i] >= 0x01000000:
                p = s.above[i]
            out[i] = p
        return out, (0 if s.render_test else self.count)


def render(scene):
    """The picture (array of 496 x 384 u32) and the count of pixels polygons claimed."""
    return Picture(scene).draw()


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: raster.py SCENE OUT\n")
        return 2
    pixels, count = render(read_scene(argv[1]))
    if sys.byteorder != "little":
        pixels.byteswap()
    with open(argv[2], "wb") as f:
        f.write(pixels.tobytes())
    print("pixels %d" % count)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
