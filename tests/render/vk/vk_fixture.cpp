#include "tests/render/vk/vk_fixture.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/log.h"
#include "render/vk/functions.h"

extern char** environ;

// Leaks that the sanitizer tree's leak checker finds in the libraries under
// these tests, not in ours: SDL's D-Bus connection, the Mesa driver and its
// LLVM, the validation layer, the X client libraries and (for the overlay
// comparison) Mesa's OpenGL driver.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libvulkan_lvp.so\nleak:libVkLayer_khronos_validation.so\nleak:libLLVM\n"
         "leak:libX11.so\nleak:libxcb\nleak:libSDL2\nleak:libGLX_mesa.so\nleak:libgallium\nleak:swrast_dri.so\n"
         "leak:libdrm.so\nleak:libglapi.so\nleak:libGLdispatch.so\n";
}

namespace vrn::render::vk::test {

XvfbDisplay::XvfbDisplay() {
  // The server picks a free display number itself and writes it to the
  // pipe once it accepts connections, so tests started side by side never
  // race for one, however slowly the server starts.
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  // -noreset: the server must not reset (refusing connections meanwhile)
  // when a test closes its last connection and opens the next.
  const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24",
                        "-nolisten", "tcp", "-noreset", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string number;
  char c = 0;
  while (r == 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (r != 0) return;
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  m_pid = pid;
}

XvfbDisplay::~XvfbDisplay() {
  if (m_pid <= 0) return;
  kill(m_pid, SIGTERM);
  waitpid(m_pid, nullptr, 0);
}

void VkGpuTest::SetUp() {
  // The driver and the validation layer stay mapped after the loader lets
  // them go, so that the leak checker can name them (and its suppressions
  // apply) instead of reporting frames of an unknown module.
  for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"}) {
    dlopen(library, RTLD_NOW | RTLD_NODELETE);
  }
  m_display = std::make_unique<XvfbDisplay>();
  // The display is X11's; SDL falling back to its offscreen driver would
  // only hide why a window could not be made.
  setenv("SDL_VIDEODRIVER", "x11", 0);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  m_log_path = std::string(VRN_BINARY_DIR) + "/tests/render/vk/" + info->test_suite_name() + "." + info->name() + ".log";
  log::open_file(m_log_path);
}

void VkGpuTest::TearDown() {
  m_backend.reset();
  m_platform_window.destroy();
  platform::quit();
  const std::string lines = validation_lines();
  EXPECT_TRUE(lines.empty()) << lines;
  log::close_file();
  m_display.reset();
}

bool VkGpuTest::start(const BackendSettings& settings, u32 width, u32 height) {
  if (!m_display || !m_display->ok()) return false;
  if (!platform::init("tovrin-test", "0", "tovrin-test")) {
    log::write(log::error, "test: the platform did not start: %s", platform::last_error().c_str());
    return false;
  }
  platform::WindowDesc desc;
  desc.title = "vk test";
  desc.width = width;
  desc.height = height;
  desc.vulkan = true;
  if (!m_platform_window.create(desc)) {
    log::write(log::error, "test: no Vulkan window: %s", platform::last_error().c_str());
    return false;
  }
  m_window.attach(&m_platform_window);
  pump();
  m_backend = std::make_unique<VulkanBackend>();
  BackendSettings s = settings;
  s.validation = true;
  s.synchronization_validation = true;
  return m_backend->init(m_window, s);
}

void VkGpuTest::resize(u32 width, u32 height) {
  SDL_SetWindowSize(static_cast<SDL_Window*>(m_platform_window.sdl_window()), int(width), int(height));
  pump();
}

void VkGpuTest::pump() {
  platform::Event event;
  for (int k = 0; k < 10; ++k) {
    while (platform::poll_event(event)) {
    }
    platform::sleep_until_ns(platform::now_ns() + 2000000);
  }
}

std::string VkGpuTest::log_text() const {
  std::ifstream in(m_log_path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string VkGpuTest::validation_lines() const {
  std::ifstream in(m_log_path);
  std::string line;
  std::string found;
  while (std::getline(in, line)) {
    if (line.find("vulkan: ") != std::string::npos) found += line + "\n";
  }
  return found;
}

ScriptedResults::ScriptedResults() {
  s_script.clear();
  for (u64& c : s_counts) c = 0;
  s_rotate = false;
  s_real = fn();
  s_real_device = device_functions();
  fn().vkAcquireNextImageKHR = acquire_fn;
  fn().vkQueuePresentKHR = present_fn;
  fn().vkWaitForFences = wait_fn;
  fn().vkGetPhysicalDeviceSurfaceCapabilitiesKHR = caps_fn;
  device_functions().queue_submit2 = submit_fn;
}

ScriptedResults::~ScriptedResults() {
  fn().vkAcquireNextImageKHR = s_real.vkAcquireNextImageKHR;
  fn().vkQueuePresentKHR = s_real.vkQueuePresentKHR;
  fn().vkWaitForFences = s_real.vkWaitForFences;
  fn().vkGetPhysicalDeviceSurfaceCapabilitiesKHR = s_real.vkGetPhysicalDeviceSurfaceCapabilitiesKHR;
  device_functions().queue_submit2 = s_real_device.queue_submit2;
}

void ScriptedResults::at(Call call, u32 nth, Entry entry) { s_script[call][s_counts[call] + nth] = entry; }

bool ScriptedResults::take(Call call, Entry& entry) {
  const u64 n = s_counts[call]++;
  auto& script = s_script[call];
  auto it = script.find(n);
  if (it == script.end()) return false;
  entry = it->second;
  script.erase(it);
  return true;
}

VkResult VKAPI_CALL ScriptedResults::acquire_fn(VkDevice d, VkSwapchainKHR s, u64 t, VkSemaphore sem, VkFence f,
                                                u32* index) {
  Entry e;
  if (!take(acquire, e)) return s_real.vkAcquireNextImageKHR(d, s, t, sem, f, index);
  if (!e.call_through) return e.result;
  const VkResult r = s_real.vkAcquireNextImageKHR(d, s, t, sem, f, index);
  return r == VK_SUCCESS ? e.result : r;
}

VkResult VKAPI_CALL ScriptedResults::present_fn(VkQueue q, const VkPresentInfoKHR* info) {
  Entry e;
  if (!take(present, e)) return s_real.vkQueuePresentKHR(q, info);
  if (!e.call_through) return e.result;
  const VkResult r = s_real.vkQueuePresentKHR(q, info);
  return r == VK_SUCCESS ? e.result : r;
}

VkResult VKAPI_CALL ScriptedResults::submit_fn(VkQueue q, u32 n, const VkSubmitInfo2* info, VkFence f) {
  Entry e;
  if (!take(submit, e)) return s_real_device.queue_submit2(q, n, info, f);
  if (!e.call_through) return e.result;
  const VkResult r = s_real_device.queue_submit2(q, n, info, f);
  return r == VK_SUCCESS ? e.result : r;
}

VkResult VKAPI_CALL ScriptedResults::wait_fn(VkDevice d, u32 n, const VkFence* fences, VkBool32 all, u64 t) {
  Entry e;
  if (!take(wait, e)) return s_real.vkWaitForFences(d, n, fences, all, t);
  if (!e.call_through) return e.result;
  const VkResult r = s_real.vkWaitForFences(d, n, fences, all, t);
  return r == VK_SUCCESS ? e.result : r;
}

VkResult VKAPI_CALL ScriptedResults::caps_fn(VkPhysicalDevice p, VkSurfaceKHR s, VkSurfaceCapabilitiesKHR* caps) {
  Entry e;
  if (take(surface_caps, e) && !e.call_through) return e.result;
  const VkResult r = s_real.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(p, s, caps);
  if (r == VK_SUCCESS && s_rotate) caps->currentTransform = VK_SURFACE_TRANSFORM_ROTATE_90_BIT_KHR;
  return r;
}

}  // namespace vrn::render::vk::test
