#pragma once
// A transport the test drives by hand: datagrams to deliver are queued in
// `inbox`, everything the board sends lands in `sent`, and `refuse_sends`
// makes the next sends fail the way a backed-up link does (which Linux never
// reports for unconnected UDP).
#include <deque>

#include "hw/comm/comm_board.h"
#include "state/archive.h"

namespace vrn::hw::test {

struct FakeLink {
  std::deque<std::vector<u8>> inbox;
  std::vector<std::vector<u8>> sent;
  bool refuse_sends = false;
  bool failed = false;
  int resets = 0;
};

class FakeTransport final : public CommTransport {
 public:
  explicit FakeTransport(FakeLink& link) : m_link(link) {}
  void send(std::span<const u8> bytes) override {
    if (m_link.refuse_sends) {
      m_link.failed = true;
      return;
    }
    m_link.sent.emplace_back(bytes.begin(), bytes.end());
  }
  std::optional<std::vector<u8>> receive() override {
    if (m_link.inbox.empty()) return std::nullopt;
    std::vector<u8> front = std::move(m_link.inbox.front());
    m_link.inbox.pop_front();
    return front;
  }
  bool ok() const override { return !m_link.failed; }
  void reset() override {
    m_link.inbox.clear();
    m_link.failed = false;
    ++m_link.resets;
  }
  void serialize(Archive& archive) override {
    u32 none = 0;
    archive.io_u32(none);
  }

 private:
  FakeLink& m_link;
};

// One hop of an in-process ring: what a board sends lands in the next
// board's inbox.
class WireTransport final : public CommTransport {
 public:
  WireTransport(std::deque<std::vector<u8>>& own, std::deque<std::vector<u8>>& next)
      : m_own(own), m_next(next) {}
  void send(std::span<const u8> bytes) override { m_next.emplace_back(bytes.begin(), bytes.end()); }
  std::optional<std::vector<u8>> receive() override {
    if (m_own.empty()) return std::nullopt;
    std::vector<u8> front = std::move(m_own.front());
    m_own.pop_front();
    return front;
  }
  bool ok() const override { return true; }
  void reset() override { m_own.clear(); }
  void serialize(Archive& archive) override {
    u32 none = 0;
    archive.io_u32(none);
  }

 private:
  std::deque<std::vector<u8>>& m_own;
  std::deque<std::vector<u8>>& m_next;
};

// A datagram of `size` bytes starting with `head`, the rest zero.
inline std::vector<u8> datagram(std::initializer_list<u8> head, size_t size = 0) {
  std::vector<u8> bytes(head);
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

}  // namespace vrn::hw::test
