/*
 * Turns board kinds into display names and keys, and keys back into kinds, through one table
 * indexed by the enumerator's value.
 */
#include "rom/board_kind.h"

namespace vrn::rom {
namespace {
struct BoardNames {
  const char* key;
  const char* display;
};
// Row order must match the BoardKind values, since lookups use the value as the index: model1 is 4
// and so sits fifth.
constexpr BoardNames k_names[] = {
    {"model2", "Model 2"},        {"model2a", "Model 2A-CRX"}, {"model2b", "Model 2B-CRX"},
    {"model2c", "Model 2C-CRX"}, {"model1", "Model 1"},       {"model3", "Model 3"},
};
constexpr u32 k_count = sizeof k_names / sizeof k_names[0];
}  // namespace

const char* board_name(BoardKind kind) {
  const u32 v = u32(kind);
  return v < k_count ? k_names[v].display : "unknown";
}

const char* board_key(BoardKind kind) {
  const u32 v = u32(kind);
  return v < k_count ? k_names[v].key : "unknown";
}

bool board_supported(BoardKind kind) { return u32(kind) < k_count; }

// The match is exact, case included.
std::optional<BoardKind> parse_board(std::string_view text) {
  for (u32 i = 0; i < k_count; ++i) {
    if (text == k_names[i].key) return BoardKind(i);
  }
  return std::nullopt;
}

}  // namespace vrn::rom
