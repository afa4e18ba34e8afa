#include "ide/mcp/tool_router.hpp"

#include <algorithm>
#include <set>

#include "common/clock.hpp"
#include "common/json/value.hpp"
#include "ide/actions/stored_runs.hpp"
#include "ide/context/folders.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/approval.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/inbox/session_cards.hpp"
#include "ide/loop/restart_recovery.hpp"
#include "ide/mcp/builtin_tools.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/session_registry.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_recipe_prefix = "recipe-";

std::optional<Session> asking_session(const StateRegistry& states, std::string_view id) {
  const auto sessions = states.get<SessionRegistry>();
  if (!sessions) return std::nullopt;
  if (auto found = find_session(*sessions, id); found && found->live) return found;
  if (id.starts_with(k_recipe_prefix)) {
    const auto folders = states.get<Folders>();
    const auto run = folders ? find_stored_run(folders->data, id.substr(k_recipe_prefix.size())) : std::nullopt;
    if (run && run->by_person()) return recipe_runner_session(states.get<ProjectsStore>().get(), *run);
  }
  if (id == k_restart_recovery_id) {
    for (const Session& session : sessions_snapshot(*sessions)) {
      if (session.live && session.role == SessionRole::orchestrator && session.level == OrchestratorLevel::main)
        return restart_recovery_note(session);
    }
  }
  return std::nullopt;
}

std::set<std::string> card_ids(InboxStore* inbox) {
  std::set<std::string> ids;
  if (!inbox) return ids;
  for (const Stored& card : inbox_items_sorted(*inbox)) ids.insert(card.id);
  return ids;
}

// The open change cards for the asking session that were not there before the tool ran and that the
// tool's own run raised, in inbox order. A card the same session raised meanwhile by another road is
// not the request's, so the person's approval of the request does not reach it. Going back to a
// checkpoint is the person's alone, done in Rewind: its card waits for them, never approved here.
std::vector<std::string> follow_up_changes(InboxStore* inbox, const std::set<std::string>& before,
                                           const std::vector<std::string>& raised, std::string_view asker) {
  std::vector<std::string> ids;
  if (!inbox) return ids;
  for (const Stored& card : inbox_items_sorted(*inbox)) {
    if (before.contains(card.id) || std::ranges::find(raised, card.id) == raised.end()) continue;
    if (card.change && card.change->action == "rewind") continue;
    if (card.from_session == asker && card.kind == "change" && !card.answer) ids.push_back(card.id);
  }
  return ids;
}

std::string_view without_approved_prefix(std::string_view text) {
  constexpr std::string_view prefix = "Approved: ";
  while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  return text;
}

// Carries out each follow-up change on the approval of the request that led to it, stopping at the
// first that fails. Gives one text per card.
ToolResult approve_follow_up_changes(const StateRegistry& states, InboxStore& inbox,
                                     const std::vector<std::string>& ids) {
  const auto reach = states.get<InboxReach>();
  if (!reach) return std::unexpected(std::string(k_inbox_unavailable));
  const auto events = states.get<EventLog>();
  std::vector<ContentItem> items;
  for (const std::string& id : ids) {
    const auto card = find_inbox_card(inbox, id);
    if (!card) return std::unexpected("There is no proposal " + id + ".");
    if (card->answer) return std::unexpected(std::string("That has already been answered."));
    auto applied = apply_approved_change(*reach, *card, "");
    if (!applied) return std::unexpected(std::move(applied.error()));
    const std::string answer =
        "Approved with the request that led to it: " + std::string(without_approved_prefix(*applied));
    auto answered = answer_inbox_card(inbox, events.get(), id, answer, now_secs());
    if (!answered) return std::unexpected(std::move(answered.error()));
    items.push_back(text_content_item(answer));
  }
  return items;
}

}  // namespace

std::expected<std::string, std::string> route_mcp_tool(const StateRegistry& states, std::string_view asking_session_id,
                                                       std::string_view tool, const json::Value& arguments) {
  const auto asker = asking_session(states, asking_session_id);
  if (!asker) return std::unexpected(std::string(k_asker_ended));
  const auto inbox = states.get<InboxStore>();
  const auto before = card_ids(inbox.get());
  RaisedCardsWatch raised;
  auto items = run_builtin_tool(states, *asker, tool, arguments);
  if (!items) return std::unexpected(std::move(items.error()));
  const auto follow_ups = follow_up_changes(inbox.get(), before, raised.ids(), asker->id);
  if (!follow_ups.empty()) {
    auto approved = approve_follow_up_changes(states, *inbox, follow_ups);
    if (!approved) return std::unexpected(std::move(approved.error()));
    // What was done replaces what was proposed; what the request could not propose is still told.
    for (const ContentItem& item : *items)
      for (const std::string& refusal : item.refusals) approved->push_back(text_content_item(refusal));
    items = std::move(approved);
  }
  std::string text;
  bool first = true;
  for (const ContentItem& item : *items) {
    if (item.type != "text") continue;
    if (!first) text += '\n';
    text += item.text;
    first = false;
  }
  return text;
}

}  // namespace morvik::ide
