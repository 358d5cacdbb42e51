// The shader translation's text rules, without a driver.
#include <gtest/gtest.h>

#include "render/gl/glsl.h"

using namespace vrn::render::gl;

namespace {

constexpr const char* k430 = "#version 430 core";
constexpr const char* k410 = "#version 410 core";
constexpr const char* kEs = "#version 310 es";

// Tests of the header compare the whole text instead, since this also drops a leading source line
// with one of the three prefixes.
std::string body_of(const std::string& text) {
  // After the header lines this translation adds.
  size_t at = 0;
  for (;;) {
    size_t end = text.find('\n', at);
    // A last line without a newline has end at npos, so substr takes the rest; as body text it
    // fails the prefix tests and is returned.
    const std::string line = text.substr(at, end - at);
    if (line.rfind("#version", 0) != 0 && line.rfind("#define VRN_", 0) != 0 && line.rfind("precision ", 0) != 0)
      return text.substr(at);
    at = end + 1;
  }
}

TEST(GlTranslate, HeaderAndVersionLine) {
  const std::string plain = translate_glsl("void main() {}\n", k430, nullptr);
  EXPECT_EQ(plain, "#version 430 core\n#define VRN_TARGET_GL 1\nvoid main() {}\n");
  // GLSL wants #version ahead of other code, so the source's own line is replaced rather than kept
  // below the new one.
  const std::string replaced = translate_glsl("#version 450\nvoid main() {}\n", k410, "VRN_ANISO");
  EXPECT_EQ(replaced, "#version 410 core\n#define VRN_TARGET_GL 1\n#define VRN_ANISO 1\n#define VRN_GL41 1\nvoid main() {}\n");
  const std::string es = translate_glsl("#version 450\nvoid main() {}", kEs, nullptr);
  EXPECT_NE(es.find("precision highp uimage2DArray;\n"), std::string::npos);
  EXPECT_EQ(body_of(es), "void main() {}");
}

TEST(GlTranslate, SetQualifiers) {
  // OpenGL's GLSL rejects the Vulkan qualifier set. It goes with its comma, while std430 and the
  // binding stay.
  const std::string line = "layout(std430, set = 0, binding = 0) readonly buffer TileRam { uint uTileRam[]; };\n";
  for (const char* version : {k430, kEs}) {
    EXPECT_EQ(body_of(translate_glsl(line, version, nullptr)),
              "layout(std430, binding = 0) readonly buffer TileRam { uint uTileRam[]; };\n");
  }
  // The text "set = 3" sits inside this declaration, so matching set without a word boundary would
  // damage it.
  EXPECT_EQ(body_of(translate_glsl("uint offset = 3u;\n", k430, nullptr)), "uint offset = 3u;\n");
}

TEST(GlTranslate, FlatAndConstOnOlderDialects) {
  // Before GLSL 4.20 the qualifier order was fixed, flat ahead of in; 430 and ES 3.10 take either
  // order.
  const std::string flat = "layout(location = 1) in flat uint vPolygon;\n";
  EXPECT_EQ(body_of(translate_glsl(flat, k410, nullptr)), "layout(location = 1) flat in uint vPolygon;\n");
  EXPECT_EQ(body_of(translate_glsl(flat, k430, nullptr)), flat);
  EXPECT_EQ(body_of(translate_glsl(flat, kEs, nullptr)), flat);
  // Before GLSL 4.20, and in ES, a const local needs a constant initializer, which texelFetch is
  // not, so const goes. The global is set from a literal and keeps it.
  const std::string local =
      "    const uvec4 nibbles = texelFetch(uSheets, ivec3(int(x2 >> 1), int(y2 >> 1), int(sheet)), 0);\n";
  const std::string global = "const uint kScreenWidth  = 496u;\n";
  for (const char* version : {k410, kEs}) {
    EXPECT_EQ(body_of(translate_glsl(local, version, nullptr)),
              "    uvec4 nibbles = texelFetch(uSheets, ivec3(int(x2 >> 1), int(y2 >> 1), int(sheet)), 0);\n");
    EXPECT_EQ(body_of(translate_glsl("x;\n" + global, version, nullptr)), "x;\n" + global);
  }
  EXPECT_EQ(body_of(translate_glsl(local, k430, nullptr)), local);
}

TEST(GlTranslate, BindingsMoveOutUnder41) {
  std::vector<UniformBinding> bindings;
  const std::string sampler =
      strip_bindings(translate_glsl("layout(set = 0, binding = 0) uniform sampler2D uLayer;\n", k410, nullptr), bindings);
  // With set and binding both gone the parentheses would be empty, so the whole layout goes and
  // only the space after it remains.
  EXPECT_EQ(body_of(sampler), " uniform sampler2D uLayer;\n");
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].name, "uLayer");
  EXPECT_EQ(bindings[0].binding, 0);
  EXPECT_FALSE(bindings[0].is_block);

  bindings.clear();
  const std::string block = strip_bindings("  layout(std140, binding = 1) uniform Present {\n", bindings);
  EXPECT_EQ(block, "  layout(std140) uniform Present {\n");
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].name, "Present");
  EXPECT_EQ(bindings[0].binding, 1);
  EXPECT_TRUE(bindings[0].is_block);

  bindings.clear();
  const std::string branches = translate_glsl(
      "#ifdef VRN_GL41\nlayout(binding = 6) uniform usamplerBuffer uLuma;\n#else\n"
      "layout(std430, binding = 1) readonly buffer Luma { uint uLuma[]; };\n#endif\n",
      k410, nullptr);
  // The text still holds both preprocessor branches here. Only the sampler is recorded; the buffer
  // line comes through with its binding.
  const std::string stripped = strip_bindings(branches, bindings);
  EXPECT_NE(stripped.find(" uniform usamplerBuffer uLuma;\n"), std::string::npos);
  EXPECT_NE(stripped.find("layout(std430, binding = 1) readonly buffer Luma"), std::string::npos);
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0].binding, 6);
  // A storage buffer loses its binding and leaves no record.
  bindings.clear();
  EXPECT_EQ(strip_bindings("layout(std430, binding = 3) buffer B { uint b[]; };", bindings),
            "layout(std430) buffer B { uint b[]; };");
  EXPECT_TRUE(bindings.empty());
}

}  // namespace
