#pragma once
// What the GPU tests of the Vulkan backend share: their own Xvfb display,
// a window on it, a backend started on lavapipe with validation on, and a
// log file whose "vulkan: " lines (validation messages) fail the test.
// ScriptedResults puts wrappers into the function table that answer the
// acquire, present, submit and fence waits from a script.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "app/platform/platform.h"
#include "app/window.h"
#include "render/vk/functions.h"
#include "render/vk/vulkan_backend.h"

namespace vrn::render::vk::test {

// Starts Xvfb on a free display and points DISPLAY at it; stops it again.
class XvfbDisplay {
 public:
  XvfbDisplay();
  ~XvfbDisplay();
  bool ok() const { return m_pid > 0; }

 private:
  int m_pid = -1;
};

class VkGpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the window and starts the backend; false (and the test is skipped
  // or failed by the caller) when the display or the device is missing.
  bool start(const BackendSettings& settings, u32 width = 800, u32 height = 600);
  void resize(u32 width, u32 height);
  void pump();
  // The log lines that carried validation messages so far.
  std::string validation_lines() const;
  // Everything the test has logged so far, for failure messages.
  std::string log_text() const;

  std::unique_ptr<XvfbDisplay> m_display;
  platform::Window m_platform_window;
  osd::Window m_window;
  std::unique_ptr<VulkanBackend> m_backend;
  std::string m_log_path;
};

// The scripted answers. An entry either calls through and then reports its
// result (SUBOPTIMAL after an image was acquired, OUT_OF_DATE after a
// present) or answers without calling (a lost device, an out-of-date
// acquire).
class ScriptedResults {
 public:
  enum Call { acquire, present, submit, wait, surface_caps };
  struct Entry {
    VkResult result = VK_SUCCESS;
    bool call_through = true;
  };

  ScriptedResults();
  ~ScriptedResults();
  // The entry answers the nth next call of that kind (0 = the next one).
  void at(Call call, u32 nth, Entry entry);
  // Surface capabilities report this current transform (identity stays
  // supported), so the swapchain's transform differs from it.
  void rotate_surface(bool on) { s_rotate = on; }
  u64 calls(Call call) const { return s_counts[call]; }

 private:
  static VkResult VKAPI_CALL acquire_fn(VkDevice, VkSwapchainKHR, u64, VkSemaphore, VkFence, u32*);
  static VkResult VKAPI_CALL present_fn(VkQueue, const VkPresentInfoKHR*);
  static VkResult VKAPI_CALL submit_fn(VkQueue, u32, const VkSubmitInfo2*, VkFence);
  static VkResult VKAPI_CALL wait_fn(VkDevice, u32, const VkFence*, VkBool32, u64);
  static VkResult VKAPI_CALL caps_fn(VkPhysicalDevice, VkSurfaceKHR, VkSurfaceCapabilitiesKHR*);
  static bool take(Call call, Entry& entry);

  static inline std::map<Call, std::map<u64, Entry>> s_script;
  static inline u64 s_counts[5] = {};
  static inline bool s_rotate = false;
  static inline Functions s_real;
  static inline DeviceFunctions s_real_device;
};

}  // namespace vrn::render::vk::test
