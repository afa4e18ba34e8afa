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
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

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

// The entries of `rels` (a folder's with "/" after it) that git ignores in the work tree at
// `root`. The list goes to git as a file on its standard input, so git never waits on us writing
// while we wait on it reading, whatever the folder's size. When git cannot run, nothing is ignored.
std::set<std::string, std::less<>> nul_separated(std::string_view out) {
  std::set<std::string, std::less<>> pieces;
  for (std::size_t start = 0; start < out.size();) {
    const std::size_t end = std::min(out.find('\0', start), out.size());
    std::string_view piece = out.substr(start, end - start);
    while (!piece.empty() && piece.back() == '/') piece.remove_suffix(1);
    if (!piece.empty()) pieces.emplace(piece);
    start = end + 1;
  }
  return pieces;
}

std::optional<std::string> git_output(const std::string& root, std::vector<std::string> args, int input = -1) {
  platform::Command command;
  command.program = "git";
  command.args = {"-C", root, "-c", "core.quotepath=off"};
  command.args.insert(command.args.end(), args.begin(), args.end());
  if (input >= 0) command.in = platform::Stdio::from_fd(input);
  auto captured = platform::run_captured(std::move(command), {.limit = std::chrono::seconds(60)});
  if (!captured) return std::nullopt;
  return std::move(captured->out);
}

// The entries of the folder `base` (relative to the root) that git ignores. A tracked file is never
// ignored, so only the others are asked about, and without git looking each one up in the index
// (which costs far more than the pattern match in a large folder).
std::set<std::string, std::less<>> git_ignored(const std::string& root, const std::string& base,
                                               const std::vector<std::string>& rels) {
  const auto tracked_output =
      git_output(root, {"ls-files", "-z", "--cached", "--", base.empty() ? "." : ":(literal)" + base});
  if (!tracked_output) return {};
  const auto tracked = nul_separated(*tracked_output);
  UniqueFd input(::memfd_create("check-ignore", MFD_CLOEXEC));
  if (!input) return {};
  std::string list;
  for (const auto& rel : rels) {
    if (tracked.contains(rel)) continue;
    list += rel;
    list += '\0';
  }
  if (list.empty()) return {};
  for (std::size_t done = 0; done < list.size();) {
    const ssize_t n = ::write(input.get(), list.data() + done, list.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(input.get(), 0, SEEK_SET) != 0) return {};

  const auto ignored = git_output(root, {"check-ignore", "--no-index", "--stdin", "-z"}, input.get());
  return ignored ? nul_separated(*ignored) : std::set<std::string, std::less<>>{};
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

  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == ".git") continue;
    struct stat info {};
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    FolderEntry out;
    out.name = text::lossy_utf8(name);
    out.rel = base.empty() ? out.name : base + "/" + out.name;
    out.dir = S_ISDIR(info.st_mode);
    out.size = out.dir ? 0 : static_cast<std::uint64_t>(info.st_size);
    out.ignored = !out.dir ? false : is_ignored_folder_name(name);
    entries.push_back(std::move(out));
  }
  ::closedir(listing);

  if (!entries.empty() && in_git_work_tree(fs::path(std::string(root)))) {
    std::vector<std::string> asked;
    asked.reserve(entries.size());
    for (const auto& entry : entries) asked.push_back(entry.dir ? entry.rel + "/" : entry.rel);
    const auto ignored = git_ignored(std::string(root), base, asked);
    for (auto& entry : entries) entry.ignored = ignored.contains(entry.rel);
  }
  if (!show_ignored) std::erase_if(entries, [](const FolderEntry& entry) { return entry.ignored; });

  std::vector<std::pair<std::string, FolderEntry>> keyed;
  keyed.reserve(entries.size());
  for (auto& entry : entries) keyed.emplace_back(text::to_lower(entry.name), std::move(entry));
  std::ranges::stable_sort(keyed, [](const auto& a, const auto& b) {
    if (a.second.dir != b.second.dir) return a.second.dir;
    return a.first < b.first;
  });
  entries.clear();
  for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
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
