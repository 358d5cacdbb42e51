/*
 * Keeps the language in use and the built fonts in step, falling back to English together, and
 * takes the font state down at shutdown.
 */
#include "gui/overlay_language.h"

#include "app/log.h"
#include "gui/fonts.h"
#include "gui/imgui_compat.h"
#include "i18n/i18n.h"

namespace vrn::osd {

std::string apply_language(const std::string& language, bool discover) {
  if (discover) i18n::init();
  std::string code = i18n::set_language(language);
  if (!setup_fonts()) {
    if (log::level() <= log::warn) {
      log::write(log::warn, "gui: showing the overlay in English instead of %s", code.c_str());
    }
    // The code changes too, so the caller is told the language really shown.
    code = i18n::set_language("en");
    setup_fonts();
  }
  return code;
}

bool fonts_begin_frame(float scale) { return compat::build_if_needed(scale); }

void shutdown_fonts() {
  teardown_fonts();
  compat::clear_sources();
  compat::forget_opengl3();
  shaped_glyphs().main_font = nullptr;
}

}  // namespace vrn::osd
