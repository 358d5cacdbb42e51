#!/usr/bin/env python3
"""The drive board's two motor controllers written again from their rules,
followed step by step against ffb_run on long random runs; and a reader of
the host section of save states that checks its layout and its refusals.

usage: ffb_reference_test.py FFB_RUN
"""
import math
import random
import struct
import subprocess
import sys
import unittest

FFB_RUN = None
FRAME_MS = 17.383897295934776
HALF_SINE = [math.floor(128 * math.sin(math.pi * i / 128)) for i in range(128)]


def tdiv(a, b):
    """Integer division truncating toward zero, as the controllers divide."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class Daytona:
    def __init__(self):
        self.on, self.effect, self.base, self.add = False, 0, 0, 0
        self.way, self.power, self.fraction = 0, 0, 0.0
        self.osc, self.count, self.turn, self.centre_ms, self.centred = False, 0, 0, 0, True

    def step(self, position, elapsed, breakaway):
        self.fraction += elapsed
        ms = int(self.fraction)
        self.fraction -= ms
        mag = min(abs(position), 128)
        d = 2 if position >= 3 else 1 if position <= -3 else 0
        if d:
            self.centred = False
            self.turn += ms
            if self.turn >= (1465 if self.osc else 293):
                self.osc, self.count, self.turn = False, 0, 0
        elif self.centred:
            self.centre_ms += ms
            if self.centre_ms >= 98:
                self.osc, self.count = False, 0
        else:
            self.centre_ms = 0
            if not self.osc:
                if 49 <= self.turn <= 292:
                    self.count += 1
                    self.osc = self.count >= 10
                else:
                    self.count = 0
            self.turn = 0
            self.centred = True

        e, n = self.effect, self.effect & 7
        m = mag // 16 + self.add + breakaway
        target, hold = 0, False

        def spring(full, off, low):
            nonlocal target
            if self.osc:
                target, self.way = 0, 0
                return
            self.way = 2 if d == 1 else 1
            q = self.base + 2 * n
            if mag >= full:
                target = q + m
            else:
                r = 3 * (mag - off) if q >= 30 else 2 * mag - low
                target = min(q, r - self.add) + m

        if not self.on:
            self.way = 0
        elif 0x20 <= e <= 0x27:
            target, self.way = self.base + 2 * n + m, 0
        elif 0x30 <= e <= 0x37:
            if d == 0:
                hold = True
            else:
                spring(21, 2, 4)
        elif 0x38 <= e <= 0x3F:
            if mag < 8:
                hold = True
            else:
                spring(24, 7, 14)
        elif 0x40 <= e <= 0x47:
            w = 2 if d == 2 else 1
            if self.way not in (0, w):
                self.power = 0
            self.way, target = w, self.base + 10 + 2 * n + m
        elif 0x50 <= e <= 0x57:
            if self.way == 2:
                self.power = 0
            self.way, target = 1, self.base + 10 + 2 * n + m
        elif 0x60 <= e <= 0x67:
            if self.way == 1:
                self.power = 0
            self.way, target = 2, self.base + 10 + 2 * n + m
        else:
            self.way = 0
        if hold:
            target = breakaway
            if mag == 0:
                self.way = 0
        t = max(0, min(target, 255))
        if self.power < t:
            self.power = min(t, self.power + ms)
        elif self.power > t:
            self.power = max(t, self.power - ms)
        self.power = min(self.power, 63)
        return self.way, self.power

    def state(self):
        return [int(self.on), self.effect, self.add, self.way, self.power, self.fraction,
                int(self.osc), self.count, self.turn, self.centre_ms, int(self.centred)]


class Indy:
    def __init__(self):
        self.effect, self.centre, self.base, self.period, self.swing, self.dip = 0x10, 0x80, 2, 0, 0, 0
        self.up = self.down = self.bias_up = self.bias_down = 0
        self.sample, self.since, self.fraction, self.clock = 128, 0, 0.0, 0

    def c(self):
        return 0x80 if self.centre == 0xFF else self.centre

    def level(self, n):
        return self.dip + 2 * (self.base + 2 * n)

    def spring(self, p, shift, damp_other, n):
        c, L = self.c(), self.level(n)
        if p < c:
            v = HALF_SINE[min((c - p) >> shift, 127)]
            self.up = min(L, v) + self.bias_up
            self.down = self.bias_down if damp_other else 0
        elif p > c:
            v = HALF_SINE[min((p - c) >> shift, 127)]
            self.up = self.bias_up
            self.down = min(L, v) + self.bias_down

    def step(self, position, elapsed):
        p = max(0, min(position, 255))
        self.fraction += elapsed
        ms = int(self.fraction)
        self.clock += ms
        self.since += ms
        self.fraction -= ms
        if self.since >= 18:
            self.since %= 18
            prev, self.sample = self.sample, p
            self.bias_up = prev - p if p < prev else 0
            self.bias_down = p - prev if p >= prev else 0
        e, n, c = self.effect, self.effect & 7, self.c()
        L = self.level(n)
        if e == 0x01 or 0x08 <= e <= 0x0F:
            self.up = self.down = 0
            self.base, self.period, self.swing = 2, 0, 0
        elif e in (0x00, 0x02, 0x03, 0x04, 0x05):
            self.base = 1
            self.spring(p, 2, False, 0)
        elif e in (0x06, 0x07) or e >= 0x70:
            pass
        elif e <= 0x1F:
            self.up = self.down = 0
            self.period = self.swing = 0
        elif e <= 0x2F:
            self.up = self.down = tdiv(L, 2)
        elif e <= 0x3F:
            if e & 8:
                self.spring(p, 2, False, n)
            else:
                self.spring(p, 1, True, n)
        elif e <= 0x4F:
            self.up, self.down = (L, 0) if p >= c else (0, L)
        elif e <= 0x5F:
            self.up, self.down = 0, L
        else:
            self.up, self.down = L, 0
        up, down = self.up, self.down
        if self.period and self.swing:
            d = abs(c - p) // 8 + self.swing
            if ((self.clock >> 4) // self.period) % 2:
                up, down = self.up + 1 + d, self.down + self.bias_down
            else:
                up, down = self.up + self.bias_up, self.down + 1 + d
        return min(up, 63), min(down, 63)

    def state(self):
        return [self.effect, self.centre, self.base, self.period, self.swing, self.up, self.down,
                self.bias_up, self.bias_down, self.sample, self.since, self.fraction, self.clock]


def run_tool(lines):
    out = subprocess.run([FFB_RUN], input="\n".join(lines) + "\n", capture_output=True, text=True,
                         check=True).stdout
    return out.splitlines()


def parse(line):
    return [float(x) if ("." in x or "e" in x) else int(x) for x in line.split()]


def wheel_path(rng, steps):
    """Positions -128..128: slow sweeps, rests at centre, long holds and
    quick shakes."""
    pos, out = 0, []
    while len(out) < steps:
        kind = rng.random()
        if kind < 0.3:  # shaking: short excursions each side of centre
            for _ in range(rng.randint(5, 14)):
                side = rng.choice((-1, 1))
                out += [side * rng.randint(3, 40)] * rng.randint(3, 15)
                out += [0] * rng.randint(1, 6)
        elif kind < 0.45:
            out += [rng.randint(-2, 2)] * rng.randint(1, 12)
        elif kind < 0.55:  # held off centre, long enough to end a shake
            out += [rng.choice((-1, 1)) * rng.randint(3, 128)] * rng.randint(60, 1600)
        else:
            target = rng.randint(-128, 128)
            for _ in range(rng.randint(1, 30)):
                pos += (target - pos) // 4 + rng.randint(-3, 3)
                out.append(max(-130, min(130, pos)))
    return out[:steps]


class Controllers(unittest.TestCase):
    def test_daytona_long_random_runs(self):
        for seed in range(6):
            rng = random.Random(seed)
            ref, lines, expected = Daytona(), [], []
            for position in wheel_path(rng, 6000):
                if rng.random() < 0.02:
                    ref.on = rng.random() < 0.85
                    ref.effect = rng.choice([rng.randint(0x10, 0x6F), rng.randint(0x30, 0x3F),
                                             rng.randint(0x50, 0x67)])
                    ref.add = rng.choice([0, rng.randint(2, 9)])
                    ref.base = rng.choice([0, 4, 8, 20, 32, 60])
                    lines.append(f"dreg {int(ref.on)} {ref.effect} {ref.add} {ref.base}")
                elapsed = [FRAME_MS, 1.0, rng.choice([1.0, 2.5, FRAME_MS, 0.3])][seed % 3]
                breakaway = rng.choice([0, 0, 3, 12])
                lines.append(f"dstep {position} {elapsed!r} {breakaway}")
                way, power = ref.step(position, elapsed, breakaway)
                expected.append([way, power] + ref.state())
            got = [parse(line) for line in run_tool(lines)]
            self.assertEqual(len(got), len(expected))
            for i, (g, e) in enumerate(zip(got, expected)):
                self.assertEqual(g, e, f"seed {seed} step {i}")

    def test_indy_long_random_runs(self):
        for seed in range(6):
            rng = random.Random(100 + seed)
            ref, lines, expected = Indy(), [], []
            for position in wheel_path(rng, 6000):
                if rng.random() < 0.02:
                    ref.effect = rng.randint(0x00, 0x7F)
                    ref.centre = rng.choice([0x80, 0xFF, rng.randint(0x40, 0xC0)])
                    ref.base = rng.randint(1, 9)
                    ref.period = rng.choice([0, rng.randint(1, 7)])
                    ref.swing = rng.choice([0, rng.randint(1, 7)])
                    ref.dip = rng.randint(0, 8)
                    lines.append(f"ireg {ref.effect} {ref.centre} {ref.base} {ref.period} "
                                 f"{ref.swing} {ref.dip}")
                p = position + 128
                elapsed = [FRAME_MS / 2, 1.0, rng.choice([1.0, 7.7, FRAME_MS / 2])][seed % 3]
                lines.append(f"istep {p} {elapsed!r}")
                up, down = ref.step(p, elapsed)
                expected.append([up, down] + ref.state())
            got = [parse(line) for line in run_tool(lines)]
            self.assertEqual(len(got), len(expected))
            for i, (g, e) in enumerate(zip(got, expected)):
                self.assertEqual(g, e, f"seed {seed} step {i}")


# The host section: (name, struct format) in order.
LAYOUT = [
    ("version", "B"), ("kind", "B"), ("strength", "i"), ("modulated", "B"), ("deadband", "i"),
    ("ramp_origin", "i"), ("ramp_end", "i"), ("level", "i"), ("register", "i"), ("clock", "d"),
    ("d_on", "B"), ("d_effect", "B"), ("d_add", "i"), ("d_way", "B"), ("d_power", "i"),
    ("d_fraction", "d"), ("d_osc", "B"), ("d_count", "i"), ("d_turn", "i"), ("d_centre", "i"),
    ("d_centred", "B"), ("i_effect", "B"), ("i_centre", "B"), ("i_base", "i"), ("i_period", "i"),
    ("i_swing", "i"), ("i_up", "i"), ("i_down", "i"), ("i_bias_up", "i"), ("i_bias_down", "i"),
    ("i_sample", "i"), ("i_since", "i"), ("i_fraction", "d"), ("i_clock", "i"),
]
FORMAT = "<" + "".join(f for _, f in LAYOUT)


def read_section(data):
    return dict(zip((n for n, _ in LAYOUT), struct.unpack(FORMAT, data)))


def write_section(fields):
    return struct.pack(FORMAT, *(fields[n] for n, _ in LAYOUT))


class HostSection(unittest.TestCase):
    def test_layout_and_defaults(self):
        self.assertEqual(struct.calcsize(FORMAT), 118)
        first, after = run_tool(["save", "bytes 2 13 c5", "save"])
        s = read_section(bytes.fromhex(first))
        self.assertEqual((s["version"], s["kind"], s["strength"], s["level"], s["register"]),
                         (1, 0, 0, -1, 0))
        self.assertEqual((s["d_centred"], s["i_effect"], s["i_centre"], s["i_base"], s["i_sample"]),
                         (1, 0x10, 0x80, 2, 128))
        s = read_section(bytes.fromhex(after))
        self.assertEqual((s["kind"], s["strength"], s["modulated"], s["register"]), (4, 192, 1, 3))

    def test_refused_sections_change_nothing(self):
        # A state worth keeping: a rally command and a loaded daytona and indy board.
        setup = ["bytes 0 0d 7e 57", "bytes 1 9a c5 7c a3 b6 33", "bytes 2 13 c5", "save"]
        base = read_section(bytes.fromhex(run_tool(setup)[-1]))
        good = dict(base, d_power=40, d_fraction=0.5, clock=1234.5, i_clock=99)

        def variant(**changes):
            return write_section(dict(good, **changes)).hex()

        cases = [
            ("version 2", variant(version=2)),
            ("kind 7", variant(kind=7)),
            ("way 3", variant(d_way=3)),
            ("short", write_section(good)[:100].hex()),
            ("NaN clock", variant(clock=float("nan"))),
            ("infinite fraction", variant(i_fraction=float("inf"))),
            ("fraction of a whole millisecond", variant(d_fraction=1.0)),
            ("register 40", variant(register=40)),
            ("negative register", variant(register=-1)),
            ("power 64", variant(d_power=64)),
        ]
        for what, text in cases:
            with self.subTest(what):
                before, result = run_tool(setup[:-1] + ["save", "load " + text])[-2:]
                status, after = result.split()
                self.assertEqual(status, "failed")
                self.assertEqual(after, before)
        # The same record with nothing refused loads whole.
        status, after = run_tool(setup[:-1] + ["load " + variant()])[-1].split()
        self.assertEqual(status, "ok")
        self.assertEqual(read_section(bytes.fromhex(after)), good)


if __name__ == "__main__":
    FFB_RUN = sys.argv.pop(1)
    unittest.main()
