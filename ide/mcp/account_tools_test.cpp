// list_accounts and the loop's tools through the dispatcher.
#include <gtest/gtest.h>

#include "ide/accounts/accounts_store.hpp"
#include "ide/mcp/tool_rig_test.hpp"

namespace morvik::ide {
namespace {

// Calls the tools through a ToolRig and compares whole answers, so a change of wording fails here
// too. One test reads the account list before and after an accounts file is attached; the other
// reads the refusals given when no loop runs.
TEST(ListAccounts, LabelsOnlyWithEachVendorsDefault) {
  ToolRig rig;
  const std::string tail =
      "\nWhen an account reaches its limit, its agents wait until it refills. Signing in is theirs alone.";
  EXPECT_EQ(rig.call(rig.helper, "list_accounts"),
            "The person's accounts (labels only; the IDE holds no keys):" + tail);
  // Account a1 has a sign-in name and a plan, a2 has neither but is its vendor's default, and a3
  // has none of the three, so each optional suffix is seen both present and absent.
  testing::write_file(
      rig.dir / "data" / "accounts.json",
      R"({"accounts":[{"id":"a1","vendor":"claude","label":"Work","who":"ana@example.com","plan":"max"},)"
      R"({"id":"a2","vendor":"claude","label":"Home"},{"id":"a3","vendor":"codex","label":"Pro"}],)"
      R"("everywhere":{"claude":"a2"}})");
  rig.context->accounts =
      std::make_shared<AccountsStore>(rig.dir / "data" / "accounts.json", rig.dir / "data" / "accounts");
  // The GitHub line has no entry in the file written above; it comes from the store itself.
  EXPECT_EQ(rig.call(rig.helper, "list_accounts"),
            "The person's accounts (labels only; the IDE holds no keys):\n"
            "- Claude Code \u00b7 Work (id a1), signed in as ana@example.com, plan max\n"
            "- Claude Code \u00b7 Home (id a2), used everywhere by default\n"
            "- Codex \u00b7 Pro (id a3)\n"
            "- GitHub \u00b7 as usual (id github)" +
                tail);
}

TEST(LoopTools, WithoutALoopAttachedNothingIsSent) {
  ToolRig rig;
  EXPECT_EQ(rig.call(rig.helper, "report", "not even an object"),
            "refused: The orchestrator loop isn't running, so this report has nowhere to go. Tell your orchestrator "
            "with message_agent instead.");
  rig.split_talk(rig.lead);
  EXPECT_EQ(rig.call(rig.lead, "talk_status"), "refused: The orchestrator loop is not running.");
  EXPECT_EQ(rig.call(rig.helper, "add_task"),
            "refused: add_task is for a seat whose Talk and loop are apart; this one is a single chat.");
}

}  // namespace
}  // namespace morvik::ide
