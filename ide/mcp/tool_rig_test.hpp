#pragma once
// The built-in tools' tests: the stores beside a sessions' context that the tools reach, and a rig
// with two projects over real git repositories in a temporary folder, an inbox, a board and an event
// log, and sessions in the common seats. Each call hands the tool a registry of what the tools reach,
// made afresh from the stores and the sessions' context, so a test that changes a store sees the call
// take the change.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/json/value.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/board/board_reach.hpp"
#include "ide/board/board_store.hpp"
#include "ide/connections/connections_context.hpp"
#include "ide/context/folders.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_reach_make.hpp"
#include "ide/continuity/continuity_store.hpp"
#include "ide/continuity/landing_context_make.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/tool_call_log.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/focus/focus.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_reach_make.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/machine/machine_reach.hpp"
#include "ide/mcp/builtin_tools.hpp"
#include "ide/mcp/doing_now.hpp"
#include "ide/mcp/recipe_tools.hpp"
#include "ide/mcp/tool_router.hpp"
#include "ide/permissions/hand.hpp"
#include "ide/plan/plan_home.hpp"
#include "ide/projects/projects_context.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/recipes/recipe_runs.hpp"
#include "ide/review/review_reach.hpp"
#include "ide/screens/away_hold.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/sessions/sessions_context_make.hpp"
#include "ide/state/state_registry.hpp"
#include "ide/talk_split/talk_split.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {

// The stores the built-in tools reach beside a sessions' context. Those a test needs it fills itself
// (the inbox, the board, the landing, the hand, the connections); the rest start empty.
struct ToolStores {
  explicit ToolStores(std::shared_ptr<SessionsContext> sessions) : context(std::move(sessions)) {
    extensions->data_folder = context->data_folder;
    extensions->folder = context->data_folder / "extensions";
    extensions->emitter = context->emitter;
  }
  ToolStores(const ToolStores&) = delete;
  ToolStores& operator=(const ToolStores&) = delete;

  // The inbox's reach over the context, the inbox, the away hold and the projects' context.
  std::shared_ptr<InboxReach> inbox_reach() const {
    return make_inbox_reach(*context, {.inbox = inbox, .away = away, .projects_context = projects_context});
  }
  // Continuity's reach over the context, its store, the inbox's reach, the landing and the checkpoints.
  std::shared_ptr<ContinuityReach> continuity_reach() const {
    return make_continuity_reach(*context, {.store = continuity,
                                            .inbox_reach = inbox_reach(),
                                            .away = away,
                                            .landing = landing,
                                            .checkpoints_file = checkpoints_file});
  }
  // Makes the landing's context over the stores as they stand, telling sessions through the inbox.
  void fill_landing() {
    landing = make_landing_context(
        *context, {.inbox = inbox,
                   .checkpoints_file = checkpoints_file,
                   .tell_session = [this](std::string_view session, std::string_view from, std::string_view words) {
                     (void)deliver_to_session(*inbox_reach(), session, from, words);
                   }});
  }

  // What the built-in tools and the tool router take from the registry: the folders, the stores and
  // tables, the sessions' context, and the reaches of the inbox, continuity, the board, the plan and
  // the review.
  std::shared_ptr<StateRegistry> states() const {
    auto states = std::make_shared<StateRegistry>();
    states->add(
        std::make_shared<Folders>(Folders{.data = context->data_folder, .worktrees = context->worktrees.folder}));
    states->add(context);
    states->add(context->sessions);
    states->add(projects_context);
    states->add(focus);
    states->add(doing_now);
    states->add(extensions);
    if (context->projects) states->add(context->projects);
    if (context->accounts) states->add(context->accounts);
    if (inbox) states->add(inbox);
    if (board) states->add(board);
    if (context->events) states->add(context->events);
    if (tool_calls) states->add(tool_calls);
    if (hand) states->add(hand);
    if (landing) states->add(landing);
    if (connections) states->add(connections);
    if (machine) states->add(machine);
    states->add(std::make_shared<BoardReach>(
        BoardReach{board, context->sessions, context->projects, inbox, context->events, context->conduct}));
    states->add(std::make_shared<PlanReach>(PlanReach{context->data_folder, context->projects, context->sessions}));
    states->add(std::make_shared<ReviewReach>(ReviewReach{.checkpoints_file = checkpoints_file}));
    states->add(inbox_reach());
    states->add(continuity_reach());
    states->add(std::make_shared<RecipeToolRoad>(RecipeToolRoad{builtin_tool_text}));
    return states;
  }

  // The tool's text, or "refused: " and its refusal.
  std::string call(const Session& caller, std::string_view tool, std::string_view args = "{}") const {
    auto parsed = json::parse(args);
    auto items = run_builtin_tool(*states(), caller, tool, parsed->root());
    if (!items) return "refused: " + items.error();
    std::string text;
    for (const ContentItem& item : *items) text += (text.empty() ? "" : "\n") + item.text;
    return text;
  }
  std::string route(std::string_view asker, std::string_view tool, std::string_view args = "{}") const {
    auto parsed = json::parse(args);
    auto answer = route_mcp_tool(*states(), asker, tool, parsed->root());
    return answer ? *answer : "refused: " + answer.error();
  }

  std::shared_ptr<SessionsContext> context;
  std::shared_ptr<InboxStore> inbox;  // `inbox.jsonl`
  std::shared_ptr<BoardStore> board;  // `board.jsonl`
  std::filesystem::path checkpoints_file;
  std::shared_ptr<LandingContext> landing;
  std::shared_ptr<ContinuityStore> continuity = std::make_shared<ContinuityStore>();
  std::shared_ptr<AwayHold> away = std::make_shared<AwayHold>();
  std::shared_ptr<ExtensionsStore> extensions = std::make_shared<ExtensionsStore>();
  std::shared_ptr<sync::Poisonable<DoingNowTable>> doing_now = std::make_shared<sync::Poisonable<DoingNowTable>>();
  std::shared_ptr<sync::Poisonable<Focus>> focus = std::make_shared<sync::Poisonable<Focus>>();
  std::shared_ptr<ProjectsContext> projects_context = std::make_shared<ProjectsContext>();
  std::shared_ptr<Hand> hand;
  std::shared_ptr<ConnectionsContext> connections;
  std::shared_ptr<MachineReach> machine;    // none: machine care is not set up
  std::shared_ptr<ToolCallLog> tool_calls;  // none: tool steps are not logged
};

// The temporary folder of a tool rig, made before the sessions' context over it.
struct ToolRigFolder {
  testing::TempDir dir;
};

struct ToolRig : ToolRigFolder, ToolStores {
  ToolRig() : ToolStores(make_sessions_context(dir / "data", dir / "wt", "20250307-091502-4242", nullptr)) {
    testing::isolate_git();
    testing::make_repository(shop_path);
    testing::make_repository(blog_path);
    std::filesystem::create_directories(dir / "data");
    board = load_board(dir / "data" / "board.jsonl");
    context->events = open_event_log(dir / "data" / "events.jsonl");
    inbox = std::make_shared<InboxStore>();
    attach_event_log(*inbox, context->events.get());
    context->projects = std::make_shared<ProjectsStore>(
        dir / "data" / "projects.json",
        std::vector<Project>{Project{.name = "Shop", .repositories = {{.path = shop_path.string(), .name = "shop"}}},
                             Project{.name = "Blog", .repositories = {{.path = blog_path.string(), .name = "blog"}}}});
    for (const Session& s : {lead, main_seat, helper, other}) (void)register_session(*context->sessions, s);
  }
  ~ToolRig() { context->keep_alive = nullptr; }

  // Lets the sessions' threads hold the context while they run, as the program's do.
  void hold_context() {
    context->keep_alive = [weak = std::weak_ptr<SessionsContext>(context)] { return weak.lock(); };
  }

  // Writes `talk-split.json` with the seat's Talk split from the loop.
  void split_talk(const Session& seat) {
    testing::write_file(dir / "data" / "talk-split.json",
                        "{\"seats\":{\"" + talk_seat_key(seat).value_or("") + "\":true}}");
  }

  std::filesystem::path shop_path = dir / "shop";
  std::filesystem::path blog_path = dir / "blog";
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
