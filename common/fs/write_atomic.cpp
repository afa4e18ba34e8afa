#include "common/fs/write_atomic.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "common/text/os_error.hpp"

namespace morvik::fs {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// A name no other write of this process or any other process uses at the same moment.
std::string writer_mark() {
  static std::atomic<unsigned long> counter{0};
  return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1) + 1);
}

std::filesystem::path temporary_sibling(const std::filesystem::path& target, const AtomicWriteOptions& options) {
  std::string name = options.keep_extension ? target.filename().string() : target.stem().string();
  name += "." + writer_mark() + "." + std::string(options.temp_suffix);
  return target.parent_path() / name;
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Writes, flushes and closes the temporary file; on failure nothing of it is left.
std::error_code write_temporary(const std::filesystem::path& temp, std::string_view bytes, const struct stat* old) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  std::error_code error;
  if (old != nullptr && ::fchmod(fd, old->st_mode & 07777) != 0) error = last_error();
  if (!error) error = write_all(fd, bytes);
  if (!error && ::fsync(fd) != 0) error = last_error();
  if (::close(fd) != 0 && !error) error = last_error();
  if (error) ::unlink(temp.c_str());
  return error;
}

}  // namespace

std::string AtomicWriteError::sentence() const {
  switch (step) {
    case Step::no_folder:
      return "a file needs a folder";
    case Step::make_folder:
      return path.string() + " could not be made (" + text::os_error_text(error) + ").";
    case Step::write_temporary:
    case Step::replace:
      break;
  }
  return path.string() + " could not be written (" + text::os_error_text(error) + ").";
}

std::expected<void, AtomicWriteError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                                        const AtomicWriteOptions& options) {
  using Step = AtomicWriteError::Step;
  if (!target.has_filename()) {
    return std::unexpected(AtomicWriteError{Step::no_folder, target, {}});
  }
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(AtomicWriteError{Step::make_folder, folder, error});
  }

  struct stat old;
  const bool had_old = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const std::filesystem::path temp = temporary_sibling(target, options);
  if (std::error_code error = write_temporary(temp, bytes, had_old ? &old : nullptr)) {
    return std::unexpected(AtomicWriteError{Step::write_temporary, temp, error});
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::error_code error = last_error();
    ::unlink(temp.c_str());
    return std::unexpected(AtomicWriteError{Step::replace, target, error});
  }
  return {};
}

}  // namespace morvik::fs
