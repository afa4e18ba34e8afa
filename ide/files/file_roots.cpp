#include "ide/files/file_roots.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;

// Runs `git -C folder worktree list --porcelain` and gives its standard output, or nothing when
// git cannot start or fails. A private stand-in until the shared git helpers exist.
std::optional<std::string> git_worktree_porcelain(const std::string& folder) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  // Reading a repository must never take the person's index lock.
  std::vector<std::string> env_texts{"GIT_OPTIONAL_LOCKS=0"};
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, "GIT_OPTIONAL_LOCKS=", 19) != 0) env_texts.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::string program = "git", c = "-C", dir = folder, a1 = "worktree", a2 = "list", a3 = "--porcelain";
  char* argv[] = {program.data(), c.data(), dir.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, "git", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }

  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// One entry per block (blocks end at a blank line) that has a "worktree" line; the first is main.
std::vector<ListedWorktree> parse_porcelain(std::string_view text) {
  std::vector<ListedWorktree> list;
  ListedWorktree block;
  bool in_block = false;
  const auto finish = [&] {
    if (in_block) {
      block.main = list.empty();
      list.push_back(std::move(block));
    }
    block = ListedWorktree{};
    in_block = false;
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      finish();
    } else if (line.starts_with("worktree ")) {
      in_block = true;
      block.folder = std::string(line.substr(9));
    } else if (in_block && line.starts_with("HEAD ")) {
      block.head = std::string(line.substr(5));
    } else if (in_block && line.starts_with("branch ")) {
      std::string_view branch = line.substr(7);
      if (branch.starts_with("refs/heads/")) branch.remove_prefix(11);
      block.branch = std::string(branch);
    }
  }
  finish();
  return list;
}

std::vector<ListedWorktree> list_with_git(const std::string& folder) {
  const auto output = git_worktree_porcelain(folder);
  return output ? parse_porcelain(*output) : std::vector<ListedWorktree>{};
}

}  // namespace

WorktreeListCache::WorktreeListCache(Lister lister, Clock clock)
    : lister_(lister ? std::move(lister) : Lister(list_with_git)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

std::vector<ListedWorktree> WorktreeListCache::worktrees(const std::string& repository_folder, Age age) {
  const std::string key = folder_key(repository_folder);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = kept_.find(key); found != kept_.end()) {
      const auto now = clock_();
      if (age == Age::any || now < found->second.at || now - found->second.at < k_fresh_for) {
        return found->second.list;
      }
    }
  }
  auto list = lister_(repository_folder);
  std::lock_guard lock(mutex_);
  ++listings_;
  kept_.insert_or_assign(key, Kept{clock_(), list});
  return list;
}

std::size_t WorktreeListCache::listings() const {
  std::lock_guard lock(mutex_);
  return listings_;
}

WorktreeListCache& WorktreeListCache::process() {
  static WorktreeListCache cache;
  return cache;
}

std::vector<FileRoot> list_repository_roots(WorktreeListCache& cache,
                                            const std::vector<RepositoryEntry>& repositories,
                                            WorktreeListCache::Age age, const WritersAt& writers_at) {
  const auto writers = [&](const std::string& folder) {
    return writers_at ? writers_at(folder) : std::vector<std::string>{};
  };
  std::vector<FileRoot> roots;
  for (const auto& repository : repositories) {
    const auto listed = cache.worktrees(repository.path, age);
    if (listed.empty()) {
      roots.push_back({repository.name, repository.path, repository.path, "checkout", std::nullopt,
                       writers(repository.path)});
      continue;
    }
    for (const auto& worktree : listed) {
      roots.push_back({repository.name, repository.path, worktree.folder,
                       worktree.main ? "checkout" : "worktree", worktree.branch,
                       writers(worktree.folder)});
    }
  }
  return roots;
}

std::string folder_key(std::string_view folder) {
  std::string key;
  key.reserve(folder.size());
  for (const char c : folder) {
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key.push_back(c);
  }
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool is_inside(std::string_view path, std::string_view folder) {
  if (!path.starts_with(folder)) return false;
  return path.size() == folder.size() || folder.ends_with('/') || path[folder.size()] == '/';
}

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::expected<fs::path, std::string> resolve_inside_folder(std::string_view folder, std::string_view rel) {
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  const std::string rel_text(rel);
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t slash = std::min(rel.find('/', start), rel.size());
    if (rel.substr(start, slash - start) == "..") return std::unexpected(rel_text + " is outside the folder");
    start = slash + 1;
  }

  const fs::path base{std::string(folder)};
  const fs::path joined = rel.empty() ? base : base / rel_text;
  std::error_code error;
  const fs::path canonical_base = fs::canonical(base, error);
  if (error) return std::unexpected(std::string(folder) + " cannot be read (" + os_error_text(error) + ")");

  // A name holding a NUL byte can name no file, and the system calls below would stop reading it
  // at the NUL and look at some other file.
  if (rel.find('\0') != std::string_view::npos) {
    return std::unexpected(joined.string() + " cannot be read (" +
                           os_error_text(std::make_error_code(std::errc::invalid_argument)) + ")");
  }

  struct stat info {};
  fs::path candidate = joined;
  if (::stat(joined.c_str(), &info) != 0 && joined.has_parent_path()) candidate = joined.parent_path();
  const fs::path canonical_candidate = fs::canonical(candidate, error);
  if (error) return std::unexpected(candidate.string() + " cannot be read (" + os_error_text(error) + ")");
  if (!is_inside(canonical_candidate.native(), canonical_base.native())) {
    return std::unexpected(rel_text + " leads outside the folder");
  }
  return joined;
}

}  // namespace morvik::ide
