#pragma once
// The board's real-time clock: seconds since 1970 and a cycle remainder,
// read as BCD-like digit registers of the UTC calendar date. The date comes
// from our own days-to-civil conversion, valid for every 64-bit count.
#include "base/types.h"

namespace vrn::hw::model3 {

struct CivilTime {
  u64 year = 1970;  // proleptic Gregorian
  u32 month = 1;    // 1 to 12
  u32 day = 1;      // 1 to 31
  u32 hour = 0, minute = 0, second = 0;
  u32 weekday = 4;  // 0 Sunday
};

CivilTime civil_from_seconds(u64 seconds);

struct Rtc {
  static constexpr u64 default_seconds = 946'684'800;  // 2000-01-01 00:00:00

  u64 seconds = default_seconds;
  u64 remainder = 0;  // PowerPC cycles of the second in progress

  // Registers 0 to 15: seconds, minutes, hours, day and month units and
  // tens, then the year (since 1900, modulo 100) units and tens, then the
  // weekday; 13 to 15 read 0.
  u8 read(u32 index) const;
  // Moves the clock on by `cycles` at `hz` cycles a second.
  void advance(u64 cycles, u32 hz);
};

}  // namespace vrn::hw::model3
