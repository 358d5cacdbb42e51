// po_dump FILE.po [--plurals LIST]
// Prints a catalogue as the overlay reads it: its plural rule, every stored
// key with its forms (keys in byte order, escapes written back, and whether
// `format` would take form 0 for the key), the string count, and for each
// count of LIST ("0-1000,2147483647") the form the rule picks. Two files
// that print the same are the same to the overlay.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "i18n/i18n.h"

namespace {

using vrn::i18n::PluralNode;

std::string escaped(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += char(c);
        }
    }
  }
  return out;
}

// The rule written back fully bracketed, so spacing and redundant brackets
// of the source do not show.
std::string rule_text(const PluralNode& node) {
  static const char* const operators[] = {"", "", "!", "*", "/", "%", "+", "-", "<", "<=",
                                          ">", ">=", "==", "!=", "&&", "||", "?"};
  switch (node.kind) {
    case PluralNode::variable: return "n";
    case PluralNode::constant: return std::to_string(node.value);
    case PluralNode::logical_not: return "!" + rule_text(*node.child[0]);
    case PluralNode::conditional:
      return "(" + rule_text(*node.child[0]) + " ? " + rule_text(*node.child[1]) + " : " +
             rule_text(*node.child[2]) + ")";
    default:
      return "(" + rule_text(*node.child[0]) + " " + operators[node.kind] + " " +
             rule_text(*node.child[1]) + ")";
  }
}

bool parse_counts(const char* list, std::vector<long long>& counts) {
  std::string text(list);
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, end - start);
    char* rest = nullptr;
    const long long first = std::strtoll(item.c_str(), &rest, 10);
    long long last = first;
    if (*rest == '-') last = std::strtoll(rest + 1, &rest, 10);
    if (item.empty() || *rest != '\0' || last < first || first < -2147483648LL || last > 2147483647LL ||
        last - first > 1000000) {
      return false;
    }
    for (long long n = first; n <= last; ++n) counts.push_back(n);
    start = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--plurals")) {
    std::fprintf(stderr, "usage: po_dump FILE.po [--plurals 0-1000,2147483647]\n");
    return 2;
  }
  std::vector<long long> counts;
  if (argc == 4 && !parse_counts(argv[3], counts)) {
    std::fprintf(stderr, "po_dump: bad count list '%s'\n", argv[3]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "po_dump: cannot open %s\n", argv[1]);
    return 1;
  }
  vrn::log::set_level(vrn::log::warn);
  const std::string code = std::filesystem::path(argv[1]).stem().string();
  vrn::i18n::load_catalog_stream(code, in);

  const vrn::i18n::Catalog& cat = vrn::i18n::catalog();
  std::printf("plural: %s\n", cat.rule ? rule_text(*cat.rule).c_str() : "none");
  std::vector<const std::string*> keys;
  for (const auto& entry : cat.entries) keys.push_back(&entry.first);
  std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* key : keys) {
    const auto& forms = cat.entries.at(*key);
    std::printf("\"%s\"%s\n", escaped(*key).c_str(),
                vrn::i18n::format_accepted(*key, forms[0]) ? "" : " (format refused)");
    for (size_t i = 0; i < forms.size(); ++i) std::printf("  [%zu] \"%s\"\n", i, escaped(forms[i]).c_str());
  }
  std::printf("strings: %zu\n", cat.entries.size());
  for (const long long n : counts) {
    const unsigned form = cat.rule ? vrn::i18n::eval_plural(*cat.rule, int(n)) : (n != 1 ? 1u : 0u);
    std::printf("n %lld form %u\n", n, form);
  }
  return 0;
}
