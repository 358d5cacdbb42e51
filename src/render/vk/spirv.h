#pragma once
// The SPIR-V of the shader texts in shaders/, compiled by glslc at build
// time, checked by spirv-val and embedded. Names are the text's file name
// ("present.frag"); variants add a suffix ("polygon.frag.early", compiled
// with VRN_EARLY_FRAGMENT_TESTS).
#include <span>
#include <string_view>

#include "base/types.h"

namespace vrn::render::vk {

// Empty when no module has that name.
std::span<const u32> spirv(std::string_view name);

}  // namespace vrn::render::vk
