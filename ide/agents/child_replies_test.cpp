/*
 * Runs the reader on a thread of its own against a real shell child and a bare pipe, with a
 * channel carrying replies back to the test, and checks the NUL list look-up on literal data. The
 * waits for a reply are bounded by ten seconds, but the joins are not, so a reader that fails to
 * stop shows up as a hang.
 */
#include "ide/agents/child_replies.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <thread>

#include "platform/process.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

// Of the six lines printed, the note has no id, one is not JSON and one is an array, so three
// arrive. The member `b` staying ahead of `a` shows that key order is kept.
TEST(ChildReplies, OnlyRepliesReachTheCallerWholeAndInOrderUntilTheChildEnds) {
  platform::Command command;
  command.program = "/bin/sh";
  command.args = {
      "-c",
      "printf '%s\\n' '{\"jsonrpc\":\"2.0\",\"method\":\"note\"}' '  {\"id\":1,\"result\":{\"b\":2,\"a\":1}}  ' "
      "'{not json' '[{\"id\":3}]' '{\"id\":null,\"error\":\"x\"}'; printf '{\"id\":\"last\"}'"};
  command.out = platform::Stdio::pipe();
  auto child = platform::spawn(command);
  ASSERT_TRUE(child);
  auto [tx, rx] = sync::Channel<nlohmann::ordered_json>::unbounded();
  std::thread reader(read_child_json_lines, std::move(child->stdout_pipe()), std::move(tx));
  std::vector<std::string> got;
  while (auto reply = rx.recv_for(10s)) got.push_back(reply->dump());
  reader.join();
  ASSERT_TRUE(child->wait());
  EXPECT_EQ(got, (std::vector<std::string>{R"({"id":1,"result":{"b":2,"a":1}})", R"({"id":null,"error":"x"})",
                                           R"({"id":"last"})"}));
}

TEST(ChildReplies, TheReaderStopsAtItsNextReplyOnceNobodyReceives) {
  auto pipe = platform::make_pipe();
  ASSERT_TRUE(pipe);
  auto [tx, rx] = sync::Channel<nlohmann::ordered_json>::unbounded();
  std::thread reader(read_child_json_lines, std::move(pipe->read), std::move(tx));
  ASSERT_TRUE(platform::write_all_fd(pipe->write.get(), "{\"id\":1}\n"));
  // Receiving the first reply proves the reader is at work before the receiver is dropped.
  ASSERT_TRUE(rx.recv_for(10s));
  { auto gone = std::move(rx); }
  // The output stays open: only the failed send can end the reader.
  ASSERT_TRUE(platform::write_all_fd(pipe->write.get(), "{\"id\":2}\n"));
  reader.join();
}

TEST(ChildReplies, NulListsHoldWholeEntriesOnly) {
  // The length is given because a plain literal would stop at the first NUL: 9 + 1 + 11 + 1 = 22
  // bytes, the closing NUL included.
  const std::string list("src/a.cpp\0src/b\nc.cpp\0", 22);
  for (const auto& [entry, held] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"src/a.cpp", true},
           {"src/b\nc.cpp", true},
           {"src/a", false},
           {"a.cpp", false},
           {"", false},
       }) {
    EXPECT_EQ(has_nul_entry(list, entry), held) << entry;
  }
  EXPECT_FALSE(has_nul_entry(std::string(), "x"));
}

}  // namespace
}  // namespace morvik::ide
