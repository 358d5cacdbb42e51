// Feeds arbitrary bytes to the catalogue reader and loader as a .po file,
// evaluates the plural rule it found, looks every key up through the
// translation functions, and parses the bytes as a plural rule of their own.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/log.h"
#include "i18n/i18n.h"

namespace {
std::string reverse_line(std::string_view line) { return std::string(line.rbegin(), line.rend()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vrn::log::set_level(vrn::log::error + 1);
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::istringstream in(bytes);
  vrn::i18n::load_catalog_stream("fz", in);
  vrn::i18n::Catalog& cat = vrn::i18n::catalog();
  cat.display_hook = &reverse_line;
  for (const int n : {0, 1, 2, 5, 11, 101, -1, 2147483647, -2147483647 - 1}) {
    if (cat.rule) vrn::i18n::eval_plural(*cat.rule, n);
    vrn::i18n::format_plural("%d file", "%d files", n, n);
  }
  int looked = 0;
  for (const auto& [key, forms] : cat.entries) {
    if (++looked > 64) break;
    vrn::i18n::tr(key.c_str());
    vrn::i18n::tr_id(key.c_str());
  }
  vrn::i18n::format("%s of %d", "x", 3);
  vrn::i18n::format("Slot %s", "quick");
  vrn::i18n::clear_caches();
  cat.display_hook = nullptr;
  if (auto rule = vrn::i18n::PluralParser::parse(bytes)) vrn::i18n::eval_plural(*rule, int(size));
  return 0;
}
