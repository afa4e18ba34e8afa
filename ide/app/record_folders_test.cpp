/*
 * Tests how decision numbers and record files are recognised, and how worktrees left over from
 * recording are settled, using real git repositories in a temporary folder. The folder tests make
 * worktrees, leave files in some of them and run `check_record_folders`; they then look at the
 * inbox cards, the disk and git's own records. Answering a card goes through the inbox reach, so
 * the hooks the rig fills in are exercised too.
 */
#include "ide/records/record_folders.hpp"

#include <gtest/gtest.h>

#include "ide/app/app_test_support.hpp"
#include "ide/app/feature_wiring.hpp"
#include "ide/app/main_state_test_support.hpp"
#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/records/records_reach.hpp"
#include "ide/records/records_test_support.hpp"

namespace morvik::ide {
// Named, so the helpers below stay apart from those of other tests built in one unit with them.
namespace record_folders_test {
namespace {

// A heading counts with or without a space after its hashes, and leading zeros fall away, so D-012
// and D-12 make one entry. Left out are a line without a hash, a small d, a label without digits
// and one that does not come first. 4294967295 is the largest 32-bit number and is kept;
// 4294967296 does not fit and is dropped rather than wrapped to 0.
TEST(RecordFolders, DecisionNumbersAndRecordFiles) {
  EXPECT_EQ(decision_numbers_in("## D-012 Title\n#D-7\r\n# D-0042\n# D-12 again\n### D-3\nD-099\n# d-5\n# D-\n# "
                                "x D-6\n# D-4294967296\n# D-4294967295"),
            (std::set<std::uint32_t>{3, 7, 12, 42, 4294967295u}));
  struct Case {
    std::string path;
    bool managed;
  };
  // Case and place both matter: `agents.md` and `sub/AGENTS.md` are not managed. Backslashes count
  // as separators, and the folder `.ai` by itself is no record file.
  for (const Case& c : {Case{"AGENTS.md", true}, Case{"agents.md", false}, Case{"sub/AGENTS.md", false},
                        Case{".ai\\DECISIONS-LEDGER.md", true}, Case{"tools\\brain\\brain-kit.json", true},
                        Case{".cursor/rules/x.mdc", true}, Case{".github/copilot-instructions.md", true},
                        Case{".ai", false}, Case{"src/main.cpp", false}})
    EXPECT_EQ(is_managed_surface_path(c.path), c.managed) << c.path;
  // Padded to at least three digits; a longer number is not cut.
  EXPECT_EQ(decision_label(7), "D-007");
  EXPECT_EQ(decision_label(1234), "D-1234");
}

// The order of the members matters: `main` refers into `desk`, and `repo` is built from `dir`.
// `states` comes after `desk` so that it is let go first, since the destructor of `desk` waits
// until no one else holds the main state.
struct FolderRig {
  test::MainStateRig desk;
  MainState& main = *desk.main;
  std::shared_ptr<StateRegistry> states;
  testing::TempDir dir;
  std::filesystem::path repo = dir / "repo";
  FolderRig() {
    std::filesystem::create_directories(main.data_folder);
    main.inbox = load_inbox(main.data_folder / "inbox.jsonl");
    states = test::registered_states(desk.main);
    fill_inbox_hooks(desk.main, states);
    testing::write_file(main.data_folder / "person.json", R"({"name":"Ana"})");
    records_testing::make_brain_repository(repo);
  }
  // `-b` creates the branch, so each call needs a new name, and one the shell can take without
  // quotes.
  std::filesystem::path record_folder(const std::string& name, const std::string& branch) {
    const auto folder = dir / name;
    testing::sh_ok("git worktree add -q -b " + branch + " '" + folder.string() + "'", repo);
    return folder;
  }
  std::vector<Stored> waiting() {
    std::vector<Stored> cards;
    // Answered cards and those pending for another reason are passed over, so the size is the
    // number of folder questions still open.
    for (const Stored& c : inbox_items_sorted(*main.inbox))
      if (!c.answer && c.record_pending && c.record_pending->stranded) cards.push_back(c);
    return cards;
  }
};

TEST(RecordFolders, CleanFoldersGoAndOnesHoldingWorkAreAskedAboutOnce) {
  FolderRig rig;
  const auto clean = rig.record_folder("morvik-record-1-1", "clean-line");
  const auto held = rig.record_folder("morvik-record-1-2", "side");
  const auto other = rig.record_folder("plain-worktree", "other");
  const auto ledger = held / ".ai" / "DECISIONS-LEDGER.md";
  // Two decisions are added and left uncommitted, which is what keeps this folder and puts both
  // numbers in its question.
  testing::write_file(ledger, testing::read_file(ledger) + "\n### D-004 — a\n\n### D-005 — b\n");

  check_record_folders(*make_records_reach(rig.desk.main), rig.repo);
  // Both folders are clean, but only the one with the `morvik-record-` name goes.
  EXPECT_FALSE(std::filesystem::exists(clean));
  EXPECT_TRUE(std::filesystem::exists(other));
  auto cards = rig.waiting();
  ASSERT_EQ(cards.size(), 1u);
  const Stored& card = cards[0];
  EXPECT_EQ(card.question, "D-004, D-005 in repo were written but never committed. Commit them on side?");
  EXPECT_EQ(card.from_label, "Morvik");
  EXPECT_EQ(card.about, "repo");
  EXPECT_EQ(card.suggested, "commit");
  ASSERT_EQ(card.options.size(), 2u);
  EXPECT_EQ(card.options[0].consequence,
            "Only its record files are committed, on side; the folder goes once nothing is left in it.");
  EXPECT_EQ(card.basis.at(0).words, "Uncommitted there: .ai/DECISIONS-LEDGER.md.");
  EXPECT_EQ(card.cost.text, "Records on side wait until this folder is settled.");
  EXPECT_EQ(card.record_pending->id, "D-004, D-005");
  EXPECT_EQ(card.record_pending->written, std::vector<std::string>{".ai/DECISIONS-LEDGER.md"});
  EXPECT_EQ(card.record_pending->line, "side");
  EXPECT_TRUE(card.record_pending->made);

  // The first card is still unanswered, so this check must add no second one.
  check_record_folders(*make_records_reach(rig.desk.main), rig.repo);
  EXPECT_EQ(rig.waiting().size(), 1u) << "asked twice";

  // Left for now: the next run asks again (here for the repository as stored with a trailing
  // separator, still named by its last component).
  auto left =
      answer_card(*make_inbox_reach(rig.main.shared()), card.id, "Leave it for now", Pressed{"option", "leave"});
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(left->answer, "Left as it is: " + held.string() +
                              " keeps what it holds, and records on side wait until it "
                              "is settled.");
  check_record_folders(*make_records_reach(rig.desk.main), rig.repo.string() + "/");
  // The first card now has its answer and is no longer counted, so the one found here is new.
  cards = rig.waiting();
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].about, "repo");

  // Committed from the card: its record files go on the line and the folder goes.
  auto committed =
      answer_card(*make_inbox_reach(rig.main.shared()), cards[0].id, "Commit it", Pressed{"option", "commit"});
  ASSERT_TRUE(committed) << committed.error();
  // Git's output ends with a line break, which `substr` cuts off below: eight characters become a
  // seven-character hash.
  const std::string hash = testing::sh_ok("git rev-parse --short side", rig.repo);
  EXPECT_EQ(committed->answer,
            "Committed: D-004, D-005 on side as " + hash.substr(0, hash.size() - 1) + ". The folder is gone.");
  EXPECT_FALSE(std::filesystem::exists(held));
  // Asked in `repo`, where the branch remains after its folder is gone.
  EXPECT_EQ(testing::sh_ok("git log -1 --format=%s side", rig.repo),
            "Record D-004, D-005: left uncommitted in a folder "
            "the IDE made to record in\n");
}

TEST(RecordFolders, AFolderDeletedByHandIsForgottenAndItsQuestionSettled) {
  FolderRig rig;
  const auto held = rig.record_folder("morvik-record-1-3", "side");
  testing::write_file(held / "notes.txt", "x");
  check_record_folders(*make_records_reach(rig.desk.main), rig.repo);
  ASSERT_EQ(rig.waiting().size(), 1u);
  // `notes.txt` is no record file, so there is no decision to name: the question falls back to
  // general words and `written` stays empty.
  EXPECT_EQ(rig.waiting()[0].question, "a record's files in repo was written but never committed. Commit it on side?");
  EXPECT_TRUE(rig.waiting()[0].record_pending->written.empty());
  // Kept because the card leaves `waiting()` once it is settled and must then be found by its id.
  const std::string id = rig.waiting()[0].id;
  std::filesystem::remove_all(held);
  check_record_folders(*make_records_reach(rig.desk.main), rig.repo);
  // Deleting the folder by hand leaves git's entry for the worktree behind; the check has to clear
  // that as well.
  EXPECT_EQ(testing::sh_ok("git worktree list --porcelain", rig.repo).find("morvik-record-"), std::string::npos);
  EXPECT_EQ(find_inbox_card(*rig.main.inbox, id)->answer,
            "Settled: " + held.string() + " is gone, so nothing waits in it now.");
}

// Two refusals: a real worktree under another name, and a folder with the right prefix that git
// does not know. The name alone is not enough to have a folder removed.
TEST(RecordFolders, OnlyFoldersTheProgramMadeAreRemoved) {
  FolderRig rig;
  const auto other = rig.record_folder("plain-worktree", "other");
  EXPECT_EQ(remove_record_worktree(other).error(),
            other.string() + " is not a folder the IDE made, so it is left as it is.");
  const auto outside = rig.dir / "morvik-record-outside";
  std::filesystem::create_directories(outside);
  EXPECT_EQ(remove_record_worktree(outside).error(),
            outside.string() + " could not be read as a git folder, so it is left as it is.");
  EXPECT_TRUE(std::filesystem::exists(outside));
}

}  // namespace
}  // namespace record_folders_test
}  // namespace morvik::ide
