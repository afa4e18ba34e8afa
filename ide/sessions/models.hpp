#pragma once
// The model and reasoning effort that Claude Code and Codex sessions start with: the rule for what
// may be passed to an agent program as a model name, the effort levels each app takes, and the
// arguments a launch turns a choice into. Pure, safe from any thread. The saved choices themselves
// are read by models_file.hpp.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ide/agents/agent_kind.hpp"

namespace morvik::ide {

// A model and an effort, each optional. In JSON {"model": …, "effort": …}, each a string or null.
struct ModelEffort {
  std::optional<std::string> model;
  std::optional<std::string> effort;

  friend bool operator==(const ModelEffort&, const ModelEffort&) = default;
};

// The saved choices of `models.json`, one per app; an absent choice has both parts empty.
struct ModelsFile {
  ModelEffort claude;
  ModelEffort codex;

  friend bool operator==(const ModelsFile&, const ModelsFile&) = default;
};

// True for 1 to 80 bytes of ASCII letters, digits and the characters - . _ [ ]: the only texts
// passed to an agent program as a model name.
bool is_model_name(std::string_view text);

// The effort levels a launch passes on, exact and case-sensitive; empty for apps without efforts.
std::span<const std::string_view> effort_levels(AgentKind kind);

// The choice a session starts with, or nothing (services, terminals and apps other than Claude Code
// and Codex have none). The caller's own choice, when given, takes its model or else the saved
// model, and only its own effort; without one, the saved choice applies whole. `saved` is nothing
// when the data folder is not known yet.
std::optional<ModelEffort> launch_model_choice(AgentKind kind, SessionRole role,
                                               const std::optional<ModelEffort>& caller,
                                               const std::optional<ModelsFile>& saved);

// The arguments of a choice: "--model" M "--effort" E for Claude Code, "-m" M "-c"
// "model_reasoning_effort=E" for Codex, each pair left out silently when its part is empty, not a
// model name or not one of the app's levels. None for other apps.
std::vector<std::string> model_arguments(AgentKind kind, const ModelEffort& choice);

}  // namespace morvik::ide
