/*
 * Fills the session tables, then compares what the look-ups answer: once over rows of running and
 * waiting pairs, once after tables were poisoned. Each row and each test has its own
 * `SessionModelTables`, so no entry or poisoned state passes on to the next. `poison` lets an
 * exception unwind through a held lock, after which `lock_anyway` still gives a view of the map
 * behind it.
 */
#include "ide/sessions/session_models.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace morvik::ide {
namespace {

template <class T>
void poison(sync::Poisonable<T>& table) {
  try {
    // `held` has to be alive when the exception is thrown: its destructor runs during the
    // unwinding, before the handler is entered.
    auto held = table.lock();
    throw std::runtime_error("a holder dies");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(table.poisoned());
}

TEST(EffectiveModelChoice, AWaitingChoiceWinsAndAnEffortAloneKeepsTheRunningModel) {
  struct Case {
    std::string_view label;
    std::optional<ModelEffort> running;
    std::optional<ModelEffort> waiting;
    std::optional<ModelEffort> effective;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"nothing", std::nullopt, std::nullopt, std::nullopt},
           {"running only", ModelEffort{"opus", "high"}, std::nullopt, ModelEffort{"opus", "high"}},
           {"waiting model", ModelEffort{"opus", "high"}, ModelEffort{"sonnet", std::nullopt},
            ModelEffort{"sonnet", std::nullopt}},
           {"waiting effort", ModelEffort{"opus", "high"}, ModelEffort{std::nullopt, "low"},
            ModelEffort{"opus", "low"}},
           {"waiting effort, nothing running", std::nullopt, ModelEffort{std::nullopt, "low"},
            ModelEffort{std::nullopt, "low"}},
       }) {
    SessionModelTables tables;
    if (c.running) put_session_pair(tables.running_models, "s-1", *c.running);
    if (c.waiting) put_session_pair(tables.waiting_models, "s-1", *c.waiting);
    EXPECT_EQ(effective_model_choice(tables, "s-1"), c.effective) << c.label;
    // Nothing is ever put under s-2, so an entry of s-1 must not answer for another id.
    EXPECT_EQ(effective_model_choice(tables, "s-2"), std::nullopt) << c.label;
  }
}

TEST(SessionModelTables, APoisonedTableAnswersNoneAndTakesNoChange) {
  SessionModelTables tables;
  put_session_pair(tables.running_models, "s-1", {"opus", "high"});
  remember_session_choice(tables, "s-1", {"scout", "cheap reading", HelperKind::design});
  EXPECT_EQ(session_model_choice(tables, "s-1"), (SessionChoice{"scout", "cheap reading", HelperKind::design}));
  remember_session_choice(tables, "s-1", {});
  EXPECT_EQ(session_model_choice(tables, "s-1"), SessionChoice{}) << "a later choice replaces the older one";

  poison(tables.running_models);
  poison(tables.session_choices);
  put_session_pair(tables.running_models, "s-2", {"opus", "high"});
  remember_session_choice(tables, "s-2", {"x", std::nullopt, HelperKind::build});
  EXPECT_EQ(session_pair_lookup(tables.running_models, "s-1"), std::nullopt);
  EXPECT_EQ(session_model_choice(tables, "s-1"), std::nullopt);
  EXPECT_EQ(effective_model_choice(tables, "s-1"), std::nullopt);
  // The look-ups above answer none although s-1 is still stored; the count of one shows that s-2
  // was dropped and the old entry kept.
  EXPECT_EQ(tables.running_models.lock_anyway()->size(), 1u);
  EXPECT_EQ(tables.session_choices.lock_anyway()->size(), 1u);
}

}  // namespace
}  // namespace morvik::ide
