#pragma once
// What the Vulkan backend's passes share: the instance with its optional
// validation messenger, the window surface, the chosen device and its
// queues, the memory allocator, one primary command buffer and one set of
// synchronisation objects per frame in flight, the timestamp queries and
// the swapchain. context.cpp builds and destroys it; swapchain.cpp turns
// the window into a sequence of presented frames.
#include <array>
#include <string>
#include <vector>
#include <vulkan/vulkan.h>

#include "base/types.h"
#include "render/backend.h"
#include "render/vk/allocator.h"
#include "render/vk/device_choice.h"

namespace vrn::osd {
struct Window;
}

namespace vrn::render::vk {

constexpr u32 kFramesInFlight = 3;
constexpr u32 kQueriesPerFrame = 10;

class Context {
 public:
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { destroy(); }

  // context.cpp: creation and destruction
  bool init(osd::Window& window, const BackendSettings& settings);
  bool create_instance(const BackendSettings& settings);
  bool pick_device(const BackendSettings& settings);
  bool create_device();
  // Safe on a partly built or already destroyed context.
  void destroy();
  void wait_idle();

  // swapchain.cpp: the swapchain and the frame loop
  bool create_swapchain(VkSwapchainKHR previous);
  void destroy_swapchain_views();
  bool recreate_swapchain();
  bool recreate_surface();
  bool begin_frame();
  bool end_frame();
  void collect_gpu_timings(u32 frame);

  // For the passes.
  VkDevice device() const { return m_device; }
  Allocator& allocator() { return m_allocator; }
  VkCommandBuffer command_buffer() const { return m_command_buffers[m_frame_index]; }
  u32 frame_index() const { return m_frame_index; }
  u32 image_index() const { return m_image_index; }
  VkImage swapchain_image() const { return m_swapchain_images[m_image_index]; }
  VkImageView swapchain_view() const { return m_swapchain_views[m_image_index]; }
  VkFormat swapchain_format() const { return m_swapchain_format; }
  VkExtent2D swapchain_extent() const { return m_swapchain_extent; }
  const VkPhysicalDeviceProperties& properties() const { return m_properties; }
  VkFormat fill_mask_format() const { return m_fill_mask_format; }
  bool fill_mask_has_depth() const { return m_fill_mask_format != VK_FORMAT_S8_UINT; }
  VkQueryPool query_pool() const { return m_query_pool; }
  // Writes timestamp `k` of the current frame's ten (when there is a pool):
  // even k at the top of the pipe, odd k at the bottom.
  void timestamp(u32 k);
  bool recording() const { return m_recording; }
  bool device_lost() const { return m_device_lost; }
  bool anisotropy() const { return m_anisotropy; }
  bool independent_blend() const { return m_independent_blend; }
  float timestamp_period() const { return m_timestamp_period; }
  const GpuTimings& gpu_timings() const { return m_gpu_timings; }
  VkInstance instance() const { return m_instance; }
  VkPhysicalDevice physical_device() const { return m_physical_device; }
  u32 api_version() const { return m_api_version; }
  u32 graphics_family() const { return m_graphics_family; }
  VkQueue graphics_queue() const { return m_graphics_queue; }
  u32 swapchain_image_count() const { return u32(m_swapchain_images.size()); }
  VkPresentModeKHR present_mode() const { return m_present_mode; }
  bool swapchain_stale() const { return m_swapchain_stale; }
  bool surface_lost() const { return m_surface_lost; }

  // Only a combined depth-stencil fill mask allows depth tests.
  static const char* fill_mask_text(VkFormat format);
  // Reads what the device choice needs of one physical device.
  DeviceCandidate describe(VkPhysicalDevice device) const;

  // Tests force a fill-mask format the device also supports.
  void force_fill_mask_format(VkFormat format) { m_fill_mask_format = format; }

 private:
  bool create_surface();
  bool create_frame_objects();
  bool create_query_pool();
  bool wait_fence(VkFence* fence, const char* text, const char* file, int line);
  bool recreate_frame_semaphore();

  osd::Window* m_window = nullptr;
  VkInstance m_instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT m_debug_messenger = VK_NULL_HANDLE;
  VkSurfaceKHR m_surface = VK_NULL_HANDLE;
  VkPhysicalDevice m_physical_device = VK_NULL_HANDLE;
  VkDevice m_device = VK_NULL_HANDLE;
  Allocator m_allocator;
  VkPhysicalDeviceProperties m_properties{};
  u32 m_api_version = VK_API_VERSION_1_3;
  bool m_anisotropy = false;
  bool m_independent_blend = false;
  u32 m_graphics_family = 0xFFFFFFFF;
  u32 m_present_family = 0xFFFFFFFF;
  VkQueue m_graphics_queue = VK_NULL_HANDLE;
  VkQueue m_present_queue = VK_NULL_HANDLE;
  VkSwapchainKHR m_swapchain = VK_NULL_HANDLE;
  VkFormat m_swapchain_format = VK_FORMAT_UNDEFINED;
  VkColorSpaceKHR m_swapchain_color_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  VkExtent2D m_swapchain_extent{};
  VkPresentModeKHR m_present_mode = VK_PRESENT_MODE_FIFO_KHR;
  std::vector<VkImage> m_swapchain_images;
  std::vector<VkImageView> m_swapchain_views;
  VkFormat m_fill_mask_format = VK_FORMAT_UNDEFINED;
  VkCommandPool m_command_pool = VK_NULL_HANDLE;
  std::array<VkCommandBuffer, kFramesInFlight> m_command_buffers{};
  std::array<VkSemaphore, kFramesInFlight> m_image_available{};
  std::array<VkFence, kFramesInFlight> m_in_flight{};
  std::vector<VkSemaphore> m_render_finished;
  std::vector<VkFence> m_images_in_flight;
  u32 m_frame_index = 0;
  u32 m_image_index = 0;
  bool m_recording = false;
  bool m_vsync = true;
  bool m_swapchain_stale = false;
  bool m_surface_lost = false;
  bool m_transform_mismatch = false;
  bool m_portability = false;
  VkQueryPool m_query_pool = VK_NULL_HANDLE;
  float m_timestamp_period = 0.0f;
  GpuTimings m_gpu_timings;
  bool m_device_lost = false;
};

// The names of all physical devices in the loader's order, without
// creating a backend; empty when no loader, driver or device is there.
std::vector<std::string> list_device_names();

}  // namespace vrn::render::vk
