"""Model 3 frame files: one VideoFrame a file, as m3_frames writes them.

A frame file is a zlib stream of, little-endian throughout:
  the magic b"TVM3FRM1";
  u8 step, u8 centre_letterbox, u64 serial;
  culling_ram_high, culling_ram_low, polygon_ram: u32 count, count u32;
  vrom: u32 length in words, u32 CRC-32 of its bytes (the words are in the
      folder's vrom.m3v: b"TVM3VRM1", u32 count, count u32, also zlib);
  texture_ram: u32 count, count u16;
  texture_updates: u32 count, count x (x, y, width, height, level) u32;
  u8 texture_reload, u8 status_bit, u8 no_3d; mode_words: 5 u32;
  tilegen_vram: u32 count, count bytes;
  tilegen_writes: u32 count, count x (line, offset, value) u32;
  tilegen_regs: 64 u32; line_state: 384 x 7 u32.

read(path) and write(path, frame) use a dict with those field names; the
word memories are array("I"), texture_ram array("H"), tilegen_vram bytes,
the lists lists of tuples."""
import array
import struct
import sys
import zlib

FRAME_MAGIC = b"TVM3FRM1"
VROM_MAGIC = b"TVM3VRM1"
VROM_FILE = "vrom.m3v"
VISIBLE_LINES = 384

assert sys.byteorder == "little"


def frame_name(serial):
    return "frame_%06d.m3f" % serial


class _Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("a short frame file")
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def get(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize("<" + fmt)))

    def table(self, code):
        n, = self.get("I")
        a = array.array(code)
        a.frombytes(self.take(n * a.itemsize))
        return a

    def records(self, width):
        n, = self.get("I")
        flat = struct.unpack("<%dI" % (n * width), self.take(4 * n * width))
        return [tuple(flat[i:i + width]) for i in range(0, len(flat), width)]


def decode(data):
    r = _Reader(data)
    if r.take(8) != FRAME_MAGIC:
        raise ValueError("not a frame file")
    f = {}
    f["step"], f["centre_letterbox"], f["serial"] = r.get("BBQ")
    for name in ("culling_ram_high", "culling_ram_low", "polygon_ram"):
        f[name] = r.table("I")
    f["vrom_words"], f["vrom_crc"] = r.get("II")
    f["texture_ram"] = r.table("H")
    f["texture_updates"] = r.records(5)
    f["texture_reload"], f["status_bit"], f["no_3d"] = r.get("BBB")
    f["mode_words"] = list(r.get("5I"))
    n, = r.get("I")
    f["tilegen_vram"] = bytes(r.take(n))
    f["tilegen_writes"] = r.records(3)
    f["tilegen_regs"] = list(r.get("64I"))
    flat = r.get("%dI" % (VISIBLE_LINES * 7))
    f["line_state"] = [tuple(flat[i:i + 7]) for i in range(0, len(flat), 7)]
    if r.at != len(data):
        raise ValueError("an overlong frame file")
    return f


def encode(f):
    out = [FRAME_MAGIC, struct.pack("<BBQ", f["step"], f["centre_letterbox"], f["serial"])]

    def table(code, values):
        a = values if isinstance(values, array.array) else array.array(code, values)
        out.append(struct.pack("<I", len(a)) + a.tobytes())

    def records(items, width):
        out.append(struct.pack("<I", len(items)))
        out.append(b"".join(struct.pack("<%dI" % width, *t) for t in items))

    for name in ("culling_ram_high", "culling_ram_low", "polygon_ram"):
        table("I", f[name])
    out.append(struct.pack("<II", f["vrom_words"], f["vrom_crc"]))
    table("H", f["texture_ram"])
    records(f["texture_updates"], 5)
    out.append(struct.pack("<BBB", f["texture_reload"], f["status_bit"], f["no_3d"]))
    out.append(struct.pack("<5I", *f["mode_words"]))
    out.append(struct.pack("<I", len(f["tilegen_vram"])) + bytes(f["tilegen_vram"]))
    records(f["tilegen_writes"], 3)
    out.append(struct.pack("<64I", *f["tilegen_regs"]))
    out.append(b"".join(struct.pack("<7I", *l) for l in f["line_state"]))
    return b"".join(out)


def read(path):
    with open(path, "rb") as fh:
        return decode(zlib.decompress(fh.read()))


def write(path, frame):
    with open(path, "wb") as fh:
        fh.write(zlib.compress(encode(frame), 1))


def read_vrom(path):
    with open(path, "rb") as fh:
        data = zlib.decompress(fh.read())
    if data[:8] != VROM_MAGIC:
        raise ValueError("not a VROM file")
    r = _Reader(data)
    r.take(8)
    return r.table("I")


def write_vrom(path, words):
    a = words if isinstance(words, array.array) else array.array("I", words)
    with open(path, "wb") as fh:
        fh.write(zlib.compress(VROM_MAGIC + struct.pack("<I", len(a)) + a.tobytes(), 1))


def vrom_crc(words):
    a = words if isinstance(words, array.array) else array.array("I", words)
    return zlib.crc32(a.tobytes()) & 0xFFFFFFFF
