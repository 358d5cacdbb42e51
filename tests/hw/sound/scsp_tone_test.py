#!/usr/bin/env python3
"""Tones rendered by scsp_render and measured from the outside: pitch with
sox's frequency estimate, envelopes and pan with RMS windows, loop modes from
the shape of the wave. Usage: scsp_tone_test.py PATH/TO/scsp_render"""
import math
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

RENDER = None
RATE = 44100

# The chip's attack and decay times (ms) for a few effective rates.
ATTACK_MS = {20: 380, 24: 190, 28: 95}
DECAY_MS = {20: 5500, 28: 1400, 36: 340}


def sine(period, amplitude=16000):
    return [int(round(amplitude * math.sin(2 * math.pi * i / period))) for i in range(period)]


def ramp(count, start, step):
    return [start + step * i for i in range(count)]


class Voice:
    """Register writes that set up slot `slot` to play 16-bit samples at `sa`."""

    def __init__(self, slot=0, sa=0, lsa=0, lea=64, lpctl=1, oct=0, fns=0, ar=31, d1r=0, d2r=0,
                 dl=0, rr=31, disdl=7, dipan=0, tl=0):
        self.slot = slot
        self.ctl = (lpctl << 5) | ((sa >> 16) & 0xF)
        self.regs = {
            0x02: sa & 0xFFFF,
            0x04: lsa,
            0x06: lea,
            0x08: (d2r << 11) | (d1r << 6) | ar,
            0x0A: (0xF << 10) | (dl << 5) | rr,  # no key scaling
            0x0C: tl,
            0x10: ((oct & 0xF) << 11) | fns,
            0x16: (disdl << 13) | (dipan << 8),
        }

    def setup(self):
        base = self.slot * 0x20
        lines = ["write 0x400 0x000f"]
        lines += ["write 0x%x 0x%x" % (base + r, v) for r, v in sorted(self.regs.items())]
        lines.append("write 0x%x 0x%x" % (base, self.ctl))
        return lines

    def key_on(self):
        return ["write 0x%x 0x%x" % (self.slot * 0x20, self.ctl | 0x1800)]

    def key_off(self):
        return ["write 0x%x 0x%x" % (self.slot * 0x20, self.ctl | 0x1000)]


def render(words, script_lines):
    """Renders; returns (left, right) lists and the WAV path."""
    tmp = tempfile.mkdtemp(prefix="scsp_tone_")
    ram = os.path.join(tmp, "ram.bin")
    script = os.path.join(tmp, "script.txt")
    out = os.path.join(tmp, "out.wav")
    with open(ram, "wb") as f:
        f.write(b"".join(struct.pack(">h", w) for w in words))
    with open(script, "w") as f:
        f.write("\n".join(script_lines) + "\n")
    subprocess.run([RENDER, ram, script, out], check=True)
    with wave.open(out, "rb") as w:
        assert w.getnchannels() == 2 and w.getsampwidth() == 2 and w.getframerate() == RATE
        data = w.readframes(w.getnframes())
    values = struct.unpack("<%dh" % (len(data) // 2), data)
    return list(values[0::2]), list(values[1::2]), out


def sox_frequency(path, skip_seconds=0.1):
    result = subprocess.run(["sox", path, "-n", "trim", str(skip_seconds), "remix", "1", "stat"],
                            capture_output=True, text=True, check=True)
    match = re.search(r"Rough\s+frequency:\s+(-?\d+)", result.stderr)
    assert match, result.stderr
    return int(match.group(1))


def sox_estimate_of_sine(frequency):
    """sox's rough frequency comes from the RMS of the sample-to-sample
    differences against the RMS of the signal; for a sampled sine that is
    rate * sin(pi f / rate) / pi rather than f."""
    return RATE * math.sin(math.pi * frequency / RATE) / math.pi


def period_of(samples, longest=400):
    """The smallest period with which `samples` repeat exactly, or None."""
    for p in range(2, longest):
        if all(samples[i] == samples[i + p] for i in range(len(samples) - p)):
            return p
    return None


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples)) if samples else 0.0


def rms_windows(samples, window=441):
    return [rms(samples[i:i + window]) for i in range(0, len(samples) - window + 1, window)]


def db(x, ref):
    return 20 * math.log10(x / ref)


class Pitch(unittest.TestCase):
    def test_octave_and_fns_set_the_frequency(self):
        period = 64
        cases = [  # (oct, fns)
            (0, 0), (1, 0), (-1, 0), (0, 0x200), (2, 0x100), (-3, 0x3FF), (3, 0x155)]
        for oct, fns in cases:
            with self.subTest(oct=oct, fns=fns):
                expected = RATE / period * 2 ** oct * (1 + fns / 1024)
                v = Voice(lea=period, oct=oct, fns=fns)
                _, _, path = render(sine(period), v.setup() + v.key_on() + ["render 44100"])
                want = sox_estimate_of_sine(expected)
                self.assertAlmostEqual(sox_frequency(path), want, delta=want * 0.01 + 1)


class Envelope(unittest.TestCase):
    def test_attack_time_follows_the_rate(self):
        for ar in (10, 12, 14):
            with self.subTest(ar=ar):
                ta = ATTACK_MS[2 * ar] / 1000
                v = Voice(ar=ar)
                left, _, _ = render(sine(64), v.setup() + v.key_on() + ["render %d" % int(RATE * (ta + 0.2))])
                windows = rms_windows(left)
                full = windows[-1]
                # The attack is linear in amplitude from level 383 of 1023.
                reached = next(i for i, w in enumerate(windows) if w >= 0.99 * full) * 0.01
                expected = (0.99 * 1023 - 383) / 1023 * ta
                self.assertAlmostEqual(reached, expected, delta=0.03 * expected + 0.011)
                # Halfway up, measured at the middle of a 10 ms window.
                i = int(expected / 2 / 0.01)
                centre = (i + 0.5) * 0.01
                self.assertAlmostEqual(windows[i] / full, (383 + 1023 * centre / ta) / 1023, delta=0.03)

    def test_decay_and_release_slopes_follow_the_rate(self):
        cases = [  # (phase, rate field, seconds measured)
            ("decay", 10, 0.5), ("decay", 14, 0.2), ("decay", 18, 0.08), ("release", 14, 0.2),
            ("release", 18, 0.08)]
        for phase, rate, seconds in cases:
            with self.subTest(phase=phase, rate=rate):
                slope = 1023 * 3 / 32 / (DECAY_MS[2 * rate] / 1000)  # dB per second
                if phase == "decay":
                    v = Voice(d1r=rate, dl=31)
                    script = v.setup() + v.key_on() + ["render %d" % int(RATE * (seconds + 0.1))]
                    start = 0.02
                else:
                    v = Voice(rr=rate)
                    script = (v.setup() + v.key_on() + ["render 4410"] + v.key_off() +
                              ["render %d" % int(RATE * (seconds + 0.1))])
                    start = 0.12
                left, _, _ = render(sine(64), script)
                windows = rms_windows(left)
                a = windows[int(round(start / 0.01))]
                b = windows[int(round((start + seconds) / 0.01))]
                self.assertAlmostEqual(db(a, b), slope * seconds, delta=0.05 * slope * seconds + 0.3)

    def test_a_released_voice_falls_silent(self):
        v = Voice(rr=31)
        left, right, _ = render(sine(64), v.setup() + v.key_on() + ["render 2000"] + v.key_off() +
                                ["render 4000"])
        self.assertGreater(rms(left[:2000]), 10000)
        self.assertEqual(max(map(abs, left[3000:] + right[3000:])), 0)


class Loops(unittest.TestCase):
    RAMP = ramp(100, -14950, 300)  # crosses zero without touching it

    def play(self, lpctl, lsa, lea, frames):
        v = Voice(lpctl=lpctl, lsa=lsa, lea=lea)
        return render(self.RAMP, v.setup() + v.key_on() + ["render %d" % frames])

    def test_one_sample_steps_play_exact_sequences(self):
        # At one sample a step the interpolation adds nothing, so the output is
        # the RAM's words in the order the loop mode visits them.
        # No loop: the slot stops when its next position reaches the loop end,
        # so the sample at LEA - 1 (which would be interpolated towards LEA) is
        # not played. Forward loop: 0 .. LEA - 1 once, then LSA .. LEA - 1 again
        # and again, LEA itself never played.
        cases = [  # (lpctl, lsa, lea, expected start, then silence)
            (0, 0, 100, self.RAMP[:99], True),
            (1, 20, 100, self.RAMP[:100] + self.RAMP[20:100] * 3, False),
        ]
        for lpctl, lsa, lea, expected, silent_after in cases:
            with self.subTest(lpctl=lpctl):
                left, _, _ = self.play(lpctl, lsa, lea, 1000)
                self.assertEqual(left[:len(expected)], expected)
                if silent_after:
                    self.assertEqual(max(map(abs, left[len(expected):])), 0)

    def test_loop_modes_repeat_with_their_shape(self):
        cases = [  # (lpctl, period in samples, share of rising steps)
            (1, 80, (0.95, 1.0)),     # forward: a rising saw over LSA..LEA
            (2, 80, (0.0, 0.05)),     # reverse: a falling saw
            (3, 158, (0.45, 0.55)),   # alternating: a triangle, its turning samples played once
        ]
        for lpctl, period, rising in cases:
            with self.subTest(lpctl=lpctl):
                left, _, _ = self.play(lpctl, 20, 100, 4410)
                tail = left[1000:]
                self.assertEqual(period_of(tail), period)
                steps = [b - a for a, b in zip(tail, tail[1:]) if b != a]
                share = sum(1 for d in steps if d > 0) / len(steps)
                self.assertGreaterEqual(share, rising[0])
                self.assertLessEqual(share, rising[1])


class Pan(unittest.TestCase):
    def test_direct_pan_and_level(self):
        cases = [  # (dipan, disdl, left dB, right dB); None is silence
            (0x00, 7, 0, 0), (0x01, 7, -3, 0), (0x04, 7, -12, 0), (0x11, 7, 0, -3),
            (0x16, 7, 0, -18), (0x0F, 7, None, 0), (0x1F, 7, 0, None), (0x00, 6, -6, -6),
            (0x02, 4, -24, -18)]
        reference = None
        for dipan, disdl, left_db, right_db in cases:
            with self.subTest(dipan=dipan, disdl=disdl):
                v = Voice(dipan=dipan, disdl=disdl)
                left, right, _ = render(sine(64), v.setup() + v.key_on() + ["render 8820"])
                levels = (rms(left[4410:]), rms(right[4410:]))
                if reference is None:
                    reference = levels[0]
                for level, want in zip(levels, (left_db, right_db)):
                    if want is None:
                        self.assertEqual(level, 0)
                    else:
                        self.assertAlmostEqual(db(level, reference), want, delta=0.25)


if __name__ == "__main__":
    RENDER = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
