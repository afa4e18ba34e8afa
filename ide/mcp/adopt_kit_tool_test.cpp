// adopt_kit through the dispatcher: the proposal card, and the refusals that raise none.
#include <gtest/gtest.h>

#include "ide/inbox/inbox_commands.hpp"
#include "ide/inbox/inbox_reach.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Runs adopt_kit through a ToolRig and checks both the answer and the cards left in the inbox,
// which this helper picks out by kind. One test follows a proposal from raised, to refused while
// it waits, to raised again after a decline. The other runs a table of refusals and checks that no
// card came of them.
std::vector<Stored> adoption_cards(ToolRig& rig) {
  std::vector<Stored> found;
  for (const Stored& card : inbox_items_sorted(*rig.inbox))
    if (card.kind == "adopt") found.push_back(card);
  return found;
}

TEST(AdoptKit, TheAdoptionIsProposedOnceWhileItWaitsForThePerson) {
  ToolRig rig;
  // Spaces and capitals in the given name don't matter: " SHOP " finds shop, and the card carries
  // the repository's recorded name.
  const std::string proposed = rig.call(rig.helper, "adopt_kit", R"({"repository":" SHOP "})");
  EXPECT_EQ(proposed,
            "Proposed to the person (q1): adopting the Morvik kit in shop. Nothing is written until they read the "
            "plan and tap Start; their answer arrives in your input beginning with [from the person].");
  auto cards = adoption_cards(rig);
  ASSERT_EQ(cards.size(), 1U);
  EXPECT_EQ(cards[0].question, "Adopt the Morvik kit in shop?");
  EXPECT_EQ(cards[0].from_session, rig.helper.id);
  ASSERT_TRUE(cards[0].payload);
  const auto* offer = std::get_if<AdoptOffer>(&*cards[0].payload);
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->repository_path, rig.shop_path.string());
  EXPECT_EQ(offer->repository_name, "shop");

  // The lead asking again, by the folder's path, finds the card waiting.
  EXPECT_EQ(rig.call(rig.lead, "adopt_kit", R"({"repository":")" + rig.shop_path.string() + R"(/"})"),
            "refused: Adopting the Morvik kit in shop waits for the person already (q1). Nothing was proposed.");
  EXPECT_EQ(adoption_cards(rig).size(), 1U);
  // Once the person has declined it, it can be proposed again.
  ASSERT_TRUE(decline_card(*rig.inbox_reach(), "q1", "not now"));
  // An answered card no longer counts as waiting. The declined card stays in the inbox, which is
  // why the count below is two.
  EXPECT_TRUE(rig.call(rig.lead, "adopt_kit", R"({"repository":"shop"})").starts_with("Proposed to the person (q"));
  EXPECT_EQ(adoption_cards(rig).size(), 2U);
}

TEST(AdoptKit, ARepositoryOutsideReachOrWithABrainIsRefusedAndNothingIsRaised) {
  ToolRig rig;
  // This folder alone makes blog count as having a brain. The lead still gets the reach refusal
  // for blog, because the name is looked up before the folder is checked.
  std::filesystem::create_directories(rig.blog_path / ".ai");
  struct Case {
    const Session& caller;
    const char* args;
    std::string refusal;
  };
  for (const Case& c : std::initializer_list<Case>{
           {rig.lead, "{}", "`repository` is required."},
           {rig.lead, R"({"repository":"  "})", "`repository` is required."},
           {rig.lead, R"({"repository":"blog"})",
            "There is no repository called \"blog\" in this project. It has: shop."},
           {rig.other, R"({"repository":"blog"})",
            "blog has a Morvik brain already (its .ai folder), so there is nothing to adopt. Nothing was proposed."},
       })
    EXPECT_EQ(rig.call(c.caller, "adopt_kit", c.args), "refused: " + c.refusal) << c.args;
  EXPECT_TRUE(adoption_cards(rig).empty());
}

}  // namespace
}  // namespace morvik::ide
