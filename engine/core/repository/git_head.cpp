#include "engine/core/repository/git_head.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/fs/read_file.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;

namespace {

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

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view k_space = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(k_space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(k_space) - first + 1);
}

// A commit id as git writes one: 40 to 64 hexadecimal digits, given back in lower case.
std::optional<std::string> commit_id(std::string_view text) {
  if (text.size() < 40 || text.size() > 64) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return out;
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
  fs::path git_dir = root / ".git";
  const auto status = fs::status(git_dir, ec);
  if (fs::is_regular_file(status)) {
    // A worktree or submodule checkout names its git folder.
    const auto text = read_small_file(git_dir);
    if (!text) return std::nullopt;
    const std::string_view line = trimmed(*text);
    if (!line.starts_with("gitdir:")) return std::nullopt;
    const fs::path target(std::string(trimmed(line.substr(7))));
    git_dir = target.is_absolute() ? target : root / target;
  } else if (!fs::exists(status) && fs::is_regular_file(root / "HEAD", ec) && fs::is_directory(root / "objects", ec)) {
    git_dir = root;  // a bare repository
  }
  GitDirs dirs{git_dir, git_dir};
  if (const auto common = read_small_file(git_dir / "commondir")) {
    const fs::path target(std::string(trimmed(*common)));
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
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || trimmed(line.substr(space + 1)) != name) continue;
    if (auto id = commit_id(line.substr(0, space))) return id;
  }
  return std::nullopt;
}

// The commit HEAD names: a commit id itself (a detached HEAD), or through "ref:" a loose ref in
// the git folder, then in the common folder, then the packed refs.
std::optional<std::string> resolve(const GitDirs& dirs, std::string_view head) {
  head = trimmed(head);
  if (head.size() < 4) return std::nullopt;
  if (!head.starts_with("ref:")) return commit_id(head);
  const std::string_view name = trimmed(head.substr(4));
  if (!is_safe_ref_name(name)) return std::nullopt;
  for (const fs::path& dir : {dirs.git_dir, dirs.common_dir}) {
    if (const auto loose = read_small_file(dir / std::string(name)))
      if (auto id = commit_id(trimmed(*loose))) return id;
  }
  return packed_ref(dirs.common_dir, name);
}

}  // namespace

std::optional<std::string> read_git_head(const fs::path& root) {
  const auto dirs = find_git_dirs(root);
  if (!dirs) return std::nullopt;
  const auto head = read_small_file(dirs->git_dir / "HEAD");
  if (!head) return std::nullopt;
  return resolve(*dirs, *head);
}

}  // namespace morvik::engine
