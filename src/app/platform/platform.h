#pragma once
// The program's one edge to SDL: start and stop, the clock and a precise
// sleep, one window, the event queue, one queued audio stream, and the
// Vulkan and OpenGL loader calls with the OpenGL context (gl_context.cpp).
// Only its files here (this one, gl_context.cpp, pointer.cpp (the
// overlay's cursor), system_info.cpp and input_devices.cpp, the game
// controllers, keyboard and pointer) include SDL, so the rest of the program
// does not care which SDL is underneath.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "base/types.h"

namespace vrn::platform {

// Start-up, errors, clock.
// Records the application's name, version and identifier for the desktop
// and starts SDL with no subsystems.
bool init(const char* name, const char* version, const char* identifier);
void quit();
// SDL's text for the last failure.
std::string last_error();
// Monotonic nanoseconds since an arbitrary start.
u64 now_ns();
// Sleeps until `deadline` (now_ns time): the OS sleep covers all but the last
// stretch, which is spun, because OS sleeps overshoot by up to a millisecond.
void sleep_until_ns(u64 deadline);

// The folder of the running executable, ending in a separator, or empty
// when the platform does not say (system_info.cpp, which needs no SDL start).
std::string base_path();
// The user's preferred locales, most preferred first: a language code and
// an optional country code, as the desktop reports them.
struct Locale {
  std::string language;
  std::string country;
};
std::vector<Locale> preferred_locales();

// One window and the event queue.
struct WindowDesc {
  std::string title;
  u32 width = 992;
  u32 height = 768;
  bool fullscreen = false;
  bool resizable = true;
  bool vulkan = false;  // a surface for Vulkan rather than an OpenGL context
  bool opengl = false;
  bool hidden = false;
  bool high_density = true;  // ask for the display's full pixel density
};

// One fullscreen mode of a display.
struct DisplayMode {
  int width = 0;
  int height = 0;
  int refresh_rate = 0;
  int index = 0;  // in SDL's list for the display
};

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();
  // Starts the video subsystem when needed and opens the window.
  bool create(const WindowDesc& desc);
  void destroy();
  bool valid() const { return m_window != nullptr; }
  // The drawable size in pixels (0 x 0 while minimised or without a window).
  void pixel_size(int& width, int& height) const;
  void set_title(const std::string& title);
  // The size in screen units.
  void logical_size(int& width, int& height) const;
  u32 id() const;
  // `exclusive` uses the display mode set below, otherwise the desktop's.
  bool set_fullscreen(bool on, bool exclusive);
  // The fullscreen modes of the display the window is on, in SDL's order.
  std::vector<DisplayMode> fullscreen_modes() const;
  bool set_display_mode(const DisplayMode& mode);
  // A 64 x 64 RGBA picture as the window's icon; false with the step that
  // failed in `surface_failed`.
  bool set_icon(const u8* rgba, int width, int height, int pitch, bool& surface_failed);
  // The underlying SDL window, for the render backends and the overlay.
  void* sdl_window() const { return m_window; }

 private:
  void* m_window = nullptr;
  bool m_video_started = false;
};

// The video subsystem on its own (counted by SDL: every start needs its
// stop), and the name of the driver behind it.
bool video_start();
void video_stop();
bool video_running();
std::string video_driver();
void pump_events();
void delay_ms(u32 ms);
// Whether gamepads keep reporting while another program has the focus.
void set_background_joystick_events(bool on);

// SDL2's key codes of the keys the shell knows by code, and the GUI
// modifier bits.
namespace key {
inline constexpr i32 escape = 27;
inline constexpr i32 f = 102;
inline constexpr i32 ac_back = 0x4000010E;
inline constexpr u16 gui_modifiers = 0x0C00;
}  // namespace key
// SDL's key for a key name ("F9", "Escape"), 0 when it knows none.
i32 key_from_name(const std::string& name);
// Queues a key press or release as if typed into window `window_id`.
bool push_key_event(u32 window_id, i32 keycode, bool down);
// SDL's name of a key code; empty when it has none.
std::string key_name(i32 keycode);

// pointer.cpp: the overlay's cursor and pointer: the system cursor shown
// or hidden, the mouse confined to `sdl_window` or let go, and whether that
// window is full screen.
void show_cursor(bool shown);
// The pointer over `sdl_window` (or captured by it) in the window's units,
// as its own motion events left it; false while the pointer is elsewhere.
bool window_pointer(void* sdl_window, float& x, float& y);
void set_mouse_grab(void* sdl_window, bool grabbed);
bool window_fullscreen(void* sdl_window);

// open_url.cpp: hands a web or file address ("http://", "https://",
// "file://") to the desktop's browser or file manager; false for any other
// address or when the desktop refuses it. Tests answer it themselves
// through the override.
bool open_url(const std::string& url);
void set_url_opener(std::function<bool(const std::string&)> opener);

// The channel count of the default playback device: starts SDL's audio
// for the question and stops it again; 0 when audio cannot start or the
// device does not say. Tests answer it themselves through the override.
int default_audio_channels();
void set_audio_channels_query(std::function<int()> query);

// One event from the queue. `kind` sorts the few the shell acts on itself;
// the full SDL event travels along for the input and overlay code.
struct Event {
  enum Kind {
    quit,
    window_resized,
    window_hidden,
    window_shown,
    focus_lost,
    close_requested,
    will_enter_background,
    did_enter_background,
    did_enter_foreground,
    key_down,
    key_up,
    drop_file,
    finger_down,
    finger_motion,
    finger_up,
    other
  } kind = other;
  alignas(8) unsigned char raw[64];
  const void* sdl_event() const { return raw; }
  // Keys: the key code, the scancode, the modifier bits and whether it is
  // a repeat.
  i32 keycode = 0;
  i32 scancode = 0;
  u16 modifiers = 0;
  bool repeat = false;
  // A dropped file's path (copied; SDL's own text is freed).
  std::string dropped_path;
  // Fingers: SDL's finger id and the position across the window, 0 to 1.
  i64 finger = 0;
  float finger_x = 0.0f;
  float finger_y = 0.0f;
  // A mouse event SDL made from a touch.
  bool from_touch = false;
};
bool poll_event(Event& event);

// Touch screens. SDL2 has no cancel event: a finger stays down until its
// up arrives, so focus loss and going to the background must let go of
// fingers themselves.
// The touch devices SDL reports, less its own stand-in for a mouse that
// makes touches (SDL_MOUSE_TOUCH_EVENTS).
int touch_device_count();
// Whether SDL turns touches into mouse events as well (it does unless told
// otherwise); a screen whose own controls take the fingers turns it off.
void set_touch_mouse_events(bool on);
// Queues a finger event (finger_down, finger_motion or finger_up) at
// (x, y) across window `window_id`, as a touch screen would.
bool push_finger_event(u32 window_id, Event::Kind kind, i64 finger, float x, float y);

// Starts and stops SDL's audio subsystem (counted by SDL, so every start
// needs its stop).
bool audio_start();
void audio_stop();

// One output stream of interleaved 16-bit samples. SDL2 has no stream bound
// to a device, so the queue is ours: a ring in the input format that SDL's
// device callback drains, with SDL converting to the device's own rate and
// channels behind it. The ring holds two seconds; a push that does not fit
// is refused whole.
class AudioQueue {
 public:
  AudioQueue() = default;
  AudioQueue(const AudioQueue&) = delete;
  AudioQueue& operator=(const AudioQueue&) = delete;
  ~AudioQueue();
  // Opens the default playback device for `rate` Hz and `channels`
  // channels, playing at once unless `paused`. `silent_frames` of silence
  // wait in the queue before the device thread starts, so they are the first
  // thing it plays.
  bool open(u32 rate, u32 channels, bool paused = false, size_t silent_frames = 0);
  void close();
  bool is_open() const { return m_device != 0; }
  bool push(const i16* samples, size_t count);
  // Bytes waiting to be played.
  u32 queued_bytes() const;
  // Drops the oldest whole frames until at most `target` bytes wait.
  void drop_oldest_to(u32 target);
  void clear();
  void pause(bool paused);
  u32 rate() const { return m_rate; }
  u32 channels() const { return m_channels; }
  // The default device's own rate and channels and the opened buffer's
  // length in frames; false when the driver does not say.
  bool device_format(int& rate, int& channels, int& buffer_frames) const;

 private:
  static void feed(void* self, u8* stream, int length);

  u32 m_device = 0;
  u32 m_rate = 0;
  u32 m_channels = 0;
  int m_buffer_frames = 0;
  bool m_audio_started = false;
  // Guarded by the device lock: the callback runs on SDL's audio thread.
  std::vector<i16> m_ring;
  size_t m_head = 0;   // oldest sample
  size_t m_count = 0;  // samples waiting
};

// The graphics loaders behind the window.
bool vulkan_load_library();
// vkGetInstanceProcAddr of the loaded Vulkan library, or null.
void* vulkan_instance_proc_addr();
// The instance extensions a surface on `window` needs.
bool vulkan_instance_extensions(const Window& window, std::vector<std::string>& names);
// A surface for `window` on the Vulkan instance `instance` (a VkInstance),
// written to `surface` (a VkSurfaceKHR); false with SDL's error text kept.
bool vulkan_create_surface(const Window& window, void* instance, u64* surface);
// True while the window is minimised.
bool window_minimised(const Window& window);
void vulkan_unload_library();
bool gl_load_library();
void gl_unload_library();
void* gl_proc_address(const char* name);

// OpenGL contexts on a window (SDL's 0-for-success calls give true on
// success here). The attributes apply to the next context created: the
// profile (ES or core), the version, no depth or stencil in the default
// framebuffer, double buffering.
bool gl_set_context_attributes(bool es, int major, int minor);
bool gl_set_context_minor_version(int minor);
// The new context, current on the calling thread, or null.
void* gl_create_context(void* sdl_window);
bool gl_make_current(void* sdl_window, void* context);
void gl_delete_context(void* context);
bool gl_set_swap_interval(int interval);
void gl_swap_window(void* sdl_window);

}  // namespace vrn::platform
