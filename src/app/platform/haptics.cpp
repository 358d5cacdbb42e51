/*
 * Carries the Haptics interface over to SDL's haptic calls. A handle is an SDL_Haptic pointer
 * passed around as void*, and effects are translated into SDL's own structure on each create or
 * update. A caller opens a device, creates an effect, and then uses the returned id with that same
 * device to update, run, stop or destroy it.
 */
#include "app/platform/haptics.h"

#include <SDL.h>

namespace vrn::platform {

namespace {

// The header repeats SDL's numbers so that it need not include SDL. These checks let features()
// return SDL's bits unconverted.
static_assert(SDL_HAPTIC_CONSTANT == haptic_constant && SDL_HAPTIC_SINE == haptic_sine &&
              SDL_HAPTIC_GAIN == haptic_gain && SDL_HAPTIC_AUTOCENTER == haptic_autocenter);

SDL_Haptic* of(HapticHandle haptic) { return static_cast<SDL_Haptic*>(haptic); }

SDL_HapticEffect sdl_effect(const HapticEffect& e) {
  SDL_HapticEffect out;
  // SDL_HapticEffect is a union with delay, envelope and trigger fields that are not set below;
  // clearing it all keeps stray values out of them.
  SDL_memset(&out, 0, sizeof out);
  if (e.type == HapticEffect::constant) {
    out.type = SDL_HAPTIC_CONSTANT;
    out.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    for (int i = 0; i < 3; ++i) out.constant.direction.dir[i] = e.direction[i];
    // With no end of its own, the effect plays until it is stopped or destroyed.
    out.constant.length = SDL_HAPTIC_INFINITY;
    out.constant.level = e.level;
  } else {
    out.type = SDL_HAPTIC_SINE;
    out.periodic.direction.type = SDL_HAPTIC_CARTESIAN;
    for (int i = 0; i < 3; ++i) out.periodic.direction.dir[i] = e.direction[i];
    out.periodic.length = SDL_HAPTIC_INFINITY;
    out.periodic.period = e.period_ms;
    out.periodic.magnitude = e.magnitude;
  }
  return out;
}

class SdlHaptics final : public Haptics {
 public:
  HapticHandle open_from_joystick(JoystickHandle joystick) override {
    return joystick ? SDL_HapticOpenFromJoystick(static_cast<SDL_Joystick*>(joystick)) : nullptr;
  }
  int device_count() override { return SDL_NumHaptics(); }
  std::string device_name(int index) override {
    const char* name = SDL_HapticName(index);
    // SDL gives null for a bad index, and a std::string must not be built from null.
    return name ? name : "";
  }
  HapticHandle open(int index) override { return SDL_HapticOpen(index); }
  void close(HapticHandle haptic) override {
    if (haptic) SDL_HapticClose(of(haptic));
  }
  u32 features(HapticHandle haptic) override { return SDL_HapticQuery(of(haptic)); }
  // SDL's call reports how many effects the device can play at once, not how many are playing now.
  int max_playing(HapticHandle haptic) override { return SDL_HapticNumEffectsPlaying(of(haptic)); }
  int create_effect(HapticHandle haptic, const HapticEffect& effect) override {
    SDL_HapticEffect e = sdl_effect(effect);
    return SDL_HapticNewEffect(of(haptic), &e);
  }
  bool update_effect(HapticHandle haptic, int id, const HapticEffect& effect) override {
    SDL_HapticEffect e = sdl_effect(effect);
    return SDL_HapticUpdateEffect(of(haptic), id, &e) == 0;
  }
  bool run_effect(HapticHandle haptic, int id) override {
    return SDL_HapticRunEffect(of(haptic), id, SDL_HAPTIC_INFINITY) == 0;
  }
  void stop_effect(HapticHandle haptic, int id) override { SDL_HapticStopEffect(of(haptic), id); }
  void destroy_effect(HapticHandle haptic, int id) override {
    SDL_HapticDestroyEffect(of(haptic), id);
  }
  void stop_all(HapticHandle haptic) override { SDL_HapticStopAll(of(haptic)); }
  void set_gain(HapticHandle haptic, int gain) override { SDL_HapticSetGain(of(haptic), gain); }
  void set_autocentre(HapticHandle haptic, int level) override {
    SDL_HapticSetAutocenter(of(haptic), level);
  }
  std::string error() override { return SDL_GetError(); }
};

}  // namespace

Haptics& sdl_haptics() {
  // Built on the first call and kept until the program ends; callers must not delete it.
  static SdlHaptics haptics;
  return haptics;
}

}  // namespace vrn::platform
