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
    accept_clients(game, outputs, paused);
    for (net::TcpListener::Client& client : m_listener.clients()) service(client);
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

  // Queues `text` for every client; one that would then hold more than the
  // limit is dropped instead of growing without bound.
  void append_all(const std::string& text) {
    for (net::TcpListener::Client& client : m_listener.clients()) {
      if (client.handle == net::invalid_handle) continue;
      if (client.text.size() + text.size() > max_pending) {
        net::close_stream(client.handle);
        continue;
      }
      client.text += text;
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
      clients.push_back(std::move(client));
    }
  }

  void service(net::TcpListener::Client& client) {
    if (client.handle == net::invalid_handle) return;
    // Whatever the client sends is read and dropped, within a bound, so a
    // flooding client costs the same every poll.
    size_t read = 0;
    while (read < max_read_per_poll) {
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
    size_t sent_total = 0;
    while (sent_total < client.text.size()) {
      const std::span<const u8> rest(reinterpret_cast<const u8*>(client.text.data()) + sent_total,
                                     client.text.size() - sent_total);
      const i64 sent = net::send_stream(client.handle, rest);
      if (sent > 0) {
        sent_total += size_t(sent);
        continue;
      }
      if (sent < 0) net::close_stream(client.handle);
      break;
    }
    if (client.handle == net::invalid_handle) return;
    client.text.erase(0, sent_total);
    if (client.text.size() > max_pending) net::close_stream(client.handle);
  }

  void drop_closed() {
    std::vector<net::TcpListener::Client>& clients = m_listener.clients();
    std::erase_if(clients, [](const net::TcpListener::Client& c) { return c.handle == net::invalid_handle; });
  }

  net::TcpListener m_listener;
  bool m_started = false;
  std::array<u8, 16384> m_scratch{};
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
