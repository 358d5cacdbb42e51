// i18n_bench: the costs the overlay pays for its texts. A cached tr (every
// label, every frame), an uncached shape_line of 40 Arabic letters, the
// Arabic set-up with 500 entries, and the atlas rebuild after a miss.
// Run from the build tree: it uses the test fonts' fontconfig file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include <fontconfig/fontconfig.h>

#include "app/log.h"
#include "gui/fonts.h"
#include "gui/imgui_compat.h"
#include "gui/overlay_language.h"
#include "i18n/i18n.h"
#include "tests/gui/fixture.h"

namespace {

// Counts allocations, so the cached lookup can show it makes none.
std::size_t g_allocations = 0;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string arabic_letters(int count, int seed) {
  static const char32_t letters[] = {0x0627, 0x0628, 0x062A, 0x062B, 0x062C, 0x062D, 0x062E, 0x062F,
                                     0x0630, 0x0631, 0x0632, 0x0633, 0x0634, 0x0635, 0x0636, 0x0637,
                                     0x0638, 0x0639, 0x063A, 0x0641, 0x0642, 0x0643, 0x0644, 0x0645,
                                     0x0646, 0x0647, 0x0648, 0x064A};
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i % 6 == 5) out += ' ';
    vrn::i18n::append_utf8(out, letters[(i * 7 + seed * 13) % 28]);
  }
  return out;
}

}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
  namespace fs = std::filesystem;
  using namespace vrn;
  const std::string conf = std::string(VRN_BINARY_DIR) + "/tests/gui/fonts.conf";
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  vrn::log::set_level(vrn::log::warn);

  // A catalogue of 500 Arabic entries.
  const fs::path folder = fs::temp_directory_path() / "i18n_bench_lang";
  fs::create_directories(folder);
  {
    std::ofstream po(folder / "ar.po", std::ios::binary);
    po << "msgid \"\"\nmsgstr \"Plural-Forms: nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : "
          "n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;\\n\"\n\n";
    for (int i = 0; i < 500; ++i) {
      po << "msgid \"Label number " << i << "\"\nmsgstr \"" << arabic_letters(8 + i % 24, i) << "\"\n\n";
    }
  }
  i18n::Catalog& cat = i18n::catalog();
  cat.folder = folder;
  cat.languages = {{"ar", "", ""}};
  vrn::test::ImGuiFixture imgui;

  const auto start_setup = Clock::now();
  const std::string code = osd::apply_language("ar", false);
  const double setup = seconds_since(start_setup);
  std::printf("Arabic set-up, 500 entries: %.1f ms (target < 300 ms; %s, %zu glyphs, atlas %dx%d)\n", setup * 1e3,
              code.c_str(), osd::shaped_glyphs().glyphs.size(), ImGui::GetIO().Fonts->TexWidth,
              ImGui::GetIO().Fonts->TexHeight);

  // Cached tr: the same label as every frame asks for it.
  const char* label = "Label number 42";
  i18n::tr(label);
  const int lookups = 2000000;
  const std::size_t allocations_before = g_allocations;
  const auto start_tr = Clock::now();
  std::size_t sink = 0;
  for (int i = 0; i < lookups; ++i) sink += reinterpret_cast<std::uintptr_t>(i18n::tr(label)) & 1;
  const double tr_time = seconds_since(start_tr) / lookups;
  std::printf("cached tr: %.1f ns per call, %zu allocations (target < 50 ns, none)\n", tr_time * 1e9,
              g_allocations - allocations_before);

  // Uncached shape_line: a fresh 40-letter line each call.
  const int lines = 2000;
  std::vector<std::string> texts;
  for (int i = 0; i < lines; ++i) texts.push_back(arabic_letters(40, 1000 + i));
  const auto start_shape = Clock::now();
  for (const auto& text : texts) sink += osd::shape_line(text).size();
  const double shape_time = seconds_since(start_shape) / lines;
  std::printf("uncached shape_line, 40 Arabic letters: %.1f us per line (target < 40 us)\n", shape_time * 1e6);

  // An atlas rebuild after a miss: a new glyph, the next begin_frame.
  double rebuild_total = 0;
  const int rebuilds = 20;
  for (int i = 0; i < rebuilds; ++i) {
    osd::shape_line(arabic_letters(3, 5000 + i) + "\xd9\x8b");
    const auto start = Clock::now();
    osd::fonts_begin_frame(1.0f);
    rebuild_total += seconds_since(start);
  }
  std::printf("atlas rebuild after a miss: %.1f ms (target < 60 ms)\n", rebuild_total / rebuilds * 1e3);
  osd::shutdown_fonts();
  fs::remove_all(folder);
  return sink == 0xFFFFFFFF;
}
