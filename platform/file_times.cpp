/*
 * Asks statx for a file's birth and modification times in one call and converts the chosen one to
 * a system_clock time point.
 */
#include "platform/file_times.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace morvik::platform {

std::optional<std::chrono::system_clock::time_point> file_created_at(const std::filesystem::path& file) {
  struct statx info {};
  if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return std::nullopt;
  // A successful statx can still lack a birth time; only the bit in stx_mask tells.
  const struct statx_timestamp& t = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec)));
}

}  // namespace morvik::platform
