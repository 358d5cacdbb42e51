#pragma once
// Stand-ins for the parts of the presentation that are not built yet: the
// overlay with its settings menu and game picker, the artwork scraper and
// the on-screen touch pad. Each offers what the main
// loop calls and does nothing else: it draws nothing and raises no request.
// The overlay keeps one real piece of state, whether its settings menu is
// open, because the loop's hotkeys and the relaunch depend on it.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config.h"
#include "app/families.h"
#include "app/platform/platform.h"
#include "base/types.h"
#include "rom/game_spec.h"

namespace vrn::render {
class Backend;
struct BackendCaps;
}  // namespace vrn::render

namespace vrn::osd {

struct Window;
class Input;

// One launchable set in the picker.
struct PickerEntry {
  std::string set_name;
  std::string title;
  std::string system;
  std::string year;
  std::string manufacturer;
  std::string description;
  std::vector<std::string> images;
  std::vector<u64> textures;
  int texture_state = 0;
  bool info_loaded = false;
};

// One row of the States page.
struct StateSlot {
  std::string label;
  std::string slot;
  bool used = false;
  std::string info;
};

// What the artwork cache knows of a set.
struct ArtworkInfo {
  std::string title;
  std::string year;
  std::string manufacturer;
  std::string genre;
  std::string description;
  std::vector<std::string> images;
  bool found = false;
};

class Scraper {
 public:
  // Takes the work list and runs offline: nothing is fetched.
  void start(const std::string& cache_folder,
             std::vector<std::pair<std::string, std::string>> work, bool enabled);
  void stop();
  ArtworkInfo read_info(const std::string& set_name, const std::string& default_title) const;
  size_t work_size() const { return m_work.size(); }

 private:
  std::string m_folder;
  std::vector<std::pair<std::string, std::string>> m_work;
  bool m_enabled = false;
};

class Gui {
 public:
  Gui() = default;
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;
  ~Gui();

  // Set before init.
  std::string settings_path;
  std::function<Config(const Config&)> save_transform;
  render::Backend* backend = nullptr;
  std::vector<std::string> backend_names;
  std::vector<ControlProfile> profiles;

  bool init(Window& window, const std::string& language);
  void shutdown();
  // The overlay's own look at every event (its SDL platform layer).
  void process_event(const platform::Event& event);
  void begin_frame();
  bool draw(Config& config, const std::vector<std::string>& devices, double fps,
            const std::string& renderer_label, Input* input);
  void render();

  bool menu_open() const { return m_menu_open; }
  void open_menu() { m_menu_open = true; }
  void toggle_menu() { m_menu_open = !m_menu_open; }
  void back() { m_menu_open = false; }
  bool capturing_key() const { return false; }
  void capture_hotkey(Config&, i32) {}
  bool load_error_open() const { return false; }
  // Escape in the picker; true when the picker used the key itself.
  bool picker_escape() { return false; }
  void set_games_available(bool available) { m_games_available = available; }
  bool games_available() const { return m_games_available; }
  std::array<float, 4> game_rect() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }
  void set_state_slots(bool enabled, std::vector<StateSlot> slots);
  std::optional<std::pair<int, std::string>> take_state_request() { return std::nullopt; }
  std::optional<std::string> take_launch_request() { return std::nullopt; }
  bool take_games_request() { return false; }
  bool take_rebuild_request() { return false; }
  bool take_quit_request() { return false; }
  void notify(const std::string&) {}
  void show_load_error(const std::string&, const std::string&, const std::vector<std::string>&) {}
  const ControlProfile* current_controls() const;
  void release_artwork();

  // The picker's state, written by the picker rebuild.
  std::vector<PickerEntry> picker_entries;
  Scraper* scraper = nullptr;
  bool picker_built = false;
  int picker_selected = 0;
  float picker_scroll = 0.0f;
  std::string last_launched;
  bool picker_bring_into_view = false;
  bool picker_mode = false;

  // Handed over by the loop each frame.
  int drawable_width = 0;
  int drawable_height = 0;
  std::string running_set;
  std::string running_family;
  std::string board_label;
  bool running_model3 = false;
  int aspect_mode = 0;
  u32 texture_count = 0;
  bool reload_textures = false;
  float scale = 0.0f;
  float display_width = 0.0f;
  float display_height = 0.0f;

  // Tests act as the user here: called from draw with the live settings.
  std::function<void(Gui&, Config&)> on_draw;

 private:
  void update_scale();

  void* m_imgui = nullptr;  // the ImGui context
  std::string m_language;   // the language setting the text and fonts were built for
  bool m_language_pending = false;
  bool m_in_frame = false;
  bool m_menu_open = false;
  bool m_games_available = false;
  bool m_slots_enabled = false;
  std::vector<StateSlot> m_slots;
};

class VirtualGamepad {
 public:
  void set_window(Window* window) { m_window = window; }
  bool handle_event(const platform::Event&, float, float, const Config&, const ControlProfile*,
                    bool) {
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
