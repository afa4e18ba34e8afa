/*
 * Surveys or removes a file tree by names relative to open folder descriptors, so that a path
 * swapped during the work cannot lead it elsewhere. open_root() opens the parent and looks at the
 * root entry, walk_of() opens a folder root and notes its device, and a Walk then does the reading
 * or removing. Both passes keep a stack of relative paths and reopen each folder from the root, so
 * depth does not use up descriptors. remove_tree() runs the survey to its end before clear()
 * changes anything, and takes the root folder out last, by its name in the parent.
 */
#include "platform/tree_removal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "common/fs/own_folder.hpp"
#include "platform/errno_error.hpp"
#include "platform/unique_fd.hpp"

namespace morvik::platform {
namespace {

namespace stdfs = std::filesystem;
using Kind = TreeRemovalFailure::Kind;

// The root is the empty string, so its entries get no leading slash: "" and "a" give "a", "a" and
// "b" give "a/b". A leading slash would make the path absolute and no longer relative to the root
// descriptor.
std::string joined(const std::string& rel, const std::string& name) { return rel.empty() ? name : rel + "/" + name; }

// One entry as it is itself, never what a link points at.
struct Entry {
  bool link = false;
  bool folder = false;
  bool mount = false;  // the root of another mount, or on another device than the tree
};

// Works on the folder open in `root_fd_`. Entries are named by paths relative to it, the empty
// path being the root itself.
class Walk {
 public:
  Walk(stdfs::path root, UniqueFd root_fd, dev_t device)
      : root_(std::move(root)), root_fd_(std::move(root_fd)), device_(device) {}

  // Joining an empty path would add a trailing slash to the root, so the root is returned as it
  // is. The result serves for reports, not for opening.
  stdfs::path path_of(const std::string& rel) const { return rel.empty() ? root_ : root_ / rel; }

  // The folder `rel` beneath the root, opened so that no link is followed and no mount crossed on
  // the way: EXDEV or ELOOP when something on the way leads out.
  std::expected<UniqueFd, std::error_code> open_folder(const std::string& rel) const {
    // openat2() refuses an empty path, so the root is reopened as ".". The caller gets a
    // descriptor of its own, with its own read position.
    if (rel.empty()) {
      UniqueFd self(::openat(root_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!self) return std::unexpected(errno_error());
      return self;
    }
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // O_NOFOLLOW covers only the last part of the path; these flags extend the refusal to every
    // part, and to mounts, bind mounts included.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root_fd_.get(), rel.c_str(), &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // Only a kernel without the call leads to the walk below; any other error is the result.
    if (errno != ENOSYS) return std::unexpected(errno_error());
    // Without openat2: each part in turn, refusing links, and the device compared at every step.
    UniqueFd at(::openat(root_fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // For "a/b" the parts are "a" from 0 and "b" from 2; `start` then becomes 4, past the length
    // of 3, and the loop ends.
    for (std::size_t start = 0; at && start <= rel.size();) {
      const std::size_t end = std::min(rel.find('/', start), rel.size());
      const std::string part = rel.substr(start, end - start);
      UniqueFd next(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) return std::unexpected(errno_error());
      struct stat info {};
      if (::fstat(next.get(), &info) != 0) return std::unexpected(errno_error());
      // The same code openat2() gives for a crossed mount, so callers need to test for only one.
      if (info.st_dev != device_) return std::unexpected(std::error_code(EXDEV, std::generic_category()));
      at = std::move(next);
      start = end + 1;
    }
    if (!at) return std::unexpected(errno_error());
    return at;
  }

  std::expected<std::vector<std::string>, std::error_code> list(const UniqueFd& folder) const {
    // closedir() closes the descriptor it was given, so the stream gets a duplicate and `folder`
    // stays usable for the caller. A duplicate shares its read position with the original, which
    // is why the stream is rewound before reading.
    const int copy = ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return std::unexpected(errno_error());
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
      const std::error_code error = errno_error();
      ::close(copy);
      return std::unexpected(error);
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    for (;;) {
      // readdir() returns null both at the end and on failure, and only errno tells them apart, so
      // it is cleared before each call.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    // Read before closedir() can change errno; after a normal end it is zero and the code tests
    // false.
    const std::error_code error = errno_error();
    ::closedir(dir);
    if (error) return std::unexpected(error);
    return names;
  }

  std::expected<Entry, std::error_code> entry(const UniqueFd& folder, const std::string& name) const {
    struct statx info {};
    // AT_SYMLINK_NOFOLLOW describes a link itself, and AT_NO_AUTOMOUNT keeps the mere look from
    // mounting something.
    if (::statx(folder.get(), name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE, &info) != 0)
      return std::unexpected(errno_error());
    Entry out;
    out.link = S_ISLNK(info.stx_mode);
    out.folder = S_ISDIR(info.stx_mode);
    // The attribute means something only when the mask says it was reported. It shows a bind mount
    // from the same device, which device numbers cannot; the comparison shows a foreign device
    // even without the attribute.
    out.mount = ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                 (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) ||
                makedev(info.stx_dev_major, info.stx_dev_minor) != device_;
    return out;
  }

  // Static, because remove_tree() also reads a link at the root, where there is no folder to walk.
  static std::expected<stdfs::path, std::error_code> link_target(int folder, const char* name) {
    std::string buffer(256, '\0');
    for (;;) {
      const ssize_t length = ::readlinkat(folder, name, buffer.data(), buffer.size());
      if (length < 0) return std::unexpected(errno_error());
      // readlinkat() cuts a long target without saying so, so a full buffer may hold only part of
      // it. A target of 256 bytes fills the first buffer and is read again with 512.
      if (static_cast<std::size_t>(length) < buffer.size()) {
        buffer.resize(static_cast<std::size_t>(length));
        return stdfs::path(buffer);
      }
      buffer.resize(buffer.size() * 2);
    }
  }

  // Reads the whole tree without changing it: its links, and whether anything stops the removal.
  std::expected<std::vector<TreeLink>, TreeRemovalFailure> survey(std::size_t limit) const {
    std::vector<TreeLink> links;
    // Folders wait here instead of in recursive calls, so a very deep tree cannot exhaust the call
    // stack.
    std::vector<std::string> stack{""};
    std::size_t count = 0;
    while (!stack.empty()) {
      const std::string rel = std::move(stack.back());
      stack.pop_back();
      auto folder = open_folder(rel);
      // A mount can appear between the look at a folder and its opening; EXDEV reports it as a
      // mount all the same.
      if (!folder)
        return std::unexpected(TreeRemovalFailure{folder.error().value() == EXDEV ? Kind::mount : Kind::unlisted,
                                                  path_of(rel), folder.error()});
      auto names = list(*folder);
      if (!names) return std::unexpected(TreeRemovalFailure{Kind::unlisted, path_of(rel), names.error()});
      for (const std::string& name : *names) {
        // Each listed name counts, folders included, but not the root. With a limit of 3 the
        // fourth name stops the survey.
        if (++count > limit) return std::unexpected(TreeRemovalFailure{Kind::too_many, root_, {}});
        auto found = entry(*folder, name);
        // An entry may vanish after the listing. clear() looks at each entry afresh and makes its
        // own decision on an error.
        if (!found) continue;
        const std::string inner = joined(rel, name);
        if (found->link) {
          auto target = link_target(folder->get(), name.c_str());
          if (!target)
            return std::unexpected(TreeRemovalFailure{Kind::link_unreadable, path_of(inner), target.error()});
          links.push_back({path_of(inner), std::move(*target)});
        } else if (found->mount) {
          return std::unexpected(TreeRemovalFailure{Kind::mount, path_of(inner), {}});
        } else if (found->folder) {
          stack.push_back(inner);
        }
      }
    }
    return links;
  }

  // Removes the tree below the root, deepest first, then the root's own entries.
  std::expected<void, TreeRemovalFailure> clear() const {
    // A folder is visited twice: first to unlink its files and links and queue its subfolders,
    // then, with `emptied` set, to be removed itself.
    struct Pending {
      std::string rel;
      bool emptied = false;
    };
    std::vector<Pending> stack{{"", false}};
    while (!stack.empty()) {
      // Moved out before the pop, because the pushes below may reallocate the stack.
      Pending top = std::move(stack.back());
      stack.pop_back();
      if (top.emptied) {
        if (auto gone = remove_inner_folder(top.rel); !gone) return gone;
        continue;
      }
      auto folder = open_folder(top.rel);
      if (!folder)
        return std::unexpected(TreeRemovalFailure{folder.error().value() == EXDEV ? Kind::mount : Kind::not_removed,
                                                  path_of(top.rel), folder.error()});
      auto names = list(*folder);
      if (!names) return std::unexpected(TreeRemovalFailure{Kind::not_removed, path_of(top.rel), names.error()});
      std::vector<std::string> folders;
      for (const std::string& name : *names) {
        const std::string inner = joined(top.rel, name);
        auto found = entry(*folder, name);
        if (!found && found.error().value() == ENOENT) continue;  // gone meanwhile
        if (!found) return std::unexpected(TreeRemovalFailure{Kind::not_removed, path_of(inner), found.error()});
        // Looked at again although the survey found no mount, since one may have been made since
        // then.
        if (found->mount && !found->link) return std::unexpected(TreeRemovalFailure{Kind::mount, path_of(inner), {}});
        if (found->folder) {
          // Held back until the folder's own second visit is on the stack, which must lie beneath
          // them.
          folders.push_back(inner);
          continue;
        }
        if (auto gone = unlink_in(*folder, name, 0); !gone)
          return std::unexpected(TreeRemovalFailure{Kind::not_removed, path_of(inner), gone.error()});
      }
      // The last pushed is taken first: for "a" holding "b" and "c" the order is a/c, a/b and then
      // "a" itself. The root gets no second visit, because remove_tree() removes it through its
      // parent.
      if (!top.rel.empty()) stack.push_back({top.rel, true});
      for (std::string& inner : folders) stack.push_back({std::move(inner), false});
    }
    return {};
  }

 private:
  // unlinkat in a folder of the tree; a folder refusing it for want of write permission is made
  // writable for its owner and the unlink tried once more.
  static std::expected<void, std::error_code> unlink_in(const UniqueFd& folder, const std::string& name, int flags) {
    if (::unlinkat(folder.get(), name.c_str(), flags) == 0) return {};
    if (errno != EACCES && errno != EPERM) return std::unexpected(errno_error());
    // Kept because the calls below change errno; the first refusal is what gets reported when
    // permissions cannot be the remedy.
    const std::error_code refused = errno_error();
    struct stat info {};
    // The mode is changed only on a folder of the caller's own that lacks write or search
    // permission. If it has both, the refusal has another cause and a retry would gain nothing.
    if (::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR))
      return std::unexpected(refused);
    // Works on the open descriptor, so no other folder can be hit. The other mode bits stay: 0500
    // becomes 0700. The change is not undone if the second try fails.
    if (::fchmod(folder.get(), (info.st_mode & 07777) | S_IWUSR | S_IXUSR) != 0) return std::unexpected(refused);
    if (::unlinkat(folder.get(), name.c_str(), flags) != 0) return std::unexpected(errno_error());
    return {};
  }

  std::expected<void, TreeRemovalFailure> remove_inner_folder(const std::string& rel) const {
    // "a/b/c" splits into the parent "a/b" and the name "c"; "a" has the root, the empty path, as
    // its parent.
    const std::size_t slash = rel.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : rel.substr(0, slash);
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    auto folder = open_folder(parent);
    if (!folder) return std::unexpected(TreeRemovalFailure{Kind::not_removed, path_of(rel), folder.error()});
    // The system removes only an empty folder, so an entry added since the first visit makes this
    // fail and is not lost.
    if (auto gone = unlink_in(*folder, name, AT_REMOVEDIR); !gone)
      return std::unexpected(TreeRemovalFailure{Kind::not_removed, path_of(rel), gone.error()});
    return {};
  }

  stdfs::path root_;
  UniqueFd root_fd_;
  // Device of the root folder, against which entries are compared to notice another file system.
  dev_t device_;
};

}  // namespace

namespace {

// The root of a removal or a survey: its parent and name open, and what lies there.
struct Root {
  UniqueFd parent;
  std::string name;
  struct statx info {};
};

std::expected<Root, TreeRemovalFailure> open_root(const stdfs::path& path) {
  // A bare name such as "tree" has no parent part and lies in the current folder.
  const stdfs::path parent_path = path.has_parent_path() ? path.parent_path() : stdfs::path(".");
  // Below one of the program's own folders, the parent is reached without following a link.
  auto parent = fs::open_folder_listing(parent_path);
  if (!parent) return std::unexpected(TreeRemovalFailure{Kind::unreadable, path, parent.error()});
  Root root{UniqueFd(parent->release()), path.filename().string(), {}};
  // The last part must name an entry within the parent. "tree/" has an empty one and is refused
  // with EINVAL, as are "." and "..".
  if (!root.parent || root.name.empty() || root.name == "." || root.name == "..")
    return std::unexpected(TreeRemovalFailure{
        Kind::unreadable, path, root.parent ? std::error_code(EINVAL, std::generic_category()) : errno_error()});
  if (::statx(root.parent.get(), root.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MODE,
              &root.info) != 0)
    return std::unexpected(TreeRemovalFailure{Kind::unreadable, path, errno_error()});
  return root;
}

// The walk of a folder root, refused when the folder is itself a mount point.
std::expected<Walk, TreeRemovalFailure> walk_of(const stdfs::path& path, const Root& root) {
  if ((root.info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
      (root.info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
    return std::unexpected(TreeRemovalFailure{Kind::mount, path, {}});
  // If the name has become a link since open_root() looked at it, the open fails and nothing is
  // followed.
  UniqueFd folder(::openat(root.parent.get(), root.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat folder_info {};
  if (!folder || ::fstat(folder.get(), &folder_info) != 0)
    return std::unexpected(TreeRemovalFailure{Kind::unlisted, path, errno_error()});
  // The device comes from the opened descriptor, so it belongs to the very folder that is walked.
  return Walk(path, std::move(folder), folder_info.st_dev);
}

}  // namespace

std::expected<std::vector<TreeLink>, TreeRemovalFailure> survey_tree(const stdfs::path& path, std::size_t entry_limit) {
  auto root = open_root(path);
  if (!root) return std::unexpected(root.error());
  // Only a folder has contents to survey; a link here is not read either.
  if (!S_ISDIR(root->info.stx_mode)) return std::vector<TreeLink>{};
  auto walk = walk_of(path, *root);
  if (!walk) return std::unexpected(walk.error());
  return walk->survey(entry_limit);
}

std::expected<std::vector<TreeLink>, TreeRemovalFailure> remove_tree(const stdfs::path& path, std::size_t entry_limit) {
  auto root = open_root(path);
  if (!root) return std::unexpected(root.error());
  // Both are borrowed from `root`, which must outlive every use of them below.
  const int parent = root->parent.get();
  const char* name = root->name.c_str();
  if (S_ISLNK(root->info.stx_mode)) {
    // The target has to be read before the unlink, as nothing could tell it afterwards.
    auto target = Walk::link_target(parent, name);
    if (!target) return std::unexpected(TreeRemovalFailure{Kind::link_unreadable, path, target.error()});
    if (::unlinkat(parent, name, 0) != 0)
      return std::unexpected(TreeRemovalFailure{Kind::not_removed, path, errno_error()});
    return std::vector<TreeLink>{{path, std::move(*target)}};
  }
  if (!S_ISDIR(root->info.stx_mode)) {
    if (::unlinkat(parent, name, 0) != 0)
      return std::unexpected(TreeRemovalFailure{Kind::not_removed, path, errno_error()});
    return std::vector<TreeLink>{};
  }
  auto walk = walk_of(path, *root);
  if (!walk) return std::unexpected(walk.error());
  // Must finish before clear(): a failure here returns with the tree unchanged.
  auto links = walk->survey(entry_limit);
  if (!links) return std::unexpected(links.error());
  if (auto cleared = walk->clear(); !cleared) return std::unexpected(cleared.error());
  // Not recursive, so an entry created in the root after clear() listed it makes this fail. By
  // then the earlier contents are gone.
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0)
    return std::unexpected(TreeRemovalFailure{Kind::not_removed, path, errno_error()});
  return links;
}

}  // namespace morvik::platform
