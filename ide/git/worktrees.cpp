#include "ide/git/worktrees.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>

#include "platform/unique_fd.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Git's small record files; none is near this.
constexpr std::size_t k_record_limit = 8192;

// One of git's small record files, `name` below the folder `at`, read whole; else the error (0 for
// one that is not small). A pipe standing there is not waited on; a link is followed only when
// `follow`.
std::expected<std::string, int> read_record(int at, const char* name, bool follow) {
  const platform::UniqueFd file(::openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!file) return std::unexpected(errno);
  char text[k_record_limit];
  std::size_t size = 0;
  for (;;) {
    const ssize_t n = ::read(file.get(), text + size, sizeof text - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
    if (size == sizeof text) return std::unexpected(0);
  }
  return std::string(text, size);
}

std::string_view trimmed_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

}  // namespace

std::vector<Worktree> parse_worktree_porcelain(std::string_view text) {
  std::vector<Worktree> records;
  Worktree record;
  const auto end_block = [&] {
    if (!record.path.empty()) {
      record.main = records.empty();
      records.push_back(std::move(record));
    }
    record = Worktree{};
  };
  // Blocks end at an empty line. Reading line by line (rather than splitting at two line feeds)
  // keeps blocks apart also when lines end in CR LF.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      end_block();
    } else if (auto path = after(line, "worktree ")) {
      record.path = *path;
    } else if (auto head = after(line, "HEAD ")) {
      record.head = *head;
    } else if (auto branch = after(line, "branch ")) {
      if (branch->starts_with("refs/heads/")) branch->remove_prefix(std::string_view("refs/heads/").size());
      record.branch = std::string(*branch);
    }
  }
  end_block();
  return records;
}

std::optional<std::vector<Worktree>> read_linked_worktrees(const stdfs::path& git_folder) {
  DIR* records = ::opendir((git_folder / "worktrees").c_str());
  if (records == nullptr) return errno == ENOENT ? std::optional(std::vector<Worktree>{}) : std::nullopt;
  std::vector<Worktree> out;
  bool unsure = false;
  errno = 0;
  while (const dirent* record = ::readdir(records)) {
    const std::string_view id = record->d_name;
    if (id == "." || id == "..") continue;
    const std::string at(id);
    auto gitdir = read_record(::dirfd(records), (at + "/gitdir").c_str(), true);
    if (!gitdir) continue;  // git passes such a record over
    std::string_view path = trimmed_end(*gitdir);
    if (path.ends_with("/.git")) path.remove_suffix(std::string_view("/.git").size());
    Worktree& worktree = out.emplace_back();
    worktree.path = std::string(path);
    // A HEAD that cannot be read, or names a commit, leaves the worktree without a branch, as in
    // git's list; one that is a link, git reads as a link.
    auto head = read_record(::dirfd(records), (at + "/HEAD").c_str(), false);
    if (head) {
      std::string_view ref = trimmed_end(*head);
      if (ref.starts_with("ref:")) {
        ref.remove_prefix(std::string_view("ref:").size());
        while (ref.starts_with(' ') || ref.starts_with('\t')) ref.remove_prefix(1);
        if (ref.starts_with("refs/heads/")) ref.remove_prefix(std::string_view("refs/heads/").size());
        worktree.branch = std::string(ref);
      }
    } else if (head.error() == ELOOP) {
      unsure = true;
    }
    if (!path.starts_with('/')) unsure = true;
    errno = 0;
  }
  const bool listed = errno == 0;
  ::closedir(records);
  if (!listed || unsure) return std::nullopt;
  // git lists them by path.
  std::ranges::sort(out, {}, &Worktree::path);
  return out;
}

}  // namespace morvik::ide
