/*
 * Sends numbered messages between X11 programs over a connection of its own. create() connects,
 * makes the window and looks up WM_STATE; after that post() queues one event, and broadcast() and
 * copy_data() build on it and flush what they queued. pump() is the receiving half and the place
 * where a lost display is noticed. The sending calls, watch() and pump() do nothing without a
 * connection, so the object can stay in use after a failed create() or a lost display.
 */
#include "app/platform/window_messages.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vrn::platform {

namespace {

xcb_connection_t* of(void* connection) { return static_cast<xcb_connection_t*>(connection); }

// xcb hands out replies and events as malloc blocks that the caller owns, hence std::free and not
// delete.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

u32 intern(xcb_connection_t* c, const std::string& name) {
  // The 0 is only_if_exists: an unknown name gets a new atom, so programs agree on the number
  // whichever of them asks first.
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, u16(name.size()), name.data());
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
  return reply ? reply->atom : 0;
}

// Asks for zero bytes of the value, because the reply's type alone tells whether the property
// exists. A window that has gone away gives no reply and counts as not having it.
bool has_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0);
  Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
  return reply && reply->type != XCB_NONE;
}

// The list lies inside the reply, which is freed on return, so it is copied out.
std::vector<xcb_window_t> children(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  if (!tree) return {};
  const xcb_window_t* list = xcb_query_tree_children(tree.get());
  return std::vector<xcb_window_t>(list, list + xcb_query_tree_children_length(tree.get()));
}

}  // namespace

bool MessageWindow::create(const std::string& title) {
  destroy();
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (!c || xcb_connection_has_error(c)) {
    // xcb_connect returns an object even when it fails, and that object has to be disconnected
    // too.
    if (c) xcb_disconnect(c);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_screen_t* screen = screens.data;
  m_root = screen->root;
  m_window = xcb_generate_id(c);
  // The checked form brings an error back at xcb_request_check instead of leaving it in the event
  // queue for pump().
  const xcb_void_cookie_t made = xcb_create_window_checked(
      c, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
      screen->root_visual, 0, nullptr);
  if (xcb_generic_error_t* error = xcb_request_check(c, made)) {
    std::free(error);
    xcb_disconnect(c);
    m_window = 0;
    return false;
  }
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      u32(title.size()), title.data());
  // WM_CLASS is two strings, instance and class, each ended by a null byte. The title "ab" gives
  // six bytes.
  const std::string wm_class = title + '\0' + title + '\0';
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      u32(wm_class.size()), wm_class.data());
  // Programs that start later find the window as the selection's owner.
  const u32 selection = intern(c, title);
  if (selection != 0) xcb_set_selection_owner(c, m_window, selection, XCB_CURRENT_TIME);
  m_wm_state = intern(c, "WM_STATE");
  xcb_flush(c);
  // Set last, so valid() turns true only once the window exists.
  m_connection = c;
  return true;
}

void MessageWindow::destroy() {
  if (!m_connection) return;
  xcb_connection_t* c = of(m_connection);
  xcb_destroy_window(c, m_window);
  xcb_flush(c);
  xcb_disconnect(c);
  m_connection = nullptr;
  m_window = 0;
}

u32 MessageWindow::register_message(const std::string& name) {
  return m_connection ? intern(of(m_connection), name) : 0;
}

// Only queues the event. A caller that posts directly needs flush() or the next pump() to be sure
// it leaves.
void MessageWindow::post(Window to, u32 message, u32 wparam, u32 lparam) {
  if (!m_connection || to == 0) return;
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = to;
  event.type = message;
  event.data.data32[0] = wparam;
  event.data.data32[1] = lparam;
  static_assert(sizeof event == 32, "X events are 32 bytes");
  xcb_send_event(of(m_connection), 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
}

// Searches depth first for a window with WM_STATE: depth 2 covers `top`, its children and its
// grandchildren. Returns 0 when none has it.
MessageWindow::Window MessageWindow::client_window(Window top, int depth) {
  xcb_connection_t* c = of(m_connection);
  if (m_wm_state != 0 && has_property(c, top, m_wm_state)) return top;
  if (depth == 0) return 0;
  for (xcb_window_t child : children(c, top)) {
    if (const Window found = client_window(child, depth - 1)) return found;
  }
  return 0;
}

void MessageWindow::broadcast(u32 message, u32 wparam, u32 lparam) {
  if (!m_connection) return;
  for (xcb_window_t top : children(of(m_connection), m_root)) {
    if (top == m_window) continue;
    // A window manager's frame holds the client two levels down at most.
    const Window client = client_window(top, 2);
    post(client ? client : top, message, wparam, lparam);
  }
  flush();
}

void MessageWindow::copy_data(Window to, u32 property, std::span<const u8> block, u32 message,
                              u32 wparam, u32 lparam) {
  if (!m_connection || to == 0 || property == 0) return;
  // X handles one connection's requests in order, so the bytes are in place when the message
  // arrives. Appending keeps earlier blocks the target has not read yet.
  xcb_change_property(of(m_connection), XCB_PROP_MODE_APPEND, to, property, XCB_ATOM_STRING, 8,
                      u32(block.size()), block.data());
  post(to, message, wparam, lparam);
  flush();
}

void MessageWindow::watch(Window to) {
  if (!m_connection || to == 0) return;
  const u32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(of(m_connection), to, XCB_CW_EVENT_MASK, &mask);
}

void MessageWindow::pump(const std::function<void(const Message&)>& on_message,
                         const std::function<void(Window)>& on_destroyed) {
  if (!m_connection) return;
  xcb_connection_t* c = of(m_connection);
  xcb_flush(c);
  while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
    Reply<xcb_generic_event_t> event(raw);
    // The top bit marks events made by SendEvent: a client message, type 33, arrives as 161 and
    // has to be masked to match its case.
    switch (event->response_type & 0x7F) {
      case 0: break;  // an error of a request without a reply: not ours to end the program
      case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(raw);
        if (m->window == m_window && m->format == 32 && on_message) {
          on_message({m->type, m->data.data32[0], m->data.data32[1]});
        }
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto* d = reinterpret_cast<const xcb_destroy_notify_event_t*>(raw);
        if (on_destroyed) on_destroyed(d->window);
        break;
      }
      default: break;
    }
  }
  if (xcb_connection_has_error(c)) {
    // The display went away: carry on without it.
    xcb_disconnect(c);
    m_connection = nullptr;
    m_window = 0;
  }
}

void MessageWindow::flush() {
  if (m_connection) xcb_flush(of(m_connection));
}

}  // namespace vrn::platform
