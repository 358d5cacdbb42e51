"""The Real3D script sets (tv3_r3d10, tv3_r3d20, tv3_r3d_busy): a seeded
table of bus writes, reads and waits that the player program (ppc/tv3_r3d.s)
plays, kept beside the set as SET.script, and the set's VROM region.

Script text: "#" comments; "set NAME"; "step 0xNN" (the stepping byte);
"vrom SEED WORDS" (the VROM region, made by vrom_region); then one
operation a line, numbers in hexadecimal, values as the PowerPC stores them:
  W32 A V | W8 A V | R32 A TARGET | R8 A TARGET |
  FILL A STEP COUNT VALUE MUL ADD | FRAME | FLIP | JTAG DEVICE VALUE |
  LOOP INDEX (go on at operation INDEX) | END
Frame 1 runs from reset to the first FRAME (its flip line is line 0, so it
lies wholly after the flip); every later frame begins at a FRAME, and its
FLIP splits it into the half before the flip line and the half after."""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "picref"))
import m3scene  # noqa: E402

FLIP_LINE = 192
OPCODES = {"END": 0, "W32": 1, "W8": 2, "R32": 3, "R8": 4, "FILL": 5, "FRAME": 6, "FLIP": 7, "JTAG": 8,
           "LOOP": 9}
# Mode-word index by JTAG device (the devices that have one).
MODEWORD_DEVICE = {4: 0, 0: 1, 1: 2, 2: 3, 3: 5}  # mode word -> device
HAS_IDCODE = {0, 1, 2, 3, 5, 6, 10, 12, 13}
RAM_DATA = 0x200000  # where scripts put DMA sources in RAM

M32 = 0xFFFFFFFF


def bswap(v):
    return struct.unpack("<I", struct.pack(">I", v & M32))[0]


def chain_devices(step):
    return 17 if step >= 0x20 else 10


def jtag_words(step, device, value):
    """The JTAG entry's arguments: instruction 8 into `device`, BYPASS
    into the others, then `value` into its data register."""
    count = chain_devices(step)
    ir = []
    for k in range(count - 1, -1, -1):
        length = 5 if k in HAS_IDCODE else 4
        code = 8 if k == device else (1 << length) - 1
        ir += [(code >> b) & 1 for b in range(length)]
    dr = [0] * (count - 1 - device) + [(value >> b) & 1 for b in range(32)] + [0] * device

    def pack(bits, n):
        words = [0] * n
        for i, b in enumerate(bits):
            words[i // 32] |= b << (i % 32)
        return words
    return [len(ir)] + pack(ir, 3) + [len(dr)] + pack(dr, 2)


def vrom_region(seed, words):
    """Seeded words with, at word 0, a texture packet of 512 data words
    (a 32x32 16-bit upload at (1024, 0)) and at word 0x100 a packet length
    of 2^29 words whose header uploads nothing."""
    rng = random.Random(seed)
    data = [rng.getrandbits(32) for _ in range(words)]
    data[0] = 8 * (2 + 512) - 4
    data[1] = header(kind=1, x=1024)
    data[0x100] = 0xFFFFFFFF
    data[0x101] = header(kind=0x80)
    return data


def vrom_bytes(seed, words):
    return struct.pack("<%dI" % words, *vrom_region(seed, words))


def parse(text):
    """{"set", "step", "vrom": (seed, words), "ops": [(name, args...)]}."""
    out = {"ops": []}
    for line in text.splitlines():
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        if line[0] == "set":
            out["set"] = line[1]
        elif line[0] == "step":
            out["step"] = int(line[1], 0)
        elif line[0] == "vrom":
            out["vrom"] = (int(line[1], 0), int(line[2], 0))
        else:
            out["ops"].append((line[0],) + tuple(int(x, 16) for x in line[1:]))
    return out


def text(name, step, vrom, ops):
    lines = ["# The %s script: played by ppc/tv3_r3d.s, predicted by real3d.py." % name,
             "set %s" % name, "step 0x%02X" % step, "vrom %d %d" % vrom]
    for op in ops:
        lines.append(" ".join([op[0]] + ["%X" % (a & M32) for a in op[1:]]))
    return "\n".join(lines) + "\n"


def table_source(step, ops):
    words, offsets = [], []
    for op in ops:
        offsets.append(4 * len(words))
        words.append(OPCODES[op[0]])
        if op[0] == "LOOP":
            words.append(0)
        elif op[0] == "JTAG":
            words += jtag_words(step, op[1], op[2])
        else:
            words += [a & M32 for a in op[1:]]
    for i, op in enumerate(ops):
        if op[0] == "LOOP":
            words[offsets[i] // 4 + 1] = offsets[op[1]]
    lines = ["    .align 2", "script:"]
    for i in range(0, len(words), 8):
        lines.append("    .long " + ", ".join("0x%08x" % w for w in words[i:i + 8]))
    return "\n".join(lines) + "\n"


# What the player costs, in instructions, for the generator's budget.
def cost(op):
    if op[0] == "FILL":
        return 30 + 5 * op[3]
    if op[0] == "JTAG":
        return 60 * 130
    return 30


class Script:
    """Builds the operations frame by frame, checking each half against the
    lines it has."""

    def __init__(self, name, step, seed, vrom_words):
        self.name, self.step, self.rng = name, step, random.Random(seed)
        self.vrom = (seed, vrom_words)
        per_frame = {0x10: 1147344, 0x15: 1738400, 0x20: 2885744, 0x21: 2885744}[step]
        self.half = per_frame // 424 * FLIP_LINE * 6 // 10  # cycles a half may take
        self.ops, self.spent = [], 0
        self.frames = 1

    def add(self, *op):
        self.ops.append(op)
        self.spent += cost(op)
        if self.spent > self.half:
            raise SystemExit("r3d_script: %s frame %d: a half too long" % (self.name, self.frames))

    def frame(self):
        self.add("FRAME")
        self.frames += 1
        self.spent = 0

    def flip(self):
        self.add("FLIP")
        self.spent = 0

    # Helpers in the Real3D's terms: the value it stores.
    def store(self, address, stored):
        self.add("W32", address, bswap(stored))

    def fill(self, address, step, values, seed=None):
        """`values` stores at address (step apart) of a seeded sequence."""
        v = self.rng.getrandbits(32) if seed is None else seed
        self.add("FILL", address, step, values, v, 1664525, 1013904223)

    def packet(self, header, data_words, length_words=None):
        """A texture FIFO packet: the length word, the header, the data."""
        n = 2 + data_words if length_words is None else length_words
        self.store(0x94000000, 8 * n - 4)
        self.store(0x94000000, header)
        self.fill(0x94000000, 0, data_words)

    def end(self):
        self.add("END")
        return text(self.name, self.step, self.vrom, self.ops)


def header(x=0, y=0, wl=0, hl=0, page=0, low=0, high=0, wide=1, kind=1):
    return ((x // 32) | ((y // 32) << 7) | (wl << 14) | (hl << 17) | (page << 20) | (low << 21) |
            (high << 22) | (wide << 23) | (kind << 24))


def texels(h):
    """Source u16 texels an upload of header h consumes (as words, rounded
    up)."""
    w, hh = 32 << ((h >> 14) & 7), 32 << ((h >> 17) & 7)
    kind, wide = h >> 24, (h >> 23) & 1
    levels = []
    if kind in (0, 1):
        levels.append((w, hh))
    if kind in (0, 2):
        for _ in range(10):
            if hh < 4:
                break
            w, hh = w // 2, hh // 2
            levels.append((w, hh))
            if w < 4:
                break
    n = 0
    for lw, lh in levels:
        tw, th = min(lw, 8), min(lh, 8)
        tiles = (lw // tw) * (lh // th)
        n += tiles * (tw * th if wide else max(tw * th // 2, 1))
    return (n + 1) // 2


def common_frames(s):
    """What both checked sets play; step-specific parts come from the
    caller."""
    r = s.rng
    # Frame 1: after its flip line from the start, so polygon RAM and culling
    # RAM low writes wait for frame 2; the flip line for the frames after.
    s.add("W32", 0xF1180008, bswap(FLIP_LINE))
    s.store(0x98000000 + 4 * 0x40, 0x11111111)   # deferred: seen in frame 2
    s.store(0x8C000000 + 4 * 0x200, 0x22222222)  # culling RAM high: at once
    s.packet(header(kind=0, wl=0, hl=0), texels(header(kind=0)))  # 0x00800000's five levels
    s.store(0x88000000, 0)  # flush after the flip: the FIFO runs at frame 2's start
    # Frame 2: the flushed packet lands; runs 10, 11, then 13 after the flip.
    s.frame()
    s.store(0x9C000000, 0x1000)  # polygon updates queue from word 0x1000
    s.fill(0x8C000000 + 4 * 0x300, 4, 64)
    s.store(0x8E000000 + 4 * 5, 0xABCD0001)
    s.add("R32", 0x84000000, 0x8C000000 + 4 * 0x10)
    s.flip()
    s.add("R32", 0x84000000, 0x8C000000 + 4 * 0x11)
    for i, v in ((10, 0xA), (11, 0xB), (13, 0xD)):
        s.store(0x98000000 + 4 * i, 0x5000 + v)
    s.store(0x8E000000 + 4 * 7, 0xABCD0002)
    s.store(0x8E000000 + 4 * 8, 0xABCD0003)
    # Frame 3: every texture type and size, 8-bit byte selects, page bit.
    s.frame()
    for h in (header(kind=1, wl=1, hl=0, x=64, y=32),
              header(kind=2, wl=0, hl=1, x=128),
              header(kind=0x80, x=256),
              header(kind=0x7F, x=256),
              header(kind=1, x=512, page=1),
              header(kind=1, wide=0, low=1, x=320),
              header(kind=1, wide=0, high=1, x=320),
              header(kind=1, wide=0, low=1, high=1, x=352),
              header(kind=1, wide=0, x=384),
              header(kind=1, wl=7, hl=0, x=2016, y=64)):   # 4096 wide at x 2016: wraps
        s.packet(h, min(texels(h), 4096) if h >> 24 in (0, 1, 2) else 4)
    s.store(0x88000000, 0)
    s.add("W32", 0xF118000C, 0)  # flush and 0x0C in one half: no_3d from mode word 0
    s.flip()
    s.add("JTAG", MODEWORD_DEVICE[0], 0x00000004)
    s.add("JTAG", MODEWORD_DEVICE[3], 0x00040000)  # status_bit 0
    # Frame 4: back-to-back packets, a zero-length stop, texels past 0x400000.
    s.frame()
    s.packet(header(kind=1, x=0, y=992, page=1), 512)
    s.packet(header(kind=1, x=32, y=992, page=1), 512)
    s.store(0x94000000, 2)  # zero length: the rest of the FIFO is dropped
    s.store(0x94000000, header(kind=1, x=64))
    s.fill(0x94000000, 0, 8)
    s.store(0x88000000, 0)
    s.flip()
    s.store(0x88000000, 0)      # a flush after the flip ...
    s.add("W32", 0xF118000C, 0)  # ... and 0x0C: no_3d latched at frame 5's start
    # Frame 5: DMA from RAM, byte-reversed, with and without its interrupt.
    s.frame()
    s.fill(RAM_DATA, 4, 256)
    s.store(0xC2000000, RAM_DATA)
    s.store(0xC2000004, 0x98000000 + 4 * 0x8000)
    s.add("W8", 0xC200000E, 0x81)
    s.store(0xC2000008, 64)
    s.add("R8", 0xC200000C, 0x8C000000 + 4 * 0x12)
    s.add("W8", 0xC200000D, 1)
    s.add("R8", 0xC200000C, 0x8C000000 + 4 * 0x13)
    s.add("R8", 0xC200000E, 0x8C000000 + 4 * 0x14)
    s.add("W8", 0xC200000E, 0x01)
    s.store(0xC2000000, RAM_DATA)
    s.store(0xC2000004, 0x8C000000 + 4 * 0x9000)
    s.store(0xC2000008, 0)  # length 0 still interrupts
    s.add("R8", 0xC200000C, 0x8C000000 + 4 * 0x15)
    s.add("W8", 0xC200000D, 1)
    s.store(0xC2000010, 0x80000000)
    s.add("R32", 0xC2000014, 0x8C000000 + 4 * 0x16)
    s.store(0xC2000010, 0x20000000)
    s.add("R32", 0xC2000014, 0x8C000000 + 4 * 0x17)
    s.store(0xC2000014, 0)
    s.add("R32", 0xC2000014, 0x8C000000 + 4 * 0x18)
    s.flip()
    # After the flip: a DMA into polygon RAM is deferred like any write.
    s.add("W8", 0xC200000E, 0x00)
    s.store(0xC2000000, RAM_DATA + 0x100)
    s.store(0xC2000004, 0x98000000 + 4 * 0x8100)
    s.store(0xC2000008, 16)
    s.store(0xC2000010, 0x80000000)
    s.add("R32", 0xC2000014, 0x8C000000 + 4 * 0x19)
    # Frame 6: a DMA onto its own registers: the source and destination
    # rewritten with what they hold, the nested start ignored, a command.
    s.frame()
    for i, v in enumerate((0x300000, 0xC2000004, 5, 0x11, 0x20000000)):
        s.store(0x300000 + 4 * i, v)
    # Widths 32 to 2048 at x 2016 (each wraps into the next rows), and rows
    # past the end of page 1 (skipped).
    for k in range(7):
        h = header(kind=1, wl=k, x=2016, y=256 + 32 * k)
        s.packet(h, min(texels(h), 2048))
    s.packet(header(kind=1, hl=1, x=96, y=992, page=1), 1024)
    s.store(0x88000000, 0)
    s.store(0xC2000000, 0x300000)
    s.store(0xC2000004, 0xC2000000)
    s.store(0xC2000008, 5)
    s.add("R32", 0xC2000014, 0x8C000000 + 4 * 0x1A)
    s.add("JTAG", MODEWORD_DEVICE[0], 0)
    s.store(0x88000000, 0)  # a flush without 0x0C: no_3d stays
    s.flip()
    s.add("W32", 0xF118000C, 0)  # 0x0C without a flush in this half
    # Out-of-range runs: queued from word 0xFFFFC, past the end of the buffer.
    s.store(0x9C000000, 0xFFFFC)
    for i in (0x100, 0x101, 0x102, 0x103, 0x200):
        s.store(0x98000000 + 4 * i, 0x6000 + i)
    # A run whose last word the game then overwrites below its first: the
    # walk stops there and writes nothing.
    s.store(0x8E000000 + 4 * 0x50, 0x77777750)
    s.store(0x8E000000 + 4 * 0x60, 0x77777760)
    s.store(0x8C000000 + 4 * 1, 0x10)
    # Frame 7: a page written once shows in both slots (frames 7 and 8); the
    # VROM port; flush and 0x0C clear no_3d.
    s.frame()
    s.store(0x9C000000, 0)
    vrom_port(s)
    s.store(0x88000000, 0)
    s.add("W32", 0xF118000C, 0)
    s.store(0x8C000000 + 4 * 0x7F000, 0x0BADCAFE)
    s.fill(0x98000000 + 4 * 0x20000, 4, 1024)
    s.flip()
    s.fill(0x98000000 + 4 * 0x20400, 4, 32)
    # Frame 8: no upload, stable spans.
    s.frame()
    s.store(0x8C000000 + 4 * 0x400, 0x12345678)
    s.flip()
    s.frame()
    # Frame 9 on: the steady scene.
    steady_scene(s)


# The steady scene: one tile layer under a viewport that shows a flat
# quadrangle and a textured one. Everything is written in frame 9 before its
# flip line, so the polygon and culling RAM writes land at once; the picture
# stands from frame 10 on.
VRAM = 0xF1000000
TILEGEN = 0xF1180000
CHECKER = dict(x=1536, y=768, size=64, square=8)  # in texture page 0
NODE, LOD_TABLE, MODEL = 0x4000, 0x8000, 0x30000  # culling RAM high, high, polygon RAM
FLAT_COLOUR = 0xE08020


def steady_polygons(step):
    """A flat quadrangle on the left, the checker on the right, both facing
    the viewer. Step 1.0 reads vertex words in 1/128 units, later steps in
    1/2048, so its corners are written 16 times smaller. The textured one's
    level-of-detail factor (header word 5, 1/4096 units at step 1.0, 1/16384
    later) makes level 0 the texture seen: 12 units away the checker is
    magnified."""
    tx, ty = CHECKER["x"] // 32, CHECKER["y"] // 32
    n = CHECKER["size"]
    unit = 1.0 / 16 if step == 0x10 else 1.0
    lod_factor = 256 * (4096 if step == 0x10 else 16384)
    facing = m3scene.model_xyz((0.0, 0.0, 1.0))  # normals are in model terms

    def corners(x0, x1, uv):
        at = [(x0, -4.0), (x1, -4.0), (x1, 4.0), (x0, 4.0)]
        return [(x * unit, y * unit, 0.0, (0, 0, 0), t) for (x, y), t in zip(at, uv)]
    flat = m3scene.Poly(corners(-8.0, -1.0, [(0, 0)] * 4), colour=FLAT_COLOUR, normal=facing)
    textured = m3scene.Poly(corners(1.0, 8.0, [(0, n), (n, n), (n, 0), (0, 0)]), colour=0xFFFFFF,
                            texture=(tx, ty, 1, 1, 0, 0), uv_scale_one=True, np=lod_factor, normal=facing)
    return [flat, textured]


def steady_memories(step):
    """The scene's words by memory: {"high": {index: word}, "low": ...,
    "poly": ...}, every word of each structure (zeros too, over whatever
    the frames before left there)."""
    sc = m3scene.Scene(high=LOD_TABLE)
    sc.viewport(0, root=NODE, lod=LOD_TABLE)
    sc.node(NODE, child=m3scene.MODEL | MODEL, translate=(0.0, 0.0, -12.0), step10=step == 0x10)
    end = sc.model("poly", MODEL, steady_polygons(step))
    pick = {"low": (sc.low, [(0, 38)]), "high": (sc.high, [(NODE, 10), (LOD_TABLE, 1024)]),
            "poly": (sc.poly, [(MODEL, end - MODEL)])}
    return {name: {i: mem[i] for at, n in spans for i in range(at, at + n)} for name, (mem, spans) in pick.items()}


def checker_texel(x, y):
    """The checker's texel (ARGB1555, opaque): red and white squares."""
    return 0x7C00 if (x // CHECKER["square"] + y // CHECKER["square"]) & 1 else 0x7FFF


def steady_layer():
    """Tile-generator VRAM words and registers: layer 0 alone, 4-bit tiles,
    under the 3D, every name entry 0 (pattern 0, palette 0), pattern 0 a
    4-pixel checker in two blues."""
    tg = m3scene.Tilegen()
    tg.tile4(0, [[1 + ((x // 4 + y // 4) & 1) for x in range(8)] for y in range(8)])
    tg.colour(1, 2, 6, 14)
    tg.colour(2, 4, 10, 20)
    tg.layer(0, surface=0)
    words = {i: tg.get(i) for i in list(range(8)) + [0x40001, 0x40002]}
    return words, {0x20: tg.regs[0x20 // 4], 0x60: tg.regs[0x60 // 4]}


def steady_scene(s):
    words, regs = steady_layer()
    for i, w in sorted(words.items()):
        s.store(VRAM + 4 * i, w)
    # Layer 0 over the whole of every line: the masks of pair A all set.
    s.add("FILL", VRAM + 4 * 0x3DC00, 4, m3scene.LINES, bswap(0xFFFF0000), 1, 0)
    for r, v in sorted(regs.items()):
        s.store(TILEGEN + r, v)
    # The checker through the texture port: 8 x 8 tiles of one colour each,
    # so the order of the texels inside a tile does not matter.
    n, sq = CHECKER["size"], CHECKER["square"]
    h = header(x=CHECKER["x"], y=CHECKER["y"], wl=1, hl=1, kind=1)
    s.store(0x94000000, 8 * (2 + n * n // 2) - 4)
    s.store(0x94000000, h)
    for ty in range(0, n, sq):
        for tx in range(0, n, sq):
            t = checker_texel(tx, ty)
            s.add("FILL", 0x94000000, 0, sq * sq // 2, bswap(t | t << 16), 1, 0)
    s.store(0x88000000, 0)
    mem = steady_memories(s.step)
    for name, base in (("high", 0x8C000000), ("low", 0x8E000000), ("poly", 0x98000000)):
        for i, w in sorted(mem[name].items()):
            s.store(base + 4 * i, w)


def vrom_port(s):
    if s.step == 0x10:
        # Pushes into the FIFO: a packet, then 2^29 words (dropped once the
        # FIFO is full).
        s.store(0x90000000, 0)
        s.store(0x90000000, 0x100)
    else:
        # Three writes each: from polygon RAM word 0x40, then from VROM.
        for address, h in ((0x40, header(kind=1, x=1024, y=64)),
                           (0x100002, header(kind=0, x=1024, y=128))):
            s.store(0x90000000, address)
            s.store(0x90000000, h)
            s.store(0x90000000, 0)


def r3d10():
    s = Script("tv3_r3d10", 0x10, 10, 0x10000)
    common_frames(s)
    return s


def r3d20():
    s = Script("tv3_r3d20", 0x20, 20, 0x10000)
    common_frames(s)
    return s


def busy():
    """4,096 scene-graph words, a 256x256 texture and 64 dirty pages a
    frame, for the benchmark."""
    s = Script("tv3_r3d_busy", 0x21, 21, 0x10000)
    s.add("W32", 0xF1180008, bswap(FLIP_LINE))
    h = header(kind=1, wl=3, hl=3)
    s.frame()
    top = len(s.ops)
    s.fill(0x8C000000, 4, 4096)
    s.packet(h, 256 * 256 // 2)
    s.store(0x88000000, 0)
    s.flip()
    for p in range(64):
        s.store(0x98000000 + 4096 * p, p)
    s.frame()
    s.add("LOOP", top)
    return s
