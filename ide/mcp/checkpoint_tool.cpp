// checkpoint: an orchestrator keeps its project as it stands, every checkout and worktree, so the
// person can go back to it in Rewind.
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/mcp/tool_bodies.hpp"

namespace morvik::ide::tool_bodies {
namespace {

// Both may be left out: a session with one project gets that project, while a session with several
// is refused until it names one.
struct CheckpointArgs {
  std::optional<std::string> project;
  std::optional<std::string> label;
};
const json::Record<CheckpointArgs>& json_codec(json::Tag<CheckpointArgs>) {
  static const auto codec = tool_arguments<CheckpointArgs>("CheckpointArgs")
                                .field("project", &CheckpointArgs::project, k_text | json::optional)
                                .field("label", &CheckpointArgs::label, k_text | json::optional);
  return codec;
}

Answer checkpoint(const CheckpointArgs& a, const ToolCallContext& call) {
  auto project = session_project(call.scope(), a.project);
  if (!project) return std::unexpected(std::move(project.error()));
  // Reading the arguments has already trimmed the label and turned a blank one into none, so "  "
  // also ends up with the caller's default here.
  const std::string label = a.label.value_or(default_checkpoint_label(call.caller.label));
  const auto landing = call.state<LandingContext>();
  if (!landing) return std::unexpected(std::string("checkpoints are unavailable"));
  // The resolved project's own name is passed on, not the argument, so "shop" is kept as "Shop".
  // The last argument is false because an agent asked for this checkpoint: it is stored as not
  // automatic.
  auto taken = create_checkpoint(*landing, project->name, label, false);
  if (!taken) return std::unexpected(std::move(taken.error()));
  return "Checkpointed " + project->name + " as “" + label + "” (" + taken->id +
         "): " + std::to_string(taken->entries.size()) +
         " place(s) saved as they are, nothing in them changed. The person can go back to it in Rewind; "
         "request_rewind asks them to.";
}

}  // namespace

// The name stands for two overloads here; with_arguments needs the one that takes an argument
// record first, and reads CheckpointArgs for it.
Answer checkpoint(const ToolCallContext& call) { return with_arguments(call, checkpoint); }

}  // namespace morvik::ide::tool_bodies
