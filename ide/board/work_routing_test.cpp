/*
 * Runs the routing over a table of kinds and raisers and compares each whole result, address or
 * refusal, with the one expected. Refusals are matched word for word, so a sentence changed in the
 * routing has to be changed in its row too. The rows don't depend on each other, since the routing
 * keeps no state between calls.
 */
#include "ide/board/work_routing.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace morvik::ide {
namespace {

// The session is fixed, which is why the inbox rows expect "s1" back. A row that leaves out the
// last argument describes a raiser with no repository orchestrator running.
RaisedAt raiser(Tier tier, std::optional<std::string> project, std::optional<std::string> repository,
                bool orchestrator_runs = false) {
  return {tier, std::move(project), std::move(repository), "s1", orchestrator_runs};
}

// Several rows differ from a neighbour in one input, to pin one rule: the compile slot raised at
// "p" and "r" goes to the repository's orchestrator when the flag is true and to the project's
// when it is false. "screen without either" pins that the project is asked for first.
TEST(WorkRouting, EachKindGoesWhereItsRuleSends) {
  struct Case {
    std::string_view label;
    WorkKind work;
    RaisedAt raised;
    // Address rows name the address itself and convert to this type; refusal rows go through
    // `refused`.
    std::expected<Address, std::string> expected;
  };
  // `std::unexpect` selects the error side, so the text is stored as the refusal.
  const auto refused = [](std::string text) { return std::expected<Address, std::string>(std::unexpect, text); };
  // Each row fills Case by position: label, work, raiser, expected result.
  for (const Case& c : std::initializer_list<Case>{
           {"screen without repository", SeenWork{}, raiser(Tier::agent, "p", std::nullopt),
            refused("a screen goes to an agent in a repository, and none is named")},
           {"screen without either", SeenWork{}, raiser(Tier::agent, std::nullopt, std::nullopt),
            refused("a screen belongs to a project, and none is named")},
           {"engine", EngineWork{}, raiser(Tier::agent, "p", "r"), BuildAgentAddress{"p", "r"}},
           {"empty names still count", SeenWork{}, raiser(Tier::agent, "", ""), DesignAgentAddress{"", ""}},
           {"across repositories", SpansRepositoriesWork{}, raiser(Tier::repository, "p", std::nullopt),
            ProjectOrchestratorAddress{"p"}},
           {"landing without project", LandingWorkKind{}, raiser(Tier::agent, std::nullopt, "r"),
            refused("landing belongs to a project, and none is named")},
           {"release without project", IdeReleaseWork{}, raiser(Tier::agent, std::nullopt, std::nullopt),
            MainAddress{}},
           {"blank recommendation", PersonDecisionWork{"   "}, raiser(Tier::agent, "p", "r"),
            refused("a decision goes to the person only with a recommendation (LOOP-SPEC §1, §2)")},
           {"decision", PersonDecisionWork{"ship it"}, raiser(Tier::project, "p", std::nullopt),
            PersonInboxAddress{Tier::project, "s1"}},
           {"block at main", PermissionBlockWork{}, raiser(Tier::main, std::nullopt, std::nullopt),
            refused("a permission block goes to the person only when it is theirs alone (a passphrase, money, an "
                    "account); main settles the rest (LOOP-SPEC §2)")},
           {"money at main", PermissionBlockWork{PersonOnly::money}, raiser(Tier::main, std::nullopt, std::nullopt),
            PersonInboxAddress{Tier::main, "s1"}},
           {"block at project", PermissionBlockWork{}, raiser(Tier::project, "p", std::nullopt),
            TierAboveAddress{Tier::project, Tier::main}},
           {"block by agent, no orchestrator", PermissionBlockWork{}, raiser(Tier::agent, "p", "r", false),
            TierAboveAddress{Tier::agent, Tier::project}},
           {"block by agent, orchestrator runs", PermissionBlockWork{}, raiser(Tier::agent, "p", std::nullopt, true),
            TierAboveAddress{Tier::agent, Tier::repository}},
           {"compile slot, orchestrator runs", MachineWork{Touches::compile_slot}, raiser(Tier::agent, "p", "r", true),
            RepositoryOrchestratorAddress{"p", "r"}},
           {"compile slot, none runs", MachineWork{Touches::compile_slot}, raiser(Tier::agent, "p", "r", false),
            ProjectOrchestratorAddress{"p"}},
           {"compile slot, no repository", MachineWork{Touches::compile_slot},
            raiser(Tier::agent, "p", std::nullopt, true), ProjectOrchestratorAddress{"p"}},
           {"compile slot, no project", MachineWork{Touches::compile_slot},
            raiser(Tier::agent, std::nullopt, "r", true),
            refused("the compile slot belongs to a project, and none is named")},
           {"memory", MachineWork{Touches::memory}, raiser(Tier::agent, std::nullopt, std::nullopt), MainAddress{}},
           {"crash", MachineWork{Touches::crash}, raiser(Tier::repository, "p", "r", true), MainAddress{}},
       }) {
    // A mismatch doesn't stop the loop, so one run reports every failing row, and the label tells
    // which it was.
    EXPECT_EQ(check_work_kind(c.work, c.raised), c.expected) << c.label;
  }
}

}  // namespace
}  // namespace morvik::ide
