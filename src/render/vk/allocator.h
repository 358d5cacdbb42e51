#pragma once
// The backend's own device-memory allocator. Three kinds of memory serve
// every buffer and image the passes make: device-local (render targets,
// sampled images), upload (host-visible, coherent, mapped: staging and the
// per-frame streams) and read-back (host-visible, coherent, cached when
// offered: frame captures). Requests of 4 MiB or more get their own device
// allocation; smaller ones are placed first fit in 64 MiB blocks, with
// buffers and images in separate blocks so that the buffer-image
// granularity never applies. A host-visible block is mapped once, when it
// is made, and stays mapped.
#include <memory>
#include <vector>
#include <vulkan/vulkan.h>

#include "base/types.h"

namespace vrn::render::vk {

enum class MemoryKind : u8 { device_local, upload, readback };

struct Allocation {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  void* mapped = nullptr;  // host kinds: the mapping at `offset`
  u32 type = 0;
  i32 block = -1;  // index into the allocator's blocks; -1 = a dedicated allocation
};

class Allocator {
 public:
  static constexpr VkDeviceSize kBlockSize = VkDeviceSize(64) << 20;
  static constexpr VkDeviceSize kDedicatedThreshold = VkDeviceSize(4) << 20;

  struct Totals {
    u64 device_bytes = 0;   // held from the device: blocks and dedicated allocations
    u64 used_bytes = 0;     // handed out to buffers and images
    u32 blocks = 0;
    u32 dedicated = 0;
    u64 device_allocations = 0;  // vkAllocateMemory calls that succeeded
  };

  Allocator() = default;
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;
  ~Allocator() { destroy(); }

  // Reads the device's memory types through the function table.
  void init(VkPhysicalDevice physical_device, VkDevice device);
  // For a given memory table (tests, or a caller that already read it).
  void init(const VkPhysicalDeviceMemoryProperties& properties, VkDevice device);
  // Frees every block and dedicated allocation still held.
  void destroy();
  bool valid() const { return m_device != VK_NULL_HANDLE; }

  // The memory type for `type_bits` and a kind: every required flag, then
  // the most preferred flags, then the fewest flags the kind avoids; -1 when
  // no type has the required flags (device-local memory then takes any
  // allowed type, as on a host-only device).
  static i32 find_memory_type(const VkPhysicalDeviceMemoryProperties& properties, u32 type_bits,
                              MemoryKind kind);

  // Places memory for the requirements; false when the device refuses.
  VkResult allocate(const VkMemoryRequirements& requirements, MemoryKind kind, bool image, Allocation& out);
  void free(Allocation& allocation);

  // The buffer or image with its memory bound; on failure nothing is left.
  VkResult create_buffer(const VkBufferCreateInfo& info, MemoryKind kind, VkBuffer* buffer,
                         Allocation* allocation);
  VkResult create_image(const VkImageCreateInfo& info, MemoryKind kind, VkImage* image, Allocation* allocation);
  void destroy_buffer(VkBuffer buffer, Allocation& allocation);
  void destroy_image(VkImage image, Allocation& allocation);

  Totals totals() const { return m_totals; }
  const VkPhysicalDeviceMemoryProperties& memory_properties() const { return m_properties; }

 private:
  struct Range {
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
  };
  struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    u32 type = 0;
    bool image = false;
    u8* mapped = nullptr;
    std::vector<Range> free;  // sorted by offset, neighbours merged
  };

  VkResult allocate_memory(VkDeviceSize size, u32 type, VkDeviceMemory& memory, void** mapped);
  bool place(Block& block, const VkMemoryRequirements& requirements, VkDeviceSize& offset);

  VkDevice m_device = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties m_properties{};
  std::vector<Block> m_blocks;
  Totals m_totals;
};

}  // namespace vrn::render::vk
