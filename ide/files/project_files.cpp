#include "ide/files/project_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "common/fs/paths.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "platform/beneath.hpp"
#include "platform/process.hpp"

namespace morvik::ide {
namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

std::error_code last_error() { return {errno, std::generic_category()}; }

// `rel` without leading and trailing "/", its parts joined by one "/" and "." parts dropped.
std::string clean_rel(std::string_view rel) {
  std::string out;
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view part = rel.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

// Whether `folder` lies in a git work tree: a ".git" entry (a folder, or a worktree's file) in it
// or in one of the folders above it.
bool in_git_work_tree(const fs::path& folder) {
  std::error_code error;
  for (fs::path at = folder;; at = at.parent_path()) {
    if (fs::exists(fs::symlink_status(at / ".git", error))) return true;
    if (at == at.parent_path() || at.empty()) return false;
  }
}

// The NUL-separated pieces of git's output, each without trailing "/"; empty pieces dropped. The
// views point into `out`.
std::unordered_set<std::string_view> nul_separated(std::string_view out) {
  std::unordered_set<std::string_view> pieces;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = std::min(out.find('\0', start), out.size());
    std::string_view piece = out.substr(start, end - start);
    while (!piece.empty() && piece.back() == '/') piece.remove_suffix(1);
    if (!piece.empty()) pieces.insert(piece);
    start = end + 1;
  }
  return pieces;
}

// git run in a root while the caller goes on, its standard output gathered on a thread of its own
// so that git never waits on the caller, whatever it writes. Not movable: the thread holds on to it.
class GitAside {
 public:
  // `input`: a descriptor git reads as its standard input; -1: none.
  GitAside(const std::string& root, std::vector<std::string> args, int input = -1) {
    auto output = platform::make_pipe();
    if (!output) return;
    platform::Command command;
    command.program = "git";
    command.args = {"-C", root, "-c", "core.quotepath=off"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.env_set = {{"GIT_OPTIONAL_LOCKS", "0"}};
    command.in = input >= 0 ? platform::Stdio::from_fd(input) : platform::Stdio::null();
    command.out = platform::Stdio::from_fd(output->write.get());
    command.err = platform::Stdio::null();
    auto child = platform::spawn(command);
    if (!child) return;
    child_.emplace(std::move(*child));
    output->write.reset();  // the child holds its own end: the reader meets the end with it
    reader_ = std::thread([this, from = std::move(output->read)] {
      std::array<char, 65536> buffer;
      for (;;) {
        const ssize_t n = ::read(from.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out_.append(buffer.data(), static_cast<std::size_t>(n));
      }
    });
  }
  GitAside(const GitAside&) = delete;
  GitAside& operator=(const GitAside&) = delete;
  ~GitAside() {
    if (child_) child_->signal(SIGKILL);
    if (reader_.joinable()) reader_.join();
  }

  // Waits (at most a minute) for git's end: everything it wrote, or none when it could not start
  // or did not end in time.
  std::optional<std::string> finish() {
    if (!child_) return std::nullopt;
    auto ended = child_->wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(60));
    if (!ended || !*ended) child_->signal(SIGKILL);
    reader_.join();
    if (!ended || !*ended) return std::nullopt;
    return std::move(out_);
  }

 private:
  std::optional<platform::Child> child_;
  std::thread reader_;
  std::string out_;
};

// Which entries of one folder git ignores. git lists the folder's tracked files while the folder
// is read; then every entry is matched against the ignore rules without git looking each one up in
// the index (which costs far more than the match in a large folder), while the entries' sizes are
// looked up; a tracked file is never ignored. When git cannot answer, nothing is ignored.
class IgnoreCheck {
 public:
  IgnoreCheck(const std::string& root, const std::string& base)
      : root_(root), tracked_(root, {"ls-files", "-z", "--cached", "--", base.empty() ? "." : ":(literal)" + base}) {}

  // One entry's path relative to the root, a folder's with "/" after it.
  void ask(std::string_view rel) {
    asked_ += rel;
    asked_ += '\0';
  }

  // Hands every entry asked about to git, as a file on its standard input.
  void start() {
    UniqueFd input(::memfd_create("check-ignore", MFD_CLOEXEC));
    if (!input || !platform::write_all_fd(input.get(), asked_) || ::lseek(input.get(), 0, SEEK_SET) != 0) return;
    matched_.emplace(root_, std::vector<std::string>{"check-ignore", "--no-index", "--stdin", "-z"}, input.get());
  }

  // The entries, without trailing "/", that git ignores.
  std::vector<std::string> ignored() {
    auto tracked = tracked_.finish();
    if (!matched_) return {};
    auto matched = matched_->finish();
    if (!matched || !tracked) return {};
    const auto tracked_set = nul_separated(*tracked);
    std::vector<std::string> out;
    for (std::string_view piece : nul_separated(*matched)) {
      if (!tracked_set.contains(piece)) out.emplace_back(piece);
    }
    return out;
  }

 private:
  std::string root_;
  GitAside tracked_;
  std::optional<GitAside> matched_;
  std::string asked_;
};

// The size of each of `names` in the folder `folder`, as the link itself has it; none for one that
// cannot be looked up. A large folder is looked up on a few threads at once.
std::vector<std::optional<std::uint64_t>> entry_sizes(int folder, const std::vector<std::string>& names) {
  std::vector<std::optional<std::uint64_t>> sizes(names.size());
  const auto look_up = [&](std::size_t from, std::size_t to, int at) {
    for (std::size_t i = from; i < to; ++i) {
      struct stat info {};
      if (::fstatat(at, names[i].c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        sizes[i] = static_cast<std::uint64_t>(info.st_size);
    }
  };
  constexpr std::size_t k_per_thread = 2048;
  const std::size_t threads =
      std::min<std::size_t>({names.size() / k_per_thread, std::max(1u, std::thread::hardware_concurrency()), 4});
  if (threads < 2) {
    look_up(0, names.size(), folder);
    return sizes;
  }
  // Each helper looks up through a descriptor of its own: threads sharing one contend for it.
  std::vector<std::jthread> helpers;
  const std::size_t share = (names.size() + threads - 1) / threads;
  for (std::size_t t = 1; t < threads; ++t) {
    helpers.emplace_back([&, t] {
      const std::size_t from = t * share, to = std::min(names.size(), (t + 1) * share);
      UniqueFd own(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
      look_up(from, to, own ? own.get() : folder);
    });
  }
  look_up(0, share, folder);
  helpers.clear();  // every share is in before the sizes are handed over
  return sizes;
}

// Folders first, then names after Unicode lower-casing compared byte by byte; equal keys keep
// their order.
void sort_entries(std::vector<FolderEntry>& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& entry : entries) keys.push_back(text::to_lower(entry.name));
  std::vector<std::uint32_t> order(entries.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::stable_sort(order, [&](std::uint32_t a, std::uint32_t b) {
    if (entries[a].dir != entries[b].dir) return entries[a].dir;
    return keys[a] < keys[b];
  });
  std::vector<FolderEntry> sorted;
  sorted.reserve(entries.size());
  for (std::uint32_t at : order) sorted.push_back(std::move(entries[at]));
  entries = std::move(sorted);
}

std::string could_not_save(std::string_view rel, const std::error_code& error) {
  return std::string(rel) + " could not be saved (" + text::os_error_text(error) + ")";
}

std::string leads_outside(std::string_view rel) { return std::string(rel) + " leads outside the folder"; }

// The folder a file is saved in and the file's name there, after a link inside the root has been
// followed to the file it names.
struct SavePlace {
  UniqueFd folder;
  std::string name;
  std::optional<mode_t> mode;  // an existing file's permission bits
};

std::expected<SavePlace, std::string> save_place(const UniqueFd& root, std::string_view given, std::string rel,
                                                 bool followed) {
  const std::size_t slash = rel.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (name.empty()) return std::unexpected(std::string(given) + " is a folder");

  auto folder = platform::open_beneath(root, parent, O_PATH | O_DIRECTORY);
  if (!folder) {
    if (platform::leads_out(folder.error())) return std::unexpected(leads_outside(given));
    return std::unexpected(could_not_save(given, folder.error()));
  }
  struct stat info {};
  if (::fstatat(folder->get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return std::unexpected(could_not_save(given, last_error()));
    return SavePlace{std::move(*folder), std::move(name), std::nullopt};
  }
  if (S_ISDIR(info.st_mode)) return std::unexpected(std::string(given) + " is a folder");
  if (S_ISLNK(info.st_mode)) {
    // Written through only when it names a file inside the root; a dangling link is not followed.
    auto target = platform::open_beneath(root, rel, O_PATH);
    if (!target || followed) return std::unexpected(leads_outside(given));
    const auto real = platform::descriptor_path(*target);
    const auto real_root = platform::descriptor_path(root);
    if (!real || !real_root) return std::unexpected(leads_outside(given));
    const std::string whole = real->native(), base = real_root->native();
    if (!morvik::fs::is_inside(whole, base) || whole.size() <= base.size())
      return std::unexpected(leads_outside(given));
    return save_place(root, given, clean_rel(std::string_view(whole).substr(base.size())), true);
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(could_not_save(given, std::make_error_code(std::errc::invalid_argument)));
  }
  return SavePlace{std::move(*folder), std::move(name), info.st_mode & 07777};
}

}  // namespace

std::vector<RepositoryEntry> project_repositories(const Project& project) {
  std::vector<RepositoryEntry> out;
  for (const auto& repository : project.repositories) out.push_back({repository.name, repository.path});
  return out;
}

std::vector<std::string> project_folders(WorktreeListCache& cache, const std::vector<Project>& projects) {
  std::vector<std::string> out;
  for (const auto& project : projects) {
    for (const auto& repository : project.repositories) {
      for (const auto& worktree : cache.worktrees(repository.path, WorktreeListCache::Age::recent))
        out.push_back(worktree.path);
      out.push_back(repository.path);
    }
  }
  return out;
}

std::expected<std::filesystem::path, std::string> path_in_projects(std::string_view path,
                                                                   const std::vector<std::string>& allowed) {
  std::error_code ec;
  const auto canonical = std::filesystem::canonical(std::filesystem::path(path), ec);
  if (ec) return std::unexpected(std::string(path) + " cannot be found (" + text::os_error_text(ec) + ")");
  for (const auto& folder : allowed) {
    std::error_code folder_ec;
    const auto canonical_folder = std::filesystem::canonical(folder, folder_ec);
    if (!folder_ec && morvik::fs::is_inside(canonical.string(), canonical_folder.string())) return canonical;
  }
  return std::unexpected(std::string(path) + " is not in one of your projects' folders, so the IDE does not open it.");
}

std::vector<std::string> writers_at(std::string_view folder, const std::vector<Session>& sessions) {
  std::vector<std::string> labels;
  for (const auto& session : sessions) {
    if (session.live && session.role != SessionRole::orchestrator && morvik::fs::same_path_nocase(session.cwd, folder))
      labels.push_back(session.label);
  }
  return labels;
}

std::expected<FileRoot, std::string> resolve_project_root(WorktreeListCache& cache, const Project& project,
                                                          std::string_view root, const std::vector<Session>& sessions) {
  const auto roots = list_repository_roots(cache, project_repositories(project), WorktreeListCache::Age::recent,
                                           [&](const std::string& folder) { return writers_at(folder, sessions); });
  for (const auto& candidate : roots) {
    if (folder_key(candidate.path) == folder_key(root)) return candidate;
  }
  return std::unexpected(std::string(root) + " is not one of " + project.name + "'s folders.");
}

bool is_ignored_folder_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> k_names{"dist", ".next", "target", ".turbo", "node_modules"};
  return std::ranges::find(k_names, name) != k_names.end();
}

std::expected<std::vector<FolderEntry>, std::string> list_folder(std::string_view root, std::string_view rel,
                                                                 bool show_ignored) {
  auto path = resolve_inside_folder(root, rel);
  if (!path) return std::unexpected(std::move(path.error()));
  const auto cannot_read = [&](const std::error_code& error) {
    return std::unexpected(path->string() + " cannot be read (" + text::os_error_text(error) + ")");
  };
  const std::string base = clean_rel(rel);

  auto root_fd = platform::open_folder(std::string(root));
  if (!root_fd) return cannot_read(root_fd.error());
  auto folder_fd = platform::open_beneath(*root_fd, base, O_RDONLY | O_DIRECTORY);
  if (!folder_fd) {
    if (platform::leads_out(folder_fd.error())) return std::unexpected(leads_outside(rel));
    return cannot_read(folder_fd.error());
  }
  DIR* listing = ::fdopendir(folder_fd->get());
  if (listing == nullptr) return cannot_read(last_error());
  folder_fd->release();  // the listing owns it now

  // In a git work tree, git works on the entries while their sizes are looked up and they are sorted.
  const bool git_mode = in_git_work_tree(fs::path(std::string(root)));
  std::optional<IgnoreCheck> check;
  std::vector<FolderEntry> entries;
  std::vector<std::string> sized;  // the names (as the folder has them) whose sizes are still needed
  std::vector<std::size_t> sized_at;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == ".git") continue;
    // The listing says what most entries are; only an entry it leaves unsaid is looked up here.
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    FolderEntry out;
    out.name = text::lossy_utf8(name);
    out.rel = base.empty() ? out.name : base + "/" + out.name;
    out.dir = type == DT_DIR;
    out.ignored = out.dir && is_ignored_folder_name(name);
    if (git_mode) {
      if (!check) check.emplace(std::string(root), base);
      check->ask(out.dir ? out.rel + "/" : out.rel);
      out.ignored = false;
    }
    if (!out.dir) {
      sized.emplace_back(name);
      sized_at.push_back(entries.size());
    }
    entries.push_back(std::move(out));
  }
  if (check) check->start();
  const auto sizes = entry_sizes(::dirfd(listing), sized);
  ::closedir(listing);
  // An entry gone or unreadable by now is left out without a word.
  std::vector<bool> gone(entries.size(), false);
  for (std::size_t i = 0; i < sized.size(); ++i) {
    if (sizes[i]) {
      entries[sized_at[i]].size = *sizes[i];
    } else {
      gone[sized_at[i]] = true;
    }
  }
  if (std::ranges::find(gone, true) != gone.end()) {
    std::size_t at = 0;
    std::erase_if(entries, [&](const FolderEntry&) { return gone[at++]; });
  }

  sort_entries(entries);
  if (check) {
    const auto ignored = check->ignored();
    if (!ignored.empty()) {
      const std::unordered_set<std::string_view> marked(ignored.begin(), ignored.end());
      for (auto& entry : entries) entry.ignored = marked.contains(entry.rel);
    }
  }
  if (!show_ignored) std::erase_if(entries, [](const FolderEntry& entry) { return entry.ignored; });
  return entries;
}

std::string read_only_sentence(const std::vector<std::string>& writers) {
  std::string names;
  for (const auto& writer : writers) names += (names.empty() ? "" : ", ") + writer;
  const bool one = writers.size() == 1;
  return names + (one ? " is" : " are") + " writing in this folder, so it is read-only to you for now. Stop " +
         (one ? "it" : "them") + " first, or edit it in your own copy once its work has landed.";
}

std::expected<std::uint64_t, std::string> write_root_file(std::string_view root, std::string_view rel,
                                                          std::string_view text) {
  auto checked = resolve_inside_folder(root, rel);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto root_fd = platform::open_folder(std::string(root));
  if (!root_fd) return std::unexpected(could_not_save(rel, root_fd.error()));
  auto place = save_place(*root_fd, rel, clean_rel(rel), false);
  if (!place) return std::unexpected(std::move(place.error()));

  // A sibling named as every atomic write of the program names its own, unique to this write.
  const std::string temporary =
      morvik::fs::temporary_sibling(fs::path(place->name), {.keep_extension = true}).filename().native();
  const int at = place->folder.get();
  UniqueFd out(::openat(at, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out) return std::unexpected(could_not_save(rel, last_error()));
  const auto give_up = [&](std::error_code error) {
    ::unlinkat(at, temporary.c_str(), 0);
    return std::unexpected(could_not_save(rel, error));
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(out.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up(last_error());
    done += static_cast<std::size_t>(n);
  }
  if (place->mode && ::fchmod(out.get(), *place->mode) != 0) return give_up(last_error());
  if (::fsync(out.get()) != 0) return give_up(last_error());
  out.reset();
  if (::renameat(at, temporary.c_str(), at, place->name.c_str()) != 0) return give_up(last_error());
  return text.size();
}

nlohmann::ordered_json file_root_json(const FileRoot& root) {
  nlohmann::ordered_json out;
  out["repository"] = root.repository;
  out["repositoryPath"] = root.repository_path;
  out["path"] = root.path;
  out["kind"] = root.kind;
  out["branch"] = root.branch ? nlohmann::ordered_json(*root.branch) : nlohmann::ordered_json(nullptr);
  out["writers"] = root.writers;
  return out;
}

nlohmann::ordered_json folder_entry_json(const FolderEntry& entry) {
  nlohmann::ordered_json out;
  out["name"] = entry.name;
  out["rel"] = entry.rel;
  out["dir"] = entry.dir;
  out["size"] = entry.size;
  out["ignored"] = entry.ignored;
  return out;
}

}  // namespace morvik::ide
