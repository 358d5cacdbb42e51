// render_bench --case geometry|opengl|vulkan|m3_tiles|m3_build|m3_soft|m3_vulkan|m3_opengl [--seconds S]: the
// render core's CPU work
// per frame and at load time:
//   - Model 2 geometry batching of 1k, 10k and 32k-polygon frames (one core;
//     the target is 10k polygons under 2 ms),
//   - texture keys: content hashes of a frame's textures, new and cached,
//   - replacement-pack loads of 500 images per decoder thread count, with
//     the loading process's peak memory,
//   - write_png throughput (MB of pixels a second).
// --case opengl (needs an X display; MESA_GL_VERSION_OVERRIDE=4.1 for the
// no-compute path): 10k textured polygons through the OpenGL backend at
// scale 1 and 2: CPU ms from render_polygons to end_frame (target under
// 4 ms), GPU ms by a timer query (llvmpipe: relative only), and the bytes
// uploaded per unchanged frame besides the geometry (target 0 after the
// first).
// render_bench --case vulkan [--seconds S] (needs a display: xvfb-run): the
// Vulkan backend on 10,000 textured polygons at render scale 1 and 2: CPU
// ms a frame from begin_frame's return to end_frame's (recording and
// submission; the fence wait and acquire apart), GPU ms a stage from the
// timestamps (lavapipe runs on the CPU: relative figures only), bytes
// uploaded a frame once nothing changes (geometry apart), and the
// allocator's totals.
// render_bench --case m3_tiles|m3_build: the Model 3 tile layers and
// texture mirror, and whole Model 3 builds (model3_bench.cpp).
// render_bench --case m3_soft: the software rasteriser on a busy plan over
// thread counts (m3_soft_bench.cpp).
// render_bench --case m3_vulkan|m3_opengl (needs a display): the GPU Model 3
// passes on the same frame as m3_build (m3_gpu_bench.cpp).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/render/model3_bench.h"
#include "render/custom_textures.h"
#include "render/model2_geometry.h"
#include "render/png_writer.h"
#include "render/texture_identity.h"
#include "app/platform/platform.h"
#include "app/window.h"
#include "render/gl/gl_backend.h"
#include "render/gl/gl_functions.h"
#include "render/vk/vulkan_backend.h"
#include "tests/hw/model2/fake_model2_machine.h"

using namespace vrn;
namespace fs = std::filesystem;

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename Fn>
double seconds_per_call(double budget, Fn&& fn) {
  int runs = 0;
  const double start = now();
  double elapsed = 0;
  do {
    fn();
    ++runs;
    elapsed = now() - start;
  } while (elapsed < budget || runs < 3);
  return elapsed / runs;
}

// A busy frame: small polygons of 3 to 8 corners over the screen (mostly
// triangles and quads when `lean`, so that 32k of them fit the buffers),
// most textured, some translucent or stippled, a few clip windows.
void fill_frame(hw::RenderFrame& frame, u32 count, u32 seed, bool lean = false) {
  std::mt19937 rng(seed);
  frame.clear();
  for (u32 k = 0; k < count; ++k) {
    hw::RenderPolygon& p = frame.add_polygon();
    p.count = u8(lean ? (rng() % 5 == 0 ? 4 : 3) : 3 + rng() % 6);
    const float cx = float(rng() % 496);
    const float cy = float(rng() % 384);
    const float r = 3.0f + float(rng() % 12);
    for (u32 v = 0; v < p.count; ++v) {
      const float a = 6.2831853f * float(v) / float(p.count);
      p.vertices[v] = {cx + r * std::cos(a), cy + r * std::sin(a), 5.0f + float(rng() % 500), float(rng() % 256),
                       float(rng() % 256), 0};
    }
    p.flags = u16((rng() % 4 ? hw::RenderPolygon::textured : 0) | (rng() % 8 == 0 ? hw::RenderPolygon::translucent : 0) |
                  (rng() % 16 == 0 ? hw::RenderPolygon::stippled : 0) | (rng() % 3) | ((rng() % 3) << 3));
    p.texture = u16(rng());
    p.color = u16(rng());
    p.tone = u16(rng() % 256);
    p.light = u8(rng());
    const u32 window = (k / 64) % 4;
    p.clip_x0 = i16(window * 10);
    p.clip_y0 = 0;
    p.clip_x1 = 496;
    p.clip_y1 = 384;
  }
}

void geometry(double budget) {
  test::FakeModel2Machine m;
  for (u32 n : {1000u, 10000u, 32000u}) {
    fill_frame(m.m_frame, n, n, n > 10000);
    for (bool blend : {false, true}) {
      bool warned = true;  // the 32k frame overflows: no warning each time
      // As a pass runs it: one result kept from frame to frame.
      render::Model2Geometry g;
      const double s = seconds_per_call(budget, [&] {
        render::build_model2_geometry(g, &m, m.video(), &warned, nullptr, blend);
      });
      std::printf("geometry %5u polygons%s: %.3f ms a frame (%zu vertices, %u polygons drawn)\n", n,
                  blend ? ", blended" : "", s * 1000.0, g.vertices.size(), g.polygons_drawn);
    }
  }
}

void texture_keys(double budget) {
  test::FakeModel2Machine m;
  std::mt19937 rng(5);
  for (auto& sheet : m.m_texture) {
    for (u32& w : sheet) w = rng();
  }
  fill_frame(m.m_frame, 10000, 77);
  std::vector<render::PolyParams> params;
  for (const hw::RenderPolygon& p : m.m_frame.polygons) {
    const render::PolyParams pp = render::model2_poly_params(p, m.m_palette);
    if (pp.flags & render::kFlagTextured) params.push_back(pp);
  }
  render::Model2TextureCache cache;
  u64 sum = 0;
  const double cold = seconds_per_call(budget, [&] {
    ++m.m_texture_generation;  // texture RAM changed: every key new
    for (const auto& p : params) sum += render::model2_texture_key(cache, m, p).hash;
  });
  const double warm = seconds_per_call(budget, [&] {
    for (const auto& p : params) sum += render::model2_texture_key(cache, m, p).hash;
  });
  std::printf("texture keys: %zu textured polygons, %zu distinct: %.3f ms new, %.3f ms cached (%llx)\n",
              params.size(), cache.map.size(), cold * 1000.0, warm * 1000.0, static_cast<unsigned long long>(sum & 0xF));
}

void pack_loads() {
  const fs::path dir = fs::temp_directory_path() / ("render_bench_pack_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::mt19937 rng(9);
  u64 pixels = 0;
  for (u32 k = 0; k < 500; ++k) {
    const u32 w = 32u << (rng() % 4);
    const u32 h = 32u << (rng() % 4);
    std::vector<u8> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = u8((i * 13 + k) ^ (i >> 7));
    render::write_png((dir / render::texture_file_name(k, k & 0x3FF, k & 0xFF, 0x80, k & 7)).string(), w, h, 4,
                      rgba.data());
    pixels += u64(w) * h;
  }
  std::printf("pack: 500 images, %.1f M texels\n", double(pixels) / 1e6);
  for (u32 threads : {1u, 2u, 4u, 8u, 16u}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      render::CustomTextures pack;
      const double start = now();
      const size_t n = pack.load(dir.string(), threads);
      const double s = now() - start;
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      char line[160];
      const int len = std::snprintf(line, sizeof line, "pack load, %2u thread(s): %.3f s, %zu entries, %zu layers, peak %.0f MiB\n",
                                    threads, s, n, pack.layers.size(), double(usage.ru_maxrss) / 1024.0);
      if (write(fds[1], line, size_t(len)) < 0) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    char buf[256] = {};
    const ssize_t got = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got > 0) std::fputs(buf, stdout);
  }
  fs::remove_all(dir);
}

void png_speed(double budget) {
  const fs::path dir = fs::temp_directory_path() / ("render_bench_png_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* what;
    u32 w, h, channels;
  };
  std::mt19937 rng(3);
  for (const Case& c : {Case{"screenshot 496x384 RGB, noisy", 496, 384, 3},
                        Case{"texture 1024x1024 RGBA, noisy", 1024, 1024, 4},
                        Case{"texture 256x256 RGBA, 16 colours", 256, 256, 4},
                        Case{"sheet 2048x1024 grey, 16 levels", 2048, 1024, 1}}) {
    std::vector<u8> pixels(size_t(c.w) * c.h * c.channels);
    if (std::strstr(c.what, "noisy")) {
      // Smooth areas with two bits of noise: the hard case for deflate.
      for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = u8((i / 97) + (rng() % 4));
    } else {
      // What the dumpers write: each pixel one of sixteen colours.
      static const u8 palette[16][4] = {{0, 0, 0, 255},       {20, 40, 60, 255},  {40, 80, 120, 255},
                                        {60, 120, 180, 255},  {80, 160, 240, 255}, {100, 30, 10, 255},
                                        {120, 60, 20, 255},   {140, 90, 30, 255}, {160, 120, 40, 255},
                                        {180, 150, 50, 255},  {200, 180, 60, 255}, {220, 210, 70, 255},
                                        {240, 240, 80, 255},  {250, 250, 250, 255}, {128, 128, 128, 255},
                                        {0, 0, 0, 0}};
      for (size_t p = 0; p < size_t(c.w) * c.h; ++p) {
        const u32 x = u32(p % c.w);
        const u32 y = u32(p / c.w);
        const u32 t = ((x / 3) ^ (y / 5) ^ (rng() % 8 == 0 ? rng() : 0)) & 15;
        for (u32 k = 0; k < c.channels; ++k) pixels[p * c.channels + k] = c.channels == 1 ? u8(t * 17) : palette[t][k];
      }
    }
    const std::string path = (dir / "x.png").string();
    const double s = seconds_per_call(budget, [&] { render::write_png(path, c.w, c.h, c.channels, pixels.data()); });
    std::printf("write_png %s: %.2f ms, %.1f MB/s, %ju bytes\n", c.what, s * 1000.0,
                double(pixels.size()) / s / 1e6, static_cast<uintmax_t>(fs::file_size(path)));
  }
  fs::remove_all(dir);
}

int opengl(double budget) {
  if (!platform::init("render_bench", "0", "render_bench")) return 1;
  platform::Window platform_window;
  platform::WindowDesc desc;
  desc.width = 992;
  desc.height = 768;
  desc.opengl = true;
  desc.hidden = true;
  if (!platform_window.create(desc)) {
    std::fprintf(stderr, "render_bench: no OpenGL window (%s); is DISPLAY set?\n", platform::last_error().c_str());
    return 1;
  }
  osd::Window window;
  window.attach(&platform_window);
  for (u32 scale : {1u, 2u}) {
    test::FakeModel2Machine machine;
    std::mt19937 rng(5);
    for (int bank = 0; bank < 2; ++bank) {
      for (u32 i = 0; i < 0x40000; ++i) machine.write_texture(bank, i, u32(rng()));
    }
    fill_frame(machine.m_frame, 10000, 11);
    for (hw::RenderPolygon& p : machine.m_frame.polygons) p.flags |= 0x4000;  // all textured
    auto backend = std::make_unique<render::gl::GlBackend>();
    render::BackendSettings settings;
    settings.render_scale = scale;
    settings.vsync = false;
    if (!backend->init(window, settings)) return 1;
    auto gen_queries = reinterpret_cast<PFNGLGENQUERIESPROC>(platform::gl_proc_address("glGenQueries"));
    auto begin_query = reinterpret_cast<PFNGLBEGINQUERYPROC>(platform::gl_proc_address("glBeginQuery"));
    auto end_query = reinterpret_cast<PFNGLENDQUERYPROC>(platform::gl_proc_address("glEndQuery"));
    auto query_result =
        reinterpret_cast<PFNGLGETQUERYOBJECTUI64VPROC>(platform::gl_proc_address("glGetQueryObjectui64v"));
    GLuint query = 0;
    gen_queries(1, &query);
    hw::Model2Video& video = machine.video();
    machine.compose_video();
    double cpu = 0;
    double gpu = 0;
    double swap = 0;
    double recording = 0;
    int frames = 0;
    u64 first_upload = 0;
    u64 later_upload = 0;
    const double start = now();
    do {
      const u64 before = backend->bytes_uploaded();
      backend->begin_frame();
      backend->upload_tilemap_layers(video.m_below, video.m_above);
      const u64 layers = backend->bytes_uploaded() - before;  // the CPU layers are the caller's choice
      // The previous frame is finished, so that the CPU figure does not
      // include llvmpipe still drawing it.
      render::gl::glFinish();
      begin_query(GL_TIME_ELAPSED, query);
      const double t0 = now();
      backend->render_polygons(machine, video);
      backend->end_polygons();
      backend->compose(0xFF000000u, false);
      const double composed = now();
      backend->present();
      end_query(GL_TIME_ELAPSED);
      const double submitted = now();
      backend->end_frame();
      const double t1 = now();
      GLuint64 ns = 0;
      query_result(query, GL_QUERY_RESULT, &ns);
      const u64 uploaded = backend->bytes_uploaded() - before - layers;
      if (frames == 0) {
        first_upload = uploaded;
      } else {
        later_upload += uploaded;
        cpu += submitted - t0;
        recording += composed - t0;
        swap += t1 - submitted;
        gpu += double(ns) * 1e-9;
      }
      ++frames;
    } while (now() - start < budget || frames < 4);
    const int counted = frames - 1;
    // llvmpipe draws on the CPU: sampling the native frame in `present`
    // waits for the whole picture, so the first CPU figure holds the
    // drawing itself; the second is what the backend's own calls cost.
    std::printf("opengl %s scale %u, 10000 textured polygons: CPU %.2f ms/frame (render_polygons to end_frame; "
                "%.2f ms of it render_polygons to compose, the rest waits for llvmpipe's drawing), %.2f ms in "
                "end_frame, GPU %.2f ms/frame (timer query), uploaded %ju bytes in the first frame, %.0f bytes per "
                "unchanged frame after it (geometry apart), %d frames\n",
                backend->device_name(), backend->render_scale(), cpu / counted * 1000.0,
                recording / counted * 1000.0, swap / counted * 1000.0, gpu / counted * 1000.0,
                static_cast<uintmax_t>(first_upload), double(later_upload) / counted, frames);
    backend.reset();
  }
  platform_window.destroy();
  return 0;
}

int vulkan_case(double budget) {
  if (!platform::init("render_bench", "0", "render_bench")) return 1;
  platform::Window platform_window;
  platform::WindowDesc desc;
  desc.title = "render_bench";
  desc.width = 1024;
  desc.height = 768;
  desc.vulkan = true;
  if (!platform_window.create(desc)) {
    std::fprintf(stderr, "render_bench: no window: %s\n", platform::last_error().c_str());
    return 1;
  }
  osd::Window window;
  window.attach(&platform_window);
  test::FakeModel2Machine m;
  std::mt19937 rng(5);
  for (auto& sheet : m.m_texture) {
    for (u32& w : sheet) w = rng();
  }
  fill_frame(m.m_frame, 10000, 10000);
  for (hw::RenderPolygon& p : m.m_frame.polygons) p.flags |= hw::RenderPolygon::textured;
  m.compose_video();
  for (u32 scale : {1u, 2u}) {
    render::vk::VulkanBackend backend;
    render::BackendSettings settings;
    settings.vsync = false;
    settings.render_scale = scale;
    if (!backend.init(window, settings)) {
      std::fprintf(stderr, "render_bench: the Vulkan backend did not start\n");
      return 1;
    }
    u64 uploaded_before = 0;
    u64 uploaded_steady = 0;
    double cpu = 0;
    double submit = 0;
    double wait = 0;
    u32 frames = 0;
    render::GpuTimings gpu{};
    const double start = now();
    for (u32 n = 0; n < 4 || now() - start < budget; ++n) {
      const double t0 = now();
      if (!backend.begin_frame()) return 1;
      const double t1 = now();
      backend.render_tilemap_gpu(m, m.video());
      backend.render_polygons(m, m.video());
      backend.end_polygons();
      backend.compose(0, false);
      backend.present();
      const double t2 = now();
      if (!backend.end_frame()) return 1;
      const double t3 = now();
      const u64 uploaded = backend.poly3d_pass().uploaded_bytes() + backend.tilemap_pass().uploaded_bytes();
      if (n >= 3) {
        cpu += t2 - t1;
        submit += t3 - t2;
        wait += t1 - t0;
        uploaded_steady += uploaded - uploaded_before;
        ++frames;
      }
      uploaded_before = uploaded;
      if (backend.gpu_timings().poly3d.valid) gpu = backend.gpu_timings();
    }
    backend.wait_idle();
    const render::vk::Allocator::Totals totals = backend.context().allocator().totals();
    // lavapipe's present copies the finished image to the window on the
    // CPU, so end_frame holds the GPU's time there.
    std::printf("vulkan scale %u: %u polygons, %u triangles; %.3f ms CPU a frame recording, %.3f ms in end_frame "
                "(submit and present), %.3f ms in begin_frame (fence wait, acquire), %u frames\n",
                scale, backend.polygon_count(), backend.triangle_count(), cpu / frames * 1000.0,
                submit / frames * 1000.0, wait / frames * 1000.0, frames);
    std::printf("vulkan scale %u: GPU ms decode %.3f%s, polygons %.3f%s, tiles %.3f%s, present %.3f%s\n", scale,
                gpu.texture_decode.ms, gpu.texture_decode.valid ? "" : " (none)", gpu.poly3d.ms,
                gpu.poly3d.valid ? "" : " (none)", gpu.tilemap_compose.ms, gpu.tilemap_compose.valid ? "" : " (none)",
                gpu.present.ms, gpu.present.valid ? "" : " (none)");
    std::printf("vulkan scale %u: %.1f bytes uploaded a frame after the first three (geometry apart)\n", scale,
                double(uploaded_steady) / frames);
    std::printf("vulkan scale %u: allocator %.1f MiB from the device in %u blocks and %u dedicated, %.1f MiB used\n",
                scale, double(totals.device_bytes) / 1048576.0, totals.blocks, totals.dedicated,
                double(totals.used_bytes) / 1048576.0);
    backend.shutdown();
  }
  platform_window.destroy();
  platform::quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  double budget = 1.0;
  unsigned threads = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--case") && i + 1 < argc) {
      name = argv[++i];
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      budget = std::atof(argv[++i]);
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads = unsigned(std::max(std::atoi(argv[++i]), 1));
    } else {
      std::fprintf(stderr, "usage: render_bench --case geometry|opengl|vulkan|m3_tiles|m3_build|m3_soft|m3_vulkan|m3_opengl "
                   "[--seconds S] [--threads N (m3_soft: that count only)]\n");
      return 1;
    }
  }
  if (name == "opengl") return opengl(budget);
  if (name == "vulkan") return vulkan_case(budget);
  if (name == "m3_tiles") return bench::m3_tiles_case(budget);
  if (name == "m3_build") return bench::m3_build_case(budget);
  if (name == "m3_soft") return bench::m3_soft_case(budget, threads);
  if (name == "m3_vulkan" || name == "m3_opengl") return bench::m3_gpu_case(name == "m3_vulkan", budget);
  if (name != "geometry") {
    std::fprintf(stderr, "render_bench: the cases are 'geometry', 'opengl', 'vulkan', 'm3_tiles', 'm3_build', 'm3_soft', "
                 "'m3_vulkan' and 'm3_opengl'\n");
    return 1;
  }
  geometry(budget);
  texture_keys(budget);
  pack_loads();
  png_speed(budget);
  return 0;
}
