/*
 * Folds the event log into one entry per session and answers a command with the result. Events are
 * read oldest first, so a later label or start overwrites an earlier one, while a landing, once
 * seen, stays.
 */
#include "ide/sessions/sessions_known.hpp"

#include <unordered_map>

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/events_context.hpp"
#include "ide/sessions/session_launch.hpp"

namespace morvik::ide {

const json::Record<KnownSession>& json_codec(json::Tag<KnownSession>) {
  static const auto codec = json::record<KnownSession>("KnownSession")
                                .field("session", &KnownSession::session)
                                .field("label", &KnownSession::label)
                                .field("branch", &KnownSession::branch)
                                .field("landed", &KnownSession::landed);
  return codec;
}

std::vector<KnownSession> known_sessions(const std::vector<Event>& events) {
  std::vector<KnownSession> known;
  // The keys view the strings inside `events`, which outlives this map, so no id is copied for the
  // lookup.
  std::unordered_map<std::string_view, std::size_t> at;
  for (const Event& e : events) {
    if (!e.session || !e.label || e.label->empty()) continue;
    // The value is the session's index in `known`: the first new id gets 0, the second 1, and a
    // repeat finds its old index. An index stays valid when `known` grows, where a pointer would
    // not.
    auto [it, fresh] = at.try_emplace(*e.session, known.size());
    if (fresh) known.push_back({*e.session, *e.label, std::nullopt, false});
    KnownSession& k = known[it->second];
    k.label = *e.label;
    // A start or resume whose summary names no branch resets the branch to none.
    if (e.kind == start_record_kind(StartRecord::started) || e.kind == start_record_kind(StartRecord::resumed))
      k.branch = start_summary_branch(e.summary, *e.label);
    else if (e.kind == "landed")
      k.landed = true;
  }
  return known;
}

namespace {

std::expected<std::vector<KnownSession>, std::string> sessions_known(CommandContext& ctx) {
  auto events = ctx.state<EventsContext>();
  // Without a log the answer is an empty list, not an error.
  if (!events || !events->log) return std::vector<KnownSession>{};
  return known_sessions(events_since(*events->log, 0, [](const Event& e) { return e.session && e.label; }));
}

}  // namespace

void register_known_sessions_command(CommandRegistry& commands) { commands.add("sessions_known", sessions_known); }

}  // namespace morvik::ide
