/*
 * Reads a surface file beneath the repository, and decides in fixed words who may write a surface
 * and how it came to be examined. A read first judges the joined path, then opens the file again
 * from the repository folder and judges the descriptor, and each failure there becomes a state and
 * a code. Custody starts from the target's table row, and only for an owned row asks the origin,
 * which takes the stamp's word first and the text around the managed region second. Extent,
 * governance and placement are lookups on words. No state is kept between calls.
 */
#include "engine/core/surfaces/surface_custody.hpp"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/js/js_text.hpp"
#include "engine/core/ledger/placement.hpp"
#include "engine/core/surfaces/managed_block.hpp"
#include "platform/beneath.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// 16 shifted left by 20 is 16,777,216 bytes, the limit handed to the descriptor read.
constexpr std::uint64_t k_surface_read_limit = std::uint64_t{16} << 20;

// Every refusal is built here without text, so the text is set only for a state of "present".
SurfaceCustody not_read(std::string state, std::string code, std::optional<std::string> kind = std::nullopt) {
  return {std::nullopt, std::move(state), std::move(code), std::move(kind)};
}

// Works on the text of the path alone, so it serves paths that do not exist: "/a/./b/../c" gives
// "/a/c", and ".." at the root stays there, so "/../x" gives "/x". A link before a ".." is not
// followed.
fs::path lexically_absolute(const fs::path& path) {
  std::error_code ec;
  const fs::path absolute = path.is_absolute() ? path : fs::current_path(ec) / path;
  fs::path out = absolute.root_path();
  for (const fs::path& part : absolute.relative_path()) {
    // A trailing slash shows up as an empty last part, and appending that would put the slash
    // back.
    if (part == "." || part.empty()) continue;
    if (part == "..") {
      if (out.has_relative_path()) out = out.parent_path();
      continue;
    }
    out /= part;
  }
  return out;
}

// Compares whole components and not characters, so "/srv/repo" begins "/srv/repo/a" but not
// "/srv/repo2".
bool starts_with_components(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

// Empty parts are dropped, so "a//b/" gives root/a/b and a leading slash cannot replace the root,
// as appending an absolute path would. A ".." is kept, which leaves it to the caller to check
// where the result lies.
fs::path surface_destination(const fs::path& root, std::string_view rel) {
  fs::path out = root;
  std::size_t at = 0;
  while (at <= rel.size()) {
    // With no slash left the end of `rel` counts as one, which sets `at` past the size and ends
    // the loop after the last part.
    const std::size_t slash = std::min(rel.find('/', at), rel.size());
    if (slash > at) out /= std::string(rel.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// Drops a CR only directly before an LF, so "a\r\nb \r\n" becomes "a\nb". A lone CR inside the
// text stays and counts as a difference.
std::string normalised_surface_text(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return std::string(js_trim_end(out));
}

// Climbs one parent at each failure, whatever its cause, and does not put the unresolved tail
// back: when only /r exists, /r/new/x.md gives /r.
std::optional<fs::path> resolve_existing_ancestor(const fs::path& path) {
  fs::path at = lexically_absolute(path);
  for (;;) {
    std::error_code ec;
    fs::path canonical = fs::canonical(at, ec);
    if (!ec) return canonical;
    const fs::path parent = at.parent_path();
    // The root is its own parent, so without this test the climb would never end.
    if (parent.empty() || parent == at) return std::nullopt;
    at = parent;
  }
}

// Folders are left out because their link count is commonly above one without a second name.
bool is_hard_linked(const struct stat& st) { return !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && st.st_nlink > 1; }

bool lies_inside_repository(const fs::path& path, const fs::path& repository) {
  struct stat st {};
  // lstat looks at the last component itself, so a link is refused even when its target lies
  // inside. A path where nothing stands passes and is judged by its parent.
  if (::lstat(path.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || is_hard_linked(st))) return false;
  const auto root = resolve_existing_ancestor(repository);
  if (!root) return false;
  const fs::path parent = lexically_absolute(path).parent_path();
  if (parent.empty()) return true;
  const auto resolved = resolve_existing_ancestor(parent);
  if (!resolved) return true;
  // Both sides are canonical by now, so comparing components is enough and links among the folders
  // count by where they land.
  return *resolved == *root || starts_with_components(*resolved, *root);
}

SurfaceCustody read_surface_custody(const fs::path& repository, std::string_view rel) {
  const fs::path full = surface_destination(repository, rel);
  struct stat st {};
  // stat follows links, so a link to nothing is absent, while a link to a real file goes on to be
  // refused as out of bounds. Every failure is told as ENOENT, a file used as a folder included.
  if (::stat(full.c_str(), &st) != 0) return not_read("absent", "ENOENT");
  if (S_ISDIR(st.st_mode)) return not_read("unreadable", "ENOTFILE", "directory");
  if (!lies_inside_repository(full, repository)) return not_read("out-of-bounds", "outside-repository");
  // What is read is what was looked at, whatever the path names meanwhile: the file is opened from
  // the repository's own folder, a link on the way followed only while it stays inside and the file
  // itself never through a link, and it must still be a file of one name.
  auto root = platform::open_folder(repository);
  if (!root) return not_read("absent", "ENOENT");
  // Folds inner ".." parts first, so "sub/../sub/x.md" is opened as "sub/x.md".
  const std::string inside = fs::path(rel).lexically_normal().generic_string();
  // Without O_NONBLOCK, opening a pipe would wait for a writer. O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  auto file = platform::open_beneath(*root, inside, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (!file) {
    const int error = file.error().value();
    // The file was there for stat and may have gone since, so absence is told again here.
    if (error == ENOENT || error == ENOTDIR) return not_read("absent", error == ENOTDIR ? "ENOTDIR" : "ENOENT");
    if (platform::leads_out(file.error())) return not_read("out-of-bounds", "outside-repository");
    return not_read("unreadable", error == EACCES || error == EPERM ? "EPERM" : "unknown");
  }
  struct stat opened {};
  if (::fstat(file->get(), &opened) != 0) return not_read("unreadable", "unknown");
  if (S_ISDIR(opened.st_mode)) return not_read("unreadable", "ENOTFILE", "directory");
  if (is_hard_linked(opened)) return not_read("out-of-bounds", "outside-repository");
  auto bytes = morvik::fs::read_descriptor(file->get(), full, k_surface_read_limit);
  if (!bytes) {
    const int error = bytes.error().error.value();
    if (bytes.error().kind == morvik::fs::ReadError::Kind::missing)
      return not_read("absent", error == ENOTDIR ? "ENOTDIR" : "ENOENT");
    if (error == EACCES || error == EPERM) return not_read("unreadable", "EPERM");
    return not_read("unreadable", "unknown");
  }
  return {text::lossy_utf8(*bytes), "present", std::nullopt, "file"};
}

// A target without a row is not canonical, which lets resolved_custody read the row once this has
// returned true.
bool is_canonical_target(const SurfaceTarget& target) {
  return target.row && target.path == target.row->path && target.row->canonical != false;
}

// True only with exactly one governing region. Before it may stand the front matter for "mdc" and
// otherwise white space alone; after it, white space alone, since "\n" normalises to nothing. The
// region's offsets count from behind any byte order mark.
bool outside_region_is_ours(std::string_view text, std::string_view format) {
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const ledger::RegionPlacement placement = ledger::locate_marked_region(text, k_mark_start, k_mark_end);
  if (!placement.region || placement.governed_count != 1) return false;
  const auto region = governing_region_bytes(text);
  if (!region) return false;
  const std::string_view before = format == "mdc" ? k_mdc_frontmatter : std::string_view();
  return normalised_surface_text(text.substr(0, region->first)) == normalised_surface_text(before) &&
         normalised_surface_text(text.substr(region->second)) == normalised_surface_text("\n");
}

// A stamp entry with the exact written word settles the answer without a look at the text. A null
// stamp, or origins of another type, falls through to the text.
std::string_view surface_origin(std::string_view path, std::string_view text, const JsValue* stamp,
                                std::string_view format) {
  const JsObject* object = stamp ? stamp->object() : nullptr;
  const JsValue* origins = object ? object->find(k_surface_origins_key) : nullptr;
  const JsValue* found = nullptr;
  if (origins && origins->object()) {
    found = origins->object()->find(path);
  } else if (origins && origins->array()) {
    // Origins held as an array are looked up by index, so a path such as "CLAUDE.md" finds nothing
    // there.
    const auto index = parse_js_array_index(path);
    if (index && *index < origins->array()->size()) found = &(*origins->array())[*index];
  }
  if (found && found->string() && *found->string() == k_surface_origin_written) return "recorded";
  return outside_region_is_ours(text, format) ? "sole-content" : "unknown";
}

std::string_view resolved_custody(const SurfaceTarget& target, std::string_view text, const JsValue* stamp) {
  if (!is_canonical_target(target)) return "read-only";
  if (target.row->custody == "shared") return "shared";
  if (target.row->custody != "owned") return "read-only";
  // "owned" in the row is the most a file can get: with an unknown origin only its region may be
  // written.
  return surface_origin(target.path, text, stamp, target.row->format) == "unknown" ? "shared" : "owned";
}

std::string_view custody_extent(std::string_view custody) {
  if (custody == "owned") return "whole-file";
  if (custody == "shared") return "managed-region";
  return "recognition-only";
}

std::string_view surface_governance(std::string_view path, bool canonical, std::string_view enrolment) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The name is tested before `canonical`, so these two are never projected, at any depth.
  if (name == "AGENT.md" || name == "CLAUDE.local.md") return "recognition-only";
  if (canonical) return "projected";
  return enrolment == "basename" ? "recognised" : "enrolled-location";
}

// The values are writes_here, grades_omission and may_block, in that order. Any other word,
// "projected" among them, takes the defaults, all true.
GovernanceFacts governance_facts(std::string_view governance) {
  if (governance == "enrolled-location") return {false, true, true};
  if (governance == "recognised") return {false, false, true};
  if (governance == "recognition-only") return {false, false, false};
  return {};
}

// Matches the code exactly. Several codes share one kind and differ in the sentence. The views
// point at literals, so they outlive the call.
std::optional<PlacementKind> placement_projection(std::string_view code) {
  static constexpr std::array<std::pair<std::string_view, PlacementKind>, 10> k_table = {{
      {"markers-absent", {"surface-structure-corrupt", "both markers were not found in this document"}},
      {"markers-reversed", {"surface-structure-corrupt", "the closing marker appears before the opening marker"}},
      {"markers-unlocatable",
       {"surface-structure-corrupt", "the markers could not be placed on any line of the structural pass"}},
      {"region-not-contiguous",
       {"surface-structure-corrupt", "the managed region is not contiguous in the structural pass"}},
      {"duplicate-regions", {"surface-multiple-blocks", "this document carries more than one managed region"}},
      {"markers-contained",
       {"surface-region-not-governing",
        "the managed region's markers are inside a container rather than at the top level"}},
      {"region-enclosed", {"surface-region-not-governing", "a structural region encloses the complete managed region"}},
      {"region-crosses-boundary",
       {"surface-region-not-governing",
        "a structural region crosses one end of the managed region without lying inside it"}},
      {"undeclared-visibility",
       {"surface-region-not-governing",
        "a line of the managed region carries a visibility state this product does not declare"}},
      {"content-not-presented",
       {"surface-region-not-governing",
        "every line between the markers stands in a context no reader sees, so the region presents nothing"}},
  }};
  for (const auto& [c, kind] : k_table)
    if (c == code) return kind;
  return std::nullopt;
}

}  // namespace morvik::engine
