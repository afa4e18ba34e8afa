/*
 * Checks the rules as a table and the hand against files in a temporary folder. The table runs
 * each kind of act through the four levels with the spend unknown and compares outcome and reason
 * word for word, so a changed sentence or area title fails here. A separate test feeds known
 * spends around the limit. The hand tests rewrite or remove one project's file between calls to
 * show that the answer follows it, and that an installed hand replaces the one before.
 */
#include "ide/permissions/permission_verdict.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "ide/permissions/hand.hpp"
#include "ide/projects/permissions_path.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using A = PermissionArea;
using G = ActionGate;
using L = PermissionLevel;
using V = VerdictOutcome;

Permissions at_level(L level) {
  Permissions record = default_permissions("P");
  record.level = level;
  return record;
}

// The reason from unknown_spend loses its final full stop inside the parentheses, and 2500 cents
// prints as 25.00.
const std::string k_unknown_why =
    "this month's spend is unknown (Claude Code and Codex don't show what they bill to other programs, and Morvik "
    "holds no keys to ask their vendors), so it may be past your limit of USD 25.00 a month";

// The verdict at each level for each kind of act, with its reason. `asks` may set area choices.
TEST(PermissionVerdict, Table) {
  // One kind of act with its four expected verdicts. The reasons in at are views, so the strings
  // built below must be named locals that outlive the loop over the rows.
  struct Row {
    std::string_view what;
    std::vector<A> areas;
    bool changes;
    G gate;
    std::map<A, AreaChoice> asks;
    std::optional<Limit> limit;
    // the verdict at everyStep, whenItMatters, withinBudget, dontAsk
    std::array<std::pair<V, std::string_view>, 4> at;
  };
  const std::string refused_permissions =
      "You said agents never do this (Your permissions), at any level. Only you can change that, in Settings "
      "\u203A Permissions.";
  const std::string refused_network =
      "You said agents never do this (Reaching beyond this computer), at any level. Only you can change that, in "
      "Settings \u203A Permissions.";
  const std::string no_limit =
      "it may cost real money, and no monthly limit is set, and real money is spent only within one";
  const std::string over_limit = "it may cost real money, and " + k_unknown_why;
  // Each row's verdicts trace a path through the rules. For repositories, whose default is asks,
  // every_step stops at the level, the next two stop at the area choice, and dont_ask skips the
  // choice and acts. Spending without a limit still asks at dont_ask, because the limit is weighed
  // after the choices. The person_only row with network set to never is refused, since refusals
  // are checked before the gate.
  const std::initializer_list<Row> rows{
      {"routine area, gate acts",
       {A::helpers},
       true,
       G::acts,
       {},
       {},
       {{{V::asks, "you chose Ask me every step"},
         {V::acts, "you don't count it as an ask"},
         {V::acts, "you chose Run within my budget"},
         {V::acts, "you chose Don't ask"}}}},
      {"routine area, gate personTaps",
       {A::helpers},
       true,
       G::person_taps,
       {},
       {},
       {{{V::asks, "you chose Ask me every step"},
         {V::asks, "an agent may only propose this; it is yours to tap"},
         {V::acts, "you chose Run within my budget"},
         {V::acts, "you chose Don't ask"}}}},
      {"an ask area by default",
       {A::repositories},
       true,
       G::acts,
       {},
       {},
       {{{V::asks, "you chose Ask me every step"},
         {V::asks, "you count Adding or removing repositories and projects as an ask"},
         {V::asks, "you count Adding or removing repositories and projects as an ask"},
         {V::acts, "you chose Don't ask"}}}},
      {"a routine area the person counts as an ask",
       {A::plan},
       true,
       G::acts,
       {{A::plan, AreaChoice::asks}},
       {},
       {{{V::asks, "you chose Ask me every step"},
         {V::asks, "you count Writing the plan as an ask"},
         {V::asks, "you count Writing the plan as an ask"},
         {V::acts, "you chose Don't ask"}}}},
      {"landing set to runs in a hand-edited file stays an ask",
       {A::landing},
       true,
       G::acts,
       {{A::landing, AreaChoice::never}},
       {},
       {{{V::asks, "you chose Ask me every step"},
         {V::asks, "you count Landing finished work, and going back to a checkpoint as an ask"},
         {V::asks, "you count Landing finished work, and going back to a checkpoint as an ask"},
         {V::acts, "you chose Don't ask"}}}},
      {"spending, no limit",
       {A::spending},
       true,
       G::acts,
       {},
       {},
       {{{V::asks, "you chose Ask me every step"},
         {V::asks, "you count spending real money as an ask"},
         {V::asks, no_limit},
         {V::asks, no_limit}}}},
      {"spending taken off the list, with a limit, spend unknown",
       {A::spending},
       true,
       G::acts,
       {{A::spending, AreaChoice::runs}},
       Limit{2500, "USD"},
       {{{V::asks, "you chose Ask me every step"},
         {V::asks, over_limit},
         {V::asks, over_limit},
         {V::asks, over_limit}}}},
      {"decisions",
       {A::decisions},
       true,
       G::acts,
       {},
       {},
       {{{V::asks, "a decision is recorded only by you, at every level"},
         {V::asks, "a decision is recorded only by you, at every level"},
         {V::asks, "a decision is recorded only by you, at every level"},
         {V::asks, "a decision is recorded only by you, at every level"}}}},
      {"personOnly",
       {A::helpers},
       true,
       G::person_only,
       {},
       {},
       {{{V::asks, "only you can do this, at every level"},
         {V::asks, "only you can do this, at every level"},
         {V::asks, "only you can do this, at every level"},
         {V::asks, "only you can do this, at every level"}}}},
      {"permissions",
       {A::permissions},
       true,
       G::acts,
       {},
       {},
       {{{V::refused, refused_permissions},
         {V::refused, refused_permissions},
         {V::refused, refused_permissions},
         {V::refused, refused_permissions}}}},
      {"an area set to never, beside reading",
       {A::reading, A::network},
       true,
       G::person_only,
       {{A::network, AreaChoice::never}},
       {},
       {{{V::refused, refused_network},
         {V::refused, refused_network},
         {V::refused, refused_network},
         {V::refused, refused_network}}}},
      {"reading only, no areas",
       {},
       false,
       G::acts,
       {},
       {},
       {{{V::acts, "it only reads"},
         {V::acts, "it only reads"},
         {V::acts, "it only reads"},
         {V::acts, "it only reads"}}}},
  };
  // Same order as the entries of at, since both are read with the same index.
  const L levels[] = {L::every_step, L::when_it_matters, L::within_budget, L::dont_ask};
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < 4; ++i) {
      Permissions record = at_level(levels[i]);
      record.asks = row.asks;
      record.monthly_limit = row.limit;
      // Spend is unknown in every row, so a spending row cannot reach acts here; LimitReason
      // covers known spends.
      const Verdict verdict =
          permission_verdict(record, {.areas = row.areas, .changes = row.changes, .gate = row.gate}, unknown_spend());
      // Compares the whole Verdict, so a right outcome with the wrong reason still fails.
      EXPECT_EQ(verdict, (Verdict{row.at[i].first, std::string(row.at[i].second)}))
          << row.what << " at " << level_title(levels[i]) << ": " << outcome_word(verdict.outcome) << ", "
          << verdict.reason;
    }
  }
}

TEST(PermissionVerdict, LimitReason) {
  const Limit limit{2500, "USD"};
  // One cent below the limit gives no reason; equal to it, at 2500, already does.
  Spent known{.known = true, .cents = 2499, .currency = "USD", .source = "bill"};
  EXPECT_EQ(limit_reason(limit, known), std::nullopt);
  known.cents = 2500;
  EXPECT_EQ(limit_reason(limit, known), "this month's spend has reached your limit of USD 25.00 a month");
  // The amount still stands at the limit, so this answer also shows that the currency is compared
  // first.
  known.currency = "EUR";
  EXPECT_EQ(limit_reason(limit, known), "this month's spend is in EUR and your limit in USD");
  // known defaults to false, and all three full stops are trimmed, not just the last.
  EXPECT_EQ(limit_reason(limit, Spent{.why = "no bills..."}),
            "this month's spend is unknown (no bills), so it may be past your limit of USD 25.00 a month");
  // Known and below the limit lets spending through at withinBudget.
  Permissions record = at_level(L::within_budget);
  // Spending's default choice is asks, but within_budget does not look at it, so the limit alone
  // decides this verdict.
  record.monthly_limit = limit;
  known = {.known = true, .cents = 100, .currency = "USD", .source = "bill"};
  EXPECT_EQ(permission_verdict(record, {.areas = {A::spending}}, known),
            (Verdict{V::acts, "within your monthly limit"}));
}

// The hand reads the project's file on every call: a change counts from the next call, and a file
// that is there but broken makes every change wait for the person rather than fall back to the
// freer default.
TEST(PermissionHand, AnswersFromTheFileAndTheCatalogue) {
  testing::TempDir data;
  const std::optional<std::string> project = "Shop";
  struct Row {
    std::string_view id;
    HandAnswer fresh;     // no file: whenItMatters
    HandAnswer dont_ask;  // file at dontAsk
    HandAnswer broken;    // unreadable file
  };
  // A broken file is read as every_step, where only an act in the reading area can still go, so
  // project.map is the one row with go in the last column. session.stop and repository.add show
  // dont_ask lifting an ask that the default level gives. The two rows answering never do so in
  // all three states.
  for (const Row& row : std::initializer_list<Row>{
           {"session.start", HandAnswer::go, HandAnswer::go, HandAnswer::ask},
           {"session.stop", HandAnswer::ask, HandAnswer::go, HandAnswer::ask},
           {"repository.add", HandAnswer::ask, HandAnswer::go, HandAnswer::ask},
           {"project.map", HandAnswer::go, HandAnswer::go, HandAnswer::go},
           {"landing.land", HandAnswer::never, HandAnswer::never, HandAnswer::never},
           {"no.such.action", HandAnswer::never, HandAnswer::never, HandAnswer::never},
       }) {
    const auto file = project_permissions_path(data.path(), *project);
    // Clears the broken file the previous row left; on the first row there is nothing to remove,
    // which is no error.
    std::filesystem::remove(file);
    EXPECT_EQ(permission_hand(data.path(), project, row.id), row.fresh) << row.id;
    // The project must equal the one asked for, or the reader would pass over this file and its
    // level.
    testing::write_file(file, R"({"project":"Shop","level":"dontAsk"})");
    EXPECT_EQ(permission_hand(data.path(), project, row.id), row.dont_ask) << row.id;
    // The text stops after the comma, so parsing fails although the level before it says dontAsk.
    testing::write_file(file, R"({"project":"Shop","level":"dontAsk",)");
    EXPECT_EQ(permission_hand(data.path(), project, row.id), row.broken) << row.id;
  }
  // Without a project no permissions file is read and the default record is weighed.
  EXPECT_EQ(permission_hand(data.path(), std::nullopt, "session.start"), HandAnswer::go);
  EXPECT_EQ(catalogue_hand("repository.add"), HandAnswer::ask);
  EXPECT_EQ(catalogue_hand("no.such.action"), HandAnswer::never);
}

// Before start-up installs the permissions the hand answers by the catalogue gate; after, by the
// project's file.
TEST(PermissionHand, StartUpReplacesTheHandOnce) {
  testing::TempDir data;
  testing::write_file(project_permissions_path(data.path(), "Shop"), R"({"project":"Shop","level":"dontAsk"})");
  // The file already says dontAsk at this point, so the ask below shows that it is not yet looked
  // at.
  Hand hand;
  EXPECT_EQ(hand.ask(std::string("Shop"), "session.stop"), HandAnswer::ask);
  EXPECT_EQ(hand.ask(std::string("Shop"), "nothing.known"), HandAnswer::never);
  // From here the same question gives go, as the file's level now counts, while landing.land is
  // still answered never.
  hand.install(permissions_hand_for(data.path()));
  EXPECT_EQ(hand.ask(std::string("Shop"), "session.stop"), HandAnswer::go);
  EXPECT_EQ(hand.ask(std::string("Shop"), "landing.land"), HandAnswer::never);
}

}  // namespace
}  // namespace morvik::ide
