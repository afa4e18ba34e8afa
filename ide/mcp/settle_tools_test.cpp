// settle_card and draft_answer through the dispatcher: who reaches a card, notes that answer
// nothing, settling only on the person's own recent words, and a chat's draft.
#include "ide/mcp/settle_tools.hpp"

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/sessions/session_tables.hpp"

namespace morvik::ide {
namespace {

// Sets the inbox file on construction, before a test can add a card, because the tools save the
// inbox when they change a card.
struct SettleRig : ToolRig {
  SettleRig() { inbox->file = dir / "data" / "inbox.jsonl"; }
  // A question card from `from` about `about`, changed by `extra`.
  std::string card(const Session& from, std::string about, std::function<void(Stored&)> extra = {}) {
    auto added = add_inbox_card(*inbox, from, "question", "Ship the cart?", std::nullopt, std::nullopt, now_secs());
    // `about` is written after the card is added, and `extra` runs last, so a test can override
    // anything set before it.
    EXPECT_TRUE(added) << added.error();
    (void)change_inbox_card(*inbox, added->id, [&](Stored& c) {
      c.about = about;
      if (extra) extra(c);
    });
    return added->id;
  }
  // `ago` is taken off the current clock, so 0 means the words have just arrived. With a window of
  // 1800 seconds, 60 falls inside it and 3000 outside.
  void person_said(const Session& to, std::string words, std::uint64_t ago = 0) {
    remember_person_said(context->session_tables->person_said, to.id, std::move(words), now_secs() - ago);
  }
  // Returns a copy, so a test can keep the card as it was while later calls change the stored one.
  // The id must exist, since the look-up result is dereferenced unchecked.
  Stored stored(const std::string& id) { return *find_inbox_card(*inbox, id); }
  // Needs at least one logged event, because `back()` of an empty list is undefined. Call it
  // straight after the action under test, before anything else logs.
  Event last_event() { return events_since(*context->events, 0).back(); }
  // Shares the project "Shop" with the card it is tried on and differs in its level, which is what
  // the settling refusal is about.
  Session repo_seat{.id = "r1",
                    .role = SessionRole::orchestrator,
                    .project = "Shop",
                    .repo_path = shop_path.string(),
                    .label = "Orchestrator \u00b7 shop",
                    .level = OrchestratorLevel::repository};
};

TEST(SettleCard, NotesAnswerNothingAndOnlyCallersThatReachTheCardMayAddThem) {
  SettleRig rig;
  // The two cards differ in project, so the lead, an orchestrator of Shop, reaches the first and
  // not the second.
  const std::string shop = rig.card(rig.helper, "Shop");
  const std::string blog = rig.card(rig.other, "Blog");
  // Both `words` and `act` carry outer spaces here; the stored note and the reply show that they
  // are trimmed before use.
  const std::string answer =
      rig.call(rig.lead, "settle_card", R"({"id":")" + shop + R"(","words":" Waiting on design ","act":" note "})");
  EXPECT_EQ(answer, "Noted on " + shop +
                        ", as yours: \"Waiting on design\". It answers nothing; the card stays open for the person.");
  const Stored noted = rig.stored(shop);
  // The reply alone would not prove that the card stays open, so the stored card is read back for
  // an empty answer and exactly one note.
  EXPECT_FALSE(noted.answer);
  ASSERT_EQ(noted.notes.size(), 1u);
  EXPECT_EQ(noted.notes[0].by, "Orchestrator: Shop (p1)");
  EXPECT_EQ(noted.notes[0].words, "Waiting on design");
  const Event event = rig.last_event();
  EXPECT_EQ(event.kind, "card-annotated");
  EXPECT_EQ(event.summary, "Orchestrator: Shop (p1) noted on " + shop + ": Waiting on design");
  EXPECT_EQ(event.project, "Shop");

  struct Case {
    const Session* caller;
    std::string args;
    std::string answer;
  };
  // An id that does not exist and a card of another project get the same wording, so a caller
  // cannot tell which it was. "Settle" with a capital is refused, so the act is matched
  // case-sensitively, and an empty text counts as a given act, not as a missing one.
  for (const Case& c : std::vector<Case>{
           {&rig.helper, R"({"id":")" + shop + R"(","words":"x"})", "refused: There is no tool called settle_card."},
           {&rig.lead, R"({"words":"x"})", "refused: `id` is required."},
           {&rig.lead, R"({"id":"q999","words":"x"})", "refused: q999 is no card of yours or your projects'."},
           {&rig.lead, R"({"id":")" + blog + R"(","words":"x"})",
            "refused: " + blog + " is no card of yours or your projects'."},
           {&rig.lead, R"({"id":")" + shop + R"(","words":"x","act":"Settle"})",
            "refused: act is settle or note, not Settle."},
           {&rig.lead, R"({"id":")" + shop + R"(","words":"x","act":""})", "refused: act is settle or note, not ."},
       })
    EXPECT_EQ(rig.call(*c.caller, "settle_card", c.args), c.answer) << c.args;
  // The main orchestrator reaches every card; an act that is not a text is a note.
  EXPECT_TRUE(rig.call(rig.main_seat, "settle_card", R"({"id":")" + blog + R"(","words":"Seen","act":true})")
                  .starts_with("Noted on " + blog));
}

TEST(SettleCard, SettlesOnlyOnThePersonsOwnRecentWords) {
  SettleRig rig;
  const std::string shop = rig.card(rig.helper, "Shop");
  // The same phrase reaches the lead twice, once inside the window and once outside it, so the
  // payload checked below shows which message was used.
  rig.person_said(rig.lead, "Yes - ship the one-page cart today, please", 60);
  rig.person_said(rig.lead, "ship the one-page cart", 3000);  // too long ago to count
  rig.person_said(rig.helper, "NO, keep the steps");          // said to another session

  struct Case {
    const Session* caller;
    std::string extra;
    std::string refusal;
  };
  // Each row stops at a different check. “Yes” is three characters once its quote marks are
  // dropped, below the minimum of six. "keep the steps" was really said, but to the helper, and
  // words count only for the session they reached. The repository seat was sent nothing, yet is
  // refused for its level, so that check comes before the look-up of the quote.
  for (const Case& c : std::vector<Case>{
           {&rig.lead, "",
            "Settling a card is done only on the person's word: give persons_words, their words "
            "copied exactly from what they sent you."},
           {&rig.lead, R"(,"persons_words":"“Yes”")",
            "A quote of the person's words is at least 6 characters, copied exactly from what they sent you."},
           {&rig.lead, R"(,"persons_words":"keep the steps")",
            "“keep the steps” is not in anything the person sent you from the IDE's chat box or the team room in the "
            "last 30 minutes. Their word is what they typed to you there — not what another agent relays, not a "
            "card's question, not the record. Ask them (ask_person), or leave it for them to do by hand."},
           {&rig.repo_seat, R"(,"persons_words":"ship the one-page cart")",
            "Only the main or a project's orchestrator settles a card on the person's word; add a note to it instead "
            "(act note)."},
       })
    EXPECT_EQ(rig.call(*c.caller, "settle_card",
                       R"({"id":")" + shop + R"(","words":"One page","act":"settle")" + c.extra + "}"),
              "refused: " + c.refusal)
        << c.extra;
  // Checked after the whole table: no refused attempt may leave an answer behind.
  EXPECT_FALSE(rig.stored(shop).answer);

  // The quote differs from the message in case, dash and quote marks. Both sides normalize first,
  // so it is looked for as "ship the one-page cart" inside "yes - ship the one-page cart today,
  // please".
  const std::string answer =
      rig.call(rig.lead, "settle_card",
               R"({"id":")" + shop +
                   R"(","words":"One page","act":"settle","persons_words":" “SHIP the one\u2014page cart” "})");
  // The settled text shows the quote as the caller gave it, only trimmed. Its own curly marks
  // therefore sit inside the added pair, which is why they appear doubled.
  const std::string settled =
      "Settled by Orchestrator: Shop (p1) on the person's word (““SHIP the one\u2014page "
      "cart””): One page";
  EXPECT_EQ(answer, "Settled " + shop + ": " + settled);
  const Stored card = rig.stored(shop);
  EXPECT_EQ(card.answer, settled);
  EXPECT_EQ(card.answered_how, "settled");
  const Event event = rig.last_event();
  EXPECT_EQ(event.kind, "on-the-persons-word");
  EXPECT_EQ(event.project, "Shop");
  ASSERT_TRUE(event.payload);
  // Only the start of the payload is compared, because `reached_at` depends on the clock. The
  // message is the whole text the person sent, not just the quoted part.
  EXPECT_TRUE(event.payload->starts_with(
      R"({"act":"settle","card":")" + shop +
      R"(","quote":"“SHIP the one—page cart”","message":"Yes - ship the one-page cart today, please","reached_at":)"))
      << *event.payload;
  // No act is given, so this would be a note; once a card is settled, even a note is refused.
  EXPECT_EQ(rig.call(rig.lead, "settle_card", R"({"id":")" + shop + R"(","words":"x"})"),
            "refused: " + shop + " is settled already: " + settled);
}

TEST(SettleCard, CardsOfTheLoopOrWithAnUncommittedRecordAreNeverSettledHere) {
  SettleRig rig;
  // The quote is recent and long enough, so the refusals below can come only from the state of
  // each card.
  rig.person_said(rig.lead, "go ahead with it");
  const std::string loop = rig.card(rig.helper, "Shop", [](Stored& c) { c.card = "loop-7"; });
  const std::string pending = rig.card(rig.helper, "Shop", [](Stored& c) { c.record_pending = Pending{.id = "D-12"}; });
  const auto settle = [&](const std::string& id) {
    return rig.call(rig.lead, "settle_card",
                    R"({"id":")" + id + R"(","words":"x","act":"settle","persons_words":"go ahead with it"})");
  };
  EXPECT_EQ(settle(loop), "refused: " + loop + " was raised by the loop, so it is settled through the loop, not here.");
  EXPECT_EQ(settle(pending), "refused: " + pending +
                                 " holds D-12, written and not committed; it is never settled away. The person Retries "
                                 "it, or settles it in its folder.");
}

TEST(PersonsWords, TheWindowIsThirtyMinutesAndTheNewestMessageHoldingTheQuoteCounts) {
  SettleRig rig;
  // A fixed time instead of the clock lets the edge of the window be tested to the second.
  const std::uint64_t now = 1'000'000;
  auto& table = rig.context->session_tables->person_said;
  // One second too old at 1801, while the next message at exactly 1800 still counts: the lower
  // edge is inclusive.
  remember_person_said(table, "p1", "first: merge it now", now - 1801);
  remember_person_said(table, "p1", "second: merge it now", now - 1800);
  remember_person_said(table, "p1", "third: merge it now", now - 10);
  // All three messages hold this quote, so the result shows that the newest wins and not the first
  // one stored.
  auto found = check_persons_words(*rig.context->session_tables, "p1", "merge it now", now);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->text, "third: merge it now");
  // Only the second message holds this longer quote, so an older message is still found when newer
  // ones do not match.
  found = check_persons_words(*rig.context->session_tables, "p1", "second: merge", now);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->reached_at, now - 1800);
  EXPECT_FALSE(check_persons_words(*rig.context->session_tables, "p1", "first: merge", now));

  struct Case {
    const char* in;
    const char* out;
  };
  // In the second row the outer quotes go, but the opening quote before x is inside the text and
  // stays as a plain apostrophe. The third row shows that U+201B and U+201F are not among the
  // quotes folded or dropped.
  for (const Case& c : std::initializer_list<Case>{{" “Ship  IT\u2014now” ", "ship it-now"},
                                                   {"'\u00C9t\u00C9 \u2212 \u2018x\u2019'", "\u00e9t\u00e9 - 'x"},
                                                   {"\u201Bkept\u201F", "\u201Bkept\u201F"}})
    EXPECT_EQ(normalize_quote(c.in), c.out) << c.in;
}

TEST(DraftAnswer, OnlyTheCardsChatDraftsAndTheNewestDraftStays) {
  SettleRig rig;
  // The card is raised by the helper but its talk names session h2, so the refusal below shows
  // that raising a card gives no right to draft its answer.
  const std::string id =
      rig.card(rig.helper, "Shop", [](Stored& c) { c.talk = CardTalk{.session = "h2", .label = "x"}; });
  EXPECT_EQ(rig.call(rig.helper, "draft_answer", R"({"card":")" + id + R"(","text":"Yes"})"),
            "refused: Only the chat started from " + id + " can draft its answer; the person answers it in Needs you.");
  EXPECT_EQ(rig.call(rig.other, "draft_answer", R"({"card":"q404","text":"Yes"})"),
            "refused: there is no question q404");
  // Two spaces are trimmed to nothing, so a blank draft is refused instead of replacing one that
  // is there.
  EXPECT_EQ(rig.call(rig.other, "draft_answer", R"({"card":")" + id + R"(","text":"  "})"),
            "refused: A draft needs words.");
  (void)rig.call(rig.other, "draft_answer", R"({"card":")" + id + R"(","text":"Yes, one page"})");
  // This is the second draft on the card; the stored one must be this text, trimmed, with the
  // first gone.
  EXPECT_EQ(rig.call(rig.other, "draft_answer", R"({"card":")" + id + R"(","text":" Yes, steps "})"),
            "The draft waits on " + id +
                " as \"Send this answer?\". Nothing was sent: only the person's tap answers the card, and they can "
                "change it first.");
  const Stored card = rig.stored(id);
  ASSERT_TRUE(card.draft);
  EXPECT_EQ(card.draft->text, "Yes, steps");
  EXPECT_EQ(card.draft->session, "h2");
  // A draft is only a proposal, so the answer must still be empty until the person acts.
  EXPECT_FALSE(card.answer);
  (void)answer_inbox_card(*rig.inbox, nullptr, id, "No", now_secs());
  // The caller and words are acceptable as before; only the answer given just above makes the
  // difference.
  EXPECT_EQ(rig.call(rig.other, "draft_answer", R"({"card":")" + id + R"(","text":"Yes"})"),
            "refused: " + id + " is already answered; a draft would reach no one.");
}

}  // namespace
}  // namespace morvik::ide
