#include "ide/c2/structured_session.hpp"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace morvik::ide
