#include "ide/c2/structured_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace morvik::ide {
namespace {

// Texts across several blocks, with one among them too long to share a block and one longer than a
// block: each is read where it was kept, unchanged by what was kept after it, and iterating gives
// them in order.
TEST(C2Journal, EveryPayloadStaysWhereItWasKeptAcrossBlocks) {
  C2Journal journal;
  std::vector<std::pair<const char*, std::string>> kept;
  for (std::size_t n = 0; n < 2000; ++n) {
    std::string text = "{\"seq\":" + std::to_string(n + 1) + ",\"text\":\"" + std::string(80 + n % 7, 'a') + "\"}";
    if (n == 700) text = std::string(40 * 1024, 'x');
    if (n == 701) text = std::string(100 * 1024, 'y');
    const std::string_view view = journal.push_back(text);
    ASSERT_EQ(view, text);
    kept.emplace_back(view.data(), std::move(text));
  }
  ASSERT_EQ(journal.size(), kept.size());
  std::size_t n = 0;
  for (const std::string_view text : journal) {
    ASSERT_EQ(text.data(), kept[n].first) << n;
    ASSERT_EQ(text, kept[n].second) << n;
    ++n;
  }
  EXPECT_EQ(journal.back(), kept.back().second);
}

// Events recorded from several threads at once reach the sink one call at a time, each once, in the
// journal's order.
TEST(StructuredSession, EventsFromManyThreadsReachTheSinkOnceEachInTheJournalsOrder) {
  StructuredSession session;
  session.id = "c-1";
  std::atomic<int> inside = 0;
  std::atomic<bool> overlapped = false;
  std::vector<std::uint64_t> seqs;
  session.sink = [&](const C2Recorded& event) {
    if (++inside > 1) overlapped = true;
    seqs.push_back(event.seq);
    --inside;
  };
  constexpr int k_threads = 4, k_each = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t)
    threads.emplace_back([&] {
      for (int n = 0; n < k_each; ++n) record_route_event(session, c2::Ready{});
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seqs.size(), std::size_t{k_threads * k_each});
  for (std::size_t n = 0; n < seqs.size(); ++n) ASSERT_EQ(seqs[n], n + 1);
  EXPECT_TRUE(session.unsent.empty());
}

}  // namespace
}  // namespace morvik::ide
