/*
 * Wraps IPv4 sockets for UDP datagrams and for TCP streams that a polling caller serves. Addresses
 * and ports stay in host order throughout; the conversion to network order happens where a
 * sockaddr_in is filled or read. UdpSocket and TcpListener own their descriptors and start each
 * open or listen by closing the old one, while the stream functions work on plain handles that the
 * caller keeps. Failed calls leave their reason in errno, so its text has to be taken before
 * another system call can replace it.
 */
#include "app/net/net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/log.h"

namespace vrn::net {
namespace {

int g_start_count = 0;

// Resetting the handle makes a second close harmless; without it, a later call could close an
// unrelated descriptor that had been given the same number.
void close_handle(i64& handle) {
  if (handle != invalid_handle) ::close(int(handle));
  handle = invalid_handle;
}

// An IPv4 endpoint from host-order address and port.
sockaddr_in ipv4_endpoint(u32 address, u16 port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_port = htons(port);
  endpoint.sin_addr.s_addr = htonl(address);
  return endpoint;
}

// Asks the system rather than remembering the requested port, so a socket bound to port 0 reports
// the one it was really given.
u16 bound_port(i64 handle) {
  if (handle == invalid_handle) return 0;
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(int(handle), reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace

// ---- library start count ----------------------------------------------------

bool startup() {
  // POSIX sockets need no library start-up; only the count is kept.
  ++g_start_count;
  if (g_start_count <= 0) g_start_count = 1;
  return true;
}

// A call with no start outstanding leaves the count at zero.
void cleanup() {
  if (g_start_count > 0) --g_start_count;
}

std::string last_error_text() {
  // Copied first, because building the strings below may itself change errno.
  const int code = errno;
  return std::string(std::strerror(code)) + " (errno " + std::to_string(code) + ")";
}

// ---- addresses ----------------------------------------------------------------

bool parse_ipv4(const std::string& text, u32& address) {
  // inet_pton takes exactly four decimal parts without leading zeros;
  // inet_aton would also take "127.1" or hexadecimal parts.
  if (text.find('\0') != std::string::npos) return false;  // the C parser would stop there
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = ntohl(parsed.s_addr);
  return true;
}

std::string format_ipv4(u32 address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xff) + "." +
         std::to_string(address >> 8 & 0xff) + "." + std::to_string(address & 0xff);
}

// Shifting a 32-bit value by 32 is undefined, hence the separate case for 0. A prefix of 24 shifts
// by 8 and gives 0xffffff00; anything from 32 up gives the full mask.
u32 prefix_mask(u32 prefix) {
  if (prefix == 0) return 0;
  if (prefix >= 32) return 0xffffffffu;
  return ~0u << (32 - prefix);
}

// The byte at the cut is the first one dropped; if it continues a sequence, the whole sequence
// goes. With the bytes 61 C3 A9 and a limit of 2, A9 is a continuation, so the cut moves back to 1
// and leaves "a".
std::string truncate_utf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Step back over continuation bytes so the cut falls before a lead byte.
  while (end > 0 && (u8(text[end]) & 0xc0) == 0x80) --end;
  return text.substr(0, end);
}

std::vector<Ipv4Interface> list_ipv4_interfaces() {
  std::vector<Ipv4Interface> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Entries can come without an address, and other families share the list, so both are skipped
    // before the cast to sockaddr_in below.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    // Administratively up and with a carrier: the operational "up".
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0) continue;
    Ipv4Interface item;
    item.name = truncate_utf8(entry->ifa_name ? entry->ifa_name : "", 255);
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    item.address = format_ipv4(ntohl(address->sin_addr.s_addr));
    u32 mask = 0;
    if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET) {
      mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    }
    item.netmask = format_ipv4(mask);
    item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    out.push_back(std::move(item));
  }
  ::freeifaddrs(list);
  return out;
}

// ---- UDP ----------------------------------------------------------------------

UdpSocket::~UdpSocket() { close(); }

void UdpSocket::close() { close_handle(m_handle); }

bool UdpSocket::open(const std::string& bind_address, u16 port) {
  close();
  // The descriptor stays in a local until bind succeeds, so after a failure the object still
  // counts as closed.
  i64 fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    m_error = last_error_text();
    return false;
  }
  u32 address = INADDR_ANY;
  if (!bind_address.empty() && !parse_ipv4(bind_address, address)) {
    m_error = "invalid bind address '" + bind_address + "'";
    close_handle(fd);
    return false;
  }
  const sockaddr_in local = ipv4_endpoint(address, port);
  if (::bind(int(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    // The message is built before the descriptor is closed, since close may overwrite the errno
    // that bind left.
    m_error = "bind " + (bind_address.empty() ? std::string("*") : bind_address) + ":" +
              std::to_string(port) + ": " + last_error_text();
    close_handle(fd);
    return false;
  }
  m_handle = fd;
  m_error.clear();
  return true;
}

bool UdpSocket::receive(std::vector<u8>& bytes) {
  if (m_handle == invalid_handle) return false;
  // Larger than any UDP payload over IPv4, so a datagram is never cut short. The buffer keeps its
  // size between calls, and the caller's vector is written only once a datagram has arrived.
  m_scratch.resize(max_datagram);
  // An empty datagram carries nothing, but it is not "nothing waiting":
  // dropping it and reading on keeps a flood of empties from ending every
  // drain at once. The bound keeps one call short whatever arrives.
  for (size_t empties = 0; empties < max_empty_datagrams; ++empties) {
    const ssize_t got = ::recv(int(m_handle), m_scratch.data(), m_scratch.size(), MSG_DONTWAIT);
    if (got < 0) return false;
    if (got == 0) continue;
    bytes.assign(m_scratch.begin(), m_scratch.begin() + got);
    return true;
  }
  return false;
}

bool UdpSocket::send_to(u32 address, u16 port, std::span<const u8> bytes) {
  if (m_handle == invalid_handle) {
    m_error = "socket is not open";
    return false;
  }
  const sockaddr_in peer = ipv4_endpoint(address, port);
  const ssize_t sent = ::sendto(int(m_handle), bytes.data(), bytes.size(),
                                MSG_NOSIGNAL | MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  if (sent < 0 || size_t(sent) != bytes.size()) {
    m_error = "sendto " + format_ipv4(address) + ":" + std::to_string(port) + ": " +
              last_error_text();
    return false;
  }
  return true;
}

u16 UdpSocket::local_port() const { return bound_port(m_handle); }

// ---- TCP ----------------------------------------------------------------------

TcpListener::~TcpListener() { close(); }

// Client handles are closed before the list is cleared, as the entries do not close themselves.
// The id counter is left alone, so it runs on when the listener is opened again.
void TcpListener::close() {
  for (Client& client : m_clients) close_handle(client.handle);
  m_clients.clear();
  close_handle(m_handle);
}

bool TcpListener::listen(u16 port) {
  close();
  i64 fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    m_error = last_error_text();
    return false;
  }
  // A listener restarted on its old port must not wait out TIME_WAIT.
  const int on = 1;
  ::setsockopt(int(fd), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in local = ipv4_endpoint(INADDR_ANY, port);
  if (::bind(int(fd), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      ::listen(int(fd), SOMAXCONN) != 0) {
    m_error = "listen *:" + std::to_string(port) + ": " + last_error_text();
    close_handle(fd);
    return false;
  }
  m_handle = fd;
  return true;
}

u16 TcpListener::local_port() const { return bound_port(m_handle); }

i64 accept_stream(i64 listener) {
  if (listener == invalid_handle) return invalid_handle;
  // On Linux an accepted socket does not inherit the listener's non-blocking flag, so both flags
  // are requested again here.
  const int fd = ::accept4(int(listener), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return invalid_handle;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// The buffer must not be empty: a zero-length read returns 0, which the caller would take for a
// closed peer. An interrupted read counts as nothing waiting and can be tried again.
i64 receive_stream(i64 handle, std::span<u8> bytes) {
  if (handle == invalid_handle) return -2;
  const ssize_t got = ::recv(int(handle), bytes.data(), bytes.size(), MSG_DONTWAIT);
  if (got >= 0) return got;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
  return -2;
}

void close_stream(i64& handle) { close_handle(handle); }

void readable_streams(std::span<const i64> handles, std::vector<bool>& out) {
  out.assign(handles.size(), false);
  std::vector<pollfd> fds(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    // poll skips negative descriptors and reports no events for them, so an invalid handle keeps
    // its place in the arrays and comes out false.
    fds[i].fd = handles[i] == invalid_handle ? -1 : int(handles[i]);
    fds[i].events = POLLIN;
  }
  if (fds.empty() || ::poll(fds.data(), nfds_t(fds.size()), 0) <= 0) return;
  // Hang-up and error bits are reported even though only POLLIN was asked for, so any set bit
  // counts.
  for (size_t i = 0; i < fds.size(); ++i) out[i] = fds[i].revents != 0;
}

// The count can be less than the size given; the caller has to keep the rest and send it later.
i64 send_stream(i64 handle, std::span<const u8> bytes) {
  if (handle == invalid_handle) return -1;
  if (bytes.empty()) return 0;
  const ssize_t sent = ::send(int(handle), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (sent >= 0) return sent;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return -1;
}

}  // namespace vrn::net
