#pragma once
// The Vulkan Model 3 pass: draws the frame builder's plans with the Real3D
// programs. It owns the texture bank (the board's texture memory as an
// R16_UINT array image with every mip level), the two 2D layer images, the
// three colour targets (opaque, translucency 1 and 2), the line-of-sight
// target, the depth targets, the cached vertex pool and four recording
// slots: each slot's secondary command buffer holds the whole 3D part of
// one frame, recorded on the main thread or, ahead of time, on the frame
// builder's job thread. Line-of-sight results travel back through the
// slots: the frame recorded in slot n mod 4 is read out at frame n + 3.
#include <array>
#include <vector>
#include <vulkan/vulkan.h>

#include "render/backend.h"
#include "render/vk/allocator.h"
#include "render/vk/context.h"
#include "render/vk/pipeline_util.h"

namespace vrn::render {
class CustomTextures;
}
namespace vrn::render::model3 {
class FrameBuilder;
struct FramePlan;
struct FrameView;
}  // namespace vrn::render::model3

namespace vrn::render::vk {

// A slot is used again four frames after it was executed, so no more than
// three frames may be in flight.
static_assert(kFramesInFlight <= 3, "a recording slot is reused four frames on");

// The aspects of a Model 3 depth format: depth, and stencil unless it has
// none (D32_SFLOAT).
inline VkImageAspectFlags depth_aspects(VkFormat format) {
  return format == VK_FORMAT_D32_SFLOAT ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                        : VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
}

class Model3Pass {
 public:
  struct Image {
    VkImage image = VK_NULL_HANDLE;
    Allocation allocation;
    VkImageView view = VK_NULL_HANDLE;
  };
  struct Buffer {
    HostBuffer host;
    u64 id = 0;  // pass-wide counter: a new id means a new buffer
  };
  struct Slot {
    Buffer frame_vertices;
    Buffer uniforms;
    Buffer readback;  // four 16-byte line-of-sight entries
    VkDescriptorSet real3d_set = VK_NULL_HANDLE;
    VkDescriptorSet fog_set = VK_NULL_HANDLE;
    u64 uniform_id = 0;  // the uniform buffer both sets point at
    VkCommandBuffer commands = VK_NULL_HANDLE;
    u64 build = 0;  // builder build number recorded; 0 = record again
    u64 texture_generation = 0;
    bool has_3d = false;
    std::array<bool, 4> rays{};  // a line-of-sight read-back is pending
    u64 stamp = 0;
    // What the recording uploaded, for cutting draws.
    u32 frame_vertex_count = 0;
  };

  Model3Pass() = default;
  Model3Pass(const Model3Pass&) = delete;
  Model3Pass& operator=(const Model3Pass&) = delete;
  ~Model3Pass() { destroy(false); }

  bool init(Context& context, u32 scale, u32 native_width);
  void destroy(bool keep_atlas);
  // Job thread or main thread; false when the slot could not be recorded.
  bool record_slot(model3::FrameBuilder& builder, u32 slot, bool asynchronous);
  // The frame's 3D part and the composite into the native frame.
  void record(model3::FrameBuilder& builder, VkCommandBuffer cmd, VkImageView native_view);
  // A device that lacks the float depth format, for the tests: the main
  // depth format becomes D24S8 (with D32 for passes without stencil draws).
  void force_d24(bool on) { m_force_d24 = on; }

  // Record strides of a slot's uniform buffer for the device's offset
  // alignment (at least 16): R3DUniforms (400 bytes) and fog blocks (64).
  static std::array<VkDeviceSize, 2> strides(VkDeviceSize alignment);

  // The Real3D pipeline of a layer, stencil counting or not, a draw variant
  // (bits 0-6) and a depth variant (0 main, 1 flat); null when it cannot be
  // made.
  VkPipeline real3d_pipeline(u32 layer, bool stencil_count, u32 variant, u32 depth_variant);

  u32 target_width() const { return m_target_width; }
  u32 target_height() const { return m_target_height; }
  u32 layer_width() const { return m_layer_width; }
  VkFormat flat_depth_format() const { return m_flat_depth_format; }
  VkDeviceSize uniform_stride() const { return m_uniform_stride; }
  VkDeviceSize fog_stride() const { return m_fog_stride; }
  bool atlas_present() const { return m_atlas_present; }
  u32 atlas_layers() const { return m_atlas_layers; }
  VkDeviceSize atlas_staging_bytes() const { return m_atlas_staging.size; }
  // Bytes copied into the persistent GPU copies since init: texture-bank
  // regions and cached vertices (the per-frame streams and the 2D layers are
  // not counted).
  u64 uploaded_bytes() const { return m_uploaded_bytes; }
  u64 uploaded_vertices() const { return m_uploaded_vertices; }

  bool built = false;
  bool upscale_2d = false;
  u32 anisotropic_taps = 1;
  VkFormat depth_format = VK_FORMAT_D32_SFLOAT_S8_UINT;
  CustomTextures* custom_textures = nullptr;
  u64 frame_counter = 0;
  std::array<Slot, 4> slots{};
  LineOfSightMailbox mailbox;
  double record_ms = 0.0;
  u64 pending_upload = 0;  // ticket of the deferred staging copies
  u64 texture_generation = 1;

 private:
  struct Copy {
    u8* destination;
    const u8* source;
    size_t bytes;
  };

  bool create_targets();
  bool create_descriptors();
  bool create_pipelines();
  VkPipeline create_pipeline(VkShaderModule vertex, VkShaderModule fragment, VkPipelineLayout layout,
                             std::initializer_list<VkFormat> colours, VkFormat depth, bool vertex_input, bool blend,
                             u32 depth_mode, bool stencil_count, const VkSpecializationInfo* specialisation,
                             u32 written = 0xF);
  bool create_image(Image& img, VkFormat format, u32 width, u32 height, u32 levels, u32 layers,
                    VkImageUsageFlags usage, VkImageAspectFlags aspect);
  void free_image(Image& img);
  bool create_buffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage, MemoryKind kind = MemoryKind::upload);
  void free_buffer(Buffer& b);
  // Grows `b` to hold `needed` bytes (by half again); false on failure.
  bool reserve(Buffer& b, VkDeviceSize needed, VkBufferUsageFlags usage);

  void update_atlas(VkCommandBuffer cmd);
  void free_atlas();
  bool upload(model3::FrameBuilder& builder, HostBuffer& staging, VkCommandBuffer cmd);
  void record_frame(const model3::FramePlan& plan, Slot& slot, VkCommandBuffer cmd);
  void draw_range(const model3::FramePlan& plan, const std::array<u32, 2>& range, u32 layer, const Slot& slot,
                  VkCommandBuffer cmd, u32 depth_variant);
  void draw_fog(const model3::FramePlan& plan, VkPipeline pipeline, const Slot& slot, VkCommandBuffer cmd);
  void copy_depth(VkCommandBuffer cmd, const Image& from, const Image& to, VkImageAspectFlags aspect, bool saving);
  void translucent_pass(const model3::FramePlan& plan, u32 layer, const std::array<u32, 2>& range, const Slot& slot,
                        VkCommandBuffer cmd, u32 depth_variant);
  void composite(const model3::FramePlan& plan, VkImageView target, VkCommandBuffer cmd);
  void memory_barrier(VkCommandBuffer cmd);

  Context* m_context = nullptr;
  bool m_force_d24 = false;
  u32 m_scale = 1;
  u32 m_width = 0;
  u32 m_height = 0;
  u32 m_target_width = 0;
  u32 m_target_height = 0;
  u32 m_layer_width = 512;
  VkFormat m_flat_depth_format = VK_FORMAT_UNDEFINED;
  VkDeviceSize m_uniform_align = 16;
  VkDeviceSize m_uniform_stride = 400;
  VkDeviceSize m_fog_stride = 64;
  u64 m_buffer_ids = 0;

  Image m_bank;
  bool m_bank_filled = false;
  std::array<Image, 2> m_layers{};
  Buffer m_vertices;
  u64 m_mesh_generation = 0;
  u64 m_uploaded_vertices = 0;
  std::array<Image, 3> m_colour{};
  Image m_los;
  std::array<Image, 2> m_depth{};       // working, saved
  std::array<Image, 2> m_flat_depth{};  // working, saved
  VkCommandPool m_slot_pool = VK_NULL_HANDLE;
  VkSampler m_nearest = VK_NULL_HANDLE;
  VkSampler m_linear = VK_NULL_HANDLE;
  VkSampler m_atlas_sampler = VK_NULL_HANDLE;
  VkDescriptorPool m_pool = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_real3d_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_fog_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_texture_layout = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_translucency_layout = VK_NULL_HANDLE;
  VkPipelineLayout m_real3d_pipeline_layout = VK_NULL_HANDLE;
  VkPipelineLayout m_fog_pipeline_layout = VK_NULL_HANDLE;
  VkPipelineLayout m_base_pipeline_layout = VK_NULL_HANDLE;
  VkPipelineLayout m_translucency_pipeline_layout = VK_NULL_HANDLE;
  VkPipelineLayout m_tile_pipeline_layout = VK_NULL_HANDLE;
  VkDescriptorSet m_base_set = VK_NULL_HANDLE;
  VkDescriptorSet m_translucency_set = VK_NULL_HANDLE;
  std::array<VkDescriptorSet, 4> m_tile_sets{};  // bottom nearest, linear; top nearest, linear
  std::vector<VkPipeline> m_pipelines;
  VkShaderModule m_real3d_vert = VK_NULL_HANDLE;
  VkShaderModule m_real3d_frag = VK_NULL_HANDLE;
  VkShaderModule m_real3d_frag_flat = VK_NULL_HANDLE;
  VkPipeline m_fog = VK_NULL_HANDLE;
  VkPipeline m_fog_layer = VK_NULL_HANDLE;
  VkPipeline m_fog_layer_flat = VK_NULL_HANDLE;
  VkPipeline m_base = VK_NULL_HANDLE;
  VkPipeline m_translucency = VK_NULL_HANDLE;
  VkPipeline m_tile = VK_NULL_HANDLE;

  Image m_atlas;
  HostBuffer m_atlas_staging;
  u32 m_atlas_staging_frames = 0;
  u32 m_atlas_levels = 0;
  u32 m_atlas_layers = 0;
  const void* m_atlas_identity = nullptr;
  u64 m_atlas_pack_generation = 0;
  bool m_atlas_made = false;
  bool m_atlas_present = false;
  bool m_atlas_written = false;

  std::array<HostBuffer, kFramesInFlight> m_staging{};
  std::vector<Copy> m_deferred_copies;
  u64 m_uploaded_bytes = 0;
};

}  // namespace vrn::render::vk
