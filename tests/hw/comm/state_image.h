#pragma once
// A board's or a transport's state saved into a fresh image, at the current
// image version unless the test asks for an older one.
#include <vector>

#include "base/types.h"
#include "state/archive.h"

namespace vrn::hw::test {

template <typename Saved>
std::vector<u8> save_image(Saved& saved, u32 version = state_format_version) {
  std::vector<u8> image;
  Archive out(image, version);
  saved.serialize(out);
  return image;
}

}  // namespace vrn::hw::test
