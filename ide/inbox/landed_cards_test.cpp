// Landing cards whose work already reached the repository's branch are settled before the list.

#include "ide/inbox/landed_cards.hpp"

#include <gtest/gtest.h>

#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

TEST(LandedCards, WorkAlreadyOnTheCurrentBranchSettlesItsCardAndAnythingElseLeavesItOpen) {
  test::SessionRig desk;
  MainState& main = *desk.main;
  std::filesystem::create_directories(main.data_folder);
  main.inbox = load_inbox(main.data_folder / "inbox.jsonl");
  const auto repo = desk.dir / "shop";
  testing::make_repository(repo);
  auto branch_with_commit = [&](const std::string& branch) {
    testing::sh_ok(
        "git checkout -q -b " + branch + " && git commit -q --allow-empty -m " + branch + " && git checkout -q -",
        repo);
    return testing::sh_ok("git rev-parse " + branch, repo).substr(0, 40);
  };
  const std::string merged = branch_with_commit("work/a");
  const std::string open = branch_with_commit("work/b");
  testing::sh_ok("git merge -q --ff-only work/a", repo);

  auto landing = [&](std::vector<LandingWork> work) {
    Stored c = new_inbox_card(*main.inbox, Session{.id = "s", .label = "Helper"}, "landing", "Land it?", std::nullopt,
                              std::nullopt, 1);
    c.landing_work = std::move(work);
    return push_inbox_card(*main.inbox, c)->id;
  };
  const std::string done = landing({{"s", repo.string(), "work/a", merged}});
  const std::string half = landing({{"s", repo.string(), "work/a", merged}, {"s", repo.string(), "work/b", open}});
  std::string current = testing::sh_ok("git symbolic-ref --short HEAD", repo);
  current.erase(current.find_last_not_of('\n') + 1);
  settle_landed_cards(main);
  const auto settled = find_inbox_card(*main.inbox, done);
  EXPECT_EQ(settled->answer, "Already landed by another route: shop's " + current + " already has work/a (" +
                                 merged.substr(0, 8) + "). Nothing was left to land.");
  EXPECT_EQ(settled->answered_how, "settled");
  EXPECT_FALSE(find_inbox_card(*main.inbox, half)->answer) << "one piece not landed keeps the card open";

  // A repository on no branch never settles a card.
  const std::string detached = landing({{"s", repo.string(), "work/a", merged}});
  testing::sh_ok("git checkout -q --detach", repo);
  settle_landed_cards(main);
  EXPECT_FALSE(find_inbox_card(*main.inbox, detached)->answer);
}

}  // namespace
}  // namespace morvik::ide
