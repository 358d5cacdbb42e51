/*
 * Tests the delta format and the buffer that steps a machine back through earlier frames. A delta
 * holds the older image's length, then runs of offset, length and bytes that turn the newer image
 * into the older one. The buffer tests drive a TestMachine by pairs of run_frame and capture, then
 * call step_back and compare frame numbers or whole images. A buffer has to be configured with a
 * byte budget before it captures, and then keeps every second frame.
 */
#include "state/rewind.h"

#include <gtest/gtest.h>

#include <random>

#include "state/archive.h"
#include "test_machine.h"

namespace vrn {
namespace {

using test::TestMachine;

struct DeltaRun {
  u32 offset;
  u32 length;
};

// Reads a delta back into its runs, checking the layout on the way.
std::vector<DeltaRun> runs_of(const std::vector<u8>& delta, u32& older_length) {
  Archive ar{std::span<const u8>(delta)};
  ar.io_u32(older_length);
  std::vector<DeltaRun> runs;
  // A delta cut short marks the archive as failed, which ends the loop; the check after it then
  // reports the bad layout.
  while (!ar.failed() && ar.remaining() > 0) {
    DeltaRun r{};
    ar.io_u32(r.offset);
    ar.io_u32(r.length);
    std::vector<u8> skip(r.length);
    ar.io_bytes(skip.data(), skip.size());
    runs.push_back(r);
  }
  EXPECT_FALSE(ar.failed());
  return runs;
}

// Byte i is seed + 3 * i modulo 256, so neighbouring bytes differ and a run with a wrong offset
// would carry visibly different data.
std::vector<u8> pattern(size_t n, u8 seed) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = u8(seed + i * 3);
  return v;
}

struct DeltaCase {
  const char* name;
  size_t newer_size;
  size_t older_size;
  std::vector<size_t> changed;  // bytes of the older image that differ
  u32 expected_length;
  std::vector<DeltaRun> expected;
};

// Runs cover whole 64-byte chunks, cut off at the end of the older image. Byte 129 of 130 lies in
// the chunk at 128, which has two bytes left, hence {128, 2}. With sizes 100 and 150 and a change
// at 90, the chunk at 64 joins the tail the newer image lacks, giving one run of 150 - 64 = 86
// bytes. A newer image that is merely longer needs no run, since the length field alone cuts it.
const DeltaCase delta_cases[] = {
    {"identical", 130, 130, {}, 130, {}},
    {"byte_100_of_130", 130, 130, {100}, 130, {{64, 64}}},
    {"byte_129_of_130", 130, 130, {129}, 130, {{128, 2}}},
    {"older_longer", 100, 200, {}, 200, {{100, 100}}},
    {"newer_longer", 200, 100, {}, 100, {}},
    {"adjacent_chunks_merge", 256, 256, {0, 70}, 256, {{0, 128}}},
    {"separate_runs", 256, 256, {1, 200}, 256, {{0, 64}, {192, 64}}},
    {"change_runs_into_the_older_tail", 100, 150, {90}, 150, {{64, 86}}},
    {"both_empty", 0, 0, {}, 0, {}},
};

void PrintTo(const DeltaCase& c, std::ostream* os) { *os << c.name; }

class RewindDelta : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(RewindDelta, has_the_expected_runs) {
  const DeltaCase& c = GetParam();
  // Both images are prefixes of one pattern, so they differ only in length and at the listed
  // bytes.
  const std::vector<u8> base = pattern(std::max(c.newer_size, c.older_size), 1);
  std::vector<u8> newer(base.begin(), base.begin() + ptrdiff_t(c.newer_size));
  std::vector<u8> older(base.begin(), base.begin() + ptrdiff_t(c.older_size));
  for (size_t at : c.changed) older[at] ^= 0xFF;
  u32 length = 0;
  const std::vector<DeltaRun> runs = runs_of(rewind_delta(newer, older), length);
  EXPECT_EQ(length, c.expected_length);
  ASSERT_EQ(runs.size(), c.expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].offset, c.expected[i].offset) << i;
    EXPECT_EQ(runs[i].length, c.expected[i].length) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RewindDelta, ::testing::ValuesIn(delta_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RewindDeltaApply, turns_random_newer_images_back_into_the_older) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    std::vector<u8> older(rng() % 700);
    for (u8& b : older) b = u8(rng());
    std::vector<u8> newer = older;
    // Gives the newer image its own length of 0 to 699 bytes, so rounds cover it being shorter and
    // longer than the older one; added bytes get 0x55.
    newer.resize(rng() % 700, 0x55);
    for (int k = int(rng() % 6); k > 0 && !newer.empty(); --k) newer[rng() % newer.size()] ^= 0x5A;
    const std::vector<u8> delta = rewind_delta(newer, older);
    // Apply it the simple way: start from the newer image, copy each run.
    Archive ar{std::span<const u8>(delta)};
    u32 length = 0;
    ar.io_u32(length);
    std::vector<u8> back = newer;
    // The length has to be set before the runs are copied: it drops a surplus tail or makes room,
    // zero-filled, for the bytes the last run must supply.
    back.resize(length);
    while (ar.remaining() > 0) {
      u32 offset = 0, n = 0;
      ar.io_u32(offset);
      ar.io_u32(n);
      // Runs start on chunk boundaries, except one that begins where the
      // newer image ends.
      ASSERT_TRUE(offset % 64 == 0 || offset == std::min(newer.size(), older.size()));
      // The sum is taken in 64 bits so that a large offset and length cannot wrap round and pass
      // the check.
      ASSERT_LE(u64(offset) + n, back.size());
      ar.io_bytes(back.data() + offset, n);
    }
    ASSERT_FALSE(ar.failed());
    ASSERT_EQ(back, older) << "round " << round;
  }
}

TEST(RewindBuffer, new_buffer_captures_nothing_until_configured) {
  RewindBuffer buffer;
  TestMachine m;
  EXPECT_EQ(buffer.interval(), 1u);
  buffer.capture(m);
  EXPECT_TRUE(buffer.newest().empty());
  EXPECT_FALSE(buffer.step_back(m));
}

TEST(RewindBuffer, captures_every_second_frame_once_configured) {
  RewindBuffer buffer;
  buffer.configure(1 << 20);
  EXPECT_EQ(buffer.interval(), 2u);
  TestMachine m;
  m.run_frame();
  buffer.capture(m);
  EXPECT_TRUE(buffer.newest().empty());
  m.run_frame();
  buffer.capture(m);
  EXPECT_FALSE(buffer.newest().empty());
  // Four more frames add two captures, three in all. The depth is 2 because it counts the captures
  // behind the newest one.
  for (int i = 0; i < 4; ++i) {
    m.run_frame();
    buffer.capture(m);
  }
  EXPECT_EQ(buffer.depth(), 2u);
}

TEST(RewindBuffer, steps_back_through_the_captures_newest_first) {
  RewindBuffer buffer;
  buffer.configure(1 << 20);
  TestMachine m;
  for (int i = 0; i < 20; ++i) {
    m.run_frame();
    buffer.capture(m);
  }
  // Captures were taken after frames 2, 4, ..., 20.
  for (u32 expected = 20; expected >= 2; expected -= 2) {
    m.run_frame();
    ASSERT_TRUE(buffer.step_back(m));
    EXPECT_EQ(m.m_frame, expected);
  }
  // No history left: the oldest image comes back every time.
  ASSERT_TRUE(buffer.step_back(m));
  EXPECT_EQ(m.m_frame, 2u);
}

TEST(RewindBuffer, rewound_state_matches_the_saved_one_byte_for_byte) {
  RewindBuffer buffer;
  buffer.configure(1 << 22);
  TestMachine m("testset", rom::BoardKind::model2a, 10000);
  m.m_touched_per_frame = 300;
  std::vector<std::vector<u8>> images;
  for (int i = 0; i < 16; ++i) {
    m.run_frame();
    buffer.capture(m);
    // Odd i is the second frame of each pair, the one the buffer keeps, so images holds the same
    // eight moments.
    if (i % 2 == 1) {
      std::vector<u8> image;
      ASSERT_TRUE(m.save_state_data(image));
      images.push_back(image);
    }
  }
  for (auto it = images.rbegin(); it != images.rend(); ++it) {
    ASSERT_TRUE(buffer.step_back(m));
    std::vector<u8> now;
    ASSERT_TRUE(m.save_state_data(now));
    EXPECT_EQ(now, *it);
  }
}

TEST(RewindBuffer, keeps_within_its_budget_by_dropping_the_oldest) {
  TestMachine m;
  std::vector<u8> image;
  ASSERT_TRUE(m.save_state_data(image));
  RewindBuffer buffer;
  // Room for one whole image plus 3000 bytes of deltas, so 200 frames overflow it and old captures
  // have to go.
  const u64 budget = image.size() + 3000;
  buffer.configure(budget);
  size_t deepest = 0;
  for (int i = 0; i < 200; ++i) {
    m.run_frame();
    buffer.capture(m);
    EXPECT_LE(buffer.held_bytes(), budget);
    deepest = std::max(deepest, buffer.depth());
  }
  EXPECT_GT(deepest, 1u);
  // Stepping all the way back ends at the oldest capture still held.
  const size_t depth = buffer.depth();
  // One step more than the depth: the first loads the newest capture, made after frame 200, and
  // each further one goes back two frames. A depth of 5 would end at frame 190.
  for (size_t i = 0; i <= depth; ++i) ASSERT_TRUE(buffer.step_back(m));
  EXPECT_EQ(m.m_frame, 200u - 2 * depth);
}

TEST(RewindBuffer, budget_below_one_image_keeps_only_the_newest) {
  RewindBuffer buffer;
  buffer.configure(100);
  TestMachine m;
  for (int i = 0; i < 10; ++i) {
    m.run_frame();
    buffer.capture(m);
  }
  // The newest image is kept although it alone exceeds the budget, so the budget bounds the
  // history but not that image.
  EXPECT_EQ(buffer.depth(), 0u);
  for (int i = 0; i < 3; ++i) {
    m.run_frame();
    ASSERT_TRUE(buffer.step_back(m));
    EXPECT_EQ(m.m_frame, 10u);
  }
}

TEST(RewindBuffer, configure_clears_only_when_the_budget_changes) {
  RewindBuffer buffer;
  buffer.configure(1 << 20);
  TestMachine m;
  for (int i = 0; i < 6; ++i) {
    m.run_frame();
    buffer.capture(m);
  }
  ASSERT_EQ(buffer.depth(), 2u);
  buffer.configure(1 << 20);
  EXPECT_EQ(buffer.depth(), 2u);
  buffer.configure(2 << 20);
  EXPECT_EQ(buffer.depth(), 0u);
  EXPECT_TRUE(buffer.newest().empty());
  // A budget of zero turns capturing off. Two frames are run because a single one would be skipped
  // by the interval anyway.
  buffer.configure(0);
  m.run_frame();
  buffer.capture(m);
  m.run_frame();
  buffer.capture(m);
  EXPECT_TRUE(buffer.newest().empty());
}

TEST(RewindBuffer, failed_capture_or_load_changes_nothing) {
  RewindBuffer buffer;
  buffer.configure(1 << 20);
  TestMachine m;
  for (int i = 0; i < 4; ++i) {
    m.run_frame();
    buffer.capture(m);
  }
  // A copy, so that the comparison below does not look at storage a later capture may have
  // replaced.
  const std::vector<u8> newest(buffer.newest().begin(), buffer.newest().end());
  m.m_refuse_save = true;
  // Two frames again, so that one of the capture calls is due and really meets the refused save.
  m.run_frame();
  buffer.capture(m);
  m.run_frame();
  buffer.capture(m);
  EXPECT_EQ(std::vector<u8>(buffer.newest().begin(), buffer.newest().end()), newest);
  m.m_refuse_save = false;

  m.m_mid_frame = true;  // loads are refused mid-frame
  const u32 frame = m.m_frame;
  EXPECT_FALSE(buffer.step_back(m));
  EXPECT_EQ(m.m_frame, frame);
  // The refused load must not use up a history entry, or a later step back would skip a capture.
  EXPECT_EQ(buffer.depth(), 1u);
}

TEST(RewindBuffer, clear_empties_the_history) {
  RewindBuffer buffer;
  buffer.configure(1 << 20);
  TestMachine m;
  for (int i = 0; i < 6; ++i) {
    m.run_frame();
    buffer.capture(m);
  }
  buffer.clear();
  EXPECT_EQ(buffer.held_bytes(), 0u);
  EXPECT_FALSE(buffer.step_back(m));
}

}  // namespace
}  // namespace vrn
