/*
 * Tests the whole-word rule on plain strings, then hand_check from a project's list entry to the
 * JSON of its matches. The second test builds its repositories and records its decisions on disk
 * first, so that the lookup has real records to read.
 */
#include "ide/permissions/hand_check.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/records/records_test_support.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

TEST(HandCheck, ASubjectCountsOnlyAsAWholeWord) {
  struct Case {
    std::string position;
    std::string subject;
    bool found;
  };
  // The cases cover a word at the start, middle and end of the text, both directions of case
  // folding, and the characters that join a word: a letter, "-", "_" and a digit. The last one
  // needs the search to go on past a failed hit.
  const Case cases[] = {
      {"Prices include tax", "tax", true},
      {"TAX is always included", "tax", true},
      {"Taxes are separate", "tax", false},
      {"tax-free items", "tax", false},
      {"tax_rate", "tax", false},
      {"tax2 is new", "tax", false},
      {"(tax) applies", "tax", true},
      {"No tax", "tax", true},
      {"Überweisung per Bank", "ÜBERWEISUNG", true},
      {"a taxing tax", "tax", true},
  };
  for (const Case& c : cases) EXPECT_EQ(speaks_of(c.position, c.subject), c.found) << c.position << " / " << c.subject;
}

TEST(HandCheck, FindsTheDecisionsOfAProjectThroughTheEngine) {
  test::SessionRig desk;
  ProjectsContext projects{.store = ProjectsStore::load(desk.dir / "data"), .data_folder = desk.dir / "data"};
  const auto api = desk.dir / "api";
  const auto plain = desk.dir / "plain";
  records_testing::make_brain_repository(api);
  // This repository gets no brain, so the search has to pass over it and still reach the next one.
  testing::make_repository(plain);
  records_testing::engine_capture(api,
                                  "--about decision --product-said x --now 'Prices include tax' --by Ana "
                                  "--standing Lead");
  records_testing::engine_capture(api,
                                  "--about decision --product-said x --now 'Taxes are shown apart' --by Bo "
                                  "--standing Lead");
  ASSERT_TRUE(add_project_to_list(projects, "Shop"));
  ASSERT_TRUE(add_repository_to_project(projects, "Shop", plain.string()));
  ASSERT_TRUE(add_repository_to_project(projects, "Shop", api.string()));
  auto engine = records_testing::use_real_engine();

  // The spaces and the capital check that the subject is trimmed and lower-cased.
  auto matches = hand_check(projects.store.get(), "Shop", "  Tax ");
  ASSERT_TRUE(matches) << matches.error();
  // Only the first decision matches, as "Taxes" goes on with a letter after "tax".
  EXPECT_EQ(json::write_text(*matches),
            R"([{"repository":"api","id":"D-001","position":"Prices include tax","by":"Ana"}])");
  // Five characters would be enough untrimmed, but two are left after trimming, below the minimum
  // of three.
  EXPECT_TRUE(hand_check(projects.store.get(), "Shop", " ta ")->empty());
  // Project names are matched with their case, so "shop" does not find "Shop".
  EXPECT_EQ(hand_check(projects.store.get(), "shop", "tax").error(), "There is no project called \"shop\".");
}

}  // namespace
}  // namespace morvik::ide
