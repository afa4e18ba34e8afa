/*
 * Answers four commands about a project whose orchestrator may be set aside. Each handler takes
 * the registered ContinuityReach from the command context, answers with the project-list error
 * when there is none, and otherwise hands the work to the continuity functions. The plain and
 * catch-up handlers reply with a CatchUpAnswer built after the change, if there was one, so the
 * caller sees the resulting state. coming_back passes on the text or error of the function it
 * calls.
 */
#include "ide/continuity/continuity_commands.hpp"

#include "common/json/read.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/continuity/catch_up_account.hpp"
#include "ide/continuity/catch_up_answer.hpp"
#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/orchestrator_aside.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/rooms/room_layout.hpp"

namespace morvik::ide {
namespace {

struct ComingBackArgs {
  std::string project;
  std::string purpose;
  std::string note;
};
// The quoted names are the keys of the command's JSON arguments, so renaming one changes what
// callers must send. The static is built on the first call, and the returned reference stays valid
// after it.
const json::Record<ComingBackArgs>& json_codec(json::Tag<ComingBackArgs>) {
  static const auto codec = json::Record<ComingBackArgs>("ComingBackArgs")
                                .field("project", &ComingBackArgs::project)
                                .field("purpose", &ComingBackArgs::purpose)
                                .field("note", &ComingBackArgs::note);
  return codec;
}

struct PlainSetArgs {
  std::string project;
  bool on = false;
};
const json::Record<PlainSetArgs>& json_codec(json::Tag<PlainSetArgs>) {
  static const auto codec = json::Record<PlainSetArgs>("PlainSetArgs")
                                .field("project", &PlainSetArgs::project)
                                .field("on", &PlainSetArgs::on);
  return codec;
}

std::unexpected<std::string> unavailable() { return std::unexpected(std::string(k_project_list_unavailable)); }

std::expected<std::string, std::string> coming_back_command(const ComingBackArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<ContinuityReach>();
  if (!reach) return unavailable();
  return coming_back(*reach, a.project, a.purpose, a.note);
}

// On: sets the orchestrator aside and keeps the room's plain mode with its marker (a project set
// aside already keeps its marker and room as they are). Off: brings the orchestrator back.
std::expected<CatchUpAnswer, std::string> plain_set(const PlainSetArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<ContinuityReach>();
  if (!reach) return unavailable();
  if (a.on) {
    // Setting aside comes first: its marker is what the room stores, and a name no project has
    // fails here, before a room is written under it.
    auto marker = set_orchestrator_aside(*reach, a.project);
    if (!marker) return std::unexpected(std::move(marker.error()));
    // The layout is optional and its result is dropped. The orchestrator is already aside by now,
    // so a mode that could not be remembered does not turn the answer into an error.
    if (auto layout = ctx.state<RoomLayout>())
      (void)layout->remember_room_mode(a.project, true, at_checkpoint_to_value(*marker));
  } else if (auto account = person_came_back(*reach, a.project); !account) {
    return std::unexpected(std::move(account.error()));
  }
  CatchUpAnswer answer = catch_up_answer(*reach, a.project);
  // Runs after either switch that succeeded, including a repeated "on", which gets the earlier
  // marker back. The errors above return before it.
  if (reach->sessions_changed) reach->sessions_changed();
  return answer;
}

std::expected<CatchUpAnswer, std::string> plain_get(const ProjectArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<ContinuityReach>();
  if (!reach) return unavailable();
  return catch_up_answer(*reach, a.project);
}

// What changed while the project's orchestrator was set aside, with where it stands now.
std::expected<CatchUpAnswer, std::string> catch_up_get(const ProjectArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<ContinuityReach>();
  if (!reach) return unavailable();
  auto account = what_changed_while_set_aside(*reach, a.project);
  if (!account) return std::unexpected(std::move(account.error()));
  // Handing over the account is what fills the catch-up part of the answer; plain_get passes none
  // and that part stays null.
  return catch_up_answer(*reach, a.project, &*account);
}

}  // namespace

void register_continuity_commands(CommandRegistry& commands) {
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("coming_back", coming_back_command, blocking);
  commands.add("plain_set", plain_set, blocking);
  commands.add("plain_get", plain_get);
  commands.add("catch_up_get", catch_up_get, blocking);
}

}  // namespace morvik::ide
