// The window-message output protocol of cabinet-output tools: a hidden
// window "TovrinOutput" announces itself to every top-level window, clients
// register their own window with it and then receive every output change as
// a message; output names are handed out on request.
//
// Ids on the wire: 0 the game name (names only), 1 the pause state, and
// output i of the list i + 12345.
#include <algorithm>

#include "app/log.h"
#include "app/platform/window_messages.h"
#include "osd/outputs.h"

namespace vrn::osd {

namespace {

constexpr u32 first_output_id = 12345;
constexpr size_t max_clients = 64;

class WindowsBackend final : public Outputs::Backend {
 public:
  WindowsBackend() {
    if (m_window.create("TovrinOutput")) {
      m_start = m_window.register_message("TovrinOutputStart");
      m_stop = m_window.register_message("TovrinOutputStop");
      m_update_state = m_window.register_message("TovrinOutputUpdateState");
      m_register = m_window.register_message("TovrinOutputRegister");
      m_unregister = m_window.register_message("TovrinOutputUnregister");
      m_get_id_string = m_window.register_message("TovrinOutputGetIDString");
      m_id_property = m_window.register_message("TovrinOutputIDString");
      if (log::level() <= log::info) log::write(log::info, "outputs: Windows message outputs enabled");
    } else if (log::level() <= log::warn) {
      log::write(log::warn, "outputs: could not create the TovrinOutput window");
    }
  }

  void start(const std::string& game, const std::vector<Outputs::Output>& outputs) override {
    m_game = game;
    m_outputs = &outputs;
    m_window.broadcast(m_start, m_window.window(), 0);
  }

  void stop() override {
    m_window.broadcast(m_stop, m_window.window(), 0);
    m_clients.clear();
    m_game.clear();
    m_outputs = nullptr;
  }

  void update(size_t index, const Outputs::Output& output) override {
    for (const Client& client : m_clients) {
      m_window.post(client.window, m_update_state, u32(index + first_output_id), u32(output.value));
    }
  }

  void pause(bool paused) override {
    m_paused = paused;
    for (const Client& client : m_clients) {
      m_window.post(client.window, m_update_state, 1, paused ? 1 : 0);
    }
  }

  // This host has no message pump of its own for the window: the poll is it.
  void poll(const std::string&, const std::vector<Outputs::Output>&, bool) override {
    m_window.pump([this](const platform::MessageWindow::Message& m) { handle(m); },
                  [this](platform::MessageWindow::Window gone) { forget_window(gone); });
  }

 private:
  struct Client {
    platform::MessageWindow::Window window;
    u32 id;
  };

  void handle(const platform::MessageWindow::Message& m) {
    if (m.type == 0) return;
    if (m.type == m_register) {
      register_client(m.wparam, m.lparam);
    } else if (m.type == m_unregister) {
      const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                   [&](const Client& c) { return c.id == m.lparam; });
      if (it != m_clients.end()) m_clients.erase(it);
    } else if (m.type == m_get_id_string) {
      send_id_string(m.wparam, m.lparam);
    }
  }

  void register_client(platform::MessageWindow::Window window, u32 id) {
    const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                                 [&](const Client& c) { return c.id == id; });
    if (it != m_clients.end()) {
      it->window = window;
    } else if (m_clients.size() < max_clients) {
      m_clients.push_back({window, id});
    } else {
      return;  // full: the client may try again once others have gone
    }
    m_window.watch(window);
    // The full state, then the pause state.
    if (m_outputs) {
      for (size_t i = 0; i < m_outputs->size(); ++i) {
        m_window.post(window, m_update_state, u32(i + first_output_id), u32((*m_outputs)[i].value));
      }
    }
    m_window.post(window, m_update_state, 1, m_paused ? 1 : 0);
    m_window.flush();
  }

  void send_id_string(platform::MessageWindow::Window window, u32 id) {
    std::string text;
    if (id == 0) {
      text = m_game;
    } else if (id == 1) {
      text = "pause";
    } else if (m_outputs && id >= first_output_id && id - first_output_id < m_outputs->size()) {
      text = (*m_outputs)[id - first_output_id].name;
    }
    // The id as 32-bit little-endian, the text and its terminating zero.
    std::vector<u8> block{u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24)};
    block.insert(block.end(), text.begin(), text.end());
    block.push_back(0);
    m_window.copy_data(window, m_id_property, block, m_get_id_string, m_window.window(), id);
  }

  void forget_window(platform::MessageWindow::Window gone) {
    std::erase_if(m_clients, [&](const Client& c) { return c.window == gone; });
  }

  platform::MessageWindow m_window;
  u32 m_start = 0, m_stop = 0, m_update_state = 0, m_register = 0, m_unregister = 0,
      m_get_id_string = 0, m_id_property = 0;
  std::vector<Client> m_clients;
  std::string m_game;
  const std::vector<Outputs::Output>* m_outputs = nullptr;
  bool m_paused = false;
};

}  // namespace

std::unique_ptr<Outputs::Backend> make_windows_backend() { return std::make_unique<WindowsBackend>(); }

}  // namespace vrn::osd
