/*
 * Merges a patch of fields into the JSON install record at k_stamp_path, letting an ownership
 * table decide per field and operation whether the patch value or the recorded value stands. A
 * write first checks that the target is contained, present and writable, then hands the governed
 * writer two callbacks: one merges the patch into the base the writer supplies, the other answers
 * whether a path may be removed. Both callbacks consult the same table, so a merge and a removal
 * cannot disagree about who owns a field. Outcomes are returned as data: preconditions, a field
 * report, and the writer's result. Smaller helpers normalise version text and word the
 * capture-witness messages.
 */
#include "engine/core/writes/stamp_write.hpp"

#include <sys/stat.h>

#include <array>

#include "common/text/utf8.hpp"
#include "engine/core/js/js_parse.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/writes/record_lock.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// field, owner, firstInstall, reinit, upgrade, consent, capture, label. The capture column is the
// capture witness's own: it alone maintains the witness table and its key.
constexpr std::array k_ownership = {
    StampOwnership{"version", "product", "populate", "raise-only", "refresh", "preserve", "preserve",
                   "the recorded kit version — raised by a newer kit, never lowered by an older one; upgrades (and "
                   "their rollbacks) move it deliberately with its provenance"},
    StampOwnership{"source", "product", "populate", "refresh", "preserve", "preserve", "preserve",
                   "provenance of the kit copy that last stamped this install — display metadata, read by no "
                   "behaviour"},
    StampOwnership{"repo", "customer-after-install", "populate", "preserve", "preserve", "preserve", "preserve",
                   "the standing update source this install's checks and upgrades fetch from — populated at first "
                   "install, then the customer's; running another kit copy never repoints it"},
    StampOwnership{"installedAt", "product", "populate", "preserve", "preserve", "preserve", "preserve",
                   "when the first successful install happened — never rewritten by a re-run"},
    StampOwnership{"upgradedAt", "product", "populate", "preserve", "refresh", "preserve", "preserve",
                   "bookkeeping for the most recent completed upgrade"},
    StampOwnership{"versionProvenance", "product", "populate", "preserve", "refresh", "preserve", "preserve",
                   "how the recorded version is evidenced — a completed release, or a journal recovery"},
    StampOwnership{"files", "product", "populate", "merge", "refresh", "preserve", "preserve",
                   "digests of the files the kit installed — merged by evidence so a customer edit is never "
                   "re-baselined; an upgrade writes the map it computed under the same custody model"},
    StampOwnership{"customerOwned", "product", "populate", "preserve", "refresh", "preserve", "preserve",
                   "the diverged files an upgrade preserved as the customer's"},
    StampOwnership{"surfaces", "consent", "populate", "preserve", "preserve", "refresh", "preserve",
                   "digests of the adapter blocks the consent-gated adopt step projected"},
    StampOwnership{"surfaceOrigins", "consent", "populate", "preserve", "preserve", "refresh", "preserve",
                   "where each adapter block came from — merged by the adopt step, never replaced"},
    StampOwnership{"surfaceConsent", "consent", "populate", "preserve", "preserve", "refresh", "preserve",
                   "the customer's recorded consent decisions for agent surfaces"},
    StampOwnership{"surfaceConsentKey", "consent", "populate", "preserve", "preserve", "refresh", "preserve",
                   "the counter-key that makes the consent table tamper-evident"},
    StampOwnership{"surfacesExcluded", "consent", "populate", "preserve", "preserve", "refresh", "preserve",
                   "the surfaces the customer opted out of — a consent decision, recorded only by the consent "
                   "operation"},
    StampOwnership{"captureWitness", "product", "populate", "preserve", "preserve", "preserve", "merge",
                   "the capture-witness table brain-correct's own writer maintains beside the ledger"},
    StampOwnership{"captureWitnessKey", "product", "populate", "preserve", "preserve", "preserve", "refresh",
                   "the counter-key for the capture-witness table, maintained by the same writer"},
    StampOwnership{"license", "product", "populate", "preserve", "preserve", "preserve", "preserve",
                   "licence identity text installed with the kit"},
    StampOwnership{"licensor", "product", "populate", "preserve", "preserve", "preserve", "preserve",
                   "licence identity text installed with the kit"},
    StampOwnership{"licenseNotice", "product", "populate", "preserve", "preserve", "preserve", "preserve",
                   "licence identity text installed with the kit"},
    StampOwnership{"presenceLimit", "customer", "preserve", "preserve", "preserve", "preserve", "preserve",
                   "the customer's context budget — theirs to set, never the kit's"},
    StampOwnership{"legitimateNames", "customer", "preserve", "preserve", "preserve", "preserve", "preserve",
                   "the customer's declared legitimate names — theirs outright"},
    StampOwnership{"*", "customer", "preserve", "preserve", "preserve", "preserve", "preserve",
                   "any field this table does not name is the customer's and is preserved"},
};

// Null, a missing pointer and "" count as unset, while 0, false and empty arrays or objects count
// as set. This is deliberately narrower than is_falsy: a recorded false or 0 is a real value that
// the merge must not treat as free to populate.
bool has_value(const JsValue* v) {
  if (!v || v->is_null()) return false;
  const std::string* s = v->string();
  return !s || !s->empty();
}

// Follows JavaScript truthiness: null, false, 0, NaN and "" are falsy, while arrays and objects
// are truthy even when empty. The self-comparison is what catches NaN, the one number unequal to
// itself.
bool is_falsy(const JsValue& v) {
  if (v.is_null()) return true;
  if (const bool* b = v.boolean()) return !*b;
  if (const auto n = v.number()) return *n == 0 || *n != *n;
  if (const std::string* s = v.string()) return s->empty();
  return false;
}

// Fills each {} from left to right in a single pass, so braces inside an inserted value are not
// expanded again. Once the values run out, later {} pairs are copied literally; surplus values are
// ignored.
std::string filled(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.substr(i, 2) == "{}" && value != values.end()) {
      out += *value++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Compares whole path components instead of characters, so /a/bc is not inside /a/b, while /a/b
// and /a/b/c both are. Inner running out first means it is an ancestor of outer, hence false; that
// test must come before the dereference.
bool is_inside_or_equal(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

// Builds the result a refused write would carry without calling the writer. Taking the transaction
// by value keeps the preconditions gathered so far.
StampTransaction refused(StampTransaction t, const std::string& detail) {
  AuthorityWrite write;
  write.result =
      governed_write_result({std::string(k_stamp_path), "governed-authority", "whole-file-governed-authority"},
                            "write-refused", {.detail = detail});
  // The effect is derived from write.result, so it has to be computed before write is moved away.
  t.effect = governed::governed_write_file_report(write.result, std::string(k_stamp_path));
  t.result = std::move(write);
  return t;
}

// Mirrors JavaScript's String(): [1, null, [2, 3]] becomes "1,,2,3", because null items are blank
// inside an array although a top-level null reads "null". Any object yields the fixed text at the
// end.
std::string js_string_of(const JsValue& value) {
  if (value.is_null()) return "null";
  if (const bool* b = value.boolean()) return *b ? "true" : "false";
  if (const auto n = value.number()) return js_number_text(*n);
  if (const std::string* s = value.string()) return *s;
  if (const JsArray* items = value.array()) {
    std::string out;
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i) out += ",";
      if (!(*items)[i].is_null()) out += js_string_of((*items)[i]);
    }
    return out;
  }
  return "[object Object]";
}

}  // namespace

// Reduces a version or tag to its bare core. "Release-v1.2.3-beta+5" loses "Release", then one
// "-", then "v", and is cut at the next "-" or "+", giving "1.2.3". Falsy values, including the
// number 0, give an empty string.
std::string stamp_value_text(const JsValue& value) {
  if (is_falsy(value)) return "";
  const std::string whole = js_string_of(value);
  // text is a view into whole, so whole must stay alive until the final copy is returned.
  std::string_view text = js_trim(whole);
  if (text.size() >= 7) {
    // Only a copy of the first seven characters is lowercased, so the prefix matches in any case
    // while the remaining text keeps its own. The unsigned char cast matters because tolower is
    // undefined for negative char values, which non-ASCII bytes can produce.
    std::string head(text.substr(0, 7));
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (head == "release") {
      text.remove_prefix(7);
      if (text.starts_with("-") || text.starts_with("/")) text.remove_prefix(1);
    }
  }
  if (text.starts_with("v") || text.starts_with("V")) text.remove_prefix(1);
  // When neither character occurs, find_first_of returns npos and substr keeps the whole
  // remainder.
  return std::string(text.substr(0, text.find_first_of("-+")));
}

// Reads leading digits after optional whitespace and one sign, stopping at the first non-digit: "
// -12abc" gives -12 and "abc" gives 0. Accumulating in a double means very long digit runs lose
// precision instead of wrapping as an integer would.
double next_signed_number(std::string_view piece) {
  piece = js_trim_start(piece);
  double sign = 1;
  if (piece.starts_with("+") || piece.starts_with("-")) {
    sign = piece.front() == '-' ? -1 : 1;
    piece.remove_prefix(1);
  }
  double value = 0;
  for (const char c : piece) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  // A zero is returned without its sign, so "-0" does not produce negative zero.
  return value == 0 ? 0 : sign * value;
}

// Falls back to the last row for unlisted names, so the "*" row must remain last in the table; a
// new row goes above it. The returned reference points into a static table and stays valid for the
// life of the program.
const StampOwnership& stamp_ownership_rule(std::string_view field) {
  for (const StampOwnership& row : k_ownership)
    if (row.field == field) return row;
  return k_ownership.back();
}

// An operation name outside the five columns maps to "preserve", so a misspelt operation cannot
// overwrite a value that is already set.
std::string_view ownership_action(const StampOwnership& row, std::string_view operation) {
  if (operation == "firstInstall") return row.first_install;
  if (operation == "reinit") return row.reinit;
  if (operation == "upgrade") return row.upgrade;
  if (operation == "consent") return row.consent;
  if (operation == "capture") return row.capture;
  return "preserve";
}

// Applies the patch to a copy of the existing record, so fields the patch does not mention are
// carried over. The report is filled along the way and may already hold entries when an undeclared
// field makes the merge fail, so it means something only on success.
std::expected<JsValue, std::string> merge_stamp_for_operation(const JsValue& existing, const StampPatch& patch,
                                                              std::string_view operation, const StampCombiner& combiner,
                                                              StampReport& report) {
  // A base that is not an object is treated as an empty record.
  JsObject out = existing.object() ? *existing.object() : JsObject{};
  for (const StampField& field : patch) {
    const StampOwnership& row = stamp_ownership_rule(field.name);
    // Landing on the wildcard row means nobody declared the field. The whole merge fails, not just
    // this field, so a partly applied patch is not returned.
    if (row.field == "*") {
      return std::unexpected(filled(
          "the install record has no declared ownership for the field `{}`, so this operation will not write it. "
          "Add a row to KIT_STAMP_OWNERSHIP saying who owns it and what each operation may do to it.",
          {field.name}));
    }
    const std::string_view action = ownership_action(row, operation);
    const JsValue* current = out.find(field.name);
    const bool had = has_value(current);
    std::optional<JsValue> combined;
    // The combiner also runs for a missing field, in which case it receives whatever find
    // returned. If it returns nothing, or none was supplied, "merge" behaves like "preserve"
    // below.
    if (action == "merge" && combiner) combined = combiner(field.name, current);
    JsValue next;
    if (combined) {
      // Order decides here: a combined value wins, then an unset field takes the patch value
      // whatever its action says, even "preserve". Only fields that are already set reach the
      // raise-only and keep branches.
      next = std::move(*combined);
    } else if (!had || action == "refresh") {
      next = field.value;
    } else if (action == "raise-only") {
      // The recorded version stays only when it compares strictly higher: recorded 1.4.0 against
      // patch 1.3.9 keeps 1.4.0. On a tie the patch's spelling is taken.
      next = compare_versions(*current, field.value) > 0 ? *current : field.value;
    } else {
      next = *current;
    }
    // current points into out, so its text must be captured before the insert below changes that
    // object.
    const std::string before = current ? json_stringify(*current) : std::string();
    if (!had)
      report.populated.push_back(field.name);
    else if (json_stringify(next) != before)
      report.refreshed.push_back(field.name);
    else if (json_stringify(field.value) != before)
      report.preserved.push_back(field.name);
    // A field whose recorded, resulting and patch values all serialise alike is inserted but
    // appears in no report list. With 5 recorded and 7 offered under "preserve", it is listed as
    // preserved.
    js_object_insert(out, field.name, std::move(next));
  }
  return JsValue(std::move(out));
}

// Grants removal only when three things hold: the field is not the customer's, its action for this
// operation is exactly "refresh", and this patch supplies the field. For "files", an upgrade whose
// patch contains it may remove; a reinit may not, since its action there is "merge".
StampRemoval stamp_removal_authority(const std::vector<std::string>& path, const StampPatch& patch,
                                     std::string_view operation) {
  // Only the top-level name matters, however deep the path goes. An empty path becomes an empty
  // name, which falls to the customer-owned wildcard row and is denied.
  const std::string field = path.empty() ? std::string() : path.front();
  const StampOwnership& row = stamp_ownership_rule(field);
  if (row.owner == "customer" || row.owner == "customer-after-install")
    return {false, filled("{} is the customer's; no operation removes anything under it", {field})};
  const std::string_view action = ownership_action(row, operation);
  if (action != "refresh")
    return {false, filled("the {} operation may only {} {}, so it may not remove anything under it",
                          {operation, action, field})};
  for (const StampField& f : patch)
    if (f.name == field)
      return {true, filled("{} is {}-owned and refreshed by the {} operation, which is rewriting it now",
                           {field, row.owner, operation})};
  return {false, filled("this {} run is not rewriting {}, so it may not remove anything under it", {operation, field})};
}

// Returns the reason for refusing, or nullopt when no objection is found.
std::optional<std::string> stamp_containment_refusal(const fs::path& root) {
  const fs::path stamp = root / fs::path(k_stamp_path);
  struct stat st {};
  // lstat examines the link itself where stat would follow it. The link count is tested only for
  // non-directories, because directories commonly have more than one link.
  const bool exists = ::lstat(stamp.c_str(), &st) == 0;
  if (exists && (S_ISLNK(st.st_mode) || (!S_ISDIR(st.st_mode) && st.st_nlink > 1)))
    return filled("{} is a link (or a second name for another file), and this product does not write through one",
                  {k_stamp_path});
  // Resolving both sides exposes a linked folder in the middle of the path, which the check on the
  // file itself cannot see. Using the nearest existing ancestor lets this work before the folder
  // has been created.
  const auto root_at = canonical_existing_ancestor(root);
  const auto folder_at = canonical_existing_ancestor(stamp.parent_path());
  if (root_at && folder_at && !is_inside_or_equal(*folder_at, *root_at))
    return filled("{} would be written outside the repository", {k_stamp_path});
  return std::nullopt;
}

// Checks run in a fixed order, each adding a precondition row, and the first failure returns
// early, so later rows are missing from the transaction. A dry run passes through the same checks
// and merge, with the flag handed on to the writer.
StampTransaction write_stamp_fields(const fs::path& root, const StampPatch& patch, std::string_view operation,
                                    const StampWriteOptions& options) {
  StampTransaction t;
  const fs::path relative(k_stamp_path);
  const fs::path stamp = root / relative;

  // contained
  struct stat st {};
  // This status is kept for the presence and mode checks further down, not for containment, which
  // does its own lstat.
  const bool exists = ::lstat(stamp.c_str(), &st) == 0;
  if (std::optional<std::string> detail = stamp_containment_refusal(root)) {
    t.preconditions.push_back({"contained", false, *detail});
    return refused(std::move(t), *detail);
  }
  t.preconditions.push_back({"contained", true, std::nullopt});

  // present
  const RegularFileRead first = read_regular_file(root, relative);
  // A file that exists counts as present even if its content is unreadable as JSON; that is left
  // for the writer to report. Content is consulted only when lstat found nothing.
  bool present = exists;
  if (!present && first.state == RegularFileRead::State::read) {
    const auto parsed = js_parse(split_byte_order_marks(first.bytes).second);
    present = parsed && !is_falsy(*parsed);
  }
  if (!present) {
    // Absence is its own outcome, not a refusal: the transaction returns with no write result
    // built here.
    t.absent = true;
    t.preconditions.push_back(
        {"present", false,
         filled("{} is absent: there is no install record here to write into, and this product never creates one "
                "outside the scaffolder",
                {k_stamp_path})});
    return t;
  }
  t.preconditions.push_back({"present", true, std::nullopt});

  // writable
  if (!S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0) {
    // Reached when no write bit is set for owner, group or others: 0444 & 0222 is 0, while 0644 &
    // 0222 is 0200 and passes. Looking at the mode bits makes the answer hold even for a
    // privileged user, whose write the system would allow.
    const std::string detail =
        filled("{} is read-only ({}), so this run cannot record anything in it. Make it writable and re-run.",
               {k_stamp_path, "EPERM"});
    t.preconditions.push_back({"writable", false, detail});
    return refused(std::move(t), detail);
  }
  t.preconditions.push_back({"writable", true, std::nullopt});

  // write, retried from a fresh read while another writer got there first
  AuthorityWrite write;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    // The merge callback appends to this report by reference, so without the reset a retry would
    // list the same fields twice.
    t.report = {};
    write = write_governed_authority(
        root, relative,
        [&](const JsValue& base) {
          return merge_stamp_for_operation(base, patch, operation, options.combiner, t.report);
        },
        [&](const std::vector<std::string>& path) {
          return stamp_removal_authority(path, patch, operation).authorised;
        },
        {.custody = "governed-authority", .dry_run = options.dry_run, .still_owned = options.still_owned});
    // Only a concurrent change is worth another try; any other state is final. After six lost
    // races the loop ends with that state still in the result, for the caller to see.
    if (write.result.state != "concurrent-change") break;
  }
  const bool refused_write = write.result.state == "write-refused";
  const std::string detail = write.result.detail.value_or("");
  const auto row = [&](std::string name, bool fails) {
    t.preconditions.push_back(
        {std::move(name), !fails, refused_write ? std::optional<std::string>(detail) : std::nullopt});
  };
  // The cause is recognised by matching phrases in the writer's detail text, so rewording those
  // messages there would make these rows report success.
  row("readable-as-a-record", refused_write && (detail.find("not valid JSON") != std::string::npos ||
                                                detail.find("same key more than once") != std::string::npos));
  row("no-field-lost", refused_write && detail.find("dropped content") != std::string::npos);
  // These copies and the effect must be taken before write is moved into the transaction.
  t.report.removed = write.removed;
  t.merged = write.merged;
  t.effect = governed::governed_write_file_report(write.result, std::string(k_stamp_path));
  t.result = std::move(write);
  return t;
}

std::string witness_unwritten_summary(const std::string& id, const std::string& problem) {
  return "Recorded " + id + ", but its capture witness was not written: " + problem + ".";
}

// Reports at attention level because the record itself was kept and only the evidence of its
// capture is missing. Without a file name, the message falls back to a general phrase.
EngineFinding witness_unwritten_finding(const std::string& id, const std::optional<std::string>& file,
                                        const std::string& problem) {
  return EngineFinding{
      .code = "capture-witness-unwritten",
      .severity = FindingSeverity::Attention,
      .message = id + " is recorded in " + file.value_or("the decisions record") +
                 ", but its capture witness was not written: " + problem +
                 ". Without it, later checks cannot tell this record's capture from a record typed by hand. "
                 "Restore " +
                 std::string(k_stamp_path) + " from version control; the record itself is kept.",
      .path = std::string(k_stamp_path),
      .source = "capture",
  };
}

}  // namespace morvik::engine
