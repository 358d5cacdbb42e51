// render_probe: drives a render backend on a Model 2 scene (the folders
// tests/tools/picref/scene.py writes) or on a picture, and writes what the
// backend captured:
//   render_probe --backend software --scene DIR --out CAPTURE.png
//   render_probe --backend software --picture FILE --out CAPTURE.png
//   render_probe --backend opengl [--scale N] [--layers cpu|gpu] [--anisotropy N] [--dump-geometry FILE]
//                (--scene DIR | --picture FILE) --out CAPTURE.png
//   render_probe --backend vulkan ... [--scale N] [--columns C] [--window WxH]
//                [--scaling M] [--aspect A] [--crt S,M,G,C] [--validation] [--frames N]
//                [--hold MS] [--force-s8] [--translucency blended] [--gpu-layers]
//   render_probe --model3 FRAME.m3f|FOLDER ... (model3_probe.cpp)
// A picture (binary PPM or PNG, 496 x 384) is handed over as a frame drawn
// on the CPU. "software" draws scenes with the Model 1/2 software renderer
// and presents its picture; the GPU backends draw the scene's tile layers
// (the CPU composer's surfaces, or with --layers gpu or --gpu-layers their
// own gather where the backend has one) and polygons themselves, at --scale
// (default 1).
// "opengl" opens a hidden window on the X display for its context.
// --anisotropy N turns on anisotropic filtering with N taps; --dump-geometry
// writes the frame's polygon records as the shaders read them (counts, the
// PolyParams and PolyGeom arrays, then the 8,192-entry colour table), for
// picref/gpu_pixel.py. --hold MS keeps the window with its last frame after
// "render_probe: holding" until standard input ends, at most MS.
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/log.h"
#include "app/platform/platform.h"
#include "app/window.h"
#include "hw/model2/model2_softrender.h"
#include "hw/model2/model2_video.h"
#include "tests/tools/render_probe/capture_backend.h"
#include "tests/tools/render_probe/gpu_window.h"
#include "tests/tools/render_probe/model3_probe.h"
#include "tests/tools/render_probe/scene_file.h"
#include "render/gl/gl_backend.h"
#include "render/vk/vulkan_backend.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_PNM
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

using namespace vrn;
using PresentCrt = unsigned[4];

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: render_probe --backend software|opengl|vulkan (--scene DIR | --picture FILE) --out CAPTURE.png\n"
               "       [--layers cpu|gpu] [--anisotropy N] [--dump-geometry FILE] (opengl)\n"
               "       [--scale N] [--columns C] [--window WxH] [--scaling M] [--aspect A] [--crt S,M,G,C]\n"
               "       [--validation] [--frames N] [--hold MS] [--force-s8] [--translucency blended]\n"
               "       [--gpu-layers]\n"
               "       render_probe --model3 FRAME.m3f|FOLDER ... [--columns C] [--side-fill M] [--scale S] --save-layers DIR\n");
  return 2;
}

std::unique_ptr<render::Backend> make_backend(const std::string& name) {
  if (name == "software") return std::make_unique<test::CaptureBackend>();
  if (name == "opengl") return std::make_unique<render::gl::GlBackend>();
  if (name == "vulkan") return std::make_unique<render::vk::VulkanBackend>();
  return nullptr;
}

bool load_picture(const std::string& path, std::vector<u32>& out) {
  int w = 0;
  int h = 0;
  int n = 0;
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!data) {
    std::fprintf(stderr, "render_probe: cannot read the picture '%s'\n", path.c_str());
    return false;
  }
  if (w != 496 || h != 384) {
    std::fprintf(stderr, "render_probe: '%s' is %dx%d, not 496x384\n", path.c_str(), w, h);
    stbi_image_free(data);
    return false;
  }
  out.resize(size_t(w) * h);
  for (size_t k = 0; k < out.size(); ++k) {
    const stbi_uc* p = data + k * 4;
    out[k] = u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | 0xFF000000u;
  }
  stbi_image_free(data);
  return true;
}

}  // namespace

// The polygon records the OpenGL backend drew, as its shaders read them.
bool write_geometry(render::Backend& backend, const std::string& path) {
  auto* gl = dynamic_cast<render::gl::GlBackend*>(&backend);
  if (!gl) {
    std::fprintf(stderr, "render_probe: --dump-geometry needs --backend opengl\n");
    return false;
  }
  const render::gl::Poly3dPass& pass = gl->poly3d_pass();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "render_probe: cannot write '%s'\n", path.c_str());
    return false;
  }
  const u32 counts[2] = {u32(pass.m_geometry.params.size()), u32(pass.m_geometry.geoms.size())};
  bool ok = std::fwrite(counts, sizeof counts, 1, f) == 1;
  ok = ok && std::fwrite(pass.m_geometry.params.data(), sizeof(render::PolyParams), counts[0], f) == counts[0];
  ok = ok && std::fwrite(pass.m_geometry.geoms.data(), sizeof(render::PolyGeom), counts[1], f) == counts[1];
  ok = ok && std::fwrite(pass.m_colour_table.data(), 4, pass.m_colour_table.size(), f) == pass.m_colour_table.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "render_probe: cannot write '%s'\n", path.c_str());
  return ok;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--model3") == 0) return test::model3_probe(argc, argv);
  }
  std::string backend_name;
  std::string scene;
  std::string picture;
  std::string out;
  render::BackendSettings settings;
  settings.render_scale = 1;
  u32 columns = 0;
  u32 window_width = 992;
  u32 window_height = 768;
  u32 frames = 1;
  u32 hold_ms = 0;
  bool force_s8 = false;
  bool gpu_layers = false;
  bool window_given = false;
  u32 anisotropy = 0;
  std::string dump;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--validation") {
      settings.validation = true;
      continue;
    }
    if (arg == "--force-s8") {
      force_s8 = true;
      continue;
    }
    if (arg == "--gpu-layers") {
      gpu_layers = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--backend") backend_name = value;
    else if (arg == "--scene") scene = value;
    else if (arg == "--picture") picture = value;
    else if (arg == "--out") out = value;
    else if (arg == "--scale") settings.render_scale = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--layers") gpu_layers = std::strcmp(value, "gpu") == 0;
    else if (arg == "--anisotropy") anisotropy = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--dump-geometry") dump = value;
    else if (arg == "--columns") columns = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--scaling") settings.present.scaling_method = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--aspect") settings.present.aspect_mode = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--crt") {
      // Scanline, mask and glow strengths and curvature, in percent.
      PresentCrt crt{};
      if (std::sscanf(value, "%u,%u,%u,%u", &crt[0], &crt[1], &crt[2], &crt[3]) != 4) return usage();
      settings.present.crt_enabled = true;
      settings.present.crt_scanline_strength = crt[0];
      settings.present.crt_mask_strength = crt[1];
      settings.present.crt_glow_strength = crt[2];
      settings.present.crt_curvature = crt[3];
    } else if (arg == "--frames") frames = std::max(1u, u32(std::strtoul(value, nullptr, 10)));
    else if (arg == "--hold") hold_ms = u32(std::strtoul(value, nullptr, 10));
    else if (arg == "--translucency") settings.texture.translucency = std::strcmp(value, "blended") == 0 ? 1 : 0;
    else if (arg == "--window") {
      if (std::sscanf(value, "%ux%u", &window_width, &window_height) != 2) return usage();
      window_given = true;
    } else {
      return usage();
    }
  }
  if (backend_name.empty() || out.empty() || scene.empty() == picture.empty()) return usage();
  std::unique_ptr<render::Backend> backend = make_backend(backend_name);
  if (!backend) {
    std::fprintf(stderr, "render_probe: no backend named '%s'\n", backend_name.c_str());
    return 2;
  }
  osd::Window window;  // headless: no SDL window, except for a GPU backend
  platform::Window platform_window;
  if (anisotropy) {
    settings.texture.texture_filter = 1;
    settings.texture.anisotropy = anisotropy;
  }
  if (backend_name == "opengl") {
    settings.vsync = false;
    if (!window_given) {
      window_width = 496;
      window_height = 384;
    }
  }
  if (backend_name != "software" &&
      !test::open_gpu_window(backend_name, window_width, window_height, platform_window, window)) {
    return 1;
  }
  if (force_s8) {
    if (auto* vk = dynamic_cast<render::vk::VulkanBackend*>(backend.get())) {
      vk->context().force_fill_mask_format(VK_FORMAT_S8_UINT);
    }
  }
  if (!backend->init(window, settings)) {
    std::fprintf(stderr, "render_probe: the %s backend did not start\n", backend_name.c_str());
    return 1;
  }
  backend->set_widescreen(columns, 0);

  std::vector<u32> frame;
  auto machine = std::make_unique<test::FakeModel2Machine>();
  if (!scene.empty()) {
    std::string error;
    if (!test::load_scene(scene, *machine, error)) {
      std::fprintf(stderr, "render_probe: %s\n", error.c_str());
      return 1;
    }
  } else if (!load_picture(picture, frame)) {
    return 1;
  }

  for (u32 n = 0; n < frames; ++n) {
    if (!backend->begin_frame()) {
      std::fprintf(stderr, "render_probe: begin_frame failed\n");
      return 1;
    }
    if (!scene.empty() && backend_name == "software") {
      machine->compose_video();
      frame.assign(size_t(496) * 384, 0);
      hw::Model2SoftRenderer renderer;
      renderer.render_machine(*machine, machine->render_frame(), frame);
      backend->present_software_frame(frame);
    } else if (!scene.empty()) {
      machine->compose_video();
      hw::Model2Video& video = machine->video();
      if (gpu_layers && backend->capabilities().compute_shaders) {
        backend->render_tilemap_gpu(*machine, video);
      } else {
        backend->upload_tilemap_layers(video.m_below, video.m_above);
      }
      backend->render_polygons(*machine, video);
      backend->end_polygons();
      backend->compose(video.m_pens.empty() ? 0xFF000000u : video.m_pens[0], machine->render_test_mode());
    } else {
      // A picture is 496 wide: a widened native frame takes it in its middle.
      const u32 width = backend->native_width();
      if (width != 496 && frame.size() == size_t(496) * 384) {
        std::vector<u32> wide(size_t(width) * 384, 0xFF000000u);
        const u32 columns_left = (width - 496) / 2;
        for (size_t y = 0; y < 384; ++y) {
          std::copy_n(frame.begin() + ptrdiff_t(y * 496), 496, wide.begin() + ptrdiff_t(y * width + columns_left));
        }
        frame.swap(wide);
      }
      backend->present_software_frame(frame);
    }
    if (n + 1 == frames && !dump.empty() && !write_geometry(*backend, dump)) return 1;
    if (n + 1 == frames && !backend->capture_frame()) {
      std::fprintf(stderr, "render_probe: frame capture failed\n");
      return 1;
    }
    backend->present();
    if (!backend->end_frame()) {
      std::fprintf(stderr, "render_probe: frame submission failed\n");
      return 1;
    }
  }
  backend->wait_idle();
  if (!backend->save_capture(out)) {
    std::fprintf(stderr, "render_probe: could not write '%s'\n", out.c_str());
    return 1;
  }
  std::printf("render_probe: %s wrote %s (%ux%u)\n", backend_name.c_str(), out.c_str(), backend->native_width(),
              backend->native_height());
  if (hold_ms > 0) {
    // The window keeps the last presented frame while a screenshot is
    // taken: until standard input ends (the test closes it once it has its
    // shot), or at most MS.
    std::printf("render_probe: holding\n");
    std::fflush(stdout);
    pollfd input{0, POLLIN, 0};
    ::poll(&input, 1, int(std::min<u32>(hold_ms, 0x7FFFFFFF)));
  }
  backend->shutdown();
  backend.reset();
  platform_window.destroy();
  return 0;
}
