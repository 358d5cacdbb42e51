#pragma once
// Shared pieces of the ROM tests: the fixture tree built by the fixture
// script, a scratch folder, and a capture of the log's text.
#include <filesystem>
#include <string>
#include <vector>

#include "app/log.h"
#include "base/types.h"

namespace vrn::rom::test {

// The fixture tree (chips, games.xml, archives); built once per build tree.
const std::string& fixtures();
// Chip bytes as the fixture script made them.
std::vector<u8> chip(const std::string& name);
u32 crc32_of(const std::vector<u8>& bytes);
// The fixture database, read once.
std::vector<u8> read_all(const std::filesystem::path& path);
void write_all(const std::filesystem::path& path, const std::string& text);

// A fresh empty folder, removed again at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::filesystem::path& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Sends the log to a file for the life of the object and reads it back.
class LogCapture {
 public:
  explicit LogCapture(int level = 0);
  ~LogCapture();
  std::string text();

 private:
  std::string m_path;
  int m_old_level;
};

}  // namespace vrn::rom::test
