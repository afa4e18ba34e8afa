// `morvik-mcp-test-server`: the agents' tool server over a main state of its own with one running
// session, for driving it with real clients in tests; never installed.
//
//   morvik-mcp-test-server DATA_FOLDER [REPOSITORY]
//
// Prints "PORT KEY" on one line once it listens (the key is the session's, made for this run), then
// reads commands from standard input, one a line: "change" tells every open change stream that the
// tools changed, "end" ends the session; the program stops at the end of its input.
//
// With REPOSITORY, the session is a helper in that repository, which is the one repository of the
// project "Web"; "s-test-lead" is the project's orchestrator and "s-test-main" the main one. Two more
// commands then drive the program's own tools as the person's approval runs them:
//   "ask SESSION TOOL ARGUMENTS" raises the held request of TOOL (ARGUMENTS: one line of JSON) for
//       SESSION in the inbox and approves it, and prints {"answer": the card's answer} or
//       {"refusal": why it was not done} on one line;
//   "cards" prints the inbox's cards on one line: [{"id", "kind", "answer"}] in inbox order;
//   "said SESSION WORDS" keeps WORDS as said by the person to SESSION now, as the chat box does;
//   "loop" attaches a small orchestrator loop of the test's own, which answers every door tool call
//       "done" with the line "Taken by the test loop." (and any other host call "done");
//   "key SESSION" prints that session's key on one line (an empty line for no such session), so a
//       client can call as the project's or the main orchestrator.

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "ide/actions/action_catalog.hpp"
#include "ide/actions/action_runs.hpp"
#include "ide/app/app_test_support.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/app/workflow_wiring.hpp"
#include "ide/board/board_store.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/approval.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/loop/loop_message.hpp"
#include "ide/loop/loop_slot.hpp"
#include "ide/mcp/tool_server.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/conversation_id.hpp"
#include "ide/sessions/session_tables.hpp"

using namespace morvik;
using namespace morvik::ide;

namespace {

void set_up_project(MainState& main, const std::filesystem::path& data, const std::string& repository) {
  main.inbox = load_inbox(data / "inbox.jsonl");
  main.events = open_event_log(data / "events.jsonl");
  attach_event_log(*main.inbox, main.events.get());
  main.board = load_board(data / "board.jsonl");
  main.projects = std::make_shared<ProjectsStore>(
      data / "projects.json",
      std::vector<Project>{Project{.name = "Web", .repositories = {{.path = repository, .name = "web"}}}});
  main.projects_context.store = main.projects;
  main.projects_context.data_folder = data;
  main.checkpoints_file = data / "checkpoints.json";
  main.conduct = load_conduct(data / "conduct.json");
  Session lead{.id = "s-test-lead",
               .role = SessionRole::orchestrator,
               .project = "Web",
               .label = "Orchestrator \u00b7 Web",
               .level = OrchestratorLevel::project,
               .key = new_session_key()};
  (void)register_session(*main.sessions, lead);
  Session main_seat{.id = "s-test-main",
                    .role = SessionRole::orchestrator,
                    .label = "Main orchestrator",
                    .level = OrchestratorLevel::main,
                    .key = new_session_key()};
  (void)register_session(*main.sessions, main_seat);
}

// The held request of `tool` for `session`, approved as the person's tap approves it.
nlohmann::json ask(MainState& main, const std::string& session, const std::string& tool, const std::string& arguments) {
  std::string action, plain;
  for (const CatalogAction& row : action_catalog())
    if (row.tool == tool && action.empty()) action = row.id, plain = row.plain;
  Stored card;
  card.id = "q" + std::to_string(main.inbox->next_number++);
  card.kind = "action";
  card.from_session = session;
  card.from_label = session;
  card.question = plain + "?";
  card.payload = Payload{ActionOffer{action, plain, tool, json::Raw{arguments}, "morvik"}};
  card.asked_at = now_secs();
  auto raised = push_inbox_card(*main.inbox, std::move(card));
  if (!raised) return {{"refusal", raised.error()}};
  auto approved = approve_card(*make_inbox_reach(main.shared()), raised->id, "");
  if (!approved) return {{"refusal", approved.error()}};
  return {{"answer", approved->answer.value_or("")}};
}

nlohmann::json cards(MainState& main) {
  nlohmann::json all = nlohmann::json::array();
  for (const Stored& card : inbox_items_sorted(*main.inbox))
    all.push_back(
        {{"id", card.id}, {"kind", card.kind}, {"answer", card.answer ? nlohmann::json(*card.answer) : nullptr}});
  return all;
}

// Fills the process's loop slot with a loop that answers until the program ends.
void attach_test_loop() {
  auto [tx, rx] = sync::Channel<LoopMessage>::bounded(4);
  if (!process_loop_slot()) offer_process_loop_slot(std::make_shared<LoopSlot>());
  process_loop_slot()->attach(std::make_shared<LoopSender>(LoopSender{std::move(tx)}));
  std::thread([rx = std::move(rx)]() mutable {
    while (auto message = rx.recv()) {
      auto* call = std::get_if<HostCallMessage>(&message->content);
      if (!call) continue;
      loop_host::LoopAnswer answer = loop_host::LoopDone{};
      if (const auto* tool = std::get_if<loop_host::CallTool>(&call->call.payload))
        answer =
            door::ToolOutput{tool->call.kind, door::AgentOutcome{door::OutcomeDone{.line = "Taken by the test loop."}}};
      (void)call->reply.send(std::move(answer));
    }
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: morvik-mcp-test-server DATA_FOLDER [REPOSITORY]\n");
    return 64;
  }
  auto main =
      std::make_shared<MainState>(MainState::Basics{argv[1], std::string(argv[1]) + "/worktrees", "test", nullptr});
  main->action_runs = std::make_shared<ActionRuns>();
  main->self.set(main);

  Session session;
  session.id = "s-test-1";
  session.label = "Helper · web";
  session.cwd = argc == 3 ? argv[2] : "/work/web";
  session.repo_path = argc == 3 ? argv[2] : "";
  session.repo_name = "web";
  session.key = new_session_key();
  (void)register_session(*main->sessions, session);
  if (argc == 3) set_up_project(*main, argv[1], argv[2]);
  fill_landing_context(main);
  fill_connections_context(main);
  const auto states = test::registered_states(main);
  if (argc == 3) fill_inbox_hooks(main, states);

  auto server = ToolServer::start({}, tool_server_reach_of(*main));
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  std::printf("%d %s\n", (*server)->port(), session.key.c_str());
  std::fflush(stdout);
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "change") notify_tool_watchers(*main->action_runs);
    if (line == "end") mark_session_ended(*main->sessions, session.id, 0);
    if (line == "loop") attach_test_loop();
    if (line == "cards" && main->inbox) std::printf("%s\n", cards(*main).dump().c_str());
    if (line.starts_with("key ")) {
      const auto found = find_session(*main->sessions, line.substr(4));
      std::printf("%s\n", found ? found->key.c_str() : "");
    }
    if (line.starts_with("said ")) {
      const auto words_at = line.find(' ', 5);
      remember_person_said(main->session_tables->person_said, line.substr(5, words_at - 5), line.substr(words_at + 1),
                           now_secs());
    }
    if (line.starts_with("ask ") && main->inbox) {
      const auto tool_at = line.find(' ', 4);
      const auto arguments_at = line.find(' ', tool_at + 1);
      const std::string asker = line.substr(4, tool_at - 4);
      const std::string tool = line.substr(tool_at + 1, arguments_at - tool_at - 1);
      std::printf("%s\n", ask(*main, asker, tool, line.substr(arguments_at + 1)).dump().c_str());
    }
    std::fflush(stdout);
  }
  (*server)->stop();
  return 0;
}
