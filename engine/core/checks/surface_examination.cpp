/*
 * Judges whether the managed block in an agent-facing file still says what the decisions record
 * says, and words the findings when it does not. prepare_surface_examination must run first: it
 * gathers the record, the ledger reading and the install stamp into one context, or gives no
 * context when there is nothing to compare with. examine_surface_target then takes one file at a
 * time, finds the governing block in it and compares that block with the one this install would
 * write. Both blocks are read back by the same scanner, so their signatures can be compared
 * directly. The expected block and the known identities are worked out on first use and shared by
 * the targets examined with that context.
 */
#include "engine/core/checks/surface_examination.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <system_error>
#include <unordered_set>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/checks/surface_text.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/authorised_records.hpp"
#include "engine/core/ledger/brain_presence.hpp"
#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/placement.hpp"
#include "engine/core/ledger/record_problems.hpp"
#include "engine/core/ledger/scan.hpp"
#include "engine/core/ledger/span_signature.hpp"
#include "engine/core/ledger/subject.hpp"
#include "engine/core/ledger/witness.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/presence_render.hpp"
#include "engine/core/surfaces/surface_stamp.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
using ledger::Text;
using ledger::TextView;

namespace {

// Used for the wording of findings; the stamp itself is located and read through
// install_stamp_path and read_install_stamp, so changing this text alone moves no file.
constexpr std::string_view k_stamp = "tools/brain/brain-kit.json";

// blocking decides the severity and custodial the finding class. The two are independent: a kind
// can block and still be unbacked, as surface-content-mismatch does.
struct KindRow {
  std::string_view kind;
  bool blocking;
  bool custodial;
};

// Choosing a kind is choosing its severity, which is why some kinds come in pairs:
// surface-omits-commitment blocks, while surface-omits-commitment-stale asks for attention. The
// array size is written out, so it has to change with the rows; a size too large would leave a row
// with an empty kind at the end.
constexpr std::array<KindRow, 26> k_kinds{{
    {"surface-block-removed", true, true},
    {"surface-not-projected-by-choice", false, true},
    {"surface-enforcement-record-missing", true, true},
    {"surface-structure-corrupt", true, true},
    {"surface-multiple-blocks", true, true},
    {"surface-apparatus-altered", true, true},
    {"surface-apparatus-stale", false, true},
    {"surface-presents-lapsed", true, false},
    {"surface-unrecorded-commitment", true, false},
    {"surface-content-mismatch", true, false},
    {"surface-omits-commitment", true, true},
    {"surface-omits-commitment-stale", false, true},
    {"surface-stale", false, true},
    {"surface-ambiguous", false, true},
    {"surface-customer-diverged", false, true},
    {"surface-subtree-not-examined", false, true},
    {"surface-outside-repository", false, true},
    {"surface-coverage-incomplete", false, true},
    {"surface-excluded-from-walk", false, true},
    {"surface-region-not-governing", true, true},
    {"surface-outside-region-content", true, true},
    {"record-reaches-no-projection", true, false},
    {"surface-excluded-but-wired", false, true},
    {"projection-coverage-unknown", false, false},
    {"record-comparison-unavailable", false, false},
    {"record-comparison-withheld", false, false},
}};

// Gives null for a kind without a row. surface_severity turns that into blocking and
// surface_finding_class into unbacked, so a misspelt or newly added kind is graded strictly until
// it gets its row.
const KindRow* kind_row(std::string_view kind) {
  for (const KindRow& row : k_kinds)
    if (row.kind == kind) return &row;
  return nullptr;
}

std::string shown_path(std::string_view path) { return neutral(path, 200); }

void push_unique(std::vector<std::string>& list, std::string text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(std::move(text));
}

// The first of equal texts kept, sorted by UTF-16 code units as the kit sorts.
std::vector<std::string> unique_sorted(std::vector<std::string> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());  // never grown, so the views of its texts stay valid
  // The views point into out and not into texts, whose strings are moved away as the loop goes. A
  // short string keeps its characters inside the string object, so a reallocation of out would
  // break even those views; the reserve above rules that out.
  std::unordered_set<std::string_view> kept;
  for (std::string& t : texts)
    if (!kept.contains(t)) kept.insert(out.emplace_back(std::move(t)));
  // Sorting moves the strings about and so spoils the views in kept, which is not read after this
  // point. UTF-16 order differs from byte order above U+FFFF: U+10000 begins with the unit D800
  // and sorts before U+FFFD, though its UTF-8 bytes are greater.
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return js_string_cmp(a, b) == std::strong_ordering::less;
  });
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  // The separator is written once out has some text, so empty items at the front leave no trace:
  // "" and "a" joined by ", " give "a", while "a" and "" give "a, ".
  for (const std::string& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
  return out;
}

std::string show_list(const std::map<std::string, std::string>& display, const std::vector<std::string>& ids) {
  std::vector<std::string> spelled;
  // Ids arrive as identities and are shown as they were spelled where a spelling is known.
  // Duplicates are removed after this step, so two identities with the same spelling appear once.
  for (const std::string& id : ids) {
    const auto found = display.find(id);
    spelled.push_back(found == display.end() ? id : found->second);
  }
  return join(unique_sorted(std::move(spelled)), ", ");
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Drops a CR that stands directly before an LF and keeps any other CR. One pass over "a\r\r\nb"
  // therefore gives "a\r\nb".
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

// CR LF and lone CR made LF.
std::string payload_form(std::string_view block) {
  // Brings a block to the form in which two blocks count as equal, so that line endings,
  // provenance notes and trailing white space alone do not make a surface differ. Both sides of
  // the comparison must pass through here: the expected side does so in ExpectedBlock::payload and
  // the found side in compare.
  const std::string once = crlf_to_lf(block);
  const std::string stripped = ledger::to_utf8(ledger::strip_provenance_notes(ledger::to_text(once)));
  // The second pass catches a CR LF pair that the first pass left or that removing the notes
  // brought together. The trim comes last so that space left at the end by a removed note goes
  // too.
  return std::string(js_trim_end(crlf_to_lf(stripped)));
}

// Wording for the limit in a finding: a missing limit and a limit of 0 both read as "12", and a
// limit of 5 reads as "5".
std::string presence_bound_text(const std::optional<std::uint32_t>& limit) {
  return limit && *limit >= 1 ? std::to_string(*limit) : "12";
}

// Records are matched by this key, and the spelling a reader sees is carried apart as display.
// Both overloads go through identity_key, so an id gets its key the same way whether it comes as
// Text or as UTF-8.
std::string identity_of(TextView id) { return ledger::to_utf8(ledger::identity_key(id)); }
std::string identity_of(std::string_view id) { return ledger::identity_key(id); }

std::string lower_ascii(std::string text) {
  // Touches the letters A to Z alone, so the result does not depend on the locale and the bytes of
  // multi-byte UTF-8 characters pass through unchanged.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The labels of fields the capture witness does not cover, as projected labels.
bool is_unwitnessed_label(std::string_view label) {
  // is_forgery asks this last: when a changed field is one of these two, the capture witness says
  // nothing about it, so the change is not held against the surface at that step.
  const std::string key = lower_ascii(std::string(js_trim(label)));
  return key == "because" || key == "applies when";
}

// No stamp, a stamp that is not an object and a missing key all come back as null, so callers need
// a single check.
const JsValue* stamp_member(const JsValue* stamp, std::string_view key) {
  const JsObject* object = stamp ? stamp->object() : nullptr;
  return object ? object->find(key) : nullptr;
}

// Follows JavaScript's idea of truth: null, false, 0, NaN and the empty string are false, and the
// rest is true, an empty object or array included. The test *n == *n is what excludes NaN, which
// is not equal to itself.
bool truthy(const JsValue& value) {
  if (value.is_null()) return false;
  if (const bool* b = value.boolean()) return *b;
  if (const auto n = value.number()) return *n != 0 && *n == *n;
  if (const std::string* s = value.string()) return !s->empty();
  return true;
}

// The member of the stamp's `surfaces` for `path`: an object by key, an array by index.
const JsValue* recorded_surface_entry(const JsValue* stamp, std::string_view path) {
  const JsValue* surfaces = stamp_member(stamp, "surfaces");
  if (!surfaces) return nullptr;
  if (const JsObject* object = surfaces->object()) return object->find(path);
  if (const JsArray* array = surfaces->array()) {
    // A path such as CLAUDE.md is no array index, so a stamp whose surfaces is an array gives no
    // entry for it. A non-empty array still sets stamp_witnessing, so compare then reports the
    // block as one without a record.
    const auto index = parse_js_array_index(path);
    if (index && *index < array->size()) return &(*array)[*index];
  }
  return nullptr;
}

// The text of a character range of `text`.
std::string char_slice(std::string_view text, ledger::CharExtent extent) {
  // The extent counts units of Text and not bytes, so the text is converted before it is cut: an
  // "é" takes two bytes in UTF-8 but one place here. The two clamps keep start <= end <= size, so
  // substr cannot throw and an extent past the end gives a shorter or empty slice.
  const Text chars = ledger::to_text(text);
  const std::size_t end = std::min(extent.end, chars.size());
  const std::size_t start = std::min(extent.start, end);
  return ledger::to_utf8(TextView(chars).substr(start, end - start));
}

std::string opening_text(std::string_view brain_root) {
  return std::string(k_mark_start) + "\n" + std::string(k_managed_note) + "\n" + compose_adapter_block(brain_root);
}

// Tells a block that has merely aged from one whose fixed wording was changed; compare uses the
// answer to choose between surface-apparatus-stale and surface-apparatus-altered. seen must
// already be normalised, since the constants are normalised here before they are looked for.
bool standing_instructions_intact(const std::string& seen, const std::string& brain_root, bool presents_records) {
  bool bounded = false;
  // The .ai root is tried beside the current one, so a block written while the brain root was .ai
  // is still recognised after the root has moved elsewhere.
  for (const std::string& root : {brain_root, std::string(".ai")}) {
    const std::string opening = normalised_surface_text(opening_text(root));
    if (!seen.starts_with(opening)) continue;
    // One of the known openers has to follow the opening directly, white space aside. Text put
    // between the two makes the block count as not intact for this root.
    const std::string_view rest = js_trim_start(std::string_view(seen).substr(opening.size()));
    for (std::string_view opener : k_presence_openers)
      if (rest.starts_with(normalised_surface_text(opener))) bounded = true;
    if (bounded) break;
  }
  if (!bounded) return false;
  // The remaining constants are asked for when the block presents records; a block without records
  // passes on its opening alone.
  if (!presents_records) return true;
  for (std::string_view constant : k_presence_constants)
    if (seen.find(normalised_surface_text(constant)) == std::string::npos) return false;
  return true;
}

}  // namespace

std::string_view surface_severity(std::string_view kind) {
  const KindRow* row = kind_row(kind);
  return !row || row->blocking ? "blocking" : "attention";
}

// Here an unlisted kind falls to unbacked, while in surface_severity it falls to the stricter
// value; a listed kind takes both answers from its row.
std::string_view surface_finding_class(std::string_view kind) {
  const KindRow* row = kind_row(kind);
  return row && row->custodial ? "custodial" : "unbacked";
}

int outcome_word_order(std::string_view word) {
  static constexpr std::array<std::string_view, 11> k_order{"planned", "written", "unchanged", "preserved",
                                                            "skipped", "refused", "failed",    "unresolved",
                                                            "invalid", "unknown", "removed"};
  for (std::size_t i = 0; i < k_order.size(); ++i)
    if (k_order[i] == word) return static_cast<int>(i);
  // One past the last index, so an unlisted word sorts after "removed", which gives 10. It has to
  // grow with k_order.
  return 11;
}

// Builds an open-addressing hash table over the list. A slot holds an index plus one, with 0 for
// empty, so the count must fit in 32 bits; because slots hold indices and not pointers, they stay
// right when the set is moved. An empty list gets no slots at all.
IdentitySet::IdentitySet(std::vector<std::string> identities) : identities_(std::move(identities)) {
  identities_.shrink_to_fit();
  if (identities_.empty()) return;
  // The size is a power of two so that & mask can stand in for a remainder, and at least twice the
  // count so that some slot is always empty and a search ends. Five identities need 10 places and
  // get 16, with a mask of 15.
  std::size_t size = 1;
  while (size < 2 * identities_.size()) size *= 2;
  slots_.assign(size, 0);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < identities_.size(); ++i) {
    const std::string_view identity = identities_[i];
    // Linear probing: a taken slot sends the search to the next one, wrapping at the end. contains
    // walks the same path, so the hash, the mask and the step must stay alike in both.
    for (std::size_t at = std::hash<std::string_view>{}(identity)&mask;; at = (at + 1) & mask) {
      if (slots_[at] == 0) {
        slots_[at] = static_cast<std::uint32_t>(i + 1);
        break;
      }
      if (identities_[slots_[at] - 1] == identity) break;  // a repeat needs no place of its own
    }
  }
}

bool IdentitySet::contains(std::string_view identity) const {
  // Without this test an empty set would compute its mask from a size of 0, which wraps to the
  // largest value, and then read a slot that does not exist.
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(identity)&mask; slots_[at] != 0; at = (at + 1) & mask)
    if (identities_[slots_[at] - 1] == identity) return true;
  return false;
}

void push_surface_finding(std::vector<SurfaceReaderFinding>& findings, std::string_view kind, std::string detail) {
  // The severity is looked up from the kind, so a caller cannot raise a finding whose severity
  // disagrees with the table.
  findings.push_back({std::string(kind), std::string(surface_severity(kind)), std::move(detail), std::nullopt});
}

// ---------------------------------------------------------------------------------------------
// The block read back into records.

ScannedBlock scan_presented_block(std::string_view block) {
  // Used on both sides, for the block found in a file and for the block this install would write.
  // A change to how a signature is built therefore reaches both at once and does not by itself
  // make surfaces differ.
  const PresentedBlock parsed = parse_presented_block(block);
  ScannedBlock out;
  for (const PresentedEntry& entry : parsed.entries) {
    PresentedRecord record;
    record.display = entry.id;
    record.identity = entry.key;
    // Provenance notes are removed before signing, so a note added to or missing from an entry
    // does not make the commitment look altered. The lines are signed together as one text.
    record.signature = ledger::to_utf8(
        ledger::span_signature(ledger::strip_provenance_notes(ledger::to_text(join(entry.lines, "\n")))));
    record.lapsed = entry.lapsed;
    for (const ledger::QuotedPassage& passage : entry.quotes) {
      std::vector<std::string> values;
      for (const Text& v : passage.values) values.push_back(ledger::to_utf8(v));
      record.fields.emplace_back(ledger::to_utf8(passage.label), std::move(values));
    }
    out.records.push_back(std::move(record));
  }
  // A note without an id gives an empty string here, and compare skips empty ids.
  for (const ScanBoundary& note : parsed.notes) out.excluded_ids.push_back(note.evidence.value("id", ""));
  // What belongs to no entry is signed as one piece. Without it, a change to the standing
  // instructions between the commitments would go unseen, since those lines are in no record's
  // signature.
  out.apparatus_signature =
      ledger::to_utf8(ledger::span_signature(ledger::strip_provenance_notes(ledger::to_text(parsed.leftover))));
  return out;
}

// ---------------------------------------------------------------------------------------------
// The forgery test.

FieldDiff field_diff(const ProjectedFields* expected, const ProjectedFields* presented) {
  static const ProjectedFields none;
  const ProjectedFields& e = expected ? *expected : none;
  const ProjectedFields& p = presented ? *presented : none;
  const auto values_of = [](const ProjectedFields& fields,
                            const std::string& label) -> const std::vector<std::string>* {
    for (const auto& [l, v] : fields)
      if (l == label) return &v;
    return nullptr;
  };
  const auto joined = [](const std::vector<std::string>* values) {
    std::string out;
    if (!values) return out;
    // The \x01 between values keeps the lists "a", "b" and "ab" apart. A missing label and a label
    // whose one value is empty both join to the empty string, so that pair counts as equal.
    for (std::size_t i = 0; i < values->size(); ++i) out += (i ? "\x01" : "") + (*values)[i];
    return out;
  };
  // Expected labels come first and surface labels after them, each once, which fixes the order of
  // the lists in the result.
  std::vector<std::string> labels;
  for (const auto& [l, v] : e) push_unique(labels, l);
  for (const auto& [l, v] : p) push_unique(labels, l);
  FieldDiff diff;
  for (const std::string& label : labels) {
    const auto* ev = values_of(e, label);
    if (joined(ev) == joined(values_of(p, label))) continue;
    (ev ? diff.changed : diff.added).push_back(label);
  }
  return diff;
}

std::string dimension_of_label(std::string_view label) {
  const std::string key = lower_ascii(std::string(js_trim(label)));
  if (key == "position") return "position";
  if (key == "holds until") return "temporal";
  if (key == "replaces") return "supersession";
  if (key == "applies when") return "applicability";
  if (key == "because") return "rationale";
  if (key == "decided by" || key == "standing asserted") return "attribution";
  // A label not listed above becomes a dimension of its own. No moved axis explains it and it is
  // not among the free ones, so in is_forgery a change to it counts as material and unexplained.
  return "unmapped-projection-label:" + key;
}

// The order of the tests is the rule. A file the product does not write, or a block edited by
// hand, is a forgery whatever differs; after that a record that is not locked is let off. What
// follows applies to locked records in a canonical file.
bool is_forgery(const ForgeryFacts& facts) {
  if (facts.non_canonical) return true;
  if (facts.provenance == "diverged") return true;
  if (!facts.locked) return false;
  // The record itself has moved against its witness, which can explain why the surface differs,
  // but only for the same material. With the axis "revised", a changed "Position" is explained and
  // the answer is false. With "Holds until" changed as well, "temporal" would need
  // "bindingRevised", so the case goes on to the tests below.
  if (!facts.moved_axes.empty()) {
    static constexpr std::array<std::string_view, 5> k_free{"applicability", "rationale", "subject", "prior-claim",
                                                            "capture-evidence"};
    const auto explains = [&](const std::string& dimension) {
      for (const std::string& axis : facts.moved_axes) {
        if (axis == "revised" && dimension == "position") return true;
        if (axis == "bindingRevised" && (dimension == "temporal" || dimension == "supersession")) return true;
        if ((axis == "apparatusChanged" || axis == "manuallyPromoted" || axis == "demoted") && dimension == "standing")
          return true;
        if (axis == "attributionChanged" && dimension == "attribution") return true;
      }
      return false;
    };
    bool unexplained = false;
    for (const auto* list : {&facts.diff.changed, &facts.diff.added})
      for (const std::string& label : *list) {
        const std::string dimension = dimension_of_label(label);
        // Differences in the free dimensions need no explanation: if "Because" is the one field
        // that changed, nothing is left unexplained and the record is let off.
        const bool material = std::find(k_free.begin(), k_free.end(), dimension) == k_free.end();
        if (material && !explains(dimension)) unexplained = true;
      }
    // An unexplained difference is not yet a forgery; it only loses this excuse and is judged like
    // a record whose axes did not move.
    if (!unexplained) return false;
  }
  // Where witnesses are kept, a locked record without one has nothing to vouch for its content, so
  // any mismatch on it counts.
  if (facts.witness_table && !facts.has_witness) return true;
  if (!facts.diff.added.empty()) return true;
  // With a witness and no added field, the verdict rests on the labels: "Because" or "Applies
  // when" alone gives false, and one other changed label gives true.
  for (const std::string& label : facts.diff.changed)
    if (!is_unwitnessed_label(label)) return true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// The block this install would write.

ExpectedBlock::ExpectedBlock(std::string brain_root, std::shared_ptr<const ledger::GovernedRecords> record)
    : brain_root_(std::move(brain_root)), record_(std::move(record)) {}

const std::string& ExpectedBlock::text() const {
  // Rendering waits until a target first needs the text. std::call_once makes concurrent callers
  // wait for one rendering, and if that throws, the next caller tries again. The reference
  // returned stays valid as long as this object lives.
  std::call_once(text_once_, [&] {
    text_ = managed_block(render_brain_block(brain_root_, *record_));
    if (text_.ends_with('\n')) text_.pop_back();
  });
  return text_;
}

const std::string& ExpectedBlock::payload() const {
  // Calls text(), which has its own once flag; sharing one flag between the two would make the
  // inner call wait on the outer one.
  std::call_once(payload_once_, [&] { payload_ = payload_form(text()); });
  return payload_;
}

const ExpectedRecords& ExpectedBlock::records() const {
  std::call_once(records_once_, [&] {
    ScannedBlock scanned = scan_presented_block(text());
    for (PresentedRecord& r : scanned.records) {
      // Signatures gather per identity, so an id that appears twice keeps both. display and fields
      // use emplace, which keeps the first and ignores later ones.
      records_.signatures[r.identity].push_back(std::move(r.signature));
      records_.display.emplace(r.identity, std::move(r.display));
      // The identity is moved from here, so this must stay the last use of it in the loop.
      records_.fields.emplace(std::move(r.identity), std::move(r.fields));
    }
    // Sorted so that the order in which repeated entries stand in the block does not count;
    // compare sorts the found signatures in the same way.
    for (auto& [id, signatures] : records_.signatures) std::sort(signatures.begin(), signatures.end());
    records_.apparatus = std::move(scanned.apparatus_signature);
  });
  return records_;
}

KnownIdentities::KnownIdentities(std::shared_ptr<const ledger::DecodedLedger> reading,
                                 std::shared_ptr<const ledger::SupersessionFacts> facts,
                                 std::shared_ptr<const ledger::AuthorisedRecords> authorised)
    : reading_(std::move(reading)), facts_(std::move(facts)), authorised_(std::move(authorised)) {}

const LedgerIdentities& KnownIdentities::get() const {
  // All the sets are built in one go on first use, so a target whose block matches the expected
  // payload costs none of this work.
  std::call_once(once_, [&] {
    LedgerIdentities& out = identities_;
    const std::vector<ledger::RecordFields>& records = reading_->readout.fields;
    std::vector<std::string> ids, locked;
    ids.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const ledger::RecordFields& r = records[i];
      const std::optional<std::string>* canonical = facts_ ? &facts_->canonical[i] : nullptr;
      // Three cases: without facts the key is computed; with a canonical form that form is taken;
      // with facts but no form the id is used as it stands. canonical is read by the record's
      // index, so the facts must come from this same reading.
      ids.push_back(!canonical ? identity_of(r.id) : *canonical ? **canonical : std::string(r.id));
      if (r.status == "locked") locked.push_back(ids.back());
    }
    out.ledger_ids = IdentitySet(std::move(ids));
    out.locked_ids = IdentitySet(std::move(locked));

    const ledger::CaptureProvenance& provenance = authorised_->reading_witnesses;
    const std::array<std::pair<std::string_view, const std::vector<std::string>*>, 6> axes{{
        {"revised", &provenance.revised},
        {"bindingRevised", &provenance.binding_revised},
        {"apparatusChanged", &provenance.apparatus_changed},
        {"attributionChanged", &provenance.attribution_changed},
        {"manuallyPromoted", &provenance.manually_promoted},
        {"demoted", &provenance.demoted},
    }};
    // Turns the lists of ids per axis into a list of axes per id. An id gets an entry only when
    // some axis names it, so compare can take the presence of the key to mean that the record
    // moved. push_unique covers two spellings of one id on the same axis.
    for (const auto& [axis, moved_ids] : axes)
      for (const std::string& id : *moved_ids) {
        auto& moved = out.moved_axes[identity_of(std::string_view(id))];
        push_unique(moved, std::string(axis));
      }
    std::vector<std::string> witnessed;
    witnessed.reserve(provenance.has_witness.size());
    for (const std::string& id : provenance.has_witness) witnessed.push_back(identity_of(std::string_view(id)));
    out.has_witness = IdentitySet(std::move(witnessed));
  });
  return identities_;
}

// ---------------------------------------------------------------------------------------------
// The examination context.

std::expected<SurfacePreparation, std::string> prepare_surface_examination(const fs::path& repository,
                                                                           const std::string& now) {
  // There are three ways out besides the full context: a finding and no context when the record
  // cannot be read, neither of them when there is no record, and an error when the ledger cannot
  // be read again.
  SurfacePreparation out;
  SurfaceExaminationContext context;
  const std::string root = resolve_brain_root(repository);
  context.ledger_path = root + "/DECISIONS-LEDGER.md";

  const auto held = ledger::read_governed_records(repository, now);
  const ledger::GovernedRecords& record = *held;
  context.presence_limit = record.presence_limit;
  const std::string& shown_ledger = record.ledger_path.empty() ? context.ledger_path : record.ledger_path;
  const RecordEvidence evidence = brain_presence(repository);

  // Asked before the test for presence, so a record that is there but unreadable is reported and
  // does not pass silently as a repository without one.
  if (evidence.grade == "unavailable") {
    push_surface_finding(
        out.findings, "record-comparison-unavailable",
        "The agent surfaces were not compared against " + neutral(shown_ledger, 1000) +
            ": the decisions record is present but cannot be read as a record, so what it says cannot be established "
            "\u2014 no fact may be derived, no surface compared or accused, and no count taken from it until it is "
            "restored. What each surface presents cannot be judged until the record is restored, and nothing about "
            "your surfaces was accused.");
    return out;
  }
  if (!record.present) return out;

  // An id with more than one record cannot be compared, since it is not settled which of them
  // counts. Its identity goes into contested, and compare leaves it out of the lapsed, mismatched,
  // orphaned and omitted lists; the other ids are compared as usual.
  for (const std::string& id : evidence.contested_ids) {
    if (id.empty()) continue;
    context.contested.insert(identity_of(ledger::to_text(id)));
  }
  if (!context.contested.empty()) {
    std::vector<std::string> names;
    for (const std::string& id : evidence.contested_ids)
      if (!id.empty()) names.push_back(neutral(id, 40));
    names = unique_sorted(std::move(names));
    // Counted after duplicates are gone, so the singular and plural wording fits the names that
    // are actually listed.
    const bool one = names.size() == 1;
    const std::string it = one ? "it" : "them";
    push_surface_finding(
        out.findings, "record-comparison-withheld",
        neutral(shown_ledger, 1000) + " carries more than one record for " + join(names, ", ") +
            ", so what the record says for " + (one ? "that id" : "those ids") +
            " cannot be established \u2014 the agent surfaces were not judged for " + it +
            ", and nothing they present under " + it +
            " was accused. The duplicate-id finding on the record itself is the thing to fix; resolving it restores "
            "the comparison. Every uncontested id was compared as usual.");
  }

  // Keeps a share in the governed record and renders nothing yet; the block is built when the
  // first target asks for it.
  context.expected = std::make_shared<const ExpectedBlock>(root, held);

  fs::path ledger_file = surface_destination(repository, context.ledger_path);
  // The reading is capped at 64 << 20 bytes, which is 67,108,864. A failure here ends the whole
  // preparation with an error, because comparing without the ledger's ids would make the presented
  // commitments look unrecorded.
  const auto file = ledger::read_ledger_file(ledger_file, std::uint64_t{64} << 20);
  if (!file)
    return std::unexpected("the decisions record " + context.ledger_path + " could not be re-read (" +
                           file.error().error.message() + "); the oracle throws here");
  const auto& decoded = file->reading;
  const std::vector<ledger::RecordFields>& records = decoded->readout.fields;
  for (const ledger::RecordFields& r : records) context.any_captured = context.any_captured || r.captured;
  std::error_code ec;
  // A stamp is kept only when it is a JSON object; anything else leaves context.stamp empty and is
  // told apart by the next step.
  if (auto stamp = read_install_stamp(repository); stamp && stamp->object()) context.stamp = std::move(*stamp);
  // Separates a stamp that is there but unusable from no stamp at all, which get different advice
  // in compare. symlink_status does not follow links, so a link to a missing file still counts as
  // present, and the error code keeps a failed lookup from throwing.
  context.stamp_unavailable = !context.stamp && fs::exists(fs::symlink_status(install_stamp_path(repository), ec));

  // The check of the reading's records against the stamp that the record's own reading made in this
  // request, so no record is checked against it again here.
  const Text instant = ledger::to_text(now);
  const auto authorised = ledger::authorised_records(decoded, context.stamp_value(), instant, context.ledger_path);
  const ledger::CaptureProvenance& provenance = authorised->reading_witnesses;
  // The identities the reading's supersession facts hold already, when this request kept them.
  context.identities =
      std::make_shared<const KnownIdentities>(decoded, ledger::kept_reading_facts(decoded), authorised);
  // Says whether captures are witnessed in this repository at all; is_forgery needs it to tell a
  // record that lacks its witness from a repository that keeps none.
  context.witnessing = provenance.witnessing;

  {
    const auto lapsed_records = ledger::lapsed_in_reading(decoded, instant);
    std::vector<std::string> lapsed;
    lapsed.reserve(lapsed_records.size());
    for (const ledger::RecordFields* r : lapsed_records) lapsed.push_back(identity_of(r->id));
    context.lapsed_now = IdentitySet(std::move(lapsed));
  }
  context.excluded_tools = excluded_surfaces(context.stamp_value());

  // An empty object or array does not count: the stamp bears witness about surfaces once it holds
  // at least one entry. Otherwise a stamp that records no surface would make each block look like
  // one whose record was removed.
  if (const JsValue* surfaces = stamp_member(context.stamp_value(), "surfaces"))
    context.stamp_witnessing =
        (surfaces->object() && !surfaces->object()->empty()) || (surfaces->array() && !surfaces->array()->empty());
  // When the record gives no count of its own, the number of its commitments stands in.
  context.in_force = record.in_force.value_or(record.commitments.size());
  // The context is moved out last, after the steps above that read its stamp.
  out.context = std::move(context);
  return out;
}

// ---------------------------------------------------------------------------------------------
// The examination of one target.

namespace {

// Holds references to the caller's arguments and to the result it fills in, so it must not outlive
// the call in examine_surface_target that creates it. Findings go straight into that result, even
// when a step ends the examination early.
struct Examination {
  const fs::path& repository;
  const SurfaceExaminationContext& context;
  const SurfaceTarget& target;
  const std::string& now;
  SurfaceTargetResult& result;
  std::string shown;
  std::string ledger;

  void raise(std::string_view kind, std::string detail) {
    push_surface_finding(result.findings, kind, std::move(detail));
  }

  // Steps 3 to 8: where the block sits. Answers the governing region's text, or nothing when the
  // examination ends here.
  std::optional<std::string> place(const std::string& text, bool recorded) {
    const ledger::RegionPlacement placement = ledger::locate_marked_region(text, k_mark_start, k_mark_end);
    const bool governs = placement.region.has_value();
    // Only structural stray markers are counted. A marker that is merely quoted in prose is left
    // out, so a document that mentions the markers is not reported as damaged.
    std::size_t stray = 0;
    bool structural_start = false;
    for (const ledger::StrayToken& token : placement.stray_tokens) {
      if (token.structural) ++stray;
      if (token.structural && token.token == "start") structural_start = true;
    }
    if (!governs) {
      // A marker without a partner and no pair anywhere: there is no region to judge, so the
      // damage is reported and the examination stops.
      if (placement.pair_count == 0 && stray > 0) {
        raise("surface-structure-corrupt",
              (structural_start
                   ? shown + " contains the managed brain:adapter start marker but no clean closing marker "
                             "after it, so the region an agent reads as your governed record has no boundary. "
                   : shown + " contains a bare managed brain:adapter end marker with no opening marker "
                             "before it \u2014 a delimiter with nothing to delimit. ") +
                  "Delete the brain:adapter marker line(s) from that file and re-run the adopt command to restore a "
                  "well-formed block.");
        return std::nullopt;
      }
      // No marker at all, or pairs that do not govern in a file nobody adopted, such as a document
      // showing the block as an example: the file simply is not wired. In an adopted file the same
      // pair goes on to the reasons below, because the block there was meant to govern.
      if (placement.pair_count == 0 || (!recorded && stray == 0)) {
        result.presence = "unwired";
        return std::nullopt;
      }
    } else if (placement.governed_count > 1) {
      // With two governing regions there is no telling which one to compare, so this stops here
      // and no commitment in either is judged.
      raise("surface-multiple-blocks",
            shown + " contains " + std::to_string(placement.governed_count) +
                " structurally governing brain:adapter regions (from " + std::to_string(placement.start_count) +
                " start and " + std::to_string(placement.end_count) +
                " end marker token(s)), but the product writes exactly ONE managed region per file. A second "
                "governing block is where a forged commitment hides that a single-block check never sees, and an "
                "agent reading the file obeys every block. Delete the brain:adapter block(s) from that file and "
                "re-run the adopt command to restore the single managed region your record actually says.");
      return std::nullopt;
    }
    // Reported without stopping: the region still has clear bounds, so it is compared as well and
    // one file can carry both findings.
    if (stray > 0)
      raise("surface-multiple-blocks",
            shown + " carries " + std::to_string(stray) +
                " bare managed brain:adapter marker token(s) on their own line(s) OUTSIDE the managed region. The "
                "product writes markers only as the region's own delimiters, so a bare marker line beside the region "
                "is either damage or a forged/truncated region's leftover \u2014 and it is invisible in rendered "
                "output, so nobody honest is quoting it there. (A marker quoted in a sentence or shown inside a code "
                "fence is ordinary prose and is not this finding.) Delete the stray marker line(s) from that file and "
                "re-run the adopt command.");

    // A vector of pairs and not a map, so the kinds are raised in the order in which the placement
    // named them.
    std::vector<std::pair<std::string, std::vector<std::string>>> by_kind;
    for (std::size_t i = 0; i < placement.reason_codes.size(); ++i) {
      const auto projected = placement_projection(placement.reason_codes[i]);
      if (!projected) continue;
      // The reasons run parallel to the codes by index; where a code has no reason of its own, the
      // projection's general sentence fills in.
      const std::string sentence =
          i < placement.reasons.size() ? placement.reasons[i] : std::string(projected->sentence);
      auto it = std::find_if(by_kind.begin(), by_kind.end(), [&](const auto& e) { return e.first == projected->kind; });
      if (it == by_kind.end()) it = by_kind.insert(by_kind.end(), {std::string(projected->kind), {}});
      it->second.push_back(sentence);
    }
    // One finding per kind, with its sentences joined, so a block that is misplaced for two
    // reasons of one kind is not reported twice.
    for (const auto& [kind, sentences] : by_kind)
      raise(kind,
            shown +
                " carries the managed brain:adapter block, and the block's own bytes may be exactly what Morvik would "
                "write \u2014 but the region does not SIT where an agent reads it as your governed record. "
                "Structurally: " +
                join(sentences, "; ") +
                ". Text inside a code fence, an indented code block, a `<script>`, `<style>`, `<pre>` or `<textarea>` "
                "element, a list item or a quotation is not read as this file's standing instructions \u2014 so "
                "every commitment in that block reaches no agent, while the file still contains the exact words that "
                "say it does. That is why byte equality alone is not a match here: what an agent reads depends on "
                "where the block sits, not only on what it says. Move the managed block back to the top level of "
                "the file, outside any such container, and re-run the adopt command. Your record in " +
                ledger + " is untouched.");
    // Pairs that do not govern end here, after their reasons are raised: an agent does not read
    // that text as its record, so comparing its content would say nothing.
    if (!governs) return std::nullopt;
    return char_slice(text, *placement.region);
  }

  void compare(const std::string& text, const std::string& block);
};

// Goes from the block as a whole to its parts: the record of writing it, the payload, the standing
// instructions, and then the commitments. Each id is placed in one group at most, and the late
// returns catch a block that differs while its commitments agree.
void Examination::compare(const std::string& text, const std::string& block) {
  const bool canonical = result.canonical;
  const std::string provenance(classify_surface(target.path, text, context.stamp_value(), context.expected->text()));
  const bool matches = payload_form(block) == context.expected->payload();

  // Stands before the payload test on purpose: a block can match word for word and still have no
  // record in the stamp. It applies when the stamp does hold entries for surfaces and the path is
  // one the product writes.
  if (context.stamp_witnessing && canonical) {
    const JsValue* entry = recorded_surface_entry(context.stamp_value(), target.path);
    if (!entry || !truthy(*entry))
      raise("surface-enforcement-record-missing",
            shown + " carries a managed brain:adapter block, and " + std::string(k_stamp) +
                " holds no record of Morvik writing one there \u2014 although it does hold records for other surfaces "
                "in this repository. Either that block was written into the file by something other than the adopt "
                "command, or the record of ours was removed from the stamp. Either way nothing about this block's "
                "history can be established, so it is not given the benefit of the doubt anywhere below. Delete the "
                "brain:adapter block from that file and re-run the adopt command to restore a block whose provenance "
                "is recorded.");
  }
  if (matches) return;
  // Decides whether a difference may be read as age. It may when the stamp names no surface, since
  // then the evidence is merely absent, or when the block is known to be an older one of ours. A
  // stamp that witnesses surfaces without vouching for this block rules it out.
  const bool may_soften = !context.stamp_witnessing || provenance == "kit-owned-stale";

  const ExpectedRecords& expected = context.expected->records();
  const LedgerIdentities& known = context.identities->get();
  const ScannedBlock scanned = scan_presented_block(block);
  std::map<std::string, std::vector<std::string>> observed;
  std::map<std::string, std::string> display;
  // These pointers lead into scanned.records, so that vector must not change while they are in
  // use.
  std::map<std::string, const PresentedRecord*> first_record;
  std::vector<std::string> observed_order;
  for (const PresentedRecord& r : scanned.records) {
    // Tested before the next line adds the key, or no id would ever look new. The order kept here
    // is that of the surface, which a map sorted by identity would lose.
    if (!observed.contains(r.identity)) observed_order.push_back(r.identity);
    observed[r.identity].push_back(r.signature);
    display.emplace(r.identity, r.display);
    first_record.emplace(r.identity, &r);
  }
  for (auto& [id, signatures] : observed) std::sort(signatures.begin(), signatures.end());

  const std::string seen = normalised_surface_text(block);
  const bool intact = standing_instructions_intact(seen, resolve_brain_root(repository), !scanned.records.empty());
  bool apparatus_raised = false;
  // The instructions are judged apart from the commitments, and the comparison goes on either way.
  // An intact wording gives an attention finding and any other a blocking one; the flag keeps the
  // edited-block finding at the end from telling the same thing again.
  if (scanned.apparatus_signature != expected.apparatus) {
    apparatus_raised = true;
    const std::string common =
        "not inside any commitment, but in the standing instructions around them: the part that tells an agent what "
        "this brain is, which commitments to rely on and how to record a correction. That region belongs to no "
        "commitment, so it is compared here rather than being silently skipped. ";
    if (intact)
      raise("surface-apparatus-stale",
            shown +
                " carries text inside the managed brain:adapter block that differs from what this version of Morvik "
                "writes \u2014 " +
                common +
                "The standing instructions are a spelling this product recognises as its own \u2014 this version's, "
                "or one it wrote earlier \u2014 so this is a block of ours that has fallen out of date rather than "
                "text somebody put there. Re-running the adopt command will bring it up to date.");
    else
      raise("surface-apparatus-altered",
            shown + " carries text inside the managed brain:adapter block that Morvik did not write there \u2014 " +
                common +
                "The standing instructions are NOT what this version of Morvik writes. That text is a constant of the "
                "product, not something rendered from your record, so a block we wrote could not differ in it however "
                "old it is. Delete the brain:adapter block from that file and re-run the adopt command to restore "
                "what the product actually writes.");
  }

  const auto contested = [&](const std::string& id) { return context.contested.contains(id); };
  // In the order the surface presents them, each once.
  std::vector<std::string> expired;
  std::unordered_set<std::string> expired_set;
  // Picks commitments whose end has passed but which the block still shows as in force; one
  // already marked lapsed in the block is right and is left alone. The set makes an id that is
  // presented twice appear once.
  for (const PresentedRecord& r : scanned.records)
    if (context.lapsed_now.contains(r.identity) && !r.lapsed && !contested(r.identity) &&
        expired_set.insert(r.identity).second)
      expired.push_back(r.identity);
  const auto is_expired = [&](const std::string& id) { return expired_set.contains(id); };
  if (!expired.empty())
    raise(
        "surface-presents-lapsed",
        shown + " presents " + show_list(display, expired) +
            " to your agents as a commitment in force, but its end date has passed in " + ledger +
            ", so it has lapsed and is no longer in force. Time moved on and the surface did not, so an agent reading "
            "it is being told an expired constraint still binds. " +
            (provenance == "diverged"
                 ? "You edited this block, so it is yours and will not be rewritten \u2014 remove the lapsed "
                   "commitment, or delete the block and re-run the adopt command."
                 : "Re-run the adopt command to refresh it; the lapsed commitment moves to the block's lapsed "
                   "section, named and out of force."));

  std::vector<std::string> forged;
  // An id found in no ledger record cannot be explained by age. Expired ids are skipped here and
  // in the groups below, so one commitment is not reported under two headings.
  for (const std::string& id : observed_order)
    if (!is_expired(id) && !known.ledger_ids.contains(id)) forged.push_back(display[id]);
  std::vector<std::string> forged_excluded;
  for (const std::string& id : scanned.excluded_ids) {
    if (id.empty()) continue;
    const std::string identity = identity_of(ledger::to_text(id));
    if (!is_expired(identity) && !known.ledger_ids.contains(identity)) push_unique(forged_excluded, id);
  }
  // Ids from the block's notes join the list, which is then made unique on the spelling before it
  // is cut for display.
  if (!forged.empty()) {
    std::vector<std::string> all = forged;
    all.insert(all.end(), forged_excluded.begin(), forged_excluded.end());
    all = unique_sorted(std::move(all));
    const bool one = all.size() == 1;
    std::vector<std::string> shown_ids;
    for (const std::string& id : all) shown_ids.push_back(neutral(id, 40));
    raise("surface-unrecorded-commitment",
          shown + " presents " + join(shown_ids, ", ") + " to every agent that reads it, and " +
              (one ? "that id is" : "those ids are") + " in no record in " + ledger + ". Someone wrote " +
              (one ? "it" : "them") +
              " into the file directly. Delete the brain:adapter block from that file and re-run the adopt command to "
              "restore what the record actually says.");
  }

  // mismatched ids are presented and expected but read differently. orphaned ids are in the ledger
  // but not in the set the block should show, for example past the limit. omitted ids are expected
  // and not presented.
  std::vector<std::string> mismatched, orphaned, omitted;
  for (const std::string& id : observed_order) {
    // Signatures are compared as joined, sorted lists, so the number of entries counts too:
    // expected A against a surface that shows A twice compares "A" with "AA" and is a mismatch.
    if (contested(id) || is_expired(id) || !known.ledger_ids.contains(id)) continue;
    const auto found = expected.signatures.find(id);
    if (found == expected.signatures.end())
      orphaned.push_back(id);
    else if (join(found->second, "") != join(observed[id], ""))
      mismatched.push_back(id);
  }
  std::vector<std::string> omitted_display;
  // Contested ids are left out here too. Going through the expected map gives identity order; the
  // display names are sorted again before they are shown.
  for (const auto& [id, signatures] : expected.signatures)
    if (!observed.contains(id) && !contested(id)) {
      omitted.push_back(id);
      omitted_display.push_back(expected.display.at(id));
    }

  if (!mismatched.empty() || !orphaned.empty() || !omitted.empty()) {
    const bool non_canonical = !canonical;
    // Concerns the block and not a single id: outside the canonical paths, after an edit by hand,
    // or where age is ruled out, an id that should not be shown is held against the surface. In a
    // canonical file with no stamp it is false, so orphans end up in the softer finding.
    const bool orphans_forged = non_canonical || provenance == "diverged" || !may_soften;
    std::vector<std::string> blocked, soft, soft_mismatched, soft_orphans;
    for (const std::string& id : mismatched) {
      const auto expected_fields = expected.fields.find(id);
      // Gathers what is_forgery needs for this one id. A missing set of expected fields is passed
      // as null, which field_diff takes as no fields, so all that the surface shows then counts as
      // added.
      ForgeryFacts facts{
          .non_canonical = non_canonical,
          .provenance = provenance,
          .locked = known.locked_ids.contains(id),
          .moved_axes = known.moved_axes.contains(id) ? known.moved_axes.at(id) : std::vector<std::string>{},
          .witness_table = context.witnessing,
          .has_witness = known.has_witness.contains(id),
          .diff = field_diff(expected_fields == expected.fields.end() ? nullptr : &expected_fields->second,
                             &first_record.at(id)->fields)};
      if (is_forgery(facts)) {
        blocked.push_back(id);
      } else {
        soft.push_back(id);
        soft_mismatched.push_back(id);
      }
    }
    // Orphans have no expected fields to compare, so they are not weighed one by one; all of them
    // go the way orphans_forged says.
    for (const std::string& id : orphaned) {
      (orphans_forged ? blocked : soft).push_back(id);
      if (!orphans_forged) soft_orphans.push_back(id);
    }
    // A heading that announces commitments with none below it. Both searches are needed because
    // the heading for an empty record begins with the same words: a block that says "nothing" is a
    // true empty projection and must not match.
    const bool emptied_projection =
        scanned.records.empty() &&
        seen.find(normalised_surface_text("**What this organisation has already settled")) != std::string::npos &&
        seen.find(normalised_surface_text("**What this organisation has already settled: nothing")) ==
            std::string::npos;
    const GovernanceFacts governance = governance_facts(result.governance);
    // A missing commitment blocks in two cases: the list was emptied under its heading, or
    // omissions are graded for this path and the block cannot be explained by age. An older block
    // of ours in a canonical path therefore gets the milder finding, since newer decisions may
    // simply not be in it yet.
    const bool omissions_block = emptied_projection || (governance.grades_omission && orphans_forged);
    const std::string tool(target.row ? target.row->tool : "");
    // Changes the advice alone and not the verdict: for a tool that was opted out, adopting again
    // would not refresh the block, so the text names the --include option.
    const bool opted_out =
        std::find(context.excluded_tools.begin(), context.excluded_tools.end(), tool) != context.excluded_tools.end();

    if (!omitted.empty()) {
      const std::string list = join(unique_sorted(omitted_display), ", ");
      const bool one = unique_sorted(omitted_display).size() == 1;
      if (!omissions_block) {
        std::string tail;
        if (governance.grades_omission)
          tail = std::string(
                     "A block Morvik wrote for an earlier state of the record legitimately predates newer decisions, "
                     "so this is most likely ordinary lag rather than a removal \u2014 but until the block is "
                     "refreshed, agents reading it are not being told about ") +
                 (one ? "it" : "them") + ". " +
                 (opted_out ? "You have opted out of projecting to this tool, so re-running the adopt command will "
                              "NOT refresh this block: re-run it with --include " +
                                  tool +
                                  " to bring the block up to date, or delete the brain:adapter block from the file if "
                                  "the opt-out was meant to end the projection."
                            : std::string("Re-run the adopt command."));
        else
          tail =
              "This is not a path Morvik writes a projection to, so it is not refreshed by the adopt command and it "
              "will not catch up on its own: it is a copy, or a file of your own that carries a managed block. It is "
              "named because an agent that opens it is told less than your record holds \u2014 not because anything "
              "is wrong with it. If it is an artefact you ship, nothing here needs doing. If you meant it to track "
              "your record, keep it in a path Morvik projects to.";
        raise("surface-omits-commitment-stale", shown + " does not present " + list + ", which " +
                                                    (one ? "is a commitment" : "are commitments") + " in force in " +
                                                    ledger + ". " + tail);
      } else {
        // The reasons are tried in the order in which they weigh, and the last one remains when
        // the stamp names surfaces but does not show this block to be ours.
        const std::string reason =
            emptied_projection
                ? "This block's own heading says commitments follow and there are none under it, which is not "
                  "something this product writes for any state of any record, so it cannot be an older projection of "
                  "ours"
            : provenance == "diverged"
                ? "This block was edited by hand, so it cannot be an older projection that simply predates them"
            : non_canonical
                ? "The product never writes a projection to this path, so it cannot be an older projection of ours"
                : "Nothing in this repository records Morvik writing this block, so it cannot be shown to be an older "
                  "projection of ours";
        raise("surface-omits-commitment",
              shown + " does NOT present " + list + " to your agents, and " +
                  (one ? "that commitment is" : "those commitments are") + " in force in " + ledger + ". " + reason +
                  " \u2014 a commitment is missing from what your agents read while your record still holds it. An "
                  "agent told nothing is told nothing is required, which is the exact failure this product exists to "
                  "prevent. Your record in " +
                  ledger + " is untouched. " +
                  (opted_out ? "Delete the brain:adapter block from that file; you have opted out of this tool, so "
                               "nothing will be rewritten there unless you re-run the adopt command with --include " +
                                   tool + "."
                             : std::string("Delete the brain:adapter block from that file and re-run the adopt "
                                           "command to restore what the record actually says.")));
      }
    }
    if (!blocked.empty()) {
      bool witness_moved = false;
      // A moved axis on a blocked id means that its change did not clear the difference. The extra
      // passage says so, since a reader who sees the record's own change would otherwise take it
      // for the explanation.
      for (const std::string& id : blocked) witness_moved = witness_moved || known.moved_axes.contains(id);
      raise("surface-content-mismatch",
            shown + " presents " + show_list(display, blocked) + " with content that does NOT match " + ledger +
                ": the id is your record's, but what the surface tells your agents was decided has been altered "
                "\u2014 a corrected position, reason, actor, standing, applicability, expiry or supersession no longer "
                "matches the record. A surface is a copy of your record, not a second authority, so a matching id "
                "with altered content is a forgery of your own decision \u2014 a settled (locked) commitment, or one "
                "in a file the product never writes, cannot be explained away as an older projection. Your record in " +
                ledger + " is untouched. " +
                (witness_moved
                     ? "Some of these records also disagree with the capture witness this install holds for them, and "
                       "that would normally explain a difference \u2014 a record edited by hand leaves the block this "
                       "product wrote behind, which is ordinary lag. It does not explain THIS one. The witness reports "
                       "a change to different material than the material that differs here, so whatever moved in your "
                       "record, it was not the part the surface is now telling your agents. Morvik cannot say which of "
                       "the two is untrue and does not guess; it declines to take the reassuring reading when the "
                       "evidence offered for it is about something else. "
                     : "") +
                "Delete the brain:adapter block from that file and re-run the adopt command to restore what the record "
                "actually says.");
    }
    // Differences that can be put down to age or to missing evidence share one finding, built from
    // three parts: what differs, a note on orphans, and advice that depends on where the block
    // comes from.
    if (!soft.empty()) {
      std::string first;
      if (!soft_mismatched.empty()) {
        std::vector<std::string> labels;
        for (const std::string& id : soft_mismatched) {
          const auto expected_fields = expected.fields.find(id);
          const FieldDiff diff =
              field_diff(expected_fields == expected.fields.end() ? nullptr : &expected_fields->second,
                         &first_record.at(id)->fields);
          for (const auto* list : {&diff.changed, &diff.added})
            for (const std::string& label : *list)
              if (!label.empty()) labels.push_back(label);
        }
        labels = unique_sorted(std::move(labels));
        // At most 8 labels are named. The cut comes after sorting and removing duplicates, so the
        // same differences give the same 8 whatever order the records stand in.
        if (labels.size() > 8) labels.resize(8);
        for (std::string& label : labels) label = neutral(label, 40);
        first = shown + " presents " + show_list(display, soft_mismatched) + " with content that differs from " +
                ledger + "." + (labels.empty() ? "" : " What differs: " + join(labels, ", ") + ".");
      } else {
        // Reached when the soft ids are orphans alone, so no field is named as different.
        first = shown + " does not match what " + ledger + " currently expects it to present.";
      }
      std::string orphan_note;
      if (!soft_orphans.empty()) {
        // Explains orphans without calling their content altered, because the expected block has
        // nothing to set against them.
        const bool one = soft_orphans.size() == 1;
        orphan_note = " " + show_list(display, soft_orphans) + (one ? " is" : " are") + " in " + ledger +
                      " and outside the set this block is configured to present \u2014 it shows at most " +
                      presence_bound_text(context.presence_limit) + " \u2014 so " + (one ? "it is" : "they are") +
                      " shown here without being expected here. A record leaves that set by being superseded, lapsed "
                      "or withheld, or by falling outside that limit, and in none of those cases does the surface's "
                      "content differ from " +
                      ledger +
                      ". Morvik is not saying the values were altered, and does not name any: it is saying this block "
                      "was written when a different set was expected.";
      }
      std::string tail;
      const std::string stamp(k_stamp);
      // Three kinds of evidence lead to three endings: the block is known to be an older one of
      // ours, the stamp is there but cannot be used, or no stamp vouches for the block. Only the
      // first tells the reader simply to adopt again; the others ask for the stamp to be restored
      // or the block removed first.
      if (provenance == "kit-owned-stale") {
        tail =
            "It is a block Morvik wrote for an earlier state of the record, so agents reading it are working from an "
            "older picture of what this organisation has settled. Re-running the adopt command replaces it with what "
            "the record says now; your record is the authority either way, and nothing in it is changed by "
            "refreshing. ";
        if (!soft_mismatched.empty())
          tail +=
              "Read the difference before you refresh if it matters to you \u2014 the product cannot tell you WHY "
              "these differ, only that they do. ";
        bool moved = false;
        for (const std::string& id : soft) moved = moved || known.moved_axes.contains(id);
        if (moved)
          tail +=
              "Some of these records also disagree with the capture witness this install holds for them. That is "
              "what a hand-edited record looks like \u2014 and it is also what an edited witness looks like, and this "
              "product cannot tell those two apart from inside your repository. Read the difference yourself rather "
              "than taking the softer reading on trust.";
      } else if (context.stamp_unavailable) {
        tail = "This install's adoption stamp (" + stamp +
               ") is present but could not be read as a stamp, so no adoption evidence is available for this block "
               "\u2014 the product cannot prove whether it is an older projection or an edited one, and it is not "
               "claiming that no adopt run happened. Restore " +
               stamp +
               " from version control so the adoption evidence returns; or remove the managed block and re-run the "
               "adopt command, which writes a fresh, stamped block \u2014 a block it cannot prove it wrote is "
               "preserved, never replaced. If you deliberately edited it, that edit is yours and is preserved.";
      } else {
        tail =
            "There is no adoption stamp recording that Morvik wrote this block, so the product cannot prove whether "
            "it is an older projection or an edited one \u2014 the evidence is absent, not the content wrong. "
            "Restore " +
            stamp +
            " from version control so the adoption evidence returns; or remove the managed block and re-run the adopt "
            "command, which writes a fresh, stamped block \u2014 a block it cannot prove it wrote is preserved, never "
            "replaced. If you deliberately edited it, that edit is yours and is preserved.";
      }
      // surface-stale claims that the block is ours, so it is kept for the case where that is
      // known; otherwise the finding is surface-ambiguous. Both are attention and not blocking.
      raise(provenance == "kit-owned-stale" ? "surface-stale" : "surface-ambiguous", first + orphan_note + " " + tail);
    }
  } else if (provenance == "kit-owned-stale" && expired.empty() && forged.empty()) {
    // The payload differs though no id is mismatched, orphaned or omitted, for instance after a
    // change in the standing instructions. Expired or forged ids have had their own finding, so
    // this one is raised only without them.
    raise("surface-stale", shown + " no longer matches " + ledger +
                               ", so agents reading it are working from an older picture of what this organisation "
                               "has settled. It is a block Morvik wrote, so re-running the adopt command will refresh "
                               "it safely.");
  }

  // From here on the commitments agree and only the text around them can differ. A block with any
  // difference in its commitments has been reported above and must not get a second, milder
  // finding.
  if (!forged.empty() || !mismatched.empty() || !orphaned.empty() || !omitted.empty() || !expired.empty()) return;
  if (provenance == "kit-owned-stale") return;
  if (provenance == "diverged") {
    // If the instructions were already reported, the edit has been named there, so this finding
    // would repeat it.
    if (!apparatus_raised)
      raise(
          "surface-customer-diverged",
          shown +
              " has been edited inside the brain:adapter block, so it will not be refreshed automatically \u2014 that "
              "edit is yours and is preserved. The commitments it presents still match " +
              ledger + "; if you want the current block back, delete the edited one and re-run the adopt command.");
    return;
  }
  // Left over is a block that differs, presents the right commitments and is neither known as an
  // older one of ours nor as edited, so the text allows for both.
  raise("surface-stale", shown + " no longer matches " + ledger +
                             ", so agents reading it are working from an older picture of what this organisation has "
                             "settled. If you edited that block it is yours and will not be touched; delete it and "
                             "re-run the adopt command when you want the current one back.");
}

}  // namespace

SurfaceTargetResult examine_surface_target(const fs::path& repository, const SurfaceExaminationContext& context,
                                           const SurfaceTarget& target, const std::set<std::string>& adopted,
                                           const std::string& now) {
  SurfaceTargetResult result;
  result.target = target.path;
  result.row = target.row;
  // Outside the canonical paths a target is treated as read-only whatever its row says, and this
  // flag later makes is_forgery count any mismatched commitment there.
  result.canonical = is_canonical_target(target);
  result.declared_custody = result.canonical && target.row ? std::string(target.row->custody) : "read-only";
  result.governance = std::string(surface_governance(target.path, result.canonical, target.enrolment));
  const SurfaceCustody custody = read_surface_custody(repository, target.path);
  // An absent or unreadable file gives an empty view here, so custody is resolved even without
  // text. The view points into custody, which has to stay alive while it is used.
  const std::string_view text_for_custody = custody.text ? std::string_view(*custody.text) : std::string_view();
  result.resolved_custody = std::string(resolved_custody(target, text_for_custody, context.stamp_value()));
  result.origin_evidence =
      result.canonical && target.row && target.row->custody == "owned"
          ? std::string(surface_origin(target.path, text_for_custody, context.stamp_value(), target.row->format))
          : "not-applicable";
  result.governed_extent = std::string(custody_extent(result.resolved_custody));
  // Set on the assumption that a block is there; an absent or unreadable file, or a file without a
  // governing place for a block, overwrites it later.
  result.presence = "wired";
  const std::string_view tool = target.row ? target.row->tool : std::string_view();
  result.exclusion =
      std::find(context.excluded_tools.begin(), context.excluded_tools.end(), tool) != context.excluded_tools.end()
          ? "opted-out"
          : "none";

  std::string text;
  // The reading's own state becomes the presence and no finding is raised here, so a caller has to
  // look at presence and not only at the findings.
  if (custody.state == "absent" || custody.state == "unreadable") {
    result.presence = custody.state;
    return result;
  }
  if (custody.state == "out-of-bounds") {
    // A path that leads out of the repository is read again here, up to 16 << 20 bytes or
    // 16,777,216, so that its block is still judged. Bytes that are not valid UTF-8 are replaced
    // and do not stop the examination.
    auto followed = morvik::fs::read_file(surface_destination(repository, target.path), std::uint64_t{16} << 20);
    if (!followed) {
      result.presence = "unreadable";
      return result;
    }
    text = text::lossy_utf8(*followed);
  } else {
    text = *custody.text;
  }

  // The values follow the order of the members in Examination, which is initialised by position;
  // the last two are the path and ledger name as shown in findings.
  Examination exam{
      repository, context, target, now, result, shown_path(target.path), neutral(context.ledger_path, 1000)};
  // Whether the path was adopted matters when a marker pair does not govern: it is damage in an
  // adopted file and an ordinary mention elsewhere.
  const auto block = exam.place(text, adopted.contains(target.path));
  // Nothing to compare, yet the result is complete: place has set the presence or raised its
  // findings already.
  if (!block) return result;
  exam.compare(text, *block);
  return result;
}

}  // namespace morvik::engine
