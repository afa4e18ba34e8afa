#include "ide/c2/structured_session.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace morvik::ide {
namespace {

// Past the blocks that grow and into several of the largest size: each event is read where it was
// made, whatever block it fell in, and iterating gives them in order.
TEST(C2Journal, EveryEventStaysWhereItWasMadeAcrossBlocksOfEveryGrowth) {
  C2Journal journal;
  std::vector<const C2Event*> placed;
  constexpr std::size_t k_events = 4032 + 2 * 4096 + 5;
  for (std::size_t n = 0; n < k_events; ++n) {
    C2Event& event = journal.emplace_back();
    event.seq = n + 1;
    event.kind = c2::Message{MessageRole::agent, "event number " + std::to_string(n) + " with a long text", {}, {}};
    placed.push_back(&event);
  }
  ASSERT_EQ(journal.size(), k_events);
  std::size_t n = 0;
  for (const C2Event& event : journal) {
    ASSERT_EQ(&event, placed[n]) << n;
    ASSERT_EQ(event.seq, n + 1);
    ASSERT_EQ(std::get<c2::Message>(event.kind).text, "event number " + std::to_string(n) + " with a long text");
    ++n;
  }
  EXPECT_EQ(n, k_events);
  EXPECT_EQ(journal.back().seq, k_events);
}

}  // namespace
}  // namespace morvik::ide
