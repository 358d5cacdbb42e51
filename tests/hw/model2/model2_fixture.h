#pragma once
// A Model 2 machine for the board tests: its program assembled from the
// test sets' prelude and a small body, its game record and ROM regions set
// up by the test, and a log capture for the lines the board writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/log.h"
#include "hw/model2/model2.h"
#include "hw/model2/model2b.h"
#include "i960_asm.h"
#include "rom/game_spec.h"
#include "rom/rom_set.h"

namespace vrn::hw::test {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The prelude of the test sets (and, after it, the board's own prelude
// files) with `body` as the rest of the program; the handlers the body
// leaves out count as unexpected.
inline std::vector<u8> assemble_program(const std::string& body,
                                        const std::vector<const char*>& board_preludes = {}) {
  const auto programs = std::filesystem::path(VRN_SOURCE_DIR) / "tests/tools/testsets/programs";
  std::string source = read_text(programs / "common.s");
  for (const char* part : board_preludes) source += "\n" + read_text(programs / part);
  source += "\n" + body + "\n";
  for (const char* handler : {"vblank_handler", "timer_handler", "serial_handler"})
    if (source.find(std::string("\n") + handler + ":") == std::string::npos)
      source += std::string(handler) + " = unexpected_handler\n";
  const auto result = tools::i960_asm::assemble(source, 0);
  EXPECT_TRUE(result.ok) << result.error;
  return result.bytes;
}

// A per-test folder under the build tree.
inline std::filesystem::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const auto dir = std::filesystem::path(VRN_BINARY_DIR) / "test_scratch" / "model2" /
                   (name + "." + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Captures the log into a file of the test's scratch folder.
class LogCapture {
 public:
  LogCapture() : m_path((scratch_dir() / "log.txt").string()), m_level(log::level()) {
    log::set_level(log::debug);
    log::open_file(m_path);
  }
  ~LogCapture() {
    log::close_file();
    log::set_level(m_level);
  }
  std::string text() {
    log::close_file();
    m_seen += read_text(m_path);
    log::open_file(m_path);
    return m_seen;
  }

 private:
  std::string m_path;
  int m_level;
  std::string m_seen;
};

// A board of type M with a game record of its kind.
template <typename M>
struct BoardOf {
  rom::GameSpec game;
  rom::RomSet roms;
  std::unique_ptr<M> machine = std::make_unique<M>();
  std::vector<const char*> preludes;

  BoardOf(const char* name, rom::BoardKind kind, std::vector<const char*> board_preludes)
      : preludes(std::move(board_preludes)) {
    game.name = name;
    game.title = "Board unit test";
    game.board = kind;
  }
  // The program alone, padded to `size` bytes when larger.
  void set_program(const std::string& body = "main:\n    ret\n", size_t size = 0) {
    std::vector<u8> bytes = assemble_program(body, preludes);
    if (bytes.size() < size) bytes.resize(size, 0);
    roms.set_region("maincpu", std::move(bytes));
  }
  bool init() { return machine->init(game, std::move(roms)); }
  M& m() { return *machine; }
};

struct Board : BoardOf<Model2> {
  Board() : BoardOf("tv2a_unit", rom::BoardKind::model2a, {}) {}
};

struct Board2B : BoardOf<Model2B> {
  Board2B() : BoardOf("tv2b_unit", rom::BoardKind::model2b, {"board2b.s"}) {}
};

}  // namespace vrn::hw::test
