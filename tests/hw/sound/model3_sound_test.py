#!/usr/bin/env python3
"""The Model 3 sound board through its port, running its test program in
sound_board_render: the front chip plays about 440 Hz and the rear chip an
octave up; in the four-channel output m3_quad.wav sox must find them on the
first (front left) and third (rear left) channels, and the stereo fold holds
both.

usage: model3_sound_test.py RENDER PROGRAM_DIR OUT_DIR"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_fixtures as fx  # noqa: E402

RENDER, PROGRAMS, OUT_DIR = sys.argv[1:4]
FAILURES = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        FAILURES.append(what)


def sox_hz(path, *effects):
    stat = subprocess.run(['sox', path, '-n', *effects, 'stat'], capture_output=True, text=True).stderr
    m = re.search(r'Rough\s+frequency:\s+(\d+)', stat)
    return int(m.group(1)) if m else 0


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    quad = os.path.join(OUT_DIR, 'm3_quad.wav')
    stereo = os.path.join(OUT_DIR, 'm3_stereo.wav')
    text = fx.run(RENDER, '--board', 'model3', '--program', os.path.join(PROGRAMS, 'm3_quad.bin'),
                  '--audio', 'quad', '--frames', '120', '--from-frame', '10', '--quad', quad,
                  '--out', stereo, '--bytes', '3:01,02,03', '--peek', '0x20000')
    for channel, want, tolerance in ((1, 440, 2), (2, 440, 2), (3, 880, 4), (4, 880, 4)):
        hz = sox_hz(quad, 'remix', str(channel))
        check(abs(hz - want) <= tolerance, 'channel %d: %d Hz (want %d)' % (channel, hz, want))
    got = int(re.search(r'peek 020000: ([0-9a-f]+)', text).group(1), 16)
    check(got == 3, 'the program took the three command bytes (%d)' % got)
    hz = sox_hz(stereo, 'remix', '1')
    check(440 < hz < 880, 'the stereo fold holds both tones (%d Hz)' % hz)
    print('%d failure(s)' % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main())
