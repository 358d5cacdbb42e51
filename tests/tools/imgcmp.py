#!/usr/bin/env python3
"""Compares two pictures (PNG or PPM/PGM) pixel by pixel, standard library only.

    imgcmp.py A B [--exact] [--max-diff N] [--max-share P] [--mask M]
                  [--size WxH] [--diff OUT]

Pixels are compared per channel (red, green, blue, alpha; a picture without
alpha counts as opaque). A pixel is "off" when any channel differs by more
than N levels (--max-diff, default 0); the comparison fails when more than P
percent of all pixels are off (--max-share, default 0). --exact asks for every
pixel to be identical. --mask names a picture of the same size whose non-zero
pixels must be identical whatever N and P allow. --size checks both pictures'
size. The parity rule of the GPU backends against the software renderer is
    --mask MASK --max-diff 2 --max-share 0.5
(mask pixels identical, at least 99.5 % of pixels within 2 levels).

Prints a report; exits 0 when the pictures agree, 1 when they do not, 2 when a
picture cannot be read. --diff writes a PPM of the differences (off pixels
red, mask failures white, others dimmed from A) when the comparison fails.
"""

import argparse
import struct
import sys
import zlib


class ImageError(Exception):
    pass


class Image:
    """width x height pixels of four channels, row-major, in a bytearray."""

    def __init__(self, width, height, rgba):
        self.width = width
        self.height = height
        self.rgba = rgba


def _unfilter(raw, width, height, bpp, row_bytes):
    out = bytearray(row_bytes * height)
    prev = bytearray(row_bytes)
    at = 0
    for y in range(height):
        if at >= len(raw):
            raise ImageError("image data ends early")
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + row_bytes])
        if len(line) != row_bytes:
            raise ImageError("image data ends early")
        at += 1 + row_bytes
        if kind == 0:
            pass
        elif kind == 1:
            for i in range(bpp, row_bytes):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(row_bytes):
                line[i] = (line[i] + prev[i]) & 255
        elif kind == 3:
            for i in range(row_bytes):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(row_bytes):
                a = line[i - bpp] if i >= bpp else 0
                b = prev[i]
                c = prev[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        else:
            raise ImageError("unknown filter type %d" % kind)
        out[y * row_bytes:(y + 1) * row_bytes] = line
        prev = line
    return out


def _samples(row, depth, count):
    """The first `count` samples of a packed row, scaled to 0..255."""
    if depth == 8:
        return list(row[:count])
    if depth == 16:
        return [row[2 * i] for i in range(count)]
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    scale = 255 // mask
    out = []
    for i in range(count):
        byte = row[i // per_byte]
        shift = 8 - depth * (i % per_byte + 1)
        out.append(((byte >> shift) & mask) * scale)
    return out


def _indices(row, depth, count):
    if depth == 8:
        return list(row[:count])
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    return [(row[i // per_byte] >> (8 - depth * (i % per_byte + 1))) & mask for i in range(count)]


def read_png(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ImageError("not a PNG file")
    at = 8
    header = None
    idat = []
    palette = None
    trns = None
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(data):
            raise ImageError("chunk %r runs past the end of the file" % kind)
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ImageError("bad CRC in chunk %r" % kind)
        at += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"tRNS":
            trns = body
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise ImageError("no IHDR chunk")
    width, height, depth, ctype, method, filt, interlace = header
    if method != 0 or filt != 0:
        raise ImageError("unknown compression or filter method")
    if interlace != 0:
        raise ImageError("interlaced PNG files are not read")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(ctype)
    if channels is None or depth not in (1, 2, 4, 8, 16):
        raise ImageError("unsupported colour type %d / depth %d" % (ctype, depth))
    try:
        raw = zlib.decompress(b"".join(idat))
    except zlib.error as e:
        raise ImageError("bad image data: %s" % e)
    bits = depth * channels
    bpp = max(1, bits // 8)
    row_bytes = (width * bits + 7) // 8
    rows = _unfilter(raw, width, height, bpp, row_bytes)
    rgba = bytearray(width * height * 4)
    for y in range(height):
        row = rows[y * row_bytes:(y + 1) * row_bytes]
        o = y * width * 4
        if ctype == 3:
            if palette is None:
                raise ImageError("palette image without PLTE")
            for x, i in enumerate(_indices(row, depth, width)):
                if 3 * i + 2 >= len(palette):
                    raise ImageError("palette index out of range")
                a = trns[i] if trns is not None and i < len(trns) else 255
                rgba[o + 4 * x:o + 4 * x + 4] = bytes((palette[3 * i], palette[3 * i + 1], palette[3 * i + 2], a))
            continue
        s = _samples(row, depth, width * channels)
        if ctype == 6:
            rgba[o:o + width * 4] = bytes(s)
        elif ctype == 2:
            for x in range(width):
                rgba[o + 4 * x:o + 4 * x + 4] = bytes((s[3 * x], s[3 * x + 1], s[3 * x + 2], 255))
        elif ctype == 4:
            for x in range(width):
                g = s[2 * x]
                rgba[o + 4 * x:o + 4 * x + 4] = bytes((g, g, g, s[2 * x + 1]))
        else:
            for x in range(width):
                g = s[x]
                rgba[o + 4 * x:o + 4 * x + 4] = bytes((g, g, g, 255))
    return Image(width, height, rgba)


def read_pnm(data):
    tokens = []
    at = 0
    # Magic, width, height and (except for bitmaps) the maximum value.
    while len(tokens) < 4:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if at < len(data) and data[at:at + 1] == b"#":
            while at < len(data) and data[at:at + 1] not in (b"\n", b"\r"):
                at += 1
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace() and data[at:at + 1] != b"#":
            at += 1
        if start == at:
            raise ImageError("truncated PNM header")
        tokens.append(data[start:at])
        if tokens[0] in (b"P1", b"P4") and len(tokens) == 3:
            tokens.append(b"1")
            break
    magic = tokens[0].decode("ascii", "replace")
    try:
        width, height, maxval = int(tokens[1]), int(tokens[2]), int(tokens[3])
    except ValueError:
        raise ImageError("bad PNM header")
    if magic not in ("P2", "P3", "P5", "P6") or maxval < 1 or maxval > 65535:
        raise ImageError("unsupported PNM kind %s" % magic)
    channels = 3 if magic in ("P3", "P6") else 1
    count = width * height * channels
    if magic in ("P5", "P6"):
        at += 1  # the single white-space byte after the header
        size = 2 if maxval > 255 else 1
        body = data[at:at + count * size]
        if len(body) != count * size:
            raise ImageError("PNM data ends early")
        if size == 1:
            values = body
        else:
            values = [(body[2 * i] << 8 | body[2 * i + 1]) for i in range(count)]
    else:
        values = [int(t) for t in data[at:].split()[:count]]
        if len(values) != count:
            raise ImageError("PNM data ends early")
    if maxval != 255:
        values = [min(255, (v * 255 + maxval // 2) // maxval) for v in values]
    rgba = bytearray(width * height * 4)
    for i in range(width * height):
        if channels == 3:
            rgba[4 * i:4 * i + 4] = bytes((values[3 * i], values[3 * i + 1], values[3 * i + 2], 255))
        else:
            g = values[i]
            rgba[4 * i:4 * i + 4] = bytes((g, g, g, 255))
    return Image(width, height, rgba)


def read_image(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise ImageError(str(e))
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return read_png(data)
    if data[:1] == b"P":
        return read_pnm(data)
    raise ImageError("neither a PNG nor a PPM/PGM file")


def parse_size(text):
    try:
        w, h = text.lower().split("x")
        return int(w), int(h)
    except ValueError:
        raise argparse.ArgumentTypeError("expected WxH, got %r" % text)


def compare(a, b, mask, max_diff, max_share):
    """Returns (report lines, passed, per-pixel status list)."""
    pixels = a.width * a.height
    off = 0
    worst = 0
    mask_pixels = 0
    mask_failures = 0
    status = bytearray(pixels)  # 0 same or within, 1 off, 2 mask failure
    first_failure = None
    ra, rb = a.rgba, b.rgba
    for i in range(pixels):
        o = 4 * i
        masked = mask is not None and (mask.rgba[o] or mask.rgba[o + 1] or mask.rgba[o + 2])
        if masked:
            mask_pixels += 1
        if ra[o:o + 4] == rb[o:o + 4]:
            continue
        d = max(abs(ra[o] - rb[o]), abs(ra[o + 1] - rb[o + 1]), abs(ra[o + 2] - rb[o + 2]), abs(ra[o + 3] - rb[o + 3]))
        worst = max(worst, d)
        if masked:
            mask_failures += 1
            status[i] = 2
            if first_failure is None:
                first_failure = i
        if d > max_diff:
            off += 1
            if not masked:
                status[i] = 1
            if first_failure is None:
                first_failure = i
    share = 100.0 * off / pixels if pixels else 0.0
    lines = [
        "size %dx%d, %d pixels" % (a.width, a.height, pixels),
        "largest channel difference %d" % worst,
        "%d pixels (%.3f %%) differ by more than %d levels; %.3f %% allowed" % (off, share, max_diff, max_share),
    ]
    if mask is not None:
        lines.append("mask: %d pixels, %d not identical" % (mask_pixels, mask_failures))
    if first_failure is not None:
        x, y = first_failure % a.width, first_failure // a.width
        o = 4 * first_failure
        lines.append("first difference at (%d, %d): %s against %s" % (x, y, tuple(ra[o:o + 4]), tuple(rb[o:o + 4])))
    passed = share <= max_share + 1e-12 and mask_failures == 0
    return lines, passed, status


def write_diff(path, a, status):
    out = bytearray()
    for i in range(a.width * a.height):
        if status[i] == 2:
            out += b"\xff\xff\xff"
        elif status[i] == 1:
            out += b"\xff\x00\x00"
        else:
            o = 4 * i
            out += bytes((a.rgba[o] // 4, a.rgba[o + 1] // 4, a.rgba[o + 2] // 4))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (a.width, a.height))
        f.write(out)


def main(argv=None):
    p = argparse.ArgumentParser(description="Compares two pictures pixel by pixel.")
    p.add_argument("a")
    p.add_argument("b")
    p.add_argument("--exact", action="store_true", help="every pixel identical")
    p.add_argument("--max-diff", type=int, default=0, metavar="N", help="levels a channel may differ by")
    p.add_argument("--max-share", type=float, default=0.0, metavar="P",
                   help="percent of pixels allowed past --max-diff")
    p.add_argument("--mask", metavar="M", help="picture whose non-zero pixels must be identical")
    p.add_argument("--size", type=parse_size, metavar="WxH", help="the size both pictures must have")
    p.add_argument("--diff", metavar="OUT", help="write a difference picture (PPM) on failure")
    args = p.parse_args(argv)
    if args.max_diff < 0 or args.max_share < 0:
        p.error("--max-diff and --max-share must not be negative")
    if args.exact:
        args.max_diff = 0
        args.max_share = 0.0

    try:
        a = read_image(args.a)
        b = read_image(args.b)
        mask = read_image(args.mask) if args.mask else None
    except ImageError as e:
        print("imgcmp: %s" % e)
        return 2

    failures = []
    if args.size and (a.width, a.height) != args.size:
        failures.append("%s is %dx%d, not %dx%d" % (args.a, a.width, a.height, args.size[0], args.size[1]))
    if args.size and (b.width, b.height) != args.size:
        failures.append("%s is %dx%d, not %dx%d" % (args.b, b.width, b.height, args.size[0], args.size[1]))
    if (a.width, a.height) != (b.width, b.height):
        failures.append("sizes differ: %dx%d against %dx%d" % (a.width, a.height, b.width, b.height))
    if mask is not None and (mask.width, mask.height) != (a.width, a.height):
        failures.append("the mask is %dx%d, the pictures %dx%d" % (mask.width, mask.height, a.width, a.height))
    if failures:
        for line in failures:
            print("imgcmp: " + line)
        print("imgcmp: FAIL")
        return 1

    lines, passed, status = compare(a, b, mask, args.max_diff, args.max_share)
    for line in lines:
        print("imgcmp: " + line)
    if not passed and args.diff:
        write_diff(args.diff, a, status)
        print("imgcmp: differences written to %s" % args.diff)
    print("imgcmp: %s" % ("PASS" if passed else "FAIL"))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
