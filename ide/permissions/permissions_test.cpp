#include "ide/permissions/permissions.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <thread>
#include <vector>

#include "ide/projects/permissions_path.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using testing::TempDir;

std::filesystem::path golden_path(std::string_view name) {
  return testing::source_dir() / "ide/permissions/testdata" / name;
}

// A stored file reads into the record and writes back byte for byte; the canonical order of the
// `asks` object is the areas' own order, so the golden file lists them that way.
TEST(PermissionsFile, GoldenFilesRoundTrip) {
  for (std::string_view name : {"permissions-golden.json", "permissions-golden-unset.json"}) {
    const std::string bytes = testing::read_file(golden_path(name));
    auto record = deserialize_permissions(bytes);
    ASSERT_TRUE(record) << name << ": " << record.error();
    EXPECT_EQ(serialize_permissions(*record), bytes) << name;
  }
  auto record = deserialize_permissions(testing::read_file(golden_path("permissions-golden.json")));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->level, PermissionLevel::within_budget);
  EXPECT_EQ(record->monthly_limit, (Limit{2500, "USD"}));
  EXPECT_EQ(amount_text(*record->monthly_limit), "USD 25.00 a month");
  EXPECT_EQ(amount_text(Limit{7, "EUR"}), "EUR 0.07 a month");
  // A hand-edited choice for a fixed area is carried along and has no effect.
  EXPECT_EQ(record->asks.at(PermissionArea::landing), AreaChoice::never);
  EXPECT_EQ(effective_choice(*record, PermissionArea::landing), AreaChoice::asks);
  EXPECT_EQ(effective_choice(*record, PermissionArea::network), AreaChoice::never);
  EXPECT_EQ(effective_choice(*record, PermissionArea::accounts), AreaChoice::asks);  // default
  EXPECT_EQ(effective_choice(*record, PermissionArea::helpers), AreaChoice::runs);   // default

  // The short array form, with the values from `asks` on left off.
  auto short_form = deserialize_permissions(R"(["My Shop", "dontAsk"])");
  ASSERT_TRUE(short_form) << short_form.error();
  EXPECT_EQ(short_form->level, PermissionLevel::dont_ask);
  EXPECT_FALSE(short_form->by);
}

// What each kind of file gives. Absent files and other projects' files fall back quietly to the
// older layout setting or the defaults; a file that is there but broken never gives the defaults:
// it gives the strictest level and names itself.
TEST(PermissionsFile, ReadingFallsBackAndNeverWidensOnABrokenFile) {
  struct Row {
    std::string_view what;
    std::optional<std::string_view> file;  // none: no file
    std::string_view layout;               // layout.json, empty for none
    PermissionLevel level;
    std::optional<std::string_view> by;
    bool problem;
  };
  const std::string layout_level2 =
      R"({"projects":{"A/b~c":{"rooms":{"frame":{"autonomy":{"level":2,"by":"Old","at":5}}}}}})";
  const std::string layout_level3 = R"({"projects":{"A/b~c":{"rooms":{"frame":{"autonomy":{"level":3}}}}}})";
  const std::string layout_negative = R"({"projects":{"A/b~c":{"rooms":{"frame":{"autonomy":{"level":-1}}}}}})";
  const std::initializer_list<Row> rows{
      {"no file, no layout", std::nullopt, "", PermissionLevel::when_it_matters, std::nullopt, false},
      {"no file, layout level 2", std::nullopt, layout_level2, PermissionLevel::within_budget, "Old", false},
      {"no file, layout level 3", std::nullopt, layout_level3, PermissionLevel::when_it_matters, std::nullopt, false},
      {"no file, layout level -1", std::nullopt, layout_negative, PermissionLevel::when_it_matters, std::nullopt,
       false},
      {"a good file wins over the layout", R"({"project":"A/b~c","level":"dontAsk","by":"Ada"})", layout_level2,
       PermissionLevel::dont_ask, "Ada", false},
      {"another project's file", R"({"project":"a/b~c","level":"dontAsk"})", layout_level2,
       PermissionLevel::within_budget, "Old", false},
      {"not JSON", "{\"project\":", layout_level2, PermissionLevel::every_step, std::nullopt, true},
      {"empty", "", "", PermissionLevel::every_step, std::nullopt, true},
      {"unknown level", R"({"project":"A/b~c","level":"always"})", "", PermissionLevel::every_step, std::nullopt, true},
      {"unknown area", R"({"project":"A/b~c","level":"dontAsk","asks":{"cooking":"runs"}})", "",
       PermissionLevel::every_step, std::nullopt, true},
      {"a key given twice", R"({"project":"A/b~c","level":"dontAsk","level":"dontAsk"})", "",
       PermissionLevel::every_step, std::nullopt, true},
      {"level missing", R"({"project":"A/b~c"})", "", PermissionLevel::every_step, std::nullopt, true},
  };
  for (const Row& row : rows) {
    TempDir data;
    const auto file = project_permissions_path(data.path(), "A/b~c");
    if (row.file) testing::write_file(file, *row.file);
    if (!row.layout.empty()) testing::write_file(data / "layout.json", row.layout);
    const PermissionsRead read = read_permissions_checked(data.path(), "A/b~c");
    EXPECT_EQ(read.record.project, "A/b~c") << row.what;
    EXPECT_EQ(read.record.level, row.level) << row.what;
    EXPECT_EQ(read.record.by, row.by ? std::optional<std::string>(*row.by) : std::nullopt) << row.what;
    EXPECT_EQ(read.problem.has_value(), row.problem) << row.what;
    if (read.problem) {
      EXPECT_NE(read.problem->find(file.string()), std::string::npos) << *read.problem;
    }
  }

  // A folder where the file should be is unreadable, not absent.
  TempDir data;
  std::filesystem::create_directories(project_permissions_path(data.path(), "P"));
  const PermissionsRead read = read_permissions_checked(data.path(), "P");
  EXPECT_EQ(read.record.level, PermissionLevel::every_step);
  EXPECT_TRUE(read.problem);
}

TEST(PermissionsFile, WritesWholeFilesOneAtATime) {
  TempDir data;
  Permissions record = default_permissions("My Shop");
  record.by = "Ada";
  record.at = 1;
  ASSERT_TRUE(write_permissions(data.path(), record));
  EXPECT_EQ(read_permissions(data.path(), "My Shop"), record);
  EXPECT_EQ(testing::read_file(data / "permissions/my-shop-1dc86035.json"), serialize_permissions(record));

  // Many writers at once: every reader in between sees a whole record, no sibling is left behind.
  std::vector<std::jthread> writers;
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&, i] {
      Permissions mine = record;
      mine.at = static_cast<std::uint64_t>(i);
      for (int n = 0; n < 20; ++n) {
        ASSERT_TRUE(write_permissions(data.path(), mine));
        EXPECT_FALSE(read_permissions_checked(data.path(), "My Shop").problem);
      }
    });
  }
  writers.clear();
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data / "permissions"), {}), 1);

  // A folder that cannot be made refuses the write and says which.
  TempDir blocked;
  testing::write_file(blocked / "permissions", "a file, not a folder");
  auto refused = write_permissions(blocked.path(), record);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("could not create " + (blocked / "permissions").string() + " ("))
      << refused.error();
}

}  // namespace
}  // namespace morvik::ide
