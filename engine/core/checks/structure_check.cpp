/*
 * Checks the structure of a brain folder and turns what it finds into a command's exit code and
 * report. A walk hands over one folder listing at a time; the folder rules run on it at once,
 * while the documents in it are queued with the position they were reached at. After the walk the
 * queued documents are read, possibly on several threads, and their results are merged back at
 * those positions, so the output order does not depend on thread timing. Scan boundaries are then
 * turned into issues, and the guard counts issues by level to choose between pass, failure and
 * warnings.
 */
#include "engine/core/checks/structure_check.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unordered_map>

#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/arg_parse.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/base/shared_work.hpp"
#include "engine/core/checks/authority_class.hpp"
#include "engine/core/checks/boundaries.hpp"
#include "engine/core/checks/document_readings.hpp"
#include "engine/core/checks/guard_results.hpp"
#include "engine/core/checks/reference_kinds.hpp"
#include "engine/core/checks/required_documents.hpp"
#include "engine/core/checks/scan_walk.hpp"
#include "engine/core/ledger/ledger_file.hpp"
#include "engine/core/repository/brain_root.hpp"

namespace morvik::engine {
namespace stdfs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view k_command = "brain:check:structure";
// The depth limit handed to the walk through its spec.
constexpr std::size_t k_max_depth = 64;
// A document larger than this is not read: it is reported as ground this run does not cover.
constexpr std::uint64_t k_document_limit = std::uint64_t{16} << 20;
// The order is the preference: the first of these names present becomes the folder's index. With
// both 00_INDEX.md and README.md in a folder, README.md is treated as an ordinary document.
constexpr std::array<std::string_view, 4> k_index_names{"00_INDEX.md", "00_NAVIGATION.md", "00_OVERVIEW.md",
                                                        "README.md"};
// This list and the two below it only fill in messages. Which values are accepted is decided by
// check_authority_class and the recognisers, so a changed vocabulary has to be changed in both
// places.
constexpr std::string_view k_authority_names = "CANONICAL, WITNESS, DERIVED, ABSTRACTED, PROPOSED";
constexpr std::string_view k_layer_names = "L0, L1, L2, L3, L4, Projection";
constexpr std::string_view k_standing_names =
    "Research Candidate, Ratified, Amended-through, In force, Contested, Superseded, Withdrawn, Retired, Historical";

std::string join(const std::vector<std::string>& items, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += between;
    out += items[i];
  }
  return out;
}

// A folder whose listing holds documents: where its documents' checks find it, and the prefixes of
// their relative and shown paths.
struct ListedFolder {
  stdfs::path path;
  std::string rel;   // relative to the walked root, empty at the root
  std::string here;  // the root's own name, then "/" and `rel`
};

// A document of a listing, checked once the walk is done: what it gives goes where the walk
// reached it among the walk's own issues and events. Its paths are made only for what it reports.
struct DocumentCheck {
  // Points into Walk::folders, so that container must outlive the check and must not move its
  // elements.
  const ListedFolder* folder = nullptr;
  std::string name;
  bool is_index = false;
  bool listed_regular = false;  // the listing showed a regular file, not a link
  // How many walk issues existed when this document was reached; `events_at` is the same for
  // events. check_documents uses both as insertion points, so they must not decrease from one
  // document to the next.
  std::size_t issues_at = 0;
  std::size_t events_at = 0;
  std::vector<StructureIssue> issues;
  std::vector<ScanBoundary> events;
  // Holds what a check threw until the merge, where it is thrown again on the calling thread.
  std::exception_ptr failure;
};

// What one walk gathers. `issues` is the caller's own vector, so assigning to it at the end of
// check_documents changes what walk_structure goes on to extend and return.
struct Walk {
  std::string base;
  std::vector<StructureIssue>& issues;
  std::vector<ScanBoundary> events;  // the walk's boundaries and the documents' events, as they came
  // A deque because emplace_back leaves references to its existing elements valid; a vector could
  // reallocate and leave each DocumentCheck::folder dangling.
  std::deque<ListedFolder> folders;  // the folders listed, where their documents' checks find them
  std::vector<DocumentCheck> documents;
};

std::string relative_child(std::string_view rel, std::string_view name) {
  return rel.empty() ? std::string(name) : std::string(rel) + "/" + std::string(name);
}

// A leading run of ASCII digits followed by "_" or "-": its value and its digits without leading
// zeros.
std::optional<std::pair<double, std::string>> ordering_number(std::string_view name) {
  // "007_x.md" gives 7 and "7", "000-a" gives 0 and "0", and "12.md" gives nothing because a dot
  // follows the digits.
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == 0 || digits == name.size() || (name[digits] != '_' && name[digits] != '-')) return std::nullopt;
  const std::string text(name.substr(0, digits));
  // For an all-zero run find_first_not_of returns npos, which the min turns into the text's
  // length; the substring is then empty and the next line makes it "0".
  std::string written = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  if (written.empty()) written = "0";
  // The value is a double, so a digit run too long for an integer type still gets one instead of
  // failing.
  return std::pair{std::strtod(text.c_str(), nullptr), written};
}

// Reads one document of a listing and keeps its header issues, or the event saying why it was not
// read.
// The ledger the request reads is taken from its reading (`ledgers`), not read a second time.
void check_document(DocumentCheck& d, const ledger::SharedLedgers& ledgers) {
  const stdfs::path file = d.folder->path / d.name;
  const auto ledger = ledgers.reading_of(file);
  const auto rel_path = [&] { return relative_child(d.folder->rel, d.name); };
  const auto unreadable = [&](std::string code) {
    d.events.push_back(
        new_scan_boundary("unreadable-file", rel_path(), json{{"code", code}, {"readState", "unreadable"}}));
  };
  // Larger than a document may be, it reads as its own read would have.
  if (ledger && ledger->content().size() > k_document_limit) return unreadable("too-large");
  // When there is no shared ledger, `bytes` and `body` are views into this reading. It is declared
  // outside the lambda so that it lives until the header fields have been read.
  std::optional<DocumentReading> read;  // the request's reading of a document, held while it is looked at
  const auto bytes = [&]() -> std::expected<std::string_view, morvik::fs::ReadError> {
    if (ledger) return ledger->content();
    auto reading = read_document(file, k_document_limit, d.listed_regular);
    if (!reading) return std::unexpected(std::move(reading.error()));
    read = std::move(*reading);
    return *read->bytes;
  }();
  if (!bytes) {
    const morvik::fs::ReadError& e = bytes.error();
    // A file that vanished between the listing and this read leaves neither an issue nor an event.
    if (e.kind == morvik::fs::ReadError::Kind::missing) return;  // gone since the listing
    std::string code = "unknown";
    if (e.error == std::errc::permission_denied) code = "EPERM";
    // Tested last, so the size takes precedence over any error code that came with it.
    if (e.kind == morvik::fs::ReadError::Kind::too_large) code = "too-large";
    return unreadable(std::move(code));
  }
  // Without a ledger `read` is certain to be set here, since a failed read has already returned
  // above.
  if (ledger ? !ledger->is_utf8() : !read->utf8) {
    d.events.push_back(new_scan_boundary("undecodable-file", rel_path(), json{{"readState", "undecodable"}}));
    return;
  }
  // A loop, so several byte order marks in a row are removed too, and the header labels are looked
  // for from the first real character.
  std::string_view body = *bytes;
  while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  // The order is a contract with the lines below: fields[0], fields[1] and fields[2] are taken as
  // authority, layer and standing.
  static constexpr std::array<std::string_view, 3> k_labels{"AUTHORITY-CLASS", "LAYER", "STANDING"};
  auto fields = read_text_header_fields(body, k_labels, "structure");
  const HeaderReading authority = check_authority_class(std::move(fields[0]));
  const HeaderReading layer = classify_header_values(std::move(fields[1]), layer_recogniser());
  const HeaderReading standing = classify_header_values(std::move(fields[2]), standing_recogniser());
  // A header that is valid, or a Layer or Standing left out, says nothing: most documents say
  // nothing at all, and need no shown path.
  const auto quiet = [](const HeaderReading& r) {
    return r.state == HeaderState::valid || r.state == HeaderState::missing;
  };
  // A missing Authority-Class is reported for a folder's index only. Any other document may leave
  // it out, but one that declares it badly is still reported. The condition before the first `add`
  // keeps the same rule when another field is what prevented the early return.
  const bool authority_quiet =
      authority.state == HeaderState::valid || (authority.state == HeaderState::missing && !d.is_index);
  if (authority_quiet && quiet(layer) && quiet(standing)) return;
  const std::string display = d.folder->here + "/" + d.name;
  const auto add = [&](std::optional<StructureIssue> issue) {
    if (issue) d.issues.push_back(std::move(*issue));
  };
  if (authority.state != HeaderState::missing || d.is_index)
    add(header_field_issue("Authority-Class", authority, k_authority_names, "which is not one of ",
                           "it cannot carry two", display));
  add(header_field_issue("Layer", layer, k_layer_names, "which is not one of ", "it cannot sit on two rungs", display));
  add(header_field_issue("Standing", standing, k_standing_names,
                         "which is not a lifecycle standing this product recognises \u2014 use one of ",
                         "it cannot hold two lifecycle postures", display));
}

// Checks the documents the walk reached, a few threads sharing them when they are many, and puts
// what they give among the walk's issues and events where each was reached.
void check_documents(Walk& walk) {
  std::vector<DocumentCheck>& documents = walk.documents;
  const ledger::SharedLedgers ledgers;
  // Each call writes only to its own element and the vector is not resized meanwhile, so the
  // workers need no lock for the results. Exceptions are caught per document so that one failure
  // does not cut the sharing short.
  share_items(documents.size(), [&](std::size_t i) {
    try {
      check_document(documents[i], ledgers);
    } catch (...) {
      documents[i].failure = std::current_exception();
    }
  });
  std::vector<StructureIssue> issues;
  std::vector<ScanBoundary> events;
  std::size_t issue = 0, event = 0;
  for (DocumentCheck& d : documents) {
    // Rethrown in the order the documents were reached, so with several failures the first
    // document's is the one reported, whichever thread finished first.
    if (d.failure) std::rethrow_exception(d.failure);
    // Copies over the walk's issues that came before this document, then the document's own
    // follow. With walk issues W0, W1, W2 and documents A at 1 and B at 3, the result is W0, A's,
    // W1, W2, B's.
    for (; issue < d.issues_at; ++issue) issues.push_back(std::move(walk.issues[issue]));
    for (; event < d.events_at; ++event) events.push_back(std::move(walk.events[event]));
    std::ranges::move(d.issues, std::back_inserter(issues));
    std::ranges::move(d.events, std::back_inserter(events));
  }
  // The walk's issues and events that came after the last document, or all of them when there were
  // no documents.
  for (; issue < walk.issues.size(); ++issue) issues.push_back(std::move(walk.issues[issue]));
  for (; event < walk.events.size(); ++event) events.push_back(std::move(walk.events[event]));
  walk.issues = std::move(issues);
  walk.events = std::move(events);
  // The insertion points refer to the old lists, so they are dropped once the merge is done.
  documents.clear();
}

// The rules of one folder, with its whole listing in hand: a way in, the documents' headers, and
// ordering numbers not shared.
void check_folder_listing(Walk& walk, const WalkListing& listing) {
  using Kind = ListingEntry::Kind;
  const std::string rel(listing.relative);
  const std::string here = rel.empty() ? walk.base : walk.base + "/" + rel;
  // Pointers into the listing, used during this call only. Whatever outlives the call, such as a
  // document's name, is copied. Dot-names are left out here and so count for none of the rules
  // below.
  std::vector<const ListingEntry*> entries;
  for (const ListingEntry& e : listing.entries)
    if (!e.name.starts_with(".")) entries.push_back(&e);
  const ListingEntry* index = nullptr;
  for (std::string_view name : k_index_names) {
    auto found =
        std::ranges::find_if(entries, [&](const ListingEntry* e) { return e->kind == Kind::file && e->name == name; });
    if (found != entries.end()) {
      index = *found;
      break;
    }
  }
  // What makes an index necessary: subfolders, and documents other than the index itself. A folder
  // holding nothing but other kinds of file owes no index, while one holding just a subfolder
  // does. The chosen index is also kept out of the ordering check, so 00_INDEX.md does not clash
  // with a 00_ folder.
  std::vector<const ListingEntry*> children;
  for (const ListingEntry* e : entries)
    if (e->kind == Kind::directory || (e->kind == Kind::file && is_document_name(e->name) && e != index))
      children.push_back(e);
  if (index == nullptr && !children.empty()) {
    if (rel.empty())
      walk.issues.push_back({here,
                             "zuv izive has no entry point \u2014 add 00_NAVIGATION.md (or 00_INDEX.md). Every agent "
                             "instruction file tells agents to read it first, so without it they arrive nowhere",
                             {},
                             "ERROR",
                             {}});
    else
      walk.issues.push_back(
          {here,
           "folder has documents but no index (00_INDEX.md / 00_NAVIGATION.md / 00_OVERVIEW.md / README.md)",
           {},
           "ERROR",
           {}});
  }
  const ListedFolder* listed = nullptr;
  for (const ListingEntry* e : entries)
    if (e->kind == Kind::file && is_document_name(e->name)) {
      // The folder is stored at its first document, so folders without documents take no entry,
      // and all documents of one folder share it.
      if (!listed) listed = &walk.folders.emplace_back(ListedFolder{stdfs::path(listing.path), rel, here});
      DocumentCheck& d = walk.documents.emplace_back();
      d.folder = listed;
      d.name = e->name;
      d.is_index = e == index;
      d.listed_regular = e->plain;
      // Taken after the missing-index issue and before the ordering issues are pushed, so a
      // document's own issues appear between those two.
      d.issues_at = walk.issues.size();
      d.events_at = walk.events.size();
    }
  // The first name to take each ordering number: a folder of many numbered documents is read in one
  // pass, not searched again for each.
  std::unordered_map<double, std::string_view> first_named;
  // Compared by value, so "1_a.md" and "01-b.md" clash and are reported as "duplicate ordering
  // 01_". A third file with that number is paired with the first again, not with the second.
  // "First" means first in the listing's order.
  for (const ListingEntry* e : children) {
    const auto number = ordering_number(e->name);
    if (!number) continue;
    const auto [first, fresh] = first_named.try_emplace(number->first, e->name);
    if (fresh) continue;
    std::string nn = number->second;
    // Pads to two digits for the message: "7" becomes "07", "12" stays.
    if (nn.size() < 2) nn.insert(0, 2 - nn.size(), '0');
    walk.issues.push_back(
        {here,
         "duplicate ordering " + nn + "_: \"" + std::string(first->second) + "\" and \"" + std::string(e->name) + "\"",
         {},
         "ERROR",
         {}});
  }
}

// Any value that no case returns for ends as "coverage-loss", so a class this switch does not know
// is reported as lost ground instead of passing as examined.
std::string_view coverage_word(CoverageClass c) {
  switch (c) {
    case CoverageClass::examined:
      return "examined";
    case CoverageClass::excluded:
      return "deliberate-boundary";
    case CoverageClass::elsewhere:
      return "already-covered";
    case CoverageClass::lost:
      break;
  }
  return "coverage-loss";
}

std::vector<std::string> sorted_unique(std::vector<std::string> items) {
  std::ranges::sort(items);
  // std::unique removes neighbouring equals only, which is why the sort has to come first.
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

// Makes two spellings of one folder comparable without following links. An absolute `text`
// replaces the repository path when joined, so absolute roots work too.
stdfs::path normalised(const stdfs::path& repository, const std::string& text) {
  stdfs::path p = (stdfs::absolute(repository) / text).lexically_normal();
  // A trailing slash leaves an empty last component: "/r/brain/" becomes "/r/brain". The second
  // condition keeps the bare root "/", which has no parent to fall back to.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

}  // namespace

// Turns one header's verdict into at most one issue, without a rule or coverage word. Only
// conflicting values are an ERROR; every other reported state is a WARNING. The wording that
// differs between fields is passed in by the caller.
std::optional<StructureIssue> header_field_issue(std::string_view field, const HeaderReading& verdict,
                                                 std::string_view valid, std::string_view not_one_of,
                                                 std::string_view two_values, std::string_view document_path) {
  const std::string f(field);
  const auto issue = [&](std::string level, std::string message) {
    return StructureIssue{std::string(document_path), std::move(message), {}, std::move(level), {}};
  };
  switch (verdict.state) {
    case HeaderState::valid:
      return std::nullopt;
    case HeaderState::missing:
      // Layer and Standing are optional, so leaving them out is not an issue.
      if (field != "Authority-Class") return std::nullopt;
      return issue("WARNING", "has no Authority-Class header \u2014 add one naming " + std::string(valid));
    case HeaderState::unknown:
      return issue("WARNING", "declares " + f + " \"" + join(verdict.unrecognised, ", ") + "\", " +
                                  std::string(not_one_of) + std::string(valid));
    case HeaderState::malformed:
      if (field == "Authority-Class")
        return issue("WARNING", "declares an Authority-Class with no readable class name \u2014 it must name one of " +
                                    std::string(valid));
      return issue("WARNING",
                   "declares a " + f + " with no readable value \u2014 it must name one of " + std::string(valid));
    case HeaderState::conflicting:
      return issue("ERROR", "declares conflicting " + f + " values (" + join(verdict.values, ", ") + ") \u2014 " +
                                std::string(two_values));
    // The same value written three times gives three entries in `values`, hence "3 times".
    case HeaderState::duplicate_identical:
      return issue("WARNING", "declares " + f + ": " + verdict.name.value_or("undefined") + " " +
                                  std::to_string(verdict.values.size()) + " times \u2014 one declaration is enough");
    case HeaderState::ambiguous:
      // The ambiguity message is about class names in the note, so it is given for Authority-Class
      // alone.
      if (field != "Authority-Class") return std::nullopt;
      return issue("WARNING", "declares Authority-Class: " + verdict.name.value_or("undefined") +
                                  ", and its note also names " + join(verdict.note_classes, ", ") +
                                  " \u2014 if a second class was meant, a document cannot carry two; if the word "
                                  "belongs to the note, reword it so the class this document carries is unmistakable");
  }
  return std::nullopt;
}

bool is_document_name(std::string_view name) {
  // The extension starts at the first dot, not the last: "README.MD" is a document, "notes.v2.md"
  // has the extension ".v2.md" and is not. A leading dot or no dot at all also says no.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot);
  const auto is = [&](std::string_view lower) {
    return std::ranges::equal(extension, lower, {},
                              [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  };
  return is(".md") || is(".json") || is(".yaml") || is(".yml");
}

std::string names_with_more(const std::vector<std::string>& names) {
  // At most six names are shown: eight names give the first six and ", and 2 more".
  const std::size_t shown = std::min<std::size_t>(names.size(), 6);
  std::string out =
      join(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(shown)), ", ");
  if (names.size() > shown) out += ", and " + std::to_string(names.size() - shown) + " more";
  return out;
}

// Returns the issues in reporting order: required documents first, then folder and document issues
// in walk order, then the boundaries, with the two grouped notes last.
std::vector<StructureIssue> walk_structure(const stdfs::path& root, bool owes_required_files) {
  std::vector<StructureIssue> issues;
  // The folder's own name opens every shown path. A root written with a trailing slash has an
  // empty filename, so the name is then taken from its parent path.
  const std::string base = text::lossy_utf8(root.lexically_normal().filename().empty()
                                                ? root.lexically_normal().parent_path().filename().native()
                                                : root.lexically_normal().filename().native());
  // Only done when the caller says this root owes the required documents and the folder is
  // recognised as a brain.
  if (owes_required_files && is_brain_folder(root))
    for (const RequiredPresence& entry : required_documents_presence(root)) {
      if (entry.state == "present") continue;
      issues.push_back({base + "/" + entry.document->name,
                        required_file_state_sentence(entry),
                        {},
                        entry.document->absence == "blocking" ? "ERROR" : "WARNING",
                        {}});
    }
  Walk walk{base, issues, {}, {}, {}};
  // The folder rules run on every folder the walk enters, with its listing in hand. What a link
  // out of the brain leads to is reported, never read: it is not this repository's structure.
  const WalkSpec spec{.base = root,
                      .excluded = purpose_exclusions("brain-structure-scan"),
                      .max_depth = k_max_depth,
                      .follow_out = false,
                      .on_folder = [](const WalkEntry& e) -> std::optional<WalkDecline> {
                        if (e.name.starts_with(".")) return WalkDecline{"dot-directory"};
                        return std::nullopt;
                      },
                      .on_boundary = [&](const ScanBoundary& event) { walk.events.push_back(event); },
                      .on_listing = [&](const WalkListing& listing) { check_folder_listing(walk, listing); }};
  // A root that cannot be walked is an ERROR, so it cannot pass for a folder without problems.
  // Required-document issues found before it are returned with it.
  if (!walk_scan_tree(root, spec)) {
    issues.push_back({base, "this folder could not be read, so its structure was NOT checked", {}, "ERROR", {}});
    return issues;
  }
  // Must run before the loop below: it adds the unread and undecodable documents to `walk.events`,
  // and they would otherwise not be reported as lost coverage.
  check_documents(walk);
  std::vector<std::string> re_entered, boundary_paths, boundary_codes;
  for (const ScanBoundary& event : walk.events) {
    const BoundaryKind* kind = lookup_boundary_kind(event.code);
    // A code the boundary table does not know counts as lost coverage.
    const std::string_view coverage = kind ? coverage_word(kind->coverage) : "coverage-loss";
    const std::string path = base + "/" + event.path;
    // Tested before the coverage classes, so a path leading out of the brain gets its own line and
    // is not folded into a grouped note. Its coverage class still decides between WARNING and
    // NOTE.
    if (event.code == "escapes-root") {
      issues.push_back({path,
                        "this path resolves outside the brain folder; anything found under it is not this "
                        "repository's structure",
                        "escapes-root", coverage == "coverage-loss" ? "WARNING" : "NOTE", std::string(coverage)});
    } else if (coverage == "deliberate-boundary") {
      // Deliberate and already-covered boundaries are collected and reported as one NOTE each,
      // while every lost path gets its own WARNING.
      boundary_paths.push_back(event.path);
      boundary_codes.push_back(event.code);
    } else if (coverage == "already-covered") {
      re_entered.push_back(event.path);
    } else if (coverage == "coverage-loss") {
      // True when the kind is absent or its effect is one of these two; any other effect gets the
      // sentence saying its meaning cannot be established.
      const bool known = kind == nullptr || kind->effect == "coverage-lost" || kind->effect == "unrecognised";
      const std::string reason = std::string(boundary_explanation(kind));
      issues.push_back({path,
                        reason + (known ? " \u2014 so this guard's verdict does NOT cover it"
                                        : " \u2014 and this skip carries a disposition this guard does not "
                                          "recognise, so what it means for coverage cannot be established here"),
                        event.code, "WARNING", "coverage-loss"});
    }
  }
  if (!re_entered.empty()) {
    // Paths are made unique before counting, so one reached several times counts once.
    const auto names = sorted_unique(re_entered);
    issues.push_back({base,
                      std::to_string(names.size()) +
                          " path(s) resolve to folders this scan had already examined under another name (" +
                          names_with_more(names) +
                          ") \u2014 each was entered once and not followed again, so nothing under them is unexamined",
                      "cycle", "NOTE", "already-covered"});
  }
  if (!boundary_paths.empty()) {
    const auto names = sorted_unique(boundary_paths);
    const std::string why = join(sorted_unique(boundary_codes), ", ");
    issues.push_back({base,
                      std::to_string(names.size()) + " folder(s) were deliberately not examined for structure (" + why +
                          "): " + names_with_more(names) + " \u2014 this guard's verdict does not extend to them",
                      why, "NOTE", "deliberate-boundary"});
  }
  return issues;
}

// A root found by ascending is given as its full path; otherwise its configured name is enough, as
// `normalised` joins it to the repository.
std::string structure_root_of(const BrainLocation& location) {
  if (!location.ascended) return location.root_name;
  return location.brain_root ? text::lossy_utf8(location.brain_root->lexically_normal().native()) : std::string();
}

// Exit 0 means no errors or warnings, 2 means warnings only and 1 means errors, refused arguments,
// a refused brain root or a missing named root. The JSON answer takes its code from the composed
// result instead.
GuardRun run_structure_guard(const stdfs::path& repository, const std::vector<std::string>& words, GuardAnswer answer) {
  const std::string command(k_command);
  const ParsedCommandArgs parsed = parse_flags(*command_contract(k_command), words);
  if (parsed.help) return GuardRun{.lines = {}, .report = std::nullopt, .exit = 0};
  if (parsed.refused()) {
    GuardRun out{.lines = {}, .report = std::nullopt, .exit = 1};
    for (const std::string& problem : parsed.problems()) out.lines.push_back("check:structure \u2014 " + problem);
    out.lines.push_back("  NOTHING was checked \u2014 this is not a pass.");
    return out;
  }
  const bool as_json = parsed.boolean("--json");
  std::vector<std::string> roots = parsed.positionals;
  const BrainLocation location = brain_location(repository);
  const std::optional<BrainRootRefusal>& refusal = location.refusal;
  if (roots.empty()) {
    // A refused brain configuration stops the run only when no root was named. With named roots
    // the run goes on, but `brain_path` stays empty and no root is held to the required documents.
    if (refusal) {
      const std::vector<std::string> refusal_lines = brain_root_refusal_lines(repository, *refusal, refusal_path_label);
      std::vector<std::string> lines{"check:structure \u2014 " +
                                     (refusal_lines.empty() ? std::string() : refusal_lines.front())};
      for (std::size_t i = 1; i < refusal_lines.size(); ++i) lines.push_back(refusal_lines[i]);
      return guard_failure(command, "brain-root-configuration-refused", std::pair{"outcome", json(refusal->reason)},
                           join(refusal_lines, " "), as_json, std::move(lines));
    }
    roots.push_back(structure_root_of(location));
  }
  const std::optional<stdfs::path> brain_path =
      refusal ? std::nullopt : std::optional(normalised(repository, structure_root_of(location)));

  std::uint64_t brains = 0, errors = 0, warnings = 0, boundaries = 0, coverage_lost = 0;
  GuardFindings findings(answer);
  std::vector<std::string> missing;
  for (const std::string& root : roots) {
    const stdfs::path path = normalised(repository, root);
    std::error_code ec;
    // `ec` is tested as well because a status that could not be determined still counts as
    // existing for stdfs::exists. Such a root is listed as missing instead of being walked.
    if (!stdfs::exists(stdfs::status(path, ec)) || ec) {
      missing.push_back(root);
      continue;
    }
    ++brains;
    // The required documents are owed by the repository's own brain, not by other folders named on
    // the command line. Both paths went through `normalised`, so they can be compared component by
    // component.
    const bool owes = brain_path && std::ranges::equal(*brain_path, path);
    for (const StructureIssue& issue : walk_structure(path, owes)) {
      if (issue.level == "ERROR")
        ++errors;
      else if (issue.level != "NOTE")
        ++warnings;
      // Counts issues, not paths: a grouped note over ten folders adds one to `boundaries`.
      if (issue.coverage) {
        ++boundaries;
        if (*issue.coverage == "coverage-loss") ++coverage_lost;
      }
      // The JSON is passed as a callable, which leaves it to `findings` when to build it.
      findings.add(issue.level == "ERROR"  ? "blocking"
                   : issue.level == "NOTE" ? "coverage"
                                           : "attention",
                   [&] {
                     json finding{{"root", root}, {"path", issue.path}, {"detail", issue.message}};
                     if (issue.rule) finding["rule"] = *issue.rule;
                     return finding;
                   });
    }
  }
  // Takes precedence over whatever the existing roots gave: one missing root makes the run exit 1,
  // and the answer names the missing roots in place of the other findings.
  if (!missing.empty()) {
    if (as_json) {
      GuardReport report{
          .findings = missing_root_findings(missing), .unit = "brains", .count = brains, .blocked = true};
      return GuardRun{.lines = {}, .report = compose_guard_result(command, std::move(report)), .exit = 1};
    }
    return GuardRun{
        .lines = {"\ncheck:structure \u2014 " + std::to_string(missing.size()) +
                  " named root(s) do not exist and were NOT scanned (" + join(escape_all_for_human(missing), ", ") +
                  "). A named root that scanned nothing is not a pass; fix the path(s)."},
        .report = std::nullopt,
        .exit = 1};
  }
  if (as_json) {
    GuardReport report{.skipped = boundaries,
                       .coverage_lost = coverage_lost,
                       .findings = std::move(findings),
                       .unit = "brains",
                       .count = brains};
    json result = compose_guard_result(command, std::move(report));
    // Read before `result` is moved into the answer on the next line.
    const int exit = result["exit"].get<int>();
    return GuardRun{.lines = {}, .report = std::move(result), .exit = static_cast<std::uint32_t>(exit)};
  }
  // Lost coverage alone does not fail the run. It reaches this point as a WARNING and gives exit
  // 2; here it only adds a sentence to the failure line.
  if (errors > 0) {
    const std::string coverage = coverage_lost > 0
                                     ? " " + std::to_string(coverage_lost) +
                                           " path(s) could NOT be examined, so this run's verdict does not cover them."
                                     : "";
    return GuardRun{
        .lines = {"\ncheck:structure FAILED \u2014 " + std::to_string(errors) + " error(s), " +
                  std::to_string(warnings) + " warning(s) across " + std::to_string(brains) + " brain(s)." + coverage},
        .report = std::nullopt,
        .exit = 1};
  }
  return GuardRun{.lines = {}, .report = std::nullopt, .exit = warnings > 0 ? 2U : 0U};
}

std::vector<json> missing_root_findings(const std::vector<std::string>& roots) {
  std::vector<json> out;
  for (const std::string& root : roots)
    out.push_back(
        {{"severity", "blocking"}, {"path", root}, {"detail", "this named root does not exist and was NOT scanned"}});
  return out;
}

// One escaped name for each input, in the same order, for text shown to people. The JSON findings
// carry the root as it was given.
std::vector<std::string> escape_all_for_human(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const std::string& name : names) out.push_back(escape_human_text(name, profiles::label, 200));
  return out;
}

}  // namespace morvik::engine
