// write_plan: the agent working in a project's plan repository writes one part of the plan into its
// own working folder, where it lands with the rest of its work.
#include "common/fs/paths.hpp"
#include "ide/mcp/tool_bodies.hpp"
#include "ide/plan/plan_home.hpp"

namespace morvik::ide {
namespace {

struct PlanPlace {
  std::string project;
  std::string home;  // the plan repository's path
};

// The project whose plan the session may write: the first in its scope whose plan repository is
// the session's repository, else the first that has a plan repository at all.
std::optional<PlanPlace> plan_place(const std::vector<Project>& scope, const Session& caller) {
  std::optional<PlanPlace> first;
  for (const Project& project : scope) {
    const auto home = plan_home_repository(project.repositories);
    if (!home) continue;
    PlanPlace place{project.name, home->path};
    if (fs::same_path_nocase(home->path, caller.repo_path)) return place;
    if (!first) first = std::move(place);
  }
  return first;
}

bool is_collection(std::string_view part) { return part == "mock" || part == "pages" || part == "flows"; }

}  // namespace

namespace tool_bodies {
namespace {

struct WritePlanArgs {
  std::expected<std::string, std::string> part;
  std::expected<std::string, std::string> text;  // as given
  std::expected<std::string, std::string> name;  // for a part that is a collection
};
const json::Record<WritePlanArgs>& json_codec(json::Tag<WritePlanArgs>) {
  static const auto codec = tool_arguments<WritePlanArgs>("WritePlanArgs")
                                .field("part", &WritePlanArgs::part, k_text)
                                .field("text", &WritePlanArgs::text, json::lenient)
                                .refusal("`text` is required: the whole file, as it should read.")
                                .field("name", &WritePlanArgs::name, k_text);
  return codec;
}

Answer write_plan(const WritePlanArgs& a, const ToolCallContext& call) {
  const Session& caller = call.caller;
  const auto place = plan_place(call.scope(), caller);
  if (!place)
    return std::unexpected(std::string("This session is not part of any project, so there is no plan to write."));
  if (!fs::same_path_nocase(place->home, caller.repo_path))
    return std::unexpected(place->project + "'s plan lives in " + place->home + ", and you work in " +
                           caller.repo_path + ". Only an agent working in " +
                           std::string(fs::last_component(place->home)) +
                           " writes the plan; tell the person what to write, or ask the orchestrator.");
  const auto& part = a.part;
  if (!part) return std::unexpected(part.error());
  const auto& text = a.text;
  if (!text) return std::unexpected(text.error());
  std::expected<std::string, std::string> written;
  if (is_collection(*part)) {
    const auto& name = a.name;
    if (!name) return std::unexpected(name.error());
    written = write_plan_entry(caller.cwd, *part, *name, *text);
  } else {
    written = write_plan_document(caller.cwd, *part, *text);
  }
  if (!written) return std::unexpected(std::move(written.error()));
  return "Written: " + *written + " in " + caller.cwd +
         ". The person reads it in Design › Plan; it lands with your work.";
}

}  // namespace

Answer write_plan(const ToolCallContext& call) { return with_arguments(call, write_plan); }

}  // namespace tool_bodies
}  // namespace morvik::ide
