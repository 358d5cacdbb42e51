#pragma once
// Messages between the programs of one desktop, in the manner of registered
// window messages: a name becomes a message number every program agrees
// on, a message carries two numbers (wParam, lParam) to a window, a
// broadcast reaches every top-level window, and a block of bytes can be
// handed to a window with a message that says it is there.
//
// This host has X11, so: names are atoms; our window is an input-output
// window that is never mapped and owns the selection of its title, so a
// program that starts later finds it; a message is a ClientMessage (format
// 32, data 0 = wParam, 1 = lParam) sent with an empty event mask, which
// delivers it to the program that created the target window; a broadcast
// goes to every top-level client window (the one holding WM_STATE when a
// window manager reparents them, else the top-level window itself); a block
// is appended to a property of the target window, then the message follows.
// The connection is our own, so nothing here waits on SDL's, and X errors
// (a window that has gone away, say) are ignored instead of ending the
// program. Main thread only; only window_messages.cpp includes xcb.
#include <functional>
#include <span>
#include <string>

#include "base/types.h"

namespace vrn::platform {

class MessageWindow {
 public:
  using Window = u32;
  struct Message {
    u32 type = 0;
    u32 wparam = 0;
    u32 lparam = 0;
  };

  MessageWindow() = default;
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ~MessageWindow() { destroy(); }

  // Connects to the display of $DISPLAY and creates the window titled
  // `title`, owning the selection of that name. False when either fails.
  bool create(const std::string& title);
  void destroy();
  bool valid() const { return m_connection != nullptr; }
  Window window() const { return m_window; }

  // The message number of `name`; 0 when the display refuses.
  u32 register_message(const std::string& name);
  void post(Window to, u32 message, u32 wparam, u32 lparam);
  void broadcast(u32 message, u32 wparam, u32 lparam);
  // Appends `block` to `to`'s property `property`, then posts the message.
  void copy_data(Window to, u32 property, std::span<const u8> block, u32 message, u32 wparam,
                 u32 lparam);
  // Reports `to`'s destruction through `pump`.
  void watch(Window to);
  // Handles every event waiting, without waiting for more: messages sent to
  // our window, and destroyed windows that were watched.
  void pump(const std::function<void(const Message&)>& on_message,
            const std::function<void(Window)>& on_destroyed);
  // Sends what is buffered.
  void flush();

 private:
  Window client_window(Window top, int depth);

  void* m_connection = nullptr;  // xcb_connection_t
  Window m_window = 0;
  Window m_root = 0;
  u32 m_wm_state = 0;
};

}  // namespace vrn::platform
