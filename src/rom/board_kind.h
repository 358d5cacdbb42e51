#pragma once
// The board families a game record names; stored as 32 bits in every game
// record and every state image.
#include <optional>
#include <string_view>

#include "base/types.h"

namespace vrn::rom {

enum class BoardKind : u32 {
  model2 = 0,
  model2a = 1,
  model2b = 2,
  model2c = 3,
  model1 = 4,
  model3 = 5,
};

// Display name ("Model 2A-CRX"), "unknown" for any other value.
const char* board_name(BoardKind kind);
// True for the six kinds above.
bool board_supported(BoardKind kind);
// The `board` attribute of games.xml ("model2a") to its kind.
std::optional<BoardKind> parse_board(std::string_view text);
// The enumerator's own name ("model2a"), "unknown" for any other value.
const char* board_key(BoardKind kind);

}  // namespace vrn::rom
