#pragma once
// The software Model 3 rasteriser: draws one frame plan of the frame builder
// into a CPU picture with the Real3D's own arithmetic, as the GPU passes do:
// the scroll fog, every viewport group's opaque range and two translucent
// ranges into three colour layers with depth and stencil, the composite of
// those layers between the two 2D layer surfaces, and the line-of-sight
// measurements of the frame.
//
// The work is split twice over a pool of threads: the triangles of every
// draw into chunks of 256 that are transformed and clipped in parallel
// (soft_setup.cpp), then the picture into bands of 8 rows that are
// rasterised and composed in parallel (soft_renderer.cpp). A chunk writes
// only its own triangles and a band only its own rows, so no byte of the
// picture depends on how many threads drew it.
//
// One render at a time: the software backend calls it on the main thread or
// on the frame builder's job thread, never on both.
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <type_traits>
#include <vector>
#include <atomic>

#include <emmintrin.h>

#include "base/types.h"
#include "render/backend.h"
#include "render/model3/frame_builder.h"
#include "render/model3/frame_plan.h"
#include "render/model3/r3d_model.h"

namespace vrn::render::model3 {

// A colour as four 0..1 channels.
struct Rgba {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};

// Four channels as RGBA8, red in the low byte: each clamped to 0..1 and
// rounded (a NaN gives 0).
inline u8 pack_channel(float c) {
  c = c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f;
  return u8(c * 255.0f + 0.5f);
}
inline u32 pack_rgba8(float r, float g, float b, float a) {
  return u32(pack_channel(r)) | u32(pack_channel(g)) << 8 | u32(pack_channel(b)) << 16 | u32(pack_channel(a)) << 24;
}
inline u32 pack_rgba8(const Rgba& c) { return pack_rgba8(c.r, c.g, c.b, c.a); }
// The same for the four channels of one SSE vector (r, g, b, a), every
// lane clamped and rounded as above.
inline u32 pack_rgba8(__m128 c) {
  c = _mm_and_ps(c, _mm_cmpgt_ps(c, _mm_setzero_ps()));
  c = _mm_min_ps(c, _mm_set1_ps(1.0f));
  const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  const __m128i words = _mm_packs_epi32(bytes, bytes);
  return u32(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}
// The inverse of pack_rgba8 on every byte: unpacking and packing again
// gives the same pixel.
inline Rgba unpack_rgba8(u32 p) {
  return {float(p & 0xFF) / 255.0f, float((p >> 8) & 0xFF) / 255.0f, float((p >> 16) & 0xFF) / 255.0f,
          float(p >> 24) / 255.0f};
}
// `src` over `dst`: `dst` unchanged where src.a is not above 0, else
// rgb = src.rgb x src.a + dst.rgb x (1 - src.a) and
// a = src.a x src.a + dst.a x (1 - src.a), packed again.
u32 blend_over(const Rgba& src, u32 dst);

class SoftRenderer {
 public:
  // The largest pool: the caller and 15 workers.
  static constexpr u32 kMaxThreads = 16;
  static constexpr u32 kChunkTriangles = 256;
  static constexpr u32 kBandRows = 8;
  // The widest and tallest plan drawn (pixel boxes are 16-bit).
  static constexpr u32 kMaxSide = 16384;
  // The vertex pools a draw may reach, as on every drawing path.
  static constexpr u32 kCachedLimit = kMaxCachedVertices;
  static constexpr u32 kFrameLimit = kMaxFrameVertices;
  // Varyings: view-space position (x, y, z), view-space normal (x, y, z),
  // texture coordinate (u, v), colour (r, g, b, a), fixed shade, back-face
  // value, level-of-detail base.
  static constexpr u32 kVaryings = 15;
  enum Varying : u32 {
    kViewX, kViewY, kViewZ, kNormalX, kNormalY, kNormalZ, kU, kV,
    kRed, kGreen, kBlue, kAlpha, kShade, kBack, kLodBase
  };

  // A corner on its way through clipping: clip x, y, z, w, then the
  // varyings.
  using ClipVertex = std::array<float, 4 + kVaryings>;
  // A clipped polygon with more corners than this (only rounding on
  // degenerate input can make one) is dropped.
  static constexpr u32 kMaxCorners = 32;

  // soft_pool.cpp: the workers
  //
  // `threads`: how many threads draw, the caller's included, brought into
  // 1..16; 0 takes the host's hardware threads. One thread starts no worker.
  explicit SoftRenderer(u32 threads = 0);
  SoftRenderer(const SoftRenderer&) = delete;
  SoftRenderer& operator=(const SoftRenderer&) = delete;
  ~SoftRenderer();
  // The host's hardware threads brought into 1..16.
  static u32 default_threads();
  u32 threads() const { return u32(m_threads.size()) + 1; }

  // Runs job(i) for every i below `count` on the workers and the caller and
  // returns once all have run. Jobs must not throw. A call from inside a job
  // of the same pool is a fault (asserted); it then runs on its own thread.
  template <typename Job>
  void parallel_for(u32 count, Job&& job) {
    using Fn = std::remove_reference_t<Job>;
    run_jobs(count, &call_job<Fn>, const_cast<std::remove_const_t<Fn>*>(std::addressof(job)));
  }

  // soft_renderer.cpp: one frame
  //
  // Draws the view's plan into `target` (plan width x height pixels, RGBA8
  // with red in the low byte, row 0 at the top) and returns the frame's
  // line-of-sight record. A target smaller than the plan is left alone and
  // the record's stamp is 0.
  LineOfSight render(const FrameView& view, std::span<u32> target);
  const LineOfSight& line_of_sight() const { return m_result; }
  // 2D layers sampled bilinearly rather than nearest.
  void set_linear_2d(bool linear) { m_linear_2d = linear; }
  // Triangles' pixels are drawn by code built for processors with AVX2
  // where the host has it (the default), else by code for every x86-64
  // processor; both draw the same bytes. Off: always the latter.
  static bool host_has_avx2();
  void set_avx2(bool on) { m_avx2 = on && host_has_avx2(); }
  bool avx2() const { return m_avx2; }
  // Where the last render's time went, in milliseconds.
  struct Timings {
    double setup_ms = 0.0;
    double bands_ms = 0.0;
    double total_ms = 0.0;
  };
  const Timings& timings() const { return m_timings; }

 private:
  using JobFn = void (*)(void*, u32) noexcept;
  template <typename Fn>
  static void call_job(void* context, u32 index) noexcept {
    (*static_cast<Fn*>(context))(index);
  }
  void run_jobs(u32 count, JobFn fn, void* context);
  // Takes the next item of the job of `generation`; false when there is
  // none left or that job is over.
  bool claim_item(u32 generation, u32 count, u32& index);
  void finish_item(u32 count);
  void worker_main();

  // One draw of the plan, ready for set-up and drawing.
  struct PreparedDraw {
    const R3DUniforms* uniforms = nullptr;
    const R3DModel* model = nullptr;
    const FVertexLayout* vertices = nullptr;
    u32 triangles = 0;  // whole triangles within the pool's reach
    Mat4 mvp{};         // projMat x modelMat
    // Viewport x, y, width, height, then scissor x, y, width, height, in
    // target pixels with y from the top; negative sizes taken as 0.
    std::array<i32, 8> rect{};
    bool stencil_count = false;  // drawn where the stencil count is 0, counting it up
    bool stencil_bit7 = false;   // the stencil bit 7 other draws write
    // What the fragments of the draw read, worked out once.
    u32 needs = 0;      // kNeed* bits: the varyings to interpolate
    i32 levels = 0;     // the texture's last mip level
    std::array<i32, 2> wrap{};
    i32 micro_index = 0;  // S and 2^-n of the micro texture's scale
    float micro_scale_u = 0.0f, micro_scale_v = 0.0f;
    float micro_fade = 0.0f;  // 2^-microTextureMinLOD
    i32 micro_x = 0, micro_y = 0;
    u32 shine = 0;  // the shininess index 0..3
    // Each channel's field masked in place in a 16-bit texel, the
    // 2^-shift that brings it down, the format's scale and how it applies.
    std::array<u32, 4> texel_fields{};
    std::array<float, 4> texel_unshift{}, texel_scale{};
    // The alpha field as it reads when all its bits equal the mask's
    // (~0: it never does).
    u32 texel_alpha_full = 0;
    bool texel_divide = false;
    bool texel_grey = false;  // all four channels the same field and scale
    bool texel_alpha_invert = false;
    // The texture's levels copied out for this frame (kNoTable: read from
    // texture memory).
    u32 linear = kNoTable;
    // Where the draw's levels 0..levels + 1 begin in m_tap_levels, the
    // micro texture after them (textured draws only).
    u32 tap_levels = 0;
    // The wrap lanes of a pair of taps (u and v of the first, then of the
    // second): two levels of the texture, or a level and the micro
    // texture, whose wraps are repeat.
    alignas(16) std::array<u32, 4> repeat_lanes{}, mirror_lanes{};
    alignas(16) std::array<u32, 4> repeat_lanes_micro{}, mirror_lanes_micro{};
  };
  static constexpr u32 kNoTable = ~0u;
  static constexpr u32 kMaxTableMask = 1023;
  static constexpr u32 kNeedNormal = 1u << 0;
  static constexpr u32 kNeedTexture = 1u << 1;  // u, v and the level-of-detail base
  static constexpr u32 kNeedShade = 1u << 2;

  // One visible triangle after clipping: vertices in 24.8 fixed point with
  // a positive area; depth (z over w), inverse w and the varyings of vertex
  // 0 with the differences of vertices 1 and 2 from it.
  // The varyings are kept four to an SSE vector, the last lane unused.
  static constexpr u32 kVaryingLanes = 16;
  struct TriangleSetup {
    alignas(16) std::array<float, kVaryingLanes> v0{};
    alignas(16) std::array<float, kVaryingLanes> d1{};
    alignas(16) std::array<float, kVaryingLanes> d2{};
    std::array<i32, 3> x{}, y{};
    float z0 = 0.0f, dz1 = 0.0f, dz2 = 0.0f;
    std::array<float, 3> iw{};
    i16 col0 = 0, col1 = 0, row0 = 0, row1 = 0;  // the pixel box
    bool test_back = false;  // some vertices face away: test each pixel
  };

  // Up to 256 triangles of one draw, set up by one job.
  struct alignas(64) SetupChunk {
    u32 draw = 0;
    u32 first = 0;
    u32 count = 0;
    i32 row_lo = 0x7FFF;
    i32 row_hi = -1;
    std::vector<TriangleSetup> triangles;
    std::vector<u32> rows;  // each triangle's first row | last row << 16
    // The triangles reaching each band from band_lo on, in the chunk's
    // order: band b's are band_triangles[band_start[b - band_lo] ..
    // band_start[b - band_lo + 1]).
    i32 band_lo = 0;
    std::vector<u32> band_start;
    std::vector<u32> band_triangles;
    // A guess at the work each band of rows has in this chunk (pixels of
    // the triangles' boxes, textured ones weighing more), for handing out
    // the costly bands first.
    std::vector<u32> band_cost;
  };

  // soft_setup.cpp: draws into screen-space triangles
  void setup();
  void prepare_draw(u32 index, PreparedDraw& d);
  void setup_chunk(SetupChunk& chunk) const;
  void add_polygon(const PreparedDraw& d, const ClipVertex* corners, bool test_back, SetupChunk& chunk) const;
  static void bin_chunk(SetupChunk& chunk);

  // The levels of one texture of the frame copied out of texture memory in
  // set-up, each row after row: a level's rows lie 4 KiB apart in texture
  // memory, here next to each other, so that samples stay in the cache.
  struct LinearTexture {
    using Key = std::array<u32, 6>;
    Key key{};       // page, position and size, last level
    u32 first = 0;   // where its texels start in m_linear_texels
    // Where each of levels 0..10 starts, from `first`, then the end.
    std::array<u32, 12> level{};
  };
  // At most this many textures and texels copied a frame (8 MiB); a
  // texture of more than 512 x 512 texels is read from texture memory.
  static constexpr u32 kMaxLinearTextures = 1024;
  static constexpr u32 kMaxLinearTexels = 1u << 22;
  void add_linear_texture(PreparedDraw& d);
  void copy_texture(const LinearTexture& t);
  __m128 decode_texel(const PreparedDraw& d, u32 texel) const;

  // soft_renderer.cpp: bands of rows
  void render_band(u32 band, std::span<u32> target);
  void scroll_fog(i32 y0, i32 y1);
  void draw_range(const std::array<u32, 2>& range, u32 layer, i32 y0, i32 y1, i32 group);
  void compose_band(i32 y0, i32 y1, std::span<u32> target) const;
  // The layer surface `row` (0 under the 3D, 1 over it) at a pixel; false
  // where it is absent.
  bool sample_layer(u32 row, i32 x, i32 y, Rgba& out) const;
  // The same with nearest filtering, as the surface's pixel.
  bool layer_texel(u32 row, i32 x, i32 y, u32& out) const;
  // The surface columns and lines nearest filtering reads, worked out once
  // a frame for every target column and row (-1 where the layer is absent).
  void place_layers();

  // soft_shade.cpp: a triangle's pixels
  //
  // The rows y0..y1 - 1 of triangle `t` of draw `d` into colour layer
  // `layer` (0 opaque); `group`: the viewport group whose line of sight
  // the opaque range measures, or -1.
  void raster_triangle(const TriangleSetup& t, const PreparedDraw& d, u32 layer, i32 y0, i32 y1, i32 group);
  // The same, built for AVX2.
  void raster_triangle_avx2(const TriangleSetup& t, const PreparedDraw& d, u32 layer, i32 y0, i32 y1, i32 group);
  // What both are made of.
  void raster_pixels(const TriangleSetup& t, const PreparedDraw& d, u32 layer, i32 y0, i32 y1, i32 group);
  // The fragment stage of the Real3D programs at a pixel centre; false when
  // the fragment is discarded. (ex, ey): where the centre falls on the
  // spotlight's ellipse, (x - centre x) / half width and, with y counted
  // from the bottom, (y - centre y) / half height, worked out by the caller
  // for a row and four columns at a time.
  // The colour comes out as r, g, b, a in the lanes of `out`.
  bool shade_fragment(const PreparedDraw& d, const float* v, float iw, float ex, float ey, __m128& out) const;
  __m128 sample_bank(const PreparedDraw& d, float u, float v, float lod) const;
  // One level of a draw's texture (or its micro texture) as a bilinear tap
  // reads it, worked out in set-up: width x height texels from x, y.
  struct TapLevel {
    alignas(16) std::array<float, 4> shape{};  // width, height, x, y
    alignas(8) std::array<i32, 2> extent{};    // width, height
    alignas(8) std::array<i32, 2> origin{};    // x, y
    // The wrap of a texel position within the level's block of texture
    // memory, and where the block's texel (0, 0) is.
    alignas(8) std::array<i32, 2> mask{};
    u32 block = 0;
    bool in_memory = false;     // false: the block is past texture memory, its texels 0
    bool power_of_two = false;  // width and height both
    const u16* linear = nullptr;  // the level's texels copied out, or null
  };
  void add_tap_levels(PreparedDraw& d);
  // `count` taps at once (1 or 2), into `out`: `a` at the u and v in lanes
  // 0 and 1 of `uv`, `b` at lanes 2 and 3 (with one tap, `b` is `a`).
  // `micro`: `b` is the micro texture.
  template <u32 count>
  void fetch_bilinear(const PreparedDraw& d, const TapLevel& a, const TapLevel& b, bool micro, __m128 uv,
                      __m128* out) const;
  // One tap's four texels decoded and filtered: the texel positions within
  // its level's block (`tx`, `ty`) and from its corner (`dx`, `dy`), left
  // and right, top and bottom; `inside`: all four are within the level.
  __m128 filter_tap(const PreparedDraw& d, const TapLevel& tap, const u32* tx, const u32* ty, const u32* dx,
                    const u32* dy, bool inside, float wu, float wv) const;

  const FramePlan* m_plan = nullptr;
  std::span<const u16> m_texture_ram;
  std::array<std::span<const u32>, 2> m_layers;
  u32 m_layer_width = 0;
  std::array<std::vector<i32>, 2> m_layer_columns, m_layer_lines;
  bool m_linear_2d = false;
  bool m_avx2 = host_has_avx2();
  u32 m_width = 0;
  u32 m_height = 0;
  std::span<const FVertexLayout> m_cached;
  std::span<const FVertexLayout> m_frame;
  std::vector<PreparedDraw> m_draws;
  std::vector<SetupChunk> m_chunks;  // the first m_chunk_count are this frame's
  u32 m_chunk_count = 0;
  std::vector<u32> m_chunk_start;
  // The bands in the order they are handed out: the costliest first, so
  // that the last ones taken are short and the threads finish together.
  std::vector<u64> m_band_cost;
  std::vector<u32> m_band_order;
  void order_bands(u32 bands);
  std::vector<LinearTexture> m_linear;
  std::vector<u16> m_linear_texels;
  std::vector<TapLevel> m_tap_levels;
  std::array<std::vector<u32>, 3> m_colour;  // opaque, translucency layers 1 and 2
  std::vector<float> m_depth;                // larger is nearer, cleared to 0
  std::vector<u8> m_stencil;                 // low 7 bits a count, bit 7 the last draw's flag
  std::vector<float> m_depth_saved;
  std::vector<u8> m_stencil_saved;
  struct GroupLos {
    float depth = 0.0f;
    bool no_return = false;
  };
  std::vector<GroupLos> m_group_los;
  LineOfSight m_result;
  Timings m_timings;

  std::vector<std::thread> m_threads;
  std::mutex m_mutex;
  std::condition_variable m_work_cv;
  std::condition_variable m_done_cv;
  JobFn m_job = nullptr;
  void* m_job_context = nullptr;
  u32 m_job_count = 0;
  u64 m_generation = 0;
  // The job's generation (low 32 bits) above the next item to hand out,
  // and the items finished, each on its own cache line.
  alignas(64) std::atomic<u64> m_next{0};
  alignas(64) std::atomic<u32> m_finished{0};
  bool m_stop = false;
};

}  // namespace vrn::render::model3
