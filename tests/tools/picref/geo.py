#!/usr/bin/env python3
"""Reference model of the Model 2 geometrizer for direct polygons.

Given a display list of direct-polygon, window, z-sort and rasterizer-RAM
commands (with jumps and the end command), it predicts the frame the
geometrizer flushes: the polygons in drawing order with their screen corners,
texture coordinates and headers, clip rectangles and windows, and the pass
statistics. It is written from the board's rules, not from the emulator's
code, so that pictures can be predicted from a display list:

- numbers reach the rasterizer as the top 24 bits of an IEEE single;
- a window gives each of its four centres four clip planes through the eye,
  normal (1, 0, cx - x0), (-1, 0, x1 - cx), (0, -1, y1 - cy) and
  (0, 1, cy - y0), each divided by sqrt(1 + a^2) of its third component a;
  a point is inside where the dot product is not negative;
- polygons are clipped plane by plane (left, right, top, bottom): inside
  corners are kept in order, and after each corner comes the crossing point of
  the edge to the next corner when that edge changes side, found from the
  edge's first corner a as a + (b - a) t with t = d(a) / (d(a) - d(b)); an edge
  with an undefined side is not split; at most 8 corners;
- the screen position divides by the depth plus the smallest normal single
  and adds the centre and the display offsets (y grows downwards from row
  384 - centre y);
- the frame runs from the last window down to window 0, each window's
  polygons by ascending depth key, and among equal keys the later first;
  window numbers count modulo 256, and once they have gone round, the
  numbers above the last one follow, from 255 down;
- a widescreen picture of extra width E widens a window that covers the whole
  4:3 picture by E on both sides, and pulls a polygon that spans it edge to
  edge out to the wide picture's edges.

All arithmetic is IEEE single precision: every operation is rounded to a
single, as the hardware's float unit does.

Usage as a program: geo.py LIST [--start N] [--x-shift N] [--y-shift N]
[--extra-width N] [--no-stretch] [--z-clip N] [--param-rom FILE] prints the
predicted frame in geo_run's format.
"""
import math
import struct
import sys

POOL = 32768
RAM_WORDS = 32768
TINY = 2.0 ** -126  # the smallest normal single
INF = float("inf")


def f32(x):
    """x rounded to the nearest single (overflowing to infinity)."""
    if x != x:
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(INF, x)


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(u):
    return struct.unpack("<f", struct.pack("<I", u & 0xFFFFFFFF))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    if b == 0.0:
        if a != a or a == 0.0:
            return float("nan")
        return math.copysign(INF, a) * math.copysign(1.0, b)
    return f32(a / b)


def s12(v):
    v &= 0xFFF
    return v - 0x1000 if v & 0x800 else v


def on_bus(word):
    """A number as the rasterizer receives it: the single's top 24 bits."""
    return from_bits(word & 0xFFFFFF00)


def depth_key(z, ref_bits):
    b = bits(z)
    if b & 0x80000000:
        return 0
    mantissa = (b & 0x7FFFFF) + 0x400
    d = ((b >> 23) & 0xFF) - ((ref_bits >> 23) & 0xFF)
    if mantissa > 0x7FFFFF:
        mantissa = (mantissa >> 1) & 0x3FFFFF
        d += 1
    if d < -12:
        return 0
    if d < 0:
        return ((mantissa >> 11) | 0x1000) >> -d
    if d <= 14:
        return ((d + 1) << 12) | (mantissa >> 11)
    return 0xFFFF


def plane(sx, sy, a):
    a = float(a)
    h = f32(math.sqrt(add(1.0, mul(a, a))))
    return (div(sx, h), div(sy, h), div(a, h))


def distance(p, c):
    return add(add(mul(p[0], c[0]), mul(p[1], c[1])), mul(p[2], c[2]))


def clip(corners, p):
    """One plane; corners are [x, y, z, u, v] lists."""
    d = [distance(p, c) for c in corners]
    out = []
    n = len(corners)
    for i in range(n):
        j = (i + 1) % n
        inside_i = d[i] >= 0.0
        inside_j = d[j] >= 0.0
        if inside_i and len(out) < 8:
            out.append(corners[i])
        if inside_i != inside_j and d[i] == d[i] and d[j] == d[j] and len(out) < 8:
            t = div(d[i], sub(d[i], d[j]))
            a, b = corners[i], corners[j]
            out.append([add(a[k], mul(sub(b[k], a[k]), t)) for k in range(5)])
    return out


def finite(x):
    return x == x and x not in (INF, -INF)


class Geometrizer:
    """The direct-polygon path of one geometrizer, from its reset state."""

    def __init__(self, param_rom=b"", extra_width=0, stretch=True, x_shift=0, y_shift=0, z_clip=255):
        self.rom = [struct.unpack_from("<H", param_rom, 2 * i)[0] for i in range(len(param_rom) // 2)]
        self.rom_mask = len(self.rom) - 1 if self.rom else 0
        self.extra = extra_width
        self.stretch = stretch
        self.x_shift = x_shift
        self.y_shift = y_shift
        self.z_clip = z_clip
        self.param_ram = [0] * 65536
        self.log_ram = [0] * 32768
        self.window = (0, 0, 0, 0)
        self.centres = [(0, 0)] * 4
        self.planes = [[(0.0, 0.0, 0.0)] * 4 for _ in range(4)]
        self.zsort = 0
        self.registers = {"mode": 0, "focus": (0.0, 0.0), "light": (0.0, 0.0, 0.0), "lod_scale": 0.0}

    def param(self, pointer):
        if pointer & 0x800000:
            return self.param_ram[pointer & 0xFFFF]
        i = pointer & self.rom_mask
        return self.rom[i] if i < len(self.rom) else 0

    # The pass.
    def run(self, ram, start=0):
        ram = list(ram) + [0] * (RAM_WORDS - len(ram))
        self.pool = []
        self.sort_depth = 1e10
        self.windows = 0
        self.wrapped = False
        st = {k: 0 for k in ("culled_backface", "culled_linktype0", "culled_master_z", "culled_behind",
                             "clipped_left", "clipped_right", "clipped_top", "clipped_bottom",
                             "list_words", "list_jumps", "non_finite", "culled", "clipped_out")}
        st["opcodes"] = [0] * 32
        self.st = st
        self.centre = 0
        p = (start >> 2) & 0x7FFF
        steps = 0
        while p < RAM_WORDS and steps < 32768:
            w = ram[p]
            steps += 1
            if w & 0x80000000:
                st["list_jumps"] += 1
                p = (w >> 2) & 0x7FFF
                continue
            op = (w >> 23) & 0x1F
            st["opcodes"][op] += 1
            q = self.command(w, op, ram, p + 1)
            if q is None:
                break
            st["list_words"] += q - (p + 1)
            p = q
        return self.flush(start)

    def command(self, w, op, ram, q):
        """Runs one command whose operands start at word q; returns the word
        after them, or None for the end command."""
        at = [q]

        def take(n):
            if at[0] + n > RAM_WORDS:
                raise ValueError("the reference needs whole commands")
            words = ram[at[0]:at[0] + n]
            at[0] += n
            return words

        if op in (15, 31):
            return None
        if op in (2, 18):
            self.centre = (w >> 29) & 3
            uv, hdr = take(2)
            corners = take(6)
            first = [on_bus(c) for c in corners[0:3]]
            second = [on_bus(c) for c in corners[3:6]]
            while True:
                header = take(1)[0] & 0xFFFFFF
                if header & 3 == 0:
                    break
                data = take(8 if header & 1 else 5)
                light_word = data[0] >> 8
                lod_word = data[1] >> 8
                third = [on_bus(c) for c in data[2:5]]
                fourth = [on_bus(c) for c in data[5:8]] if header & 1 else list(third)
                uv, hdr = self.polygon(header, light_word, lod_word, uv, hdr, first, second, third, fourth)
                link = (header >> 8) & 3
                if link == 1:
                    second = third
                elif link == 3:
                    first = fourth
                else:
                    first, second = third, fourth
        elif op in (3, 19):
            self.windows = (self.windows + 1) & 0xFF
            self.wrapped |= self.windows == 0
            self.set_window([(s12(v >> 16), s12(v)) for v in take(6)])
        elif op == 4:
            address, count = take(2)
            for v in take(count):
                if address & 0x800000:
                    self.param_ram[address & 0xFFFF] = v & 0xFFFF
                else:
                    self.log_ram[address & 0x7FFF] = v & 0xFF
                address = (address + 1) & 0xFFFFFFFF
        elif op in (8, 24):
            self.zsort = take(1)[0] & 0xFFFFFF00
        elif op in (7, 23):
            self.registers["mode"] = take(1)[0]
        elif op in (9, 25):
            self.registers["focus"] = tuple(from_bits(v) for v in take(2))
        elif op == 10:
            self.registers["light"] = tuple(from_bits(v) for v in take(3))
        elif op == 22:
            self.registers["lod_scale"] = from_bits(take(1)[0])
        elif op in (11, 27):
            take(12)
        elif op in (12, 28):
            take(3)
        elif op in (16, 26):
            take(1)
        elif op != 0:
            raise ValueError("opcode %d is not a direct-polygon command" % op)
        return at[0]

    def set_window(self, pairs):
        (x0, y0), (x1, y1) = pairs[0], pairs[1]
        self.centres = pairs[2:6]
        e = self.extra
        if e > 0 and self.stretch and x0 + self.x_shift <= 2 and x1 + self.x_shift >= 494:
            x0, x1 = x0 - e, x1 + e
        self.window = (x0, y0, x1, y1)
        self.planes = []
        for cx, cy in self.centres:
            self.planes.append([plane(1.0, 0.0, cx - x0), plane(-1.0, 0.0, x1 - cx),
                                plane(0.0, -1.0, y1 - cy), plane(0.0, 1.0, cy - y0)])

    def polygon(self, header, light_word, lod_word, uv, hdr, first, second, third, fourth):
        st = self.st
        quad = header & 1
        corners = [list(second), list(first), list(third)] + ([list(fourth)] if quad else [])
        n = len(corners)
        next_uv = (uv + (8 if quad else 6)) & 0xFFFFFFFF
        step = (header >> 12) & 0x1F
        step = step - 32 if step & 0x10 else step
        next_hdr = (hdr + 4 * step) & 0xFFFFFFFF

        zs = [c[2] for c in corners]
        if any(z != z for z in zs):
            z_min = z_max = float("nan")
        else:
            z_min, z_max = min(zs), max(zs)
        reason = None
        if not header & 0x20000 and light_word & 0x800000:
            reason = "culled_backface"
        elif (header >> 8) & 3 == 0:
            reason = "culled_linktype0"
        elif self.z_clip != 255 and master_z_exceeds(z_min, self.z_clip):
            reason = "culled_master_z"
        elif z_max < 0.0:
            reason = "culled_behind"
        mode = (header >> 10) & 3
        if mode == 1:
            self.sort_depth = z_min
        elif mode == 2:
            self.sort_depth = z_max
        elif mode == 3:
            self.sort_depth = 1e10
        if reason:
            st[reason] += 1
            st["culled"] += 1
            return next_uv, next_hdr
        if not all(finite(v) for c in corners for v in c[:3]):
            st["non_finite"] += 1
        for k, c in enumerate(corners):
            c += [float(self.param(uv + 2 * k + 1)), float(self.param(uv + 2 * k))]  # u, v
        for plane_index, name in enumerate(("clipped_left", "clipped_right", "clipped_top", "clipped_bottom")):
            before = len(corners)
            corners = clip(corners, self.planes[self.centre][plane_index])
            if before >= 3 and len(corners) < 3:
                st[name] += 1
            if len(corners) < 3:
                st["clipped_out"] += 1
                return next_uv, next_hdr
        if len(self.pool) >= POOL:
            return next_uv, next_hdr
        lod = self.log_ram[lod_word & 0x7FFF] - 0x3F80 + ((lod_word >> 8) & 0x7F80)
        self.pool.append({
            "index": len(self.pool),
            "key": depth_key(f32(self.sort_depth), self.zsort),
            "corners": corners,
            "header": [self.param(hdr + i) for i in range(4)],
            "light": (light_word >> 15) & 0xFF,
            "lod": lod,
            "rect": self.window,
            "centre": self.centres[self.centre],
            "window": self.windows,
        })
        return next_uv, next_hdr

    def flush(self, start):
        e = self.extra
        width = 496 + 2 * e
        polys = []
        turns = 256 if self.wrapped else self.windows + 1
        for window in [(self.windows - t) & 0xFF for t in range(turns)]:
            mine = [p for p in self.pool if p["window"] == window]
            mine.sort(key=lambda p: (p["key"], -p["index"]))
            for p in mine:
                cx, cy = p["centre"]
                ox = float(cx + self.x_shift + e)
                oy = float(self.y_shift - cy + 384)
                verts = []
                for x, y, z, u, v in p["corners"]:
                    zz = add(z, TINY)
                    verts.append([add(div(x, zz), ox), sub(oy, div(y, zz)), z, u, v, 0.0])
                if e > 0 and self.stretch:
                    xs = [v[0] for v in verts]
                    if all(x == x for x in xs) and abs(sub(min(xs), float(e))) <= 1.0 \
                            and abs(sub(max(xs), float(e + 496))) <= 1.0:
                        for v in verts:
                            if abs(sub(v[0], float(e))) <= 1.0:
                                v[0] = 0.0
                            elif abs(sub(v[0], float(e + 496))) <= 1.0:
                                v[0] = float(width)
                x0, y0, x1, y1 = p["rect"]
                clamp = lambda v, hi: max(0, min(hi, v))
                cx0 = clamp(self.x_shift + e + x0, width)
                cy0 = clamp(self.y_shift + 384 - y1, 384)
                cx1 = max(clamp(self.x_shift + e + x1, width), cx0)
                cy1 = max(clamp(self.y_shift + 384 - y0, 384), cy0)
                verts += [[0.0] * 6 for _ in range(8 - len(verts))]
                polys.append({
                    "count": len(p["corners"]), "flags": p["header"][0], "tone": p["header"][1],
                    "texture": p["header"][2], "color": p["header"][3], "light": p["light"],
                    "lod": p["lod"], "clip": (cx0, cy0, cx1, cy1), "window": p["window"],
                    "flat_color": 0, "vertices": verts,
                })
        st = dict(self.st)
        st["sorted"] = len(self.pool)
        st["list_start"] = start
        st["window"] = self.window
        st["centres"] = self.centres
        st["centre_select"] = self.centre
        st["z_sort"] = self.zsort
        st["z_clip"] = self.z_clip
        st.update(self.registers)
        return {"extra_width": e, "polygons": polys, "stats": st}


def master_z_exceeds(z_min, z_clip):
    """Whether the integer part of 1 / z_min is above the clip value."""
    if z_min != z_min:
        return False
    q = div(1.0, z_min)
    if q == INF:
        return True
    if q == -INF or q != q:
        return False
    return math.trunc(q) > z_clip


def predict(words, start=0, **settings):
    return Geometrizer(**settings).run(words, start)


def format_frame(frame):
    """The frame as geo_run prints it."""
    st = frame["stats"]
    out = ["frame %d %d %d %d %d" % (st["sorted"], st["culled"], st["clipped_out"], frame["extra_width"],
                                     len(frame["polygons"])),
           "culls %d %d %d %d" % (st["culled_backface"], st["culled_linktype0"], st["culled_master_z"],
                                  st["culled_behind"]),
           "clips %d %d %d %d" % (st["clipped_left"], st["clipped_right"], st["clipped_top"],
                                  st["clipped_bottom"]),
           "opcodes " + " ".join(str(n) for n in st["opcodes"]),
           "walk %d %d %d" % (st["list_words"], st["list_jumps"], st["list_start"]),
           "window %d %d %d %d" % tuple(st["window"]),
           "centres " + " ".join("%d %d" % c for c in st["centres"]),
           "registers %d %08x %08x %08x %08x %08x %08x %d %d %08x %d" % (
               st["centre_select"], bits(st["focus"][0]), bits(st["focus"][1]), bits(st["light"][0]),
               bits(st["light"][1]), bits(st["light"][2]), bits(st["lod_scale"]), st["mode"], st["z_clip"],
               st["z_sort"], st["non_finite"])]
    for p in frame["polygons"]:
        out.append("poly %d %d %d %d %d %d %d %d %d %d %d %d %d" % (
            p["count"], p["flags"], p["tone"], p["texture"], p["color"], p["light"], p["lod"],
            p["clip"][0], p["clip"][1], p["clip"][2], p["clip"][3], p["window"], p["flat_color"]))
        for v in p["vertices"]:
            out.append("v " + " ".join("%08x" % bits(c) for c in v))
    return "\n".join(out) + "\n"


def main(argv):
    import argparse
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("list")
    ap.add_argument("--start", type=lambda s: int(s, 0), default=0)
    ap.add_argument("--x-shift", type=int, default=0)
    ap.add_argument("--y-shift", type=int, default=0)
    ap.add_argument("--extra-width", type=int, default=0)
    ap.add_argument("--no-stretch", action="store_true")
    ap.add_argument("--z-clip", type=int, default=255)
    ap.add_argument("--param-rom")
    args = ap.parse_args(argv)
    with open(args.list, "rb") as f:
        data = f.read()
    words = list(struct.unpack("<%dI" % (len(data) // 4), data[:len(data) // 4 * 4]))
    rom = b""
    if args.param_rom:
        with open(args.param_rom, "rb") as f:
            rom = f.read()
    frame = predict(words, args.start, param_rom=rom, extra_width=args.extra_width,
                    stretch=not args.no_stretch, x_shift=args.x_shift, y_shift=args.y_shift,
                    z_clip=args.z_clip)
    sys.stdout.write(format_frame(frame))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
