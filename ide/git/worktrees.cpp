#include "ide/git/worktrees.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "ide/git/git.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Git's small record files (HEAD, a loose ref, gitdir, locked, the config); none is near this.
constexpr std::size_t k_record_limit = 64 * 1024;
// A repository's packed refs can be large; past this git is asked.
constexpr std::size_t k_packed_refs_limit = 64 * 1024 * 1024;
constexpr std::size_t k_sha1_hex = 40;
constexpr std::string_view k_heads = "refs/heads/";
constexpr std::string_view k_gone_reason = "gitdir file points to non-existent location";

// The file `name` below the folder `at`, read whole; else the error (EFBIG for one past `limit`).
// A pipe standing there is not waited on; a link is followed only when `follow`.
std::expected<std::string, int> read_record(int at, const char* name, bool follow, std::size_t limit = k_record_limit) {
  const platform::UniqueFd file(::openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!file) return std::unexpected(errno);
  std::string text;
  std::size_t size = 0;
  for (;;) {
    if (text.size() == size) {
      if (size > limit) return std::unexpected(EFBIG);
      text.resize(std::max<std::size_t>(4096, size * 2));
    }
    const ssize_t n = ::read(file.get(), text.data() + size, text.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(errno);
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > limit) return std::unexpected(EFBIG);
  text.resize(size);
  return text;
}

// git's own idea of white space.
bool git_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed_end(std::string_view text) {
  while (!text.empty() && git_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trimmed(std::string_view text) {
  text = trimmed_end(text);
  while (!text.empty() && git_space(text.front())) text.remove_prefix(1);
  return text;
}

std::optional<std::string_view> after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_object_id(std::string_view text) {
  return text.size() == k_sha1_hex &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A branch name git reads as it stands: anything git might refuse or read another way is its to say.
bool plain_branch_name(std::string_view name) {
  if (name.empty() || name.starts_with('.') || name.starts_with('/') || name.ends_with('/') ||
      name.ends_with(".lock") || name.ends_with('.'))
    return false;
  if (name.find("..") != std::string_view::npos || name.find("//") != std::string_view::npos ||
      name.find("/.") != std::string_view::npos || name.find("@{") != std::string_view::npos ||
      name.find(".lock/") != std::string_view::npos)
    return false;
  return std::ranges::none_of(name, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f || std::string_view(" ~^:?*[\\").find(c) != std::string_view::npos;
  });
}

// A lock reason git writes out without quoting it.
bool plain_reason(std::string_view reason) {
  return std::ranges::none_of(reason, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u >= 0x7f || c == '"' || c == '\\';
  });
}

bool truthy(std::string_view value) {
  const std::string v = lowered(value);
  return v.empty() || v == "true" || v == "yes" || v == "on" || v == "1";
}

// Whether the repository's config leaves the list as the files read plainly give it: not bare, paths
// compared case by case, no extension, nothing included from elsewhere.
bool plain_config(std::string_view text) {
  std::string section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.starts_with('[')) {
      const std::size_t close = line.find(']');
      if (close == std::string_view::npos) return false;
      section = lowered(trimmed(line.substr(1, close - 1)));
      if (section.starts_with("include") || section == "extensions") return false;
      line = trimmed(line.substr(close + 1));
    }
    if (line.empty() || line.starts_with('#') || line.starts_with(';')) continue;
    if (line.ends_with('\\')) return false;
    if (section != "core") continue;
    const std::size_t equals = line.find('=');
    const std::string key = lowered(trimmed(line.substr(0, equals)));
    std::string_view value = equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
    value = trimmed(value.substr(0, value.find_first_of("#;")));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if ((key == "bare" || key == "ignorecase") && (equals == std::string_view::npos || truthy(value))) return false;
  }
  return true;
}

// Whether git writes its own sentences (a prunable worktree's reason) in English here.
bool messages_in_english() {
  const auto value = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string_view(v ? v : "");
  };
  std::string_view locale = value("LC_ALL");
  if (locale.empty()) locale = value("LC_MESSAGES");
  if (locale.empty()) locale = value("LANG");
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return true;
  const std::string_view language = value("LANGUAGE");
  return locale.starts_with("en") && (language.empty() || language.starts_with("en"));
}

// What git itself would be told to read otherwise, from its environment.
bool git_environment_plain() {
  for (const char* name : {"GIT_DIR", "GIT_COMMON_DIR", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT"})
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') return false;
  return true;
}

// A repository's own git folder, opened, and the refs read from it.
class GitFolder {
 public:
  explicit GitFolder(platform::UniqueFd folder) : folder_(std::move(folder)) {}

  int fd() const { return folder_.get(); }

  // Fills `head`, `branch` and `detached` of `worktree` from its HEAD file `head_file` (relative to
  // the git folder); false where git might read it otherwise.
  bool read_head(const std::string& head_file, Worktree& worktree) {
    auto head = read_record(fd(), head_file.c_str(), false);
    if (!head) return false;
    std::string_view text = trimmed_end(*head);
    if (auto target = after(text, "ref:")) {
      while (!target->empty() && git_space(target->front())) target->remove_prefix(1);
      if (!target->starts_with(k_heads) || !plain_branch_name(target->substr(k_heads.size()))) return false;
      auto commit = branch_commit(*target);
      if (!commit) return false;
      worktree.branch = std::string(target->substr(k_heads.size()));
      worktree.head = std::move(*commit);
      return true;
    }
    if (!is_object_id(text)) return false;
    worktree.head = std::string(text);
    worktree.detached = true;
    return true;
  }

 private:
  // The commit the branch `ref` ("refs/heads/...") names, zeros for one not made yet; none where
  // the ref cannot be read plainly.
  std::optional<std::string> branch_commit(std::string_view ref) {
    const std::string name(ref);
    auto loose = read_record(fd(), name.c_str(), false);
    if (loose) {
      const std::string_view id = trimmed_end(*loose);
      if (!is_object_id(id)) return std::nullopt;
      return std::string(id);
    }
    if (loose.error() != ENOENT && loose.error() != ENOTDIR && loose.error() != EISDIR) return std::nullopt;
    if (!packed_) {
      auto packed = read_record(fd(), "packed-refs", false, k_packed_refs_limit);
      if (!packed && packed.error() != ENOENT) return std::nullopt;
      packed_ = packed ? std::move(*packed) : std::string();
    }
    std::string_view rest = *packed_;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.empty() || line.starts_with('#') || line.starts_with('^')) continue;
      if (line.size() > k_sha1_hex && line[k_sha1_hex] == ' ' && line.substr(k_sha1_hex + 1) == ref) {
        if (!is_object_id(line.substr(0, k_sha1_hex))) return std::nullopt;
        return std::string(line.substr(0, k_sha1_hex));
      }
    }
    return std::string(k_sha1_hex, '0');
  }

  platform::UniqueFd folder_;
  std::optional<std::string> packed_;
};

bool owned_by_us(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
}

// Calls `each` with the name of every entry of the records folder `records` (git's `worktrees`
// folder) and closes it; false when the folder could not be listed to its end.
template <typename Each>
bool each_record(DIR* records, Each each) {
  errno = 0;
  while (const dirent* record = ::readdir(records)) {
    const std::string_view id = record->d_name;
    if (id != "." && id != "..") each(id);
    errno = 0;
  }
  const bool listed = errno == 0;
  ::closedir(records);
  return listed;
}

// git names a linked worktree by its `.git` less "/.git".
std::string_view folder_of(std::string_view dotgit) {
  if (dotgit.ends_with("/.git")) dotgit.remove_suffix(std::string_view("/.git").size());
  return dotgit;
}

// The worktree's `.git` as its record's `gitdir` text names it; none where git might read the text
// otherwise (a relative path, white space before the line's end).
std::optional<std::string_view> recorded_dotgit(std::string_view gitdir) {
  const std::string_view dotgit = trimmed_end(gitdir);
  // git looks for the worktree's `.git` with only line ends taken off: the same text, or git says.
  std::string_view line_ends_off = gitdir;
  while (!line_ends_off.empty() && (line_ends_off.back() == '\n' || line_ends_off.back() == '\r'))
    line_ends_off.remove_suffix(1);
  if (!folder_of(dotgit).starts_with('/') || line_ends_off != dotgit) return std::nullopt;
  return dotgit;
}

// The linked worktree git keeps as `id`: none when git passes the record over; false in `plain`
// where git might read it otherwise.
std::optional<Worktree> linked_worktree(GitFolder& git, const std::string& id, bool& plain) {
  const std::string at = "worktrees/" + id;
  auto gitdir = read_record(git.fd(), (at + "/gitdir").c_str(), true);
  if (!gitdir || gitdir->empty()) return std::nullopt;  // git passes such a record over
  const auto dotgit = recorded_dotgit(*gitdir);
  if (!dotgit) {
    plain = false;
    return std::nullopt;
  }
  Worktree worktree;
  worktree.path = std::string(folder_of(*dotgit));
  if (!git.read_head(at + "/HEAD", worktree)) {
    plain = false;
    return std::nullopt;
  }
  auto locked = read_record(git.fd(), (at + "/locked").c_str(), true);
  if (locked) {
    const std::string_view reason = trimmed(*locked);
    if (!plain_reason(reason)) plain = false;
    worktree.locked = std::string(reason);
  } else if (locked.error() != ENOENT) {
    plain = false;
  } else {
    struct stat st {};
    const std::string checkout(*dotgit);
    if (::lstat(checkout.c_str(), &st) != 0) {
      if (!messages_in_english()) plain = false;
      worktree.prunable = std::string(k_gone_reason);
    }
  }
  return worktree;
}

// Sets the worktree's branch from its HEAD file `name` below `at`: a HEAD that cannot be read, or
// names a commit, leaves it without one, as in git's list. False for a HEAD that is a link, which
// git reads as a link.
bool read_branch(int at, const char* name, Worktree& worktree) {
  auto head = read_record(at, name, false);
  if (!head) return head.error() != ELOOP;
  std::string_view ref = trimmed_end(*head);
  if (ref.starts_with("ref:")) {
    ref.remove_prefix(std::string_view("ref:").size());
    while (ref.starts_with(' ') || ref.starts_with('\t')) ref.remove_prefix(1);
    if (ref.starts_with(k_heads)) ref.remove_prefix(k_heads.size());
    worktree.branch = std::string(ref);
  }
  return true;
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
      if (branch->starts_with(k_heads)) branch->remove_prefix(k_heads.size());
      record.branch = std::string(*branch);
    } else if (line == "bare") {
      record.bare = true;
    } else if (line == "detached") {
      record.detached = true;
    } else if (line == "locked") {
      record.locked = std::string();
    } else if (auto reason = after(line, "locked ")) {
      record.locked = std::string(*reason);
    } else if (auto why = after(line, "prunable ")) {
      record.prunable = std::string(*why);
    }
  }
  end_block();
  return records;
}

std::optional<std::vector<Worktree>> read_worktree_records(const stdfs::path& top) {
  if (!git_environment_plain()) return std::nullopt;
  const platform::UniqueFd top_fd(::open(top.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  if (!top_fd || !owned_by_us(top_fd.get())) return std::nullopt;
  platform::UniqueFd git_fd(::openat(top_fd.get(), ".git", O_RDONLY | O_CLOEXEC | O_DIRECTORY | O_NOFOLLOW));
  if (!git_fd || !owned_by_us(git_fd.get())) return std::nullopt;
  GitFolder git(std::move(git_fd));
  // A git folder that is itself a linked worktree's, or whose config changes how git reads it.
  if (::faccessat(git.fd(), "commondir", F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return std::nullopt;
  auto config = read_record(git.fd(), "config", true);
  if (!config || !plain_config(*config)) return std::nullopt;

  // git names the main checkout by its git folder's real path, less "/.git".
  char* real = ::realpath(top.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::vector<Worktree> out(1);
  out[0].path = real;
  std::free(real);
  out[0].main = true;
  if (!git.read_head("HEAD", out[0])) return std::nullopt;

  const int records_fd = ::openat(git.fd(), "worktrees", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (records_fd < 0) return errno == ENOENT ? std::optional(std::move(out)) : std::nullopt;
  DIR* records = ::fdopendir(records_fd);
  if (records == nullptr) {
    ::close(records_fd);
    return std::nullopt;
  }
  bool plain = true;
  const bool listed = each_record(records, [&](std::string_view id) {
    if (auto linked = linked_worktree(git, std::string(id), plain)) out.push_back(std::move(*linked));
  });
  if (!listed || !plain) return std::nullopt;
  // git lists the linked ones by path, after the main checkout.
  std::ranges::sort(out.begin() + 1, out.end(), {}, &Worktree::path);
  return out;
}

std::optional<std::vector<Worktree>> read_linked_worktrees(const stdfs::path& git_folder) {
  DIR* records = ::opendir((git_folder / "worktrees").c_str());
  if (records == nullptr) return errno == ENOENT ? std::optional(std::vector<Worktree>{}) : std::nullopt;
  std::vector<Worktree> out;
  bool unsure = false;
  const bool listed = each_record(records, [&](std::string_view id) {
    const std::string at(id);
    auto gitdir = read_record(::dirfd(records), (at + "/gitdir").c_str(), true);
    if (!gitdir) return;  // git passes such a record over
    const std::string_view path = folder_of(trimmed_end(*gitdir));
    Worktree& worktree = out.emplace_back();
    worktree.path = std::string(path);
    if (!read_branch(::dirfd(records), (at + "/HEAD").c_str(), worktree)) unsure = true;
    if (!path.starts_with('/')) unsure = true;
  });
  if (!listed || unsure) return std::nullopt;
  // git lists them by path.
  std::ranges::sort(out, {}, &Worktree::path);
  return out;
}

std::optional<std::vector<std::string>> linked_worktree_folders(const stdfs::path& top) {
  if (!git_environment_plain()) return std::nullopt;
  const stdfs::path git_folder = top / ".git";
  struct stat st {};
  if (::lstat(git_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  // A git folder that is itself a linked worktree's keeps no records of its own.
  if (::faccessat(AT_FDCWD, (git_folder / "commondir").c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
    return std::nullopt;
  DIR* records = ::opendir((git_folder / "worktrees").c_str());
  if (records == nullptr) return errno == ENOENT ? std::optional(std::vector<std::string>{}) : std::nullopt;
  std::vector<std::string> out;
  bool plain = true;
  const bool listed = each_record(records, [&](std::string_view id) {
    auto gitdir = read_record(::dirfd(records), (std::string(id) + "/gitdir").c_str(), true);
    if (!gitdir || gitdir->empty()) return;  // git passes the record over
    const auto dotgit = recorded_dotgit(*gitdir);
    if (dotgit) out.emplace_back(folder_of(*dotgit));
    plain = plain && dotgit.has_value();
  });
  if (!listed || !plain) return std::nullopt;
  return out;
}

std::expected<std::vector<Worktree>, std::string> list_worktrees(const stdfs::path& folder) {
  std::error_code ec;
  if (stdfs::is_directory(stdfs::symlink_status(folder / ".git", ec)))
    if (auto recorded = read_worktree_records(folder)) return std::move(*recorded);
  auto listed = run_git(folder, {"worktree", "list", "--porcelain"});
  if (!listed) return std::unexpected(std::move(listed.error()));
  return parse_worktree_porcelain(*listed);
}

Checkout read_checkout(const stdfs::path& folder) {
  Checkout out;
  auto dotgit = read_record(AT_FDCWD, (folder / ".git").c_str(), false);
  if (!dotgit) {
    if (dotgit.error() == ENOENT) return out;
    out.kind = dotgit.error() == EISDIR ? Checkout::Kind::other : Checkout::Kind::unsure;
    return out;
  }
  out.kind = Checkout::Kind::unsure;
  // "gitdir: <absolute path of the record>", which git reads with its white space trimmed.
  const auto named = after(trimmed_end(*dotgit), "gitdir: ");
  if (!named || !named->starts_with('/')) return out;
  out.record = std::string(*named);
  if (out.record.parent_path().filename() != "worktrees") return out;
  out.git_folder = out.record.parent_path().parent_path();
  const platform::UniqueFd record(::open(out.record.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  if (!record) return out;
  // The record finds its repository through `commondir`; git's own is "../..".
  auto common = read_record(record.get(), "commondir", true);
  if (!common || trimmed_end(*common) != "../..") return out;
  auto gitdir = read_record(record.get(), "gitdir", true);
  if (!gitdir) {
    out.kind = Checkout::Kind::other;  // git passes such a record over
    return out;
  }
  const std::string_view path = folder_of(trimmed_end(*gitdir));
  if (!path.starts_with('/')) return out;
  out.worktree.path = std::string(path);
  if (!read_branch(record.get(), "HEAD", out.worktree)) return out;
  out.kind = Checkout::Kind::linked;
  return out;
}

}  // namespace morvik::ide
