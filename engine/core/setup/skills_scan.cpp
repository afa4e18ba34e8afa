/*
 * Looks for agent skills folder by folder under the given roots or two default ones, and answers
 * each SKILL.md it can read with a warning instead of a judgement. A root or file that is there
 * but cannot be opened becomes a boundary, with its error put into a word and its path shown
 * relative to the base. The set of names already read spans the roots, so their order decides
 * which copy counts.
 */
#include "engine/core/setup/skills_scan.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/repository/record_paths.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

namespace {

// Both EACCES and EPERM are given as "EPERM"; an error such as EIO comes out as "unknown".
std::string error_code_word(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ? "EPERM" : "unknown";
}

// Where no relative path can be formed, the path is shown whole.
std::string relative_slashed(const fs::path& base, const fs::path& path) {
  const fs::path relative = path.lexically_relative(base);
  return text::lossy_utf8((relative.empty() ? path : relative).generic_string());
}

}  // namespace

SkillScan check_skill_front_matter(const fs::path& base, const fs::path&,
                                   const std::optional<std::vector<std::string>>& roots, bool, const std::string&) {
  std::vector<fs::path> folders;
  if (roots)
    for (const std::string& root : *roots) folders.push_back(normalize_path(base / root));
  else
    folders = {base / ".agents" / "skills", base / ".claude" / "skills"};

  SkillScan scan;
  std::set<std::string> seen;
  for (const fs::path& root : folders) {
    std::error_code ec;
    fs::directory_iterator listing(root, ec);
    if (ec) {
      if (ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        scan.boundaries.push_back(
            new_scan_boundary("unreadable", relative_slashed(base, root), {{"code", error_code_word(ec)}}));
      continue;
    }
    std::vector<std::string> names;
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
      if (ec) break;
      std::error_code kind_ec;
      if (fs::is_directory(listing->path(), kind_ec)) names.push_back(listing->path().filename().string());
    }
    // Directory order is unspecified, so sorting keeps the output the same from run to run.
    std::ranges::sort(names);
    for (const std::string& name : names) {
      if (seen.contains(name)) continue;
      const fs::path file = root / name / "SKILL.md";
      const std::string shown = text::lossy_utf8(name);
      std::error_code file_ec;
      if (fs::is_directory(file, file_ec)) {
        scan.boundaries.push_back(
            new_scan_boundary("unreadable-file", relative_slashed(base, file), {{"code", "EISDIR"}, {"skill", shown}}));
        continue;
      }
      const auto bytes = morvik::fs::read_file(file, std::uint64_t{1} << 20);
      if (!bytes) {
        // A folder without a SKILL.md is no skill, so it is neither counted nor reported.
        if (bytes.error().kind == morvik::fs::ReadError::Kind::missing) continue;
        scan.boundaries.push_back(
            new_scan_boundary("unreadable-file", relative_slashed(base, file),
                              {{"code", error_code_word(bytes.error().error)}, {"skill", shown}}));
        continue;
      }
      // Noted only after a successful read, so a name unreadable in one root can still be found in
      // a later one.
      seen.insert(name);
      ++scan.found;
      scan.warnings.push_back(
          {shown, "the front matter of " + shown +
                      "/SKILL.md was not judged: this engine does not read skill front matter yet, so this guard "
                      "does not vouch for how the skill is routed."});
    }
  }
  return scan;
}

}  // namespace morvik::engine
