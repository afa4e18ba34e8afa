/*
 * Drives the inbox store through real files in temporary folders: a test writes an `inbox.jsonl`
 * or raises cards, lets the store load, change or save them, then compares the cards in memory,
 * the noted problem and the bytes on disk. Helpers build the cards in two ways, as raw JSON text
 * for lines the loader may refuse and as `Stored` values written by `write_stored_card`. Loading
 * itself settles, drops and saves, so several tests check the effects of a save straight after
 * `load_inbox`. The last test raises, answers and saves from several threads and then reloads the
 * file to compare it with memory.
 */
#include "ide/inbox/inbox_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "ide/agents/session_record.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/card_risk.hpp"
#include "ide/inbox/card_updates.hpp"
#include "ide/projects/set_aside.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(InboxStore, AFolderOrAPipeInTheFilesPlaceIsSetAsideAndTheProblemSaysSo) {
  testing::TempDir dir;
  testing::write_file(dir / "folder" / "inbox.jsonl" / "kept", "x");
  std::filesystem::create_directories(dir / "fifo");
  // Opening a pipe for plain reading waits until something opens it for writing, and nothing here
  // does. A loader that opened the file without regard to its type would hang this test rather
  // than fail it.
  ASSERT_EQ(::mkfifo((dir / "fifo" / "inbox.jsonl").c_str(), 0600), 0);
  testing::write_file(dir / "outside", "outside\n");
  std::filesystem::create_directories(dir / "link");
  // The link leads to a readable regular file, so the load is refused because the name is a link
  // and not because its target cannot be read.
  std::filesystem::create_symlink(dir / "outside", dir / "link" / "inbox.jsonl");
  struct Case {
    const char* place;
    const char* reason;
  };
  // The first reason is the system's own error text for reading a folder; the other two are the
  // loader's wording for things it turns down by type.
  for (const auto& c : std::initializer_list<Case>{
           {"folder", "Is a directory (os error 21)"}, {"fifo", "not a regular file"}, {"link", "a link"}}) {
    const auto file = dir / c.place / "inbox.jsonl";
    auto store = load_inbox(file);
    EXPECT_EQ(inbox_load_problem(*store), "The inbox (" + file.string() + ") could not be read (" + c.reason +
                                              "). It is kept as " + file.string() + ".unreadable.");
    EXPECT_TRUE(inbox_items_sorted(*store).empty());
    // Moving the thing aside worked, so the place is free and this run may write its own file
    // there. The flag is for the case where nothing could be kept.
    EXPECT_FALSE(store->keep_off_file);
    // `symlink_status` looks at the name itself. Plain `exists` follows a link and would answer
    // for its target, so it would not tell whether the link has gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
  }
  // Whatever stood in the file's place is kept whole, for the next save cannot reach it.
  EXPECT_EQ(testing::read_file(dir / "folder" / "inbox.jsonl.unreadable" / "kept"), "x");
  // A link is set aside as the link it is; what it leads to is neither read nor copied in.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link" / "inbox.jsonl.unreadable"));
  EXPECT_EQ(testing::read_file(dir / "outside"), "outside\n");
  // A file that is not there is an ordinary first start: no cards and no problem, even when its
  // folder is missing too.
  EXPECT_EQ(inbox_load_problem(*load_inbox(dir / "missing" / "inbox.jsonl")), std::nullopt);
}

// Splices the id and payload into the line unescaped, so the payload must be JSON text already.
// This is what lets a test write shapes that `write_stored_card` would not produce.
std::string card(std::string_view id, std::string_view payload) {
  return R"({"id":")" + std::string(id) +
         R"(","kind":"install","fromSession":"s","fromLabel":"L","about":"a","question":"Install Notes?","askedAt":1,)"
         R"("payload":)" +
         std::string(payload) + "}";
}

// `manifest_extra` lands inside the manifest object and `offer_extra` after the manifest, at the
// end of the offer. Each must begin with its own comma. With both empty the manifest has no
// `contributes`, which is by itself enough for the line to be refused.
std::string offer(std::string_view manifest_extra, std::string_view offer_extra = "") {
  return R"({"type":"install","manifest":{"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0",)"
         R"("ide_api":"^0.1","kind":["pack"],"permissions":{"fs:read":{"paths":["project:"],"why":"w"}})" +
         std::string(manifest_extra) +
         R"(},"contentHash":"sha256:00","permissions":[{"permission":"fs:read","scope":["project:"],"why":"w"}],)"
         R"("changed":[])" +
         std::string(offer_extra) + "}";
}

// One bad offer must cost only its own card. Of the six lines, three are refused: a manifest
// without `contributes`, one with a second `kind` that is a word instead of a list, and an offer
// that gives `changed` twice. An unknown key such as `later` is passed over, and a manifest
// written as a list of values in field order is accepted.
TEST(InboxStore, ACardWithABadInstallOfferIsCountedAndTheOthersLoad) {
  testing::TempDir dir;
  const auto file = dir / "inbox.jsonl";
  testing::write_file(
      file, card("good", offer(R"(,"contributes":{})", R"(,"replaces":null,"later":1)")) + "\n" +
                card("no-contributes", offer("")) + "\n" +
                card("kind-as-word", offer(R"(,"contributes":{"actions":[]},"kind":"pack")")) + "\n" +
                card("twice", offer(R"(,"contributes":{})", R"(,"changed":[])")) + "\n" +
                // Buffered content takes {} for a word's null.
                card("unit-word", R"({"type":"install","manifest":["morvik.notes","Notes","morvik","1.0.0",)"
                                  R"("^0.1",[{"pack":{}}],{},{}],"contentHash":"h","permissions":[],"changed":[]})") +
                "\n" +
                card("other", R"({"type":"action","action":"a","plain":"p","tool":"t","arguments":[1,1],"from":"x"})") +
                "\n");
  auto store = load_inbox(file);
  std::vector<std::string> ids;
  for (const auto& c : inbox_items_sorted(*store)) ids.push_back(c.id);
  // The three cards share kind and time and their ids carry no number, so nothing in the inbox
  // order tells them apart and they come out as they stood in the file.
  EXPECT_EQ(ids, (std::vector<std::string>{"good", "unit-word", "other"}));
  // An install offer is written back with its whole manifest and reads back the same.
  for (const Stored& card : inbox_items_sorted(*store)) {
    const std::string line = write_stored_card(card);
    // Compares payloads after a write and a second read, so a manifest field lost by either the
    // writer or the parser shows up here.
    EXPECT_EQ(parse_stored_card(line).value().payload, card.payload) << line;
  }
  EXPECT_EQ(inbox_load_problem(*store), "3 item(s) of the inbox could not be read; the file as it was is kept as " +
                                            (dir / "inbox.jsonl.unreadable").string() + ".");
}

// Gives an open card with only the plain fields set. Rank, cost and seat stay at their defaults,
// so whatever a test later finds in them was worked out by the loader.
Stored line_card(std::string id, std::string kind, std::string label = "L") {
  Stored c;
  c.id = std::move(id);
  c.kind = std::move(kind);
  c.from_session = "s1";
  c.from_label = std::move(label);
  c.about = "shop";
  c.question = "Go on?";
  c.asked_at = 5;
  return c;
}

std::string lines_of_cards(const std::vector<Stored>& cards) {
  std::string text;
  // Lines end in CR LF here, while a save ends them with a bare LF, so these tests also show that
  // the loader takes both.
  for (const auto& c : cards) text += write_stored_card(c) + "\r\n";
  return text;
}

// Each card stands for one rule of a new start. `load_inbox` gets no `ProgramsLeft`, so no program
// of an earlier run counts as still running and cards that depend on their session are settled.
TEST(InboxStore, AStartSettlesWhatCannotBeAnsweredAnyMoreAndWorksOutTheRest) {
  testing::TempDir dir;
  std::vector<Stored> cards{line_card("q2", "choice", "Claude · shop"),
                            line_card("q3", "error"),
                            line_card("q4", "waiting", "Helper"),
                            line_card("q5", "waiting"),
                            line_card("q7", "question"),
                            line_card("q12", "no-such-kind"),
                            line_card("q8", "change"),
                            line_card("q9", "question", "Main orchestrator"),
                            line_card("q10", "question", "Orchestrator · shop")};
  // A waiting card that refers to another card is held by a loop rather than by its session. It
  // stays open and only loses its session id, whereas q4, without such a reference, is settled.
  cards[3].card = "loop-ref";
  cards[4].answer = "yes";
  cards[4].answered_at = 3;
  cards[6].change = StoredChange{.action = "stop"};
  // A cost that is given but null differs from a missing one: q9 keeps no cost line, while q12,
  // which has none given, gets one worked out from its kind and label.
  cards[7].cost = {true, std::nullopt};
  Stored bad_act = line_card("q11", "change");
  // "explode" is not among the known acts, so the whole line is refused. It and the "not json"
  // line make the two items counted below; the blank lines count as nothing.
  bad_act.change = StoredChange{.action = "explode"};
  cards.push_back(bad_act);
  testing::write_file(dir / "inbox.jsonl", lines_of_cards(cards) + "not json\n\n  \n");

  auto store = load_inbox(dir / "inbox.jsonl");
  EXPECT_EQ(inbox_load_problem(*store), "2 item(s) of the inbox could not be read; the file as it was is kept as " +
                                            (dir / "inbox.jsonl.unreadable").string() + ".");
  // The highest number among the loaded ids is 12, from q12, so the next card gets 13 and no id is
  // given out twice.
  EXPECT_EQ(store->next_number, 13u);
  auto by_id = [&](std::string_view id) { return *find_inbox_card(*store, id); };
  EXPECT_EQ(by_id("q2").answer, "Settled when the IDE closed: Claude · shop ended with it.");
  EXPECT_EQ(by_id("q3").answer, "Settled when the IDE closed: L ended with it.");
  EXPECT_EQ(by_id("q8").answer, "Settled when the IDE closed: L ended with it.");
  EXPECT_EQ(by_id("q4").answer, "Helper ended before this was answered; nothing was sent.");
  EXPECT_FALSE(by_id("q5").answer) << "the loop still holds it";
  EXPECT_EQ(by_id("q5").from_session, "");
  EXPECT_EQ(by_id("q7").from_session, "s1") << "answered cards keep their session";
  EXPECT_TRUE(by_id("q7").earlier_run);
  // An unknown kind does not cost the person the card: it becomes a question and takes that kind's
  // rank and waiting line.
  EXPECT_EQ(by_id("q12").kind, "question");
  EXPECT_EQ(by_id("q12").rank, 4u);
  EXPECT_EQ(by_id("q12").cost.text, "L is waiting for this answer.");
  EXPECT_EQ(by_id("q9").cost.text, std::nullopt) << "a null cost stays none";
  // The seat is read from the label alone: "Main orchestrator" is the main level, and in
  // "Orchestrator · shop" the part after the dot names the project.
  EXPECT_EQ(by_id("q9").seat, (Seat{OrchestratorLevel::main, std::nullopt, std::nullopt}));
  EXPECT_EQ(by_id("q10").seat, (Seat{OrchestratorLevel::project, "shop", std::nullopt}));
  // The file with lines passed by keeps its bytes until the next change.
  EXPECT_EQ(testing::read_file(dir / "inbox.jsonl"), testing::read_file(dir / "inbox.jsonl.unreadable"));
}

// A copy kept at one start is never written over at a later one, and the same bad file met again
// is kept once.
TEST(InboxStore, SetAsideCopiesKeepTheirOwnNamesAcrossStarts) {
  testing::TempDir dir;
  const auto file = dir / "inbox.jsonl";
  // The byte 0xff never occurs in UTF-8, so here the file as a whole cannot be read, unlike the
  // later file in which one line fails.
  testing::write_file(file, "\xff not text\n");
  (void)load_inbox(file);
  EXPECT_EQ(testing::read_file(dir / "inbox.jsonl.unreadable"), "\xff not text\n");

  const std::string one_bad = lines_of_cards({line_card("q1", "question")}) + "not json\n";
  for (int start = 0; start < 3; ++start) {
    // The first round finds `inbox.jsonl.unreadable` taken by other bytes and moves on to
    // `inbox-2`. The next two rounds meet the same bytes again and must name that copy instead of
    // making `inbox-3`.
    testing::write_file(file, one_bad);
    auto store = load_inbox(file);
    EXPECT_EQ(inbox_load_problem(*store), "1 item(s) of the inbox could not be read; the file as it was is kept as " +
                                              (dir / "inbox-2.jsonl.unreadable").string() + ".");
  }
  EXPECT_EQ(testing::read_file(dir / "inbox.jsonl.unreadable"), "\xff not text\n");
  EXPECT_EQ(testing::read_file(dir / "inbox-2.jsonl.unreadable"), one_bad);
  EXPECT_FALSE(std::filesystem::exists(dir / "inbox-3.jsonl.unreadable"));
}

// There are 301 answered cards against a limit of 300, so exactly one has to go. The open card
// does not count towards the limit.
TEST(InboxStore, ASaveKeepsTheNewest300AnswersAndRemovesThePicturesOfTheDropped) {
  testing::TempDir dir;
  std::vector<Stored> cards;
  for (int n = 1; n <= 301; ++n) {
    Stored c = line_card("q" + std::to_string(n), "question");
    c.answer = "ok";
    // Times run from 1001 for q1 to 1301 for q301. If every card kept its time, q1 would be the
    // one dropped, which is why the checks below look at both q1 and q151.
    c.answered_at = 1000 + n;
    cards.push_back(c);
  }
  cards[150].answered_at.reset();  // q151 has no time: it goes first
  cards.push_back(line_card("q400", "question"));
  testing::write_file(dir / "inbox.jsonl", lines_of_cards(cards));
  for (const char* folder : {"q151", "q1", "q400"})
    testing::write_file(dir / "pictures" / "inbox" / folder / "a.png", "x");
  // A plain file among the picture folders belongs to no card, and the clean-up must leave it
  // alone.
  testing::write_file(dir / "pictures" / "inbox" / "loose.png", "x");

  // No save is called here: the load saves once by itself, and that save drops q151 along with its
  // pictures.
  auto store = load_inbox(dir / "inbox.jsonl");
  EXPECT_EQ(inbox_items_sorted(*store).size(), 301u) << "300 answered and the open one";
  EXPECT_FALSE(find_inbox_card(*store, "q151"));
  EXPECT_TRUE(find_inbox_card(*store, "q1"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pictures" / "inbox" / "q151"));
  EXPECT_TRUE(std::filesystem::exists(dir / "pictures" / "inbox" / "q1" / "a.png"));
  EXPECT_TRUE(std::filesystem::exists(dir / "pictures" / "inbox" / "q400"));
  EXPECT_TRUE(std::filesystem::exists(dir / "pictures" / "inbox" / "loose.png"));
  EXPECT_EQ(load_inbox(dir / "inbox.jsonl")->cards.lock().value()->size(), 301u);

  // A save that cannot write keeps the cards in memory and says so; the problem stays after.
  std::filesystem::remove(dir / "inbox.jsonl");
  // A folder with something in it cannot be replaced by renaming a file over it, so the next save
  // is bound to fail.
  std::filesystem::create_directories(dir / "inbox.jsonl" / "x");
  // The answer is accepted although its save fails; the failure is reported only through the
  // store's problem. This answer also makes 301 answered cards again, with q1 now the oldest, so a
  // save that worked would remove q1's pictures. The last check depends on that.
  ASSERT_TRUE(answer_inbox_card(*store, nullptr, "q400", "done", 5000));
  EXPECT_EQ(find_inbox_card(*store, "q400")->answer, "done");
  const auto problem = inbox_load_problem(*store);
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->starts_with("The inbox could not be kept in " + (dir / "inbox.jsonl").string() + " ("));
  EXPECT_TRUE(problem->ends_with("); it is shown this run only.")) << *problem;
  EXPECT_TRUE(std::filesystem::exists(dir / "pictures" / "inbox" / "q1")) << "no picture goes on a failed save";
}

// Saves after saves: whatever changed in the cards since the last one, and however it was changed,
// the file holds every card as it stands now.
TEST(InboxStore, EachSaveWritesEveryCardAsItStandsThen) {
  testing::TempDir dir;
  InboxStore store;
  store.file = dir / "inbox.jsonl";
  {
    // The inner block ends the guard before `save_inbox` is called, since the save needs the same
    // lock to take its snapshot.
    auto cards = store.cards.lock_anyway();
    for (const char* id : {"q1", "q2", "q3"}) {
      Stored c = line_card(id, "question");
      c.basis = {CardBasis{"quote", "D-1", "as written"}};
      cards->push_back(std::move(c));
    }
  }
  // Writes every card anew and compares the bytes with the file. A line wrongly reused from the
  // last snapshot therefore shows as a difference.
  const auto file_holds_the_cards = [&] {
    std::string expected;
    for (const Stored& c : *store.cards.lock_anyway()) expected += write_stored_card(c) + "\n";
    return testing::read_file(store.file) == expected;
  };
  save_inbox(store);
  ASSERT_TRUE(file_holds_the_cards());
  struct Change {
    const char* what;
    void (*change)(std::vector<Stored>&);
  };
  // The changes build on one another; nothing is reset between them. After the card is taken out
  // the store holds q2, q3; then q1 returns as a choice, q2 is added twice (once with another
  // `about`), the list is reversed, and q9 goes in front, so `cards[2]` is then the q2 whose
  // `about` is "x".
  for (const Change& c : std::initializer_list<Change>{
           {"a question", [](auto& cards) { cards[0].question += " Now?"; }},
           {"an answer", [](auto& cards) { cards[1].answer = "Yes", cards[1].answered_at = 9; }},
           {"a word deep in a card", [](auto& cards) { cards[2].basis[0].words.back() = 'N'; }},
           {"nothing", [](auto&) {}},
           {"a card taken out", [](auto& cards) { cards.erase(cards.begin()); }},
           {"a card under an id saved before, with other words",
            [](auto& cards) {
              // The earlier q1 was removed one step before, and the new one shares only its id.
              // Finding a saved line by id alone would bring back the old words.
              Stored again = line_card("q1", "choice");
              again.question = "Which one?";
              cards.push_back(std::move(again));
            }},
           {"two cards with one id", [](auto& cards) { cards.push_back(cards.front()), cards.back().about = "x"; }},
           {"one card twice as it stands", [](auto& cards) { cards.push_back(cards.front()); }},
           {"the order", [](auto& cards) { std::ranges::reverse(cards); }},
           {"a card raised ahead of the others and one changed after it",
            [](auto& cards) {
              cards.insert(cards.begin(), line_card("q9", "question"));
              cards[2].question += " Really?";
            }},
       }) {
    // The guard is a temporary that lives until the end of this statement, so the lock is free
    // again when the save starts.
    c.change(*store.cards.lock_anyway());
    save_inbox(store);
    EXPECT_TRUE(file_holds_the_cards()) << c.what;
  }
}

// Open cards come first whatever their rank, although the answered ones here have rank 0. The open
// q7, q2 and q9 share rank 3: q7 is older, and q2 precedes q9 by number. Among the answered, q4 at
// 20 comes before q3 at 10.
TEST(InboxStore, CardsListOpenByRankAndTimeThenNewestAnswers) {
  auto card = [](std::string id, std::uint8_t rank, std::uint64_t asked, std::optional<std::uint64_t> answered) {
    Stored c;
    c.id = std::move(id);
    c.rank = rank;
    c.asked_at = asked;
    if (answered) {
      c.answer = "a";
      // Here 0 stands for a card that has an answer but no time for it, and none for a card still
      // open. Cards answered without a time are listed last.
      c.answered_at = *answered == 0 ? std::nullopt : answered;
    }
    return c;
  };
  std::vector<Stored> cards{card("q1", 7, 1, std::nullopt),
                            card("q9", 3, 5, std::nullopt),
                            card("q2", 3, 5, std::nullopt),
                            card("q3", 0, 1, 10),
                            card("q4", 0, 1, 20),
                            card("q6", 0, 1, 0),
                            card("q5", 0, 1, 0),
                            card("q7", 3, 1, std::nullopt)};
  std::ranges::stable_sort(cards, inbox_order);
  std::vector<std::string> ids;
  for (const auto& c : cards) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"q7", "q2", "q9", "q1", "q4", "q3", "q6", "q5"}));

  struct Case {
    const char* id;
    std::uint64_t number;
  };
  // The digits must run to the end of the id, with one plus sign allowed before them. The last id
  // is 2 to the power of 64, one more than 64 bits hold, and it gives 0 instead of wrapping round.
  for (const Case& c :
       {Case{"q12", 12}, Case{"qq12", 12}, Case{"q+12", 12}, Case{"q0012", 12}, Case{"q-12", 0}, Case{"qqq", 0},
        Case{"q12a", 0}, Case{"x12", 0}, Case{"q+", 0}, Case{"q18446744073709551616", 0}})
    EXPECT_EQ(card_id_number(c.id), c.number) << c.id;
}

// A risk line needs a command to judge. The detail supplies one under a "Bash command" heading, in
// either letter case, or when the question asks whether to proceed. The same dangerous words under
// "Allow?" with no heading, or on a card that is not a choice, give no line.
TEST(InboxStore, TheRiskLineIsJudgedFromWhatTheCardWouldRun) {
  struct Case {
    const char* kind;
    std::optional<std::string> detail;
    const char* question;
    std::optional<std::string> from;  // none: no risk line
  };
  const Case cases[] = {
      {"choice", "Bash command\n\n  rm -rf build  \n1. Yes", "Allow?", "rm -rf build"},
      {"choice", "bash COMMAND\nls -la\n$    git push origin main", "Allow?", "git push origin main"},
      {"choice", "Menu\nBASH COMMAND", "Allow?", std::nullopt},
      {"choice", "rm -rf /tmp/x\n1. Yes", "Do you want to proceed?", "rm -rf /tmp/x"},
      {"choice", "rm -rf /tmp/x\n1. Yes", "Allow?", std::nullopt},
      {"choice", " \n \n", "Proceed?", std::nullopt},
      {"choice", std::nullopt, "Proceed?", std::nullopt},
      {"question", "$ rm -rf /", "Proceed?", std::nullopt},
  };
  for (const Case& c : cases) {
    Stored card;
    card.kind = c.kind;
    card.detail = c.detail;
    card.question = c.question;
    const auto risk = card_risk_wording(card);
    ASSERT_EQ(risk.has_value(), c.from.has_value()) << c.detail.value_or("(none)");
    if (risk) {
      // Only asks that the note's source contains the command, as the note may carry more text
      // around it.
      EXPECT_NE(risk->from.find(*c.from), std::string::npos) << risk->from;
    }
  }
  Stored change;
  change.kind = "change";
  change.change = StoredChange{.action = "add", .clone_url = "https://example.invalid/r.git"};
  EXPECT_EQ(card_risk_wording(change),
            (RiskNote{"caution", "Downloads a repository from the internet", "https://example.invalid/r.git", false}));
  // The same add with an arrival attached no longer warns of a download, even though its address
  // is still set; without an address there is nothing to warn of either.
  change.change->arrival = Arrival{};
  EXPECT_FALSE(card_risk_wording(change));
  change.change->clone_url.reset();
  change.change->arrival.reset();
  EXPECT_FALSE(card_risk_wording(change));
}

TEST(InboxStore, CardsRaisedAndAnsweredTellTheLogWhatTheyAreAbout) {
  testing::TempDir dir;
  auto store = load_inbox(dir / "inbox.jsonl");
  EventLog events(dir / "events.jsonl");
  attach_event_log(*store, &events);
  const Session in_project{.id = "s1", .project = "shop", .repo_path = "/r/shop", .repo_name = "shop", .label = "Ann"};
  // With no project the events are filed under the repository path instead, and with an empty
  // label the waiting line falls back to "An agent".
  const Session loose{.id = "s2", .repo_path = "/r/tool", .repo_name = "tool", .label = ""};
  // Suggestions are trimmed first, and one made only of blanks counts as none.
  const auto first = add_inbox_card(*store, in_project, "question", "Ship it?", std::nullopt, std::string(" "), 1);
  const auto second = add_inbox_card(*store, loose, "question", "Tag it?", std::nullopt, std::string(" v1 "), 1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->cost.text, "Ann is waiting for this answer.");
  EXPECT_EQ(second->cost.text, "An agent is waiting for this answer.");
  EXPECT_FALSE(first->suggested);
  EXPECT_EQ(second->suggested, "v1");
  EXPECT_EQ(second->about_path, "/r/tool");
  // The log argument is null, yet the answer is still logged below: the event goes to the log
  // attached to the store.
  ASSERT_TRUE(answer_inbox_card(*store, nullptr, second->id, "  yes ", 2));
  EXPECT_EQ(find_inbox_card(*store, second->id)->answer, "yes");
  EXPECT_EQ(answer_inbox_card(*store, nullptr, second->id, "again", 3).error(), "That has already been answered.");
  const auto logged = events.recent();
  // Two cards raised and one answered make three events. The refused second answer leaves no trace
  // in the log.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].summary, "Ann asked: Ship it?");
  EXPECT_EQ(logged[0].project, "shop");
  EXPECT_EQ(logged[1].repository, "/r/tool");
  EXPECT_FALSE(logged[1].project);
  EXPECT_EQ(logged[2].summary, "'s question settled: yes");
  EXPECT_EQ(logged[2].kind, "answered");

  EXPECT_EQ(mark_answered_by_person(*store, first->id).error(), first->id + " is not answered yet.");
  EXPECT_TRUE(mark_answered_by_person(*store, second->id)->by_person);
}

// While the person has set a project's orchestrator aside, cards for that project, or for one of its
// folders, are kept for their return; once it is back, new cards are not.
TEST(InboxStore, CardsOfASetAsideProjectAreKeptForThePersonsReturn) {
  testing::TempDir dir;
  auto store = load_inbox(dir / "inbox.jsonl");
  EventLog events(dir / "events.jsonl");
  attach_event_log(*store, &events);
  const Session in_project{.id = "s1", .project = "shop", .repo_path = "/r/shop", .label = "Ann"};
  // The doubled and trailing slashes are deliberate: this must match "/r/web" as the same folder,
  // while the capital letter in the next session's path must not.
  const Session in_folder{.id = "s2", .repo_path = "/r//web/", .label = "Bo"};
  const Session elsewhere{.id = "s3", .repo_path = "/r/Web", .label = "Cy"};
  SetAsideState set_aside;
  record_plain_project(set_aside, "shop", {.at = 1}, {"/r/web"});
  const auto raise = [&](const Session& s) {
    return add_inbox_card(*store, s, "question", "Go?", std::nullopt, std::nullopt, 1)->for_return;
  };
  EXPECT_FALSE(raise(in_project)) << "nothing is kept before the set-aside projects are attached";
  attach_set_aside(*store, &set_aside);
  EXPECT_TRUE(raise(in_project));
  EXPECT_TRUE(raise(in_folder));
  EXPECT_FALSE(raise(elsewhere)) << "letter case names another folder here";
  // Entry 0 is the card raised before the projects were attached, so entry 1 is the first one
  // kept, and its summary tells the person so.
  EXPECT_EQ(events.recent()[1].summary, "Ann asked: Go? (kept for your return)");
  // Empties the set-aside projects behind the attached pointer. The store asks again for each new
  // card, so nothing has to be attached anew.
  set_aside.plain.lock_anyway()->clear();
  EXPECT_FALSE(raise(in_project));
}

// Raising, answering and saving from many threads at once leaves a file that reads back as exactly
// what the inbox holds.
TEST(InboxStore, ConcurrentRaisesAnswersAndSavesLeaveTheFileEqualToMemory) {
  testing::TempDir dir;
  auto store = load_inbox(dir / "inbox.jsonl");
  const Session s{.id = "s1", .repo_path = "/r", .repo_name = "r", .label = "A"};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; the
    // rest is shared by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        auto card =
            add_inbox_card(*store, s, "question", "q" + std::to_string(t * 100 + i), std::nullopt, std::nullopt, 1);
        // Every second card is answered, 120 in all. That stays below the 300 a save keeps; with
        // more answers, cards would be dropped and the count of 240 would no longer hold.
        if (card && i % 2 == 0) (void)answer_inbox_card(*store, nullptr, card->id, "ok", 2);
        if (i % 5 == 0) save_inbox(*store);
      }
    });
  }
  for (auto& t : threads) t.join();
  auto in_memory = **store->cards.lock();
  ASSERT_EQ(in_memory.size(), 240u);
  auto reloaded = load_inbox(dir / "inbox.jsonl");
  auto from_file = **reloaded->cards.lock();
  ASSERT_EQ(from_file.size(), in_memory.size());
  for (std::size_t i = 0; i < from_file.size(); ++i) {
    // A load marks cards as coming from an earlier run and may clear their session, so these two
    // fields differ by design. They are copied over so that the written lines compare everything
    // else, in order.
    from_file[i].earlier_run = in_memory[i].earlier_run;
    from_file[i].from_session = in_memory[i].from_session;
    EXPECT_EQ(write_stored_card(from_file[i]), write_stored_card(in_memory[i]));
  }
  std::size_t leftovers = 0;
  // Each write goes through a sibling whose name ends in ".saving". One still there after the
  // joins would mean a write that never replaced the file.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    leftovers += entry.path().filename().string().ends_with(".saving");
  EXPECT_EQ(leftovers, 0u);
}

}  // namespace
}  // namespace morvik::ide
