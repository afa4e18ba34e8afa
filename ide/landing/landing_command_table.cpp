/*
 * Puts four commands for checkpoints, going back and the push setting within reach of the command
 * registry. Each handler takes arguments decoded into a small struct, fetches the shared
 * `LandingContext` from the command's state and hands the work to the function that does it.
 * Without a context the commands that change something answer an error, while the listing answers
 * an empty list.
 */
#include "ide/landing/landing_command_table.hpp"

#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/unicode.hpp"
#include "ide/actions/done_by_hand.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/project_checkpoints.hpp"
#include "ide/landing/push.hpp"
#include "ide/landing/rewind.hpp"
#include "ide/projects/projects_store.hpp"

namespace morvik::ide {
namespace {

template <class T>
using Answer = std::expected<T, std::string>;

struct CreateArgs {
  std::string project;
  std::string label;
};
// The codec is built on the first call and kept in a function static, so the reference returned
// stays valid for the rest of the run.
const json::Record<CreateArgs>& json_codec(json::Tag<CreateArgs>) {
  static const auto codec =
      json::Record<CreateArgs>("CreateArgs").field("project", &CreateArgs::project).field("label", &CreateArgs::label);
  return codec;
}
struct RewindArgs {
  std::string project;
  std::string id;
};
const json::Record<RewindArgs>& json_codec(json::Tag<RewindArgs>) {
  static const auto codec =
      json::Record<RewindArgs>("RewindArgs").field("project", &RewindArgs::project).field("id", &RewindArgs::id);
  return codec;
}

struct PushSetArgs {
  std::string path;
  bool on = true;
};
const json::Record<PushSetArgs>& json_codec(json::Tag<PushSetArgs>) {
  static const auto codec =
      json::Record<PushSetArgs>("PushSetArgs").field("path", &PushSetArgs::path).field("on", &PushSetArgs::on);
  return codec;
}

// Needs only the data folder from the context. `path` and `on` go through as given, so what is
// accepted is decided by `set_landing_push`.
Answer<void> landing_push_set(const PushSetArgs& a, CommandContext& ctx) {
  auto landing = ctx.state<LandingContext>();
  if (!landing) return std::unexpected(std::string(k_project_list_unavailable));
  return set_landing_push(landing->data_folder, a.path, a.on);
}

// The history record comes after the checkpoint exists, so a failed attempt returns its error and
// records nothing.
Answer<Checkpoint> checkpoint_create(const CreateArgs& a, CommandContext& ctx) {
  auto landing = ctx.state<LandingContext>();
  if (!landing) return std::unexpected(std::string(k_project_list_unavailable));
  std::string label(text::trim_white_space(a.label));
  // A label of white space alone counts as none: "  before merge " is kept as "before merge", "
  // " becomes "Checkpoint". The record below carries this final label, not the one typed.
  if (label.empty()) label = "Checkpoint";
  auto checkpoint = create_checkpoint(*landing, a.project, label, false);
  if (!checkpoint) return checkpoint;
  json::Writer arguments;
  arguments.begin_object();
  arguments.key("label");
  arguments.string(label);
  arguments.end_object();
  if (landing->events)
    record_done_by_hand(*landing->events, landing->data_folder, a.project, std::nullopt, "checkpoint.create",
                        arguments.take());
  return checkpoint;
}

// A missing context or store reads as no checkpoints, not as a failure.
Answer<std::vector<Checkpoint>> checkpoints_list(const ProjectArgs& a, CommandContext& ctx) {
  auto landing = ctx.state<LandingContext>();
  if (!landing || !landing->checkpoints) return std::vector<Checkpoint>{};
  return checkpoints_of_project(landing->checkpoints->file, a.project);
}

Answer<RewindAnswer> checkpoint_rewind_command(const RewindArgs& a, CommandContext& ctx) {
  auto landing = ctx.state<LandingContext>();
  if (!landing) return std::unexpected(std::string(k_project_list_unavailable));
  return checkpoint_rewind(*landing, a.project, a.id);
}

}  // namespace

// The names given here are the ones callers use, and all four are registered as blocking work.
void register_landing_commands(CommandRegistry& commands) {
  const CommandOptions blocking{.work = Work::blocking};
  commands.add("checkpoint_create", checkpoint_create, {.work = Work::blocking, .stopped = "checkpointing"});
  commands.add("checkpoints_list", checkpoints_list, blocking);
  commands.add("landing_push_set", landing_push_set, blocking);
  commands.add("checkpoint_rewind", checkpoint_rewind_command, {.work = Work::blocking, .stopped = "going back"});
}

}  // namespace morvik::ide
