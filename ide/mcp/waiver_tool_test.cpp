// ask_waiver through the dispatcher: the policy's limits, the card the person answers, and the
// pending waiver kept beside it.
#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"
#include "ide/permissions/policy.hpp"

namespace morvik::ide {
namespace {

// Each row leaves the earlier arguments good and spoils a later one, so the table fixes the order
// of the checks as well as their words. It also shows that act names are matched with their case,
// and that a number beyond 64 bits is refused like 61.
TEST(AskWaiver, ThePolicyAndTheArgumentsAreCheckedBeforeThePersonIsAsked) {
  ToolRig rig;
  struct Case {
    const char* args;
    std::string refusal;
  };
  // Taken from the policy code and not spelled out, so a new act does not break the expected
  // sentences.
  const std::string acts = all_act_names();
  for (const Case& c : std::vector<Case>{
           {R"({"acts":["start-helper"],"reason":"r"})", "`repository` is required: where you ask to act."},
           {R"({"repository":"blog","acts":["start-helper"],"reason":"r"})",
            "There is no repository called \"blog\" in your projects."},
           {R"({"repository":"shop","acts":[3,null],"reason":"r"})",
            "`acts` is required: which of " + acts + " you ask to do."},
           {R"({"repository":"shop","acts":[],"reason":"r"})",
            "`acts` is required: which of " + acts + " you ask to do."},
           {R"({"repository":"shop","acts":["Start-helper"],"reason":"r"})",
            "Start-helper is not an act a waiver covers; they are " + acts + "."},
           {R"({"repository":"shop","acts":["start-helper"]})",
            "`reason` is required: why it cannot wait to go through its orchestrator."},
           {R"({"repository":"shop","acts":["start-helper"],"reason":"r","minutes":0})",
            "A waiver lasts 1 to 60 minutes; ask again to renew it."},
           {R"({"repository":"shop","acts":["start-helper"],"reason":"r","minutes":61})",
            "A waiver lasts 1 to 60 minutes; ask again to renew it."},
           {R"({"repository":"shop","acts":["start-helper"],"reason":"r","minutes":18446744073709551616})",
            "A waiver lasts 1 to 60 minutes; ask again to renew it."},
       })
    EXPECT_EQ(rig.call(rig.lead, "ask_waiver", c.args), "refused: " + c.refusal) << c.args;
  // A refusal must leave no trace: none of the rows above may have put a card before the person.
  EXPECT_TRUE(inbox_items_sorted(*rig.inbox).empty());

  // Both limits are set at once to show that the administrator's refusal is told before the one
  // for zero minutes. The empty arguments show that the policy is judged before them.
  testing::write_file(rig.dir / "data" / "policy.json", R"({"waiverMostMinutes":0,"waiverApprover":"admin"})");
  EXPECT_TRUE(rig.call(rig.lead, "ask_waiver", "{}").starts_with("refused: The policy says only an administrator"));
  // The same rig is used on, so this also shows that the policy file is read again at each call.
  testing::write_file(rig.dir / "data" / "policy.json", R"({"waiverMostMinutes":0})");
  EXPECT_EQ(rig.call(rig.lead, "ask_waiver", "{}"),
            "refused: The policy grants no waivers. The work goes through its orchestrator (file_goal).");
}

TEST(AskWaiver, ThePersonIsAskedAndThePendingWaiverIsKept) {
  ToolRig rig;
  // Names the repository by its path, where the table above uses names. No minutes are given, so
  // the policy's most, 60, is asked for.
  const std::string args = R"({"repository":")" + rig.shop_path.string() +
                           R"(","acts":["start-helper","stop-helper"],"reason":"the build is red"})";
  // The whole reply is compared, so it also shows that nothing is added about forwarding in this
  // rig.
  EXPECT_EQ(rig.call(rig.lead, "ask_waiver", args),
            "Asked the person (q1): waiver w-1 for 60 minutes in shop. Nothing is let through until they answer "
            "\u201cAllow for 60 minutes\u201d; it then holds 60 minutes from their answer, and you can ask again to "
            "renew it.");
  const auto card = find_inbox_card(*rig.inbox, "q1");
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->question.starts_with("Orchestrator: Shop asks to act directly in shop for 60 minutes \u2014 "))
      << card->question;
  EXPECT_TRUE(
      card->question.ends_with(" \u2014 because: the build is red. Normally this goes through its orchestrator. "
                               "Allow it?"))
      << card->question;
  EXPECT_EQ(card->suggested, "Allow for 60 minutes");
  const auto waivers = read_waivers(rig.context->data_folder);
  ASSERT_EQ(waivers.size(), 1u);
  // The waiver points to the card by id; without this link the person's answer could not be
  // matched to what was asked.
  EXPECT_EQ(waivers[0].card, "q1");
  // The path is stored, not the name the caller used, so the waiver stays clear even if two
  // repositories share a name.
  EXPECT_EQ(waivers[0].repository, rig.shop_path.string());
  EXPECT_EQ(waivers[0].acts, (std::vector<std::string>{"start-helper", "stop-helper"}));
  // The same request again is not merged with the pending one: it gets a card and a waiver of its
  // own.
  EXPECT_TRUE(rig.call(rig.lead, "ask_waiver", args).starts_with("Asked the person (q2): waiver w-2 for 60 minutes"));
  // Only the texts of `acts` are acts, and a number of minutes that is not whole asks for the most.
  const std::string mixed =
      R"({"repository":"shop","acts":["stop-helper",3,"stop-helper"],"minutes":2.5,"reason":"r"})";
  EXPECT_TRUE(rig.call(rig.lead, "ask_waiver", mixed).starts_with("Asked the person (q3): waiver w-3 for 60 minutes"));
  // The 3 is dropped, while the repeated act stays twice, since acts are not reduced to a set.
  EXPECT_EQ(read_waivers(rig.context->data_folder).back().acts,
            (std::vector<std::string>{"stop-helper", "stop-helper"}));
  // The same arguments that worked for the lead: to a helper the tool does not exist, so it gets
  // the refusal for an unknown name and not one about permissions.
  EXPECT_EQ(rig.call(rig.helper, "ask_waiver", args), "refused: There is no tool called ask_waiver.");
}

}  // namespace
}  // namespace morvik::ide
