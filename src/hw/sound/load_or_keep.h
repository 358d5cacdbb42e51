#pragma once
// A board's state load either takes effect whole or not at all: the board
// is saved aside first and, when the archive reports a failure (a short
// image or a value the board refused), the saved copy is put back, so a
// hostile or damaged state never leaves a half-loaded board behind.
#include <span>
#include <vector>

#include "state/archive.h"

namespace vrn::hw {

// `body(archive)` is the board's one serialize body. Saving just runs it.
template <typename Body>
void serialize_or_keep(Archive& ar, Body&& body) {
  if (!ar.loading()) {
    body(ar);
    return;
  }
  std::vector<u8> backup;
  Archive keep(backup, ar.version());
  body(keep);
  body(ar);
  if (!ar.failed()) return;
  Archive restore(std::span<const u8>(backup), ar.version());
  body(restore);
}

}  // namespace vrn::hw
