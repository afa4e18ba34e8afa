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

#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::fs {
namespace {

std::filesystem::path aside_name(const std::filesystem::path& file, int n) {
  if (n == 1) return file.parent_path() / (file.filename().native() + ".unreadable");
  return file.parent_path() /
         (file.stem().native() + "-" + std::to_string(n) + file.extension().native() + ".unreadable");
}

// Whether `path` is a plain file holding exactly `bytes`.
bool holds_exactly(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  bool same =
      ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == bytes.size();
  std::string buffer(64 * 1024, '\0');
  for (std::size_t at = 0; same && at < bytes.size();) {
    const ssize_t got = ::read(fd, buffer.data(), std::min(buffer.size(), bytes.size() - at));
    if (got < 0 && errno == EINTR) continue;
    same =
        got > 0 && bytes.compare(at, static_cast<std::size_t>(got), buffer.data(), static_cast<std::size_t>(got)) == 0;
    at += got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  ::close(fd);
  return same;
}

}  // namespace

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  const auto code = [](int error) { return std::error_code(error, std::system_category()); };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Where the file system cannot promise it, the name is looked at first.
  if (errno != EINVAL && errno != ENOSYS) return code(errno);
  std::error_code ignored;
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ignored))) return code(EEXIST);
  return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : code(errno);
}

std::expected<std::filesystem::path, std::error_code> set_aside(const std::filesystem::path& file) {
  for (int n = 1;; ++n) {
    const std::filesystem::path aside = aside_name(file, n);
    const std::error_code error = rename_no_replace(file, aside);
    if (!error) return aside;
    if (error.value() != EEXIST && error.value() != ENOTEMPTY) return std::unexpected(error);
  }
}

std::expected<std::string, std::string> set_aside_before_writing(const std::filesystem::path& file,
                                                                 std::string_view reason) {
  const std::string shown = text::lossy_utf8(file.native());
  auto aside = set_aside(file);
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
  const std::string& said = aside ? *aside : aside.error();
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(store.size()), store.data(), said.c_str());
  if (!aside) return std::unexpected(std::move(aside.error()));
  return {};
}

std::expected<std::filesystem::path, std::error_code> copy_aside(const std::filesystem::path& file,
                                                                 std::string_view bytes) {
  const auto code = [](int error) { return std::error_code(error, std::system_category()); };
  for (int n = 1;; ++n) {
    const std::filesystem::path aside = aside_name(file, n);
    const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      // The same bytes kept before (the same bad file met at every start) are kept once.
      if (errno == EEXIST && holds_exactly(aside, bytes)) return aside;
      if (errno == EEXIST) continue;
      return std::unexpected(code(errno));
    }
    std::string_view rest = bytes;
    int failed = 0;
    while (!rest.empty() && !failed) {
      const ssize_t written = ::write(fd, rest.data(), rest.size());
      if (written < 0 && errno != EINTR) failed = errno;
      if (written > 0) rest.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0 && !failed) failed = errno;
    if (!failed) return aside;
    ::unlink(aside.c_str());
    return std::unexpected(code(failed));
  }
}

}  // namespace morvik::fs
