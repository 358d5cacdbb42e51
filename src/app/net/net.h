#pragma once
// Thin wrappers over the host's IPv4 sockets, shared by the cabinet link's UDP
// transport, the network lamp outputs and the overlay's link page. Every
// socket is non-blocking and nothing here waits. Failures are kept as a text
// for the caller to log; only `startup` logs by itself. No operation raises
// SIGPIPE: writes to a peer that went away fail with an error instead.
#include <span>
#include <string>
#include <vector>

#include "base/types.h"

namespace vrn::net {

// The sockets library is counted per user; on this host there is nothing to
// start, but the count is kept so that `cleanup` pairs with `startup`.
bool startup();
void cleanup();
// The system's text for the calling thread's last socket error, with its
// number: "Address already in use (errno 98)".
std::string last_error_text();

struct Ipv4Interface {
  std::string name;     // at most 255 bytes of UTF-8
  std::string address;  // dotted IPv4
  std::string netmask;  // dotted IPv4
  bool loopback = false;
};
// Every IPv4 address of every interface that is up and running, in the
// system's order; empty on any failure.
std::vector<Ipv4Interface> list_ipv4_interfaces();

// Parses dotted IPv4 text ("a.b.c.d", four decimal parts 0..255 without
// leading zeros, no names) into a host-order address.
bool parse_ipv4(const std::string& text, u32& address);
std::string format_ipv4(u32 address);
// The mask with the top `prefix` bits set (0 gives 0.0.0.0).
u32 prefix_mask(u32 prefix);
// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string truncate_utf8(const std::string& text, size_t limit);

inline constexpr i64 invalid_handle = -1;
inline constexpr size_t max_datagram = 65536;

class UdpSocket {
 public:
  UdpSocket() = default;
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  ~UdpSocket();

  // Binds to `bind_address` (dotted IPv4, empty for any) and `port`; port 0
  // lets the system choose (see `local_port`).
  bool open(const std::string& bind_address, u16 port);
  void close();
  bool is_open() const { return m_handle != invalid_handle; }
  // One datagram, non-blocking: false when none waits (or on an error);
  // otherwise `bytes` holds exactly that datagram. Empty datagrams are
  // dropped on the way, up to `max_empty_datagrams` in one call.
  bool receive(std::vector<u8>& bytes);
  static constexpr size_t max_empty_datagrams = 4096;
  // One datagram to `address`:`port` (host order); false with `error` set
  // when the system refuses it.
  bool send_to(u32 address, u16 port, std::span<const u8> bytes);
  // The port the socket is bound to, 0 when closed.
  u16 local_port() const;

  i64 handle() const { return m_handle; }
  const std::string& error() const { return m_error; }

 private:
  i64 m_handle = invalid_handle;
  std::string m_error;
  std::vector<u8> m_scratch;
};

class TcpListener {
 public:
  struct Client {
    u64 id = 0;
    i64 handle = invalid_handle;
    std::string text;  // bytes waiting to be written
  };

  TcpListener() = default;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  ~TcpListener();

  // Listens on every address at `port` (0: the system chooses).
  bool listen(u16 port);
  // Closes every client, then the listening socket.
  void close();
  bool is_open() const { return m_handle != invalid_handle; }
  u16 local_port() const;

  i64 handle() const { return m_handle; }
  const std::string& error() const { return m_error; }
  // Accepting, reading and writing clients is the outputs backend's work;
  // this type owns them and closes them.
  u64& next_id() { return m_next_id; }
  std::vector<Client>& clients() { return m_clients; }

 private:
  i64 m_handle = invalid_handle;
  u64 m_next_id = 1;
  std::vector<Client> m_clients;
  std::string m_error;
};

// Takes one connection waiting on the listening socket `listener`: its
// handle, non-blocking and with Nagle's delay off, or invalid_handle when
// none waits (or on an error).
i64 accept_stream(i64 listener);
// Reads what has arrived on a stream socket without blocking: the count,
// 0 when the peer closed its side, -1 when nothing waits, -2 on an error.
i64 receive_stream(i64 handle, std::span<u8> bytes);
void close_stream(i64& handle);
// For each handle: has it something to read, or has it closed or failed
// (so a read will not block)? Asked of the system in one call.
void readable_streams(std::span<const i64> handles, std::vector<bool>& out);

// Writes what the stream socket `handle` takes now of `bytes` without
// blocking: the count written, 0 when it would block, -1 on an error
// (including a peer that closed, which never raises SIGPIPE).
i64 send_stream(i64 handle, std::span<const u8> bytes);

}  // namespace vrn::net
