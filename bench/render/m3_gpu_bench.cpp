// render_bench --case m3_vulkan | m3_opengl (needs a display: xvfb-run): the
// GPU Model 3 passes drawing m3_build's frame of 20,000 triangles in four
// viewports at render scale 1 and 2, the plan built and (Vulkan) recorded on
// the calling thread or one frame behind on the builder's job thread (the
// frame before drawn, then this one handed over).
// Figures: main-thread CPU ms a frame from begin_frame's return to
// end_frame's (submit, render, present; the fence wait and acquire apart),
// end_frame's ms (submission; on lavapipe and llvmpipe also the GPU's work,
// so relative only), the Vulkan pass's slot recording ms, and the bytes
// copied into the texture bank and the cached vertex pool a frame once
// nothing changes (target 0). Targets: Vulkan under 3 ms at sync, 1 ms
// async; OpenGL under 4 ms.
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/platform/platform.h"
#include "app/window.h"
#include "bench/render/model3_bench.h"
#include "render/gl/gl_backend.h"
#include "render/vk/vulkan_backend.h"
#include "tests/render/gl/keep_gl_driver.h"
#include "tests/render/model3/scene_fixture.h"

namespace vrn::bench {
namespace {

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

u64 uploaded(render::Backend& backend) {
  if (auto* vk = dynamic_cast<render::vk::VulkanBackend*>(&backend)) return vk->model3_pass().uploaded_bytes();
  if (auto* gl = dynamic_cast<render::gl::GlBackend*>(&backend)) return gl->model3_pass().uploaded_bytes();
  return 0;
}

}  // namespace

int m3_gpu_case(bool vulkan, double budget) {
  const char* name = vulkan ? "m3_vulkan" : "m3_opengl";
  if (!vulkan) test::keep_gl_driver();
  if (!platform::init("render_bench", "0", "render_bench")) return 1;
  test::SceneFrame s;
  std::vector<u8> vram;
  busy_scene(s, vram);
  platform::Window platform_window;
  platform::WindowDesc desc;
  desc.title = "render_bench";
  desc.width = 992;
  desc.height = 768;
  desc.vulkan = vulkan;
  desc.opengl = !vulkan;
  desc.hidden = !vulkan;
  if (!platform_window.create(desc)) {
    std::fprintf(stderr, "render_bench: no window: %s\n", platform::last_error().c_str());
    return 1;
  }
  osd::Window window;
  window.attach(&platform_window);
  bool met = true;
  for (u32 scale : {1u, 2u}) {
    for (bool async : {false, true}) {
      std::unique_ptr<render::Backend> backend;
      if (vulkan) {
        backend = std::make_unique<render::vk::VulkanBackend>();
      } else {
        backend = std::make_unique<render::gl::GlBackend>();
      }
      render::BackendSettings settings;
      settings.vsync = false;
      settings.render_scale = scale;
      if (!backend->init(window, settings)) {
        std::fprintf(stderr, "render_bench: the %s backend did not start\n", vulkan ? "Vulkan" : "OpenGL");
        return 1;
      }
      backend->set_async_model3(async);
      s.frame.texture_updates.clear();
      for (u32 k = 0; k < 64; ++k) {
        s.frame.texture_updates.push_back({(k % 32) * 64, (k / 32) * 1024 + (k % 7) * 64, 64, 64, 0});
      }
      double cpu = 0, submit = 0, record = 0;
      u64 steady = 0, before = 0;
      u32 frames = 0;
      const double start = seconds();
      for (u64 n = 0; n < 6 || seconds() - start < budget; ++n) {
        s.frame.serial = n + 1;
        if (n == 1) s.frame.texture_updates.clear();  // nothing changes from the second frame on
        if (!backend->begin_frame()) return 1;
        const double t1 = seconds();
        // One frame behind: the build of the frame before is drawn while
        // this one is built on the job thread.
        if (async) backend->render_model3_frame();
        backend->submit_model3_frame(s.done());
        if (!async) backend->render_model3_frame();
        backend->present();
        const double t2 = seconds();
        if (!backend->end_frame()) return 1;
        const double t3 = seconds();
        const u64 now_uploaded = uploaded(*backend);
        if (n >= 4) {
          cpu += t2 - t1;
          submit += t3 - t2;
          record += backend->model3_timings().record_3d_ms;
          steady += now_uploaded - before;
          ++frames;
        }
        before = now_uploaded;
      }
      backend->wait_idle();
      const double cpu_ms = cpu / frames * 1000.0;
      const double target = vulkan ? (async ? 1.0 : 3.0) : 4.0;
      std::printf("%s scale %u %s: %.3f ms main-thread CPU a frame (target %.1f), %.3f ms in end_frame, "
                  "%.3f ms slot recording, %.1f bytes uploaded a frame once nothing changes, %u frames\n",
                  name, scale, async ? "async" : "sync", cpu_ms, target, submit / frames * 1000.0, record / frames,
                  double(steady) / frames, frames);
      if (scale == 1 && (cpu_ms > target || steady != 0)) met = false;
      backend->shutdown();
      backend.reset();
    }
  }
  platform_window.destroy();
  platform::quit();
  std::printf("%s: %s\n", name, met ? "target met" : "target missed");
  return 0;
}

}  // namespace vrn::bench
