/*
 * Writes record files into a temporary folder and checks which ones load, how they are written
 * back and how releases are ordered. The cases start from one record that passes all rules and
 * alter it, so a case shows the effect of its own change. That record names "shot.png" as
 * evidence, so the picture must lie in the folder before loading, or even unaltered records would
 * be left out.
 */
#include "ide/whats_new/release_records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::TempDir;
using morvik::testing::write_file;
using Json = nlohmann::ordered_json;

// A record that every rule accepts, with one verified picture, shipped in 1.0.0.
Json good(const std::string& id) {
  // `detail`, `hero`, `showMe` and the label are left out, so the base record also exercises their
  // absent forms. The extra braces around the evidence make it a list holding one object.
  return {{"id", id},
          {"kind", "added"},
          {"title", "Something new"},
          {"for", {"everyone"}},
          {"why", {{"item", "W-1"}}},
          {"evidence", {{{"kind", "picture"}, {"file", "shot.png"}, {"verified", true}, {"from", "a test"}}}},
          {"limits", Json::array()},
          {"shipped", {{"version", "1.0.0"}, {"at", "2026-01-01"}, {"commit", "abc"}}},
          {"credit", {{"consented", false}}}};
}

std::vector<std::string> ids_of(const std::vector<ReleaseRecord>& records) {
  std::vector<std::string> ids;
  for (const auto& r : records) ids.push_back(r.id);
  return ids;
}

TEST(ReleaseRecords, EachRuleLeavesOutOnlyTheRecordThatBreaksIt) {
  TempDir dir;
  write_file(dir / "shot.png", "png");
  // A folder with a picture's name shows that evidence must be a regular file and not merely
  // exist.
  stdfs::create_directories(dir / "a-folder.png");
  struct Case {
    std::string file;  // without .json
    std::string label;
    Json record;
    bool accepted;
  };
  // The record is taken by value, so the caller's copy is untouched. An existing key is replaced
  // and a new one is added, which lets the same helper set `showMe` or an unknown key.
  auto with = [](Json r, const std::string& key, Json value) {
    r[key] = std::move(value);
    return r;
  };
  auto without = [](Json r, const std::string& key) {
    r.erase(key);
    return r;
  };
  // Each row normally uses its file name as the id too, because a mismatch alone would reject the
  // record; row "b" breaks that on purpose. Rows expected to pass mark the edges of the rules,
  // such as "release-v" beside "release-v2".
  const std::vector<Case> cases = {
      {"good", "all rules hold", good("good"), true},
      {"b", "the id is not the file's name", good("a"), false},
      {"capital", "kind in capitals", with(good("capital"), "kind", "Added"), false},
      {"fixed", "kind fixed", with(good("fixed"), "kind", "fixed"), true},
      {"release-v2", "a release in the id", good("release-v2"), false},
      {"release-v", "v alone is no release", good("release-v"), true},
      {"v2b-thing", "v, digits and a letter", good("v2b-thing"), true},
      {"Upper", "capitals in the id", good("Upper"), false},
      {"blank", "a blank title", with(good("blank"), "title", " \t "), false},
      {"no-why", "why without any source", with(good("no-why"), "why", {{"item", nullptr}}), false},
      {"why-null", "why null", with(good("why-null"), "why", nullptr), false},
      {"named", "a name without consent", with(good("named"), "credit", {{"name", "Ana"}, {"consented", false}}),
       false},
      {"named-ok", "a name with consent", with(good("named-ok"), "credit", {{"name", "Ana"}, {"consented", true}}),
       true},
      {"no-evidence", "no evidence at all", with(good("no-evidence"), "evidence", Json::array()), true},
      {"missing-file", "evidence that is not there",
       with(good("missing-file"), "evidence",
            {{{"kind", "picture"}, {"file", "gone.png"}, {"verified", false}, {"from", "x"}}}),
       false},
      {"folder-file", "evidence that is a folder",
       with(good("folder-file"), "evidence",
            {{{"kind", "picture"}, {"file", "a-folder.png"}, {"verified", true}, {"from", "x"}}}),
       false},
      {"outside", "evidence outside the folder",
       with(good("outside"), "evidence",
            {{{"kind", "picture"}, {"file", "../outside/shot.png"}, {"verified", true}, {"from", "x"}}}),
       false},
      {"detail-null", "detail null", with(good("detail-null"), "detail", nullptr), false},
      {"limits-missing", "limits missing", without(good("limits-missing"), "limits"), false},
      {"nulls", "showMe, hero and shipped null",
       with(with(with(good("nulls"), "showMe", nullptr), "hero", nullptr), "shipped", nullptr), true},
      {"unknown", "an unknown key", with(good("unknown"), "later", 5), true},
      {"wrong-type", "a title that is a number", with(good("wrong-type"), "title", 5), false},
  };
  for (const auto& c : cases) write_file(dir / (c.file + ".json"), c.record.dump());
  // Put together as text because a JSON object in memory cannot hold a key twice: the record's
  // opening brace is cut off and a first `id` is set in front.
  write_file(dir / "repeated.json", R"({"id": "repeated", )" + good("repeated").dump().substr(1));
  // The record itself is complete; the second object after it is what makes the file malformed.
  write_file(dir / "tail.json", good("tail").dump() + " {}");
  // The byte 0xFF never occurs in UTF-8 text.
  write_file(dir / "not-utf8.json", good("not-utf8").dump().insert(30, "\xff"));
  // These three are passed over by name alone: a leading dot starts no extension, the extension's
  // case must match, and only the part after the last dot counts.
  write_file(dir / ".json", good("").dump());
  write_file(dir / "upper.JSON", good("upper").dump());
  write_file(dir / "good.json.bak", good("good").dump());
  write_file(dir / "outside" / "shot.png", "png");

  std::vector<std::string> expected;
  for (const auto& c : cases)
    if (c.accepted) expected.push_back(c.file);
  // This sorts ids, while the loader sorts file names with their extension. The two orders agree
  // as long as no accepted name is another accepted name followed by a hyphen.
  std::ranges::sort(expected);
  EXPECT_EQ(ids_of(load_release_records(dir.path())), expected);
  EXPECT_TRUE(load_release_records(dir / "missing").empty());
  EXPECT_TRUE(load_release_records({}).empty());
}

TEST(ReleaseRecords, AWrittenRecordReadsBackTheSameAndLeavesOutWhatIsAbsent) {
  TempDir dir;
  write_file(dir / "shot.png", "png");
  // Fills in the optional parts that `good` leaves out, so that the two files together cover both
  // the present and the absent forms.
  Json full = good("full");
  full["showMe"] = {{"room", "settings"}, {"point", "keys"}};
  full["detail"] = {"one", "two"};
  full["hero"] = {{"headline", "Big"}, {"line", "news"}};
  full["shipped"]["label"] = "Spring";
  write_file(dir / "full.json", full.dump());
  write_file(dir / "plain.json", good("plain").dump());
  // Files load in name order, so `records[0]` is "full" and `records[1]` is "plain"; the checks
  // below rely on it.
  const auto records = load_release_records(dir.path());
  ASSERT_EQ(records.size(), 2U);
  for (const auto& r : records) {
    const std::string text = json::write_text(r);
    // The comparison covers all fields, nested ones included. If the written text could not be
    // read, `value()` would throw and fail the test.
    EXPECT_EQ(json::read_text<ReleaseRecord>(text).value(), r) << text;
  }
  // The exact text pins the key order and the two ways of being absent: `report`, `decision`,
  // `showMe` and the credit's name appear as null, while `detail`, `hero` and the label do not
  // appear.
  EXPECT_EQ(json::write_text(records[1]),
            R"({"id":"plain","kind":"added","title":"Something new","for":["everyone"],)"
            R"("why":{"item":"W-1","report":null,"decision":null},)"
            R"("evidence":[{"kind":"picture","file":"shot.png","verified":true,"from":"a test"}],"showMe":null,)"
            R"("limits":[],"shipped":{"version":"1.0.0","at":"2026-01-01","commit":"abc"},)"
            R"("credit":{"name":null,"consented":false}})");
  EXPECT_NE(json::write_text(records[0]).find(R"("detail":["one","two"],"hero":{"headline":"Big","line":"news"})"),
            std::string::npos);
}

TEST(ReleaseRecords, VersionKeysAndTheReleaseOrder) {
  struct Case {
    std::string text;
    VersionKey key;
  };
  // An empty or malformed piece still takes its place: "1..3" gives 1, 0, 3 and "+1.2" gives 0, 1,
  // 2. The two long numbers sit on either side of the 64-bit limit: the larger counts 0, the
  // smaller is kept whole. A fourth number is ignored.
  for (const auto& c : std::vector<Case>{{"1.4.2-beta.3", {1, 4, 2}},
                                         {"2.0", {2, 0, 0}},
                                         {"1.x.3", {1, 0, 3}},
                                         {"", {0, 0, 0}},
                                         {"1.2.3+build.9", {1, 2, 3}},
                                         {"1..3", {1, 0, 3}},
                                         {"+1.2", {0, 1, 2}},
                                         {"18446744073709551616.1.1", {0, 1, 1}},
                                         {"18446744073709551615.0.7.9", {18446744073709551615ULL, 0, 7}}})
    EXPECT_EQ(version_key(c.text), c.key) << c.text;

  // Sets just the id and the version, which are all that `release_order` reads.
  auto shipped = [](std::string id, std::string version) {
    ReleaseRecord r;
    r.id = std::move(id);
    r.shipped = ReleaseShipped{std::move(version), std::nullopt, "", ""};
    return r;
  };
  // The ids run against the versions, so the result can only come from the numbers: 9 is less than
  // 10 although "z" sorts after "a".
  EXPECT_TRUE(release_order(shipped("z", "1.9.9"), shipped("a", "1.10.0")));
  EXPECT_FALSE(release_order(shipped("a", "1.10.0"), shipped("z", "1.9.9")));
  EXPECT_TRUE(release_order(shipped("a", "1.2"), shipped("b", "1.2.0")));
  // Both versions have the key 1, 2, 3, so the ids decide, and '-' sorts before 'b'. The last
  // expectation swaps such a pair and must be false.
  EXPECT_TRUE(release_order(shipped("a-b", "1.2.3-rc.1"), shipped("ab", "1.2.3")));
  EXPECT_TRUE(release_order(shipped("a", "1.2.3"), shipped("ab", "1.2.3")));
  EXPECT_FALSE(release_order(shipped("ab", "1.2.3"), shipped("a-b", "1.2.3")));
}

}  // namespace
}  // namespace morvik::ide
