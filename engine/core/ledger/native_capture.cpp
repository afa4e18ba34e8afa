/*
 * Turns the words of a capture request into a typed request or a one-sentence refusal and,
 * separately, tells how one record of a ledger reads; the two halves share no state. A lookup
 * works on a `LedgerReading`, built either from a text parsed here or from a decoded ledger it
 * then shares. `lookup_decision_record` combines four views of that reading: the parse's
 * diagnostics, the records' fields, the count of raw headings and the set of binding records.
 * Whatever it finds amiss becomes a problem in the result.
 */
#include "engine/core/ledger/native_capture.hpp"

#include <algorithm>
#include <array>

#include "engine/core/base/shared_work.hpp"
#include "engine/core/ledger/apparatus.hpp"
#include "engine/core/ledger/fields.hpp"
#include "engine/core/ledger/parse.hpp"

namespace morvik::engine::ledger {
namespace {

constexpr std::array<std::string_view, 2> k_switches = {"json", "separate-act"};
// The count in the type must match the names listed: a spare place would hold an empty name, which
// the bare word `--` would then match. A name added here also needs its line in `field_of`, or its
// value reaches the request only as a name in `given`.
constexpr std::array<std::string_view, 15> k_valued = {"source",     "about", "product-said", "now",      "why",
                                                       "when",       "by",    "standing",     "effort",   "useful",
                                                       "supersedes", "until", "at",           "returned", "accepted"};
// These are refused like unknown names; the list only changes the sentence to "not native yet".
constexpr std::array<std::string_view, 6> k_not_native = {"evidence", "root",      "help",
                                                          "retires",  "fulfilled", "allow-foreign-root"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The bare `--` counts too, so it is never taken as the separate value of the flag before it.
bool is_flag_word(std::string_view word) { return word.size() >= 2 && word.starts_with("--"); }

// The place in `r` for a flag's value, valid while `r` stays where it is. Null for a name without
// one, such as `accepted`, which only a return carries.
std::string* field_of(CaptureRequest& r, std::string_view name) {
  if (name == "source") return &r.source;
  if (name == "about") return &r.about;
  if (name == "product-said") return &r.product_said;
  if (name == "now") return &r.now;
  if (name == "why") return &r.why;
  if (name == "when") return &r.when;
  if (name == "by") return &r.by;
  if (name == "standing") return &r.standing;
  if (name == "supersedes") return &r.supersedes;
  if (name == "until") return &r.until;
  if (name == "effort") return &r.effort;
  if (name == "useful") return &r.useful;
  if (name == "at") return &r.at;
  return nullptr;
}

// The lines of a text as the supersession limit counts them: its line feeds, plus one when text
// follows the last.
std::size_t line_count(std::string_view text) {
  // "a\nb" has one feed and text after it, so 2 lines; "a\n" has 1, and an empty text 0.
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return feeds + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

std::string with_id(std::string_view id, std::string_view rest) { return std::string(id) + std::string(rest); }

}  // namespace

// Stops at the first word it can't read, so a refusal names one fault even when there are more.
// Flags may come in any order; the kind of request is settled only once all the words are read.
NativeCaptureRequest check_native_capture_request(std::span<const std::string> words, const std::string& now) {
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> switches;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (!is_flag_word(word)) return CaptureRefusal{"`" + word + "` is not a flag this command reads natively"};
    const std::string rest = word.substr(2);
    // Only the first `=` splits the word: `--why=a=b` gives the value "a=b", and `--why=` an empty
    // value that still counts as given.
    const std::size_t eq = rest.find('=');
    const std::string name = rest.substr(0, eq);
    const std::optional<std::string> inline_value =
        eq == std::string::npos ? std::nullopt : std::optional<std::string>(rest.substr(eq + 1));
    if (among(k_not_native, name)) return CaptureRefusal{"--" + name + " is not native yet"};
    if (among(k_switches, name)) {
      if (inline_value || std::find(switches.begin(), switches.end(), name) != switches.end()) {
        return CaptureRefusal{"--" + name + " is given in a form this command does not read natively"};
      }
      switches.push_back(name);
      continue;
    }
    if (!among(k_valued, name)) return CaptureRefusal{"--" + name + " is not a flag this command reads natively"};
    if (std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == name; })) {
      return CaptureRefusal{"--" + name + " was given twice"};
    }
    std::string value;
    if (inline_value) {
      value = *inline_value;
    } else {
      // A following word that starts with `--` is taken as the next flag, never as this one's
      // value; such a value has to be written inline, as in `--why=--x`.
      if (i + 1 >= words.size() || is_flag_word(words[i + 1])) return CaptureRefusal{"--" + name + " has no value"};
      value = words[++i];
    }
    values.emplace_back(name, std::move(value));
  }

  // Null means the flag was not given, which differs from a pointer to an empty value. The
  // pointers stay good because `values` no longer grows from here on.
  const auto value_of = [&](std::string_view name) -> const std::string* {
    for (const auto& [n, v] : values) {
      if (n == name) return &v;
    }
    return nullptr;
  };
  // Checked before the kind of request is chosen, so these refusals apply to a return as well.
  // `D-004 D-011` names two ids and is refused.
  if (const std::string* supersedes = value_of("supersedes")) {
    if (supersession_order(to_text(*supersedes)).ids.size() > 1) {
      return CaptureRefusal{"--supersedes naming several commitments is not native yet"};
    }
    const std::string* now_text = value_of("now");
    // The last lengths accepted are 1000 UTF-16 units and 20 lines. An empty `--supersedes`
    // replaces nothing, so the limit does not apply to it.
    if (!supersedes->empty() && now_text && (utf16_length(to_text(*now_text)) >= 1001 || line_count(*now_text) > 20)) {
      return CaptureRefusal{"a supersession this long is not native yet"};
    }
  }

  // The flag's presence decides, even with an empty value.
  if (const std::string* returned = value_of("returned")) {
    ReturnedRequest r{.returned = *returned, .at = now};
    if (const std::string* v = value_of("accepted")) r.accepted = *v;
    if (const std::string* v = value_of("by")) r.by = *v;
    return r;
  }
  CaptureRequest r;
  // Set before the loop, so that a given `--at` replaces the request instant.
  r.at = now;
  for (auto& [name, value] : values) {
    if (std::string* field = field_of(r, name)) *field = value;
    r.given.push_back(name);
  }
  r.separate_act = std::find(switches.begin(), switches.end(), "separate-act") != switches.end();
  return r;
}

std::size_t LedgerReading::raw_headings_of_identity(std::string_view key) const {
  // One of the two sources must be there: a reading made from a text has the keys, and one made
  // from a decoded ledger has at least `shared_`.
  if (raw_heading_keys_) return static_cast<std::size_t>(std::ranges::count(*raw_heading_keys_, key));
  std::size_t count = 0;
  for (const DocumentHeading& h : shared_->readout.document->headings)
    if (const auto head = read_record_line(h.heading.text)) count += to_utf8(identity_key(head->id)) == key;
  return count;
}

const std::vector<const RecordFields*>& LedgerReading::binding_at(TextView now) const {
  // Only the last instant is kept. Asking for another replaces the set, so a reference returned
  // earlier must not be used after that.
  if (!binding_ || binding_->first != now) binding_.emplace(Text(now), binding_set(fields(), now));
  return binding_->second;
}

// The explicit `Text` picks the overload that consumes its argument; passing the view on would
// call this function again.
LedgerReading read_ledger_for_lookup(TextView ledger) { return read_ledger_for_lookup(Text(ledger)); }

namespace {

// Repeated identities stay in the list, since the lookup counts them.
std::vector<std::string> raw_heading_keys(std::string_view body) {
  std::vector<std::string> keys;
  for (const RecordHeading& h : parse_ledger_records(body, HonourInert::no))
    keys.push_back(identity_key(std::string_view(h.id)));
  return keys;
}

// Whether the raw view of a scan's text has the scan's own headings: the scan opened no region and
// no front matter, so no line was read differently from the raw view.
bool raw_headings_are_the_scans(const DocumentScan& scan) { return scan.regions.empty() && !scan.front_matter; }

}  // namespace

LedgerReading read_ledger_for_lookup(Text&& ledger) {
  std::string utf8 = to_utf8(ledger);
  // Frees the wide characters before the parse, which needs only the UTF-8.
  Text().swap(ledger);
  // Done before the copy below is taken: the raw reading does not drop byte-order marks itself,
  // and one would stand before a heading on the first line.
  utf8.erase(0, marks_length(utf8));
  // The raw headings are read beside the parse, from a copy of their own.
  auto raw = side_work([body = utf8] { return raw_heading_keys(body); });
  LedgerReading reading;
  LedgerReadout readout = read_ledger(std::move(utf8));
  for (LedgerDiagnostic& d : readout.parse.diagnostics) {
    reading.diagnostics.push_back({std::move(d.kind), std::move(d.id), std::move(d.detail)});
  }
  reading.own_fields_ = std::move(readout.fields);
  reading.raw_heading_keys_ = raw.get();
  return reading;
}

LedgerReading read_ledger_for_lookup(std::shared_ptr<const DecodedLedger> ledger) {
  LedgerReading reading;
  const DocumentScan& scan = *ledger->readout.document;
  if (!raw_headings_are_the_scans(scan)) reading.raw_heading_keys_ = raw_heading_keys(scan.source->utf8);
  for (const LedgerDiagnostic& d : ledger->readout.parse.diagnostics)
    reading.diagnostics.push_back({d.kind, d.id, d.detail});
  // Moved last, as the loop above still reads through `ledger`.
  reading.shared_ = std::move(ledger);
  return reading;
}

RecordLookup lookup_decision_record(TextView ledger, TextView id, TextView rendered_until, TextView now) {
  return lookup_decision_record(read_ledger_for_lookup(ledger), id, rendered_until, now);
}

RecordLookup lookup_decision_record(const LedgerReading& ledger, TextView id, TextView rendered_until, TextView now) {
  RecordLookup out;
  const Text key = identity_key(id);
  const std::string key_utf8 = to_utf8(key);
  const std::string shown = to_utf8(id);
  for (const LedgerDiagnosticRef& d : ledger.diagnostics) {
    if (d.id && identity_key(std::string_view(*d.id)) == key_utf8) out.problems.push_back({d.kind, d.detail});
  }
  const std::vector<RecordFields>& records = ledger.fields();
  const auto taken = records_with_identity(records, key_utf8);
  // Added only when no diagnostic already explains why the id is missing.
  if (taken.empty() && out.problems.empty()) {
    out.problems.push_back({"record-not-read", with_id(shown, " is not read as a record anywhere in the file.")});
  }
  const auto spelled = ledger.raw_headings_of_identity(key_utf8);
  // With D-007 once at the top level and once inside a code fence, `taken` holds one record but
  // the raw count is 2. The parse reports no inert record whose id is also read as a record, so
  // this count is what reveals the second heading.
  if (spelled > 1) {
    out.problems.push_back(
        {"record-id-spelled-twice",
         with_id(shown,
                 " is already spelled as a record heading elsewhere in the file \u2014 inside a region no reader "
                 "shows, or as a second record \u2014 so a record written under it would share its identity. Run "
                 "`node tools/brain/check-record.mjs` and resolve the existing heading first.")});
  }
  if (taken.size() == 1) {
    out.record = *taken.front();
    if (out.record->status == "locked") {
      const auto& binding = ledger.binding_at(now);
      out.binding = std::any_of(binding.begin(), binding.end(),
                                [&](const RecordFields* r) { return identity_key(r->id) == key_utf8; });
      // A date in `rendered_until` takes precedence over the record's own. A lapsed record is
      // expected not to bind, so that is no problem.
      const bool lapsed = rendered_until.empty() ? has_lapsed(out.record->until, now) : has_lapsed(rendered_until, now);
      if (!out.binding && !lapsed) {
        out.problems.push_back(
            {"record-not-binding",
             with_id(shown,
                     " would be read as a locked record and still not bind \u2014 an ambiguous id, a supersession "
                     "cycle, or an end date nobody can read. Run `node tools/brain/check-record.mjs` for exactly "
                     "which.")});
      }
    }
  }
  // Any problem clears `ok`, even for a record that binds, such as one whose id is written in
  // bold. A record that is not locked, or has lapsed, can be `ok` without binding.
  out.ok = out.problems.empty();
  return out;
}

}  // namespace morvik::engine::ledger
