// Page 8: the program's name and version, a notice, where the licence
// texts are, and the works it is built on.
#include <imgui.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "app/platform/platform.h"
#include "app/version.h"
#include "gui/folders.h"
#include "gui/gui.h"
#include "i18n/i18n.h"

namespace vrn::osd {
namespace {

using i18n::tr;

// The licence texts shipped with the program: beside it in the build tree,
// under share/tovrin once installed; empty when neither is there.
std::string licence_folder() {
  // Both candidates are built from the base path, so an empty one ends the search here; otherwise
  // "licenses" would be looked up in whatever the working directory happens to be.
  const std::string base = platform::base_path();
  if (base.empty()) return {};
  for (const char* relative : {"licenses", "../share/tovrin/licenses"}) {
    // Nothing is inserted between the two parts, so this relies on the base path ending in a
    // separator: "/opt/bin/" gives "/opt/bin/licenses", then "/opt/bin/../share/tovrin/licenses".
    const std::string folder = base + relative;
    if (is_real_folder(folder)) return folder;
  }
  return {};
}

// A file address for a local folder: every byte but the unreserved ones
// and the separators percent-encoded.
std::string file_url(const std::string& path) {
  std::string url = "file://";
  for (const char c : path) {
    // Where char is signed, bytes above 127 are negative, which isalnum must not be given and
    // which would print as more than two hex digits.
    const unsigned char b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url += c;
    } else {
      // Room for the percent sign, two hex digits and the terminator; b is at most 255, so the
      // text always fits.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", b);
      url += escaped;
    }
  }
  return url;
}

}  // namespace

void Gui::page_about(Widgets& kit, Config&) {
  const float s = kit.m_scale;
  const float F = ImGui::GetFontSize();
  ImGui::Dummy(ImVec2(0, 18 * s));
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const Theme& theme = *kit.m_theme;
    // The top byte is the colour's alpha. At zero the text is skipped, but the space below is
    // still reserved.
    if ((theme.accent >> 24) != 0) list->AddText(ImGui::GetFont(), 2 * F, at, theme.accent, "TOVRIN");
    if ((theme.text_secondary >> 24) != 0)
      list->AddText(ImGui::GetFont(), F, ImVec2(at.x + 2 * s, at.y + 2 * F + 4 * s), theme.text_secondary,
                    tr("A Sega Model 1, 2 & 3 arcade emulator"));
    // Draw list text does not move the layout cursor, so this claims its height. With F = 16 and s
    // = 1 the subtitle starts at 36, and the block is 56 tall.
    ImGui::Dummy(ImVec2(0, 2 * F + F + 8 * s));
  }

  kit.begin_section(tr("Tovrin"));
  kit.value_row(tr("Version"), nullptr, version_text, {});
  kit.value_row(tr("Notice"), nullptr, tr("Not affiliated with Sega. No game ROMs are included."), {});
  // Being static, the disk search runs once, on the first draw, and not every frame; a folder
  // added later goes unnoticed until restart.
  static const std::string licences = licence_folder();
  if (!licences.empty()) {
    static const std::string url = file_url(licences);
    kit.m_next_help = tr("The licence texts of the works Tovrin ships with, in a folder beside the program.");
    kit.link_row(tr("Licences"), nullptr, tr("Open the licence texts"), url.c_str(), {});
  }
  kit.end_section();

  kit.begin_section(tr("With thanks to"));
  kit.paragraph(tr("Tovrin exists because of open source shared with the community."));
  // Names of works stay untranslated; only their descriptions go through tr.
  kit.value_row("SDL2", nullptr, tr("windowing, input and audio"), {});
  kit.value_row("Dear ImGui", nullptr, tr("the menu's user interface"), {});
  kit.value_row("HarfBuzz", nullptr, tr("text shaping for translations"), {});
  kit.value_row("FriBidi", nullptr, tr("right-to-left text layout"), {});
  kit.value_row("fontconfig", nullptr, tr("finding system fonts for translations"), {});
  kit.value_row("stb", nullptr, tr("image decoding and font rasterising"), {});
  kit.value_row("pugixml", nullptr, tr("games.xml parsing"), {});
  kit.value_row("zlib", nullptr, tr("deflate decompression"), {});
  kit.value_row("libzip", nullptr, tr("ZIP archive reading"), {});
  kit.value_row("liblzma", nullptr, tr("7-Zip archive decompression"), {});
  kit.value_row("libarchive", nullptr, tr("archive reading"), {});
  kit.value_row("libcurl", nullptr, tr("artwork fetching (optional)"), {});
  kit.value_row("glslang", nullptr, tr("shader compilation"), {});
  kit.value_row("Noto Sans", nullptr, tr("the menu's font, SIL Open Font License 1.1"), {});
  kit.end_section();
}

}  // namespace vrn::osd
