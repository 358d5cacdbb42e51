/*
 * Checks how CoproFifo moves words between a bounded queue and an overflow behind it, and when it
 * tells the reader or writer to stall or wake. A push into a full queue goes to the overflow and
 * stalls the writer; pops refill the queue from the overflow and wake the writer once that is
 * empty. A pop from an empty FIFO stalls the reader until the next push. Tests compare the
 * recorded callbacks as exact sequences, so an extra call fails them as surely as a lost one.
 */
#include "hw/copro_fifo.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/archive.h"

namespace vrn::hw {
namespace {

// A FIFO whose callbacks record what they were told, in order.
struct Wired {
  CoproFifo fifo;
  std::vector<std::string> calls;

  // The callbacks capture this, so a Wired must stay where it was built for as long as its FIFO is
  // used.
  explicit Wired(u64 capacity) : fifo(capacity) {
    fifo.set_empty_read_callback([this] { calls.push_back("empty_read"); });
    fifo.set_reader_stall_callback([this] { calls.push_back("reader_stall"); });
    fifo.set_reader_wake_callback([this] { calls.push_back("reader_wake"); });
    fifo.set_writer_stall_callback([this] { calls.push_back("writer_stall"); });
    fifo.set_writer_wake_callback([this] { calls.push_back("writer_wake"); });
  }
};

using Calls = std::vector<std::string>;

// Words 1 to 8 fill the queue and 9 lands in the overflow. The pop returns 1 and moves 9 into the
// freed slot, so size() stays 8 while the overflow empties and the writer wakes.
TEST(CoproFifo, ninth_push_overflows_and_the_first_pop_drains_it) {
  Wired w(8);
  for (u32 i = 1; i <= 9; ++i) w.fifo.push(i);
  EXPECT_EQ(w.fifo.size(), 8u);
  EXPECT_EQ(w.fifo.m_overflow.size(), 1u);
  EXPECT_TRUE(w.fifo.full());
  EXPECT_EQ(w.fifo.m_writer_waiting, 1);
  EXPECT_EQ(w.calls, (Calls{"writer_stall"}));
  EXPECT_EQ(w.fifo.pop(), 1u);
  EXPECT_EQ(w.fifo.size(), 8u);
  EXPECT_TRUE(w.fifo.m_overflow.empty());
  EXPECT_EQ(w.fifo.m_writer_waiting, 0);
  EXPECT_EQ(w.calls, (Calls{"writer_stall", "writer_wake"}));
}

// A writer that something else let run while its word waited is held again
// at its next push: every push into the overflow calls the writer stall.
TEST(CoproFifo, every_push_into_the_overflow_holds_the_writer) {
  // With room for two, words 0 and 1 fit and 2, 3 and 4 overflow, which gives three stall calls.
  // m_writer_waiting is a flag and not a count, so it stays 1.
  Wired w(2);
  for (u32 i = 0; i < 5; ++i) w.fifo.push(i);
  EXPECT_EQ(w.fifo.m_overflow.size(), 3u);
  EXPECT_EQ(w.calls, (Calls{"writer_stall", "writer_stall", "writer_stall"}));
  EXPECT_EQ(w.fifo.m_writer_waiting, 1);
  w.calls.clear();
  // Each pop moves one word out of the overflow. Only the third empties it, so the first two call
  // nothing.
  for (int i = 0; i < 3; ++i) w.fifo.pop();
  EXPECT_EQ(w.calls, (Calls{"writer_wake"})) << "woken once the overflow drains";
}

// An empty pop returns 0 and reports empty_read each time, but the stall is called only when the
// reader was not already waiting. The push of 5 wakes it and clears the flag, so the push of 6
// calls nothing.
TEST(CoproFifo, empty_pops_stall_the_reader_once_and_a_push_wakes_it) {
  Wired w(8);
  EXPECT_EQ(w.fifo.pop(), 0u);
  EXPECT_EQ(w.fifo.pop(), 0u);
  EXPECT_EQ(w.calls, (Calls{"empty_read", "reader_stall", "empty_read"}));
  w.fifo.push(5);
  w.fifo.push(6);
  EXPECT_EQ(w.calls, (Calls{"empty_read", "reader_stall", "empty_read", "reader_wake"}));
  EXPECT_EQ(w.fifo.m_reader_waiting, 0);
}

TEST(CoproFifo, words_keep_push_order_across_the_overflow) {
  Wired w(4);
  for (u32 i = 0; i < 11; ++i) w.fifo.push(i * 10);
  // Of the eleven words four fit in the queue, so the overflow has reached 11 - 4 = 7 at this
  // point.
  EXPECT_EQ(w.fifo.m_overflow_peak, 7u);
  w.fifo.push(999);  // still behind the overflow, even though a pop made room
  std::vector<u32> out;
  // All twelve words are waiting before the first pop, four in the queue and eight in the
  // overflow, with 999 last.
  for (int i = 0; i < 12; ++i) out.push_back(w.fifo.pop());
  EXPECT_EQ(out, (std::vector<u32>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 999}));
  EXPECT_TRUE(w.fifo.empty());
}

TEST(CoproFifo, clear_wakes_a_waiting_writer_but_not_the_reader) {
  Wired w(2);
  for (u32 i = 0; i < 3; ++i) w.fifo.push(i);
  w.fifo.clear();
  EXPECT_EQ(w.calls, (Calls{"writer_stall", "writer_wake"}));
  EXPECT_TRUE(w.fifo.empty());
  w.calls.clear();
  // This pop leaves the reader waiting on an empty FIFO. The clear that follows drops the flag
  // without calling reader_wake, since there is still no word to read.
  w.fifo.pop();
  w.fifo.clear();
  EXPECT_EQ(w.calls, (Calls{"empty_read", "reader_stall"}));
  EXPECT_EQ(w.fifo.m_reader_waiting, 0);
}

TEST(CoproFifo, state_round_trip_mid_transfer_calls_nothing) {
  Wired a(8);
  for (u32 i = 0; i < 10; ++i) a.fifo.push(0x100 + i);
  std::vector<u8> state;
  {
    Archive ar(state);
    a.fifo.serialize(ar);
  }
  // queue 4 + 8 × 4, overflow 4 + 2 × 4, capacity 8, two flags
  EXPECT_EQ(state.size(), 36u + 12u + 8u + 2u);
  Wired b(8);
  // The load must replace this waiting flag with the saved 0 and still not call reader_wake:
  // restoring state is not a transfer.
  b.fifo.pop();  // the fresh FIFO has its own reader waiting
  b.calls.clear();
  Archive load{std::span<const u8>(state)};
  b.fifo.serialize(load);
  ASSERT_FALSE(load.failed());
  EXPECT_TRUE(b.calls.empty());
  EXPECT_EQ(b.fifo.m_capacity, 8u);
  EXPECT_EQ(b.fifo.m_writer_waiting, 1);
  EXPECT_EQ(b.fifo.m_reader_waiting, 0);
  // Drops the two stalls from filling the first FIFO, so that both logs cover only the ten pops.
  // In each, the second pop drains the overflow and wakes the writer.
  a.calls.clear();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b.fifo.pop(), a.fifo.pop());
  EXPECT_EQ(b.calls, a.calls);
}

TEST(CoproFifo, impossible_fill_fails_the_load) {
  // Each case breaks a rule that pushes and pops keep: words overflow only behind a full queue,
  // the writer waits exactly while the overflow holds words, and the reader waits only on an empty
  // queue. The capacity must also equal the target's. The last three cases use the target's
  // capacity of 8, so there only the flags disagree with the fill.
  const struct {
    const char* what;
    std::vector<u32> queue, overflow;
    u64 capacity;
    u8 reader_waiting = 0, writer_waiting = 0;
  } cases[] = {
      {"more words than the capacity", {1, 2, 3}, {}, 2},
      {"overflow behind a queue with room", {1}, {2}, 4},
      {"capacity zero", {}, {}, 0},
      {"capacity beyond any board", {}, {}, u64(1) << 40},
      {"capacity other than the board's", {}, {}, 16},
      {"overflow with no writer waiting", {1, 2, 3, 4, 5, 6, 7, 8}, {9}, 8, 0, 0},
      {"writer waiting on an empty overflow", {1}, {}, 8, 0, 1},
      {"reader waiting on a queue with words", {1}, {}, 8, 1, 0},
  };
  for (const auto& c : cases) {
    CoproFifo src(c.capacity);
    // The members are set directly, because push() and pop() would never leave the FIFO in these
    // states.
    src.m_queue.assign(c.queue.begin(), c.queue.end());
    src.m_overflow.assign(c.overflow.begin(), c.overflow.end());
    src.m_reader_waiting = c.reader_waiting;
    src.m_writer_waiting = c.writer_waiting;
    std::vector<u8> state;
    Archive save(state);
    src.serialize(save);
    CoproFifo dst(8);
    // The word 42 marks the old contents. A load that stored fields before checking them all would
    // lose it or change the capacity.
    dst.push(42);
    Archive load{std::span<const u8>(state)};
    dst.serialize(load);
    EXPECT_TRUE(load.failed()) << c.what;
    // The refused load left the FIFO as it was.
    EXPECT_EQ(dst.m_capacity, 8u) << c.what;
    ASSERT_EQ(dst.size(), 1u) << c.what;
    EXPECT_EQ(dst.pop(), 42u) << c.what;
  }
}

}  // namespace
}  // namespace vrn::hw
