#!/usr/bin/env python3
"""The Model 1/2 polygon pixel stage of the GPU backends, in Python, from the
rules the polygon shaders follow: the whole-polygon edge walk and the
perspective divide in 32-bit float steps (numpy.float32), then the board's
integer filter, mipmap chain, tone curve, shade and colour table, exactly.

    import gpu_pixel
    geometry = gpu_pixel.read_geometry("geometry.bin")   # render_probe --dump-geometry
    sheets = gpu_pixel.read_sheets(scene_dir)             # texture0.bin, texture1.bin
    luma = open(scene_dir + "/luma.bin", "rb").read()
    stage = gpu_pixel.PixelStage(geometry, sheets, luma, scale=1, quality=0)
    stage.pixel(polygon, px, py)  # (r, g, b) bytes, or None where it discards

Replacement textures (a sampled atlas) and the 50 % blend are outside what
this reference computes; `pixel` returns None for a polygon that uses them.
`decode_sheets` is texel_decode.comp's container split, for checking the
decoded sheets.

Derivatives are those of a 2x2 quad: fine ones (along x the difference of
the quad's two columns in the pixel's own row, along y of its two rows in
its own column) or, with coarse=True, the quad's top row and left column
for all four pixels.
"""

import struct

import numpy as np

F = np.float32
SHEET_WORDS = 0x40000

TEXTURED, CHECKER, WRAP_X, WRAP_Y, MIRROR_X, MIRROR_Y, SHEET, MICRO = (1 << i for i in range(8))
TRANSLUCENT, BLENDED, DIRECT = 1 << 12, 1 << 13, 1 << 14
TRANSPARENT, OPAQUE, ALPHA_THRESHOLD = 0xF0, 0x80, 0x40
LOG2_TABLE = [int(np.floor(256.0 * np.log2(1.0 + i / 128.0))) for i in range(128)]

PARAM_FIELDS = ("colour", "lumaBase", "lumaScale", "texLod", "texWidth", "texHeight", "texX", "texY", "flags",
                "microX", "microY", "microMinLod", "replace", "replaceXY", "replaceWH", "tint")


def read_geometry(path):
    """(params, rings, colour_table) from render_probe --dump-geometry."""
    data = open(path, "rb").read()
    n_params, n_geoms = struct.unpack_from("<II", data, 0)
    at = 8
    params = []
    for _ in range(n_params):
        values = struct.unpack_from("<IIIiIIIIIIIIIIII", data, at)
        params.append(dict(zip(PARAM_FIELDS, values)))
        at += 64
    rings = []
    for _ in range(n_geoms):
        floats = np.frombuffer(data, dtype="<f4", count=40, offset=at).astype(F)
        count = struct.unpack_from("<I", data, at + 160)[0]
        rings.append({"x": floats[0:8], "y": floats[8:16], "w": floats[16:24], "u": floats[24:32],
                      "v": floats[32:40], "count": min(count, 8)})
        at += 176
    table = np.frombuffer(data, dtype="<u4", count=8192, offset=at)
    return params, rings, table


def read_sheets(folder):
    return [np.frombuffer(open("%s/texture%d.bin" % (folder, k), "rb").read(), dtype="<u4") for k in (0, 1)]


def decode_sheets(sheets):
    """512 x 1024 x 2 RGBA8UI texels, as texel_decode.comp stores them."""
    out = np.zeros((2, 1024, 512, 4), dtype=np.uint8)
    offsets = np.arange(512 * 1024, dtype=np.uint32)
    for layer in range(2):
        sheet = np.zeros(SHEET_WORDS, dtype=np.uint32)
        n = min(len(sheets[layer]), SHEET_WORDS)
        sheet[:n] = sheets[layer][:n]
        words = sheet[offsets >> 1]
        h = np.where(offsets & 1, words >> 16, words & 0xFFFF)
        e, o = h >> 8, h & 0xFF
        texels = np.stack([e >> 4, e & 0xF, o >> 4, o & 0xF], axis=-1).astype(np.uint8)
        out[layer] = texels.reshape(1024, 512, 4)
    return out


def sheet_texel(sheet, x, y):
    x &= 0xFFFFFFFF
    y &= 0xFFFFFFFF
    if x >= 1024:
        x -= 1024
        y ^= 1024
    word = (y >> 1) * 256 + (x >> 2)
    if word >= SHEET_WORDS or word >= len(sheet):
        return 0
    w = int(sheet[word])
    half = w >> 16 if x & 2 else w & 0xFFFF
    byte = half & 0xFF if y & 1 else half >> 8
    return byte & 0xF if x & 1 else byte >> 4


def lerp8(x, y, a):
    return (x + (((y - x) * a) >> 8)) & 0xFF


def lerp2(x, y, a):
    return (lerp8(x[0], y[0], a), lerp8(x[1], y[1], a))


def fast_log2(z):
    if z < 0:
        return 0
    b = struct.unpack("<I", struct.pack("<f", float(z)))[0] >> 16
    e = (b >> 7) - 127
    return (e << 8) | LOG2_TABLE[b & 127]


def wrap32(v):
    """An int as the shaders' 32-bit signed integer."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


class PixelStage:
    def __init__(self, geometry, sheets, luma, scale=1, quality=0, coarse=False):
        self.params, self.rings, self.table = geometry
        self.sheets = sheets
        self.luma = luma
        self.scale = scale
        self.quality = quality
        self.coarse = coarse

    # --- float part -------------------------------------------------------
    def walk(self, ring, fx, fy):
        fx, fy = F(fx), F(fy)
        found = False
        lx = rx = F(0)
        lv = rv = None
        n = ring["count"]
        for i in range(n):
            j = 0 if i + 1 == n else i + 1
            y1, y2 = ring["y"][i], ring["y"][j]
            if y1 == y2:
                continue
            if fy < min(y1, y2) - F(0.5) or fy > max(y1, y2) + F(0.5):
                continue
            t = F(min(max((fy - y1) / (y2 - y1), F(0)), F(1)))
            x = F(ring["x"][i] + (ring["x"][j] - ring["x"][i]) * t)
            a = np.array([ring["u"][i], ring["v"][i], ring["w"][i]], dtype=F)
            b = np.array([ring["u"][j], ring["v"][j], ring["w"][j]], dtype=F)
            value = (a + (b - a) * t).astype(F)
            if not found or x < lx:
                lx, lv = x, value
            if not found or x > rx:
                rx, rv = x, value
            found = True
        if not found:
            return np.array([ring["u"][0], ring["v"][0], ring["w"][0]], dtype=F)
        span = F(rx - lx)
        tx = F(min(max((fx - lx) / span, F(0)), F(1))) if span > F(1.0e-6) else F(0)
        return (lv + (rv - lv) * tx).astype(F)

    def texture_point(self, ring, px, py):
        """(tc, zRecon) at target pixel (px, py)."""
        s = F(self.scale)
        walked = self.walk(ring, (F(px) + F(0.5)) / s, (F(py) + F(0.5)) / s)
        z = F(F(1) / walked[2])
        return (walked[:2] * z).astype(F), z

    # --- integer part -----------------------------------------------------
    def filter(self, p, level, u, v):
        translucent = bool(p["flags"] & TRANSLUCENT)
        s = 1 if p["flags"] & SHEET else 0
        if level < 0:
            width = height = 128
            base_x, base_y = p["microX"], p["microY"]
            s ^= 1
            u = wrap32(u << (1 << p["microMinLod"]))
            v = wrap32(v << (1 << p["microMinLod"]))
        else:
            width, height = p["texWidth"] >> level, p["texHeight"] >> level
            base_x = (((p["texX"] - 2048) & 0xFFFFFFFF) >> level) & 2047
            base_y = (((p["texY"] - 1024) & 0xFFFFFFFF) >> level) & 1023
            s ^= level & 1
            u >>= level
            v >>= level
        if p["flags"] & MIRROR_X and u & (width << 8):
            u = ~u
        if p["flags"] & MIRROR_Y and v & (height << 8):
            v = ~v
        u -= 0x80
        v -= 0x80
        ufrac, vfrac = u & 0xFF, v & 0xFF
        c0 = (u >> 8) & (width - 1)
        c1 = (c0 + 1) & (width - 1)
        r0 = (v >> 8) & (height - 1)
        r1 = (r0 + 1) & (height - 1)
        if not p["flags"] & WRAP_X and c1 == 0:
            if ufrac >= 0x80:
                c0, c1, ufrac = 0, 1, 0
            else:
                c0, c1, ufrac = c0 - 1, c0, 0x100
        if not p["flags"] & WRAP_Y and r1 == 0:
            if vfrac >= 0x80:
                r0, r1, vfrac = 0, 1, 0
            else:
                r0, r1, vfrac = r0 - 1, r0, 0x100
        sheet = self.sheets[s]

        def tap(c, r):
            return [sheet_texel(sheet, base_x + c, base_y + r) << 4, 0]

        t00, t10, t01, t11 = tap(c0, r0), tap(c1, r0), tap(c0, r1), tap(c1, r1)
        if translucent:
            for t in (t00, t10, t01, t11):
                t[1] = OPAQUE if t[0] != TRANSPARENT else 0

            def clear(t):
                return t[0] == TRANSPARENT and t[1] == 0

            if clear(t00):
                t00 = [t10[0], 0]
            if clear(t10):
                t10 = [t00[0], 0]
            if clear(t01):
                t01 = [t11[0], 0]
            if clear(t11):
                t11 = [t01[0], 0]
        top = lerp2(t00, t10, ufrac)
        bottom = lerp2(t01, t11, ufrac)
        if translucent:
            if top == (TRANSPARENT, 0):
                top = (bottom[0], 0)
            if bottom == (TRANSPARENT, 0):
                bottom = (top[0], 0)
        return lerp2(top, bottom, vfrac)

    def mip_chain(self, p, u, v, mml, level, max_level):
        texel = self.filter(p, level, u, v)
        if mml > 0 and level < max_level:
            texel = lerp2(texel, self.filter(p, level + 1, u, v), (mml & 127) << 1)
        elif p["flags"] & MICRO and mml < 0:
            texel = lerp2(texel, self.filter(p, -1, u, v), min((-mml) >> p["microMinLod"], 127))
        return texel

    def tone(self, p, shade):
        def channel(row, byte):
            return (int(self.table[row * 256 + shade]) >> (8 * byte)) & 0xFF

        c = p["colour"]
        return (channel(c & 0x1F, 0), channel((c >> 8) & 0x1F, 1), channel((c >> 16) & 0x1F, 2))

    def pixel(self, polygon, px, py):
        """The colour bytes at target pixel (px, py), or None where the
        polygon discards (or uses what this reference leaves out)."""
        p = self.params[polygon]
        ring = self.rings[polygon]
        if p["flags"] & BLENDED or (p["flags"] & TEXTURED and p["replace"]):
            return None
        nx, ny = px // self.scale, py // self.scale
        if p["flags"] & CHECKER and ((nx ^ ny) & 1) == 0:
            return None
        if p["flags"] & DIRECT:
            c = p["colour"]
            return (c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)
        if not p["flags"] & TEXTURED:
            return self.tone(p, p["lumaScale"] >> 2)
        tc, z = self.texture_point(ring, px, py)
        u, v = int(tc[0] * F(32)), int(tc[1] * F(32))
        mml = -p["texLod"] + fast_log2(z)
        max_level = (p["flags"] >> 8) & 0xF
        level = min(max(mml >> 7, 0), max_level)
        texel = self.mip_chain(p, u, v, mml, level, max_level)
        if self.quality > 1:
            qx, qy = px & ~1, py & ~1
            rx, cy = (qy, qx) if self.coarse else (py, px)
            right, _ = self.texture_point(ring, qx + 1, rx)
            left, _ = self.texture_point(ring, qx, rx)
            below, _ = self.texture_point(ring, cy, qy + 1)
            above, _ = self.texture_point(ring, cy, qy)
            du = ((right - left) * F(32)).astype(F)
            dv = ((below - above) * F(32)).astype(F)
            lx, ly = F(np.dot(du, du)), F(np.dot(dv, dv))
            major = du if lx > ly else dv
            ratio = F(np.sqrt(F(max(lx, ly) / max(min(lx, ly), F(1)))))
            taps = min(max(int(ratio), 2), self.quality)
            total = list(texel)
            for t in range(1, taps):
                off = F(F(t) / F(taps - 1) - F(0.5))
                tt = self.mip_chain(p, u + int(major[0] * off), v + int(major[1] * off), mml, level, max_level)
                total[0] += tt[0]
                total[1] += tt[1]
            texel = (total[0] // taps, total[1] // taps)
        if p["flags"] & TRANSLUCENT and texel[1] < ALPHA_THRESHOLD:
            return None
        curve = self.luma[(p["lumaBase"] + (texel[0] >> 1)) & 0x7FFF] if len(self.luma) else 0
        shade = min((curve * p["lumaScale"]) // 256, 63)
        return self.tone(p, shade)
