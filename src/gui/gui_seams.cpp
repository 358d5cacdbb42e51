// The places where the later pieces of the overlay draw: the Input page
// and its captures. Each is called where the frame order puts it and
// draws nothing yet.
#include "gui/gui.h"

namespace vrn::osd {

// Page 2 of the settings window.
void Gui::page_input(Widgets&, Config&, Input*) {}

// The input pages' captures (wheel, pad button, pad axis, gun button).
bool Gui::input_capture_armed() const { return false; }
void Gui::cancel_capture() {}

}  // namespace vrn::osd
