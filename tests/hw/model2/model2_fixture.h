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
#include "hw/model2/model2c.h"
#include "hw/model2/model2o.h"
#include "hw/model2/model2_softrender.h"
#include "i960_asm.h"
#include "rom/game_db.h"
#include "rom/game_spec.h"
#include "rom/rom_loader.h"
#include "rom/rom_set.h"
#include "state/machine_factory.h"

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

// One access of a bus table: the operation, the address and the value
// written or expected, and for the flag forms the flags expected (0xFFFF:
// not checked).
enum class BusOp { r8, r16, r32, w8, w16, w32, r8f, r32f, w8f, w32f, fetch };

struct BusAccess {
  BusOp op;
  u32 address;
  u32 value;
  u16 flags = 0xFFFF;
};

// Runs the accesses in order on a board's bus, checking what each read
// returns and the flags of the flag forms.
inline void run_accesses(Model2Board& m, const std::vector<BusAccess>& accesses) {
  for (size_t i = 0; i < accesses.size(); ++i) {
    const BusAccess& a = accesses[i];
    SCOPED_TRACE(testing::Message() << "access " << i << " at " << std::hex << a.address);
    u16 flags = 0xFFFF;
    switch (a.op) {
      case BusOp::r8: EXPECT_EQ(m.read8(a.address), u8(a.value)); break;
      case BusOp::r16: EXPECT_EQ(m.read16(a.address), u16(a.value)); break;
      case BusOp::r32: EXPECT_EQ(m.read32(a.address), a.value); break;
      case BusOp::w8: m.write8(a.address, u8(a.value)); break;
      case BusOp::w16: m.write16(a.address, u16(a.value)); break;
      case BusOp::w32: m.write32(a.address, a.value); break;
      case BusOp::r8f: {
        const auto r = m.read8_with_flags(a.address);
        EXPECT_EQ(r.value, u8(a.value));
        flags = r.flags;
        break;
      }
      case BusOp::r32f: {
        const auto r = m.read32_with_flags(a.address);
        EXPECT_EQ(r.value, a.value);
        flags = r.flags;
        break;
      }
      case BusOp::w8f: flags = m.write8_with_flags(a.address, u8(a.value)); break;
      case BusOp::w32f: flags = m.write32_with_flags(a.address, a.value); break;
      case BusOp::fetch: EXPECT_EQ(m.fetch32(a.address), a.value); break;
    }
    if (a.flags != 0xFFFF) {
      EXPECT_EQ(flags, a.flags);
    }
  }
}

// One row of a board's bus table on `m`: the unmapped counts cleared, the
// row's setup where its table has one, its accesses, then the counts it
// expects and its own checks.
template <typename M, typename Case>
void run_bus_case(M& m, const Case& c) {
  m.m_unmapped_reads.clear();
  m.m_unmapped_writes.clear();
  if constexpr (requires { c.setup; }) {
    if (c.setup) c.setup(m);
  }
  run_accesses(m, c.accesses);
  EXPECT_EQ(m.m_unmapped_reads, c.unmapped_reads);
  EXPECT_EQ(m.m_unmapped_writes, c.unmapped_writes);
  if (c.verify) c.verify(m);
}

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

struct Board2C : BoardOf<Model2C> {
  Board2C() : BoardOf("tv2c_unit", rom::BoardKind::model2c, {"board2c.s"}) {}
};

struct BoardO : BoardOf<Model2Original> {
  explicit BoardO(const char* name = "tv2o_unit") : BoardOf(name, rom::BoardKind::model2, {}) {}
};

#ifdef VRN_TESTSETS_DIR
// A built test set through the game database and the ROM loader.
inline std::unique_ptr<Machine> load_set(const std::string& set) {
  std::vector<rom::GameSpec> games;
  const std::string dir = VRN_TESTSETS_DIR;
  if (!rom::load_games(games, dir + "/games.xml")) return nullptr;
  auto loaded = rom::load_rom_set(games, dir + "/" + set + ".zip", "");
  if (!loaded) return nullptr;
  std::unique_ptr<Machine> m = create_machine(loaded->spec, std::move(loaded->roms));
  if (m) m->reset();
  return m;
}

// The offset of the first byte where two images differ, -1 when they are
// equal; the images are megabytes, so this names the place instead.
inline long long first_difference(const std::vector<u8>& a, const std::vector<u8>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return (long long)i;
  return a.size() == b.size() ? -1 : (long long)n;
}

inline std::vector<u8> save(Machine& m) {
  std::vector<u8> image;
  EXPECT_TRUE(m.save_state_data(image));
  return image;
}

inline void run(Machine& m, int frames) {
  for (int i = 0; i < frames; ++i) m.run_frame();
}

// A set and the frames of a replay check.
struct Replay {
  const char* set;
  int first, then;
};

inline void PrintTo(const Replay& r, std::ostream* os) { *os << r.set << "@" << r.first; }

// A replay case's test name: the set and the frame its state is taken at.
inline std::string replay_name(const ::testing::TestParamInfo<Replay>& info) {
  return std::string(info.param.set) + "_at_" + std::to_string(info.param.first);
}

// A set's picture as the software renderer draws it after `frames` frames,
// against the builder's prediction in the sets' "expected" folder; both
// pictures are left in the test's scratch folder when they differ.
inline void expect_set_picture(const std::string& set, int frames) {
  std::unique_ptr<Machine> m = load_set(set);
  ASSERT_NE(m, nullptr) << "build the test sets into " << VRN_TESTSETS_DIR;
  run(*m, frames);
  Model2MachineBase& board = *m->as_model2_base();
  board.compose_video();
  std::vector<u32> pixels(Model2SoftRenderer::picture_pixels, 0);
  Model2SoftRenderer renderer;
  renderer.render_machine(board, board.render_frame(), pixels);
  std::string actual = "P6\n496 384\n255\n";
  for (u32 p : pixels) actual += {char(p & 0xFF), char((p >> 8) & 0xFF), char((p >> 16) & 0xFF)};
  const std::string expected =
      read_text(std::filesystem::path(VRN_TESTSETS_DIR) / "expected" / (set + ".ppm"));
  ASSERT_FALSE(expected.empty()) << "no expected picture for " << set;
  if (actual != expected) {
    const auto dir = scratch_dir();
    std::ofstream(dir / (set + ".actual.ppm"), std::ios::binary) << actual;
    std::ofstream(dir / (set + ".expected.ppm"), std::ios::binary) << expected;
    size_t first = 0;
    while (first < actual.size() && first < expected.size() && actual[first] == expected[first]) ++first;
    const size_t pixel = first < 15 ? 0 : (first - 15) / 3;
    ADD_FAILURE() << set << ": the picture differs first at (" << pixel % 496 << ", " << pixel / 496
                  << "); both pictures in " << dir;
  }
}
// A state taken after `first` frames replays the board byte for byte: two
// saves with no frame between agree, and loaded into the same machine or
// into a fresh one of the same set (reset and one frame run), `then` more
// frames give the image, cycle count and frame count of the first run.
inline void expect_state_replays(const std::string& set, int first, int then) {
  std::unique_ptr<Machine> m = load_set(set);
  ASSERT_NE(m, nullptr) << "build the test sets into " << VRN_TESTSETS_DIR;
  run(*m, first);
  const std::vector<u8> a = save(*m);
  EXPECT_EQ(first_difference(save(*m), a), -1);
  run(*m, then);
  const std::vector<u8> b = save(*m);
  ASSERT_TRUE(m->load_state_data(a));
  EXPECT_EQ(first_difference(save(*m), a), -1);
  run(*m, then);
  EXPECT_EQ(first_difference(save(*m), b), -1);

  std::unique_ptr<Machine> other = load_set(set);
  ASSERT_NE(other, nullptr);
  run(*other, 1);
  ASSERT_TRUE(other->load_state_data(a));
  run(*other, then);
  EXPECT_EQ(first_difference(save(*other), b), -1);
  EXPECT_EQ(other->master_cycles(), m->master_cycles());
  EXPECT_EQ(other->frames_run(), m->frames_run());
}
#endif


}  // namespace vrn::hw::test
