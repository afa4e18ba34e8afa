/*
 * Runs the functions on real files in a temporary folder, with 1.2.0 as the running release unless
 * a test says otherwise. The fixture writes the records and evidence files before each test. One
 * test writes the marks file by hand to try the reading rules, the next lets `whats_new_seen`
 * write it and reads it back through `whats_new_since`; search and evidence need the records only.
 */
#include "ide/whats_new/whats_new.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using Json = nlohmann::ordered_json;
using Ids = std::vector<std::string>;

// Keeps the order of the records, so the comparisons check the sorting as well.
Ids ids_since(const std::vector<ReleaseRecord>& records) {
  Ids ids;
  for (const auto& r : records) ids.push_back(r.id);
  return ids;
}

// A changes folder: records of 1.0.0, 1.1.0, 1.2.0 (the running release) and 2.0.0 (later), one
// with only unverified evidence and one never shipped.
class WhatsNew : public ::testing::Test {
 protected:
  void SetUp() override {
    // The evidence test expects exactly these eight bytes back in base64.
    write_file(changes() / "shot.png", std::string("\x89PNG\r\n\x1a\n", 8));
    // A second file beside `shot.png`, which takes a file system that tells upper from lower case.
    write_file(changes() / "shot.PNG", "x");
    write_file(changes() / "notes.txt", "x");
    // The ids are chosen so that file-name order and release order differ: `a-b` is first by name,
    // `old-thing` by release.
    add("old-thing", "1.0.0", "Old thing", {"early users"});
    add("mid-thing", "1.1.0", "Middle thing", {"everyone"});
    add("dark-mode", "1.2.0", "Dark mode for all", {"night owls"});
    add("a-b", "1.2.0", "Hyphenated", {"everyone"});
    add("later-thing", "2.0.0", "Later thing", {"everyone"});
    add("unverified", "1.2.0", "Unverified", {"everyone"}, false);
    // Without `shipped` the record must stay out of every list, yet its evidence can still be
    // asked for.
    Json unshipped = record("unshipped", "1.2.0", "Unshipped", {"everyone"}, true);
    unshipped.erase("shipped");
    // These two entries are verified, so a request for them gets past the evidence check and is
    // refused for its file type alone.
    unshipped["evidence"].push_back({{"kind", "picture"}, {"file", "shot.PNG"}, {"verified", true}, {"from", "x"}});
    unshipped["evidence"].push_back({{"kind", "note"}, {"file", "notes.txt"}, {"verified", true}, {"from", "x"}});
    write_file(changes() / "unshipped.json", unshipped.dump());
  }
  stdfs::path changes() const { return dir_ / "changes"; }
  stdfs::path data() const { return dir_ / "data"; }
  // Every record has the same limit, "needs a restart", so a search for "restart" must find all
  // the listed ones.
  static Json record(const std::string& id, const std::string& version, const std::string& title,
                     std::vector<std::string> for_whom, bool verified) {
    return {{"id", id},
            {"kind", "added"},
            {"title", title},
            {"for", for_whom},
            {"why", {{"decision", "D-1"}}},
            {"evidence", {{{"kind", "picture"}, {"file", "shot.png"}, {"verified", verified}, {"from", "a test"}}}},
            {"limits", {"needs a restart"}},
            {"shipped", {{"version", version}, {"at", "2026-01-01"}, {"commit", "abc"}}},
            {"credit", {{"consented", false}}}};
  }
  void add(const std::string& id, const std::string& version, const std::string& title,
           std::vector<std::string> for_whom, bool verified = true) {
    write_file(changes() / (id + ".json"), record(id, version, title, std::move(for_whom), verified).dump());
  }
  // With 1.2.0 running, `later-thing` of 2.0.0 must never appear here.
  Ids since() { return ids_since(whats_new_since(changes(), data(), "1.2.0")); }
  TempDir dir_;
};

TEST_F(WhatsNew, SinceAnswersWhatIsUnseenUpToTheRunningRelease) {
  struct Case {
    std::string label;
    std::optional<std::string> file;  // whats-new.json, none: no file
    Ids expected;
  };
  // Expected ids go by release, and within 1.2.0 `a-b` stands before `dark-mode`. The number 5
  // among the ids is skipped without spoiling the rest of the list.
  const std::vector<Case> cases = {
      {"never marked: the running release only", std::nullopt, {"a-b", "dark-mode"}},
      {"seen is the running release", R"({"seen": "1.2.0"})", {"a-b", "dark-mode"}},
      {"seen an older release", R"({"seen": "1.0.0"})", {"mid-thing", "a-b", "dark-mode"}},
      {"an empty list", R"({"seen": "1.2.0", "ids": []})", {"old-thing", "mid-thing", "a-b", "dark-mode"}},
      {"some seen", R"({"seen": "1.2.0", "ids": ["old-thing", 5, "a-b"]})", {"mid-thing", "dark-mode"}},
      {"all seen", R"({"ids": ["old-thing", "mid-thing", "a-b", "dark-mode"]})", {}},
      {"ids of another type: by version", R"({"seen": "1.1.0", "ids": "old-thing"})", {"a-b", "dark-mode"}},
      {"a key given twice: the later counts",
       R"({"seen": "1.2.0", "ids": [], "ids": ["a-b"]})",
       {"old-thing", "mid-thing", "dark-mode"}},
      {"not JSON", "{", {"a-b", "dark-mode"}},
  };
  for (const auto& c : cases) {
    // Clears the marks of the case before. `remove` does not throw for a file that is not there,
    // so the first case passes through too.
    stdfs::remove(data() / "whats-new.json");
    if (c.file) write_file(data() / "whats-new.json", *c.file);
    EXPECT_EQ(since(), c.expected) << c.label;
  }
}

TEST_F(WhatsNew, SeenNamesEveryListedRecordUpToTheRunningReleaseAndSinceThenAnswersNothing) {
  ASSERT_TRUE(whats_new_seen(changes(), data(), "1.2.0"));
  // Compared as exact text: the key order counts, and the ids stand in file-name order, not by
  // release.
  EXPECT_EQ(read_file(data() / "whats-new.json"),
            R"({"seen":"1.2.0","ids":["a-b","dark-mode","mid-thing","old-thing"]})");
  EXPECT_EQ(since(), Ids{});
  // A new record of the running release shows up; an update brings the later one.
  add("new-one", "1.2.0", "New one", {"everyone"});
  // `new-one` belongs to a release already marked seen; it shows up only because the ids decide,
  // not the version.
  EXPECT_EQ(since(), Ids{"new-one"});
  // The marks were written under 1.2.0, so with 2.0.0 running `later-thing` comes within reach and
  // is not among them.
  EXPECT_EQ(ids_since(whats_new_since(changes(), data(), "2.0.0")), (Ids{"new-one", "later-thing"}));

  // A data folder that cannot be made: the system's text, the file as it was.
  write_file(dir_ / "blocked", "x");
  // A plain file stands where a folder is needed, which Linux reports as error 20.
  EXPECT_EQ(whats_new_seen(changes(), dir_ / "blocked" / "data", "1.2.0").error(), "Not a directory (os error 20)");
}

TEST_F(WhatsNew, SearchFindsWholeWordsOfTitleForAndLimitsInFileOrder) {
  struct Case {
    std::string query;
    Ids expected;
  };
  // "mod" finds nothing because it is only part of "mode", and "unverified" nothing although a
  // title holds that very word, as the record is not listed. A query of nothing but punctuation
  // has no words and acts like an empty one.
  const std::vector<Case> cases = {
      {"Dark-MODE", {"dark-mode"}},
      {"mod", {}},
      {"night owls", {"dark-mode"}},
      {"restart", {"a-b", "dark-mode", "later-thing", "mid-thing", "old-thing"}},
      {"", {"a-b", "dark-mode", "later-thing", "mid-thing", "old-thing"}},
      {" -- ", {"a-b", "dark-mode", "later-thing", "mid-thing", "old-thing"}},
      {"later", {"later-thing"}},  // a later release is found too
      {"unverified", {}},
      {"abc", {}},  // the commit is not searched
  };
  for (const auto& c : cases) EXPECT_EQ(ids_since(whats_new_search(changes(), c.query)), c.expected) << c.query;
  // The comma, the space and the hyphen all separate, and the accented capitals are lowered with
  // the rest.
  EXPECT_EQ(query_words("ÉTÉ, 2-x"), (Ids{"été", "2", "x"}));
}

TEST_F(WhatsNew, EvidenceIsServedOnlyWhenVerifiedAndAPictureOrClip) {
  EXPECT_EQ(whats_new_evidence(changes(), "dark-mode", "shot.png").value(), "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(whats_new_evidence(changes(), "unshipped", "shot.png").value(), "data:image/png;base64,iVBORw0KGgo=");
  // One sentence serves an unknown record, a file the record does not name and unverified
  // evidence, so the answer does not tell them apart.
  const std::string none = "That change carries no such evidence.";
  EXPECT_EQ(whats_new_evidence(changes(), "unverified", "shot.png").error(), none);
  EXPECT_EQ(whats_new_evidence(changes(), "nobody", "shot.png").error(), none);
  EXPECT_EQ(whats_new_evidence(changes(), "dark-mode", "other.png").error(), none);
  EXPECT_EQ(whats_new_evidence(changes(), "unshipped", "shot.PNG").error(),
            "That evidence is not a picture or a clip.");
  EXPECT_EQ(whats_new_evidence(changes(), "unshipped", "notes.txt").error(),
            "That evidence is not a picture or a clip.");
  // A changes folder that does not exist gives no records rather than an error of its own.
  EXPECT_EQ(whats_new_evidence(dir_ / "no-changes", "dark-mode", "shot.png").error(), none);
}

}  // namespace
}  // namespace morvik::ide
