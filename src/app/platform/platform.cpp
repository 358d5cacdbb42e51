/*
 * Wraps SDL2 so that the rest of the program handles windows, input events, sound output and the
 * graphics loaders through plain types and opaque pointers. `init` starts no subsystem; video and
 * audio are brought up separately, and SDL counts those starts, so a successful start is paired
 * with one stop. Events go one way: `poll_event` takes one from SDL's queue, translates the fields
 * the program reads and keeps the whole SDL event in `raw`. Sound crosses threads: the program
 * pushes samples into a ring that SDL's audio thread drains through `feed`, with the device lock
 * guarding the ring's head and count.
 */
#include "app/platform/platform.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/log.h"

namespace vrn::platform {

// ---- start-up, errors, clock -------------------------------------------

bool init(const char* name, const char* version, const char* identifier) {
  // The hints go in before any video driver starts, because the window class is read when the
  // driver and its windows are set up.
  SDL_SetHint(SDL_HINT_APP_NAME, name);
  // SDL2 has no version or identifier metadata; the identifier doubles as the
  // X11 window class so desktops group the windows.
  SDL_SetHint("SDL_VIDEO_X11_WMCLASS", identifier);
  (void)version;
  return SDL_Init(0) == 0;
}

void quit() { SDL_Quit(); }

// The text is copied out, since SDL reuses its error buffer on later failures. SDL keeps errors
// per thread, so ask on the thread whose call failed.
std::string last_error() { return SDL_GetError(); }

u64 now_ns() {
  // The counter's frequency is fixed while the system runs, so it is asked for once. With a 1 GHz
  // counter, ticks * 1e9 would pass 64 bits after about 18 seconds. Split, 2500000 ticks at 1 MHz
  // give 2 whole seconds plus 500000 * 1e9 / 1e6, that is 2500000000 ns.
  static const u64 frequency = SDL_GetPerformanceFrequency();
  const u64 ticks = SDL_GetPerformanceCounter();
  // Split to keep ticks * 1e9 from overflowing.
  return ticks / frequency * 1000000000ull + ticks % frequency * 1000000000ull / frequency;
}

// The deadline is a point on the `now_ns` clock, not a duration; one already past returns at once.
void sleep_until_ns(u64 deadline) {
  // The OS sleep (nanosecond resolution, woken within the timer slack of
  // about 50 us when the machine is idle) covers all but the last stretch,
  // which is spun so the deadline is met to the microsecond.
  constexpr u64 spin_ns = 250000;
  // The clock is read again after each sleep because a signal can end `nanosleep` early. With 2 ms
  // left it sleeps 1.75 ms, then finds 250 us or less remaining and leaves the loop to spin.
  for (;;) {
    const u64 now = now_ns();
    if (now >= deadline) return;
    const u64 left = deadline - now;
    if (left <= spin_ns) break;
    const u64 sleep = left - spin_ns;
    timespec span{};
    // `nanosleep` rejects a nanosecond part of a full second or more, hence the split into seconds
    // and remainder.
    span.tv_sec = time_t(sleep / 1000000000u);
    span.tv_nsec = long(sleep % 1000000000u);
    ::nanosleep(&span, nullptr);
  }
  while (now_ns() < deadline) {
  }
}

// ---- window and events ----------------------------------------------------

Window::~Window() { destroy(); }

// Any earlier window goes first, so a second call replaces it. When SDL refuses the window,
// `m_video_started` stays set and video remains up until `destroy`.
bool Window::create(const WindowDesc& desc) {
  destroy();
  // Video is started here only when nobody has done so, and without the driver filtering of
  // `video_start`; a caller who wants that filtering calls `video_start` first.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    m_video_started = true;
  }
  u32 flags = desc.high_density ? SDL_WINDOW_ALLOW_HIGHDPI : 0;
  if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (desc.vulkan) flags |= SDL_WINDOW_VULKAN;
  if (desc.opengl) flags |= SDL_WINDOW_OPENGL;
  if (desc.hidden) flags |= SDL_WINDOW_HIDDEN;
  m_window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              int(desc.width), int(desc.height), flags);
  return m_window != nullptr;
}

// The window has to go before the video subsystem that owns it. Both members are reset, so a
// repeated call, or the destructor after an explicit one, does nothing.
void Window::destroy() {
  if (m_window) SDL_DestroyWindow(static_cast<SDL_Window*>(m_window));
  m_window = nullptr;
  if (m_video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  m_video_started = false;
}

// Reports 0 by 0 both without a window and while minimised, so callers must treat a zero size as
// nothing to draw to, not as an error.
void Window::pixel_size(int& width, int& height) const {
  width = height = 0;
  if (!m_window) return;
  SDL_Window* w = static_cast<SDL_Window*>(m_window);
  if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) return;
  SDL_GetWindowSizeInPixels(w, &width, &height);
}

void Window::set_title(const std::string& title) {
  if (!m_window) return;
  SDL_Window* w = static_cast<SDL_Window*>(m_window);
  SDL_SetWindowTitle(w, title.c_str());
#ifdef SDL_VIDEO_DRIVER_X11
  // SDL2 converts an X11 title through the C library's locale, so under the
  // plain C locale a title beyond ASCII reaches neither name property
  // intact. Both are written here as UTF-8, as SDL3 does.
  SDL_SysWMinfo info;
  // SDL compares this version with its own before filling the struct, so it must be set ahead of
  // the query.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11) {
    Display* display = info.info.x11.display;
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const auto* text = reinterpret_cast<const unsigned char*>(title.data());
    // This runs after SDL's own title call, so these values replace what SDL wrote. The length
    // passed is in bytes, not characters, which is what the 8-bit property format expects.
    for (const char* name : {"WM_NAME", "_NET_WM_NAME"}) {
      XChangeProperty(display, info.info.x11.window, XInternAtom(display, name, False), utf8, 8,
                      PropModeReplace, text, int(title.size()));
    }
    // Xlib buffers requests; without the flush the new title could wait until something else talks
    // to the server.
    XFlush(display);
  }
#endif
}

// Sizes here are in window units, which on a high-density display can be smaller than the numbers
// from `pixel_size`.
void Window::logical_size(int& width, int& height) const {
  width = height = 0;
  if (m_window) SDL_GetWindowSize(static_cast<SDL_Window*>(m_window), &width, &height);
}

u32 Window::id() const {
  return m_window ? SDL_GetWindowID(static_cast<SDL_Window*>(m_window)) : 0;
}

bool Window::set_fullscreen(bool on, bool exclusive) {
  if (!m_window) return false;
  // SDL2 says "desktop" for what SDL3 does by default; a chosen mode needs
  // the exclusive form.
  const u32 flags = !on ? 0u : exclusive ? u32(SDL_WINDOW_FULLSCREEN) : u32(SDL_WINDOW_FULLSCREEN_DESKTOP);
  return SDL_SetWindowFullscreen(static_cast<SDL_Window*>(m_window), flags) == 0;
}

// Each entry keeps its position in SDL's list for the display the window is on. A mode that cannot
// be read is skipped, so that stored index can differ from the entry's place in the vector.
std::vector<DisplayMode> Window::fullscreen_modes() const {
  std::vector<DisplayMode> modes;
  if (!m_window) return modes;
  const int display = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(m_window));
  if (display < 0) return modes;
  const int count = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(display, i, &mode) != 0) continue;
    modes.push_back({mode.w, mode.h, mode.refresh_rate, i});
  }
  return modes;
}

// Only `wanted.index` is used; the size and rate are not compared. The index is looked up on the
// window's current display, so the list must come from that same display. SDL applies the mode in
// exclusive fullscreen only, not in the desktop form.
bool Window::set_display_mode(const DisplayMode& wanted) {
  if (!m_window) return false;
  SDL_Window* w = static_cast<SDL_Window*>(m_window);
  const int display = SDL_GetWindowDisplayIndex(w);
  SDL_DisplayMode mode{};
  if (display < 0 || SDL_GetDisplayMode(display, wanted.index, &mode) != 0) return false;
  return SDL_SetWindowDisplayMode(w, &mode) == 0;
}

// `surface_failed` tells a surface that could not be made from a missing window, as both return
// false.
bool Window::set_icon(const u8* rgba, int width, int height, int pitch, bool& surface_failed) {
  surface_failed = false;
  if (!m_window) return false;
  // The surface borrows the caller's pixels without copying, and they are only read, which is why
  // the const cast is acceptable. The format names a packed 32-bit value from its high end, so in
  // little-endian memory the bytes run R, G, B, A.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<u8*>(rgba), width, height, 32, pitch, SDL_PIXELFORMAT_ABGR8888);
  if (!surface) {
    surface_failed = true;
    return false;
  }
  // SDL2's call reports nothing; an icon it cannot take is simply not shown.
  SDL_SetWindowIcon(static_cast<SDL_Window*>(m_window), surface);
  // SDL has taken its own copy of the icon by now, so neither the surface nor `rgba` needs to
  // outlive the call.
  SDL_FreeSurface(surface);
  return true;
}

namespace {

// A Wayland client finds its compositor through a socket handed down, an
// absolute WAYLAND_DISPLAY or one under XDG_RUNTIME_DIR; with none of them
// the library only prints an error of its own before it fails.
bool wayland_reachable() {
  // Only the environment is examined and no connection is tried, so true means an attempt is
  // worthwhile, not that it will succeed. Variables that are set but empty do not count.
  const char* socket = std::getenv("WAYLAND_SOCKET");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return (socket && *socket) || (display && display[0] == '/') || (runtime && runtime[0] == '/');
}

}  // namespace

bool video_start() {
  // SDL2 falls back to its windowless drivers when no display answers, where
  // SDL3 fails; they are used here only when asked for by name.
  const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  // SDL tries a comma-separated list in order. If it was built with x11, wayland, offscreen and
  // dummy, and no compositor is reachable, the list becomes "x11".
  if (!chosen || !*chosen) {
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
      const std::string name = SDL_GetVideoDriver(i);
      if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
      if (name == "wayland" && !wayland_reachable()) continue;
      if (!drivers.empty()) drivers += ',';
      drivers += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // The hint is cleared again so that a later call builds a fresh list and does not mistake this
    // one for the user's choice.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    return ok;
  }
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void video_stop() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

bool video_running() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// SDL returns null while no video driver is running; that becomes an empty string.
std::string video_driver() {
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? name : "";
}

// Moves pending system events into SDL's queue without taking any out; they wait there for
// `poll_event`. SDL wants this on the thread that started video.
void pump_events() { SDL_PumpEvents(); }

void delay_ms(u32 ms) { SDL_Delay(ms); }

void set_background_joystick_events(bool on) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, on ? "1" : "0");
}

// Returns 0, SDL's unknown key, for an empty name as well as for one SDL does not recognise.
i32 key_from_name(const std::string& name) {
  if (name.empty()) return 0;
  return i32(SDL_GetKeyFromName(name.c_str()));
}

std::string key_name(i32 keycode) {
  const char* name = SDL_GetKeyName(SDL_Keycode(keycode));
  return name ? std::string(name) : std::string();
}

namespace {

// A function-local static is built on first use, so the query can be set from another file's
// static initialiser without depending on initialisation order.
std::function<int()>& audio_channels_query() {
  static std::function<int()> query;
  return query;
}

}  // namespace

// A query that has been set replaces SDL entirely. Otherwise audio is started just for the
// question and stopped again, which leaves SDL's count as it was. A result of 0 means the channel
// count is unknown.
int default_audio_channels() {
  if (audio_channels_query()) return audio_channels_query()();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec spec{};
  char* name = nullptr;
  const bool known = SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0;
  // SDL allocates the device name and hands it over; freeing it is fine even when it stayed null.
  SDL_free(name);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return known && spec.channels >= 1 ? int(spec.channels) : 0;
}

void set_audio_channels_query(std::function<int()> query) { audio_channels_query() = std::move(query); }

// The event goes through the same queue as real input, so `poll_event` returns it like a key
// press. The scancode is derived from the key under the current layout, and no modifiers are
// reported.
bool push_key_event(u32 window_id, i32 keycode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.timestamp = SDL_GetTicks();
  e.key.windowID = window_id;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = 0;
  e.key.keysym.sym = SDL_Keycode(keycode);
  e.key.keysym.scancode = SDL_GetScancodeFromKey(SDL_Keycode(keycode));
  e.key.keysym.mod = KMOD_NONE;
  // `SDL_PushEvent` gives 1 when queued, 0 when a filter dropped the event and a negative number
  // on error, so only 1 counts as success.
  return SDL_PushEvent(&e) == 1;
}

// `poll_event` copies the whole SDL event into `raw`, so a larger SDL_Event would write past the
// buffer.
static_assert(sizeof(SDL_Event) <= sizeof(Event::raw), "SDL_Event does not fit");

int touch_device_count() {
  int count = 0;
  for (int i = 0, n = SDL_GetNumTouchDevices(); i < n; ++i) {
    // SDL's pseudo device for touches made from the mouse is not a touch screen and is left out.
    if (SDL_GetTouchDevice(i) != SDL_MOUSE_TOUCHID) ++count;
  }
  return count;
}

void set_touch_mouse_events(bool on) { SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, on ? "1" : "0"); }

// Positions use SDL's touch convention, fractions of the window from 0 to 1, not pixels. A kind
// other than the three finger ones returns false before anything is queued.
bool push_finger_event(u32 window_id, Event::Kind kind, i64 finger, float x, float y) {
  SDL_Event e{};
  switch (kind) {
    case Event::finger_down: e.type = SDL_FINGERDOWN; break;
    case Event::finger_motion: e.type = SDL_FINGERMOTION; break;
    case Event::finger_up: e.type = SDL_FINGERUP; break;
    default: return false;
  }
  e.tfinger.timestamp = SDL_GetTicks();
  e.tfinger.touchId = 1;
  e.tfinger.fingerId = SDL_FingerID(finger);
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = kind == Event::finger_up ? 0.0f : 1.0f;
  e.tfinger.windowID = window_id;
  return SDL_PushEvent(&e) == 1;
}

// Callers may reuse one Event for the whole loop, so every translated field is reset before the
// switch; otherwise a key's code or an old path would show up in the next event. An event type not
// handled below still returns true, as `other`, because false means the queue is empty.
bool poll_event(Event& event) {
  SDL_Event e;
  if (!SDL_PollEvent(&e)) return false;
  std::memcpy(event.raw, &e, sizeof e);
  event.kind = Event::other;
  event.keycode = 0;
  event.scancode = 0;
  event.modifiers = 0;
  event.repeat = false;
  event.dropped_path.clear();
  event.finger = 0;
  event.finger_x = event.finger_y = 0.0f;
  event.from_touch = false;
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      event.kind = e.type == SDL_FINGERDOWN     ? Event::finger_down
                   : e.type == SDL_FINGERMOTION ? Event::finger_motion
                                                : Event::finger_up;
      event.finger = i64(e.tfinger.fingerId);
      event.finger_x = e.tfinger.x;
      event.finger_y = e.tfinger.y;
      break;
    // SDL can make mouse events out of touches. Marking them lets a caller that handles the finger
    // events avoid acting twice on one touch; the kind stays `other`.
    case SDL_MOUSEMOTION: event.from_touch = e.motion.which == SDL_TOUCH_MOUSEID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: event.from_touch = e.button.which == SDL_TOUCH_MOUSEID; break;
    case SDL_MOUSEWHEEL: event.from_touch = e.wheel.which == SDL_TOUCH_MOUSEID; break;
    case SDL_QUIT: event.kind = Event::quit; break;
    case SDL_APP_WILLENTERBACKGROUND: event.kind = Event::will_enter_background; break;
    case SDL_APP_DIDENTERBACKGROUND: event.kind = Event::did_enter_background; break;
    case SDL_APP_DIDENTERFOREGROUND: event.kind = Event::did_enter_foreground; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      event.kind = e.type == SDL_KEYDOWN ? Event::key_down : Event::key_up;
      event.keycode = i32(e.key.keysym.sym);
      event.scancode = i32(e.key.keysym.scancode);
      event.modifiers = u16(e.key.keysym.mod);
      event.repeat = e.key.repeat != 0;
      break;
    case SDL_DROPFILE:
      event.kind = Event::drop_file;
      if (e.drop.file) {
        // SDL allocated this path and leaves freeing it to the receiver, so it is copied first and
        // freed second.
        event.dropped_path = e.drop.file;
        SDL_free(e.drop.file);
        // The copy in `raw` must not be followed any more.
        SDL_Event* copy = reinterpret_cast<SDL_Event*>(event.raw);
        copy->drop.file = nullptr;
      }
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: event.kind = Event::close_requested; break;
        // SDL sends this for every size change, whether made by the user or by the program. The
        // separate RESIZED event that can accompany it stays `other`, so one change is reported
        // once.
        case SDL_WINDOWEVENT_SIZE_CHANGED: event.kind = Event::window_resized; break;
        case SDL_WINDOWEVENT_HIDDEN:
        case SDL_WINDOWEVENT_MINIMIZED: event.kind = Event::window_hidden; break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED: event.kind = Event::window_shown; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: event.kind = Event::focus_lost; break;
        default: break;
      }
      break;
    default: break;
  }
  return true;
}

// ---- audio ----------------------------------------------------------------

bool audio_start() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

void audio_stop() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }

AudioQueue::~AudioQueue() { close(); }

// `silent_frames` queues that much silence ahead of the first push as a cushion. SDL is handed
// `this` for the callback, so the object must stay at the same address while the device is open.
bool AudioQueue::open(u32 rate, u32 channels, bool paused, size_t silent_frames) {
  close();
  if (rate == 0 || channels == 0 || channels > 8) {
    // Setting SDL's error here lets `last_error` explain this refusal like any failure from SDL
    // itself.
    SDL_SetError("unsupported audio format: %u Hz, %u channels", rate, channels);
    return false;
  }
  if (!SDL_WasInit(SDL_INIT_AUDIO)) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    m_audio_started = true;
  }
  // The ring counts samples, not frames or bytes, and holds two seconds: 48000 Hz stereo gives
  // 192000 samples. It must be ready before the device opens, as `feed` divides by its size.
  m_ring.assign(size_t(rate) * channels * 2, 0);
  m_head = 0;
  m_count = std::min(silent_frames * channels, m_ring.size());  // the ring starts zeroed
  SDL_AudioSpec want{};
  want.freq = int(rate);
  want.format = AUDIO_S16SYS;
  want.channels = u8(channels);
  want.samples = 1024;
  want.callback = &AudioQueue::feed;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device really takes,
  // so the callback always sees the input format.
  m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (m_device == 0) {
    // `close` undoes the partial work, freeing the ring and stopping audio if this call started
    // it.
    close();
    return false;
  }
  m_rate = rate;
  m_channels = channels;
  m_buffer_frames = have.samples;
  // A device opens paused; while paused its thread writes silence of its own
  // to the driver, so unpausing at once keeps that out of the stream.
  if (!paused) SDL_PauseAudioDevice(m_device, 0);
  return true;
}

// Closing the device waits for its callback to finish, so it has to come before the ring is freed.
// Audio is stopped only if this queue started it, which leaves other users of the subsystem
// running.
void AudioQueue::close() {
  if (m_device) SDL_CloseAudioDevice(m_device);
  m_device = 0;
  if (m_audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  m_audio_started = false;
  m_ring.clear();
  m_ring.shrink_to_fit();
  m_head = m_count = 0;
  m_rate = 0;
  m_buffer_frames = 0;
}

// Runs on SDL's audio thread with the device lock already held, which is why it takes no lock
// itself. It has to fill all of `stream`, since SDL does not clear the buffer beforehand.
void AudioQueue::feed(void* user, u8* stream, int length) {
  auto* self = static_cast<AudioQueue*>(user);
  const size_t wanted = size_t(length) / sizeof(i16);
  const size_t take = wanted < self->m_count ? wanted : self->m_count;
  const size_t size = self->m_ring.size();
  size_t done = 0;
  // At most two runs are needed, one up to the end of the ring and one from its start. With size
  // 10, head 8 and 5 samples to take, it copies 2, then 3, and leaves the head at 3.
  while (done < take) {
    const size_t run = std::min(take - done, size - self->m_head);
    std::memcpy(stream + done * sizeof(i16), self->m_ring.data() + self->m_head, run * sizeof(i16));
    self->m_head = (self->m_head + run) % size;
    done += run;
  }
  self->m_count -= take;
  // An empty queue plays silence (zero is silence for signed samples).
  std::memset(stream + take * sizeof(i16), 0, size_t(length) - take * sizeof(i16));
}

// `count` is in samples across all channels. The push is all or nothing: when the block does not
// fit, nothing is queued and the call returns false without waiting. An empty push just tells
// whether the device is open.
bool AudioQueue::push(const i16* samples, size_t count) {
  if (!m_device || count == 0) return m_device != 0;
  SDL_LockAudioDevice(m_device);
  const size_t size = m_ring.size();
  if (count > size - m_count) {
    SDL_UnlockAudioDevice(m_device);
    SDL_SetError("the audio queue is full");
    return false;
  }
  // The write position is derived from head and count, so a full ring and an empty one stay
  // distinct although their positions coincide.
  size_t tail = (m_head + m_count) % size;
  size_t done = 0;
  while (done < count) {
    const size_t run = std::min(count - done, size - tail);
    std::memcpy(m_ring.data() + tail, samples + done, run * sizeof(i16));
    tail = (tail + run) % size;
    done += run;
  }
  m_count += count;
  SDL_UnlockAudioDevice(m_device);
  return true;
}

// The lock keeps the audio thread from changing the count during the read; the value may be out of
// date as soon as it is returned.
u32 AudioQueue::queued_bytes() const {
  if (!m_device) return 0;
  SDL_LockAudioDevice(m_device);
  const size_t count = m_count;
  SDL_UnlockAudioDevice(m_device);
  return u32(count * sizeof(i16));
}

// Trims latency by discarding the samples that would have played first. `target` is in bytes and
// is rounded down to whole frames: 4102 bytes of stereo is 1025 frames, so 2050 samples are kept.
void AudioQueue::drop_oldest_to(u32 target) {
  if (!m_device) return;
  // Whole frames only, so the channels never swap places.
  const size_t keep = target / (m_channels * sizeof(i16)) * m_channels;
  SDL_LockAudioDevice(m_device);
  if (m_count > keep) {
    // The amount dropped is a whole number of frames too. With 3000 stereo samples queued and 2050
    // to keep, the head moves on by 950.
    const size_t drop = (m_count - keep) / m_channels * m_channels;
    m_head = (m_head + drop) % m_ring.size();
    m_count -= drop;
  }
  SDL_UnlockAudioDevice(m_device);
}

// Empties the queue but leaves the device running or paused as it was; a running one plays silence
// until the next push.
void AudioQueue::clear() {
  if (!m_device) return;
  SDL_LockAudioDevice(m_device);
  m_head = m_count = 0;
  SDL_UnlockAudioDevice(m_device);
}

void AudioQueue::pause(bool paused) {
  if (m_device) SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
}

// Rate and channels describe the system's default output, which may differ from the format passed
// to `open` because SDL converts between them. The buffer size is the one obtained at `open`. On
// failure the outputs are left untouched.
bool AudioQueue::device_format(int& rate, int& channels, int& buffer_frames) const {
  if (!m_device) return false;
  SDL_AudioSpec spec{};
  if (SDL_GetDefaultAudioInfo(nullptr, &spec, 0) != 0) return false;
  rate = spec.freq;
  channels = spec.channels;
  buffer_frames = m_buffer_frames;
  return true;
}

// ---- loaders ----------------------------------------------------------------

namespace {
// Set only when the loader was opened directly rather than by SDL; it is kept for reuse by later
// calls.
void* g_vulkan_object = nullptr;
void* g_vulkan_get_instance_proc_addr = nullptr;
}  // namespace

bool vulkan_load_library() {
  if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_Vulkan_LoadLibrary(nullptr) == 0) {
    g_vulkan_get_instance_proc_addr = SDL_Vulkan_GetVkGetInstanceProcAddr();
    if (g_vulkan_get_instance_proc_addr) return true;
  }
  // Without the video subsystem (listing the GPUs from a terminal, with no
  // display) SDL loads no Vulkan library; the loader is then loaded here.
  if (!g_vulkan_object) g_vulkan_object = SDL_LoadObject("libvulkan.so.1");
  if (!g_vulkan_object) return false;
  // Every other Vulkan function can be looked up through this single entry point.
  g_vulkan_get_instance_proc_addr = SDL_LoadFunction(g_vulkan_object, "vkGetInstanceProcAddr");
  return g_vulkan_get_instance_proc_addr != nullptr;
}

void* vulkan_instance_proc_addr() { return g_vulkan_get_instance_proc_addr; }

// SDL is asked twice, first for the count and then for the names, and `names` changes only once
// both succeed. The strings are copied, so the result does not depend on SDL's pointers.
bool vulkan_instance_extensions(const Window& window, std::vector<std::string>& names) {
  SDL_Window* w = static_cast<SDL_Window*>(window.sdl_window());
  unsigned count = 0;
  if (!SDL_Vulkan_GetInstanceExtensions(w, &count, nullptr)) return false;
  std::vector<const char*> list(count);
  if (!SDL_Vulkan_GetInstanceExtensions(w, &count, list.data())) return false;
  names.assign(list.begin(), list.begin() + count);
  return true;
}

// The instance must have been created with the extensions from `vulkan_instance_extensions`. The
// surface belongs to the caller, who destroys it before the instance and the window.
bool vulkan_create_surface(const Window& window, void* instance, u64* surface) {
  SDL_Window* w = static_cast<SDL_Window*>(window.sdl_window());
  VkSurfaceKHR made{};
  if (!w || !SDL_Vulkan_CreateSurface(w, static_cast<VkInstance>(instance), &made)) return false;
  // A surface handle is a pointer or a 64-bit integer depending on the platform, so its bytes are
  // copied rather than cast; the assertion rejects builds where the sizes differ.
  static_assert(sizeof(made) == sizeof(u64));
  std::memcpy(surface, &made, sizeof(made));
  return true;
}

bool window_minimised(const Window& window) {
  SDL_Window* w = static_cast<SDL_Window*>(window.sdl_window());
  return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
}

void vulkan_unload_library() {
  // The entry point SDL's loader gave goes with it; one loaded here stays.
  if (!g_vulkan_object) g_vulkan_get_instance_proc_addr = nullptr;
  SDL_Vulkan_UnloadLibrary();
}

// SDL needs a running video driver for this, so video must be started first.
bool gl_load_library() { return SDL_GL_LoadLibrary(nullptr) == 0; }

void gl_unload_library() { SDL_GL_UnloadLibrary(); }

// Usable only after `gl_load_library`. A non-null address does not prove that the current context
// supports the function, so check its version or extensions as well.
void* gl_proc_address(const char* name) { return SDL_GL_GetProcAddress(name); }

}  // namespace vrn::platform
