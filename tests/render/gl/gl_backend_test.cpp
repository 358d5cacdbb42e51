// The OpenGL backend on Mesa's llvmpipe, under the program's own Xvfb. Run
// again by CTest with MESA_GL_VERSION_OVERRIDE=4.1 (no compute), so every
// case reads what the context offers instead of assuming it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/platform/platform.h"
#include "app/window.h"
#include "hw/model2/model2_video.h"
#include "render/gl/gl_backend.h"
#include "render/gl/gl_functions.h"
#include "render/gl/glsl.h"
#include "render/gl/model3_pass.h"
#include "render/model3/model3_layer.h"
#include "shaders/shader_texts.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/render/gl/xvfb_display.h"
#include "tests/render/model3/soft_fixture.h"
#include "tests/render/pack_scene.h"

using namespace vrn;
using render::gl::GlBackend;
using namespace vrn::render::gl;

namespace {

// Each test gets its own hidden OpenGL window from SetUp, but no backend: a test calls start() for
// that, and draw() dereferences m_backend, so start() has to come first. draw() runs one whole
// frame and hands back its pixels through read_capture(), which also works alone after a test has
// driven a frame by hand.
class GlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The skip leaves SetUp before a window exists. GoogleTest then passes over the test body but
    // still calls TearDown, so TearDown has to cope with a null m_backend and a window that was
    // not created.
    if (!test::xvfb_ready(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(platform::init("gl_test", "0", "gl_test"));
    platform::WindowDesc desc;
    // PresentAndOverlayArePlaced asserts this 640 x 480 size and works out its bar and picture
    // positions from it, so a change here has to be carried over there.
    desc.width = 640;
    desc.height = 480;
    desc.opengl = true;
    desc.hidden = true;
    ASSERT_TRUE(m_platform.create(desc)) << platform::last_error();
    m_window.attach(&m_platform);
  }
  void TearDown() override {
    // The backend is destroyed first, while the window it was initialised with still exists.
    m_backend.reset();
    m_platform.destroy();
  }
  // May be called several times in one test. The assignment constructs the new backend before it
  // destroys the old one, and init() runs after both; a test that wants the old one gone first
  // resets m_backend itself. A failed init() is reported by EXPECT_TRUE only, so the caller still
  // gets a reference.
  GlBackend& start(u32 scale = 1) {
    m_backend = std::make_unique<GlBackend>();
    render::BackendSettings settings;
    settings.render_scale = scale;
    settings.vsync = false;
    EXPECT_TRUE(m_backend->init(m_window, settings));
    return *m_backend;
  }
  // One frame of `machine` with CPU or GPU layers over `background`, captured.
  std::vector<u8> draw(test::FakeModel2Machine& machine, bool gpu_layers, u32 background = 0xFF000000u) {
    // Needs an earlier start() in the same test.
    GlBackend& b = *m_backend;
    EXPECT_TRUE(b.begin_frame());
    // Done for both kinds of layers, because this fills the m_below and m_above surfaces that the
    // CPU branch uploads. It has to come before either branch so that they show this frame's tile
    // memory and not the last one's.
    machine.compose_video();
    hw::Model2Video& video = machine.video();
    if (gpu_layers) {
      b.render_tilemap_gpu(machine, video);
    } else {
      b.upload_tilemap_layers(video.m_below, video.m_above);
    }
    b.render_polygons(machine, video);
    b.end_polygons();
    b.compose(background, false);
    // The capture is requested after compose() and before present(). The pixels are read only once
    // wait_idle() has returned, so the frame's work is finished by then.
    EXPECT_TRUE(b.capture_frame());
    b.present();
    b.end_frame();
    b.wait_idle();
    // Every draw writes the same file name, so the file holds the latest frame only. The tests
    // compare the pixels returned below, and the file merely proves that saving succeeds.
    const std::string path = ::testing::TempDir() + "gl_frame.png";
    EXPECT_TRUE(b.save_capture(path));
    return read_capture(b);
  }
  // Reads the whole native frame as RGBA bytes, sized by scale and native width: at scale 1 with
  // 83 side columns that is 662 x 384 x 4 bytes. Rows are not flipped, and the first row returned
  // is the top of the picture, which SoftwareFrameRoundTripIsExact depends on. The native
  // framebuffer stays bound afterwards.
  static std::vector<u8> read_capture(GlBackend& b) {
    const u32 w = b.render_scale() * b.native_width();
    const u32 h = b.render_scale() * b.native_height();
    std::vector<u8> pixels(size_t(w) * h * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, b.native_framebuffer());
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  // Members are destroyed in reverse order, so m_backend stays declared after the two windows it
  // draws to.
  platform::Window m_platform;
  osd::Window m_window;
  std::unique_ptr<GlBackend> m_backend;
};

using GlContext = GlFixture;
using GlBackendTest = GlFixture;

// Pure checks of what a context reports.
TEST(GlContextCheck, VersionAndProfileRules) {
  // One reported version with the verdict and the exact message expected. Accepted versions expect
  // an empty message, which means that the check leaves the caller's string alone on success.
  struct Case {
    int major, minor;
    bool core, ok;
    const char* message;
  } cases[] = {
      {4, 0, true, false, "gl: context is 4.0 core, but this backend requires 4.1 core or newer"},
      {4, 1, false, false, "gl: context is 4.1 not core, but this backend requires 4.1 core or newer"},
      {3, 3, true, false, "gl: context is 3.3 core, but this backend requires 4.1 core or newer"},
      {4, 1, true, true, ""},
      {4, 6, true, true, ""},
  };
  for (const Case& c : cases) {
    // A fresh string for each case, since text left over from a refused version would make the
    // next accepted one fail.
    std::string error;
    EXPECT_EQ(render::gl::desktop_version_usable(c.major, c.minor, c.core, &error), c.ok);
    EXPECT_EQ(error, c.message);
  }
  std::string error;
  EXPECT_FALSE(render::gl::es_version_usable(3, 0, &error));
  EXPECT_NE(error.find("gles: context is ES 3.0, but this backend requires ES 3.1 or newer"), std::string::npos);
  // A null error pointer has to be accepted, at least for a version that passes.
  EXPECT_TRUE(render::gl::es_version_usable(3, 1, nullptr));
  EXPECT_EQ(render::gl::renderer_name(false, 4, 6), "OpenGL 4.6 core");
  EXPECT_EQ(render::gl::renderer_name(true, 3, 2), "OpenGL ES 3.2");
  size_t rows = 0;
  const render::gl::EsLimit* limits = render::gl::es_limits(&rows);
  // Asserted rather than expected, because the lines below index the table.
  ASSERT_EQ(rows, 4u);
  EXPECT_STREQ(limits[0].name, "GL_MAX_TEXTURE_SIZE");
  EXPECT_EQ(limits[0].minimum, 1024);
}

// The resolver finds nothing, so loading has to stop at the first name it asks for. The whole
// message is compared, which ties this test to glGenBuffers being first in the loading order.
TEST(GlContextCheck, MissingEntryPointStopsLoading) {
  std::string error;
  auto none = [](const char*) -> void* { return nullptr; };
  EXPECT_FALSE(render::gl::load_functions(none, &error));
  EXPECT_EQ(error, "could not resolve GL function 'glGenBuffers'");
  size_t count = 0;
  render::gl::required_function_names(&count);
  // An exact count, so adding or dropping a required entry point means changing this number as
  // well.
  EXPECT_EQ(count, 86u);  // the 83 the passes use and the three fence calls
}

// Without a context (never started, or init failed) the operations do
// nothing rather than call entry points of no context.
TEST(GlBackendUnstarted, OperationsDoNothing) {
  // The widescreen setting is the exception to doing nothing: it is kept without a context, and
  // the width follows as 496 + 2 x 83 = 662. Note that end_frame() reports true although
  // begin_frame() reported false, and that 0 is the overlay handle for no texture.
  GlBackend b;
  EXPECT_FALSE(b.begin_frame());
  b.compose(0, false);
  b.present();
  b.set_widescreen(83, 1);
  EXPECT_EQ(b.native_width(), 662u);
  EXPECT_FALSE(b.capture_frame());
  EXPECT_FALSE(b.save_capture(::testing::TempDir() + "unstarted.png"));
  EXPECT_TRUE(b.end_frame());
  EXPECT_EQ(b.create_overlay_texture(4, 4, nullptr), 0u);
  b.wait_idle();
  b.shutdown();
}

TEST_F(GlContext, DialectFollowsTheVersion) {
  GlBackend& b = start();
  const render::gl::Context& c = b.context();
  ASSERT_NE(c.m_context, nullptr);
  // This one flag decides every other expectation in the test, so the same test serves the run
  // with compute shaders and the run at 4.1.
  const bool compute = c.m_compute;
  EXPECT_EQ(b.capabilities().compute_shaders, compute);
  EXPECT_TRUE(b.capabilities().blended_translucency);
  EXPECT_STREQ(render::gl::glsl_version_line, compute ? "#version 430 core" : "#version 410 core");
  EXPECT_EQ(std::string(b.device_name()).rfind("OpenGL 4.", 0), 0u) << b.device_name();
  // Both polygon programs are the same on 4.1 only.
  EXPECT_EQ(b.poly3d_pass().m_program == b.poly3d_pass().m_program_early, !compute);
  EXPECT_EQ(b.tilemap_pass().has_gather(), compute);
}

// The fallback has to build what immutable storage would give: each level half the size of the one
// before, here 64 x 16, 32 x 8, 16 x 4 and 8 x 2.
TEST_F(GlContext, StorageFallbackGivesEveryLevel) {
  start();
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  render::gl::tex_storage_2d_fallback(GL_TEXTURE_2D, 4, GL_RGBA8, 64, 16);
  GLint max_level = -1;
  auto get_level = reinterpret_cast<PFNGLGETTEXLEVELPARAMETERIVPROC>(platform::gl_proc_address("glGetTexLevelParameteriv"));
  auto get_param = reinterpret_cast<PFNGLGETTEXPARAMETERIVPROC>(platform::gl_proc_address("glGetTexParameteriv"));
  ASSERT_TRUE(get_level && get_param);
  get_param(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max_level);
  // Four levels are numbered 0 to 3. GL's default maximum level is 1000, which would leave a
  // mutable texture with only four levels incomplete for mipmapped sampling, so the fallback has
  // to set the limit itself.
  EXPECT_EQ(max_level, 3);
  const int widths[] = {64, 32, 16, 8};
  const int heights[] = {16, 8, 4, 2};
  for (int level = 0; level < 4; ++level) {
    GLint w = 0;
    GLint h = 0;
    get_level(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
    get_level(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, widths[level]);
    EXPECT_EQ(h, heights[level]);
  }
  GLuint array = 0;
  glGenTextures(1, &array);
  glBindTexture(GL_TEXTURE_2D_ARRAY, array);
  render::gl::tex_storage_3d_fallback(GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8UI, 8, 8, 3);
  GLint depth = 0;
  // Level 1 of the 8 x 8 array is 4 x 4 texels. In a true 3D texture the depth would halve too,
  // from 3 to 1.
  get_level(GL_TEXTURE_2D_ARRAY, 1, GL_TEXTURE_DEPTH, &depth);
  EXPECT_EQ(depth, 3);  // a 2D array keeps its layers
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glDeleteTextures(1, &texture);
  glDeleteTextures(1, &array);
}

struct BlockMember {
  // Written as block name, dot, member name. GL reports the members of a block that has an
  // instance name under the name of the block, not of the instance.
  const char* name;
  GLint offset;
};

// Each named uniform-block member of `program` where GL lays it out.
void expect_block_offsets(u32 program, const std::vector<BlockMember>& members) {
  // The assertions in this helper are fatal only to the helper: a failure returns to the caller,
  // which carries on with its next program.
  auto indices = reinterpret_cast<PFNGLGETUNIFORMINDICESPROC>(platform::gl_proc_address("glGetUniformIndices"));
  auto active = reinterpret_cast<PFNGLGETACTIVEUNIFORMSIVPROC>(platform::gl_proc_address("glGetActiveUniformsiv"));
  ASSERT_TRUE(indices && active);
  ASSERT_NE(program, 0u);
  for (const BlockMember& m : members) {
    const char* names[] = {m.name};
    // The index keeps this value when the program has no active uniform of that name, so a renamed
    // member is reported by name instead of as a wrong offset.
    GLuint index = GL_INVALID_INDEX;
    indices(program, 1, names, &index);
    ASSERT_NE(index, GL_INVALID_INDEX) << m.name;
    // No member can lie at -1, so a query that writes nothing cannot pass by accident.
    GLint offset = -1;
    active(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
    EXPECT_EQ(offset, m.offset) << m.name;
  }
}

// Every uniform block's members where the std140 records put them.
TEST_F(GlContext, BlockOffsetsMatchTheRecords) {
  GlBackend& b = start();
  const auto check = [](u32 program, const std::vector<BlockMember>& members) {
    expect_block_offsets(program, members);
  };
  check(b.poly3d_pass().m_program, {{"Push.invRaster", 0}, {"Push.renderScale", 8}, {"Push.textureQuality", 12}});
  check(b.tilemap_pass().m_composite_program,
        {{"Push.background", 0}, {"Push.mode", 16}, {"Push.upscale", 20}, {"Push.source_size", 24}});
  // The present block through a program of our own (the pass keeps its own).
  const u32 present = render::gl::build_program(
      render::gl::translate_glsl(shaders::fullscreen_vert(), render::gl::glsl_version_line, nullptr),
      render::gl::translate_glsl(shaders::present_frag(), render::gl::glsl_version_line, nullptr));
  // The lists need not name every member. Here crt_scanline at 24 and crt_curvature at 36 leave
  // the bytes between them unchecked.
  check(present, {{"Present.source_size", 0},
                  {"Present.target_size", 8},
                  {"Present.method", 16},
                  {"Present.crt_enabled", 20},
                  {"Present.crt_scanline", 24},
                  {"Present.crt_curvature", 36},
                  {"Present.gain", 40}});
  glDeleteProgram(present);
  // The gather is a compute program, so it exists only where the context has compute shaders.
  if (b.tilemap_pass().has_gather()) {
    check(b.tilemap_pass().m_gather_program, {{"Push.width", 0},
                                              {"Push.cacheable", 12},
                                              {"Push.offset", 16},
                                              {"Push.offsetY", 32},
                                              {"Push.epoch", 48},
                                              {"Push.sky", 64},
                                              {"Push.wrapLow", 80},
                                              {"Push.wrapHigh", 96},
                                              {"Push.hud", 112}});
  }
}

// The Real3D programs' blocks where the C++ records put them.
TEST_F(GlContext, Model3BlocksMatchTheRecords) {
  // Building programs needs a current context, which start() provides. The backend itself is not
  // used further here.
  start();
  using namespace render::model3;
  const auto check = [](u32 program, const std::vector<BlockMember>& members) {
    expect_block_offsets(program, members);
    // Runs even if a check above failed, because a fatal assertion leaves only the helper. GL
    // silently ignores the deletion of program 0, so a program that failed to build is harmless
    // here.
    glDeleteProgram(program);
  };
  // The expected values come from offsetof, so the test compares the two declarations with each
  // other: moving a field in the C++ record or in the shader alone makes the member fail by name.
  // GL lists an array under its first element, hence lighting[0]. The R3DModel block is checked in
  // the same linked program.
  check(render::gl::make_program(shaders::r3d_vert(), shaders::r3d_frag(), nullptr),
        {{"R3DUniforms.projMat", GLint(offsetof(R3DUniforms, projMat))},
         {"R3DUniforms.fogColour", GLint(offsetof(R3DUniforms, fogColour))},
         {"R3DUniforms.spotEllipse", GLint(offsetof(R3DUniforms, spotEllipse))},
         {"R3DUniforms.spotColor", GLint(offsetof(R3DUniforms, spotColor))},
         {"R3DUniforms.spotFogColor", GLint(offsetof(R3DUniforms, spotFogColor))},
         {"R3DUniforms.baseTexInfo", GLint(offsetof(R3DUniforms, baseTexInfo))},
         {"R3DUniforms.spotRange", GLint(offsetof(R3DUniforms, spotRange))},
         {"R3DUniforms.textureWrapMode", GLint(offsetof(R3DUniforms, textureWrapMode))},
         {"R3DUniforms.fragCoordYTransform", GLint(offsetof(R3DUniforms, fragCoordYTransform))},
         {"R3DUniforms.cota", GLint(offsetof(R3DUniforms, cota))},
         {"R3DUniforms.fogIntensity", GLint(offsetof(R3DUniforms, fogIntensity))},
         {"R3DUniforms.fogDensity", GLint(offsetof(R3DUniforms, fogDensity))},
         {"R3DUniforms.fogStart", GLint(offsetof(R3DUniforms, fogStart))},
         {"R3DUniforms.fogAttenuation", GLint(offsetof(R3DUniforms, fogAttenuation))},
         {"R3DUniforms.fogAmbient", GLint(offsetof(R3DUniforms, fogAmbient))},
         {"R3DUniforms.specularValue", GLint(offsetof(R3DUniforms, specularValue))},
         {"R3DUniforms.shininess", GLint(offsetof(R3DUniforms, shininess))},
         {"R3DUniforms.microTextureMinLOD", GLint(offsetof(R3DUniforms, microTextureMinLOD))},
         {"R3DUniforms.baseTexType", GLint(offsetof(R3DUniforms, baseTexType))},
         {"R3DUniforms.microTextureID", GLint(offsetof(R3DUniforms, microTextureID))},
         {"R3DUniforms.texturePage", GLint(offsetof(R3DUniforms, texturePage))},
         {"R3DUniforms.hardwareStep", GLint(offsetof(R3DUniforms, hardwareStep))},
         {"R3DUniforms.colourLayer", GLint(offsetof(R3DUniforms, colourLayer))},
         {"R3DUniforms.b_textureEnabled", GLint(offsetof(R3DUniforms, b_textureEnabled))},
         {"R3DUniforms.b_microTexture", GLint(offsetof(R3DUniforms, b_microTexture))},
         {"R3DUniforms.b_textureInverted", GLint(offsetof(R3DUniforms, b_textureInverted))},
         {"R3DUniforms.b_textureAlpha", GLint(offsetof(R3DUniforms, b_textureAlpha))},
         {"R3DUniforms.b_alphaTest", GLint(offsetof(R3DUniforms, b_alphaTest))},
         {"R3DUniforms.b_discardAlpha", GLint(offsetof(R3DUniforms, b_discardAlpha))},
         {"R3DUniforms.b_lightEnabled", GLint(offsetof(R3DUniforms, b_lightEnabled))},
         {"R3DUniforms.b_sunClamp", GLint(offsetof(R3DUniforms, b_sunClamp))},
         {"R3DUniforms.b_intensityClamp", GLint(offsetof(R3DUniforms, b_intensityClamp))},
         {"R3DUniforms.b_specularEnabled", GLint(offsetof(R3DUniforms, b_specularEnabled))},
         {"R3DUniforms.b_fixedShading", GLint(offsetof(R3DUniforms, b_fixedShading))},
         {"R3DUniforms.b_smoothShading", GLint(offsetof(R3DUniforms, b_smoothShading))},
         {"R3DUniforms.b_polyAlpha", GLint(offsetof(R3DUniforms, b_polyAlpha))},
         {"R3DUniforms.b_noLosReturn", GLint(offsetof(R3DUniforms, b_noLosReturn))},
         {"R3DUniforms.b_encodeDepth", GLint(offsetof(R3DUniforms, b_encodeDepth))},
         {"R3DUniforms.texAlphaInvert", GLint(offsetof(R3DUniforms, texAlphaInvert))},
         {"R3DUniforms.texShift", GLint(offsetof(R3DUniforms, texShift))},
         {"R3DUniforms.texMask", GLint(offsetof(R3DUniforms, texMask))},
         {"R3DUniforms.texScale", GLint(offsetof(R3DUniforms, texScale))},
         {"R3DUniforms.texDivide", GLint(offsetof(R3DUniforms, texDivide))},
         {"R3DUniforms.replaceInfo", GLint(offsetof(R3DUniforms, replaceInfo))},
         {"R3DUniforms.replaceXY", GLint(offsetof(R3DUniforms, replaceXY))},
         {"R3DUniforms.replaceWH", GLint(offsetof(R3DUniforms, replaceWH))},
         {"R3DUniforms.anisoTaps", GLint(offsetof(R3DUniforms, anisoTaps))},
         {"R3DUniforms.lighting[0]", GLint(offsetof(R3DUniforms, lighting))},
         {"R3DModel.modelMat", GLint(offsetof(R3DModel, modelMat))},
         {"R3DModel.modelScale", GLint(offsetof(R3DModel, modelScale))},
         {"R3DModel.nodeAlpha", GLint(offsetof(R3DModel, nodeAlpha))},
         {"R3DModel.b_translatorMap", GLint(offsetof(R3DModel, b_translatorMap))}});
  check(render::gl::make_program(shaders::fullscreen_vert(), shaders::r3d_fog_frag(), nullptr),
        {{"ScrollFogUniforms.fogColour", GLint(offsetof(ScrollFogUniforms, fogColour))},
         {"ScrollFogUniforms.spotEllipse", GLint(offsetof(ScrollFogUniforms, spotEllipse))},
         {"ScrollFogUniforms.spotFogColor", GLint(offsetof(ScrollFogUniforms, spotFogColor))},
         {"ScrollFogUniforms.fragCoordYTransform", GLint(offsetof(ScrollFogUniforms, fragCoordYTransform))},
         {"ScrollFogUniforms.fogAttenuation", GLint(offsetof(ScrollFogUniforms, fogAttenuation))},
         {"ScrollFogUniforms.fogAmbient", GLint(offsetof(ScrollFogUniforms, fogAmbient))}});
  check(render::gl::make_program(shaders::fullscreen_vert(), shaders::r3d_layer_frag(), nullptr),
        {{"Model3Layer.rect", GLint(offsetof(Model3Layer, rect))},
         {"Model3Layer.uv_scale", GLint(offsetof(Model3Layer, uv_scale))},
         {"Model3Layer.clip", GLint(offsetof(Model3Layer, clip))}});
}

// The Real3D fragment program's depth encoding, run on the GPU: its
// EncodeDepth as the build embeds it, with the uniform block before it,
// called for a table of depths (as bit patterns, so the inputs are exact)
// and written to a one-row float target.
TEST_F(GlContext, EncodeDepthEnds) {
  start();
  // Inputs are given as bits because neighbouring floats such as 0x2F800000 and 0x2F800001 have to
  // be told apart. For 0x30000000 the difference from the bits of 2^-32 is 0x00800000, and 2^23 /
  // 2^28 gives 0.03125.
  struct Case {
    u32 bits;
    float encoded;  // with b_encodeDepth on: (bits - bits of 2^-32) / 2^28, from 0 to 1
  } cases[] = {
      {0x00000000u, 0.0f},        // 0
      {0x2F000000u, 0.0f},        // 2^-33
      {0x2F800000u, 0.0f},        // 2^-32
      {0x2F800001u, 0x1p-28f},    // the next float above 2^-32: one step
      {0x30000000u, 0.03125f},    // 2^-31: 2^23 steps
      {0x3F000000u, 0.96875f},    // 0.5: 31 x 2^23 steps
      {0x3F800000u, 1.0f},        // 1.0: 2^28 steps
      {0x40000000u, 1.0f},        // 2.0: clamped
      {0xBF800000u, 0.0f},        // -1.0: taken as 0
      {0x7F7FFFFFu, 1.0f},        // the largest float
  };
  // Serves as the target's width, the viewport's width and the length of the shader's input array,
  // so that pixel k always belongs to case k.
  constexpr GLsizei count = GLsizei(std::size(cases));
  const std::string program_text = shaders::r3d_frag();
  // The pieces are found by their exact spelling: the end of the block with its instance name, the
  // signature of the function, and the first closing brace at the start of a line after it.
  // Reformatting the shader trips the assertions below instead of compiling the wrong text.
  const size_t block_end = program_text.find("} u;");
  const size_t begin = program_text.find("float EncodeDepth(float d)");
  ASSERT_NE(block_end, std::string::npos);
  ASSERT_NE(begin, std::string::npos);
  const size_t end = program_text.find("\n}", begin);
  ASSERT_NE(end, std::string::npos);
  std::string inputs;
  for (const Case& c : cases) {
    // The longest entry is a comma, a space and 0x2F800000u, 13 characters and a terminator, so 16
    // bytes are enough.
    char word[16];
    std::snprintf(word, sizeof word, "%s0x%08Xu", inputs.empty() ? "" : ", ", c.bits);
    inputs += word;
  }
  // The text up to the end of the uniform block, the function, and a main
  // that calls it for the input under the pixel.
  const std::string fragment = program_text.substr(0, block_end + 4) + "\n" +
                               program_text.substr(begin, end + 2 - begin) + "\nconst uint inputs[" +
                               std::to_string(count) + "] = uint[](" + inputs + ");\n" +
                               "layout(location = 0) out vec4 result;\n"
                               "void main() {\n"
                               "  float d = uintBitsToFloat(inputs[int(gl_FragCoord.x)]);\n"
                               "  result = vec4(EncodeDepth(d), 0.0, 0.0, 1.0);\n"
                               "}\n";
  const u32 program = render::gl::make_program(shaders::fullscreen_vert(), fragment.c_str(), nullptr);
  ASSERT_NE(program, 0u) << fragment;

  GLuint target = 0;
  GLuint framebuffer = 0;
  GLuint block = 0;
  GLuint vao = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  // A float target stores values outside 0 to 1 as they are. The second pass needs that, since it
  // expects 2.0, -1.0 and the largest float back unchanged.
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_R32F, count, 1);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glGenBuffers(1, &block);
  // The core profile refuses to draw without a bound vertex array object, even one with no
  // attributes set up, as here.
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  // Drawing and creating the backend may have left any of these on, and blending or a failed test
  // would change the values written.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  // Ten pixels in one row: gl_FragCoord.x is k + 0.5 for pixel k, and the shader's conversion to
  // int turns that into index k.
  glViewport(0, 0, count, 1);
  glUseProgram(program);
  for (const u32 encode : {1u, 0u}) {
    // Everything but the encode switch is zero, so the result depends on the input and on that
    // switch alone.
    render::model3::R3DUniforms uniforms{};
    uniforms.b_encodeDepth = encode;
    glBindBuffer(GL_UNIFORM_BUFFER, block);
    glBufferData(GL_UNIFORM_BUFFER, sizeof uniforms, &uniforms, GL_STATIC_DRAW);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, block);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::array<float, std::size(cases)> out{};
    glReadPixels(0, 0, count, 1, GL_RED, GL_FLOAT, out.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (size_t k = 0; k < std::size(cases); ++k) {
      const Case& c = cases[k];
      if (!encode) {
        // Returned unchanged, to the bit.
        EXPECT_EQ(std::bit_cast<u32>(out[k]), c.bits) << std::hex << c.bits;
      } else if (c.encoded == 0.0f || c.encoded == 1.0f) {
        // The two ends have to be exact, as the encoded range is closed at 0 and 1. Values in
        // between may differ by the few units in the last place that EXPECT_FLOAT_EQ allows.
        EXPECT_EQ(out[k], c.encoded) << std::hex << c.bits;
      } else {
        EXPECT_FLOAT_EQ(out[k], c.encoded) << std::hex << c.bits;
      }
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &block);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);
}

TEST_F(GlBackendTest, RenderScaleIsClampedAndLimited) {
  struct Case {
    u32 requested;
    const char* limit;
    // A request of 0 is raised to 1 and one of 12 lowered to 8. With a limit of 1000, scale 2 is
    // refused although the plain frame would be only 2 x 496 = 992 pixels wide, so the limit is
    // not measured against the plain width alone. A limit of 1400 lets scale 2 through.
    u32 expected;
  } cases[] = {{0, nullptr, 1}, {12, nullptr, 8}, {2, "1000", 1}, {2, "1400", 2}};
  for (const Case& c : cases) {
    if (c.limit) {
      // Set before start(), since the scale is settled when the backend is initialised.
      setenv("VRN_TEST_MAX_IMAGE_DIM", c.limit, 1);
    } else {
      unsetenv("VRN_TEST_MAX_IMAGE_DIM");
    }
    GlBackend& b = start(c.requested);
    EXPECT_EQ(b.render_scale(), c.expected) << c.requested;
    // Destroys this backend before the next start(), which would otherwise construct the new one
    // while the old one is alive.
    m_backend.reset();
  }
  // The environment belongs to the process, so a limit left behind would reach the tests that run
  // after this one.
  unsetenv("VRN_TEST_MAX_IMAGE_DIM");
}

TEST_F(GlBackendTest, SoftwareFrameRoundTripIsExact) {
  GlBackend& b = start();
  std::vector<u32> picture(size_t(496) * 384);
  // An odd multiplier maps different k to different values in the low 24 bits, and there are only
  // 190,464 pixels, so no two pixels share a colour. A picture shifted, flipped or mirrored by
  // even one pixel is therefore noticed.
  for (size_t k = 0; k < picture.size(); ++k) picture[k] = u32(k * 2654435761u) | 0xFF000000u;
  EXPECT_FALSE(b.save_capture(::testing::TempDir() + "none.png"));  // nothing captured yet
  ASSERT_TRUE(b.begin_frame());
  // The order matters: the short span goes first, and the full picture after it has to arrive
  // untouched.
  b.present_software_frame(std::span<const u32>(picture).first(1000));  // too short: ignored
  b.present_software_frame(picture);
  ASSERT_TRUE(b.capture_frame());
  b.present();
  b.end_frame();
  b.wait_idle();
  const std::vector<u8> pixels = read_capture(b);
  ASSERT_EQ(pixels.size(), picture.size() * 4);
  EXPECT_EQ(std::memcmp(pixels.data(), picture.data(), pixels.size()), 0);
  const std::string path = ::testing::TempDir() + "gl_round.png";
  EXPECT_TRUE(b.save_capture(path));
  EXPECT_TRUE(b.save_capture(path));  // the capture stays for another save
}

// Random pens, colour tables and characters; character 0 stays empty.
void fill_random(test::FakeModel2Machine& machine, u32 seed) {
  // The sequence depends on the seed alone, so every run sees the same data. The callers take the
  // upper bits, because the low bits of such a generator repeat after a few steps.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (u32 i = 0; i < 0x1000; ++i) machine.write_palette(i, u16(next() >> 16));
  for (u32 i = 0; i < machine.m_color_xlat.size(); ++i) machine.write_color_xlat(i, u16(next() >> 16));
  std::vector<u8> chars(0x10000);
  for (u8& c : chars) c = u8(next() >> 24);
  // A character is 8 x 8 pixels of 4 bits, that is 32 bytes, so this clears exactly the first of
  // the 2048 characters.
  std::fill_n(chars.begin(), 32, u8(0));
  machine.write_char(0, chars);
}

// Brings the decoded tiles and pens up to date with directly written memory, then raises the
// generations by which the backend tells that something changed. Without the last three lines it
// could go on showing what it uploaded before. Polygons are cleared so that the picture holds tile
// layers only.
void refresh(test::FakeModel2Machine& machine) {
  machine.m_frame.polygons.clear();
  machine.video().scan_tile_ram();
  machine.video().refresh_tiles();
  machine.video().update_pens();
  ++machine.m_tile_ram_generation;
  ++machine.m_char_ram_generation;
  ++machine.m_pens_generation;
}

// The CPU composer's picture over black: the front surface where it drew,
// else the back one (pens are opaque).
std::vector<u32> cpu_picture(test::FakeModel2Machine& machine) {
  machine.compose_video();
  const hw::Model2Video& video = machine.video();
  std::vector<u32> out(size_t(496) * 384);
  for (size_t k = 0; k < out.size(); ++k) {
    // A surface value of 0 means that nothing was drawn there. A drawn black pixel still has its
    // alpha byte set, so it is nonzero and hides what lies behind it.
    out[k] = video.m_above[k] ? video.m_above[k] : video.m_below[k] ? video.m_below[k] : 0xFF000000u;
  }
  return out;
}

u32 pixel_of(const std::vector<u8>& frame, u32 width, u32 x, u32 y) {
  u32 v;
  // Copied because the frame is a byte vector and reading it through a u32 pointer would break the
  // aliasing rules. For a width of 496, pixel (10, 10) starts at byte (10 x 496 + 10) x 4 =
  // 19,880.
  std::memcpy(&v, &frame[(size_t(y) * width + x) * 4], 4);
  return v;
}

// Where no layer and no polygon covers a pixel the background colour shows,
// each channel from its own byte (red in bits 0-7).
TEST_F(GlBackendTest, BackgroundFillsWhatNoLayerCovers) {
  start();
  test::FakeModel2Machine machine;
  for (u32 layer = 0; layer < 4; ++layer) machine.write_tile_word(0x5004 + layer, 0x8000);  // every layer off
  refresh(machine);
  // Red is 0x99, green 0x66 and blue 0x33. All three differ, so swapped channels cannot go
  // unnoticed.
  constexpr u32 background = 0xFF336699u;
  for (const bool gpu_layers : {false, true}) {
    const std::vector<u8> frame = draw(machine, gpu_layers, background);
    ASSERT_EQ(frame.size(), size_t(496) * 384 * 4);
    size_t wrong = 0;
    for (u32 y = 0; y < 384; ++y) {
      for (u32 x = 0; x < 496; ++x) wrong += pixel_of(frame, 496, x, y) != background;
    }
    EXPECT_EQ(wrong, 0u) << std::hex << (gpu_layers ? "GPU" : "CPU") << " layers: pixel (10, 10) reads 0x"
                         << pixel_of(frame, 496, 10, 10) << ", expected 0x" << background;
  }
}

// The GPU gather against the CPU composer with no side columns; on 4.1
// both paths are the CPU's.
TEST_F(GlBackendTest, TileLayersMatchTheCpuComposer) {
  start();
  test::FakeModel2Machine machine;
  u32 seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // The four name maps lie one after another, 0x1000 words for each layer, and all of them are
  // filled here.
  for (u32 i = 0; i < 0x4000; ++i) machine.write_tile_word(i, u16(next() >> 16));
  for (u32 i = 0; i < 0x1000; ++i) machine.write_palette(i, u16(next() >> 16));
  for (u32 i = 0; i < machine.m_color_xlat.size(); ++i) machine.write_color_xlat(i, u16(next() >> 16));
  std::vector<u8> chars(0x8000);
  for (u8& c : chars) c = u8(next() >> 24);
  machine.write_char(0, chars);
  machine.write_tile_word(0x5000, 5);
  // The word at 0x5004 belongs to layer 0, and 9 is not a multiple of the 8 lines of a cell, so
  // lines inside a cell have to be addressed correctly too.
  machine.write_tile_word(0x5004, 9);
  machine.write_tile_word(0x5006, 0x2110);  // pair B: horizon split
  refresh(machine);
  const std::vector<u8> cpu = draw(machine, false);
  const std::vector<u8> gpu = draw(machine, true);
  size_t coloured = 0;
  for (size_t k = 0; k < cpu.size(); k += 4) coloured += (cpu[k] | cpu[k + 1] | cpu[k + 2]) != 0;
  // Two black pictures would also be equal. The size is in bytes, 4 to a pixel, so an eighth of it
  // asks for more than half of the pixels to have some colour.
  EXPECT_GT(coloured, cpu.size() / 8);
  size_t differ = 0;
  for (size_t k = 0; k < cpu.size(); ++k) differ += cpu[k] != gpu[k];
  EXPECT_EQ(differ, 0u);
}

// Side columns from the GPU gather: mode 0 opaque black; mode 1 the mirror
// of the screen edge where nothing better is known; mode 2 refuses what
// only a mirror would give (black).
TEST_F(GlBackendTest, SideColumnModes) {
  GlBackend& b = start();
  if (!b.tilemap_pass().has_gather()) GTEST_SKIP() << "no compute shaders: no GPU gather";
  test::FakeModel2Machine machine;
  u32 seed = 11;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // The shift leaves 14 bits, so bit 15 stays clear and none of these tiles belongs to the front
  // category.
  for (u32 i = 0; i < 0x1000; ++i) machine.write_tile_word(0x2000 + i, u16(next() >> 18) & 0x3FFF);  // layer 2
  for (u32 i = 0; i < 0x1000; ++i) machine.write_palette(i, u16(next() >> 16));
  for (u32 i = 0; i < machine.m_color_xlat.size(); ++i) machine.write_color_xlat(i, u16(next() >> 16));
  std::vector<u8> chars(0x10000);
  for (u8& c : chars) c = u8(next() >> 24);
  machine.write_char(0, chars);
  machine.write_tile_word(0x5004, 0x8000);  // layers 0, 1 and 3 blank
  machine.write_tile_word(0x5005, 0x8000);
  machine.write_tile_word(0x5007, 0x8000);
  machine.m_frame.polygons.clear();
  machine.video().scan_tile_ram();
  machine.video().refresh_tiles();
  machine.video().update_pens();
  constexpr u32 kColumns = 40;
  const u32 width = 496 + 2 * kColumns;
  auto pixel = [&](const std::vector<u8>& frame, u32 x, u32 y) {
    u32 v;
    std::memcpy(&v, &frame[(size_t(y) * width + x) * 4], 4);
    return v;
  };
  for (u32 mode : {0u, 1u, 2u}) {
    b.set_widescreen(kColumns, mode);
    // A new generation for every mode, so that each frame is gathered afresh.
    ++machine.m_tile_ram_generation;
    const std::vector<u8> frame = draw(machine, true);
    ASSERT_EQ(frame.size(), size_t(width) * 384 * 4);
    int wrong = 0;
    // Steps of 7 lines visit all eight lines of a cell in turn, as 7 and 8 have no common factor.
    for (u32 y = 0; y < 384; y += 7) {
      for (u32 k = 0; k < kColumns; ++k) {
        // k counts outward from the screen edge. With 40 side columns, k = 0 on the left is column
        // 39 and mirrors column 40, while k = 39 is column 0 and mirrors column 79. On the right,
        // column 536 + k mirrors column 535 - k.
        const u32 left = pixel(frame, kColumns - 1 - k, y);
        const u32 right = pixel(frame, kColumns + 496 + k, y);
        if (mode == 0 || mode == 2) {
          wrong += left != 0xFF000000u;
          wrong += right != 0xFF000000u;
        } else {
          wrong += left != pixel(frame, kColumns + k, y);
          wrong += right != pixel(frame, kColumns + 495 - k, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "mode " << mode;
  }
}

// A letterbox bar of the front layers reaching the screen edge continues
// into the side columns; below it the sides stay black.
TEST_F(GlBackendTest, EdgeBarCarriesFrontLayersOutward) {
  GlBackend& b = start();
  if (!b.tilemap_pass().has_gather()) GTEST_SKIP() << "no compute shaders: no GPU gather";
  test::FakeModel2Machine machine;
  // Three map rows of 64 cells make a bar 24 lines high across the whole width.
  for (u32 cell = 0; cell < 64 * 3; ++cell) machine.write_tile_word(cell, 0x8001);  // category 1, character 1
  // Each byte holds two pixels of value 1. The name 0x8001 selects colour group 0, so every pixel
  // of the bar uses pen 1, whose palette entry is written below. Byte offset 32 is where character
  // 1 starts.
  std::vector<u8> solid(32, 0x11);
  machine.write_char(32, solid);
  machine.write_palette(1, 0x7C1F);  // full red and blue
  for (u32 i = 0; i < machine.m_color_xlat.size(); ++i) machine.write_color_xlat(i, 0xFF);
  // Only layer 0 stays on, so whatever appears in the side columns can come from the bar alone.
  for (u32 layer = 1; layer < 4; ++layer) machine.write_tile_word(0x5004 + layer, 0x8000);
  machine.m_frame.polygons.clear();
  machine.video().scan_tile_ram();
  machine.video().refresh_tiles();
  machine.video().update_pens();
  constexpr u32 kColumns = 24;
  b.set_widescreen(kColumns, 1);
  const std::vector<u8> frame = draw(machine, true);
  const u32 width = 496 + 2 * kColumns;
  auto pixel = [&](u32 x, u32 y) {
    u32 v;
    std::memcpy(&v, &frame[(size_t(y) * width + x) * 4], 4);
    return v;
  };
  const u32 bar = pixel(kColumns + 100, 10);
  // If the bar were black, the comparisons for the side columns would prove nothing.
  ASSERT_NE(bar, 0xFF000000u);
  // One line from each of the bar's three map rows. The lines tested further down, from 40 on, are
  // all below its 24 lines.
  for (u32 y : {4u, 12u, 20u}) {
    EXPECT_EQ(pixel(0, y), bar) << y;
    EXPECT_EQ(pixel(kColumns - 1, y), bar) << y;
    EXPECT_EQ(pixel(width - 1, y), bar) << y;
  }
  for (u32 y : {40u, 200u, 380u}) {
    EXPECT_EQ(pixel(0, y), 0xFF000000u) << y;
    EXPECT_EQ(pixel(width - 1, y), 0xFF000000u) << y;
  }
}

// A HUD on layer 0 spread towards the edges, band by band (reach, start),
// over a background on layer 2 and black side columns; the reference is
// the CPU composer's picture of the HUD layer alone and of the others.
TEST_F(GlBackendTest, SpreadHudMovesItsPartsToTheEdges) {
  GlBackend& b = start();
  if (!b.tilemap_pass().has_gather()) GTEST_SKIP() << "no compute shaders: no GPU gather";
  test::FakeModel2Machine machine;
  fill_random(machine, 23);
  u32 seed = 5;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // About one cell in eight gets a tile. Setting the lowest bit keeps its character number odd, so
  // it can't be the empty character 0, which fills the other cells.
  for (u32 i = 0; i < 0x1000; ++i) machine.write_tile_word(i, (next() >> 29) == 0 ? u16((next() >> 18) | 1) : 0);
  for (u32 i = 0; i < 0x1000; ++i) machine.write_tile_word(0x2000 + i, u16(next() >> 18) & 0x3FFF);
  machine.write_tile_word(0x5005, 0x8000);  // layers 1 and 3 blank
  machine.write_tile_word(0x5007, 0x8000);
  // Renders with the two given control words, where 0x8000 switches a layer off. It leaves the
  // machine in that state, so both words are set back to 0 after the two reference pictures.
  auto picture_with = [&](u16 layer0, u16 layer2) {
    machine.write_tile_word(0x5004, layer0);
    machine.write_tile_word(0x5006, layer2);
    refresh(machine);
    return cpu_picture(machine);
  };
  const std::vector<u32> hud = picture_with(0, 0x8000);
  const std::vector<u32> rest = picture_with(0x8000, 0);
  machine.write_tile_word(0x5004, 0);
  machine.write_tile_word(0x5006, 0);
  refresh(machine);
  // Per band: reach / 2, start / 2; band 1 shows the middle part only.
  const std::array<u8, 16> bands = {30, 200, 0, 0, 50, 0, 0, 150, 124, 124, 10, 240, 0, 0, 90, 100};
  b.set_spread_hud(bands);
  constexpr u32 kColumns = 40;
  // Bit 28 turns the HUD spreading on, and the low bits hold the side mode, here 0, for black side
  // columns.
  b.set_widescreen(kColumns, 1u << 28);
  const std::vector<u8> frame = draw(machine, true);
  const u32 width = 496 + 2 * kColumns;
  ASSERT_EQ(frame.size(), size_t(width) * 384 * 4);
  const u32 black = 0xFF000000u;
  int wrong = 0;
  size_t moved = 0;
  for (u32 y = 0; y < 384; ++y) {
    // Eight bands of 48 lines cover the 384 lines of the screen.
    const u32 band = std::min(y / 48, 7u);
    // In band 0 reach is 60 and begin is 400. HUD columns 0 to 59 are shown at output columns 0 to
    // 59, which is 40 left of their usual place, columns 400 to 495 move to 480 to 575, and
    // columns 60 to 399 stay at 100 to 439.
    const i32 reach = 2 * bands[band * 2];
    const i32 begin = 2 * bands[band * 2 + 1];
    auto hud_at = [&](i32 x) { return hud[size_t(y) * 496 + size_t(x)]; };
    for (u32 ox = 0; ox < width; ++ox) {
      const i32 x = i32(ox);
      const i32 src = x - i32(kColumns);
      // What shows without a HUD pixel: the other layers on the screen itself and black beside it.
      u32 expected = src >= 0 && src < 496 ? rest[size_t(y) * 496 + size_t(src)] : black;
      u32 shown = black;
      // The three parts are tried in order, left, right and middle, and a later one is used only
      // where the earlier ones gave black. Black in the HUD picture stands for no HUD pixel. A
      // begin of 0 means that there is no right part, and the middle then runs to the screen edge.
      if (x < reach) shown = hud_at(x);
      if (shown == black && begin != 0 && x >= 2 * i32(kColumns) + begin && x < 2 * i32(kColumns) + 496) {
        shown = hud_at(x - 2 * i32(kColumns));
      }
      if (shown == black && src >= 0 && src < 496 && src >= reach && (begin == 0 || src < begin)) shown = hud_at(src);
      if (shown != black) {
        expected = shown;
        moved += src < 0 || src >= 496 || (x < reach && hud_at(x) != black);
      }
      wrong += pixel_of(frame, width, ox, y) != expected;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Without this the test would also pass for a HUD too sparse to have anything in the parts that
  // move.
  EXPECT_GT(moved, 200u) << "little of the HUD reached the side columns";
}

// Side mode 3 refuses a mirror of a menu panel (front tiles of a
// row-scrolled layer) and mirrors everything else as mode 1 does.
TEST_F(GlBackendTest, SideModeThreeLeavesMenuPanelsBlack) {
  GlBackend& b = start();
  if (!b.tilemap_pass().has_gather()) GTEST_SKIP() << "no compute shaders: no GPU gather";
  test::FakeModel2Machine machine;
  fill_random(machine, 31);
  u32 seed = 9;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  // Layer 2: map rows 0-15 front tiles (the menu panel), the rest behind.
  for (u32 i = 0; i < 0x1000; ++i) {
    const u16 front = i < 16 * 64 ? 0x8000 : 0;
    machine.write_tile_word(0x2000 + i, u16(front | ((next() >> 18) & 0x3FFF)));
  }
  // One scroll word for each line in layer 2's table, 0x200 words for each layer. The values run
  // from 0 to -7 and repeat, so neighbouring lines are shifted differently.
  for (u32 line = 0; line < 384; ++line) machine.write_tile_word(0x4000 + 0x200 * 2 + line, u16(-i32(line & 7)));
  machine.write_tile_word(0x5002, 0x8000);  // row scroll
  for (u32 layer : {0u, 1u, 3u}) machine.write_tile_word(0x5004 + layer, 0x8000);
  refresh(machine);
  const std::vector<u32> flat = cpu_picture(machine);
  constexpr u32 kColumns = 32;
  const u32 width = 496 + 2 * kColumns;
  std::vector<u8> frames[2];
  // The same scene is drawn with mode 1 and then with mode 3, so the first frame serves as the
  // reference for the second.
  for (u32 k = 0; k < 2; ++k) {
    b.set_widescreen(kColumns, k == 0 ? 1 : 3);
    ++machine.m_tile_ram_generation;
    frames[k] = draw(machine, true);
    ASSERT_EQ(frames[k].size(), size_t(width) * 384 * 4);
  }
  int wrong = 0;
  size_t refused = 0;
  size_t menu_side = 0;
  for (u32 y = 0; y < 384; ++y) {
    for (u32 ox = 0; ox < width; ++ox) {
      const i32 sx = i32(ox) - i32(kColumns);
      const u32 one = pixel_of(frames[0], width, ox, y);
      const u32 three = pixel_of(frames[1], width, ox, y);
      if (sx >= 0 && sx < 496) {
        wrong += one != flat[size_t(y) * 496 + size_t(sx)] || three != one;
        continue;
      }
      // The mirror includes the edge pixel itself: -1 maps to 0 and -32 to 31 on the left, 496
      // maps to 495 and 527 to 464 on the right.
      const i32 mx = sx < 0 ? -1 - sx : 991 - sx;
      const u32 mirror = flat[size_t(y) * 496 + size_t(mx)];
      if (y >= 128) {
        wrong += one != mirror || three != mirror;
        continue;
      }
      // The edge bar may lie over both; where it does not, mode 3 is black.
      ++menu_side;
      // Where the two frames agree nothing is counted as refused. That happens under the edge bar,
      // and also where the mirrored pixel is black itself, so the final check asks for nine tenths
      // of the menu pixels and not for all.
      if (one != three) {
        wrong += one != mirror || three != 0xFF000000u;
        ++refused;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(refused, menu_side * 9 / 10) << "menu rows mirrored in mode 3";
}

// The game's sky panorama fills the side columns of the map rows it
// covers, from its own name rows at the panorama pixel beside the screen
// (wrapping at 2048); with mode 2 the rows outside it, which only a mirror
// would fill, stay black.
TEST_F(GlBackendTest, SkyPanoramaFillsTheSideColumnsOfItsRows) {
  GlBackend& b = start();
  if (!b.tilemap_pass().has_gather()) GTEST_SKIP() << "no compute shaders: no GPU gather";
  test::FakeModel2Machine machine;
  fill_random(machine, 41);
  u32 seed = 13;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (u32 i = 0; i < 0x1000; ++i) machine.write_tile_word(0x2000 + i, u16(next() >> 18) & 0x3FFF);
  machine.write_tile_word(0x5006, 8);  // layer 2 scrolled down by one map row
  for (u32 layer : {0u, 1u, 3u}) machine.write_tile_word(0x5004 + layer, 0x8000);
  hw::Model2MachineBase::SkyPanorama& sky = machine.m_sky;
  sky.layer_plus_one = 3;
  // Places the right side columns across the panorama's end: screen column 496 is panorama pixel
  // 2296, which wraps to 248. The left columns run from 1760 to 1799.
  sky.origin_x = 1800;
  sky.first_row = 2;
  sky.row_count = 10;
  sky.generation = 1;
  for (auto& row : sky.names) {
    for (u16& name : row) name = u16(next() >> 17);
  }
  refresh(machine);
  const std::vector<u32> flat = cpu_picture(machine);
  constexpr u32 kColumns = 40;
  const u32 width = 496 + 2 * kColumns;
  b.set_widescreen(kColumns, 2);
  const std::vector<u8> frame = draw(machine, true);
  ASSERT_EQ(frame.size(), size_t(width) * 384 * 4);
  const hw::Model2Video& video = machine.video();
  // Character numbers may point past the end of character memory. Such reads count as 0 here.
  auto char_byte = [&](u32 at) { return at < video.m_char_ram.size() ? u32(video.m_char_ram[at]) : 0u; };
  int wrong = 0;
  size_t from_sky = 0;
  for (u32 y = 0; y < 384; ++y) {
    const u32 sy = (8 + y) & 0x1FF;
    const u32 map_row = sy >> 3;
    for (u32 ox = 0; ox < width; ++ox) {
      const i32 sx = i32(ox) - i32(kColumns);
      u32 expected = 0xFF000000u;
      if (sx >= 0 && sx < 496) {
        expected = flat[size_t(y) * 496 + size_t(sx)];
      } else if (map_row >= sky.first_row && map_row < sky.first_row + sky.row_count) {
        const u32 px = (sky.origin_x + u32(sx)) & 2047;
        const u32 name = sky.names[map_row - sky.first_row][px >> 3];
        const u32 byte = char_byte((name & 0x3FFF) * 32 + (((sy & 7) * 4 + ((px & 7) >> 1)) ^ 1));
        const u32 nibble = (px & 1) == 0 ? byte >> 4 : byte & 0xF;
        // The colour group comes from bits 7 to 14 of the name, 16 pens to a group, and the mask
        // keeps the index within 4096 pens.
        expected = video.m_pens[(((name >> 7) & 0xFF) * 16 + nibble) & 0xFFF];
        ++from_sky;
      }
      wrong += pixel_of(frame, width, ox, y) != expected;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Ten rows of 8 lines, each with 40 columns on both sides, give 6400 pixels. The count makes
  // sure that the panorama branch was really taken.
  EXPECT_EQ(from_sky, size_t(80) * 2 * kColumns);
}

// The side columns follow the sky panorama and the spread-HUD bands alone:
// a frame where only one of them changed shows what a full gather of the
// same frame shows.
TEST_F(GlBackendTest, SideColumnsFollowTheSkyAndTheHudAlone) {
  GlBackend& b = start();
  if (!b.tilemap_pass().has_gather()) GTEST_SKIP() << "no compute shaders: no GPU gather";
  test::FakeModel2Machine machine;
  fill_random(machine, 47);
  u32 seed = 17;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (u32 i = 0; i < 0x1000; ++i) machine.write_tile_word(i, (next() >> 29) == 0 ? u16((next() >> 18) | 1) : 0);
  for (u32 i = 0; i < 0x1000; ++i) machine.write_tile_word(0x2000 + i, u16(next() >> 18) & 0x3FFF);
  for (u32 layer : {1u, 3u}) machine.write_tile_word(0x5004 + layer, 0x8000);
  hw::Model2MachineBase::SkyPanorama& sky = machine.m_sky;
  // New names are announced by the panorama's own generation. The cases that change its place or
  // rows leave that number alone, so the backend has to notice those values themselves.
  auto new_names = [&] {
    for (auto& row : sky.names) {
      for (u16& name : row) name = u16(next() >> 17);
    }
    ++sky.generation;
  };
  sky.layer_plus_one = 3;
  sky.origin_x = 100;
  sky.first_row = 2;
  sky.row_count = 10;
  new_names();
  refresh(machine);
  constexpr u32 kColumns = 40;
  b.set_widescreen(kColumns, 2 | 1u << 28);
  std::array<u8, 16> bands = {30, 200, 0, 0, 50, 0, 0, 150, 124, 124, 10, 240, 0, 0, 90, 100};
  b.set_spread_hud(bands);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The changes add up: each case starts from what the previous ones left. The HUD case runs last,
  // with the panorama already removed. It sets band 0's reach to 0 and band 4's start to 2 x 60 =
  // 120.
  const Case cases[] = {
      {"the sky's names", new_names},
      {"the sky's place", [&] { sky.origin_x = 1500; }},
      {"the sky's rows", [&] { sky.first_row = 20; }},
      {"the sky gone", [&] { sky.row_count = 0; }},
      {"the HUD bands", [&] {
         bands[0] = 0;
         bands[9] = 60;
         b.set_spread_hud(bands);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<u8> before = draw(machine, true);
    k.change();
    const std::vector<u8> shown = draw(machine, true);
    // Raising the tile generation makes the next draw gather everything again, with nothing else
    // changed. This is the reference for the frame before it.
    ++machine.m_tile_ram_generation;
    const std::vector<u8> full = draw(machine, true);
    // Guards against a change that has no visible effect, for which the next check would hold
    // trivially.
    EXPECT_NE(full, before) << "the change shows nothing";
    EXPECT_TRUE(shown == full) << "the side columns kept the last gather";
  }
}

// The polygon stage's replacement path: a pack image, tinted, on every
// pixel well inside the polygon; without the pack the board's texture.
TEST_F(GlBackendTest, TintedReplacementIsExact) {
  GlBackend& b = start();
  // The directory name differs with compute support, so the two runs of this program do not build
  // their packs in the same place.
  render::test::PackScene scene;
  ASSERT_TRUE(scene.build(std::filesystem::path(::testing::TempDir()) /
                          (std::string("gl_pack_") + (b.capabilities().compute_shaders ? "45" : "41"))));
  ASSERT_NE(scene.tint, scene.kNeutralTint) << "a neutral tint tests nothing";
  auto frame = [&] {
    const std::vector<u8> bytes = draw(scene.machine, false);
    std::vector<u32> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
  };
  b.set_custom_textures(&scene.pack);
  const std::vector<u32> replaced = frame();
  ASSERT_EQ(replaced.size(), size_t(496) * 384);
  EXPECT_EQ(scene.count_inside(replaced.data(), scene.expected), scene.kInside)
      << std::hex << "expected 0x" << scene.expected << ", centre 0x" << replaced[200 * 496 + 200];
  // Besides testing the way back, this takes the pack away from the backend. The scene that owns
  // it ends with the test body, before TearDown destroys the backend.
  b.set_custom_textures(nullptr);
  // Some of the board's own pixels may happen to have the expected colour, so the limit is a
  // quarter and not zero.
  EXPECT_LT(scene.count_inside(frame().data(), scene.expected), scene.kInside / 4) << "the board's texture is back";
}

// No upload while the generations stay; a change uploads once.
TEST_F(GlBackendTest, UnchangedMemoriesAreNotUploadedAgain) {
  GlBackend& b = start();
  test::FakeModel2Machine machine;
  for (u32 i = 0; i < 64; ++i) machine.write_texture(0, i, 0x12345678u * (i + 1));
  draw(machine, true);
  const u64 first = b.bytes_uploaded();
  const u64 decodes = b.sheet_decodes();
  EXPECT_GT(first, 0u);
  for (int frame = 0; frame < 3; ++frame) draw(machine, true);
  // Without the gather the tile layers are composed by the CPU, and the byte count is not required
  // to stand still. The number of sheet decodes has to in either case.
  if (b.tilemap_pass().has_gather()) {
    EXPECT_EQ(b.bytes_uploaded(), first);
  }
  EXPECT_EQ(b.sheet_decodes(), decodes);
  // Only the counter changes, not the texture memory, so the extra decode shows that the backend
  // goes by the generation and does not compare contents.
  ++machine.m_texture_generation;
  draw(machine, true);
  EXPECT_EQ(b.sheet_decodes(), decodes + 1);
}

TEST_F(GlBackendTest, WidescreenRecreatesTheNativeFrame) {
  GlBackend& b = start();
  b.set_widescreen(83, 1);
  EXPECT_EQ(b.native_width(), 662u);
  // The polygon pass has to follow the new width of 496 + 2 x 83, or its raster would no longer
  // match the native frame.
  EXPECT_EQ(b.poly3d_pass().raster_width, 662u);
  ASSERT_TRUE(b.begin_frame());
  ASSERT_TRUE(b.capture_frame());
  b.end_frame();
  b.set_widescreen(83, 2);  // same columns: only the mode
  EXPECT_EQ(b.tilemap_pass().wideBelow, 2u);
  // An empty size yields handle 0, and destroying handle 0 at the end has to be harmless.
  EXPECT_EQ(b.create_overlay_texture(0, 4, nullptr), 0u);
  const std::vector<u8> texels(16, 0xFF);
  const u64 handle = b.create_overlay_texture(2, 2, texels.data());
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(b.overlay_texture_id(handle), reinterpret_cast<void*>(uintptr_t(handle)));
  b.destroy_overlay_texture(handle);
  b.destroy_overlay_texture(0);
}

TEST_F(GlBackendTest, DecodedSheetsAreTheContainerSplit) {
  GlBackend& b = start();
  test::FakeModel2Machine machine;
  u32 seed = 3;
  for (int bank = 0; bank < 2; ++bank) {
    // Both banks are filled completely, and the seed runs on from one to the next, so the sheets
    // differ and a swap of the banks would show.
    machine.m_texture[size_t(bank)].resize(render::kSheetWords);
    for (u32& word : machine.m_texture[size_t(bank)]) word = seed = seed * 1103515245u + 12345u;
  }
  ++machine.m_texture_generation;
  draw(machine, false);
  std::vector<u32> sheets(size_t(render::kSheetWords) * 2);
  // The reference decoder takes both banks in one array, the second directly after the first.
  for (int bank = 0; bank < 2; ++bank) {
    const auto words = machine.texture_ram(bank);
    std::copy(words.begin(), words.end(), sheets.begin() + ptrdiff_t(bank) * render::kSheetWords);
  }
  std::vector<u32> want;
  render::gl::decode_sheets_cpu(sheets, want);
  auto get_image = reinterpret_cast<PFNGLGETTEXIMAGEPROC>(platform::gl_proc_address("glGetTexImage"));
  ASSERT_TRUE(get_image);
  std::vector<u32> got(want.size());
  glBindTexture(GL_TEXTURE_2D_ARRAY, b.poly3d_pass().m_decoded);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  get_image(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, got.data());
  EXPECT_TRUE(got == want);
  // One texel by the rule: container (x, y) of layer 0 holds word 256y + x/2's half.
  const u32 word = sheets[256 * 5 + 3];
  const u32 half = word >> 16;  // container x = 7 is odd
  // Each of the four nibbles gets a byte of its own, the highest one first: a half of 0xABCD is
  // read back as 0x0D0C0B0A, with red 0x0A and alpha 0x0D. The container is 512 texels wide.
  EXPECT_EQ(got[5 * 512 + 7], (half >> 12) | ((half >> 8) & 0xF) << 8 | ((half >> 4) & 0xF) << 16 | (half & 0xF) << 24);
}

// Frames whose memories change every frame each equal the same state drawn
// once by a fresh backend: nothing of an earlier frame leaks into a later one
// through the rewritten mappings.
// Per-frame draws count from vertex 1,500,000 of the one vertex buffer, and
// a draw is cut to the whole triangles of what this frame uploaded: the
// vertices past them are the last frame's.
TEST_F(GlBackendTest, Model3PerFrameDrawsReadTheirPartOfTheSharedBufferAndStopAtTheFrame) {
  GlBackend& b = start();
  using render::model3::FVertexLayout;
  constexpr std::array<u8, 4> kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
      kYellow{255, 255, 0, 255};
  // Lays out a frame's vertices as 10 unused ones, 3 green at 10 and 6 blue at 13. The first frame
  // adds a red triangle at 19 to 21. The second uploads 21 vertices only, so the red triangle's
  // third corner, vertex 21, is still the first frame's in the buffer.
  const auto make = [&](test::SoftPlan& p, bool stale_triangle) {
    p.uniform();
    // Ten vertices no draw names: a red triangle over everything.
    for (u32 k = 0; k < 10; ++k) {
      p.vertices.push_back(p.vertex(k % 3 == 1 ? 2000.0f : 0.0f, k % 3 == 2 ? 2000.0f : 0.0f, 1.0f, kRed));
    }
    EXPECT_EQ(p.draw(p.triangle({20, 20, 120, 20, 20, 120}, 1.0f, kGreen)).first_vertex, 10u);
    std::vector<FVertexLayout> blue = p.triangle({200, 20, 300, 20, 200, 120}, 1.0f, kBlue);
    const std::vector<FVertexLayout> more = p.triangle({300, 20, 300, 120, 200, 120}, 1.0f, kBlue);
    blue.insert(blue.end(), more.begin(), more.end());
    render::model3::R3DDraw& cut = p.draw(blue);
    const std::vector<FVertexLayout> red = p.triangle({20, 200, 120, 200, 20, 300}, 1.0f, kRed);
    if (stale_triangle) {
      p.draw(red);
    } else {
      // Two vertices of that triangle, and a draw asking for far more.
      p.vertices.insert(p.vertices.end(), red.begin(), red.begin() + 2);
      // From vertex 13 this frame has 8 vertices left, so the 1000 asked for must become 6, the
      // two blue triangles. Going on to a third triangle would complete the red one with the stale
      // corner.
      cut.vertex_count = 1000;
    }
    p.group(u32(p.plan.draws.size()));
  };
  // A yellow triangle at cached vertex 10, where a per-frame draw without
  // its base would read.
  std::vector<FVertexLayout> cached(13, test::SoftPlan(496, 384).vertex(0, 0, 1.0f, kYellow));
  {
    const test::SoftPlan probe(496, 384);
    const std::vector<FVertexLayout> t = probe.triangle({300, 200, 400, 200, 300, 300}, 1.0f, kYellow);
    std::copy(t.begin(), t.end(), cached.begin() + 10);
  }
  const auto frame = [&](const test::SoftPlan& p, u64 serial) {
    render::model3::FrameView view = p.view();
    view.cached_vertices = cached;
    view.built_serial = serial;
    // The builder is given the address of a local variable, so the lambda clears it again before
    // it returns.
    b.model3_builder().show_plan(&view);
    EXPECT_TRUE(b.begin_frame());
    b.render_model3_frame();
    std::array<size_t, 4> counts{};  // red, green, blue, yellow
    const std::vector<u8> pixels = read_capture(b);
    for (size_t i = 0; i < pixels.size(); i += 4) {
      // Alpha is replaced by 255 before the comparison, so only the three colour channels decide
      // which counter goes up.
      const std::array<u8, 4> c{pixels[i], pixels[i + 1], pixels[i + 2], 255};
      for (size_t k = 0; k < 4; ++k) counts[k] += c == std::array{kRed, kGreen, kBlue, kYellow}[k];
    }
    b.present();
    b.end_frame();
    b.model3_builder().show_plan(nullptr);
    return counts;
  };
  test::SoftPlan first(496, 384), second(496, 384);
  make(first, true);
  make(second, false);
  const std::array<size_t, 4> all = frame(first, 1);
  // The red and green triangles cover about 100 x 100 / 2 = 5000 pixels each and the blue pair
  // twice that. The limits leave room for edge rules.
  EXPECT_GT(all[0], 4000u) << "the red triangle of the first frame";
  EXPECT_GT(all[1], 4000u);
  EXPECT_GT(all[2], 8000u);
  EXPECT_EQ(all[3], 0u) << "a per-frame draw read the cached vertices";
  const std::array<size_t, 4> cut = frame(second, 2);
  EXPECT_EQ(cut[0], 0u) << "the draw reached the first frame's vertices";
  EXPECT_EQ(cut[1], all[1]);
  EXPECT_EQ(cut[2], all[2]) << "both whole triangles of the cut draw";
  EXPECT_EQ(cut[3], 0u);
  // Vertex 10 of the frame is vertex 1,500,010 of the buffer.
  glBindBuffer(GL_ARRAY_BUFFER, b.model3_pass().vertex_buffer());
  // The offset is counted in whole vertices from the start of the per-frame part. The vertex read
  // back there is the green triangle's first corner.
  const size_t at = size_t(render::model3::kFramePoolBase + 10) * sizeof(FVertexLayout);
  const void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, GLintptr(at), sizeof(FVertexLayout), GL_MAP_READ_BIT);
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(std::memcmp(mapped, &second.vertices[10], sizeof(FVertexLayout)), 0);
  glUnmapBuffer(GL_ARRAY_BUFFER);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

TEST_F(GlBackendTest, ChangingFramesEqualTheirSingleFrameCaptures) {
  constexpr int kStates = 3;
  // A state is fully determined by its number, through the seed, so it can be built again at any
  // time. The polygon list is cleared first and the two generations are raised last, because the
  // backend would otherwise be free to keep the previous state's data.
  auto make_state = [](test::FakeModel2Machine& machine, int state) {
    u32 seed = u32(state) * 977 + 1;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (u32 i = 0; i < 0x2000; ++i) machine.write_texture(0, i, next());
    for (u32 i = 0; i < 0x100; ++i) machine.write_luma(i, u8(next() >> 24));
    machine.m_frame.polygons.clear();
    for (int k = 0; k < 12; ++k) {
      hw::RenderPolygon& p = machine.m_frame.add_polygon();
      p.count = 4;
      p.flags = u16(0x4000 | ((k & 1) ? 0x2000 : 0));
      p.tone = 0;
      p.color = u16((next() & 0x3FF) << 6);
      p.light = u8(next() >> 24);
      p.clip_x0 = 0;
      p.clip_y0 = 0;
      p.clip_x1 = 495;
      p.clip_y1 = 383;
      const float x = float(next() % 400);
      const float y = float(next() % 300);
      const float xs[] = {x, x + 80, x + 80, x};
      const float ys[] = {y, y, y + 70, y + 70};
      for (int c = 0; c < 4; ++c) {
        p.vertices[c].x = xs[c];
        p.vertices[c].y = ys[c];
        p.vertices[c].z = 2.0f;
        p.vertices[c].u = (xs[c] - x) * 8.0f;
        p.vertices[c].v = (ys[c] - y) * 8.0f;
      }
    }
    ++machine.m_texture_generation;
    ++machine.m_pens_generation;
  };
  std::vector<std::vector<u8>> single(kStates);
  for (int state = 0; state < kStates; ++state) {
    start();
    test::FakeModel2Machine machine;
    make_state(machine, state);
    single[size_t(state)] = draw(machine, false);
    // Drops the backend, so that each reference picture is the first frame of a new one.
    m_backend.reset();
  }
  start();
  test::FakeModel2Machine machine;
  int mismatched = 0;
  // The three states take turns, 100 frames each, so every frame follows one with different
  // texture, luma and polygon data. Whole frames are compared, and any differing byte counts the
  // frame once.
  for (int frame = 0; frame < 300; ++frame) {
    make_state(machine, frame % kStates);
    if (draw(machine, false) != single[size_t(frame % kStates)]) ++mismatched;
  }
  EXPECT_EQ(mismatched, 0);
}

// The picture in the window: integer scaling of a 4:3 picture in a 640 x
// 480 window is 512 x 384 pixels (the height snapped to 384, the width by
// the same factor), centred; the bars stay black. Then an overlay image drawn by ImGui lands where it was placed.
TEST_F(GlBackendTest, PresentAndOverlayArePlaced) {
  GlBackend& b = start();
  render::PresentOptions options;
  options.scaling_method = 3;
  options.aspect_mode = 0;
  b.set_present_options(options);
  std::vector<u32> red(size_t(496) * 384, 0xFF0000FFu);
  ASSERT_TRUE(b.begin_frame());
  b.present_software_frame(red);
  b.present();
  int w = 0;
  int h = 0;
  b.drawable_size(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  std::vector<u32> window(size_t(w) * h);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
  const int x0 = (640 - 512) / 2;
  const int y0 = (480 - 384) / 2;
  // GL returns the bottom row first, so the row is turned round here and (0, 0) means the upper
  // left corner of the window.
  auto at = [&](int x, int y) { return window[size_t(h - 1 - y) * size_t(w) + size_t(x)]; };
  EXPECT_EQ(at(x0 + 1, y0 + 1), 0xFF0000FFu);
  EXPECT_EQ(at(x0 + 510, y0 + 382), 0xFF0000FFu);
  EXPECT_EQ(at(x0 + 513, y0 + 100), 0xFF000000u);
  EXPECT_EQ(at(x0 - 2, y0 + 100), 0xFF000000u);
  EXPECT_EQ(at(x0 + 100, y0 - 2), 0xFF000000u);

  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // ImGui needs a display size and a font before its first frame can begin.
  io.DisplaySize = ImVec2(float(w), float(h));
  io.Fonts->AddFontDefault();
  ASSERT_TRUE(b.init_gui());
  std::vector<u32> green(size_t(32) * 16, 0xFF00FF00u);
  const u64 texture = b.create_overlay_texture(32, 16, reinterpret_cast<const u8*>(green.data()));
  ASSERT_NE(texture, 0u);
  b.gui_new_frame();
  ImGui::NewFrame();
  // The rectangle is 32 x 16, the size of the image, so one texel falls on one pixel. It ends at
  // column 52, left of the picture's edge at 64, so the pixel tested beside it belongs to the
  // black bar.
  ImGui::GetForegroundDrawList()->AddImage(static_cast<ImTextureID>(b.overlay_texture_id(texture)), ImVec2(20, 30),
                                           ImVec2(52, 46));
  ImGui::Render();
  b.render_gui(true);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
  EXPECT_EQ(at(21, 31), 0xFF00FF00u);
  EXPECT_EQ(at(50, 44), 0xFF00FF00u);
  EXPECT_EQ(at(54, 31), 0xFF000000u);
  b.end_frame();
  // Taken down in reverse order: the texture, then the backend's GUI part, and the ImGui context
  // it works with last.
  b.destroy_overlay_texture(texture);
  b.shutdown_gui();
  ImGui::DestroyContext();
}

TEST_F(GlContext, TranslatedTextsCompile) {
  start();
  for (const shaders::ShaderText& s : shaders::all()) {
    const std::string name = s.name;
    const std::string text = render::gl::translate_glsl(s.text, render::gl::glsl_version_line, nullptr);
    if (name.ends_with(".comp")) {
      // Compute shaders need GLSL 4.30, so at 4.10 these texts are translated but not built.
      if (std::string(render::gl::glsl_version_line) == "#version 410 core") continue;
      const u32 program = render::gl::build_compute_program(text);
      EXPECT_NE(program, 0u) << name;
      glDeleteProgram(program);
    }
  }
}

}  // namespace
