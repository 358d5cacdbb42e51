#!/usr/bin/env python3
"""The digital sound boards end to end: their test programs take command
bytes over the serial line and play a twolame stream of a 440 Hz tone. Mixed
into silence at 44,100 Hz, the output must equal ffmpeg's decode of the same
file taken through a model of the boards' resampler and levels: the same
length and at least 80 dB signal-to-noise ratio. The interpolating Z80 board's
output is kept as dsbz80_440.wav, where sox must find 440 Hz; a mono stream
must give equal left and right channels on both boards.

usage: dsb_stream_test.py RENDER Z80_PLAYER DSB2_PROGRAM OUT_DIR"""

import math
import os
import re
import subprocess
import sys
import tempfile
import wave

import numpy as np

RENDER, Z80_PLAYER, DSB2_PROGRAM, OUT_DIR = sys.argv[1:5]
TMP = tempfile.mkdtemp(prefix='dsb_stream_')
RATE = 44100
FRAME_UNITS = 250000  # 10 ms a frame: 441 output frames
FAILURES = []


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        FAILURES.append(what)


def make_stream(name, seconds, channels, mode, kbps, extra=()):
    wav = os.path.join(TMP, name + '.wav')
    mp2 = os.path.join(TMP, name + '.mp2')
    synth = ['synth', str(seconds), 'sine', '440'] + (['sine', '440'] if channels == 2 else [])
    run('sox', '-n', '-r', '32000', '-c', str(channels), '-b', '16', wav, *synth, 'gain', '-4')
    run('twolame', '--quiet', '-m', mode, '-b', str(kbps), *extra, wav, mp2)
    return mp2


def reference(mp2, channels):
    """ffmpeg's decode as stereo pairs; a mono stream feeds both sides. (Its
    demuxer takes the first frame of a low-rate joint-stereo stream for junk,
    so the streams here avoid those.)"""
    out = subprocess.run(['ffmpeg', '-v', 'error', '-c:a', 'mp2float', '-i', mp2, '-f', 's16le',
                          '-ac', str(channels), '-'], check=True, capture_output=True).stdout
    pcm = np.frombuffer(out, dtype='<i2').astype(np.int64)
    if channels == 1:
        pcm = np.repeat(pcm, 2)
    return pcm.reshape(-1, 2)


def trunc_div(a, b):
    """C's integer division: toward zero."""
    q = np.abs(a) // np.abs(b)
    return np.where((a < 0) != (b < 0), -q, q)


def model(pcm, board, interpolate):
    """The output frames a board adds from the stream's start: MPEG samples
    at 32 kHz stepped at 44.1 kHz, interpolated or held, at the board's
    levels (volume 127 on the Z80 board and the Model 2 board, 255 through
    the Model 3 volume on the 68000 board)."""
    total = len(pcm)
    n = -(-total * RATE // 32000)
    j = np.arange(n, dtype=np.int64)
    index = j * 32000 // RATE
    phase = j * 32000 % RATE
    cur = pcm[index]
    if interpolate:
        prev = np.vstack([np.zeros((1, 2), dtype=np.int64), pcm])[index]
        cur = prev + trunc_div(phase[:, None] * (cur - prev), RATE)
    if board == 'dsbz80':
        v = (cur * 127) >> 7
    elif interpolate:  # the 68000 board's Model 3 volumes
        v = trunc_div(cur * 255 * 128, 255) >> 7
    else:
        v = (cur * 127) >> 7
    return np.clip(v, -32768, 32767)


def commands(board, size):
    """The bytes that play [0, size) through each board's test program."""
    if board == 'dsbz80':
        pairs = [(0xE2, 0), (0xE3, 0), (0xE4, 0), (0xE5, size >> 16), (0xE6, (size >> 8) & 255),
                 (0xE7, size & 255), (0xE8, 0), (0xE9, 0), (0xE0, 1)]
        return [b for p in pairs for b in p]
    return [0x14, 0, 0, 0, 0x24, size >> 16, (size >> 8) & 255, size & 255, 0x74]


def render(board, mp2, extended, frames, out):
    program = Z80_PLAYER if board == 'dsbz80' else DSB2_PROGRAM
    size = os.path.getsize(mp2)
    byte_list = ','.join('%x' % b for b in commands(board, size))
    args = [RENDER, '--board', board, '--program', program, '--mpeg', mp2, '--frames', str(frames),
            '--frame-units', str(FRAME_UNITS), '--bytes', '0:' + byte_list, '--out', out]
    if extended:
        args.append('--extended')
    run(*args)
    with wave.open(out) as w:
        return np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(np.int64).reshape(-1, 2)


def compare(name, got, want):
    """Finds where playback starts, then requires the model's length and SNR.
    The decoders may differ in the near-silent start of the stream, so the
    start is searched up to the board's first sound, on a stretch of it."""
    nz = np.nonzero(got[:, 0] | got[:, 1])[0]
    if len(nz) == 0:
        check(False, '%s: output is silent' % name)
        return None
    probe = min(len(want), 20000)
    best = None
    for k in range(0, nz[0] + 1):
        seg = got[k:k + probe]
        if len(seg) < probe:
            break
        noise = float(np.sum((seg - want[:probe]) ** 2))
        if best is None or noise < best[1]:
            best = (k, noise)
    if best is None or best[0] + len(want) > len(got):
        check(False, '%s: the run is shorter than the stream' % name)
        return None
    k = best[0]
    noise = float(np.sum((got[k:k + len(want)] - want) ** 2))
    signal = float(np.sum(want ** 2))
    snr = math.inf if noise == 0 else 10 * math.log10(signal / noise)
    before = not np.any(got[:k])
    after = not np.any(got[k + len(want):])
    check(snr >= 80 and before and after,
          '%s: %d frames from frame %d, SNR %.1f dB, silent before %s, after %s'
          % (name, len(want), k, snr, before, after))
    return got[k:k + len(want)]


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    streams = [
        ('stereo_192', 3.0, 2, 's', 192, []),
        ('stereo_128_crc', 1.0, 2, 's', 128, ['-p']),
        ('joint_224_crc', 1.0, 2, 'j', 224, ['-p']),
        ('dual_256', 1.0, 2, 'd', 256, []),
        ('stereo_384', 1.0, 2, 's', 384, []),
        ('mono_64_crc', 1.0, 1, 'm', 64, ['-p']),
        ('mono_160', 1.0, 1, 'm', 160, []),
    ]
    for name, seconds, channels, mode, kbps, extra in streams:
        mp2 = make_stream(name, seconds, channels, mode, kbps, extra)
        pcm = reference(mp2, channels)
        frames = int(seconds * 100) + 30
        for board in ('dsbz80', 'dsb2'):
            for extended in (False, True):
                label = '%s %s%s' % (board, name, ' interpolating' if extended else '')
                out = os.path.join(TMP, '%s_%s_%d.wav' % (board, name, extended))
                got = render(board, mp2, extended, frames, out)
                played = compare(label, got, model(pcm, board, extended))
                if played is None:
                    continue
                if channels == 1:
                    check(np.array_equal(played[:, 0], played[:, 1]), label + ': left equals right')
                if board == 'dsbz80' and extended and name == 'stereo_192':
                    keep = os.path.join(OUT_DIR, 'dsbz80_440.wav')
                    with wave.open(keep, 'wb') as w:
                        w.setnchannels(1)
                        w.setsampwidth(2)
                        w.setframerate(RATE)
                        w.writeframes(played[:, 0].astype('<i2').tobytes())
                    stat = subprocess.run(['sox', keep, '-n', 'stat'], capture_output=True,
                                          text=True).stderr
                    m = re.search(r'Rough\s+frequency:\s+(\d+)', stat)
                    hz = int(m.group(1)) if m else 0
                    check(abs(hz - 440) <= 2, 'sox finds %d Hz in %s' % (hz, keep))
    print('%d failure(s)' % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main())
