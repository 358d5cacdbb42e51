#pragma once
// The network board of the Model 3 games that race or fight across linked
// cabinets. The board's own processor is not modelled; the board reproduces
// what the games see of it: 128 KB of memory in two 64 KB banks, a few
// registers, a set-up handshake, and once linked a per-frame exchange in
// which every cabinet's segment of that memory reaches every other cabinet.
//
// Between cabinets it negotiates a ring over its transport, sends its own
// segment each frame (deflated when that makes it smaller), passes the
// others' segments on around the ring, asks again for lost ones, and waits in
// lock-step, a configurable number of frames behind, until each other
// cabinet's segment for the frame has arrived.
#include <array>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "hw/comm/comm_board.h"

namespace vrn::hw::model3 {

// The net board as the Model 3 machine drives it.
class NetBoardPort {
 public:
  // Leaves a ring the board is linked into.
  virtual ~NetBoardPort() = default;
  virtual void reset() = 0;
  // The board's RAM as the game sees it (offsets within a 64 KB bank).
  virtual u8 read8(u32 offset) = 0;
  virtual u16 read16(u32 offset) = 0;
  virtual u32 read32(u32 offset) = 0;
  virtual void write8(u32 offset, u8 value) = 0;
  virtual void write16(u32 offset, u16 value) = 0;
  virtual void write32(u32 offset, u32 value) = 0;
  virtual u16 read_reg(u32 reg) = 0;
  virtual void write_reg(u32 reg, u16 value) = 0;
  // Once per frame from the machine's frame loop.
  virtual void exchange_frame() = 0;
  virtual void serialize(Archive& archive) = 0;
  virtual CommBoard* comm_board() = 0;
};

// Where the lock-step wait reads the time and sleeps; tests drive it by hand.
class NetClock {
 public:
  virtual ~NetClock() = default;
  virtual u64 now_ns() = 0;
  virtual void sleep_ns(u64 ns) = 0;
};

class SimNetBoard final : public NetBoardPort, public CommBoard {
 public:
  static constexpr u32 bank_size = 0x10000;
  static constexpr u32 ram_size = 2 * bank_size;
  static constexpr u32 slot_base = 0x100;
  // The slots of n cabinets plus the own copy must fit below this.
  static constexpr u32 exchange_limit = 65280;
  static constexpr size_t history_limit = 300;
  static constexpr size_t pending_limit = 600;
  static constexpr size_t early_limit = 64;
  static constexpr size_t setup_batch = 64;
  static constexpr size_t receive_batch = 4096;
  static constexpr u32 default_link_delay = 6;
  static constexpr u64 give_up_ns = 5'000'000'000;
  static constexpr u64 poll_ns = 200'000;
  static constexpr u64 repeat_window_ns = 80'000'000;
  static constexpr u16 negotiation_resend_frames = 30;
  static constexpr u32 unknown_sequence = 0xFFFFFFFF;

  enum State : u8 { idle = 0, handshake = 1, negotiation = 2, link_up = 3, broken = 4 };
  enum MessageType : u8 {
    msg_hello = 1, msg_offer = 2, msg_ack = 3, msg_segment = 4, msg_resend = 5, msg_leave = 6
  };
  // Every cabinet of a ring must run a build that carries the same bytes.
  static constexpr std::array<u8, 8> build_id = {'T', 'V', 'N', 'B', 'R', 'N', 'G', 1};

  // net_board.cpp: the machine's side. `game_memory` is the machine's 64 KB
  // memory beside the board, where the game writes its link settings; it
  // must outlive the board. Variant 1 boards skip the register handshake.
  SimNetBoard(std::span<const u8> game_memory, u32 variant, bool dirt_devils, bool ski_champ);
  ~SimNetBoard() override;

  // NetBoardPort
  void reset() override;
  u8 read8(u32 offset) override;
  u16 read16(u32 offset) override;
  u32 read32(u32 offset) override;
  void write8(u32 offset, u8 value) override;
  void write16(u32 offset, u16 value) override;
  void write32(u32 offset, u32 value) override;
  u16 read_reg(u32 reg) override;
  void write_reg(u32 reg, u16 value) override;
  void exchange_frame() override;
  void serialize(Archive& archive) override;
  CommBoard* comm_board() override { return this; }

  // CommBoard
  void set_transport(std::unique_ptr<CommTransport> transport) override;
  void set_link_delay(u32 frames) override;
  bool linked() const override { return m_state == link_up; }
  u8 node_id() const override { return m_own_index; }
  u8 node_count() const override { return m_node_count; }
  bool enabled() const override { return m_enable; }

  // For tools and tests: null restores the steady clock.
  void set_clock(NetClock* clock);
  u8 state() const { return m_state; }
  u16 frame_counter() const { return m_frame_counter; }
  u16 segment_length() const { return m_segment_length; }
  u32 link_delay() const { return m_link_delay; }
  u32 slow_frames() const { return m_slow_frames; }
  u32 longest_wait_ms() const { return m_longest_wait_ms; }
  // Time the last frame step spent asleep waiting for the ring.
  u64 last_sleep_ns() const { return m_last_sleep_ns; }
  // Resend requests this board sent, requests it answered, segments resent.
  u64 resends_asked() const { return m_resends_asked; }
  u64 resend_requests() const { return m_resend_requests; }
  u64 resends_sent() const { return m_resends_sent; }
  std::span<const u8> ram() const { return m_ram; }
  CommTransport& transport() { return *m_transport; }

 private:
  // How an offered id becomes the next cabinet's id.
  enum class IdStep : u8 { low_byte, keep_high, both_bytes };
  struct Negotiation {
    bool starts = false;
    u8 stage = 0;  // 0 hello, 1 offer, 2 acknowledgement
    u32 countdown = 0;
    bool hello_seen = false;
    bool id_computed = false;
    bool done = false;
    u16 own_id = 0;
    u16 last_value = 0;
    IdStep step = IdStep::low_byte;
  };

  // net_board.cpp
  u32 board_bank() const { return m_bank ? bank_size : 0; }
  u32 game_bank() const { return m_bank ? 0 : bank_size; }
  u16 game_value(u32 offset) const;
  void put_board16(u32 offset, u16 value, bool big_endian);
  void frame_idle();
  void frame_handshake();
  void frame_negotiation();
  void become_linked(u16 configuration, u16 id, u16 value);
  void frame_linked();
  void serialize_fields(Archive& archive);
  void clear_ring_tables();

  // net_board_ring.cpp: negotiation, segments, resends and the wait
  static u16 next_id(IdStep step, u16 value);
  bool negotiate_ring();
  void handle_setup_message(std::vector<u8>& message);
  void send_message(u8 type, std::span<const u8> payload);
  void pack_segment(std::vector<u8>& body);
  // False when a leave arrived.
  bool receive_segments();
  void handle_resend(std::span<const u8> message);
  void handle_segment(std::span<const u8> message);
  bool wait_for_ring();
  void break_link(const char* reason);
  void log_wait_stats();
  u64 now_ns();
  void sleep_ns(u64 ns);

  std::span<const u8> m_game_memory;
  std::vector<u8> m_ram = std::vector<u8>(ram_size, 0);
  bool m_variant1 = false;
  bool m_dirt_devils = false;
  bool m_ski_champ = false;
  std::unique_ptr<CommTransport> m_transport;
  bool m_standalone = true;
  u8 m_state = idle;
  u8 m_node_count = 0;
  u8 m_own_index = 0;
  u16 m_frame_counter = 0;
  u16 m_segment_length = 0;
  bool m_enable = false;
  u16 m_reg00 = 0;
  u16 m_reg88 = 0;
  u16 m_reg8a = 0;
  bool m_bank = false;
  Negotiation m_negotiation;
  std::deque<std::vector<u8>> m_early;
  std::vector<std::map<u32, std::vector<u8>>> m_pending;
  // The next sequence number wanted from each cabinet; `unknown_sequence`
  // after a state load until that cabinet's first segment is heard.
  std::vector<u32> m_expected;
  std::deque<std::vector<u8>> m_history;
  u32 m_next_sequence = 0;
  u32 m_frames_linked = 0;
  u32 m_link_delay = default_link_delay;
  u32 m_slow_frames = 0;
  std::vector<double> m_wait_ms;
  u32 m_longest_wait_ms = 0;
  u32 m_last_resend_sequence = 0xFFFFFFFF;
  u64 m_last_resend_ns = 0;

  // Not part of the board's state: scratch buffers and counters for tools.
  NetClock* m_clock = nullptr;
  u64 m_last_sleep_ns = 0;
  u64 m_resends_asked = 0;
  u64 m_resend_requests = 0;
  u64 m_resends_sent = 0;
  std::vector<u8> m_body;
  std::vector<u8> m_deflated;
  // One deflate stream at level 1, reset for each segment: setting a stream
  // up costs more than deflating a segment, and a reset one writes the same
  // bytes as a fresh one.
  struct Deflater;
  std::unique_ptr<Deflater, void (*)(Deflater*)> m_deflater{nullptr, nullptr};
  std::vector<u8> m_datagram;
};

}  // namespace vrn::hw::model3
