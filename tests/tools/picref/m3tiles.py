#!/usr/bin/env python3
"""Reference composer of the Model 3 tile generator's layers.

From a frame file (or a folder of them, taken in order as consecutive
frames) it predicts, from the hardware's rules alone, the two 512 x 384
layer surfaces (0 under the 3D picture, 1 over it) and, with widescreen
columns, the two widened surfaces of (496 + 2 x columns) x 384.

Every pixel is worked out on its own: the colour of a palette entry is
converted when a pixel needs it, from the palette as the frame's snapshot
and the writes replayed so far left it and the colour offsets of that line;
VRAM words are read where the rules point. What carries over from frame to
frame is only what the hardware's rules carry: the per-line scroll history.
A frame whose inputs (all but its serial) and resulting scroll history equal
those of the frame before it shows the same pictures, which are then not
worked out again.

    m3tiles.py F --out DIR         write the predicted surfaces as PNG
    m3tiles.py F --compare DIR     compare them with the PNGs in DIR
    [--columns C] [--fill M]       widescreen columns a side and side-fill
                                   mode (1 mirror, 3 stretch); by default
                                   those of case.json beside the frames

F is a frame file (built alone, as the first frame after start) or a folder
of frame files (each built after the ones before it; each frame's pictures
are in DIR/<frame name without .m3f>/). The pictures are layer0.png and
layer1.png, and wide0.png and wide1.png when there are columns. A comparison
that fails writes NAME.expected.png and NAME.diff.ppm beside the picture.
Exit status 0 when everything agrees, 1 when something differs, 2 on bad
input.

Standard library only.
"""

import argparse
import array
import json
import os
import struct
import sys
import zlib

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "testsets"))
sys.path.insert(0, os.path.join(here, ".."))
import imgcmp  # noqa: E402
import m3frame  # noqa: E402

VRAM_BYTES = 0x120000
PALETTE_BYTE = 0x100000
SURFACE_W = 512
SHOWN = 496
LINES = 384
STILL = 1200
OPAQUE = 0x01000000

# Word offsets of the VRAM areas.
SCROLL_TABLES = 0x3D800
LAYER_MASKS = 0x3DC00
NAME_TABLES = 0x3E000
PALETTE_WORD = 0x40000


def s8(v):
    v &= 0xFF
    return v - 256 if v & 0x80 else v


def clamp(v, lo, hi):
    return lo if v < lo else hi if v > hi else v


def convert(colour, offset_reg):
    """A 16-bit palette colour with a colour-offset register, as a 32-bit pixel."""
    offs = (s8(offset_reg) * 2, s8(offset_reg >> 8) * 2, s8(offset_reg >> 16) * 2)
    clear = colour & 0x8000
    out = 0 if clear else 0xFF000000
    for ch in range(3):
        v = 0 if clear else ((colour >> (5 * ch)) & 31) * 255 // 31
        out |= clamp(offs[ch] + v, 0, 255) << (8 * ch)
    return out


class LineView:
    """The VRAM, the palette and the registers as one line sees them."""

    def __init__(self, words, palette_words, regs):
        self.w = words
        self.pal = palette_words
        self.regs = regs
        self.cache = [{}, {}]

    def colour(self, group, index):
        c = self.cache[group].get(index)
        if c is None:
            c = convert(self.pal[index] & 0xFFFF, self.regs[(0x40 if group == 0 else 0x44) // 4])
            self.cache[group][index] = c
        return c

    def layer(self, n, line):
        """(enabled, surface, four_bit, x scroll, y scroll) of layer n."""
        scroll = self.regs[0x60 // 4 + n]
        layout = self.regs[0x20 // 4]
        if scroll & 0x8000:
            t = self.w[SCROLL_TABLES + 0x100 * n + line // 2]
            x = t & 0xFFFF if line & 1 else t >> 16
        else:
            x = scroll & 0x3FF
        return (bool(scroll >> 31), (layout >> (8 + n)) & 1, bool((layout >> (12 + n)) & 1), x, (scroll >> 16) & 0x1FF)

    def texel(self, n, four_bit, group, name, i, tile_row):
        """Pixel i (0..15) of name word `name` of layer n: its converted colour."""
        e = (name >> 16) if i < 8 else (name & 0xFFFF)
        p = i & 7
        if four_bit:
            row = self.w[((e & 0x3FFF) * 2 + (e >> 15)) * 8 + tile_row]
            return self.colour(group, (e & 0x7FF0) | ((row >> (28 - 4 * p)) & 15))
        row = self.w[(e & 0x3FFF) * 16 + tile_row * 2 + p // 4]
        return self.colour(group, (e & 0x7F00) | ((row >> (24 - 8 * (p & 3))) & 0xFF))

    def name(self, n, y, column):
        return self.w[NAME_TABLES + 0x800 * n + ((y >> 3) & 63) * 32 + (column & 31)]


class Composer:
    def __init__(self, columns, mirror, stretch):
        self.columns = columns
        self.mirror = mirror
        self.stretch = stretch
        self.keys = [[-1] * LINES for _ in range(4)]
        self.counters = [[STILL] * LINES for _ in range(4)]
        self.flags = [[False] * LINES for _ in range(4)]
        self.calls = []  # the scroll-history updates of the frame being built
        self.last = None  # (inputs, history updates, scrolling flags, pictures) of the last frame

    def build(self, body):
        """The pictures of a frame given as its frame-file body."""
        inputs = body[:10] + body[18:]  # all but the serial
        if self.last and self.last[0] == inputs:
            # The same frame again: its scroll-history updates, without drawing.
            before = self.history()
            self.calls = []
            for call in self.last[1]:
                self.track(*call)
            if self.flags == self.last[2]:
                return self.last[3]
            self.keys, self.counters, self.flags = before
        self.calls = []
        pictures = self.frame(m3frame.decode(body))
        self.last = (inputs, self.calls, [list(f) for f in self.flags], pictures)
        return pictures

    def history(self):
        return [list(k) for k in self.keys], [list(c) for c in self.counters], [list(f) for f in self.flags]

    def track(self, n, line, enabled, xs, ys):
        self.calls.append((n, line, enabled, xs, ys))
        if not enabled:
            self.keys[n][line], self.counters[n][line], self.flags[n][line] = -1, STILL, False
            return
        key = (ys << 16) | (xs & 0x1FF)
        old = self.keys[n][line]
        if old == -1 or old == key:
            if self.counters[n][line] < STILL and self.flags[n][line]:
                self.counters[n][line] += 1
                self.flags[n][line] = self.counters[n][line] < STILL
        else:
            self.flags[n][line] = self.flags[n][line] or self.counters[n][line] < 30
            self.counters[n][line] = 0
        self.keys[n][line] = key

    def frame(self, f):
        vram = bytearray(f["tilegen_vram"][:VRAM_BYTES])
        writes = f["tilegen_writes"]
        if len(vram) < VRAM_BYTES:
            vram += bytes(VRAM_BYTES - len(vram))
            writes = []
        # The palette as the composer knows it: the snapshot's, then each
        # replayed palette write at its word.
        palette = bytearray(vram[PALETTE_BYTE:])
        words = memoryview(vram).cast("I")
        pal_words = memoryview(palette).cast("I")
        surfaces = [[0] * (SURFACE_W * LINES), [0] * (SURFACE_W * LINES)]
        side = [[0] * (self.columns * 2) for _ in range(LINES)]  # wide surface 0's side pixels
        side_drawn = [False] * LINES
        regs = list(f["tilegen_regs"])
        names = (0x20 // 4, 0x40 // 4, 0x44 // 4, 0x60 // 4, 0x64 // 4, 0x68 // 4, 0x6C // 4)
        for line in range(LINES):
            for (wl, off, value) in writes:
                if wl != line or off + 4 > VRAM_BYTES:
                    continue
                vram[off:off + 4] = struct.pack("<I", value)
                if off >= PALETTE_BYTE:
                    at = (off - PALETTE_BYTE) & ~3
                    palette[at:at + 4] = struct.pack("<I", value)
            for k, r in enumerate(names):
                regs[r] = f["line_state"][line][k]
            view = LineView(words, pal_words, regs)
            self.draw_line(view, line, surfaces, side, side_drawn)
        out = {"layer0": surfaces[0], "layer1": surfaces[1]}
        if self.columns:
            out["wide0"], out["wide1"] = self.widen(surfaces, side)
        return out

    def draw_line(self, v, line, surfaces, side, side_drawn):
        masks = v.w[LAYER_MASKS + line]
        for first, mask, group in ((2, masks & 0xFFFF, 1), (0, masks >> 16, 0)):
            pair = [v.layer(first, line), v.layer(first + 1, line)]
            if not pair[0][0] and not pair[1][0]:
                continue
            for k in range(2):
                self.track(first + k, line, pair[k][0], pair[k][3], pair[k][4])
            if self.columns and self.mirror and (self.flags[first][line] or self.flags[first + 1][line]):
                self.side_columns(v, line, first, pair, mask, group, side, side_drawn)

            def bit(x):
                return (mask >> (15 - x // 32)) & 1

            x = 0
            while x < SHOWN:
                pick = 0 if bit(x) else 1
                same = bit(x + 15) == bit(x)
                enabled, surface, four_bit, xs, ys = pair[pick]
                if not enabled:
                    x += 32 - (x & 15)
                    continue
                n = first + pick
                y = line + ys
                at = x if same else x - 16
                name = v.name(n, y, (at + xs) // 16)
                start = (x + xs) & 15
                end = 16 if same else 16 - (x & 15)
                moved = False
                row = surfaces[surface]
                for i in range(start, end):
                    c = v.texel(n, four_bit, group, name, i, y & 7)
                    if c >= OPAQUE and 0 <= x < SURFACE_W:
                        row[line * SURFACE_W + x] = c
                    x += 1
                    moved = True
                if not moved:
                    x += 1

    def side_pixel(self, v, n, four_bit, group, x, line, xs, ys):
        g = (xs + x) & 0xFFFF
        y = line + ys
        name = v.name(n, y, g >> 4)
        c = v.texel(n, four_bit, group, name, (8 if g & 8 else 0) + (g & 7), y & 7)
        return c if c >= OPAQUE else 0

    def side_columns(self, v, line, first, pair, mask, group, side, side_drawn):
        def chosen(x):
            return 0 if (mask >> (15 - clamp(x, 0, SHOWN - 1) // 32)) & 1 else 1

        def run_opaque(x0):
            for x in range(x0, x0 + 16):
                k = chosen(x)
                enabled, surface, four_bit, xs, ys = pair[k]
                if not enabled or surface != 0 or not self.side_pixel(v, first + k, four_bit, group, x, line, xs, ys):
                    return False
            return True

        c = self.columns
        spans = []
        if run_opaque(-16):
            spans.append(range(-c, 0))
        if run_opaque(SHOWN):
            spans.append(range(SHOWN, SHOWN + c))
        for span in spans:
            for x in span:
                k = chosen(x)
                enabled, surface, four_bit, xs, ys = pair[k]
                if not enabled or surface != 0:
                    continue
                colour = self.side_pixel(v, first + k, four_bit, group, x, line, xs, ys)
                if colour:
                    side[line][x + c if x < 0 else x - SHOWN + c] = colour
                    side_drawn[line] = True

    def widen(self, surfaces, side):
        c = self.columns
        width = SHOWN + 2 * c
        wide = [[0] * (width * LINES), [0] * (width * LINES)]
        opaque = [[True] * LINES, [True] * LINES]
        for s in range(2):
            for line in range(LINES):
                shown = surfaces[s][line * SURFACE_W:line * SURFACE_W + SHOWN]
                row = [0] * c + shown + [0] * c
                if s == 0:
                    row[:c] = side[line][:c]
                    row[c + SHOWN:] = side[line][c:]
                    if any(p < OPAQUE for p in shown):
                        opaque[0][line] = False
                        row[:c] = [0] * c
                        row[c + SHOWN:] = [0] * c
                    elif self.stretch:
                        row = self.stretched(shown, width)
                wide[s][line * width:(line + 1) * width] = row
        if self.mirror:
            for s in (1, 0):
                if s == 0 and self.stretch:
                    continue
                if not (self.uniform(surfaces[s], 0, opaque[s]) and self.uniform(surfaces[s], SHOWN - 16, opaque[s])):
                    continue
                for line in range(LINES):
                    if not opaque[s][line]:
                        continue
                    src = surfaces[s][line * SURFACE_W:line * SURFACE_W + SHOWN]
                    base = line * width
                    for k in range(c):
                        if src[0] >= OPAQUE and wide[s][base + k] == 0:
                            wide[s][base + k] = src[(k - c) & 15]
                    for k in range(c + SHOWN, width):
                        if src[SHOWN - 1] >= OPAQUE and wide[s][base + k] == 0:
                            wide[s][base + k] = src[SHOWN - 16 + ((k - c) & 15)]
        return wide

    @staticmethod
    def stretched(shown, width):
        step = (495 << 16) // (width - 1)
        out = []
        for k in range(width):
            f = step * k
            s = 494 if f >= (495 << 16) else f >> 16
            w = (f >> 8) & 0xFF
            left, right = shown[s], shown[s + 1]
            p = left & 0xFF000000
            for ch in range(3):
                a = (left >> (8 * ch)) & 0xFF
                b = (right >> (8 * ch)) & 0xFF
                p |= ((a * (256 - w) + b * w) >> 8) << (8 * ch)
            out.append(p)
        return out

    @staticmethod
    def uniform(surface, x0, opaque):
        counted = jumps = 0
        previous = None
        for line in range(LINES):
            px = surface[line * SURFACE_W + x0:line * SURFACE_W + x0 + 16]
            drawn = sum(1 for p in px if p >= OPAQUE)
            if not opaque[line] or drawn == 0:
                previous = None
                continue
            if drawn < 16:
                return False
            averages = []
            for ch in range(4):
                values = [(p >> (8 * ch)) & 0xFF for p in px]
                if max(values) - min(values) > 24:
                    return False
                averages.append(sum(values) // 16)
            counted += 1
            if previous is not None and any(abs(a - b) > 24 for a, b in zip(averages, previous)):
                jumps += 1
            previous = averages
        return counted >= 24 and jumps <= 4


# ---------------------------------------------------------------------------
# Pictures


def write_png(path, width, height, pixels):
    """RGBA8 PNG of 32-bit pixels (red in the low byte)."""
    raw = array.array("I", pixels).tobytes()
    stride = width * 4
    body = b"".join(b"\x00" + raw[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                 chunk(b"IDAT", zlib.compress(body, 6)) + chunk(b"IEND", b""))


def sizes(name, columns):
    return (SURFACE_W if name.startswith("layer") else SHOWN + 2 * columns), LINES


def read_picture(path):
    """An 8-bit RGBA PNG whose rows are all unfiltered, read directly; any
    other picture through imgcmp."""
    with open(path, "rb") as fh:
        data = fh.read()
    at, idat, head = 8, [], None
    while data[:8] == b"\x89PNG\r\n\x1a\n" and at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        at += 12 + length
    if head and head[2:] == (8, 6, 0, 0, 0):
        width, height = head[0], head[1]
        raw = zlib.decompress(b"".join(idat))
        stride = 4 * width + 1
        if len(raw) == stride * height and all(raw[y * stride] == 0 for y in range(height)):
            return imgcmp.Image(width, height, bytearray(b"".join(raw[y * stride + 1:(y + 1) * stride]
                                                                  for y in range(height))))
    return imgcmp.read_image(path)


def compare_frame(pictures, folder, columns, seen):
    """Prints what differs; True when every picture agrees byte for byte.
    `seen` maps the pictures last found equal to their file contents, so an
    unchanged file of an unchanged picture is not read again."""
    ok = True
    for name, pixels in pictures.items():
        width, height = sizes(name, columns)
        path = os.path.join(folder, name + ".png")
        try:
            with open(path, "rb") as fh:
                data = fh.read()
            last = seen.get(name)
            if last and last[0] is pixels and last[1] == data:
                continue
            got = read_picture(path)
        except (OSError, imgcmp.ImageError, zlib.error) as e:
            print("%s: %s" % (path, e))
            ok = False
            continue
        want = imgcmp.Image(width, height, bytearray(array.array("I", pixels).tobytes()))
        if (got.width, got.height) != (width, height):
            print("%s: %dx%d, expected %dx%d" % (path, got.width, got.height, width, height))
            ok = False
            continue
        if got.rgba == want.rgba:
            seen[name] = (pixels, data)
            continue
        lines, _, status = imgcmp.compare(want, got, None, 0, 0)
        print("%s differs from the prediction:\n  %s" % (path, "\n  ".join(lines)))
        write_png(os.path.join(folder, name + ".expected.png"), width, height, pixels)
        imgcmp.write_diff(os.path.join(folder, name + ".diff.ppm"), want, status)
        ok = False
    return ok


def frames_of(path):
    """[(name, frame)] in the order they are built."""
    if os.path.isdir(path):
        names = sorted(n for n in os.listdir(path) if n.endswith(".m3f"))
        return [(n[:-4], os.path.join(path, n)) for n in names], path
    return [(os.path.basename(path)[:-4], path)], os.path.dirname(path)


def command_line(tool, argv, scale=False):
    """The command line the Model 3 references share: the frames, --out or
    --compare, the output options (by default those of case.json beside the
    frames). Returns (arguments, [(name, path)], options); exits 2 on bad
    input."""
    p = argparse.ArgumentParser(prog=tool)
    p.add_argument("frames")
    p.add_argument("--out")
    p.add_argument("--compare")
    p.add_argument("--columns", type=int)
    p.add_argument("--fill", type=int)
    if scale:
        p.add_argument("--scale", type=int)
    a = p.parse_args(argv)
    if bool(a.out) == bool(a.compare):
        p.error("give one of --out and --compare")
    items, folder = frames_of(a.frames)
    if not items:
        print("%s: no frame files in %s" % (tool, a.frames))
        sys.exit(2)
    options = {"columns": 0, "fill": 0, "scale": 1}
    case = os.path.join(folder, "case.json")
    if os.path.exists(case):
        with open(case) as fh:
            options.update(json.load(fh))
    for k in ("columns", "fill", "scale"):
        if getattr(a, k, None) is not None:
            options[k] = getattr(a, k)
    return a, items, folder, options


def main(argv):
    a, items, _, options = command_line("m3tiles", argv)
    columns, fill = options["columns"], options["fill"]
    composer = Composer(columns, fill == 1, fill == 3)
    per_frame = os.path.isdir(a.frames)
    seen = {}
    ok = True
    for stem, path in items:
        try:
            with open(path, "rb") as fh:
                pictures = composer.build(zlib.decompress(fh.read()))
        except (OSError, ValueError, zlib.error) as e:
            print("m3tiles: %s: %s" % (path, e))
            return 2
        target = os.path.join(a.out or a.compare, stem) if per_frame else (a.out or a.compare)
        if a.out:
            os.makedirs(target, exist_ok=True)
            for name, pixels in pictures.items():
                write_png(os.path.join(target, name + ".png"), *sizes(name, columns), pixels)
        elif not compare_frame(pictures, target, columns, seen):
            print("m3tiles: %s differs" % path)
            ok = False
    if a.compare and ok:
        print("m3tiles: %d frame(s) agree" % len(items))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
