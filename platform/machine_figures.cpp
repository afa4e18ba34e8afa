/*
 * Takes memory figures out of the text of /proc/meminfo and disk space from statvfs. Each memory
 * function reads the text once and looks up its names in that one copy, so its figures belong to
 * the same reading. One missing figure makes the whole answer empty.
 */
#include "platform/machine_figures.hpp"

#include <sys/statvfs.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace morvik::platform {
namespace {

// The value of "Name:   123 kB" in /proc/meminfo, in bytes.
std::optional<std::uint64_t> meminfo_bytes(std::string_view text, std::string_view name) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a line feed ends at the text's size; `at` then lands one past it, which
    // stops the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    // The colon must follow at once, so a name that merely begins a longer one is passed over:
    // "Swap" would not match "SwapFree:".
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::string_view value = line.substr(name.size() + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    std::uint64_t kib = 0;
    // Parsing stops at the blank before "kB", so "123 kB" gives 123, returned as 125952 bytes.
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), kib);
    if (ec != std::errc()) return std::nullopt;
    return kib * 1024;
  }
  return std::nullopt;
}

std::optional<std::string> meminfo_text() {
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace

std::optional<MemoryStatus> memory_status() {
  const auto read = meminfo_text();
  if (!read) return std::nullopt;
  const std::string& text = *read;
  const auto total = meminfo_bytes(text, "MemTotal");
  const auto available = meminfo_bytes(text, "MemAvailable");
  const auto limit = meminfo_bytes(text, "CommitLimit");
  const auto committed = meminfo_bytes(text, "Committed_AS");
  const auto swap_free = meminfo_bytes(text, "SwapFree");
  if (!total || !available || !limit || !committed || !swap_free) return std::nullopt;
  // Only in the strict mode does the kernel refuse a commit past its limit; otherwise a program
  // fails for want of memory only once what is available and the free swap run out.
  std::ifstream mode_file("/proc/sys/vm/overcommit_memory");
  // Stays 0, and so not strict, when the mode cannot be read.
  int mode = 0;
  mode_file >> mode;
  // The comparison keeps the unsigned subtraction from wrapping to a huge figure once commitments
  // exceed the limit.
  const std::uint64_t headroom = mode == 2 ? (*limit > *committed ? *limit - *committed : 0) : *available + *swap_free;
  return MemoryStatus{*total, *available, headroom};
}

std::optional<KernelMemory> kernel_memory() {
  const auto text = meminfo_text();
  if (!text) return std::nullopt;
  const auto slab = meminfo_bytes(*text, "Slab");
  const auto tables = meminfo_bytes(*text, "PageTables");
  if (!slab || !tables) return std::nullopt;
  return KernelMemory{*slab, *tables};
}

std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) return std::nullopt;
  // Blocks are counted in units of f_frsize: 1000 free blocks of 4096 bytes give 4096000.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

}  // namespace morvik::platform
