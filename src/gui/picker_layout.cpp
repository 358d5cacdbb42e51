/*
 * Turns the entry list into tile positions and moves a selection over them. picker_filter yields
 * indices into the list, layout_picker_grid places tiles in that order, and picker_move reads the
 * rows and columns it assigned, so a position counts tiles, not list entries. No state is kept
 * here: the scroll time and search buffer belong to the caller.
 */
#include "gui/picker_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vrn::osd {
namespace {

// Only ASCII letters change; bytes of multibyte characters pass through untouched, whatever the
// locale.
std::string lower_bytes(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

}  // namespace

std::vector<int> picker_filter(const std::vector<PickerEntry>& entries, const char* search, int system_filter) {
  // An out-of-range filter counts as 0, which also keeps the index into picker_systems in bounds.
  const int filter = system_filter >= 1 && system_filter <= 3 ? system_filter : 0;
  const std::string needle = lower_bytes(search ? search : "");
  std::vector<int> passing;
  for (size_t i = 0; i < entries.size(); ++i) {
    const PickerEntry& e = entries[i];
    if (filter != 0 && e.system != picker_systems[filter]) continue;
    if (!needle.empty() && lower_bytes(e.title + " " + e.set).find(needle) == std::string::npos) continue;
    passing.push_back(int(i));
  }
  if (filter == 0) {
    std::stable_sort(passing.begin(), passing.end(),
                     [&](int a, int b) { return entries[size_t(a)].system < entries[size_t(b)].system; });
  }
  return passing;
}

int picker_columns(float usable_width, float s) {
  for (int c = 8; c >= 3; --c) {
    // The gaps come off first: at 1000 wide and s = 1, 8 columns give 114.5 each, 7 give about
    // 132.6, so 7.
    if ((usable_width - float(c - 1) * 12 * s) / float(c) >= 132 * s) return c;
  }
  return 2;
}

PickerGrid layout_picker_grid(const std::vector<PickerEntry>& entries, const std::vector<int>& passing, int columns,
                              float tile_width, float tile_height, float s, bool grouped) {
  PickerGrid grid;
  const int c = std::max(columns, 1);
  int col = 0;
  int row = 0;
  float y = 0;
  const std::string* group = nullptr;
  for (const int index : passing) {
    const std::string& system = entries[size_t(index)].system;
    if (grouped && (!group || system != *group)) {
      // Wrapping waits for the next tile, so even a full last row still has col > 0 and is closed
      // here, once.
      if (col > 0) {
        y += tile_height + 12 * s;
        row += 1;
      }
      if (!grid.tiles.empty()) y += 8 * s;
      // The header borrows the entry's string, so `entries` must outlive the grid unchanged.
      grid.groups.push_back({&system, y});
      col = 0;
      y += 26 * s;
      group = &system;
    }
    if (col == c) {
      row += 1;
      y += tile_height + 12 * s;
      col = 0;
    }
    grid.tiles.push_back({index, col, row, float(col) * (tile_width + 12 * s), y});
    col += 1;
  }
  grid.content_height = grid.tiles.empty() ? 0.0f : grid.tiles.back().y + tile_height + 8 * s;
  return grid;
}

int picker_move(const std::vector<PickerTile>& tiles, int position, int across, int down) {
  const int n = int(tiles.size());
  if (n == 0) return position;
  int p = std::clamp(position + across, 0, n - 1);
  if (down != 0) {
    const int row = tiles[size_t(p)].row + down;
    const int col = tiles[size_t(p)].col;
    int target = -1;
    for (int i = 0; i < n; ++i) {
      const PickerTile& t = tiles[size_t(i)];
      if (t.row != row) continue;
      // A shorter row yields its last tile: from column 4 into columns 0 to 2, it lands on 2.
      if (target < 0 || t.col <= col) target = i;
    }
    if (target >= 0) p = target;
  }
  return p;
}

float description_offset(float& time, float dt, float text_height, float visible_height) {
  if (text_height <= visible_height) return 0.0f;
  time += dt;
  const float end = text_height - visible_height + 24;
  // With 296 px of text in 100, end is 220: it arrives at 12.5 s and restarts after 15 s.
  if (time > end / 22 + 5) time = 0;
  return time <= 2.5f ? 0.0f : std::min((time - 2.5f) * 22, end);
}

void append_search(char* search, size_t capacity, const std::string& typed) {
  if (capacity == 0) return;
  // The bounded scan leaves room for the NUL even if the buffer had none.
  size_t length = strnlen(search, capacity - 1);
  for (const char c : typed) {
    if (length + 1 >= capacity) break;
    search[length++] = c;
  }
  search[length] = '\0';
}

}  // namespace vrn::osd
