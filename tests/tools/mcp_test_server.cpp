// `morvik-mcp-test-server`: the agents' tool server over a main state of its own with one running
// session, for driving it with real clients in tests; never installed.
//
//   morvik-mcp-test-server DATA_FOLDER
//
// Prints "PORT KEY" on one line once it listens (the key is the session's, made for this run), then
// reads commands from standard input, one a line: "change" tells every open change stream that the
// tools changed, "end" ends the session; the program stops at the end of its input.

#include <cstdio>
#include <iostream>
#include <string>

#include "ide/actions/action_runs.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/sessions/conversation_id.hpp"
#include "ide/state/main_state.hpp"

using namespace morvik::ide;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvik-mcp-test-server DATA_FOLDER\n");
    return 64;
  }
  auto main =
      std::make_shared<MainState>(MainState::Basics{argv[1], std::string(argv[1]) + "/worktrees", "test", nullptr});
  main->action_runs = std::make_shared<ActionRuns>();
  main->self.set(main);

  Session session;
  session.id = "s-test-1";
  session.label = "Helper · web";
  session.cwd = "/work/web";
  session.repo_name = "web";
  session.key = new_session_key();
  (void)register_session(*main->sessions, session);

  auto server = ToolServer::start({}, main);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("%d %s\n", (*server)->port(), session.key.c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "change") notify_tool_watchers(*main->action_runs);
    if (line == "end") mark_session_ended(*main->sessions, session.id, 0);
  }
  (*server)->stop();
  return 0;
}
