#pragma once
// The one PNG writer: frame captures, screenshots and both texture dumpers'
// files all go through it. Callable from any thread; keeps no state.
#include <string>

#include "base/types.h"

namespace vrn::render {

// Writes `height` rows of `width` x `channels` bytes (tightly packed, top row
// first, 8 bits a channel) as a PNG: 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA.
// The file is built beside `path` under a temporary name and renamed over it
// only once every byte was written and the file closed, so a full disk or a
// size limit never leaves a truncated picture and never destroys the old
// one. The folder must exist. False (with the reason logged) on any failure.
bool write_png(const std::string& path, u32 width, u32 height, u32 channels, const u8* pixels);

}  // namespace vrn::render
