/*
 * Answers questions about kit files from constant tables and from path text alone, without
 * touching the disk. The two table lookups return references to rows that live as long as the
 * program and fall back to the last row, so row order matters. The path functions build on
 * `split_path_segments`: one resolves a target against a base, another expresses it relative to a
 * base, and `escapes_repository` judges such a relative result. The guard script search keeps its
 * position in a cursor owned by the caller, so nothing here holds state between calls.
 */
#include "engine/core/setup/kit_files.hpp"

#include <array>
#include <utility>

#include "common/fs/paths.hpp"

namespace morvik::engine {
namespace {

using Custody = std::pair<std::string_view, FileCustody>;
// "retired" must stay last, because `file_class_description` returns the last row for words it
// does not find. A row without a remedy holds `std::nullopt`, so callers must test before reading
// it.
const std::array<Custody, 8> k_custody{{
    {"product",
     {"verify",
      "a file this kit ships and owns whole; a difference from its record is reported, and the remedy is the kit's "
      "own copy",
      "Restore the file from your copy of the kit or from version control; or delete it and re-run the scaffolder "
      "\u2014 it restores a missing tool it owns and re-records it."}},
    {"customer-declared",
     {"declared-reported",
      "a product file you keep a changed copy of, recorded in the install record; every operation preserves it, and "
      "brain:check reports it until the kit copy is restored \u2014 by design",
      "Delete the file and re-run the scaffolder to take the kit's copy back, or restore it from your copy of the kit "
      "or version control \u2014 the report ends when the kit copy is restored."}},
    {"customer-data",
     {"report",
      "a declared data file whose custody is yours; its record makes a change visible, and a change is yours \u2014 "
      "reported, never treated as tampering",
      std::nullopt}},
    {"customer-data-declared",
     {"declared-exempt", "a declared customer-custody data file you recorded as yours; the declaration ends the note",
      std::nullopt}},
    {"customer-file",
     {"note",
      "a file no declared class claims: yours outright \u2014 noted so it is not invisible, never compared, never "
      "counted against the install",
      std::nullopt}},
    {"install-record",
     {"record-state",
      "the install record itself; judged by manifest state as a whole, and field by field by its declared ownership "
      "table",
      std::nullopt}},
    {"runtime-state",
     {"excluded",
      "per-machine state the kit writes after first use; never in the manifest, never an integrity question",
      std::nullopt}},
    {"retired",
     {"note",
      "an entry point this kit RETIRED \u2014 an obsolete product copy with a declared successor, no longer part of "
      "any install",
      "Run `node tools/brain/brain-upgrade.mjs --apply --from <the copy of the kit you installed from>` to retire "
      "the recorded copy \u2014 from the copy, nothing is fetched \u2014 or remove the file yourself if you copied it "
      "in. If your .claude/settings.json registers a hooks copy of it, copy the successor from tools/brain/ into "
      ".claude/hooks/ and re-point the settings \u2014 they are yours, and this product never edits them."}},
}};

// Shared by the two presence-only states, so both give the same remedy.
constexpr std::string_view k_restore_manifest =
    "if this is an installed kit, restore the manifest or re-run the scaffolder";

using State = std::pair<std::string_view, ManifestVerdict>;
// "ok" must stay last as the fallback row. Only the broken states carry a clause; the
// presence-only ones have a remedy alone, and "ok" has neither.
const std::array<State, 6> k_states{{
    {"absent",
     {"presence-only", "there is no install manifest at all \u2014 a git-clone install, the documented trust boundary",
      std::nullopt, k_restore_manifest}},
    {"no-digests",
     {"presence-only",
      "a manifest is present and readable but was never stamped and records no digests \u2014 a source checkout or a "
      "hand-authored stub",
      std::nullopt, k_restore_manifest}},
    {"stripped",
     {"broken",
      "the manifest records an install but its file-digest map is empty or missing \u2014 a real install always "
      "records one, so an emptied map is tamper, not a fresh scaffold",
      "The install manifest's digest map has been emptied, so the Morvik files here cannot be verified against what "
      "was installed until the manifest is restored.",
      "Restore tools/brain/brain-kit.json from version control, or re-run the scaffolder \u2014 it rebuilds the "
      "manifest's digest map."}},
    {"unreadable",
     {"broken",
      "the manifest is present but is not valid JSON \u2014 corrupt or tampered, and nothing can be verified while it "
      "stays that way",
      "The install manifest cannot be read, so the Morvik files here cannot be verified against what was installed "
      "until the manifest is restored.",
      "Restore tools/brain/brain-kit.json from version control, or re-run the scaffolder \u2014 it rewrites a "
      "manifest that cannot be parsed."}},
    {"ambiguous",
     {"broken",
      "the manifest is valid JSON but carries duplicate keys, so two values claim one field and which install it "
      "records is ambiguous",
      "The install manifest carries duplicate keys, so the Morvik files here cannot be verified against one "
      "unambiguous record until the manifest is restored.",
      "Restore tools/brain/brain-kit.json from version control, or remove the duplicate keys \u2014 the record must "
      "say one thing per field before anything can be verified against it."}},
    {"ok",
     {"verified",
      "a readable manifest with a digest map, so every file it covers can be checked against what was installed",
      std::nullopt, std::nullopt}},
}};

}  // namespace

const FileCustody& file_class_description(std::string_view class_word) {
  // The loop stops one row short, so "retired" and unknown words reach the same return below.
  for (std::size_t i = 0; i + 1 < k_custody.size(); ++i)
    if (k_custody[i].first == class_word) return k_custody[i].second;
  return k_custody.back().second;
}

const ManifestVerdict& install_manifest_verdict(std::string_view state) {
  for (const auto& [code, verdict] : k_states)
    if (code == state) return verdict;
  // A code without a row is graded "verified", so a new state needs its own row before it is
  // passed in.
  return k_states.back().second;
}

std::string trim_trailing_separators(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // A path made only of separators comes back whole, since cutting "/" down to an empty string
  // would lose the root.
  if (end == 0) return std::string(path);
  return std::string(path.substr(0, end));
}

// The views point into the caller's text, which must outlive the result. The result is never
// empty: "" and "/" both give one empty segment, and `relative_path` relies on that when it reads
// the first one.
std::vector<std::string_view> split_path_segments(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Running to `i == path.size()` treats the end as a separator, so the last segment is pushed
  // too. For "a//b", cuts at 1, 2 and 4 give "a", "" and "b".
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    out.push_back(path.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

std::string path_base_name(std::string_view path) { return std::string(morvik::fs::last_component(path)); }

std::string resolve_path_text(std::string_view base, std::string_view target) {
  // `kept` holds views into this string, so it has to stay alive and unchanged until the output is
  // joined.
  const std::string joined =
      target.starts_with('/') ? std::string(target) : std::string(base) + "/" + std::string(target);
  const bool rooted = joined.starts_with('/');
  std::vector<std::string_view> kept;
  for (std::string_view segment : split_path_segments(joined)) {
    // This also drops the empty first segment of a rooted path; `rooted` remembers the leading "/"
    // instead.
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A ".." removes an ordinary segment before it. With none left, a relative path keeps the
      // ".." and a rooted one drops it: "repo" with "../../x" pops "repo", keeps the second ".."
      // and gives "../x".
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!rooted)
        kept.push_back(segment);
      continue;
    }
    kept.push_back(segment);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  // Only a relative path can end up empty here, as "a" with ".." does; a rooted one still has its
  // "/".
  return out.empty() ? "." : out;
}

std::string path_dir_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  // Without this case a name in the root, such as "/x.mjs", would get an empty folder.
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool same_segment(std::string_view a, std::string_view b) { return a == b; }

std::string forward_slashes(std::string_view text) { return std::string(text); }

std::string relative_path(std::string_view base, std::string_view target) {
  const std::vector<std::string_view> from = split_path_segments(base);
  const std::vector<std::string_view> to = split_path_segments(target);
  // An absolute path starts with an empty segment, so "/repo" and "x" differ at once and the
  // target is returned. Two relative paths with different first names take this exit as well.
  if (!same_segment(from.front(), to.front())) return std::string(target);
  // Segments are compared as written, so "." and ".." count as ordinary names; resolve both paths
  // first if they may contain them.
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && same_segment(from[common], to[common])) ++common;
  // From "/repo/a" to "/x" only the empty root segment is common, which leaves two ".." and then
  // "x": "../../x".
  std::vector<std::string_view> parts(from.size() - common, "..");
  parts.insert(parts.end(), to.begin() + static_cast<std::ptrdiff_t>(common), to.end());
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

std::string relative_path_slashed(std::string_view base, std::string_view target) {
  return forward_slashes(relative_path(base, target));
}

// The "/" test catches targets that `relative_path` hands back unchanged. An empty text, meaning
// the base itself, does not escape.
bool escapes_repository(std::string_view relative) { return relative.starts_with("..") || relative.starts_with('/'); }

std::optional<std::string> next_guard_script(const std::vector<ScriptWord>& words, std::size_t* cursor) {
  while (*cursor < words.size()) {
    // The cursor moves before the word is judged, so after a match the next call starts at the
    // following word. The pointer must not be null.
    const ScriptWord& word = words[(*cursor)++];
    if (!word.file_operand) continue;
    const std::string name = path_base_name(word.text);
    // Only the base name is compared, so a guard script matches in whatever folder the command
    // names it.
    for (std::string_view guard : k_guard_scripts)
      if (name == guard) return name;
  }
  return std::nullopt;
}

}  // namespace morvik::engine
