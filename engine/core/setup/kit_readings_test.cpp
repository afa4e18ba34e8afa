// The installed kit judged against the digests its stamp recorded, on kit folders planted from the
// carried kit and then changed the ways installs go wrong; and what an interrupted upgrade's journal
// says is left to do.

#include "engine/core/setup/kit_readings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "common/crypto/sha256.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/setup/brain_init.hpp"
#include "engine/core/setup/embedded_kit.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Parses into ordered_json so that the stamp's members keep their order when written back. The
// repository must already hold a stamp, or the parse throws.
void edit_stamp(const fs::path& repo, const std::function<void(nlohmann::ordered_json&)>& change) {
  auto stamp = nlohmann::ordered_json::parse(read_file(repo / "tools/brain/brain-kit.json"));
  change(stamp);
  write_file(repo / "tools/brain/brain-kit.json", stamp.dump(2) + "\n");
}

// Each row starts from a freshly planted kit in its own folder, makes one kind of change and
// compares the whole judgement, so rows cannot affect each other.
TEST(InstallHealth, AnInstallIsJudgedFileByFileAgainstItsRecordedDigests) {
  struct Case {
    std::string label;
    std::function<void(const fs::path&)> change;
    std::string state, severity, reason;
    // Empty by default, so a row writes only as far as the last list it fills. The lists it leaves
    // out are still compared, which proves that a change shows up nowhere else.
    std::vector<std::string> corrupt = {}, missing = {}, unverifiable = {}, customer_data = {}, undeclared = {},
                             retired = {};
  };
  // The rows pair near cases on purpose: digests emptied in an installed stamp block, while a
  // stamp that only ever held a version merely asks for attention.
  const std::vector<Case> cases{
      {"as planted", [](const fs::path&) {}, "ok", "clean", "verified"},
      {"saved with CR LF and a byte-order mark",
       [](const fs::path& r) {
         // Starts with the UTF-8 byte-order mark. Together with the CR LF endings it changes the
         // raw SHA-256, so this row passes only through the text digest.
         std::string crlf = "\xEF\xBB\xBF";
         for (char c : read_file(r / "tools/brain/skills.mjs"))
           crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         write_file(r / "tools/brain/skills.mjs", crlf);
       },
       "ok", "clean", "verified"},
      {"an engine edited",
       [](const fs::path& r) { write_file(r / "tools/brain/skills.mjs", "// mine\n"); },
       "ok",
       "blocking",
       "kit-file-altered",
       {"skills.mjs"}},
      {"an engine removed",
       [](const fs::path& r) { fs::remove(r / "tools/brain/skills.mjs"); },
       "ok",
       "blocking",
       "kit-file-missing",
       {},
       {"skills.mjs"}},
      {"digests stripped",
       [](const fs::path& r) { edit_stamp(r, [](auto& s) { s["files"] = nlohmann::ordered_json::object(); }); },
       "stripped", "blocking", "manifest-stripped"},
      {"a source checkout's stamp",
       [](const fs::path& r) { write_file(r / "tools/brain/brain-kit.json", "{\"version\": \"0.3.0\"}\n"); },
       "no-digests", "attention", "not-verifiable-no-digests"},
      {"a repeated key",
       [](const fs::path& r) { write_file(r / "tools/brain/brain-kit.json", "{\"a\": 1, \"a\": 2}"); }, "ambiguous",
       "blocking", "manifest-ambiguous"},
      {"no digest texts", [](const fs::path& r) { edit_stamp(r, [](auto& s) {
                                                    // The member is a number, so the state stays "ok"
                                                    // but no digest is recorded, and the planted modules
                                                    // become unverifiable.
                                                    s["files"] = {{"skills.mjs", 1}};
                                                  }); },
       "ok", "blocking", "coverage-stripped"},
      {"the anchors edited",
       [](const fs::path& r) { write_file(r / "tools/brain/reference-anchors.json", "{\"anchors\": []}\n"); },
       "ok",
       "attention",
       "customer-data-edited",
       {},
       {},
       {},
       {"reference-anchors.json"}},
      {"a retired router left beside its successor",
       [](const fs::path& r) { write_file(r / "tools/brain/skills-router.js", "x\n"); },
       "ok",
       "attention",
       "retired-file-present",
       {},
       {},
       {},
       {},
       {},
       {"skills-router.js"}},
      {"a module of the person's own, and notes never examined",
       [](const fs::path& r) {
         // The folder walk picks this file up by its .mjs ending, although the stamp does not name
         // it.
         write_file(r / "tools/brain/mine.mjs", "x\n");
         // Has no ending the walk collects and no entry in the stamp, so it must not appear in any
         // list.
         write_file(r / "tools/brain/notes.txt", "x\n");
       },
       "ok",
       "attention",
       "customer-file-present",
       {},
       {},
       {},
       {},
       {"mine.mjs"}},
      {"a digest name leading out is never read",
       [](const fs::path& r) {
         // The file really exists and "0" cannot be its digest. Had it been examined, the result
         // would be an altered file, so a clean verdict shows it was passed over.
         write_file(r / "tools/escape.mjs", "x\n");
         edit_stamp(r, [](auto& s) { s["files"]["../escape.mjs"] = "0"; });
       },
       "ok", "clean", "verified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    // The planting has to succeed before anything is changed; otherwise the row would judge an
    // empty folder. The fixed time keeps the planted stamp the same from run to run.
    ASSERT_EQ(scaffold_brain({"."}, dir.path().string(), "2026-01-01T00:00:00.000Z", false).exit, 0);
    c.change(dir.path());
    const std::optional<InstallHealth> h = check_install_health(dir.path());
    ASSERT_TRUE(h);
    EXPECT_TRUE(h->present);
    EXPECT_EQ(h->state, c.state);
    EXPECT_EQ(h->severity, c.severity);
    EXPECT_EQ(h->reason, c.reason);
    EXPECT_EQ(h->corrupt, c.corrupt);
    EXPECT_EQ(h->missing, c.missing);
    // That row leaves many files without a digest, and the table does not spell them out. The
    // reason already shows that the list is not empty.
    if (c.reason != "coverage-stripped") {
      EXPECT_EQ(h->unverifiable, c.unverifiable);
    }
    EXPECT_EQ(h->customer_data, c.customer_data);
    EXPECT_EQ(h->undeclared, c.undeclared);
    EXPECT_EQ(h->retired, c.retired);
    if (c.label == "as planted") {
      // Counts the files compared with a digest in an untouched kit, so it has to be updated when
      // the carried kit gains or loses such a file.
      EXPECT_EQ(h->covered, 51u);
    }
  }

  // An empty folder has neither stamp nor kit files, and the absence of the files decides:
  // "not-applicable" rather than blocking.
  TempDir empty;
  const std::optional<InstallHealth> none = check_install_health(empty.path());
  EXPECT_EQ(none->state, "absent");
  EXPECT_FALSE(none->present);
  EXPECT_EQ(none->severity, "not-applicable");
  EXPECT_EQ(none->reason, "no-install-here");
}

TEST(ReleaseList, TheTargetIsTheFirstStableReleaseWithAPlausibleTag) {
  // A failed EXPECT does not stop the test, so the lambda checks the parse again before it
  // dereferences the result.
  const auto tag_of = [](std::string_view list) {
    const auto parsed = js_parse(list);
    EXPECT_TRUE(parsed && parsed->array()) << list;
    return parsed && parsed->array() ? first_stable_release_tag(*parsed->array()) : std::nullopt;
  };
  // The higher version is a draft and is passed over, so the next item wins.
  EXPECT_EQ(tag_of(R"([{"tag_name": "v0.4.0", "draft": true}, {"tag_name": "v0.3.9", "draft": false}])"), "v0.3.9");
  // The number 1 and the text "yes" are truthy like `true`, so both releases are ruled out and
  // nothing is left.
  EXPECT_EQ(tag_of(R"([{"tag_name": "v1", "prerelease": 1}, {"tag_name": "v2", "prerelease": "yes"}])"), std::nullopt);
  // Passes over an item that is no object, a tag that is no text and a tag without digits. The
  // last one is accepted because case is ignored, "-" and "V" are dropped, and its draft value 0
  // is falsy.
  EXPECT_EQ(tag_of(R"([7, {"tag_name": 2}, {"tag_name": "banana"}, {"tag_name": "RELEASE-V2", "draft": 0}])"),
            "RELEASE-V2");
  // The underscore is not a separator the version test drops. The blanks around 2.0 are ignored in
  // judging but kept in the answer.
  EXPECT_EQ(tag_of(R"([{"tag_name": "release_2"}, {"tag_name": " 2.0 ", "prerelease": null}])"), " 2.0 ");
  EXPECT_EQ(tag_of("[]"), std::nullopt);
}

TEST(ReleaseList, MembersAreReadAsJavaScriptReadsThem) {
  // Holds the keys "0" and "" so that an object's members are shown to be found by their text,
  // even when it looks like an index or is empty.
  const auto value = js_parse(R"({"list": [10, 11], "0": "zero", "": false})");
  ASSERT_TRUE(value);
  EXPECT_EQ(*json_member(*value, "0")->string(), "zero");
  EXPECT_TRUE(json_member(*value, "")->boolean());
  EXPECT_EQ(json_member(*value, "missing"), nullptr);
  const JsValue& list = *json_member(*value, "list");
  EXPECT_EQ(json_member(list, "1")->number(), 11.0);
  // None of these is a canonical index below the length 2: a leading zero, a sign, one past the
  // end, 2^32 - 1, a property name and an empty text.
  for (const char* name : {"01", "+1", "-0", "2", "4294967295", "length", ""})
    EXPECT_EQ(json_member(list, name), nullptr) << name;
  EXPECT_EQ(json_member(JsValue(JsArray{}), "0"), nullptr);
  EXPECT_EQ(json_member(JsValue("text"), "0"), nullptr);

  // Negative zero is listed separately because it equals 0 without being the same bit pattern.
  for (const JsValue& falsy : {JsValue(nullptr), JsValue(false), JsValue(0), JsValue(-0.0), JsValue("")})
    EXPECT_FALSE(js_truthy(&falsy));
  // The text "0" and the empty containers are the usual traps: JavaScript counts them as true.
  for (const JsValue& truthy : {JsValue(true), JsValue(-1), JsValue("0"), JsValue(JsArray{}), JsValue(JsObject{})})
    EXPECT_TRUE(js_truthy(&truthy));
  EXPECT_FALSE(js_truthy(nullptr));
}

TEST(ReleaseList, ValuesCompareAndPrintAsTheKitsScriptsDo) {
  const auto v = [](std::string_view text) { return *js_parse(text); };
  for (const auto& [a, b] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"1", "1"}, {"null", "null"}, {R"({"a": [1, "x"], "b": {}})", R"({"a": [1, "x"], "b": {}})"}, {"-2", "-2"}})
    EXPECT_TRUE(json_values_equal(v(a), v(b))) << a;
  // Each pair breaks one rule: number form, type, length, member order or key. 0 and false would
  // be equal under JavaScript's loose comparison but are not here.
  for (const auto& [a, b] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"1", "1.0"},
           {"1", "\"1\""},
           {"true", "1"},
           {"[1]", "[1, 1]"},
           {R"({"a": 1, "b": 2})", R"({"b": 2, "a": 1})"},
           {R"({"a": 1})", R"({"b": 1})"},
           {"0", "false"},
           {"[]", "{}"}})
    EXPECT_FALSE(json_values_equal(v(a), v(b))) << a << " ~ " << b;

  // The rows fix the less obvious results: 1e21 is printed with an exponent, a null inside a list
  // leaves a gap, and an empty inner list still gets its comma.
  for (const auto& [json, text] :
       std::initializer_list<std::pair<std::string_view, std::string_view>>{{"null", "null"},
                                                                            {"true", "true"},
                                                                            {"1.5", "1.5"},
                                                                            {"1e21", "1e+21"},
                                                                            {"\"a\"", "a"},
                                                                            {R"([1, null, "a"])", "1,,a"},
                                                                            {"[[1, 2], []]", "1,2,"},
                                                                            {"{}", "[object Object]"}}) {
    const JsValue value = *js_parse(json);
    EXPECT_EQ(js_string_of_optional(&value), text) << json;
  }
  EXPECT_EQ(js_string_of_optional(nullptr), "undefined");

  // The first line holds only a carriage return and the second only blanks, so the third is the
  // answer, with its leading no-break space trimmed.
  EXPECT_EQ(first_nonblank_line_trimmed("\r\n \t\n\u00A0 curl 8.0.1 (x86_64) \r\nnext"), "curl 8.0.1 (x86_64)");
  // U+0085 is white space in Unicode but not for JavaScript's own trim(), so this pins which of
  // the two sets the trim follows.
  EXPECT_EQ(first_nonblank_line_trimmed("\u0085only\u0085"), "only");
  EXPECT_EQ(first_nonblank_line_trimmed(" \n\n"), "");
}

TEST(InstallHealth, VersionsAndKitFileNamesAreTestedAsReleasesWriteThem) {
  // Covers the optional parts: a bare number, a capital "V", "release/" without a "v", suffixes
  // that mix "-", "." and "+", and surrounding blanks.
  for (const char* good : {"1", "V2.10.3", "release/2.0.0-rc.1+build.7", "1.0.0-alpha+001", " 0.3.0 "})
    EXPECT_TRUE(is_plausible_version(JsValue(good))) << good;
  // In turn: no field, an empty last field, an empty middle field, five fields, ten digits, an
  // empty suffix, a blank inside a field, and no digits.
  for (const char* bad : {"", "1.", "1..2", "1.2.3.4.5", "1234567890", "1.0-", "1.0 beta", "banana"})
    EXPECT_FALSE(is_plausible_version(JsValue(bad))) << bad;
  EXPECT_FALSE(is_plausible_version(JsValue(1.0)));
  // "C" has no colon and so is no drive, and a tab is the control character let through here.
  for (const char* good : {"brain-kit.json", "C", "a\tb"}) EXPECT_TRUE(is_kit_file_name(good)) << good;
  for (std::string bad : {".", "..", "a/b", "a\\b", "C:x", "a\x01", ""}) EXPECT_FALSE(is_kit_file_name(bad)) << bad;
  // One unit over the limit of 255.
  EXPECT_FALSE(is_kit_file_name(std::string(256, 'a')));
}

TEST(UpgradeJournal, AnInterruptedUpgradeIsToldFromWhatItsFilesHold) {
  // Digests are computed from the contents the rows write, so no hash has to be kept in the test.
  const std::string target = text_digest("new\n");
  const std::string old = text_digest("old\n");
  // Gives a complete, valid journal for a.mjs. `extra` replaces whole top-level members, so a row
  // that passes `originals` drops the default record entirely.
  const auto journal = [&](nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json j{{"schema", "morvik.upgrade-journal"},
                     {"phase", "applying"},
                     {"selected", {"a.mjs"}},
                     {"targetManifest", {{"a.mjs", target}}},
                     {"originals", {{"a.mjs", {{"existed", true}, {"digest", old}}}}},
                     {"from", "0.2.0"},
                     {"to", "0.3.0"},
                     {"stampBefore", {{"version", "0.2.0"}}}};
    j.update(extra);
    return j.dump();
  };
  struct Case {
    std::string label;
    std::string journal;
    // Nothing here means the file is not created at all, which differs from creating it empty.
    std::optional<std::string> file;  // tools/brain/a.mjs
    std::string kind;
  };
  // The first three rows change only the file, showing that the answer comes from its content and
  // not from the journal's phase. False and null for `stampBefore` part ways: null says nothing
  // about a version, while false is tested as one and fails.
  const std::vector<Case> cases{
      {"every file at its target", journal(), "new\n", "finish"},
      {"the file still the original", journal(), "old\n", "resume"},
      {"the file something else", journal(), "other\n", "ambiguous"},
      {"a new file not written yet", journal({{"originals", {{"a.mjs", {{"existed", false}, {"digest", nullptr}}}}}}),
       std::nullopt, "resume"},
      {"a new file holding something else", journal({{"originals", nlohmann::json::object()}}), "other\n", "ambiguous"},
      {"a selected name leading out", journal({{"selected", {"../../x"}}}), std::nullopt, "unreadable-journal"},
      {"a version that is no version", journal({{"from", "banana"}}), std::nullopt, "unreadable-journal"},
      {"a stamp before that is false", journal({{"stampBefore", false}}), std::nullopt, "unreadable-journal"},
      {"a stamp before that is null", journal({{"stampBefore", nullptr}}), "new\n", "finish"},
      {"not JSON", "{", std::nullopt, "unreadable-journal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "tools/brain/.upgrade-journal.json", c.journal);
    if (c.file) write_file(dir / "tools/brain/a.mjs", *c.file);
    const PendingUpgrade upgrade = interrupted_upgrade_status(dir.path());
    EXPECT_TRUE(upgrade.pending);
    EXPECT_EQ(upgrade.kind, c.kind);
    // The sentences are written out again, so a change of wording in the code has to be made here
    // as well.
    const std::map<std::string, std::string> messages{
        {"unreadable-journal", "an upgrade did not finish and its operation record cannot be read"},
        {"finish", "an upgrade was interrupted after writing every file but before recording it"},
        {"ambiguous", "an interrupted upgrade left file(s) whose provenance cannot be proven"},
        {"resume", "an upgrade was interrupted part-way and can be resumed"}};
    EXPECT_EQ(upgrade.message, messages.at(c.kind));
    // An unreadable journal yields no versions, so the target is checked only for the other kinds.
    if (c.kind != "unreadable-journal") {
      ASSERT_TRUE(upgrade.to && upgrade.to->string());
      EXPECT_EQ(*upgrade.to->string(), "0.3.0");
    }
  }
  TempDir folder;
  // A folder under the journal's name cannot be read as a file, and that counts as nothing pending
  // rather than as a corrupt journal.
  fs::create_directories(folder / "tools/brain/.upgrade-journal.json");
  EXPECT_FALSE(interrupted_upgrade_status(folder.path()).pending);
  TempDir none;
  EXPECT_FALSE(interrupted_upgrade_status(none.path()).pending);
  EXPECT_EQ(interrupted_upgrade_status(none.path()).message, "");
}

}  // namespace
}  // namespace morvik::engine
