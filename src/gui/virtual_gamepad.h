#pragma once
// The on-screen touch gamepad, still a stand-in: it offers what the main
// loop calls, draws nothing and raises no request.
#include <utility>

#include "app/config.h"
#include "app/families.h"
#include "app/platform/platform.h"

namespace vrn::osd {

struct Window;
class Input;

class VirtualGamepad {
 public:
  void set_window(Window* window) { m_window = window; }
  bool handle_event(const platform::Event&, float, float, const Config&, const ControlProfile*, bool) {
    return false;
  }
  void draw(const Config&, Input*, const ControlProfile*, bool, bool, float, float, float) {}
  void release(Input*) {}
  static bool forced_on(const Config& config) { return config.virtual_gamepad == mode_on; }
  bool take_settings_press() { return false; }
  bool take_fps_press() { return false; }
  bool take_exit_press() { return false; }
  // (1 save, 2 load, 0 none; slot number)
  std::pair<int, int> take_state_request() { return {0, 1}; }

 private:
  Window* m_window = nullptr;
};

}  // namespace vrn::osd
