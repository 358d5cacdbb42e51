#!/usr/bin/env python3
"""A model of the Real3D board's memory writes, written from the board's
description: from a script (r3d_script.py) it predicts every frame file
m3_frames writes for the set.

  real3d.py --check DIR SET.script   compares DIR's frame files with the
                                      prediction; prints "N frames match"
  real3d.py --write DIR SET.script [--frames N]
                                      writes the predicted frame files

Only what a script can do is modelled: the PowerPC's stores, loads and
waits reach the Real3D, its DMA, the tile generator's VRAM and registers,
the JTAG mode words and RAM (as DMA source).

Where in its half of the frame a store lands depends on the PowerPC's
timing, which the model leaves alone: the VRAM writes of a frame are
predicted with their half (before or after the flip line) and checked for
lines inside it in the order made, and the per-line registers for a run
through the states the frame's stores go through, in order. --write puts a
half's stores at its first line (1, or the flip line + 1)."""
import argparse
import array
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import m3frame  # noqa: E402
import r3d_script  # noqa: E402

M32 = 0xFFFFFFFF
STEP_INDEX = {0x10: 0, 0x15: 1, 0x20: 2, 0x21: 3}
FIFO_WORDS = 0x40000
MAX_DMA_WORDS = 0x1000000
MAX_FIFO_TEXELS = 64 << 20
MAX_UPDATES = 65536
MODEWORD = {0: 4, 1: 0, 2: 1, 3: 2, 5: 3}  # JTAG device -> mode-word index
VRAM_BASE, VRAM_BYTES = 0xF1000000, 0x120000
# The tile-generator registers each visible line records, as word indices.
LINE_REGS = (0x20 // 4, 0x40 // 4, 0x44 // 4, 0x60 // 4, 0x64 // 4, 0x68 // 4, 0x6C // 4)

T16 = [1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14]
T32 = [1, 0, 5, 4, 3, 2, 7, 6, 9, 8, 13, 12, 11, 10, 15, 14,
       17, 16, 21, 20, 19, 18, 23, 22, 25, 24, 29, 28, 27, 26, 31, 30]
T64 = [1, 0, 5, 4, 9, 8, 13, 12, 3, 2, 7, 6, 11, 10, 15, 14,
       17, 16, 21, 20, 25, 24, 29, 28, 19, 18, 23, 22, 27, 26, 31, 30,
       33, 32, 37, 36, 41, 40, 45, 44, 35, 34, 39, 38, 43, 42, 47, 46,
       49, 48, 53, 52, 57, 56, 61, 60, 51, 50, 55, 54, 59, 58, 63, 62]

bswap = r3d_script.bswap


def zeros(code, n):
    return array.array(code, bytes(n * array.array(code).itemsize))


class Board:
    """The Real3D with what of its machine a script reaches."""

    def __init__(self, step, vrom):
        self.step, self.vrom = step, vrom
        self.high, self.low, self.poly = zeros("I", 0x100000), zeros("I", 0x40000), zeros("I", 0x100000)
        self.tex = zeros("H", 2048 * 2048)
        self.fifo, self.fifo_count = zeros("I", FIFO_WORDS), 0
        self.latch, self.latch_count = [0, 0], 0
        self.regs = [0] * 4
        self.dma = {"source": 0, "dest": 0, "length": 0, "data": 0}
        self.dma_status = self.dma_control = 0
        self.dma_running = False
        self.flush = self.tg_done = self.flip = self.flip_at_start = self.no_3d = 0
        self.mode_words = [0] * 5
        self.los = [0] * 4
        self.poly_head = self.low_head = -1
        self.updates, self.reload, self.dropped = [], 1, False
        self.texels = 0
        self.ram = bytearray(0x800000)
        self.tilegen = [0] * 64
        self.vram = bytearray(VRAM_BYTES)
        self.vram_snapshot = bytes(VRAM_BYTES)
        self.half = 0  # of the frame being played: 0 before the flip line, 1 after
        self.vram_writes = []  # (half, byte offset of the word, the word after the write)
        self.line_states = [[self.line_regs()], []]  # by half, in order

    # --- the bus ------------------------------------------------------
    def write32(self, a, v):
        top = a >> 24
        if a < 0x800000:
            self.ram[a & ~3:(a & ~3) + 4] = struct.pack(">I", v)
        elif top in (0x88, 0x8C, 0x8E, 0x90, 0x94, 0x98, 0x9C):
            self.real3d_write(a, bswap(v))
        elif top == 0xC2:
            self.dma_write32(a & 0xFF, bswap(v))
        elif VRAM_BASE <= a < VRAM_BASE + VRAM_BYTES:
            o = (a - VRAM_BASE) & ~3
            self.vram[o:o + 4] = struct.pack(">I", v)
            self.vram_writes.append((self.half, o, struct.unpack_from("<I", self.vram, o)[0]))
        elif 0xF1180000 <= a <= 0xF11800FF:
            r = a & 0xFF
            self.tilegen[r // 4] = bswap(v)
            if r // 4 in LINE_REGS:
                self.line_states[self.half].append(self.line_regs())
            if r == 0x0C:
                self.tg_done = 1
                if self.agree():
                    self.latch_no_3d()
        else:
            raise SystemExit("real3d.py: the model has no write to %08X" % a)

    def read32(self, a):
        if a < 0x800000:
            return struct.unpack(">I", self.ram[a & ~3:(a & ~3) + 4])[0]
        if a >> 24 == 0x84:
            c = a & 0x3F
            if c == 0:
                return 0xFFFFFFFD if self.flip == 0 else M32
            if 20 <= c <= 32:
                return bswap(self.los[((c & 0x3C) - 20) // 4])
            return M32
        if a >> 24 == 0xC2:
            return bswap(self.dma["data"]) if a & 0xFFFFFF == 0x14 else 0
        raise SystemExit("real3d.py: the model has no read of %08X" % a)

    def read8(self, a):
        if a >> 24 == 0xC2:
            return {0x0C: self.dma_status, 0x0E: self.dma_control}.get(a & 0xFFFFFF, 0)
        raise SystemExit("real3d.py: the model has no byte read of %08X" % a)

    def write8(self, a, v):
        if a >> 24 == 0xC2:
            r = a & 0xFFFFFF
            if r == 0x0D and v & 1:
                self.dma_status &= ~1
            elif r == 0x0E:
                self.dma_control = v & 0xFF
            return
        raise SystemExit("real3d.py: the model has no byte write to %08X" % a)

    # --- the Real3D ---------------------------------------------------
    def agree(self):
        return self.flip == self.flip_at_start

    def latch_no_3d(self):
        if self.flush and self.tg_done:
            self.flush = self.tg_done = 0
            self.no_3d = (self.mode_words[0] >> 2) & 1

    def real3d_write(self, a, v):
        top = a >> 24
        if top == 0x88:
            self.flush = 1
            if self.agree():
                self.run_fifo()
                self.latch_no_3d()
        elif top == 0x8C:
            self.high[(a >> 2) & 0xFFFFF] = v
        elif top == 0x8E:
            i = (a >> 2) & 0x3FFFF
            if self.agree():
                self.low[i] = v
            else:
                self.low_head = self.queue(self.low_head, 0, i, v)
        elif top == 0x90:
            self.vrom_port(v)
        elif top == 0x94:
            self.push(v)
        elif top == 0x98:
            i = (a >> 2) & 0xFFFFF
            if self.agree():
                self.poly[i] = v
            else:
                self.poly_head = self.queue(self.poly_head, self.regs[0], i, v)
        elif top == 0x9C:
            self.regs[(a & 0xC) // 4] = v

    def push(self, v):
        if self.fifo_count < FIFO_WORDS:
            self.fifo[self.fifo_count] = v
            self.fifo_count += 1

    def vrom_port(self, v):
        if self.step == 0x10:
            first = self.vrom[v & 0xFFFFFF]
            if first < 4:
                return
            n = ((first >> 1) + 2) >> 2
            for i in range(min(n, FIFO_WORDS - self.fifo_count)):
                self.push(self.vrom[(v + i) & 0xFFFFFF])
            return
        if self.latch_count < 2:
            self.latch[self.latch_count] = v
            self.latch_count += 1
            return
        self.latch_count = 0
        address, h = self.latch
        if address < 0x100000:
            words = self.poly[address:]
        else:
            words = self.vrom[address & 0xFFFFFF:]
        self.upload(h, array.array("H", words.tobytes()))

    def run_fifo(self):
        if self.fifo_count <= 2:
            return
        half = array.array("H", self.fifo.tobytes())
        p, first = 0, self.texels
        while p + 2 < self.fifo_count:
            if self.texels - first >= MAX_FIFO_TEXELS:
                break
            w0 = self.fifo[p]
            if w0 < 4:
                break
            self.upload(self.fifo[p + 1], half[2 * (p + 2):])
            p += ((w0 >> 1) + 2) >> 2
        self.fifo_count = 0

    def upload(self, h, src):
        x, y = (h & 0x3F) * 32, ((h >> 7) & 0x1F) * 32
        w, hh = 32 << ((h >> 14) & 7), 32 << ((h >> 17) & 7)
        page, kind = (h >> 20) & 1, h >> 24
        cursor = [0]
        if kind not in (0, 1, 2):
            return
        if kind != 2:
            self.level(h, src, cursor, x, y + page * 1024, w, hh, 0)
        if kind == 1:
            return
        for i in range(1, 11):
            if hh < 4:
                break
            w, hh = w // 2, hh // 2
            self.level(h, src, cursor, (x >> i) + 2048 - (2048 >> i),
                       (y >> i) + 1024 - (1024 >> i) + page * 1024, w, hh, i)
            if w < 4:
                break

    def level(self, h, src, cursor, x, y, w, hh, lv):
        tw, th = min(w, 8), min(hh, 8)
        table = T64 if tw == 8 else T32 if tw == 4 else T16
        order = [table[k] if k < len(table) else table[0] for k in range(64)]
        low, high, wide = (h >> 21) & 1, (h >> 22) & 1, (h >> 23) & 1
        mask = {(0, 0): 0xFFFF, (1, 0): 0xFF00, (0, 1): 0x00FF, (1, 1): 0}[(low, high)]
        n, tex = len(src), self.tex
        for by in range(0, hh, th):
            for bx in range(0, w, tw):
                c = cursor[0]
                for i in range(th):
                    row = (y + by + i) * 2048 + x + bx
                    for j in range(tw):
                        index = row + j
                        if index >= 0x400000:
                            continue
                        if wide:
                            k = c + order[tw * i + j]
                            tex[index] = src[k] if k < n else 0
                        elif low or high:
                            k = tw * (i ^ 1) + (j ^ 1) - (tw & 1)
                            k = c + order[k] // 2
                            s = src[k] if k < n else 0
                            byte = s >> 8 if j & 1 == 0 else s & 0xFF
                            tex[index] = (tex[index] & mask) | (~mask & 0xFFFF & (byte * 0x0101))
                cursor[0] = c + (tw * th if wide else max(tw * th // 2, 1))
        self.texels += w * hh
        if self.dropped:
            return
        if len(self.updates) >= MAX_UPDATES:
            self.updates, self.dropped, self.reload = [], True, 1
            return
        self.updates.append((x, y, w, hh, lv))

    # The update buffer in culling RAM high.
    def store(self, i, v):
        if 0 <= i <= 0xFFFFF:
            self.high[i] = v & M32

    def word(self, i):
        return self.high[i] if 0 <= i <= 0xFFFFF else 0

    def queue(self, head, base, index, value):
        if head < 0:
            head = base
            self.store(head, index)
        elif index != self.word(head + 1) + 1:
            head += self.word(head + 1) - self.word(head) + 3
            self.store(head, index)
        self.store(head + 1, index)
        self.store(head + (index - self.word(head)) + 2, value)
        return head

    def apply(self, head, start, target):
        if head < 0:
            return
        at = start
        while at <= head and at <= 0xFFFFF:
            first, last = self.word(at), self.word(at + 1)
            k = first
            while k <= last and k < len(target):
                target[k] = self.word(at + 2 + (k - first))
                k += 1
            if at == head or last < first:
                break
            at += last - first + 3

    def dma_write32(self, r, v):
        d = self.dma
        if r == 0x00:
            d["source"] = v
        elif r == 0x04:
            d["dest"] = v
        elif r == 0x08:
            if self.dma_running:
                return
            d["length"] = v
            self.dma_running = True
            for _ in range(min(v, MAX_DMA_WORDS)):
                w = self.read32(d["source"])
                if self.dma_control & 0x80:
                    w = bswap(w)
                self.write32(d["dest"], w)
                d["source"] = (d["source"] + 4) & M32
                d["dest"] = (d["dest"] + 4) & M32
            self.dma_running = False
            d["length"] = 0
            if self.dma_control & 1:
                self.dma_status |= 1
        elif r == 0x10:
            if v & 0x20000000:
                d["data"] = 0x16C311DB
            elif v & 0x80000000:
                i = v & 0x3F
                if i == 0:
                    d["data"] = 0xFDFFFFFF if self.flip == 0 else M32
                elif 20 <= i <= 32:
                    d["data"] = self.los[((i & 0x3C) - 20) // 4]
                else:
                    d["data"] = M32
        elif r == 0x14:
            d["data"] = M32

    def line_regs(self):
        return tuple(self.tilegen[w] for w in LINE_REGS)

    # --- frame hooks ----------------------------------------------------
    def display_start(self):
        """The first visible line: VRAM as it stands is the frame's."""
        self.vram_snapshot = bytes(self.vram)
        self.vram_writes = []
        self.line_states = [[self.line_regs()], []]
        self.half = 0

    def frame_start(self):
        self.flip_at_start = self.flip
        self.apply(self.low_head, 0, self.low)
        self.apply(self.poly_head, self.regs[0], self.poly)
        self.low_head = self.poly_head = -1
        if self.flush:
            self.run_fifo()
        self.latch_no_3d()

    def flip_line(self):
        self.flush = self.tg_done = 0
        self.flip = 1 - self.flip
        self.half = 1

    def frame(self, serial, vrom_crc):
        f = {"step": STEP_INDEX[self.step], "centre_letterbox": 0, "serial": serial,
             "culling_ram_high": self.high, "culling_ram_low": self.low, "polygon_ram": self.poly,
             "vrom_words": len(self.vrom), "vrom_crc": vrom_crc, "texture_ram": self.tex,
             "texture_updates": self.updates, "texture_reload": self.reload,
             "status_bit": 1 - ((self.mode_words[3] >> 18) & 1), "no_3d": self.no_3d,
             "mode_words": list(self.mode_words), "tilegen_vram": self.vram_snapshot,
             "tilegen_writes": list(self.vram_writes), "tilegen_regs": list(self.tilegen),
             "line_state": [list(self.line_states[0]), list(self.line_states[1])]}
        self.updates, self.reload, self.dropped = [], 0, False
        return f


def machine_vrom(seed, words):
    """The board's 64 MB VROM: a region of at most 32 MB sits at 0 and
    again at 32 MB."""
    region = array.array("I", r3d_script.vrom_region(seed, words))
    half = zeros("I", 0x800000)
    half[0:len(region)] = region
    return half + half


def predict(script, frames):
    """The frame records, one by one."""
    vrom = machine_vrom(*script["vrom"])
    crc = zlib.crc32(vrom.tobytes()) & M32
    board = Board(script["step"], vrom)
    ops, at = script["ops"], 0
    flipped = True  # frame 1: its flip line is line 0
    board.display_start()
    board.flip_line()
    for serial in range(1, frames + 1):
        while at < len(ops):
            op = ops[at]
            name = op[0]
            if name == "FRAME":
                break
            at += 1
            if name == "W32":
                board.write32(op[1], op[2])
            elif name == "W8":
                board.write8(op[1], op[2])
            elif name == "R32":
                board.write32(op[2], board.read32(op[1]))
            elif name == "R8":
                board.write32(op[2], board.read8(op[1]))
            elif name == "FILL":
                a, step, count, v, mul, add = op[1:]
                for _ in range(count):
                    board.write32(a, v)
                    a = (a + step) & M32
                    v = (v * mul + add) & M32
            elif name == "FLIP":
                board.flip_line()
                flipped = True
            elif name == "JTAG":
                if op[1] in MODEWORD:
                    board.mode_words[MODEWORD[op[1]]] = op[2]
            elif name == "LOOP":
                at = op[1]
            elif name == "END":
                at = len(ops)
        if not flipped:
            board.flip_line()
        yield board.frame(serial, crc)
        # The next frame: its start, then display start.
        board.frame_start()
        board.display_start()
        flipped = False
        if at < len(ops) and ops[at][0] == "FRAME":
            at += 1


def first_line(half):
    return 1 if half == 0 else r3d_script.FLIP_LINE + 1


def written(frame):
    """A predicted frame as --write puts it: each half's stores at its
    first line."""
    out = dict(frame)
    out["tilegen_writes"] = [(first_line(h), o, v) for h, o, v in frame["tilegen_writes"]]
    before, after = frame["line_state"]
    states = [before[0]] * 1 + [before[-1]] * r3d_script.FLIP_LINE
    states += [(after or before)[-1]] * (m3frame.VISIBLE_LINES - len(states))
    out["line_state"] = states
    return out


def write_differences(want, got):
    if [(o, v) for _, o, v in want] != [(o, v) for _, o, v in got]:
        return "tilegen_writes: predicted %s, found %s" % ([w[1:] for w in want[:8]], [g[1:] for g in got[:8]])
    last = 0
    for (half, _, _), (line, offset, _) in zip(want, got):
        lo, hi = (0, r3d_script.FLIP_LINE) if half == 0 else (r3d_script.FLIP_LINE, m3frame.VISIBLE_LINES)
        if not lo <= line <= hi or line < last:
            return "tilegen_writes: the write at 0x%X at line %d, not in its half after line %d" % (
                offset, line, last)
        last = line
    return None


def line_state_differences(want, got):
    """Each line's registers are one of the states the frame's stores go
    through, in order: those before the flip line up to it, then on."""
    before, after = want
    states = [(s, 0) for s in before] + [(s, 1) for s in after]
    j = 0
    for line, regs in enumerate(got):
        while j < len(states) and (tuple(regs) != states[j][0] or
                                   (states[j][1] == 1 and line <= r3d_script.FLIP_LINE)):
            j += 1
        if j == len(states):
            return "line_state[%d]: %s is no state of the frame from there on (%s)" % (
                line, tuple(regs), [s for s, _ in states])
    return None


def differences(want, got):
    for key, value in want.items():
        other = got.get(key)
        if isinstance(value, array.array):
            if value != other:
                for i, (a, b) in enumerate(zip(value, other)):
                    if a != b:
                        return "%s[0x%X]: predicted %X, found %X" % (key, i, a, b)
                return "%s: %d entries predicted, %d found" % (key, len(value), len(other))
        elif key == "tilegen_writes":
            problem = write_differences(value, other)
            if problem:
                return problem
        elif key == "line_state":
            problem = line_state_differences(value, other)
            if problem:
                return problem
        elif key == "texture_updates":
            if [tuple(t) for t in value] != [tuple(t) for t in other]:
                return "%s: predicted %s, found %s" % (key, value[:8], other[:8])
        elif value != other:
            return "%s: predicted %s, found %s" % (key, value, other)
    return None


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", metavar="DIR")
    mode.add_argument("--write", metavar="DIR")
    parser.add_argument("script")
    parser.add_argument("--frames", type=int, default=8)
    args = parser.parse_args(argv)
    with open(args.script, encoding="utf-8") as f:
        script = r3d_script.parse(f.read())
    if args.write:
        os.makedirs(args.write, exist_ok=True)
        frames = list(range(args.frames))
        m3frame.write_vrom(os.path.join(args.write, m3frame.VROM_FILE), machine_vrom(*script["vrom"]))
        for frame in predict(script, len(frames)):
            m3frame.write(os.path.join(args.write, m3frame.frame_name(frame["serial"])), written(frame))
        print("%d frames written" % len(frames))
        return 0
    names = sorted(n for n in os.listdir(args.check) if n.startswith("frame_") and n.endswith(".m3f"))
    if not names:
        print("real3d.py: no frame files in %s" % args.check)
        return 1
    expected = [m3frame.frame_name(i + 1) for i in range(len(names))]
    if names != expected:
        print("real3d.py: the frame files are not frames 1 to %d" % len(names))
        return 1
    vrom_path = os.path.join(args.check, m3frame.VROM_FILE)
    if os.path.exists(vrom_path) and m3frame.read_vrom(vrom_path) != machine_vrom(*script["vrom"]):
        print("real3d.py: %s is not the set's VROM" % vrom_path)
        return 1
    for frame in predict(script, len(names)):
        found = m3frame.read(os.path.join(args.check, m3frame.frame_name(frame["serial"])))
        problem = differences(frame, found)
        if problem:
            print("real3d.py: frame %d differs: %s" % (frame["serial"], problem))
            return 1
    print("%d frames match" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
