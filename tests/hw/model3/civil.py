#!/usr/bin/env python3
"""Writes the clock's calendar cases: per line the seconds since 1970 and
the UTC date and time they name (year month day hour minute second
weekday, 0 = Sunday), worked out with Python's date arithmetic where its
years reach and by whole 400-year cycles (146,097 days each) beyond.

Usage: civil.py OUT"""
import datetime
import sys

EPOCH = datetime.date(1970, 1, 1)
CYCLE_DAYS = 146097
CASES = [0, 946684800, 951868799, 951868800, 2**31 - 1, 2**31, 2**32, 4102444800,
         253402300799, 2**40, 2**63 - 1, 2**63, 2**64 - 1]


def civil(seconds):
    days, rest = divmod(seconds, 86400)
    # Move into the years datetime handles, keeping the 400-year cycle.
    cycles = max(0, (days - 2_000_000) // CYCLE_DAYS)
    d = EPOCH + datetime.timedelta(days=days - cycles * CYCLE_DAYS)
    weekday = (d.isoweekday() % 7)
    return (d.year + 400 * cycles, d.month, d.day, rest // 3600, rest // 60 % 60, rest % 60, weekday)


def main(out):
    with open(out, "w") as f:
        for s in CASES:
            f.write("%d %d %d %d %d %d %d %d\n" % ((s,) + civil(s)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
