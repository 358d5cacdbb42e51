#include "state/machine_factory.h"

#include <gtest/gtest.h>

#include "state_test_util.h"

namespace vrn {
namespace {

struct FactoryCase {
  u32 kind;
  const char* board_name;
};

// Kinds whose machine is not part of the build yet, and kinds outside the
// table: nothing is built, init never runs, and the log names set and board.
const FactoryCase factory_cases[] = {
    {0, "Model 2"}, {2, "Model 2B-CRX"}, {3, "Model 2C-CRX"}, {4, "Model 1"},
    {5, "Model 3"}, {6, "unknown"},      {0xFFFFFFFF, "unknown"},
};

void PrintTo(const FactoryCase& c, std::ostream* os) { *os << c.kind; }

class MachineFactory : public ::testing::TestWithParam<FactoryCase> {};

TEST_P(MachineFactory, builds_nothing_for_boards_not_in_the_build) {
  const auto kind = rom::BoardKind(GetParam().kind);
  test::LogCapture log(test::scratch_dir());
  bool init_ran = false;
  EXPECT_EQ(construct_machine(kind), nullptr);
  EXPECT_EQ(create_machine(kind, "vf2", [&](hw::Machine&) { return init_ran = true; }), nullptr);
  EXPECT_FALSE(init_ran);
  const std::string text = log.text();
  EXPECT_NE(text.find("'vf2'"), std::string::npos) << text;
  EXPECT_NE(text.find(GetParam().board_name), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Kinds, MachineFactory, ::testing::ValuesIn(factory_cases),
                         [](const auto& info) { return "kind_" + std::to_string(info.param.kind); });

TEST(MachineFactoryBuilt, model2a_builds_the_2a_crx_machine_and_runs_its_init) {
  std::unique_ptr<hw::Machine> bare = construct_machine(rom::BoardKind::model2a);
  ASSERT_NE(bare, nullptr);
  EXPECT_NE(bare->as_model2_base(), nullptr);
  EXPECT_EQ(bare->as_model3(), nullptr);
  EXPECT_FALSE(bare->is_model3());
  bool init_ran = false;
  EXPECT_NE(create_machine(rom::BoardKind::model2a, "vf2", [&](hw::Machine&) { return init_ran = true; }),
            nullptr);
  EXPECT_TRUE(init_ran);
  EXPECT_EQ(create_machine(rom::BoardKind::model2a, "vf2", [](hw::Machine&) { return false; }), nullptr);
}

TEST(MachineFactoryBuilt, model2a_record_without_its_program_builds_nothing) {
  test::LogCapture log(test::scratch_dir());
  rom::GameSpec game;
  game.name = "vf2";
  game.board = rom::BoardKind::model2a;
  EXPECT_EQ(create_machine(game, rom::RomSet{}), nullptr);
  const std::string text = log.text();
  EXPECT_NE(text.find("model2: the 'maincpu' region is missing"), std::string::npos) << text;
}

}  // namespace
}  // namespace vrn
