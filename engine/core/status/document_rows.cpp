/*
 * Grades the brain's documents by counting problems and collecting one finding for each, then
 * handing counts, findings and an extent to make_check. The header rows share one pass over the
 * index and a second over its name collisions, while the coverage and required-document rows each
 * work alone and stop early when the folder is not a brain. The extent pairs what should have been
 * looked at with what was, so files lost by the walk can hold back an all-clear even when no
 * finding exists. Failing and flagged are separate counts, and which one a problem lands in
 * decides how heavily the row weighs in the headline.
 */
#include "engine/core/status/document_rows.hpp"

#include <algorithm>
#include <vector>

#include "engine/core/base/output.hpp"
#include "engine/core/checks/reference_kinds.hpp"
#include "engine/core/status/make_check.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view k_classes = "CANONICAL, WITNESS, DERIVED, ABSTRACTED, PROPOSED";
constexpr std::string_view k_no_brain = "there is no Morvik brain at this path";

// Says whether a document is in scope for the header rows. A header that is present but malformed
// or repeated still counts, so a broken line is reported and does not drop the document from the
// total. A file with none of the five signs is ordinary text and is ignored.
bool is_brain_document(const CorpusDocument& d) {
  return d.authority.state != HeaderState::missing || d.layer.state != HeaderState::missing ||
         d.standing.state != HeaderState::missing || d.cited_as || d.verified_at;
}

// Leaves no separator at the ends when the parts are non-empty; an empty list gives an empty
// string.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Files the walk offered but could not read: an unreadable file withholds every per-document claim.
std::uint64_t lost_files(const CorpusIndex& index) {
  // Skips of other units, such as whole folders, are not counted here because the sum is added to
  // a number of documents. A skip code with no known kind counts as lost, so a new code lowers
  // coverage until it is classified.
  std::uint64_t n = 0;
  for (const ScanBoundary& skip : index.skips) {
    if (skip.unit != "file") continue;
    const BoundaryKind* kind = lookup_boundary_kind(skip.code);
    if (!kind || kind->coverage == CoverageClass::lost) ++n;
  }
  return n;
}

// Looks for four digits, a dash, two digits, a dash and two digits anywhere in the value, so
// "checked 2024-05-01 by hand" passes and "May 2024" does not. Only the shape is tested, not
// whether the month or day exists.
bool is_dated(const std::optional<std::string>& value) {
  if (!value) return false;
  const std::string& v = *value;
  auto digit = [&](std::size_t i) { return v[i] >= '0' && v[i] <= '9'; };
  // The bound keeps ten characters available from i, so the reads up to i + 9 stay inside the
  // string, and a value shorter than ten never enters the loop.
  for (std::size_t i = 0; i + 10 <= v.size(); ++i) {
    if (digit(i) && digit(i + 1) && digit(i + 2) && digit(i + 3) && v[i + 4] == '-' && digit(i + 5) && digit(i + 6) &&
        v[i + 7] == '-' && digit(i + 8) && digit(i + 9))
      return true;
  }
  return false;
}

// Picks the advice that fits how the authority header went wrong. It is called only for documents
// with no usable class name, and p is the path already passed through neutral by the caller.
std::string authority_sentence(const CorpusDocument& d, const std::string& p) {
  switch (d.authority.state) {
    case HeaderState::unknown:
      return fill_in(
          "{} declares \"{}\", which is not an authority class this product recognises \u2014 use one of {}.", p,
          neutral(join(d.authority.unrecognised, ", "), 120), k_classes);
    case HeaderState::malformed:
      return fill_in("{} has an \"Authority-Class:\" line with no readable class name \u2014 it must name one of {}.",
                     p, k_classes);
    case HeaderState::conflicting:
      return fill_in(
          "{} declares two different authority classes ({}) \u2014 a document that claims two authorities has none an "
          "agent can rely on.",
          p, neutral(join(d.authority.values, ", "), 120));
    case HeaderState::duplicate_identical:
      return fill_in("{} declares its authority class {} times \u2014 one declaration is enough.", p,
                     std::to_string(d.authority.values.size()));
    // Covers the missing header as well as any state without its own case, so each unclassed
    // document gets a sentence.
    default:
      return fill_in(
          "{} does not say what authority it carries \u2014 add an \"Authority-Class:\" line near the top naming one "
          "of {}, so an agent knows whether to treat it as a decision or a summary.",
          p, k_classes);
  }
}

}  // namespace

// Returns the four rows in the order the header lists them. One document can add a finding to
// several rows, since the tests are independent of each other.
std::array<IntelCheck, 4> brain_checks(const CorpusIndex& index) {
  std::uint64_t brain_documents = 0;
  std::uint64_t named = 0;
  std::vector<RowFinding> unclassed, undated, contested, collisions;
  for (const CorpusDocument& d : index.documents) {
    // Counted before the scope test, but a document with a short name is always in scope, so this
    // number never exceeds brain_documents.
    if (d.cited_as) ++named;
    if (!is_brain_document(d)) continue;
    ++brain_documents;
    const std::string p = neutral(d.path, 80);
    if (!d.authority.name) unclassed.push_back({.detail = authority_sentence(d, p), .file = p});
    if (!is_dated(d.verified_at))
      undated.push_back({.detail = fill_in("{} has never been checked against reality \u2014 set its "
                                           "\"Verified-At:\" line to the date you last confirmed it is still true.",
                                           p),
                         .file = p});
    if (d.standing.name && *d.standing.name == "Contested")
      contested.push_back({.detail = fill_in("{} is flagged as contested and has not been reconciled \u2014 settle "
                                             "it, or record why it stays open.",
                                             p),
                           .file = p});
  }
  // Each collision becomes one finding, however many documents share the name: three files
  // claiming one name count as 1 failing, with all three paths in the text. The finding points at
  // the first path, so a collision must carry at least one.
  for (const CorpusCollision& c : index.collisions) {
    std::vector<std::string> paths;
    for (const auto& path : c.paths) paths.push_back(neutral(path, 200));
    collisions.push_back(
        {.detail = fill_in("The short name \"{}\" is claimed by {} brain documents ({}) \u2014 a document's short "
                           "name belongs to one document, and is never reused. (Record ids in your decisions "
                           "ledger are a separate thing, checked separately.)",
                           neutral(c.name, 80), std::to_string(c.paths.size()), join(paths, ", ")),
         .file = neutral(c.paths.front(), 200)});
  }
  const std::uint64_t lost = lost_files(index);
  // With 10 brain documents and 2 lost files this is {12, 10}. The gap tells the claim gate that
  // the row cannot speak for every document, since a lost file might have carried headers.
  const CheckExtent documents{brain_documents + lost, brain_documents};
  // The sizes are read before the vectors are moved below. Arguments of one call have no fixed
  // order, so reading size() beside the std::move could see an already emptied vector.
  const std::uint64_t n_unclassed = unclassed.size(), n_undated = undated.size(), n_contested = contested.size(),
                      n_collisions = collisions.size();
  // In these calls the numbers after the definition are examined, failing and flagged. Missing
  // classes and dates are passed as flagged, while contested documents and name collisions are
  // passed as failing.
  return {
      make_check({.id = "authority-recorded",
                  .label = "Every document that carries brain headers declares an authority class this product "
                           "recognises",
                  .concern = "documents that do not declare a recognised authority class",
                  .severity = "attention"},
                 brain_documents, 0, n_unclassed, std::move(unclassed), documents),
      make_check({.id = "verification-dated",
                  .label = "Every document that carries brain headers records when it was last verified",
                  .concern = "documents never checked against reality",
                  .severity = "attention"},
                 brain_documents, 0, n_undated, std::move(undated), documents),
      make_check({.id = "contradictions-resolved",
                  .label = "No document is left flagged as unresolved",
                  .concern = "documents left flagged as unresolved",
                  .severity = "blocking"},
                 brain_documents, n_contested, 0, std::move(contested), documents),
      make_check({.id = "identifiers-unique",
                  .label = "No two brain documents claim the same short name",
                  .concern = "brain documents claiming the same short name",
                  .severity = "blocking",
                  .empty_note = "no document here declares a short name"},
                 named, n_collisions, 0, std::move(collisions), CheckExtent{named + lost, named}),
  };
}

// Reports the walk's own gaps as findings. Unlike lost_files it takes skips of every unit, so an
// unread folder is reported here too.
IntelCheck corpus_coverage_check(const CorpusIndex& index, const fs::path& brain_folder) {
  RowDefinition def{.id = "corpus-coverage",
                    .label = "This reading names what it could not examine",
                    .concern = "documents this reading could not examine",
                    .severity = "blocking"};
  // Without a brain there is nothing to grade, so the row examines 0 and carries a note in place
  // of a pass.
  if (!is_brain_folder(brain_folder)) {
    def.empty_note = std::string(k_no_brain);
    return make_check(def, 0, 0, 0, {});
  }
  std::uint64_t failing = 0, flagged = 0;
  std::vector<RowFinding> findings;
  for (const ScanBoundary& skip : index.skips) {
    const BoundaryKind* kind = lookup_boundary_kind(skip.code);
    // Skips whose kind is known and not lost are left out. An unknown code goes on and is counted
    // as failing, because flag needs a known kind.
    if (kind && kind->coverage != CoverageClass::lost) continue;
    const bool flag = kind && kind->effect == "unrecognised";
    const std::string file = neutral(skip.path, 200);
    const std::string why = std::string(boundary_explanation(kind));
    findings.push_back({.detail = file + " \u2014 " + why, .file = file, .rank = flag ? 0 : -1});
    ++(flag ? flagged : failing);
  }
  // The clause is added to the headline summary, so it is set only when something really failed
  // and not for flagged skips alone.
  if (failing > 0)
    def.headline_clause =
        "part of this brain could not be read, so this reading does not cover it and a violation inside it would not "
        "have been found";
  // Failures are added to the files read because they are already reported as findings: 10
  // offered, 8 read and 2 failing gives {10, 10}.
  return make_check(def, index.offered, failing, flagged, std::move(findings),
                    CheckExtent{index.offered, index.read + failing});
}

// Walks the list of required documents and reports each one whose state is not "present". The
// document's own absence setting decides whether that is failing or merely flagged.
IntelCheck required_authority_check(const fs::path& brain_folder) {
  RowDefinition def{.id = "brain-authorities",
                    .label = "Every document this brain declares it must have is here and readable",
                    .concern = "declared Brain authorities that are missing or could not be read",
                    .severity = "blocking"};
  if (!is_brain_folder(brain_folder)) {
    def.empty_note = std::string(k_no_brain);
    return make_check(def, 0, 0, 0, {});
  }
  // Only the last path component is kept, so a finding names the folder and file without the full
  // path on disk.
  const std::string folder = brain_folder.filename().string();
  std::uint64_t failing = 0, flagged = 0;
  std::vector<RowFinding> findings;
  for (const RequiredPresence& entry : required_documents_presence(brain_folder)) {
    if (entry.state == "present") continue;
    const bool blocking = entry.document->absence == "blocking";
    ++(blocking ? failing : flagged);
    const std::string file = neutral(folder + "/" + entry.document->name, 80);
    // Blocking absences get the lower rank, -2 against -1.
    findings.push_back(
        {.detail = file + " \u2014 " + required_file_state_sentence(entry), .file = file, .rank = blocking ? -2 : -1});
  }
  if (failing > 0)
    def.headline_clause =
        "a document this brain declares it must have is missing or unreadable, and your agent instructions route "
        "agents to it";
  // Both extent numbers are the length of the required list, since each entry is looked up by name
  // and none can be lost by a walk.
  return make_check(def, k_required_documents.size(), failing, flagged, std::move(findings),
                    CheckExtent{k_required_documents.size(), k_required_documents.size()});
}

}  // namespace morvik::engine
