#pragma once
// What the settings pages share beyond the kit.
#include <algorithm>
#include <climits>

#include "base/types.h"

namespace vrn::osd {

// A u32 setting through an int control: true when the control changed it.
template <typename Control>
bool edit_u32(u32& setting, Control&& control) {
  int value = int(std::min<u32>(setting, u32(INT_MAX)));
  if (!control(&value)) return false;
  setting = u32(std::max(value, 0));
  return true;
}

}  // namespace vrn::osd
