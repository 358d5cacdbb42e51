/*
 * Finds embedded shader texts by scanning the generated table, giving null for an unknown name.
 */
#include "shaders/shader_texts.h"

namespace vrn::shaders {

std::span<const ShaderText> all() { return {kShaderTexts, kShaderTextCount}; }

const char* text(std::string_view name) {
  for (const ShaderText& shader : all()) {
    if (name == shader.name) return shader.text;
  }
  return nullptr;
}

}  // namespace vrn::shaders
