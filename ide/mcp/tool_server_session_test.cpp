// The caller binding with real processes: a session's own shell calls the tool server from its
// terminal and is bound once; the same key from a process outside the session is detected.
#include <gtest/gtest.h>

#include "ide/actions/action_runs.hpp"
#include "ide/mcp/caller_binding.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/terminal/typed_input.hpp"

namespace morvik::ide {
namespace {

using test::eventually;

// Counts hits that do not overlap: after a hit the search resumes behind the whole needle, so
// "aaaa" holds "aa" twice. The needle must not be empty, since the position would then stop moving
// and the loop would not end.
std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; at += needle.size()) ++n;
  return n;
}

// The call is made twice from the session's shell and once from the test's own process, all with
// the same key, so the verdicts can differ only by where the caller runs.
TEST(ToolServerWithSessions, CallsFromTheSessionsOwnTerminalAreBoundOnceAndOthersAreDetected) {
  test::SessionRig rig;
  const auto action_runs = std::make_shared<ActionRuns>();
  std::filesystem::create_directories(rig.dir / "data");
  auto server = ToolServer::start({}, ToolServerReach{.data_folder = rig.context->data_folder,
                                                      .sessions = rig.context->sessions,
                                                      .terminals = rig.context->terminals,
                                                      .action_runs = action_runs});
  ASSERT_TRUE(server) << server.error();
  auto session =
      start_program_session(*rig.context, "shell", "Shell · test", rig.dir / "work", AgentCommand{"/bin/bash", {}}, {});
  ASSERT_TRUE(session) << session.error();

  const std::string curl = "curl -s -o /dev/null -X POST -H 'Authorization: Bearer " + session->key +
                           "' --data '{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}' " + (*server)->address();
  const auto audit = [&] {
    const auto file = rig.dir / "data" / "audit.jsonl";
    // The server may not have written a record yet; a missing file reads as empty text, so the
    // counts come out as zero.
    return std::filesystem::exists(file) ? testing::read_file(file) : std::string();
  };
  // The shell works out 40+2 itself, so "done-42" cannot come from the echo of the typed line. It
  // appears once both calls have returned.
  ASSERT_TRUE(write_to_terminal(*rig.context->terminals, session->id, curl + "; " + curl + "; echo done-$((40+2))\r"));
  ASSERT_TRUE(eventually([&] {
    const auto tail = screen_tail_text(*rig.context->terminals, session->id);
    return tail && tail->find("done-42") != std::string::npos;
  }));
  // Two calls and one record: the second call from the bound terminal adds no further verdict.
  EXPECT_EQ(count_of(audit(), std::string(k_bound_verdict)), 1u) << audit();
  EXPECT_EQ(count_of(audit(), std::string(k_detected_verdict)), 0u) << audit();

  // This shell is started by the test process, outside the session's terminal, so the right key
  // alone does not make the caller the session's own.
  ASSERT_EQ(testing::sh(curl).status, 0);
  EXPECT_EQ(count_of(audit(), std::string(k_detected_verdict)), 1u) << audit();
  EXPECT_NE(audit().find("processes of its own)"), std::string::npos);
}

}  // namespace
}  // namespace morvik::ide
