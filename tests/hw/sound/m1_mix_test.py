#!/usr/bin/env python3
"""The Model 1 sound board with its test program: MultiPCM 1 plays a 1 kHz
sample, the YM3438 a 440 Hz sine, and the bytes the main board sends come
back on the serial line, where the Z80 digital board's player also hears
them and starts a 660 Hz stream. A numpy FFT of m1_mix.wav must find all
three tones within 0.5 %.

usage: m1_mix_test.py RENDER PROGRAM_DIR OUT_DIR"""

import os
import re
import sys
import tempfile
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_fixtures as fx  # noqa: E402

RENDER, PROGRAMS, OUT_DIR = sys.argv[1:4]


def peak_hz(x, rate, lo, hi):
    """The strongest frequency between lo and hi Hz, refined between bins."""
    spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x))))
    freqs = np.fft.rfftfreq(len(x), 1.0 / rate)
    band = np.nonzero((freqs >= lo) & (freqs <= hi))[0]
    k = band[np.argmax(spectrum[band])]
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-12)
    shift = 0.5 * (a - c) / (a - 2 * b + c)
    return (k + shift) * rate / len(x), spectrum[k]


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix='m1_mix_')
    pcm = fx.multipcm_rom(os.path.join(tmp, 'pcm1.bin'))
    mp2 = fx.mpeg_stream(tmp, 'music', 3.0, 660)
    sent = fx.z80_play_bytes(os.path.getsize(mp2)) + [0x41, 0x42]
    out = os.path.join(OUT_DIR, 'm1_mix.wav')
    text = fx.run(RENDER, '--board', 'm1', '--program', os.path.join(PROGRAMS, 'm1_tone.bin'),
                  '--pcm1', pcm, '--mpeg-program', os.path.join(PROGRAMS, 'dsbz80_player.bin'),
                  '--mpeg', mp2, '--frames', '120', '--bytes', '3:' + fx.hex_bytes(sent), '--out', out)
    failures = 0
    echoed = re.search(r'serial out:(.*)', text).group(1).split()
    ok = [int(b, 16) for b in echoed] == sent
    print('%s the main board heard %d byte(s) back' % ('ok  ' if ok else 'FAIL', len(echoed)))
    failures += not ok

    with wave.open(out) as w:
        rate = w.getframerate()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').astype(float).reshape(-1, 2)
    left = data[int(0.5 * rate):, 0]  # once the stream plays
    for name, hz in (('MultiPCM sample', 1000.0), ('FM tone', 440.0), ('MPEG stream', 660.0)):
        found, level = peak_hz(left, rate, hz * 0.9, hz * 1.1)
        ok = abs(found - hz) <= hz * 0.005 and level > 1e5
        print('%s %s: %.2f Hz (want %.0f within 0.5 %%)' % ('ok  ' if ok else 'FAIL', name, found, hz))
        failures += not ok
    print('%d failure(s)' % failures)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
