#include "ide/git/temporary_index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "common/text/os_error.hpp"

namespace morvik::ide {
namespace {

std::uint64_t nanoseconds_since_1970() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

// Copies the whole of `from` into the open descriptor `to`.
bool copy_into(const std::filesystem::path& from, int to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st {};
  bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  std::array<char, 65536> buffer{};
  while (ok) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
  }
  ::close(in);
  return ok;
}

}  // namespace

std::expected<std::filesystem::path, std::string> private_index_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  const std::filesystem::path folder = base / ("morvik-checkpoints-" + std::to_string(::getuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(folder.string() + " could not be made (" + text::os_error_text(errno) + ").");
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    return std::unexpected(folder.string() + " could not be read (" + text::os_error_text(errno) + ").");
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
    return std::unexpected(folder.string() + " is not a private folder of this user, so no index is kept there.");
  return folder;
}

std::expected<TemporaryIndex, std::string> TemporaryIndex::make(std::string_view prefix,
                                                                const std::optional<std::filesystem::path>& seed) {
  auto folder = private_index_folder();
  if (!folder) return std::unexpected(folder.error());
  static std::atomic<std::uint64_t> last_stamp{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Two calls in one nanosecond (or a clock stepping back) still get names of their own.
    std::uint64_t stamp = nanoseconds_since_1970();
    std::uint64_t last = last_stamp.load();
    while (!last_stamp.compare_exchange_weak(last, std::max(stamp, last + 1))) {
    }
    stamp = std::max(stamp, last + 1);
    const std::filesystem::path path =
        *folder / (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(stamp));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(path.string() + " could not be made (" + text::os_error_text(errno) + ").");
    }
    const bool seeded = seed && copy_into(*seed, fd);
    // The copy keeps the seed's time: git trusts an entry's cached state only when the file has not
    // changed since the index was written, and a newer copy would make edits made in that same
    // moment (same size, same time) look unchanged.
    struct stat from {};
    if (seeded && ::stat(seed->c_str(), &from) == 0) {
      const struct timespec times[2] = {from.st_atim, from.st_mtim};
      (void)::futimens(fd, times);
    }
    ::close(fd);
    // An empty file is no index to git: without a seed the name stays reserved only by the private
    // folder, and git writes the index itself.
    if (!seeded) ::unlink(path.c_str());
    return TemporaryIndex(path, seeded);
  }
  return std::unexpected("no free name for a temporary index in " + folder->string() + ".");
}

TemporaryIndex::TemporaryIndex(TemporaryIndex&& other) noexcept
    : path_(std::move(other.path_)), seeded_(other.seeded_) {
  other.path_.clear();
}

TemporaryIndex::~TemporaryIndex() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  ::unlink((path_.string() + ".lock").c_str());
}

}  // namespace morvik::ide
