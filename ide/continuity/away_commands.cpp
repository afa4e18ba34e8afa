/*
 * Registers the commands for stepping away, coming back, the reports before and after, and the
 * leave given for the time between. The handlers find their stores in the command context; those
 * that work on the kept record need the data folder first and fail with a sentence without it.
 * Changes to reach and leave go through `change_away`, with a function that edits the record or
 * refuses. The reports are put together from copies of whichever stores this run has. Reach and
 * new leave are accepted only while away, so `away_step` has to come first.
 */
#include "ide/continuity/away_commands.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/board/board_ops.hpp"
#include "ide/board/board_store.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/continuity/before_you_go.hpp"
#include "ide/continuity/step_away.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/machine/care_places.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/state/events.hpp"
#include "platform/known_folders.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_step_away_first = "Step away first.";

// Decides whether a new grant is a repeat and which grants a withdrawal removes. Leave for a whole
// project and leave for one card are different: a grant without a card matches only a request
// without one, so withdrawing the project's leave keeps the leave given for its cards.
bool same_leave(const away::Grant& g, away::GrantKind kind, std::string_view project,
                std::optional<std::string_view> card) {
  return g.kind == kind && g.project == project && (g.card ? card && *g.card == *card : !card.has_value());
}

std::string leave_words(away::GrantKind kind, std::string_view project, std::optional<std::string_view> card) {
  const std::string where(project);
  if (kind == away::GrantKind::land)
    return card ? "Land the work of card " + std::string(*card) + " in " + where + " while I'm away."
                : "Land finished work in " + where + " while I'm away.";
  return card ? "Stop the agent of card " + std::string(*card) + " in " + where +
                    " if it has to be stopped while I'm away."
              : "Stop agents in " + where + " if they have to be stopped while I'm away.";
}

struct ReachArgs {
  away::AwayReach reach = away::AwayReach::main_chat;
};
// The codec is built on the first call and shared by reference afterwards, as in the other codecs
// below. The text given to `field` is the name used in JSON, so changing it breaks callers even if
// the member keeps its name.
const json::Record<ReachArgs>& json_codec(json::Tag<ReachArgs>) {
  static const auto codec = json::Record<ReachArgs>("ReachArgs").field("reach", &ReachArgs::reach);
  return codec;
}

struct GrantArgs {
  away::GrantKind kind = away::GrantKind::land;
  std::string project;
  std::optional<std::string> card;
};
const json::Record<GrantArgs>& json_codec(json::Tag<GrantArgs>) {
  // `card` may be left out, which makes the request one for the whole project; `kind` and
  // `project` are not marked as defaulted.
  static const auto codec = json::Record<GrantArgs>("GrantArgs")
                                .field("kind", &GrantArgs::kind)
                                .field("project", &GrantArgs::project)
                                .field("card", &GrantArgs::card, json::defaulted);
  return codec;
}

struct AwayState {
  std::optional<away::Away> away;
  std::optional<std::uint64_t> asked;
  // Comes from the same clock that stamps a new grant, so a grant's age can be worked out from the
  // reply alone.
  std::uint64_t now = 0;
};
const json::Record<AwayState>& json_codec(json::Tag<AwayState>) {
  static const auto codec = json::Record<AwayState>("AwayState")
                                .field("away", &AwayState::away, json::defaulted)
                                .field("asked", &AwayState::asked, json::defaulted)
                                .field("now", &AwayState::now);
  return codec;
}

// Turns a missing `Folders` into an error the handlers can pass on, and returns a copy of the
// path, which stays good after the shared handle is released.
std::expected<std::filesystem::path, std::string> data_folder_of(CommandContext& ctx) {
  auto folders = ctx.state<Folders>();
  if (!folders) return std::unexpected(std::string("the program's state is unavailable"));
  return folders->data;
}

// The view points into the arguments' own text and serves only while `a` lives; `give_away_grant`
// makes its own copy for the record.
std::optional<std::string_view> card_of(const GrantArgs& a) {
  return a.card ? std::optional<std::string_view>(*a.card) : std::nullopt;
}

struct StepArgs {
  std::string back_in;
};
const json::Record<StepArgs>& json_codec(json::Tag<StepArgs>) {
  static const auto codec = json::Record<StepArgs>("StepArgs").field("backIn", &StepArgs::back_in);
  return codec;
}

// The stores stepping away and back read and tell, as this run registered them; the shared
// handles keep them alive for the call.
struct Held {
  std::shared_ptr<SessionRegistry> sessions;
  std::shared_ptr<SessionTables> tables;
  std::shared_ptr<ProjectsStore> projects;
  std::shared_ptr<EventLog> events;
  // Holds plain pointers taken from the handles above, so it must not be used after this `Held` is
  // gone. A store this run did not register is a null pointer here.
  StepAwayStores stores;
};
Held held_stores(CommandContext& ctx, std::filesystem::path data_folder, const PersonNameOf& person_name) {
  Held h{
      ctx.state<SessionRegistry>(), ctx.state<SessionTables>(), ctx.state<ProjectsStore>(), ctx.state<EventLog>(), {}};
  // Has to come before `h.stores` is filled, because that moves `data_folder` away. Without a name
  // function the name stays empty.
  std::string by = person_name ? person_name(data_folder) : std::string();
  h.stores = {
      std::move(data_folder), h.sessions.get(), h.tables.get(), h.projects.get(), h.events.get(), std::move(by), {}};
  // The notifier is set only when there is an emitter to send through; otherwise
  // `sessions_changed` keeps its default.
  if (auto emitter = ctx.state<Emitter>()) h.stores.sessions_changed = make_sessions_notifier(emitter);
  return h;
}

std::expected<AwayState, std::string> get(CommandContext& ctx) {
  auto data = data_folder_of(ctx);
  if (!data) return std::unexpected(std::move(data.error()));
  const Kept kept = read_away(*data);
  return AwayState{kept.away, kept.asked, now_secs()};
}

std::expected<away::Away, std::string> reach(const ReachArgs& a, CommandContext& ctx) {
  auto data = data_folder_of(ctx);
  if (!data) return std::unexpected(std::move(data.error()));
  return set_away_reach(*data, a.reach);
}

std::expected<away::Away, std::string> grant(const GrantArgs& a, CommandContext& ctx) {
  auto data = data_folder_of(ctx);
  if (!data) return std::unexpected(std::move(data.error()));
  return give_away_grant(*data, a.kind, a.project, card_of(a), now_secs());
}

std::expected<away::Away, std::string> withdraw(const GrantArgs& a, CommandContext& ctx) {
  auto data = data_folder_of(ctx);
  if (!data) return std::unexpected(std::move(data.error()));
  return withdraw_away_grant(*data, a.kind, a.project, card_of(a));
}

struct BriefArgs {
  bool popping = false;
};
const json::Record<BriefArgs>& json_codec(json::Tag<BriefArgs>) {
  static const auto codec = json::Record<BriefArgs>("BriefArgs").field("popping", &BriefArgs::popping);
  return codec;
}

// The problems the inbox, the board and the event log noted, in that order.
std::vector<std::string> store_problems(CommandContext& ctx) {
  // An absent store adds nothing, so an empty list means that no problem was noted, not that all
  // three stores were there to ask.
  std::vector<std::string> problems;
  if (auto inbox = ctx.state<InboxStore>())
    if (auto problem = inbox_load_problem(*inbox)) problems.push_back(std::move(*problem));
  if (auto board = ctx.state<BoardStore>(); board && board->problem) problems.push_back(*board->problem);
  if (auto events = ctx.state<EventLog>())
    if (auto problem = events->problem()) problems.push_back(std::move(*problem));
  return problems;
}

MachineSnapshot machine_now(const std::filesystem::path& data_folder) {
  const auto env = platform::process_environment();
  return machine_snapshot(data_folder, env, care_free_disk_mb(env));
}

std::vector<Stored> cards_of(CommandContext& ctx) {
  auto inbox = ctx.state<InboxStore>();
  return inbox ? inbox_items_sorted(*inbox) : std::vector<Stored>{};
}

std::vector<BoardItem> board_of(CommandContext& ctx) {
  auto board = ctx.state<BoardStore>();
  return board ? board_snapshot(*board) : std::vector<BoardItem>{};
}

std::vector<std::string> set_aside_of(CommandContext& ctx) {
  auto set_aside = ctx.state<SetAsideState>();
  return set_aside ? set_aside_projects(*set_aside) : std::vector<std::string>{};
}

// Each store copied in turn; a store this run lacks, or whose lock is poisoned, gives nothing.
BriefSources brief_sources(CommandContext& ctx, const std::filesystem::path& data_folder, const BriefHooks& hooks) {
  BriefSources sources;
  if (auto projects = ctx.state<ProjectsStore>())
    if (auto listed = projects->projects_snapshot()) sources.projects = std::move(*listed);
  sources.board = board_of(ctx);
  // Asks from 0 because the start of the absence is not known here: this function is given no time
  // to count from.
  if (auto events = ctx.state<EventLog>()) sources.events = events_since(*events, 0);
  sources.cards = cards_of(ctx);
  if (auto sessions = ctx.state<SessionRegistry>()) sources.registry = sessions_snapshot(*sessions);
  if (hooks.held) sources.held = hooks.held(ctx);
  // The hook is copied but `ctx` is held by reference, so the sources must be used up before the
  // command returns. The caller supplies `since` later, which is why this is a function and not a
  // finished list.
  if (hooks.built) sources.built = [&ctx, built = hooks.built](std::uint64_t since) { return built(ctx, since); };
  sources.check_run = hooks.check_run;
  sources.set_aside = set_aside_of(ctx);
  sources.machine = machine_now(data_folder);
  sources.store_problems = store_problems(ctx);
  return sources;
}

// Each store copied in turn; a store this run lacks, or whose lock is poisoned, gives nothing.
BeforeYouGo before(CommandContext& ctx) {
  BeforeYouGoSources sources;
  if (auto folders = ctx.state<Folders>()) sources.data_folder = folders->data;
  sources.cards = cards_of(ctx);
  sources.board = board_of(ctx);
  if (auto sessions = ctx.state<SessionRegistry>())
    for (const Session& s : sessions_snapshot(*sessions))
      if (s.live) sources.live_sessions.push_back(s.id);
  sources.machine = machine_now(sources.data_folder);
  if (auto accounts = ctx.state<AccountsStore>()) sources.readings = accounts_usage_readings(*accounts);
  sources.set_aside = set_aside_of(ctx);
  sources.store_problems = store_problems(ctx);
  return before_you_go(std::move(sources));
}

}  // namespace

// The function handed to `change_away` edits the record in place and returns none to accept or a
// sentence to refuse. The check has to come first, since `kept.away` is dereferenced right after
// it.
std::expected<away::Away, std::string> set_away_reach(const std::filesystem::path& data_folder, away::AwayReach reach) {
  return change_away(data_folder, [&](Kept& kept) -> std::optional<std::string> {
    if (!is_away(kept)) return std::string(k_step_away_first);
    kept.away->reach = reach;
    return std::nullopt;
  });
}

// Giving the same leave twice succeeds without adding a second grant: the first keeps its time and
// words. Leave for a project and leave for one of its cards can stand side by side.
std::expected<away::Away, std::string> give_away_grant(const std::filesystem::path& data_folder, away::GrantKind kind,
                                                       std::string_view project, std::optional<std::string_view> card,
                                                       std::uint64_t now) {
  return change_away(data_folder, [&](Kept& kept) -> std::optional<std::string> {
    if (!is_away(kept)) return std::string(k_step_away_first);
    auto& grants = kept.away->grants;
    if (std::ranges::none_of(grants, [&](const away::Grant& g) { return same_leave(g, kind, project, card); }))
      grants.push_back({kind, std::string(project), card ? std::optional<std::string>(*card) : std::nullopt,
                        leave_words(kind, project, card), now});
    return std::nullopt;
  });
}

std::expected<away::Away, std::string> withdraw_away_grant(const std::filesystem::path& data_folder,
                                                           away::GrantKind kind, std::string_view project,
                                                           std::optional<std::string_view> card) {
  return change_away(data_folder, [&](Kept& kept) -> std::optional<std::string> {
    // Asks only that a step-away is on record, not that `is_away` holds, which setting the reach
    // and giving leave both require.
    if (!kept.away) return std::string("There is no step-away to change.");
    // Leave that was never given matches nothing and the call still succeeds, so withdrawing twice
    // gives no error.
    std::erase_if(kept.away->grants, [&](const away::Grant& g) { return same_leave(g, kind, project, card); });
    return std::nullopt;
  });
}

// The handlers that need `person_name` or `hooks` keep their own copies, because they run after
// this function has returned. Every command here is registered as blocking work.
void register_away_commands(CommandRegistry& commands, PersonNameOf person_name, BriefHooks hooks) {
  const CommandOptions blocking{.work = Work::blocking};
  commands.add(
      "away_step",
      [person_name](const StepArgs& a, CommandContext& ctx) -> std::expected<away::Away, std::string> {
        auto data = data_folder_of(ctx);
        if (!data) return std::unexpected(std::move(data.error()));
        // The temporary `Held` lives until the end of the full expression, so the pointers inside
        // `stores` stay good throughout `step_away`. Putting only `.stores` into a variable first
        // would release the handles before the call. The same holds for `come_back` below.
        return step_away(held_stores(ctx, *data, person_name).stores, a.back_in);
      },
      blocking);
  commands.add(
      "away_back",
      [person_name](CommandContext& ctx) -> std::expected<away::Away, std::string> {
        auto data = data_folder_of(ctx);
        if (!data) return std::unexpected(std::move(data.error()));
        return come_back(held_stores(ctx, *data, person_name).stores);
      },
      blocking);
  commands.add("away_get", get, blocking);
  commands.add(
      "away_before", [](CommandContext& ctx) -> std::expected<BeforeYouGo, std::string> { return before(ctx); },
      blocking);
  commands.add(
      "away_brief",
      [hooks](const BriefArgs& a, CommandContext& ctx) -> std::expected<MorningBrief, std::string> {
        auto data = data_folder_of(ctx);
        if (!data) return std::unexpected(std::move(data.error()));
        // The sources are passed as a function, which leaves the gathering to `away_brief`. That
        // function borrows `ctx`, `data` and `hooks`, so it must not be kept beyond this call.
        return away_brief(*data, a.popping, [&] { return brief_sources(ctx, *data, hooks); });
      },
      blocking);
  commands.add("away_reach", reach, blocking);
  commands.add("away_grant", grant, blocking);
  commands.add("away_withdraw", withdraw, blocking);
}

}  // namespace morvik::ide
