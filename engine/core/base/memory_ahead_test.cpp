#include "engine/core/base/memory_ahead.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace morvik::engine {
namespace {

// Whether every page of the pages wholly inside [begin, begin + size) is in memory.
bool resident(const unsigned char* begin, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
  const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + size) & ~(page - 1);
  std::vector<unsigned char> pages((to - from) / page);
  if (mincore(reinterpret_cast<void*>(from), to - from, pages.data()) != 0) return false;
  for (const unsigned char p : pages)
    if ((p & 1) == 0) return false;
  return true;
}

TEST(MemoryAhead, HelpersFaultInWhatTheThreadAllocatesNextAndLeaveWhatItWroteAlone) {
  // The heap as the engine sets it up: blocks up to 4 MiB come from it, and freed memory stays.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  constexpr std::size_t k_size = std::size_t{3} << 20;
  constexpr std::size_t k_written = std::size_t{64} << 10;

  fault_in_heap_ahead(k_size);
  // The next allocation is the memory the helpers are faulting in; its start is written at once,
  // most likely before they reach it, and the rest is never touched here.
  auto* block = static_cast<unsigned char*>(std::malloc(k_size - k_written));
  ASSERT_NE(block, nullptr);
  for (std::size_t i = 0; i < k_written; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool faulted_in = false;
  while (!(faulted_in = resident(block + k_written, k_size - 2 * k_written)) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(faulted_in) << "the memory allocated after the call was never faulted in";
  std::size_t changed = 0;
  for (std::size_t i = 0; i < k_written; ++i) changed += block[i] != static_cast<unsigned char>(i * 7 + 1);
  EXPECT_EQ(changed, 0u);
  std::free(block);
}

}  // namespace
}  // namespace morvik::engine
