// Runs one comm board as a cabinet over a real UDP transport for a number of
// frames, so that several processes can be linked into a ring:
//
//   comm_node --board m2|m1 --role master|relay|end --frames N
//             [--port P] [--next-port Q] [--frame-size S] [--tag T]
//             [--frame-us U]
//
// The board has its own comm RAM (Model 2: 16 KB between guard bytes). Each
// frame the node writes a fresh block into its send area: byte 0 is 0x80
// plus its tag, bytes 1-4 the frame number, the rest derived from both.
// It prints:
//   port P                        the UDP port it listens on (P 0 lets the
//                                 system choose); without --next-port it
//                                 then reads "next Q" from standard input,
//                                 and stops before its N frames are run
//                                 at a "stop" line there or its end
//   linked F id=I count=C         when the ring comes up, in frame F
//   sent F H                      the FNV-1a hash H of the block it sent
//   recv S T F H                  a new block in receive slot S (0 for the
//                                 Model 2 receive area, the node id for a
//                                 Model 1 slot): sender tag T, frame F, hash
//   state enabled=E linked=L id=I count=C guard=ok|bad received=N hash=H
// and exits 0, or 1 on bad arguments or a damaged guard.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hw/comm/m1comm.h"
#include "hw/comm/m2comm.h"
#include "app/log.h"
#include "hw/comm/udp_transport.h"
#include "tests/tools/comm_node/ring_node.h"

namespace {

using vrn::u16;
using vrn::u32;
using vrn::u64;
using vrn::u8;
using vrn::tools::fill_block;
using vrn::tools::fnv1a;
using vrn::tools::Seen;

constexpr size_t m2_ram_size = 0x4000;
constexpr size_t guard_size = 4096;
constexpr u8 guard_byte = 0xcd;
constexpr u32 m2_send_area = 0x2000;
constexpr u32 m2_receive_area = 0x21c0;
constexpr u32 m1_send_area = 0x10;

struct Options {
  std::string board = "m2";
  std::string role = "master";
  int frames = 600;
  int port = 0;
  int next_port = -1;
  u32 frame_size = 0x1c0;
  int tag = 0;
  int frame_us = 1000;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--board") o.board = value;
    else if (key == "--role") o.role = value;
    else if (key == "--frames") o.frames = std::atoi(value);
    else if (key == "--port") o.port = std::atoi(value);
    else if (key == "--next-port") o.next_port = std::atoi(value);
    else if (key == "--frame-size") o.frame_size = u32(std::strtoul(value, nullptr, 0));
    else if (key == "--tag") o.tag = std::atoi(value);
    else if (key == "--frame-us") o.frame_us = std::atoi(value);
    else return false;
  }
  return (o.board == "m1" || o.board == "m2") &&
         (o.role == "master" || o.role == "relay" || o.role == "end") && o.frames > 0 &&
         o.port >= 0 && o.port < 65536 && o.tag >= 0 && o.tag < 128 && o.frame_size < 0x10000;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: comm_node --board m2|m1 --role master|relay|end --frames N ...\n");
    return 1;
  }
  vrn::log::set_level(vrn::log::warn);
  std::unique_ptr<vrn::hw::UdpTransport> transport = vrn::tools::join_ring("comm_node", o.port, o.next_port, 64);
  if (!transport) return 1;

  const u8 role = o.role == "master" ? 1 : o.role == "relay" ? 2 : 0;
  std::vector<u8> memory(guard_size + m2_ram_size + guard_size, guard_byte);
  u8* const ram = memory.data() + guard_size;
  vrn::hw::M2Comm m2;
  vrn::hw::M1Comm m1;
  vrn::hw::CommBoard& board = o.board == "m2" ? static_cast<vrn::hw::CommBoard&>(m2) : m1;
  board.set_transport(std::move(transport));
  if (o.board == "m2") {
    m2.set_comm_ram(std::span<u8>(ram, m2_ram_size));
    m2.write_register(2, role == 1 ? 1 : 0);
    m2.write_register(0, 1);
    ram[1] = role;
    ram[0x12] = u8(o.frame_size);
    ram[0x13] = u8(o.frame_size >> 8);
  } else {
    m1.write_ram(1, role);
    m1.write_ram(4, 1);
    m1.write_control(1);
  }

  const u32 m2_block = std::min<u32>(o.frame_size, 4095);
  std::vector<u8> block(o.board == "m2" ? m2_block : vrn::hw::M1Comm::slot_size);
  Seen seen;
  bool was_linked = false;
  const bool told_when_to_stop = o.next_port < 0;
  vrn::tools::StopLine stop("stop");
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < o.frames && !(told_when_to_stop && stop.heard()); ++f) {
    fill_block(block.data(), block.size(), o.tag, u32(f));
    if (o.board == "m2") {
      std::memcpy(ram + m2_send_area, block.data(), block.size());
      m2.frame_step();
      for (int i = 0; i < 3; ++i) m2.read_register(2);  // the game polls its status
      seen.look(0, ram + m2_receive_area, block.size());
    } else {
      for (u32 i = 0; i < block.size(); ++i) m1.write_ram(m1_send_area + i, block[i]);
      m1.frame_step();
      for (u32 id = 1; id <= m1.node_count() && id < 16; ++id) {
        if (id == m1.node_id()) continue;
        const u32 at = vrn::hw::M1Comm::slot_base + id * vrn::hw::M1Comm::slot_stride;
        if (at + block.size() > vrn::hw::M1Comm::ram_size) continue;
        seen.look(id, m1.ram().data() + at, block.size());
      }
    }
    if (board.linked()) {
      if (!was_linked) {
        std::printf("linked %d id=%u count=%u\n", f, unsigned(board.node_id()), unsigned(board.node_count()));
      }
      std::printf("sent %d %016llx\n", f,
                  static_cast<unsigned long long>(fnv1a(block.data(), block.size())));
    }
    was_linked = board.linked();
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(o.frame_us) * (f + 1)));
  }

  bool guard_ok = true;
  for (size_t i = 0; i < guard_size; ++i) {
    guard_ok = guard_ok && memory[i] == guard_byte && memory[guard_size + m2_ram_size + i] == guard_byte;
  }
  std::printf("state enabled=%d linked=%d id=%u count=%u guard=%s received=%u hash=%016llx\n",
              board.enabled() ? 1 : 0, board.linked() ? 1 : 0, unsigned(board.node_id()),
              unsigned(board.node_count()), guard_ok ? "ok" : "bad", seen.received,
              static_cast<unsigned long long>(seen.hash));
  return guard_ok ? 0 : 1;
}
