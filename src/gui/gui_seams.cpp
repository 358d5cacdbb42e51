// The places where the later pieces of the overlay draw: the folder browser
// and the load-error popup. Each is called where the frame order puts it
// and draws nothing yet.
#include "gui/gui.h"

namespace vrn::osd {

// The folder browser's popup, opened from a Paths page row.
void Gui::draw_dir_picker(Config&) {}

// The load-error popup, while m_load_error holds a game that failed.
void Gui::show_load_error(const std::string&, const std::string&, const std::vector<std::string>&) {}
void Gui::draw_load_error() {}

}  // namespace vrn::osd
