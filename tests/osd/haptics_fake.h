/*
 * Stands in for a force-feedback device: it plays nothing, answers from fields a test sets
 * beforehand, and stores what it is asked in vectors the test reads afterwards. An effect's id is
 * its place in `created`, and updates and runs are logged under that id. Close, stop, destroy,
 * gain and autocentre calls also share one text log, so their relative order can be checked;
 * creations, updates and runs are not in it. Nothing is locked, so calls and checks belong on one
 * thread.
 */
#pragma once
// A haptic device that records what the force code asks of it.
#include <string>
#include <vector>

#include "app/platform/haptics.h"

namespace vrn::osd::testing {

class FakeHaptics final : public platform::Haptics {
 public:
  struct Update {
    int id;
    platform::HapticEffect effect;
  };

  // What the device offers.
  bool present = true;
  u32 offered = platform::haptic_constant | platform::haptic_sine;
  bool create_fails = false;

  // What it was asked.
  std::vector<platform::HapticEffect> created;
  std::vector<Update> updates;
  std::vector<int> runs;
  std::vector<int> autocentre;
  std::vector<std::string> calls;  // in order
  // Successful opens minus closes, so zero means they balance; a refused open is not counted.
  int open_handles = 0;

  platform::HapticHandle open_from_joystick(platform::JoystickHandle) override {
    if (!present) return nullptr;
    ++open_handles;
    return handle();
  }
  int device_count() override { return 0; }
  std::string device_name(int) override { return ""; }
  platform::HapticHandle open(int) override { return nullptr; }
  void close(platform::HapticHandle) override {
    --open_handles;
    calls.push_back("close");
  }
  u32 features(platform::HapticHandle) override { return offered; }
  int max_playing(platform::HapticHandle) override { return 2; }
  int create_effect(platform::HapticHandle, const platform::HapticEffect& e) override {
    // A failed create leaves no record, so ids stay equal to indexes in `created`.
    if (create_fails) return -1;
    created.push_back(e);
    return int(created.size()) - 1;
  }
  bool update_effect(platform::HapticHandle, int id, const platform::HapticEffect& e) override {
    updates.push_back({id, e});
    return true;
  }
  bool run_effect(platform::HapticHandle, int id) override {
    runs.push_back(id);
    return true;
  }
  void stop_effect(platform::HapticHandle, int id) override {
    calls.push_back("stop " + std::to_string(id));
  }
  void destroy_effect(platform::HapticHandle, int id) override {
    calls.push_back("destroy " + std::to_string(id));
  }
  void stop_all(platform::HapticHandle) override { calls.push_back("stop all"); }
  void set_gain(platform::HapticHandle, int gain) override {
    calls.push_back("gain " + std::to_string(gain));
  }
  void set_autocentre(platform::HapticHandle, int level) override {
    autocentre.push_back(level);
    calls.push_back("autocentre " + std::to_string(level));
  }
  std::string error() override { return "fake"; }

  // A non-null token, not a real object: the methods here ignore it, and dereferencing it would
  // crash.
  static platform::HapticHandle handle() { return reinterpret_cast<platform::HapticHandle>(0x1000); }

  // The levels sent to effect `id`, in order.
  std::vector<int> levels(int id) const {
    std::vector<int> out;
    // Strengths given at creation are left out; only updates count.
    for (const Update& u : updates) {
      if (u.id != id) continue;
      out.push_back(u.effect.type == platform::HapticEffect::constant ? u.effect.level
                                                                      : u.effect.magnitude);
    }
    return out;
  }
};

}  // namespace vrn::osd::testing
