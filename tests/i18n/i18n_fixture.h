#pragma once
// Shared helpers of the translation tests: a catalogue from text, and the
// process-wide state put back to English after each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "i18n/i18n.h"

namespace vrn::i18n::test {

inline void load_text(const std::string& po, const std::string& code = "xx") {
  std::istringstream in(po);
  load_catalog_stream(code, in);
}

inline std::string header(const std::string& plural_forms) {
  return "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\"Plural-Forms: " +
         plural_forms + "\\n\"\n\n";
}

// Every test starts and ends in English, with no hook and no folder.
class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    Catalog& cat = catalog();
    cat.display_hook = nullptr;
    cat.folder.clear();
    cat.languages.clear();
    set_language("en");
  }
};

}  // namespace vrn::i18n::test
