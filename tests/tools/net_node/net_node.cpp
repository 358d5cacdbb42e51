// Runs one Model 3 net board as a cabinet over a real UDP transport, with a
// harness in the Model 3 machine's place: the game memory with the link
// settings, the register handshake, and each frame a fresh block from the
// tag and the frame number in segment slot 0.
//
//   net_node --variant 0|1 --role master|slave --frames N
//            [--port P] [--next-port Q] [--segment L] [--tag T]
//            [--frame-us U] [--delay D] [--leave-at F] [--quiet 1]
//
// It prints, as comm_node does:
//   port P                   the UDP port it listens on; without --next-port
//                            it then reads "next Q" from standard input
//   linked F id=I count=C    when the ring comes up, in frame F
//   sent F H                 the hash of the block written in frame F
//   recv S T F H             a new block in slot S (1 .. count - 1)
//   left F                   the game switched the board off (--leave-at)
//   broken F                 the board gave the ring up
//   timing frames=N mean_ms=M p99_ms=P bytes_per_frame=B
//                            the frame step without the board's waiting
//   state enabled=E linked=L board=S id=I count=C received=N hash=H
//         asked=A answered=R resent=S slow=W
//   done
// After "done" it keeps the ring going, printing only sent lines, until
// standard input says "quit" or closes, so that the others finish their
// frames in step; it exits 0, or 1 on bad arguments. --quiet 1 leaves out
// the sent and recv lines.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/log.h"
#include "hw/comm/net_board.h"
#include "hw/comm/udp_transport.h"
#include "tests/tools/comm_node/ring_node.h"

namespace {

using vrn::u16;
using vrn::u32;
using vrn::u64;
using vrn::u8;
using vrn::hw::model3::SimNetBoard;

constexpr u32 header_value = 0x1000;
constexpr int linger_limit_s = 60;

struct Options {
  int variant = 0;
  std::string role = "master";
  int frames = 600;
  int port = 0;
  int next_port = -1;
  u32 segment = 0x100;
  int tag = 0;
  int frame_us = 1000;
  int delay = 6;
  int leave_at = -1;
  bool quiet = false;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--variant") o.variant = std::atoi(value);
    else if (key == "--role") o.role = value;
    else if (key == "--frames") o.frames = std::atoi(value);
    else if (key == "--port") o.port = std::atoi(value);
    else if (key == "--next-port") o.next_port = std::atoi(value);
    else if (key == "--segment") o.segment = u32(std::strtoul(value, nullptr, 0));
    else if (key == "--tag") o.tag = std::atoi(value);
    else if (key == "--frame-us") o.frame_us = std::atoi(value);
    else if (key == "--delay") o.delay = std::atoi(value);
    else if (key == "--leave-at") o.leave_at = std::atoi(value);
    else if (key == "--quiet") o.quiet = std::atoi(value) != 0;
    else return false;
  }
  return (o.variant == 0 || o.variant == 1) && (o.role == "master" || o.role == "slave") &&
         o.frames > 0 && o.port >= 0 && o.port < 65536 && o.tag >= 0 && o.tag < 128 &&
         o.segment >= 5 && o.segment < 0x8000 && o.delay >= 0 && o.frame_us >= 0;
}

// Counts what the board sends, for the bytes-a-frame figure.
class CountingTransport final : public vrn::hw::CommTransport {
 public:
  explicit CountingTransport(std::unique_ptr<vrn::hw::CommTransport> inner) : m_inner(std::move(inner)) {}
  void send(std::span<const u8> bytes) override {
    sent_bytes += bytes.size();
    m_inner->send(bytes);
  }
  std::optional<std::vector<u8>> receive() override { return m_inner->receive(); }
  bool ok() const override { return m_inner->ok(); }
  void reset() override { m_inner->reset(); }
  void serialize(vrn::Archive& archive) override { m_inner->serialize(archive); }
  u64 sent_bytes = 0;

 private:
  std::unique_ptr<vrn::hw::CommTransport> m_inner;
};

// The frame's block: a varied head (tag, frame) and a tail that deflates
// well, as a game's segment mostly does.
void make_block(std::vector<u8>& block, int tag, u32 frame) {
  const size_t head = std::min<size_t>(block.size(), 64);
  vrn::tools::fill_block(block.data(), head, tag, frame);
  for (size_t i = head; i < block.size(); ++i) block[i] = u8((i >> 4) + frame + u32(tag) * 3);
}

// The game's side of the board for one frame: the handshake while the board
// asks for it, then the own segment into slot 0.
void play_game(SimNetBoard& board, const std::vector<u8>& block) {
  if (board.state() == SimNetBoard::handshake && (board.read_reg(0x8A) & 0xF000) != 0) {
    board.write_reg(0x88, 0xF000);
  }
  for (u32 i = 0; i + 4 <= block.size(); i += 4) {
    board.write32(SimNetBoard::slot_base + i,
                  u32(block[i]) | u32(block[i + 1]) << 8 | u32(block[i + 2]) << 16 | u32(block[i + 3]) << 24);
  }
  for (u32 i = u32(block.size() & ~size_t(3)); i < block.size(); ++i) {
    board.write8(SimNetBoard::slot_base + i, block[i]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: net_node --variant 0|1 --role master|slave --frames N ...\n");
    return 1;
  }
  vrn::log::set_level(vrn::log::info);
  std::unique_ptr<vrn::hw::UdpTransport> udp = vrn::tools::join_ring("net_node", o.port, o.next_port, 4096);
  if (!udp) return 1;
  auto counting = std::make_unique<CountingTransport>(std::move(udp));
  CountingTransport& link = *counting;

  // The machine's memory beside the board, with the game's link settings.
  std::vector<u8> game_memory(0x10000, 0);
  const auto put16 = [&game_memory](u32 at, u32 value) {
    game_memory[at] = u8(value);
    game_memory[at + 1] = u8(value >> 8);
  };
  const u32 configuration = o.role == "master" ? 0 : 1;
  if (o.variant == 0) {
    put16(0x400, configuration);
    put16(0x402, header_value);
    put16(0x404, o.segment);
  } else {
    put16(0x200, configuration);
    put16(0x204, o.segment);
    put16(0x206, header_value);
  }
  // Only the ski game runs without a delay; --delay 0 plays that game.
  auto board = std::make_unique<SimNetBoard>(game_memory, u32(o.variant), false, o.delay == 0);
  board->set_transport(std::move(counting));
  if (o.delay > 0) board->set_link_delay(u32(o.delay));
  board->write_reg(0xC0, 1);

  std::vector<u8> block(o.segment);
  std::vector<u8> slot(o.segment);
  vrn::tools::Seen seen;
  std::vector<double> step_ms;
  step_ms.reserve(size_t(o.frames));
  u64 linked_bytes = 0;
  bool was_linked = false;
  u8 last_state = board->state();
  const auto start = std::chrono::steady_clock::now();
  const auto pace = [&](long long f) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(o.frame_us * (f + 1)));
  };
  for (int f = 0; f < o.frames; ++f) {
    make_block(block, o.tag, u32(f));
    if (f == o.leave_at) {
      board->write_reg(0xC0, 0);
      std::printf("left %d\n", f);
      std::fflush(stdout);
    }
    play_game(*board, block);
    const u64 before = link.sent_bytes;
    const auto t0 = std::chrono::steady_clock::now();
    board->exchange_frame();
    const auto t1 = std::chrono::steady_clock::now();
    const bool linked = board->linked();
    if (linked && was_linked) {
      const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
      step_ms.push_back((ns - double(board->last_sleep_ns())) / 1e6);
      linked_bytes += link.sent_bytes - before;
    }
    if (linked) {
      if (!was_linked) {
        std::printf("linked %d id=%u count=%u\n", f, unsigned(board->node_id()), unsigned(board->node_count()));
        std::fflush(stdout);
      }
      // Quiet, the received blocks are neither printed nor counted.
      for (u32 k = 1; !o.quiet && k < board->node_count(); ++k) {
        if ((k + 1) * o.segment > SimNetBoard::exchange_limit) break;
        for (u32 i = 0; i < o.segment; ++i) slot[i] = board->read8(SimNetBoard::slot_base + k * o.segment + i);
        seen.look(k, slot.data(), slot.size());
      }
      if (!o.quiet)
        std::printf("sent %d %016llx\n", f,
                    static_cast<unsigned long long>(vrn::tools::fnv1a(block.data(), block.size())));
    }
    if (board->state() != last_state && board->state() == SimNetBoard::broken) {
      std::printf("broken %d\n", f);
      std::fflush(stdout);
    }
    last_state = board->state();
    was_linked = linked;
    pace(f);
  }

  double mean = 0, p99 = 0;
  if (!step_ms.empty()) {
    for (double v : step_ms) mean += v;
    mean /= double(step_ms.size());
    std::vector<double> sorted = step_ms;
    std::sort(sorted.begin(), sorted.end());
    p99 = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  }
  std::printf("timing frames=%zu mean_ms=%.4f p99_ms=%.4f bytes_per_frame=%.0f\n", step_ms.size(), mean, p99,
              step_ms.empty() ? 0.0 : double(linked_bytes) / double(step_ms.size()));
  std::printf("state enabled=%d linked=%d board=%u id=%u count=%u received=%u hash=%016llx asked=%llu "
              "answered=%llu resent=%llu slow=%u\n",
              board->enabled() ? 1 : 0, board->linked() ? 1 : 0, unsigned(board->state()),
              unsigned(board->node_id()), unsigned(board->node_count()), seen.received,
              static_cast<unsigned long long>(seen.hash),
              static_cast<unsigned long long>(board->resends_asked()),
              static_cast<unsigned long long>(board->resend_requests()),
              static_cast<unsigned long long>(board->resends_sent()), board->slow_frames());
  std::printf("done\n");
  std::fflush(stdout);

  // Keep the ring in step until the others are done too.
  const auto linger_end = std::chrono::steady_clock::now() + std::chrono::seconds(linger_limit_s);
  vrn::tools::StopLine quit("quit");
  for (long long f = o.frames; !quit.heard() && std::chrono::steady_clock::now() < linger_end; ++f) {
    make_block(block, o.tag, u32(f));
    play_game(*board, block);
    board->exchange_frame();
    // Cabinets still at their own frames may show these blocks.
    if (board->linked() && !o.quiet)
      std::printf("sent %lld %016llx\n", f,
                  static_cast<unsigned long long>(vrn::tools::fnv1a(block.data(), block.size())));
    pace(f);
  }
  return 0;
}
