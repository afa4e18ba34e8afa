#pragma once
// A main state for the built-in tools' tests: two projects over real git repositories in a temporary
// folder, an inbox, a board and an event log, and sessions in the common seats.

#include <memory>
#include <string>
#include <string_view>

#include "common/json/value.hpp"
#include "ide/app/app_test_support.hpp"
#include "ide/board/board_store.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/mcp/builtin_tools.hpp"
#include "ide/mcp/tool_router.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/state/main_state.hpp"
#include "ide/talk_split/talk_split.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {

struct ToolRig {
  ToolRig() {
    testing::isolate_git();
    testing::make_repository(shop_path);
    testing::make_repository(blog_path);
    main = std::make_shared<MainState>(MainState::Basics{dir / "data", dir / "wt", "20250307-091502-4242", {}});
    std::filesystem::create_directories(dir / "data");
    main->board = load_board(dir / "data" / "board.jsonl");
    main->events = open_event_log(dir / "data" / "events.jsonl");
    main->inbox = std::make_shared<InboxStore>();
    attach_event_log(*main->inbox, main->events.get());
    main->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{Project{.name = "Shop", .repositories = {{.path = shop_path.string(), .name = "shop"}}},
                             Project{.name = "Blog", .repositories = {{.path = blog_path.string(), .name = "blog"}}}});
    for (const Session& s : {lead, main_seat, helper, other}) (void)register_session(*main->sessions, s);
  }
  // The tool's text, or "refused: " and its refusal.
  std::string call(const Session& caller, std::string_view tool, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    auto items = run_builtin_tool(*test::registered_states(main), caller, tool, parsed->root());
    if (!items) return "refused: " + items.error();
    std::string text;
    for (const ContentItem& item : *items) text += (text.empty() ? "" : "\n") + item.text;
    return text;
  }
  std::string route(std::string_view asker, std::string_view tool, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    auto answer = route_mcp_tool(*test::registered_states(main), asker, tool, parsed->root());
    return answer ? *answer : "refused: " + answer.error();
  }
  // Writes `talk-split.json` with the seat's Talk split from the loop.
  void split_talk(const Session& seat) {
    testing::write_file(dir / "data" / "talk-split.json",
                        "{\"seats\":{\"" + talk_seat_key(seat).value_or("") + "\":true}}");
  }

  testing::TempDir dir;
  std::filesystem::path shop_path = dir / "shop";
  std::filesystem::path blog_path = dir / "blog";
  std::shared_ptr<MainState> main;
  Session lead{.id = "p1",
               .role = SessionRole::orchestrator,
               .project = "Shop",
               .label = "Orchestrator \u00b7 Shop",
               .level = OrchestratorLevel::project};
  Session main_seat{
      .id = "m1", .role = SessionRole::orchestrator, .label = "Main orchestrator", .level = OrchestratorLevel::main};
  Session helper{.id = "h1",
                 .role = SessionRole::agent,
                 .repo_path = shop_path.string(),
                 .repo_name = "shop",
                 .label = "Helper \u00b7 shop",
                 .cwd = shop_path.string()};
  Session other{.id = "h2",
                .role = SessionRole::agent,
                .repo_path = blog_path.string(),
                .repo_name = "blog",
                .label = "Helper \u00b7 blog",
                .cwd = blog_path.string()};
};

}  // namespace morvik::ide
