// The Model 3 net board driven by hand: the test plays the game (registers,
// game memory, segment slots) and the rest of the ring (the datagrams the
// board hears), on a clock that moves only when the board sleeps.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "hw/comm/net_board.h"
#include "state/archive.h"
#include "tests/hw/comm/fake_transport.h"
#include "tests/hw/comm/log_capture.h"
#include "tests/hw/comm/state_image.h"

namespace vrn::hw::model3 {
namespace {

using test::FakeLink;
using test::FakeTransport;

// Time moves only when the board sleeps; `on_sleep` plays the ring meanwhile.
class FakeClock final : public NetClock {
 public:
  u64 now_ns() override { return now; }
  // The time is advanced before the callback runs, so `on_sleep` sees the moment the board wakes
  // up. A datagram it pushes is there for the board's next look at the link.
  void sleep_ns(u64 ns) override {
    now += ns;
    if (on_sleep) on_sleep();
  }
  // Tests subtract this to get the time slept since the cabinet was made. A clock still equal to
  // it proves that the board never slept.
  static constexpr u64 start = 1'000'000'000;
  u64 now = start;
  std::function<void()> on_sleep;
};

// Nanoseconds in a millisecond, since the board's clock counts in nanoseconds.
constexpr u64 ms = 1'000'000;

std::vector<u8> message(u8 type, std::initializer_list<u8> payload) {
  std::vector<u8> bytes{type};
  bytes.insert(bytes.end(), payload);
  return bytes;
}

// Nine bytes: the type and the eight id bytes. The default is the board's own id, so a bare
// `hello()` is accepted and is also exactly what the board is expected to send.
std::vector<u8> hello(const std::array<u8, 8>& id = SimNetBoard::build_id) {
  std::vector<u8> bytes{SimNetBoard::msg_hello};
  bytes.insert(bytes.end(), id.begin(), id.end());
  return bytes;
}

// The value travels low byte first: 0x0102 becomes the type, 0x02, 0x01.
std::vector<u8> value_message(u8 type, u16 value) { return message(type, {u8(value), u8(value >> 8)}); }

// Builds a segment datagram: type, sender, sequence number in four bytes low byte first, a deflate
// flag, then the payload from byte 7. The payload may be of any length, so tests can also send
// segments that are too short or inflate too far.
std::vector<u8> segment(u8 sender, u32 sequence, std::span<const u8> payload, bool deflate = false) {
  std::vector<u8> packed(payload.begin(), payload.end());
  if (deflate) {
    // `compressBound` gives the worst case, so the output buffer cannot be too small. `compress2`
    // writes the real length back into `size`, and the second resize trims the buffer to it.
    uLongf size = compressBound(uLong(payload.size()));
    packed.resize(size);
    EXPECT_EQ(compress2(packed.data(), &size, payload.data(), uLong(payload.size()), 1), Z_OK);
    packed.resize(size);
  }
  std::vector<u8> bytes(7 + packed.size());
  const u8 head[7] = {SimNetBoard::msg_segment, sender, u8(sequence), u8(sequence >> 8),
                      u8(sequence >> 16), u8(sequence >> 24), u8(deflate ? 1 : 0)};
  std::memcpy(bytes.data(), head, 7);
  // An empty vector may hand out a null pointer, which `memcpy` must not be given even for zero
  // bytes.
  if (!packed.empty()) std::memcpy(bytes.data() + 7, packed.data(), packed.size());
  return bytes;
}

// `target` is the cabinet whose segments are wanted, from `sequence` on, and `requester` is the
// one that misses them.
std::vector<u8> resend(u8 target, u8 requester, u32 sequence) {
  return message(SimNetBoard::msg_resend,
                 {target, requester, u8(sequence), u8(sequence >> 8), u8(sequence >> 16), u8(sequence >> 24)});
}

// Bytes that tell seeds and positions apart. Since 31 is odd, two different seeds differ in every
// byte, so a block from the wrong frame or sender cannot pass for the right one. Seed 1 starts 31,
// 38, 45; the shifted term adds one more every 32 bytes, which keeps the run from repeating after
// 256.
std::vector<u8> pattern(u32 length, u8 seed) {
  std::vector<u8> bytes(length);
  for (u32 i = 0; i < length; ++i) bytes[i] = u8(seed * 31 + i * 7 + (i >> 5));
  return bytes;
}

// Reverses what `segment` writes in bytes 2 to 5. The datagram must hold at least six bytes;
// nothing is checked here.
u32 sequence_of(const std::vector<u8>& datagram) {
  return u32(datagram[2]) | u32(datagram[3]) << 8 | u32(datagram[4]) << 16 | u32(datagram[5]) << 24;
}

// One board over a fake transport, with its game memory and clock.
struct Cabinet {
  explicit Cabinet(u32 variant = 0, bool dirt = false, bool ski = false, bool standalone = false)
      : board(memory, variant, dirt, ski) {
    board.set_clock(&clock);
    // Without this call the board keeps the transport it came with, which is what the standalone
    // tests want.
    if (!standalone) board.set_transport(std::make_unique<FakeTransport>(link));
  }

  // Writes the game's memory directly, low byte first, and not through the board. `offset + 1`
  // must stay inside the 64 KB vector.
  void set_game16(u32 offset, u16 value) {
    memory[offset] = u8(value);
    memory[offset + 1] = u8(value >> 8);
  }
  // The settings a game writes before it switches the board on.
  void configure(u16 configuration, u16 length, u16 header_value = 0x1000) {
    // The two variants keep the settings at different places and in a different order: in variant
    // 0 the header value lies between configuration and length, in variant 1 it comes after the
    // length. A configuration of 0 makes the starting cabinet, and the tests use 1 for one that
    // joins.
    const bool v1 = variant1;
    set_game16(v1 ? 0x200 : 0x400, configuration);
    set_game16(v1 ? 0x204 : 0x404, length);
    set_game16(v1 ? 0x206 : 0x402, header_value);
  }
  // Switches the board on and runs its handshake, leaving it negotiating.
  void start() {
    board.write_reg(0xC0, 1);
    board.exchange_frame();  // idle -> handshake
    // Variant 0 stays in its handshake until the game has put 0xF000 in register 0x88; variant 1
    // gets through without it.
    if (!variant1) board.write_reg(0x88, 0xF000);
    board.exchange_frame();
    // A failed ASSERT only leaves this helper, not the test that called it, and it compiles only
    // because the helper returns void. The same holds for `join`.
    ASSERT_EQ(board.state(), SimNetBoard::negotiation);
  }
  // Negotiates as cabinet `index` (not the starting one) of `count`.
  void join(u8 index, u8 count, u16 length = 0x40) {
    // Plays the whole negotiation in one frame. The offer carries the last id taken, so the
    // cabinet takes the next one; the ack carries the highest id. For `join(1, 3)` the offer is 0
    // and the ack 2, giving id 1 of 3 cabinets. `index` must be at least 1, since an index of 0
    // would make the offer wrap to 65535.
    configure(1, length);
    start();
    link.inbox.push_back(hello());
    link.inbox.push_back(value_message(SimNetBoard::msg_offer, u16(index - 1)));
    link.inbox.push_back(value_message(SimNetBoard::msg_ack, u16(count - 1)));
    board.exchange_frame();
    ASSERT_EQ(board.state(), SimNetBoard::link_up);
    ASSERT_EQ(board.node_id(), index);
    ASSERT_EQ(board.node_count(), count);
    // The board passed the negotiation on while linking. Dropping that lets the tests count only
    // what is sent once linked.
    link.sent.clear();
  }
  // Copies the datagrams in the order they were sent. The emptiness check must come before the
  // type byte is read.
  std::vector<std::vector<u8>> sent_of(u8 type) const {
    std::vector<std::vector<u8>> out;
    for (const auto& d : link.sent)
      if (!d.empty() && d[0] == type) out.push_back(d);
    return out;
  }
  // The game's view: bytes of its bank.
  std::vector<u8> game_bytes(u32 offset, u32 length) {
    // Reads through the board, so the result depends on which bank the game holds now. Each
    // exchanged frame of a linked board swaps the banks, and the same offset then shows other
    // bytes.
    std::vector<u8> out(length);
    for (u32 i = 0; i < length; ++i) out[i] = board.read8(offset + i);
    return out;
  }
  // Fills slot 0, the cabinet's own outgoing segment, in the bank the game holds now. The next
  // exchange only hands that bank to the board; the block is sent by the exchange after it.
  void write_game_slot(std::span<const u8> bytes) {
    for (u32 i = 0; i < bytes.size(); ++i) board.write8(SimNetBoard::slot_base + i, bytes[i]);
  }

  // Member order matters. The board takes a reference to `memory` in its constructor, so `memory`
  // must be built first. The link and the clock must outlive the board too, because a linked board
  // sends a leave when it is destroyed.
  std::vector<u8> memory = std::vector<u8>(0x10000, 0);
  FakeLink link;
  FakeClock clock;
  // Not derived from the constructor's `variant`. A test that builds a variant 1 board from
  // `Cabinet` itself must set this before `configure` and `start`, or the settings land at the
  // variant 0 offsets.
  bool variant1 = false;
  SimNetBoard board;
};

struct Cabinet1 : Cabinet {
  explicit Cabinet1(bool dirt = false) : Cabinet(1, dirt) { variant1 = true; }
};

TEST(NetBoard, GameSeesTheOtherBankLittleEndianAndAligned) {
  Cabinet c;
  // The odd offset is rounded down to 0x1234, so bytes 44 33 22 11 land at 0x1234 to 0x1237.
  // Reading 16 bits at 0x1237 rounds down to 0x1236 and finds 22 11, which is 0x1122.
  c.board.write32(0x1235, 0x11223344);
  EXPECT_EQ(c.board.read32(0x11234), 0x11223344u);  // offsets wrap at 64 KB
  EXPECT_EQ(c.board.read16(0x1235), 0x3344);
  EXPECT_EQ(c.board.read16(0x1237), 0x1122);
  EXPECT_EQ(c.board.read8(0x1234), 0x44);
  c.board.write16(0x2001, 0xBEEF);
  EXPECT_EQ(c.board.read8(0x2000), 0xEF);
  // The board works on bank 0, so the game wrote bank 1.
  EXPECT_EQ(c.board.ram()[SimNetBoard::bank_size + 0x1234], 0x44);
  EXPECT_EQ(c.board.ram()[0x1234], 0);
}

TEST(NetBoard, RegistersReadZeroWhileDisabled) {
  Cabinet c;
  // Writes are kept while the board is off and only reads are masked: register 0 shows its value
  // as soon as 0xC0 is set. Register 0x10 reads zero even then, so it does not give back what was
  // written.
  c.board.write_reg(0x00, 0x1234);
  c.board.write_reg(0x10, 0x5555);
  EXPECT_EQ(c.board.read_reg(0x00), 0);
  c.board.write_reg(0xC0, 1);
  EXPECT_TRUE(c.board.enabled());
  EXPECT_EQ(c.board.read_reg(0x00), 0x1234);
  EXPECT_EQ(c.board.read_reg(0x10), 0);
}

TEST(NetBoard, StandaloneLinksAtOnceSilentlyAndCopiesItsOwnSegment) {
  test::LogCapture log;
  Cabinet c(0, false, false, true);
  c.configure(0x55, 0x20);
  c.start();
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::link_up);
  EXPECT_EQ(c.board.node_id(), 0);
  EXPECT_EQ(c.board.node_count(), 1);
  EXPECT_TRUE(c.board.linked());
  // With one cabinet in the ring, slot 0 is the outgoing segment and slot 1 already holds the copy
  // of the board's own one.
  const u32 slot1 = SimNetBoard::slot_base + 0x20;
  // Each round uses both banks. The block goes into one bank, the filler with seed f + 100 into
  // the other, and the second exchange works on the first bank before giving it back. A copy taken
  // from the wrong bank would show the filler in slot 1.
  for (u8 f = 0; f < 5; ++f) {
    const std::vector<u8> block = pattern(0x20, f);
    c.write_game_slot(block);
    c.board.exchange_frame();  // banks swap: the game now sees the board's bank
    c.write_game_slot(pattern(0x20, u8(f + 100)));
    c.board.exchange_frame();  // and back: the block written two frames ago
    EXPECT_EQ(c.game_bytes(slot1, 0x20), block) << "frame " << int(f);
    EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base, 0x20), block);
  }
  // A standalone board must link without a word in the log, unlike a board in a real ring, which
  // reports its place.
  EXPECT_EQ(log.text().find("net board"), std::string::npos) << log.text();
}

TEST(NetBoard, VariantZeroHandshakeWaitsForTheGame) {
  Cabinet c;
  c.board.write_reg(0xC0, 1);
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::handshake);
  EXPECT_EQ(c.board.read_reg(0x8A), 0xE000);
  EXPECT_EQ(c.board.read_reg(0x88), 0);
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::handshake);
  c.board.write_reg(0x88, 0x8001);  // bit 15 but not the final value
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::handshake);
  // The board answers an intermediate value by setting register 0 to 1 and clearing 0x88, so the
  // game can tell that its write was seen and write again.
  EXPECT_EQ(c.board.read_reg(0x00), 1);
  EXPECT_EQ(c.board.read_reg(0x88), 0);
  c.board.write_reg(0x88, 0xF000);
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::negotiation);
  EXPECT_EQ(c.board.read_reg(0x8A), 0);
  EXPECT_EQ(c.board.ram()[0x72], 0);
  EXPECT_EQ(c.board.ram()[0x73], 1);
}

TEST(NetBoard, VariantOneSkipsTheRegisterHandshake) {
  Cabinet1 c;
  c.board.write_reg(0xC0, 1);
  // Nothing is written to register 0x88 here: the first frame enters the handshake and the second
  // leaves it unaided.
  c.board.exchange_frame();
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::negotiation);
  EXPECT_EQ(c.board.read_reg(0x8A), 0);
  // The Dirt Devils setting changes what register 0x8A shows after the first frame, so it is
  // checked before the handshake ends.
  Cabinet1 dirt(true);
  dirt.board.write_reg(0xC0, 1);
  dirt.board.exchange_frame();
  EXPECT_EQ(dirt.board.read_reg(0x8A), 0x4004);
}

TEST(NetBoard, StartingCabinetRunsTheNegotiation) {
  Cabinet c;
  c.configure(0, 0x40);
  c.start();
  c.board.exchange_frame();
  ASSERT_EQ(c.link.sent.size(), 1u);
  EXPECT_EQ(c.link.sent[0], hello());
  // Nothing comes back: the hello goes out again every 31st frame.
  for (int f = 0; f < 30; ++f) c.board.exchange_frame();
  EXPECT_EQ(c.link.sent.size(), 1u);
  c.board.exchange_frame();
  EXPECT_EQ(c.link.sent.size(), 2u);
  c.link.inbox.push_back(hello());
  c.board.exchange_frame();
  // The starting cabinet takes id 0 itself and offers that number, so that the next cabinet takes
  // 1.
  EXPECT_EQ(c.link.sent.back(), value_message(SimNetBoard::msg_offer, 0));
  c.link.inbox.push_back(hello());  // late hellos are ignored now
  // The offer has come round the ring. A 2 means that ids 1 and 2 were taken, so the ack announces
  // 2 as the highest id and the ring has three cabinets once that ack returns.
  c.link.inbox.push_back(value_message(SimNetBoard::msg_offer, 2));
  c.board.exchange_frame();
  EXPECT_EQ(c.link.sent.back(), value_message(SimNetBoard::msg_ack, 2));
  c.link.inbox.push_back(value_message(SimNetBoard::msg_ack, 2));
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::link_up);
  EXPECT_EQ(c.board.node_id(), 0);
  EXPECT_EQ(c.board.node_count(), 3);
}

TEST(NetBoard, OtherCabinetsAnswerAndPassTheOfferOn) {
  test::LogCapture log;
  Cabinet c;
  c.configure(1, 0x40);
  c.start();
  c.link.inbox.push_back(value_message(SimNetBoard::msg_offer, 0));  // before any hello: ignored
  c.link.inbox.push_back(hello());
  c.link.inbox.push_back(value_message(SimNetBoard::msg_offer, 1));
  c.link.inbox.push_back(value_message(SimNetBoard::msg_offer, 7));  // the id is taken only once
  c.board.exchange_frame();
  // Three datagrams answer four: the early offer gets nothing, the hello is passed on, and both
  // later offers are answered with id 2. Had the offer of 7 been taken, the last would say 8.
  ASSERT_EQ(c.link.sent.size(), 3u);
  EXPECT_EQ(c.link.sent[0], hello());
  EXPECT_EQ(c.link.sent[1], value_message(SimNetBoard::msg_offer, 2));
  EXPECT_EQ(c.link.sent[2], value_message(SimNetBoard::msg_offer, 2));
  EXPECT_EQ(c.board.state(), SimNetBoard::negotiation);
  c.link.inbox.push_back(value_message(SimNetBoard::msg_ack, 3));
  c.board.exchange_frame();
  EXPECT_EQ(c.link.sent.back(), value_message(SimNetBoard::msg_ack, 3));
  EXPECT_EQ(c.board.node_id(), 2);
  EXPECT_EQ(c.board.node_count(), 4);
  // The log counts cabinets from one, so id 2 is reported as cabinet 3. The 64 bytes are the
  // length 0x40.
  EXPECT_EQ(log.count("net board: linked as cabinet 3 of 4 (64-byte segments)"), 1u);
}

// Registers and header bytes the game reads once linked, per variant.
TEST(NetBoard, LinkedRegistersAndHeader) {
  // One row per kind of board. `header` is the first 16 bytes of the board's RAM after linking.
  // For variant 0, `reg8a` comes to 33 + 0x2021 = 0x2042; for Dirt Devils, 0x741 * 16 | 1 is
  // 0x7411. The variant 1 rows hear numbers with a 1 in the high byte too, and the ring must still
  // count two cabinets.
  struct Case {
    const char* name;
    u32 variant;
    bool dirt;
    u16 configuration;
    u16 id_offer;  // the offer this cabinet hears
    u16 ack;
    u16 reg88, reg8a;
    std::array<u8, 16> header;
  };
  // Segment length 0x40, header value 0x1000.
  const Case cases[] = {
      {"variant 0", 0, false, 1, 0, 1, 0, 1 * 32 + 1 + 0x2021,
       {1, 0, 1, 0, 1, 0, 0, 0, 0x01, 0x40, 0x0F, 0xBF, 1, 0, 0x11, 0xC0}},
      {"variant 1", 1, false, 1, 0x0100, 0x0101, 5, 0x0102,
       {1, 0, 1, 1, 1, 2, 0, 0, 0x01, 0x40, 0x10, 0x00, 1, 0, 0x10, 0x80}},
      {"variant 1, high configuration", 1, false, 0x8001, 0x0100, 0x0101, 5, 0x0181,
       {1, 0x80, 1, 1, 1, 0x81, 0, 0, 0x01, 0x40, 0x10, 0x00, 1, 0, 0x10, 0x80}},
      {"dirt devils", 1, true, 0x8001, 0x0100, 0x0101, 5, u16((1 | 0x740) * 16 | 1),
       {1, 0x80, 1, 1, 1, 0x01, 0, 0, 0x01, 0x40, 0x10, 0x00, 1, 0, 0x10, 0x80}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Cabinet c(k.variant, k.dirt);
    // Must come before `configure` and `start`, which choose their offsets and steps by it.
    c.variant1 = k.variant == 1;
    c.configure(k.configuration, 0x40);
    c.start();
    c.link.inbox.push_back(hello());
    c.link.inbox.push_back(value_message(SimNetBoard::msg_offer, k.id_offer));
    c.link.inbox.push_back(value_message(SimNetBoard::msg_ack, k.ack));
    c.board.exchange_frame();
    ASSERT_EQ(c.board.state(), SimNetBoard::link_up);
    EXPECT_EQ(c.board.read_reg(0x88), k.reg88);
    EXPECT_EQ(c.board.read_reg(0x8A), k.reg8a);
    EXPECT_EQ(c.board.node_count(), 2);
    // Taken from the raw RAM, not through the game's window, so the check does not depend on which
    // bank the game holds.
    const std::vector<u8> header(c.board.ram().begin(), c.board.ram().begin() + 16);
    EXPECT_EQ(header, std::vector<u8>(k.header.begin(), k.header.end()));
  }
}

TEST(NetBoard, LonelyRingGivesUp) {
  for (bool dirt : {false, true}) {
    test::LogCapture log;
    // The same lonely ring is played for variant 0 and for Dirt Devils, which also leaves an error
    // value in register 0x8A.
    Cabinet c(dirt ? 1 : 0, dirt);
    c.variant1 = dirt;
    c.configure(0, 0x40);
    c.start();
    c.board.exchange_frame();  // hello out
    c.link.inbox.push_back(hello());
    c.board.exchange_frame();  // offer 0 out
    c.link.inbox.push_back(value_message(SimNetBoard::msg_offer, 0));  // nobody took an id
    c.board.exchange_frame();
    // The highest id is 0, so the ring would have just one cabinet. Over a real transport that
    // counts as a failure, while a standalone board links with a count of one.
    c.link.inbox.push_back(value_message(SimNetBoard::msg_ack, 0));
    c.board.exchange_frame();
    EXPECT_EQ(c.board.state(), SimNetBoard::broken);
    if (dirt) {
      EXPECT_EQ(c.board.read_reg(0x8A), 0x8085);
    }
    EXPECT_EQ(log.count("net board: no other cabinets detected; make sure only one is set to master"), 1u);
  }
}

TEST(NetBoard, HelloFromAnotherBuildStopsTheBoard) {
  std::array<u8, 8> other = SimNetBoard::build_id;
  // Only the last byte differs, so a comparison that stops early would take this id for a match.
  other[7] ^= 0xFF;
  std::vector<u8> short_hello = hello();
  // Every byte present is right, but one is missing: a hello must have its full length to count as
  // a match.
  short_hello.pop_back();
  for (const std::vector<u8>& bad : {hello(other), short_hello}) {
    // Both roles are tried, since the starting cabinet and a joining one wait for their first
    // hello in different steps.
    for (u16 configuration : {0, 1}) {
      test::LogCapture log;
      Cabinet c;
      c.configure(configuration, 0x40);
      c.start();
      c.link.inbox.push_back(bad);
      c.board.exchange_frame();
      EXPECT_EQ(c.board.state(), SimNetBoard::broken);
      EXPECT_EQ(log.count("net board: unable to verify connection; make sure all cabinets run the same build"), 1u);
      c.board.write_reg(0xC0, 0);  // only switching off leaves the state
      EXPECT_EQ(c.board.state(), SimNetBoard::idle);
    }
  }
  // A starting cabinet past its hello ignores hellos.
  Cabinet c;
  c.configure(0, 0x40);
  c.start();
  c.board.exchange_frame();
  c.link.inbox.push_back(hello());
  c.board.exchange_frame();
  c.link.inbox.push_back(hello(other));
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::negotiation);
}

TEST(NetBoard, SegmentsArriveInTheirSlotsAfterTheDelay) {
  Cabinet c;
  c.join(1, 3, 0x40);
  EXPECT_EQ(c.board.link_delay(), 6u);
  // Cabinet 0 is one place before cabinet 1, cabinet 2 two places.
  for (u32 f = 0; f < 10; ++f) {
    // The sender's slot is the number of places it lies before this cabinet, counted round the
    // ring: 1 - 0 = 1 for cabinet 0, and 1 - 2 + 3 = 2 for cabinet 2. Every other segment of
    // cabinet 2 is deflated, so both forms must give the same bytes.
    c.link.inbox.push_back(segment(0, f, pattern(0x40, u8(f))));
    c.link.inbox.push_back(segment(2, f, pattern(0x40, u8(f + 50)), f % 2 == 0));
    c.board.exchange_frame();
    // The game sees the bank the board just finished.
    const std::vector<u8> slot1 = c.game_bytes(SimNetBoard::slot_base + 0x40, 0x40);
    const std::vector<u8> slot2 = c.game_bytes(SimNetBoard::slot_base + 0x80, 0x40);
    // With a delay of 6, frame f uses the segments numbered f - 6. Frames 0 to 5 have nothing to
    // use and leave the slot at zero; frame 9 shows number 3.
    if (f < 6) {
      EXPECT_EQ(slot1, std::vector<u8>(0x40, 0)) << "frame " << f;
    } else {
      EXPECT_EQ(slot1, pattern(0x40, u8(f - 6))) << "frame " << f;
      EXPECT_EQ(slot2, pattern(0x40, u8(f - 6 + 50))) << "frame " << f;
    }
    // After the first frame the counter is 1, stored as 00 01. The game reads low byte first and
    // so gets 0x0100.
    EXPECT_EQ(c.board.read16(6), u16((f + 1) << 8 | (f + 1) >> 8)) << "frame counter, big-endian";
  }
  EXPECT_EQ(c.clock.now, 1'000'000'000u) << "nothing was waited for";
  // Its own segments went out numbered in order; cabinet 0's were passed on,
  // cabinet 2's (the next cabinet's) were not.
  const auto segments = c.sent_of(SimNetBoard::msg_segment);
  u32 own = 0, passed = 0;
  // Datagrams travel from 0 to 1 to 2 and back to 0. Cabinet 0's segment still has to reach
  // cabinet 2, but one from cabinet 2 would only return to its sender.
  for (const auto& d : segments) {
    if (d[1] == 1) EXPECT_EQ(sequence_of(d), own++);
    else if (d[1] == 0) ++passed;
    else ADD_FAILURE() << "passed on a segment of the next cabinet";
  }
  EXPECT_EQ(own, 10u);
  EXPECT_EQ(passed, 10u);
}

TEST(NetBoard, OwnSegmentDeflatedOnlyWhenShorter) {
  Cabinet c;
  c.join(1, 2, 0x400);
  c.write_game_slot(std::vector<u8>(0x400, 0x5A));
  // Four exchanges send, in order, zeros, 0x5A, 0x5A and the noise, each block going out one
  // exchange after the bank swap that handed it over. That is why the checks below look at
  // segments 1 and 3. The default delay of 6 means that none of these frames waits for the silent
  // peer.
  c.board.exchange_frame();  // packs the board's bank: still zero
  c.write_game_slot(std::vector<u8>(0x400, 0x5A));
  c.board.exchange_frame();  // packs what the game wrote a frame ago
  std::vector<u8> noise(0x400);
  u32 x = 1;
  // A fixed generator gives the same noise in every run. It takes the upper bits, as the low ones
  // repeat quickly, and the result does not shrink under deflate, so it must be sent raw.
  for (u8& b : noise) b = u8((x = x * 1103515245 + 12345) >> 16);
  c.write_game_slot(noise);
  c.board.exchange_frame();
  c.board.exchange_frame();
  const auto segments = c.sent_of(SimNetBoard::msg_segment);
  ASSERT_EQ(segments.size(), 4u);
  ASSERT_EQ(segments[1][6], 1);
  std::vector<u8> inflated(0x400);
  uLongf size = 0x400;
  ASSERT_EQ(uncompress(inflated.data(), &size, segments[1].data() + 7, uLong(segments[1].size() - 7)), Z_OK);
  EXPECT_EQ(inflated, std::vector<u8>(0x400, 0x5A));
  // The stream is the one a single level-1 compress call writes.
  std::vector<u8> expected(compressBound(0x400));
  uLongf expected_size = expected.size();
  const std::vector<u8> same(0x400, 0x5A);
  ASSERT_EQ(compress2(expected.data(), &expected_size, same.data(), 0x400, 1), Z_OK);
  expected.resize(expected_size);
  EXPECT_EQ(std::vector<u8>(segments[1].begin() + 7, segments[1].end()), expected);
  EXPECT_EQ(segments[3][6], 0);
  EXPECT_EQ(std::vector<u8>(segments[3].begin() + 7, segments[3].end()), noise);
  // The own segment's copy sits in slot n.
  EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base + 2 * 0x400, 0x400), noise);
}

TEST(NetBoard, ExchangeOnlyWhileAllSlotsFit) {
  struct Case {
    u8 count;
    u16 length;
    bool exchanges;
  };
  // A ring of n cabinets needs n + 1 slots, the last being the copy of the own segment, and they
  // have 65280 bytes: 64 KB less 256. 4 * 16320 and 3 * 21760 fill that exactly, 4 * 16321 is four
  // bytes too many, and 97 * 673 = 65281 is one too many.
  const Case cases[] = {{3, 16320, true}, {3, 16321, false}, {96, 673, false}, {2, 21760, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.count) << " cabinets of " << k.length << " bytes");
    Cabinet c;
    c.join(1, k.count, k.length);
    c.board.exchange_frame();
    c.board.exchange_frame();
    // Slots that do not fit stop only the segments. The link stays up, frames are still counted
    // and the banks still swap, so the game keeps running.
    EXPECT_EQ(c.sent_of(SimNetBoard::msg_segment).size(), k.exchanges ? 2u : 0u);
    EXPECT_EQ(c.board.frame_counter(), 2);
    EXPECT_EQ(c.board.read16(6), 0x0200);  // the game sees the counter: the banks swapped
  }
}

TEST(NetBoard, SkiChampNeverDelays) {
  Cabinet c(0, false, true);
  c.board.set_link_delay(6);
  EXPECT_EQ(c.board.link_delay(), 0u);
  c.join(1, 2);
  // With no delay, frame 0 already needs segment 0, so it has to be in the inbox before the
  // exchange.
  c.link.inbox.push_back(segment(0, 0, pattern(0x40, 9)));
  c.board.exchange_frame();
  EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base + 0x40, 0x40), pattern(0x40, 9));
  Cabinet other;
  // On the other boards a delay of 0 is raised to 1, while larger values are taken as given.
  other.board.set_link_delay(0);
  EXPECT_EQ(other.board.link_delay(), 1u);
  other.board.set_link_delay(3);
  EXPECT_EQ(other.board.link_delay(), 3u);
}

TEST(NetBoard, LostSegmentIsAskedForAgainWithGrowingGaps) {
  Cabinet c;
  c.board.set_link_delay(1);
  c.join(1, 2);
  c.board.exchange_frame();  // frame 0 consumes nothing
  // The peer answers the third request; each request is noted at the poll
  // after it.
  std::vector<u64> times;
  // A request sent since the last sleep shows as a count above the number of times noted. The
  // clock has already moved on by one poll here, so each time is slightly late; the 0.3 ms
  // tolerance below allows for that.
  c.clock.on_sleep = [&] {
    const size_t asked = c.sent_of(SimNetBoard::msg_resend).size();
    if (asked == times.size()) return;
    times.push_back(c.clock.now);
    if (asked == 3) c.link.inbox.push_back(segment(0, 0, pattern(0x40, 3)));
  };
  c.board.exchange_frame();
  ASSERT_EQ(c.board.state(), SimNetBoard::link_up);
  EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base + 0x40, 0x40), pattern(0x40, 3));
  const auto asks = c.sent_of(SimNetBoard::msg_resend);
  ASSERT_EQ(asks.size(), 3u);
  // Cabinet 1 asks cabinet 0 for number 0, which frame 1 needs with a delay of 1.
  EXPECT_EQ(asks[0], resend(0, 1, 0));
  ASSERT_EQ(times.size(), 3u);
  // First after 100 ms, then 100 and 200 ms later (the poll is 0.2 ms).
  EXPECT_NEAR(double(times[0] - FakeClock::start), 100.0 * ms, 0.3 * ms);
  EXPECT_NEAR(double(times[1] - times[0]), 100.0 * ms, 0.3 * ms);
  EXPECT_NEAR(double(times[2] - times[1]), 200.0 * ms, 0.3 * ms);
  // The wait adds up to 100 + 100 + 200 = 400 ms, and the bound leaves a little room for the
  // polling.
  EXPECT_GT(c.board.last_sleep_ns(), 399 * ms);
}

TEST(NetBoard, SilenceBreaksTheLinkAfterFiveSeconds) {
  test::LogCapture log;
  Cabinet c;
  c.board.set_link_delay(1);
  c.join(1, 2);
  c.board.exchange_frame();
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::broken);
  EXPECT_EQ(c.board.read_reg(0x8A), 0x40);
  EXPECT_GE(c.clock.now - FakeClock::start, 5000 * ms);
  EXPECT_LT(c.clock.now - FakeClock::start, 5001 * ms);
  // 100 ms, then gaps of 100, 200 and 400 ms: 14 requests in 5 s.
  EXPECT_EQ(c.sent_of(SimNetBoard::msg_resend).size(), 14u);
  EXPECT_EQ(c.sent_of(SimNetBoard::msg_leave).size(), 1u);
  EXPECT_EQ(log.count("net board: link broken (nothing heard for 5 s)"), 1u);
  // The wait that gave up is not added to the cabinet's time.
  EXPECT_EQ(log.count("net board: time spent waiting on each cabinet: 1:0ms"), 1u);
  EXPECT_FALSE(c.board.linked());
  const u16 counter = c.board.frame_counter();
  c.board.exchange_frame();  // broken stays broken
  EXPECT_EQ(c.board.frame_counter(), counter);
}

TEST(NetBoard, LeaveBreaksTheLink) {
  for (bool waiting : {false, true}) {
    test::LogCapture log;
    Cabinet c;
    c.join(1, 3);
    const std::vector<u8> leave = message(SimNetBoard::msg_leave, {});
    if (waiting) {
      // The leave comes while the board waits for the ring.
      c.board.set_link_delay(1);
      c.board.exchange_frame();
      c.clock.on_sleep = [&] {
        // The inbox check keeps at most one leave pending, as the board may sleep many times after
        // the 10 ms.
        if (c.clock.now - FakeClock::start > 10 * ms && c.link.inbox.empty()) c.link.inbox.push_back(leave);
      };
    } else {
      c.link.inbox.push_back(leave);
    }
    c.board.exchange_frame();
    EXPECT_EQ(c.board.state(), SimNetBoard::broken);
    EXPECT_EQ(log.count("net board: link broken (another cabinet left the ring)"), 1u);
  }
}

TEST(NetBoard, SwitchingOffOrResettingWhileLinkedSendsALeave) {
  {
    test::LogCapture log;
    Cabinet c;
    c.join(1, 2);
    c.board.write_reg(0xC0, 0);
    EXPECT_EQ(c.sent_of(SimNetBoard::msg_leave).size(), 1u);
    EXPECT_EQ(log.count("net board: reset by the game while linked"), 1u);
    EXPECT_EQ(c.board.state(), SimNetBoard::idle);
    EXPECT_FALSE(c.board.enabled());
  }
  {
    test::LogCapture log;
    Cabinet c;
    c.join(1, 2);
    c.board.reset();
    EXPECT_EQ(c.sent_of(SimNetBoard::msg_leave).size(), 1u);
    EXPECT_EQ(log.count("net board: reset by the game while linked"), 1u);
    c.board.reset();  // not linked any more: nothing to tell
    EXPECT_EQ(c.sent_of(SimNetBoard::msg_leave).size(), 1u);
  }
  {
    // This link lives outside the cabinet, so it can still be read after the board is gone.
    // Exactly one leave must have reached the new transport by the end of the inner scope.
    FakeLink link;
    {
      Cabinet c;
      c.join(1, 2);
      c.board.set_transport(std::make_unique<FakeTransport>(link));
    }
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0], message(SimNetBoard::msg_leave, {}));
  }
}

TEST(NetBoard, ResendRequestsAnsweredOnceWithinEightyMilliseconds) {
  Cabinet c;
  // A delay far longer than the test keeps the silent ring from making any frame wait, so only the
  // jumps below move the clock.
  c.board.set_link_delay(100);
  c.join(1, 3);
  for (int f = 0; f < 5; ++f) c.board.exchange_frame();
  c.link.sent.clear();
  c.link.inbox.push_back(resend(1, 2, 1));
  c.board.exchange_frame();
  auto answered = c.sent_of(SimNetBoard::msg_segment);
  // Segment 5 of this frame, then 1 to 4 again.
  ASSERT_EQ(answered.size(), 5u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(sequence_of(answered[i + 1]), i + 1);
  c.link.sent.clear();
  // The request now comes 79 ms after the first answer and is passed over; the single segment seen
  // is the one this frame sends anyway.
  c.clock.now += 79 * ms;
  c.link.inbox.push_back(resend(1, 2, 1));
  c.board.exchange_frame();
  EXPECT_EQ(c.sent_of(SimNetBoard::msg_segment).size(), 1u);
  c.link.sent.clear();
  // That makes 81 ms since the last answer, and the ignored request in between did not restart the
  // count.
  c.clock.now += 2 * ms;
  c.link.inbox.push_back(resend(1, 2, 1));
  c.board.exchange_frame();
  // Again one new segment and four old ones, though by now numbers 1 to 6 had been sent before
  // this frame: one answer covers no more than four.
  EXPECT_EQ(c.sent_of(SimNetBoard::msg_segment).size(), 5u);
  // Three requests were heard, and only the two that were answered count.
  EXPECT_EQ(c.board.resend_requests(), 2u);
}

TEST(NetBoard, ResendRequestsForOthersPassOnUntilTheRequesterIsNext) {
  struct Case {
    std::vector<u8> request;
    bool passed;
  };
  // Cabinet 1 of 3: the next cabinet is 2.
  const Case cases[] = {
      {resend(0, 1, 4), true}, {resend(2, 0, 4), true}, {resend(0, 2, 4), false},
      {resend(3, 0, 4), false}, {message(SimNetBoard::msg_resend, {0, 0, 0, 0, 0}), false},
  };
  // A request is passed on with its bytes unchanged. It stops when the next cabinet is the one
  // that asked, when it names a target outside the ring, or when it is too short: the last case
  // has five payload bytes, not six.
  for (const Case& k : cases) {
    Cabinet c;
    c.join(1, 3);
    c.link.inbox.push_back(k.request);
    c.board.exchange_frame();
    EXPECT_EQ(c.sent_of(SimNetBoard::msg_resend).size(), k.passed ? 1u : 0u);
    if (k.passed) {
      EXPECT_EQ(c.sent_of(SimNetBoard::msg_resend)[0], k.request);
    }
  }
}

TEST(NetBoard, HostileSegmentsAreDroppedAndTheRingStaysInStep) {
  Cabinet c;
  // With a delay of 1, frame 0 needs no segment, so the whole list is taken in before number 0 is
  // called for.
  c.board.set_link_delay(1);
  c.join(1, 2, 0x40);
  const std::vector<u8> good = pattern(0x40, 7);
  // A stream that inflates far past the segment.
  std::vector<u8> huge(1 << 20, 0);
  std::vector<u8> bomb = segment(0, 0, huge, true);
  std::vector<u8> cut = segment(0, 0, good, true);
  // Cuts into the checksum at the end of the zlib stream, so the data is there but the stream
  // never finishes.
  cut.resize(cut.size() - 3);
  std::vector<u8> broken_stream = segment(0, 0, good, true);
  // The payload starts at byte 7, so this is the second byte of the zlib header. Flipping it
  // breaks the header's own check.
  broken_stream[8] ^= 0xFF;
  std::vector<std::vector<u8>> hostile = {
      {},  // empty datagrams are nobody's leave
      bomb,
      cut,
      broken_stream,
      segment(5, 0, good),            // a sender outside the ring
      segment(1, 0, good),            // claims to be this cabinet
      message(SimNetBoard::msg_segment, {0, 0, 0, 0, 0}),
      message(0, {1, 2, 3}),
      message(7, {}),
      message(0xFF, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
      value_message(SimNetBoard::msg_offer, 0),
      value_message(SimNetBoard::msg_ack, 9),
  };
  // Only the numbers are wrong here: half the 32-bit range ahead in the first run, 600 to 1299 in
  // the second, while the board is still waiting for 0. Senders and payloads are valid.
  for (u32 far = 0; far < 700; ++far) hostile.push_back(segment(0, 0x80000000u + far, good));
  for (u32 far = 600; far < 1300; ++far) hostile.push_back(segment(0, far, good));
  for (auto& d : hostile) c.link.inbox.push_back(d);
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::link_up);
  // The real number 0 must still be taken after all the bad copies of it, or this frame would wait
  // for a peer that sends nothing more.
  c.link.inbox.push_back(segment(0, 0, good, true));
  c.board.exchange_frame();
  ASSERT_EQ(c.board.state(), SimNetBoard::link_up);
  EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base + 0x40, 0x40), good);
  // The map was not pinned: the following numbers still arrive.
  for (u32 f = 1; f < 4; ++f) {
    c.link.inbox.push_back(segment(0, f, pattern(0x40, u8(f))));
    c.board.exchange_frame();
    EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base + 0x40, 0x40), pattern(0x40, u8(f)));
  }
  // A short raw payload is zero-filled.
  c.link.inbox.push_back(segment(0, 4, std::vector<u8>(3, 0xAA)));
  c.board.exchange_frame();
  std::vector<u8> short_payload(0x40, 0);
  std::fill_n(short_payload.begin(), 3, 0xAA);
  EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base + 0x40, 0x40), short_payload);
}

TEST(NetBoard, AFloodIsTakenInBatches) {
  Cabinet c;
  c.join(1, 2);
  for (int i = 0; i < 10000; ++i) c.link.inbox.push_back({});
  c.board.exchange_frame();
  // One frame takes one batch and leaves the rest in the transport for later frames, so a flood
  // cannot hold a frame up.
  EXPECT_EQ(c.link.inbox.size(), 10000u - SimNetBoard::receive_batch);
  EXPECT_EQ(c.board.state(), SimNetBoard::link_up);
}

TEST(NetBoard, EarlySegmentsWaitForTheLink) {
  Cabinet c;
  c.board.set_link_delay(1);
  c.configure(1, 0x40);
  c.start();
  c.link.inbox.push_back(hello());
  // It arrives before this cabinet even has an id, and it is never sent again. Were it dropped,
  // the second exchange below would wait on a silent ring until the link broke.
  c.link.inbox.push_back(segment(0, 0, pattern(0x40, 1)));  // the starter links first
  c.link.inbox.push_back(value_message(SimNetBoard::msg_offer, 0));
  c.link.inbox.push_back(value_message(SimNetBoard::msg_ack, 1));
  c.board.exchange_frame();
  ASSERT_EQ(c.board.state(), SimNetBoard::link_up);
  c.board.exchange_frame();
  c.board.exchange_frame();
  EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base + 0x40, 0x40), pattern(0x40, 1));
}

TEST(NetBoard, WaitStatisticsCountSlowFrames) {
  test::LogCapture log;
  Cabinet c;
  c.board.set_link_delay(1);
  c.join(1, 2);
  c.board.exchange_frame();
  // Cabinet 0's segments come 60 ms, then 10 ms into the wait.
  u64 due = 0;
  u32 sequence = 0;
  c.clock.on_sleep = [&] {
    // Sends a segment only once the set time is reached and the last one has been taken, so each
    // frame waits exactly as long as `due` says.
    if (c.clock.now >= due && c.link.inbox.empty()) c.link.inbox.push_back(segment(0, sequence++, pattern(0x40, 0)));
  };
  due = c.clock.now + 60 * ms;
  c.board.exchange_frame();
  due = c.clock.now + 10 * ms;
  c.board.exchange_frame();
  // Only the 60 ms wait is over the 50 ms limit, but the time kept per cabinet includes both: 60 +
  // 10 = 70 ms, as logged below.
  EXPECT_EQ(c.board.slow_frames(), 1u);
  EXPECT_EQ(c.board.longest_wait_ms(), 60u);
  c.link.inbox.push_back(message(SimNetBoard::msg_leave, {}));
  c.board.exchange_frame();
  EXPECT_EQ(log.count("net board: 1 frame(s) waited over 50 ms for the link, longest 60 ms; raise link_delay if the race stutters"), 1u);
  EXPECT_EQ(log.count("net board: time spent waiting on each cabinet: 1:70ms"), 1u);
  // The counts are reported when the link ends and then cleared, so a later link starts from zero.
  EXPECT_EQ(c.board.slow_frames(), 0u);
}

TEST(NetBoard, SetTransportKeepsWhatWaits) {
  Cabinet c;
  c.link.inbox.push_back(hello());
  c.board.set_transport(std::make_unique<FakeTransport>(c.link));
  // Handing over a transport must not reset it: what the other cabinets have already sent would be
  // lost before the board is even switched on.
  EXPECT_EQ(c.link.resets, 0);
  EXPECT_EQ(c.link.inbox.size(), 1u);
  c.board.set_transport(nullptr);  // standalone again, over a loopback
  c.configure(1, 0x10);
  c.start();
  c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::link_up);
  EXPECT_EQ(c.board.node_count(), 1);
}

TEST(NetBoard, StateRoundTrip) {
  Cabinet c;
  c.join(1, 3, 0x30);
  c.write_game_slot(pattern(0x30, 4));
  for (int f = 0; f < 3; ++f) c.board.exchange_frame();
  std::vector<u8> image = test::save_image(c.board);
  // The image is the board's whole RAM followed by 15 bytes of other fields.
  EXPECT_EQ(image.size(), SimNetBoard::ram_size + 15);

  Cabinet d;
  // A leftover from before the load, put there to show that loading empties the link.
  d.link.inbox.push_back(hello());
  Archive in(std::span<const u8>(image), state_format_version);
  d.board.serialize(in);
  ASSERT_FALSE(in.failed());
  EXPECT_TRUE(d.link.inbox.empty()) << "the transport is reset after a load";
  EXPECT_EQ(d.board.state(), SimNetBoard::link_up);
  EXPECT_EQ(d.board.node_id(), 1);
  EXPECT_EQ(d.board.node_count(), 3);
  EXPECT_EQ(d.board.frame_counter(), 3);
  EXPECT_EQ(d.board.segment_length(), 0x30);
  EXPECT_TRUE(d.board.enabled());
  EXPECT_EQ(d.board.read_reg(0x8A), c.board.read_reg(0x8A));
  // Saving the loaded board must give the same bytes, which also covers the fields not compared
  // one by one above.
  EXPECT_EQ(test::save_image(d.board), image);
}

// A state loaded while linked: the ring's numbers have run on, so the board
// takes each cabinet's from the first segment it hears after the load and
// lets the delay build up again, instead of waiting for numbers long gone.
TEST(NetBoard, LoadingAStateWhileLinkedPicksUpTheRingsNumbers) {
  test::LogCapture log;
  Cabinet c;
  c.join(1, 2, 0x40);
  u32 sequence = 0;
  for (; sequence < 20; ++sequence) {
    c.link.inbox.push_back(segment(0, sequence, pattern(0x40, u8(sequence))));
    c.board.exchange_frame();
  }
  const std::vector<u8> image = test::save_image(c.board);
  // The image was taken at 20 and the ring is now at 50. A board that went on from its old numbers
  // would ask for segments in the gap and wait for them.
  sequence += 30;  // the other cabinet ran on meanwhile
  Archive in(std::span<const u8>(image), state_format_version);
  c.board.serialize(in);
  ASSERT_FALSE(in.failed());
  c.link.sent.clear();
  const u32 first = sequence;
  for (u32 f = 0; f < 10; ++f, ++sequence) {
    c.link.inbox.push_back(segment(0, sequence, pattern(0x40, u8(sequence))));
    c.board.exchange_frame();
    ASSERT_EQ(c.board.state(), SimNetBoard::link_up) << "frame " << f;
    // The delay of 6 fills up anew after a load: the seventh frame shows the first segment heard,
    // number 50, and the next ones follow in order.
    if (f >= 6) {
      EXPECT_EQ(c.game_bytes(SimNetBoard::slot_base + 0x40, 0x40), pattern(0x40, u8(first + f - 6)))
          << "frame " << f;
    }
  }
  EXPECT_EQ(c.clock.now, FakeClock::start) << "nothing was waited for";
  EXPECT_TRUE(c.sent_of(SimNetBoard::msg_resend).empty());

  // With nobody there after a load, nothing is asked for before a number is
  // known, and the link still gives up after 5 s.
  Archive again(std::span<const u8>(image), state_format_version);
  c.board.serialize(again);
  c.link.sent.clear();
  // Six frames pass while the delay builds up, and the seventh waits for a segment and gives up.
  // Seven rounds are therefore enough, and the loop stops early if the link breaks sooner.
  for (u32 f = 0; f < 7 && c.board.linked(); ++f) c.board.exchange_frame();
  EXPECT_EQ(c.board.state(), SimNetBoard::broken);
  EXPECT_GE(c.clock.now - FakeClock::start, 5000 * ms);
  EXPECT_LT(c.clock.now - FakeClock::start, 5001 * ms);
  EXPECT_TRUE(c.sent_of(SimNetBoard::msg_resend).empty());
  EXPECT_EQ(log.count("net board: link broken (nothing heard for 5 s)"), 1u);
}

TEST(NetBoard, StateWithImpossibleFieldsIsRefused) {
  Cabinet c;
  c.join(1, 3);
  const std::vector<u8> good = test::save_image(c.board);
  // The fields start right after the RAM: first the state, then the number of cabinets, then the
  // own index. The index must be below the count, so 3 is refused in a ring of three.
  const size_t state_at = SimNetBoard::ram_size;
  struct Case {
    const char* name;
    size_t at;
    u8 value;
  };
  const Case cases[] = {
      {"state above 4", state_at, 5},
      {"linked with no cabinets", state_at + 1, 0},
      {"own index past the ring", state_at + 2, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<u8> bad = good;
    bad[k.at] = k.value;
    Cabinet d;
    d.configure(0x77, 0x10);
    const std::vector<u8> before = test::save_image(d.board);
    Archive in(std::span<const u8>(bad), state_format_version);
    d.board.serialize(in);
    EXPECT_TRUE(in.failed());
    // The RAM comes before the bad byte in the image, so the board must check the fields before it
    // changes anything, or a refused load would leave half of another state behind.
    EXPECT_EQ(test::save_image(d.board), before);
  }
  // Not linked, the ring fields may be anything.
  std::vector<u8> idle = good;
  idle[state_at] = SimNetBoard::broken;
  idle[state_at + 1] = 0;
  Cabinet d;
  Archive in(std::span<const u8>(idle), state_format_version);
  d.board.serialize(in);
  EXPECT_FALSE(in.failed());
  // One byte short at the very end: the state byte was still readable, yet the board stays idle,
  // so nothing is applied until the whole image has been read.
  std::vector<u8> cut(good.begin(), good.end() - 1);
  Archive short_in(std::span<const u8>(cut), state_format_version);
  Cabinet e;
  e.board.serialize(short_in);
  EXPECT_TRUE(short_in.failed());
  EXPECT_EQ(e.board.state(), SimNetBoard::idle);
}

}  // namespace
}  // namespace vrn::hw::model3
