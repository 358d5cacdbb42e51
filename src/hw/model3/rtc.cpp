#include "hw/model3/rtc.h"

namespace vrn::hw::model3 {

CivilTime civil_from_seconds(u64 seconds) {
  CivilTime t;
  const u64 days = seconds / 86400;
  const u32 rest = u32(seconds % 86400);
  t.hour = rest / 3600;
  t.minute = rest / 60 % 60;
  t.second = rest % 60;
  t.weekday = u32((days + 4) % 7);  // 1970-01-01 was a Thursday
  // Days since 0000-03-01, counted in 400-year eras of 146,097 days; the
  // year starts in March so that the leap day ends it. 2^64 s are about
  // 2.1e14 days, far inside 64 bits after the shift.
  const u64 z = days + 719468;
  const u64 era = z / 146097;
  const u64 doe = z - era * 146097;                                        // 0 to 146,096
  const u64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // 0 to 399
  const u64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // 0 to 365
  const u64 mp = (5 * doy + 2) / 153;                                      // March = 0
  t.day = u32(doy - (153 * mp + 2) / 5 + 1);
  t.month = u32(mp < 10 ? mp + 3 : mp - 9);
  t.year = yoe + era * 400 + (t.month <= 2 ? 1 : 0);
  return t;
}

u8 Rtc::read(u32 index) const {
  const CivilTime t = civil_from_seconds(seconds);
  const u32 year = u32((t.year - 1900) % 100);
  switch (index) {
    case 0: return u8(t.second % 10);
    case 1: return u8((t.second / 10) & 7);
    case 2: return u8(t.minute % 10);
    case 3: return u8((t.minute / 10) & 7);
    case 4: return u8(t.hour % 10);
    case 5: return u8((t.hour / 10) & 7);
    case 6: return u8(t.day % 10);
    case 7: return u8((t.day / 10) & 3);
    case 8: return u8(t.month % 10);
    case 9: return u8((t.month / 10) & 1);
    case 10: return u8(year % 10);
    case 11: return u8((year / 10) & 0xF);
    case 12: return u8(t.weekday & 7);
    default: return 0;
  }
}

void Rtc::advance(u64 cycles, u32 hz) {
  if (hz == 0) return;
  const u64 r = remainder + cycles;
  seconds += r / hz;
  remainder = r % hz;
}

}  // namespace vrn::hw::model3
