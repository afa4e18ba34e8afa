/*
 * Checks the record's reading, its exact written layout and the on/off answer, each against a real
 * `library.json` in a temporary folder.
 */
#include "extensions-model/library/library_state.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace library_state_test {

using morvik::testing::TempDir;

TEST(LibraryState, ReadsTheRecordOrItsDefaults) {
  const Saved seen_one{true, Seen{3, "sha256:d"}, 17, {"a"}};
  struct Case {
    std::string label;
    // None means that no file is written, so the read meets a missing one.
    std::optional<std::string> text;
    Saved expected;
  };
  // Rows that expect `{}` although `online` is set, such as the negative `checkedAt`, show that a
  // bad record is dropped whole and not field by field.
  const std::vector<Case> cases = {
      {"whole", R"({"online":true,"seen":{"counter":3,"digest":"sha256:d"},"checkedAt":17,"named":["a"]})", seen_one},
      {"arrays", R"([true,[3,"sha256:d"],17,["a"]])", seen_one},
      {"an extra key",
       R"({"online":true,"seen":{"counter":3,"digest":"sha256:d","x":0},"checkedAt":17,"named":["a"],)"
       R"("other":1})",
       seen_one},
      {"online null", R"({"online":null})", {}},
      {"online false", R"({"online":false})", {false, std::nullopt, 0, {}}},
      {"a negative checkedAt", R"({"online":false,"checkedAt":-5})", {}},
      {"a fractional checkedAt", R"({"checkedAt":1.5})", {}},
      {"checkedAt null", R"({"checkedAt":null})", {}},
      {"seen without counter", R"({"online":true,"seen":{"digest":"d"}})", {}},
      {"a key twice", R"({"online":true,"online":true})", {}},
      {"text after", R"({"online":true} x)", {}},
      {"missing", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    // A new folder for each case; otherwise "missing" would find the file of the row before.
    TempDir dir;
    if (c.text) morvik::testing::write_file(dir / "library.json", *c.text);
    EXPECT_EQ(deserialize_saved(dir.path()), c.expected) << c.label;
  }
}

TEST(LibraryState, WritesWhatItReadsBackInItsOwnLayout) {
  TempDir dir;
  // The counter is 2^64 - 1, so any detour through a double would show in the text. `online` is
  // none and must be written as null.
  const Saved saved{std::nullopt, Seen{18'446'744'073'709'551'615u, "sha256:d"}, 9, {"kept", "as is"}};
  ASSERT_TRUE(write_library_state(dir.path(), saved));
  EXPECT_EQ(morvik::testing::read_file(dir / "library.json"),
            "{\n  \"online\": null,\n  \"seen\": {\n    \"counter\": 18446744073709551615,\n    \"digest\": "
            "\"sha256:d\"\n  },\n  \"checkedAt\": 9,\n  \"named\": [\n    \"kept\",\n    \"as is\"\n  ]\n}");
  EXPECT_EQ(deserialize_saved(dir.path()), saved);
  // With no choice stored, the argument decides both answers.
  EXPECT_TRUE(library_is_on(dir.path(), true));
  EXPECT_FALSE(library_is_on(dir.path(), false));
  // A stored false is a choice and beats a default of true.
  ASSERT_TRUE(write_library_state(dir.path(), Saved{false, std::nullopt, 0, {}}));
  EXPECT_FALSE(library_is_on(dir.path(), true));
}

}  // namespace library_state_test
}  // namespace morvik::extensions
