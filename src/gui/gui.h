#pragma once
// The overlay drawn with ImGui over the game picture: the FPS box and
// notifications, the light-gun border, the settings window with its pages,
// the autosave of the settings, the game picker, and the places where the
// folder browser, the load-error popup, the bezel and the crosshairs draw.
// `main` owns one, builds it before the renderer's GUI renderer and destroys
// it after the loop; each frame it calls begin_frame, draw and, after the
// game picture, render.
//
// gui.cpp: life, frame order, scale, theme, FPS box, notifications, cursor,
//          Escape and hotkey capture
// autosave.cpp: the settings file kept in step with the live settings
// settings_window.cpp: the menu: backdrop, tabs, page body, footer, keys
// page_display.cpp, page_audio.cpp: pages 0 and 1
// page_input.cpp, page_gamepad.cpp, pad_views.cpp: page 2, its device
//          selector, the Gamepad, Wheel and Light gun pages and the
//          Gamepad page's views (input_pages.h)
// page_paths.cpp, page_link.cpp, page_states.cpp, page_hotkeys.cpp,
// page_system.cpp, page_about.cpp: pages 3 to 8
// overlay_images.cpp: the bezel and the crosshair pictures
// crosshairs.cpp: the crosshairs and the gun calibration targets
// picker.cpp: the game picker (its layout in picker_layout.cpp, its
//             pictures in picker_art.cpp)
// gui_seams.cpp: what later pieces of the overlay fill in
#include <imgui.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/config.h"
#include "app/families.h"
#include "app/net/net.h"
#include "app/platform/platform.h"
#include "base/types.h"
#include "gui/folders.h"
#include "gui/scraper.h"
#include "gui/theme.h"
#include "gui/widgets.h"

namespace vrn::render {
class Backend;
}  // namespace vrn::render

namespace vrn::osd {

struct Window;
class Input;
struct PadPage;

// One row of the States page.
struct StateSlot {
  std::string label;
  std::string slot;
  bool used = false;
  std::string info;
};

// The States page's request: 0 save, 1 load, 2 delete, of a slot id.
struct StateRequest {
  i32 action = 0;
  std::string slot;
};

// A player's crosshair picture; no path and no texture for the vector one.
struct CrosshairImage {
  std::string path;
  u64 texture = 0;
  float width = 0;  // image pixels
  float height = 0;
};

// The calibration targets of the guns being calibrated, with their banner,
// over everything.
void draw_gun_calibration(const Input* input);

// A game that could not start.
struct LoadError {
  std::string title;
  std::string message;
  std::vector<std::string> missing;
  bool popup_opened = false;
};

class Gui {
 public:
  Gui() = default;
  Gui(const Gui&) = delete;
  Gui& operator=(const Gui&) = delete;
  ~Gui();

  // Set by `main` before init.
  void set_settings_path(std::string path) { m_settings_path = std::move(path); }
  void set_save_transform(std::function<Config(const Config&)> transform) { m_save_transform = std::move(transform); }
  // The settings file was there but could not be read at start: nothing
  // writes over it in this run, so the user's file is not replaced by the
  // defaults.
  void set_keep_settings_file(bool keep) { m_keep_settings_file = keep; }
  void set_backend(render::Backend* backend) { m_backend = backend; }
  void set_renderers(std::vector<std::string> names) { m_renderers = std::move(names); }
  void set_control_profiles(std::vector<ControlProfile> profiles) { m_control_profiles = std::move(profiles); }

  bool init(Window& window, const std::string& language);
  void shutdown();
  // Every event of the window, for ImGui's platform back end.
  void process_event(const platform::Event& event);
  void begin_frame();
  bool draw(Config& config, const std::vector<std::string>& gpus, float fps, const std::string& renderer_label,
            Input* input);
  void render();

  // Written by `main` before begin_frame and draw.
  void set_drawable_size(int width, int height);
  void set_running_game(std::string set_name, std::string family, std::string board_label, bool model3);
  void set_aspect_request(int aspect) { m_aspect_request = aspect; }
  void set_gpu_capabilities(bool anisotropic, float max_anisotropy, bool blended_translucency);
  void set_custom_texture_count(u64 count) { m_custom_texture_count = count; }
  u64 custom_texture_count() const { return m_custom_texture_count; }
  // What the Display page's "Reload" does.
  void reload_textures() { m_reload_textures = true; }
  void set_state_slots(bool enabled, std::vector<StateSlot> slots);
  void set_games_available(bool available) { m_games_button_offered = available; }
  // The running game's cabinet link: the link setting and the state of the
  // machine's link board. Kept while no game runs.
  void set_link_status(bool configured, bool board_on, bool linked, u32 cabinet, u32 cabinets);
  // Where the Link page lists the host's interfaces from (tests answer it
  // themselves); empty asks the system.
  void set_interface_query(std::function<std::vector<net::Ipv4Interface>()> query);

  // Requests `main` takes once a frame.
  bool take_reload_textures() { return std::exchange(m_reload_textures, false); }
  std::optional<StateRequest> take_state_request() { return std::exchange(m_state_request, std::nullopt); }
  bool take_games_request() { return std::exchange(m_games_request, false); }
  std::optional<std::string> take_launch_request();
  bool take_rebuild_request();
  bool take_quit_request() { return false; }

  void toggle_menu() { m_menu_open = !m_menu_open; }
  void open_menu() { m_menu_open = true; }
  bool menu_open() const { return m_menu_open; }
  std::array<float, 4> game_rect() const { return {m_game_rect[0], m_game_rect[1], m_game_rect[2], m_game_rect[3]}; }
  bool load_error_open() const { return m_load_error.has_value(); }
  bool capturing_key() const { return m_hotkey_capture >= 0; }
  // Escape while the menu is open.
  void back();
  // The key pressed while a hotkey slot waits for one.
  void capture_hotkey(Config& config, i32 key);
  void notify(std::string text);
  void show_load_error(const std::string& title, const std::string& message, const std::vector<std::string>& missing);
  // Escape in the picker; true when the picker used the key itself.
  bool picker_escape();
  // The running game's control profile, or null.
  const ControlProfile* current_controls() const;
  std::string settings_path() const;
  float scale() const { return m_scale; }
  // ImGui's display size (0 before the first frame).
  float display_width() const;
  float display_height() const;

  // The loop's own save points (a menu that closed, going to the
  // background, shutting down) write through the same path as the
  // autosave: a failed write is a warning and leaves the change pending.
  bool settings_pending(const Config& live) const;
  bool save_settings(const Config& live);

  // The game picker (picker.cpp). `main` builds the list (sorted by title,
  // cached descriptions copied), releases the old pictures, installs the
  // list with the backend that owns the pictures and the scraper, and turns
  // the picker on; the last launched set is selected again.
  void set_picker_mode(bool on) { m_picker_mode = on; }
  bool picker_mode() const { return m_picker_mode; }
  void set_picker_list(std::vector<PickerEntry> entries, render::Backend* backend, Scraper* scraper);
  const std::vector<PickerEntry>& picker_entries() const { return m_picker_entries; }
  const std::string& last_launched() const { return m_last_launched; }
  void set_last_launched(std::string set) { m_last_launched = std::move(set); }
  // Destroys every picker texture through the picker's backend.
  void release_artwork();
  // The sets the scraper finished, refreshed from the cache.
  void poll_scraper();
  // Reached by tests.
  int picker_selected() const { return m_picker_selected; }
  const char* picker_search() const { return m_search; }
  bool picker_search_active() const { return m_search_active; }
  void set_picker_filter(int system) { m_system_filter = system; }

  // Tests act as the user here: called from draw with the live settings.
  std::function<void(Gui&, Config&)> on_draw;

  // Reached by the pages and by tests.
  int page() const { return m_page; }
  void set_page(int page) { m_page = page; }
  const PageFocus& page_focus() const { return m_page_focus; }
  bool popup_open() const { return m_popup_open; }
  float saved_flash() const { return m_saved_flash; }
  const Theme* theme() const { return m_theme; }
  const std::string& status_line() const { return m_status_line; }
  int hotkey_capture() const { return m_hotkey_capture; }
  void arm_hotkey_capture(int slot) { m_hotkey_capture = slot; }
  // The folder browser's target and start folder, as a "Browse..." left them.
  int dir_target() const { return m_dir_target; }
  const std::string& dir_path() const { return m_dir_path; }
  bool dir_picker_requested() const { return m_dir_picker_request; }

  // overlay_images.cpp: the running game's bezel, drawn behind the game
  // (it sets game_rect to its transparent window), and the crosshair
  // pictures, looked up again when the game, board or folder changes.
  void draw_bezel(const Config& config);
  void load_bezel(const std::string& path);
  void release_bezel();
  void load_crosshairs(const Config& config);
  // The bezel's transparent window in image pixels (x, y, width, height).
  std::array<i32, 4> bezel_window() const {
    return {m_bezel_window[0], m_bezel_window[1], m_bezel_window[2], m_bezel_window[3]};
  }
  const CrosshairImage& crosshair_image(int player) const { return m_crosshairs[size_t(player & 1)]; }
  // crosshairs.cpp
  void draw_crosshairs(const Config& config, const Input* input);

  // The Input page's state, read by tests and the bench (page_input.cpp).
  int input_device() const { return m_input_device; }
  void set_input_device(int device) { m_input_device = device; }
  int pad_view() const { return m_pad_view; }
  void set_pad_view(int view) { m_pad_view = view; }
  int pad_player() const { return m_pad_player; }
  void set_pad_player(int player) { m_pad_player = player; }
  const std::string& layout_family() const { return m_layout_family; }
  bool capture_armed() const { return input_capture_armed(); }
  int capture_row() const { return m_capture_row; }
  int wheel_capture() const { return m_wheel_capture; }
  int gun_capture_player() const { return m_gun_capture_player; }
  bool pad_picture_loaded() const { return m_pad_picture != 0; }
  // page_gamepad.cpp: the capture queue of the generic-control rows.
  void start_capture(const std::vector<int>& rows, bool map_all, const Input* input);

 private:
  // gui.cpp
  void apply_language();
  void update_scale();
  void apply_theme(const Config& config);
  void draw_fps(float fps, const std::string& renderer_label);
  void draw_notification(const Config& config);
  void update_cursor(const Config& config, bool gun_mode, bool free, bool fullscreen);
  void draw_sinden_border(const Config& config);
  // autosave.cpp
  void autosave(const Config& live);
  bool write_settings(const Config& live, bool autosave);
  // settings_window.cpp
  void draw_settings(Config& config, const std::vector<std::string>& gpus, Input* input, float fps);
  void settings_footer(Widgets& kit, float x, float w, float y, float h, float xr);
  // page_display.cpp, page_audio.cpp
  void page_display(Widgets& kit, Config& config, const std::vector<std::string>& gpus);
  bool crt_slider_row(Widgets& kit, const char* label, u32& value);
  void page_audio(Widgets& kit, Config& config);
  void volume_row(Widgets& kit, Config& config, const ControlProfile& profile, const char* hint);
  // page_paths.cpp, page_link.cpp, page_states.cpp, page_hotkeys.cpp,
  // page_system.cpp, page_about.cpp
  void page_paths(Widgets& kit, Config& config);
  void folder_row(Widgets& kit, const char* label, const char* hint, std::string& value, DirTarget target,
                  const char* help, const char* placeholder, const StartHint& start);
  void page_link(Widgets& kit, Config& config);
  std::vector<net::Ipv4Interface> list_interfaces() const;
  void detect_local_address(Config& config);
  void page_states(Widgets& kit, Config& config);
  void page_hotkeys(Widgets& kit, Config& config);
  void hotkey_row(Widgets& kit, Config& config, const char* label, const char* hint, int slot);
  void page_system(Widgets& kit, Config& config);
  void page_about(Widgets& kit, Config& config);
  // picker.cpp
  void draw_picker(Config& config);
  void picker_header(Widgets& kit, const Config& config, size_t passing);
  void picker_footer(Widgets& kit, const Config& config);
  void picker_empty(Widgets& kit, const Config& config);
  void picker_grid(Widgets& kit, const std::vector<int>& passing);
  void picker_pane(Widgets& kit, bool selection);
  void select_picker_entry(int entry);
  // gui_seams.cpp: places later pieces fill in.
  void page_input(Widgets& kit, Config& config, Input* input);
  void draw_dir_picker(Config& config);
  void draw_load_error();
  bool input_capture_armed() const;
  void cancel_capture();
  // page_input.cpp: the device selector's sub-pages and their shared rows
  void page_wheel(Widgets& kit, Config& config, Input* input);
  void page_lightgun(Widgets& kit, Config& config, Input* input);
  void row_gun_touch_aim(Widgets& kit, Config& config, bool disabled);
  void row_stick_aim_sensitivity(Widgets& kit, Config& config, bool disabled);
  // page_gamepad.cpp
  void page_gamepad(Widgets& kit, Config& config, Input* input);
  void family_row(Widgets& kit, Config& config, PadPage& page, const char* label, const char* help);
  void load_layout(Config& config, PadPage& page);
  void store_layout(Config& config, PadPage& page);
  void arm_capture(int row, const Input* input);
  void advance_capture(const Input* input);
  void poll_capture(PadPage& page, const Input* input);
  void clear_row(PadPage& page, int row);
  // pad_views.cpp: the view area under the "Layout" row
  void draw_pad_views(Widgets& kit, PadPage& page, Input* input);
  void draw_pad_picture_view(Widgets& kit, PadPage& page, Input* input, ImVec2 c, float x0, float W);
  void draw_cabinet_view(Widgets& kit, PadPage& page, Input* input, ImVec2 c, float W);
  void load_pad_picture();

  void* m_window = nullptr;  // the SDL window, through the platform layer
  std::function<Config(const Config&)> m_save_transform;
  std::string m_settings_path;
  bool m_keep_settings_file = false;
  std::vector<std::string> m_renderers;
  bool m_menu_open = false;
  bool m_initialised = false;
  float m_scale = 0;
  ImGuiStyle m_base_style;
  const Theme* m_theme = nullptr;
  i32 m_page = 0;
  // The Input page (page_input.cpp, page_gamepad.cpp, pad_views.cpp).
  i32 m_input_device = 0;
  i32 m_wheel_capture = 0;
  i32 m_wheel_capture_button = 0;
  i32 m_wheel_capture_axis = 0;
  std::array<i16, 16> m_wheel_rest{};
  i32 m_gun_capture_player = -1;
  i32 m_gun_capture_button = 0;
  i32 m_button_capture_player = -1;
  i32 m_button_capture_slot = 0;
  i32 m_pad_player = 0;
  i32 m_pad_view = 0;
  bool m_show_unused = false;
  std::vector<i32> m_capture_queue;
  size_t m_capture_pos = 0;
  float m_capture_time = 0;
  bool m_map_all = false;
  i32 m_capture_row = -1;
  i32 m_axis_capture_player = -1;
  i32 m_axis_capture_slot = 0;
  std::array<i16, 6> m_capture_rest{};
  std::string m_layout_family;
  std::string m_followed_family;
  char m_family_filter[64] = {};
  u64 m_pad_picture = 0;
  float m_pad_picture_width = 0;
  float m_pad_picture_height = 0;
  bool m_pad_picture_loaded = false;
  bool m_popup_open = false;
  PageFocus m_page_focus;
  std::optional<Config> m_saved_config;
  bool m_save_failed = false;  // the last write failed; the change waits for a save point
  float m_unsaved_time = 0;
  float m_saved_flash = 0;
  bool m_menu_was_open = false;
  bool m_menu_closed = false;
  std::string m_language;
  bool m_language_pending = false;
  u32 m_drawable_width = 0;
  u32 m_drawable_height = 0;
  bool m_cursor_hidden = false;
  bool m_mouse_grabbed = false;
  i32 m_aspect = 0;
  i32 m_aspect_request = 0;
  i32 m_scaling = 2;
  float m_game_rect[4] = {0, 0, 1, 1};
  bool m_gpu_anisotropic = false;
  float m_gpu_max_anisotropy = 1;
  bool m_gpu_blended_translucency = false;
  u64 m_custom_texture_count = 0;
  bool m_reload_textures = false;
  i32 m_hotkey_capture = -1;
  i32 m_audio_channels = -1;
  bool m_link_active = false;
  bool m_link_board_on = false;
  bool m_link_up = false;
  u32 m_link_cabinet = 0;
  u32 m_link_cabinets = 0;
  std::function<std::vector<net::Ipv4Interface>()> m_interface_query;
  std::vector<net::Ipv4Interface> m_interfaces;  // listed as the Link page comes into view
  int m_interfaces_frame = -1;                   // the ImGui frame that last drew the Link page
  std::vector<ControlProfile> m_control_profiles;
  std::string m_current_family;
  char m_volume_filter[64] = {};
  bool m_state_slots_enabled = false;
  std::vector<StateSlot> m_state_slots;
  std::optional<StateRequest> m_state_request;
  std::string m_notification;
  float m_notification_time = 0;
  std::optional<LoadError> m_load_error;
  i32 m_dir_target = dir_none;
  std::string m_dir_path;
  bool m_dir_picker_request = false;
  render::Backend* m_backend = nullptr;
  std::string m_game;
  std::string m_board_label;
  bool m_model3_running = false;
  bool m_games_button_offered = false;
  bool m_games_request = false;
  // The game picker's state (picker.cpp).
  bool m_picker_mode = false;
  std::vector<PickerEntry> m_picker_entries;
  render::Backend* m_picker_backend = nullptr;
  Scraper* m_scraper = nullptr;
  int m_picker_selected = 0;
  std::optional<std::string> m_launch_request;
  std::string m_last_launched;
  float m_desc_scroll_time = 0;
  bool m_picker_scroll_request = false;
  float m_art_cycle_time = 0;
  int m_art_cycle_index = 0;
  char m_search[64] = {};
  int m_system_filter = 0;
  bool m_search_focus_request = false;
  bool m_search_caret_to_end = false;  // a focus request leaves the caret after the typed text
  bool m_search_active = false;
  bool m_search_release_request = false;
  bool m_rebuild_request = false;
  int m_art_budget = 0;  // pictures this frame may still decode
  // What the debug log last said of the search and the selection.
  std::string m_logged_search;
  int m_logged_filter = -1;
  std::string m_logged_selection;
  std::string m_status_line;  // what the footer's status line showed last
  // overlay_images.cpp, crosshairs.cpp
  void release_images();
  void draw_calibration(Input* input);
  std::string m_bezel_path;
  u64 m_bezel_texture = 0;
  i32 m_bezel_width = 0;
  i32 m_bezel_height = 0;
  i32 m_bezel_window[4] = {};
  std::string m_bezel_key;
  std::array<CrosshairImage, 2> m_crosshairs;
  std::string m_crosshair_key;
};

}  // namespace vrn::osd
