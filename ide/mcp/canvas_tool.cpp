// open_canvas: opens the repository's design room (its design worktree and session, its preview at
// the frame sizes), records that the asking agent did, and tells it where the application stands.

#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/agents/session_record.hpp"
#include "ide/design/design_room.hpp"
#include "ide/events/event_log.hpp"
#include "ide/mcp/tool_arguments.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide::tool_bodies {

namespace {

// "Phone (390×844)".
std::string frame_labels(const std::vector<Size>& sizes) {
  // An empty list of sizes gives an empty text, since the separator is written only ahead of the
  // second and later entries.
  std::string out;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i) out += ", ";
    out += sizes[i].name + " (" + std::to_string(sizes[i].width) + "\u00d7" + std::to_string(sizes[i].height) + ")";
  }
  return out;
}

// Checks the name, resolves it to a folder within the caller's scope, opens the room, and only
// then records the event, so a refusal at any step leaves no "canvas-opened" entry behind.
Answer canvas(const RepositoryArgs& a, const ToolCallContext& call) {
  // The trimmed copy serves only to catch a blank name; the lookup below gets the text as it was
  // given.
  if (!a.repository || text::trim_white_space(*a.repository).empty())
    return std::unexpected(std::string("`repository` is required."));
  auto folder = repository_by_name(call.scope(), call.caller, *a.repository);
  if (!folder) return std::unexpected(std::move(folder.error()));
  const DesignNeeds needs{call.state<SessionsContext>(), call.state<PreviewRegistry>(), call.state<PreviewStartHooks>(),
                          call.state<ProjectsStore>()};
  auto room = open_design_room(needs, *folder);
  if (!room) return std::unexpected(std::move(room.error()));
  // The event log may be absent: the room is open by now, so the call still succeeds and merely
  // records nothing.
  if (const auto events = call.state<EventLog>()) {
    Event event =
        new_event("canvas-opened", actor_label(call.caller.label) + " put " + room->repository + " on the canvas.");
    // Each helper takes the event over and hands it back, so its result has to be assigned again
    // before the next one runs.
    event = event_with_repository(std::move(event), room->repository_path);
    event = event_with_session(std::move(event), call.caller.id, call.caller.label);
    // A room without a project leaves the event tied to its repository and session alone.
    if (room->project) event = event_with_project(std::move(event), *room->project);
    record_event(*events, event);
  }
  return room->repository + " is on the person's canvas in Design \u203a Canvas, at " + frame_labels(room->sizes) +
         ", running from its design worktree " + room->worktree + ". Nothing written there touches the checkout.";
}

}  // namespace

Answer open_canvas(const ToolCallContext& call) { return with_arguments(call, canvas); }

}  // namespace morvik::ide::tool_bodies
