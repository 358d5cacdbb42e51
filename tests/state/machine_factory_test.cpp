/*
 * Checks that the factory refuses board numbers it does not know and builds a machine of the right
 * family for those it does. The tests go in by three routes: construct_machine for a bare machine,
 * create_machine with an init callback, and create_machine with a game record and ROM set. An
 * empty RomSet drives the last route into a refusal, and the captured log shows which board's code
 * refused.
 */
#include "state/machine_factory.h"

#include <gtest/gtest.h>

#include "state_test_util.h"

namespace vrn {
namespace {

struct FactoryCase {
  // A raw number rather than a rom::BoardKind, so that values outside the enum can be listed and
  // cast in the test.
  u32 kind;
  const char* board_name;
};

// Kinds outside the table: nothing is built, init never runs, and the log
// names set and board.
const FactoryCase factory_cases[] = {
    {6, "unknown"}, {0xFFFFFFFF, "unknown"},
};

void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.kind; }

class MachineFactory : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(MachineFactory, builds_nothing_for_boards_not_in_the_build) {
  const auto kind = rom::BoardKind(GetParam().kind);
  test::LogCapture log(test::scratch_dir());
  bool init_ran = false;
  EXPECT_EQ(construct_machine(kind), nullptr);
  // The callback would report success if it ran, so a null result has to come from the kind and
  // not from a failed init.
  EXPECT_EQ(create_machine(kind, "vf2", [&](hw::Machine&) { return init_ran = true; }), nullptr);
  EXPECT_FALSE(init_ran);
  const std::string text = log.text();
  EXPECT_NE(text.find("'vf2'"), std::string::npos) << text;
  EXPECT_NE(text.find(GetParam().board_name), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MachineFactory, ::testing::ValuesIn(factory_cases),
                         [](const auto& info) { return "kind_" + std::to_string(info.param.kind); });

// The boards in the build, with the tag their missing-program message
// carries.
struct BuiltCase {
  rom::BoardKind kind;
  const char* tag;
};

void PrintTo(const BuiltCase& c, std::ostream* os) { *os << c.tag; }

class MachineFactoryBuilt : public ::testing::TestWithParam<BuiltCase> {};

TEST_P(MachineFactoryBuilt, builds_the_machine_and_runs_its_init) {
  const rom::BoardKind kind = GetParam().kind;
  std::unique_ptr<hw::Machine> bare = construct_machine(kind);
  ASSERT_NE(bare, nullptr);
  // This holds for model1 too: it is in the Boards list below and has to offer the same base
  // interface as the model2 kinds.
  EXPECT_NE(bare->as_model2_base(), nullptr);
  EXPECT_EQ(bare->as_model3(), nullptr);
  EXPECT_FALSE(bare->is_model3());
  bool init_ran = false;
  EXPECT_NE(create_machine(kind, "vf2", [&](hw::Machine&) { return init_ran = true; }), nullptr);
  EXPECT_TRUE(init_ran);
  // An init that returns false discards the machine that was already built.
  EXPECT_EQ(create_machine(kind, "vf2", [](hw::Machine&) { return false; }), nullptr);
}

TEST_P(MachineFactoryBuilt, record_without_its_program_builds_nothing) {
  test::LogCapture log(test::scratch_dir());
  rom::GameSpec game;
  game.name = "vf2";
  game.board = GetParam().kind;
  EXPECT_EQ(create_machine(game, rom::RomSet{}), nullptr);
  const std::string text = log.text();
  // The colon after the tag keeps similar tags apart: "model2: the" is not found in "model2o:
  // the".
  EXPECT_NE(text.find(std::string(GetParam().tag) + ": the 'maincpu' region is missing"),
            std::string::npos)
      << text;
}

INSTANTIATE_TEST_SUITE_P(Boards, MachineFactoryBuilt,
                         ::testing::Values(BuiltCase{rom::BoardKind::model2, "model2o"},
                                           BuiltCase{rom::BoardKind::model2a, "model2"},
                                           BuiltCase{rom::BoardKind::model2b, "model2b"},
                                           BuiltCase{rom::BoardKind::model2c, "model2c"},
                                           BuiltCase{rom::BoardKind::model1, "model1"}),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(MachineFactoryModel3, builds_the_model3_board) {
  std::unique_ptr<hw::Machine> bare = construct_machine(rom::BoardKind::model3);
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->is_model3());
  EXPECT_NE(bare->as_model3(), nullptr);
  EXPECT_EQ(bare->as_model2_base(), nullptr);
  test::LogCapture log(test::scratch_dir());
  rom::GameSpec game;
  game.name = "vf2";
  game.board = rom::BoardKind::model3;
  // Model 3 stops on its crom region instead of 'maincpu', so it cannot join the parameterised
  // cases above.
  EXPECT_EQ(create_machine(game, rom::RomSet{}), nullptr);
  EXPECT_NE(log.text().find("model3: 'vf2' has no crom region"), std::string::npos);
}

}  // namespace
}  // namespace vrn
