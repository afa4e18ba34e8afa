/*
 * Exercises the kept record and the trust questions from parsing up to the combined answer. The
 * first test feeds kept.json texts through a temporary folder, and the next two use an `Index`
 * built in memory, so they need no signature. The last one stores an index signed by the minisign
 * program and asks `install_revocation`, which runs the record, verification and revocation checks
 * together.
 */
#include "extensions-model/library/kept.hpp"

#include <gtest/gtest.h>

#include "extensions-model/library/bundle_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::extensions {
namespace {

// Each text is written as a real kept.json and read back. Usable texts must give `one`, and every
// other text must give an empty record with no error.
TEST(KeptVersions, ReadsTheRecordAndTakesAnythingUnusableForNothingKept) {
  const Kept one{"1.0.0", "sha256:" + std::string(64, 'a'), "RWQkey", 1234, 1700000000};
  const std::string kept_one = R"({"version": "1.0.0", "contentHash": "sha256:)" + std::string(64, 'a') +
                               R"(", "publisherKey": "RWQkey", "size": 1234, "at": 1700000000})";
  struct Case {
    std::string_view label;
    std::string text;
    KeptRecord expected;
  };
  // The object form and the array form must read alike, and an unknown key is ignored. A negative
  // size cannot go into the unsigned field, and a missing or repeated key or trailing text spoils
  // the whole record.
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
  // Uses the same empty folder, so the answer is an empty record whether the id or the file is at
  // fault.
  EXPECT_EQ(read_kept_versions(empty.path(), "../escape"), KeptRecord{}) << "not an id";
}

// Covers both ways a key can be revoked, by the list and by a publisher's status, and then the
// exact matching of bundle hashes.
TEST(KeptVersions, RevocationsNameTheKeyOrTheBundle) {
  Index index;
  index.revoked.keys = {"  RWQold\n"};
  // The two statuses differ only in case: "revoked" withdraws RWQpub, while "Revoked" leaves
  // RWQfine in use.
  index.publishers = {{"morvik", "Morvik", "RWQpub", "revoked"}, {"other", "Other", "RWQfine", "Revoked"}};
  EXPECT_TRUE(library_key_revoked(index, "RWQold"));
  EXPECT_TRUE(library_key_revoked(index, " RWQpub\n"));
  EXPECT_FALSE(library_key_revoked(index, "RWQfine"));
  const std::string hash = "sha256:" + std::string(64, 'b');
  // The message keeps 19 characters of the hash, "sha256:" and twelve of the 64 letters, followed
  // by an ellipsis.
  EXPECT_EQ(refuse_revoked_bundle({hash}, hash).error(),
            (LibraryError{"The library has revoked this bundle (sha256:bbbbbbbbbbbb\u2026); it is not installed.",
                          LibraryErrorCode::revoked_bundle}));
  // A hash shorter than 19 characters is shown whole, still with the ellipsis.
  EXPECT_EQ(refuse_revoked_bundle({"abc"}, "abc").error().message,
            "The library has revoked this bundle (abc\u2026); it is not installed.");
  // A true result means not refused: the extra space keeps the listed hash from matching.
  EXPECT_TRUE(refuse_revoked_bundle({" " + hash}, hash));
  EXPECT_TRUE(refuse_revoked_bundle({hash}, "sha256:" + std::string(64, 'c')));
}

// Goes through every outcome of `publisher_signing_key`, comparing the message as well as the
// code.
TEST(KeptVersions, APublishersKeyIsGivenOnlyToTheEnrolledAndUnrevoked) {
  Index index;
  index.revoked.keys = {"RWQold"};
  // "gone" is revoked by its status. "old" is active, but its key equals the listed "RWQold" once
  // the trailing space is trimmed.
  index.publishers = {{"morvik", "Morvik", " RWQpub\n", "active"},
                      {"gone", "Gone Ltd", "RWQgone", "revoked"},
                      {"old", "Old Co", "RWQold ", "active"},
                      {"stranger", "Stranger", "RWQs", "active"}};
  // "stranger" is left out although the index lists it, and "missing" is here although the index
  // does not, so the two not-enrolled messages are told apart.
  const std::vector<std::string> first_party = {"morvik", "gone", "old", "missing"};
  struct Case {
    std::string publisher;
    std::expected<std::string, LibraryError> expected;
  };
  // The key expected for "morvik" keeps its space and line break, because the function returns it
  // untrimmed.
  const std::vector<Case> cases = {
      {"morvik", " RWQpub\n"},
      {"stranger",
       std::unexpected(LibraryError{"stranger is not enrolled in the library: only first-party extensions are "
                                    "published there until signing, revocation and review exist.",
                                    LibraryErrorCode::not_enrolled})},
      {"missing",
       std::unexpected(LibraryError{"The library lists no key for missing.", LibraryErrorCode::not_enrolled})},
      {"gone", std::unexpected(LibraryError{"Gone Ltd's signing key has been revoked, so nothing signed with it is "
                                            "installed.",
                                            LibraryErrorCode::revoked_key})},
      {"old", std::unexpected(LibraryError{"Old Co's signing key has been revoked, so nothing signed with it is "
                                           "installed.",
                                           LibraryErrorCode::revoked_key})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(publisher_signing_key(index, c.publisher, first_party), c.expected) << c.publisher;
}

// The stored index, signed by the real minisign program, decides what an installed version runs.
TEST(KeptVersions, InstallRevocationAsksTheStoredIndexVerifiedAgain) {
  // One key pair serves all cases, since making one runs an outside program.
  const extensions::testing::MinisignCli library_key;
  const std::string hash = "sha256:" + std::string(64, 'a');
  // `revoked` is pasted in as raw JSON. The text names no publishers, so a key can be revoked here
  // only through the `keys` list.
  const auto store = [&](const std::filesystem::path& folder, std::string_view revoked) {
    const std::string text =
        R"({"library":"morvik","counter":1,"issued":0,"expires":9,"revoked":)" + std::string(revoked) + "}";
    morvik::testing::write_file(stored_index_path(folder), extensions::testing::served_index(library_key, text));
  };
  // The record names the same hash that is asked about and the key RWQpub, so both revocations in
  // `both` apply to it.
  const std::string kept =
      R"({"current":{"version":"1.0.0","contentHash":")" + hash + R"(","publisherKey":"RWQpub","size":1,"at":0}})";
  const std::optional<LibraryTrust> trust = LibraryTrust{"morvik", library_key.public_key()};
  struct Case {
    std::string label;
    std::string revoked;
    bool kept_file;
    std::optional<LibraryTrust> trust;
    std::optional<std::string> reason;
  };
  const std::string both = R"({"keys":["RWQpub"],"bundles":[")" + hash + R"("]})";
  // The last four cases revoke key and bundle alike and still expect no reason: each takes away
  // one thing the answer needs, which is the record, the library setting, the matching key or the
  // matching name.
  const std::vector<Case> cases = {
      {"nothing revoked", "{}", true, trust, std::nullopt},
      {"the bundle", R"({"bundles":[")" + hash + R"("]})", true, trust, "the library revoked this version's bundle"},
      {"key and bundle", both, true, trust, "the library revoked the key that signed it"},
      {"no kept.json", both, false, trust, std::nullopt},
      {"no library", both, true, std::nullopt, std::nullopt},
      {"another library key", both, true, LibraryTrust{"morvik", extensions::testing::MinisignCli().public_key()},
       std::nullopt},
      {"another library name", both, true, LibraryTrust{"other", library_key.public_key()}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps one case's kept.json from answering for the next.
    morvik::testing::TempDir dir;
    store(dir.path(), c.revoked);
    if (c.kept_file) morvik::testing::write_file(dir / "morvik.notes" / "kept.json", kept);
    EXPECT_EQ(install_revocation(dir.path(), c.trust, "morvik.notes", hash), c.reason) << c.label;
  }
  // One letter changed in the stored copy: it reads as no index.
  morvik::testing::TempDir dir;
  store(dir.path(), both);
  morvik::testing::write_file(dir / "morvik.notes" / "kept.json", kept);
  // Shows that the untouched copy verifies, so the failure below can only come from the change.
  ASSERT_TRUE(read_stored_library_index(dir.path(), trust));
  std::string stored = morvik::testing::read_file(stored_index_path(dir.path()));
  // The replacement has the same length and leaves the JSON well formed, so it is the signature
  // check that has to notice it.
  stored.replace(stored.find("RWQpub"), 6, "RWQpuB");
  morvik::testing::write_file(stored_index_path(dir.path()), stored);
  EXPECT_FALSE(read_stored_library_index(dir.path(), trust));
  // The record still matches, yet without a verified index no revocation is reported.
  EXPECT_EQ(install_revocation(dir.path(), trust, "morvik.notes", hash), std::nullopt);
}

}  // namespace
}  // namespace morvik::extensions
