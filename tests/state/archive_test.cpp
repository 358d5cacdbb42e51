/*
 * Checks the byte layout of saved state and how a load behaves when its input is short or holds
 * bad values. The same io_ calls serve both directions: an archive built on a vector appends to
 * it, and one built on a span reads from it. The first failure sticks, and later reads yield zeros
 * or empty containers.
 */
#include "state/archive.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

TEST(Archive, u16_saves_little_endian_and_loads_back) {
  std::vector<u8> out;
  Archive save(out);
  u16 v = 0x1234;
  save.io_u16(v);
  ASSERT_EQ(out, (std::vector<u8>{0x34, 0x12}));

  // Braces are needed: with parentheses, C++ would read this line as the declaration of a
  // function.
  Archive load{std::span<const u8>(out)};
  u16 back = 0;
  load.io_u16(back);
  EXPECT_EQ(back, 0x1234);
  EXPECT_EQ(load.cursor(), 2u);
  EXPECT_FALSE(load.failed());
}

TEST(Archive, short_read_is_sticky_and_yields_zeros) {
  const std::vector<u8> three{1, 2, 3};
  Archive load{std::span<const u8>(three)};
  u32 v = 0xFFFFFFFF;
  // Three bytes cannot fill four, so none is consumed: the value becomes zero, not a partial
  // number, and the cursor stays at 0.
  load.io_u32(v);
  EXPECT_TRUE(load.failed());
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(load.cursor(), 0u);
  u8 b = 0xFF;
  load.io_u8(b);  // a byte remains, but the archive has failed
  EXPECT_EQ(b, 0);
}

TEST(Archive, zero_length_bytes_do_nothing_even_after_failure) {
  std::vector<u8> out;
  Archive save(out);
  save.io_bytes(nullptr, 0);
  EXPECT_TRUE(out.empty());

  Archive load{std::span<const u8>()};
  u8 b;
  load.io_u8(b);
  ASSERT_TRUE(load.failed());
  load.io_bytes(nullptr, 0);
  EXPECT_EQ(load.cursor(), 0u);
}

TEST(Archive, huge_vector_count_fails_without_allocating) {
  const std::vector<u8> image{0xFF, 0xFF, 0xFF, 0xFF, 1, 2};
  Archive load{std::span<const u8>(image)};
  std::vector<u8> v{9, 9};
  load.io_byte_vector(v);
  EXPECT_TRUE(load.failed());
  EXPECT_TRUE(v.empty());
  // The vector began with two elements, so a larger capacity would mean the count had been used to
  // reserve memory.
  EXPECT_EQ(v.capacity() <= 2u, true);
}

TEST(Archive, deque_layout_is_count_then_elements_front_first) {
  std::deque<u32> d{1, 0x0A0B0C0D, 3};
  std::vector<u8> out;
  Archive save(out);
  save.io_u32_deque(d);
  const std::vector<u8> expected{3, 0, 0, 0, 1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 3, 0, 0, 0};
  EXPECT_EQ(out, expected);

  // The old element must go, because loading replaces the content and does not append.
  std::deque<u32> back{7};
  Archive load{std::span<const u8>(out)};
  load.io_u32_deque(back);
  EXPECT_EQ(back, d);
}

TEST(Archive, deque_count_past_the_input_fails_empty) {
  // The count, then 4 bytes: one element's worth, never enough.
  for (const u8 count : {u8(5), u8(2)}) {
    const std::vector<u8> image{count, 0, 0, 0, 1, 0, 0, 0};
    Archive load{std::span<const u8>(image)};
    std::deque<u32> d{1};
    load.io_u32_deque(d);
    EXPECT_TRUE(load.failed()) << int(count);
    EXPECT_TRUE(d.empty()) << int(count);
  }
}

TEST(Archive, vector_and_mixed_fields_round_trip) {
  std::vector<u8> payload{1, 2, 3, 4, 5};
  u64 big = 0x0102030405060708ull;
  bool flag = true;
  float f = 1.5f;
  std::vector<u8> out;
  {
    Archive save(out);
    save.io_byte_vector(payload);
    save.io_u64(big);
    save.io_bool(flag);
    save.io_f32(f);
  }
  std::vector<u8> p2;
  u64 big2 = 0;
  bool flag2 = false;
  float f2 = 0;
  // Fields must be read in the order they were saved. Nothing left over at the end shows that both
  // sides agree on every width.
  Archive load{std::span<const u8>(out)};
  load.io_byte_vector(p2);
  load.io_u64(big2);
  load.io_bool(flag2);
  load.io_f32(f2);
  EXPECT_FALSE(load.failed());
  EXPECT_EQ(load.remaining(), 0u);
  EXPECT_EQ(p2, payload);
  EXPECT_EQ(big2, big);
  EXPECT_TRUE(flag2);
  EXPECT_EQ(f2, 1.5f);
}

TEST(Archive, check_below_fails_a_load_and_clears_the_value) {
  const std::vector<u8> image{200};
  Archive load{std::span<const u8>(image)};
  u8 index;
  load.io_u8(index);
  // The bound is exclusive. Clearing the rejected 200 to 0 keeps it from being used later as an
  // index.
  load.check_below(index, 128);
  EXPECT_TRUE(load.failed());
  EXPECT_EQ(index, 0);
}

}  // namespace
}  // namespace vrn
