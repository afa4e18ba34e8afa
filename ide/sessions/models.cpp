/*
 * Settles which model and effort a launch uses, then turns them into command-line arguments. The
 * two steps are separate: launch_model_choice merges the caller's and the saved choice without
 * checking either text, and model_arguments drops a part that fails is_model_name or the app's
 * level table. A bad saved value therefore costs its own flag and leaves the rest of the arguments
 * as they were.
 */
#include "ide/sessions/models.hpp"

#include <array>

namespace morvik::ide {
namespace {

constexpr std::array<std::string_view, 5> k_claude_efforts{"low", "medium", "high", "xhigh", "max"};
constexpr std::array<std::string_view, 7> k_codex_efforts{"minimal", "low", "medium", "high", "xhigh", "max", "ultra"};

// Explicit ranges keep the answer independent of the locale. The bytes of a non-ASCII UTF-8
// character all fall outside them.
bool is_model_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '[' || c == ']';
}

// An app without levels yields an empty span, so the loop does not run and every effort is
// refused.
bool is_effort_level(AgentKind kind, std::string_view effort) {
  for (std::string_view level : effort_levels(kind)) {
    if (level == effort) return true;
  }
  return false;
}

}  // namespace

bool is_model_name(std::string_view text) {
  if (text.empty() || text.size() > 80) return false;
  for (const char c : text) {
    if (!is_model_name_char(c)) return false;
  }
  return true;
}

std::span<const std::string_view> effort_levels(AgentKind kind) {
  switch (kind) {
    case AgentKind::claude:
      return k_claude_efforts;
    case AgentKind::codex:
      return k_codex_efforts;
    case AgentKind::gemini:
    case AgentKind::shell:
      break;
  }
  return {};
}

std::optional<ModelEffort> launch_model_choice(AgentKind kind, SessionRole role,
                                               const std::optional<ModelEffort>& caller,
                                               const std::optional<ModelsFile>& saved) {
  if (is_service_or_terminal(role)) return std::nullopt;
  if (kind != AgentKind::claude && kind != AgentKind::codex) return std::nullopt;
  std::optional<ModelEffort> saved_choice;
  // The kind check above leaves two apps, which is why "not claude" can mean codex here.
  if (saved) saved_choice = kind == AgentKind::claude ? saved->claude : saved->codex;
  if (caller) {
    // The caller's effort stands alone: an effort saved for the app is not mixed into it.
    ModelEffort chosen{caller->model, caller->effort};
    // Caller {none, "max"} over saved {"opus", "high"} gives {"opus", "max"}. A caller with both
    // parts empty still gets the saved model, but no effort.
    if (!chosen.model && saved_choice) chosen.model = saved_choice->model;
    return chosen;
  }
  return saved_choice;
}

std::vector<std::string> model_arguments(AgentKind kind, const ModelEffort& choice) {
  std::vector<std::string> args;
  const bool passes_model = choice.model && is_model_name(*choice.model);
  const bool passes_effort = choice.effort && is_effort_level(kind, *choice.effort);
  switch (kind) {
    case AgentKind::claude:
      if (passes_model) args.insert(args.end(), {"--model", *choice.model});
      if (passes_effort) args.insert(args.end(), {"--effort", *choice.effort});
      break;
    case AgentKind::codex:
      if (passes_model) args.insert(args.end(), {"-m", *choice.model});
      // The key and its value travel as one argument after -c.
      if (passes_effort) args.insert(args.end(), {"-c", "model_reasoning_effort=" + *choice.effort});
      break;
    case AgentKind::gemini:
    case AgentKind::shell:
      break;
  }
  return args;
}

}  // namespace morvik::ide
