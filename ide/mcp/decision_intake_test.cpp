// propose_decision through the dispatcher: the class the agent declares decides whether anything is
// offered, a trigger or threshold declared a decision is turned back once per session and wording,
// and an offer is one capture card with its class and what is new as its basis.
#include "ide/mcp/decision_intake.hpp"

#include <gtest/gtest.h>

#include "ide/mcp/tool_rig_test.hpp"
#include "ide/records/records_test_support.hpp"

namespace morvik::ide {
namespace {

// Sends tool calls as an agent session would, and compares the text that comes back and the cards
// left in the inbox. offer and change build the JSON arguments; a plain ToolRig serves the tests
// that need no recorded decisions, and LedgerRig adds a ledger and a founding decision. Each test
// makes its own rig, so its count of cards starts at zero. The texts turned back are held by the
// process instead, and so outlive a rig.
std::string offer(std::string_view decision, std::string_view cls = "ledger", std::string_view extra = "") {
  // The pieces go into the JSON as they are: a line break in the decision must already be escaped,
  // and extra must begin with its own comma.
  return R"({"repository":"shop","decision":")" + std::string(decision) + R"(","class":")" + std::string(cls) +
         R"(","class_why":"He said the product works so")" + std::string(extra) + "}";
}

TEST(DecisionIntake, TheDeclaredClassDecidesWhetherAnythingIsOffered) {
  ToolRig rig;
  struct Case {
    std::string args;
    std::string refusal;
  };
  // Written out in full rather than taken from the code, so a change to the rule's wording fails
  // here.
  const std::string rule =
      "Only what the product is and how it behaves goes in the decisions ledger. A trigger or threshold (\"when X, ask "
      "me\") is a gate; a one-off instruction is a plan item; how agents talk or report is guidance; his words alone "
      "are an FS record. Say which it is, and why, before offering anything; never move his words elsewhere silently.";
  // The cases follow the order of the checks: repository, decision, missing reason, unknown class,
  // then a class other than ledger. "Plan" is recognised in spite of its capital and shown as
  // "plan" in the refusal.
  for (const Case& c : std::vector<Case>{
           {R"({"decision":"Carts keep items"})", "`repository` is required."},
           {R"({"repository":"shop","decision":"  "})", "`decision` is required."},
           {R"({"repository":"shop","decision":"Carts keep items","class":"ledger"})",
            "Nothing was offered: say which it is first, with class (one of ledger, gate, plan, guidance, "
            "founder-statement) and class_why, its reason in one plain sentence. " +
                rule},
           {offer("Carts keep items", "decision"),
            "Nothing was offered: class is one of ledger, gate, plan, guidance, founder-statement, not \"decision\"."},
           {offer("Carts keep items", "Plan"),
            "Not offered: you declared it a plan (\"He said the product works so\"), and only what the product is and "
            "how it behaves goes in the decisions ledger (kit:D-060). A one-off instruction is a plan item: board_add "
            "(an orchestrator) or write_plan. Nothing of his was moved: put it there yourself and tell him where it "
            "is. If he says it belongs in the ledger after all, declare it ledger, with his words as class_why."},
       })
    EXPECT_EQ(rig.call(rig.helper, "propose_decision", c.args), "refused: " + c.refusal) << c.args;
  // None of the refusals above may leave a card behind.
  EXPECT_TRUE(inbox_items_sorted(*rig.inbox).empty());
}

TEST(DecisionIntake, ATriggerOrThresholdIsTurnedBackOncePerSessionAndWording) {
  ToolRig rig;
  struct Case {
    const char* words;
    std::optional<std::string> reason;  // none: offered at once
  };
  // The second wording also has a number, a unit and a comparison, yet a trigger is expected
  // because that is tested first. The last three each lack one sign: a digit, a trigger word, a
  // comparison.
  for (const Case& c : std::initializer_list<Case>{
           {"When the build is red, ask me first", "it reads as a trigger aimed at him (\"when…\", \"ask me\")"},
           {"Alert me if costs go over 200 a month", "it reads as a trigger aimed at him (\"if…\", \"alert me\")"},
           {"Keep hosting under 50 usd", "it reads as a threshold (a number in usd, \"under\")"},
           {"Keep hosting under fifty usd", std::nullopt},
           {"Remind me before releases", std::nullopt},
           {"Hosting costs 50 usd", std::nullopt},
       }) {
    // No two cases share a wording, since one already turned back would pass at once for the same
    // session.
    const std::string first = rig.call(rig.helper, "propose_decision", offer(c.words));
    if (!c.reason) {
      EXPECT_TRUE(first.starts_with("Offered to the person (q")) << c.words << ": " << first;
      continue;
    }
    EXPECT_EQ(first, "refused: Not offered yet: you declared it ledger, but " + *c.reason +
                         ". FS-154: a trigger or threshold (\"when X, ask me\") is a gate, never a decision. Look "
                         "again and declare it again: gate (then it goes to a watch, not the ledger), or ledger on "
                         "purpose, with why in class_why. Sent the same words as ledger again, it is offered. Nothing "
                         "of his was moved.");
    // The refusal above stored the wording for the helper's session, so the same call now passes.
    EXPECT_TRUE(rig.call(rig.helper, "propose_decision", offer(c.words)).starts_with("Offered to the person (q"))
        << c.words;
    // The lead's session has its own key, so the helper's two attempts do not count for it.
    EXPECT_TRUE(rig.call(rig.lead, "propose_decision", offer(c.words)).starts_with("refused: Not offered yet:"))
        << "another session is turned back again: " << c.words;
  }
}

TEST(DecisionIntake, AnOfferIsOneCaptureCardWithItsClassAndWhatIsNew) {
  ToolRig rig;
  // The class is sent as "Ledger" but expected as "ledger" in the basis, since the gate returns
  // its own word and not the agent's spelling.
  const std::string answer =
      rig.call(rig.helper, "propose_decision",
               offer("Carts keep items for a week", "Ledger",
                     R"(,"replaces":"the one-day cart","why":"Shoppers come back","new_because":"A week, not a day")"));
  const auto cards = inbox_items_sorted(*rig.inbox);
  ASSERT_EQ(cards.size(), 1u) << answer;
  const Stored& card = cards[0];
  EXPECT_EQ(answer, "Offered to the person (" + card.id +
                        "). Nothing is recorded until they tap Record; their reply arrives in your input beginning "
                        "with [from the person].");
  EXPECT_EQ(card.kind, "capture");
  EXPECT_EQ(card.question, "Keep this decision in shop?");
  EXPECT_EQ(card.suggested, "Keep");
  ASSERT_TRUE(card.capture);
  EXPECT_EQ(card.capture->repository_path, rig.shop_path.string());
  EXPECT_EQ(card.capture->capture.now, "Carts keep items for a week");
  EXPECT_EQ(card.capture->capture.why, "Shoppers come back");
  // What it replaces is the agent's account, shown to the person: a new decision supersedes nothing.
  EXPECT_EQ(card.capture->capture.supersedes, "");
  EXPECT_EQ(card.detail, "Nothing was recorded on this before.\nIt replaces, in the agent's words: the one-day cart");
  EXPECT_EQ(card.basis, (std::vector<CardBasis>{{"class", "ledger", "He said the product works so"},
                                                {"new", "", "A week, not a day"}}));
  EXPECT_TRUE(card.has_detail);
  // Both kinds pass the class gate and are refused after it; the first shows that a capital
  // matters in the kind.
  for (const auto& [kind, refusal] :
       {std::pair{"Constraint", "A record is of a decision or a constraint, not Constraint."},
        std::pair{"rule", "A record is of a decision or a constraint, not rule."}})
    EXPECT_EQ(rig.call(rig.helper, "propose_decision",
                       offer("Carts keep items", "ledger", std::string(R"(,"kind":")") + kind + "\"")),
              std::string("refused: ") + refusal);
  // Called directly, since the tool refuses blank words before it gets this far. The event log is
  // null, which the function allows.
  EXPECT_EQ(offer_decision_card(*rig.inbox, nullptr, rig.helper, CaptureOffer{.capture = {.now = " "}}).error(),
            "An offered decision needs its words.");
}

// A shop whose ledger holds D-002 in force (D-001 superseded by it) and whose founding decisions
// hold D-1, with the built engine reading it.
struct LedgerRig : ToolRig {
  // The order matters: the empty ledger table and the founding decision are written and committed
  // first, then the first capture becomes D-001 and the second, which supersedes it, D-002.
  LedgerRig() {
    testing::write_file(shop_path / ".ai" / "DECISIONS-LEDGER.md",
                        "# Decisions\n\n| ID | Decision | Rationale | Status |\n|---|---|---|---|\n");
    testing::write_file(shop_path / ".ai" / "domains" / "product" / "FOUNDING-DECISIONS.md",
                        "### D-1 \u2014 Guest checkout\n- **Now held:** Anyone can pay without an account\n");
    testing::sh_ok("git add -A && git commit -qm brain", shop_path);
    records_testing::engine_capture(shop_path,
                                    "--about decision --product-said x --now 'Carts keep items for an "
                                    "hour' --by Ana --standing Lead");
    // Two sentences, so that a change can keep one and drop the other.
    records_testing::engine_capture(shop_path,
                                    "--about decision --product-said x --now 'Carts keep items for a day. Returning "
                                    "shoppers find their saved lists waiting.' --by Ana --standing Lead "
                                    "--supersedes D-001");
  }
  // Members are initialised before the constructor's body runs, so the engine is already in use
  // when the captures above are made, although it is declared below them. It is held until the rig
  // is destroyed.
  records_testing::ScopedEnv engine = records_testing::use_real_engine();
};

// The default words reword the first sentence of D-002 and leave out its second, so they drop one
// clause.
std::string change(std::string_view supersedes, std::string_view decision = "Carts keep items for a week.") {
  return offer(decision, "ledger", R"(,"supersedes":")" + std::string(supersedes) + "\"");
}

TEST(DecisionIntake, AChangeIsOfferedForARecordInForceWithTheClausesItDrops) {
  LedgerRig rig;
  const std::string answer = rig.call(rig.helper, "propose_decision_change", change("D-002"));
  const auto cards = inbox_items_sorted(*rig.inbox);
  ASSERT_EQ(cards.size(), 1u) << answer;
  const Stored& card = cards[0];
  EXPECT_EQ(answer, "Offered to the person as a change to D-002 (" + card.id +
                        "). Nothing changes until they tap Record; then D-002 stops binding and stays readable in its "
                        "history. It drops 1 clause of D-002 it no longer holds; the card lists it, and Keep waits "
                        "until the person drops each on purpose or keeps it as its own decision. Their reply arrives "
                        "in your input beginning with [from the person].");
  ASSERT_TRUE(card.capture);
  EXPECT_EQ(card.capture->capture.supersedes, "D-002");
  // "For a day" became "for a week", but that sentence isn't listed, because the new wording still
  // has its counterpart. Only the sentence with none is dropped, and nullopt means the person
  // hasn't settled it.
  EXPECT_EQ(card.capture->dropped,
            (std::vector<Dropped>{{"Returning shoppers find their saved lists waiting.", std::nullopt}}));
  EXPECT_EQ(card.detail,
            "D-002 in force now: Carts keep items for a day. Returning shoppers find their saved lists waiting.");

  // A wording that holds every clause drops none.
  const std::string whole =
      rig.call(rig.helper, "propose_decision_change",
               change("D-002", "Carts keep items for a week. Returning shoppers find their saved lists waiting."));
  EXPECT_TRUE(
      whole.ends_with("stays readable in its history. Their reply arrives in your input beginning with [from "
                      "the person]."))
      << whole;
}

TEST(DecisionIntake, AChangeOfAFoundingDecisionIsANewDecisionAndOfAnythingElseIsRefused) {
  LedgerRig rig;
  // The spaces and the small letter must not keep the founding decision from being found; the
  // answer gives its id as "D-1".
  const std::string answer = rig.call(rig.helper, "propose_decision_change", change(" d-1 "));
  const auto cards = inbox_items_sorted(*rig.inbox);
  ASSERT_EQ(cards.size(), 1u) << answer;
  EXPECT_EQ(answer,
            "D-1 is a founding decision (Guest checkout), not a record in the ledger, so a change can't "
            "supersede it. Offered to the person instead as a NEW decision that refines it (" +
                cards[0].id +
                "): it says \"Carts keep items for a week.\", and D-1 stays as it is. Nothing is recorded "
                "until they tap Keep; their reply arrives in your input beginning with [from the person].");
  EXPECT_EQ(cards[0].capture->capture.supersedes, "");
  EXPECT_EQ(cards[0].detail, "Refines founding decision D-1 (Guest checkout).");

  struct Case {
    std::string args;
    std::string refusal;
  };
  // D-001 was recorded but is superseded by D-002, so it is refused in the same words as D-404,
  // which the ledger never held.
  for (const Case& c : std::vector<Case>{
           {offer("Carts keep items"), "`supersedes` is required."},
           {change("D-001"), "D-001 is not a decision in force in shop; read_record lists them."},
           {change("D-404"), "D-404 is not a decision in force in shop; read_record lists them."},
       })
    EXPECT_EQ(rig.call(rig.helper, "propose_decision_change", c.args), "refused: " + c.refusal) << c.args;
  // The one card is the refinement offered at the start.
  EXPECT_EQ(inbox_items_sorted(*rig.inbox).size(), 1u) << "a refusal offered a card";
}

TEST(DecisionIntake, AChangePastTheSizeItMayBeRecordedWithIsRefusedBeforeAnyCard) {
  LedgerRig rig;
  std::string twenty_one;
  // The backslash and the n are two characters here and become a line break when the JSON is read,
  // so each round adds six characters.
  for (int line = 0; line < 21; ++line) twenty_one += "Line\\n";
  struct Case {
    std::string words;
    bool offered;
  };
  // Both limits are tried on each side. The text has 126 characters: without the last 2 it loses
  // only the final break and keeps 21 lines; without the last 8 it also loses one "Line" and the
  // break before it, leaving 20.
  for (const Case& c : std::vector<Case>{
           {std::string(1000, 'a'), true},
           {std::string(1001, 'a'), false},
           {twenty_one.substr(0, twenty_one.size() - 2), false},
           {twenty_one.substr(0, twenty_one.size() - 8), true},
       }) {
    // Taken anew for each case, because accepted changes add to the same inbox.
    const std::size_t before = inbox_items_sorted(*rig.inbox).size();
    const std::string answer = rig.call(rig.helper, "propose_decision_change", change("D-002", c.words));
    EXPECT_EQ(
        answer.starts_with("refused: Not offered: a change of a decision is at most 1000 characters and 20 lines"),
        !c.offered)
        << c.words.size() << ": " << answer;
    EXPECT_EQ(inbox_items_sorted(*rig.inbox).size(), before + (c.offered ? 1 : 0)) << answer;
  }
  // A new decision is not a change: its length is the person's to judge on the card.
  EXPECT_TRUE(rig.call(rig.helper, "propose_decision", offer(std::string(1001, 'a'))).starts_with("Offered"));
}

}  // namespace
}  // namespace morvik::ide
