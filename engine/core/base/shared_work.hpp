#pragma once
// Work over many items (a brain's documents, a ledger's headings) shared with a few helper threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace morvik::engine {

// Calls each(i) once for every i below count: on this thread alone for fewer than 64 items,
// otherwise on it and up to three helpers, each taking the next item in turn. `each` must not
// throw; the caller keeps each item's failure with its result. Without a thread to be had, this
// thread does the rest.
template <class Each>
void share_items(std::size_t count, const Each& each) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) each(i);
  };
  std::vector<std::thread> helpers;
  const unsigned wanted = count < 64 ? 0 : std::min(3u, std::max(1u, std::thread::hardware_concurrency()) - 1);
  for (unsigned k = 0; k < wanted; ++k) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
}

}  // namespace morvik::engine
