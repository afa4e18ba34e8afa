/*
 * Checks that witness digests ignore mere spelling and that comparing records with a stamp puts
 * each one on the right list. The tests seal a record with stamp_of under the key "k", change
 * either the record or the stored entry, and flatten the result with placed into one string to
 * compare. Stamp and record start from the same original, so a difference in outcome comes from
 * the one edit a case makes.
 */
#include "engine/core/ledger/witness.hpp"

#include <gtest/gtest.h>

#include "engine/core/js/js_parse.hpp"
#include "engine/core/ledger/witness_test_support.hpp"

namespace morvik::engine::ledger {
namespace {

using witness_test::record;

TEST(CaptureWitness, DigestsIgnoreReflowAndEncodingOfTheSameText) {
  const std::vector<Text> nfc = {U"D-2", U"Jos\u00e9  M\u00fcller"};
  // The second spelling has combining accents, a newline and outer spaces, so it matches only if
  // composing, folding of white space and trimming all happen before the join.
  const std::vector<Text> nfd = {U"D-2", U" Jose\u0301\n M\u0075\u0308ller "};
  EXPECT_EQ(witness_text(nfc), witness_text(nfd));
  EXPECT_EQ(witness_text(nfc), "D-2\x1FJos\u00e9 M\u00fcller");
  RecordFields padded = record("D-002");
  EXPECT_EQ(json_stringify(witness_of("k", padded)), json_stringify(witness_of("k", record("D-2"))))
      << "the identity, not the spelling of the id, is digested";
}

// A stamp witnessing `witnessed` under the key "k", each entry edited by `edit` first.
JsValue stamp_of(const std::vector<RecordFields>& witnessed, void (*edit)(JsObject&) = nullptr) {
  JsObject table;
  for (const RecordFields& r : witnessed) {
    JsValue w = witness_of("k", r);
    // Editing after the digests are made lets a case imitate an entry of an older scheme while the
    // record itself stays whole.
    if (edit) edit(*w.object());
    js_object_insert(table, r.id.str(), std::move(w));
  }
  JsObject stamp;
  js_object_insert(stamp, "captureWitnessKey", JsValue("k"));
  js_object_insert(stamp, "captureWitness", JsValue(std::move(table)));
  return JsValue(std::move(stamp));
}

// "list:id" for every id the check placed, in the lists' order.
std::string placed(const CaptureProvenance& p) {
  // A space follows every id, the last one too, so expected strings end in a space. The fields
  // `witnessing` and `has_witness` are left out; a test that needs them must read them itself.
  std::string out;
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"witnessed", &p.witnessed},
      {"unevidenced", &p.unevidenced},
      {"attributionChanged", &p.attribution_changed},
      {"manuallyPromoted", &p.manually_promoted},
      {"demoted", &p.demoted},
      {"apparatusChanged", &p.apparatus_changed},
      {"bindingRevised", &p.binding_revised},
      {"revised", &p.revised},
      {"absent", &p.absent},
      {"apparatusNotCovered", &p.apparatus_not_covered},
      {"revisedUnclassified", &p.revised_unclassified},
      {"unwitnessedBinding", &p.unwitnessed_binding}};
  for (const auto& [name, ids] : lists) {
    for (const std::string& id : *ids) out += std::string(name) + ":" + id + " ";
  }
  return out;
}

TEST(CaptureWitness, EachEditSinceCaptureIsPlacedOnItsAxis) {
  const RecordFields original = record("D-002");
  struct Case {
    std::string label;
    void (*edit)(RecordFields&);
    void (*stored)(JsObject&);
    std::string placed;
  };
  // One record may land on two lists: a reworded status line leaves it witnessed and adds
  // apparatusChanged. With v set to 1 the same edit gives apparatusNotCovered instead, as such an
  // entry cannot vouch for that line.
  for (const Case& c : std::initializer_list<Case>{
           {"unchanged", [](RecordFields&) {}, nullptr, "witnessed:D-002 "},
           {"id rewritten to D-2", [](RecordFields& r) { r.id = "D-2"; }, nullptr, "witnessed:D-2 "},
           {"recorder changed", [](RecordFields& r) { r.by = "Bo"; }, nullptr, "attributionChanged:D-002 "},
           {"demoted", [](RecordFields& r) { r.status = "proposed"; }, nullptr, "demoted:D-002 "},
           {"end date changed", [](RecordFields& r) { r.until = "2027-01-31"; }, nullptr, "bindingRevised:D-002 "},
           {"position changed", [](RecordFields& r) { r.position = "Use tabs"; }, nullptr, "revised:D-002 "},
           {"status line reworded", [](RecordFields& r) { r.status_raw = "locked \u2014 reworded"; }, nullptr,
            "witnessed:D-002 apparatusChanged:D-002 "},
           {"status line reworded under scheme 1", [](RecordFields& r) { r.status_raw = "locked \u2014 reworded"; },
            [](JsObject& w) { js_object_insert(w, "v", JsValue(1)); }, "witnessed:D-002 apparatusNotCovered:D-002 "},
           {"position changed under an old witness", [](RecordFields& r) { r.position = "Use tabs"; },
            [](JsObject& w) {
              // Without u and sup the entry can show that the record differs but not what kind of
              // revision it was, hence revisedUnclassified where the full entry gives revised.
              // Copying into a fresh object avoids changing w while its entries are read.
              JsObject old;
              for (const JsEntry& e : w.entries()) {
                if (e.key != "u" && e.key != "sup") js_object_insert(old, e.key, e.value);
              }
              w = old;
            },
            "revisedUnclassified:D-002 "},
       }) {
    RecordFields now = original;
    c.edit(now);
    const JsValue stamp = stamp_of({original}, c.stored);
    EXPECT_EQ(placed(check_capture_witnesses(&stamp, {now})), c.placed) << c.label;
  }

  RecordFields proposal = original;
  proposal.status = "proposed";
  const JsValue proposed_stamp = stamp_of({proposal});
  EXPECT_EQ(placed(check_capture_witnesses(&proposed_stamp, {original})), "manuallyPromoted:D-002 ");

  // A witness stamped over the raw id still matches through the legacy digests.
  JsObject legacy_entry = *witness_of("k", original).object();
  const LegacyWitness legacy = legacy_witness_of("k", original);
  js_object_insert(legacy_entry, "a", JsValue(legacy.attribution));
  js_object_insert(legacy_entry, "p", JsValue(legacy.position));
  JsObject table;
  js_object_insert(table, "D-002", JsValue(legacy_entry));
  // D-9 has an entry but no record and is reported absent. The text under D-10 is no entry, so the
  // locked D-10 counts as an unwitnessed binding, while D-9000 claims capture with no entry at all
  // and comes out unevidenced.
  js_object_insert(table, "D-9", JsValue(legacy_entry));
  js_object_insert(table, "D-10", JsValue("not a witness"));
  JsObject stamp;
  js_object_insert(stamp, "captureWitnessKey", JsValue("k"));
  js_object_insert(stamp, "captureWitness", JsValue(table));
  RecordFields typed = record("D-10");
  RecordFields claimed = record("D-9000");
  claimed.captured = true;
  const JsValue stamp_value(stamp);
  EXPECT_EQ(placed(check_capture_witnesses(&stamp_value, {original, typed, claimed})),
            "witnessed:D-002 unevidenced:D-9000 absent:D-9 unwitnessedBinding:D-10 ");
  const auto authority = with_capture_authority(&stamp_value, {original, typed});
  EXPECT_TRUE(authority[0].captured);
  EXPECT_FALSE(authority[1].captured);
  // Records that already say they were captured are left as they stand: nothing is marked.
  RecordFields said = original;
  said.captured = true;
  EXPECT_FALSE(witnessed_records(&stamp_value, {said, typed}).has_value());
  EXPECT_TRUE(witnessed_records(&stamp_value, {original, typed}).has_value());

  // Two entries of one identity: the first in ascending byte order of the keys is the one read,
  // whatever order the table lists them in.
  const auto twins = [](const RecordFields& under_002, const RecordFields& under_2) {
    JsObject table;
    // D-2 goes in first although D-002 sorts before it, as 0 is a lower byte than 2. A check that
    // took the first inserted entry would read the wrong one.
    js_object_insert(table, "D-2", witness_of("k", under_2));
    js_object_insert(table, "D-002", witness_of("k", under_002));
    JsObject stamp;
    js_object_insert(stamp, "captureWitnessKey", JsValue("k"));
    js_object_insert(stamp, "captureWitness", JsValue(std::move(table)));
    return JsValue(std::move(stamp));
  };
  RecordFields recorder_changed = original;
  recorder_changed.by = "Bo";
  const JsValue first_matches = twins(original, recorder_changed), first_differs = twins(recorder_changed, original);
  EXPECT_EQ(placed(check_capture_witnesses(&first_matches, {original})), "witnessed:D-002 ");
  EXPECT_EQ(placed(check_capture_witnesses(&first_differs, {original})), "attributionChanged:D-002 ");

  for (const std::string_view unusable :
       {R"({"captureWitness":{}})", R"({"captureWitnessKey":"","captureWitness":{}})",
        R"({"captureWitnessKey":7,"captureWitness":{}})", R"({"captureWitnessKey":"k"})",
        R"({"captureWitnessKey":"k","captureWitness":[]})"}) {
    // Under a working stamp both records would land on a list, since one claims capture and the
    // other is locked without an entry. Empty lists therefore show that an unusable stamp stops
    // the check from judging any record.
    const auto value = js_parse(unusable);
    const CaptureProvenance p = check_capture_witnesses(&*value, {claimed, typed});
    EXPECT_FALSE(p.witnessing) << unusable;
    EXPECT_EQ(placed(p), "") << unusable;
  }
}

}  // namespace
}  // namespace morvik::engine::ledger
