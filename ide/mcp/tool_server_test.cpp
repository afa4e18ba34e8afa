#include "ide/mcp/tool_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace morvik::ide {
namespace {

TEST(ToolServer, ListensOnTheLoopbackAddressUntilStopped) {
  auto server = ToolServer::start({});
  ASSERT_TRUE(server) << server.error();
  EXPECT_EQ((*server)->address(), "http://127.0.0.1:" + std::to_string((*server)->port()) + "/mcp");

  httplib::Client client("127.0.0.1", (*server)->port());
  auto answer = client.Post("/mcp", "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503);
  EXPECT_EQ(answer->body, "The IDE's tools are not available in this version yet.");

  (*server)->stop();
  httplib::Client after("127.0.0.1", (*server)->port());
  after.set_connection_timeout(std::chrono::seconds(2));
  EXPECT_FALSE(after.Post("/mcp", "{}", "application/json"));
}

TEST(ToolServer, AStopRightAfterTheStartEnds) {
  // A stop that came before the listening thread got going used to leave it waiting forever.
  for (int round = 0; round < 50; ++round) {
    auto server = ToolServer::start({});
    ASSERT_TRUE(server) << server.error();
    (*server)->stop();
  }
}

TEST(ToolServer, AnAddressThatCannotBeBoundIsASentence) {
  auto server = ToolServer::start({.host = "256.0.0.1"});
  ASSERT_FALSE(server);
  EXPECT_EQ(server.error(), "no port could be bound on 256.0.0.1");
}

}  // namespace
}  // namespace morvik::ide
