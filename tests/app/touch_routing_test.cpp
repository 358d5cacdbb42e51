// Where the loop's routing sends touches: fingers to the touch pad first
// while it takes events, the mouse events SDL makes from touches kept from
// the overlay while the pad shows, and focus loss or going to the
// background letting go of every finger (SDL2 reports no cancelled touch).
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/events.h"
#include "gui/virtual_gamepad.h"
#include "osd/input.h"
#include "tests/gui/fixture.h"

namespace vrn {
namespace {

using platform::Event;

struct Routing : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(f.started);
    f.config.virtual_gamepad = mode_on;
    route.config = &f.config;
    route.gui = &f.gui;
    route.window = &f.window;
    route.touch_pad = &pad;
    route.input = &input;
    route.machine = true;
    route.touch_takes_events = true;
    route.touch_full = true;
    route.touch_width = 1280;
    route.touch_height = 720;
    Event drain;
    while (platform::poll_event(drain)) {
    }
  }

  // The event pushed, as the loop polls it. SDL2 ends each poll cycle with
  // a sentinel, so an event pushed mid-cycle comes in the next one.
  static Event take(u32 sdl_type) {
    Event event;
    for (int cycle = 0; cycle < 2; ++cycle) {
      Event e;
      bool found = false;
      while (platform::poll_event(e)) {
        if (!found && static_cast<const SDL_Event*>(e.sdl_event())->type == sdl_type) {
          event = e;
          found = true;
        }
      }
      if (found) return event;
    }
    ADD_FAILURE() << "no event of type " << sdl_type;
    return event;
  }
  Event polled(SDL_Event e) {
    EXPECT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    return take(e.type);
  }
  Event finger(Event::Kind kind, i64 id, float x, float y) {
    EXPECT_TRUE(platform::push_finger_event(f.window.id(), kind, id, x / 1280, y / 720));
    return take(kind == Event::finger_down ? SDL_FINGERDOWN : kind == Event::finger_up ? SDL_FINGERUP : SDL_FINGERMOTION);
  }
  // A finger resting on the pad's A button.
  void finger_on_a() {
    for (const auto& c : pad.layout(f.config, nullptr, true, 1280, 720)) {
      if (c.type == 14) route_event(finger(Event::finger_down, 9, c.x, c.y), route, flags);
    }
    ASSERT_EQ(pad.touch_count(), 1u);
  }

  test::OverlayFixture f;
  osd::Input input;
  osd::VirtualGamepad pad;
  LoopFlags flags;
  RouteContext route;
};

TEST_F(Routing, mouse_buttons_made_from_touches_reach_the_overlay_only_while_the_pad_is_hidden) {
  const struct {
    const char* what;
    bool takes_events, full, from_touch;
    bool overlay_sees_it;
  } cases[] = {
      {"a touch's button, the pad shown", true, true, true, false},
      {"the mouse's own button, the pad shown", true, true, false, true},
      {"a touch's button, the menu open", false, true, true, true},
      {"a touch's button, the pad off", true, false, true, true},
  };
  for (const auto& c : cases) {
    route.touch_takes_events = c.takes_events;
    route.touch_full = c.full;
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.which = c.from_touch ? SDL_TOUCH_MOUSEID : 0;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.x = 640;
    e.button.y = 400;
    const Event event = polled(e);
    EXPECT_EQ(event.from_touch, c.from_touch) << c.what;
    route_event(event, route, flags);
    // ImGui's SDL back end holds a pressed button down for the frame it
    // arrived in, whatever SDL's own mouse state says.
    f.gui.begin_frame();
    EXPECT_EQ(ImGui::GetIO().MouseDown[0], c.overlay_sees_it) << c.what;
    f.gui.draw(f.config, f.gpus, f.fps, "OpenGL", nullptr);
    f.gui.render();
  }
}

TEST_F(Routing, fingers_go_to_the_pad_only_while_it_takes_events) {
  finger_on_a();
  route.touch_takes_events = false;  // the menu opened
  route_event(finger(Event::finger_up, 9, 0, 0), route, flags);
  EXPECT_EQ(pad.touch_count(), 1u);
  route.touch_takes_events = true;
  route_event(finger(Event::finger_up, 9, 0, 0), route, flags);
  EXPECT_EQ(pad.touch_count(), 0u);
}

TEST_F(Routing, focus_loss_and_the_background_let_go_of_every_finger) {
  for (const Event::Kind kind : {Event::focus_lost, Event::will_enter_background, Event::did_enter_background}) {
    finger_on_a();
    input.touch.active = true;
    Event event;
    event.kind = kind;
    route_event(event, route, flags);
    EXPECT_EQ(pad.touch_count(), 0u) << kind;
    EXPECT_FALSE(input.touch.active) << kind;
  }
}

TEST_F(Routing, sdl_reports_a_window_losing_the_focus_as_focus_lost) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  e.window.windowID = f.window.id();
  EXPECT_EQ(polled(e).kind, Event::focus_lost);
}

}  // namespace
}  // namespace vrn
