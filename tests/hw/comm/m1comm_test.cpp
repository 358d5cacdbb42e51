/*
 * Drives the M1Comm board through its registers, its RAM and a transport the test controls. A
 * board is given a role and enabled, then frame_step is called once per frame: it takes waiting
 * datagrams, answers or forwards them and sends its own. Setup uses 0xff probes, which count the
 * nodes, and 0xfe assignments, which spread the count. Once linked, frames carry a slot under its
 * node's id, the master's block under 0xfd or the end of cycle under 0xfc. Most tests use Bench;
 * the last joins three boards in a ring.
 */
#include "hw/comm/m1comm.h"

#include <gtest/gtest.h>

#include <random>

#include "fake_transport.h"
#include "log_capture.h"
#include "state/archive.h"
#include "state_image.h"

namespace vrn::hw {
namespace {

using test::datagram;
using test::FakeLink;
using test::FakeTransport;

// RAM address where the slot of node `id` is kept. Ids of linked nodes start at 1, and slot(9) is
// 0xFF4, close to the end of the 4 KB RAM.
constexpr u32 slot(u32 id) { return M1Comm::slot_base + id * M1Comm::slot_stride; }

// `link` is declared before `board` because members are destroyed in reverse order, and the
// transport the board owns holds a reference to `link`.
struct Bench {
  FakeLink link;
  M1Comm board;

  Bench() { board.set_transport(std::make_unique<FakeTransport>(link)); }
  void enable(u8 role) {
    // The role goes into RAM byte 1 before the enable: 1 is the master, 2 a relay and 0 an end
    // node.
    board.write_ram(1, role);
    board.write_control(1);
  }
  void deliver(std::vector<u8> d) { link.inbox.push_back(std::move(d)); }
  // Through setup with an assignment of `count`; relays take `id` from a
  // probe first.
  void link_as(u8 role, u8 id, u8 count) {
    enable(role);
    // A relay adds one to the number in the probe and takes the result as its id, so id 2 needs a
    // probe carrying 1. Both datagrams are handled in the one step below. An end node gets no
    // probe and its id stays 0.
    if (role == 2) deliver({0xff, u8(id - 1)});
    deliver({0xfe, count});
    board.frame_step();
    // Drops the probe and assignment that were passed on, so that tests count only what is sent
    // after linking.
    link.sent.clear();
  }
};

TEST(M1Comm, a_standalone_master_links_as_1_of_1_in_step_233) {
  test::LogCapture log;
  M1Comm board;
  board.write_ram(1, 1);
  board.write_control(1);
  // No transport was set, so the board is on its own loopback and the probe it sends in one step
  // is what it receives in the next.
  auto& loopback = dynamic_cast<LoopbackTransport&>(board.transport());
  for (int step = 1; step <= 231; ++step) {
    board.frame_step();
    ASSERT_EQ(loopback.pending(), 0u) << step;
    ASSERT_EQ(board.read_ram(0), 5) << step;
  }
  board.frame_step();  // 232: the probe
  EXPECT_EQ(loopback.pending(), 1u);
  EXPECT_FALSE(board.linked());
  EXPECT_EQ(board.read_status() & 0x80, 0x80);
  board.frame_step();  // 233
  EXPECT_TRUE(board.linked());
  EXPECT_EQ(board.node_id(), 1);
  EXPECT_EQ(board.node_count(), 1);
  EXPECT_EQ(board.read_ram(0), 1);
  EXPECT_EQ(board.read_ram(2), 1);
  EXPECT_EQ(board.read_ram(3), 1);
  EXPECT_EQ(board.read_status() & 0x80, 0) << "the latch shows the ring is up";
  EXPECT_EQ(log.count("m1comm: link established, id 01 of 01"), 1u);
}

TEST(M1Comm, setup_frames_by_role) {
  struct Case {
    const char* name;
    u8 role;
    std::vector<u8> in;
    std::vector<u8> out;  // first bytes of the one frame sent; empty: none
    bool linked;
    u8 id, count;
  };
  // Probes change the id and never link; assignments link and never change the id. That is why the
  // relay in the fourth case links with id 0: no probe came before.
  const Case cases[] = {
      {"relay numbers itself from the probe", 2, {0xff, 3}, {0xff, 4}, false, 4, 0},
      {"end node passes the probe on", 0, {0xff, 3}, {0xff, 3}, false, 0, 0},
      {"unknown role passes the probe on", 9, {0xff, 3}, {0xff, 3}, false, 0, 0},
      {"relay takes the count", 2, {0xfe, 5}, {0xfe, 5}, true, 0, 5},
      {"end node takes the count", 0, {0xfe, 5}, {0xfe, 5}, true, 0, 5},
      {"unknown role links without the count", 9, {0xfe, 5}, {}, true, 0, 0},
      {"other kinds are ignored", 2, {0xfd, 5}, {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    Bench b;
    b.enable(c.role);
    b.deliver(c.in);
    b.board.frame_step();
    if (c.out.empty()) {
      EXPECT_TRUE(b.link.sent.empty()) << c.name;
    } else {
      ASSERT_EQ(b.link.sent.size(), 1u) << c.name;
      // The input was two bytes long, yet what goes out is always padded to a full frame.
      EXPECT_EQ(b.link.sent[0].size(), M1Comm::frame_size) << c.name;
      EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), b.link.sent[0].begin())) << c.name;
    }
    EXPECT_EQ(b.board.linked(), c.linked) << c.name;
    EXPECT_EQ(b.board.node_id(), c.id) << c.name;
    EXPECT_EQ(b.board.node_count(), c.count) << c.name;
  }
}

TEST(M1Comm, linked_frames_by_kind) {
  struct Case {
    const char* name;
    u8 role;
    u8 kind;
    bool forwarded;
    u32 copied_at;  // where the data lands; 0: nowhere
  };
  // The node is id 2 of 9 (a relay) or an end node of 9.
  const Case cases[] = {
      {"another cabinet's slot", 2, 3, true, slot(3)},
      {"our own slot came round", 2, 2, false, 0},
      {"id 0 is nobody", 2, 0, false, 0},
      {"id above the count", 2, 10, false, 0},
      {"block at a relay", 2, 0xfd, true, 6},
      {"block at the master", 1, 0xfd, false, 0},
      {"end of cycle at a relay", 2, 0xfc, true, 0},
      {"end of cycle at the master", 1, 0xfc, false, 0},
      {"end node forwards slots", 0, 1, true, slot(1)},
  };
  for (const Case& c : cases) {
    Bench b;
    if (c.role == 1) {
      b.enable(1);
      // A master links when its own probe returns, and the number in it is then the count of
      // nodes. It needs no assignment, so link_as does not fit here.
      b.deliver({0xff, 9});  // the master's probe back: id 1 of 9
      b.board.frame_step();
      b.link.sent.clear();
    } else {
      b.link_as(c.role, 2, 9);
    }
    ASSERT_TRUE(b.board.linked()) << c.name;
    b.board.write_ram(4, 0);  // keep this cabinet's own slot out of the way
    std::vector<u8> frame(M1Comm::frame_size);
    frame[0] = c.kind;
    // The bytes count up from 0x41, so data copied with a shift shows up as a mismatch.
    for (size_t i = 1; i < frame.size(); ++i) frame[i] = u8(0x40 + i);
    b.deliver(frame);
    b.board.frame_step();
    // The master also sends its own block and end of cycle in this step, so the number of frames
    // would not tell forwarding apart. Comparing all the bytes does.
    const bool sent_it = !b.link.sent.empty() && b.link.sent[0] == frame;
    EXPECT_EQ(sent_it, c.forwarded) << c.name;
    if (c.copied_at) {
      // The master's block is 10 bytes, for RAM 6 to 15; a slot frame fills slot_size bytes.
      const size_t length = c.kind == 0xfd ? 10 : M1Comm::slot_size;
      for (size_t i = 0; i < length; ++i) {
        ASSERT_EQ(b.board.read_ram(c.copied_at + u32(i)), frame[1 + i]) << c.name << " " << i;
      }
    }
    bool touched = false;
    // The scan starts at 0x10 because the bytes below hold the board's state and the block, which
    // may be nonzero.
    for (u32 at = 0x10; at < M1Comm::ram_size; ++at) {
      if (c.copied_at && at >= c.copied_at && at < c.copied_at + M1Comm::slot_size) continue;
      touched |= b.board.read_ram(at) != 0;
    }
    EXPECT_FALSE(touched) << c.name << ": data landed outside its slot";
  }
}

// The rest of a short frame is not the previous frame's bytes.
TEST(M1Comm, bytes_a_short_frame_did_not_carry_read_as_zero) {
  Bench b;
  b.link_as(0, 0, 9);
  // Fills the slot and the board's receive buffer with 0x55 first, so any leftover would show both
  // in the RAM and in the forwarded frame.
  std::vector<u8> full(M1Comm::frame_size, 0x55);
  full[0] = 1;
  b.deliver(full);
  b.board.frame_step();
  b.link.sent.clear();
  b.deliver({1, 0x21, 0x22});
  b.board.frame_step();
  EXPECT_EQ(b.board.read_ram(slot(1)), 0x21);
  EXPECT_EQ(b.board.read_ram(slot(1) + 1), 0x22);
  for (u32 i = 2; i < M1Comm::slot_size; ++i) ASSERT_EQ(b.board.read_ram(slot(1) + i), 0) << i;
  ASSERT_EQ(b.link.sent.size(), 1u);
  std::vector<u8> want(M1Comm::frame_size, 0);
  want[0] = 1;
  want[1] = 0x21;
  want[2] = 0x22;
  EXPECT_EQ(b.link.sent[0], want);
}

TEST(M1Comm, a_slot_past_the_end_of_the_ram_is_cut_there) {
  Bench b;
  b.link_as(0, 0, 9);
  std::vector<u8> frame(M1Comm::frame_size, 0x99);
  frame[0] = 9;  // slot 9 starts at 0xFF4: only 12 bytes fit
  b.deliver(frame);
  b.board.frame_step();
  for (u32 at = slot(9); at < M1Comm::ram_size; ++at) EXPECT_EQ(b.board.read_ram(at), 0x99) << at;
  // The RAM ends at 0x1000, so the data from 0xFF4 on has 12 bytes of room. Continuing at address
  // 0 would overwrite the state bytes and then run into this range.
  for (u32 at = 0x10; at < slot(9); ++at) ASSERT_EQ(b.board.read_ram(at), 0) << "wrapped into " << at;
}

TEST(M1Comm, a_linked_cabinet_sends_its_slot_and_the_master_its_block) {
  Bench b;
  b.enable(1);
  b.deliver({0xff, 2});
  b.board.frame_step();  // linked as 1 of 2
  b.link.sent.clear();
  for (u32 i = 0; i < M1Comm::slot_size; ++i) b.board.write_ram(0x10 + i, u8(i));
  for (u32 i = 6; i < 16; ++i) b.board.write_ram(i, u8(0xb0 + i));
  // Byte 4 asks for this cabinet's slot to be sent. The data is taken from 0x10 on, goes out under
  // the node's id and is also copied to the node's own slot, here slot(1). Byte 5 is cleared by
  // the step.
  b.board.write_ram(4, 1);
  b.board.write_ram(5, 0x33);
  b.board.frame_step();
  // The order is slot, block, end of cycle. The block carries RAM 6 to 15, so its first data byte
  // is 0xb6 and its last 0xbf.
  ASSERT_EQ(b.link.sent.size(), 3u);
  EXPECT_EQ(b.link.sent[0][0], 1);
  EXPECT_TRUE(std::equal(b.link.sent[0].begin() + 1, b.link.sent[0].end(), b.board.ram().begin() + 0x10));
  for (u32 i = 0; i < M1Comm::slot_size; ++i) ASSERT_EQ(b.board.read_ram(slot(1) + i), u8(i));
  EXPECT_EQ(b.link.sent[1][0], 0xfd);
  EXPECT_EQ(b.link.sent[1][1], 0xb6);
  EXPECT_EQ(b.link.sent[1][10], 0xbf);
  EXPECT_EQ(b.link.sent[2][0], 0xfc);
  EXPECT_EQ(b.link.sent[2][1], 1);
  EXPECT_EQ(b.board.read_ram(5), 0);
  // Byte 4 clear: the slot stays home, the master's block still goes.
  b.link.sent.clear();
  b.board.write_ram(4, 0);
  b.board.frame_step();
  ASSERT_EQ(b.link.sent.size(), 2u);
  EXPECT_EQ(b.link.sent[0][0], 0xfd);
}

TEST(M1Comm, registers_and_the_ram_window) {
  M1Comm board;
  EXPECT_EQ(board.read_control(), 0xfe);
  EXPECT_EQ(board.read_status(), 0xfe);
  board.write_status(1);  // ignored while the board is off
  EXPECT_EQ(board.read_status(), 0xfe);
  // Bit 0 alone carries the enable and the remaining bits read as ones: 0xfe when off, 0xff when
  // on. In the status, bit 0 is the last value written while enabled and bit 7 stays set until the
  // ring is up.
  board.write_control(0x03);
  EXPECT_TRUE(board.enabled());
  EXPECT_EQ(board.read_control(), 0xff);
  board.write_status(0xff);
  EXPECT_EQ(board.read_status(), 0xff);
  board.write_control(0);
  EXPECT_FALSE(board.enabled());
  EXPECT_EQ(board.read_status(), 0xff) << "the second bit stays after a disable";
  // 16-bit accesses: the byte at the address low, the next high, modulo 4 KB.
  board.write_ram16(0x1fff, 0xa1b2);
  EXPECT_EQ(board.read_ram(0xfff), 0xb2);
  EXPECT_EQ(board.read_ram(0), 0xa1);
  EXPECT_EQ(board.read_ram16(0xfff), 0xa1b2);
  EXPECT_EQ(board.read_ram16(0x1234), board.read_ram16(0x234));
}

TEST(M1Comm, transport_failures_while_linked_lose_the_link) {
  struct Case {
    const char* name;
    bool data_waiting;  // a frame to forward, whose send then fails
  };
  const Case cases[] = {{"a failed send", true}, {"a failed link with nothing to read", false}};
  for (const Case& c : cases) {
    test::LogCapture log;
    Bench b;
    b.link_as(0, 0, 3);
    b.link.refuse_sends = true;
    if (c.data_waiting) {
      // Kind 2 lies within the count of 3, so the end node tries to forward it and the refused
      // send marks the link as failed.
      b.deliver(datagram({2}, M1Comm::frame_size));
    } else {
      b.link.failed = true;
    }
    b.board.frame_step();
    EXPECT_EQ(b.board.link_state(), M1Comm::lost) << c.name;
    EXPECT_EQ(b.board.read_ram(0), 0xff) << c.name;
    // Shows that a lost board writes 0xff again in each step, while the log line appears only at
    // the moment of the loss.
    b.board.write_ram(0, 0);
    b.board.frame_step();
    EXPECT_EQ(b.board.read_ram(0), 0xff) << c.name;
    EXPECT_EQ(log.count("m1comm: link lost"), 1u) << c.name;
  }
}

TEST(M1Comm, state_round_trip_and_older_images) {
  M1Comm saved;
  saved.write_ram(1, 1);
  saved.write_control(1);
  saved.write_status(1);
  // The probe goes out in step 232 and the link is up in step 233, so the state is saved one step
  // into linked play.
  for (int i = 0; i < 234; ++i) saved.frame_step();
  ASSERT_TRUE(saved.linked());
  saved.write_ram(0x700, 0x5a);
  std::vector<u8> image = test::save_image(saved);
  M1Comm loaded;
  {
    Archive in{std::span<const u8>(image)};
    loaded.serialize(in);
    ASSERT_FALSE(in.failed());
    EXPECT_EQ(in.remaining(), 0u);
  }
  EXPECT_TRUE(loaded.linked());
  EXPECT_EQ(loaded.read_ram(0x700), 0x5a);
  // Bit 7 is clear because the link is up, and bit 0 is the 1 written to the status before saving.
  EXPECT_EQ(loaded.read_status(), 0x7f);
  std::vector<u8> again = test::save_image(loaded);
  EXPECT_EQ(again, image);

  std::vector<u8> old_image = test::save_image(saved, 2);
  EXPECT_EQ(old_image.size(), 4096u + 10u + 512u) << "the RAM, the fields and the buffer";
  M1Comm old;
  // A version 2 image has no transport section. This datagram must still be gone after the load,
  // or the old queue would leak into the restored game.
  old.transport().send(std::vector<u8>{1});
  {
    Archive in(std::span<const u8>(old_image), 2);
    old.serialize(in);
    ASSERT_FALSE(in.failed());
  }
  EXPECT_TRUE(old.linked());
  EXPECT_EQ(dynamic_cast<LoopbackTransport&>(old.transport()).pending(), 0u);

  std::vector<u8> bad = image;
  // The fields follow the 4096 bytes of RAM, with the link state at offset 6 among them. A value
  // of 3 must fail the load and leave the board unlinked.
  bad[4096 + 6] = 3;  // the link state
  M1Comm refused;
  Archive in{std::span<const u8>(bad)};
  refused.serialize(in);
  EXPECT_TRUE(in.failed());
  EXPECT_FALSE(refused.linked());
}

TEST(M1Comm, foreign_frames_of_any_length_are_survived) {
  // The fixed seed makes each run produce the same datagrams, so a failure can be repeated.
  std::mt19937 random(99);
  const u8 interesting[] = {0xff, 0xfe, 0xfd, 0xfc, 0, 1, 2, 8, 9, 10, 0xfb};
  for (u8 role : {u8(0), u8(1), u8(2), u8(7)}) {
    FakeLink link;
    M1Comm board;
    board.set_transport(std::make_unique<FakeTransport>(link));
    board.write_ram(1, role);
    board.write_ram(4, 1);
    board.write_control(1);
    for (int round = 0; round < 400; ++round) {
      for (int n = int(random() % 4); n > 0; --n) {
        std::vector<u8> d(random() % 5001);
        for (u8& byte : d) byte = u8(random());
        // Random first bytes would rarely hit a known kind, so about half of the datagrams get one
        // from the list, which includes ids around the limit of 9. An empty datagram has no first
        // byte to set.
        if (!d.empty() && random() % 2) d[0] = interesting[random() % std::size(interesting)];
        link.inbox.push_back(std::move(d));
      }
      board.frame_step();
      for (const auto& sent : link.sent) ASSERT_EQ(sent.size(), M1Comm::frame_size);
      link.sent.clear();
    }
  }
}

// Three cabinets stepped in turn: relays number 2 and 3 in ring order, and
// each cabinet's slot reaches every other cabinet each frame.
TEST(M1Comm, a_ring_of_three_carries_every_slot_around) {
  constexpr int nodes = 3;
  std::array<std::deque<std::vector<u8>>, nodes> inbox;
  std::array<M1Comm, nodes> board;
  for (int n = 0; n < nodes; ++n) {
    // Each board sends into the inbox of the next, and board 2 closes the ring by sending into
    // inbox 0.
    board[n].set_transport(std::make_unique<test::WireTransport>(inbox[n], inbox[(n + 1) % nodes]));
    board[n].write_ram(1, n == 0 ? 1 : 2);
    board[n].write_ram(4, 1);
    board[n].write_control(1);
  }
  auto pattern = [](int n, int frame) {
    std::vector<u8> data(M1Comm::slot_size);
    // The start value moves by 5 per frame and 31 per node, so stale or swapped slots are noticed.
    // Node 2 in frame 240 starts at 238 (62 + 1200 modulo 256), one frame earlier at 233.
    for (u32 i = 0; i < data.size(); ++i) data[i] = u8(n * 31 + frame * 5 + i);
    return data;
  };
  for (int frame = 0; frame < 300; ++frame) {
    // All boards get their data before the first one steps, so what is sent in a round belongs to
    // that same frame number.
    for (int n = 0; n < nodes; ++n) {
      const std::vector<u8> data = pattern(n, frame);
      for (u32 i = 0; i < data.size(); ++i) board[n].write_ram(0x10 + i, data[i]);
    }
    for (int n = 0; n < nodes; ++n) board[n].frame_step();
    // The master's probe leaves in frame 231 and needs a further round to come home; the slots are
    // compared only once the ring has settled.
    if (frame < 240) continue;
    for (int n = 0; n < nodes; ++n) {
      for (int k = 0; k < nodes; ++k) {
        const u32 at = slot(u32(k + 1));
        const std::vector<u8> held(board[n].ram().begin() + at,
                                   board[n].ram().begin() + at + M1Comm::slot_size);
        // A slot from upstream arrives in the same round, one from
        // downstream in the next.
        const int sent_in = k <= n ? frame : frame - 1;
        ASSERT_EQ(held, pattern(k, sent_in)) << "frame " << frame << " node " << n << " slot " << k;
      }
    }
  }
  for (int n = 0; n < nodes; ++n) {
    EXPECT_TRUE(board[n].linked());
    EXPECT_EQ(board[n].node_id(), n + 1);
    EXPECT_EQ(board[n].node_count(), 3);
  }
}

}  // namespace
}  // namespace vrn::hw
