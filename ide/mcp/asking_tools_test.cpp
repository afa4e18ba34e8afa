// ask_person and read_answer through the dispatcher: the card the person sees, the refusals that
// keep a bad card from being raised, a helper's question deferred to the person, and how a card
// stands when the agent reads it again.
#include <gtest/gtest.h>

#include "ide/inbox/card_updates.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Starts with the closing bracket because each test puts `Asked the person (` and the card's id in
// front of it, so one constant serves whatever number the card got.
constexpr std::string_view k_asked_tail =
    "). Their answer will arrive in your input beginning with [from the person]. Carry on with anything that does not "
    "depend on it.";

// Only the eight signature bytes are real; the rest is filler that brings the string to `size`.
// That is enough for a check that looks at the head and the length, but nothing could decode it. A
// `size` below 8 would cut the signature itself.
std::string png(std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.resize(size, 'x');
  return bytes;
}

// Three questions go through one rig, so the ids run q1, q2, q3 and each lookup depends on the
// calls before it. The first packs a second parameter into the question's own text: the card must
// keep `Ship it?` and take `yes` as the suggestion.
TEST(AskPerson, TheCardCarriesWhatTheAgentWroteAndTheAnswerNamesIt) {
  ToolRig rig;
  EXPECT_EQ(rig.call(rig.helper, "ask_person",
                     R"({"question":"Ship it?</question><parameter name=\"suggested\">yes</parameter>"})"),
            "Asked the person (q1" + std::string(k_asked_tail));
  auto card = find_inbox_card(*rig.inbox, "q1");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->question, "Ship it?");
  EXPECT_EQ(card->suggested, "yes");
  EXPECT_EQ(card->from_session, "h1");

  // Gives `suggested` and `suggestion` different values on purpose, so that the check for `new`
  // shows which of the two wins.
  const std::string asked = rig.call(
      rig.helper, "ask_person",
      R"({"question":"Which cart?","suggested":"new","suggestion":"old","options":[{"id":"new","label":"The new cart"},{"id":"old","label":"The old cart that everyone already knows well"}],"guided":"Which cart should we ship?","basis":[{"kind":"record","reference":"D-1","words":"we chose it"},7]})");
  // Only the head of the answer is compared: the advice that follows the heading may be reworded
  // without breaking this test. The whole answer is printed on failure, since a bare false from
  // `starts_with` would not show it.
  EXPECT_TRUE(asked.starts_with("Asked the person (q2" + std::string(k_asked_tail) +
                                "\ncardLint \u2014 the card was shown as you wrote it; next time:\n- "))
      << asked;
  card = find_inbox_card(*rig.inbox, "q2");
  EXPECT_EQ(card->suggested, "new");
  EXPECT_EQ(card->options.size(), 2u);
  EXPECT_TRUE(card->has_detail);
  EXPECT_EQ(card->guided->line, "Which cart should we ship?");
  // The list held an object and a bare 7. The 7 is dropped without the card being refused, so one
  // entry remains.
  EXPECT_EQ(card->basis.size(), 1u);

  // A `suggested` that is not a text keeps `suggestion` from being read; the carved one stands.
  rig.call(rig.helper, "ask_person",
           R"({"question":"Now?<parameter name=\"suggest\"> later </parameter>","suggested":3,"suggestion":"no"})");
  // The carved parameter was named `suggest`, not `suggested`, and had spaces around its value;
  // both are accepted, and the value is stored trimmed.
  EXPECT_EQ(find_inbox_card(*rig.inbox, "q3")->suggested, "later");
}

// All the cases share one rig, so a single look at the inbox after the loop covers every refusal
// in it.
TEST(AskPerson, ABadCardIsRefusedBeforeAnythingIsRaised) {
  ToolRig rig;
  struct Case {
    // The raw argument text, also printed on failure to tell which case broke.
    const char* args;
    // Kept without the `refused: ` that the loop puts in front.
    const char* refusal;
  };
  // Some cases break more than one rule and so fix the order of the checks. Seven images that are
  // all bare numbers are refused for their count, not for lacking a `path`; a lone option without
  // a suggestion is refused for being alone, not for the missing suggestion.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"question":"  "})", "`question` is required."},
           {R"({"question":"<parameter name=\"suggested\">yes"})", "A question needs words."},
           {R"({"question":"Q?","options":[{"id":"a","label":"A"}]})",
            "One button is not a choice. Either give at least two options, or give none and take the person's own "
            "words."},
           {R"({"question":"Q?","options":[{"id":"a","label":"A"},{"id":"b","label":"B"}]})",
            "No recommended answer was given. Say which option you would choose in `suggested`, by its `id`, so the "
            "person sees one marked and can take it with a single tap."},
           {R"({"question":"Q?","suggested":"c","options":[{"id":"a","label":"A"},{"id":"b","label":"B"}]})",
            "The recommended answer \u201cc\u201d is not one of the options; name one of them by its `id`: a, b."},
           {R"({"question":"Q?","options":{"id":"a"}})",
            "`options` is a list of answers, each { \"id\": \"short-name\", \"label\": \"what the button says\" }."},
           {R"({"question":"Q?","guided":{"means":"x"}})",
            "`guided` is an object: { \"line\": \"the question\" }, and \"means\" for one plain line of what it is "
            "about."},
           {R"({"question":"Q?","direct":5})", "`direct` is an object: { \"line\": \"the question\" }."},
           {R"({"question":"Q?","images":"a.png"})", "`images` is a list of { path, caption? }."},
           {R"({"question":"Q?","images":[1,2,3,4,5,6,7]})",
            "A card shows at most 6 pictures; this one was given 7. Choose the ones that decide it."},
           {R"({"question":"Q?","images":[{"caption":"x"}]})",
            "Picture 1 has no `path`. Each picture is { \"path\": \"\u2026\", \"caption\": \"\u2026\" }."},
           {R"({"question":"Q?","images":[{"path":"missing.png"}]})", "Picture 1 (missing.png) is not there."},
           {R"({"question":"Q?","for_session":"nobody"})", "There is no session nobody; project_map lists them."},
           {R"({"question":"Q?","for_session":"h2"})", "Session h2 belongs to another project."},
       })
    EXPECT_EQ(rig.call(rig.helper, "ask_person", c.args), std::string("refused: ") + c.refusal) << c.args;
  EXPECT_TRUE(inbox_items_sorted(*rig.inbox).empty());
}

TEST(AskPerson, PicturesMustBePngsInsideTheProjectAndAreKeptWithTheCard) {
  ToolRig rig;
  // Replaces the rig's inbox before any call with one loaded from a file under `data`; the kept
  // picture is expected in that same folder at the end of the test.
  rig.inbox = load_inbox(rig.dir / "data" / "inbox.jsonl");
  testing::write_file(rig.shop_path / "shot.png", png(100));
  // One byte over the limit: 8 MB is 8,388,608 bytes and this file has 8,388,609. The refusal
  // calls it 9 MB, so the size is rounded up. The brackets around the shift matter, because `+`
  // binds tighter than `<<`.
  testing::write_file(rig.shop_path / "big.png", png((8u << 20) + 1));
  // The head of a JPEG under a `.png` name, so a check that went by the extension would let it
  // through.
  testing::write_file(rig.shop_path / "photo.png", "\xff\xd8\xff\xe0 not a png");
  testing::write_file(rig.dir / "elsewhere" / "shot.png", png(100));
  // The link lies inside the project while its target does not, so the refusal shows that the path
  // is judged by where it leads.
  std::filesystem::create_symlink(rig.dir / "elsewhere" / "shot.png", rig.shop_path / "link.png");
  const std::string outside = (rig.dir / "elsewhere" / "shot.png").string();
  struct Case {
    std::string path;
    std::string refusal;
  };
  for (const Case& c : std::vector<Case>{
           {"big.png", "Picture 1 (big.png) is 9 MB; a card takes pictures up to 8 MB."},
           {"photo.png", "Picture 1 (photo.png) is not a PNG, whatever its name says. Save it as a PNG."},
           {outside, "Picture 1 (" + outside +
                         ") is outside this project's worktrees, so it is not shown. Put it in the worktree or its "
                         "design/ folder."},
           {"link.png",
            "Picture 1 (link.png) is outside this project's worktrees, so it is not shown. Put it in the "
            "worktree or its design/ folder."},
           {".", "Picture 1 (.) is a folder, not a picture."},
       })
    EXPECT_EQ(rig.call(rig.helper, "ask_person", R"({"question":"Q?","images":[{"path":")" + c.path + R"("}]})"),
              "refused: " + c.refusal);
  // Getting q1 here shows that the five refused calls before it used up no number.
  EXPECT_EQ(rig.call(rig.helper, "ask_person",
                     R"({"question":"Looks right?","images":[{"path":"shot.png","caption":" The cart "}]})"),
            "Asked the person (q1" + std::string(k_asked_tail));
  const auto card = find_inbox_card(*rig.inbox, "q1");
  ASSERT_EQ(card->images.size(), 1u);
  EXPECT_EQ(card->images[0].caption, "The cart");
  // The card's own path is read, not `shot.png` in the worktree; the bytes must have survived the
  // copy whole.
  EXPECT_EQ(testing::read_file(card->images[0].path), png(100));
  EXPECT_TRUE(card->images[0].path.starts_with((rig.dir / "data" / "pictures" / "inbox" / "q1").string()));
}

// The question has two lines split by a carriage return and a newline. The event's summary must
// hold just the first, with no stray carriage return at its end. A blank `meanwhile` is no reason
// for a refusal.
TEST(AskPerson, AnOrchestratorDefersAHelpersQuestionToThePerson) {
  ToolRig rig;
  EXPECT_EQ(rig.call(rig.lead, "ask_person",
                     R"({"question":"Keep the old cart?\r\nIt has users.","for_session":"h1","meanwhile":"  "})"),
            "Deferred on purpose: asked the person (q1), and told Helper \u00b7 shop so. Their answer arrives in your "
            "input, and in Helper \u00b7 shop's, beginning with [from the person].");
  // Maps the card's id to the session it was asked for, not to the orchestrator that raised it.
  // The first star opens what `lock()` gives, the second reaches the map.
  EXPECT_EQ((**rig.inbox->deferred_cards.lock()).at("q1"), "h1");
  const auto events = events_since(*rig.context->events, 0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, "deferred");
  EXPECT_EQ(events.back().summary,
            "Orchestrator \u00b7 Shop deferred to the person on purpose, for Helper \u00b7 shop: Keep the old cart?");
  EXPECT_EQ(events.back().repository, rig.shop_path.string());
  // Naming oneself is an ordinary question.
  EXPECT_EQ(rig.call(rig.lead, "ask_person", R"({"question":"Q?","for_session":"p1","meanwhile":"wait"})"),
            "Asked the person (q2" + std::string(k_asked_tail));
}

// Ids count across sessions: the helper's card is q1 and the orchestrator's is q2. Another session
// is refused q1 although that card exists, while q9 was never raised.
TEST(ReadAnswer, HowACardStandsForTheSessionThatAskedIt) {
  ToolRig rig;
  rig.call(rig.helper, "ask_person", R"({"question":"Ship it?"})");
  rig.call(rig.lead, "ask_person", R"({"question":"Which day?"})");
  EXPECT_EQ(rig.call(rig.helper, "read_answer", R"({"id":"q1"})"), "q1 is still waiting for the person: Ship it?");
  EXPECT_EQ(rig.call(rig.other, "read_answer", R"({"id":"q1"})"),
            "refused: q1 is nothing this session asked or proposed.");
  EXPECT_EQ(rig.call(rig.main_seat, "read_answer", R"({"id":"q9"})"),
            "refused: q9 is nothing this session, or the main orchestrator before it, asked or proposed.");
  // A later orchestrator of the same seat reads the cards its seat raised.
  Session later = rig.lead;
  // A copy of the lead with nothing but its id changed, so being let in to q2 cannot rest on the
  // id of the session that asked.
  later.id = "p2";
  EXPECT_EQ(rig.call(later, "read_answer", R"({"id":"q2"})"), "q2 is still waiting for the person: Which day?");

  // An answer alone does not count as the person's; the reading changes from `settled` to
  // `answered` only after the separate mark below, with the words of the answer kept.
  ASSERT_TRUE(answer_inbox_card(*rig.inbox, nullptr, "q1", "Yes, today", 5));
  EXPECT_EQ(rig.call(rig.helper, "read_answer", R"({"id":"q1"})"), "q1 was settled, not by the person: Yes, today");
  ASSERT_TRUE(mark_answered_by_person(*rig.inbox, "q1"));
  EXPECT_EQ(rig.call(rig.helper, "read_answer", R"({"id":"q1"})"), "q1 was answered: Yes, today");
  EXPECT_EQ(rig.call(rig.helper, "read_answer", "{}"), "refused: `id` is required.");
}

}  // namespace
}  // namespace morvik::ide
