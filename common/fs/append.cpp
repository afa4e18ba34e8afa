#include "common/fs/append.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/fs/descriptor.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/second_name.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::fs {
namespace {

using Kind = AppendError::Kind;

std::unexpected<AppendError> failed(Kind kind, const std::filesystem::path& file, int code) {
  return std::unexpected(AppendError{kind, file, text::os_error_text(code), {code, std::system_category()}});
}

std::unexpected<AppendError> not_a_file(const std::filesystem::path& file, bool folder) {
  if (folder) return failed(Kind::not_a_file, file, EISDIR);
  return std::unexpected(AppendError{Kind::not_a_file, file, "not a regular file", {}});
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string AppendError::sentence() const {
  const std::string shown = text::lossy_utf8(file.native());
  return shown + (kind == Kind::unwritable ? " could not be written (" : " could not be opened (") + reason + ").";
}

std::expected<std::uint64_t, AppendError> append_to_file(const std::filesystem::path& file, std::string_view bytes,
                                                         const AppendOptions& options) {
  // The system would read a name only up to a NUL byte, and so write some other file.
  if (file.native().find('\0') != std::string::npos) return failed(Kind::unopenable, file, EINVAL);
  auto at = file_at(file, options.make_folders ? MakeFolders::yes : MakeFolders::no);
  if (!at) return std::unexpected(AppendError{Kind::unopenable, file, at.error().reason(), at.error().error});
  // Looked at before opening, so that no device or pipe is ever opened (opening some has effects);
  // then opened without blocking and never through a link, should something else have taken the
  // name's place since.
  struct stat before;
  if (::fstatat(at->folder, at->name.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(before.st_mode))
    return not_a_file(file, S_ISDIR(before.st_mode));
  const int access = options.own_line ? O_RDWR : O_WRONLY;
  const Descriptor fd(::openat(at->folder, at->name.c_str(),
                               access | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY,
                               options.mode));
  if (fd.get() < 0) {
    const int code = errno;
    if (code == ELOOP || code == ENXIO) return not_a_file(file, false);
    if (code == EISDIR) return not_a_file(file, true);
    return failed(Kind::unopenable, file, code);
  }
  struct stat opened;
  if (::fstat(fd.get(), &opened) != 0) return failed(Kind::unopenable, file, errno);
  if (!S_ISREG(opened.st_mode)) return not_a_file(file, S_ISDIR(opened.st_mode));
  // Looked at on the file opened: a second name made since the caller last looked is seen too.
  if (has_second_name(opened))
    return std::unexpected(AppendError{Kind::not_a_file, file, std::string(k_second_name_reason), {}});

  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  if (end < 0) return failed(Kind::unwritable, file, errno);
  std::uint64_t begins = static_cast<std::uint64_t>(end);
  if (options.own_line && end > 0) {
    char last = '\n';
    if (::pread(fd.get(), &last, 1, end - 1) != 1) return failed(Kind::unwritable, file, errno == 0 ? EIO : errno);
    if (last != '\n') {
      if (!write_whole(fd.get(), "\n")) return failed(Kind::unwritable, file, errno);
      ++begins;
    }
  }
  if (!write_whole(fd.get(), bytes)) return failed(Kind::unwritable, file, errno);
  if (options.sync && ::fdatasync(fd.get()) != 0) return failed(Kind::unwritable, file, errno);
  return begins;
}

}  // namespace morvik::fs
