#include "engine/core/setup/embedded_kit.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/crypto/sha256.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {
namespace stdfs = std::filesystem;

stdfs::path kit_source_folder() { return morvik::testing::source_dir() / "kit"; }

// The carried tables are the kit folder as built: every path, every byte (the stamp template's
// settings aside) and every shipped digest.
TEST(EmbeddedKit, TheTablesAreTheKitFolder) {
  std::vector<std::string> on_disk;
  for (const auto& entry : stdfs::recursive_directory_iterator(kit_source_folder()))
    if (entry.is_regular_file()) on_disk.push_back(stdfs::relative(entry.path(), kit_source_folder()).string());
  std::ranges::sort(on_disk);
  std::vector<std::string> carried;
  for (const KitFile& file : kit_files()) carried.emplace_back(file.path);
  EXPECT_EQ(carried, on_disk);
  ASSERT_EQ(carried.size(), 62u);

  for (const KitFile& file : kit_files()) {
    SCOPED_TRACE(std::string(file.path));
    if (file.path != "tools/brain/brain-kit.json") {
      EXPECT_EQ(file.contents, morvik::testing::read_file(kit_source_folder() / file.path));
    }
    EXPECT_TRUE(file.contents.ends_with('\n'));
  }

  std::vector<std::string> names;
  for (const KitFileDigest& row : kit_file_digests()) {
    names.emplace_back(row.name);
    EXPECT_EQ(row.digest,
              crypto::sha256_hex(morvik::testing::read_file(kit_source_folder() / "tools/brain" / row.name)))
        << row.name;
  }
  ASSERT_EQ(names.size(), 51u);
  EXPECT_TRUE(std::ranges::is_sorted(names));
  EXPECT_EQ(names.front(), ".gitignore");
  EXPECT_EQ(names.back(), "upgrade-verdicts.mjs");
  EXPECT_FALSE(shipped_digest("brain-kit.json"));
  EXPECT_TRUE(find_kit_file("tools/brain/brain-kit.json"));
}

TEST(EmbeddedKit, ReportOrderIgnoresLetterCaseAndAnUnknownPathComesLast) {
  EXPECT_LT(kit_file_order(".ai/domains/00_INDEX.md"), kit_file_order(".ai/EXECUTION-QUEUE.md"));
  EXPECT_EQ(kit_file_order(".ai/00_NAVIGATION.md"), 0);
  EXPECT_EQ(kit_file_order("AGENTS.md"), 9);
  EXPECT_EQ(kit_file_order("agents.md"), 62);
  EXPECT_FALSE(find_kit_file("agents.md"));
  EXPECT_EQ(kit_file_order("tools/brain/notes.txt"), 62);
}

TEST(EmbeddedKit, TheStampTemplateNamesTheKit) {
  EXPECT_EQ(kit_identity().version, "0.3.0");
  EXPECT_EQ(kit_identity().source, "morvik-brain-kit");
  EXPECT_FALSE(kit_identity().repo.empty());
  EXPECT_EQ(find_kit_file("tools/brain/brain-kit.json")->contents.find('@'), std::string_view::npos);
}

TEST(EmbeddedKit, FileNamesHaveTheirKindAndOwner) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> kind;
    std::string_view owner;  // with "skills.mjs" and "reference-anchors.json" declared the customer's
  };
  const std::vector<std::string> owned{"skills.mjs", "reference-anchors.json", "brain-kit.json"};
  const std::vector<Case> cases{
      {"brain-kit.json", "data", "install-record"},
      {"reference-anchors.json", "data", "customer-data-declared"},
      {".gitignore", "metadata", "product"},
      {"skills-router.js", "retired", "retired"},
      {"skills-router.cjs", "command", "product"},
      {"skills-router.mjs", std::nullopt, "customer-file"},
      {".upgrade-backup", "runtime-state", "runtime-state"},
      {"check-brain-aggregate.mjs", "stage", "product"},
      {"skills.mjs", "engine", "customer-declared"},
      {"CHECK-RECORD.MJS", std::nullopt, "customer-file"},
      {"notes.d.mts", std::nullopt, "customer-file"},
      {"", std::nullopt, "customer-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(kit_file_kind(c.name), c.kind);
    EXPECT_EQ(classify_kit_file(c.name, owned), c.owner);
  }
  EXPECT_EQ(classify_kit_file("reference-anchors.json", {}), "customer-data");
}

TEST(EmbeddedKit, TextDigestsIgnoreOneByteOrderMarkAndCarriageReturnsBeforeLineFeeds) {
  const std::string plain = text_digest("a\nb\n");
  EXPECT_EQ(plain, crypto::sha256_hex("a\nb\n"));
  EXPECT_EQ(text_digest("\xEF\xBB\xBF"
                        "a\r\nb\r\n"),
            plain);
  EXPECT_NE(text_digest("a\rb\n"), plain);
  EXPECT_NE(text_digest("\xEF\xBB\xBF\xEF\xBB\xBF"
                        "a\nb\n"),
            plain);
  EXPECT_EQ(text_digest("\xff\r\n"), crypto::sha256_hex("\xff\n"));
}

}  // namespace
}  // namespace morvik::engine
