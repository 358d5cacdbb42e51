#!/usr/bin/env python3
"""Frames of direct polygons run through geo_run and predicted by the
reference model tests/tools/picref/geo.py must agree exactly, bit for bit;
and the polygon-ROM self test must find the sums a plain Python sum gives.
A frame that differs is written, both ways, to test-out/geometrizer/ in the
working folder. Usage: geo_picref_test.py PATH/TO/geo_run"""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "picref"))
import geo  # noqa: E402

RUN = None


def fbits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def command(opcode, extra=0):
    return ((opcode & 0x1F) << 23) | extra


def pack12(a, b):
    return ((a & 0xFFF) << 16) | (b & 0xFFF)


class List:
    """A display list, word by word."""

    def __init__(self):
        self.words = []

    def window(self, x0, y0, x1, y1, centres):
        self.words += [command(3), pack12(x0, y0), pack12(x1, y1)] + [pack12(cx, cy) for cx, cy in centres]
        return self

    def zsort(self, ref):
        self.words += [command(8), fbits(ref)]
        return self

    def param_ram(self, address, values):
        self.words += [command(4), 0x800000 | address, len(values)] + list(values)
        return self

    def log_ram(self, address, values):
        self.words += [command(4), address, len(values)] + list(values)
        return self

    def registers(self):
        self.words += [command(7), 3, command(9), fbits(2.0), fbits(3.0), command(10), fbits(0.5), fbits(-1.0),
                       fbits(0.25), command(22), fbits(1.5)]
        return self

    def direct(self, uv, hdr, first, second, centre=0, opcode=2):
        self.words += [command(opcode, (centre & 3) << 29), uv, hdr] + [fbits(c) for c in first + second]
        return self

    def polygon(self, header, light, lod, third, fourth=None):
        self.words += [header, light, lod] + [fbits(c) for c in third]
        if header & 1:
            self.words += [fbits(c) for c in fourth]
        return self

    def close(self):
        self.words.append(0)
        return self

    def end(self):
        self.words.append(command(15))
        return self

    def jump(self, word):
        self.words.append(0x80000000 | (word << 2))
        return self


def header(quad=True, link=2, sort=1, step=0, two_sided=False):
    return (1 if quad else 2) | (link << 8) | (sort << 10) | ((step & 0x1F) << 12) | (0x20000 if two_sided else 0)


def light(intensity, back=False):
    return (intensity << 23) | (0x80000000 if back else 0)


def eye(sx, sy, z, centre=(248, 192)):
    """The eye-space corner for screen (sx, sy) at depth z."""
    return [(sx - centre[0]) * z, (384 - centre[1] - sy) * z, z]


def run_both(words, start=0, param_rom=b"", **settings):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "list.bin")
        with open(path, "wb") as f:
            f.write(struct.pack("<%dI" % len(words), *words))
        args = [RUN, "--list", path, "--start", str(start)]
        if param_rom:
            rom_path = os.path.join(tmp, "textures.bin")
            with open(rom_path, "wb") as f:
                f.write(param_rom)
            args += ["--param-rom", rom_path]
        names = {"x_shift": "--x-shift", "y_shift": "--y-shift", "extra_width": "--extra-width",
                 "z_clip": "--z-clip"}
        for key, flag in names.items():
            if key in settings:
                args += [flag, str(settings[key])]
        if settings.get("stretch") is False:
            args.append("--no-stretch")
        got = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    want = geo.format_frame(geo.predict(words, start, param_rom=param_rom, **settings))
    return got, "pass 0\n" + want


class Pictures(unittest.TestCase):
    def same(self, words, **kw):
        got, want = run_both(words, **kw)
        if got != want:
            # Both frames, to read side by side.
            out = os.path.join(os.getcwd(), "test-out", "geometrizer")
            os.makedirs(out, exist_ok=True)
            name = self.id().split(".")[-1]
            for suffix, text in (("geo_run", got), ("geo_py", want)):
                with open(os.path.join(out, "%s.%s.txt" % (name, suffix)), "w") as f:
                    f.write(text)
        got_lines, want_lines = got.splitlines(), want.splitlines()
        for n, (g, w) in enumerate(zip(got_lines, want_lines)):
            self.assertEqual(g, w, "line %d differs" % n)
        self.assertEqual(len(got_lines), len(want_lines))
        return got

    def test_one_window_with_every_cull_and_clip(self):
        l = List().window(20, 10, 470, 370, [(248, 192)] * 4).zsort(1.0).registers()
        c = (248, 192)
        l.direct(0x800000, 0x800000, eye(100, 100, 1.0), eye(150, 100, 1.0))
        l.polygon(header(), light(40), fbits(3.0), eye(100, 150, 1.0), eye(150, 150, 1.0))
        l.polygon(header(False, 1, 2), light(41), fbits(5.0), eye(125, 190, 2.0))   # link 1
        l.polygon(header(True, 3, 0), light(42), 0, eye(160, 200, 1.5), eye(190, 220, 1.5))  # link 3
        l.polygon(header(True, 0), light(1), 0, eye(300, 300, 1.0), eye(320, 300, 1.0))  # link 0
        l.polygon(header(), light(2, True), 0, eye(200, 300, 1.0), eye(220, 300, 1.0))  # back-facing
        l.polygon(header(two_sided=True), light(3, True), 0, eye(200, 320, 1.0), eye(220, 320, 1.0))
        l.close()
        # Behind the eye, across every edge, wholly outside, master z.
        l.direct(0x800000, 0x800000, [10, 10, -1], [20, 10, -1]).polygon(header(), light(5), 0, [10, 20, -1],
                                                                          [20, 20, -2]).close()
        l.direct(0x800000, 0x800000, eye(0, 100, 1), eye(60, 100, 1)).polygon(
            header(), light(6), 0, eye(0, 160, 1), eye(60, 160, 1)).close()
        l.direct(0x800000, 0x800000, eye(440, 5, 1), eye(496, 5, 1)).polygon(
            header(), light(7), 0, eye(440, 30, 1), eye(496, 30, 1)).close()
        l.direct(0x800000, 0x800000, eye(200, 350, 0.5), eye(260, 350, 0.5)).polygon(
            header(), light(8), 0, eye(200, 384, 0.5), eye(260, 384, 0.5)).close()
        l.direct(0x800000, 0x800000, eye(0, 0, 1), eye(10, 0, 1)).polygon(
            header(False), light(9), 0, eye(5, 8, 1)).close()
        l.direct(0x800000, 0x800000, eye(0, 200, 1), eye(100, 100, 1)).polygon(
            header(False), light(10), 0, eye(100, 300, 1)).close()   # a triangle across the corner... edge
        l.direct(0x800000, 0x800000, eye(300, 100, 0.2), eye(340, 100, 0.2)).polygon(
            header(), light(11), 0, eye(300, 140, 0.2), eye(340, 140, 0.2)).close()  # master z at 5
        l.end()
        out = self.same(l.words, z_clip=4)
        self.assertIn("culls 1 1 1 1", out)

    def test_several_windows_centres_and_shifts(self):
        l = List().zsort(4.0)
        windows = [((0, 0, 495, 383), [(248, 192), (100, 100), (400, 300), (10, 370)]),
                   ((50, 40, 300, 200), [(120, 150), (60, 60), (290, 190), (175, 120)]),
                   ((200, 150, 480, 380), [(300, 250), (210, 160), (470, 370), (350, 300)])]
        rng = random.Random(7)
        for (x0, y0, x1, y1), centres in windows:
            l.window(x0, y0, x1, y1, centres)
            for centre in range(4):
                cx, cy = centres[centre]
                for _ in range(3):
                    sx, sy, z = rng.uniform(-20, 500), rng.uniform(-20, 400), rng.choice([0.5, 1.0, 2.0, 3.0])
                    w, h = rng.uniform(5, 80), rng.uniform(5, 80)
                    l.direct(0x800000, 0x800000, eye(sx, sy, z, (cx, cy)), eye(sx + w, sy, z, (cx, cy)),
                             centre, rng.choice([2, 18]))
                    l.polygon(header(True, 2, rng.choice([1, 2, 3])), light(rng.randrange(256)), 0,
                              eye(sx, sy + h, z, (cx, cy)), eye(sx + w, sy + h, z, (cx, cy)))
                    l.close()
        l.end()
        for shifts in ((0, 0), (7, -5), (-30, 12)):
            with self.subTest(shifts=shifts):
                self.same(l.words, x_shift=shifts[0], y_shift=shifts[1])

    def test_widescreen_widening_and_stretch(self):
        l = List().window(0, 0, 495, 383, [(248, 192)] * 4).zsort(1.0)
        l.direct(0x800000, 0x800000, eye(0, 10, 1), eye(496, 10, 1)).polygon(
            header(), light(1), 0, eye(0, 100, 1), eye(496, 100, 1)).close()
        l.direct(0x800000, 0x800000, eye(-40, 120, 1), eye(-5, 120, 1)).polygon(
            header(), light(2), 0, eye(-40, 160, 1), eye(-5, 160, 1)).close()
        l.direct(0x800000, 0x800000, eye(0.5, 200, 2), eye(495.5, 200, 2)).polygon(
            header(False), light(3), 0, eye(200, 300, 2)).close()
        l.window(10, 0, 480, 383, [(248, 192)] * 4)  # not the whole picture: not widened
        l.direct(0x800000, 0x800000, eye(0, 10, 1), eye(496, 10, 1)).polygon(
            header(), light(4), 0, eye(0, 100, 1), eye(496, 100, 1)).close()
        l.end()
        for settings in ({"extra_width": 64}, {"extra_width": 64, "stretch": False}, {"extra_width": 31},
                         {"extra_width": 64, "x_shift": 3}, {"extra_width": 64, "x_shift": -2}):
            with self.subTest(**settings):
                self.same(l.words, **settings)

    def test_texture_parameters_headers_and_lod(self):
        rom = bytes(random.Random(3).randrange(256) for _ in range(2 * 300))
        l = List().param_ram(0x100, range(1000, 1064)).log_ram(0x40, [0x12, 0x34, 0x56])
        l.window(0, 0, 495, 383, [(248, 192)] * 4)
        l.direct(0x800000 | 0x100, 0x800000 | 0x120, eye(100, 100, 1), eye(200, 100, 1))
        l.polygon(header(False, 2, 1, -1), light(0), (fbits(2.0) & ~0x7FFF00) | (0x41 << 8), eye(100, 200, 1))
        l.polygon(header(True, 2, 1, 3), light(0), fbits(0.1), eye(150, 250, 1), eye(250, 250, 1))
        l.polygon(header(False, 1, 1, 0), light(0), fbits(1e6), eye(10, 300, 1)).close()
        l.direct(17, 290, eye(300, 100, 1), eye(400, 100, 1))  # from the ROM, wrapping with its mask
        l.polygon(header(True), light(0), 0, eye(300, 200, 1), eye(400, 200, 1)).close()
        l.end()
        self.same(l.words, param_rom=rom)
        self.same(l.words)  # no ROM: reads give 0

    def test_jumps_and_a_list_start(self):
        l = List()
        l.words = [0] * 600
        l.words[0] = 0x80000000 | (300 << 2)
        body = List().window(0, 0, 495, 383, [(248, 192)] * 4)
        body.direct(0x800000, 0x800000, eye(10, 10, 1), eye(50, 10, 1)).polygon(
            header(), light(0), 0, eye(10, 50, 1), eye(50, 50, 1)).close().jump(500)
        l.words[300:300 + len(body.words)] = body.words
        tail = List().direct(0x800000, 0x800000, eye(60, 10, 1), eye(90, 10, 1)).polygon(
            header(False), light(0), 0, eye(60, 50, 1)).close().end()
        l.words[500:500 + len(tail.words)] = tail.words
        self.same(l.words, start=0x20000)  # bit 17 is not part of the address

    def test_more_than_255_windows(self):
        l = List()
        for w in range(1, 301):
            l.window(0, 0, 495, 383, [(248, 192)] * 4)
            l.direct(0x800000, 0x800000, eye(w, 10, 1), eye(w + 5, 10, 1)).polygon(
                header(), light(0), 0, eye(w, 20, 1), eye(w + 5, 20, 1)).close()
        self.same(l.end().words)

    def test_random_scenes(self):
        for seed in range(12):
            rng = random.Random(seed)
            l = List().zsort(rng.choice([0.5, 1.0, 8.0, 100.0]))
            l.param_ram(0, [rng.randrange(65536) for _ in range(256)])
            for _ in range(rng.randrange(1, 5)):
                x0, y0 = rng.randrange(-50, 200), rng.randrange(-50, 150)
                x1, y1 = rng.randrange(x0 + 20, 560), rng.randrange(y0 + 20, 430)
                centres = [(rng.randrange(-100, 600), rng.randrange(-100, 480)) for _ in range(4)]
                l.window(x0, y0, x1, y1, centres)
                for _ in range(rng.randrange(1, 6)):
                    cx, cy = centres[rng.randrange(4)]
                    first = [rng.uniform(-800, 800), rng.uniform(-800, 800), rng.uniform(-0.5, 6)]
                    second = [rng.uniform(-800, 800), rng.uniform(-800, 800), rng.uniform(-0.5, 6)]
                    l.direct(0x800000 | rng.randrange(200), 0x800000 | rng.randrange(200), first, second,
                             rng.randrange(4))
                    for _ in range(rng.randrange(1, 8)):
                        quad = rng.random() < 0.6
                        h = header(quad, rng.randrange(4), rng.randrange(4), rng.randrange(-16, 16),
                                   rng.random() < 0.5)
                        third = [rng.uniform(-800, 800), rng.uniform(-800, 800), rng.uniform(-0.5, 6)]
                        fourth = [rng.uniform(-800, 800), rng.uniform(-800, 800), rng.uniform(-0.5, 6)]
                        l.polygon(h, light(rng.randrange(256), rng.random() < 0.3), fbits(rng.uniform(0, 50)),
                                  third, fourth)
                    l.close()
            l.end()
            settings = {"x_shift": rng.randrange(-20, 20), "y_shift": rng.randrange(-20, 20),
                        "z_clip": rng.choice([255, 2, 5])}
            if rng.random() < 0.5:
                settings["extra_width"] = rng.choice([16, 64, 100])
                settings["stretch"] = rng.random() < 0.7
            with self.subTest(seed=seed):
                self.same(l.words, **settings)


class RomSums(unittest.TestCase):
    """The self test's checksums against plain Python sums of the ROM words,
    wrapping with the ROM's mask; a wrong expected value is reported."""

    def check(self, words, mask):
        rng = random.Random(len(words))
        rom = b"".join(struct.pack("<I", w) for w in words)
        records, wrong = [], 0
        period = 1 << mask.bit_length()
        # Lengths up to two whole passes are summed word by word; longer ones
        # are whole passes plus the rest.
        lengths = [0, 1, 5, len(words), period - 1, period, period + 3, 2 * period + 7, 0xFFFFFFFF, 0x80000001]
        for length in lengths + [rng.randrange(1 << 32) for _ in range(6)]:
            address = rng.randrange(1 << 32)

            start = address & mask

            def word_at(i):
                # From word (address AND mask) on, wrapping with the mask.
                index = (start + i) & mask
                return words[index] if index < len(words) else 0
            if length <= 3 * period:
                terms = [word_at(i) for i in range(length)]
                s, h = sum(terms), sum(t >> 16 for t in terms)
            else:
                one = [word_at(i) for i in range(period)]
                rest = one[:length % period]
                s = (length // period) * sum(one) + sum(rest)
                h = (length // period) * sum(t >> 16 for t in one) + sum(t >> 16 for t in rest)
            expected = (((-h) & 0xFFFF) << 16) | ((-s) & 0xFFFF)
            if rng.random() < 0.3:
                expected ^= 1 << rng.randrange(32)
                wrong += 1
            records += [address, length, expected]
        l = [command(14)] + [1 << i for i in range(32)] + [len(records) // 3] + records + [command(15)]
        with tempfile.TemporaryDirectory() as tmp:
            paths = [os.path.join(tmp, n) for n in ("list.bin", "polygons.bin")]
            with open(paths[0], "wb") as f:
                f.write(struct.pack("<%dI" % len(l), *l))
            with open(paths[1], "wb") as f:
                f.write(rom)
            run = subprocess.run([RUN, "--list", paths[0], "--polygon-rom", paths[1]], capture_output=True,
                                 text=True, check=True)
        # The first failed record has its line, the others their count when
        # the log closes.
        lines = run.stderr.count("geo: polygon ROM test failed\n")
        more = re.search(r'log: (\d+) more lines? like "geo: polygon ROM test failed"', run.stderr)
        self.assertEqual(lines, min(wrong, 1), run.stderr)
        self.assertEqual(lines + (int(more.group(1)) if more else 0), wrong, run.stderr)
        self.assertNotIn("FIFO", run.stderr)

    def test_a_power_of_two_rom(self):
        rng = random.Random(11)
        words = [rng.randrange(1 << 32) for _ in range(1024)]
        self.check(words, 1023)

    def test_a_rom_of_another_size(self):
        rng = random.Random(12)
        words = [rng.randrange(1 << 32) for _ in range(1000)]
        self.check(words, 999)


if __name__ == "__main__":
    RUN = sys.argv.pop(1)
    unittest.main()
