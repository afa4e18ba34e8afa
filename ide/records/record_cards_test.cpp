// Recording a card's decision with real git and the real engine: in the checkout, pending on a
// detached HEAD until Retry commits it, lost when the ledger is put back, blocked by someone else's
// changes, on another line in a private record folder, and the stranded-folder card's answer.

#include "ide/records/record_cards.hpp"

#include <gtest/gtest.h>

#include "ide/inbox/delivery.hpp"
#include "ide/inbox/inbox_test_support.hpp"
#include "ide/records/records_reach.hpp"
#include "ide/records/records_test_support.hpp"

namespace morvik::ide {
namespace {

using kit_testing::FixtureEngine;
using records_testing::engine_capture;
using records_testing::make_brain_repository;
using records_testing::use_real_engine;

// Every test builds its own rig, so record ids start again at D-001 in a fresh repository. `repo`
// is initialised from `dir`, so `dir` has to stay declared before it.
struct CardRig {
  test::InboxRig desk;
  testing::TempDir dir;
  std::filesystem::path repo = dir / "repo";
  CardRig() {
    std::filesystem::create_directories(desk.context->data_folder);
    desk.inbox = load_inbox(desk.context->data_folder / "inbox.jsonl");
    testing::write_file(desk.context->data_folder / "person.json", R"({"name":"Ana","standing":"Lead"})");
    make_brain_repository(repo);
  }
  // Puts a capture offer on the rig's inbox and returns the new card's id; nothing is written to
  // the repository yet. A non-empty `supersedes` turns the offer into a change of an existing
  // decision, which brings in the size limit and the check for unsettled dropped clauses.
  std::string offer(std::string now = "We indent with tabs.", std::vector<Dropped> dropped = {},
                    std::string supersedes = "") {
    CaptureOffer o;
    o.repository_path = repo.string();
    o.repository_name = "repo";
    o.capture = Capture{"decision", "The product said spaces.", std::move(now), "habit", "", std::move(supersedes)};
    o.class_word = "ledger";
    o.dropped = std::move(dropped);
    Stored card = new_inbox_card(*desk.inbox, Session{.id = "", .label = "Helper"}, "capture", "Record this?", o,
                                 std::nullopt, 1);
    return push_inbox_card(*desk.inbox, card)->id;
  }
  // What the records reach, as start-up makes it: the data folder, the inbox, the event log, and words
  // told to a session through the inbox's delivery.
  std::shared_ptr<RecordsReach> reach() const {
    // Each call makes a new reach, but over the same inbox and event log, so what one call leaves
    // on a card is there for the next. The `tell` lambda captures `this`, so a reach must not
    // outlive its rig.
    return std::make_shared<RecordsReach>(
        RecordsReach{.data_folder = desk.context->data_folder,
                     .inbox = desk.inbox,
                     .events = desk.context->events,
                     .tell = [this](std::string_view session, std::string_view from, std::string_view words) {
                       (void)deliver_to_session(*desk.inbox_reach(), session, from, words);
                     }});
  }
  // Runs in the rig's repository and returns the output with its final newline, which is why
  // expected subjects below end in "\n".
  std::string git(const std::string& args) { return testing::sh_ok("git " + args, repo); }
  // Drops that newline, so "abc1234\n" becomes "abc1234" and can be set inside an answer. It reads
  // HEAD at the moment of the call, so call it after the commit it should name.
  std::string head() {
    std::string h = git("rev-parse --short HEAD");
    return h.substr(0, h.size() - 1);
  }
};

TEST(RecordCards, AKeptCardIsRecordedCommittedAndAnsweredWithTheLedgersWords) {
  CardRig rig;
  auto engine = use_real_engine();
  const std::string id = rig.offer();
  // These words differ from the offered "We indent with tabs.", so the answer shows which of the
  // two was recorded: the person's edit wins over the card's own capture.
  Capture edited{"decision", "The product said spaces.", "We indent with tabs, width 4.", "", "", ""};
  auto card = inbox_record(*rig.reach(), id, edited, std::nullopt);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->answer,
            "Recorded as D-001 in repo (in force): We indent with tabs, width 4. It is committed in the "
            "checkout as " +
                rig.head() + ".");
  EXPECT_TRUE(card->by_person);
  EXPECT_FALSE(card->record_pending);
  // An empty status shows that the commit took every file the capture changed and left none behind
  // in the checkout.
  EXPECT_EQ(rig.git("status --porcelain"), "");
}

TEST(RecordCards, ADetachedHeadKeepsTheRecordPendingAndRetryCommitsIt) {
  CardRig rig;
  auto engine = use_real_engine();
  rig.git("checkout -q --detach");
  const std::string id = rig.offer();
  // Being unable to commit is not a failure of `inbox_record`: the call succeeds, the card stays
  // unanswered, and the written record hangs on it as pending.
  auto card = inbox_record(*rig.reach(), id, std::nullopt, std::nullopt);
  ASSERT_TRUE(card) << card.error();
  EXPECT_FALSE(card->answer);
  ASSERT_TRUE(card->record_pending);
  // This refers into `card`, which is assigned again after the first Retry, so `pending` must not
  // be read past that point.
  const Pending& pending = *card->record_pending;
  EXPECT_EQ(pending.id, "D-001");
  EXPECT_EQ(pending.status, "locked");
  EXPECT_EQ(pending.folder, rig.repo.string());
  EXPECT_EQ(pending.written, std::vector<std::string>{".ai/DECISIONS-LEDGER.md"});
  EXPECT_EQ(pending.reason,
            "This checkout is not on a branch, where a commit could be lost, so the record is written and left "
            "uncommitted.");
  EXPECT_FALSE(pending.made);
  EXPECT_FALSE(pending.stranded);
  EXPECT_EQ(pending.now, "We indent with tabs.");
  // While a record is pending, keeping the card again is refused and the person is pointed to
  // Retry, so the same decision isn't captured twice.
  EXPECT_TRUE(inbox_record(*rig.reach(), id, std::nullopt, std::nullopt)
                  .error()
                  .starts_with("D-001 is already written in " + rig.repo.string() +
                               " and waits to be committed: Retry commits it"));

  // Still detached: Retry keeps it pending with the sentence.
  EXPECT_EQ(inbox_record_retry(*rig.reach(), id).error(),
            "NOT recorded in history: D-001 is written but not committed \u2014 This checkout is not on a branch, "
            "where a commit could be lost, so the record is written and left uncommitted. (written in " +
                rig.repo.string() + ")");
  // `main` is at the same commit as the detached HEAD, so git carries the uncommitted ledger
  // change over to the branch, and the next Retry finds the record still written and now able to
  // be committed.
  rig.git("checkout -q main");
  card = inbox_record_retry(*rig.reach(), id);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->answer,
            "Recorded as D-001 in repo (in force): We indent with tabs. It is committed in the checkout "
            "as " +
                rig.head() + ".");
  // The decision is 20 characters, under the 60 a subject keeps, so it stands whole and without an
  // ellipsis.
  EXPECT_EQ(rig.git("log -1 --format=%s"), "Record D-001: We indent with tabs.\n");
  // Once the Retry has answered the card, another one is refused instead of committing again.
  EXPECT_EQ(inbox_record_retry(*rig.reach(), id).error(), id + " is answered already.");
}

TEST(RecordCards, RetryFindsARecordCommittedByHandAndClearsOneThatWasPutBack) {
  CardRig rig;
  auto engine = use_real_engine();
  rig.git("checkout -q --detach");
  const std::string kept = rig.offer("Tabs.");
  ASSERT_TRUE(inbox_record(*rig.reach(), kept, std::nullopt, std::nullopt));
  // `-a` takes the changed ledger along, so D-001 reaches history without Retry. The card doesn't
  // know this yet and still holds its pending record.
  rig.git("checkout -q main && git commit -qam 'by hand'");
  const std::string by_hand = rig.head();
  auto card = inbox_record_retry(*rig.reach(), kept);
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(card->answer,
            "Recorded as D-001 in repo (in force): Tabs. It is committed in the checkout as " + by_hand + ".");
  // HEAD hasn't moved: Retry found the record in the committed ledger and answered with that
  // commit's hash, making none of its own.
  EXPECT_EQ(rig.head(), by_hand);

  rig.git("checkout -q --detach");
  const std::string lost = rig.offer("Spaces.");
  ASSERT_TRUE(inbox_record(*rig.reach(), lost, std::nullopt, std::nullopt));
  // Restores the ledger as last committed, which holds D-001 but not D-002, so the second card's
  // pending record has nothing behind it any more.
  rig.git("checkout -q -- .ai/DECISIONS-LEDGER.md");
  EXPECT_EQ(inbox_record_retry(*rig.reach(), lost).error(),
            "D-002 is no longer written in " + rig.repo.string() +
                ": its file was put back, so nothing was committed. Keep it again to record it.");
  // The stale pending record is cleared although Retry returned an error, and the card stays
  // unanswered. Both are needed for the advice in the message, to keep it again, to work.
  EXPECT_FALSE(find_inbox_card(*rig.desk.inbox, lost)->record_pending);
  EXPECT_FALSE(find_inbox_card(*rig.desk.inbox, lost)->answer);
}

TEST(RecordCards, SomeoneElsesChangesInTheRecordsFilesBlockTheCommit) {
  CardRig rig;
  auto engine = use_real_engine();
  const auto ledger = rig.repo / ".ai" / "DECISIONS-LEDGER.md";
  // The note goes in before the capture, so the ledger is already among the changed paths when the
  // record is written to it. The file then holds both changes, and committing it whole would carry
  // the note too.
  testing::write_file(ledger, testing::read_file(ledger) + "\nMy own note.\n");
  const std::string id = rig.offer();
  auto card = inbox_record(*rig.reach(), id, std::nullopt, std::nullopt);
  ASSERT_TRUE(card) << card.error();
  ASSERT_TRUE(card->record_pending);
  EXPECT_EQ(card->record_pending->theirs, std::vector<std::string>{".ai/DECISIONS-LEDGER.md"});
  EXPECT_EQ(inbox_record_retry(*rig.reach(), id).error(),
            "NOT recorded in history: D-001 is written but not committed \u2014 .ai/DECISIONS-LEDGER.md still hold "
            "changes that are not the record's. Once those are committed there (the record goes with them) or set "
            "aside, Retry. (written in " +
                rig.repo.string() + ")");
  // The failed Retry also replaces the reason kept on the card, so the card shows the latest
  // obstacle and not the sentence from the first attempt.
  EXPECT_EQ(find_inbox_card(*rig.desk.inbox, id)->record_pending->reason,
            ".ai/DECISIONS-LEDGER.md still hold changes that are not the record's. Once those are committed there "
            "(the record goes with them) or set aside, Retry.");
  // The newest commit is still the one the repository was made with, so neither attempt committed
  // anything.
  EXPECT_EQ(rig.git("log -1 --format=%s"), "brain\n");
}

TEST(RecordCards, RecordingOnALineAheadUsesAPrivateRecordFolderThatGoesAfterwards) {
  CardRig rig;
  auto engine = use_real_engine();
  testing::TempDir temp;
  // Points temporary folders at a directory of the test's own, so the emptiness check at the end
  // sees only what recording put there.
  kit_testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
  rig.git("checkout -q -b update-3-candidate");
  // Commits D-001 on the other line only. That puts the line one commit ahead of `main` and makes
  // the expected id below D-002: numbering follows the ledger of the line recorded on, not the one
  // in the checkout, where D-001 would be next.
  engine_capture(rig.repo, "--about decision --product-said x --now 'Tabs' --by Ana --standing Lead");
  rig.git("commit -qam d1 && git checkout -q main");
  const std::string id = rig.offer("Lines stay short.");
  // A branch that exists is not enough; it has to be ahead of the repository's home, and `main`
  // isn't.
  EXPECT_EQ(inbox_record(*rig.reach(), id, std::nullopt, std::string("main")).error(),
            "main is not a line ahead of this repository's home now.");
  auto card = inbox_record(*rig.reach(), id, std::nullopt, std::string("update-3-candidate"));
  ASSERT_TRUE(card) << card.error();
  // Read after recording, so it is the hash of the new commit on that line. The answer must name
  // this one, not the checkout's HEAD.
  const std::string line_head = rig.git("rev-parse --short update-3-candidate");
  EXPECT_EQ(card->answer,
            "Recorded as D-002 in repo on update-3-candidate (in force): Lines stay short. It is "
            "committed in the checkout as " +
                line_head.substr(0, line_head.size() - 1) + ".");
  EXPECT_EQ(rig.git("log -1 --format=%s update-3-candidate"), "Record D-002: Lines stay short.\n");
  // The folder has to be gone from git's own list of worktrees as well as from disk; a leftover
  // entry would still tie up the branch.
  EXPECT_EQ(rig.git("worktree list --porcelain").find("morvik-record-"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path())) << "the private parent stayed behind";
  EXPECT_EQ(rig.git("log -1 --format=%s main"), "brain\n");
}

TEST(RecordCards, RefusalsLeaveTheCardAsItWas) {
  CardRig rig;
  // This engine does nothing but exit with 3, so the exact sentences expected below can't have
  // come from it.
  const FixtureEngine never("exit 3");
  auto guard = never.use();
  // Both clauses have no settlement, which gives the "2 clauses" in the refusal. One left open
  // would be enough to leave the change unsettled.
  const std::string unsettled = rig.offer("x", {Dropped{"a", std::nullopt}, Dropped{"b", std::nullopt}}, "D-7");
  EXPECT_EQ(inbox_record(*rig.reach(), "q99", std::nullopt, std::nullopt).error(), "there is no offer q99");
  EXPECT_EQ(inbox_record(*rig.reach(), unsettled, std::nullopt, std::nullopt).error(),
            "this change drops 2 clauses of D-7 not yet settled: for each, Drop it, or Keep it as its own decision, on "
            "the card.");
  // One character over the limit of 1000, on a single line. It sets `supersedes` because the limit
  // is for changes of a decision.
  const std::string too_long = rig.offer(std::string(1001, 'w'), {}, "D-7");
  EXPECT_EQ(inbox_record(*rig.reach(), too_long, std::nullopt, std::nullopt).error(),
            "a change of a decision is at most 1000 characters and 20 lines in the pinned kit (capture_cli:114-117), "
            "and this is 1001 characters and 1 line. Reshape it, keeping his words: his reasons go in why and when it "
            "applies in when, or a clause becomes a companion decision of its own (propose_decision); show him the "
            "reshaped words before you offer them.");
  const std::string plain = rig.offer();
  // The capital letter is the point: the kind is compared exactly, so "Decision" is not
  // "decision".
  EXPECT_EQ(inbox_record(*rig.reach(), plain, Capture{"Decision", "x", "y", "", "", ""}, std::nullopt).error(),
            "A record is of a decision or a constraint.");
  // A refusal also leaves a `card-failed` event naming the card and the reason, so it can be seen
  // outside the call that failed.
  const auto failed = rig.desk.events();
  ASSERT_FALSE(failed.empty());
  EXPECT_EQ(failed.back()["kind"], "card-failed");
  EXPECT_EQ(failed.back()["summary"],
            "Card " + plain + " couldn't be kept: A record is of a decision or a constraint.");
  EXPECT_FALSE(find_inbox_card(*rig.desk.inbox, plain)->answer);
}

TEST(RecordCards, DroppingADraftKeepsEverythingElse) {
  CardRig rig;
  const std::string id = rig.offer();
  ASSERT_TRUE(change_inbox_card(*rig.desk.inbox, id, [](Stored& card) {
    card.draft = CardDraft{"Yes, tabs.", "s1", 5};
  }));
  auto card = drop_card_draft(*rig.reach(), id);
  ASSERT_TRUE(card) << card.error();
  EXPECT_FALSE(card->draft);
  EXPECT_TRUE(card->capture);
  // Dropping is repeatable: with no draft there it still succeeds. Only an unknown card is an
  // error.
  EXPECT_TRUE(drop_card_draft(*rig.reach(), id)) << "a card without a draft";
  ASSERT_TRUE(answer_inbox_card(*rig.desk.inbox, nullptr, id, "done", 7));
  EXPECT_TRUE(drop_card_draft(*rig.reach(), id)) << "an answered card";
  EXPECT_EQ(drop_card_draft(*rig.reach(), "q99").error(), "the item went missing");
  // Loads the file afresh, so the draft is shown to be gone from disk and not just from the inbox
  // in memory.
  const auto saved = inbox_items_sorted(*load_inbox(rig.desk.context->data_folder / "inbox.jsonl"));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_FALSE(saved[0].draft);
}

TEST(RecordCards, ChangeSizeAndShortLists) {
  struct Case {
    std::string words;
    bool fits;
  };
  // Each line ends in a newline, and the last one doesn't open a 21st line: this text counts as 20
  // and fits, while adding "one more" makes 21.
  std::string twenty_lines;
  for (int i = 0; i < 20; ++i) twenty_lines += "line\n";
  // The emoji is one character but two UTF-16 units: 998 + 2 = 1000 fits, and 999 + 2 = 1001
  // doesn't. Counting characters would let the second through, and counting its four UTF-8 bytes
  // would refuse the first.
  const Case cases[] = {
      {std::string(1000, 'x'), true},
      {std::string(1001, 'x'), false},
      {std::string(998, 'x') + "\U0001F600", true},
      {std::string(999, 'x') + "\U0001F600", false},
      {twenty_lines, true},
      {twenty_lines + "one more", false},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(!check_change_size(c.words).has_value(), c.fits) << c.words.size();
  // Four paths are named and the rest counted: 6 - 4 = 2.
  EXPECT_EQ(short_path_list({"a", "b", "c", "d", "e", "f"}), "a, b, c, d and 2 more");
  EXPECT_EQ(short_path_list({"a"}), "a");
  EXPECT_EQ(strip_not_recorded_prefix("Not recorded yet: x"), "x");
  EXPECT_EQ(strip_not_recorded_prefix("Not recorded: y"), "y");
  CaptureOffer offer;
  offer.capture.supersedes = "D-4";
  // "drop" counts as dropped on purpose, and "companion:" is followed by the card that carries the
  // clause on, here q7. That gives 2 dropped and 1 kept.
  offer.dropped = {{"a", "drop"}, {"b", "companion:q7"}, {"c", "drop"}};
  EXPECT_EQ(dropped_clauses_summary(offer),
            " 2 clauses of D-4 dropped on purpose; 1 kept as a decision of its own (q7).");
}

}  // namespace
}  // namespace morvik::ide
