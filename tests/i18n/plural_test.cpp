// Plural-Forms expressions: the rules catalogues use, and the ones that try
// to break the parser or the evaluator.
#include <climits>

#include "tests/i18n/i18n_fixture.h"

namespace vrn::i18n::test {
namespace {

// Checks plural rules by parsing an expression and evaluating the tree for a number. The helper
// does both steps and gives the form index; a rule that does not parse fails the test and yields
// 9999, so a null tree is not evaluated. Tests that expect a refusal call the parser directly.
u32 pick(const std::string& rule, int n) {
  auto root = PluralParser::parse(rule);
  EXPECT_TRUE(root) << rule;
  return root ? eval_plural(*root, n) : 9999u;
}

TEST(PluralRule, the_slavic_three_form_rule) {
  const std::string rule =
      "n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2";
  // 11 ends in 1 but fails n%100!=11, and 11%10 is below 2, so it takes form 2, while 21 takes
  // form 0.
  const int n[] = {1, 2, 5, 11, 21, 22};
  const u32 form[] = {0, 1, 2, 2, 0, 1};
  for (size_t i = 0; i < std::size(n); ++i) EXPECT_EQ(pick(rule, n[i]), form[i]) << n[i];
}

TEST(PluralRule, operators_and_precedence) {
  struct Case {
    const char* rule;
    int n;
    u32 form;
  } cases[] = {
      {"0", 7, 0},          {"n != 1", 1, 0},       {"n%0", 5, 0},          {"n/0", 5, 0},
      {"1+2*3", 0, 7},      {"(1+2)*3", 0, 9},      {"10-2-3", 0, 5},       {"!n", 0, 1},
      {"!!n", 4, 1},        {"n>1 ? n>2 ? 2 : 1 : 0", 3, 2},              {"0 || 0 || 1", 0, 1},
      {"n <= 2 && n >= 2", 2, 1}, {"  n  \t== 3 ", 3, 1},
      {"2147483647", 0, 2147483647u},
  };
  for (const auto& c : cases) EXPECT_EQ(pick(c.rule, c.n), c.form) << c.rule;
}

TEST(PluralRule, malformed_rules_do_not_parse) {
  // No sign is accepted before a number, which is why the tests below write (0 - 1).
  for (const char* rule : {"", "(n", "n ?", "n ? 1", "n +", "-1", "m", "n n", "2147483648", "n == 99999999999",
                           "n ? 1 : 2 )"}) {
    EXPECT_FALSE(PluralParser::parse(rule)) << rule;
  }
}

TEST(PluralRule, nesting_is_bounded) {
  EXPECT_TRUE(PluralParser::parse(std::string(63, '(') + "n" + std::string(63, ')')));
  EXPECT_FALSE(PluralParser::parse(std::string(10000, '(') + "n" + std::string(10000, ')')));
  EXPECT_FALSE(PluralParser::parse(std::string(10000, '!') + "n"));
  std::string chain = "n";
  for (int i = 0; i < 100000; ++i) chain += "+n";
  // A flat chain has no brackets, yet its length alone gets it refused.
  EXPECT_FALSE(PluralParser::parse(chain));
  std::string conditional = "n";
  for (int i = 0; i < 1000; ++i) conditional = "n ? 1 : " + conditional;
  EXPECT_FALSE(PluralParser::parse(conditional));
}

TEST(PluralRule, arithmetic_never_traps_and_negative_or_huge_values_are_out_of_range) {
  // The quotient 2147483648 does not fit an int, so the arithmetic must be wider than 32 bits.
  EXPECT_EQ(pick("n / (0 - 1)", INT_MIN), 2147483648u);
  EXPECT_EQ(pick("n % (0 - 1)", INT_MIN), 0u);
  EXPECT_EQ(pick("n - 1", 0), UINT32_MAX);
  // 2000000 cubed is 8e18, which fits 64 bits but not the u32 result.
  EXPECT_EQ(pick("n * n * n", 2000000), UINT32_MAX);
  pick("n*n*n*n*n*n*n*n*n*n", INT_MAX);  // wraps, as the sanitizer tree checks
  EXPECT_EQ(pick("(n + 1) / 2", INT_MAX), 1073741824u);
}

}  // namespace
}  // namespace vrn::i18n::test
