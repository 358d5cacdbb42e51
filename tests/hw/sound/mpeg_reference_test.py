#!/usr/bin/env python3
"""Decodes layer II streams made by twolame with our decoder (mp2dec) and
with ffmpeg as the reference, and requires the same length and at least
80 dB signal-to-noise ratio; streams with junk in front must decode to the
samples of the clean stream."""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile

MP2DEC = sys.argv[1]
TMP = tempfile.mkdtemp(prefix='mpeg_ref_')


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, **kw)


def make_input(rate, channels, seconds=1.0):
    """A chord that moves, plus a little noise: energy in many sub-bands."""
    rnd = random.Random(rate * 10 + channels)
    n = int(rate * seconds)
    frames = []
    for i in range(n):
        t = i / rate
        s = []
        for ch in range(channels):
            f0 = 220.0 * (1 + ch * 0.5)
            v = 0.3 * math.sin(2 * math.pi * f0 * t) + 0.2 * math.sin(2 * math.pi * 3.7 * f0 * t)
            v += 0.1 * math.sin(2 * math.pi * (1000 + 4000 * t) * t) + 0.02 * (rnd.random() - 0.5)
            s.append(int(max(-1, min(1, v)) * 32000))
        frames.append(struct.pack('<%dh' % channels, *s))
    path = os.path.join(TMP, 'in_%d_%d.raw' % (rate, channels))
    with open(path, 'wb') as f:
        f.write(b''.join(frames))
    return path


def reference(mp2, channels):
    out = run('ffmpeg', '-v', 'error', '-c:a', 'mp2float', '-i', mp2, '-f', 's16le', '-ac', str(channels), '-').stdout
    return struct.unpack('<%dh' % (len(out) // 2), out)


def ours(mp2):
    raw = mp2 + '.ours'
    info = run(MP2DEC, mp2, raw).stdout.decode()
    with open(raw, 'rb') as f:
        data = f.read()
    return struct.unpack('<%dh' % (len(data) // 2), data), info


def snr(ref, got):
    sig = sum(x * x for x in ref)
    noise = sum((x - y) ** 2 for x, y in zip(ref, got))
    if noise == 0:
        return float('inf')
    return 10 * math.log10(sig / noise)


CASES = [
    # (rate, twolame mode, channels, bitrate, extra options)
    (48000, 's', 2, 192, []), (48000, 'j', 2, 128, []), (48000, 'd', 2, 256, []),
    (48000, 'm', 1, 64, []), (48000, 'm', 1, 32, []), (48000, 's', 2, 384, ['-p']),
    (44100, 's', 2, 192, ['-d']), (44100, 'j', 2, 112, ['-p', '-d']), (44100, 'm', 1, 48, []),
    (44100, 'm', 1, 160, ['-R', '40']), (44100, 'd', 2, 64, []),
    (32000, 's', 2, 96, []), (32000, 'j', 2, 224, ['-d']), (32000, 'm', 1, 32, ['-p']),
    (32000, 'm', 1, 192, []), (48000, 'j', 2, 160, ['-E']),
]


def whole_frames(data, count):
    """The first `count` whole MPEG-2 layer II frames of a file."""
    out = b''
    pos = 0
    for _ in range(count):
        h = data[pos:pos + 4]
        assert h[0] == 0xFF and h[1] & 0xF6 == 0xF4, h
        kbps = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160][h[2] >> 4]
        rate = [22050, 24000, 16000][(h[2] >> 2) & 3]
        length = 144000 * kbps // rate + ((h[2] >> 1) & 1)
        out += data[pos:pos + length]
        pos += length
    return out


def main():
    failures = 0
    for rate, mode, channels, bitrate, extra in CASES:
        src = make_input(rate, 1 if mode == 'm' else 2)
        mp2 = os.path.join(TMP, 'x_%d_%s_%d%s.mp2' % (rate, mode, bitrate, ''.join(extra)))
        run('twolame', '--quiet', '-r', '-s', str(rate), '-N', '1' if mode == 'm' else '2',
            '-m', mode, '-b', str(bitrate), *extra, src, mp2)
        ref = reference(mp2, channels)
        got, info = ours(mp2)
        ratio = snr(ref, got)
        ok = len(ref) == len(got) and ratio >= 80 and ('rate %d channels %d' % (rate, channels)) in info
        print('%-40s len %d/%d snr %.1f dB %s' % (os.path.basename(mp2), len(got), len(ref), ratio,
                                                   'ok' if ok else 'FAIL'))
        failures += not ok

    # Junk in front of a clean stream: random bytes, an MP3 frame, an MPEG-2
    # layer II frame. Each must decode to the clean stream's samples.
    clean = os.path.join(TMP, 'x_48000_s_192.mp2')
    clean_pcm, _ = ours(clean)
    src24 = make_input(24000, 2, 0.1)
    lsf = os.path.join(TMP, 'lsf.mp2')
    run('twolame', '--quiet', '-r', '-s', '24000', '-N', '2', '-b', '64', src24, lsf)
    # A silent MPEG-1 layer III frame (128 kbit/s, 48 kHz): header, all-zero
    # side information and main data. An encoder's frames carry arbitrary
    # payload bits, which a bit-by-bit sync search may take for a header.
    mp3_frame = bytes([0xFF, 0xFB, 0x94, 0x44]) + bytes(384 - 4)
    rnd = random.Random(7)
    junk_kinds = {
        'garbage': bytes(rnd.randrange(256) & 0xEF for _ in range(3001)),
        'mp3': mp3_frame * 2,
        'mpeg2': whole_frames(open(lsf, 'rb').read(), 2),
    }
    with open(clean, 'rb') as f:
        clean_bytes = f.read()
    for name, junk in junk_kinds.items():
        path = os.path.join(TMP, 'junk_%s.mp2' % name)
        with open(path, 'wb') as f:
            f.write(junk + clean_bytes)
        got, _ = ours(path)
        ok = got[-len(clean_pcm):] == clean_pcm and len(got) >= len(clean_pcm)
        # Junk may happen to hold something that looks like a frame, but then
        # only whole extra frames come before the clean samples.
        ok = ok and (len(got) - len(clean_pcm)) % 2304 == 0
        print('junk %-8s %s (%d extra samples)' % (name, 'ok' if ok else 'FAIL', len(got) - len(clean_pcm)))
        failures += not ok

    print('%d passed, %d failed' % (len(CASES) + len(junk_kinds) - failures, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
