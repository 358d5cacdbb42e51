/*
 * Checks how the text of a filter file turns into include and exclude sets for three models. The
 * file is split into sections, and each item in a known section is normalised before it goes into
 * that section's set. Section names and items have separate normalisers, which are also tested on
 * their own.
 */
#include "app/filters.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vrn {
namespace {

using Names = std::unordered_set<std::string>;

std::string write_temp(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

TEST(Filters, missing_file_gives_empty_sets) {
  PickerFilters f;
  // A leftover entry, so the checks below can tell a failed load that clears the sets from one
  // that leaves them alone.
  f.model2_excludes.insert("stale");
  EXPECT_FALSE(load_filters(::testing::TempDir() + "no-such-filters.ini", f));
  EXPECT_TRUE(f.model2_excludes.empty());
  EXPECT_FALSE(load_filters("/dev/zero", f));  // stops at the size limit
  EXPECT_TRUE(f.model2_excludes.empty());
}

TEST(Filters, sections_and_lists) {
  const std::string path = write_temp("filters_test.ini",
                                      "stray = before_any_section\n"
                                      "[ Model 2 - Excludes ]\n"
                                      "  vf2.zip , Daytona.7Z ; old sets\n"
                                      "more = srallyc, .zip, abc.7z\n"
                                      "# comment\n"
                                      "[M1_Include]\n"
                                      "vr\n"
                                      "[model4excludes]\n"
                                      "ignored\n"
                                      "[model3include\n"
                                      "scud.zip,,  \n");
  PickerFilters f;
  ASSERT_TRUE(load_filters(path, f));
  // The text before "=" and after ";" is dropped, so the two item lines give five names. The six
  // checks together also show that "stray" and "ignored" land in no set.
  EXPECT_EQ(f.model2_excludes, (Names{"vf2", "daytona", "srallyc", ".zip", "abc"}));
  EXPECT_EQ(f.model1_includes, (Names{"vr"}));
  EXPECT_EQ(f.model3_includes, (Names{"scud"}));
  EXPECT_TRUE(f.model1_excludes.empty());
  EXPECT_TRUE(f.model2_includes.empty());
  EXPECT_TRUE(f.model3_excludes.empty());
}

TEST(Filters, name_normalisation) {
  // A suffix is cut only if a name remains, and blanks are trimmed again after the cut, so "v
  // .zip" gives "v".
  struct Case {
    const char* item;
    const char* name;
  } cases[] = {{" VF2.ZIP ", "vf2"}, {".zip", ".zip"}, {"a.zip", "a"},  {"ab.7z", "ab"},
               {".7z", ".7z"},       {"x.7z", "x"},    {"plain", "plain"}, {"v .zip", "v"}};
  for (const auto& c : cases) EXPECT_EQ(normalize_filter_name(c.item), c.name) << c.item;
  EXPECT_EQ(normalize_section_name(" Model_2-Includes "), "model2includes");
  EXPECT_EQ(filters_path_in("cfg"), "cfg/filters.ini");
}

}  // namespace
}  // namespace vrn
