"""Fixtures the sound-board scripts share: MPEG streams made by sox and
twolame, and a MultiPCM sample ROM written from the chip's header format."""

import math
import os
import subprocess


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def mpeg_stream(folder, name, seconds, left_hz, right_hz=None, kbps=192):
    """A 32 kHz MPEG-1 layer II stream of a sine on each side."""
    wav = os.path.join(folder, name + '.wav')
    mp2 = os.path.join(folder, name + '.mp2')
    run('sox', '-n', '-r', '32000', '-c', '2', '-b', '16', wav, 'synth', str(seconds), 'sine',
        str(left_hz), 'sine', str(right_hz or left_hz), 'gain', '-6')
    run('twolame', '--quiet', '-m', 's', '-b', str(kbps), wav, mp2)
    return mp2


def z80_play_bytes(size, volume_attenuation=0):
    """The Z80 test player's (port, value) pairs that play [0, size)."""
    pairs = [(0xE2, 0), (0xE3, 0), (0xE4, 0), (0xE5, size >> 16), (0xE6, (size >> 8) & 255),
             (0xE7, size & 255), (0xE8, volume_attenuation), (0xE9, 0), (0xE0, 1)]
    return [b for p in pairs for b in p]


def dsb2_play_bytes(size):
    return [0x14, 0, 0, 0, 0x24, size >> 16, (size >> 8) & 255, size & 255, 0x74]


def hex_bytes(values):
    return ','.join('%x' % v for v in values)


def multipcm_rom(path, length=4464, cycles=100, amplitude=100):
    """Sample 0: `cycles` periods of a sine in `length` 8-bit samples at
    0x2000, looped whole, instant attack, full sustain."""
    start = 0x2000
    end = 0x10000 - length
    rom = bytearray(start + length)
    rom[0:12] = bytes([start >> 16, (start >> 8) & 255, start & 255, 0, 0, end >> 8, end & 255,
                       0, 0xF0, 0x00, 0xFF, 0])
    for i in range(length):
        rom[start + i] = round(amplitude * math.sin(2 * math.pi * cycles * i / length)) & 255
    with open(path, 'wb') as f:
        f.write(rom)
    return path
