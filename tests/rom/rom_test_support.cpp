/*
 * Prepares and cleans up what the ROM tests need on disk: generated fixtures, scratch folders and
 * a log file that can be read back. The fixtures are made on first use and stay in the build tree,
 * while scratch folders and log files are removed by their owners' destructors.
 */
#include "rom_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include <zlib.h>

#include "app/log.h"

namespace vrn::rom::test {
namespace fs = std::filesystem;

// A failing script is reported in the test that asked first; the path is returned all the same, so
// later tests fail on the files they lack.
const std::string& fixtures() {
  static const std::string dir = [] {
    const std::string out = std::string(VRN_BINARY_DIR) + "/tests/rom/fixtures";
    const std::string script =
        std::string(VRN_SOURCE_DIR) + "/tests/tools/rom_fixtures/make_rom_fixtures.py";
    const std::string command = "python3 '" + script + "' '" + out + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "fixture script failed: " << command;
    return out;
  }();
  return dir;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<u8> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

u32 crc32_of(const std::vector<u8>& bytes) {
  return u32(crc32_z(0, bytes.data(), bytes.size()));
}

std::vector<u8> chip(const std::string& name) { return read_all(fs::path(fixtures()) / "chips" / name); }

ScratchDir::ScratchDir() {
  static std::atomic<u32> counter{0};
  std::random_device rd;
  // The counter separates objects within one process, and the random number separates test
  // processes running at the same time.
  m_path = fs::temp_directory_path() /
           ("vrn_rom_test_" + std::to_string(rd()) + "_" + std::to_string(counter++));
  fs::create_directories(m_path);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // The error-code form does not throw on a failed removal, which matters in a destructor.
  fs::remove_all(m_path, ec);
}

LogCapture::LogCapture(int level) : m_old_level(vrn::log::level()) {
  static std::atomic<u32> counter{0};
  std::random_device rd;
  m_path = (fs::temp_directory_path() /
            ("vrn_rom_log_" + std::to_string(rd()) + "_" + std::to_string(counter++) + ".log"))
               .string();
  vrn::log::open_file(m_path);
  vrn::log::set_level(level);
}

LogCapture::~LogCapture() {
  // Closed before removal, since Windows refuses to delete an open file.
  vrn::log::close_file();
  vrn::log::set_level(m_old_level);
  std::error_code ec;
  fs::remove(m_path, ec);
}

std::string LogCapture::text() {
  // Closing writes out buffered lines, so the read below sees them all.
  vrn::log::close_file();
  const std::vector<u8> bytes = read_all(m_path);
  vrn::log::open_file(m_path);  // reopening truncates: each text() returns what came since
  return {bytes.begin(), bytes.end()};
}

}  // namespace vrn::rom::test
