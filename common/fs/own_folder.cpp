#include "common/fs/own_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <vector>

#include "common/fs/paths.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::fs {
namespace {

struct Marked {
  std::filesystem::path folder;
  std::string key;  // its path key
};

struct Marks {
  std::shared_mutex lock;
  std::vector<Marked> marked;  // one entry per mark; a folder may stand more than once
};

Marks& marks() {
  static Marks held;
  return held;
}

void add_mark(const std::filesystem::path& folder) {
  Marks& m = marks();
  const std::unique_lock hold(m.lock);
  m.marked.push_back({folder, path_key(folder.native())});
}

// The innermost marked folder that `file` lies strictly below, with the rest of the path.
std::optional<std::pair<std::filesystem::path, std::string>> marked_folder_of(const std::filesystem::path& file) {
  const std::string key = path_key(file.native());
  Marks& m = marks();
  const std::shared_lock hold(m.lock);
  const Marked* best = nullptr;
  for (const Marked& mark : m.marked) {
    if (mark.key.empty() || key.size() <= mark.key.size() + 1 || !key.starts_with(mark.key) ||
        key[mark.key.size()] != '/')
      continue;
    if (best == nullptr || mark.key.size() > best->key.size()) best = &mark;
  }
  if (best == nullptr) return std::nullopt;
  return std::pair(best->folder, key.substr(best->key.size() + 1));
}

class OwnFolderCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "own folder"; }
  std::string message(int) const override {
    return "a link is on the way to it, and links inside the program's own folder are not followed";
  }
};

std::error_code system_error(int code) { return {code, std::system_category()}; }

std::unexpected<WayError> refused(int code) { return std::unexpected(WayError{system_error(code), {}}); }

std::unexpected<WayError> refused_by_link(std::filesystem::path link) {
  return std::unexpected(WayError{link_on_the_way(), std::move(link)});
}

// The parts of a relative path; ".." would lead out and is refused, "." and empty parts are none.
std::optional<std::vector<std::string_view>> parts_of(std::string_view rel) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= rel.size();) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view part = rel.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// The own folder itself, reached as the person put it (links followed), made when asked.
std::expected<Descriptor, WayError> open_own(const std::filesystem::path& folder, MakeFolders make) {
  for (int attempt = 0;; ++attempt) {
    Descriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) return fd;
    if (errno != ENOENT || make == MakeFolders::no || attempt > 0) return refused(errno);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(WayError{error, {}});
  }
}

constexpr int k_folder_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The folders of `parts` opened one after the other from `at`, none through a link, made when
// missing and asked; the link met is named by its path below `own`.
std::expected<Descriptor, WayError> open_by_parts(Descriptor at, const std::filesystem::path& own,
                                                  std::span<const std::string_view> parts, MakeFolders make) {
  std::filesystem::path walked = own;
  for (const std::string_view part : parts) {
    const std::string name(part);
    walked /= name;
    Descriptor next(::openat(at.get(), name.c_str(), k_folder_flags));
    if (next.get() < 0 && errno == ENOENT && make == MakeFolders::yes) {
      if (::mkdirat(at.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return refused(errno);
      next = Descriptor(::openat(at.get(), name.c_str(), k_folder_flags));
    }
    if (next.get() < 0) {
      const int code = errno;
      struct stat info {};
      if (::fstatat(at.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return refused_by_link(walked);
      return refused(code);
    }
    at = std::move(next);
  }
  return at;
}

// The folder `path` from the folder `at`, resolved by the kernel in one call without following any
// link (`resolve` may add RESOLVE_BENEATH); none when it cannot (an older kernel, a filter that
// refuses the call) or when a link was met (the way is then taken again to name it).
std::optional<std::expected<Descriptor, WayError>> open_resolved(int at, const std::string& path,
                                                                 std::uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(O_PATH | O_DIRECTORY | O_CLOEXEC);
  how.resolve = resolve | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  while (true) {
    const long fd = ::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how);
    if (fd >= 0) return Descriptor(static_cast<int>(fd));
    if (errno == EINTR || errno == EAGAIN) continue;
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return refused(errno);
    return std::nullopt;
  }
}

std::string joined(std::span<const std::string_view> parts) {
  std::string path;
  for (const std::string_view part : parts) {
    if (!path.empty()) path += '/';
    path.append(part);
  }
  return path;
}

// Whether a refusal of the kernel's call stands: it does, unless a folder missing on the way is to
// be made.
bool settled(const std::expected<Descriptor, WayError>& opened, MakeFolders make) {
  return opened || !opened.error().missing() || make == MakeFolders::no;
}

// The folder of a file below the own folder `own`, `parts` the file's path below it.
std::expected<Descriptor, WayError> open_way(const std::filesystem::path& own, std::span<const std::string_view> parts,
                                             MakeFolders make) {
  if (parts.empty()) return open_own(own, make);
  // The usual case first: no link anywhere on the way, the own folder's own path included, so that
  // one call opens the folder.
  if (auto whole = open_resolved(AT_FDCWD, (own / joined(parts)).native(), 0); whole && settled(*whole, make))
    return std::move(*whole);
  // A link on the way to the own folder (which may be reached through one), or a folder to make.
  auto at = open_own(own, make);
  if (!at) return at;
  if (auto once = open_resolved(at->get(), joined(parts), RESOLVE_BENEATH); once && settled(*once, make))
    return std::move(*once);
  // A link was met below the own folder, a folder must be made, or the kernel cannot: step by step.
  return open_by_parts(std::move(*at), own, parts, make);
}

std::filesystem::file_type type_of(mode_t mode) {
  using Type = std::filesystem::file_type;
  if (S_ISREG(mode)) return Type::regular;
  if (S_ISDIR(mode)) return Type::directory;
  if (S_ISLNK(mode)) return Type::symlink;
  if (S_ISFIFO(mode)) return Type::fifo;
  if (S_ISSOCK(mode)) return Type::socket;
  if (S_ISBLK(mode)) return Type::block;
  if (S_ISCHR(mode)) return Type::character;
  return Type::unknown;
}

}  // namespace

void mark_own_folder(const std::filesystem::path& folder) {
  {
    Marks& m = marks();
    const std::shared_lock hold(m.lock);
    const std::string key = path_key(folder.native());
    if (std::any_of(m.marked.begin(), m.marked.end(), [&](const Marked& mark) { return mark.key == key; })) return;
  }
  add_mark(folder);
}

OwnFolderMark::OwnFolderMark(std::filesystem::path folder) : folder_(std::move(folder)) { add_mark(folder_); }

OwnFolderMark::~OwnFolderMark() {
  Marks& m = marks();
  const std::unique_lock hold(m.lock);
  const std::string key = path_key(folder_.native());
  const auto it = std::find_if(m.marked.rbegin(), m.marked.rend(), [&](const Marked& mark) { return mark.key == key; });
  if (it != m.marked.rend()) m.marked.erase(std::next(it).base());
}

std::error_code link_on_the_way() {
  static const OwnFolderCategory category;
  return {1, category};
}

std::string link_reason(const std::filesystem::path& link) {
  return text::lossy_utf8(link.native()) + " is a link, and links inside the program's own folder are not followed";
}

std::string WayError::reason() const { return link.empty() ? text::os_error_text(error) : link_reason(link); }

bool WayError::missing() const {
  return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

std::expected<FileAt, WayError> file_at(const std::filesystem::path& file, MakeFolders make) {
  if (file.native().find('\0') != std::string::npos) return refused(EINVAL);
  auto marked = marked_folder_of(file);
  if (!marked) {
    if (make == MakeFolders::yes && file.has_parent_path()) {
      std::error_code error;
      std::filesystem::create_directories(file.parent_path(), error);
      if (error) return std::unexpected(WayError{error, {}});
    }
    return FileAt{Descriptor(-1), AT_FDCWD, file.native(), false};
  }
  const auto parts = parts_of(marked->second);
  if (!parts) return refused(EXDEV);
  if (parts->empty()) return refused(EISDIR);  // the own folder itself, written "folder/."
  // A file of the own folder itself has nothing on the way but the own folder, which may be reached
  // through a link: its path serves as it is (one open and close fewer), made when asked.
  if (parts->size() == 1 && (make == MakeFolders::no || std::filesystem::is_directory(marked->first)))
    return FileAt{Descriptor(-1), AT_FDCWD, file.native(), true};
  const std::span<const std::string_view> folders(parts->data(), parts->size() - 1);
  auto folder = open_way(marked->first, folders, make);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const int fd = folder->get();
  return FileAt{std::move(*folder), fd, std::string(parts->back()), true};
}

std::error_code remove_entry(const std::filesystem::path& path) {
  auto at = file_at(path);
  if (!at) return at.error().missing() ? std::error_code() : at.error().error;
  if (::unlinkat(at->folder, at->name.c_str(), 0) == 0 ||
      (errno == EISDIR && ::unlinkat(at->folder, at->name.c_str(), AT_REMOVEDIR) == 0) || errno == ENOENT)
    return {};
  return system_error(errno);
}

std::error_code make_folders(const std::filesystem::path& folder) {
  // The folders made for a name inside the folder are the folder and those above it; nothing is
  // opened at the name.
  auto at = file_at(folder / "-", MakeFolders::yes);
  return at ? std::error_code() : at.error().error;
}

std::expected<Descriptor, std::error_code> open_file(const std::filesystem::path& file, int flags, mode_t mode) {
  auto at = file_at(file);
  if (!at) return std::unexpected(at.error().error);
  Descriptor fd(::openat(at->folder, at->name.c_str(), flags | O_CLOEXEC | (at->own ? O_NOFOLLOW : 0), mode));
  if (fd.get() < 0) return std::unexpected(system_error(errno));
  return fd;
}

std::expected<Descriptor, std::error_code> open_folder_listing(const std::filesystem::path& folder) {
  return open_file(folder, O_RDONLY | O_DIRECTORY);
}

std::error_code rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto from_at = file_at(from);
  if (!from_at) return from_at.error().error;
  auto to_at = file_at(to);
  if (!to_at) return to_at.error().error;
  if (::renameat(from_at->folder, from_at->name.c_str(), to_at->folder, to_at->name.c_str()) != 0)
    return system_error(errno);
  return {};
}

std::expected<std::vector<FolderEntry>, std::error_code> list_folder(const std::filesystem::path& folder) {
  auto listing = open_folder_listing(folder.empty() ? "." : folder);
  if (!listing) return std::unexpected(listing.error());
  const int at = listing->get();
  DIR* entries = ::fdopendir(at);
  if (entries == nullptr) return std::unexpected(system_error(errno));
  (void)listing->release();  // the listing closes it
  std::vector<FolderEntry> found;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(entries);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type != DT_UNKNOWN) {
      found.push_back({std::string(name), type_of(DTTOIF(entry->d_type))});
      continue;
    }
    // A file system that does not tell the kind in its listing is asked for each entry.
    struct stat info {};
    if (::fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone since it was listed.
      if (errno == ENOENT) continue;
      found.push_back({std::string(name), std::filesystem::file_type::unknown});
      continue;
    }
    found.push_back({std::string(name), type_of(info.st_mode)});
  }
  const int failed = errno;
  ::closedir(entries);
  if (failed != 0) return std::unexpected(system_error(failed));
  return found;
}

}  // namespace morvik::fs
