/*
 * Checks what receivers get from a broadcast channel depending on when they subscribed, how far
 * they fell behind and whether a sender is left. The first two tests run on one thread, so their
 * results don't depend on timing.
 */
#include "common/sync/broadcast.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace morvik::sync {
namespace {

using namespace std::chrono_literals;
using Kind = BroadcastStop::Kind;

TEST(Broadcast, EveryReceiverSeesEveryValueSentAfterItSubscribed) {
  Broadcast<int> changes(4);
  EXPECT_EQ(changes.send(0), 0u);  // nobody listens: dropped
  auto first = changes.subscribe();
  EXPECT_EQ(changes.send(1), 1u);
  auto second = changes.subscribe();
  EXPECT_EQ(changes.send(2), 2u);

  // The dropped 0 was never numbered, so value 1 has number 0, where `first` starts; `second`
  // starts at number 1.
  EXPECT_EQ(first.recv().value(), 1);
  EXPECT_EQ(first.recv().value(), 2);
  EXPECT_EQ(first.try_recv().error().kind, Kind::empty);
  EXPECT_EQ(second.recv().value(), 2);
  auto copy = second;  // a copy stands where its original stood
  EXPECT_EQ(changes.send(3), 3u);
  EXPECT_EQ(copy.recv().value(), 3);
  EXPECT_EQ(second.recv().value(), 3);
}

TEST(Broadcast, AReceiverThatFellBehindIsToldHowManyItMissed) {
  Broadcast<int> changes(2);
  auto slow = changes.subscribe();
  for (int i = 1; i <= 5; ++i) changes.send(i);
  auto stop = slow.recv();
  ASSERT_FALSE(stop.has_value());
  EXPECT_EQ(stop.error().kind, Kind::lagged);
  // Five sends leave end at 5 with 4 and 5 kept, so the oldest number is 3; the receiver stood at
  // 0 and missed 3.
  EXPECT_EQ(stop.error().missed, 3u);
  EXPECT_EQ(slow.recv().value(), 4);  // then it goes on with the oldest value kept
  EXPECT_EQ(slow.recv().value(), 5);
  EXPECT_EQ(slow.recv_for(1ms).error().kind, Kind::timeout);
}

TEST(Broadcast, ReceiversDrainAndThenLearnTheSendersAreGone) {
  auto changes = std::make_unique<Broadcast<int>>(4);
  auto rx = changes->subscribe();
  changes->send(1);
  std::thread waiter([&] {
    EXPECT_EQ(rx.recv().value(), 1);
    EXPECT_EQ(rx.recv().error().kind, Kind::closed);  // wakes when the last sender goes
  });
  // Gives the waiter time to block in its second recv(); the expected results are the same if it
  // hasn't yet.
  std::this_thread::sleep_for(5ms);
  changes.reset();
  waiter.join();
}

}  // namespace
}  // namespace morvik::sync
