// The places where the later pieces of the overlay draw: the Input, Paths,
// Link, States, Hotkeys, System and About pages, the bezel and the
// crosshairs with the gun calibration, the game picker, the folder browser
// and the load-error popup. Each is called where the frame order puts it
// and draws nothing yet.
#include "gui/gui.h"

namespace vrn::osd {

// Pages 2 to 8 of the settings window.
void Gui::page_input(Widgets&, Config&, Input*) {}
void Gui::page_paths(Widgets&, Config&) {}
void Gui::page_link(Widgets&, Config&) {}
void Gui::page_states(Widgets&, Config&) {}
void Gui::page_hotkeys(Widgets&, Config&) {}
void Gui::page_system(Widgets&, Config&) {}
void Gui::page_about(Widgets&, Config&) {}

// The bezel may narrow m_game_rect to its transparent window.
void Gui::draw_bezel(const Config&) {}
void Gui::draw_crosshairs(const Config&, Input*) {}
void Gui::draw_calibration(Input*) {}

// The folder browser's popup, opened from a Paths page row.
void Gui::draw_dir_picker(Config&) {}

// The load-error popup, while m_load_error holds a game that failed.
void Gui::show_load_error(const std::string&, const std::string&, const std::vector<std::string>&) {}
void Gui::draw_load_error() {}

// The input pages' captures (wheel, pad button, pad axis, gun button).
bool Gui::input_capture_armed() const { return false; }
void Gui::cancel_capture() {}

}  // namespace vrn::osd
