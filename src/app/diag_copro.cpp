#include <cstdio>

#include "app/diag.h"
#include "hw/model2/copro_tgp.h"

namespace vrn::diag {

bool test_copro_maths(hw::CoproTgp& tgp) {
  // Bank 0: the external addresses reach the maths units, not the buffers.
  tgp.write_port(3, 0);
  const MathsPort port{[&](u32 address, u32 value) { tgp.external_write(address, value); },
                       [&](u32 address) { return tgp.external_read(address); }};
  std::string text;
  const bool ok = maths_units_text(port, text);
  std::fputs(text.c_str(), stdout);
  return ok;
}

}  // namespace vrn::diag
