// The network output protocol of cabinet-output tools: TCP clients on one
// port receive "name = value" lines ended by a carriage return. Clients
// never need to send anything; what they send is read and dropped.
//
// Nothing a client does may hold up the emulation: every socket is
// non-blocking, a poll accepts, reads and keeps clients only within fixed
// bounds, and a client that falls too far behind is dropped.
#include <algorithm>
#include <array>

#include "app/log.h"
#include "app/net/net.h"
#include "osd/outputs.h"

namespace vrn::osd {

namespace {

constexpr size_t max_pending = 65536;        // bytes not yet taken by a client
constexpr size_t max_read_per_poll = 65536;  // bytes read from one client per poll
constexpr size_t max_accepts_per_poll = 16;
constexpr size_t max_clients = 64;

class NetworkBackend final : public Outputs::Backend {
 public:
  explicit NetworkBackend(u16 port) {
    m_started = net::startup();
    if (m_started && m_listener.listen(port)) {
      if (log::level() <= log::info) {
        log::write(log::info, "outputs: network outputs on port %u", unsigned(m_listener.local_port()));
      }
    } else if (log::level() <= log::warn) {
      log::write(log::warn, "outputs: %s", m_started ? m_listener.error().c_str() : "");
    }
  }

  ~NetworkBackend() override {
    m_listener.close();
    if (m_started) net::cleanup();
  }

  u16 port() const { return m_listener.local_port(); }

  void start(const std::string& game, const std::vector<Outputs::Output>& outputs) override {
    append_all(start_text(game, outputs, false));
  }
  void stop() override { append_all("game_stop = 1\r"); }
  void update(size_t, const Outputs::Output& output) override {
    append_all(format_output_line(output.name, output.value));
  }
  void pause(bool paused) override { append_all(format_output_line("pause", paused ? 1 : 0)); }

  void poll(const std::string& game, const std::vector<Outputs::Output>& outputs,
            bool paused) override {
    // Clients taken in now get the start text, which already holds every
    // current value, and none of the lines queued before they came.
    const size_t known = m_listener.clients().size();
    accept_clients(game, outputs, paused);
    // What every client is owed goes to each in turn: one copy of a frame's
    // lines, however many clients there are.
    const std::span<const u8> shared(reinterpret_cast<const u8*>(m_shared.data()), m_shared.size());
    watch_readable();
    std::vector<net::TcpListener::Client>& clients = m_listener.clients();
    for (size_t i = 0; i < clients.size(); ++i) {
      service(clients[i], m_readable[i], i < known ? shared : std::span<const u8>());
    }
    m_shared.clear();
    drop_closed();
  }

 private:
  static std::string start_text(const std::string& game, const std::vector<Outputs::Output>& outputs,
                                bool paused) {
    std::string text = "game_start = " + game + "\r";
    for (const Outputs::Output& output : outputs) text += format_output_line(output.name, output.value);
    if (paused) text += format_output_line("pause", 1);
    return text;
  }

  // Queues `text` for every client. A client that would then hold more
  // than the limit is dropped instead of growing without bound.
  void append_all(const std::string& text) {
    if (m_listener.clients().empty()) return;
    m_shared += text;
    if (m_longest_own + m_shared.size() <= max_pending) return;
    for (net::TcpListener::Client& client : m_listener.clients()) {
      if (client.text.size() + m_shared.size() > max_pending) net::close_stream(client.handle);
    }
    drop_closed();
  }

  void accept_clients(const std::string& game, const std::vector<Outputs::Output>& outputs,
                      bool paused) {
    if (!m_listener.is_open()) return;
    std::vector<net::TcpListener::Client>& clients = m_listener.clients();
    for (size_t n = 0; n < max_accepts_per_poll; ++n) {
      i64 handle = net::accept_stream(m_listener.handle());
      if (handle == net::invalid_handle) break;
      if (clients.size() >= max_clients) {
        net::close_stream(handle);  // full: turned away rather than left waiting
        continue;
      }
      net::TcpListener::Client client;
      client.id = m_listener.next_id()++;
      client.handle = handle;
      if (!game.empty()) client.text = start_text(game, outputs, paused);
      m_longest_own = std::max(m_longest_own, client.text.size());
      clients.push_back(std::move(client));
    }
  }

  // Which clients have something to read (or have closed or failed): one
  // call for all of them instead of a read that would block on each.
  void watch_readable() {
    std::vector<net::TcpListener::Client>& clients = m_listener.clients();
    std::vector<i64> handles;
    handles.reserve(clients.size());
    for (const net::TcpListener::Client& client : clients) handles.push_back(client.handle);
    net::readable_streams(handles, m_readable);
  }

  // Sends what the client takes now of `bytes`: the count taken, or -1 when
  // the client failed.
  static i64 send_all(i64 handle, std::span<const u8> bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const i64 n = net::send_stream(handle, bytes.subspan(sent));
      if (n < 0) return -1;
      if (n == 0) break;  // would block: the rest waits for the next poll
      sent += size_t(n);
    }
    return i64(sent);
  }

  void service(net::TcpListener::Client& client, bool readable, std::span<const u8> shared) {
    if (client.handle == net::invalid_handle) return;
    // Whatever the client sends is read and dropped, within a bound, so a
    // flooding client costs the same every poll.
    size_t read = 0;
    while (readable && read < max_read_per_poll) {
      const i64 got = net::receive_stream(client.handle, m_scratch);
      if (got > 0) {
        read += size_t(got);
        continue;
      }
      if (got == 0 || got == -2) {  // closed, reset or failed
        net::close_stream(client.handle);
        return;
      }
      break;  // nothing more waits
    }
    // The client's own backlog first, then the shared lines.
    if (!client.text.empty()) {
      const std::span<const u8> own(reinterpret_cast<const u8*>(client.text.data()), client.text.size());
      const i64 sent = send_all(client.handle, own);
      if (sent < 0) {
        net::close_stream(client.handle);
        return;
      }
      client.text.erase(0, size_t(sent));
      if (!client.text.empty()) {
        client.text.append(reinterpret_cast<const char*>(shared.data()), shared.size());
        if (client.text.size() > max_pending) net::close_stream(client.handle);
        return;
      }
    }
    const i64 sent = send_all(client.handle, shared);
    if (sent < 0) {
      net::close_stream(client.handle);
      return;
    }
    client.text.assign(reinterpret_cast<const char*>(shared.data()) + sent, shared.size() - size_t(sent));
    if (client.text.size() > max_pending) net::close_stream(client.handle);
  }

  // Forgets the clients that were closed and measures the backlogs of the rest.
  void drop_closed() {
    std::vector<net::TcpListener::Client>& clients = m_listener.clients();
    std::erase_if(clients, [](const net::TcpListener::Client& c) { return c.handle == net::invalid_handle; });
    m_longest_own = 0;
    for (const net::TcpListener::Client& client : clients) {
      m_longest_own = std::max(m_longest_own, client.text.size());
    }
  }

  net::TcpListener m_listener;
  bool m_started = false;
  std::array<u8, 16384> m_scratch{};
  std::string m_shared;        // lines owed to every client since the last poll
  size_t m_longest_own = 0;    // the longest backlog of a single client
  std::vector<bool> m_readable;
};

}  // namespace

std::unique_ptr<Outputs::Backend> make_network_backend(u16 port) {
  return std::make_unique<NetworkBackend>(port);
}

u16 network_backend_port(const Outputs::Backend& backend) {
  const auto* network = dynamic_cast<const NetworkBackend*>(&backend);
  return network ? network->port() : 0;
}

}  // namespace vrn::osd
