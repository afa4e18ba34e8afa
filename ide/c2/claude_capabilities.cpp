/*
 * Fills in one EngineDescription from lists written here and a search for the program; what would
 * take running Claude Code is given as unknown, with a reason.
 */
#include "ide/c2/claude_capabilities.hpp"

#include "platform/find_program.hpp"

namespace morvik::ide {
namespace {

// The models Claude Code takes by alias, each with the effort levels a launch passes on to it.
nlohmann::ordered_json claude_code_model(std::string_view alias, std::string_view name) {
  // Every model gets the same five levels, in rising order.
  return {{"model", alias},
          {"name", name},
          {"efforts", nlohmann::ordered_json::array({"low", "medium", "high", "xhigh", "max"})}};
}

}  // namespace

std::vector<EngineDescription> claude_code_capabilities() {
  constexpr std::string_view k_not_read = "not read in this build";
  EngineDescription claude;
  claude.vendor = AgentVendor::claude;
  claude.installed = platform::find_program("claude").has_value();
  claude.signed_in = Knowable<bool>::not_known(std::string(k_not_read));
  claude.cli_version = Knowable<std::string>::not_known(std::string(k_not_read));
  // Counts as known because it is written here, not asked of the program: a new alias shows up
  // once it is added to this list.
  claude.models = Knowable<std::vector<nlohmann::ordered_json>>::of(
      {claude_code_model("opus", "Opus"), claude_code_model("sonnet", "Sonnet"), claude_code_model("haiku", "Haiku")});
  claude.permission_modes = {"default", "acceptEdits", "plan", "auto", "dontAsk", "bypassPermissions"};
  return {claude};
}

}  // namespace morvik::ide
