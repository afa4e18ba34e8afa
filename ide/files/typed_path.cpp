/*
 * Turns text a person typed into a place in a repository, a path outside them all, or a reason why
 * neither was found. Full paths and addresses are checked once as they stand, while relative text
 * is tried beneath each repository and then each desktop folder. Both ways end in
 * `locate_in_repositories`.
 */
#include "ide/files/typed_path.hpp"

#include <nlohmann/json.hpp>
#include <system_error>

#include "common/fs/paths.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/open_path.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

TypedPathAnswer none(std::string why) { return {.kind = TypedPathAnswer::Kind::none, .why = std::move(why)}; }

// Compares whole parts, split at either slash: "a/../b" climbs, "a..b" does not.
bool climbs(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

TypedPathAnswer locate_in_repositories(const stdfs::path& path, const std::vector<RepositoryRow>& rows) {
  std::error_code error;
  stdfs::path canonical = stdfs::canonical(path, error);
  // A path that cannot be resolved is compared as given.
  if (error) canonical = path;
  for (const auto& row : rows) {
    const stdfs::path folder = stdfs::canonical(row.folder, error);
    // A repository folder that cannot be resolved is passed over, so one missing folder does not
    // stop the search.
    if (error) continue;
    if (!morvik::fs::is_inside(canonical.native(), folder.native())) continue;
    std::string rel = canonical.lexically_relative(folder).generic_string();
    // The repository folder itself comes out as "."; the root is written as an empty `rel`.
    if (rel == ".") rel.clear();
    // The first matching row wins, so row order decides between nested repositories. `root` is the
    // folder as stored, though `rel` was measured from its canonical form.
    return {.kind = TypedPathAnswer::Kind::project,
            .root = row.folder,
            .rel = std::move(rel),
            .project = row.project,
            .repository = row.repository};
  }
  return {.kind = TypedPathAnswer::Kind::outside, .path = canonical.string()};
}

TypedPathAnswer resolve_typed_path(std::string_view typed, const std::vector<RepositoryRow>& rows,
                                   const std::vector<stdfs::path>& desktops) {
  const std::string s = clean_path_text(typed);
  if (s.empty()) return none("No path was given.");
  // A full path, a network path or an address: the open check says what it is.
  const bool full = s.front() == '/' || s.front() == '\\' || s.find("://") != std::string::npos;
  if (full) {
    auto checked = check_file_path_to_open(s);
    if (!checked) return none(std::move(checked.error()));
    return locate_in_repositories(*checked, rows);
  }
  if (climbs(s)) return none(text::shown_controls(s) + " climbs out of its folder (..), so it isn't followed.");
  std::vector<stdfs::path> bases;
  for (const auto& row : rows) bases.emplace_back(row.folder);
  bases.insert(bases.end(), desktops.begin(), desktops.end());
  // The first base where the check succeeds decides; failures are dropped and end in the one
  // sentence below.
  for (const auto& base : bases) {
    if (auto checked = check_file_path_to_open((base / s).string())) return locate_in_repositories(*checked, rows);
  }
  return none("No file called " + text::shown_controls(s) + " was found in your projects or on your Desktop.");
}

nlohmann::ordered_json typed_path_json(const TypedPathAnswer& answer) {
  nlohmann::ordered_json out;
  switch (answer.kind) {
    case TypedPathAnswer::Kind::project:
      out["kind"] = "project";
      out["root"] = answer.root;
      out["rel"] = answer.rel;
      out["project"] = answer.project;
      out["repository"] = answer.repository;
      break;
    case TypedPathAnswer::Kind::outside:
      out["kind"] = "outside";
      out["path"] = answer.path;
      break;
    case TypedPathAnswer::Kind::none:
      out["kind"] = "none";
      out["why"] = answer.why;
      break;
  }
  return out;
}

}  // namespace morvik::ide
