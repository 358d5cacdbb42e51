// The allocator against made-up memory tables: which type each kind takes,
// how requests are placed in blocks and dedicated allocations, alignment,
// and reuse of freed space. The device is a fake behind the function table.
#include "render/vk/allocator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "render/vk/functions.h"

namespace vrn::render::vk {
namespace {

// The device side: every allocation is a malloc'd block, mapping returns it.
struct FakeDevice {
  static inline std::map<u64, std::vector<u8>> memory;
  static inline u64 next = 1;
  static inline u32 maps = 0;
  static inline u32 fail_after = ~0u;

  static VkResult VKAPI_CALL allocate(VkDevice, const VkMemoryAllocateInfo* info, const VkAllocationCallbacks*,
                                      VkDeviceMemory* out) {
    if (fail_after == 0) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    --fail_after;
    const u64 handle = next++;
    memory[handle].resize(size_t(std::min<VkDeviceSize>(info->allocationSize, 1 << 16)));
    *out = reinterpret_cast<VkDeviceMemory>(handle);
    return VK_SUCCESS;
  }
  static void VKAPI_CALL release(VkDevice, VkDeviceMemory m, const VkAllocationCallbacks*) {
    memory.erase(reinterpret_cast<u64>(m));
  }
  static VkResult VKAPI_CALL map(VkDevice, VkDeviceMemory m, VkDeviceSize, VkDeviceSize, VkMemoryMapFlags,
                                 void** out) {
    ++maps;
    *out = memory[reinterpret_cast<u64>(m)].data();
    return VK_SUCCESS;
  }
  static void VKAPI_CALL unmap(VkDevice, VkDeviceMemory) {}
};

class VkAllocator : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fn();
    fn().vkAllocateMemory = FakeDevice::allocate;
    fn().vkFreeMemory = FakeDevice::release;
    fn().vkMapMemory = FakeDevice::map;
    fn().vkUnmapMemory = FakeDevice::unmap;
    FakeDevice::memory.clear();
    FakeDevice::maps = 0;
    FakeDevice::fail_after = ~0u;
  }
  void TearDown() override { fn() = saved_; }

  static VkDevice device() { return reinterpret_cast<VkDevice>(u64(0x1000)); }

  Functions saved_;
};

constexpr VkMemoryPropertyFlags kDevice = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags kHost = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags kCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

VkPhysicalDeviceMemoryProperties table(std::initializer_list<VkMemoryPropertyFlags> types) {
  VkPhysicalDeviceMemoryProperties p{};
  for (VkMemoryPropertyFlags f : types) {
    p.memoryTypes[p.memoryTypeCount].propertyFlags = f;
    p.memoryTypes[p.memoryTypeCount].heapIndex = p.memoryTypeCount;
    ++p.memoryTypeCount;
  }
  p.memoryHeapCount = p.memoryTypeCount;
  return p;
}

TEST_F(VkAllocator, memory_types_by_required_preferred_and_avoided_flags) {
  struct Case {
    const char* what;
    VkPhysicalDeviceMemoryProperties props;
    u32 type_bits;
    i32 device, upload, readback;
  };
  const Case cases[] = {
      // A discrete card with a small device-local window the CPU can write
      // (the BAR heap): device-local memory stays off it, uploads keep out.
      {"BAR heap", table({kDevice, kHost, kDevice | kHost, kHost | kCached}), 0xF, 0, 1, 3},
      // lavapipe: one type that is everything at once.
      {"one type", table({kDevice | kHost | kCached}), 0x1, 0, 0, 0},
      // An integrated GPU: device-local and host-visible together.
      {"integrated", table({kDevice, kDevice | kHost, kDevice | kHost | kCached}), 0x7, 0, 1, 2},
      // No cached type: read-back takes the plain host memory.
      {"no cached", table({kDevice, kHost}), 0x3, 0, 1, 1},
      // The resource allows only some types.
      {"type bits", table({kDevice, kHost, kHost | kCached}), 0x2, 1, 1, 1},
      // No host-visible type allowed: the host kinds have none.
      {"no host", table({kDevice, kHost}), 0x1, 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Allocator::find_memory_type(c.props, c.type_bits, MemoryKind::device_local), c.device);
    EXPECT_EQ(Allocator::find_memory_type(c.props, c.type_bits, MemoryKind::upload), c.upload);
    EXPECT_EQ(Allocator::find_memory_type(c.props, c.type_bits, MemoryKind::readback), c.readback);
  }
}

TEST_F(VkAllocator, small_requests_share_a_block_and_large_ones_get_their_own) {
  Allocator a;
  a.init(table({kDevice | kHost | kCached}), device());
  Allocation first, second, big;
  ASSERT_EQ(a.allocate({1000, 256, 1}, MemoryKind::upload, false, first), VK_SUCCESS);
  ASSERT_EQ(a.allocate({1000, 256, 1}, MemoryKind::upload, false, second), VK_SUCCESS);
  EXPECT_EQ(first.memory, second.memory);
  EXPECT_EQ(first.offset, 0u);
  EXPECT_EQ(second.offset, 1024u);  // aligned up from 1000
  EXPECT_EQ(static_cast<u8*>(second.mapped) - static_cast<u8*>(first.mapped), 1024);
  ASSERT_EQ(a.allocate({Allocator::kDedicatedThreshold, 256, 1}, MemoryKind::upload, false, big), VK_SUCCESS);
  EXPECT_NE(big.memory, first.memory);
  EXPECT_EQ(big.block, -1);
  EXPECT_NE(big.mapped, nullptr);
  EXPECT_EQ(a.totals().blocks, 1u);
  EXPECT_EQ(a.totals().dedicated, 1u);
  EXPECT_EQ(a.totals().device_bytes, Allocator::kBlockSize + Allocator::kDedicatedThreshold);
  // A host block is mapped once, when it is made.
  EXPECT_EQ(FakeDevice::maps, 2u);
  a.free(big);
  EXPECT_EQ(a.totals().dedicated, 0u);
  a.free(first);
  a.free(second);
  EXPECT_EQ(a.totals().used_bytes, 0u);
  a.destroy();
  EXPECT_TRUE(FakeDevice::memory.empty());
}

TEST_F(VkAllocator, buffers_and_images_stay_in_separate_blocks) {
  Allocator a;
  a.init(table({kDevice}), device());
  Allocation buffer, image;
  ASSERT_EQ(a.allocate({4096, 16, 1}, MemoryKind::device_local, false, buffer), VK_SUCCESS);
  ASSERT_EQ(a.allocate({4096, 16, 1}, MemoryKind::device_local, true, image), VK_SUCCESS);
  EXPECT_NE(buffer.memory, image.memory);
  EXPECT_EQ(buffer.mapped, nullptr);  // device-local only: never mapped
  EXPECT_EQ(FakeDevice::maps, 0u);
}

TEST_F(VkAllocator, freed_space_is_reused_first_fit_and_merged) {
  Allocator a;
  a.init(table({kDevice}), device());
  Allocation x[4];
  for (Allocation& al : x) ASSERT_EQ(a.allocate({4096, 4096, 1}, MemoryKind::device_local, false, al), VK_SUCCESS);
  const u64 allocations = a.totals().device_allocations;
  a.free(x[1]);
  a.free(x[2]);
  // The two neighbours merged: one 8 KiB request fits where they were.
  Allocation again;
  ASSERT_EQ(a.allocate({8192, 4096, 1}, MemoryKind::device_local, false, again), VK_SUCCESS);
  EXPECT_EQ(again.offset, 4096u);
  EXPECT_EQ(a.totals().device_allocations, allocations);
  // Alignment skips the gap left before an aligned start.
  Allocation odd, aligned;
  ASSERT_EQ(a.allocate({100, 4, 1}, MemoryKind::device_local, false, odd), VK_SUCCESS);
  EXPECT_EQ(odd.offset, 4u * 4096);
  ASSERT_EQ(a.allocate({64, 65536, 1}, MemoryKind::device_local, false, aligned), VK_SUCCESS);
  EXPECT_EQ(aligned.offset % 65536, 0u);
  EXPECT_EQ(aligned.offset, 65536u);
  a.free(odd);
  Allocation refill;
  ASSERT_EQ(a.allocate({100, 4, 1}, MemoryKind::device_local, false, refill), VK_SUCCESS);
  EXPECT_EQ(refill.offset, 4u * 4096);
}

TEST_F(VkAllocator, a_refused_device_allocation_leaves_nothing) {
  Allocator a;
  a.init(table({kDevice}), device());
  FakeDevice::fail_after = 0;
  Allocation al;
  EXPECT_EQ(a.allocate({1024, 16, 1}, MemoryKind::device_local, false, al), VK_ERROR_OUT_OF_DEVICE_MEMORY);
  EXPECT_EQ(al.memory, VK_NULL_HANDLE);
  EXPECT_EQ(a.totals().blocks, 0u);
  EXPECT_EQ(a.totals().used_bytes, 0u);
  // No type with the required flags at all.
  EXPECT_EQ(a.allocate({1024, 16, 1}, MemoryKind::upload, false, al), VK_ERROR_FEATURE_NOT_PRESENT);
}

}  // namespace
}  // namespace vrn::render::vk
