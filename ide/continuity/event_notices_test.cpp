/*
 * Drives the notice code through a rig with one live orchestrator, whose waiting words and event
 * log show the outcome. The first test records events, runs a pass over the log and compares both
 * the kept messages and the "woken" records. The second calls wake_session directly with made-up
 * times, so each limit is met on either side without waiting. Emptying the queue between steps
 * matters in both, because a notice still waiting makes the next one refused.
 */
#include "ide/continuity/event_notices.hpp"

#include <gtest/gtest.h>

#include "ide/continuity/continuity_reach.hpp"
#include "ide/continuity/continuity_store.hpp"
#include "ide/continuity/held_messages.hpp"
#include "ide/inbox/delivery.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/message_queue.hpp"
#include "ide/sessions/session_tables.hpp"

namespace morvik::ide {
namespace {

// wake_session puts this after the notice's text, hence the leading space. The "woken" record
// carries the text without it.
constexpr std::string_view k_call = " Call whats_new for everything that changed in your reach.";

// Takes the words out of the queue as it reads them, so after this call no earlier notice stands
// in the way of the next.
std::vector<std::string> kept_texts(ToolRig& rig, std::string_view id) {
  std::vector<std::string> texts;
  for (const QueuedWords& words : take_pending_session_words(*rig.context, id))
    texts.push_back(words.from + ": " + words.text);
  return texts;
}

// Reads the log without changing it, so a second call would list the earlier summaries again.
std::vector<std::string> woken_summaries(ToolRig& rig) {
  std::vector<std::string> summaries;
  for (const Event& event : rig.context->events->recent())
    if (event.kind == "woken") summaries.push_back(event.summary);
  return summaries;
}

TEST(EventNotices, NewEndsAndHandChangesAreToldToWhoeverTheyConcern) {
  ToolRig rig;
  const Session started{.id = "h3", .label = "Helper \u00b7 cart", .opened_by = rig.lead.id};
  // Nobody opened this session, so its end has no one to be told to and must leave no message.
  const Session lone{.id = "h4", .label = "Helper \u00b7 alone"};
  (void)register_session(*rig.context->sessions, started);
  (void)register_session(*rig.context->sessions, lone);
  const auto ended = [](const Session& s) { return event_with_session(new_event("session-ended", ""), s.id, s.label); };

  // What the log held before the first pass is never told.
  record_event(*rig.context->events, ended(started));
  // This pass takes its place after the record above. Without it the next pass would be the first
  // one and would tell nothing.
  wake_sessions_for_new_events(*rig.continuity_reach());
  EXPECT_TRUE(kept_texts(rig, rig.lead.id).empty());

  record_event(*rig.context->events, ended(lone));
  record_event(*rig.context->events, ended(started));
  wake_sessions_for_new_events(*rig.continuity_reach());
  // The middle dot of the label "Helper · cart" becomes a colon in the notice, while the summary
  // checked below keeps the dot in the orchestrator's own label.
  EXPECT_EQ(kept_texts(rig, rig.lead.id),
            (std::vector<std::string>{"the IDE: Helper: cart ended." + std::string(k_call)}));
  EXPECT_EQ(woken_summaries(rig),
            (std::vector<std::string>{"Orchestrator \u00b7 Shop is told at its next step: Helper: cart ended."}));
  EXPECT_EQ(rig.context->events->recent().back().session, rig.lead.id);
  EXPECT_EQ(rig.context->events->recent().back().project, "Shop");

  // A change by hand reaches the project's orchestrator (once its last notice is old enough); one
  // made by a session (it carries a label) does not.
  (**rig.continuity->woken_at.lock())[rig.lead.id] = 0;
  record_event(*rig.context->events,
               event_with_session(event_with_project(new_event("project-changed", "by a session"), "Shop"), "x", "X"));
  record_event(*rig.context->events, event_with_project(new_event("project-changed", "shop added"), "Shop"));
  // The rig's orchestrator belongs to Shop, so a change to Blog must not reach it.
  record_event(*rig.context->events, event_with_project(new_event("project-changed", "blog added"), "Blog"));
  wake_sessions_for_new_events(*rig.continuity_reach());
  EXPECT_EQ(kept_texts(rig, rig.lead.id),
            (std::vector<std::string>{"the IDE: The person changed Shop by hand: shop added" + std::string(k_call)}));
}

TEST(EventNotices, ASessionIsWokenAtMostEvery180SecondsAndNotWhileThePersonTypesOrWakingIsOff) {
  ToolRig rig;
  constexpr std::uint64_t now = 1'700'000'000;
  const Session& lead = rig.lead;
  EXPECT_TRUE(wake_session(*rig.continuity_reach(), lead, "First.", now));
  // A notice of the IDE already waits.
  EXPECT_FALSE(wake_session(*rig.continuity_reach(), lead, "Second.", now + 500));
  (void)kept_texts(rig, lead.id);
  EXPECT_FALSE(wake_session(*rig.continuity_reach(), lead, "Too soon.", now + 179));
  // Exactly 180 seconds after "First." is enough. It also shows that the refused attempt at now +
  // 500 left no time behind, since that would have blocked this one.
  EXPECT_TRUE(wake_session(*rig.continuity_reach(), lead, "Late enough.", now + 180));
  (void)kept_texts(rig, lead.id);

  (**rig.context->session_tables->typing.lock())[lead.id] = now + 395;
  // Typing at now + 395 is 5 seconds old here and still counts; at now + 401 it is 6 seconds old
  // and no longer does. The last notice is 220 seconds old, so typing is the sole reason for the
  // refusal.
  EXPECT_FALSE(wake_session(*rig.continuity_reach(), lead, "Typing.", now + 400));
  EXPECT_TRUE(typed_recently(*rig.continuity_reach(), lead.id, now + 400));
  EXPECT_FALSE(typed_recently(*rig.continuity_reach(), lead.id, now + 401));

  rig.context->conduct = std::make_shared<ConductStore>();
  (*rig.context->conduct->quiet.lock())->insert("Shop");
  // At now + 1000 both the typing and the last notice are long past, which leaves the project's
  // quiet setting as the one thing that can refuse.
  EXPECT_FALSE(wake_session(*rig.continuity_reach(), lead, "Quiet.", now + 1000));
  (*rig.context->conduct->quiet.lock())->clear();
  EXPECT_TRUE(wake_session(*rig.continuity_reach(), lead, "Woken.", now + 1000));
}

}  // namespace
}  // namespace morvik::ide
