/*
 * Finds the files that agents read as instructions, compares their managed blocks with the
 * decisions ledger and words the differences, and the places it could not look, as findings.
 * scan_surfaces is the main path: it prepares a context from the record and the install stamp,
 * walks the repository for targets, renders the walk's boundaries, looks for blocks that have gone
 * and then examines each target. The report functions answer narrower questions from the SURFACES
 * table, the stamp and the ledger, and some take a finished scan so the walk is not repeated.
 */
#include "engine/core/checks/surface_scan.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/base/output.hpp"
#include "engine/core/checks/reference_kinds.hpp"
#include "engine/core/checks/scan_walk.hpp"
#include "engine/core/checks/surface_coverage.hpp"
#include "engine/core/checks/surface_text.hpp"
#include "engine/core/claims/claims.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/governed_records.hpp"
#include "engine/core/ledger/parse.hpp"
#include "engine/core/ledger/placement.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/presence_limit.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "engine/core/surfaces/projection.hpp"
#include "engine/core/surfaces/surface_stamp.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Used here for the wording of messages. The stamp itself is read through read_install_stamp and
// read_presence_limit, so a change to this constant alone would not change which file is read.
constexpr std::string_view k_stamp_path = "tools/brain/brain-kit.json";

// Touches A to Z and nothing else, whatever the locale, so the bytes of multi-byte UTF-8
// characters pass through unchanged.
char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The byte length stays the same, which the length bits in TargetLists and the suffix comparison
// in the walk both depend on.
std::string lower_ascii(std::string text) {
  for (char& c : text) c = lower_ascii(c);
  return text;
}

// Whether `text` with its ASCII letters lowered is `lowered`, without making a copy of it.
bool equals_lowered(std::string_view text, std::string_view lowered) {
  // The projection lowers `text` alone, so the second argument must already be lowered: comparing
  // "README.md" with "README.md" gives false, with "readme.md" true.
  return text.size() == lowered.size() && std::ranges::equal(text, lowered, {}, [](char c) { return lower_ascii(c); });
}

// The directory part of a "/"-separated path, as POSIX dirname gives it.
std::string posix_dirname(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // ".cursor/rules/brain.mdc" gives ".cursor/rules", "AGENTS.md" gives "." and "/x" gives "/".
  // TargetLists uses the "." answer to recognise names that have no directory part.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// The first row to claim a path keeps it, so the order of calls decides which row and enrolment a
// file is examined under. The target stores a pointer to `row`, which must therefore outlive the
// list; the callers pass rows of the SURFACES table.
void add_target(std::vector<SurfaceTarget>& targets, std::string path, const SurfaceRow& row,
                std::string_view enrolment) {
  for (const SurfaceTarget& t : targets)
    if (t.path == path) return;
  targets.push_back({std::move(path), &row, std::string(enrolment)});
}

// Every file under the rule directory `dir` (relative to the repository), with the walk's
// boundaries added to `events` against the repository.
std::vector<std::string> collect_dir_files(const fs::path& repository, const std::string& dir,
                                           std::vector<ScanBoundary>& events) {
  std::vector<std::string> files;
  const fs::path folder = surface_destination(repository, dir);
  const WalkSpec spec{.base = folder,
                      .max_depth = 64,
                      .on_file = [&](const WalkEntry& e) { files.push_back(dir + "/" + e.relative); },
                      .on_boundary =
                          [&](const ScanBoundary& b) {
                            // The walk reports paths relative to the rule directory, with "." for
                            // the directory itself. For dir ".cursor/rules", "x" becomes
                            // ".cursor/rules/x" and "." becomes ".cursor/rules", so that all
                            // events share one base when they are rendered.
                            ScanBoundary moved = b;
                            moved.path = b.path == "." ? dir : dir + "/" + b.path;
                            events.push_back(std::move(moved));
                          }};
  // A failed walk is not passed up as an error. It turns into an "unreadable" boundary, which
  // later becomes a coverage finding, and the files gathered before the failure are still
  // returned.
  if (auto walked = walk_scan_tree(folder, spec); !walked) {
    std::error_code ec;
    const fs::file_status st = fs::status(folder, ec);
    // The reason is worked out from a fresh look at the path: missing, present but not a
    // directory, or anything else.
    const std::string code = !fs::exists(st) ? "ENOENT" : !fs::is_directory(st) ? "ENOTDIR" : "unknown";
    events.push_back(new_scan_boundary("unreadable", dir, {{"code", code}}));
  }
  return files;
}

// The nested brain a folder holds: its ledger's name, size and record count. `names` is the folder's
// listing: a brain needs its ledger under `.ai`, or an install stamp under `tools` naming another
// root, so a folder holding neither is answered without asking the disk.
std::optional<WalkDecline> nested_brain(std::string_view path, std::span<const ListedName> names) {
  if (std::ranges::none_of(names, [](const ListedName& n) { return n.name == ".ai" || n.name == "tools"; }))
    return std::nullopt;
  const fs::path folder(path);
  const std::string root = resolve_brain_root(folder);
  const fs::path ledger_file = surface_destination(folder, root) / "DECISIONS-LEDGER.md";
  std::error_code ec;
  if (!fs::is_regular_file(ledger_file, ec)) return std::nullopt;
  // An empty ledger does not make a folder a brain, so the folder stays part of this repository's
  // walk.
  const auto size = fs::file_size(ledger_file, ec);
  if (ec || size == 0) return std::nullopt;
  // The bound passed is 64 << 20, which is 67,108,864 bytes. If the read fails, the folder is not
  // declined, so its files are still looked at.
  auto bytes = morvik::fs::read_file(ledger_file, std::uint64_t{64} << 20);
  if (!bytes) return std::nullopt;
  const ledger::Text chars = ledger::to_text(text::lossy_utf8(*bytes));
  const std::size_t records = ledger::parse_ledger_records(chars, ledger::HonourInert::yes).size();
  // A ledger with no records still counts when it opens with a heading, so a newly started brain
  // is recognised too.
  bool heading = false;
  if (records == 0) {
    std::size_t i = 0;
    while (i < chars.size() && is_js_whitespace(chars[i])) ++i;
    if (i < chars.size() && chars[i] == U'#') {
      // At least one white-space character must follow the '#', and something must follow that. "#
      // Title" passes, while "#Title", "## Title" and a bare "# " do not.
      std::size_t j = i + 1;
      while (j < chars.size() && is_js_whitespace(chars[j])) ++j;
      heading = j > i + 1 && j < chars.size();
    }
  }
  if (records == 0 && !heading) return std::nullopt;
  // The evidence keys matter to render_walk_events, which looks up "bytes" and "records" by name
  // and prints "?" for one it cannot find.
  return WalkDecline{"nested-brain",
                     {{"ledger", root + "/DECISIONS-LEDGER.md"}, {"bytes", size}, {"records", records}}};
}

// Lookup lists derived from SURFACES and lowered, so that files are matched without regard to
// ASCII case. rule_dirs holds the directories that the rows' main paths sit in; shared_names holds
// the names without a directory part, which the walk recognises in any folder it visits.
struct TargetLists {
  std::vector<std::pair<std::string, const SurfaceRow*>> rule_dirs;
  std::vector<std::pair<std::string, const SurfaceRow*>> shared_names;
  // For each lowered first byte, bit n set when a shared name starting with it is n bytes long (n < 64).
  std::array<std::uint64_t, 256> shared_lengths{};
  TargetLists() {
    for (const SurfaceRow& row : SURFACES) {
      // Directories come from the main path alone. A root-level path yields ".", which is not a
      // rule directory to look for, and is left to shared_names.
      if (const std::string dir = posix_dirname(row.path); dir != ".") rule_dirs.emplace_back(lower_ascii(dir), &row);
      std::vector<std::string_view> names{row.path};
      names.insert(names.end(), row.detect.begin(), row.detect.end());
      names.insert(names.end(), row.also_read.begin(), row.also_read.end());
      // A name with a directory part is left out because the basename match compares a file's own
      // name and could not equal it.
      for (std::string_view name : names)
        if (posix_dirname(name) == ".") shared_names.emplace_back(lower_ascii(std::string(name)), &row);
    }
    // A nine-byte name such as "claude.md" sets bit 9 in the entry for 'c'. Names of 64 bytes or
    // more are left out because a shift that wide is undefined for a 64-bit value.
    for (const auto& shared : shared_names)
      if (!shared.first.empty() && shared.first.size() < 64)
        shared_lengths[static_cast<unsigned char>(shared.first[0])] |= std::uint64_t{1} << shared.first.size();
  }
};

// Built on first use. C++ makes the initialisation of a local static safe when threads race for
// it, which matters because the walk can also be started through side_work.
const TargetLists& target_lists() {
  static const TargetLists lists;
  return lists;
}

// Gives `missing` when the evidence is not an object, lacks the key or holds null there. Strings
// come back without quotes, and other values as JSON text, so the number 2048 becomes "2048".
std::string evidence_text(const nlohmann::json& evidence, std::string_view key, std::string_view missing) {
  const auto found = evidence.is_object() ? evidence.find(key) : evidence.end();
  if (found == evidence.end() || found->is_null()) return std::string(missing);
  if (found->is_string()) return found->get<std::string>();
  return found->dump();
}

// Names up to eight paths and counts the rest: ten paths give eight names followed by ", and 2
// more".
std::string short_list(const std::vector<std::string>& paths) {
  std::string out;
  for (std::size_t i = 0; i < paths.size() && i < 8; ++i) out += (i ? ", " : "") + neutral(paths[i], 120);
  if (paths.size() > 8) out += ", and " + std::to_string(paths.size() - 8) + " more";
  return out;
}

// Sorting has to come first, since std::unique drops neighbouring duplicates alone. It also frees
// the wording of reports from the order in which the walk met the paths.
std::vector<std::string> distinct_sorted(std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

// The walk's events as findings of the repository and ungraded boundaries.
void render_walk_events(const std::vector<ScanBoundary>& events, SurfaceScanResult& scan) {
  // Re-entered and excluded paths are collected and summed up in one boundary each at the end; the
  // other events give a finding apiece as they are met.
  std::vector<std::string> reentered, excluded;
  bool configured = false;
  for (const ScanBoundary& event : events) {
    const std::string where = neutral(event.path, 200);
    if (event.code == "nested-brain") {
      const std::string bytes = neutral(evidence_text(event.evidence, "bytes", "?"), 20);
      const std::string records = neutral(evidence_text(event.evidence, "records", "?"), 20);
      push_surface_finding(
          scan.repository, "surface-subtree-not-examined",
          where +
              " was NOT examined for agent surfaces: it carries its own .ai/DECISIONS-LEDGER.md, so it is read as a "
              "separate brain governed by its own record, and reconciling it against THIS record would be a category "
              "error. That boundary is deliberate \u2014 but it is reported rather than taken silently, because the "
              "file that creates it is one any committer can write, and everything under " +
              where + " is outside what this check can vouch for. The file that produced this boundary is " + bytes +
              " bytes long and presents " + records +
              " record(s) \u2014 a vendored brain carries many; a file written to create a blind spot carries none. If "
              "that directory is not a vendored brain, remove its decisions record so this repository's surfaces "
              "there are reconciled again.");
    } else if (event.code == "escapes-root") {
      // The real location is shown because the remedy lies with the link or its target. When the
      // evidence lacks it, the sentence says "unknown".
      const std::string real = neutral(evidence_text(event.evidence, "realPath", "unknown"), 200);
      push_surface_finding(
          scan.repository, "surface-outside-repository",
          where + " resolves OUTSIDE this repository (its real location is " + real +
              "). An agent that reads this directory follows the link, so what stands there is reconciled against "
              "your record like any surface an agent reads \u2014 but it is not a file this repository can vouch for "
              "or fix in place: any finding about it is resolved by changing the LINK or its target. If a link into "
              "that location is meant to carry your agent surfaces, replace it with real files in this repository.");
    } else if (event.code == "declared-exclusion" || event.code == "configured-exclusion") {
      excluded.push_back(event.path);
      // Stays true once one configured exclusion has been seen, so the closing remark appears even
      // if the product's own exclusions come later.
      configured = configured || event.code == "configured-exclusion";
    } else {
      // A code without an entry in the table gives a null `kind` and goes on to the
      // incomplete-coverage finding, with an empty explanation. An unfamiliar skip is thus
      // reported, not dropped.
      const BoundaryKind* kind = lookup_boundary_kind(event.code);
      if (kind && kind->effect == "already-covered") {
        reentered.push_back(event.path);
        continue;
      }
      // The extra sentence is for a known kind whose effect is none of those handled here. A null
      // kind, "coverage-lost" and "unrecognised" go without it.
      const std::string unsure = !kind || kind->effect == "coverage-lost" || kind->effect == "unrecognised"
                                     ? ""
                                     : "That skip carries a disposition this reader does not recognise, so what it "
                                       "means for coverage is not established here. ";
      push_surface_finding(scan.repository, "surface-coverage-incomplete",
                           where + " could not be fully examined for agent surfaces (" +
                               neutral(event.code.empty() ? "unclassified" : event.code, 40) + ": " +
                               neutral(kind ? kind->explanation : "", 240) + "). " + unsure +
                               "A forged brain:adapter block underneath it would not have been found, so this run's "
                               "clean result does NOT extend there. \"We could not look\" is not the same answer as "
                               "\"nothing is wrong\".");
    }
  }
  // Recorded as a boundary and not as a finding, because the same directories were examined under
  // the path reached first and no coverage was lost.
  if (!reentered.empty()) {
    const std::vector<std::string> paths = distinct_sorted(reentered);
    scan.boundaries.push_back(
        {"surface-walk-reentry", "already-covered", paths,
         std::to_string(paths.size()) +
             " path(s) resolve to directories this walk had already examined under another name: " + short_list(paths) +
             ". Each was entered once and not followed again, because a directory that contains itself through a "
             "link names the same files twice and following it would not terminate. Nothing under them is unexamined "
             "\u2014 they were reconciled under the path this walk reached first \u2014 so this is reported rather "
             "than graded. It is named because a link into your own tree is a thing you may not know is there, not "
             "because anything is wrong with it."});
  }
  if (!excluded.empty()) {
    const std::vector<std::string> paths = distinct_sorted(excluded);
    // Duplicates are gone before the count, so one directory met twice still reads "1 directory
    // was", and two different ones "2 directories were".
    scan.boundaries.push_back(
        {"surface-excluded-from-walk", "retained", paths,
         std::to_string(paths.size()) + " director" + (paths.size() == 1 ? "y was" : "ies were") +
             " excluded from the agent-surface walk and NOT examined: " + short_list(paths) +
             ". These are version-control internals and installed dependency trees \u2014 content this repository "
             "did not author and cannot correct \u2014 so excluding them is deliberate. It is reported because it is "
             "still a boundary: an agent that opens a file inside one of them WILL read it as authority, and this "
             "check did not look there, so a clean result does not extend past this line. If a rule surface you rely "
             "on genuinely lives inside one of these directories, move it into your own source tree, where it can be "
             "reconciled." +
             (configured ? " One or more of these exclusions came from your own configuration rather than from the "
                           "product."
                         : "")});
  }
}

// Accepts a null stamp and a stamp that is not an object, giving null for both as for an absent
// key, so callers need a single check. The result points into the stamp, which must stay alive
// while it is used.
const JsValue* member_of(const JsValue* stamp, std::string_view key) {
  const JsObject* object = stamp ? stamp->object() : nullptr;
  return object ? object->find(key) : nullptr;
}

// A file that cannot be read counts as not wired, as does one whose markers enclose no governed
// region. Callers that need to tell these apart must read the text themselves.
bool is_wired(const fs::path& repository, std::string_view rel) {
  const auto text = read_text_lossy(repository, rel);
  return text && ledger::locate_marked_region(*text, k_mark_start, k_mark_end).governed_count >= 1;
}

// Compares whole path components and asks nothing of the disk. With the repository at "/repo",
// "/repo2/x" is outside although its text starts the same way. The repository itself counts as
// inside.
bool lexically_inside(const fs::path& repository, std::string_view rel) {
  const fs::path root = normalize_path(repository);
  const fs::path joined = normalize_path(surface_destination(repository, rel));
  auto r = root.begin();
  auto j = joined.begin();
  for (; r != root.end(); ++r, ++j) {
    if (r->empty()) continue;
    if (j == joined.end() || *j != *r) return false;
  }
  return true;
}

}  // namespace

// Row by row, takes the main path, then the names to detect, then those also read. A candidate
// that is not a directory is added whether or not it exists, so absence is left for the
// examination to judge; a directory is replaced by the files under it.
std::vector<SurfaceTarget> declared_surface_targets(const fs::path& repository, std::vector<ScanBoundary>& events) {
  std::vector<SurfaceTarget> targets;
  for (const SurfaceRow& row : SURFACES) {
    std::vector<std::string_view> candidates{row.path};
    candidates.insert(candidates.end(), row.detect.begin(), row.detect.end());
    candidates.insert(candidates.end(), row.also_read.begin(), row.also_read.end());
    for (std::string_view candidate : candidates) {
      std::error_code ec;
      // The error_code overload answers false instead of throwing, so a path that cannot be
      // queried is kept as an ordinary file target.
      if (fs::is_directory(surface_destination(repository, candidate), ec)) {
        for (std::string& file : collect_dir_files(repository, std::string(candidate), events))
          add_target(targets, std::move(file), row, "declared");
      } else {
        add_target(targets, std::string(candidate), row, "declared");
      }
    }
  }
  return targets;
}

// Decides whether an excluded tool may be reported as the user's own choice. Without a stamp
// object it may not; otherwise the answer depends on whether the stamp carries a consent key.
bool consent_explains(const JsValue* stamp, std::string_view tool) {
  if (!stamp || !stamp->object()) return false;
  const JsValue* key = member_of(stamp, "surfaceConsentKey");
  // Without a usable key (absent, not a string or empty), there is no consent entry to demand, so
  // the exclusion alone is accepted. With a key, the tool must have an entry of its own under
  // "surfaceConsent".
  if (!key || !key->string() || key->string()->empty()) return true;
  const JsValue* consent = member_of(stamp, "surfaceConsent");
  if (!consent || !consent->object()) return false;
  const JsValue* entry = consent->object()->find(tool);
  if (!entry || !entry->object()) return false;
  const JsValue* had = entry->object()->find("hadBlock");
  // Only a literal true for "hadBlock" refuses the explanation: the opt-out was then recorded
  // while a block stood there, so it does not account for the block being gone. A missing or
  // non-boolean value leaves it accepted.
  return !(had && had->boolean() && *had->boolean());
}

// Collects candidates from two sources: paths the stamp records as written, and present surfaces
// without a block in an install that projects. Those explained by an opt-out get a finding of
// their own; the rest are checked on disk and reported as removed. The recorded paths are returned
// too, because examine_surface_target takes them as an argument.
RemovedBlocks removed_block_findings(const fs::path& repository, const SurfaceExaminationContext& context) {
  RemovedBlocks out;
  const JsValue* stamp = context.stamp_value();
  const std::string stamp_path(k_stamp_path);
  const std::string ledger = neutral(context.ledger_path, 1000);

  std::vector<std::string> recorded;
  if (context.stamp_witnessing && stamp)
    if (const JsValue* surfaces = member_of(stamp, "surfaces")) {
      // An object gives its keys, which are the paths. An array gives its indexes as text, as
      // JavaScript's Object.keys does, so two elements yield "0" and "1".
      if (const JsObject* object = surfaces->object())
        for (const JsEntry& entry : object->entries()) recorded.push_back(entry.key);
      else if (const JsArray* array = surfaces->array())
        for (std::size_t i = 0; i < array->size(); ++i) recorded.push_back(std::to_string(i));
    }
  for (const std::string& path : recorded)
    if (!path.empty()) out.recorded.insert(path);

  const std::vector<DetectedSurface> detected = present_surface_files(repository);
  // An install counts as projecting when its stamp witnesses, or when at least one present surface
  // carries a block. If neither holds, `recorded` is empty as well, so a repository that was not
  // wired is not told its blocks are missing.
  bool projects = context.stamp_witnessing;
  for (const DetectedSurface& d : detected) projects = projects || (d.file_exists && is_wired(repository, d.row->path));

  const auto excluded = [&](std::string_view tool) {
    return std::find(context.excluded_tools.begin(), context.excluded_tools.end(), tool) !=
           context.excluded_tools.end();
  };
  std::vector<std::pair<std::string, std::string>> opt_outs;  // (path, arm)
  std::vector<std::string> derived;
  if (projects) {
    for (const DetectedSurface& d : detected) {
      const std::string path(d.row->path);
      // Recorded paths are skipped here because the loop after this one handles them, with wording
      // that can rely on the stamp.
      if (!d.file_exists || !d.present || std::find(recorded.begin(), recorded.end(), path) != recorded.end()) continue;
      // A derived surface that cannot be read is passed over, since there is no evidence that a
      // block is missing from it. A recorded one in the same state is still reported further down.
      if (!read_text_lossy(repository, path) || is_wired(repository, path)) continue;
      if (excluded(d.row->tool) && consent_explains(stamp, d.row->tool)) opt_outs.emplace_back(path, "derived");
      // An opted-out path is added here as well; the final loop drops it again by looking in
      // opt_outs. An excluded tool whose consent does not explain the gap therefore stays in the
      // list of removed blocks.
      derived.push_back(path);
    }
    for (const std::string& path : recorded) {
      if (path.empty() || std::any_of(opt_outs.begin(), opt_outs.end(), [&](const auto& o) { return o.first == path; }))
        continue;
      for (const SurfaceRow& row : SURFACES)
        if (row.path == path && excluded(row.tool) && consent_explains(stamp, row.tool))
          opt_outs.emplace_back(path, "recorded");
    }
  }
  // Ordering by path keeps the report independent of the order of keys in the stamp and of
  // detection.
  std::stable_sort(opt_outs.begin(), opt_outs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [path, arm] : opt_outs) {
    const std::string shown = neutral(path, 200);
    // The two openings differ in what they can claim: the first rests on a recorded write, the
    // second just on a surface that is present and carries no block.
    const std::string opening =
        arm == "recorded"
            ? shown + " is recorded in " + stamp_path +
                  " as a file Morvik wrote a managed brain:adapter block into, it carries none now, and " + stamp_path +
                  " records that you opted out of projecting to that tool at a moment when nothing stood there. That "
                  "opt-out is yours and is honoured; the record of the earlier write is kept rather than erased, "
                  "because a record that deletes itself on request cannot afterwards tell you what was there. "
            : shown +
                  " is an agent surface this repository has, and it carries no managed brain:adapter block "
                  "because " +
                  stamp_path +
                  " records that you opted out of projecting to that tool. That opt-out is yours and is "
                  "honoured. ";
    push_surface_finding(out.findings, "surface-not-projected-by-choice",
                         opening +
                             "It is named here rather than passed over in silence, because an agent reading that file "
                             "is told nothing about your record \u2014 and because a line in that file is not, on its "
                             "own, proof of who wrote it. Re-run the adopt command with --include for that tool if "
                             "the opt-out was not yours.");
  }

  // Needs all of these together: a non-empty witness key, no witnessing in the context and at
  // least one captured record. A stamp without the key, or a ledger without captures, gives no
  // such contradiction and stays silent.
  if (const JsValue* key = member_of(stamp, "captureWitnessKey");
      key && key->string() && !key->string()->empty() && !context.witnessing && context.any_captured)
    push_surface_finding(
        out.findings, "surface-enforcement-record-missing",
        stamp_path + " still carries this install's capture-witness KEY, and records in " + ledger +
            " state they were recorded through the capture act \u2014 but the witness table itself is gone. Those two "
            "cannot both be true of an install that never witnessed anything, so the table was removed rather than "
            "never written. The witness is what tells an older projection of a settled decision from an altered "
            "one, and what tells a real capture from a hand-typed record claiming to be one; without it, nothing "
            "here is given the benefit of the doubt. Restore the file from version control.");

  std::vector<std::string> removed = recorded;
  removed.insert(removed.end(), derived.begin(), derived.end());
  removed = distinct_sorted(std::move(removed));
  for (const std::string& path : removed) {
    if (path.empty() || std::any_of(opt_outs.begin(), opt_outs.end(), [&](const auto& o) { return o.first == path; }))
      continue;
    // Recorded paths are keys read from a file, so one such as "../other" could point elsewhere.
    // It is dropped before the disk is asked about it.
    if (!lexically_inside(repository, path)) continue;
    const fs::path file = surface_destination(repository, path);
    std::error_code ec;
    std::string reason;
    // The checks run from missing to unreadable to blockless, so the message gives the earliest
    // cause that applies. fs::status follows links, so a link to nothing counts as a file that no
    // longer exists.
    if (!fs::exists(fs::status(file, ec))) {
      reason = "that file no longer exists";
    } else if (const auto text = read_text_lossy(repository, path); !text) {
      reason = "that file could not be read";
    } else {
      const ledger::RegionPlacement placement = ledger::locate_marked_region(*text, k_mark_start, k_mark_end);
      // Any complete pair of markers, or a stray structural one, means something of the block is
      // still there, so calling it removed would be untrue.
      if (placement.pair_count > 0 || placement.stray_structural > 0) continue;
      reason = "the managed block has been removed from it";
    }
    const std::string shown = neutral(path, 200);
    const bool is_recorded = std::find(recorded.begin(), recorded.end(), path) != recorded.end();
    // Without a recorded write, the text must not assert that a block was ever there; it offers
    // both explanations and chooses neither.
    const std::string opening =
        is_recorded ? shown + " is recorded in " + stamp_path +
                          " as a file Morvik wrote a managed brain:adapter block into, and " + reason + ". "
                    : shown +
                          " is an agent surface this repository has, this install writes managed brain:adapter "
                          "blocks into its surfaces, and it carries none. Nothing in " +
                          stamp_path +
                          " records one ever being written there, so this is either a file you wrote yourself, or a "
                          "block that was removed together with its record \u2014 and those two look identical from "
                          "inside this repository, so neither is asserted here. ";
    // With one commitment in force the sentence says "1 commitment in force"; with none it warns
    // about the next one, because a missing block matters before anything binds.
    const std::string consequence =
        context.in_force >= 1
            ? std::to_string(context.in_force) + " commitment" + (context.in_force == 1 ? "" : "s") + " in force in " +
                  ledger + " therefore reach no agent through that surface at all. "
            : "Nothing binds yet, so nothing is being withheld today \u2014 but the surface an agent reads is no "
              "longer wired, and the next commitment recorded will not reach it either. ";
    push_surface_finding(
        out.findings, "surface-block-removed",
        opening + consequence +
            "An agent told nothing is told nothing is required, which is the exact failure this product exists to "
            "prevent. Your record in " +
            ledger +
            " is untouched. Re-run the adopt command to restore the block \u2014 or, if you meant to stop projecting "
            "there, re-run it with --exclude for that tool, which records the opt-out and reports this as your own "
            "decision instead. " +
            stamp_path +
            " goes on recording that a block was written there, because a record that erased itself on request could "
            "not afterwards tell you what stood there.");
  }
  return out;
}

// Lowers custodial findings from blocking to attention on surfaces governed as recognition-only,
// and notes the cap in capped_by so the lower grade can be explained. Other findings on the same
// surface keep their severity, so the target as a whole can still block.
void cap_recognition_only(std::vector<SurfaceTargetResult>& results) {
  for (SurfaceTargetResult& result : results) {
    if (result.governance != "recognition-only") continue;
    for (SurfaceReaderFinding& f : result.findings)
      if (f.severity == "blocking" && surface_finding_class(f.kind) == "custodial") {
        f.severity = "attention";
        f.capped_by = "recognition-only";
      }
  }
}

// Gathers targets in two passes: the paths the table declares, then whatever the tree walk
// recognises elsewhere. The order matters because add_target keeps the first claim, so a
// root-level file stays "declared" and does not become "basename".
SurfaceWalk walk_surface_targets(const fs::path& repository) {
  SurfaceWalk walk;
  std::vector<ScanBoundary>& events = walk.events;
  std::vector<SurfaceTarget>& targets = walk.targets;
  targets = declared_surface_targets(repository, events);
  const TargetLists& lists = target_lists();
  const WalkSpec spec{
      .base = repository,
      .excluded = purpose_exclusions("agent-surface-walk"),
      .max_depth = 64,
      .on_file =
          [&](const WalkEntry& e) {
            // There is no break, but when two rows share a name the earlier one wins, because
            // add_target ignores a path it already holds.
            for (const auto& [shared, row] : lists.shared_names)
              if (equals_lowered(e.name, shared)) add_target(targets, e.relative, *row, "basename");
          },
      .file_wanted =
          [&](std::string_view name) {
            // A cheap test ahead of the full comparison. The shift binds tighter than &, so this
            // reads the bit for the name's length: "main.cpp" tests bit 8 under 'm'. A clear bit
            // proves that no shared name fits; a set bit proves nothing yet. Empty names and those
            // of 64 bytes or more skip the test, as the table has no bits for them.
            if (!name.empty() && name.size() < 64 &&
                !(lists.shared_lengths[static_cast<unsigned char>(lower_ascii(name[0]))] >> name.size() & 1))
              return false;
            return std::ranges::any_of(lists.shared_names,
                                       [&](const auto& shared) { return equals_lowered(name, shared.first); });
          },
      .on_listed = [&](const WalkEntry& e, std::span<const ListedName> names) -> std::optional<WalkDecline> {
        // Comes before the rule directories are collected, so files governed by another brain's
        // record do not become targets here.
        if (auto brain = nested_brain(e.path, names)) return brain;
        const std::string_view rel = e.relative;
        // Matches the end of the folder's path at a component boundary. For the pattern
        // ".cursor/rules", "app/.cursor/rules" matches, while "my.cursor/rules" does not, because
        // the byte before the match is 'y' and not '/'. Matching files are taken with their whole
        // subtree.
        for (const auto& [pattern, row] : lists.rule_dirs)
          if (rel.size() >= pattern.size() && equals_lowered(rel.substr(rel.size() - pattern.size()), pattern) &&
              (rel.size() == pattern.size() || rel[rel.size() - pattern.size() - 1] == '/'))
            for (std::string& file : collect_dir_files(repository, e.relative, events))
              add_target(targets, std::move(file), *row, "declared");
        return std::nullopt;
      },
      .on_boundary = [&](const ScanBoundary& b) { events.push_back(b); }};
  // The error is stored beside the targets already found, not thrown or returned, so a walk
  // started ahead of time can hand it over later. Readers of `targets` must look at `failure`
  // first.
  if (auto walked = walk_scan_tree(repository, spec); !walked) walk.failure = std::move(walked.error());
  return walk;
}

// Starts the walk early, so that its result can later be supplied to the scan_surfaces overload
// that takes a callable. The work refers to the repository_ member, not to the parameter, which
// has been moved from; the member must stay alive and in place until the work is done.
SurfaceWalkAhead::SurfaceWalkAhead(fs::path repository) : repository_(std::move(repository)) {
  std::error_code ec;
  // Without a ledger at the resolved root, no walk is started.
  if (fs::exists(repository_ / resolve_brain_root(repository_) / "DECISIONS-LEDGER.md", ec))
    walk_ = side_work(walk_surface_targets, std::cref(repository_));
}

// Walks on demand: the callable runs after the preparation has succeeded and given a context, so a
// repository without one costs no walk.
std::expected<SurfaceScanResult, std::string> scan_surfaces(const fs::path& repository, const std::string& now) {
  return scan_surfaces(repository, now, [&] { return walk_surface_targets(repository); });
}

// Runs the steps in a fixed order: prepare, walk, render boundaries, find removed blocks, examine
// targets, cap severities. An unexpected result means that no scan could be made; problems found
// by the scan are findings in the value.
std::expected<SurfaceScanResult, std::string> scan_surfaces(const fs::path& repository, const std::string& now,
                                                            const std::function<SurfaceWalk()>& walked) {
  auto prepared = prepare_surface_examination(repository, now);
  if (!prepared) return std::unexpected(prepared.error());
  SurfaceScanResult scan;
  // Filled in before the early return below, so a scan without a context carries it as well.
  scan.kept = keep_surface_coverage(repository, now);
  scan.repository = std::move(prepared->findings);
  // Without a context there is nothing to compare surfaces with. The preparation's findings are
  // returned alone and `walked` is not called.
  if (!prepared->context) return scan;
  const SurfaceExaminationContext& context = *prepared->context;

  const SurfaceWalk walk = walked();
  // A broken walk fails the whole scan. Going on with the targets found so far would make a
  // partial look appear complete.
  if (walk.failure) return std::unexpected(*walk.failure);
  render_walk_events(walk.events, scan);

  // Must come before the examination, which needs the recorded paths. Moving the findings out
  // leaves `removed.recorded` intact for the loop.
  RemovedBlocks removed = removed_block_findings(repository, context);
  for (SurfaceReaderFinding& f : removed.findings) scan.repository.push_back(std::move(f));
  for (const SurfaceTarget& target : walk.targets)
    scan.results.push_back(examine_surface_target(repository, context, target, removed.recorded, now));
  // Last, because it rewrites findings that the examinations have just produced.
  cap_recognition_only(scan.results);
  return scan;
}

namespace {

// The lines of `text` that hold something besides white space; LF splits, one CR before it dropped.
std::vector<std::string_view> nonblank_lines(std::string_view text) {
  // The views point into `text`, so the caller must keep that string alive while it uses them.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  // The test is <= so that the piece after the last LF is visited too. For "a\n" that piece is
  // empty and dropped; once it is handled, `at` becomes size + 1 and the loop ends.
  while (at <= text.size()) {
    const std::size_t lf = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, lf - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!js_trim(line).empty()) out.push_back(line);
    at = lf + 1;
  }
  return out;
}

}  // namespace

// Looks for text beside the managed region in files the install wrote outright. A row passes
// through a series of filters, cheapest first, and any one that cannot be established skips it, so
// a finding rests on a readable file, a governed region and evidence of ownership.
std::vector<SurfaceReaderFinding> report_surface_regions(const fs::path& repository) {
  std::vector<SurfaceReaderFinding> out;
  const std::optional<JsValue> stamp = read_install_stamp(repository);
  const JsValue* stamp_value = stamp ? &*stamp : nullptr;
  const std::string ledger = neutral(resolve_brain_root(repository) + "/DECISIONS-LEDGER.md", 1000);
  for (const SurfaceRow& row : SURFACES) {
    // The table says whether a surface may be owned; the resolved_custody check further down asks
    // whether this copy is, given its text and the stamp. Both must agree, or a file shared with
    // the user would be reported for the user's own lines.
    if (row.custody != "owned") continue;
    const SurfaceCustody read = read_surface_custody(repository, row.path);
    if (!read.text) continue;
    if (ledger::locate_marked_region(*read.text, k_mark_start, k_mark_end).governed_count == 0) continue;
    const SurfaceTarget target{std::string(row.path), &row, "declared"};
    if (resolved_custody(target, *read.text, stamp_value) != "owned") continue;
    if (outside_region_is_ours(*read.text, row.format)) continue;
    // Leading byte order marks are cut before the region is located, so the offsets below refer to
    // `rest` and a mark is not counted as foreign text.
    std::string_view rest = *read.text;
    while (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    const auto region = governing_region_bytes(rest);
    if (!region) continue;
    std::string prefix(rest.substr(0, region->first));
    std::string suffix(rest.substr(region->second));
    const std::string_view front = row.format == "mdc" ? k_mdc_frontmatter : std::string_view();
    // The front matter of an "mdc" file stands outside the markers but belongs to the install, so
    // a prefix equal to it after normalising is dropped. For other formats `front` is empty, so
    // just a blank prefix is dropped.
    if (normalised_surface_text(prefix) == normalised_surface_text(front)) prefix.clear();
    if (normalised_surface_text(suffix).empty()) suffix.clear();
    // The line feed keeps the last line before the region from running into the first one after
    // it, which would make the count one too low.
    const std::string outside = prefix + "\n" + suffix;
    const std::vector<std::string_view> lines = nonblank_lines(outside);
    const std::size_t count = lines.size();
    const std::string beginning = lines.empty() ? "" : ", beginning: \"" + neutral(js_trim(lines.front()), 120) + "\"";
    push_surface_finding(
        out, "surface-outside-region-content",
        neutral(row.path, 200) +
            " is a file this install wrote outright \u2014 the evidence is a \"written-by-this-install\" entry under "
            "\"surfaceOrigins\" in the install stamp \u2014 and it now carries " +
            std::to_string(count) + " line" + (count == 1 ? "" : "s") +
            " of content OUTSIDE the managed brain:adapter region that this install did not write" + beginning +
            ". An agent reads the whole of this file as your standing instructions, and a check that stopped at the "
            "markers would not see this \u2014 so text placed one line below them is read by every agent and "
            "reconciled against nothing. That is where a suspended commitment and a forged record attributed to a "
            "real person both hide. If you wrote that text, it is preserved \u2014 the adopt command replaces only "
            "the managed region and leaves every byte outside it untouched \u2014 but this file's record says this "
            "install authored the whole file, so text outside the region will be reported here on every run: move it "
            "to a file you own. If you did not write it, delete it and re-run the adopt command. Your record in " +
            ledger + " is untouched either way.");
  }
  return out;
}

// Reports whether the record reaches any projection, then names opted-out surfaces that still
// carry a block. The coverage it needs is assessed from the scan passed in.
std::vector<SurfaceReaderFinding> report_surface_projection(const fs::path& repository, const std::string& now,
                                                            const SurfaceScanAnswer& scan) {
  std::vector<SurfaceReaderFinding> out;
  const CoverageAssessment assessment = assess_surface_coverage(repository, now, scan);
  const std::string& state = assessment.presence;
  // Being uncovered blocks. The four states in the second test are settled answers that need no
  // finding here; a state outside both tests, including one added later, is reported as unknown
  // instead of being taken for covered.
  if (state == "uncovered")
    out.push_back({"record-reaches-no-projection", "blocking", assessment.detail, std::nullopt});
  else if (state != "covered" && state != "no-record" && state != "no-commitments" && state != "record-unavailable")
    out.push_back({"projection-coverage-unknown", "attention", assessment.detail, std::nullopt});
  const SurfaceCoverage& c = assessment.coverage;
  const std::string stamp_path(k_stamp_path);
  for (const std::string& path : c.excluded) {
    const auto carries = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), path) != list.end();
    };
    // An opt-out is worth reporting just where a block remains, in full or in part.
    if (!carries(c.governed_fully) && !carries(c.governed_partially)) continue;
    // Stays null when the scan failed or did not examine this path, and the wording then says that
    // currency could not be established. Otherwise it points into scan->results, which the caller
    // keeps alive.
    const SurfaceTargetResult* scanned = nullptr;
    if (scan)
      for (const SurfaceTargetResult& r : scan->results)
        if (r.target == path) {
          scanned = &r;
          break;
        }
    const bool clean = scanned && scanned->findings.empty();
    const std::string first =
        !scanned ? "still carries a managed brain:adapter block (whose currency this run could not establish)"
        : clean  ? "still carries a managed brain:adapter block that currently matches your record"
                 : "still carries a managed brain:adapter block that does NOT currently match your record \u2014 its "
                   "own finding(s) in this report name the difference";
    const std::string second = clean ? "is still being told what your record says"
                                     : "is still being told an OLDER or DIFFERENT picture of what your record says";
    out.push_back({"surface-excluded-but-wired", "attention",
                   neutral(path, 200) + " " + first + ", and " + stamp_path +
                       " records that you opted out of projecting to that tool. Both are true: opting out stops this "
                       "product WRITING there, and it does not remove a block already written \u2014 so an agent "
                       "reading that file " +
                       second +
                       ". That is reported rather than silently allowed, because neither the consent list nor the "
                       "surface check shows it on its own. Delete the brain:adapter block from that file if you meant "
                       "the opt-out to end the projection, or re-run the adopt command with --include for that tool "
                       "if you did not.",
                   std::nullopt});
  }
  return out;
}

// Runs a complete scan of its own. A caller that already holds one should pass it to the overload
// above and spare the second walk.
std::vector<SurfaceReaderFinding> report_surface_projection(const fs::path& repository, const std::string& now) {
  return report_surface_projection(repository, now, scan_surfaces(repository, now));
}

std::vector<SurfaceReaderFinding> presence_limit_findings(const fs::path& repository, const std::string& now) {
  return presence_limit_findings(repository, now, scan_surfaces(repository, now));
}

// Answers two separate questions: whether the configured bound could be read and used, and whether
// the commitments in force exceed the bound that applies. The first is answered even when there is
// no ledger.
std::vector<SurfaceReaderFinding> presence_limit_findings(const fs::path& repository, const std::string& now,
                                                          const SurfaceScanAnswer& scan) {
  std::vector<SurfaceReaderFinding> out;
  const std::string stamp_path(k_stamp_path);
  const PresenceLimitResolution limit = read_presence_limit(repository);
  const std::string& state = limit.state;
  const std::string& detail = limit.detail;
  // "parsed" and "absent" are the quiet states: a readable stamp, or none at all. Any other, such
  // as "invalid-json", leaves open whether a bound was configured, so the message says that the
  // default is a fallback.
  if (state != "parsed" && state != "absent") {
    out.push_back({"presence-limit-unestablished", "attention",
                   stamp_path + " is present and could not be read as this install's configuration (" + state + ")" +
                       (detail.empty() ? "." : ": " + detail) +
                       " So whether you configured \"presenceLimit\" could not be established, and this run is using "
                       "the product's default bound of 12 as a fallback \u2014 it is NOT a value you configured, and "
                       "nothing here claims you configured nothing. Restore " +
                       stamp_path + " from your copy of the kit (or version control), then re-run this check.",
                   std::nullopt});
  }
  if (limit.invalid && limit.raw) {
    const JsValue& raw = *limit.raw;
    // Strings go through json_stringify and keep their quotes, so the message shows "12" as text
    // and not as the number 12.
    const std::string written = raw.string() ? json_stringify(raw) : value_to_compact_json(raw);
    std::string value = escape_human_text(escape_human_text(written, profiles::label), profiles::machine);
    // Lengths are in UTF-16 units. A value of 60 is shown whole; from 61 on it is cut to at most
    // 57 and an ellipsis is added, so a long value cannot swamp the sentence.
    if (utf16_length(value) >= 61) value = prefix_within_utf16_units(value, 57) + "\u2026";
    out.push_back({"presence-limit-invalid", "attention",
                   stamp_path + " sets \"presenceLimit\" to " + value +
                       ", which is not a whole number between 1 and 100, so your agent surfaces are carrying the "
                       "default 12 commitments instead of the number you asked for. Set it to a whole number in that "
                       "range, or remove the line to keep the default.",
                   std::nullopt});
  }
  // With no record there is nothing to bound, so just the configuration findings are returned.
  if (!ledger::read_governed_records(repository, now)->present) return out;
  const SurfaceCoverage c = build_surface_coverage(repository, now, scan);
  // A bound equal to the number in force is enough: with a bound of 12, twelve commitments pass
  // and thirteen go on to a finding.
  if (c.presence_limit >= c.in_force) return out;
  const std::string ledger = neutral(resolve_brain_root(repository) + "/DECISIONS-LEDGER.md", 1000);
  const std::string closing =
      "supersede the ones that are settled, let the time-bound ones lapse on their own dates, or raise the bound "
      "deliberately by setting \"presenceLimit\" in " +
      stamp_path + " to a whole number between 1 and 100 if your agents can carry more.";
  const std::string in_force = std::to_string(c.in_force);
  // The two messages differ because "reach your agents" holds just where some surface carries the
  // record. Otherwise the cause is missing wiring, and raising the bound would not help.
  if (!c.governed_fully.empty() || !c.governed_partially.empty()) {
    // With 15 in force and 12 presented, `rest` is 3 and the sentence says "are"; with 14
    // presented it says "is". The counts are unsigned, so this relies on `presented` not exceeding
    // `in_force`.
    const std::uint64_t rest = c.in_force - c.presented;
    const bool one = rest == 1;
    const std::string verb = one ? "is" : "are";
    out.push_back({"presence-bound-exceeded", "blocking",
                   in_force + " commitments are in force in " + ledger + " and only " + std::to_string(c.presented) +
                       " of them reach your agents. The other " + std::to_string(rest) + " " + verb +
                       " still binding and " + verb + " in front of nobody: no agent will see " +
                       (one ? "it" : "them") +
                       " unless a person opens the ledger and reads it, which is exactly what recording a correction "
                       "is supposed to make unnecessary. Presence is bounded on purpose \u2014 a block that grows "
                       "without limit is paid for out of every agent's attention on every turn \u2014 so this "
                       "product will not pick which of your commitments matter, and it will not quietly drop " +
                       (one ? "one" : "some") + " of them again. Your organisation decides: " + closing,
                   std::nullopt});
  } else {
    // Nothing is presented in this case, so the figures come from within_presence_bound, the
    // number the bound would select once a surface is wired.
    out.push_back({"presence-bound-exceeded", "blocking",
                   in_force + " commitments are in force in " + ledger +
                       ", and right now NONE of them reaches any agent \u2014 no declared projection carries your "
                       "record, so the presented block this bound governs exists nowhere an agent reads. The bound is "
                       "not the cause of that, and raising it will not wire a surface. Once one is wired, the bound as "
                       "configured would select " +
                       std::to_string(c.within_presence_bound) + " of the " + in_force +
                       " for presence, and the other " + std::to_string(c.in_force - c.within_presence_bound) +
                       " would still bind and be in front of nobody. Run the adopt command to wire a surface first. "
                       "The capacity question will still be standing when you do, and it stays your organisation's: " +
                       closing,
                   std::nullopt});
  }
  return out;
}

// Reports commitments in force whose fields hold characters that must not go into a surface. The
// finding blocks because the commitment still binds while agents see no more than its name.
std::vector<SurfaceReaderFinding> report_unprojectable_records(const fs::path& repository, const std::string& now) {
  std::vector<SurfaceReaderFinding> out;
  const auto held = ledger::read_governed_records(repository, now);
  // A reference into `held`, which must therefore stay in scope until the function returns.
  const ledger::GovernedRecords& record = *held;
  if (!record.present) return out;
  const std::vector<ProjectionFailure> failures = projection_failures(record.commitments);
  if (failures.empty()) return out;
  // Surfaces are read after the failures are known, so a record without any costs no file reads.
  const SurfaceExtent extent = scan_surface_file(repository);
  nlohmann::json named = nlohmann::json::array();
  for (const auto* list : {&extent.owned, &extent.shared})
    for (const std::string& path : *list) named.push_back(path);
  const std::string ledger = neutral(resolve_brain_root(repository) + "/DECISIONS-LEDGER.md", 1000);
  // One finding for each failure, all with the same list of surfaces, since the withheld record is
  // named in each of them and not in one alone.
  for (const ProjectionFailure& failure : failures) {
    const std::string sentence = render_catalogue_message(
        "surfaces.named-everywhere", {{"surfacesNamed", named}},
        "formatting problem. So " + failure.id +
            " is NAMED in every agent surface and its content is withheld \u2014 it is not silently missing, and it is "
            "not claimed to be present.");
    out.push_back({"record-not-projectable", "blocking",
                   failure.id + " is in force, and " + field_with_article(failure.label) +
                       " recorded for it contains " + failure.what +
                       ". Morvik will not put that into a file an agent reads as instructions: a bidirectional "
                       "override or a control byte makes the rendered text disagree with the stored text, which is "
                       "forgery of your own record rather than a " +
                       sentence + " Your record is untouched in " + ledger +
                       ". Remove the character from that field, "
                       "or supersede " +
                       failure.id + " deliberately; Morvik will not edit your record for you.",
                   std::nullopt});
  }
  return out;
}

// Goes through the main path of each table row and sorts the wired ones by resolved custody. Names
// a row merely detects or also reads are not looked at, and neither are nested copies, so this is
// narrower than the walk's targets.
SurfaceExtent scan_surface_file(const fs::path& repository) {
  SurfaceExtent extent;
  const std::optional<JsValue> stamp = read_install_stamp(repository);
  for (const SurfaceRow& row : SURFACES) {
    const SurfaceCustody read = read_surface_custody(repository, row.path);
    if (!read.text) continue;
    if (ledger::locate_marked_region(*read.text, k_mark_start, k_mark_end).governed_count == 0) continue;
    // Custody is resolved from this file's text and the stamp, not taken from the table, so a file
    // can count as shared where its row says owned. Any other answer puts the path in neither
    // list.
    const std::string_view custody =
        resolved_custody({std::string(row.path), &row, "declared"}, *read.text, stamp ? &*stamp : nullptr);
    if (custody == "owned") extent.owned.emplace_back(row.path);
    if (custody == "shared") extent.shared.emplace_back(row.path);
  }
  return extent;
}

}  // namespace morvik::engine
