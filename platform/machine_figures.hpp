#pragma once
// The machine's memory and disk figures as the system tells them now. Every call reads afresh and
// may run on any thread.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace morvik::platform {

struct MemoryStatus {
  std::uint64_t total_bytes = 0;      // physical memory installed
  std::uint64_t available_bytes = 0;  // physical memory a new program can have without swapping
  // What may still be committed before a program's allocation fails: under the strict commit mode
  // the commit limit less what is committed (0 when already past it), otherwise the available
  // memory and the free swap together.
  std::uint64_t commit_headroom_bytes = 0;
};

// From /proc/meminfo; none when it cannot be read.
std::optional<MemoryStatus> memory_status();

// The kernel's own memory as two figures.
struct KernelMemory {
  std::uint64_t slab_bytes = 0;        // slab caches
  std::uint64_t page_table_bytes = 0;  // page tables
};

// From /proc/meminfo; none when it cannot be read or lacks either figure.
std::optional<KernelMemory> kernel_memory();

// The bytes an unprivileged program may still write on the file system that holds `folder`; none
// when it cannot be asked.
std::optional<std::uint64_t> free_disk_bytes(const std::filesystem::path& folder);

}  // namespace morvik::platform
