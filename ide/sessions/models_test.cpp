/*
 * Checks the path of a choice from saved file to launch arguments: the name rule, the arguments
 * for each app, the merge of caller and saved choice, and the file's parsing and exact written
 * form. Most tests loop over a table of cases, and a failed row prints its input or label so it
 * can be found. Only the last test touches the disk, inside a temporary folder.
 */
#include "ide/sessions/models.hpp"

#include <gtest/gtest.h>

#include "common/json/read.hpp"
#include "ide/sessions/models_file.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;
using Args = std::vector<std::string>;

TEST(ModelName, OnlyShortPlainAsciiNamesPass) {
  struct Case {
    std::string text;
    bool passes;
  };
  // The 80 and 81 byte rows sit on either side of the length limit. The rows with a space, a
  // semicolon and an accented letter each hold one disallowed character among allowed ones, so a
  // check of the first character alone would not pass them all.
  for (const auto& c : std::initializer_list<Case>{
           {"claude-opus-4.1", true},
           {"gpt-5_codex[1m]", true},
           {std::string(80, 'a'), true},
           {std::string(81, 'a'), false},
           {"", false},
           {"opus 4", false},
           {"opus;rm", false},
           {"modèle", false},
       }) {
    EXPECT_EQ(is_model_name(c.text), c.passes) << c.text;
  }
}

TEST(ModelArguments, EachPairIsPassedOnlyWhenItsPartIsValidForTheApp) {
  struct Case {
    AgentKind kind;
    ModelEffort choice;
    Args args;
  };
  // "minimal" and "ultra" pass for codex and are dropped for claude, which shows that the two
  // level tables are not interchangeable. "Max" fails on case alone. The "my model" row shows that
  // a refused model does not take the valid effort with it, and the shell row that two valid parts
  // still give no arguments.
  for (const auto& c : std::initializer_list<Case>{
           {AgentKind::claude, {"opus", "max"}, {"--model", "opus", "--effort", "max"}},
           {AgentKind::codex, {"gpt-5", "max"}, {"-m", "gpt-5", "-c", "model_reasoning_effort=max"}},
           {AgentKind::codex, {std::nullopt, "ultra"}, {"-c", "model_reasoning_effort=ultra"}},
           {AgentKind::codex, {std::nullopt, "minimal"}, {"-c", "model_reasoning_effort=minimal"}},
           {AgentKind::claude, {"opus", "ultra"}, {"--model", "opus"}},
           {AgentKind::claude, {"opus", "minimal"}, {"--model", "opus"}},
           {AgentKind::claude, {"opus", "Max"}, {"--model", "opus"}},
           {AgentKind::claude, {"my model", "high"}, {"--effort", "high"}},
           {AgentKind::gemini, {"gemini-2.5-pro", "high"}, {}},
           {AgentKind::shell, {"x", "low"}, {}},
       }) {
    // Absent parts print as "-" in the failure message.
    EXPECT_EQ(model_arguments(c.kind, c.choice), c.args)
        << agent_kind_word(c.kind) << " " << c.choice.model.value_or("-") << " " << c.choice.effort.value_or("-");
  }
}

TEST(LaunchModelChoice, TheCallersEffortStandsAloneAndItsModelFallsBackToTheSavedOne) {
  // Both apps have both parts saved and no value in common, so a choice taken from the wrong app
  // or mixed in by mistake would show.
  const ModelsFile saved{{"opus", "high"}, {"gpt-5", "low"}};
  struct Case {
    std::string_view label;
    AgentKind kind;
    SessionRole role;
    std::optional<ModelEffort> caller;
    std::optional<ModelsFile> saved;
    std::optional<ModelEffort> chosen;
  };
  // In "model only" the saved effort "high" must not appear beside "sonnet". In "service" the
  // caller names both parts and still gets nothing, because the role is checked before the
  // caller's choice is looked at.
  for (const auto& c : std::initializer_list<Case>{
           {"saved whole", AgentKind::claude, SessionRole::agent, std::nullopt, saved, ModelEffort{"opus", "high"}},
           {"codex saved", AgentKind::codex, SessionRole::orchestrator, std::nullopt, saved,
            ModelEffort{"gpt-5", "low"}},
           {"effort only", AgentKind::claude, SessionRole::agent, ModelEffort{std::nullopt, "max"}, saved,
            ModelEffort{"opus", "max"}},
           {"model only", AgentKind::claude, SessionRole::agent, ModelEffort{"sonnet", std::nullopt}, saved,
            ModelEffort{"sonnet", std::nullopt}},
           {"no data folder", AgentKind::claude, SessionRole::agent, std::nullopt, std::nullopt, std::nullopt},
           {"caller without data folder", AgentKind::codex, SessionRole::reader, ModelEffort{std::nullopt, "high"},
            std::nullopt, ModelEffort{std::nullopt, "high"}},
           {"service", AgentKind::claude, SessionRole::service, ModelEffort{"opus", "max"}, saved, std::nullopt},
           {"terminal", AgentKind::codex, SessionRole::terminal, std::nullopt, saved, std::nullopt},
           {"gemini", AgentKind::gemini, SessionRole::agent, ModelEffort{"x", "high"}, saved, std::nullopt},
       }) {
    EXPECT_EQ(launch_model_choice(c.kind, c.role, c.caller, c.saved), c.chosen) << c.label;
  }
}

TEST(ModelsFile, ReadsBothFormsAndAnythingMalformedCountsAsNoChoice) {
  const ModelsFile none;
  struct Case {
    std::string_view text;
    ModelsFile read;
  };
  // Unknown keys and trailing whitespace are accepted, while a repeated key, trailing text or an
  // unclosed brace empties the result. In array form {} stands for an empty choice but null does
  // not: the [null, …] row loses its valid codex effort too.
  for (const auto& c : std::initializer_list<Case>{
           {R"({"claude": {"model": "x"}})", {{"x", std::nullopt}, {}}},
           {R"({"codex": {"model": "gpt-5", "effort": null, "note": 1}, "other": [1, 2]})",
            {{}, {"gpt-5", std::nullopt}}},
           {"{\n  \"claude\": {\"model\": \"opus\", \"effort\": \"max\"}\n}\n  ", {{"opus", "max"}, {}}},
           {R"([["opus", "high"], ["gpt-5"]])", {{"opus", "high"}, {"gpt-5", std::nullopt}}},
           {R"([{}, {"effort": "low"}])", {{}, {std::nullopt, "low"}}},
           {R"([null, {"effort": "low"}])", none},
           {"[]", none},
           {R"({"claude": {"model": "x"}, "claude": {"model": "y"}})", none},
           {R"({"claude": {"model": "x", "model": "y"}})", none},
           {R"({"claude": {"model": 7}})", none},
           {R"({"claude": {"model": "x"}} x)", none},
           {R"({"claude": {"model": "x"})", none},
           {"\"claude\"", none},
           {"", none},
       }) {
    EXPECT_EQ(parse_models_file(c.text), c.read) << c.text;
  }
}

TEST(ModelsFile, AMissingFileReadsAsNoChoiceAndTheInterfaceSeesFourNulls) {
  TempDir data;
  // Here the folder itself is missing; the next check uses a folder that exists but has no file
  // yet, so it has to run before the write below.
  EXPECT_EQ(read_models_file(data / "nowhere"), ModelsFile{});
  EXPECT_EQ(json::write_text(read_models_file(data.path())),
            R"({"claude":{"model":null,"effort":null},"codex":{"model":null,"effort":null}})");

  const ModelsFile saved{{"opus", std::nullopt}, {std::nullopt, "ultra"}};
  write_file(data / "models.json", serialize_models_file(saved));
  EXPECT_EQ(read_models_file(data.path()), saved);
  // Compares the exact bytes, because the round trip above would also pass with another indent or
  // with empty parts left out instead of written as null.
  EXPECT_EQ(serialize_models_file(saved),
            "{\n  \"claude\": {\n    \"model\": \"opus\",\n    \"effort\": null\n  },\n  \"codex\": {\n    \"model\": "
            "null,\n    \"effort\": \"ultra\"\n  }\n}\n");
}

}  // namespace
}  // namespace morvik::ide
