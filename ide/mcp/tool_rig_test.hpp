#pragma once
// A main state for the built-in tools' tests: two projects over real git repositories in a temporary
// folder, an inbox, a board and an event log, and sessions in the common seats. Each call hands the
// tool a registry of what the tools reach, made afresh from the main state's stores and the
// features' contexts, so a test that changes a store sees the call take the change.

#include <memory>
#include <string>
#include <string_view>

#include "common/json/value.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/board/board_store.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/context/folders.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/mcp/builtin_tools.hpp"
#include "ide/mcp/recipe_tools.hpp"
#include "ide/mcp/tool_router.hpp"
#include "ide/permissions/hand.hpp"
#include "ide/plan/plan_home.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/recipes/recipe_runs.hpp"
#include "ide/review/review_reach.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/state/state_registry.hpp"
#include "ide/talk_split/talk_split.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {

// What the built-in tools and the tool router take from the registry, over `main` as it stands: its
// folders, stores and tables, the sessions' context, and the reaches of the inbox, continuity, the
// board, the plan and the review.
inline std::shared_ptr<StateRegistry> tool_rig_states(const std::shared_ptr<MainState>& main) {
  auto states = std::make_shared<StateRegistry>();
  const auto part = [&main](auto& member) {
    using T = std::remove_reference_t<decltype(member)>;
    return std::shared_ptr<T>(main, &member);
  };
  states->add(std::make_shared<Folders>(Folders{.data = main->data_folder, .worktrees = main->worktrees.folder}));
  states->add(part(*main->sessions_context));
  states->add(main->sessions);
  states->add(part(main->projects_context));
  states->add(part(main->focus));
  states->add(part(main->doing_now));
  states->add(main->extensions);
  if (main->projects) states->add(main->projects);
  if (main->accounts) states->add(main->accounts);
  if (main->inbox) states->add(main->inbox);
  if (main->board) states->add(main->board);
  if (main->events) states->add(main->events);
  if (main->hand) states->add(main->hand);
  if (main->landing) states->add(main->landing);
  if (main->connections) states->add(main->connections);
  states->add(std::make_shared<BoardReach>(
      BoardReach{main->board, main->sessions, main->projects, main->inbox, main->events, main->conduct}));
  states->add(std::make_shared<PlanReach>(PlanReach{main->data_folder, main->projects, main->sessions}));
  states->add(std::make_shared<ReviewReach>(ReviewReach{.checkpoints_file = main->checkpoints_file}));
  states->add(make_inbox_reach(main));
  states->add(make_continuity_reach(main));
  states->add(std::make_shared<RecipeToolRoad>(RecipeToolRoad{builtin_tool_text}));
  return states;
}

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
    auto items = run_builtin_tool(*tool_rig_states(main), caller, tool, parsed->root());
    if (!items) return "refused: " + items.error();
    std::string text;
    for (const ContentItem& item : *items) text += (text.empty() ? "" : "\n") + item.text;
    return text;
  }
  std::string route(std::string_view asker, std::string_view tool, std::string_view args = "{}") {
    auto parsed = json::parse(args);
    auto answer = route_mcp_tool(*tool_rig_states(main), asker, tool, parsed->root());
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
