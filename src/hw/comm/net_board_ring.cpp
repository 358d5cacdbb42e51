// The net board between cabinets: negotiating the ring, sending and passing
// on segments, answering resend requests, and the lock-step wait.
//
// The cabinet that starts the ring sends a hello around it; once the hello
// comes back it offers id 0, each other cabinet takes the next id and offers
// it on, and the offer that returns carries the last id handed out. An
// acknowledgement takes that value round to everyone: the node count is its
// low byte + 1.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "app/log.h"
#include "hw/comm/net_board.h"

namespace vrn::hw::model3 {

namespace {

// These sizes count the type byte that send_message puts in front, so a body handed to it is one
// byte shorter: offset 5 in a segment body is offset 6 in the received message.
constexpr size_t segment_header = 7;  // type, sender, sequence (4), compressed flag
constexpr size_t resend_size = 7;     // type, target, requester, sequence (4)
constexpr size_t setup_size = 3;      // type, 16-bit value
constexpr size_t hello_size = 1 + SimNetBoard::build_id.size();
constexpr u32 resend_span = 3;        // a request also brings the next three
constexpr u64 first_resend_ms = 100;
constexpr u64 last_resend_ms = 400;
constexpr double slow_frame_ms = 50.999999;
constexpr u64 ns_per_ms = 1'000'000;
// A standalone ring hears its own messages at once; a few rounds finish it.
constexpr int standalone_rounds = 8;

// Numbers travel low byte first whatever the host's byte order: 0x12345678 is sent as 78 56 34 12.
u32 get32(const u8* at) {
  return u32(at[0]) | u32(at[1]) << 8 | u32(at[2]) << 16 | u32(at[3]) << 24;
}

void put32(u8* at, u32 value) {
  for (int i = 0; i < 4; ++i) at[i] = u8(value >> (8 * i));
}

}  // namespace

struct SimNetBoard::Deflater {
  z_stream stream{};
  bool ready = false;
};

void SimNetBoard::set_clock(NetClock* clock) { m_clock = clock; }

u64 SimNetBoard::now_ns() {
  if (m_clock) return m_clock->now_ns();
  return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
                 .count());
}

void SimNetBoard::sleep_ns(u64 ns) {
  // What the thread actually slept, which the system rounds up.
  const u64 before = now_ns();
  if (m_clock) {
    m_clock->sleep_ns(ns);
  } else {
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
  }
  m_last_sleep_ns += now_ns() - before;
}

// The payload must not point into m_datagram: the resize may move that buffer, and the type byte
// overwrites its start before the copy.
void SimNetBoard::send_message(u8 type, std::span<const u8> payload) {
  m_datagram.resize(1 + payload.size());
  m_datagram[0] = type;
  if (!payload.empty()) std::memcpy(m_datagram.data() + 1, payload.data(), payload.size());
  m_transport->send(m_datagram);
}

// The id this cabinet takes, given the one offered to it. For 0x0203, low_byte gives 0x0004,
// keep_high 0x0204 and both_bytes 0x0304.
u16 SimNetBoard::next_id(IdStep step, u16 value) {
  const u16 low = u16((value + 1) & 0xFF);
  switch (step) {
    case IdStep::low_byte: return u16((value & 0xFF) + 1);
    case IdStep::keep_high: return u16((value & 0xFF00) | low);
    case IdStep::both_bytes: return u16(((value + 0x100) & 0xFF00) | low);
  }
  return low;
}

// Takes in what has arrived, then lets the starting cabinet send the message of its current stage.
// False means either that the ring is still forming or that the build check failed; m_state tells
// them apart. Standalone with no countdown running, round one sends the hello, round two hears it
// and sends the offer, round three sends the acknowledgement, and round four finishes.
bool SimNetBoard::negotiate_ring() {
  Negotiation& n = m_negotiation;
  const int rounds = m_standalone ? standalone_rounds : 1;
  for (int round = 0; round < rounds && !n.done; ++round) {
    for (size_t taken = 0; taken < setup_batch && !n.done; ++taken) {
      std::optional<std::vector<u8>> message = m_transport->receive();
      if (!message) break;
      handle_setup_message(*message);
      if (m_state == broken) return false;
    }
    if (!n.starts || n.done) break;
    // An unanswered message is repeated once the countdown, one step per call, runs out. Reaching
    // a new stage zeroes it, so the next message need not wait.
    if (n.countdown > 0) {
      --n.countdown;
      break;
    }
    n.countdown = negotiation_resend_frames;
    const u8 value[2] = {u8(n.last_value), u8(n.last_value >> 8)};
    const u8 offer_zero[2] = {0, 0};
    switch (n.stage) {
      case 0: send_message(msg_hello, build_id); break;
      case 1: send_message(msg_offer, offer_zero); break;
      default: send_message(msg_ack, value); break;
    }
  }
  return n.done;
}

void SimNetBoard::handle_setup_message(std::vector<u8>& message) {
  if (message.empty()) return;
  Negotiation& n = m_negotiation;
  const u8 type = message[0];
  const auto value = [&message] { return u16(message[1] | message[2] << 8); };
  const bool good_hello =
      message.size() == hello_size && std::equal(build_id.begin(), build_id.end(), message.begin() + 1);
  const auto refuse_build = [this] {
    if (log::level() <= log::warn)
      log::write(log::warn, "net board: %s",
                 "unable to verify connection; make sure all cabinets run the same build");
    m_state = broken;
  };
  switch (type) {
    case msg_segment:
    case msg_resend:
      // A cabinet that finished earlier may already be sending segments. They are moved into
      // m_early for receive_segments, which takes them before newer messages; past early_limit
      // they are dropped.
      if (m_early.size() < early_limit) m_early.push_back(std::move(message));
      return;
    case msg_hello:
      if (n.starts) {
        // Each stage accepts just its own reply, so a late copy of a repeated message cannot move
        // the negotiation on twice.
        if (n.stage != 0) return;
        if (!good_hello) return refuse_build();
        n.stage = 1;
        n.countdown = 0;
        return;
      }
      if (!good_hello) return refuse_build();
      n.hello_seen = true;
      send_message(msg_hello, build_id);
      return;
    case msg_offer:
      if (message.size() != setup_size) return;
      if (n.starts) {
        if (n.stage != 1) return;
        n.last_value = value();
        n.stage = 2;
        n.countdown = 0;
        return;
      }
      if (!n.hello_seen) return;
      // The id is worked out once, so a repeated offer gets the same answer. With low_byte, an
      // offer of 0 makes this cabinet 1, and it offers 1 on.
      if (!n.id_computed) {
        n.own_id = next_id(n.step, value());
        n.id_computed = true;
      }
      {
        const u8 offer[2] = {u8(n.own_id), u8(n.own_id >> 8)};
        send_message(msg_offer, offer);
      }
      return;
    case msg_ack:
      if (message.size() != setup_size) return;
      if (n.starts) {
        if (n.stage != 2) return;
        n.own_id = 0;
        n.done = true;
        return;
      }
      if (!n.id_computed) return;
      n.last_value = value();
      n.done = true;
      send_message(msg_ack, std::span<const u8>(message).subspan(1));
      return;
    default: return;  // leaves and strangers' bytes mean nothing yet
  }
}

// Builds the body, without its type byte, from slot 0 of the current board bank. Each call uses up
// a sequence number, so a resend must reuse the body already built, as handle_resend does from
// m_history.
void SimNetBoard::pack_segment(std::vector<u8>& body) {
  const u32 length = m_segment_length;
  const u8* payload = m_ram.data() + board_bank() + slot_base;
  const u32 sequence = m_next_sequence++;
  body.resize(segment_header - 1);
  body[0] = m_own_index;
  put32(body.data() + 1, sequence);
  body[5] = 0;
  if (!m_standalone && length > 0) {
    if (!m_deflater) {
      m_deflater = {new Deflater, [](Deflater* d) {
                      if (d->ready) deflateEnd(&d->stream);
                      delete d;
                    }};
      m_deflater->ready = deflateInit(&m_deflater->stream, 1) == Z_OK;
    }
    z_stream& z = m_deflater->stream;
    // compressBound leaves room for the worst case, so one deflate call with Z_FINISH can reach
    // Z_STREAM_END. Any other result counts as full length and falls through to the raw copy.
    m_deflated.resize(compressBound(length));
    if (m_deflater->ready && deflateReset(&z) == Z_OK) {
      z.next_in = const_cast<u8*>(payload);
      z.avail_in = length;
      z.next_out = m_deflated.data();
      z.avail_out = uInt(m_deflated.size());
      const size_t size = deflate(&z, Z_FINISH) == Z_STREAM_END ? size_t(z.total_out) : length;
      // Only a strictly smaller result is used: for a 1000-byte segment, 999 deflated bytes go
      // compressed, but 1000 would go raw.
      if (size < length) {
        body[5] = 1;
        body.insert(body.end(), m_deflated.begin(), m_deflated.begin() + std::ptrdiff_t(size));
        return;
      }
    }
  }
  body.insert(body.end(), payload, payload + length);
}

// Returns false only when a leave message arrives. A failed build check returns true with m_state
// changed, so callers must test m_state as well.
bool SimNetBoard::receive_segments() {
  // Bounded, so that a flood cannot hold the emulation thread; whatever is
  // left waits for the next call.
  for (size_t taken = 0; taken < receive_batch; ++taken) {
    std::vector<u8> message;
    if (!m_early.empty()) {
      message = std::move(m_early.front());
      m_early.pop_front();
    } else if (std::optional<std::vector<u8>> next = m_transport->receive()) {
      message = std::move(*next);
    } else {
      return true;
    }
    // An empty datagram is a stranger's probe, not a cabinet leaving: a real
    // leave carries its type byte.
    if (message.empty()) continue;
    switch (message[0]) {
      case msg_leave: return false;
      case msg_hello:
      case msg_offer:
      case msg_ack:
        handle_setup_message(message);
        if (m_state != link_up) return true;
        break;
      case msg_resend: handle_resend(message); break;
      case msg_segment: handle_segment(message); break;
      default: break;
    }
  }
  return true;
}

void SimNetBoard::handle_resend(std::span<const u8> message) {
  if (message.size() != resend_size) return;
  const u32 n = m_node_count;
  const u8 target = message[1];
  const u8 requester = message[2];
  const u32 sequence = get32(message.data() + 3);
  if (target == m_own_index) {
    const u64 now = now_ns();
    if (sequence == m_last_resend_sequence && now - m_last_resend_ns < repeat_window_ns) return;
    m_last_resend_sequence = sequence;
    m_last_resend_ns = now;
    ++m_resend_requests;
    for (const std::vector<u8>& body : m_history) {
      const u32 sent = get32(body.data() + 1);
      // The subtraction is unsigned, so older bodies wrap to huge values and drop out: a request
      // for 10 resends 10 to 13, while 9 gives 0xFFFFFFFF.
      if (sent - sequence <= resend_span) {
        send_message(msg_segment, body);
        ++m_resends_sent;
      }
    }
    return;
  }
  // If the next cabinet is the requester, the message has been all the way round and stops here.
  if (target < n && requester != (m_own_index + 1) % n) m_transport->send(message);
}

void SimNetBoard::handle_segment(std::span<const u8> message) {
  if (message.size() < segment_header) return;
  const u32 n = m_node_count;
  const u8 sender = message[1];
  if (sender >= n || sender == m_own_index || m_pending.size() != n) return;
  // Passed on before the stale and duplicate checks, because cabinets further along may still lack
  // a segment this one has. It stops at the cabinet just before its sender.
  if (sender != (m_own_index + 1) % n) m_transport->send(message);
  const u32 sequence = get32(message.data() + 2);
  const u32 expected = m_expected[sender];
  std::map<u32, std::vector<u8>>& pending = m_pending[sender];
  // Numbers behind the expected one are stale; those too far ahead could
  // never be delivered before the map filled, so they must not pin it.
  if (expected != unknown_sequence && (sequence < expected || sequence - expected >= pending_limit)) return;
  if (pending.size() >= pending_limit || pending.count(sequence)) return;
  const u32 length = m_segment_length;
  // Zero-filled, so data shorter than the segment leaves zeros after it.
  std::vector<u8> payload(length, 0);
  const std::span<const u8> data = message.subspan(segment_header);
  if (message[6] == 1) {
    // Inflated into exactly the segment's room: a stream that fails or would
    // run past it drops the segment.
    u8 room = 0;
    uLongf size = length;
    if (uncompress(length ? payload.data() : &room, &size, data.data(), uLong(data.size())) != Z_OK) {
      return;
    }
  } else {
    std::memcpy(payload.data(), data.data(), std::min<size_t>(data.size(), length));
  }
  pending.emplace(sequence, std::move(payload));
}

// Blocks until the next segment of each other cabinet is in the bank, or the link breaks. With a
// node count of 1 the loop is empty and it returns true at once.
bool SimNetBoard::wait_for_ring() {
  const u32 n = m_node_count;
  const u32 length = m_segment_length;
  if (m_wait_ms.size() != n) m_wait_ms.assign(n, 0.0);
  const u64 start = now_ns();
  u64 next_resend = start + first_resend_ms * ns_per_ms;
  // The timer and gap are shared by the whole wait, not restarted per cabinet. While a known
  // sequence stays missing, requests go out at about 100, 200, 400, 800 and 1200 ms, and so on
  // every 400 ms.
  u64 resend_gap_ms = first_resend_ms;
  u8* bank = m_ram.data() + board_bank();
  for (u32 b = 1; b < n; ++b) {
    // Walks back round the ring from the nearest sender. With n = 4 and own index 1, b = 1, 2, 3
    // gives cabinets 0, 3, 2. b is also the slot each one fills; slot 0 holds this cabinet's own
    // segment.
    const u32 c = (m_own_index + n - b) % n;
    const u64 cabinet_start = now_ns();
    std::map<u32, std::vector<u8>>& pending = m_pending[c];
    const auto next = [&] {
      // Until a first segment arrives the sender's numbering is unknown; the lowest number held
      // then becomes the starting point. No resend can be asked for before that.
      if (m_expected[c] == unknown_sequence) {
        if (pending.empty()) return pending.end();
        m_expected[c] = pending.begin()->first;
      }
      return pending.find(m_expected[c]);
    };
    auto found = next();
    while (found == pending.end()) {
      if (!receive_segments()) {
        break_link("another cabinet left the ring");
        return false;
      }
      if (m_state != link_up) return false;
      found = next();
      if (found != pending.end()) break;
      const u64 now = now_ns();
      // Measured from the start of the whole wait, so the limit covers all cabinets together.
      if (now - start >= give_up_ns) {
        break_link("nothing heard for 5 s");
        return false;
      }
      if (now >= next_resend && m_expected[c] != unknown_sequence) {
        u8 request[resend_size - 1];
        request[0] = u8(c);
        request[1] = m_own_index;
        put32(request + 2, m_expected[c]);
        send_message(msg_resend, request);
        ++m_resends_asked;
        next_resend = now + resend_gap_ms * ns_per_ms;
        resend_gap_ms = std::min(resend_gap_ms * 2, last_resend_ms);
      }
      sleep_ns(poll_ns);
    }
    const u64 end = now_ns();
    m_wait_ms[c] += double(end - cabinet_start) / double(ns_per_ms);
    if (b == n - 1) {
      const double whole_ms = double(end - start) / double(ns_per_ms);
      if (whole_ms > slow_frame_ms) ++m_slow_frames;
      m_longest_wait_ms = std::max(m_longest_wait_ms, u32(whole_ms));
    }
    std::memcpy(bank + slot_base + b * length, found->second.data(),
                std::min<size_t>(found->second.size(), length));
    pending.erase(found);
    ++m_expected[c];
  }
  return true;
}

// A cabinet that receives the leave message while waiting breaks its own link through here too, so
// the news travels on round the ring.
void SimNetBoard::break_link(const char* reason) {
  log_wait_stats();
  // The empty payload still sends a type byte, which is how receive_segments tells a leave from an
  // empty datagram.
  send_message(msg_leave, {});
  m_state = broken;
  if (!m_variant1) m_reg8a = 0x40;
  if (log::level() <= log::warn) log::write(log::warn, "net board: link broken (%s)", reason);
}

void SimNetBoard::log_wait_stats() {
  if (m_slow_frames > 0 && log::level() <= log::info) {
    log::write(log::info, "net board: %u frame(s) waited over 50 ms for the link, longest %u ms%s",
               unsigned(m_slow_frames), unsigned(m_longest_wait_ms),
               m_ski_champ ? "" : "; raise link_delay if the race stutters");
  }
  bool any = false;
  std::string per_cabinet;
  for (size_t c = 0; c < m_wait_ms.size(); ++c) {
    if (c == m_own_index) continue;
    any = true;
    per_cabinet += " " + std::to_string(c + 1) + ":" + std::to_string(u64(m_wait_ms[c])) + "ms";
  }
  if (any && log::level() <= log::info)
    log::write(log::info, "net board: time spent waiting on each cabinet:%s", per_cabinet.c_str());
  // Cleared even if nothing was logged; wait_for_ring sizes m_wait_ms again at its next call.
  m_slow_frames = 0;
  m_longest_wait_ms = 0;
  m_wait_ms.clear();
}

}  // namespace vrn::hw::model3
