#!/usr/bin/env python3
"""Reference for the Model 1 display-list processor: a fixed list, the
palette, the colour tables and the polygon ROM in, the RenderPolygons of
both passes out, frame by frame, as the machine leaves them (each pass's
list reversed: nearest first, the last view port first).

It is written from the board's rules for clarity, as the independent
prediction the processor's frames are compared with; with raster.py (and
tiles.py for the layers) it predicts pictures. The processor works in single
precision: every operation here is rounded to the nearest single (f32) in
the order the rules give, so the two agree bit for bit.

Exchange files (with tests/tools/m1_list_run): the magic b"VRNM1LS1", then
sections of a 4-byte tag, a little-endian u32 byte count and the payload:
"LIST" the lists (u16, 0x8000 words each; frame k runs list k modulo
their number), "PAL " palette (u16), "XLAT" colour
translation (u16), "PROM" polygon ROM bytes, "PARM" (frames, first frame
number, extra width, HUD left, HUD right: u32 each). The run writes per
frame a u32 count of scene polygons, a u32 count of overlay polygons and
their records in raster.POLY_FORMAT.

Usage: m1list.py INPUT OUTPUT   writes the frames the reference predicts.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import geo  # noqa: E402
import raster  # noqa: E402

f32 = raster.f32
f32_bits = raster.f32_bits

LIST_WORDS = 0x8000
ATTRIBUTE_WORDS = 0xC0000
POLYGON_RAM_WORDS = 0x40000
MAX_COMMANDS = 0x8000
MAX_VERTICES = 0x400000
MAX_ENTRIES = 0x8000
POLYGON_CAP = 131072
SHIFT_FRAMES = 30
MAX_CLIP = 16
NEAR_Z = f32(0.001)
INF = math.inf


# Single-precision operations, as the geometrizer's reference has them.
add, sub, mul, div = geo.add, geo.sub, geo.mul, geo.div
bits_f32 = geo.from_bits


def sqrt(a):
    return f32(math.sqrt(a)) if a >= 0.0 or a != a else math.nan


# std::max and std::min: the first argument unless the second wins.
def cmax(a, b):
    return b if a < b else a


def cmin(a, b):
    return b if b < a else a


def widen5(c):
    return (c << 3) | (c >> 2)


def next_edge(link, ei, fi, pi, qi):
    """The edge (e, f) the next polygon of a strip builds on, by this
    polygon's link bits: 1 gives (p, f), 3 gives (e, q), any other (q, p)."""
    if link == 1:
        return pi, fi
    if link == 3:
        return ei, qi
    return qi, pi


class Vertex:
    __slots__ = ("x", "y", "z", "sx", "sy")

    def __init__(self, x=0.0, y=0.0, z=0.0, sx=0.0, sy=0.0):
        self.x, self.y, self.z, self.sx, self.sy = x, y, z, sx, sy

    def copy(self):
        return Vertex(self.x, self.y, self.z, self.sx, self.sy)


class Poly:
    __slots__ = ("corners", "depth", "colour", "stippled", "screen", "shift", "view")

    def __init__(self, corners, depth, colour, stippled, screen, view):
        self.corners, self.depth, self.colour = corners, depth, colour
        self.stippled, self.screen, self.shift, self.view = stippled, screen, 0.0, view


class Processor:
    """The processor's state, kept from pass to pass and frame to frame."""

    def __init__(self, rom=b"", cap=POLYGON_CAP):
        self.rom = rom
        self.cap = cap
        self.attributes = [0] * ATTRIBUTE_WORDS
        self.polygon_ram = [0.0] * POLYGON_RAM_WORDS
        self.materials = [(0.0, 0.0, 0.0, 0)] * 256  # ambient, diffuse, specular, exponent
        self.cx = self.cy = 0.0
        self.left = self.top = self.right = self.bottom = 0
        self.fx = self.fy = self.ox = self.oy = 0.0
        self.st = self.sb = self.sl = self.sr = 0.0
        self.matrix = [0.0] * 12
        self.light = [0.0, 0.0, 0.0]
        self.specular = False
        self.vertices, self.polygons, self.views = [], [], []
        self.hud_left = self.hud_right = 0
        self.shift_sides = 0
        self.shift_countdown = 0
        self.view_stale = True
        self.warnings = 0
        self.warned = False

    # --- list access -------------------------------------------------------
    def word(self, i):
        return self.list[i & (LIST_WORDS - 1)]

    def word32(self, i):
        return self.word(i) | (self.word(i + 1) << 16)

    def wfloat(self, i):
        return bits_f32(self.word32(i))

    def data_bits(self, address):
        """(bits, past the ROM's end)."""
        address &= 0xFFFFFFFF
        if address & (1 << 23):
            return f32_bits(self.polygon_ram[address & (POLYGON_RAM_WORDS - 1)]), False
        index = address & 0x7FFFFF
        if index >= len(self.rom) // 4:
            return 0, True
        return struct.unpack_from("<I", self.rom, index * 4)[0], False

    def data_float(self, address):
        bits, past = self.data_bits(address)
        return bits_f32(bits), past

    # --- the pass ----------------------------------------------------------
    def below_cap(self):
        if self.emitted + len(self.polygons) < self.cap:
            return True
        if not self.capped:
            self.capped = True
            if not self.warned:
                self.warned = True
                self.warnings += 1
        return False

    def execute(self, words, palette, xlat, frame, extra, hud_left, hud_right, pass_no):
        """The polygons one pass appends, in the order it appends them."""
        self.list, self.palette, self.xlat = words, palette, xlat
        self.frame, self.extra = frame, extra
        self.hud_left, self.hud_right = hud_left, hud_right
        if pass_no == 0:
            self.shift_countdown = SHIFT_FRAMES if self.shift_sides == 3 else max(self.shift_countdown - 1, 0)
            self.shift_sides = 0
        out = []
        if len(words) < LIST_WORDS:
            return out
        self.matrix = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0]
        self.running_depth = 0.0
        self.emitted = 0
        self.capped = False
        at = 0
        for _ in range(MAX_COMMANDS):
            nxt = self.command(at, pass_no, out)
            if nxt is None:
                break
            at = nxt & (LIST_WORDS - 1)
        self.flush(out)
        return out

    def command(self, at, pass_no, out):
        code = self.word32(at)
        w = lambda k: self.word(at + k)  # noqa: E731
        w32 = lambda k: self.word32(at + k)  # noqa: E731
        wf = lambda k: self.wfloat(at + k)  # noqa: E731
        if code == 0:
            return at + 2
        if code in (1, 65):
            if (code == 1) == (pass_no == 0) and self.below_cap():
                self.draw_object(w32(2), w32(4), w32(6))
            return at + 8
        if code == 2:
            return self.draw_2d(at, pass_no == 0)
        if code == 3:
            self.flush(out)
            s = lambda k: w(k) - 0x10000 if w(k) & 0x8000 else w(k)  # noqa: E731
            self.cx, self.cy = float(s(4)), float(422 - s(6))
            self.left, self.bottom = s(8), 422 - s(10)
            self.right, self.top = s(12), 422 - s(14)
            self.update_slopes()
            return at + 16
        if code == 4:
            address, n = w32(2), (w32(4) + 1) & 0xFFFFFFFF
            if pass_no == 0:
                for i in range(min(n, MAX_ENTRIES)):
                    self.attributes[((address + i - 0x40000) & 0xFFFFFFFF) % ATTRIBUTE_WORDS] = w(6 + 2 * i)
            return at + 6 + 2 * n
        if code == 5:
            address, n = w32(2), w32(4)
            if pass_no == 0:
                for i in range(min(n, MAX_ENTRIES)):
                    self.polygon_ram[(address + i) & (POLYGON_RAM_WORDS - 1)] = wf(6 + 2 * i)
            return at + 6 + 2 * n
        if code == 6:
            first, n = w(2) & 0xFF, w32(4)
            for i in range(min(n, MAX_ENTRIES)):
                v = w32(6 + 2 * i)
                self.materials[(first + i) & 0xFF] = (
                    f32(((v >> 8) & 0xFF) / 255.0), f32((v & 0xFF) / 255.0),
                    f32(((v >> 16) & 0xFF) / 255.0), v >> 24)
            return at + 6 + 2 * n
        if code == 7:
            self.specular = bool(w(2) & 1)
            return at + 4
        if code == 8:
            return at + 4
        if code == 9:
            self.fx, self.fy = mul(4.0, wf(2)), mul(4.0, wf(4))
            self.update_slopes()
            return at + 6
        if code == 10:
            x, y, z = wf(2), wf(4), wf(6)
            length = sqrt(add(add(mul(x, x), mul(y, y)), mul(z, z)))
            if length > 0.0:
                x, y, z = div(x, length), div(y, length), div(z, length)
            self.light = [x, y, z]
            return at + 8
        if code == 11:
            self.matrix = [wf(2 + 2 * i) for i in range(12)]
            return at + 26
        if code == 12:
            self.ox, self.oy = wf(2), wf(4)
            self.update_slopes()
            return at + 6
        return None

    def update_slopes(self):
        self.view_stale = True
        if self.fx == 0.0 or self.fy == 0.0:
            return
        e = float(self.extra)
        self.sl = div(sub(sub(sub(float(self.left), e if self.left <= 0 else 0.0), self.cx), self.ox), self.fx)
        self.sr = div(sub(sub(add(float(self.right), e if self.right >= 495 else 0.0), self.cx), self.ox), self.fx)
        self.st = div(sub(sub(self.cy, float(self.top)), self.oy), self.fy)
        self.sb = div(sub(sub(self.cy, float(self.bottom)), self.oy), self.fy)

    def push_view(self):
        if not self.view_stale and self.views:
            return len(self.views) - 1
        self.views.append((self.fx, self.fy, self.ox, self.oy, self.st, self.sb, self.sl, self.sr))
        self.view_stale = False
        return len(self.views) - 1

    def transform(self, x, y, z):
        m = self.matrix
        return Vertex(add(add(add(mul(x, m[0]), mul(y, m[3])), mul(z, m[6])), m[9]),
                      add(add(add(mul(x, m[1]), mul(y, m[4])), mul(z, m[7])), m[10]),
                      add(add(add(mul(x, m[2]), mul(y, m[5])), mul(z, m[8])), m[11]))

    def draw_object(self, a, d, limit):
        if a == 0xFFFFFFFF or limit >= 0x1000000:
            return
        past = [False]

        def fl(address):
            v, p = self.data_float(address & 0xFFFFFFFF)
            past[0] = past[0] or p
            return v

        def vertex_at(address):
            return self.transform(fl(address), fl(address + 1), fl(address + 2))

        first_vertex, first_polygon = len(self.vertices), len(self.polygons)
        self.vertices.append(vertex_at(d))
        self.vertices.append(vertex_at(d + 3))
        fi, ei = first_vertex, first_vertex + 1
        record = d + 6
        r = 0
        while True:
            if limit != 0 and r >= limit:
                break
            if len(self.vertices) > MAX_VERTICES or not self.below_cap():
                break
            flags, p = self.data_bits(record & 0xFFFFFFFF)
            past[0] = past[0] or p
            if flags & 3 == 0 or past[0]:
                break
            n = [fl(record + 1), fl(record + 2), fl(record + 3)]
            pa = vertex_at(record + 4)
            pb = pa.copy() if flags & 3 == 2 else vertex_at(record + 7)
            if past[0]:
                break
            pi = len(self.vertices)
            self.vertices.append(pa)
            qi = len(self.vertices)
            self.vertices.append(pb)
            if flags & (1 << 12):
                a = (a + 1) & 0xFFFFFFFF
            link = (flags >> 8) & 3
            if link:
                self.object_polygon(flags, n, a, ei, fi, pi, qi)
            ei, fi = next_edge(link, ei, fi, pi, qi)
            r += 1
            record += 10
        self.shift_object(first_vertex, first_polygon)

    def object_polygon(self, flags, n, a, ei, fi, pi, qi):
        e, f, p, q = (self.vertices[i] for i in (ei, fi, pi, qi))
        if not flags & (1 << 14):
            ux, uy, uz = sub(f.x, e.x), sub(f.y, e.y), sub(f.z, e.z)
            vx, vy, vz = sub(p.x, e.x), sub(p.y, e.y), sub(p.z, e.z)
            cx = sub(mul(uy, vz), mul(uz, vy))
            cy = sub(mul(uz, vx), mul(ux, vz))
            cz = sub(mul(ux, vy), mul(uy, vx))
            if add(add(mul(cx, e.x), mul(cy, e.y)), mul(cz, e.z)) > 0.0:
                return
        m = self.matrix
        nx = add(add(mul(n[0], m[0]), mul(n[1], m[3])), mul(n[2], m[6]))
        ny = add(add(mul(n[0], m[1]), mul(n[1], m[4])), mul(n[2], m[7]))
        nz = add(add(mul(n[0], m[2]), mul(n[1], m[5])), mul(n[2], m[8]))
        length = sqrt(add(add(mul(nx, nx), mul(ny, ny)), mul(nz, nz)))
        if length > 0.0:
            nx, ny, nz = div(nx, length), div(ny, length), div(nz, length)
        mode = (flags >> 10) & 3
        if mode == 1:
            self.running_depth = cmin(cmin(e.z, f.z), cmin(p.z, q.z))
        elif mode == 2:
            self.running_depth = cmax(cmax(e.z, f.z), cmax(p.z, q.z))
        depth = 0.0 if mode == 3 else self.running_depth

        ambient, diffuse, specular, exponent = self.materials[((flags >> 17) & 0xF) | (((flags >> 22) & 1) << 7)]
        lx, ly, lz = self.light
        dot = add(add(mul(nx, lx), mul(ny, ly)), mul(nz, lz))
        s = 0.0
        if self.specular and exponent != 0 and specular > 0.0:
            rr = sub(mul(mul(2.0, dot), nz), lz)
            if rr > 0.0:
                if exponent >= 2:
                    rr = mul(rr, rr)
                if exponent >= 4:
                    rr = mul(rr, rr)
                if exponent >= 7:
                    rr = mul(rr, rr)
                s = cmin(1.0, mul(rr, specular))
        intensity = add(add(mul(cmax(dot, 0.0), diffuse), ambient), s)
        intensity = cmin(intensity, 1.0)
        shade = (int(mul(intensity, 255.0)) >> 2) if intensity >= 0.0 else 0
        self.polygons.append(Poly((ei, fi, pi, qi), depth, self.color(a, shade, True),
                                  1 if flags & (1 << 13) else 0, 0, self.push_view()))

    def shift_object(self, first_vertex, first_polygon):
        if self.extra == 0 or self.hud_right == 0 or len(self.polygons) == first_polygon:
            return
        fx, _, ox = self.views[-1][:3]
        if ox == 0.0:
            return
        lo, hi = f32(1e9), f32(-1e9)
        for v in self.vertices[first_vertex:]:
            if not v.z > NEAR_Z:
                continue
            sx = add(add(mul(div(v.x, v.z), fx), ox), self.cx)
            lo, hi = cmin(lo, sx), cmax(hi, sx)
        shift = 0.0
        if float(self.hud_left) > hi:
            shift = -float(self.extra)
            self.shift_sides |= 1
        elif lo >= float(self.hud_right):
            shift = float(self.extra)
            self.shift_sides |= 2
        if shift == 0.0:
            return
        applied = shift if self.shift_countdown != 0 else 0.0
        for poly in self.polygons[first_polygon:]:
            poly.shift = applied

    def draw_2d(self, c, draw):
        wf = self.wfloat

        def vertex(x_at):
            x, y, z = wf(x_at), wf(x_at + 2), wf(x_at + 4)
            return Vertex(x, y, z, add(x, self.cx), sub(self.cy, y))

        a = self.word32(c + 2)
        fi = ei = 0
        if draw:
            fi = len(self.vertices)
            self.vertices.append(vertex(c + 6))
            ei = len(self.vertices)
            self.vertices.append(vertex(c + 14))
        r = c + 18
        for _ in range(MAX_ENTRIES):
            flags = self.word(r + 2)
            if flags & 3 == 0:
                return r + 4
            triangle = flags & 3 == 2
            length = 12 if triangle else 20
            if draw:
                if flags & (1 << 12):
                    a = (a + 1) & 0xFFFFFFFF
                shade = min(63, (self.word(r + 5) >> 8) // 2)
                pi = len(self.vertices)
                self.vertices.append(vertex(r + 8))
                depth = self.vertices[pi].z if triangle else wf(r + 14)
                qi = pi
                if not triangle:
                    qi = len(self.vertices)
                    self.vertices.append(vertex(r + 16))
                link = (flags >> 8) & 3
                if link and self.below_cap():
                    colour = self.color(a, shade, False)
                    dropped = False
                    if flags & (1 << 13):
                        if self.attributes[((a - 0x40000) & 0xFFFFFFFF) % ATTRIBUTE_WORDS] & 0x3FF == 0:
                            e = self.palette[0] if self.palette else 0

                            def channel(shift):
                                v = widen5((e >> shift) & 0x1F)
                                return v if e & 0x8000 else v // 2
                            colour = (channel(0) << 16) | (channel(5) << 8) | channel(10)
                        k = [self.vertices[i] for i in (ei, fi, pi, qi)]
                        dropped = all(v.sx == k[0].sx and v.sy == k[0].sy for v in k[1:])
                    if not dropped:
                        self.polygons.append(Poly((ei, fi, pi, qi), depth, colour,
                                                  1 if flags & (1 << 13) else 0, 1, 0))
                ei, fi = next_edge(link, ei, fi, pi, qi)
            r += length
        return r + 4

    def color(self, address, shade, lit):
        t = self.attributes[((address - 0x40000) & 0xFFFFFFFF) % ATTRIBUTE_WORDS]
        entry = 0x1000 + (t & 0x3FF)
        e = self.palette[entry] if entry < len(self.palette) else 0
        r, g, b = e & 0x1F, (e >> 5) & 0x1F, (e >> 10) & 0x1F
        if lit:
            if t & 0xC00 == 0x400 and self.frame & 1:
                r, g, b = g, b, r
            if t & 0x400:
                shade = 63

        def xl(i):
            return (self.xlat[i] >> 3) & 0x1F if i < len(self.xlat) else 0
        r2, g2, b2 = xl((r << 8) | shade), xl(((g | 0x20) << 8) | shade), xl(((b | 0x40) << 8) | shade)
        return (widen5(r2) << 16) | (widen5(g2) << 8) | widen5(b2)

    # --- flush, clip, project, emit -----------------------------------------
    def flush(self, out):
        def key(i):
            d = self.polygons[i].depth
            return -(-INF if d != d else d)
        for i in sorted(range(len(self.polygons)), key=key):
            self.clip_project(self.polygons[i], out)
        self.polygons, self.vertices, self.views = [], [], []

    def clip_project(self, poly, out):
        corners = [self.vertices[i].copy() for i in poly.corners]
        if poly.screen:
            self.emit(corners, poly.colour, poly.stippled, out)
            return
        fx, fy, ox, oy, st, sb, sl, sr = self.views[poly.view]
        planes = (lambda v: sub(v.z, NEAR_Z),
                  lambda v: sub(mul(v.z, st), v.y),
                  lambda v: sub(v.y, mul(v.z, sb)),
                  lambda v: sub(v.x, mul(v.z, sl)),
                  lambda v: sub(mul(v.z, sr), v.x))
        for value in planes:
            if len(corners) < 2:
                return
            kept = []
            n = len(corners)
            for i in range(n):
                if len(kept) >= MAX_CLIP - 1:
                    break
                a, b = corners[i], corners[(i + 1) % n]
                va, vb = value(a), value(b)
                if va >= 0.0:
                    kept.append(a)
                if (va >= 0.0) != (vb >= 0.0):
                    t = div(va, sub(va, vb))
                    kept.append(Vertex(add(a.x, mul(t, sub(b.x, a.x))), add(a.y, mul(t, sub(b.y, a.y))),
                                       add(a.z, mul(t, sub(b.z, a.z)))))
            corners = kept
        if len(corners) < 2:
            return
        for v in corners:
            v.sx = add(add(add(mul(div(v.x, v.z), fx), ox), self.cx), poly.shift)
            v.sy = sub(self.cy, add(mul(div(v.y, v.z), fy), oy))
        self.emit(corners, poly.colour, poly.stippled, out)

    def emit(self, corners, colour, stippled, out):
        if not corners:
            return

        def near(a, b, within):
            return abs(sub(a[0], b[0])) < within and abs(sub(a[1], b[1])) < within

        distinct = []
        for v in corners:
            p = (v.sx, v.sy)
            if not any(near(p, q, 0.5) for q in distinct):
                distinct.append(p)
            if len(distinct) == 3:
                break
        outline = []
        if len(distinct) == 1:
            x, y = distinct[0]
            outline = [(sub(x, 0.5), sub(y, 0.5)), (add(x, 0.5), sub(y, 0.5)),
                       (add(x, 0.5), add(y, 0.5)), (sub(x, 0.5), add(y, 0.5))]
        elif len(distinct) == 2:
            (x0, y0), (x1, y1) = distinct
            dx, dy = sub(x1, x0), sub(y1, y0)
            length = sqrt(add(mul(dx, dx), mul(dy, dy)))
            if not length > 0.0:
                return
            t = mul(div(dy, length), 0.5)
            u = mul(div(dx, length), 0.5)
            outline = [(sub(sub(x0, t), u), sub(add(y0, u), t)), (sub(add(x0, t), u), sub(sub(y0, t), u)),
                       (add(add(x1, t), u), sub(add(y1, t), u)), (sub(add(x1, u), t), add(add(y1, t), u))]
        else:
            kept = []
            previous = (corners[-1].sx, corners[-1].sy)
            for v in corners:
                p = (v.sx, v.sy)
                if kept:
                    previous = kept[-1]
                if near(p, previous, NEAR_Z):
                    continue
                if len(kept) == MAX_CLIP:
                    break
                kept.append(p)
            if len(kept) < 3:
                if len(corners) < 3:
                    return
                outline = [(v.sx, v.sy) for v in corners[:MAX_CLIP]]
            else:
                k = len(kept)
                cx = cy = 0.0
                for x, y in kept:
                    cx, cy = add(cx, x), add(cy, y)
                cx, cy = div(cx, float(k)), div(cy, float(k))

                def normal(a, b):
                    dx, dy = sub(b[0], a[0]), sub(b[1], a[1])
                    length = sqrt(add(mul(dx, dx), mul(dy, dy)))
                    n = (div(dy, length), div(-dx, length)) if length > 0.0 else (0.0, 0.0)
                    mx = sub(mul(add(a[0], b[0]), 0.5), cx)
                    my = sub(mul(add(a[1], b[1]), 0.5), cy)
                    if add(mul(mx, n[0]), mul(my, n[1])) < 0.0:
                        n = (-n[0], -n[1])
                    return n
                for i in range(k):
                    prev, here, nxt = kept[(i + k - 1) % k], kept[i], kept[(i + 1) % k]
                    n1, n2 = normal(prev, here), normal(here, nxt)
                    f = add(add(1.0, mul(n1[0], n2[0])), mul(n1[1], n2[1]))
                    offset = (0.0, 0.0)
                    if f > f32(0.001):
                        offset = (div(mul(add(n1[0], n2[0]), 0.5), f), div(mul(add(n1[1], n2[1]), 0.5), f))
                        length = sqrt(add(mul(offset[0], offset[0]), mul(offset[1], offset[1])))
                        if length > 1.0:
                            offset = (div(offset[0], length), div(offset[1], length))
                    outline.append((add(here[0], offset[0]), add(here[1], offset[1])))
        if any(not (math.isfinite(x) and math.isfinite(y)) for x, y in outline):
            return
        e = float(self.extra)
        n = len(outline)
        nxt = 0
        while nxt < n:
            if self.emitted >= self.cap:
                self.below_cap()
                return
            pts = []
            if nxt == 0:
                while len(pts) < 8 and nxt < n:
                    pts.append(outline[nxt])
                    nxt += 1
            else:
                pts = [outline[0], outline[nxt - 1]]
                while len(pts) < 8 and nxt < n:
                    pts.append(outline[nxt])
                    nxt += 1
            self.emitted += 1
            x0, y0, x1, y1 = self.clip_rect()
            out.append(raster.new_polygon(
                [(add(e, x), y, 1.0, 0.0, 0.0) for x, y in pts],
                flags=0x8000 if stippled else 0, flat_color=to_i32(colour | 0x80000000),
                clip_x0=x0, clip_y0=y0, clip_x1=x1, clip_y1=y1))

    def clip_rect(self):
        e = self.extra
        width = 496 + 2 * e
        x0 = self.left + (e if self.left >= 1 else 0)
        x1 = self.right + 1 + e + (e if self.right >= 495 else 0)
        y0, y1 = self.top, self.bottom + 1
        x0, x1 = min(max(x0, 0), width), min(max(x1, 0), width)
        y0, y1 = min(max(y0, 0), 384), min(max(y1, 0), 384)
        return x0, y0, max(x1, x0), max(y1, y0)


def to_i32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def run(lists, palette, xlat, rom=b"", frames=1, first_frame=0, extra=0, hud_left=0, hud_right=0,
        processor=None):
    """[(scene polygons, overlay polygons)] per frame, as the machine keeps
    them; `lists` is one list of 0x8000 words or several, frame k running
    list k modulo their number."""
    if lists and isinstance(lists[0], int):
        lists = [lists]
    proc = processor or Processor(rom)
    out = []
    for k in range(frames):
        frame = first_frame + k
        words = lists[k % len(lists)]
        scene = proc.execute(words, palette, xlat, frame, extra, hud_left, hud_right, 0)
        overlay = proc.execute(words, palette, xlat, frame, extra, hud_left, hud_right, 1)
        out.append((scene[::-1], overlay[::-1]))
    return out


# --- building lists ------------------------------------------------------------
class List:
    """A display list, command by command; `words()` pads it to 0x8000."""

    def __init__(self):
        self.w = []

    def u32(self, v):
        v &= 0xFFFFFFFF
        self.w += [v & 0xFFFF, v >> 16]

    def float(self, v):
        self.u32(f32_bits(v))

    def cmd(self, code):
        self.u32(code)

    def viewport(self, cx, cy, left, bottom, right, top):
        """Centre and rectangle as the list gives them: rows count upwards."""
        self.cmd(3)
        for v in (0, cx, cy, left, bottom, right, top):
            self.w += [v & 0xFFFF, 0]

    def focal(self, fx, fy):
        self.cmd(9)
        self.float(fx)
        self.float(fy)

    def offsets(self, ox, oy):
        self.cmd(12)
        self.float(ox)
        self.float(oy)

    def light(self, x, y, z):
        self.cmd(10)
        for v in (x, y, z):
            self.float(v)

    def matrix(self, m):
        self.cmd(11)
        for v in m:
            self.float(v)

    def specular(self, on):
        self.cmd(7)
        self.w += [1 if on else 0, 0]

    def attributes(self, address, values):
        self.cmd(4)
        self.u32(address)
        self.u32(len(values) - 1)
        for v in values:
            self.w += [v & 0xFFFF, 0]

    def polygon_ram(self, address, values):
        """Floats, or ints taken as raw bits."""
        self.cmd(5)
        self.u32(address)
        self.u32(len(values))
        for v in values:
            self.u32(v) if isinstance(v, int) else self.float(v)

    def materials(self, first, values):
        self.cmd(6)
        self.w += [first & 0xFF, 0]
        self.u32(len(values))
        for v in values:
            self.u32(v)

    def object(self, attribute, data, limit=0, overlay=False):
        self.cmd(65 if overlay else 1)
        self.u32(attribute)
        self.u32(data)
        self.u32(limit)

    def object_2d(self, attribute, first, second, records):
        """first, second: (x, y, z); records: (flags, shade, p, depth, q),
        q and depth ignored for triangles. A record's first two words hold
        the z of the vertex before it, so the words are laid out by offset."""
        start = len(self.w)
        words = {}

        def put(k, bits):
            words[k], words[k + 1] = bits & 0xFFFF, bits >> 16
        put(0, 2)
        put(2, attribute)
        for base, v in ((6, first), (14, second)):
            for k, c in enumerate(v):
                put(base + 2 * k, f32_bits(c))
        r = 18
        for flags, shade, p, depth, q in records:
            words[r + 2] = flags & 0xFFFF
            words[r + 5] = (shade * 2) << 8
            for k, c in enumerate(p):
                put(r + 8 + 2 * k, f32_bits(c))
            if flags & 3 == 2:
                r += 12
            else:
                put(r + 14, f32_bits(depth))
                for k, c in enumerate(q):
                    put(r + 16 + 2 * k, f32_bits(c))
                r += 20
        words.setdefault(r + 2, 0)  # a record of type 0 ends the object
        words.setdefault(r + 3, 0)
        self.w += [words.get(k, 0) for k in range(max(words) + 1)]

    def end(self):
        self.u32(0xFFFF)

    def words(self):
        """The list ended by an end command and padded with zeros."""
        out = (self.w + [0xFFFF, 0] + [0] * LIST_WORDS)[:LIST_WORDS]
        return out


def object_data(first, second, records):
    """Polygon data of a 3D object: two start vertices, then (flags, normal,
    a, b) records and the end word, as 32-bit values (floats as bits)."""
    out = [f32_bits(c) for c in first + second]
    for flags, normal, a, b in records:
        out.append(flags)
        out += [f32_bits(c) for c in normal + a + b]
    out.append(0)
    return out


# --- exchange files --------------------------------------------------------------
def write_input(path, lists, palette, xlat, rom=b"", frames=1, first_frame=0, extra=0,
                hud_left=0, hud_right=0):
    if lists and isinstance(lists[0], int):
        lists = [lists]
    words = [w for one in lists for w in one]

    def section(tag, payload):
        return tag + struct.pack("<I", len(payload)) + payload
    parts = [b"VRNM1LS1",
             section(b"LIST", struct.pack("<%dH" % len(words), *words)),
             section(b"PAL ", struct.pack("<%dH" % len(palette), *palette)),
             section(b"XLAT", struct.pack("<%dH" % len(xlat), *xlat)),
             section(b"PROM", bytes(rom)),
             section(b"PARM", struct.pack("<5I", frames, first_frame, extra, hud_left, hud_right))]
    with open(path, "wb") as f:
        f.write(b"".join(parts))


def read_input(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"VRNM1LS1":
        raise ValueError("%s is not a display-list file" % path)
    at, got = 8, {}
    while at + 8 <= len(data):
        tag = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        got[tag] = data[at + 8:at + 8 + size]
        at += 8 + size
    words = list(struct.unpack("<%dH" % (len(got[b"LIST"]) // 2), got[b"LIST"]))
    pal = list(struct.unpack("<%dH" % (len(got[b"PAL "]) // 2), got[b"PAL "]))
    xl = list(struct.unpack("<%dH" % (len(got[b"XLAT"]) // 2), got[b"XLAT"]))
    frames, first, extra, hl, hr = struct.unpack("<5I", got[b"PARM"])
    lists = [words[i:i + LIST_WORDS] for i in range(0, len(words), LIST_WORDS)]
    return dict(lists=lists, palette=pal, xlat=xl, rom=got.get(b"PROM", b""), frames=frames,
                first_frame=first, extra=extra, hud_left=hl, hud_right=hr)


def pack_polygons(polys):
    out = []
    for p in polys:
        coords = []
        for k in range(8):
            coords.extend(p.vertices[k])
        out.append(struct.pack(raster.POLY_FORMAT, *coords, p.count, p.flags, p.tone, p.texture,
                               p.color, p.light, p.lod, p.clip_x0, p.clip_y0, p.clip_x1, p.clip_y1,
                               p.window, p.flat_color))
    return b"".join(out)


def pack_frames(frames):
    out = []
    for scene, overlay in frames:
        out.append(struct.pack("<II", len(scene), len(overlay)))
        out.append(pack_polygons(scene) + pack_polygons(overlay))
    return b"".join(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    args = read_input(argv[1])
    with open(argv[2], "wb") as f:
        f.write(pack_frames(run(**args)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
