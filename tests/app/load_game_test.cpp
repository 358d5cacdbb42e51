/*
 * Checks that loading a set yields a machine together with the right typed views of it, and that
 * attaching a cabinet link gives the machine's link board a transport or none. load_game
 * identifies the archive, reads its ROM regions and hands both to a builder, which some tests
 * replace to force a failure or to see the arguments. Real boards come from a generated fixture
 * tree and from test sets that must be built beforehand. The link test uses a recording board to
 * see what was handed over, and a captured log shows outcomes that the return values do not.
 */
#include "app/load_game.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/log.h"
#include "hw/comm/comm_board.h"
#include "hw/comm/udp_transport.h"
#include "hw/model2/model2.h"
#include "hw/model2/model2b.h"
#include "hw/model2/model2c.h"
#include "hw/model2/model2o.h"
#include "rom/game_db.h"
#include "tests/hw/model2/fake_model2_machine.h"
#include "tests/state/test_machine.h"

namespace vrn {
namespace {

namespace fs = std::filesystem;

// The ROM fixture tree, made once for this test program in its own folder.
const std::string& fixtures() {
  // The static initialiser runs the script at the first call only, so a failure is reported under
  // whichever test asks first. The path is returned even then, and the tests that need the files
  // fail in turn. The single quotes keep paths with spaces in one piece for the shell.
  static const std::string dir = [] {
    const std::string out = std::string(VRN_BINARY_DIR) + "/tests/app/load_game_fixtures";
    const std::string command = "python3 '" + std::string(VRN_SOURCE_DIR) +
                                "/tests/tools/rom_fixtures/make_rom_fixtures.py' '" + out + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "fixture script failed: " << command;
    return out;
  }();
  return dir;
}

const std::vector<rom::GameSpec>& database() {
  static const std::vector<rom::GameSpec> games = [] {
    std::vector<rom::GameSpec> g;
    // EXPECT is used because ASSERT returns without a value, which a lambda that returns a vector
    // cannot do.
    EXPECT_TRUE(rom::load_games(g, fixtures() + "/games.xml"));
    return g;
  }();
  return games;
}

// Sends the log to a file for the test's life and reads it back.
class LogCapture {
 public:
  // The process number keeps test programs that run side by side from sharing a log file.
  LogCapture() : m_path(fs::temp_directory_path() / ("vrn_load_log_" + std::to_string(::getpid()))) {
    // The level is saved before it is changed, so that the destructor can put it back for the
    // tests that follow.
    m_level = log::level();
    log::set_level(log::debug);
    log::open_file(m_path.string());
  }
  ~LogCapture() {
    log::close_file();
    log::set_level(m_level);
    fs::remove(m_path);
  }
  std::string text() {
    // Debug lines may still wait in the stream's buffer, so the file is closed before it is read.
    // Opening it again empties it, so a second call returns only what was logged since the first.
    log::close_file();
    std::ifstream in(m_path);
    std::string t{std::istreambuf_iterator<char>(in), {}};
    log::open_file(m_path.string());
    return t;
  }

 private:
  fs::path m_path;
  int m_level;
};

// Stands in for a link board and records what attach_cabinet_link gives it. The board owns the
// transport, so a new one, even a null one, destroys the one before.
class RecordingBoard : public hw::CommBoard {
 public:
  void set_transport(std::unique_ptr<hw::CommTransport> transport) override {
    ++m_transports_given;
    m_transport = std::move(transport);
  }
  void set_link_delay(u32 frames) override { m_delay = frames; }
  bool linked() const override { return false; }
  u8 node_id() const override { return 0; }
  u8 node_count() const override { return 1; }
  bool enabled() const override { return false; }

  std::unique_ptr<hw::CommTransport> m_transport;
  // A null transport is a valid thing to hand over, so the pointer alone can't tell that call from
  // no call at all; the count can.
  int m_transports_given = 0;
  u32 m_delay = 0;
};

// Adds a link board to the plain test machine, which has none.
class LinkMachine : public test::TestMachine {
 public:
  hw::CommBoard* comm_board() override { return &m_board; }
  RecordingBoard m_board;
};

// The missing archive is reported before the builder matters, since its builder returns null just
// as the second case does, yet the message differs. A null machine and a machine with no board
// view share one message.
TEST(LoadGame, failures_leave_nothing_and_say_why) {
  struct Case {
    const char* label;
    const char* archive;
    MachineBuilder build;
    const char* message;
  };
  const Case cases[] = {
      {"the archive is missing", "sets/nothing_here.zip",
       [](const rom::GameSpec&, rom::RomSet) { return std::unique_ptr<hw::Machine>(); },
       "nothing_here.zip does not exist."},
      {"no machine was built", "sets/tvtest.zip",
       [](const rom::GameSpec&, rom::RomSet) { return std::unique_ptr<hw::Machine>(); },
       "The emulated machine could not be built; the log has the details."},
      {"the machine has no board view", "sets/tvtest.zip",
       [](const rom::GameSpec&, rom::RomSet) -> std::unique_ptr<hw::Machine> {
         return std::make_unique<test::TestMachine>();
       },
       "The emulated machine could not be built; the log has the details."},
  };
  for (const Case& c : cases) {
    rom::LoadError error;
    const auto game = load_game(database(), fixtures() + "/" + c.archive, "", "", false, &error,
                                c.build);
    EXPECT_FALSE(game.has_value()) << c.label;
    EXPECT_EQ(error.message, c.message) << c.label;
  }
  // Without a place for the texts the failures are the same.
  EXPECT_FALSE(load_game(database(), fixtures() + "/sets/tvtest.zip", "", "", false, nullptr,
                         cases[1].build));
}

// Leaves out the builder argument, so load_game makes the real board. The views must point into
// the very machine that the result holds, and those of other board kinds must be null.
TEST(LoadGame, a_2a_crx_set_gets_its_board_and_sound_views) {
  rom::LoadError error;
  auto game = load_game(database(), fixtures() + "/sets/tvtest.zip", "", "/nonexistent/nv", false,
                        &error);
  ASSERT_TRUE(game.has_value()) << error.message;
  EXPECT_EQ(game->spec.name, "tvtest");
  auto* board = dynamic_cast<hw::Model2*>(game->machine.get());
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(game->model2_base, board);
  EXPECT_EQ(game->model2, board);
  EXPECT_EQ(game->sound_board, &board->m_sound);
  EXPECT_EQ(game->sound_link, &board->m_uart);
  EXPECT_EQ(game->model2b, nullptr);
  EXPECT_EQ(game->model2c, nullptr);
  EXPECT_EQ(game->model2_original, nullptr);
  EXPECT_EQ(game->model1, nullptr);
  EXPECT_EQ(game->model3, nullptr);
  // The folder is handed to the board as given, and its absence does not make the load fail.
  EXPECT_EQ(board->m_nvram_dir, "/nonexistent/nv");
  // Loading must not run the machine; the first frame is left to the caller.
  EXPECT_EQ(board->frames_run(), 0u);
}

// The 2B-CRX and 2C-CRX boards of the built test sets: each gets its own
// view and, as every Model 2 board, its sound board and link.
TEST(LoadGame, the_2b_and_2c_crx_sets_get_their_board_and_sound_views) {
  std::vector<rom::GameSpec> sets;
  ASSERT_TRUE(rom::load_games(sets, std::string(VRN_TESTSETS_DIR) + "/games.xml"))
      << "build the test sets into " << VRN_TESTSETS_DIR;
  for (const char* name : {"tv2b_echo", "tv2c_echo"}) {
    rom::LoadError error;
    auto game = load_game(sets, std::string(VRN_TESTSETS_DIR) + "/" + name + ".zip", "", "",
                          false, &error);
    ASSERT_TRUE(game.has_value()) << error.message;
    // Both boards share this class, so the sound checks below need no separate branch for each.
    auto* board = dynamic_cast<hw::Model2CrxBoard*>(game->machine.get());
    ASSERT_NE(board, nullptr) << name;
    EXPECT_EQ(game->model2, nullptr) << name;
    // The cast gives null when the board is of the other class, so these two lines serve both
    // sets: for tv2b_echo, model2b must equal the board and model2c must be null.
    EXPECT_EQ(game->model2b, dynamic_cast<hw::Model2B*>(board)) << name;
    EXPECT_EQ(game->model2c, dynamic_cast<hw::Model2C*>(board)) << name;
    // Comparing the two null tests for inequality requires exactly one view to be set, which would
    // also catch a board of neither class.
    EXPECT_NE(game->model2b != nullptr, game->model2c != nullptr) << name;
    EXPECT_EQ(game->sound_board, &board->m_sound) << name;
    EXPECT_EQ(game->sound_link, &board->m_uart) << name;
  }
}

// The base Model 2 board: its own view, the Model 1 sound board and the
// link to it.
TEST(LoadGame, a_base_model_2_set_gets_its_board_and_sound_views) {
  std::vector<rom::GameSpec> sets;
  ASSERT_TRUE(rom::load_games(sets, std::string(VRN_TESTSETS_DIR) + "/games.xml"))
      << "build the test sets into " << VRN_TESTSETS_DIR;
  rom::LoadError error;
  auto game = load_game(sets, std::string(VRN_TESTSETS_DIR) + "/tv2o_io.zip", "", "", false,
                        &error);
  ASSERT_TRUE(game.has_value()) << error.message;
  auto* board = dynamic_cast<hw::Model2Original*>(game->machine.get());
  ASSERT_NE(board, nullptr);
  EXPECT_EQ(game->model2_original, board);
  EXPECT_EQ(game->model2, nullptr);
  EXPECT_EQ(game->model2b, nullptr);
  EXPECT_EQ(game->model2c, nullptr);
  // This board keeps its sound board in m_audio, not in m_sound as the CRX boards do, but callers
  // reach it through the same sound_board view.
  EXPECT_EQ(game->sound_board, &board->m_audio);
  EXPECT_EQ(game->sound_link, &board->m_uart);
}

// A Model 3 set: its own view, its sound board when it has one, no link to
// a sound board and no Model 1/2 view.
TEST(LoadGame, a_model3_set_gets_its_view_and_its_sound_board) {
  std::vector<rom::GameSpec> sets;
  ASSERT_TRUE(rom::load_games(sets, std::string(VRN_TESTSETS_DIR) + "/games.xml"))
      << "build the test sets into " << VRN_TESTSETS_DIR;
  for (const char* name : {"tv3_sound", "tv3_21"}) {
    rom::LoadError error;
    auto game = load_game(sets, std::string(VRN_TESTSETS_DIR) + "/" + name + ".zip", "", "",
                          false, &error);
    ASSERT_TRUE(game.has_value()) << error.message;
    ASSERT_NE(game->model3, nullptr) << name;
    EXPECT_EQ(game->model3, game->machine->as_model3()) << name;
    EXPECT_EQ(game->model2_base, nullptr) << name;
    EXPECT_EQ(game->sound_link, nullptr) << name;
    // Only tv3_sound has a sound board. For tv3_21 the view must be null, so code that uses
    // sound_board has to check it even for a loaded game.
    EXPECT_EQ(game->sound_board != nullptr, std::string(name) == "tv3_sound") << name;
  }
}

// Unlike a null machine or one with no board view, this case leaves the error texts untouched. A
// caller can thus get no game and an empty message, with the reason only in the log.
TEST(LoadGame, a_board_view_of_an_unknown_class_is_an_internal_error) {
  // Must be set up before load_game runs, or the line would go elsewhere.
  LogCapture log_capture;
  rom::LoadError error;
  const auto game = load_game(
      database(), fixtures() + "/sets/tvtest.zip", "", "", false, &error,
      [](const rom::GameSpec&, rom::RomSet) -> std::unique_ptr<hw::Machine> {
        return std::make_unique<test::FakeModel2Machine>();
      });
  EXPECT_FALSE(game.has_value());
  EXPECT_NE(log_capture.text().find(
                "[ERROR] internal error: create_machine returned an unexpected machine type"),
            std::string::npos);
  EXPECT_EQ(error.message, "") << "the texts are left as they are";
}

TEST(LoadGame, the_builder_gets_the_identified_record_and_its_regions) {
  std::string seen;
  size_t regions = 0;
  rom::LoadError error;
  // The builder runs inside this call and copies out what it was given. It returns null, so the
  // load fails and its result is ignored, but the error must still name the set that was
  // identified.
  load_game(database(), fixtures() + "/sets/tvtest.zip", "", "", false, &error,
            [&](const rom::GameSpec& spec, rom::RomSet roms) {
              seen = spec.name;
              regions = roms.region_count();
              return std::unique_ptr<hw::Machine>();
            });
  EXPECT_EQ(seen, "tvtest");
  EXPECT_EQ(regions, 4u);  // maincpu, gfx, data and the optional sound region
  EXPECT_EQ(error.set, "tvtest");
}

TEST(AttachCabinetLink, standalone_udp_and_a_socket_that_cannot_open) {
  LogCapture log_capture;
  LinkMachine machine;
  Config config;
  // With the link off, the board is still given a transport once, and it is null.
  attach_cabinet_link(machine, config);
  EXPECT_EQ(machine.m_board.m_transports_given, 1);
  EXPECT_EQ(machine.m_board.m_transport, nullptr) << "link off: the board's own loopback";

  config.link_enabled = true;
  config.link_local_ip = "127.0.0.1";
  config.link_port = 0;  // any free port
  config.link_cabinet_index = 2;
  config.link_delay = 9;
  attach_cabinet_link(machine, config);
  EXPECT_EQ(machine.m_board.m_transports_given, 2);
  auto* udp = dynamic_cast<hw::UdpTransport*>(machine.m_board.m_transport.get());
  ASSERT_NE(udp, nullptr);
  EXPECT_TRUE(udp->socket_open());
  EXPECT_EQ(machine.m_board.m_delay, 9u);
  // The log shows the configured port 0, not the one the system picked. No next cabinet is
  // configured, hence "(none)" and a default port.
  EXPECT_NE(log_capture.text().find(
                "cabinet link enabled (cabinet 2): listening 127.0.0.1:0, next (none):15112"),
            std::string::npos);

  // An address that is not this host's: the game plays standalone.
  config.link_local_ip = "203.0.113.7";
  // A usable next address leaves the local one as the reason for the failure.
  config.link_next_ip = "127.0.0.1";
  // Clears the 9 from the previous attach, so the check below can show that a failed link sets no
  // delay.
  machine.m_board.m_delay = 0;
  attach_cabinet_link(machine, config);
  EXPECT_EQ(machine.m_board.m_transports_given, 3);
  // The null transport replaces the UDP one from before, so the board does not keep using the old
  // socket.
  EXPECT_EQ(machine.m_board.m_transport, nullptr);
  EXPECT_EQ(machine.m_board.m_delay, 0u);
  EXPECT_NE(log_capture.text().find("[WARN ] cabinet link disabled: "), std::string::npos);

  // A machine without a link board has nothing to attach.
  test::TestMachine bare;
  // There is nothing to check afterwards; the call only has to return without using a missing
  // board.
  attach_cabinet_link(bare, config);
}

}  // namespace
}  // namespace vrn
