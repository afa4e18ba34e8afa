/*
 * Walks down from a base folder by holding a descriptor of the current one and making and opening
 * the next relative to it. The final descriptor is handed to write_file_in, which creates the file
 * relative to it, so renaming a folder on the way cannot redirect the write.
 */
#include "platform/folder_below.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/errno_error.hpp"

namespace morvik::platform {

namespace {}  // namespace

std::expected<UniqueFd, std::error_code> open_folder_below(const std::filesystem::path& base,
                                                           std::span<const std::string> parts) {
  UniqueFd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::unexpected(errno_error());
  for (const std::string& part : parts) {
    // EEXIST also comes back for a file or a link of that name; the openat below, with O_DIRECTORY
    // and O_NOFOLLOW, then refuses it.
    if (::mkdirat(folder.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return std::unexpected(errno_error());
    UniqueFd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return std::unexpected(errno_error());
    folder = std::move(next);
  }
  return folder;
}

std::expected<void, std::error_code> write_file_in(const UniqueFd& folder, std::string_view name,
                                                   std::string_view bytes, Existing existing) {
  const std::string file(name);
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  flags |= existing == Existing::keep ? O_EXCL : O_TRUNC;
  UniqueFd out(::openat(folder.get(), file.c_str(), flags, 0644));
  if (!out) {
    if (existing == Existing::keep && errno == EEXIST) return {};
    return std::unexpected(errno_error());
  }
  std::size_t done = 0;
  // write may take fewer bytes than asked: after 4 of 10, the next call starts at offset 4 with 6
  // left.
  while (done < bytes.size()) {
    const ssize_t n = ::write(out.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace morvik::platform
