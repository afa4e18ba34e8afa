/*
 * Moves or copies a file to the first free name of a numbered series, replacing nothing that
 * stands there. Both loops let the system decide whether a name is free: they try it and go on to
 * the next number when it is taken, and any other error ends them. Names come from one function,
 * so moves and copies share a series, and the folder found for the file at the start serves every
 * try. The sentence-making functions build on the move and turn its outcome into text.
 */
#include "common/fs/set_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/fs/descriptor.hpp"
#include "common/fs/own_folder.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::fs {
namespace {

// For runs.json, 1 gives runs.json.unreadable and 2 gives runs-2.json.unreadable: the number goes
// before the extension, which is kept. The result lies in the file's own folder, so the move is a
// rename within one folder.
std::filesystem::path aside_name(const std::filesystem::path& file, int n) {
  if (n == 1) return file.parent_path() / (file.filename().native() + ".unreadable");
  return file.parent_path() /
         (file.stem().native() + "-" + std::to_string(n) + file.extension().native() + ".unreadable");
}

// Whether `name` in the folder `at` is a plain file holding exactly `bytes`.
bool holds_exactly(int at, const std::string& name, std::string_view bytes) {
  // Without O_NONBLOCK, opening a pipe that has no writer would wait. O_NOFOLLOW makes a link fail
  // here, so it never counts as a match.
  const Descriptor fd(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat info {};
  // Comparing sizes first spares reading a file that cannot match. For empty bytes the loop below
  // does not run, and an empty regular file matches.
  bool same = ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) == bytes.size();
  std::string buffer(64 * 1024, '\0');
  for (std::size_t done = 0; same && done < bytes.size();) {
    const ssize_t got = ::read(fd.get(), buffer.data(), std::min(buffer.size(), bytes.size() - done));
    if (got < 0 && errno == EINTR) continue;
    // A read of 0 means the file ended before all the bytes were compared, so it is no match; a
    // failed read counts the same.
    same = got > 0 &&
           bytes.compare(done, static_cast<std::size_t>(got), buffer.data(), static_cast<std::size_t>(got)) == 0;
    done += got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  return same;
}

std::error_code code_of(int error) { return {error, std::system_category()}; }

// Renames `from` to `to` in their folders unless something stands at `to`.
std::error_code rename_at_no_replace(const FileAt& from, const FileAt& to) {
  // The check and the rename are one step in the kernel, so nothing can come to stand at the name
  // between them.
  if (::renameat2(from.folder, from.name.c_str(), to.folder, to.name.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Where the file system cannot promise it, the name is looked at first.
  if (errno != EINVAL && errno != ENOSYS) return code_of(errno);
  struct stat info;
  // Not following a link makes even a link to nothing count as taken. EEXIST is the same answer
  // the first call gives, so callers need not know which way was used.
  if (::fstatat(to.folder, to.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return code_of(EEXIST);
  return ::renameat(from.folder, from.name.c_str(), to.folder, to.name.c_str()) == 0 ? std::error_code()
                                                                                     : code_of(errno);
}

}  // namespace

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto from_at = file_at(from);
  if (!from_at) return from_at.error().error;
  auto to_at = file_at(to);
  if (!to_at) return to_at.error().error;
  return rename_at_no_replace(*from_at, *to_at);
}

std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& file) {
  auto at = file_at(file);
  if (!at) return std::unexpected(at.error().error);
  for (int n = 1;; ++n) {
    const std::filesystem::path aside = aside_name(file, n);
    const std::error_code error = rename_at_no_replace(*at, at->beside(aside));
    if (!error) return aside;
    // Both codes mean the name is taken; a plain rename can give ENOTEMPTY for a folder with
    // contents. Every other error, such as a missing source, would come back for each number, so
    // it must end the loop.
    if (error.value() != EEXIST && error.value() != ENOTEMPTY) return std::unexpected(error);
  }
}

std::expected<std::string, std::string> set_aside_before_writing(const std::filesystem::path& file,
                                                                 std::string_view reason) {
  const std::string shown = text::lossy_utf8(file.native());
  auto aside = set_aside(file);
  // The reading named the link on the way already, and the same link keeps it where it is.
  if (!aside && aside.error() == link_on_the_way())
    return std::unexpected(shown + " could not be read (" + std::string(reason) + "), so it is not written over.");
  if (!aside)
    return std::unexpected(shown + " could not be read (" + std::string(reason) + ") nor set aside (" +
                           text::os_error_text(aside.error()) + "), so it is not written over.");
  return shown + " could not be read (" + std::string(reason) + "); it is kept as " +
         text::lossy_utf8(aside->native()) + ".";
}

std::expected<void, std::string> set_aside_unread(const std::filesystem::path& file,
                                                  const std::optional<std::string>& unread, std::string_view store) {
  if (!unread) return {};
  auto aside = set_aside_before_writing(file, *unread);
  // Refers into `aside` without copying, so it has to be printed before the error is moved out
  // below.
  const std::string& said = aside ? *aside : aside.error();
  // A string_view need not end in a null byte, hence the length given with %.*s.
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(store.size()), store.data(), said.c_str());
  if (!aside) return std::unexpected(std::move(aside.error()));
  return {};
}

std::expected<std::filesystem::path, std::error_code> copy_aside(const std::filesystem::path& file,
                                                                 std::string_view bytes) {
  auto at = file_at(file);
  if (!at) return std::unexpected(at.error().error);
  for (int n = 1;; ++n) {
    const std::filesystem::path aside = aside_name(file, n);
    const FileAt copy = at->beside(aside);
    // O_EXCL makes creation fail when anything stands at the name, a link included, so bytes are
    // written only to a file this call made.
    const int fd = ::openat(copy.folder, copy.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      // Kept at once, since later calls may change errno.
      const int error = errno;
      if (error != EEXIST) return std::unexpected(code_of(error));
      // The same bytes kept before (the same bad file met at every start) are kept once; anything
      // else at the name (other bytes, a folder, a pipe, a link) is stepped over.
      if (holds_exactly(copy.folder, copy.name, bytes)) return aside;
      continue;
    }
    std::string_view rest = bytes;
    int failed = 0;
    while (!rest.empty() && !failed) {
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      // An interrupted write leaves `failed` at 0 and `rest` as it was, so the loop tries the same
      // bytes again. A short write only drops what was taken: 3 of 10 bytes written leaves 7.
      if (written < 0 && errno != EINTR) failed = errno;
      if (written > 0) rest.remove_prefix(static_cast<std::size_t>(written));
    }
    // Closing can report a write error that came late, so it counts as a failure too, but does not
    // hide an earlier one.
    if (::close(fd) != 0 && !failed) failed = errno;
    if (!failed) return aside;
    ::unlinkat(copy.folder, copy.name.c_str(), 0);
    return std::unexpected(code_of(failed));
  }
}

}  // namespace morvik::fs
