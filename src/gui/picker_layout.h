#pragma once
// The game picker's list as the grid shows it: which entries pass the
// system filter and the search, how many columns fit, where each tile and
// group header goes, and where the arrows move the selection. Recomputed
// every frame from the list; sizes are pixels at the UI scale s.
#include <string>
#include <vector>

#include "gui/scraper.h"

namespace vrn::osd {

// The system filter's English labels; 0 is every system.
inline constexpr const char* picker_systems[4] = {"All", "Model 1", "Model 2", "Model 3"};

// Indices of the entries that pass, in display order: with every system,
// grouped by system (byte order) with the list's order kept inside a group.
std::vector<int> picker_filter(const std::vector<PickerEntry>& entries, const char* search, int system_filter);

// The most columns from 8 down to 3 whose tiles stay 132 s wide, else 2.
int picker_columns(float usable_width, float s);

struct PickerTile {
  int entry = 0;  // index into the list
  int col = 0;
  int row = 0;
  float x = 0;
  float y = 0;
};

struct PickerGroup {
  const std::string* system = nullptr;
  float y = 0;
};

struct PickerGrid {
  std::vector<PickerTile> tiles;  // in display order
  std::vector<PickerGroup> groups;
  float content_height = 0;
};

// The tiles of `passing` in rows of `columns`, each tile_width by
// tile_height, with a header before each system's group when `grouped`.
PickerGrid layout_picker_grid(const std::vector<PickerEntry>& entries, const std::vector<int>& passing, int columns,
                              float tile_width, float tile_height, float s, bool grouped);

// The display position after Left/Right (`across` -1/+1) and then Up/Down
// (`down` -1/+1): the row above or below, at the largest column not right
// of the current one; the position stays where there is no such row.
int picker_move(const std::vector<PickerTile>& tiles, int position, int across, int down);

// How far up the description is shifted `time` seconds into its cycle
// (advanced by `dt` first, and wrapped): a text taller than its box waits
// 2.5 s, runs down at 22 px/s until its end shows 24 px early, waits 2.5 s
// and starts over; a text that fits never moves (and keeps no time).
float description_offset(float& time, float dt, float text_height, float visible_height);

// `typed` appended to the search text (capacity bytes with its NUL).
void append_search(char* search, size_t capacity, const std::string& typed);

}  // namespace vrn::osd
