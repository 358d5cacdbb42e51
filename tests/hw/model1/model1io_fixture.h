#pragma once
// What the I/O-board tests share: the firmware assembled at build time and a
// save-state round trip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/types.h"
#include "state/archive.h"

namespace vrn::hw::test {

inline std::vector<u8> load_firmware(const std::string& name) {
  const std::string path = std::string(MODEL1IO_PROGRAM_DIR) + "/" + name;
  auto bytes = read_file(path);
  if (!bytes) ADD_FAILURE() << "missing firmware fixture " << path;
  return bytes.value_or(std::vector<u8>{});
}

template <typename Board>
std::vector<u8> save_state(Board& board) {
  std::vector<u8> image;
  Archive ar(image);
  board.serialize(ar);
  return image;
}

template <typename Board>
bool load_state(Board& board, const std::vector<u8>& image) {
  Archive ar{std::span<const u8>(image)};
  board.serialize(ar);
  return !ar.failed();
}

}  // namespace vrn::hw::test
