// The OpenGL Model 3 pass's uniform record strides for the driver's offset
// alignment.
#include <gtest/gtest.h>

#include "render/gl/model3_pass.h"

namespace vrn::render::gl {
namespace {

TEST(GlModel3Strides, records_take_the_alignment_at_least_16_bytes_and_256_when_unset) {
  struct Case {
    i32 alignment;
    std::array<u32, 3> strides;
  };
  for (const Case& c : {Case{4, {400, 80, 64}}, Case{16, {400, 80, 64}}, Case{256, {512, 256, 256}},
                        Case{0, {512, 256, 256}}, Case{64, {448, 128, 64}}}) {
    EXPECT_EQ(Model3Pass::strides(c.alignment), c.strides) << "alignment " << c.alignment;
  }
}

}  // namespace
}  // namespace vrn::render::gl
