#pragma once
// The cabinet link as the rest of the program sees it: every machine owns
// one link board, and the board moves its frames between cabinets through a
// datagram pipe it owns. A cabinet playing alone gets a loopback pipe that
// hands every datagram back to its sender, so the same ring code runs as a
// ring of one.
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/types.h"

namespace vrn {
class Archive;
}

namespace vrn::hw {

// A datagram pipe to the next cabinet. Nothing here blocks or adds framing:
// a datagram is exactly the bytes sent.
class CommTransport {
 public:
  virtual ~CommTransport() = default;
  // Queues or transmits `bytes` as one datagram; a failure shows in `ok`.
  virtual void send(std::span<const u8> bytes) = 0;
  // The next datagram in arrival order, or nothing when none is pending.
  virtual std::optional<std::vector<u8>> receive() = 0;
  // No send has failed since the last `reset`.
  virtual bool ok() const = 0;
  // Drops every pending datagram and clears the failure.
  virtual void reset() = 0;
  virtual void serialize(Archive& archive) = 0;
};

// The link board of a machine.
class CommBoard {
 public:
  virtual ~CommBoard() = default;
  // Takes the transport; an empty pointer means standalone play over a new
  // loopback transport.
  virtual void set_transport(std::unique_ptr<CommTransport> transport) = 0;
  // Frames of latency the user allows; only the Model 3 network board uses it.
  virtual void set_link_delay(u32 frames) = 0;
  virtual bool linked() const = 0;
  virtual u8 node_id() const = 0;
  virtual u8 node_count() const = 0;
  // The game has switched the board on.
  virtual bool enabled() const = 0;
};

// loopback_transport.cpp: every datagram comes back to its sender, up to 64
// waiting at a time.
class LoopbackTransport final : public CommTransport {
 public:
  static constexpr size_t capacity = 64;

  void send(std::span<const u8> bytes) override;
  std::optional<std::vector<u8>> receive() override;
  bool ok() const override { return !m_failed; }
  void reset() override;
  void serialize(Archive& archive) override;

  size_t pending() const { return m_queue.size(); }

 private:
  std::deque<std::vector<u8>> m_queue;
  bool m_failed = false;
};

std::unique_ptr<CommTransport> make_loopback_transport();

// Both comm boards store their transport after their own fields from this
// image version on; older images leave the transport reset.
inline constexpr u32 transport_state_version = 3;

}  // namespace vrn::hw
