#pragma once
// The font tests' set-up: a headless ImGui, fontconfig over the test fonts,
// and a language folder of the fixture catalogues.
#include <fontconfig/fontconfig.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gui/fonts.h"
#include "gui/imgui_compat.h"
#include "gui/overlay_language.h"
#include "i18n/i18n.h"
#include "tests/gui/fixture.h"

namespace vrn::osd::test {

namespace fs = std::filesystem;

inline void use_font_conf(const std::string& path) {
  FcConfig* config = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(path.c_str()), FcTrue)) << path;
  ASSERT_TRUE(FcConfigBuildFonts(config));
  FcConfigSetCurrent(config);
  FcConfigDestroy(config);  // the current configuration keeps its own reference
}

class FontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("FONTCONFIG_FILE", vrn::test::test_font_conf().c_str(), 1);
    use_font_conf(vrn::test::test_font_conf());
    m_folder = fs::path(testing::TempDir()) / ("fonts_lang_" + std::to_string(::getpid()));
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    for (const char* code : {"ar", "he", "hi", "ru", "qps"}) {
      fs::copy_file(fs::path(VRN_SOURCE_DIR) / "tests/i18n/lang" / (std::string(code) + ".po"),
                    m_folder / (std::string(code) + ".po"));
    }
    select_folder();
    m_imgui = std::make_unique<vrn::test::ImGuiFixture>();
  }
  void TearDown() override {
    shutdown_fonts();
    m_imgui.reset();
    i18n::set_language("en");
    i18n::catalog().folder.clear();
    i18n::catalog().languages.clear();
    fs::remove_all(m_folder);
  }
  // The folder as init finds it: the language list, then the folder itself.
  void select_folder() {
    i18n::Catalog& cat = i18n::catalog();
    cat.languages.clear();
    for (const auto& entry : fs::directory_iterator(m_folder)) {
      if (entry.path().extension() == ".po") cat.languages.push_back({entry.path().stem().string(), "", ""});
    }
    cat.folder = m_folder;
  }
  // set_language and setup_fonts, with the log they wrote.
  bool setup(const std::string& code, std::string* log = nullptr) {
    ::testing::internal::CaptureStderr();
    i18n::set_language(code);
    const bool ok = setup_fonts();
    const std::string text = ::testing::internal::GetCapturedStderr();
    if (log) *log = text;
    return ok;
  }
  fs::path m_folder;
  std::unique_ptr<vrn::test::ImGuiFixture> m_imgui;
};

}  // namespace vrn::osd::test
