#pragma once
// What the ring tools (comm_node, net_node) share: the block a node writes
// each frame, the hash they print, and the record of blocks seen per
// receive slot, so that ring_test.py reads both tools' output alike.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "base/types.h"
#include "hw/comm/udp_transport.h"

namespace vrn::tools {

inline u64 fnv1a(const u8* data, size_t size) {
  u64 hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
  return hash;
}

// Byte 0 is 0x80 plus the tag, bytes 1-4 the frame, the rest derived from
// both.
inline void fill_block(u8* out, size_t size, int tag, u32 frame) {
  u32 state = (u32(tag) + 1) * 0x9e3779b9u ^ (frame + 1) * 0x85ebca6bu;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    out[i] = u8(state);
  }
  const u8 head[5] = {u8(0x80 | tag), u8(frame), u8(frame >> 8), u8(frame >> 16), u8(frame >> 24)};
  std::memcpy(out, head, std::min<size_t>(size, 5));
}

// What a node saw in its receive slots; each new block is printed once as
// "recv SLOT TAG FRAME HASH".
struct Seen {
  std::map<u32, std::pair<u32, u32>> last;  // slot -> (tag, frame)
  u64 hash = 0xcbf29ce484222325ull;
  u32 received = 0;

  void look(u32 slot, const u8* block, size_t size) {
    if (size < 5 || (block[0] & 0x80) == 0) return;  // nothing arrived yet
    const u32 tag = block[0] & 0x7f;
    const u32 frame = u32(block[1]) | u32(block[2]) << 8 | u32(block[3]) << 16 | u32(block[4]) << 24;
    auto it = last.find(slot);
    if (it != last.end() && it->second == std::make_pair(tag, frame)) return;
    last[slot] = {tag, frame};
    const u64 h = fnv1a(block, size);
    hash = (hash ^ h) * 0x100000001b3ull;
    ++received;
    std::printf("recv %u %u %u %016llx\n", slot, tag, frame, static_cast<unsigned long long>(h));
  }
};

// Opens the node's port on 127.0.0.1 (0 lets the system choose) and prints
// "port P"; then, unless `next_port` is given, reads "next Q" from standard
// input. Returns the transport on the same port sending to 127.0.0.1:Q, or
// null after saying why.
inline std::unique_ptr<hw::UdpTransport> join_ring(const char* tool, int port, int next_port,
                                                   size_t queue) {
  auto transport = std::make_unique<hw::UdpTransport>("127.0.0.1", u16(port), "", 0, queue);
  if (!transport->socket_open()) {
    std::fprintf(stderr, "%s: %s\n", tool, transport->error().c_str());
    return nullptr;
  }
  const u16 bound = transport->local_port();
  std::printf("port %u\n", unsigned(bound));
  std::fflush(stdout);
  if (next_port < 0) {
    std::string word;
    if (!(std::cin >> word >> next_port) || word != "next" || next_port <= 0 || next_port > 65535) {
      std::fprintf(stderr, "%s: expected \"next PORT\"\n", tool);
      return nullptr;
    }
  }
  // The bound port stays; only the destination is new.
  transport.reset();
  transport = std::make_unique<hw::UdpTransport>("127.0.0.1", bound, "127.0.0.1", u16(next_port), queue);
  if (!transport->socket_open()) {
    std::fprintf(stderr, "%s: %s\n", tool, transport->error().c_str());
    return nullptr;
  }
  return transport;
}

}  // namespace vrn::tools
