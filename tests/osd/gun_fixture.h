#pragma once
// Recorded event devices (evemu-record's text format) replayed into pipes
// in a temporary device folder with a fake sysfs beside it, so the real
// reader, its poll loop and its inotify watch see them come, talk and go.
// The kernel's answers to ioctls come from the recording's description.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/types.h"
#include "osd/light_guns.h"

namespace vrn::osd::testing {

namespace fs = std::filesystem;

// One recording: the device's description and its events.
struct Recording {
  std::string name;
  u16 bus = 0, vendor = 0, product = 0, version = 0;
  std::map<int, std::vector<u8>> bits;  // event type (0: the types) -> bitmask bytes
  std::map<int, input_absinfo> abs;
  std::vector<input_event> events;

  static Recording load(const std::string& path) {
    Recording r;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      if (line.size() < 3 || line[1] != ':') continue;
      std::istringstream fields(line.substr(2));
      switch (line[0]) {
        case 'N': r.name = line.substr(3); break;
        case 'I': fields >> std::hex >> r.bus >> r.vendor >> r.product >> r.version; break;
        case 'B': {
          int type = 0;
          fields >> std::hex >> type;
          unsigned byte = 0;
          while (fields >> std::hex >> byte) r.bits[type].push_back(u8(byte));
          break;
        }
        case 'A': {
          int code = 0;
          input_absinfo info{};
          fields >> std::hex >> code >> std::dec >> info.minimum >> info.maximum >> info.fuzz >>
              info.flat >> info.resolution;
          r.abs[code] = info;
          break;
        }
        case 'E': {
          std::string stamp;
          unsigned type = 0, code = 0;
          int value = 0;
          fields >> stamp >> std::hex >> type >> code >> std::dec >> value;
          input_event e{};
          e.type = u16(type);
          e.code = u16(code);
          e.value = value;
          r.events.push_back(e);
          break;
        }
        default: break;
      }
    }
    return r;
  }
};

inline input_event event(u16 type, u16 code, i32 value) {
  input_event e{};
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

// A device folder and a sysfs root in a fresh temporary folder.
class GunBench {
 public:
  struct Device {
    Recording recording;
    std::string node;
    std::string path;
    int writer = -1;
    std::vector<u8> keys;  // what EVIOCGKEY reports
    std::map<int, i32> values;  // what EVIOCGABS reports as the current value
  };

  GunBench() {
    char pattern[] = "/tmp/vrn_guns_XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(devices());
    fs::create_directories(root_ / "staging");
    fs::create_directories(root_ / "sys" / "class" / "input");
  }
  ~GunBench() {
    for (auto& [node, device] : devices_) {
      if (device->writer >= 0) ::close(device->writer);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string devices() const { return (root_ / "dev").string(); }
  std::string sysfs() const { return (root_ / "sys").string(); }

  // The kernel's answers for the nodes this bench made.
  LightGuns::Ioctl ioctl() {
    return [this](int fd, unsigned long request, void* arg) { return answer(fd, request, arg); };
  }

  // Plugs a recorded device in as eventN of USB port `port`, interface
  // `iface`; `by_id` adds a by-id link to it.
  Device& plug(const std::string& fixture, int n, int port, int iface = 0,
               const std::string& by_id = "") {
    auto device = std::make_unique<Device>();
    device->recording = Recording::load(fixture);
    device->node = "event" + std::to_string(n);
    device->path = devices() + "/" + device->node;
    device->keys.assign((KEY_MAX + 8) / 8, 0);
    // sysfs: the USB device, its interface, the HID device and the input
    // device whose event node this is.
    char hid[64];
    std::snprintf(hid, sizeof hid, "0003:%04X:%04X.%04X", device->recording.vendor,
                  device->recording.product, n);
    const fs::path usb = root_ / "sys" / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" /
                         ("1-" + std::to_string(port));
    const fs::path input = usb / ("1-" + std::to_string(port) + ":1." + std::to_string(iface)) /
                           hid / "input" / ("input" + std::to_string(n));
    const fs::path node_dir = input / device->node;
    fs::create_directories(node_dir);
    std::ofstream(usb / "idVendor") << std::hex << device->recording.vendor << '\n';
    std::error_code ec;
    fs::create_directory_symlink("..", node_dir / "device", ec);
    const fs::path cls = root_ / "sys" / "class" / "input" / device->node;
    fs::remove(cls, ec);
    fs::create_directory_symlink(node_dir, cls, ec);
    if (!by_id.empty()) {
      fs::create_directories(root_ / "dev" / "by-id");
      fs::create_symlink("../" + device->node, root_ / "dev" / "by-id" / by_id, ec);
    }
    // The pipe is made and opened aside, then moved in whole, as udev does
    // with its nodes, so the reader never sees it without a writer.
    const fs::path staged = root_ / "staging" / device->node;
    ::mkfifo(staged.c_str(), 0600);
    device->writer = ::open(staged.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    Device& out = *device;
    {
      std::lock_guard lock(mutex_);
      devices_[device->node] = std::move(device);
    }
    fs::rename(staged, out.path);
    return out;
  }

  // Unplugs: the node goes and the stream ends.
  void unplug(Device& device) {
    std::error_code ec;
    fs::remove(device.path, ec);
    ::close(device.writer);
    device.writer = -1;
  }

  // One write, so the reader takes the events in one read.
  static bool send(Device& device, const std::vector<input_event>& events) {
    const ssize_t size = ssize_t(events.size() * sizeof(input_event));
    return ::write(device.writer, events.data(), size_t(size)) == size;
  }
  static bool replay(Device& device) { return send(device, device.recording.events); }

 private:
  int answer(int fd, unsigned long request, void* arg) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096] = {};
    if (::readlink(link, target, sizeof target - 1) < 0) return -1;
    std::lock_guard lock(mutex_);
    const std::string name = fs::path(target).filename().string();
    const auto it = devices_.find(name);
    if (it == devices_.end()) {
      errno = ENOTTY;
      return -1;
    }
    Device& d = *it->second;
    const Recording& r = d.recording;
    const unsigned nr = _IOC_NR(request);
    const size_t size = _IOC_SIZE(request);
    if (_IOC_TYPE(request) != 'E') return -1;
    if (nr >= 0x20 && nr < 0x20 + EV_MAX + 1) {  // EVIOCGBIT
      std::memset(arg, 0, size);
      const auto bits = r.bits.find(int(nr - 0x20));
      if (bits != r.bits.end()) std::memcpy(arg, bits->second.data(), std::min(size, bits->second.size()));
      return int(size);
    }
    if (nr >= 0x40 && nr < 0x40 + ABS_CNT) {  // EVIOCGABS
      const auto info = r.abs.find(int(nr - 0x40));
      if (info == r.abs.end()) return -1;
      input_absinfo out = info->second;
      const auto value = d.values.find(int(nr - 0x40));
      if (value != d.values.end()) out.value = value->second;
      std::memcpy(arg, &out, sizeof out);
      return 0;
    }
    if (request == EVIOCGID) {
      input_id id{r.bus, r.vendor, r.product, r.version};
      std::memcpy(arg, &id, sizeof id);
      return 0;
    }
    if (nr == _IOC_NR(EVIOCGNAME(0))) {
      std::memset(arg, 0, size);
      std::memcpy(arg, r.name.data(), std::min(size - 1, r.name.size()));
      return int(r.name.size());
    }
    if (nr == _IOC_NR(EVIOCGKEY(0))) {
      std::memset(arg, 0, size);
      std::memcpy(arg, d.keys.data(), std::min(size, d.keys.size()));
      return int(size);
    }
    errno = ENOTTY;
    return -1;
  }

  fs::path root_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Device>> devices_;
};

// Takes snapshots until `done` holds or two seconds pass.
inline bool wait_for(LightGuns& guns, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    guns.snapshot();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace vrn::osd::testing
