// An orchestrator's mailbox, read through the `whats_new` tool.
#include "ide/continuity/seat_mailbox.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "common/text/lines.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// The exact time is 22:13:20, so adding 60 shows as 22:14 and adding 120 as 22:15 in the expected
// lines.
constexpr std::uint64_t k_start = 1'700'000'000;  // 22:13 UTC

// Carries a project name and no repository, so it is in reach through the name alone.
Event shop_event(std::uint64_t at, std::string summary) {
  return Event{.at = at, .kind = "landed", .project = "Shop", .summary = std::move(summary)};
}

// Copies each line into a string of its own, because callers pass a temporary text that is gone
// after the call.
std::vector<std::string> lines_of(const std::string& text) {
  const auto lines = text::split_lines(text);
  return {lines.begin(), lines.end()};
}

// A card a session of the seat asked earlier, answered at `at`.
Stored answered_card(std::string id, const Seat& seat, std::string from, std::uint64_t at, bool by_person) {
  return Stored{.id = std::move(id),
                .kind = "question",
                .from_session = std::move(from),
                .from_label = "Orchestrator \u00b7 Shop",
                .seat = seat,
                .question = "Ship it?",
                .asked_at = at - 10,
                .answer = "yes",
                .answered_at = at,
                .by_person = by_person};
}

// Follows one session over several calls, then a second session of the same seat, to show that the
// place in the log belongs to the session.
TEST(SeatMailbox, EventsInReachSinceTheSessionStartedThenOnlyWhatIsNew) {
  ToolRig rig;
  Session lead = rig.lead;
  lead.started_at = k_start;
  EXPECT_EQ(rig.call(lead, "whats_new"), "Nothing has happened in your projects since you started.");
  // The first call stored a position although the log was empty, which is enough to change the
  // wording.
  EXPECT_EQ(rig.call(lead, "whats_new"), "Nothing new since you last asked.");

  record_event(*rig.context->events, shop_event(k_start - 1, "before the session started"));
  record_event(*rig.context->events, shop_event(k_start + 60, "a branch landed"));
  // Has no project, and its folder ends in extra slashes, so it is in reach only if paths are
  // compared by key. The spaced payload has to come out compact.
  Event by_folder{.at = k_start + 120,
                  .kind = "commits",
                  .repository = rig.shop_path.string() + "//",
                  .summary = "two commits",
                  .payload = R"({ "count": 2, "by": [ "ann" ] })"};
  record_event(*rig.context->events, by_folder);
  record_event(*rig.context->events,
               Event{.at = k_start + 130, .kind = "landed", .project = "Blog", .summary = "not ours"});
  // With neither a project nor a repository there is nothing to match, so this event must stay out
  // of the answer.
  record_event(*rig.context->events, Event{.at = k_start + 140, .kind = "note", .summary = "no project, no folder"});
  record_event(*rig.context->events, Event{.at = k_start + 150,
                                           .kind = "x",
                                           .repository = rig.blog_path.string(),
                                           .summary = "another project's folder"});

  // The session has asked before, so an event dated before it started counts from now on.
  EXPECT_EQ(rig.call(lead, "whats_new"),
            "22:13 UTC landed \u2014 before the session started\n"
            "22:14 UTC landed \u2014 a branch landed\n"
            "22:15 UTC commits \u2014 two commits {\"count\":2,\"by\":[\"ann\"]}");
  EXPECT_EQ(rig.call(lead, "whats_new"), "Nothing new since you last asked.");

  // Another session of the seat reads back from the start of the log, but only what happened since
  // it started; a helper has no such tool.
  Session next = lead;
  next.id = "p2";
  // Starting at +100 passes by the events at -1 and +60 and leaves the one at +120.
  next.started_at = k_start + 100;
  EXPECT_EQ(rig.call(next, "whats_new"), "22:15 UTC commits \u2014 two commits {\"count\":2,\"by\":[\"ann\"]}");
  EXPECT_EQ(rig.call(rig.helper, "whats_new"), "refused: There is no tool called whats_new.");
}

TEST(SeatMailbox, ManyEventsAreCountedAndOnlyTheLatest200Told) {
  ToolRig rig;
  for (int i = 0; i < 250; ++i) record_event(*rig.context->events, shop_event(k_start, "event " + std::to_string(i)));
  const auto lines = lines_of(rig.call(rig.lead, "whats_new"));
  // One heading and 200 events make 201 lines. Of the events 0 to 249 the first 50 are skipped, so
  // the telling begins at event 50.
  ASSERT_EQ(lines.size(), 201U);
  EXPECT_EQ(lines[0], "250 events; the latest 200:");
  EXPECT_EQ(lines[1], "22:13 UTC landed \u2014 event 50");
  EXPECT_EQ(lines[200], "22:13 UTC landed \u2014 event 249");
}

// Covers the order, the limit and the record of answers heard, then what a later session of the
// seat is still told.
TEST(SeatMailbox, AnswersTheSeatHasNotHeardAreToldOnceAndKeptInTheSeatsFile) {
  ToolRig rig;
  const Seat seat = *orchestrator_seat_of_session(rig.lead);
  // Times run against the order of pushing: q0 is answered last, at +25, and q24 first, at +1.
  // Only q0 is marked as not answered by the person.
  for (int i = 0; i < 25; ++i)
    ASSERT_TRUE(
        push_inbox_card(*rig.inbox, answered_card("q" + std::to_string(i), seat, "p0", k_start + 25 - i, i != 0)));
  // Its own question, another seat's, and one not answered are never told.
  ASSERT_TRUE(push_inbox_card(*rig.inbox, answered_card("own", seat, rig.lead.id, k_start + 90, true)));
  ASSERT_TRUE(push_inbox_card(
      *rig.inbox, answered_card("blog", Seat{OrchestratorLevel::project, "Blog", {}}, "b0", k_start, true)));
  Stored open = answered_card("open", seat, "p0", k_start, true);
  open.answer.reset();
  open.answered_at.reset();
  ASSERT_TRUE(push_inbox_card(*rig.inbox, open));

  const auto lines = lines_of(rig.call(rig.lead, "whats_new"));
  // A heading, 20 answers and the line about events make 22. Sorted by time the list runs from q24
  // to q0; skipping the oldest five, q24 to q20, puts q19 first.
  ASSERT_EQ(lines.size(), 22U);
  EXPECT_EQ(lines[0], "Answered while Shop's orchestrator was away (25, the latest 20); read_answer gives each again:");
  EXPECT_EQ(lines[1], "22:13 UTC q19 \u2014 asked: Ship it? \u2014 answered: yes");
  EXPECT_EQ(lines[20], "22:13 UTC q0 \u2014 asked: Ship it? \u2014 settled, not by the person: yes");
  EXPECT_EQ(lines[21], "Nothing has happened in your projects since you started.");
  // The time kept is +25, from q0. The caller's own question, answered at +90, was not told and so
  // does not move it.
  EXPECT_EQ(read_seat_answers(rig.context->data_folder),
            (std::map<std::string, std::uint64_t>{
                {R"({"level":"project","project":"Shop","repository":null})", k_start + 25}}));
  // The five answers left out by the limit count as heard too, so they do not turn up here.
  EXPECT_EQ(rig.call(rig.lead, "whats_new"), "Nothing new since you last asked.");
  // A later session of the seat is told only what its predecessors did not hear, the question the
  // first session asked itself included.
  ASSERT_TRUE(push_inbox_card(*rig.inbox, answered_card("late", seat, "p0", k_start + 26, true)));
  Session next = rig.lead;
  next.id = "p2";
  // The two are "late", at +26, and "own", at +90: both are later than the recorded +25, and
  // neither was asked by p2.
  EXPECT_EQ(lines_of(rig.call(next, "whats_new"))[0],
            "Answered while Shop's orchestrator was away (2); read_answer gives each again:");
}

// Text that breaks off in the middle of the JSON reads as no answers heard, so q1 is told.
// Recording it then has to move the broken file away first.
TEST(SeatMailbox, AFileInTheWayOfTheAnswersHeardIsSetAsideWithASentence) {
  ToolRig rig;
  const Seat seat{OrchestratorLevel::main, {}, {}};
  ASSERT_TRUE(push_inbox_card(*rig.inbox, answered_card("q1", seat, "m0", k_start, true)));
  const auto file = rig.context->data_folder / "seat-answers.json";
  testing::write_file(file, "{\"main\": ");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(lines_of(rig.call(rig.main_seat, "whats_new"))[0],
            "Answered while the main orchestrator was away (1); read_answer gives each again:");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(said.starts_with("seat answers: " + file.string() + " could not be read (")) << said;
  // The old content is kept unchanged under the new name.
  EXPECT_EQ(testing::read_file(file.string() + ".unreadable"), "{\"main\": ");
  EXPECT_EQ(rig.call(rig.main_seat, "whats_new"), "Nothing new since you last asked.") << "heard, and kept";
}

TEST(SeatMailbox, AnswersThatCannotBeKeptAreToldAgainWithWhy) {
  ToolRig rig;
  const Seat seat{OrchestratorLevel::main, {}, {}};
  ASSERT_TRUE(push_inbox_card(*rig.inbox, answered_card("q1", seat, "m0", k_start, true)));
  // The data folder's place is a file: nothing can be written below it.
  testing::write_file(rig.context->data_folder / "a-file", "x");
  auto reach = rig.continuity_reach();
  // Only the data folder is redirected; inbox, event log and session positions remain the rig's
  // own.
  reach->data_folder = rig.context->data_folder / "a-file";
  const auto file = reach->data_folder / "seat-answers.json";
  const std::string expected =
      "Answered while the main orchestrator was away (1); read_answer gives each again:\n"
      "22:13 UTC q1 \u2014 asked: Ship it? \u2014 answered: yes\n"
      "(Which answers this seat has heard could not be kept in " +
      file.string() + " (Not a directory (os error 20)), so they may be said again.)\n";
  EXPECT_EQ(whats_new_for_seat(*reach, rig.main_seat),
            expected + "Nothing has happened in your projects since you started.");
  // The answer is repeated because its time could not be stored, while the events line has
  // changed: positions are kept in the store and do not depend on the data folder.
  EXPECT_EQ(whats_new_for_seat(*reach, rig.main_seat), expected + "Nothing new since you last asked.");
}

// Two projects are set aside but the caller's scope holds only Shop, so the notice about Blog must
// not appear. An hour after the start time gives the 23:13 in the text.
TEST(SeatMailbox, ASetAsideProjectInReachIsNoticedAtEveryCallBeforeTheEvents) {
  ToolRig rig;
  record_plain_project(*rig.context->set_aside, "Shop", {.at = k_start + 3600}, {rig.shop_path.string()});
  record_plain_project(*rig.context->set_aside, "Blog", {.at = k_start}, {rig.blog_path.string()});
  const std::string notice =
      "The person has set the orchestrator aside in Shop since 23:13 UTC to work in a plain IDE. Finish the step "
      "you are on, start nothing new, and wait: they will bring you back.";
  EXPECT_EQ(rig.call(rig.lead, "whats_new"), notice + "\nNothing has happened in your projects since you started.");
  record_event(*rig.context->events, shop_event(k_start, "landed meanwhile"));
  // The notice comes back at the second call, ahead of the new event, although it was already
  // given once.
  EXPECT_EQ(rig.call(rig.lead, "whats_new"), notice + "\n22:13 UTC landed \u2014 landed meanwhile");
}

// Reads the log directly, with more events than it keeps, to fix what a position means once the
// oldest events are gone.
TEST(EventsSincePosition, NumbersCountEveryEventSinceStartUpAndAPlaceLeftBehindReadsWhatIsKept) {
  EventLog log("");
  log.keep_off_file();
  std::vector<Event> earlier;
  // Each summary is the event's own number, so the first one returned shows where reading began.
  for (int i = 0; i < 5003; ++i) earlier.push_back(shop_event(k_start, std::to_string(i)));
  log.remember(std::move(earlier));

  struct Case {
    std::uint64_t position;
    std::size_t count;
    std::string first;
  };
  // Of 5003 events the latest 5000 are kept, so position 0 begins at number 3. Position 5001 gives
  // 5001 and 5002, and 5003 is the end, with nothing to read.
  for (const Case& c : std::initializer_list<Case>{{0, 5000, "3"}, {5001, 2, "5001"}, {5003, 0, ""}}) {
    const EventsSince since = events_since_position(log, c.position);
    EXPECT_EQ(since.next, 5003U) << c.position;
    ASSERT_EQ(since.events.size(), c.count) << c.position;
    // Asserted, not just expected, because front() below needs a list that is not empty.
    if (c.count) {
      EXPECT_EQ(since.events.front().summary, c.first) << c.position;
    }
  }
  // A position far past the end yields no events and is brought back to 5003, so reading can go on
  // from there.
  const EventsSince start = events_since_position(log, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(start.events.empty());
  EXPECT_EQ(start.next, 5003U);
}

}  // namespace
}  // namespace morvik::ide
