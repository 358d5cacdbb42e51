#!/usr/bin/env python3
"""Reads a WAV file back with Python's own reader and checks what the
diagnostic writer promises: check_wav.py FILE RATE FRAMES FIRST_SAMPLES...
(16-bit stereo PCM at RATE, FRAMES frames, starting with the given samples)."""
import struct
import sys
import wave

path, rate, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
first = [int(v) for v in sys.argv[4:]]
with wave.open(path, "rb") as w:
    problems = []
    if w.getnchannels() != 2:
        problems.append(f"channels {w.getnchannels()}")
    if w.getsampwidth() != 2:
        problems.append(f"sample width {w.getsampwidth()}")
    if w.getframerate() != rate:
        problems.append(f"rate {w.getframerate()}")
    if w.getnframes() != frames:
        problems.append(f"frames {w.getnframes()}")
    data = w.readframes(frames)
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    if list(samples[:len(first)]) != first:
        problems.append(f"samples {samples[:len(first)]}")
with open(path, "rb") as f:
    raw = f.read()
if struct.unpack_from("<I", raw, 4)[0] != len(raw) - 8:
    problems.append("RIFF size does not match the file")
if problems:
    print("; ".join(problems))
    sys.exit(1)
