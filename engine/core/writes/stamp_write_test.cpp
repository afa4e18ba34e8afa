// The install stamp's writes on real files: the whole-file writer's proofs (one unambiguous object,
// nothing lost, byte-order marks kept) and the ownership merge each operation goes through.

#include "engine/core/writes/stamp_write.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/core/js/js_parse.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::engine {
namespace {

namespace fs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

// Each test gets its own temporary repository folder. `write` passes default options, so no case
// here runs dry, supplies a combiner or sets `still_owned`; the operation is "consent" unless a
// case names another.
class StampWrites : public ::testing::Test {
 protected:
  fs::path stamp() const { return dir_ / "tools/brain/brain-kit.json"; }
  void put(std::string_view text) { write_file(stamp(), text); }
  StampTransaction write(const StampPatch& patch, std::string_view operation = "consent") {
    return write_stamp_fields(dir_.path(), patch, operation, {});
  }
  TempDir dir_;
};

TEST_F(StampWrites, TheMergeFollowsEachFieldsOwner) {
  // Three byte-order marks in front, to show that a non-blank stamp gets the same number back
  // although the text after them is laid out anew with two-space indents and a final newline.
  put("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\"version\":\"0.3.0\",\"repo\":\"me/kit\",\"mine\":[1,2]}");
  // Both fields go in as one patch, yet only the absent `surfacesExcluded` is written. `repo`
  // keeps "me/kit" because the consent operation preserves it, and the report lists it as
  // preserved instead of failing the write.
  StampTransaction first = write({{"surfacesExcluded", JsValue(JsArray{JsValue("codex")})}, {"repo", JsValue("x/y")}});
  ASSERT_TRUE(first.result);
  EXPECT_EQ(first.result->result.state, "verified");
  EXPECT_EQ(first.report.populated, std::vector<std::string>{"surfacesExcluded"});
  EXPECT_EQ(first.report.preserved, std::vector<std::string>{"repo"});
  EXPECT_EQ(
      read_file(stamp()),
      "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{\n  \"version\": \"0.3.0\",\n  \"repo\": \"me/kit\",\n  \"mine\": [\n    "
      "1,\n    2\n  ],\n  \"surfacesExcluded\": [\n    \"codex\"\n  ]\n}\n");
  // The same patch again would produce the same bytes, so the state is "unchanged" and the field
  // counts as neither populated nor refreshed.
  StampTransaction again = write({{"surfacesExcluded", JsValue(JsArray{JsValue("codex")})}});
  EXPECT_EQ(again.result->result.state, "unchanged");
  EXPECT_TRUE(again.report.populated.empty() && again.report.refreshed.empty());

  struct Case {
    std::string version, operation, kept;
  };
  // A reinit keeps the higher version, compared piece by piece as numbers: 0.2.9 loses to the
  // stamp's 0.3.0, while 0.10.0 wins because 10 is more than 3, though as text it would sort
  // first. An upgrade takes the incoming value even when it is lower, so 0.1.0 replaces 0.3.0.
  for (const Case& c :
       {Case{"0.2.9", "reinit", "0.3.0"}, Case{"0.10.0", "reinit", "0.10.0"}, Case{"0.1.0", "upgrade", "0.1.0"}}) {
    // The stamp is put back before each case; otherwise the 0.10.0 written by the second would be
    // the starting point of the third.
    put("{\"version\":\"0.3.0\"}");
    StampTransaction t = write({{"version", JsValue(c.version)}}, c.operation);
    ASSERT_TRUE(t.merged) << c.version;
    EXPECT_EQ(*t.merged->object()->find("version")->string(), c.kept);
  }
}

TEST_F(StampWrites, RefusalsLeaveTheStampAsItWas) {
  struct Case {
    std::string name, text;
    StampPatch patch;
    // Empty marks a case that must not be refused; the loop then checks only the state and skips
    // the rest.
    std::string detail_start;
    // The one precondition expected not to hold. Empty means that all of them hold and the refusal
    // comes later, as for the undeclared field, which only the merge can discover.
    std::string failed_row;
  };
  // In the repeated-keys case each occurrence after the first counts once, in the order of the
  // text: "a", "c" inside "b", "a" again, then "d" twice. That makes five, of which the message
  // names four and sums up the last as "1 more".
  const std::vector<Case> cases = {
      {"an undeclared field",
       "{}",
       {{"colour", JsValue("red")}},
       "this writer could not decide what to write (the install record has no declared ownership for the field "
       "`colour`",
       ""},
      {"not an object",
       "[]",
       {{"surfaces", JsValue(JsObject{})}},
       "The file on disk is not valid JSON",
       "readable-as-a-record"},
      {"a trailing comma",
       "{\"a\":1,}",
       {{"surfaces", JsValue(JsObject{})}},
       "The file on disk is not valid JSON",
       "readable-as-a-record"},
      {"five repeated keys",
       "{\"a\":1,\"a\":2,\"b\":{\"c\":1,\"c\":2},\"a\":3,\"d\":0,\"d\":1,\"d\":2}",
       {{"surfaces", JsValue(JsObject{})}},
       "The file on disk declares the same key more than once. A JSON reader keeps only the last one, and rewriting "
       "the file would silently discard the earlier text you wrote, so it was refused before anything was written. "
       "Remove the duplicate key and re-run. (\"a\" at the top level, \"c\" inside \"b\", \"a\" at the top level, "
       "\"d\" at the top level, and 1 more)",
       "readable-as-a-record"},
      {"a dropped consent entry the operation does not rewrite",
       "{\"surfaceConsent\":{\"codex\":{\"at\":\"t\"}},\"surfaces\":{}}",
       {{"surfaces", JsValue(JsObject{})}},
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(c.text);
    StampTransaction t = write(c.patch);
    ASSERT_TRUE(t.result);
    if (c.detail_start.empty()) {
      EXPECT_NE(t.result->result.state, "write-refused");
      continue;
    }
    EXPECT_EQ(t.result->result.state, "write-refused");
    // Only the start is compared, so a case may give the part of the sentence that matters to it;
    // the undeclared field's detail is cut off after the field name.
    EXPECT_EQ(t.result->result.detail.value_or("").substr(0, c.detail_start.size()), c.detail_start);
    // Compared with the original text byte for byte: a refusal must not even reformat the file.
    EXPECT_EQ(read_file(stamp()), c.text);
    for (const StampPrecondition& row : t.preconditions) EXPECT_EQ(row.held, row.name != c.failed_row) << row.name;
    ASSERT_TRUE(t.effect);
    EXPECT_EQ(t.effect->outcome, "refused");
    // The report entry's refusal is a fixed opening followed by the result's own detail, so the
    // two cannot tell different stories.
    EXPECT_EQ(t.effect->refusal, "Morvik did not write to tools/brain/brain-kit.json. " + *t.result->result.detail)
        << c.name;
  }

  // Dropping a consent leaf is allowed only while the consent operation rewrites that field.
  put("{\"surfaceConsent\":{\"codex\":{\"at\":\"t\"},\"claude\":{}}}");
  // The empty object drops everything under `surfaceConsent`. Removals are reported by leaf:
  // `codex` is named down to its `at`, while `claude`, an empty object, is itself the leaf.
  StampTransaction opted_in = write({{"surfaceConsent", JsValue(JsObject{})}});
  EXPECT_EQ(opted_in.result->result.state, "verified");
  ASSERT_TRUE(opted_in.effect);
  EXPECT_EQ(opted_in.effect->outcome, "succeeded");
  EXPECT_FALSE(opted_in.effect->refusal);
  EXPECT_EQ(opted_in.report.removed,
            (std::vector<std::string>{"surfaceConsent \u203A codex \u203A at", "surfaceConsent \u203A claude"}));
  put("{\"presenceLimit\":{\"x\":1}}");
  // Calls the whole-file writer directly with a replacement that discards everything, since the
  // merge would have preserved the field. With an empty patch nothing authorises losing
  // `presenceLimit`, so the writer's own check must stop it.
  const auto lost = write_governed_authority(
      dir_.path(), "tools/brain/brain-kit.json", [](const JsValue&) { return JsValue(JsObject{}); },
      [](const std::vector<std::string>& path) { return stamp_removal_authority(path, {}, "consent").authorised; },
      {.custody = "governed-authority"});
  EXPECT_EQ(lost.result.detail,
            "This run's replacement would have dropped content the file already carried, so it was refused before "
            "anything was written. This is a fault in Morvik, not in your file. (presenceLimit \u203A x)");
  // A refused write removed nothing, so the leaf it would have lost appears in the detail and not
  // in this list.
  EXPECT_TRUE(lost.removed.empty());
}

TEST_F(StampWrites, PreconditionsBeforeAnyMerge) {
  // Nothing has been put on disk yet. The write stops at the "present" row, so there is no result
  // to look at, only `absent` and the two precondition rows.
  StampTransaction absent = write({{"surfaces", JsValue(JsObject{})}});
  EXPECT_TRUE(absent.absent);
  EXPECT_FALSE(absent.result);
  ASSERT_EQ(absent.preconditions.size(), 2u);
  EXPECT_EQ(absent.preconditions[0].name, "contained");
  // A precondition that holds says nothing more, as every held row does.
  EXPECT_TRUE(absent.preconditions[0].held);
  EXPECT_EQ(absent.preconditions[0].detail, std::nullopt);
  EXPECT_EQ(absent.preconditions[1].name, "present");
  EXPECT_FALSE(absent.preconditions[1].held);

  put("{}");
  const fs::path elsewhere = dir_ / "elsewhere.json";
  // A hard link gives the stamp a second name without making it a symbolic link, so this covers
  // the half of the refusal that a symlink test would miss.
  ASSERT_EQ(::link(stamp().c_str(), elsewhere.c_str()), 0);
  StampTransaction linked = write({{"surfaces", JsValue(JsObject{})}});
  EXPECT_EQ(linked.result->result.detail,
            "tools/brain/brain-kit.json is a link (or a second name for another file), and this product does not "
            "write through one");
  EXPECT_EQ(read_file(stamp()), "{}");
  // The second name has to go, or the next write would be refused as a link before the read-only
  // check could answer.
  fs::remove(elsewhere);

  fs::permissions(stamp(), fs::perms::owner_read | fs::perms::group_read);
  StampTransaction read_only = write({{"surfaces", JsValue(JsObject{})}});
  EXPECT_EQ(read_only.result->result.detail,
            "tools/brain/brain-kit.json is read-only (EPERM), so this run cannot record anything in it. Make it "
            "writable and re-run.");
  EXPECT_EQ(read_file(stamp()), "{}");

  // Blank files are written afresh, without a mark.
  fs::permissions(stamp(), fs::perms::owner_read | fs::perms::owner_write);
  // A mark followed only by white space counts as blank and is accepted, unlike `[]` above, which
  // holds a value of the wrong kind and is refused.
  put("\xEF\xBB\xBF \n");
  EXPECT_EQ(write({{"surfaces", JsValue(JsObject{})}}).result->result.state, "verified");
  EXPECT_EQ(read_file(stamp()), "{\n  \"surfaces\": {}\n}\n");
}

TEST(StampValues, VersionCoresAndTheirNumbers) {
  JsArray pair{JsValue(1), JsValue(2)};
  struct Case {
    JsValue value;
    std::string core;
  };
  // " Release-V2.10.0-rc.1+7 " takes every step: trimmed, "Release-" and "V" dropped whatever
  // their case, then cut at the first "-", leaving "2.10.0". Zero and false give the empty text,
  // but 2 gives "2".
  for (const Case& c :
       {Case{JsValue(0), ""}, Case{JsValue(false), ""}, Case{JsValue(2), "2"}, Case{JsValue(pair), "1,2"},
        Case{JsValue("release/1.0"), "1.0"}, Case{JsValue(" Release-V2.10.0-rc.1+7 "), "2.10.0"},
        Case{JsValue(JsObject{}), "[object Object]"}})
    EXPECT_EQ(stamp_value_text(c.value), c.core) << json_stringify(c.value);
  EXPECT_EQ(next_signed_number("1"), 1);
  EXPECT_EQ(next_signed_number("x"), 0);
  EXPECT_EQ(next_signed_number(" -3"), -3);
  // Negative zero equals zero, so this passes whichever sign the result carries.
  EXPECT_EQ(next_signed_number("-0"), 0);
}

}  // namespace
}  // namespace morvik::engine
