/*
 * Checks the sheet by filling `BeforeYouGoSources` in memory and reading the finished
 * `BeforeYouGo`, with a temporary data folder because gathering also writes `away.json`. The board
 * functions are tested directly, as they need nothing but their arguments. Two tests go further
 * out: one loads cards through the inbox so that the costs are set by loading, and the last one
 * calls the registered command to check the JSON.
 */
#include "ide/continuity/before_you_go.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/continuity/away_commands.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// Builds a card in memory, past the loading that gives some kinds a cost of their own, so here a
// card has a cost only when `cost` is true.
Stored card(std::string id, std::string kind, bool cost = false, bool answered = false) {
  Stored c;
  c.id = std::move(id);
  c.kind = std::move(kind);
  if (cost) c.cost = {true, "Waiting holds the work up."};
  if (answered) c.answer = "yes";
  return c;
}

// The default title holds no details, so the `why` of such an item is just its "Board item" line.
BoardItem item(std::string id, ItemGroup group, ItemStatus status, std::string title = "Tidy the notes") {
  BoardItem i;
  i.id = std::move(id);
  i.group = group;
  i.status = status;
  i.title = std::move(title);
  return i;
}

// Keeps the order of the cards, so comparing the ids also checks the order on the sheet.
std::vector<std::string> ids(const ShownCards& cards) {
  std::vector<std::string> out;
  for (const Stored& c : cards.cards) out.push_back(c.id);
  return out;
}

TEST(BeforeYouGo, CardsThatAskThePersonAndApprovalsWithACostAreShownTheOthersCounted) {
  testing::TempDir dir;
  BeforeYouGoSources sources{.data_folder = dir.path()};
  // One card for each way through the sorting: q1 and q6 ask something, q2 is an approval with a
  // cost, q3 an approval without one and so the single card counted. q4 is answered already and q5
  // is of a kind the sheet does not show; both vanish without being counted.
  sources.cards = {card("q1", "question"), card("q2", "landing", true),
                   card("q3", "money"),    card("q4", "question", false, true),
                   card("q5", "error"),    card("q6", "stopped")};
  const BeforeYouGo sheet = before_you_go(sources);
  EXPECT_EQ(ids(sheet.questions), (std::vector<std::string>{"q1", "q6"}));
  EXPECT_EQ(ids(sheet.approvals), (std::vector<std::string>{"q2"}));
  EXPECT_EQ(sheet.can_wait, 1u);
}

// The cards as the inbox loads them from its file: a cost written null is given but holds none, so
// such an approval can wait; a card stored without a cost gets its kind's own, if it has one.
TEST(BeforeYouGo, ApprovalsLoadedWithANullCostCanWaitAndThoseWithOneAreListed) {
  testing::TempDir dir;
  std::string lines;
  // `cost` is a piece of JSON that brings its own closing comma, so an empty one leaves the member
  // out and the line still parses.
  const auto line = [&](std::string_view id, std::string_view kind, std::string_view cost) {
    lines += R"({"id":")" + std::string(id) + R"(","kind":")" + std::string(kind) +
             R"(","fromSession":"s1","fromLabel":"Helper","about":"Shop","question":"Go ahead?",)" + std::string(cost) +
             R"("askedAt":1})" + "\n";
  };
  line("q1", "action", R"("cost":null,)");
  line("q2", "install", R"("cost":null,)");
  line("q3", "change", R"("cost":null,)");
  line("q4", "adopt", R"("cost":null,)");
  line("q5", "publish", R"("cost":"Something would go live, so this always asks.",)");
  // No cost is written here, yet the card is listed below: loading gives this kind its own. The
  // "money" card in the test above was built in memory without one and is therefore only counted.
  line("q6", "money", "");
  testing::write_file(dir / "inbox.jsonl", lines);
  const auto inbox = load_inbox(dir / "inbox.jsonl");
  BeforeYouGoSources sources{.data_folder = dir.path()};
  sources.cards = inbox_items_sorted(*inbox);
  // Makes sure all six lines were loaded; a line dropped on the way would otherwise show up only
  // as a wrong count further down.
  ASSERT_EQ(sources.cards.size(), 6u);
  const BeforeYouGo sheet = before_you_go(sources);
  std::vector<std::string> listed = ids(sheet.approvals);
  // All the cards were asked at the same time and their order is not the point here, so the ids
  // are sorted before comparing.
  std::ranges::sort(listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"q5", "q6"}));
  // The four with a null cost, q1 to q4.
  EXPECT_EQ(sheet.can_wait, 4u);
}

TEST(BeforeYouGo, BoardWorkIsToldByWhatBecomesOfItWhileThePersonIsAway) {
  BoardItem on_card = item("w5", ItemGroup::needs_you, ItemStatus::blocked);
  on_card.waiting_on = WaitingOnCard{"q9"};
  BoardItem on_reason = item("w6", ItemGroup::working, ItemStatus::blocked);
  on_reason.waiting_on = WaitingOnReason{"Fix src/auth.rs first"};
  // The file name in the title is a detail: the line's title becomes "Fix the totals in", and
  // "board.ts" moves to `why`.
  BoardItem owned = item("w1", ItemGroup::working, ItemStatus::waiting, "Fix the totals in board.ts");
  owned.owner = Owner{"s1", "Helper 1"};
  owned.seat.project = "Shop";
  // Work in progress goes on only where a running agent holds it.
  const auto held_by = [](BoardItem i, std::string session) {
    i.owner = Owner{std::move(session), "Helper"};
    return i;
  };
  // Eleven items: four go on, six will not move, and w4 is in neither list because it is done,
  // although its status says blocked.
  const std::vector<BoardItem> board = {owned,
                                        held_by(item("w2", ItemGroup::working, ItemStatus::landed), "s2"),
                                        item("w3", ItemGroup::next, ItemStatus::starting),
                                        item("w4", ItemGroup::done, ItemStatus::blocked),
                                        on_card,
                                        on_reason,
                                        held_by(item("w7", ItemGroup::working, ItemStatus::starting), "s2"),
                                        item("w8", ItemGroup::needs_you, ItemStatus::needs_you),
                                        item("42", ItemGroup::next, ItemStatus::paused),
                                        item("w9", ItemGroup::working, ItemStatus::working),
                                        held_by(item("w10", ItemGroup::working, ItemStatus::working), "ended")};
  // The session "ended" is missing on purpose, so w10 has an owner but no running agent.
  const std::vector<std::string> live{"s1", "s2"};

  // The order is w1, w2, w7, then w3. On the board w3 stands before w7, but what is up next comes
  // after all the work in progress.
  const auto plan = plan_lines(board, live);
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(
      plan[0],
      (WorkLine{
          "Fix the totals in", "Shop", "Helper 1", "Waiting for room", std::nullopt, {"Board item w1", "board.ts"}}));
  // This is w2, held by a running session with the status landed, which has no wording of its own
  // in the plan.
  EXPECT_EQ(plan[1].state, "Working");
  EXPECT_EQ(plan[2].state, "Starting");
  EXPECT_EQ(plan[2].why, (std::vector<std::string>{"Board item w7"}));
  // w3 has the status starting, but its group decides: it is up next and no agent has to hold it.
  EXPECT_EQ(plan[3].state, "Up next");
  EXPECT_EQ(plan[3].why, (std::vector<std::string>{"Board item w3"}));

  // A single pass keeps board order: w5, w6, w8, 42, w9, w10.
  const auto later = not_tonight_lines(board, live);
  ASSERT_EQ(later.size(), 6u);
  EXPECT_EQ(later[0].state, "Blocked: waits for your answer");
  EXPECT_EQ(later[0].waits_on_card, "q9");
  EXPECT_EQ(later[1].state, "Blocked: Fix first");
  // The item waits for a reason and not for a card, so there is no card to point to.
  EXPECT_EQ(later[1].waits_on_card, std::nullopt);
  EXPECT_EQ(later[2].state, "Waits for your answer");
  EXPECT_EQ(later[3].state, "Paused");
  EXPECT_EQ(later[3].why, (std::vector<std::string>{"Board item 42"}));
  // w9 never had an owner and w10 has one whose session is gone; both are told the same way.
  EXPECT_EQ(later[4].state, "No agent holds it");
  EXPECT_EQ(later[4].why, (std::vector<std::string>{"Board item w9"}));
  EXPECT_EQ(later[5].state, "No agent holds it");
  EXPECT_EQ(later[5].why, (std::vector<std::string>{"Board item w10"}));
}

TEST(BeforeYouGo, TheSpendNoteTellsMemoryDiskAndPlansInPlainWords) {
  testing::TempDir dir;
  struct Case {
    std::optional<std::uint64_t> free_disk;
    std::string_view disk;
  };
  // The first two amounts lie on either side of the floor. Both round to "10.0 GB", as 10239 /
  // 1024 is 9.999, so only the rest of the sentence tells them apart.
  for (const Case& c : {Case{10'240, "10.0 GB of disk free"},
                        Case{10'239, "10.0 GB of disk free: too little for a build until some is cleared"},
                        Case{std::nullopt, "Disk: could not be read on this computer"}}) {
    BeforeYouGoSources sources{.data_folder = dir.path()};
    sources.machine.free_disk_mb = c.free_disk;
    sources.machine.free_mb = 8192;
    sources.machine.total_mb = 32'768;
    const SpendNote note = before_you_go(sources).spend;
    EXPECT_EQ(note.disk, c.disk);
    EXPECT_EQ(note.memory, "8.0 GB of memory free, of 32.0 GB");
    EXPECT_TRUE(note.accounts.empty());
    ASSERT_EQ(note.why.size(), 2u);
    // With no readings, the usage text is its heading alone.
    EXPECT_EQ(note.why[1], "How much of each plan is used, as each app itself says (nothing is estimated):");
  }

  BeforeYouGoSources sources{.data_folder = dir.path()};
  // The fourth value is what the app says and the last is when it said it. The first account has
  // said nothing, and in the second the part in backticks is a detail that the plain words leave
  // out.
  sources.readings = {{"a1", "claude", "Claude · Work", std::nullopt, std::nullopt, std::nullopt},
                      {"a2", "codex", "Codex", "80% of the week used (`usage`)", std::nullopt, 900}};
  const SpendNote note = before_you_go(sources).spend;
  // The machine's figures were never set in these sources, so they count as unread.
  EXPECT_EQ(note.memory, "Memory: could not be read on this computer");
  EXPECT_EQ(note.accounts, (std::vector<AccountLine>{{"Claude · Work", "Not known: its app hasn't said", std::nullopt},
                                                     {"Codex", "80% of the week used", 900}}));
}

TEST(BeforeYouGo, GatheringMeetsAnAgentsRequestAndShowsOnlyAStepAwayStillRunning) {
  testing::TempDir dir;
  // Never stepped away: the file is made, holding no step-away.
  EXPECT_EQ(before_you_go({.data_folder = dir.path()}).away, std::nullopt);
  // The file now exists but reads the same as no record at all.
  EXPECT_EQ(read_away(dir.path()), Kept{});
  EXPECT_TRUE(std::filesystem::exists(dir / "away.json"));

  testing::write_file(dir / "away.json", R"({"away": {"at": 500, "back": 900}, "asked": 77})");
  EXPECT_EQ(before_you_go({.data_folder = dir.path()}).away, std::nullopt);
  // The request is cleared even though the step-away is over and is not shown.
  EXPECT_EQ(read_away(dir.path()).asked, std::nullopt);

  testing::write_file(dir / "away.json", R"({"away": {"at": 500, "backAt": 800}, "asked": 77})");
  const BeforeYouGo sheet = before_you_go({.data_folder = dir.path()});
  ASSERT_TRUE(sheet.away);
  // 800 is long past by the real clock, and still the step-away is shown: the planned return does
  // not end it, only `back` does.
  EXPECT_EQ(sheet.away->back_at, 800u);
  EXPECT_TRUE(sheet.problems.empty());
  EXPECT_EQ(read_away(dir.path()).asked, std::nullopt);
}

TEST(BeforeYouGo, ARecordThatCannotBeKeptIsAProblemAfterTheStoresOwn) {
  testing::TempDir dir;
  // The data folder's place is a file: there is no step-away, and none can be kept below it.
  testing::write_file(dir / "data", "x");
  BeforeYouGoSources sources{.data_folder = dir / "data",
                             .store_problems = {"line 2 of board.jsonl could not be read"}};
  const BeforeYouGo sheet = before_you_go(sources);
  ASSERT_EQ(sheet.problems.size(), 2u);
  EXPECT_EQ(sheet.problems[0], "line 2 of board.jsonl could not be read");
  // Only the start of the sentence is compared; the reason that follows it is left open.
  EXPECT_TRUE(
      sheet.problems[1].starts_with("The step-away could not be kept in " + (dir / "data" / "away.json").string()))
      << sheet.problems[1];
  // After the failed write the record is read once more without the lock, and that gives no
  // step-away instead of an error.
  EXPECT_EQ(sheet.away, std::nullopt);
}

TEST(BeforeYouGo, TheCommandAnswersEveryMemberInOrderWithoutAnyStore) {
  testing::TempDir dir;
  auto states = std::make_shared<StateRegistry>();
  // The folders are the only state added, so the command has to answer without an inbox, a board
  // or an event log.
  states->add(std::make_shared<Folders>(Folders{dir / "diagnostics", dir.path(), dir / "worktrees", dir / "accounts"}));
  CommandList commands;
  register_away_commands(commands, {});
  CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};
  auto answer = commands.call("away_before", "{}", ctx);
  ASSERT_TRUE(answer) << answer.error();
  const Json sheet = Json::parse(*answer);
  std::vector<std::string> keys;
  // `Json` keeps the members in the order of the text, so this checks their order as well as their
  // names.
  for (const auto& [key, value] : sheet.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"questions", "approvals", "canWait", "plan", "notTonight", "spend",
                                            "setAside", "away", "problems"}));
  // An empty step-away is written as null and not left out, so whoever reads the answer finds the
  // member either way.
  EXPECT_EQ(sheet["away"], nullptr);
  EXPECT_EQ(sheet["spend"]["why"].size(), 2u);
}

}  // namespace
}  // namespace morvik::ide
