#pragma once
// Light guns read straight from the kernel's event devices. A gun is a
// pointer device that reports absolute positions (its camera or sensor
// gives the spot it aims at), one gun per device node, so several mice are
// several guns. A reader thread of its own waits on the guns' nodes, on an
// inotify watch of the device folder (guns come and go while the program
// runs) and on an eventfd that stops it, and keeps every gun's aim point and
// keys; the main thread takes a snapshot each frame.
#include <bitset>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"

namespace vrn::osd {

// Key codes are the kernel's (272 BTN_LEFT, 273 BTN_RIGHT, ...), below 0x300.
inline constexpr size_t gun_key_count = 0x300;
inline constexpr size_t max_light_guns = 8;

// One gun as the main thread sees it after a snapshot.
struct GunView {
  float x = 0.5f;  // 0..1 across the monitor the gun points at
  float y = 0.5f;
  std::string product;
  std::string path;
  // Held now, or pressed since the previous snapshot.
  std::bitset<gun_key_count> buttons;
  bool button(i32 code) const {
    return code > 0 && size_t(code) < gun_key_count && buttons[size_t(code)];
  }
};

class LightGuns {
 public:
  // The kernel's answer to an ioctl on a device node; tests put one in that
  // describes recorded devices replayed through pipes.
  using Ioctl = std::function<int(int fd, unsigned long request, void* arg)>;

  struct Options {
    std::string device_folder = "/dev/input";
    std::string sysfs_root = "/sys";
    std::string gun1_device;  // configured texts, empty when unset
    std::string gun2_device;
    Ioctl ioctl;  // empty: the system's
  };

  explicit LightGuns(Options options);
  LightGuns(const LightGuns&) = delete;
  LightGuns& operator=(const LightGuns&) = delete;
  ~LightGuns();

  // Finds the guns present now and starts the reader thread; false (with a
  // warning) when the device folder cannot be read or watched or the thread
  // cannot start. Guns that appear later join while it runs.
  bool open();
  // Brings `views` up to date with the reader's state and clears the
  // presses latched since the previous snapshot.
  void snapshot();
  const std::vector<GunView>& views() const { return m_views; }
  // The code of the newest key that went down on gun `index` and was not
  // taken yet (0 when none); taking it clears it.
  u16 take_last_pressed(size_t index);
  // Stops the thread and forgets every gun; also run by destruction.
  void close();
  bool running() const { return m_thread.joinable(); }

 private:
  struct Axis {
    i32 min = 0;
    i32 max = 0;
    i32 value = 0;
  };
  struct Gun {
    int fd = -1;
    std::string node;  // file name in the device folder ("event5")
    std::string path;
    std::string product;
    std::string instance;  // the USB device it belongs to, else its path
    int match = 2;         // 0 gun1_device, 1 gun2_device, 2 neither
    u64 discovered = 0;
    bool is_mouse = false;
    Axis x, y;
    float fx = 0.5f, fy = 0.5f;
    std::bitset<gun_key_count> known, held, latched;
    u16 last_pressed = 0;
    bool dropping = false;  // events lost: skip to the next report, then re-read
  };

  void run();
  void scan_folder();
  void try_add(const std::string& node);
  void remove(const std::string& node);
  void read_gun(Gun& gun, bool& vanished);
  void resync(Gun& gun);
  void position_from_axes(Gun& gun);
  int do_ioctl(int fd, unsigned long request, void* arg) const;
  std::vector<std::string> names_of(const std::string& node, const std::string& path) const;

  Options m_options;
  std::mutex m_mutex;
  std::vector<Gun> m_guns;  // guarded by m_mutex; ordered by match, then discovery
  std::vector<GunView> m_views;
  std::thread m_thread;
  int m_stop_fd = -1;
  int m_watch_fd = -1;
  u64 m_discoveries = 0;
  bool m_told_permissions = false;
};

// 0 when `gun1` occurs in one of the device's names, else 1 when `gun2`
// does, else 2. Texts are compared in lower case; empty texts match nothing.
// A configured text that holds the device's "vid_xxxx&pid_yyyy" matches too,
// so settings written on another system still find the gun.
int match_gun_device(const std::string& gun1, const std::string& gun2,
                     const std::vector<std::string>& names, const std::string& vid_pid);

// The sysfs folder of the USB device an event node belongs to (the first
// ancestor that is a whole device, not one of its interfaces), or `fallback`.
std::string usb_instance_id(const std::string& sysfs_root, const std::string& node,
                            const std::string& fallback);

}  // namespace vrn::osd
