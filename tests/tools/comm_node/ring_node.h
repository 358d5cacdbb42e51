#pragma once
// What the ring tools (comm_node, net_node) share: the block a node writes
// each frame, the hash they print, and the record of blocks seen per
// receive slot, so that ring_test.py reads both tools' output alike.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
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

// One line of standard input, read a byte at a time so that nothing after it
// is held in a buffer: what follows stays for poll() and read(). False at
// the end of input before any byte.
inline bool read_stdin_line(std::string& line) {
  line.clear();
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return !line.empty();
    if (c == '\n') return true;
    if (line.size() < 256) line += c;
  }
}

// Whether standard input has given the line `word` or closed, without
// blocking: the one who runs the ring decides when it has run long enough.
class StopLine {
 public:
  explicit StopLine(std::string word) : m_word(std::move(word)) {}
  bool heard() {
    while (!m_heard) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (::poll(&in, 1, 0) <= 0) break;
      char buffer[256];
      const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        m_heard = true;
        break;
      }
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != '\n') {
          if (m_line.size() < 64) m_line += buffer[i];
          continue;
        }
        if (m_line == m_word) m_heard = true;
        m_line.clear();
      }
    }
    return m_heard;
  }

 private:
  std::string m_word;
  std::string m_line;
  bool m_heard = false;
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
    std::string line, word;
    std::istringstream words(read_stdin_line(line) ? line : "");
    if (!(words >> word >> next_port) || word != "next" || next_port <= 0 || next_port > 65535) {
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
