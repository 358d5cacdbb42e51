#pragma once
// Cabinet lamps, drive-board bytes, games.xml value outputs and the
// billboard's digits, published to outside cabinet-output tools. The main
// loop owns one `Outputs`, updates it once per emulated frame and polls it
// once per loop iteration; every change goes to the backends: TCP clients
// (outputs_network.cpp) and X11 windows speaking the window-message protocol
// (outputs_windows.cpp). Main thread only.
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/types.h"
#include "rom/game_spec.h"

namespace vrn::osd {

// "name = value\r".
std::string format_output_line(const std::string& name, i32 value);

class Outputs {
 public:
  struct Output {
    std::string name;
    i32 value = 0;
  };

  class Backend {
   public:
    virtual ~Backend() = default;
    virtual void start(const std::string& game, const std::vector<Output>& outputs) = 0;
    virtual void stop() = 0;
    virtual void update(size_t index, const Output& output) = 0;
    virtual void pause(bool paused) = 0;
    virtual void poll(const std::string& game, const std::vector<Output>& outputs, bool paused) = 0;
  };

  // The machine's work RAM as the value outputs address it.
  struct WorkRam {
    std::span<const u8> bytes;
    u32 first = 0x500000;  // address of bytes[0]
    bool big_endian = false;
  };

  Outputs() = default;
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  ~Outputs();

  void configure(bool network, u16 port, bool windows);
  void set_game(const std::string& name, const std::string& parent,
                const std::vector<rom::OutputSpec>& definitions, bool billboard);
  void set_paused(bool paused);
  void update(u8 lamps, std::span<const u8> drive, const WorkRam& ram, std::array<u8, 3> inputs);
  void update_billboard(std::span<const u8> digits);
  void poll();

  const std::string& game() const { return m_game; }
  const std::vector<Output>& outputs() const { return m_outputs; }
  bool paused() const { return m_paused; }
  // The network backend's listening port, 0 without one (tools and tests
  // listening on port 0 learn the real port here).
  u16 network_port() const;

  // Tests put their own backends in place of the real ones.
  void set_backends_for_test(std::unique_ptr<Backend> network, std::unique_ptr<Backend> windows);

 private:
  struct DefinitionState {
    rom::OutputSpec spec;
    i32 value = 0;
    i32 previous_value = 0;
    bool valid = false;
    bool previous_valid = false;
    bool pending = false;
    i32 pulse_left = 0;
    i32 cooldown = 0;
  };

  bool has_backend() const { return m_network || m_windows; }
  void start_backends();
  void stop_backends();
  void set_value(size_t index, i32 value);
  void evaluate_definitions(u8 lamps, const WorkRam& ram, std::array<u8, 3> inputs);

  std::string m_game;
  bool m_paused = false;
  std::vector<Output> m_outputs;
  std::vector<i32> m_sources;
  size_t m_billboard_first = 0;
  std::vector<DefinitionState> m_definitions;
  size_t m_first_definition = 0;
  std::unique_ptr<Backend> m_network;
  std::unique_ptr<Backend> m_windows;
  u16 m_port = 0;
};

// The backends, made by `configure`.
std::unique_ptr<Outputs::Backend> make_network_backend(u16 port);
std::unique_ptr<Outputs::Backend> make_windows_backend();
// What a network backend listens on (0 for another kind of backend).
u16 network_backend_port(const Outputs::Backend& backend);

}  // namespace vrn::osd
