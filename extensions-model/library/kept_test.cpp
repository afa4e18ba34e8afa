#include "extensions-model/library/kept.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace {

TEST(KeptVersions, ReadsTheRecordAndTakesAnythingUnusableForNothingKept) {
  const Kept one{"1.0.0", "sha256:" + std::string(64, 'a'), "RWQkey", 1234, 1700000000};
  const std::string kept_one = R"({"version": "1.0.0", "contentHash": "sha256:)" + std::string(64, 'a') +
                               R"(", "publisherKey": "RWQkey", "size": 1234, "at": 1700000000})";
  struct Case {
    std::string_view label;
    std::string text;
    KeptRecord expected;
  };
  const std::vector<Case> cases = {
      {"both", R"({"current": )" + kept_one + R"(, "previous": null})", {one, std::nullopt}},
      {"arrays",
       R"([["1.0.0", "sha256:)" + std::string(64, 'a') + R"(", "RWQkey", 1234, 1700000000], null])",
       {one, std::nullopt}},
      {"an unknown key beside them",
       R"({"current": )" + kept_one + R"(, "previous": null, "note": 1})",
       {one, std::nullopt}},
      {"only current, null", R"({"current": null})", {}},
      {"a negative size",
       R"({"current": {"version": "1", "contentHash": "x", "publisherKey": "k", "size": -1, "at": 0}})",
       {}},
      {"a key missing", R"({"current": {"version": "1", "contentHash": "x", "publisherKey": "k", "size": 1}})", {}},
      {"a key twice", R"({"current": null, "current": null})", {}},
      {"text after the object", R"({"current": null} x)", {}},
      {"not JSON", "kept", {}},
  };
  for (const auto& c : cases) {
    morvik::testing::TempDir dir;
    morvik::testing::write_file(dir / "pub.tools" / "kept.json", c.text);
    EXPECT_EQ(read_kept_versions(dir.path(), "pub.tools"), c.expected) << c.label;
  }
  morvik::testing::TempDir empty;
  EXPECT_EQ(read_kept_versions(empty.path(), "pub.tools"), KeptRecord{}) << "no file";
  EXPECT_EQ(read_kept_versions(empty.path(), "../escape"), KeptRecord{}) << "not an id";
}

TEST(KeptVersions, RevocationsNameTheKeyOrTheBundle) {
  LibraryIndex index;
  index.revoked_keys = {"  RWQold  "};
  index.publishers = {{"morvik", "Morvik", "RWQpub", "revoked"}, {"other", "Other", "RWQfine", "active"}};
  EXPECT_TRUE(library_key_revoked(index, "RWQold"));
  EXPECT_TRUE(library_key_revoked(index, " RWQpub\n"));
  EXPECT_FALSE(library_key_revoked(index, "RWQfine"));
  const std::string hash = "sha256:" + std::string(64, 'b');
  EXPECT_EQ(refuse_revoked_bundle({hash}, hash),
            "The library has revoked this bundle (sha256:bbbbbbbbbbbb\u2026); it is not installed.");
  EXPECT_FALSE(refuse_revoked_bundle({hash}, "sha256:" + std::string(64, 'c')));
}

}  // namespace
}  // namespace morvik::extensions
