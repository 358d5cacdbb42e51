/*
 * Reads light guns from the Linux event devices on a background thread and hands their aim and
 * buttons to the caller as per-gun views. open() watches the device folder, scans it and starts
 * run(), which polls a stop event, the folder watch and each open gun. The reader adds and removes
 * guns as nodes come and go and turns their events into state in m_guns. snapshot() copies that
 * state into the views. m_mutex guards the gun list between the two sides; while the reader runs
 * it alone changes the list's membership. close() has to join the reader before any descriptor it
 * polls is closed.
 */
#include "osd/light_guns.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/log.h"

namespace vrn::osd {

namespace {

namespace fs = std::filesystem;

// Changes ASCII letters alone, independent of the locale; other bytes, such as UTF-8 sequences,
// pass through.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

bool contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// Bit n lives in byte n / 8 at position n % 8, so 272 is bit 0 of byte 34. A number past the array
// reads as false.
template <size_t N>
bool bit(const u8 (&bits)[N], unsigned n) {
  return n / 8 < N && (bits[n / 8] >> (n % 8)) & 1;
}

// "event12" sorts after "event2", as the kernel numbered them.
bool node_before(const std::string& a, const std::string& b) {
  // A shorter name has a smaller number, since the nodes share the prefix "event"; text order
  // settles equal lengths.
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// Resetting to -1 makes a second call harmless; otherwise it could close a descriptor number that
// has been reused meanwhile.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// Gives the rank used to order the guns: 0 or 1 for the setting that matched, 2 for none. The two
// tests run in opposite directions: a device name must contain the setting, while the setting must
// contain the vendor and product id. If both settings fit, the first wins.
int match_gun_device(const std::string& gun1, const std::string& gun2,
                     const std::vector<std::string>& names, const std::string& vid_pid) {
  const std::string wanted[2] = {lower(gun1), lower(gun2)};
  const std::string id = lower(vid_pid);
  for (int i = 0; i < 2; ++i) {
    // An empty setting would be found in every name, so it is skipped.
    if (wanted[i].empty()) continue;
    for (const std::string& name : names) {
      if (lower(name).find(wanted[i]) != std::string::npos) return i;
    }
    if (!id.empty() && wanted[i].find(id) != std::string::npos) return i;
  }
  return 2;
}

// Climbs from the node's sysfs device folder, at most eight levels, to the folder that holds
// idVendor. The path of that folder identifies the physical gun. With no such folder the fallback,
// the node's own path, makes the node count as a gun by itself.
std::string usb_instance_id(const std::string& sysfs_root, const std::string& node,
                            const std::string& fallback) {
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(sysfs_root, ec);
  fs::path dir = fs::canonical(fs::path(sysfs_root) / "class" / "input" / node / "device", ec);
  if (ec) return fallback;
  // An interface folder ("1-2:1.0") has no idVendor; the device above it
  // does, and every interface of one gun shares that device.
  for (int up = 0; up < 8 && dir.has_parent_path() && dir != root; ++up) {
    if (fs::exists(dir / "idVendor", ec)) return dir.string();
    dir = dir.parent_path();
  }
  return fallback;
}

LightGuns::LightGuns(Options options) : m_options(std::move(options)) {}

LightGuns::~LightGuns() { close(); }

// The device queries go through here so that a function in the options can replace the system
// call.
int LightGuns::do_ioctl(int fd, unsigned long request, void* arg) const {
  if (m_options.ioctl) return m_options.ioctl(fd, request, arg);
  return ::ioctl(fd, request, arg);
}

// Starts afresh if already open. Success means the reader is running, not that a gun was found:
// one plugged in later is picked up through the watch.
bool LightGuns::open() {
  close();
  const char* folder = m_options.device_folder.c_str();
  m_watch_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const bool watched =
      m_watch_fd >= 0 &&
      ::inotify_add_watch(m_watch_fd, folder,
                          IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM) >= 0;
  // The folder is opened here just to prove it can be listed. errno is saved before logging can
  // overwrite it.
  DIR* dir = watched ? ::opendir(folder) : nullptr;
  if (!dir) {
    const int err = errno;
    if (log::level() <= log::warn) {
      log::write(log::warn, "light guns: cannot list %s: %s; no light gun will be read", folder,
                 std::strerror(err));
    }
    close_fd(m_watch_fd);
    return false;
  }
  ::closedir(dir);
  // Writing to this descriptor wakes the reader's poll, which waits without a timeout.
  m_stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (m_stop_fd < 0) {
    const int err = errno;
    if (log::level() <= log::warn) {
      log::write(log::warn, "light guns: cannot start the reader: %s; no light gun will be read",
                 std::strerror(err));
    }
    close();
    return false;
  }
  // The watch is in place before the folder is read, so a gun plugged in
  // meanwhile is seen by one or the other (adding twice is harmless).
  scan_folder();
  try {
    m_thread = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    if (log::level() <= log::warn) {
      log::write(log::warn, "light guns: cannot start the reader: %s; no light gun will be read",
                 e.what());
    }
    close();
    return false;
  }
  // The reader is already running at this point, so the list must be read under the lock. Filling
  // the views here lets the caller see the guns before the first snapshot().
  std::lock_guard lock(m_mutex);
  m_views.assign(m_guns.size(), GunView{});
  for (size_t i = 0; i < m_guns.size(); ++i) {
    m_views[i].product = m_guns[i].product;
    m_views[i].path = m_guns[i].path;
  }
  if (!m_guns.empty() && log::level() <= log::info) {
    log::write(log::info, "light guns: opened %zu light gun(s)", m_guns.size());
  }
  return true;
}

// Can be called repeatedly, and on a half-opened object, because the thread is tested and closed
// descriptors are -1. It must not run on the reader thread, which cannot join itself.
void LightGuns::close() {
  if (m_thread.joinable()) {
    const u64 one = 1;
    if (::write(m_stop_fd, &one, sizeof one) != ssize_t(sizeof one)) {
      // An eventfd write fails only when its counter is full, which a
      // waiting reader never lets happen; it would still see the stop.
    }
    m_thread.join();
  }
  close_fd(m_stop_fd);
  close_fd(m_watch_fd);
  // Taken after the join: the reader takes this mutex too, so holding it while waiting would
  // deadlock.
  std::lock_guard lock(m_mutex);
  for (Gun& gun : m_guns) close_fd(gun.fd);
  m_guns.clear();
  m_views.clear();
}

void LightGuns::snapshot() {
  std::lock_guard lock(m_mutex);
  // Guns may have come or gone since the last call, so a view's index follows the gun's present
  // place in the list.
  m_views.resize(m_guns.size());
  for (size_t i = 0; i < m_guns.size(); ++i) {
    Gun& gun = m_guns[i];
    GunView& view = m_views[i];
    view.x = gun.fx;
    view.y = gun.fy;
    // A different path means another gun now holds this place; otherwise the strings need no
    // copying.
    if (view.path != gun.path) {
      view.path = gun.path;
      view.product = gun.product;
    }
    // A press that began and ended since the last snapshot shows once.
    view.buttons = gun.held | gun.latched;
    gun.latched.reset();
  }
}

// Reading clears the code, so a press is reported once. 0 stands both for no press and for an
// index without a gun.
u16 LightGuns::take_last_pressed(size_t index) {
  std::lock_guard lock(m_mutex);
  if (index >= m_guns.size()) return 0;
  const u16 code = m_guns[index].last_pressed;
  m_guns[index].last_pressed = 0;
  return code;
}

// Called from open() before the reader starts and later from the reader itself, so two scans never
// overlap.
void LightGuns::scan_folder() {
  std::vector<std::string> nodes;
  if (DIR* dir = ::opendir(m_options.device_folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.rfind("event", 0) == 0) nodes.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir gives no useful order; sorting makes the discovery order follow the node numbers.
  std::sort(nodes.begin(), nodes.end(), node_before);
  for (const std::string& node : nodes) try_add(node);
}

// Lists what a setting may match: the node's path and each link in by-id and by-path that resolves
// to the same device. A folder that does not exist ends its loop through ec and adds nothing.
std::vector<std::string> LightGuns::names_of(const std::string& node,
                                             const std::string& path) const {
  std::vector<std::string> names{path};
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return names;
  for (const char* sub : {"by-id", "by-path"}) {
    const fs::path folder = fs::path(m_options.device_folder) / sub;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code link_ec;
      if (!it->is_symlink(link_ec)) continue;
      if (fs::canonical(it->path(), link_ec) == target && !link_ec) {
        names.push_back(it->path().string());
      }
    }
  }
  (void)node;
  return names;
}

// May run several times for one node. A node that could not be opened when created gets another
// chance when its attributes change, for instance once its permissions are set.
void LightGuns::try_add(const std::string& node) {
  if (node.rfind("event", 0) != 0) return;
  {
    // The lock covers just this search, so the slow device queries below do not hold up
    // snapshot(). The answer stays valid because no other thread adds guns.
    std::lock_guard lock(m_mutex);
    for (const Gun& gun : m_guns) {
      if (gun.node == node) return;
    }
  }
  // From the open below until the gun is stored, each early return has to close gun.fd by hand.
  Gun gun;
  gun.node = node;
  gun.path = (fs::path(m_options.device_folder) / node).string();
  gun.fd = ::open(gun.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (gun.fd < 0) {
    if ((errno == EACCES || errno == EPERM) && !m_told_permissions) {
      m_told_permissions = true;
      if (log::level() <= log::warn) {
        log::write(log::warn,
                   "light guns: no permission to read %s; light guns need the user in the "
                   "'input' group",
                   gun.path.c_str());
      }
    }
    return;
  }
  // Sized for bits 0 to the maximum, rounded up: EV_MAX is 31, so (31 + 8) / 8 gives 4 bytes.
  u8 types[(EV_MAX + 8) / 8] = {};
  u8 rel[(REL_MAX + 8) / 8] = {};
  u8 abs[(ABS_MAX + 8) / 8] = {};
  u8 keys[(KEY_MAX + 8) / 8] = {};
  if (do_ioctl(gun.fd, EVIOCGBIT(0, sizeof types), types) < 0) {
    close_fd(gun.fd);  // not an event device
    return;
  }
  // If a query fails, its array stays zeroed and the tests below read as "not supported".
  if (bit(types, EV_REL)) do_ioctl(gun.fd, EVIOCGBIT(EV_REL, sizeof rel), rel);
  if (bit(types, EV_ABS)) do_ioctl(gun.fd, EVIOCGBIT(EV_ABS, sizeof abs), abs);
  if (bit(types, EV_KEY)) do_ioctl(gun.fd, EVIOCGBIT(EV_KEY, sizeof keys), keys);
  // Requires both X and Y, absolute or relative; keyboards and plain button devices drop out here.
  const bool pointer = (bit(types, EV_ABS) && bit(abs, ABS_X) && bit(abs, ABS_Y)) ||
                       (bit(types, EV_REL) && bit(rel, REL_X) && bit(rel, REL_Y));
  if (!pointer) {
    close_fd(gun.fd);
    return;
  }
  char name[256] = {};
  // Asking for one byte less than the buffer keeps the final zero, so the name is terminated even
  // when cut short.
  if (do_ioctl(gun.fd, EVIOCGNAME(sizeof name - 1), name) >= 0) gun.product = name;
  input_id id{};
  char vid_pid[32] = {};
  // An id of all zeros counts as none, and the empty text then skips the id test. Vendor 0x12AB
  // with product 0x0C becomes "vid_12ab&pid_000c".
  if (do_ioctl(gun.fd, EVIOCGID, &id) >= 0 && (id.vendor || id.product)) {
    std::snprintf(vid_pid, sizeof vid_pid, "vid_%04x&pid_%04x", id.vendor, id.product);
  }
  gun.match = match_gun_device(m_options.gun1_device, m_options.gun2_device,
                               names_of(node, gun.path), vid_pid);
  const std::string product = lower(gun.product);
  // A device that no setting names must identify itself as a gun through its product name; this
  // keeps ordinary mice and pads out.
  if (!contains(product, "gun") && !contains(product, "aimtrak") && gun.match == 2) {
    close_fd(gun.fd);
    return;
  }
  gun.is_mouse = contains(product, "mouse");
  gun.instance = usb_instance_id(m_options.sysfs_root, node, gun.path);
  for (unsigned code = 0; code < gun_key_count; ++code) gun.known[code] = bit(keys, code);
  // The axis ranges scale the position; a device without them keeps its aim
  // at the centre.
  input_absinfo info{};
  if (do_ioctl(gun.fd, EVIOCGABS(ABS_X), &info) >= 0) gun.x = {info.minimum, info.maximum, info.value};
  if (do_ioctl(gun.fd, EVIOCGABS(ABS_Y), &info) >= 0) gun.y = {info.minimum, info.maximum, info.value};
  u8 state[(KEY_MAX + 8) / 8] = {};
  // Buttons already down are taken as held but not latched, so they do not appear in
  // take_last_pressed() as new presses.
  if (do_ioctl(gun.fd, EVIOCGKEY(sizeof state), state) >= 0) {
    for (unsigned code = 0; code < gun_key_count; ++code) gun.held[code] = bit(state, code);
  }

  std::lock_guard lock(m_mutex);
  // Numbers are also spent on devices rejected below; just their order matters.
  gun.discovered = ++m_discoveries;
  for (Gun& kept : m_guns) {
    if (kept.instance != gun.instance) continue;
    // One USB gun often shows several interfaces (a mouse, a keyboard, a
    // joystick); the one that does not call itself a mouse is the gun.
    const bool better = gun.is_mouse < kept.is_mouse ||
                        (gun.is_mouse == kept.is_mouse && gun.path < kept.path);
    if (!better) {
      close_fd(gun.fd);
      return;
    }
    close_fd(kept.fd);
    gun.discovered = kept.discovered;  // it keeps its place
    kept = std::move(gun);
    // The replacement may match a different setting than the interface it replaces, so the order
    // is restored.
    std::stable_sort(m_guns.begin(), m_guns.end(), [](const Gun& a, const Gun& b) {
      return a.match != b.match ? a.match < b.match : a.discovered < b.discovered;
    });
    return;
  }
  // Checked after the merge above, so a better interface of a gun already listed can still replace
  // it when the list is full.
  if (m_guns.size() >= max_light_guns) {
    if (log::level() <= log::debug) {
      log::write(log::debug, "light guns: %s ignored: %zu light guns are open", gun.path.c_str(),
                 m_guns.size());
    }
    close_fd(gun.fd);
    return;
  }
  if (log::level() <= log::info) {
    log::write(log::info, "light guns: %s (%s)", gun.path.c_str(), gun.product.c_str());
  }
  // Keeps the list sorted by match, then discovery. A gun of rank 1 joining ranks 0, 2, 2 lands at
  // index 1, and the guns after it move up one index.
  auto at = std::find_if(m_guns.begin(), m_guns.end(), [&](const Gun& g) {
    return g.match > gun.match || (g.match == gun.match && g.discovered > gun.discovered);
  });
  m_guns.insert(at, std::move(gun));
}

// A name that is not in the list does nothing, so events for other nodes can be passed in
// unfiltered.
void LightGuns::remove(const std::string& node) {
  std::lock_guard lock(m_mutex);
  for (auto it = m_guns.begin(); it != m_guns.end(); ++it) {
    if (it->node != node) continue;
    if (log::level() <= log::info) log::write(log::info, "light guns: %s left", it->path.c_str());
    close_fd(it->fd);
    m_guns.erase(it);
    return;
  }
}

// Expects m_mutex to be held once the gun is in the list, as snapshot() reads fx and fy.
void LightGuns::position_from_axes(Gun& gun) {
  // The axis range spans the monitor the gun aims at; a reading at or past
  // an edge means the gun points off the screen.
  if (gun.x.max > gun.x.min) {
    gun.fx = std::clamp(float(double(gun.x.value - gun.x.min) / double(gun.x.max - gun.x.min)),
                        0.0f, 1.0f);
  }
  if (gun.y.max > gun.y.min) {
    gun.fy = std::clamp(float(double(gun.y.value - gun.y.min) / double(gun.y.max - gun.y.min)),
                        0.0f, 1.0f);
  }
}

void LightGuns::resync(Gun& gun) {
  // The kernel dropped events: the state it holds now replaces what the lost
  // events would have told. A key found down that was up counts as a press.
  u8 state[(KEY_MAX + 8) / 8] = {};
  // If the query fails, the buttons stay as they were. The caller holds m_mutex.
  if (do_ioctl(gun.fd, EVIOCGKEY(sizeof state), state) >= 0) {
    for (unsigned code = 0; code < gun_key_count; ++code) {
      const bool down = bit(state, code);
      if (down && !gun.held[code]) {
        gun.latched[code] = true;
        gun.last_pressed = u16(code);
      }
      gun.held[code] = down;
    }
  }
  input_absinfo info{};
  if (do_ioctl(gun.fd, EVIOCGABS(ABS_X), &info) >= 0) gun.x.value = info.value;
  if (do_ioctl(gun.fd, EVIOCGABS(ABS_Y), &info) >= 0) gun.y.value = info.value;
  position_from_axes(gun);
}

// Drains the gun's queue. vanished is set when the read fails for good or the stream ends; a short
// read leaves it as the caller set it.
void LightGuns::read_gun(Gun& gun, bool& vanished) {
  input_event events[64];
  for (;;) {
    const ssize_t got = ::read(gun.fd, events, sizeof events);
    if (got < 0) {
      if (errno == EINTR) continue;
      // ENODEV: unplugged. EAGAIN: drained.
      vanished = errno != EAGAIN && errno != EWOULDBLOCK;
      return;
    }
    if (got == 0) {
      vanished = true;  // an event node never ends; a closed stream has gone
      return;
    }
    const size_t count = size_t(got) / sizeof(input_event);
    // Taken per batch and after the read, so snapshot() waits for at most 64 events.
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < count; ++i) {
      const input_event& e = events[i];
      if (e.type == EV_SYN) {
        // After a drop, everything up to the next SYN_REPORT is incomplete and is ignored;
        // resync() then fetches the real state.
        if (e.code == SYN_DROPPED) {
          gun.dropping = true;
        } else if (e.code == SYN_REPORT) {
          if (gun.dropping) {
            gun.dropping = false;
            resync(gun);
          } else {
            // The aim moves at the end of a report, so X and Y of one reading change together.
            position_from_axes(gun);
          }
        }
        continue;
      }
      if (gun.dropping) continue;
      if (e.type == EV_KEY && e.code < gun_key_count) {
        // Autorepeat sends value 2, which matches neither branch. A release clears held but leaves
        // latched, so a short tap still reaches the next snapshot.
        if (e.value == 1 && !gun.held[e.code]) {
          gun.held[e.code] = true;
          gun.latched[e.code] = true;
          gun.last_pressed = e.code;
        } else if (e.value == 0) {
          gun.held[e.code] = false;
        }
      } else if (e.type == EV_ABS) {
        if (e.code == ABS_X) gun.x.value = e.value;
        if (e.code == ABS_Y) gun.y.value = e.value;
      }
      // Relative motion (EV_REL) carries no aim point and moves nothing.
    }
    // A buffer that was not filled means the queue is empty; a full one may have more waiting.
    if (size_t(got) < sizeof events) return;
  }
}

void LightGuns::run() {
  std::vector<pollfd> fds;
  std::vector<std::string> nodes;
  // Aligned because the bytes are read in place as inotify_event records.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    fds.clear();
    nodes.clear();
    // Entry 0 is the stop event and entry 1 the folder watch; guns start at 2, so entry i belongs
    // to nodes[i - 2]. The set is rebuilt on each pass because the list may have changed.
    fds.push_back({m_stop_fd, POLLIN, 0});
    fds.push_back({m_watch_fd, POLLIN, 0});
    // Only this thread changes the list, so it reads it without the lock.
    for (const Gun& gun : m_guns) {
      fds.push_back({gun.fd, POLLIN, 0});
      nodes.push_back(gun.node);
    }
    if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    std::vector<std::string> gone;
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      // An invalid descriptor is dropped without reading. For hangups and errors, the result of
      // the read decides.
      bool vanished = (fds[i].revents & POLLNVAL) != 0;
      if (!vanished) {
        for (Gun& gun : m_guns) {
          if (gun.node == nodes[i - 2]) read_gun(gun, vanished);
        }
      }
      if (vanished) gone.push_back(nodes[i - 2]);
    }
    // Removal waits until the loops over m_guns are done, since erasing inside them would
    // invalidate their iteration.
    for (const std::string& node : gone) remove(node);
    if (fds[1].revents & POLLIN) {
      for (;;) {
        const ssize_t got = ::read(m_watch_fd, buffer, sizeof buffer);
        // The watch does not block: a failed read here means its queue is empty.
        if (got <= 0) break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          // Records vary in length: a header followed by len bytes of name. Advancing before the
          // checks lets each continue below move on to the next record.
          at += ssize_t(sizeof(inotify_event) + event->len);
          // Some folder events were lost, so the folder is read again for new nodes. A gun that
          // left meanwhile shows itself when its own read fails.
          if (event->mask & IN_Q_OVERFLOW) {
            scan_folder();
            continue;
          }
          // Without a name the event concerns the folder itself, not a node in it.
          if (event->len == 0) continue;
          // The name is padded with zeros up to len, so its real length has to be measured.
          const std::string name(event->name, strnlen(event->name, event->len));
          if (event->mask & (IN_DELETE | IN_MOVED_FROM)) remove(name);
          if (event->mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) try_add(name);
        }
      }
    }
  }
}

}  // namespace vrn::osd
