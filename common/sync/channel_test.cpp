/*
 * Checks the channel's waiting, refusing and disconnecting from both ends, first with single
 * handles and then with several threads at once. Disconnection follows from handle counts, so the
 * tests move a handle into a thread or a short scope to end it at a chosen point; a moved-from
 * handle no longer counts.
 */
#include "common/sync/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace morvik::sync {
namespace {

using namespace std::chrono_literals;

TEST(Channel, TrySendNeverWaitsAndHandsTheValueBackWhenFull) {
  auto [tx, rx] = Channel<std::string>::bounded(2);
  ASSERT_TRUE(tx.try_send("a").has_value());
  ASSERT_TRUE(tx.try_send("b").has_value());
  auto refused = tx.try_send("c");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().reason, SendFailure::full);
  EXPECT_EQ(refused.error().value, "c");

  EXPECT_EQ(rx.recv().value(), "a");
  EXPECT_TRUE(tx.try_send("c").has_value());
  EXPECT_EQ(rx.recv().value(), "b");
  EXPECT_EQ(rx.recv().value(), "c");
  EXPECT_EQ(rx.try_recv().error(), RecvFailure::empty);
}

TEST(Channel, SendWaitsForRoomInABoundedChannel) {
  auto [tx, rx] = Channel<int>::bounded(1);
  // The closure owns the only sender, so the channel disconnects once the thread is done with it.
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(tx.send(i).has_value());
  });
  // With room for one value the producer keeps having to wait, and a single producer's values
  // arrive in the order sent.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rx.recv().value(), i);
  producer.join();
  // The producer's sender is gone: nothing more will come.
  EXPECT_EQ(rx.recv().error(), RecvFailure::disconnected);
}

TEST(Channel, DisconnectionIsSeenFromBothSides) {
  {
    auto [tx, rx] = Channel<int>::unbounded();
    ASSERT_TRUE(tx.send(1).has_value());
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.recv().value(), 1);  // what was sent is still delivered
    EXPECT_EQ(rx.recv().error(), RecvFailure::disconnected);
    // Returns without using up the second, because having no senders already ends the wait.
    EXPECT_EQ(rx.recv_for(1s).error(), RecvFailure::disconnected);
  }
  {
    auto [tx, rx] = Channel<int>::bounded(1);
    auto second = tx;  // a copy keeps the channel connected
    { auto gone = std::move(rx); }
    auto refused = second.send(7);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().reason, SendFailure::disconnected);
    EXPECT_EQ(refused.error().value, 7);
  }
  {
    // A one-shot reply whose answerer gives up wakes the waiting asker.
    auto [reply_tx, reply_rx] = Channel<int>::bounded(1);
    // The thread never sends; destroying its captured sender is what wakes recv() below.
    std::thread answerer([tx = std::move(reply_tx)] { std::this_thread::sleep_for(10ms); });
    EXPECT_EQ(reply_rx.recv().error(), RecvFailure::disconnected);
    answerer.join();
  }
}

TEST(Channel, ReceivingWithADeadlineGivesUpWhileSendersRemain) {
  auto [tx, rx] = Channel<int>::unbounded();
  EXPECT_EQ(rx.recv_for(5ms).error(), RecvFailure::timeout);
  // A deadline already reached still reports `timeout`, not the `empty` that try_recv() would
  // give.
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now()).error(), RecvFailure::timeout);
  std::thread later([&tx] { (void)tx.send(3); });
  // The 60s is only an upper limit; the wait ends as soon as the value arrives.
  EXPECT_EQ(rx.recv_for(60s).value(), 3);
  later.join();
}

TEST(Channel, ManySendersAndReceiversLoseAndRepeatNothing) {
  auto [tx, rx] = Channel<int>::bounded(4);
  std::atomic<long> sum{0};
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([rx = rx, &sum, &count]() mutable {
      // Ends on `disconnected`, which needs every sender gone, including the test's own; that one
      // is dropped before the joins, which would otherwise never return.
      while (auto v = rx.recv()) {
        sum += *v;
        ++count;
      }
    });
  }
  for (int s = 0; s < 4; ++s) {
    threads.emplace_back([tx = tx, s]() mutable {
      for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(tx.send(s * 1000 + i).has_value());
    });
  }
  { auto gone = std::move(tx); }
  for (auto& t : threads) t.join();
  EXPECT_EQ(count.load(), 4000);
  // Sender s sends s * 1000 + 1 to s * 1000 + 1000, so together the four send each of 1 to 4000
  // once.
  EXPECT_EQ(sum.load(), 4000L * 4001L / 2);
}

}  // namespace
}  // namespace morvik::sync
