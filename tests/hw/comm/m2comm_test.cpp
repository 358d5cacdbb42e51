#include "hw/comm/m2comm.h"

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

constexpr u32 ram_size = 0x4000;

// A board on a 16 KB comm RAM whose transport the test drives.
struct Bench {
  std::vector<u8> ram = std::vector<u8>(ram_size, 0);
  FakeLink link;
  M2Comm board;

  Bench() {
    board.set_comm_ram(ram);
    board.set_transport(std::make_unique<FakeTransport>(link));
  }
  // Enables the board as the game does: role byte and frame size after the
  // board has cleared the RAM.
  void enable(u8 role, u16 frame_size, bool master_select = false) {
    board.write_register(2, master_select ? 1 : 0);
    board.write_register(0, 1);
    ram[1] = role;
    ram[0x12] = u8(frame_size);
    ram[0x13] = u8(frame_size >> 8);
  }
  void deliver(std::vector<u8> d) { link.inbox.push_back(std::move(d)); }
  // Takes the node through setup with an assignment for `id` of `count`.
  void link_as(u8 role, u8 id, u8 count, u16 frame_size = 16) {
    enable(role, frame_size);
    deliver(datagram({0xfe, u8(role == 2 ? id : 0), count}));
    board.frame_step();
    link.sent.clear();
  }
};

TEST(M2Comm, a_standalone_master_links_as_1_of_1_after_232_steps) {
  test::LogCapture log;
  std::vector<u8> ram(ram_size, 0);
  M2Comm board;
  board.set_comm_ram(ram);
  board.write_register(2, 1);  // master select
  board.write_register(0, 1);  // enable runs step 0
  auto& loopback = dynamic_cast<LoopbackTransport&>(board.transport());
  EXPECT_EQ(ram[0x12], 0x00);
  EXPECT_EQ(ram[0x13], 0x0e);
  EXPECT_EQ(ram[0x14], 0xc0);
  EXPECT_EQ(ram[0x15], 0x01);
  EXPECT_EQ(ram[1], 2);
  for (int step = 1; step <= 230; ++step) {
    board.frame_step();
    ASSERT_EQ(loopback.pending(), 0u) << "nothing is sent before step 231: " << step;
  }
  EXPECT_EQ(ram[2], 0xff);
  EXPECT_EQ(ram[3], 0xff);
  board.frame_step();  // 231: the probe goes out
  EXPECT_EQ(loopback.pending(), 1u);
  EXPECT_FALSE(board.linked());
  board.frame_step();  // 232: it comes back
  EXPECT_TRUE(board.linked());
  EXPECT_EQ(board.node_id(), 1);
  EXPECT_EQ(board.node_count(), 1);
  EXPECT_EQ((std::vector<u8>(ram.begin(), ram.begin() + 4)), (std::vector<u8>{1, 2, 1, 1}));
  EXPECT_EQ(log.count("m2comm: link established, id 01 of 01"), 1u);
  EXPECT_EQ(log.count("m2comm: board enabled"), 1u);
}

TEST(M2Comm, setup_datagrams_by_role) {
  struct Case {
    const char* name;
    u8 role;
    std::vector<u8> in;
    std::vector<u8> out;  // the first bytes sent, empty when nothing is
    bool linked;
    u8 id, count;
  };
  const Case cases[] = {
      {"relay counts itself into the probe", 2, {0xff, 3}, {0xff, 4}, false, 0, 0},
      {"end node passes the probe on", 0, {0xff, 3}, {0xff, 3}, false, 0, 0},
      {"relay takes the id and hands on one less", 2, {0xfe, 4, 4}, {0xfe, 3, 4}, true, 4, 4},
      {"end node is id 0", 0, {0xfe, 4, 4}, {0xfe, 4, 4}, true, 0, 4},
      {"no role keeps its numbers", 7, {0xfe, 4, 4}, {}, true, 0, 0},
      {"other control bytes are ignored", 2, {0x03, 1, 2}, {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    Bench b;
    b.enable(c.role, 16);
    b.deliver(c.in);
    b.board.frame_step();
    if (c.out.empty()) {
      EXPECT_TRUE(b.link.sent.empty()) << c.name;
    } else {
      ASSERT_EQ(b.link.sent.size(), 1u) << c.name;
      EXPECT_EQ(b.link.sent[0].size(), 17u) << c.name;
      EXPECT_TRUE(std::equal(c.out.begin(), c.out.end(), b.link.sent[0].begin())) << c.name;
    }
    EXPECT_EQ(b.board.linked(), c.linked) << c.name;
    EXPECT_EQ(b.board.node_id(), c.id) << c.name;
    EXPECT_EQ(b.board.node_count(), c.count) << c.name;
    if (c.linked) {
      EXPECT_EQ(b.ram[0], 1) << c.name;
      EXPECT_EQ(b.ram[2], c.id) << c.name;
      EXPECT_EQ(b.ram[3], c.count) << c.name;
    }
  }
}

TEST(M2Comm, linked_data_frames_by_role) {
  struct Case {
    const char* name;
    u8 role;
    bool answers;  // with its own send area
    bool forwards;
  };
  const Case cases[] = {
      {"relay answers with its own data", 2, true, false},
      {"end node passes the frame on", 0, false, true},
  };
  for (const Case& c : cases) {
    Bench b;
    b.link_as(c.role, 2, 3, 8);
    for (u32 i = 0; i < 8; ++i) b.ram[0x2000 + i] = u8(0xa0 + i);
    const std::vector<u8> frame{1, 11, 12, 13, 14, 15, 16, 17, 18};
    const u8 toggle = b.board.toggle();
    b.deliver(frame);
    b.board.frame_step();
    EXPECT_EQ(std::vector<u8>(b.ram.begin() + 0x21c0, b.ram.begin() + 0x21c8),
              std::vector<u8>(frame.begin() + 1, frame.end()))
        << c.name;
    EXPECT_EQ(b.board.toggle(), toggle ^ 1) << c.name;
    ASSERT_EQ(b.link.sent.size(), 1u) << c.name;
    if (c.answers) {
      EXPECT_EQ(b.link.sent[0], (std::vector<u8>{2, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7}));
    }
    if (c.forwards) {
      EXPECT_EQ(b.link.sent[0], frame) << c.name;
    }
  }
}

// A short datagram carried only its first bytes: the rest of the frame must
// not be the previous frame's bytes handed on as if they had arrived.
TEST(M2Comm, bytes_a_short_datagram_did_not_carry_read_as_zero) {
  for (const u8 role : {u8(2), u8(0)}) {
    Bench b;
    b.link_as(role, 2, 3, 8);
    b.deliver({1, 11, 12, 13, 14, 15, 16, 17, 18});
    b.board.frame_step();
    b.link.sent.clear();
    b.deliver({1, 21, 22});
    b.board.frame_step();
    EXPECT_EQ(std::vector<u8>(b.ram.begin() + 0x21c0, b.ram.begin() + 0x21c8),
              (std::vector<u8>{21, 22, 0, 0, 0, 0, 0, 0}))
        << int(role);
    if (role == 0) {
      ASSERT_EQ(b.link.sent.size(), 1u);
      EXPECT_EQ(b.link.sent[0], (std::vector<u8>{1, 21, 22, 0, 0, 0, 0, 0, 0}));
    }
  }
}

TEST(M2Comm, a_linked_master_sends_its_frame_and_the_end_of_cycle) {
  Bench b;
  b.enable(1, 4, true);
  b.deliver({0xff, 2});  // its probe came round the ring of two
  b.board.frame_step();
  ASSERT_TRUE(b.board.linked());
  EXPECT_EQ(b.board.node_id(), 1);
  EXPECT_EQ(b.board.node_count(), 2);
  for (u32 i = 0; i < 4; ++i) b.ram[0x2000 + i] = u8(i + 1);
  b.link.sent.clear();
  b.deliver({2, 9, 9, 9, 9});  // the relay's answer
  b.deliver({0xfc, 1});        // and the end of cycle coming home
  b.board.frame_step();
  EXPECT_EQ(b.ram[0x21c0], 9);
  ASSERT_EQ(b.link.sent.size(), 2u);
  EXPECT_EQ(b.link.sent[0], (std::vector<u8>{1, 1, 2, 3, 4}));
  EXPECT_EQ(b.link.sent[1][0], 0xfc);
  EXPECT_EQ(b.link.sent[1][1], 1);
}

TEST(M2Comm, frame_sizes_at_the_extremes) {
  struct Case {
    u16 frame_size;
    size_t sent_size;
    u32 copied;
  };
  const Case cases[] = {{0, 1, 0}, {1, 2, 1}, {4095, 4096, 4095}, {0xffff, 4096, 4095}};
  for (const Case& c : cases) {
    Bench b;
    b.link_as(2, 1, 1);  // the assignment needs its bytes: link at 16 first
    b.ram[0x12] = u8(c.frame_size);
    b.ram[0x13] = u8(c.frame_size >> 8);
    std::vector<u8> frame(5000, 0x77);
    frame[0] = 1;
    b.deliver(frame);
    b.board.frame_step();
    ASSERT_EQ(b.link.sent.size(), 1u) << c.frame_size;
    EXPECT_EQ(b.link.sent[0].size(), c.sent_size) << c.frame_size;
    u32 copied = 0;
    while (copied < 5000 && b.ram[0x21c0 + copied] == 0x77) ++copied;
    EXPECT_EQ(copied, c.copied) << c.frame_size;
  }
}

TEST(M2Comm, the_first_two_status_reads_after_a_linked_step_do_not_receive) {
  Bench b;
  b.link_as(0, 0, 2, 4);
  b.board.frame_step();
  b.deliver({0xfc, 1});
  b.board.read_register(2);
  b.board.read_register(2);
  EXPECT_EQ(b.link.inbox.size(), 1u);
  EXPECT_TRUE(b.link.sent.empty());
  b.board.read_register(2);
  EXPECT_TRUE(b.link.inbox.empty());
  ASSERT_EQ(b.link.sent.size(), 1u);  // the end node passes the end of cycle on
  EXPECT_EQ(b.link.sent[0][0], 0xfc);
}

TEST(M2Comm, registers_show_enable_toggle_and_master_select) {
  Bench b;
  EXPECT_EQ(b.board.read_register(0), 0xfe);
  EXPECT_EQ(b.board.read_register(1), 0xff);
  EXPECT_EQ(b.board.read_register(3), 0xff);
  EXPECT_EQ(b.board.read_register(2), 0xfe);  // toggle 0: bit 7 set
  b.board.write_register(2, 0x03);
  EXPECT_EQ(b.board.read_register(2), 0xff);
  b.board.write_register(0, 0x01);  // the enable's setup step flips the toggle
  EXPECT_TRUE(b.board.enabled());
  EXPECT_EQ(b.board.read_register(0), 0xff);
  EXPECT_EQ(b.board.read_register(2), 0x7f);
  EXPECT_EQ(b.board.read_register32(), 0x007f00ffu);
  // A 32-bit write: the control with the low byte, master select from bit 16.
  b.board.write_register32(0x00000000);
  EXPECT_FALSE(b.board.enabled());
  EXPECT_EQ(b.board.read_register32(), 0x00fe00feu) << "disable clears toggle and select";
  b.board.write_register32(0x00010000);
  EXPECT_EQ(b.board.read_register(2), 0xff);
  b.board.write_register(1, 0x55);  // ignored
  b.board.write_register(3, 0x55);
  EXPECT_EQ(b.board.read_register(2), 0xff);
}

TEST(M2Comm, a_failed_send_while_linked_drops_the_link) {
  test::LogCapture log;
  Bench b;
  b.link_as(2, 3, 3, 8);
  b.link.refuse_sends = true;
  b.deliver(datagram({1}, 9));
  b.board.frame_step();
  EXPECT_EQ(b.board.link_state(), M2Comm::dropped);
  EXPECT_FALSE(b.board.linked());
  EXPECT_EQ(b.board.countdown(), 0);
  b.ram[0] = 0x11;
  b.deliver(datagram({1}, 9));
  b.board.frame_step();
  EXPECT_EQ(b.ram[0], 0xff);
  EXPECT_EQ(b.link.inbox.size(), 1u) << "a dropped link receives nothing";
  EXPECT_EQ(log.count("m2comm: transmit backed up, dropping the link"), 1u);

  // In setup the same failure goes unnoticed.
  Bench quiet;
  quiet.enable(1, 8, true);
  quiet.link.refuse_sends = true;
  for (int i = 0; i < 240; ++i) quiet.board.frame_step();
  EXPECT_EQ(quiet.board.link_state(), M2Comm::setup);
}

TEST(M2Comm, disable_stops_the_steps_but_keeps_the_link_state) {
  Bench b;
  b.link_as(2, 2, 2, 4);
  b.board.write_register(0, 0);
  EXPECT_TRUE(b.board.linked());
  EXPECT_FALSE(b.board.enabled());
  b.deliver(datagram({1}, 5));
  b.board.frame_step();
  EXPECT_EQ(b.link.inbox.size(), 1u);
  b.board.reset();
  EXPECT_EQ(b.board.link_state(), M2Comm::setup);
  EXPECT_TRUE(b.link.inbox.empty()) << "the machine's reset resets the transport";
}

TEST(M2Comm, a_relay_hearing_its_own_frames_still_ends_its_step) {
  // Alone on loopback, every answer comes straight back as a new data frame.
  std::vector<u8> ram(ram_size, 0);
  M2Comm board;
  board.set_comm_ram(ram);
  board.write_register(0, 1);
  ram[0x12] = 8;
  ram[0x13] = 0;
  board.transport().send(std::vector<u8>{0xfe, 1, 1});
  board.frame_step();
  ASSERT_TRUE(board.linked());
  board.transport().send(std::vector<u8>{1, 0, 0, 0, 0, 0, 0, 0, 0});
  board.frame_step();
  for (int i = 0; i < 4; ++i) board.read_register(2);
  EXPECT_EQ(dynamic_cast<LoopbackTransport&>(board.transport()).pending(), 1u);
}

TEST(M2Comm, state_round_trip_and_older_images) {
  std::vector<u8> ram(ram_size, 0);
  M2Comm saved;
  saved.set_comm_ram(ram);
  saved.set_receive_offset(0x0180);
  saved.write_register(2, 1);
  saved.write_register(0, 1);
  for (int i = 0; i < 233; ++i) saved.frame_step();
  ASSERT_TRUE(saved.linked());
  saved.transport().send(std::vector<u8>{0xfc, 1});
  std::vector<u8> image = test::save_image(saved);

  M2Comm loaded;
  std::vector<u8> other_ram(ram_size, 0);
  loaded.set_comm_ram(other_ram);
  {
    Archive in{std::span<const u8>(image)};
    loaded.serialize(in);
    ASSERT_FALSE(in.failed());
    EXPECT_EQ(in.remaining(), 0u);
  }
  EXPECT_TRUE(loaded.linked());
  EXPECT_EQ(loaded.node_id(), 1);
  EXPECT_TRUE(loaded.enabled());
  std::vector<u8> again = test::save_image(loaded);
  EXPECT_EQ(again, image);

  // Version 2 had no transport section: the board's bytes load, the
  // transport is emptied.
  std::vector<u8> old_image = test::save_image(saved, 2);
  EXPECT_EQ(old_image.size(), 13u + 4096u) << "the fields and the buffer, nothing more";
  EXPECT_GT(image.size(), old_image.size()) << "the newer image adds the transport's queue";
  M2Comm old;
  old.transport().send(std::vector<u8>{1});
  {
    Archive in(std::span<const u8>(old_image), 2);
    old.serialize(in);
    ASSERT_FALSE(in.failed());
    EXPECT_EQ(in.remaining(), 0u);
  }
  EXPECT_TRUE(old.linked());
  EXPECT_EQ(dynamic_cast<LoopbackTransport&>(old.transport()).pending(), 0u);

  // A link state the board never has fails the load.
  std::vector<u8> bad = image;
  bad[6] = 7;
  M2Comm refused;
  Archive in{std::span<const u8>(bad)};
  refused.serialize(in);
  EXPECT_TRUE(in.failed());
  EXPECT_FALSE(refused.linked());
}

// Random datagrams of every length with every control byte, at boards of
// every role on comm RAM of awkward sizes inside guard bytes: nothing may be
// written outside the RAM the machine gave.
TEST(M2Comm, foreign_datagrams_never_write_outside_the_comm_ram) {
  std::mt19937 random(1234);
  const size_t ram_sizes[] = {0, 1, 2, 0x15, 0x2000, 0x21c0, 0x3000, 0x4000};
  const u8 interesting[] = {0xff, 0xfe, 0xfc, 0x00, 0x01, 0x02, 0x03, 0xfd, 0x80};
  constexpr size_t guard = 8192;
  for (size_t size : ram_sizes) {
    for (u8 role : {u8(0), u8(1), u8(2)}) {
      std::vector<u8> memory(size + 2 * guard, 0xcd);
      std::span<u8> ram(memory.data() + guard, size);
      FakeLink link;
      M2Comm board;
      board.set_comm_ram(ram);
      board.set_transport(std::make_unique<FakeTransport>(link));
      board.write_register(0, 1);
      if (size > 1) ram[1] = role;
      for (int round = 0; round < 300; ++round) {
        std::vector<u8> d(random() % 5001);
        for (u8& byte : d) byte = u8(random());
        if (!d.empty() && random() % 2) d[0] = interesting[random() % std::size(interesting)];
        link.inbox.push_back(std::move(d));
        // The game may put anything in the frame size and receive offset.
        if (size > 0x15 && random() % 8 == 0) {
          for (u32 at = 0x12; at <= 0x15; ++at) ram[at] = u8(random());
        }
        if (random() % 3 == 0) board.read_register(2);
        board.frame_step();
        link.sent.clear();
      }
      for (size_t i = 0; i < guard; ++i) {
        ASSERT_EQ(memory[i], 0xcd) << "before the RAM, size " << size << " role " << int(role);
        ASSERT_EQ(memory[guard + size + i], 0xcd) << "after the RAM, size " << size;
      }
    }
  }
}

// Three boards in one ring, stepped in turn like three cabinets: the master
// is id 1 and the relays take 3 and 2 in ring order; then every receive area
// holds what its upstream neighbour sent in that frame.
TEST(M2Comm, a_ring_of_three_links_and_moves_each_frame_downstream) {
  constexpr int nodes = 3;
  std::array<std::deque<std::vector<u8>>, nodes> inbox;
  std::array<std::vector<u8>, nodes> ram;
  std::array<M2Comm, nodes> board;
  for (int n = 0; n < nodes; ++n) {
    ram[n].assign(ram_size, 0);
    board[n].set_comm_ram(ram[n]);
    board[n].set_transport(std::make_unique<test::WireTransport>(inbox[n], inbox[(n + 1) % nodes]));
    board[n].write_register(2, n == 0 ? 1 : 0);
    board[n].write_register(0, 1);
    ram[n][1] = n == 0 ? 1 : 2;
    ram[n][0x12] = 0x40;  // 64-byte frames, clear of the receive area
    ram[n][0x13] = 0;
  }
  auto pattern = [](int n, int frame) {
    std::vector<u8> data(0x40);
    for (u32 i = 0; i < 0x40; ++i) data[i] = u8(n * 64 + frame * 7 + i);
    return data;
  };
  for (int frame = 0; frame < 300; ++frame) {
    for (int n = 0; n < nodes; ++n) {
      const std::vector<u8> data = pattern(n, frame);
      std::copy(data.begin(), data.end(), ram[n].begin() + 0x2000);
    }
    for (int n = 0; n < nodes; ++n) board[n].frame_step();
    if (frame < 240) continue;
    for (int n = 0; n < nodes; ++n) {
      // Relays hear their upstream within the same round; the master, which
      // steps first, hears the last relay's answer from the round before.
      const int up = (n + nodes - 1) % nodes;
      const std::vector<u8> expected = pattern(up, n == 0 ? frame - 1 : frame);
      ASSERT_EQ(std::vector<u8>(ram[n].begin() + 0x21c0, ram[n].begin() + 0x2200), expected)
          << "frame " << frame << " node " << n;
    }
  }
  const u8 ids[] = {1, 3, 2};
  for (int n = 0; n < nodes; ++n) {
    EXPECT_TRUE(board[n].linked()) << n;
    EXPECT_EQ(board[n].node_id(), ids[n]) << n;
    EXPECT_EQ(board[n].node_count(), 3) << n;
  }
}

}  // namespace
}  // namespace vrn::hw
