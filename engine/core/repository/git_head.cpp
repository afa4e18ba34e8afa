#include "engine/core/repository/git_head.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/fs/read_file.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

namespace {

// Symbolic refs may point at symbolic refs; git itself gives up after five.
constexpr int k_max_symref_depth = 5;

// What git keeps in one line (HEAD, a loose ref, a `.git` file, commondir) fits in a path's length
// with room to spare; packed-refs lists every ref of a large repository.
constexpr std::uint64_t k_line_file_limit = 16 << 10;
constexpr std::uint64_t k_packed_refs_limit = std::uint64_t{64} << 20;

// The bytes of a regular file of at most `limit` bytes; none for anything else (a folder named
// like a ref, a named pipe or device in a file's place, a file far larger than git writes).
std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t limit = k_line_file_limit) {
  auto bytes = morvik::fs::read_file(path, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::string_view trim_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

bool is_object_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// A ref name is only ever joined to the git folder when it stays inside "refs/": a HEAD file that
// says "ref: ../../elsewhere" must not make us read files outside the repository.
bool is_safe_ref_name(std::string_view name) {
  if (!name.starts_with("refs/")) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

struct GitDirs {
  fs::path git_dir;     // holds HEAD (per worktree)
  fs::path common_dir;  // holds refs/ and packed-refs
};

std::optional<GitDirs> find_git_dirs(const fs::path& root) {
  std::error_code ec;
  fs::path git_dir;
  const fs::path dot_git = root / ".git";
  const auto status = fs::status(dot_git, ec);
  if (fs::is_directory(status)) {
    git_dir = dot_git;
  } else if (fs::is_regular_file(status)) {
    const auto text = read_small_file(dot_git);
    if (!text) return std::nullopt;
    std::string_view line = trim_line_end(*text);
    if (!line.starts_with("gitdir: ")) return std::nullopt;
    fs::path target(std::string(line.substr(8)));
    git_dir = target.is_absolute() ? target : root / target;
  } else if (fs::is_regular_file(root / "HEAD", ec) && fs::is_directory(root / "objects", ec)) {
    git_dir = root;  // a bare repository
  } else {
    return std::nullopt;
  }
  GitDirs dirs{git_dir, git_dir};
  if (const auto common = read_small_file(git_dir / "commondir")) {
    fs::path target(std::string(trim_line_end(*common)));
    dirs.common_dir = target.is_absolute() ? target : git_dir / target;
  }
  return dirs;
}

std::optional<std::string> packed_ref(const fs::path& common_dir, std::string_view name) {
  const auto text = read_small_file(common_dir / "packed-refs", k_packed_refs_limit);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = trim_line_end(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == '^') continue;
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) continue;
    if (line.substr(space + 1) == name && is_object_id(line.substr(0, space))) {
      return std::string(line.substr(0, space));
    }
  }
  return std::nullopt;
}

// Resolves the contents of HEAD or of a loose ref file to an object id.
std::optional<std::string> resolve(const GitDirs& dirs, std::string_view content, int depth) {
  content = trim_line_end(content);
  if (is_object_id(content)) return std::string(content);
  if (!content.starts_with("ref: ") || depth >= k_max_symref_depth) return std::nullopt;
  const std::string_view name = content.substr(5);
  if (!is_safe_ref_name(name)) return std::nullopt;
  // Per-worktree refs live beside HEAD; everything else in the common folder.
  for (const fs::path& dir : {dirs.git_dir, dirs.common_dir}) {
    if (const auto loose = read_small_file(dir / std::string(name))) return resolve(dirs, *loose, depth + 1);
  }
  return packed_ref(dirs.common_dir, name);
}

}  // namespace

std::optional<std::string> read_git_head(const fs::path& root) {
  const auto dirs = find_git_dirs(root);
  if (!dirs) return std::nullopt;
  const auto head = read_small_file(dirs->git_dir / "HEAD");
  if (!head) return std::nullopt;
  return resolve(*dirs, *head, 0);
}

}  // namespace morvik::engine
