/*
 * Provides Vulkan buffers and images with bound memory while making few device allocations. The
 * create calls make the object, ask allocate for memory that meets its requirements, and bind the
 * two; the destroy calls undo this. Requests from kDedicatedThreshold up get device memory of
 * their own, smaller ones a range of a shared block whose free list place cuts and free mends. An
 * Allocation refers to its block by index, so blocks keep their position until destroy. init must
 * come first, and nothing here takes a lock, so callers must not use one allocator from several
 * threads at once.
 */
#include "render/vk/allocator.h"

#include <bit>

#include "render/vk/functions.h"

namespace vrn::render::vk {
namespace {

// A memory type needs all the required bits; preferred bits then rank the candidates, and avoided
// bits only break ties.
struct KindFlags {
  VkMemoryPropertyFlags required;
  VkMemoryPropertyFlags preferred;
  VkMemoryPropertyFlags avoided;
};

// Coherent memory spares the users of mapped pointers explicit flush and invalidate calls.
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// Upload memory is written once and read by the GPU: uncached system memory
// suits it best, and the small device-local window that a BAR heap offers is
// kept for whoever needs it. Read-back memory is read by the CPU, so cached
// memory is preferred there.
KindFlags flags_of(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::device_local:
      return {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT};
    case MemoryKind::upload:
      return {kHost, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT};
    case MemoryKind::readback:
      return {kHost, VK_MEMORY_PROPERTY_HOST_CACHED_BIT, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT};
  }
  return {};
}

// Works for any alignment, not just powers of two, and treats 0 as none: 100 aligned to 64 gives
// 128.
VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment) {
  if (alignment <= 1) return value;
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

// Returns the index of the best type that type_bits allows, or -1 when none qualifies.
i32 Allocator::find_memory_type(const VkPhysicalDeviceMemoryProperties& properties, u32 type_bits,
                                MemoryKind kind) {
  const KindFlags k = flags_of(kind);
  auto search = [&](VkMemoryPropertyFlags required) {
    i32 best = -1;
    int best_preferred = -1;
    int best_avoided = 0;
    for (u32 i = 0; i < properties.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
      if (!(type_bits & (1u << i))) continue;
      const VkMemoryPropertyFlags f = properties.memoryTypes[i].propertyFlags;
      if ((f & required) != required) continue;
      const int preferred = std::popcount(f & k.preferred);
      const int avoided = std::popcount(f & k.avoided);
      // For read-back, a cached type beats an uncached one even if it is also device-local, since
      // preferred counts first. On a full tie the lower index stays; starting at -1 lets the first
      // match win with no preferred bits.
      if (preferred > best_preferred || (preferred == best_preferred && avoided < best_avoided)) {
        best = i32(i);
        best_preferred = preferred;
        best_avoided = avoided;
      }
    }
    return best;
  };
  i32 type = search(k.required);
  // Device-local is a wish rather than a condition: if no allowed type has it, any allowed type
  // will do. The host kinds get no such fallback, because their users need a mapped pointer.
  if (type < 0 && kind == MemoryKind::device_local) type = search(0);
  return type;
}

void Allocator::init(VkPhysicalDevice physical_device, VkDevice device) {
  VkPhysicalDeviceMemoryProperties properties{};
  fn().vkGetPhysicalDeviceMemoryProperties(physical_device, &properties);
  init(properties, device);
}

void Allocator::init(const VkPhysicalDeviceMemoryProperties& properties, VkDevice device) {
  // Must precede the assignments, as the old blocks have to be freed with the device that made
  // them.
  destroy();
  m_properties = properties;
  m_device = device;
}

// Frees the shared blocks only. Dedicated allocations are not listed in m_blocks, so their owners
// must pass them to free beforehand; once the device is null, free merely resets them.
void Allocator::destroy() {
  if (!m_device) return;
  for (Block& block : m_blocks) {
    if (!block.memory) continue;
    if (block.mapped) fn().vkUnmapMemory(m_device, block.memory);
    fn().vkFreeMemory(m_device, block.memory, nullptr);
  }
  m_blocks.clear();
  m_totals = {};
  m_device = VK_NULL_HANDLE;
}

VkResult Allocator::allocate_memory(VkDeviceSize size, u32 type, VkDeviceMemory& memory, void** mapped) {
  VkMemoryAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  info.allocationSize = size;
  info.memoryTypeIndex = type;
  VkResult r = fn().vkAllocateMemory(m_device, &info, nullptr, &memory);
  if (r != VK_SUCCESS) return r;
  *mapped = nullptr;
  if (m_properties.memoryTypes[type].propertyFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) {
    // Mapped once in full and kept mapped, because Vulkan does not allow a memory object to be
    // mapped twice; ranges in a block offset this one pointer.
    r = fn().vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, mapped);
    if (r != VK_SUCCESS) {
      // A failed mapping gives the memory back before the totals are touched, so the caller sees
      // either complete memory or none.
      fn().vkFreeMemory(m_device, memory, nullptr);
      memory = VK_NULL_HANDLE;
      return r;
    }
  }
  ++m_totals.device_allocations;
  m_totals.device_bytes += size;
  return VK_SUCCESS;
}

// First fit over the free list. A free range at 100 of size 1000, asked for 200 bytes aligned to
// 256, yields offset 256 and leaves {100, 156} and {456, 644}.
bool Allocator::place(Block& block, const VkMemoryRequirements& requirements, VkDeviceSize& offset) {
  for (size_t i = 0; i < block.free.size(); ++i) {
    Range& r = block.free[i];
    const VkDeviceSize start = align_up(r.offset, requirements.alignment);
    const VkDeviceSize end = r.offset + r.size;
    // The first test guards the second: aligning can move start past end, and the unsigned
    // difference would then wrap to a huge size.
    if (start > end || end - start < requirements.size) continue;
    offset = start;
    // Both leftovers are computed before the erase, which invalidates r.
    const Range before{r.offset, start - r.offset};
    const Range after{start + requirements.size, end - start - requirements.size};
    block.free.erase(block.free.begin() + ptrdiff_t(i));
    size_t at = i;
    // The leftovers go back where the range was, keeping the list sorted by offset as free
    // expects. Alignment padding stays free too, so releasing needs only offset and size.
    if (before.size) block.free.insert(block.free.begin() + ptrdiff_t(at++), before);
    if (after.size) block.free.insert(block.free.begin() + ptrdiff_t(at), after);
    return true;
  }
  return false;
}

VkResult Allocator::allocate(const VkMemoryRequirements& requirements, MemoryKind kind, bool image,
                             Allocation& out) {
  out = {};
  if (!m_device) return VK_ERROR_INITIALIZATION_FAILED;
  const i32 type = find_memory_type(m_properties, requirements.memoryTypeBits, kind);
  if (type < 0) return VK_ERROR_FEATURE_NOT_PRESENT;
  out.type = u32(type);
  out.size = requirements.size;

  // These carry no block index; free recognises them by a negative one.
  if (requirements.size >= kDedicatedThreshold) {
    void* mapped = nullptr;
    const VkResult r = allocate_memory(requirements.size, out.type, out.memory, &mapped);
    if (r != VK_SUCCESS) return r;
    out.mapped = mapped;
    ++m_totals.dedicated;
    m_totals.used_bytes += requirements.size;
    return VK_SUCCESS;
  }

  for (size_t b = 0; b < m_blocks.size(); ++b) {
    Block& block = m_blocks[b];
    // Buffers and images never share a block, so bufferImageGranularity asks for no padding
    // between them.
    if (!block.memory || block.type != out.type || block.image != image) continue;
    VkDeviceSize offset = 0;
    if (!place(block, requirements, offset)) continue;
    out.memory = block.memory;
    out.offset = offset;
    out.mapped = block.mapped ? block.mapped + offset : nullptr;
    out.block = i32(b);
    // Counts the requested size without padding, while device_bytes counts whole blocks.
    m_totals.used_bytes += requirements.size;
    return VK_SUCCESS;
  }

  Block block;
  block.type = out.type;
  block.image = image;
  void* mapped = nullptr;
  const VkResult r = allocate_memory(kBlockSize, out.type, block.memory, &mapped);
  if (r != VK_SUCCESS) return r;
  block.mapped = static_cast<u8*>(mapped);
  block.free.push_back({0, kBlockSize});
  VkDeviceSize offset = 0;
  // The result needs no check: offset 0 suits any alignment and the request is below
  // kDedicatedThreshold, which therefore must not exceed kBlockSize.
  place(block, requirements, offset);
  m_blocks.push_back(std::move(block));
  ++m_totals.blocks;
  // Read through back() because block has been moved from.
  out.memory = m_blocks.back().memory;
  out.offset = offset;
  out.mapped = m_blocks.back().mapped ? m_blocks.back().mapped + offset : nullptr;
  out.block = i32(m_blocks.size() - 1);
  m_totals.used_bytes += requirements.size;
  return VK_SUCCESS;
}

void Allocator::free(Allocation& allocation) {
  // An empty allocation, or one released already, has no memory and is only reset, so the totals
  // are not lowered twice.
  if (!allocation.memory || !m_device) {
    allocation = {};
    return;
  }
  m_totals.used_bytes -= allocation.size;
  if (allocation.block < 0) {
    if (allocation.mapped) fn().vkUnmapMemory(m_device, allocation.memory);
    fn().vkFreeMemory(m_device, allocation.memory, nullptr);
    m_totals.device_bytes -= allocation.size;
    --m_totals.dedicated;
    allocation = {};
    return;
  }
  // A block stays allocated even when wholly free, ready for later requests; removing it would
  // shift the indices held by other allocations.
  Block& block = m_blocks[size_t(allocation.block)];
  Range freed{allocation.offset, allocation.size};
  auto it = block.free.begin();
  while (it != block.free.end() && it->offset < freed.offset) ++it;
  // Inserted in offset order so that only direct neighbours can touch it. With {0, 64} and {192,
  // 64} free, returning {64, 128} first merges into {64, 192}, then into {0, 256}.
  it = block.free.insert(it, freed);
  // Merge with the following and the preceding range.
  if (it + 1 != block.free.end() && it->offset + it->size == (it + 1)->offset) {
    it->size += (it + 1)->size;
    block.free.erase(it + 1);
  }
  // Done last, since it erases the element that it points to.
  if (it != block.free.begin() && (it - 1)->offset + (it - 1)->size == it->offset) {
    (it - 1)->size += it->size;
    block.free.erase(it);
  }
  allocation = {};
}

// On any failure both outputs end up empty, so the caller has nothing to clean up.
VkResult Allocator::create_buffer(const VkBufferCreateInfo& info, MemoryKind kind, VkBuffer* buffer,
                                  Allocation* allocation) {
  *buffer = VK_NULL_HANDLE;
  *allocation = {};
  VkResult r = fn().vkCreateBuffer(m_device, &info, nullptr, buffer);
  if (r != VK_SUCCESS) return r;
  VkMemoryRequirements requirements{};
  fn().vkGetBufferMemoryRequirements(m_device, *buffer, &requirements);
  // Size, alignment and allowed types are known only once the buffer exists, hence create, query,
  // allocate, bind.
  r = allocate(requirements, kind, false, *allocation);
  if (r == VK_SUCCESS) r = fn().vkBindBufferMemory(m_device, *buffer, allocation->memory, allocation->offset);
  if (r != VK_SUCCESS) {
    // Returns the range if only the bind failed; after a failed allocate there is no memory to
    // return.
    free(*allocation);
    fn().vkDestroyBuffer(m_device, *buffer, nullptr);
    *buffer = VK_NULL_HANDLE;
  }
  return r;
}

// Follows the same steps as create_buffer, but passes true so that the memory comes from image
// blocks.
VkResult Allocator::create_image(const VkImageCreateInfo& info, MemoryKind kind, VkImage* image,
                                 Allocation* allocation) {
  *image = VK_NULL_HANDLE;
  *allocation = {};
  VkResult r = fn().vkCreateImage(m_device, &info, nullptr, image);
  if (r != VK_SUCCESS) return r;
  VkMemoryRequirements requirements{};
  fn().vkGetImageMemoryRequirements(m_device, *image, &requirements);
  r = allocate(requirements, kind, true, *allocation);
  if (r == VK_SUCCESS) r = fn().vkBindImageMemory(m_device, *image, allocation->memory, allocation->offset);
  if (r != VK_SUCCESS) {
    free(*allocation);
    fn().vkDestroyImage(m_device, *image, nullptr);
    *image = VK_NULL_HANDLE;
  }
  return r;
}

void Allocator::destroy_buffer(VkBuffer buffer, Allocation& allocation) {
  // The buffer goes before its range, which the next allocate may hand out again. The GPU must
  // have finished with it; a null handle is skipped and the memory still released.
  if (buffer) fn().vkDestroyBuffer(m_device, buffer, nullptr);
  free(allocation);
}

void Allocator::destroy_image(VkImage image, Allocation& allocation) {
  // The same order and conditions as for a buffer.
  if (image) fn().vkDestroyImage(m_device, image, nullptr);
  free(allocation);
}

}  // namespace vrn::render::vk
