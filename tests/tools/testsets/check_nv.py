#!/usr/bin/env python3
"""Reads the result block a board test program leaves at the start of its
backup RAM, from the NVRAM file the emulator saved, and prints one line per
check and a summary "N passed, N failed".

Block (little-endian words): "TVRS", the number of checks, then for each
check its id (four ASCII characters, or a number), its result (1 pass,
0 fail), the observed and the expected value.

A Model 3 NVRAM file (named chunks, see m3_nv.py) is read through its
"Backup RAM" chunk.

Usage: check_nv.py FILE.nv [--count N]
Exit status 0 when every check passed (and, with --count, there were N of
them); 1 when one failed or the count differs; 2 when the file holds no
block.
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import m3_nv  # noqa: E402

MAGIC = b"TVRS"
RECORD = 16


def check_name(word):
    raw = struct.pack("<I", word)
    if all(0x20 < b < 0x7F for b in raw):
        return raw.decode("ascii")
    return "%08x" % word


def main(argv):
    parser = argparse.ArgumentParser(description="Reads a test program's result block.")
    parser.add_argument("nv")
    parser.add_argument("--count", type=int, help="the number of checks the program makes")
    args = parser.parse_args(argv)
    try:
        with open(args.nv, "rb") as f:
            data = f.read()
    except OSError as e:
        print("%s: %s" % (args.nv, e.strerror))
        return 2
    if m3_nv.is_nvram(data):
        data = m3_nv.backup_ram(data)
    if len(data) < 8 or data[:4] != MAGIC:
        print("%s: no result block (the program did not finish)" % args.nv)
        return 2
    count = struct.unpack_from("<I", data, 4)[0]
    room = (len(data) - 8) // RECORD
    if count > room:
        print("%s: the block claims %u checks, the file has room for %u" % (args.nv, count, room))
        return 2
    passed = failed = 0
    for i in range(count):
        ident, result, observed, expected = struct.unpack_from("<4I", data, 8 + i * RECORD)
        ok = result == 1
        passed += ok
        failed += not ok
        print("%-8s %s  observed 0x%08x  expected 0x%08x" %
              (check_name(ident), "pass" if ok else "FAIL", observed, expected))
    print("%d passed, %d failed" % (passed, failed))
    if args.count is not None and count != args.count:
        print("expected %d check(s), found %d" % (args.count, count))
        return 1
    return 0 if failed == 0 and count > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
