#!/usr/bin/env python3
"""Reference scene walk, model decoder and plan emitter of the Model 3
frame builder.

From a frame file (or a folder of them, taken in order as consecutive
frames) it predicts, from the rules of the Real3D scene memory alone, what
one build makes: the viewports the walk reads, their model instances and
meshes, both vertex pools, and the plan (sizes, rectangles, layer
placement, scroll fog, groups, draws, uniform, model and viewport records),
as the text listing render_probe --model3 F --dump-walk T writes. The
drawing paths' references read these listings.

Floats are 32-bit: every operation is done in double and rounded to a
32-bit float at once, which for +, -, x, / and square roots gives what a
32-bit float unit gives.

    m3walk.py F --out T          write the predicted listing(s)
    m3walk.py F --compare T      compare with render_probe's
    [--columns C] [--fill M] [--scale S]
                                 output options; by default those of
                                 case.json beside the frames

F is a frame file (built alone, as the first frame after start; T a file)
or a folder of frame files (each built after the ones before it; T a
folder of <frame name>.txt). The VROM is the frame folder's vrom.m3v. The
tile layers come from m3tiles.py. Exit status 0 when everything agrees, 1
when something differs, 2 on bad input.

Standard library only.
"""

import array
import math
import os
import struct
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "testsets"))
import m3frame  # noqa: E402
import m3tiles  # noqa: E402

FLT_MAX = 3.4028234663852886e38
FRAME_BASE = 1500000
MAX_CACHED = 1500000
MAX_FRAME = 300000
MAX_DEPTH = 128
MAX_VISITS = 1000000
MAX_INSTANCES = 262144


def F(x):
    """x rounded to a 32-bit float."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def fdiv(a, b):
    """a / b as a float unit does it: a zero divisor gives an infinity or NaN."""
    if b == 0:
        if a == 0 or a != a:
            return math.nan
        return math.copysign(math.inf, a) * math.copysign(1.0, b)
    return F(a / b)


def fl(word):
    return struct.unpack("<f", struct.pack("<I", word & 0xFFFFFFFF))[0]


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


def s8(v):
    v &= 0xFF
    return v - 0x100 if v & 0x80 else v


def s32(v):
    v &= 0xFFFFFFFF
    return v - 0x100000000 if v & 0x80000000 else v


def clampf(v, lo, hi):
    # As a compare-and-select: a NaN passes through.
    if v < lo:
        return lo
    if hi < v:
        return hi
    return v


def trunc_int(x):
    return int(math.trunc(x))


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


def f16(h):
    """The culling nodes' 16-bit float: 6-bit signed exponent on top, 10-bit
    mantissa with an implicit 1, no sign."""
    e = (h >> 10) & 0x3F
    if e & 0x20:
        e -= 64
    return F((1.0 + (h & 0x3FF) / 1024.0) * 2.0 ** e)


def matmul(a, b):
    """Column-major 4 x 4: a x b, each element summed over k = 0..3 in order."""
    out = [0.0] * 16
    for c in range(4):
        for r in range(4):
            s = 0.0
            for k in range(4):
                s = F(s + F(a[k * 4 + r] * b[c * 4 + k]))
            out[c * 4 + r] = s
    return out


def frustum(m, left, right, bottom, top, near):
    p = [0.0] * 16
    p[0] = fdiv(2.0, F(right - left))
    p[8] = fdiv(F(right + left), F(right - left))
    p[5] = fdiv(2.0, F(top - bottom))
    p[9] = fdiv(F(top + bottom), F(top - bottom))
    p[14] = F(near)
    p[11] = -1.0
    return matmul(m, p)


def decode_texel_alpha(fmt, t):
    """Alpha of texel t in format fmt, as the mirror's decoder gives it."""
    if fmt == 0:
        return 0.0 if t & 0x8000 else 1.0
    if fmt in (1, 2, 3, 4):
        nib = {1: 1, 2: 0, 3: 3, 4: 2}[fmt]
        return ((t >> (4 * nib)) & 15) / 15.0
    if fmt in (5, 6):
        return 0.0 if ((t >> (0 if fmt == 5 else 8)) & 0xFF) == 255 else 1.0
    if fmt == 7:
        return (t & 15) / 15.0
    if 8 <= fmt <= 11:
        return 0.0 if ((t >> (4 * (fmt - 8))) & 15) == 15 else 1.0
    return 0.0


# The texel formats as the Real3D shaders unpack them: shift, mask, scale,
# divide, alpha invert.
B31, B15 = F(1.0 / 31.0), F(1.0 / 15.0)
FORMATS = [((10, 5, 0, 15), (31, 31, 31, 1), (B31, B31, B31, 1.0), 0, 1)] + \
    [(sh, (15,) * 4, (B15,) * 4, 0, 0) for sh in ((0, 0, 0, 4), (4, 4, 4, 0), (8, 8, 8, 12), (12, 12, 12, 8))] + \
    [((0, 0, 0, 0), (255,) * 4, (255.0,) * 4, 1, 1), ((8, 8, 8, 8), (255,) * 4, (255.0,) * 4, 1, 1),
     ((12, 8, 4, 0), (15,) * 4, (B15,) * 4, 0, 0)] + \
    [((s,) * 4, (15,) * 4, (15.0,) * 4, 1, 1) for s in (0, 4, 8, 12)]


class Mesh:
    FIELDS = ("format", "x", "y", "width", "height", "page", "inverted", "wrap_u", "wrap_v", "micro", "micro_id",
              "micro_min_lod", "textured", "translucent", "texture_alpha", "alpha_test", "fill_mask",
              "second_layer", "layer2", "translator_map", "no_los_return", "fixed_shading", "smooth_shading", "lit",
              "specular", "shininess", "specular_value", "fog_intensity")

    def __init__(self, h):
        w0, w1, w2, w3, w4, w5, w6 = h
        for name in self.FIELDS:
            setattr(self, name, 0)
        self.micro_min_lod = 0.0
        self.textured = (w6 >> 10) & 1
        if self.textured:
            fmt = (w6 >> 7) & 7
            if 1 <= fmt <= 4 and w6 & 0x80000000:
                fmt += 7
            self.format = fmt
            self.x = ((w4 & 0x1F) * 2 + ((w5 >> 7) & 1)) * 32
            self.y = (w5 & 0x1F) * 32
            wc, hc = (w3 >> 3) & 7, w3 & 7
            self.width = 32 << wc if wc < 6 else 32
            self.height = 32 << hc if hc < 6 else 32
            self.page = (w4 >> 6) & 1
            self.inverted = int((w6 & 0x7F000000) == 0x02000000)
            big = bool(w6 & 0x80000000)
            self.wrap_u = (1 if big or not (w3 & 0x80) else 0) | ((w2 >> 1) & 1) << 1
            self.wrap_v = (1 if big or not (w3 & 0x40) else 0) | (w2 & 1) << 1
            self.micro = (w2 >> 4) & 1
            if self.micro:
                self.micro_id = (w2 >> 5) & 7
                self.micro_min_lod = float((w2 >> 2) & 3)
        self.translucent = int(not (w6 & 0x800000))
        self.texture_alpha = int((w6 & 7) != 0)
        self.alpha_test = int(bool(w6 & 0x80000000) and self.format != 7)
        self.fill_mask = (w6 >> 3) & 1
        self.second_layer = (w6 >> 4) & 1
        self.layer2 = (w6 >> 17) & 1
        self.translator_map = (w4 >> 7) & 1
        self.no_los_return = w1 & 1
        self.fixed_shading = int(bool(w1 & 0x20) and not (w1 & 8))
        self.smooth_shading = (w1 >> 3) & 1
        self.lit = int(not (w6 & 0x10000))
        self.specular = (w0 >> 7) & 1
        self.shininess = float((w6 >> 5) & 3)
        self.specular_value = F((w0 >> 26) / 63.0)
        self.fog_intensity = F(((w6 >> 11) & 0x1F) * 0.0625)
        self.first = 0
        self.count = 0


def state_key(h):
    """The header bits that make a polygon's state, as one tuple."""
    w0, w1, w2, w3, w4, w5, w6 = h
    return ((w0 >> 7) & 1, (w0 >> 26) & 0x3F, w1 & 1, (w1 >> 3) & 7, w2 & 0xFF, w3 & 0xFF, w4 & 0x1F,
            (w4 >> 6) & 3, w5 & 0x1F, (w5 >> 7) & 1, w6 & 0x3FFFF, (w6 >> 23) & 1, (w6 >> 31) & 1)


def vertices_of(w0):
    """(vertex count, reused, new): reuse bits beyond the count take nothing."""
    count = 4 if w0 & 0x40 else 3
    reused = min(bin(w0 & 15).count("1"), count)
    return count, reused, count - reused


class Slot:
    def __init__(self):
        self.pos = (0.0, 0.0, 0.0, 0.0)
        self.normal = (0.0, 0.0, 0.0)
        self.uv = (0.0, 0.0)
        self.shade = 0.0
        self.raw = (0, 0)

    def copy(self):
        s = Slot()
        s.pos, s.normal, s.uv, s.shade, s.raw = self.pos, self.normal, self.uv, self.shade, self.raw
        return s


class Viewport:
    pass


class Instance:
    def __init__(self):
        self.meshes = []
        self.per_frame = 1
        self.tex = (0, 0, 0)
        self.matrix = [0.0] * 16
        self.scale = 1.0
        self.alpha = 1.0


class Stop(Exception):
    """The walk reached one of its bounds."""


class Builder:
    def __init__(self, columns=0, fill=0, scale=1):
        self.columns = columns
        self.widescreen = fill != 0
        self.scale = max(1, min(8, scale))
        self.out_w = (496 + 2 * columns) * self.scale
        self.out_h = 384 * self.scale
        self.x_offset = columns * self.scale
        self.tiles = m3tiles.Composer(columns, fill == 1, fill == 3)
        self.cached = []
        self.cache = {}
        self.generation = 1
        self.vrom_id = None
        self.slots = [Slot() for _ in range(4)]
        self.colour_base = 1024
        self.sides = 0
        self.last_frame = 0
        self.has_texels = [False, False]
        self.serial = 0

    # -- the texture halves' has-texels flags --------------------------------

    def textures(self, f):
        ram = f["texture_ram"]
        if len(ram) < 2048 * 2048:
            return
        previous, self.last_frame = self.last_frame, f["serial"]
        if (previous != 0 and f["serial"] != previous + 1) or f["texture_reload"]:
            half = 1024 * 2048
            self.has_texels = [any(ram[:half]), any(ram[half:])]
            return
        for (x, y, w, h, _) in f["texture_updates"]:
            if x >= 2048 or y >= 2048:
                continue
            w, h = min(w, 2048 - x), min(h, 2048 - y)
            for row in range(y, y + h):
                half = row // 1024
                if not self.has_texels[half] and any(ram[row * 2048 + x:row * 2048 + x + w]):
                    self.has_texels[half] = True

    # -- culling RAM ----------------------------------------------------------

    def resolve(self, address, words):
        """(span, index) of a culling-RAM address with `words` words there, or None."""
        a = address & 0xFFFFFF
        if a & 0x800000 and a < 0x840000:
            span, index = self.low, a & 0x3FFFF
        elif a & 0xF00000:
            return None
        else:
            span, index = self.high, a
        if index + words > len(span):
            return None
        return span, index

    def words_at(self, address, words):
        r = self.resolve(address, words)
        return None if r is None else r[0][r[1]:r[1] + words]

    def visit(self):
        self.visits += 1
        if self.visits > MAX_VISITS:
            raise Stop()

    # -- the walk --------------------------------------------------------------

    def walk_scene(self, f, vrom):
        self.step = {0: 0x10, 1: 0x15, 2: 0x20, 3: 0x21}.get(f["step"], 0x10)
        self.off = 2 if self.step == 0x10 else 0
        self.vscale = F(1.0 / 128.0) if self.step == 0x10 else F(1.0 / 2048.0)
        self.npscale = F(1.0 / 4096.0) if self.step == 0x10 else F(1.0 / 16384.0)
        self.high, self.low, self.poly = f["culling_ram_high"], f["culling_ram_low"], f["polygon_ram"]
        self.vrom = vrom
        self.sun_clamp = f["status_bit"]
        if id(vrom) != self.vrom_id:
            self.flush()
            self.vrom_id = id(vrom)
        self.frame_pool = []
        self.viewports = []
        self.node = dict(tex_x=0, tex_y=0, page=0, scale=1.0, alpha=1.0, no_cull=False)
        self.node_depth = 0
        self.matrix_depth = 0
        self.no3d = f["no_3d"]
        self.visits = 0
        self.instances = 0
        self.cached_full = False
        if self.no3d or not len(self.high) or not len(self.low) or not len(self.poly):
            return
        try:
            self.walk_viewports(0x800000, 0)
        except Stop:
            pass
        if len(self.cached) >= MAX_CACHED or self.cached_full:
            self.flush()
            for vp in self.viewports:
                vp.instances = [i for i in vp.instances if i.per_frame]

    def flush(self):
        self.cached = []
        self.cache = {}
        self.generation += 1

    def walk_viewports(self, address, count):
        xs = ys = float(self.scale)
        while True:
            if (address & 0xFFFFFF) == 0 or count > 4096:
                return
            w = self.words_at(address, 38)
            if w is None:
                return
            vp = Viewport()
            self.viewports.append(vp)
            vp.x = F((w[26] & 0xFFFF) / 16.0)
            vp.y = F((w[26] >> 16) / 16.0)
            vp.width = F((w[20] & 0xFFFF) / 4.0)
            vp.height = F((w[20] >> 16) / 4.0)
            vp.left = fdiv(-fl(w[11]), fl(w[8]))
            vp.right = fdiv(F(1.0 - fl(w[11])), fl(w[8]))
            vp.top = fdiv(fl(w[10]), fl(w[9]))
            vp.bottom = fdiv(F(fl(w[10]) - 1.0), fl(w[9]))
            vp.cota = fl(w[3])
            vp.lighting = [fl(w[5]), -fl(w[6]), -fl(w[4]), 0.0,
                           clampf(fl(w[7]), 0.0, 1.0), F(((w[36] >> 8) & 0xFF) / 255.0), 0.0, 0.0]
            vp.sun_clamp = self.sun_clamp
            vp.intensity_clamp = 1 if self.step == 0x10 else 0
            vp.spot_ellipse = [F(F(xs * F(s16(w[30]) / 8.0)) + self.x_offset),
                               F(ys * F(384.0 - F(s16(w[29]) / 8.0))),
                               F(xs * round_half_away(F(2047.0 / max(w[30] >> 16, 1)))),
                               F(ys * round_half_away(F(2047.0 / max(w[29] >> 16, 1))))]
            vp.spot_range = [fdiv(1.0, fl(w[33])), fl(w[31])]
            vp.spot_colour = [float((w[32] >> b) & 1) for b in (13, 12, 11)]
            vp.spot_fog_colour = [float((w[32] >> b) & 1) for b in (10, 9, 8)]
            vp.fog_colour = [F(((w[34] >> sh) & 0xFF) / 255.0) for sh in (16, 8, 0)]
            vp.fog_start = F(s16(w[37]) / 255.0)
            d = abs(fl(w[35]))
            vp.fog_density = d if math.isfinite(d) else 0.0
            vp.fog_attenuation = F(((w[36] >> 16) & 0xFF) / 255.0)
            vp.fog_ambient = F(((w[37] >> 16) & 0xFF) / 255.0)
            vp.scroll_fog_density = F((w[32] & 0xFF) / 255.0)
            vp.scroll_fog_attenuation = F((w[36] & 0xFF) / 255.0)
            vp.los = (trunc_int(F(F((w[28] & 0xFFFF) / 16.0) + 0.5)), trunc_int(F(F((w[28] >> 16) / 16.0) + 0.5)))
            vp.priority = (w[0] >> 3) & 3
            vp.step = self.step
            vp.instances = []
            if self.centre and self.letterbox and vp.x == 0 and vp.width >= 495 and 96 <= vp.height <= 368:
                vp.y = float(math.floor(F((384.0 - vp.height) / 2.0)))
            self.lod_table = self.words_at(w[23], 1024)
            self.planes = [fl(w[12 + k]) for k in range(8)]
            self.wide_scale, self.wide_offset = 1.0, 0.0
            self.projection(vp)
            self.node = dict(tex_x=0, tex_y=0, page=0, scale=1.0, alpha=1.0, no_cull=False)
            self.matrix = [0.0, 0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0]
            r = self.resolve(w[22], 12)
            self.matrices = None if r is None else (r[0], r[1])
            self.apply_matrix(0)
            if not (w[0] & 0x20) and not (w[2] & 0x05000000):
                self.walk_pointer(w[2], 1)
            if w[1] == 0x01000000:
                return
            address = w[1]
            count += 1

    def projection(self, vp):
        xs = ys = float(self.scale)
        left, right = vp.left, vp.right
        vp.pixel_y = trunc_int(F(F(384.0 - F(vp.height + vp.y)) * ys))
        vp.pixel_h = trunc_int(F(vp.height * ys))
        if self.wide_3d() and vp.x == 0 and vp.width >= 495 and vp.y == 0 and vp.height >= 383:
            span = F(right - left)
            px = trunc_int(F(xs * vp.x)) + self.x_offset
            pw = trunc_int(F(xs * vp.width))
            new_right = F(fdiv(F(float(self.out_w - (px + pw)) * span), pw) + right)
            new_left = F(left - F(fdiv(span, pw) * px))
            self.wide_scale = fdiv(span, F(new_right - new_left))
            self.wide_offset = F(F(self.wide_scale * new_left) - left)
            vp.pixel_x, vp.pixel_w = 0, self.out_w
            left, right = new_left, new_right
        else:
            vp.pixel_x = trunc_int(F(xs * vp.x)) + self.x_offset
            vp.pixel_w = trunc_int(F(xs * vp.width))
        ident = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]
        vp.projection = frustum(ident, left, right, vp.bottom, vp.top, 0.001)

    def wide_3d(self):
        return self.columns != 0 and self.widescreen

    def apply_matrix(self, index):
        if self.matrices is None:
            return
        span, at = self.matrices
        if at + 12 * index + 12 > len(span):
            return
        t = [fl(v) for v in span[at + 12 * index:at + 12 * index + 12]]
        # Translation x, y, z, then the rotation by rows; as columns:
        m = [t[3], t[6], t[9], 0.0, t[4], t[7], t[10], 0.0, t[5], t[8], t[11], 0.0, t[0], t[1], t[2], 1.0]
        self.matrix = matmul(self.matrix, m)

    def walk_pointer(self, pointer, depth):
        a = pointer & 0xFFFFFF
        if a == 0:
            return
        kind = pointer & 0x05000000
        if kind == 0:
            self.walk_node(a, depth)
        elif kind == 0x01000000:
            self.add_model(a)
        elif kind == 0x04000000:
            self.walk_list(pointer, depth)

    def walk_list(self, address, depth):
        r = self.resolve(address, 1)
        if r is None:
            return
        span, index = r
        while index < len(span):
            word = span[index]
            if word & 0x01000000:
                return
            self.walk_node(word & 0xFFFFFF, depth)
            if word & 0x02000000:
                return
            index += 1

    def walk_node(self, address, depth):
        # The sibling comes before the node, with the state the node was
        # reached with; its sibling before it, and so on: the chain is read
        # first, then the nodes run from its far end back.
        chain = []
        a = address
        while True:
            self.visit()
            if depth > MAX_DEPTH:
                break
            w = self.words_at(a, 10)
            if w is None or (w[0] & 3) == 0 or (w[0] & 0x300) == 0x300:
                break
            chain.append(a)
            if (w[0] & 7) == 6:
                break
            sib = w[8 - self.off]
            if sib & 0x01000000 or not sib & 0x1FFFFFF:
                break
            a = sib & 0x1FFFFFF
        for a in reversed(chain):
            self.node_body(a, depth)

    def node_body(self, address, depth):
        w = self.words_at(address, 10)

        def word(n):
            return w[n] if n < 3 else w[n - self.off]

        if w[0] & 4:
            self.colour_base = ((((word(7) & 0xF0007FFF) | (word(3) >> 4)) >> 7 | (word(8) & 0xFE0000FF)) >> 8) & 0xFFFFF
        saved_node = dict(self.node) if self.node_depth < 128 else None
        saved_matrix = list(self.matrix) if self.matrix_depth <= 128 else None
        self.node_depth += saved_node is not None
        self.matrix_depth += saved_matrix is not None
        try:
            self.node_inner(w, word, depth)
        finally:
            if saved_matrix is not None:
                self.matrix = saved_matrix
                self.matrix_depth -= 1
            if saved_node is not None:
                self.node = saved_node
                self.node_depth -= 1

    def node_inner(self, w, word, depth):
        node = self.node
        if self.off == 0:
            if w[1] & 1:
                node["scale"] = fl(w[1] & ~3)
            if w[1] & 2:
                node["no_cull"] = True
            if w[2] & 0x8000:
                node["tex_x"] = ((w[2] >> 7) & 0x3F) * 32
                node["tex_y"] = (w[2] & 0x1F) * 32
                node["page"] = (w[2] >> 14) & 1
        m = self.matrix
        if w[0] & 0x10:
            v = (fl(word(4)), fl(word(5)), fl(word(6)))
            col = [F(F(F(F(m[r] * v[0]) + F(m[4 + r] * v[1])) + F(m[8 + r] * v[2])) + m[12 + r]) for r in range(4)]
            m[12:16] = col
        elif word(3) & 0xFFF:
            self.apply_matrix(word(3) & 0xFFF)
            m = self.matrix
        if w[0] & 0x80:
            n = [0.0] * 16
            for j in range(3):
                row = (m[j], m[4 + j], m[8 + j])
                length = F(math.sqrt(F(F(F(row[0] * row[0]) + F(row[1] * row[1])) + F(row[2] * row[2]))))
                for k in range(3):
                    n[j * 4 + k] = fdiv(row[k], length)
                n[j * 4 + 3] = m[j * 4 + 3]
            n[15] = 1.0
            self.matrix = m = matmul(m, n)
        radius = F(node["scale"] * f16(word(9) & 0xFFFF))
        lod_scale = f16(word(9) >> 16)
        tx, ty, tz = m[12], m[13], m[14]
        xp = F(F(self.wide_scale * tx) + F(self.wide_offset * tz)) if self.wide_scale != 1.0 else tx
        p = self.planes
        outside = (F(F(tz * p[0]) - F(xp * p[1])) > radius or F(F(tz * p[2]) + F(ty * p[3])) > radius or
                   F(F(tz * p[4]) - F(xp * p[5])) > radius or F(F(tz * p[6]) + F(ty * p[7])) > radius)
        if node["no_cull"]:
            value = FLT_MAX
        else:
            dist = F(math.sqrt(F(F(F(tx * tx) + F(ty * ty)) + F(tz * tz))))
            value = clampf(fdiv(F(node["scale"] * lod_scale), dist), 0.0, FLT_MAX)
        index = (word(3) >> 12) & 0x7F
        entry = [fl(v) for v in self.lod_table[8 * index:8 * index + 8]] if self.lod_table is not None else [0.0] * 8
        if not node["no_cull"] and (outside or value < entry[6]):
            return
        if w[0] & 8:
            block = self.words_at(word(7) & 0x7FFFFFF, 4)
            if block is None:
                return
            level = 3
            for lv in range(3):
                if value >= entry[2 * lv] and block[lv] & 0x01000000:
                    level = lv
                    break
            g = clampf(F(F(value - entry[2 * level]) * entry[2 * level + 1]), 0.0, 1.0)
            if g > 0.96875:
                g = 1.0
            if g < 0.03125:
                g = 0.0
            a = node["alpha"]
            as_node = bool(word(3) & 0x20000000)

            def child(lv):
                ptr = block[lv] & 0xFFFFFF
                if as_node:
                    self.walk_node(ptr, depth + 1)
                else:
                    self.add_model(ptr)

            node["alpha"] = F(a * g)
            child(level)
            if g < 1.0 and level < 3:
                self.node["alpha"] = F(F(1.0 - g) * a)
                child(level + 1)
            return
        node["alpha"] = F(node["alpha"] * clampf(F(F(value - entry[6]) * entry[7]), 0.0, 1.0))
        self.walk_pointer(word(7), depth + 1)

    # -- models ------------------------------------------------------------------

    def add_model(self, address):
        if self.instances >= MAX_INSTANCES:
            raise Stop()
        self.instances += 1
        in_vrom = bool(address & 0xF00000)
        span = self.vrom if in_vrom else self.poly
        index = address & 0xFFFFFF
        words = span[index:] if index < len(span) else []
        inst = Instance()
        self.viewports[-1].instances.append(inst)
        decode = True
        if in_vrom:
            if address in self.cache:
                inst.meshes = self.cache[address]
                inst.per_frame = 0
                decode = False
            else:
                cacheable = True
                at = 0
                while at + 7 <= len(words):
                    if not words[at + 1] & 2:
                        cacheable = False
                        break
                    if words[at + 1] & 4:
                        break
                    at += 7 + 4 * vertices_of(words[at])[2]
                inst.meshes = []
                if cacheable:
                    self.cache[address] = inst.meshes
                    inst.per_frame = 0
        n = self.node
        inst.tex = (n["tex_x"], n["tex_y"], n["page"])
        inst.matrix = list(self.matrix)
        inst.scale = n["scale"]
        inst.alpha = n["alpha"]
        if decode:
            self.build_meshes(inst, words)

    def build_meshes(self, inst, words):
        if len(words) < 7:
            return
        pool = self.frame_pool if inst.per_frame else self.cached
        limit = MAX_FRAME if inst.per_frame else MAX_CACHED
        if len(pool) + 3 > limit:
            if not inst.per_frame:
                self.cached_full = True
            return
        meshes = []      # (key, Mesh, vertex list) in order of first appearance
        by_key = {}
        pending = 0
        previous_key = None
        at = 0
        while at + 7 <= len(words):
            h = [words[at + k] for k in range(7)]
            count, reused, new = vertices_of(h[0])
            nxt = at + 7 + 4 * new
            if nxt > len(words) or h[6] == 0:
                break
            key = state_key(h)
            if key not in by_key:
                by_key[key] = len(meshes)
                meshes.append((key, Mesh(h), []))
            _, mesh, out = meshes[by_key[key]]
            slots = [s.copy() for s in self.slots]
            bits = [k for k in range(4) if h[0] >> k & 1][:reused]
            for i, k in enumerate(bits):
                slots[i] = self.slots[k].copy()
            uv_scale = 1.0 if h[1] & 0x40 else 0.125
            if key != previous_key and mesh.textured:
                for i in range(reused):
                    ru, rv = slots[i].raw
                    slots[i].uv = (F(F(ru * uv_scale) / mesh.width), F(F(rv * uv_scale) / mesh.height))
            face = tuple(F((s32(h[k]) >> 8) * 2.0 ** -22) for k in (1, 2, 3))
            if h[1] & 2:
                colour = [(h[4] >> 24) & 0xFF, (h[4] >> 16) & 0xFF, (h[4] >> 8) & 0xFF]
            else:
                ci = ((h[4] >> 8) & 0xFFF) + self.colour_base
                e = self.poly[ci] if ci < len(self.poly) else 0
                colour = [(e >> 16) & 0xFF, (e >> 8) & 0xFF, e & 0xFF]
            alpha = 255 if h[6] & 0x800000 else ((h[6] >> 18) & 0x1F) * 255 // 32
            if h[0] & 0x200 and not h[0] & 0x100:
                alpha //= 2
            np_value = F((h[5] >> 8) * self.npscale)
            v = at + 7
            for i in range(reused, count):
                g = words[v:v + 4]
                v += 4
                s = slots[i]
                s.pos = tuple(F((s32(g[k]) >> 8) * self.vscale) for k in range(3)) + (1.0,)
                if h[1] & 8:
                    s.normal = tuple(F((s8(g[k]) * 2 + 1) / 255.0) for k in range(3))
                s.shade = 0.0
                if h[1] & 0x20 and not h[1] & 8:
                    s.shade = F((g[0] & 0xFF) / 255.0) if h[0] & 0x80 else F((s8(g[0]) * 2 + 1) / 255.0)
                s.raw = (g[3] >> 16, g[3] & 0xFFFF)
                if mesh.textured:
                    s.uv = (F(F(s.raw[0] * uv_scale) / mesh.width), F(F(s.raw[1] * uv_scale) / mesh.height))
                else:
                    s.uv = (0.0, 0.0)
            if not h[1] & 8:
                for i in range(count):
                    slots[i].normal = face
            hidden = (h[0] & 0x300) == 0x300
            full = False
            emits = ([-1.0] if h[1] & 0x10 and not hidden else []) + ([1.0] if not hidden else [])
            for sign in emits:
                if alpha == 0:
                    continue
                for corners in ((0, 1, 2), (0, 2, 3))[:2 if count == 4 else 1]:
                    if len(pool) + pending + 3 > limit:
                        full = True
                        break
                    for c in corners:
                        sl = slots[c]
                        out.append((sl.pos, tuple(sign * n for n in sl.normal), sl.uv, sl.shade,
                                    tuple(sign * n for n in face), tuple(colour) + (alpha,), np_value))
                    pending += 3
                if full:
                    break
            if full:
                if not inst.per_frame:
                    self.cached_full = True
                break
            self.slots = slots
            previous_key = key
            if h[1] & 4:
                break
            at = nxt
        for _, mesh, out in meshes:
            mesh.first = len(pool) + (FRAME_BASE if inst.per_frame else 0)
            mesh.count = len(out)
            pool.extend(out)
            inst.meshes.append(mesh)

    # -- the build ---------------------------------------------------------------

    def build(self, f, vrom):
        self.textures(f)
        layers = self.tiles.build(m3frame.encode(f))
        self.surface0, self.surface1 = layers["layer0"], layers["layer1"]
        self.centre = f["centre_letterbox"]
        self.letterbox = bool(self.centre) and not any(self.surface0) and not any(self.surface1)
        self.walk_scene(f, vrom)
        plan = Plan(self)
        plan.emit()
        plan.hidden_3d()
        plan.sides()
        plan.layers()
        self.serial = f["serial"]
        return plan


class Plan:
    def __init__(self, b):
        self.b = b
        self.fogs, self.groups, self.draws, self.uniforms, self.models, self.rects = [], [], [], [], [], []
        self.full_width = 0
        self.no_3d = 0

    # The plan emitter ------------------------------------------------------------

    def emit(self):
        b = self.b
        s, c = b.scale, b.columns
        inset = trunc_int(F(F(2.0 * float(384 * s)) / 384.0) + 0.5)
        self.width, self.height = (496 + 2 * c) * s, 384 * s
        if c and b.widescreen:
            self.display = [0, inset, (496 + 2 * c) * s, 384 * s - 2 * inset]
        else:
            self.display = [c * s + inset, inset, 496 * s - 2 * inset, 384 * s - 2 * inset]
        self.picture = [c * s - inset, -inset, 496 * s, 384 * s]
        self.no_3d = b.no3d
        if self.no_3d:
            return
        self.vp_rect = {}
        self.model_of = {}
        self.working = None
        self.darkening()
        self.fog_layer()
        for j in range(4):
            if not any(vp.priority == j and vp.instances for vp in b.viewports):
                continue
            second = False
            for k in (0, 1):
                if k == 1 and not second:
                    break
                g = dict(priority=j, second=k, opaque=None, t1=None, t2=None, los=0, read=(0, 0))
                self.first, self.last_fill, self.last_nr = True, 0, 0
                self.discard, self.layer = 1, 0
                g["opaque"], found = self.emit_pass(j, k == 1, 0)
                if k == 0:
                    second = found
                    self.read_back(j, g)
                self.discard, self.layer = 0, 1
                g["t1"], _ = self.emit_pass(j, k == 1, 1)
                self.layer = 2
                g["t2"], _ = self.emit_pass(j, k == 1, 2)
                self.groups.append(g)

    def read_back(self, j, g):
        b = self.b
        for vp in b.viewports:
            if vp.priority != j or vp.los == (0, 0):
                continue
            px = trunc_int(F(vp.los[0] * float(b.scale))) + b.x_offset
            px = min(max(min(max(px, 0), b.out_w - 1), 0), self.width - 1)
            py = trunc_int(F(F(384.0 - vp.los[1]) * float(b.scale)))
            py = min(max(py, 0), b.out_h - 1)
            py = min(max(self.height - 1 - py, 0), self.height - 1)
            g["los"], g["read"] = 1, (px, py)
            return

    def darkening(self):
        vps = self.b.viewports
        for level in range(4):
            level_vps = [(i, vp) for i, vp in enumerate(vps) if vp.priority == level]
            if not level_vps:
                continue
            best = None
            for i, vp in level_vps:
                fogged = vp.fog_density > 0 or vp.fog_start > 0
                if vp.scroll_fog_density <= 0 and fogged and (best is None or vp.fog_ambient < best[1].fog_ambient):
                    best = (i, vp)
            if best and best[1].fog_ambient < 1.0:
                vp = best[1]
                self.add_fog(best[0], [0.0, 0.0, 0.0, F(1.0 - vp.fog_ambient)], 0.0, 1.0, vp.spot_fog_colour,
                             vp.spot_ellipse)
            return

    def fog_layer(self):
        vps = self.b.viewports
        chosen = None
        for level in range(4):
            for i, vp in enumerate(vps):
                if vp.priority == level and vp.scroll_fog_density > 0 and (
                        chosen is None or vp.scroll_fog_density > chosen[1].scroll_fog_density):
                    chosen = (i, vp)
            if chosen:
                break
        if not chosen:
            return
        cv = chosen[1]
        for vp in vps:
            if vp.fog_colour != cv.fog_colour:
                continue
            fog = vp.fog_density > 0 or vp.fog_start > 0 or vp.scroll_fog_attenuation > 0
            spot = any(x > 0 for x in vp.spot_fog_colour) and vp.fog_attenuation > 0
            if fog or spot:
                self.add_fog(chosen[0], cv.fog_colour + [cv.scroll_fog_density],
                             0.0 if fog and spot else vp.fog_attenuation, vp.fog_ambient, vp.spot_fog_colour,
                             vp.spot_ellipse)
                return

    def add_fog(self, vi, colour, attenuation, ambient, spot, ellipse):
        self.fogs.append(dict(viewport=self.rect_of(vi), colour=colour, ellipse=list(ellipse),
                              spot=list(spot) + [0.0], transform=[-1.0, float(self.height)],
                              attenuation=attenuation, ambient=ambient))

    def rect_of(self, vi):
        if vi in self.vp_rect:
            return self.vp_rect[vi]
        b = self.b
        vp = b.viewports[vi]
        W, H = self.width, self.height
        cx, cy, cw, ch = self.display
        x, yb, w, h = vp.pixel_x, vp.pixel_y, vp.pixel_w, vp.pixel_h
        y = H - yb - h
        x0, y0 = max(x, 0), max(y, 0)
        w0 = max(min(W, x + w) - x0, 0)
        h0 = max(min(H, H - yb) - y0, 0)
        sx, sy = max(x0, cx), max(y0, cy)
        sw = max(min(cx + cw, x0 + w0) - sx, 0)
        sh = max(min(cy + ch, y0 + h0) - sy, 0)
        self.rects.append(dict(viewport=[x, y, w, h], scissor=[sx, sy, sw, sh]))
        self.vp_rect[vi] = len(self.rects) - 1
        if b.wide_3d() and vp.x == 0 and vp.width >= 495 and vp.y == 0 and vp.height >= 383:
            self.full_width = 1
        return self.vp_rect[vi]

    def emit_pass(self, priority, second, kind):
        b = self.b
        start = len(self.draws)
        found = False
        for vi, vp in enumerate(b.viewports):
            if vp.priority != priority or not vp.instances:
                continue
            view = dict(projMat=vp.projection, fogColour=vp.fog_colour + [0.0], fogDensity=vp.fog_density,
                        fogStart=vp.fog_start, fogAttenuation=vp.fog_attenuation, fogAmbient=vp.fog_ambient,
                        lighting0=vp.lighting[:4], lighting1=vp.lighting[4:], b_sunClamp=1 if vp.sun_clamp else 0,
                        b_intensityClamp=vp.intensity_clamp, spotEllipse=vp.spot_ellipse, spotRange=vp.spot_range,
                        spotColor=vp.spot_colour + [0.0], spotFogColor=vp.spot_fog_colour + [0.0],
                        hardwareStep=vp.step, cota=vp.cota, fragCoordYTransform=[-1.0, float(self.height)])
            rect = self.rect_of(vi)
            for ii, inst in enumerate(vp.instances):
                for mesh in inst.meshes:
                    if mesh.second_layer:
                        found = True
                    blended = mesh.texture_alpha or mesh.translucent or inst.alpha < 1.0
                    if kind == 0:
                        take = not mesh.translucent and inst.alpha >= 1.0
                    else:
                        take = blended and mesh.layer2 == (kind == 2)
                    if not take or mesh.second_layer != second:
                        continue
                    page = inst.tex[2] ^ mesh.page
                    fmt = FORMATS[min(max(mesh.format, 0), 11)]
                    u = dict(view)
                    u.update(b_textureEnabled=mesh.textured, b_microTexture=mesh.micro, texturePage=page,
                             microTextureMinLOD=mesh.micro_min_lod, microTextureID=mesh.micro_id,
                             baseTexInfo=[mesh.x + inst.tex[0], mesh.y + inst.tex[1], mesh.width, mesh.height],
                             baseTexType=mesh.format, texShift=list(fmt[0]), texMask=list(fmt[1]),
                             texScale=list(fmt[2]), texDivide=fmt[3], texAlphaInvert=fmt[4],
                             b_textureInverted=mesh.inverted, b_alphaTest=mesh.alpha_test,
                             b_textureAlpha=mesh.texture_alpha, fogIntensity=mesh.fog_intensity,
                             shininess=mesh.shininess, specularValue=mesh.specular_value, b_lightEnabled=mesh.lit,
                             b_specularEnabled=mesh.specular, b_fixedShading=mesh.fixed_shading,
                             b_smoothShading=mesh.smooth_shading, b_polyAlpha=mesh.translucent,
                             textureWrapMode=[mesh.wrap_u, mesh.wrap_v], b_noLosReturn=mesh.no_los_return,
                             b_discardAlpha=self.discard, colourLayer=self.layer, b_encodeDepth=0, replaceInfo=0,
                             replaceXY=0, replaceWH=0, anisoTaps=0)
                    if self.first:
                        self.last_nr, self.last_fill, self.stencil = mesh.no_los_return, mesh.fill_mask, mesh.fill_mask
                    else:
                        if mesh.no_los_return != self.last_nr:
                            self.last_nr, self.stencil = mesh.no_los_return, 0
                        if mesh.fill_mask != self.last_fill:
                            self.last_fill, self.stencil = mesh.fill_mask, mesh.fill_mask
                    self.first = False
                    if mesh.count == 0:
                        continue
                    if (mesh.textured and not mesh.micro and (mesh.texture_alpha or mesh.alpha_test) and
                            not b.has_texels[page & 1] and decode_texel_alpha(mesh.format, 0) == 0.0):
                        continue
                    if not self.uniforms or not same_record(self.uniforms[-1], u):
                        self.uniforms.append(u)
                    key = (vi, ii, mesh.translator_map)
                    if key not in self.model_of:
                        self.models.append(dict(matrix=inst.matrix, scale=inst.scale, alpha=inst.alpha,
                                                translator=mesh.translator_map))
                        self.model_of[key] = len(self.models) - 1
                    variant = (u["b_textureEnabled"] | u["b_microTexture"] << 1 | u["b_textureAlpha"] << 2 |
                               u["b_alphaTest"] << 3 | u["b_lightEnabled"] << 4 | u["b_specularEnabled"] << 5)
                    first, per_frame = mesh.first, 0
                    if first >= FRAME_BASE:
                        first, per_frame = first - FRAME_BASE, 1
                    self.draws.append(dict(uniform=len(self.uniforms) - 1, variant=variant,
                                           model=self.model_of[key], viewport=rect, first=first, count=mesh.count,
                                           per_frame=per_frame, fill=self.stencil, mask=mesh.no_los_return))
        return (start, len(self.draws)), found

    # Build steps 5 to 7 -------------------------------------------------------

    def reads_back(self):
        return any(g["los"] for g in self.groups)

    def hidden_3d(self):
        if self.reads_back():
            return
        b = self.b
        x, y, w, h = self.display
        inset = y
        px, py, pw, ph = self.picture
        if b.wide_3d():
            x, w = px + 2 * inset, 496 * b.scale - 2 * inset
        if not (x >= px and y >= py and px + pw >= x + w and py + ph >= y + h):
            return
        top = b.surface1
        for line in range(384):
            if any((p >> 24) != 0xFF for p in top[line * 512:line * 512 + 496]):
                return
        self.groups, self.fogs, self.no_3d = [], [], 0

    def sides(self):
        b = self.b
        has_3d = bool(self.groups) and bool(self.draws)
        b.sides = min(b.sides + 1, 8) if has_3d else 0
        if b.columns and b.sides < 8 and not self.reads_back():
            self.full_width = 0
        if not has_3d and not self.reads_back() and b.wide_3d():
            inset = self.display[1]
            self.display[0] = b.x_offset + inset
            self.display[2] = 496 * b.scale - 2 * inset

    def layers(self):
        b = self.b
        s, c = b.scale, b.columns
        inset = 2 * s
        self.layer_rects = []
        for _ in range(2):
            rect, scale = [c * s - inset, -inset, 496 * s, 384 * s], F(496.0 / 512.0)
            if c:
                rect = [rect[0] - c * s, rect[1], (496 + 2 * c) * s, rect[3]]
                scale = 1.0
            self.layer_rects.append((rect, scale))


def same_record(a, b):
    """Two uniform records alike byte for byte: the same bits in every field."""
    for k in a:
        x, y = a[k], b[k]
        if isinstance(x, list):
            if any(bits_of(p) != bits_of(q) for p, q in zip(x, y)):
                return False
        elif bits_of(x) != bits_of(y):
            return False
    return True


def bits_of(v):
    if isinstance(v, float):
        return struct.pack("<f", v)
    return int(v) & 0xFFFFFFFF


# ---------------------------------------------------------------------------
# The listing


def g9(v):
    if v != v:
        return "nan"
    return "%.9g" % v


def floats(vs):
    return ",".join(g9(float(v)) for v in vs)


def ints(vs):
    return ",".join(str(int(v)) for v in vs)


UNIFORM_FIELDS = [
    ("projMat", "f"), ("fogColour", "f"), ("spotEllipse", "f"), ("spotColor", "f"), ("spotFogColor", "f"),
    ("lighting0", "f"), ("lighting1", "f"), ("baseTexInfo", "i"), ("spotRange", "f"), ("textureWrapMode", "i"),
    ("fragCoordYTransform", "f"), ("cota", "f"), ("fogIntensity", "f"), ("fogDensity", "f"), ("fogStart", "f"),
    ("fogAttenuation", "f"), ("fogAmbient", "f"), ("specularValue", "f"), ("shininess", "f"),
    ("microTextureMinLOD", "f"), ("baseTexType", "i"), ("microTextureID", "i"), ("texturePage", "i"),
    ("hardwareStep", "i"), ("colourLayer", "i"), ("b_textureEnabled", "i"), ("b_microTexture", "i"),
    ("b_textureInverted", "i"), ("b_textureAlpha", "i"), ("b_alphaTest", "i"), ("b_discardAlpha", "i"),
    ("b_lightEnabled", "i"), ("b_sunClamp", "i"), ("b_intensityClamp", "i"), ("b_specularEnabled", "i"),
    ("b_fixedShading", "i"), ("b_smoothShading", "i"), ("b_polyAlpha", "i"), ("b_noLosReturn", "i"),
    ("b_encodeDepth", "i"), ("texAlphaInvert", "i"), ("texShift", "i"), ("texMask", "i"), ("texScale", "f"),
    ("texDivide", "i"), ("replaceInfo", "i"), ("replaceXY", "i"), ("replaceWH", "i"), ("anisoTaps", "i")]


def listing(b, plan):
    out = []
    out.append("listing serial=%d built=1 letterbox=%d" % (b.serial, int(b.letterbox)))
    for vi, vp in enumerate(b.viewports):
        out.append(" ".join([
            "viewport index=%d priority=%d step=%d" % (vi, vp.priority, vp.step),
            "native=" + floats((vp.x, vp.y, vp.width, vp.height)),
            "frustum=" + floats((vp.left, vp.right, vp.bottom, vp.top)), "cota=" + g9(vp.cota),
            "pixel=" + ints((vp.pixel_x, vp.pixel_y, vp.pixel_w, vp.pixel_h)), "los=" + ints(vp.los),
            "sun_clamp=%d intensity_clamp=%d" % (vp.sun_clamp, vp.intensity_clamp),
            "projection=" + floats(vp.projection), "lighting0=" + floats(vp.lighting[:4]),
            "lighting1=" + floats(vp.lighting[4:]), "spot_ellipse=" + floats(vp.spot_ellipse),
            "spot_range=" + floats(vp.spot_range), "spot_colour=" + floats(vp.spot_colour),
            "spot_fog_colour=" + floats(vp.spot_fog_colour), "fog_colour=" + floats(vp.fog_colour),
            "fog_start=" + g9(vp.fog_start), "fog_density=" + g9(vp.fog_density),
            "fog_attenuation=" + g9(vp.fog_attenuation), "fog_ambient=" + g9(vp.fog_ambient),
            "scroll_fog_density=" + g9(vp.scroll_fog_density),
            "scroll_fog_attenuation=" + g9(vp.scroll_fog_attenuation), "instances=%d" % len(vp.instances)]))
        for ii, inst in enumerate(vp.instances):
            out.append("instance viewport=%d index=%d per_frame=%d tex=%s scale=%s alpha=%s matrix=%s meshes=%d" % (
                vi, ii, inst.per_frame, ints(inst.tex), g9(inst.scale), g9(inst.alpha), floats(inst.matrix),
                len(inst.meshes)))
            for mi, m in enumerate(inst.meshes):
                out.append(" ".join([
                    "mesh viewport=%d instance=%d index=%d" % (vi, ii, mi),
                    "format=%d x=%d y=%d width=%d height=%d page=%d" % (m.format, m.x, m.y, m.width, m.height, m.page),
                    "inverted=%d wrap=%d,%d micro=%d micro_id=%d" % (m.inverted, m.wrap_u, m.wrap_v, m.micro,
                                                                      m.micro_id),
                    "micro_min_lod=" + g9(m.micro_min_lod),
                    "textured=%d translucent=%d texture_alpha=%d alpha_test=%d fill_mask=%d" % (
                        m.textured, m.translucent, m.texture_alpha, m.alpha_test, m.fill_mask),
                    "second_layer=%d layer2=%d translator_map=%d no_los_return=%d fixed_shading=%d" % (
                        m.second_layer, m.layer2, m.translator_map, m.no_los_return, m.fixed_shading),
                    "smooth_shading=%d lit=%d specular=%d" % (m.smooth_shading, m.lit, m.specular),
                    "shininess=%s specular_value=%s fog_intensity=%s" % (g9(m.shininess), g9(m.specular_value),
                                                                         g9(m.fog_intensity)),
                    "first=%d count=%d" % (m.first, m.count)]))
    for name, pool in (("0", b.cached), ("1", b.frame_pool)):
        out.append("pool size=%d frame=%s" % (len(pool), name))
        for k, v in enumerate(pool):
            pos, normal, uv, shade, face, colour, np_value = v
            out.append("vertex frame=%s index=%d position=%s normal=%s uv=%s shade=%s face=%s colour=%s np=%s" % (
                name, k, floats(pos), floats(normal), floats(uv), g9(shade), floats(face), ints(colour),
                g9(np_value)))
    out.append("plan width=%d height=%d no_3d=%d display=%s picture=%s full_width=%d" % (
        plan.width, plan.height, plan.no_3d, ints(plan.display), ints(plan.picture), plan.full_width))
    for k, (rect, scale) in enumerate(plan.layer_rects):
        out.append("layer index=%d rect=%s scale=%s clip=0,1" % (k, ints(rect), g9(scale)))
    for k, f in enumerate(plan.fogs):
        out.append("fog index=%d viewport=%d colour=%s ellipse=%s spot=%s transform=%s attenuation=%s ambient=%s" % (
            k, f["viewport"], floats(f["colour"]), floats(f["ellipse"]), floats(f["spot"]), floats(f["transform"]),
            g9(f["attenuation"]), g9(f["ambient"])))
    for k, g in enumerate(plan.groups):
        out.append("group index=%d priority=%d second=%d opaque=%s t1=%s t2=%s los=%d read=%s" % (
            k, g["priority"], g["second"], ints(g["opaque"]), ints(g["t1"]), ints(g["t2"]), g["los"], ints(g["read"])))
    for k, d in enumerate(plan.draws):
        out.append("draw index=%d uniform=%d variant=%d model=%d viewport=%d first=%d count=%d per_frame=%d "
                   "fill=%d mask=%d" % (k, d["uniform"], d["variant"], d["model"], d["viewport"], d["first"],
                                        d["count"], d["per_frame"], d["fill"], d["mask"]))
    for k, u in enumerate(plan.uniforms):
        parts = ["uniform index=%d" % k]
        for name, t in UNIFORM_FIELDS:
            v = u[name]
            vs = v if isinstance(v, list) else [v]
            parts.append("%s=%s" % (name, floats(vs) if t == "f" else ints(vs)))
        out.append(" ".join(parts))
    for k, m in enumerate(plan.models):
        out.append("model index=%d matrix=%s scale=%s alpha=%s translator=%d" % (
            k, floats(m["matrix"]), g9(m["scale"]), g9(m["alpha"]), m["translator"]))
    for k, r in enumerate(plan.rects):
        out.append("rect index=%d viewport=%s scissor=%s" % (k, ints(r["viewport"]), ints(r["scissor"])))
    return out


# ---------------------------------------------------------------------------
# Comparison


def parse(lines):
    records = []
    for line in lines:
        parts = line.split()
        if not parts:
            continue
        fields = {}
        for p in parts[1:]:
            k, _, v = p.partition("=")
            fields[k] = v
        records.append((parts[0], fields))
    return records


def number(text):
    t = text.strip()
    if t in ("nan", "-nan"):
        return math.nan
    try:
        return int(t)
    except ValueError:
        return float(t)


def same_value(a, b):
    if a == b:
        return True
    xs, ys = a.split(","), b.split(",")
    if len(xs) != len(ys):
        return False
    for x, y in zip(xs, ys):
        try:
            p, q = number(x), number(y)
        except ValueError:
            return False
        if isinstance(p, float) and isinstance(q, float) and math.isnan(p) and math.isnan(q):
            continue
        if isinstance(p, int) and isinstance(q, int):
            if p != q:
                return False
            continue
        if p == q:
            continue
        if not (math.isfinite(p) and math.isfinite(q)):
            return False
        if abs(p - q) > 1e-6 * max(1.0, abs(p), abs(q)):
            return False
    return True


def compare(expected, got, label):
    """Prints up to 20 differences; True when the listings agree."""
    a, b = parse(expected), parse(got)
    problems = []
    if len(a) != len(b):
        problems.append("%d records, expected %d" % (len(b), len(a)))
    for n, (ra, rb) in enumerate(zip(a, b)):
        if ra[0] != rb[0]:
            problems.append("record %d: %s, expected %s" % (n, rb[0], ra[0]))
            break
        for k in sorted(set(ra[1]) | set(rb[1])):
            if k not in ra[1] or k not in rb[1] or not same_value(ra[1][k], rb[1][k]):
                problems.append("record %d (%s %s): %s=%s, expected %s" % (
                    n, ra[0], " ".join("%s=%s" % (x, ra[1][x]) for x in ("viewport", "instance", "index")
                                       if x in ra[1]), k, rb[1].get(k), ra[1].get(k)))
        if len(problems) >= 20:
            break
    for p in problems[:20]:
        print("%s: %s" % (label, p))
    return not problems


def main(argv):
    a, items, folder, options = m3tiles.command_line("m3walk", argv, scale=True)
    builder = Builder(options["columns"], options["fill"], options["scale"])
    vrom = array.array("I")
    vrom_path = os.path.join(folder, m3frame.VROM_FILE)
    per_frame = os.path.isdir(a.frames)
    ok = True
    for stem, path in items:
        try:
            frame = m3frame.read(path)
        except (OSError, ValueError, zlib.error) as e:
            print("m3walk: %s: %s" % (path, e))
            return 2
        if frame["vrom_words"] and not len(vrom):
            vrom = m3frame.read_vrom(vrom_path)
        if frame["vrom_words"] and (len(vrom) != frame["vrom_words"] or m3frame.vrom_crc(vrom) != frame["vrom_crc"]):
            print("m3walk: %s was made with another VROM than %s" % (path, vrom_path))
            return 2
        plan = builder.build(frame, vrom if frame["vrom_words"] else EMPTY)
        lines = listing(builder, plan)
        target = os.path.join(a.out or a.compare, stem + ".txt") if per_frame else (a.out or a.compare)
        if a.out:
            os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
            with open(target, "w") as fh:
                fh.write("\n".join(lines) + "\n")
            continue
        try:
            with open(target) as fh:
                got = fh.read().splitlines()
        except OSError as e:
            print("m3walk: %s" % e)
            ok = False
            continue
        if not compare(lines, got, target):
            ok = False
    if a.compare and ok:
        print("m3walk: %d frame(s) agree" % len(items))
    return 0 if ok else 1


EMPTY = array.array("I")

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
