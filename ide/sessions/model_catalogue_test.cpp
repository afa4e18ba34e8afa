/*
 * Tests the model lists, the check of a choice, the cache, the models file and the waiting choice
 * of a session. Codex is played by a fake program found through PATH, and files live in temporary
 * folders, so no installed Codex is needed. The later steps of several tests build on the cache or
 * files left by earlier ones, so their order matters.
 */
#include "ide/sessions/model_catalogue.hpp"

#include <gtest/gtest.h>

#include "ide/sessions/conversation_chooser.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/sessions/session_test_support.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using test::ScopedEnv;
using test::SessionRig;

// Each model tries one rule: mixed good and bad levels, a hidden model, a slug with a space, a
// bare slug, and a shown model whose only level is refused. The second and third are dropped,
// which leaves three.
const std::string k_codex_models =
    R"({"models":[)"
    R"({"slug":"gpt-5.1-codex","display_name":"GPT-5.1 Codex","supported_reasoning_levels":[{"effort":"low"},"xhigh","High","abcdefghijklmnopqrstu"]},)"
    R"({"slug":"hidden","visibility":"hide"},)"
    R"({"slug":"no visibility","supported_reasoning_levels":[]},)"
    R"({"slug":"plain"},)"
    R"({"slug":"shown","visibility":"list","supported_reasoning_levels":["UPPER"]}]})";

TEST(ModelCatalogue, CodexModelsAreReadWithTheirLevels) {
  const auto entries = parse_codex_models(k_codex_models);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].value, "gpt-5.1-codex");
  EXPECT_EQ((*entries)[0].display_name, "GPT-5.1 Codex");
  // "High" falls on its capital and the last level on its length of 21 letters, one over the
  // limit; the object form and the bare text both get through.
  EXPECT_EQ((*entries)[0].levels, (std::vector<std::string>{"low", "xhigh"}));
  // Without a display name the slug is shown.
  EXPECT_EQ((*entries)[1].display_name, "plain");
  EXPECT_EQ((*entries)[2].value, "shown");
  EXPECT_TRUE((*entries)[2].levels.empty()) << "a model whose levels all drop offers none";
  // Four ways to end with no list: empty text, a root that isn't an object, "models" that isn't an
  // array, and an array whose only model has a bad name.
  for (const char* text : {"", "[]", R"({"models":{}})", R"({"models":[{"slug":"a b"}]})"})
    EXPECT_FALSE(parse_codex_models(text)) << text;

  EXPECT_EQ(model_effort_levels(*entries, "shown").kind, LevelsFinding::Kind::no_levels);
  EXPECT_EQ(model_effort_levels(*entries, "other").kind, LevelsFinding::Kind::not_listed);
  // The entry is found by its second name, although its id is "opus".
  std::vector<CatalogueEntry> aliased = {{"opus", "Opus", "claude-opus-4", {"low"}}};
  EXPECT_EQ(model_effort_levels(aliased, "claude-opus-4").levels, (std::vector<std::string>{"low"}));
}

TEST(ModelCatalogue, AChoiceIsCheckedAgainstTheModelsLevelsOrTheAppsOwn) {
  // One finding of each kind, so the same effort can be tried against all three branches of the
  // check.
  const LevelsFinding listed{LevelsFinding::Kind::levels, {"low", "xhigh"}};
  const LevelsFinding none{LevelsFinding::Kind::no_levels, {}};
  const LevelsFinding not_listed{};
  struct Case {
    std::string app;
    std::optional<std::string> model, effort;
    LevelsFinding finding;
    std::string answer;  // "model|effort" or the refusal
  };
  // The app's whole table in order, as the refusal prints it; a level added to the table has to be
  // added here.
  const std::string codex_levels = "minimal, low, medium, high, xhigh, max, ultra";
  // The first two rows differ only in the finding: "XHIGH" passes against listed levels, where
  // case is ignored, and fails against the app's table, where it isn't. The blank row shows that
  // spaces count as no choice, and the row of 81 letters that a name can fail on length alone.
  for (const Case& c : std::vector<Case>{
           {"codex", "gpt-5", "XHIGH", listed, "gpt-5|XHIGH"},
           {"codex", "gpt-5", "XHIGH", not_listed,
            "XHIGH isn\u2019t an effort level this app has: it has " + codex_levels + "."},
           {"codex", std::nullopt, "ultra", not_listed, "-|ultra"},
           {"codex", "gpt-5", "medium", listed, "medium isn\u2019t an effort level gpt-5 has: it has low, xhigh."},
           {"claude", "default", "high", none,
            "default has no effort levels to choose from; it always works the same way."},
           {"claude", std::nullopt, "high", none,
            "that model has no effort levels to choose from; it always works the same way."},
           {"codex", "m[1a]", std::nullopt, not_listed, "m[1a]|-"},
           {"codex", "a b", std::nullopt, not_listed,
            "\u201ca b\u201d isn\u2019t a model name the app would recognise: letters, digits and - . _ only."},
           {"codex", std::string(81, 'm'), std::nullopt, not_listed,
            "\u201c" + std::string(81, 'm') +
                "\u201d isn\u2019t a model name the app would recognise: letters, digits and - . _ only."},
           {"codex", "   ", "  ", listed, "-|-"},
           {"gemini", "x", std::nullopt, not_listed, "There is no AI app called gemini."},
       }) {
    // An accepted choice is flattened to "model|effort" with "-" for an absent part, so acceptance
    // and refusal are compared as one text.
    const auto answer = check_model_choice(c.app, c.model, c.effort, c.finding);
    EXPECT_EQ(answer ? answer->model.value_or("-") + "|" + answer->effort.value_or("-") : answer.error(), c.answer)
        << c.app << " " << c.model.value_or("-") << " " << c.effort.value_or("-");
  }
}

TEST(ModelCatalogue, CodexIsAskedOnceWhileItsListIsFreshAndItsSavedListStandsIn) {
  morvik::testing::FakeAgents agents;
  morvik::testing::TempDir home;
  agents.set_scenario("codex", "say " + k_codex_models + "\nexit 0\n");
  CatalogueCache cache;
  // Counts how often the fake Codex was started, which is how the test tells a cached answer from
  // a new one.
  auto codex_runs = [&] {
    std::size_t n = 0;
    for (const auto& r : agents.runs())
      if (r.agent == "codex") ++n;
    return n;
  };
  {
    ScopedEnv path("PATH", agents.path_value());
    const auto first = model_catalogue(AgentKind::codex, home.path().string(), cache, false);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->source, CatalogueSource::app);
    EXPECT_EQ(first->entries.size(), 3u);
    EXPECT_EQ(agents.runs().back().args, (std::vector<std::string>{"debug", "models"}));
    EXPECT_EQ(agents.runs().back().env_value("CODEX_HOME"), home.path().string());
    (void)model_catalogue(AgentKind::codex, home.path().string(), cache, false);
    // The second call came within the list's lifetime and for the same home, so the count stays at
    // one; the next call passes fresh and adds a run.
    EXPECT_EQ(codex_runs(), 1u);
    (void)model_catalogue(AgentKind::codex, home.path().string(), cache, true);
    EXPECT_EQ(codex_runs(), 2u);

    // Codex now succeeds but prints nothing. The home has no saved list yet, so the result has the
    // source nowhere.
    agents.set_scenario("codex", "exit 0\n");
    const auto silent = model_catalogue(AgentKind::codex, home.path().string(), cache, true);
    EXPECT_EQ(silent->source, CatalogueSource::nowhere);
    EXPECT_EQ(silent->note, "Codex said nothing, and it has no saved list of models to read instead.");
  }
  // The fake's PATH ended with the block above; with this one Codex can't be found, and the saved
  // file written next has to stand in.
  ScopedEnv path("PATH", "/nowhere");
  morvik::testing::write_file(home / "models_cache.json", k_codex_models);
  // Fresh is needed here: the empty result from the silent run is still in the cache under the
  // same home and could be returned instead.
  const auto saved = model_catalogue(AgentKind::codex, home.path().string(), cache, true);
  EXPECT_EQ(saved->source, CatalogueSource::cache);
  EXPECT_EQ(saved->note, "Codex isn't installed on this computer, so this is the list Codex last saved.");
  EXPECT_EQ(saved->entries.size(), 3u);
  EXPECT_FALSE(model_catalogue(AgentKind::gemini, std::nullopt, cache, false));
  EXPECT_EQ(model_catalogue(AgentKind::claude, std::nullopt, cache, false)->source, CatalogueSource::fixed);
}

TEST(ModelCatalogue, AnAppsChoiceIsKeptInModelsJson) {
  morvik::testing::TempDir dir;
  const sfs::path data = dir / "new" / "data";
  // The refusal comes before the disk is touched, which the missing folder on the next line
  // proves.
  EXPECT_EQ(save_model_choice(data, "gemini", "x", std::nullopt, {}).error(), "There is no AI app called gemini.");
  EXPECT_FALSE(sfs::exists(data));
  // A choice for the other app is already there, and it must survive the save; its missing effort
  // is written out as null.
  morvik::testing::write_file(data / "models.json", R"({"codex": {"model": "gpt-5"}})");
  const auto saved =
      save_model_choice(data, "claude", "opus", "high", model_effort_levels(claude_code_catalogue(), "opus"));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(
      morvik::testing::read_file(data / "models.json"),
      "{\n  \"claude\": {\n    \"model\": \"opus\",\n    \"effort\": \"high\"\n  },\n  \"codex\": {\n    \"model\": "
      "\"gpt-5\",\n    \"effort\": null\n  }\n}\n");
  // With a default finding the model counts as not listed, so "ultra" is accepted from the app's
  // own table.
  EXPECT_TRUE(save_model_choice(data, "codex", "any", "ultra", {}));
  EXPECT_EQ(read_models_file(data).codex, (ModelEffort{"any", "ultra"}));
}

TEST(ModelCatalogue, ADamagedModelsJsonIsSetAsideBeforeAChoiceIsKept) {
  morvik::testing::TempDir dir;
  const sfs::path data = dir / "data";
  // Two kinds of damage: valid JSON with a number where the model's name belongs, and bytes that
  // aren't valid JSON or UTF-8. Both rounds use one folder, so the second file set aside needs a
  // name of its own, "models-2.json.unreadable".
  for (const std::string& damaged : {std::string(R"({"claude": {"model": 7}})"), std::string("{\xff")}) {
    morvik::testing::write_file(data / "models.json", damaged);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(save_model_choice(data, "codex", "any", "ultra", {}));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("model choices: " + (data / "models.json").string() + " could not be read (")) << said;
    EXPECT_EQ(read_models_file(data).codex, (ModelEffort{"any", "ultra"}));
  }
  EXPECT_EQ(morvik::testing::read_file(data / "models.json.unreadable"), R"({"claude": {"model": 7}})");
  EXPECT_EQ(morvik::testing::read_file(data / "models-2.json.unreadable"), "{\xff");
}

TEST(SessionModel, AChoiceWaitsForTheNextStartAndCanBeDropped) {
  SessionRig rig;
  Session s;
  s.id = "s1";
  s.role = SessionRole::agent;
  s.agent = AgentKind::claude;
  s.label = "Claude Code \u00b7 web";
  s.live = false;
  rig.registry().lock_anyway()->push_back(s);
  // The copy differs only in id and agent, so it keeps the label "Claude Code · web". That is why
  // the restart refusal for "sh" below carries that name.
  Session shell = s;
  shell.id = "sh";
  shell.agent = AgentKind::shell;
  rig.registry().lock_anyway()->push_back(shell);

  // "HIGH" matches the level "high" regardless of case and waits just as it was typed.
  auto view = set_session_model(*rig.context, "s1", "opus", "HIGH");
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->pending, (ModelEffort{"opus", "HIGH"}));
  EXPECT_TRUE(view->can_change);
  EXPECT_EQ(view->source, CatalogueSource::fixed);
  // An assertion that stops the test, since the next line reads the first offer.
  ASSERT_FALSE(view->offers.empty());
  EXPECT_EQ(view->offers[0].id, "opus");
  EXPECT_FALSE(view->can_restart) << "no conversation is known for it";
  EXPECT_EQ(effective_model_choice(rig.context->models, "s1"), (ModelEffort{"opus", "HIGH"}));
  // The same sentence arrives in two ways: setting fails with it as the error, while viewing
  // succeeds and carries it in why.
  EXPECT_EQ(set_session_model(*rig.context, "sh", "x", std::nullopt).error(), "Shell has no model to choose.");
  EXPECT_EQ(session_model_view(*rig.context, "sh", false)->why, "Shell has no model to choose.");
  EXPECT_EQ(set_session_model(*rig.context, "nobody", "x", std::nullopt).error(), "there is no session nobody");
  EXPECT_EQ(session_model_restart(*rig.context, "sh", false).error(),
            "No new model is waiting for Claude Code \u00b7 web.");

  view = cancel_session_model(*rig.context, "s1");
  EXPECT_FALSE(view->pending);
  // Cancelling again with nothing waiting still succeeds and gives a view without a pending
  // choice.
  EXPECT_EQ(cancel_session_model(*rig.context, "s1")->pending, std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
