#pragma once
// Turns each Model 3 frame into what the drawing paths (the Vulkan and
// OpenGL passes, the software rasteriser) draw: the frame plan (viewport
// groups, draws, uniform and model records), the two vertex pools of the
// Real3D models, the texture mirror and the two 2D layer surfaces. Every
// backend owns one. It builds on the caller's thread, or on a job thread of
// its own one frame behind the emulation; the job thread also runs the
// backends' own recording and rendering jobs, in the order they were queued.
//
// Nothing here has a lock of its own: the emulation thread touches the
// builder, and reads its frame view, only after waiting for every queued
// job (`wait_all`); the job thread touches it only inside a job.
#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/types.h"
#include "render/model3/frame_plan.h"
#include "render/model3/r3d_model.h"
#include "render/model3/texture_mirror.h"
#include "render/model3/tilegen_renderer.h"
#include "rom/game_spec.h"

namespace vrn::hw::model3 {
struct VideoFrame;
}

namespace vrn::render {
class CustomTextures;
class Model3TextureDump;
}  // namespace vrn::render

namespace vrn::render::model3 {

struct FrameOptions {
  u32 render_scale = 1;
  u32 wide_columns = 0;  // widescreen columns a side
  bool widescreen = false;
  bool side_fill_1 = false;  // side-fill mode 1
  bool side_fill_3 = false;  // side-fill mode 3
  bool operator==(const FrameOptions&) const = default;
};

// The options of a backend drawing at `render_scale` with `wide_columns`
// a side and side-fill mode `side_fill` (0: no widescreen).
inline FrameOptions frame_options(u32 render_scale, u32 wide_columns, u32 side_fill) {
  FrameOptions o;
  o.render_scale = render_scale;
  o.wide_columns = wide_columns;
  o.widescreen = side_fill != 0;
  o.side_fill_1 = side_fill == 1;
  o.side_fill_3 = side_fill == 3;
  return o;
}

// The side-fill mode a set's `fill` asks of the backend at 16:9: the edges
// mirrored 1, stretched 3, black (or the menu's columns) 2; a pillarbox
// keeps the columns empty, 0.
inline u32 side_fill_mode(rom::SideFill fill) {
  switch (fill) {
    case rom::SideFill::mirror: return 1;
    case rom::SideFill::stretch: return 3;
    case rom::SideFill::black:
    case rom::SideFill::menu: return 2;
    case rom::SideFill::pillarbox: break;
  }
  return 0;
}

// Build step 2: the tile layers of `frame` under `options` (widescreen
// columns, side fill), composed and widened. Tools that look at the layers
// alone use it with a composer of their own.
void compose_frame_layers(TilegenRenderer& tilegen, const hw::model3::VideoFrame& frame, const FrameOptions& options);

// Indices of FrameBuilder::stage_ms: the last build's stage times in
// milliseconds; the backend fills the record time with its own.
enum Stage : u32 { kStageTotal, kStageTextures, kStageLayers, kStageScene, kStagePlan, kStageRecord };

// What a drawing path reads of the builder's last build. Take it after
// waiting for the builder's jobs and use it before the next submit, refresh
// or reset; draw nothing while `built` is false.
struct FrameView {
  // The plan: sizes, rectangles, the placement of both layer surfaces, the
  // scroll fog, the viewport groups with their draws, and the uniform,
  // model and viewport records the draws index.
  const FramePlan& plan;
  // The Real3D vertices the draws name: a draw with `per_frame` clear
  // counts from the start of `cached_vertices`, one with it set from the
  // start of `frame_vertices` (global vertex number kFramePoolBase on).
  // The cached pool only grows while `mesh_generation` stays the same, so a
  // path keeping a copy uploads what was added since its last upload, and
  // everything again when the generation changes. The pools never hold
  // more than kMaxCachedVertices and kMaxFrameVertices.
  std::span<const FVertexLayout> cached_vertices;
  std::span<const FVertexLayout> frame_vertices;
  u64 mesh_generation;
  // The Real3D texture memory as of the build, with the regions still to
  // upload (`pending`, all of it while `full_upload` is set). A path that
  // has uploaded them says so with FrameBuilder::textures_uploaded.
  const TextureMirror& mirror;
  // The 2D layer surfaces, [0] under the 3D and [1] over it: `layer_width`
  // x 384 pixels each, RGBA8 with red in the low byte, row 0 at the top.
  // 512 wide (496 columns shown) without widescreen columns, 496 + 2 x
  // columns wide with them. The plan's `layers` place them in the output.
  std::array<std::span<const u32>, 2> layers;
  u32 layer_width;
  // Both layer surfaces were blank while the game asks for letterbox
  // centring.
  bool letterbox;
  bool built;         // a plan was built since the last reset
  u64 built_serial;   // serial of the frame the plan shows: the line-of-sight stamp
  u64 build_count;    // builds since construction
};

// The node state a culling node passes on to what lies below it.
struct NodeState {
  u32 tex_x = 0;  // texture offsets and page of the models below
  u32 tex_y = 0;
  u32 page = 0;
  float scale = 1.0f;
  float alpha = 1.0f;  // product of the level-of-detail blends on the path
  bool no_cull = false;
};

// One viewport node of the frame, as the scene walk read it. Rectangles are
// native pixels but for `pixel_*`, which are target pixels with y counted
// from the bottom.
struct ViewportState {
  float x = 0, y = 0, width = 0, height = 0;
  float left = 0, right = 0, bottom = 0, top = 0;  // frustum at distance 1
  float cota = 0;
  Mat4 projection{};
  std::array<Vec4, 2> lighting{};  // sun x, y, z, 0; sun intensity, ambient, 0, 0
  u8 sun_clamp = 0;
  u8 intensity_clamp = 0;
  Vec4 spot_ellipse;  // target pixels: centre x, centre y from the bottom, half sizes
  Vec2 spot_range;    // start, extent
  Vec4 spot_colour;   // w = 0
  Vec4 spot_fog_colour;
  Vec4 fog_colour;
  float fog_start = 0;
  float fog_density = 0;
  float fog_attenuation = 0;
  float fog_ambient = 0;
  float scroll_fog_density = 0;
  float scroll_fog_attenuation = 0;
  i32 los_x = 0;  // line-of-sight request; (0, 0) asks for none
  i32 los_y = 0;
  i32 pixel_x = 0, pixel_y = 0, pixel_width = 0, pixel_height = 0;
  u32 priority = 0;  // 0..3
  u32 step = 0x10;   // hardware step code
  std::vector<ModelInstance> instances;
};

class FrameBuilder {
 public:
  // frame_builder.cpp: the job thread, the options and the build
  FrameBuilder();
  FrameBuilder(const FrameBuilder&) = delete;
  FrameBuilder& operator=(const FrameBuilder&) = delete;
  // Waits for the queued jobs and joins the job thread.
  ~FrameBuilder();

  // Appends a job to the FIFO of the job thread (started on first use) and
  // returns its ticket: 1 for the first job, then 2, ...
  u64 enqueue(std::function<void()> job);
  // Blocks until at least `ticket` jobs have completed.
  void wait(u64 ticket);
  void wait_all() { wait(m_last_ticket); }

  u64 submit_async(const hw::model3::VideoFrame& frame, bool encode_depth);
  void submit(const hw::model3::VideoFrame& frame, bool encode_depth);
  void set_options(const FrameOptions& options);
  void refresh(const FrameOptions& options, bool encode_depth);
  // Waits, then forgets the remembered frame and the mesh cache; the
  // texture mirror keeps its texels but uploads everything again under a
  // new generation, and the tile layers forget which lines were scrolling.
  void reset();
  // Builds `frame` on the calling thread (`encode_depth`: the drawing path
  // stores depth in its colour target). An attached texture dump then sees
  // the plan.
  void build(const hw::model3::VideoFrame& frame, bool encode_depth);

  // The finished build, for the drawing paths.
  FrameView view() const;
  // A drawing path has uploaded every pending texture region.
  void textures_uploaded() { m_mirror.uploaded(); }
  // A finished plan drawn as it stands (one read back from a file) in place
  // of the builds: view(), plan() and built() answer from it until it is
  // set to null. `shown` must outlive its use; set only between builds.
  void show_plan(const FrameView* shown) { m_shown = shown; }
  // Set only between builds (after waiting for the jobs).
  void set_custom_textures(CustomTextures* pack) { m_custom_textures = pack; }
  void set_texture_dump(Model3TextureDump* dump) { m_texture_dump = dump; }

  const FrameOptions& options() const { return m_options; }
  u32 render_scale() const { return m_scale; }
  u32 output_width() const { return m_output_width; }
  u32 output_height() const { return m_output_height; }
  u64 last_ticket() const { return m_last_ticket; }
  const hw::model3::VideoFrame* remembered_frame() const { return m_frame; }
  void forget_frame() { m_frame = nullptr; }
  bool built() const { return m_shown ? m_shown->built : m_built; }
  u64 built_serial() const { return m_built_serial; }
  u64 build_count() const { return m_shown ? m_shown->build_count : m_build_count; }
  bool letterbox() const { return m_letterbox; }
  u32 sides_counter() const { return m_sides_counter; }
  const FramePlan& plan() const { return m_shown ? m_shown->plan : m_plan; }
  const TextureMirror& mirror() const { return m_mirror; }
  const TilegenRenderer& tilegen() const { return m_tilegen; }
  // The scene walk's viewport records of the last build, in walk order.
  const std::vector<ViewportState>& viewports() const { return m_viewports; }
  u64 mesh_generation() const { return m_mesh_generation; }
  size_t cached_meshes() const { return m_mesh_cache.size(); }
  const std::array<double, 6>& stage_ms() const { return m_stage_ms; }

  // Bounds of one walk over what a game left in scene memory: a node deeper
  // than this is not walked; past the visits or the instances the walk
  // stops (and says so once).
  static constexpr u32 kMaxDepth = 128;
  static constexpr u32 kMaxVisits = 1000000;
  static constexpr u32 kMaxInstances = 262144;
  static constexpr u32 kMaxViewports = 4097;

 private:
  friend class PlanEmitter;

  void run_jobs();
  // Build step 7: where the layer surfaces land in the output.
  void place_layers();
  // Build steps 5 and 6: a 3D picture hidden by the top layer, and the
  // widescreen side columns.
  void drop_hidden_3d();
  void handle_sides();
  // Build step 8: replacement textures for the textured uniform records.
  void replace_textures();
  bool wide_3d() const { return m_options.wide_columns != 0 && m_options.widescreen; }

  // scene_walk.cpp: the viewport chain and the culling-node trees
  void walk_scene(const hw::model3::VideoFrame& frame);
  void set_hardware_step(u32 step);
  void walk_viewports(u32 address, i32 count);
  void set_projection(ViewportState& vp);
  void walk_pointer(u32 pointer, u32 depth);
  void walk_list(u32 address, u32 depth);
  void walk_node(u32 address, u32 depth);
  void node_body(u32 address, u32 depth);
  void apply_matrix(u32 index, Mat4& m) const;
  // The words at a culling-RAM address when `words` of them are there.
  const u32* culling_words(u32 address, u32 words) const;
  // Whether the walk may go on; false once a bound was reached.
  bool walk_budget();
  ViewportState& take_viewport();
  void flush_mesh_cache();

  // mesh_cache.cpp: models, their meshes and the two vertex pools
  void add_model(u32 address);
  void build_meshes(ModelInstance& instance, std::span<const u32> words);

  // What the walk does next, kept on an explicit stack so that no nesting
  // a game writes can exhaust the host's stack.
  struct WalkTask {
    enum Kind : u8 { kNode, kBody, kList, kModel, kAlpha, kPop } kind = kNode;
    u8 pushed = 0;    // kPop: bit 0 the node state, bit 1 the matrix
    u8 low = 0;       // kList: the list is in culling RAM low
    u32 address = 0;  // kList: the index of its next word
    u32 depth = 0;
    float alpha = 0;  // kAlpha
  };
  void push_task(const WalkTask& task) { m_tasks.push_back(task); }
  void run_walk();

  // A previous polygon's vertex, kept for the next polygon to reuse.
  struct VertexSlot {
    FVertexLayout v;
    u32 raw_u = 0;
    u32 raw_v = 0;
  };

  FrameOptions m_options;
  u32 m_scale = 1;  // render scale brought into 1..8
  u32 m_output_width = 496;
  u32 m_output_height = 384;
  const hw::model3::VideoFrame* m_frame = nullptr;
  CustomTextures* m_custom_textures = nullptr;
  Model3TextureDump* m_texture_dump = nullptr;

  TextureMirror m_mirror;
  TilegenRenderer m_tilegen;
  FramePlan m_plan;

  // Scene walk state.
  u32 m_step = 0x10;
  u32 m_node_offset = 2;  // step 0x10 reads node words 3-9 two words early
  float m_vertex_scale = 1.0f / 128.0f;
  float m_np_scale = 1.0f / 4096.0f;
  u8 m_sun_clamp = 0;
  u8 m_no_3d = 0;
  u8 m_centre_letterbox = 0;
  std::span<const u32> m_culling_high, m_culling_low, m_polygon_ram, m_vrom;
  const u32* m_remembered_vrom = nullptr;
  size_t m_remembered_vrom_size = 0;
  std::span<const u32> m_matrices;  // the current viewport's matrix table
  u32 m_colour_base = 1024;
  const u32* m_lod_table = nullptr;  // 128 entries of 8 floats
  NodeState m_node;
  std::vector<NodeState> m_node_stack;
  Mat4 m_matrix{};
  std::vector<Mat4> m_matrix_stack;
  std::array<float, 8> m_planes{};
  float m_wide_scale = 1.0f;
  float m_wide_offset = 0.0f;
  std::vector<ViewportState> m_viewports;
  std::vector<ViewportState> m_spare_viewports;
  std::vector<WalkTask> m_tasks;
  u32 m_visits = 0;
  u32 m_instance_count = 0;
  bool m_walk_stopped = false;
  bool m_warned_bounds = false;

  // Models and pools.
  std::vector<FVertexLayout> m_frame_vertices;
  std::vector<FVertexLayout> m_cached_vertices;
  struct AddressHash {
    size_t operator()(u32 address) const;  // FNV-1a over the four bytes
  };
  std::unordered_map<u32, std::shared_ptr<MeshList>, AddressHash> m_mesh_cache;
  u64 m_mesh_generation = 1;
  bool m_cached_full = false;  // a cached model stopped for want of pool room
  std::array<VertexSlot, 4> m_slots{};
  // Scratch of build_meshes, kept for its storage.
  struct KeyInfo {
    u32 triangles = 0;
    u32 mesh = ~0u;  // index among the model's new meshes
  };
  std::vector<std::vector<FVertexLayout>> m_mesh_vertices;
  std::unordered_map<u64, KeyInfo> m_key_index;

  // The plan emitter's indices for one build, kept for their storage: the
  // first instance number of each viewport, each instance's model record
  // without and with the translator map, each viewport's rectangle.
  std::vector<u32> m_instance_base;
  std::array<std::vector<u32>, 2> m_instance_models;
  std::vector<u32> m_viewport_rects;

  const FrameView* m_shown = nullptr;
  bool m_built = false;
  bool m_letterbox = false;
  u64 m_built_serial = 0;
  u64 m_build_count = 0;
  u32 m_sides_counter = 0;
  std::array<double, 6> m_stage_ms{};

  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_work_cv;
  std::condition_variable m_done_cv;
  std::deque<std::function<void()>> m_jobs;
  u64 m_last_ticket = 0;
  u64 m_completed = 0;
  bool m_stop = false;
};

// A mesh's state from the header words of the first polygon that has it.
void decode_polygon_state(Mesh& mesh, const u32* header);

// Column-major 4 x 4 products of the scene walk: out = a x b (out may be a),
// and m = m x P for the infinite reversed-depth frustum P.
void mat4_multiply(const Mat4& a, const Mat4& b, Mat4& out);
void mat4_apply_frustum(Mat4& m, float left, float right, float bottom, float top, float near);

}  // namespace vrn::render::model3
