// The geometrizer's state image: its size and layout, a round trip, and a
// load that leaves nothing of the geometrizer's own unsaved state behind.
#include <gtest/gtest.h>

#include <cstring>

#include "state/archive.h"
#include "tests/hw/comm/state_image.h"
#include "tests/hw/model2/geo_rig.h"

namespace vrn::hw::test {
namespace {

// Copies the bytes out because the image is packed: a u32 at offset 42 or 46 is not aligned, and
// reading it through a pointer cast would be undefined. T must be trivially copyable, and the
// caller must keep offset + sizeof(T) within the image, as nothing here checks it.
template <typename T>
T read_at(const std::vector<u8>& image, size_t offset) {
  T v;
  std::memcpy(&v, image.data() + offset, sizeof v);
  return v;
}

// A list that touches every part of the saved state.
void busy_list(GeoRig& rig) {
  // The list start counts bytes and list.at counts words: 0x44 / 4 = 0x11, so the commands are
  // written where the pass begins to read.
  rig.geo.set_list_start(0x44);
  rig.geo.set_shift(3, -4);
  rig.geo.set_z_clip(200);
  rig.list.at = 0x11;
  rig.list.window(1, 2, 400, 300, {{{10, 20}, {30, 40}, {50, 60}, {70, 80}}})
      .words({GeoList::command(4), 0x800010, 2, 0xBEEF, 0xCAFE})
      .words({GeoList::command(4), 0x000020, 1, 0x77})
      .zsort(3.0f)
      .mode(0x12345)
      .matrix(GeoList::translate(1, 2, 3))
      .matrix({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, true)
      .focus(200, 300)
      .light(0.25f, 0.5f, 0.75f)
      .lod_scale(6.0f)
      .attributes(3, {{GeoList::attribute(1, 2, 3, 4), fbits(9.0f)}})
      .upload(false, 5, {0xA1, 0xA2})
      .upload(true, 0x7FFF, {0xB1});
  // The last argument selects centre 2, a nonzero value that the layout test then finds at offset
  // 40.
  rig.list.direct(0x800000, 0x800000, on_screen(10, 10, 1), on_screen(20, 10, 1), 2);
  rig.list.polygon(GeoHeader{}, direct_light(0), 0, on_screen(10, 20, 1), on_screen(20, 20, 1));
  rig.list.direct_end().end();
  rig.run();
}

TEST(State, the_image_holds_427276_bytes_in_the_fixed_layout) {
  GeoRig rig;
  busy_list(rig);
  const std::vector<u8> image = save_image(rig.geo);
  // Asserted before the reads below, which rely on the image being long enough.
  ASSERT_EQ(image.size(), Geometrizer::state_bytes);
  EXPECT_EQ(image.size(), 427276u);
  EXPECT_EQ(read_at<u32>(image, 0), 0x44u);
  EXPECT_EQ(read_at<i16>(image, 4), 3);
  EXPECT_EQ(read_at<i16>(image, 6), -4);
  EXPECT_EQ(read_at<u32>(image, 8), 0u);
  EXPECT_EQ(read_at<u32>(image, 12), 0u);
  EXPECT_EQ(read_at<i16>(image, 16), 1);   // window x0
  EXPECT_EQ(read_at<i16>(image, 22), 300);  // window y1
  EXPECT_EQ(read_at<i16>(image, 24), 10);   // centre 0 x
  EXPECT_EQ(read_at<i16>(image, 38), 80);   // centre 3 y
  EXPECT_EQ(read_at<u16>(image, 40), 2u);   // centre select
  // There is no padding between fields: the u16 at 40 ends at 42 and this u32 follows at once.
  EXPECT_EQ(read_at<u32>(image, 42), 0u);   // polygon flag
  EXPECT_EQ(read_at<u32>(image, 46), fbits(3.0f));
  EXPECT_EQ(image[50], 200);  // master z clip
  EXPECT_EQ(image[51], 1);    // window counter
  EXPECT_EQ(read_at<float>(image, 52), rig.geo.rasterizer().planes()[0][0].nx);
  // Planes are stored by row, 28 bytes each. [3][3] is number 3 * 4 + 3 = 15, the last, so the
  // planes end at 52 + 16 * 28 = 500, where the parameter RAM begins.
  EXPECT_EQ(read_at<float>(image, 52 + 28 * 15 + 8), rig.geo.rasterizer().planes()[3][3].nz);
  EXPECT_EQ(read_at<u16>(image, 500 + 2 * 0x10), 0xBEEF);
  EXPECT_EQ(read_at<u16>(image, 500 + 2 * 0x11), 0xCAFE);
  // 65536 parameter words of two bytes put the logarithm RAM at 500 + 131072 = 131572. Its 32768
  // bytes end at 164340, where the mode word stands.
  EXPECT_EQ(image[131572 + 0x20], 0x77);
  EXPECT_EQ(read_at<u32>(image, 164340), 0x12345u);
  EXPECT_EQ(read_at<float>(image, 164344 + 4 * 11), 3.0f);  // matrix A m11
  EXPECT_EQ(read_at<float>(image, 164392 + 4 * 11), 12.0f);  // matrix B m11
  EXPECT_EQ(read_at<float>(image, 164440 + 4), 300.0f);      // focus y
  EXPECT_EQ(read_at<float>(image, 164464 + 8), 0.75f);       // light z
  EXPECT_EQ(read_at<float>(image, 164488), 6.0f);
  EXPECT_EQ(read_at<float>(image, 164492 + 4 * 3), 9.0f);
  EXPECT_EQ(read_at<float>(image, 164620 + 16 * 3 + 4), 2.0f);  // attribute 3 ambient
  EXPECT_EQ(read_at<u32>(image, 164620 + 16 * 3 + 8), 4u);      // its specular code
  // Two RAMs of 32768 words close the image: 165132 + 131072 = 296204, and 296204 + 131072 =
  // 427276, the full size. Word 6 is the second word of the upload to 5.
  EXPECT_EQ(read_at<u32>(image, 165132 + 4 * 6), 0xA2u);
  EXPECT_EQ(read_at<u32>(image, 296204 + 4 * 0x7FFF), 0xB1u);
}

TEST(State, a_round_trip_keeps_every_byte_and_the_next_frame) {
  GeoRig rig;
  busy_list(rig);
  const std::vector<u8> image = save_image(rig.geo);
  GeoRig other;
  Archive in(image);
  other.geo.serialize(in);
  ASSERT_FALSE(in.failed());
  EXPECT_EQ(in.remaining(), 0u);
  // Saving again compares the whole image, including fields the layout test does not read.
  EXPECT_EQ(save_image(other.geo), image);

  // The next pass: a list without a window of its own, drawing with the
  // loaded window, planes, engine and RAMs.
  for (GeoRig* r : {&rig, &other}) {
    r->list.ram.assign(GeoList::ram_words, 0);
    // The list start of 0x44 came back with the image, so the new list has to begin at word 0x11
    // in both rigs.
    r->list.at = 0x11;
    GeoModel m({-1, -1, 0}, {1, -1, 0});
    m.record(GeoHeader{}, {0, 0, 1}, {-1, 1, 0}, {1, 1, 0}).end();
    r->list.upload(false, 100, m.words).object(0x800010, 0x800010, 100, 0, 1, 1).end();
    r->run();
  }
  // Checked first, since two empty frames would also compare equal.
  ASSERT_EQ(rig.frame.polygons.size(), 1u);
  EXPECT_TRUE(same_polygons(rig.frame, other.frame));
  // The object's header address, 0x800010, points at the word busy_list() wrote to the parameter
  // RAM. The new list does not write it, so this value comes from the saved contents.
  EXPECT_EQ(rig.frame.polygons[0].flags, 0xBEEF);
}

TEST(State, a_load_after_a_list_stopped_mid_command_runs_as_in_a_fresh_geometrizer) {
  // The first list ends inside a direct-polygon command: its last words are
  // at the end of the RAM, so the rasterizer is left waiting for more.
  GeoRig stopped;
  stopped.full_window();
  stopped.list.jump(GeoList::ram_words - 7);
  stopped.list.at = GeoList::ram_words - 7;
  // After the command word a direct polygon needs two addresses and two corners, eight words. The
  // RAM ends after six of them, so the rasterizer is still owed two coordinates.
  stopped.list.words({GeoList::command(2), 0x800000, 0x800000, 0, 0, 0, 0});
  stopped.run();
  ASSERT_FALSE(stopped.geo.rasterizer().idle());
  const std::vector<u8> image = save_image(stopped.geo);

  auto next_list = [](GeoRig& r) {
    r.list.ram.assign(GeoList::ram_words, 0);
    r.list.at = 0;
    r.full_window();
    r.list.direct(0x800000, 0x800000, on_screen(10, 10, 1), on_screen(20, 10, 1));
    r.list.polygon(GeoHeader{}, direct_light(0), 0, on_screen(10, 20, 1), on_screen(20, 20, 1));
    r.list.direct_end().end();
    r.run();
  };

  // This is the control. Its half-read command is still pending when the next list starts, so its
  // frame must come out different; if it did not, the comparison of the other two would prove
  // nothing about the load.
  GeoRig unloaded;  // the same history without the load
  unloaded.full_window();
  unloaded.list.jump(GeoList::ram_words - 7);
  unloaded.list.at = GeoList::ram_words - 7;
  unloaded.list.words({GeoList::command(2), 0x800000, 0x800000, 0, 0, 0, 0});
  unloaded.run();
  next_list(unloaded);

  // Loading the same image gives this rig the saved window and RAMs, so a difference from the
  // stopped one could come just from state the load failed to clear.
  GeoRig fresh;
  Archive fresh_in(image);
  fresh.geo.serialize(fresh_in);
  ASSERT_FALSE(fresh_in.failed());
  next_list(fresh);

  Archive in(image);
  stopped.geo.serialize(in);
  ASSERT_FALSE(in.failed());
  EXPECT_TRUE(stopped.geo.rasterizer().idle());
  next_list(stopped);

  ASSERT_EQ(fresh.frame.polygons.size(), 1u);
  EXPECT_TRUE(same_polygons(stopped.frame, fresh.frame));
  EXPECT_FALSE(same_polygons(unloaded.frame, fresh.frame));
}

TEST(State, a_load_clears_the_pool_and_the_widening_of_the_current_window) {
  GeoRig rig;
  rig.geo.set_extra_width(40);
  rig.full_window();
  rig.list.direct(0x800000, 0x800000, on_screen(10, 10, 1), on_screen(20, 10, 1));
  rig.list.polygon(GeoHeader{}, direct_light(0), 0, on_screen(10, 20, 1), on_screen(20, 20, 1));
  rig.list.direct_end().end();
  rig.run();
  // These two checks make sure there is something to clear; without them the expectations after
  // the load could pass on a geometrizer that never stretched or pooled anything.
  ASSERT_TRUE(rig.geo.rasterizer().stretched());
  ASSERT_EQ(rig.geo.polygon_count(), 1u);
  const std::vector<u8> image = save_image(rig.geo);
  Archive in(image);
  // The image goes back into the geometrizer that produced it, so a pool or stretch flag that the
  // load left untouched would still be there.
  rig.geo.serialize(in);
  EXPECT_FALSE(rig.geo.rasterizer().stretched());
  EXPECT_EQ(rig.geo.rasterizer().pool_count(), 0u);
  EXPECT_EQ(rig.geo.polygon_count(), 0u);
  EXPECT_EQ(rig.geo.extra_width(), 40);  // a setting, not state
}

TEST(State, a_bad_centre_select_or_a_short_image_fails_the_load) {
  GeoRig rig;
  busy_list(rig);
  std::vector<u8> image = save_image(rig.geo);
  // Offset 40 is the low byte of the centre select. There are four centres, so 3 is the highest
  // valid value and 4 must be refused; the select then stays 0 instead of taking the bad value.
  image[40] = 4;
  GeoRig other;
  Archive bad{std::span<const u8>(image)};
  other.geo.serialize(bad);
  EXPECT_TRUE(bad.failed());
  EXPECT_EQ(other.geo.rasterizer().center_select(), 0u);

  // With a valid select again, the missing last byte is the one thing left to fail the load.
  image[40] = 3;
  image.resize(image.size() - 1);
  Archive short_image{std::span<const u8>(image)};
  other.geo.serialize(short_image);
  EXPECT_TRUE(short_image.failed());
}

}  // namespace
}  // namespace vrn::hw::test
