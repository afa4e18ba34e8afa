#include "ide/continuity/continuity_commands.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/continuity/orchestrator_aside.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/state/main_state.hpp"

namespace morvik::ide {
namespace {

struct ComingBackArgs {
  std::string project;
  std::string purpose;
  std::string note;
};
const json::Record<ComingBackArgs>& json_codec(json::Tag<ComingBackArgs>) {
  static const auto codec = json::Record<ComingBackArgs>("ComingBackArgs")
                                .field("project", &ComingBackArgs::project)
                                .field("purpose", &ComingBackArgs::purpose)
                                .field("note", &ComingBackArgs::note);
  return codec;
}

std::expected<std::string, std::string> coming_back_command(const ComingBackArgs& a, CommandContext& ctx) {
  auto main = ctx.state<MainState>();
  if (!main) return std::unexpected(std::string(k_project_list_unavailable));
  return coming_back(*main, a.project, a.purpose, a.note);
}

}  // namespace

void register_continuity_commands(CommandRegistry& commands) {
  commands.add("coming_back", coming_back_command, {.work = Work::blocking});
}

}  // namespace morvik::ide
