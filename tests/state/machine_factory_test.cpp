#include "state/machine_factory.h"

#include <gtest/gtest.h>

#include "state_test_util.h"

namespace vrn {
namespace {

struct FactoryCase {
  u32 kind;
  const char* board_name;
};

// No board's machine is part of the build yet: every kind, known or not,
// yields nothing, never runs init, and names the set and board in the log.
const FactoryCase factory_cases[] = {
    {0, "Model 2"}, {1, "Model 2A-CRX"}, {2, "Model 2B-CRX"}, {3, "Model 2C-CRX"},
    {4, "Model 1"}, {5, "Model 3"},      {6, "unknown"},     {0xFFFFFFFF, "unknown"},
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

}  // namespace
}  // namespace vrn
