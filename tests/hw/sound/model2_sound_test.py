#!/usr/bin/env python3
"""The Model 2 sound board running its test programs through
sound_board_render:
- tone: the program copies a 441-sample sine to sound RAM and keys slot 0;
  sox must find 100 Hz in m2_tone.wav, and 200 Hz an octave up;
- MIDI: bytes sent at frames 2 to 5 come back from the program in order; of
  a 40-byte burst the first 31 come back;
- wait charge: a loop from ROM that reads and writes sound RAM runs as many
  iterations an emulated second as a model of the board's charge predicts
  (within 0.5 %) with 0, 8 and 32 slots sounding.

usage: model2_sound_test.py RENDER PROGRAM_DIR OUT_DIR"""

import os
import re
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sound_fixtures as fx  # noqa: E402

RENDER, PROGRAMS, OUT_DIR = sys.argv[1:4]
TMP = tempfile.mkdtemp(prefix='m2_sound_')
FAILURES = []
CPU_HZ = 11289600


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        FAILURES.append(what)


def patched(name, offset, word):
    """A copy of a program with the word at `offset` replaced."""
    with open(os.path.join(PROGRAMS, name), 'rb') as f:
        image = bytearray(f.read())
    image[offset:offset + 2] = bytes([word >> 8, word & 255])
    path = os.path.join(TMP, '%s_%x_%04x.bin' % (name, offset, word))
    with open(path, 'wb') as f:
        f.write(image)
    return path


def render(program, frames, *extra):
    out = os.path.join(TMP, 'out.wav')
    text = fx.run(RENDER, '--board', 'model2', '--program', program, '--frames', str(frames),
                  '--out', out, *extra)
    return text, out


def mono_tail(src, dst, skip_seconds=0.2):
    """The left channel after the start, as a mono file for sox."""
    with wave.open(src) as w:
        rate = w.getframerate()
        data = w.readframes(w.getnframes())
    left = b''.join(data[i:i + 2] for i in range(int(skip_seconds * rate) * 4, len(data), 4))
    with wave.open(dst, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(left)


def sox_hz(path):
    stat = subprocess.run(['sox', path, '-n', 'stat'], capture_output=True, text=True).stderr
    m = re.search(r'Rough\s+frequency:\s+(\d+)', stat)
    return int(m.group(1)) if m else 0


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    for pitch, want, name in ((0x0000, 100, 'm2_tone.wav'), (0x0800, 200, 'm2_tone_octave.wav')):
        _, out = render(patched('m2_tone.bin', 0x80, pitch), 120)
        keep = os.path.join(OUT_DIR, name)
        mono_tail(out, keep)
        hz = sox_hz(keep)
        check(abs(hz - want) <= 2, 'tone: sox finds %d Hz in %s (want %d)' % (hz, name, want))

    program = os.path.join(PROGRAMS, 'm2_tone.bin')
    sent = {2: [0x01, 0x02], 3: [0x03], 4: [0x04, 0x05, 0x06], 5: [0x07]}
    args = sum((['--bytes', '%d:%s' % (f, fx.hex_bytes(b))] for f, b in sent.items()), [])
    text, _ = render(program, 12, *args, '--peek', '0x20000')
    echoed = [int(b, 16) for b in re.search(r'serial out:(.*)', text).group(1).split()]
    check(echoed == [b for f in sorted(sent) for b in sent[f]], 'midi: echoed in order: %s' % echoed)
    burst = list(range(0x20, 0x48))
    text, _ = render(program, 12, '--bytes', '2:' + fx.hex_bytes(burst))
    echoed = [int(b, 16) for b in re.search(r'serial out:(.*)', text).group(1).split()]
    check(echoed == burst[:31], 'midi: a 40-byte burst comes back as its first 31 bytes (%d)' % len(echoed))

    # The loop: MOVE.W (A0),D0 8, ADDQ.L 8, MOVE.L D1,(A1) 12, BRA.S 10 cycles,
    # one RAM read and two RAM writes, each charged (12 v + 16) / 32 + 2.
    frame_units = 250000
    frames = 200  # two emulated seconds
    seconds = frames * frame_units / 25e6
    for slots in (0, 8, 32):
        text, _ = render(patched('m2_wait.bin', 0x80, slots), frames, '--frame-units', str(frame_units),
                         '--peek', '0x20010')
        got = int(re.search(r'peek 020010: ([0-9a-f]+)', text).group(1), 16) / seconds
        charge = ((12 * slots + 16) >> 5) + 2
        want = CPU_HZ / (38 + 3 * charge)
        check(abs(got - want) <= want * 0.005,
              'wait charge, %d slots: %.0f iterations a second (model %.0f)' % (slots, got, want))
    print('%d failure(s)' % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == '__main__':
    sys.exit(main())
