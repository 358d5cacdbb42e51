// The software Model 3 backend around a capture backend: what it forwards,
// what it answers itself, how it fits its picture to the presenting
// backend's size, and the line-of-sight delay.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/presentation.h"
#include "app/window.h"
#include "hw/model3/real3d.h"
#include "render/line_of_sight_ring.h"
#include "render/model3/frame_builder.h"
#include "render/model3/soft_renderer.h"
#include "render/software_model3_backend.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/render/model3/scene_fixture.h"
#include "tests/tools/render_probe/capture_backend.h"

namespace vrn {
namespace {

using render::Backend;
using render::LineOfSight;

// The capture backend with a log of the calls that reached it and the last
// picture it was handed.
class RecordingBackend : public test::CaptureBackend {
 public:
  // Names in order of arrival. The tests clear it just before the call they look at.
  std::vector<std::string> calls;
  std::vector<u32> presented;
  u32 presents = 0;

  // Const so that the const overrides can log as well. Casting the const away is defined here
  // because decorate() creates the object as non-const.
  void note(const char* name) const { const_cast<RecordingBackend*>(this)->calls.push_back(name); }
  // The name is logged before the base class runs, here and in the other overrides that pass on,
  // so calls made from inside come later in the list and the front entry is the outer call.
  bool init(osd::Window& w, const render::BackendSettings& s) override { note("init"); return CaptureBackend::init(w, s); }
  void shutdown() override { note("shutdown"); CaptureBackend::shutdown(); }
  bool init_gui() override { note("init_gui"); return true; }
  void shutdown_gui() override { note("shutdown_gui"); }
  render::BackendCaps capabilities() const override { note("capabilities"); return {}; }
  // An arbitrary value other than zero, so the test can tell that the result came back through the
  // decorator and not only that the call arrived.
  u64 create_overlay_texture(u32, u32, const u8*) override { note("create_overlay_texture"); return 7; }
  void destroy_overlay_texture(u64) override { note("destroy_overlay_texture"); }
  void* overlay_texture_id(u64) const override { note("overlay_texture_id"); return nullptr; }
  bool begin_frame() override { note("begin_frame"); return true; }
  bool device_lost() const override { note("device_lost"); return false; }
  void render_tilemap_gpu(hw::Model2MachineBase&, hw::Model2Video&) override { note("render_tilemap_gpu"); }
  void upload_tilemap_layers(std::span<const u32>, std::span<const u32>) override { note("upload_tilemap_layers"); }
  void render_polygons(hw::Model2MachineBase&, hw::Model2Video&) override { note("render_polygons"); }
  void end_polygons() override { note("end_polygons"); }
  void compose(u32, bool) override { note("compose"); }
  void present_software_frame(std::span<const u32> pixels) override {
    note("present_software_frame");
    // A span does not own its pixels; the copy keeps the picture comparable after the call has
    // returned.
    presented.assign(pixels.begin(), pixels.end());
    ++presents;
    CaptureBackend::present_software_frame(pixels);
  }
  bool capture_frame() override { note("capture_frame"); return CaptureBackend::capture_frame(); }
  bool save_capture(const std::string& p) override { note("save_capture"); return CaptureBackend::save_capture(p); }
  void set_present_options(const render::PresentOptions&) override { note("set_present_options"); }
  void set_texture_options(const render::TextureOptions&) override { note("set_texture_options"); }
  void set_custom_textures(render::CustomTextures* pack) override {
    note("set_custom_textures");
    CaptureBackend::set_custom_textures(pack);
  }
  // Passed on because the native width follows it: with 16 columns a side it grows from 496 to
  // 528, and that is the size the decorator has to fit its picture to.
  void set_widescreen(u32 c, u32 m) override { note("set_widescreen"); CaptureBackend::set_widescreen(c, m); }
  void set_spread_hud(const std::array<u8, 16>&) override { note("set_spread_hud"); }
  void present() override { note("present"); }
  void gui_new_frame() override { note("gui_new_frame"); }
  void render_gui(bool) override { note("render_gui"); }
  bool end_frame() override { note("end_frame"); return true; }
  void wait_idle() override { note("wait_idle"); CaptureBackend::wait_idle(); }
  void submit_model3_frame(const hw::model3::VideoFrame& f) override { note("submit_model3_frame"); CaptureBackend::submit_model3_frame(f); }
  void render_model3_frame() override { note("render_model3_frame"); }
  void set_async_model3(bool) override { note("set_async_model3"); }
  void release_model3_frame(const hw::model3::VideoFrame*) override { note("release_model3_frame"); }
  void flush_model3() override { note("flush_model3"); }
  render::Model3Timings model3_timings() const override { note("model3_timings"); return {}; }
  void reset_model3_caches() override { note("reset_model3_caches"); }
  void set_texture_dump(render::Model3TextureDump*) override { note("set_texture_dump"); }
  LineOfSight line_of_sight() const override { note("line_of_sight"); return {}; }
  bool has_gpu_timestamps() const override { note("has_gpu_timestamps"); return false; }
  render::GpuTimings gpu_timings() const override { note("gpu_timings"); return {}; }
  // The three counts differ from one another, so an accessor wired to the wrong one would be
  // noticed.
  u32 polygon_count() const override { note("polygon_count"); return 11; }
  u32 triangle_count() const override { note("triangle_count"); return 12; }
  u32 blank_count() const override { note("blank_count"); return 13; }
  const char* device_name() const override { note("device_name"); return "capture"; }
  u32 native_width() const override { note("native_width"); return CaptureBackend::native_width(); }
  u32 native_height() const override { note("native_height"); return CaptureBackend::native_height(); }
  void drawable_size(int* w, int* h) const override { note("drawable_size"); CaptureBackend::drawable_size(w, h); }
};

// `backend` owns the decorator, which has taken over the recorder. `inner` only borrows it and
// must not be used once `backend` is gone.
struct Decorated {
  RecordingBackend* inner = nullptr;
  std::unique_ptr<Backend> backend;
};

// Two threads: the caller and one worker, so the pool is in play.
Decorated decorate(u32 threads = 2) {
  auto inner = std::make_unique<RecordingBackend>();
  Decorated d;
  // Taken before the move below, after which the local pointer is null.
  d.inner = inner.get();
  d.backend = render::make_software_model3_backend(std::move(inner), threads);
  return d;
}

// A frame of the scene: a flat triangle and a flat quadrangle in front of
// the viewer, moved `shift` to the right, over a layer of red and blue
// pixels in turn.
struct Scene {
  test::SceneFrame s;
  test::Layer0 layer{0};
  explicit Scene(u64 serial, float shift = 0.0f) {
    s.vrom.assign(16, 0);
    // The parts are linked by address: the viewport names the node at 0x100, and the node names
    // the model stored at 0x200.
    s.viewport(0, 0x100);
    s.node(0x100, 0x01000000 | 0x200, shift, 0.0f, -10.0f);
    test::SceneFrame::model(s.poly, 0x200,
                            {test::Polygon::flat({{-3, -2, 0}, {0, -2, 0}, {-3, 1, 0}}, 0x20C040),
                             test::Polygon::flat({{0, 0, -1}, {3, 0, -1}, {3, 3, -1}, {0, 3, -1}}, 0xE04020)});
    // Each hex digit is a colour number, 1 or 2, matching the two entries set below. The order
    // swaps from row to row.
    for (u32 row = 0; row < 8; ++row) layer.put(row, row & 1 ? 0x12121212u : 0x21212121u);
    layer.put(0x40000 + 1, 31);         // red
    layer.put(0x40000 + 2, 31u << 10);  // blue
    layer.apply(s.frame);
    // Becomes the stamp of the line-of-sight record for this frame. The tests count serials from
    // 1, as a stamp of 0 means that nothing was published.
    s.frame.serial = serial;
  }
  const hw::model3::VideoFrame& frame() { return s.done(); }
};

// What the rasteriser draws of `frame` at scale 1 with `columns` a side.
std::vector<u32> direct_picture(const hw::model3::VideoFrame& frame, u32 columns = 0, u32 fill = 0) {
  // The reference for the decorator's pictures: the same builder and rasteriser, created afresh
  // for each call and used without a backend, so no state of an earlier frame can leak in.
  render::model3::FrameBuilder builder;
  builder.set_options(render::model3::frame_options(1, columns, fill));
  builder.submit(frame, false);
  render::model3::SoftRenderer renderer(1);
  const render::model3::FrameView view = builder.view();
  // The size comes from the built plan because it depends on `columns`: 16 a side give 496 + 2 *
  // 16 = 528 pixels a row.
  std::vector<u32> picture(size_t(view.plan.width) * view.plan.height);
  renderer.render(view, picture);
  return picture;
}

TEST(SoftwareModel3Backend, ForwardsEveryOperationButTheModel3Ones) {
  Decorated d = decorate();
  Backend& b = *d.backend;
  osd::Window window;
  test::FakeModel2Machine machine;
  const std::vector<u32> pixels(size_t(render::kNativeWidth) * render::kNativeHeight, 0xFF112233u);
  int w = 0, h = 0;
  // Pairs the name the recorder should log with a call through the Backend interface. The calls
  // run in list order: init first, a picture presented before it is captured, and both shutdowns
  // last. A new forwarded operation needs an entry here, or nothing checks it.
  const std::vector<std::pair<std::string, std::function<void()>>> forwarded = {
      {"init", [&] { EXPECT_TRUE(b.init(window, {})); }},
      {"init_gui", [&] { EXPECT_TRUE(b.init_gui()); }},
      {"capabilities", [&] { b.capabilities(); }},
      {"create_overlay_texture", [&] { EXPECT_EQ(b.create_overlay_texture(1, 1, nullptr), 7u); }},
      {"destroy_overlay_texture", [&] { b.destroy_overlay_texture(7); }},
      {"overlay_texture_id", [&] { b.overlay_texture_id(7); }},
      {"begin_frame", [&] { EXPECT_TRUE(b.begin_frame()); }},
      {"device_lost", [&] { EXPECT_FALSE(b.device_lost()); }},
      {"render_tilemap_gpu", [&] { b.render_tilemap_gpu(machine, machine.video()); }},
      {"upload_tilemap_layers", [&] { b.upload_tilemap_layers(pixels, pixels); }},
      {"render_polygons", [&] { b.render_polygons(machine, machine.video()); }},
      {"end_polygons", [&] { b.end_polygons(); }},
      {"compose", [&] { b.compose(0, false); }},
      {"present_software_frame", [&] { b.present_software_frame(pixels); }},
      {"capture_frame", [&] { EXPECT_TRUE(b.capture_frame()); }},
      {"save_capture", [&] { b.save_capture(testing::TempDir() + "soft_backend_capture.png"); }},
      {"set_present_options", [&] { b.set_present_options({}); }},
      {"set_texture_options", [&] { b.set_texture_options({}); }},
      {"set_custom_textures", [&] { b.set_custom_textures(nullptr); }},
      {"set_widescreen", [&] { b.set_widescreen(0, 0); }},
      {"set_spread_hud", [&] { b.set_spread_hud({}); }},
      {"present", [&] { b.present(); }},
      {"gui_new_frame", [&] { b.gui_new_frame(); }},
      {"render_gui", [&] { b.render_gui(true); }},
      {"end_frame", [&] { EXPECT_TRUE(b.end_frame()); }},
      {"wait_idle", [&] { b.wait_idle(); }},
      {"has_gpu_timestamps", [&] { EXPECT_FALSE(b.has_gpu_timestamps()); }},
      {"gpu_timings", [&] { b.gpu_timings(); }},
      {"polygon_count", [&] { EXPECT_EQ(b.polygon_count(), 11u); }},
      {"triangle_count", [&] { EXPECT_EQ(b.triangle_count(), 12u); }},
      {"blank_count", [&] { EXPECT_EQ(b.blank_count(), 13u); }},
      {"device_name", [&] { EXPECT_STREQ(b.device_name(), "capture"); }},
      {"native_width", [&] { EXPECT_EQ(b.native_width(), render::kNativeWidth); }},
      {"native_height", [&] { EXPECT_EQ(b.native_height(), render::kNativeHeight); }},
      {"drawable_size", [&] { b.drawable_size(&w, &h); }},
      {"shutdown_gui", [&] { b.shutdown_gui(); }},
      {"shutdown", [&] { b.shutdown(); }},
  };
  for (const auto& [name, call] : forwarded) {
    // Without this a name left by the previous entry could pass for the present one.
    d.inner->calls.clear();
    call();
    // The first call to arrive is the one made (a capture then asks for
    // its own size).
    ASSERT_FALSE(d.inner->calls.empty()) << name;
    EXPECT_EQ(d.inner->calls.front(), name);
  }

  // The Model 3 operations stay with the decorator (a picture drawn is
  // handed over as a CPU frame).
  Scene scene(1);
  // These run in list order too: the frame is submitted and flushed before it is drawn, so
  // render_model3_frame() has something to hand over.
  const std::vector<std::pair<std::string, std::function<void()>>> own = {
      {"set_async_model3", [&] { b.set_async_model3(false); }},
      {"submit_model3_frame", [&] { b.submit_model3_frame(scene.frame()); }},
      {"flush_model3", [&] { b.flush_model3(); }},
      {"model3_timings", [&] { b.model3_timings(); }},
      {"render_model3_frame", [&] { b.render_model3_frame(); }},
      {"release_model3_frame", [&] { b.release_model3_frame(nullptr); }},
      {"reset_model3_caches", [&] { b.reset_model3_caches(); }},
      {"set_texture_dump", [&] { b.set_texture_dump(nullptr); }},
      {"line_of_sight", [&] { b.line_of_sight(); }},
  };
  for (const auto& [name, call] : own) {
    d.inner->calls.clear();
    call();
    // Looks for the operation's own name instead of an empty log, since drawing rightly reaches
    // the recorder through other calls such as present_software_frame.
    EXPECT_EQ(std::count(d.inner->calls.begin(), d.inner->calls.end(), name), 0) << name << " was forwarded";
  }
}

// The picture against the presenting backend's size: equal, 16 columns a
// side wider (widescreen asked for but not yet in force for Model 3), and
// narrower (in force, then taken back).
TEST(SoftwareModel3Backend, FitsThePictureToTheNativeSize) {
  // The scene is shifted off centre, and the two references are checked for size first, so that
  // the row copies below stay inside their vectors.
  Scene scene(1, 0.5f);
  const std::vector<u32> plain = direct_picture(scene.frame());
  const std::vector<u32> wide = direct_picture(scene.frame(), 16, 2);
  ASSERT_EQ(plain.size(), size_t(496) * 384);
  ASSERT_EQ(wide.size(), size_t(528) * 384);

  {
    Decorated d = decorate();
    d.backend->begin_frame();
    d.backend->submit_model3_frame(scene.frame());
    d.backend->render_model3_frame();
    EXPECT_EQ(d.inner->presented, plain) << "equal size: the picture as drawn";
  }
  {
    Decorated d = decorate();
    d.backend->begin_frame();
    // Coming after begin_frame(), this widens the presenting backend at once, while the Model 3
    // picture takes its new columns only at the next begin_frame(). A picture 496 wide thus meets
    // a target 528 wide.
    d.backend->set_widescreen(16, 2);
    d.backend->submit_model3_frame(scene.frame());
    d.backend->render_model3_frame();
    ASSERT_EQ(d.inner->presented.size(), size_t(528) * 384);
    std::vector<u32> expected(size_t(528) * 384, 0xFF000000u);
    // Source rows start every 496 pixels and target rows every 528, so columns 496 to 527 keep the
    // black they were filled with.
    for (u32 y = 0; y < 384; ++y) std::copy_n(plain.begin() + y * 496, 496, expected.begin() + y * 528);
    EXPECT_EQ(d.inner->presented, expected) << "wider: at the left edge, black on the right";
  }
  {
    Decorated d = decorate();
    // Called before begin_frame() this time, so the columns are in force for the picture as well
    // and both sides are 528 wide.
    d.backend->set_widescreen(16, 2);
    d.backend->begin_frame();
    d.backend->submit_model3_frame(scene.frame());
    d.backend->render_model3_frame();
    EXPECT_EQ(d.inner->presented, wide);
    // The side-fill mode is taken at once (the frame is built again
    // without it), the columns at the next frame.
    d.backend->set_widescreen(0, 0);
    d.backend->render_model3_frame();
    ASSERT_EQ(d.inner->presented.size(), size_t(496) * 384);
    // The expected source still has the 16 columns but fill mode 0, which is the mixed state
    // between the two frames.
    const std::vector<u32> unfilled = direct_picture(scene.frame(), 16, 0);
    std::vector<u32> expected(size_t(496) * 384);
    // The first 496 of 528 pixels are kept: the 16 extra columns on the left and 480 of the
    // original ones. The picture is cut on the right, not centred.
    for (u32 y = 0; y < 384; ++y) std::copy_n(unfilled.begin() + y * 528, 496, expected.begin() + y * 496);
    EXPECT_EQ(d.inner->presented, expected) << "narrower: the left part";
    // From the next frame on the columns are gone from the Model 3 picture
    // too, without a new submit.
    d.backend->begin_frame();
    d.backend->render_model3_frame();
    EXPECT_EQ(d.inner->presented, plain);
  }
}

TEST(SoftwareModel3Backend, IgnoresTheRenderScale) {
  Decorated d = decorate();
  osd::Window window;
  render::BackendSettings settings;
  // If it were honoured, the picture would measure 1984 x 1536. The presented frame has to stay at
  // native size because it is handed over as a CPU picture.
  settings.render_scale = 4;
  ASSERT_TRUE(d.backend->init(window, settings));
  Scene scene(1);
  d.backend->submit_model3_frame(scene.frame());
  d.backend->render_model3_frame();
  EXPECT_EQ(d.inner->presented.size(), size_t(496) * 384);
  EXPECT_EQ(d.inner->presented, direct_picture(scene.frame()));
}

// Nothing is presented and the delay does not move until a frame was built
// (at start, and again after a cache reset).
TEST(SoftwareModel3Backend, PresentsNothingBeforeABuild) {
  Decorated d = decorate();
  // Nothing was submitted yet. These calls must neither present nor count as steps of the delay,
  // which the stamps further down would reveal.
  d.backend->render_model3_frame();
  d.backend->render_model3_frame();
  EXPECT_EQ(d.inner->presents, 0u);
  EXPECT_EQ(d.backend->line_of_sight().stamp, 0u);

  std::vector<std::unique_ptr<Scene>> scenes;
  // Held by pointer so that a frame keeps its address while the vector grows, and kept until the
  // end of the test so that no submitted frame is freed early.
  for (u64 serial = 1; serial <= 4; ++serial) scenes.push_back(std::make_unique<Scene>(serial));
  for (u32 k = 0; k < 3; ++k) {
    d.backend->submit_model3_frame(scenes[k]->frame());
    d.backend->render_model3_frame();
  }
  EXPECT_EQ(d.inner->presents, 3u);
  EXPECT_EQ(d.backend->line_of_sight().stamp, 0u) << "three pictures publish nothing";
  // Drops the built frame but not the three records already waiting. If those went too, the next
  // picture would count as the first again and publish nothing, and the stamp of 1 expected below
  // would not appear.
  d.backend->reset_model3_caches();
  d.backend->render_model3_frame();
  d.backend->render_model3_frame();
  EXPECT_EQ(d.inner->presents, 3u);
  EXPECT_EQ(d.backend->line_of_sight().stamp, 0u);
  d.backend->submit_model3_frame(scenes[3]->frame());
  d.backend->render_model3_frame();
  const LineOfSight first = d.backend->line_of_sight();
  EXPECT_EQ(first.stamp, 1u) << "the fourth picture publishes the first";
  EXPECT_EQ(first.value, (std::array<u32, 4>{})) << "a frame without requests: zeros";
}

// Built one frame behind on the job thread, the pictures are those of the
// synchronous path one iteration later, as the loop calls them; the
// timings after the flush carry the render of the frame just finished.
TEST(SoftwareModel3Backend, AsyncDrawsWhatSyncDraws) {
  constexpr u32 kFrames = 20;
  std::vector<std::vector<u32>> sync_pictures, async_pictures;
  std::vector<LineOfSight> sync_rays, async_rays;
  for (bool async : {false, true}) {
    Decorated d = decorate(3);
    d.backend->set_async_model3(async);
    // Three frames in turn: the one being built, the one just submitted and
    // the one being written.
    std::array<std::unique_ptr<Scene>, 3> ring;
    auto next = [&](u32 k) -> const hw::model3::VideoFrame& {
      // Replacing an entry frees the scene made three calls before: next(5) drops scene 2, whose
      // picture has been drawn by then. The serial is k + 1, so the first scene already has a
      // stamp other than 0.
      ring[k % 3] = std::make_unique<Scene>(k + 1, 0.25f * float(k));
      return ring[k % 3]->frame();
    };
    // The asynchronous path starts one frame ahead. Iteration k then draws frame k and submits k +
    // 1, so that both paths add picture k to their lists in the same iteration.
    if (async) d.backend->submit_model3_frame(next(0));
    for (u32 k = 0; k < kFrames; ++k) {
      d.backend->begin_frame();
      if (async) {
        // Waits for the job working on frame k. It has to come before the timings are read and the
        // frame is drawn, and before next() frees an old scene.
        d.backend->flush_model3();
        const render::Model3Timings t = d.backend->model3_timings();
        // Read before render_model3_frame(), and above zero already for frame 0, when that
        // function has not run yet. The drawing must therefore have happened in the job.
        EXPECT_GT(t.record_3d_ms, 0.0) << "frame " << k;
        EXPECT_GT(t.build_ms, 0.0);
        d.backend->render_model3_frame();
        async_pictures.push_back(d.inner->presented);
        async_rays.push_back(d.backend->line_of_sight());
        // Comes last in the iteration, so picture and record of frame k are stored before the job
        // starts on the next frame.
        d.backend->submit_model3_frame(next(k + 1));
      } else {
        d.backend->submit_model3_frame(next(k));
        d.backend->model3_timings();
        d.backend->render_model3_frame();
        sync_pictures.push_back(d.inner->presented);
        sync_rays.push_back(d.backend->line_of_sight());
      }
    }
    // In asynchronous mode a frame with index 20 is still in work here. `ring` was declared after
    // `d` and is destroyed before it, so without this wait the job could read a scene already
    // freed.
    d.backend->flush_model3();
  }
  for (u32 k = 0; k < kFrames; ++k) {
    EXPECT_EQ(async_pictures[k], sync_pictures[k]) << "frame " << k;
    EXPECT_EQ(async_rays[k].stamp, sync_rays[k].stamp) << "frame " << k;
    // The record belongs to the picture three frames back: frame 3 gives stamp 1 and frame 19
    // gives 17. The condition also keeps k - 2 from wrapping below zero for the first frames.
    EXPECT_EQ(async_rays[k].stamp, k >= 3 ? k - 2 : 0u) << "frame " << k;
  }
  // Twenty equal pictures would pass the comparisons above without proving anything. The shift
  // runs from 0 to 19 * 0.25 = 4.75.
  EXPECT_NE(sync_pictures.front(), sync_pictures.back()) << "the scene moves";
}

TEST(LineOfSightRing, PublishesThreePicturesLater) {
  struct Case {
    u32 calls;
    u64 published;  // the stamp in the mailbox after them; 0 none yet
  };
  const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {9, 6}};
  for (const Case& c : cases) {
    // Both are new for each case, so the number of calls is counted from an empty ring.
    render::LineOfSightRing ring;
    render::LineOfSightMailbox mailbox;
    for (u32 k = 0; k < c.calls; ++k) {
      LineOfSight r;
      // Stamps start at 10, so no record put in can be mistaken for the 0 of an empty mailbox, and
      // a stamp differs from its call number.
      r.stamp = 10 + k;
      r.value = {k, k + 1, k + 2, k + 3};
      ring.advance(r, mailbox);
    }
    const LineOfSight got = mailbox.read();
    if (c.published == 0) {
      EXPECT_EQ(got.stamp, 0u) << c.calls << " calls";
    } else {
      // `published` counts calls from 1, while k counts from 0. After nine calls the sixth record
      // is out: k = 5, stamp 15, values 5, 6, 7, 8.
      const u32 k = u32(c.published - 1);
      EXPECT_EQ(got.stamp, 10u + k) << c.calls << " calls";
      EXPECT_EQ(got.value, (std::array<u32, 4>{k, k + 1, k + 2, k + 3})) << c.calls << " calls";
    }
  }
}

// A record with stamp 0 reaches the mailbox but the loop leaves the game's
// registers alone; one with a stamp is copied.
TEST(LineOfSightRing, StampZeroIsIgnoredByTheLoop) {
  render::LineOfSightRing ring;
  render::LineOfSightMailbox mailbox;
  LineOfSight unstamped;
  unstamped.value = {5, 6, 7, 8};
  ring.advance(unstamped, mailbox);
  // Three empty records push the first one through to the mailbox. Its values must arrive although
  // its stamp is 0: the ring passes such records on, and the decision to ignore them is left to
  // deliver_line_of_sight().
  for (int k = 0; k < 3; ++k) ring.advance(LineOfSight{}, mailbox);
  EXPECT_EQ(mailbox.read().value, unstamped.value);

  hw::model3::Real3D real3d;
  // A mark in the first register that a delivery without a stamp must leave as it is.
  real3d.set_line_of_sight(0, 0x1234);
  EXPECT_FALSE(deliver_line_of_sight(mailbox.read(), real3d));
  // The status word reads back with its bytes reversed against the value that was set, so the swap
  // undoes this before the comparison.
  EXPECT_EQ(__builtin_bswap32(real3d.read_status(20)), 0x1234u);
  LineOfSight stamped = unstamped;
  // Only the stamp differs from the record refused above, so the stamp alone decides.
  stamped.stamp = 3;
  EXPECT_TRUE(deliver_line_of_sight(stamped, real3d));
  // The four values lie 4 bytes apart, at offsets 20, 24, 28 and 32; the first one has now
  // replaced the mark.
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(__builtin_bswap32(real3d.read_status(20 + 4 * i)), 5 + i);
}

}  // namespace
}  // namespace vrn
