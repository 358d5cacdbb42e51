// render_probe --model3 F [--columns C] [--side-fill M] [--scale S]
//     [--save-layers DIR] [--dump-walk T] [--save-plan P] [--dump-textures DIR]
//     [--backend software --out P [--threads N] [--no-avx2] [--linear-2d] [--los L]]
//     [--backend vulkan|opengl --out P [--los L] [--validation] [--force-d24] [--async]]
//
// F is a frame file (tests/tools/testsets/m3frame.py) or a folder of them.
// A file is built alone, as the first frame after start; a folder's frames
// are built in the order of their names, each after the ones before it,
// and each frame's output is named after it: DIR/<frame>/, T/<frame>.txt,
// P/<frame>.m3p. The VROM is the frame folder's vrom.m3v.
//
// --save-layers writes the tile-layer composer's surfaces as it finished
// them (before the build blanks widescreen sides it does not show):
// layer0.png (under the 3D) and layer1.png (over it), 512 x 384, and with
// widescreen columns wide0.png and wide1.png, (496 + 2 x C) x 384.
//
// --dump-walk writes the build's listing (model3_listing.h), which
// tests/tools/picref/m3walk.py predicts.
//
// --save-plan writes everything the drawing paths read of the build, as a
// zlib stream, little-endian: b"TVM3PLN1"; then tagged sections, each a
// 4-byte tag, a u32 byte count and the bytes:
//   "HEAD" u64 frame serial, u64 mesh generation, u32 plan width, u32 plan
//          height, u8 no 3D, u8 full width, u8 letterbox, u8 0, display and
//          picture rectangles (4 i32 each), u32 layer width;
//   "LAYR" the two R3DLayer records;      "FOGS" R3DScrollFog records;
//   "GRPS" R3DGroup records;             "DRAW" R3DDraw records;
//   "UNIF" R3DUniforms records;          "MODL" R3DModel records;
//   "RECT" R3DViewportRect records;      "VCAC", "VFRM" the cached and
//   per-frame vertex pools (60-byte vertices);  "TEXR" the texture memory
//   (2048 x 2048 u16);  "SRF0", "SRF1" the layer surfaces as drawn
//   (layer width x 384 RGBA8 pixels).
//
// --backend software draws each built plan with the software rasteriser
// (SoftRenderer on N threads, the caller's included; by default the
// host's) and --out writes the picture, plan width x height RGBA8 (P, or
// P/<frame>.png for a folder); --no-avx2 draws with the pixel code built
// for every x86-64 processor even where the host has AVX2; --linear-2d
// samples the 2D layers bilinearly. --los writes one line a frame,
// "<frame> <stamp> <v0> <v1> <v2> <v3>" (the line-of-sight values in hex),
// which m3raster.py --los checks.
//
// --backend vulkan or opengl draws each frame with that backend in a window
// of the plan's size (--validation: with the Vulkan validation layers and
// their synchronization checks;
// --force-d24: the Vulkan pass takes D24S8 depth, and D32 for passes
// without stencil draws, as on a device without D32S8; --async: frames
// built and recorded one frame behind, as the main loop does it: each
// frame handed over after the one before is drawn, and built on the job
// thread while that is presented) and writes its native frame the same
// way. Its --los line is the backend's published record after each frame,
// three frames behind the frame it names by its stamp, with " no3d" at the
// end when the frame's plan has no 3D picture; with --los the last frame
// is drawn three more times (lines "<frame>+1" to "+3", no pictures) so
// that every frame's record comes out.
//
// F may also be a plan file of --save-plan (P.m3p): --backend software
// draws it as it stands, with the plan's serial as the line-of-sight stamp;
// --backend vulkan or opengl (at scale 1) draws it into its 496 x 384
// frame, the plan in the top left corner.
//
// --dump-textures collects every texture the frames draw into DIR as the
// running program does (PNGs and index.html). Its frame pictures are the
// two layer surfaces, the top one over the bottom one: the probe draws no
// 3D.
//
// The output options default to those of case.json beside the frames (the
// integers after "columns", "fill" and "scale"), else 0, 0 and 1.
#include "tests/tools/render_probe/model3_probe.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/log.h"
#include "base/file_util.h"
#include "render/gl/gl_backend.h"
#include "render/vk/vulkan_backend.h"
#include "tests/tools/render_probe/gpu_window.h"
#include "render/model3/frame_builder.h"
#include "render/model3/soft_renderer.h"
#include "render/model3_texture_dump.h"
#include "render/png_writer.h"
#include "tests/tools/m3_frames/frame_file.h"
#include "tests/tools/render_probe/plan_file.h"
#include "tests/tools/render_probe/model3_listing.h"

namespace vrn::test {
namespace {

namespace fs = std::filesystem;
using render::model3::FrameBuilder;
using render::model3::TilegenRenderer;

int usage() {
  std::fprintf(stderr,
               "usage: render_probe --model3 FRAME.m3f|FOLDER [--columns C] [--side-fill M] [--scale S]\n"
               "       [--save-layers DIR] [--dump-walk T] [--save-plan P] [--dump-textures DIR]\n"
               "       [--backend software --out P [--threads N] [--no-avx2] [--linear-2d] [--los L]]\n"
               "       [--backend vulkan|opengl --out P [--los L] [--validation] [--force-d24] [--async]]\n");
  return 2;
}

// The integer after "key": in a small JSON object, if any.
std::optional<u32> json_uint(const std::string& text, const char* key) {
  const std::string quoted = std::string("\"") + key + "\"";
  size_t at = text.find(quoted);
  if (at == std::string::npos) return std::nullopt;
  at = text.find(':', at + quoted.size());
  if (at == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str() + at + 1, &end, 10);
  if (end == text.c_str() + at + 1) return std::nullopt;
  return u32(v);
}

struct Options {
  std::optional<u32> columns, fill, scale;
};

// Writes the pictures of one frame. A picture equal to the one written for
// the frame before is linked to that file rather than encoded again: long
// runs of still frames cost no compression.
class LayerWriter {
 public:
  bool save(const TilegenRenderer& tilegen, const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    bool ok = save(0, dir / "layer0.png", tilegen.surface(0), TilegenRenderer::kSurfaceWidth) &&
              save(1, dir / "layer1.png", tilegen.surface(1), TilegenRenderer::kSurfaceWidth);
    if (tilegen.columns()) {
      ok = ok && save(2, dir / "wide0.png", tilegen.wide(0), tilegen.wide_width()) &&
           save(3, dir / "wide1.png", tilegen.wide(1), tilegen.wide_width());
    }
    if (!ok) std::fprintf(stderr, "render_probe: could not write the layers into '%s'\n", dir.string().c_str());
    return ok;
  }

 private:
  struct Last {
    fs::path path;
    std::vector<u32> pixels;
    u32 width = 0;
  };

  bool save(u32 slot, const fs::path& path, std::span<const u32> pixels, u32 width) {
    Last& last = m_last[slot];
    if (!last.path.empty() && last.width == width &&
        std::equal(pixels.begin(), pixels.end(), last.pixels.begin(), last.pixels.end())) {
      std::error_code ec;
      fs::remove(path, ec);
      fs::create_hard_link(last.path, path, ec);
      if (!ec) return true;
    }
    if (!render::write_png(path.string(), width, u32(pixels.size() / width), 4,
                           reinterpret_cast<const u8*>(pixels.data()))) {
      return false;
    }
    last.path = path;
    last.pixels.assign(pixels.begin(), pixels.end());
    last.width = width;
    return true;
  }

  std::array<Last, 4> m_last;
};

bool write_listing(const FrameBuilder& builder, const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::FILE* f = std::fopen(path.string().c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "render_probe: cannot write '%s'\n", path.string().c_str());
    return false;
  }
  write_model3_listing(f, builder);
  if (std::fclose(f) != 0) {
    std::fprintf(stderr, "render_probe: cannot write '%s'\n", path.string().c_str());
    return false;
  }
  return true;
}

class Sections {
 public:
  template <typename T>
  void add(const char* tag, std::span<const T> items) {
    m_out.insert(m_out.end(), tag, tag + 4);
    put(u32(items.size_bytes()));
    const u8* b = reinterpret_cast<const u8*>(items.data());
    m_out.insert(m_out.end(), b, b + items.size_bytes());
  }
  template <typename T>
  void add(const char* tag, const std::vector<T>& items) {
    add(tag, std::span<const T>(items));
  }
  template <typename T>
  void put(T v) {
    for (size_t k = 0; k < sizeof(T); ++k) m_out.push_back(u8(u64(v) >> (8 * k)));
  }
  std::vector<u8>& bytes() { return m_out; }

 private:
  std::vector<u8> m_out;
};

bool save_plan(const FrameBuilder& builder, u64 serial, const fs::path& path) {
  using namespace render::model3;
  const FrameView v = builder.view();
  const FramePlan& p = v.plan;
  Sections head;
  head.put(serial);
  head.put(v.mesh_generation);
  head.put(p.width);
  head.put(p.height);
  head.put(p.no_3d);
  head.put(p.full_width);
  head.put(u8(v.letterbox));
  head.put(u8(0));
  for (const PlanRect& r : {p.display, p.picture}) {
    for (i32 x : {r.x, r.y, r.width, r.height}) head.put(x);
  }
  head.put(v.layer_width);
  Sections out;
  out.bytes().insert(out.bytes().end(), "TVM3PLN1", "TVM3PLN1" + 8);
  out.add("HEAD", head.bytes());
  out.add("LAYR", std::span<const R3DLayer>(p.layers));
  out.add("FOGS", p.scroll_fog);
  out.add("GRPS", p.groups);
  out.add("DRAW", p.draws);
  out.add("UNIF", p.uniforms);
  out.add("MODL", p.models);
  out.add("RECT", p.viewports);
  out.add("VCAC", v.cached_vertices);
  out.add("VFRM", v.frame_vertices);
  out.add("TEXR", v.mirror.texels);
  out.add("SRF0", v.layers[0]);
  out.add("SRF1", v.layers[1]);

  uLongf size = compressBound(uLong(out.bytes().size()));
  std::vector<u8> packed(size);
  if (compress2(packed.data(), &size, out.bytes().data(), uLong(out.bytes().size()), 1) != Z_OK) return false;
  packed.resize(size);
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::string reason;
  if (!write_file_atomic(path.string(), packed, &reason)) {
    std::fprintf(stderr, "render_probe: cannot write '%s': %s\n", path.string().c_str(), reason.c_str());
    return false;
  }
  return true;
}

// The frame picture a texture dump asks for: the top layer over the bottom.
bool save_frame_picture(const FrameBuilder& builder, const std::string& path) {
  const render::model3::FrameView v = builder.view();
  std::vector<u32> picture(v.layers[0].size());
  for (size_t k = 0; k < picture.size(); ++k) {
    const u32 top = v.layers[1][k];
    const u32 bottom = v.layers[0][k];
    picture[k] = (top >> 24) == 0xFF ? top : (bottom >> 24) ? bottom | 0xFF000000u : 0xFF000000u;
  }
  return render::write_png(path, v.layer_width, 384, 4, reinterpret_cast<const u8*>(picture.data()));
}

// The software rasteriser's picture of the built plan, and its
// line-of-sight line.
bool save_picture(const FrameBuilder& builder, render::model3::SoftRenderer& renderer, const std::string& stem,
                  const fs::path& path, std::FILE* los) {
  const render::model3::FrameView v = builder.view();
  std::vector<u32> picture(size_t(v.plan.width) * v.plan.height);
  const render::LineOfSight result = renderer.render(v, picture);
  if (los) {
    std::fprintf(los, "%s %llu %08x %08x %08x %08x\n", stem.c_str(), static_cast<unsigned long long>(result.stamp),
                 result.value[0], result.value[1], result.value[2], result.value[3]);
  }
  if (picture.empty()) return true;
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (!render::write_png(path.string(), v.plan.width, v.plan.height, 4, reinterpret_cast<const u8*>(picture.data()))) {
    std::fprintf(stderr, "render_probe: cannot write '%s'\n", path.string().c_str());
    return false;
  }
  return true;
}

// One frame through a GPU backend: built, drawn, captured and written; the
// line-of-sight line is what the backend published after it.
// Without a frame the backend draws the plan its builder is shown.
// `behind`: as the asynchronous main loop does it, the build before is
// drawn and only then `frame` handed over, to be built (and on Vulkan
// recorded) while this frame is presented; the picture and the line are
// those of the frame before (`stem`, none when it is empty).
bool draw_on_gpu(render::Backend& backend, const hw::model3::VideoFrame* frame, const std::string& stem,
                 const fs::path& path, std::FILE* los, bool last, bool behind = false) {
  if (!backend.begin_frame()) {
    std::fprintf(stderr, "render_probe: the backend did not begin frame %s\n", stem.c_str());
    return false;
  }
  // Whether the plan drawn has no 3D picture, taken before the next frame
  // is handed over.
  const auto drawn_no_3d = [&] {
    const render::model3::FrameBuilder* builder = nullptr;
    if (auto* vk = dynamic_cast<render::vk::VulkanBackend*>(&backend)) builder = &vk->model3_builder();
    if (auto* gl = dynamic_cast<render::gl::GlBackend*>(&backend)) builder = &gl->model3_builder();
    return builder && builder->built() && builder->plan().no_3d;
  };
  bool no_3d = false;
  if (frame && !behind) backend.submit_model3_frame(*frame);
  if (!stem.empty()) {
    if (behind) backend.flush_model3();
    backend.render_model3_frame();
    no_3d = drawn_no_3d();
    if (!backend.capture_frame()) {
      std::fprintf(stderr, "render_probe: the backend did not capture frame %s\n", stem.c_str());
      return false;
    }
  }
  if (frame && behind) backend.submit_model3_frame(*frame);
  backend.present();
  if (!backend.end_frame()) {
    std::fprintf(stderr, "render_probe: the backend did not end frame %s\n", stem.c_str());
    return false;
  }
  backend.wait_idle();
  if (stem.empty()) return true;
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (!backend.save_capture(path.string())) {
    std::fprintf(stderr, "render_probe: cannot write '%s'\n", path.string().c_str());
    return false;
  }
  const auto write_los = [&](const std::string& name) {
    const render::LineOfSight result = backend.line_of_sight();
    std::fprintf(los, "%s %llu %08x %08x %08x %08x%s\n", name.c_str(), static_cast<unsigned long long>(result.stamp),
                 result.value[0], result.value[1], result.value[2], result.value[3], no_3d ? " no3d" : "");
  };
  if (!los) return true;
  write_los(stem);
  for (u32 k = 1; last && k <= 3; ++k) {
    if (!backend.begin_frame()) return false;
    if (frame && !behind) backend.submit_model3_frame(*frame);
    backend.render_model3_frame();
    no_3d = drawn_no_3d();
    backend.present();
    if (!backend.end_frame()) return false;
    backend.wait_idle();
    write_los(stem + "+" + std::to_string(k));
  }
  return true;
}

// A plan file of --save-plan drawn by the software rasteriser.
int draw_plan_file(const std::string& input, u32 threads, bool avx2, bool linear_2d, const std::string& picture_out,
                   const std::string& los_out) {
  if (picture_out.empty()) {
    std::fprintf(stderr, "render_probe: a plan file takes --backend software --out P\n");
    return usage();
  }
  std::string reason;
  const std::unique_ptr<PlanFile> plan = read_plan_file(input, reason);
  if (!plan) {
    std::fprintf(stderr, "render_probe: cannot read '%s': %s\n", input.c_str(), reason.c_str());
    return 1;
  }
  render::model3::SoftRenderer renderer(threads);
  renderer.set_avx2(avx2);
  renderer.set_linear_2d(linear_2d);
  const render::model3::FrameView v = plan->view();
  std::vector<u32> picture(size_t(v.plan.width) * v.plan.height);
  const render::LineOfSight result = renderer.render(v, picture);
  if (!los_out.empty()) {
    std::string line = fs::path(input).stem().string() + " " + std::to_string(result.stamp);
    char value[16];
    for (u32 slot : result.value) {
      std::snprintf(value, sizeof value, " %08x", slot);
      line += value;
    }
    line += "\n";
    if (!write_file_atomic(los_out, line, &reason)) {
      std::fprintf(stderr, "render_probe: cannot write '%s': %s\n", los_out.c_str(), reason.c_str());
      return 1;
    }
  }
  if (picture.empty()) return 0;
  const fs::path path(picture_out);
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (!render::write_png(path.string(), v.plan.width, v.plan.height, 4, reinterpret_cast<const u8*>(picture.data()))) {
    std::fprintf(stderr, "render_probe: cannot write '%s'\n", path.string().c_str());
    return 1;
  }
  return 0;
}

// The Vulkan or OpenGL backend in a window of the output's size.
std::unique_ptr<render::Backend> start_gpu(const std::string& backend, const Options& options, bool validation,
                                           bool force_d24, bool linear_2d, bool async,
                                           platform::Window& platform_window, osd::Window& window) {
  const u32 scale = std::max(1u, options.scale.value_or(1));
  const u32 columns = options.columns.value_or(0);
  if (!open_gpu_window(backend, (496 + 2 * columns) * scale, 384 * scale, platform_window, window)) return nullptr;
  render::BackendSettings settings;
  settings.render_scale = scale;
  settings.validation = validation;
  settings.synchronization_validation = validation;
  settings.vsync = false;
  if (linear_2d) settings.texture.upscale_2d = 1;
  std::unique_ptr<render::Backend> gpu_backend;
  if (backend == "vulkan") {
    auto vk = std::make_unique<render::vk::VulkanBackend>();
    vk->model3_pass().force_d24(force_d24);
    gpu_backend = std::move(vk);
  } else {
    gpu_backend = std::make_unique<render::gl::GlBackend>();
  }
  if (!gpu_backend->init(window, settings)) {
    std::fprintf(stderr, "render_probe: the %s backend did not start\n", backend.c_str());
    return nullptr;
  }
  gpu_backend->set_widescreen(columns, options.fill.value_or(0));
  gpu_backend->set_async_model3(async);
  return gpu_backend;
}

// A plan file drawn by a GPU backend as it stands: the builder is shown the
// plan in place of a build. The capture is the backend's native frame, the
// plan in its top left corner.
int draw_plan_on_gpu(const std::string& input, const std::string& backend, bool validation, bool force_d24,
                     bool linear_2d, const std::string& picture_out, const std::string& los_out) {
  std::string reason;
  const std::unique_ptr<PlanFile> plan = read_plan_file(input, reason);
  if (!plan) {
    std::fprintf(stderr, "render_probe: cannot read '%s': %s\n", input.c_str(), reason.c_str());
    return 1;
  }
  // The whole texture memory is new to the backend.
  plan->mirror.queue_full();
  if (plan->plan.width > 496 || plan->plan.height > 384 || plan->layer_width != 512) {
    std::fprintf(stderr, "render_probe: a plan for %s is at most 496 x 384 with 512-wide layers\n",
                 backend.c_str());
    return 1;
  }
  platform::Window platform_window;
  osd::Window window;
  std::unique_ptr<render::Backend> gpu_backend =
      start_gpu(backend, Options{}, validation, force_d24, linear_2d, false, platform_window, window);
  if (!gpu_backend) return 1;
  render::model3::FrameBuilder* builder = nullptr;
  if (auto* vk = dynamic_cast<render::vk::VulkanBackend*>(gpu_backend.get())) builder = &vk->model3_builder();
  if (auto* gl = dynamic_cast<render::gl::GlBackend*>(gpu_backend.get())) builder = &gl->model3_builder();
  const render::model3::FrameView view = plan->view();
  builder->show_plan(&view);
  std::FILE* los = los_out.empty() ? nullptr : std::fopen(los_out.c_str(), "w");
  if (!los_out.empty() && !los) {
    std::fprintf(stderr, "render_probe: cannot write '%s'\n", los_out.c_str());
    return 1;
  }
  const bool ok = draw_on_gpu(*gpu_backend, nullptr, fs::path(input).stem().string(), picture_out, los, true);
  if (los) std::fclose(los);
  builder->show_plan(nullptr);
  gpu_backend->shutdown();
  return ok ? 0 : 1;
}

}  // namespace

int model3_probe(int argc, char** argv) {
  std::string input, layers_dir, walk_out, plan_out, textures_dir, backend, picture_out, los_out;
  u32 threads = 0;
  bool linear_2d = false;
  bool validation = false;
  bool force_d24 = false;
  bool async = false;
  bool no_avx2 = false;
  Options given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::pair<const char*, bool*> switches[] = {{"--linear-2d", &linear_2d},
                                                      {"--validation", &validation},
                                                      {"--force-d24", &force_d24},
                                                      {"--async", &async},
                                                      {"--no-avx2", &no_avx2}};
    const auto on =
        std::find_if(std::begin(switches), std::end(switches), [&](const auto& s) { return arg == s.first; });
    if (on != std::end(switches)) {
      *on->second = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--model3") input = value;
    else if (arg == "--save-layers") layers_dir = value;
    else if (arg == "--dump-walk") walk_out = value;
    else if (arg == "--save-plan") plan_out = value;
    else if (arg == "--dump-textures") textures_dir = value;
    else if (arg == "--backend") backend = value;
    else if (arg == "--out") picture_out = value;
    else if (arg == "--los") los_out = value;
    else if (arg == "--threads") threads = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--columns") given.columns = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--side-fill") given.fill = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--scale") given.scale = u32(std::strtoul(value, nullptr, 10));
    else return usage();
  }
  if (input.empty() ||
      (layers_dir.empty() && walk_out.empty() && plan_out.empty() && textures_dir.empty() && picture_out.empty())) {
    return usage();
  }
  const bool gpu = backend == "vulkan" || backend == "opengl";
  if (picture_out.empty() != backend.empty() || (!backend.empty() && backend != "software" && !gpu)) {
    std::fprintf(stderr, "render_probe: --out takes --backend software, vulkan or opengl\n");
    return usage();
  }

  if (fs::path(input).extension() == ".m3p") {
    if (gpu) return draw_plan_on_gpu(input, backend, validation, force_d24, linear_2d, picture_out, los_out);
    return draw_plan_file(input, threads, !no_avx2, linear_2d, picture_out, los_out);
  }

  const bool folder = fs::is_directory(input);
  std::vector<fs::path> frames;
  fs::path home = fs::path(input).parent_path();
  if (folder) {
    home = input;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(input, ec)) {
      if (e.path().extension() == ".m3f") frames.push_back(e.path());
    }
    std::sort(frames.begin(), frames.end());
  } else {
    frames.push_back(input);
  }
  if (frames.empty()) {
    std::fprintf(stderr, "render_probe: no frame files in '%s'\n", input.c_str());
    return 1;
  }

  Options options;
  std::ifstream case_file(home / "case.json");
  if (case_file) {
    std::stringstream text;
    text << case_file.rdbuf();
    options.columns = json_uint(text.str(), "columns");
    options.fill = json_uint(text.str(), "fill");
    options.scale = json_uint(text.str(), "scale");
  }
  if (given.columns) options.columns = given.columns;
  if (given.fill) options.fill = given.fill;
  if (given.scale) options.scale = given.scale;
  const render::model3::FrameOptions frame_options =
      render::model3::frame_options(options.scale.value_or(1), options.columns.value_or(0), options.fill.value_or(0));

  std::vector<u32> vrom;
  bool vrom_read = false;
  TilegenRenderer tilegen;
  LayerWriter writer;
  FrameBuilder builder;
  builder.set_options(frame_options);
  std::unique_ptr<render::model3::SoftRenderer> renderer;
  std::unique_ptr<render::Backend> gpu_backend;
  platform::Window platform_window;
  osd::Window window;
  std::FILE* los = nullptr;
  if (gpu) {
    gpu_backend = start_gpu(backend, options, validation, force_d24, linear_2d, async, platform_window, window);
    if (!gpu_backend) return 1;
  }
  if (!picture_out.empty()) {
    if (!gpu) {
      renderer = std::make_unique<render::model3::SoftRenderer>(threads);
      renderer->set_avx2(!no_avx2);
      renderer->set_linear_2d(linear_2d);
    }
    std::error_code ec;
    if (!los_out.empty() && fs::path(los_out).has_parent_path()) fs::create_directories(fs::path(los_out).parent_path(), ec);
    if (!los_out.empty() && !(los = std::fopen(los_out.c_str(), "w"))) {
      std::fprintf(stderr, "render_probe: cannot write '%s'\n", los_out.c_str());
      return 1;
    }
  }
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f) std::fclose(f);
    }
  } closer{los};
  std::unique_ptr<render::Model3TextureDump> dump;
  if (!textures_dir.empty()) {
    dump = std::make_unique<render::Model3TextureDump>(textures_dir, fs::path(input).filename().string());
    builder.set_texture_dump(dump.get());
  }
  // Each frame keeps its memories until the builder is done with the next:
  // the board keeps two frames the same way.
  std::array<std::unique_ptr<tools::LoadedFrame>, 2> slots;
  std::string behind_stem;  // --async: the frame handed over last, drawn with the next
  fs::path behind_out;
  for (size_t n = 0; n < frames.size(); ++n) {
    const fs::path& path = frames[n];
    auto& loaded = slots[n & 1];
    loaded = std::make_unique<tools::LoadedFrame>();
    std::string reason;
    if (!tools::read_frame_file(path.string(), *loaded, &reason)) {
      std::fprintf(stderr, "render_probe: '%s': %s\n", path.string().c_str(), reason.c_str());
      return 1;
    }
    if (loaded->vrom_words && !vrom_read) {
      const fs::path vrom_path = home / tools::vrom_file_name;
      if (!tools::read_vrom_file(vrom_path.string(), vrom, &reason)) {
        std::fprintf(stderr, "render_probe: '%s': %s\n", vrom_path.string().c_str(), reason.c_str());
        return 1;
      }
      vrom_read = true;
    }
    if (loaded->vrom_words) {
      if (vrom.size() != loaded->vrom_words || tools::vrom_crc(vrom) != loaded->vrom_crc) {
        std::fprintf(stderr, "render_probe: '%s' was made with another VROM than %s\n", path.string().c_str(),
                     tools::vrom_file_name);
        return 1;
      }
      loaded->frame.vrom = vrom;
    }
    const hw::model3::VideoFrame& frame = loaded->frame;
    const std::string stem = path.stem().string();
    if (!layers_dir.empty()) {
      render::model3::compose_frame_layers(tilegen, frame, frame_options);
      if (!writer.save(tilegen, folder ? fs::path(layers_dir) / stem : fs::path(layers_dir))) return 1;
    }
    if (gpu_backend) {
      const fs::path out = folder ? fs::path(picture_out) / (stem + ".png") : fs::path(picture_out);
      if (async) {
        // The frame before is drawn while this one is built.
        if (!draw_on_gpu(*gpu_backend, &frame, behind_stem, behind_out, los, false, true)) return 1;
        behind_stem = stem;
        behind_out = out;
        continue;
      }
      if (!draw_on_gpu(*gpu_backend, &frame, stem, out, los, n + 1 == frames.size())) return 1;
      continue;
    }
    if (walk_out.empty() && plan_out.empty() && !dump && !renderer) continue;
    builder.submit(frame, false);
    if (!walk_out.empty() && !write_listing(builder, folder ? fs::path(walk_out) / (stem + ".txt") : fs::path(walk_out))) {
      return 1;
    }
    if (!plan_out.empty() &&
        !save_plan(builder, frame.serial, folder ? fs::path(plan_out) / (stem + ".m3p") : fs::path(plan_out))) {
      return 1;
    }
    if (renderer && !save_picture(builder, *renderer, stem, folder ? fs::path(picture_out) / (stem + ".png")
                                                                    : fs::path(picture_out), los)) {
      return 1;
    }
    if (dump) {
      const std::string picture = dump->take_frame_request();
      if (!picture.empty() && !save_frame_picture(builder, picture)) {
        std::fprintf(stderr, "render_probe: cannot write '%s'\n", picture.c_str());
        return 1;
      }
    }
  }
  if (gpu_backend) {
    if (async && !draw_on_gpu(*gpu_backend, nullptr, behind_stem, behind_out, los, true, true)) return 1;
    gpu_backend->shutdown();
    gpu_backend.reset();
  }
  if (dump) {
    builder.set_texture_dump(nullptr);
    dump->finish();
    std::printf("render_probe: %zu texture(s) in %s\n", dump->order().size(), textures_dir.c_str());
  }
  std::printf("render_probe: built %zu Model 3 frame(s) from %s\n", frames.size(), input.c_str());
  return 0;
}

}  // namespace vrn::test
