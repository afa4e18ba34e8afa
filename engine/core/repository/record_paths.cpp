/*
 * Folds paths lexically, resolves them link by link on disk, and compares the results as text.
 * canonical_path restarts from a freshly normalised path after each link it follows, and
 * canonical_existing_ancestor calls it on ever shorter paths until one resolves. The two root
 * tests read no disk, so their answers are only as good as the form of the paths they are given.
 */
#include "engine/core/repository/record_paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "common/text/os_error.hpp"

namespace morvik::engine {
namespace {

constexpr int k_max_links = 40;

// The names of a path after its root, with "." and ".." folded.
std::vector<std::string> folded_names(const std::filesystem::path& path) {
  // "/a/./b/../c" gives a, c. A trailing slash yields an empty part, which is skipped like ".".
  std::vector<std::string> names;
  for (const auto& part : path.relative_path()) {
    const std::string name = part.native();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Never above the root; with no current folder a leading ".." is dropped as well.
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(name);
  }
  return names;
}

std::filesystem::path join(const std::filesystem::path& root, const std::vector<std::string>& names,
                           std::size_t count) {
  std::string text = root.native();
  for (std::size_t i = 0; i < count; ++i) {
    // The root "/" already ends in a slash and an empty root needs none, so the results are "/a/b"
    // and "a/b", never "//a/b".
    if (!text.empty() && text.back() != '/') text.push_back('/');
    text += names[i];
  }
  return text;
}

}  // namespace

std::filesystem::path normalize_path(const std::filesystem::path& path) {
  std::filesystem::path full = path;
  if (!path.is_absolute()) {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    if (!ec) full = path.empty() ? cwd : cwd / path;
  }
  const bool absolute = full.is_absolute();
  const auto names = folded_names(full);
  return join(absolute ? std::filesystem::path("/") : std::filesystem::path(), names, names.size());
}

std::expected<std::filesystem::path, std::string> canonical_path(const std::filesystem::path& path) {
  std::filesystem::path start = normalize_path(path);
  // Each pass follows at most one link. Passes 0 to 39 may follow one; pass 40 can only confirm
  // that none is left.
  for (int pass = 0; pass <= k_max_links; ++pass) {
    const bool absolute = start.is_absolute();
    const std::filesystem::path root = absolute ? "/" : "";
    const auto names = folded_names(start);
    bool followed = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::filesystem::path built = join(root, names, i + 1);
      struct stat st {};
      if (::lstat(built.c_str(), &st) != 0) return std::unexpected(text::last_os_error_text());
      if (!S_ISLNK(st.st_mode)) continue;
      if (pass == k_max_links) return std::unexpected(std::string("ELOOP: too many symbolic links"));
      // Some file systems report size 0 for a link, so 256 stands in. readlink adds no terminator;
      // the count it returns sets the final length.
      std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
      const ssize_t n = ::readlink(built.c_str(), target.data(), target.size());
      if (n < 0) return std::unexpected(text::last_os_error_text());
      target.resize(static_cast<std::size_t>(n));
      // A relative target resolves against the link's own folder; an absolute one replaces it.
      std::filesystem::path next = join(root, names, i) / std::filesystem::path(target);
      // The names after the link are put back: with /a/link/x and link naming ../b, this makes
      // /a/../b/x, which folds to /b/x.
      for (std::size_t k = i + 1; k < names.size(); ++k) next /= names[k];
      start = normalize_path(next);
      followed = true;
      break;
    }
    if (!followed) {
      const std::filesystem::path built = join(root, names, names.size());
      struct stat st {};
      if (::stat(built.empty() ? "." : built.c_str(), &st) != 0) return std::unexpected(text::last_os_error_text());
      return built;
    }
  }
  return std::unexpected(std::string("ELOOP: too many symbolic links"));
}

std::optional<std::filesystem::path> canonical_existing_ancestor(const std::filesystem::path& path) {
  std::filesystem::path current = normalize_path(path);
  for (;;) {
    if (auto canonical = canonical_path(current)) return *canonical;
    const std::filesystem::path parent = current.parent_path();
    // The root is its own parent and a one-name relative path has an empty one; both end the
    // climb.
    if (parent.empty() || parent == current) return std::nullopt;
    current = parent;
  }
}

bool is_outside_root(const std::filesystem::path& root, const std::filesystem::path& path) {
  const std::string r = root.native();
  const std::string p = path.native();
  if (p == r) return false;
  // The general test below would look for a second slash right after "/" and call "/a" outside.
  if (r == "/") return !p.starts_with("/");
  // The slash check keeps "/repository" from passing as inside "/repo".
  return !(p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/');
}

bool leads_outside_root(const std::filesystem::path& root, const std::filesystem::path& ancestor) {
  // For root /w/new not yet made, ancestor /w is outside root but root is inside it, so the answer
  // is false; for /other both tests hold and it is true.
  return is_outside_root(root, ancestor) && is_outside_root(ancestor, root);
}

}  // namespace morvik::engine
