// The real haptic path: a force-feedback wheel made with uinput (constant
// force and sine), opened by SDL like any other, and the effects SDL
// uploads read back on the device's side. Skips where /dev/uinput cannot be
// opened for writing.
#include <fcntl.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "app/platform/platform.h"
#include "osd/input.h"

namespace vrn::osd {
namespace {

// Plays the device side of a force-feedback wheel, so that what SDL sends through the kernel can
// be checked as plain numbers. UinputWheel creates the device and answers effect requests on its
// own thread, keeping a copy of each upload. The test meanwhile lets Input find the wheel, applies
// one set of forces and stops them. It then shuts the platform down and searches the recorded
// uploads for creation, update and stop, in that order for the constant force.
struct Upload {
  u16 type;
  i16 id;
  i16 level;       // constant
  u16 waveform;    // periodic
  i16 magnitude;
  u16 period;
};

class UinputWheel {
 public:
  bool create() {
    // Non-blocking, so that the read loop in serve() ends once the queue is empty instead of
    // hanging there.
    m_fd = ::open("/dev/uinput", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // On failure nothing is undone here: the destructor copes with a missing descriptor or thread.
    if (m_fd < 0) return false;
    ::ioctl(m_fd, UI_SET_EVBIT, EV_KEY);
    for (int b = BTN_TRIGGER; b < BTN_TRIGGER + 8; ++b) ::ioctl(m_fd, UI_SET_KEYBIT, b);
    ::ioctl(m_fd, UI_SET_EVBIT, EV_ABS);
    ::ioctl(m_fd, UI_SET_EVBIT, EV_FF);
    for (int bit : {FF_CONSTANT, FF_PERIODIC, FF_SINE, FF_GAIN, FF_AUTOCENTER}) {
      ::ioctl(m_fd, UI_SET_FFBIT, bit);
    }
    for (int axis : {ABS_X, ABS_Y, ABS_Z}) {
      ::ioctl(m_fd, UI_SET_ABSBIT, axis);
      uinput_abs_setup abs{};
      abs.code = u16(axis);
      abs.absinfo.minimum = -32768;
      abs.absinfo.maximum = 32767;
      ::ioctl(m_fd, UI_ABS_SETUP, &abs);
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_USB;
    setup.id.vendor = 0x1209;
    setup.id.product = 0x0001;
    // Copies at most size - 1 bytes into a zeroed struct, so the name stays terminated.
    std::strncpy(setup.name, "Tovrin Test Wheel", sizeof setup.name - 1);
    // uinput refuses to create a device that declares force feedback with no effect slots.
    setup.ff_effects_max = 4;
    // Creation comes last because the capabilities above are fixed once the device exists.
    if (::ioctl(m_fd, UI_DEV_SETUP, &setup) != 0 || ::ioctl(m_fd, UI_DEV_CREATE) != 0) return false;
    // Uploads need an answer from another thread: the test's own thread is blocked inside SDL
    // while it waits for one.
    m_thread = std::thread([this] { serve(); });
    return true;
  }

  ~UinputWheel() {
    // The thread is stopped and joined before the descriptor is closed, as it still polls it. The
    // flag is noticed within about 20 ms, the poll timeout.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) {
      ::ioctl(m_fd, UI_DEV_DESTROY);
      ::close(m_fd);
    }
  }

  std::vector<Upload> uploads() {
    std::lock_guard lock(m_mutex);
    return m_uploads;
  }

 private:
  // The kernel holds each upload until the device side answers it.
  void serve() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      input_event ev{};
      while (::read(m_fd, &ev, sizeof ev) == sizeof ev) {
        // Other events, such as requests to play an effect, arrive on the same descriptor and need
        // no reply.
        if (ev.type != EV_UINPUT) continue;
        if (ev.code == UI_FF_UPLOAD) {
          uinput_ff_upload up{};
          // The id from the event tells the kernel which waiting request is being fetched and
          // answered.
          up.request_id = u32(ev.value);
          if (::ioctl(m_fd, UI_BEGIN_FF_UPLOAD, &up) != 0) continue;
          // The effect's details are a union, so only the member that fits the type is read; the
          // other fields stay 0.
          Upload u{up.effect.type, up.effect.id, 0, 0, 0, 0};
          if (up.effect.type == FF_CONSTANT) u.level = up.effect.u.constant.level;
          if (up.effect.type == FF_PERIODIC) {
            u.waveform = up.effect.u.periodic.waveform;
            u.magnitude = up.effect.u.periodic.magnitude;
            u.period = up.effect.u.periodic.period;
          }
          {
            // Recorded before the reply is sent, so once SDL's upload call returns, uploads()
            // already includes it.
            std::lock_guard lock(m_mutex);
            m_uploads.push_back(u);
          }
          up.retval = 0;
          ::ioctl(m_fd, UI_END_FF_UPLOAD, &up);
        } else if (ev.code == UI_FF_ERASE) {
          // Erasing uses the same begin and end exchange, and its caller waits too.
          uinput_ff_erase erase{};
          erase.request_id = u32(ev.value);
          if (::ioctl(m_fd, UI_BEGIN_FF_ERASE, &erase) != 0) continue;
          erase.retval = 0;
          ::ioctl(m_fd, UI_END_FF_ERASE, &erase);
        }
      }
    }
  }

  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<Upload> m_uploads;
};

TEST(UinputWheel, effects_reach_a_real_force_feedback_device) {
  UinputWheel device;
  if (!device.create()) GTEST_SKIP() << "/dev/uinput is not writable here: the real haptic path is not checked";
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_JOYSTICK_DISABLE_UDEV", "1", 1);  // find it by watching /dev/input
  ASSERT_TRUE(platform::init("Tovrin", "test", "tovrin"));
  bool seen = false;
  {
    Input input;
    input.set_gun_folders("/nonexistent-gun-folder", "/nonexistent-sysfs");
    WheelSettings settings;
    settings.ffb = true;
    settings.ffb_strength = 100;
    settings.panel_spring = 0;
    ASSERT_TRUE(input.init(settings));
    // The device node may appear a moment after it was made.
    for (int i = 0; i < 100 && !input.wheel().haptics; ++i) {
      // Device arrival reaches Input only through these events. 100 rounds of 20 ms give it about
      // two seconds.
      platform::Event e;
      while (platform::poll_event(e)) input.handle_event(e);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    seen = input.wheel().joystick != nullptr;
    if (seen) {
      EXPECT_TRUE(input.wheel().haptics);
      // The null check keeps a missing haptic device a plain failure instead of a crash.
      EXPECT_TRUE(input.wheel().haptics && input.wheel().haptics->has_sine());
    }

    rom::GameSpec game;
    game.drive_board = true;
    hw::CabinetFeedback feedback;
    feedback.active = 1;
    // The extra half unit keeps float rounding from pushing the level below 12000 when it is cut
    // to an integer.
    feedback.force_x = float(-(12000.5 / 32767.0));
    // 0.25 * 32767 is 8191.75, which is cut to the 8191 looked for below.
    feedback.vibration = 0.25f;
    input.set_cabinet_feedback(feedback);
    input.update_wheel_force(game);
    input.stop_forces();
  }
  platform::quit();
  // Skips only after the platform has been shut down, so no state is left for later tests.
  if (!seen) GTEST_SKIP() << "SDL did not see the uinput wheel";

  const std::vector<Upload> uploads = device.uploads();
  bool created_constant = false, created_sine = false, level_sent = false, sine_sent = false;
  bool stopped = false;
  for (const Upload& u : uploads) {
    // A zero level means two things: before the force was seen it is the effect being created,
    // afterwards it is the stop. The conditional picks which flag to set.
    if (u.type == FF_CONSTANT && u.level == 0) (level_sent ? stopped : created_constant) = true;
    // Either sign passes; only the strength is checked.
    if (u.type == FF_CONSTANT && (u.level == 12000 || u.level == -12000)) level_sent = true;
    if (u.type == FF_PERIODIC && u.waveform == FF_SINE && u.period == 20) {
      if (u.magnitude == 0) created_sine = true;
      if (u.magnitude == 8191) sine_sent = true;
    }
  }
  EXPECT_TRUE(created_constant);
  EXPECT_TRUE(created_sine);
  EXPECT_TRUE(level_sent);
  EXPECT_TRUE(sine_sent);
  EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace vrn::osd
