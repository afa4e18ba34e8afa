#pragma once
// The one way the engine makes, replaces, renames and removes anything in a repository: through a
// folder it holds open. A held folder is opened once from a starting folder the caller trusts (a
// repository's own folder, its git folder, the system's temporary folder), and each folder below it
// from the one above, so whatever a path names meanwhile, everything done through it lands in the
// folder that was checked. A folder swapped for a link after it was opened moves nothing that is
// done through it; one removed meanwhile makes every change fail (ENOENT) instead of landing
// elsewhere.
//
// `scripts/check-writes` keeps every other change of the file system out of the engine: a change by
// path, or through a descriptor this module did not hand out, is found and named. Reading is not
// governed here. Safe from any thread; a HeldFolder itself is not shared between threads.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace morvik::engine {

enum class MakeMissing : std::uint8_t { no, yes };
// Whether a rename is tried again while the system answers permission denied or busy.
enum class Retry : std::uint8_t { while_busy, no };

class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(HeldFolder&&) noexcept = default;
  HeldFolder& operator=(HeldFolder&&) noexcept = default;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // The folder at `path` itself, the caller's trusted starting point: links on its own path are
  // followed, as the person named it.
  static std::expected<HeldFolder, std::error_code> open(const std::filesystem::path& path);
  // The same, made first with its missing ancestors when it is not there: the nearest ancestor that
  // stands is the trusted starting point, and each missing folder below it is made as `below` makes
  // them.
  static std::expected<HeldFolder, std::error_code> make(const std::filesystem::path& path);

  // The folder `relative` ("/"-separated; empty or "." is this folder again) below this one, each
  // step opened from the one above without following a link: ELOOP where a step is a link, ENOTDIR
  // where it is a file, EXDEV for a ".." part. With MakeMissing::yes the missing steps are made
  // (never through a link), each new folder's name flushed into its parent.
  std::expected<HeldFolder, std::error_code> below(std::string_view relative, MakeMissing make = MakeMissing::no) const;

  // The same, but a link on the way is followed while it stays beneath this folder, the kernel
  // resolving the whole path at once: EXDEV (or ELOOP) where one leads out. Missing steps after the
  // last that stands are made as `below` makes them.
  std::expected<HeldFolder, std::error_code> beneath(std::string_view relative,
                                                     MakeMissing make = MakeMissing::no) const;

  // Another hold on the same folder.
  std::expected<HeldFolder, std::error_code> again() const;

  bool held() const { return static_cast<bool>(fd_); }
  // The descriptor, for reading and for fstat; every change goes through the members below.
  int fd() const { return fd_.get(); }
  // The path the folder was reached by: for messages and keys only, never to reach it again.
  const std::filesystem::path& path() const { return path_; }
  // The folder's device and inode, or nothing when it cannot be told.
  std::optional<std::pair<dev_t, ino_t>> identity() const;
  // Whether `other` holds this very folder.
  bool same_as(const HeldFolder& other) const;
  // Whether `relative` below `start`, looked at now without following a link, is this very folder:
  // the folder still stands at the name it was reached by.
  bool still_at(const HeldFolder& start, std::string_view relative) const;

  // ---- the changes, each of one plain name in this folder; an empty error_code is success ----

  // A new file, created exclusively with `mode` (before the umask) and never through a link, open
  // for writing.
  std::expected<platform::UniqueFd, std::error_code> create(std::string_view name, mode_t mode) const;
  // The file or folder `from` renamed to `to`, replacing what stands there; with Retry::while_busy
  // tried again, 25 ms apart and 12 times in all, while the system answers permission denied or busy.
  std::error_code rename(std::string_view from, std::string_view to, Retry retry = Retry::while_busy) const;
  // The same into the folder `into`, held too.
  std::error_code rename_into(std::string_view from, const HeldFolder& into, std::string_view to,
                              Retry retry = Retry::while_busy) const;
  // `from` renamed to `to` only while nothing stands at `to` (EEXIST otherwise).
  std::error_code rename_no_replace(std::string_view from, std::string_view to) const;
  // A second name `to` of the file `from` (EEXIST when something stands there).
  std::error_code link(std::string_view from, std::string_view to) const;
  // The file (or link) `name` removed.
  std::error_code remove(std::string_view name) const;
  // The empty folder `name` removed (ENOTEMPTY while it holds anything).
  std::error_code remove_folder(std::string_view name) const;
  // A new folder `name` with `mode` (before the umask); EEXIST when something stands there.
  std::error_code make_folder(std::string_view name, mode_t mode = 0777) const;
  // Flushes the folder's names to the disk; a folder that cannot be flushed is no failure.
  void flush() const;

 private:
  HeldFolder(platform::UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}

  platform::UniqueFd fd_;
  std::filesystem::path path_;
};

}  // namespace morvik::engine
