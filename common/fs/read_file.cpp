#include "common/fs/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include "common/fs/descriptor.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/second_name.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"

namespace morvik::fs {
namespace {

using Kind = ReadError::Kind;

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = kib * 1024;
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::unexpected<ReadError> failed(Kind kind, const std::filesystem::path& file, std::string reason,
                                  std::error_code error = {}) {
  return std::unexpected(ReadError{kind, file, std::move(reason), error});
}

// A failed stat or open: a name that leads nowhere is missing, anything else stops the read.
std::unexpected<ReadError> system_failure(const std::filesystem::path& file, int code) {
  const Kind kind = code == ENOENT || code == ENOTDIR ? Kind::missing : Kind::unreadable;
  return failed(kind, file, text::os_error_text(code), {code, std::system_category()});
}

std::unexpected<ReadError> not_a_file(const std::filesystem::path& file, mode_t mode) {
  if (S_ISDIR(mode))
    return failed(Kind::not_a_file, file, text::os_error_text(EISDIR), {EISDIR, std::system_category()});
  return failed(Kind::not_a_file, file, "not a regular file");
}

std::unexpected<ReadError> too_large(const std::filesystem::path& file, std::uint64_t limit) {
  return failed(Kind::too_large, file, "larger than " + size_text(limit));
}

}  // namespace

std::string ReadError::sentence() const {
  const std::string shown = text::lossy_utf8(file.native());
  if (kind == Kind::missing) return shown + " does not exist.";
  return shown + " could not be read (" + reason + ").";
}

namespace {

// How a file is opened to be read: never blocking, should a pipe or a device have taken its name.
constexpr int k_read_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Where the way to a store's own file was refused: nothing there, a link on the way, or a folder
// that could not be opened.
std::unexpected<ReadError> way_refused(const std::filesystem::path& file, const WayError& way) {
  if (way.missing()) return failed(Kind::missing, file, way.reason(), way.error);
  return failed(way.link.empty() ? Kind::unreadable : Kind::not_a_file, file, way.reason(), way.error);
}

// `file` as the *at calls take it: a store's own file from its own folder down, never through a
// link; any other file by its path.
std::expected<FileAt, ReadError> place_of(const std::filesystem::path& file, bool through_links) {
  // The system would read a name only up to a NUL byte, and so look at some other file.
  if (file.native().find('\0') != std::string::npos) return system_failure(file, EINVAL);
  if (through_links) return FileAt{Descriptor(-1), AT_FDCWD, file.native()};
  auto at = file_at(file);
  if (!at) return way_refused(file, at.error());
  return std::move(*at);
}

std::expected<Descriptor, ReadError> open_as(const std::filesystem::path& file, std::uint64_t limit,
                                             bool through_links) {
  auto at = place_of(file, through_links);
  if (!at) return std::unexpected(std::move(at.error()));

  // Looked at before opening, so that no device or pipe is ever opened (opening some has effects).
  struct stat before;
  if (::fstatat(at->folder, at->name.c_str(), &before, through_links ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return system_failure(file, errno);
  if (S_ISLNK(before.st_mode)) return failed(Kind::not_a_file, file, "a link");
  if (!S_ISREG(before.st_mode)) return not_a_file(file, before.st_mode);
  if (static_cast<std::uint64_t>(before.st_size) > limit) return too_large(file, limit);

  // Without blocking, should something else have taken the name's place since.
  Descriptor fd(::openat(at->folder, at->name.c_str(), k_read_flags | (through_links ? 0 : O_NOFOLLOW)));
  if (fd.get() < 0) return system_failure(file, errno);
  return fd;
}

std::expected<std::string, ReadError> read_file_as(const std::filesystem::path& file, std::uint64_t limit,
                                                   bool through_links) {
  auto fd = open_as(file, limit, through_links);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_descriptor(fd->get(), file, limit);
}

std::expected<std::string, ReadError> as_text(std::expected<std::string, ReadError> bytes,
                                              const std::filesystem::path& file) {
  if (bytes && !text::is_valid_utf8(*bytes)) {
    return std::unexpected(ReadError{ReadError::Kind::unreadable, file, std::string(k_not_utf8_reason), {}});
  }
  return bytes;
}

}  // namespace

std::expected<std::string, ReadError> read_file(const std::filesystem::path& file, std::uint64_t limit) {
  return read_file_as(file, limit, true);
}

namespace {

std::expected<Descriptor, ReadError> open_listed(const std::filesystem::path& file) {
  auto at = place_of(file, false);
  if (!at) return std::unexpected(std::move(at.error()));
  Descriptor fd(::openat(at->folder, at->name.c_str(), k_read_flags | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno == ELOOP) return failed(Kind::not_a_file, file, "a link");
    return system_failure(file, errno);
  }
  return fd;
}

}  // namespace

std::expected<std::string, ReadError> read_listed_file(const std::filesystem::path& file, std::uint64_t limit) {
  auto fd = open_listed(file);
  if (!fd) return std::unexpected(std::move(fd.error()));
  return read_descriptor(fd->get(), file, limit);
}

std::expected<std::string, ReadError> read_file(const std::filesystem::path& file, std::uint64_t limit,
                                                bool listed_regular) {
  return listed_regular ? read_listed_file(file, limit) : read_file(file, limit);
}

std::expected<std::string_view, ReadError> read_file_transient(const std::filesystem::path& file, std::uint64_t limit,
                                                               bool listed_regular) {
  // A buffer grown for a large file is let go at the next read rather than held for ever.
  constexpr std::size_t k_kept = std::size_t{1} << 20;
  thread_local std::string buffer;
  if (buffer.capacity() > k_kept) std::string().swap(buffer);
  auto fd = listed_regular ? open_listed(file) : open_as(file, limit, true);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (auto read = read_descriptor_into(fd->get(), file, limit, buffer); !read)
    return std::unexpected(std::move(read.error()));
  return std::string_view(buffer);
}

namespace {

// The size an opened descriptor says it has, when it is a regular file within `limit`.
std::expected<std::uint64_t, ReadError> regular_size(int fd, const std::filesystem::path& file, std::uint64_t limit) {
  struct stat opened;
  if (::fstat(fd, &opened) != 0) return system_failure(file, errno);
  if (!S_ISREG(opened.st_mode)) return not_a_file(file, opened.st_mode);
  if (static_cast<std::uint64_t>(opened.st_size) > limit) return too_large(file, limit);
  return static_cast<std::uint64_t>(opened.st_size);
}

}  // namespace

namespace {

// `bytes` made `size` bytes long, those it held kept and the others left as they are: the read
// writes them next, so they are never filled first (filling them would touch every fresh page
// twice).
void grow_unfilled(std::string& bytes, std::size_t size) {
  bytes.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

}  // namespace

std::expected<void, ReadError> read_descriptor_into(int fd, const std::filesystem::path& file, std::uint64_t limit,
                                                    std::string& bytes) {
  bytes.clear();
  const auto size = regular_size(fd, file, limit);
  if (!size) return std::unexpected(size.error());

  // One byte past the limit is asked for, to tell a file of exactly `limit` bytes from a larger one.
  // Files whose size says nothing (those of /proc) start from a small buffer and grow.
  const std::uint64_t most = limit < std::numeric_limits<std::size_t>::max() ? limit + 1 : limit;
  constexpr std::uint64_t k_first_buffer = 4096;
  grow_unfilled(bytes, static_cast<std::size_t>(std::min(most, std::max(*size + 1, k_first_buffer))));
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (filled >= most) break;
      grow_unfilled(bytes, static_cast<std::size_t>(std::min<std::uint64_t>(most, std::uint64_t{bytes.size()} * 2)));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return system_failure(file, errno);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
    // A regular file's read that comes short at the size it was said to have has met its end:
    // asking again would only answer that.
    if (*size > 0 && filled == *size && filled < bytes.size()) break;
  }
  bytes.resize(filled);
  if (filled > limit) {
    bytes.clear();
    return too_large(file, limit);
  }
  return {};
}

std::expected<std::string, ReadError> read_descriptor(int fd, const std::filesystem::path& file, std::uint64_t limit) {
  std::string bytes;
  if (auto read = read_descriptor_into(fd, file, limit, bytes); !read) return std::unexpected(std::move(read.error()));
  return bytes;
}

std::expected<void, ReadError> read_through(const std::filesystem::path& file, std::uint64_t limit) {
  return read_pieces(file, limit, [](std::string_view) { return true; });
}

std::expected<void, ReadError> read_pieces(const std::filesystem::path& file, std::uint64_t limit,
                                           const std::function<bool(std::string_view)>& take) {
  auto fd = open_as(file, limit, true);
  if (!fd) return std::unexpected(std::move(fd.error()));
  if (const auto size = regular_size(fd->get(), file, limit); !size) return std::unexpected(size.error());
  std::array<char, std::size_t{64} << 10> piece;
  std::uint64_t total = 0;
  while (true) {
    const ssize_t n = ::read(fd->get(), piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_failure(file, errno);
    }
    if (n == 0) return {};
    // Past the limit, the whole read would have stopped here too.
    total += static_cast<std::uint64_t>(n);
    if (total > limit) return too_large(file, limit);
    if (!take(std::string_view(piece.data(), static_cast<std::size_t>(n)))) return {};
  }
}

std::expected<std::string, ReadError> read_text_file(const std::filesystem::path& file, std::uint64_t limit) {
  return as_text(read_file_as(file, limit, true), file);
}

std::expected<std::string, ReadError> read_state_file(const std::filesystem::path& file, std::uint64_t limit) {
  return as_text(read_file_as(file, limit, false), file);
}

std::expected<std::string, ReadError> read_state_bytes(const std::filesystem::path& file, std::uint64_t limit) {
  return read_file_as(file, limit, false);
}

std::expected<std::string, ReadError> read_log_bytes(const std::filesystem::path& file, std::uint64_t limit) {
  auto fd = open_as(file, limit, false);
  if (!fd) return std::unexpected(std::move(fd.error()));
  struct stat opened;
  if (::fstat(fd->get(), &opened) != 0) return system_failure(file, errno);
  if (has_second_name(opened)) return failed(Kind::not_a_file, file, std::string(k_second_name_reason));
  return read_descriptor(fd->get(), file, limit);
}

std::expected<Descriptor, ReadError> open_state_file(const std::filesystem::path& file) {
  auto fd = open_as(file, std::numeric_limits<std::uint64_t>::max(), false);
  if (!fd) return fd;
  // It is a regular file: reads of it wait for the disk only.
  if (const int flags = ::fcntl(fd->get(), F_GETFL); flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) < 0)
    return system_failure(file, errno);
  struct stat opened;
  if (::fstat(fd->get(), &opened) != 0) return system_failure(file, errno);
  if (!S_ISREG(opened.st_mode)) return not_a_file(file, opened.st_mode);
  return fd;
}

std::expected<void, ReadError> for_each_state_line(const std::filesystem::path& file,
                                                   const std::function<bool(std::string_view)>& line) {
  auto fd = open_state_file(file);
  if (!fd) return std::unexpected(std::move(fd.error()));
  std::string carry;
  bool passing_over = false;  // within a line too long to be handed over, until its line feed
  std::string chunk(std::size_t{64} << 10, '\0');
  while (true) {
    const ssize_t got = ::read(fd->get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_failure(file, errno);
    if (got == 0) break;
    std::string_view piece(chunk.data(), static_cast<std::size_t>(got));
    if (passing_over) {
      const std::size_t end = piece.find('\n');
      if (end == std::string_view::npos) continue;
      piece.remove_prefix(end + 1);
      passing_over = false;
    }
    // Only the new piece is looked through for the line feed that ends the line carried over.
    const std::size_t first = piece.find('\n');
    if (first == std::string_view::npos) {
      if (carry.size() + piece.size() > k_longest_state_line) {
        carry.clear();
        passing_over = true;
      } else {
        carry.append(piece);
      }
      continue;
    }
    if (carry.size() + first <= k_longest_state_line) {
      carry.append(piece.substr(0, first));
      if (!line(carry)) return {};
    }
    std::string_view rest = piece.substr(first + 1);
    for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1))
      if (end <= k_longest_state_line && !line(rest.substr(0, end))) return {};
    carry.assign(rest);
  }
  if (!carry.empty()) line(carry);
  return {};
}

}  // namespace morvik::fs
