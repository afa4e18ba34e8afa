#include "engine/core/base/memory_ahead.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/core/base/shared_work.hpp"

namespace morvik::engine {
namespace {

// The heap is asked for the memory in blocks this small, which it hands out of its free stretches
// however a program has set it up (a larger block may be given a mapping of its own), and at most
// this many of them.
constexpr std::size_t k_block = std::size_t{64} << 10;
constexpr std::size_t k_most_blocks = 256;
// Each helper faults in this much at a time, the pieces taken in address order, so that the memory
// the thread reaches first is ready first.
constexpr std::size_t k_piece = std::size_t{64} << 10;
constexpr unsigned k_helpers = 2;

}  // namespace

void fault_in_heap_ahead(std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::size_t count = std::min(k_most_blocks, (bytes + k_block - 1) / k_block);
  if (count == 0) return;
  std::array<void*, k_most_blocks> blocks{};
  std::size_t made = 0;
  while (made < count && (blocks[made] = std::malloc(k_block)) != nullptr) ++made;
  const auto address = [&](std::size_t k) { return reinterpret_cast<std::uintptr_t>(blocks[k]); };
  // Blocks that follow one another up the heap came out of one free stretch, the one this thread's
  // next allocations are handed once the blocks are given back.
  bool one_stretch = made == count;
  for (std::size_t k = 1; k < made && one_stretch; ++k)
    one_stretch = address(k) > address(k - 1) && address(k) - address(k - 1) < 2 * k_block;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const std::uintptr_t from = one_stretch ? (address(0) + page - 1) & ~(page - 1) : 0;
  const std::uintptr_t to = one_stretch ? (address(made - 1) + k_block) & ~(page - 1) : 0;
  // The last first, so that each joins the free stretch again.
  while (made > 0) std::free(blocks[--made]);
  if (to <= from) return;

  const std::size_t pieces = (to - from + k_piece - 1) / k_piece;
  const auto next = std::make_shared<std::atomic<std::size_t>>(0);
  const auto fill = [next, from, to, pieces] {
    for (std::size_t p; (p = next->fetch_add(1)) < pieces;) {
      const std::uintptr_t at = from + p * k_piece;
      // Faulting a page in for writing leaves what it holds as it is. Once a piece fails (the heap
      // gave the memory back, or the system cannot do this), the rest is left.
      if (madvise(reinterpret_cast<void*>(at), std::min(k_piece, to - at), MADV_POPULATE_WRITE) != 0) {
        next->store(pieces);
        return;
      }
    }
  };
  detail::hand_to_helpers(fill, k_helpers);
#else
  (void)bytes;
#endif
}

}  // namespace morvik::engine
