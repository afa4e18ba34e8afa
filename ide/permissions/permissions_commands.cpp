/*
 * Gives the interface its permission commands. Each handler takes arguments decoded through the
 * json_codec overload for its struct, looks up the shared PermissionsContext and hands the work to
 * a function that returns a value or an error sentence. A change takes the longest path: text to
 * PermissionsChange, then the stored record, the event log, the signal to the interface, and last
 * a newly requested view as the answer. The log and the signal come after the write, so a refused
 * change produces neither.
 */
#include "ide/permissions/permissions_commands.hpp"

#include "common/clock.hpp"
#include "common/json/read.hpp"
#include "common/text/concat.hpp"
#include "common/text/unicode.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"
#include "ide/permissions/hand_check.hpp"
#include "ide/permissions/permissions_change.hpp"
#include "ide/permissions/permissions_context.hpp"
#include "ide/permissions/permissions_view.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/state/events.hpp"

namespace morvik::ide {
namespace {

constexpr std::string_view k_unavailable = "the permissions are unavailable";

struct ViewArgs {
  std::string project;
};
struct ChangeArgs {
  std::string project;
  // Kept as raw JSON because read_permissions_change has to see whether the limit was named, which
  // a decoded record would lose.
  json::Raw change;
};
struct OverrideArgs {
  std::string project;
  std::string what;
  std::vector<std::string> against;
  std::string why;
};

const json::Record<ViewArgs>& json_codec(json::Tag<ViewArgs>) {
  // Built on the first call and shared from then on; C++ runs a local static's initialization once
  // even when threads arrive together.
  static const auto codec = json::Record<ViewArgs>("ViewArgs").field("project", &ViewArgs::project);
  return codec;
}
const json::Record<ChangeArgs>& json_codec(json::Tag<ChangeArgs>) {
  static const auto codec = json::Record<ChangeArgs>("ChangeArgs")
                                .field("project", &ChangeArgs::project)
                                .field("change", &ChangeArgs::change);
  return codec;
}
const json::Record<OverrideArgs>& json_codec(json::Tag<OverrideArgs>) {
  static const auto codec = json::Record<OverrideArgs>("OverrideArgs")
                                .field("project", &OverrideArgs::project)
                                .field("what", &OverrideArgs::what)
                                .field("against", &OverrideArgs::against)
                                .field("why", &OverrideArgs::why);
  return codec;
}

struct HandCheckArgs {
  std::string project;
  std::string subject;
};
const json::Record<HandCheckArgs>& json_codec(json::Tag<HandCheckArgs>) {
  static const auto codec = json::Record<HandCheckArgs>("HandCheckArgs")
                                .field("project", &HandCheckArgs::project)
                                .field("subject", &HandCheckArgs::subject);
  return codec;
}

std::expected<PermissionsView, std::string> view_command(const ViewArgs& args, CommandContext& ctx) {
  auto context = ctx.state<PermissionsContext>();
  if (!context) return std::unexpected(std::string(k_unavailable));
  return permissions_view_record(*context, args.project);
}

std::expected<PermissionsView, std::string> change_command(const ChangeArgs& args, CommandContext& ctx) {
  // The change is decoded before the context is looked up, so a malformed change is refused first.
  auto change = read_permissions_change(args.change.text);
  if (!change) return std::unexpected(change.error());
  auto context = ctx.state<PermissionsContext>();
  if (!context) return std::unexpected(std::string(k_unavailable));
  // One reading of the clock serves both the stored record and the event, so their times agree.
  const std::uint64_t now = now_secs();
  // Without a project store the error travels on in place of the list; change_permissions reports
  // it only after checking the person's name.
  const auto projects = context->projects
                            ? context->projects->projects_snapshot()
                            : ProjectsStore::Content(std::unexpected(std::string(k_project_list_unavailable)));
  auto changed =
      change_permissions(context->data_folder, person_name(context->data_folder), projects, args.project, *change, now);
  if (!changed) return std::unexpected(changed.error());
  Event event = new_event("permissions-changed", changed->summary);
  event.at = now;
  event.project = args.project;
  event.by = changed->after.by;
  // An accepted change that altered nothing is recorded too, with the "kept as it was" summary.
  if (context->events) record_event(*context->events, event);
  // Only the project's name is sent, so a listener has to ask for the new permissions itself.
  if (context->emitter) context->emitter->emit("permissions-changed", nlohmann::ordered_json(args.project));
  return permissions_view_record(*context, args.project);
}

std::expected<void, std::string> override_command(const OverrideArgs& args, CommandContext& ctx) {
  auto context = ctx.state<PermissionsContext>();
  if (!context) return std::unexpected(std::string(k_unavailable));
  return hand_override(context->data_folder, context->events.get(), args.project, args.what, args.against, args.why);
}

}  // namespace

std::expected<void, std::string> hand_override(const std::filesystem::path& data_folder, EventLog* events,
                                               std::string_view project, std::string_view what,
                                               const std::vector<std::string>& against, std::string_view why) {
  const std::string name(text::trim_white_space(person_name(data_folder)));
  if (name.empty()) return std::unexpected(std::string("Say who you are first: an override is kept with your name."));
  std::string ids;
  // Joins the ids: D-1 and D-7 become "D-1, D-7". An empty list is accepted and leaves `ids`
  // empty.
  for (const std::string& id : against) {
    if (!ids.empty()) ids += ", ";
    ids += id;
  }
  const std::string_view reason = text::trim_white_space(why);
  Event event = new_event("override", text::concat(what, ", against ", ids, " \u2014 by hand: ",
                                                   reason.empty() ? std::string_view("no reason given") : reason, "."));
  // Kept as given; no project list is consulted here.
  event.project = std::string(project);
  event.by = name;
  // Without a log the call still succeeds, but the name check above applies all the same.
  if (events) record_event(*events, event);
  return {};
}

void register_permissions_commands(CommandRegistry& commands) {
  // Registered as blocking work: a change writes a file and may have to wait for the permissions
  // lock.
  commands.add("permissions_view", view_command, {.work = Work::blocking});
  commands.add("permissions_change", change_command, {.work = Work::blocking});
  commands.add("hand_override", override_command, {.work = Work::blocking});
  commands.add(
      "hand_check",
      [](const HandCheckArgs& args, CommandContext& ctx) -> std::expected<std::vector<HandMatch>, std::string> {
        auto context = ctx.state<PermissionsContext>();
        if (!context) return std::unexpected(std::string(k_unavailable));
        // The project store may be null; it is lent as a plain pointer while the context keeps its
        // share of the ownership.
        return hand_check(context->projects.get(), args.project, args.subject);
      },
      {.work = Work::blocking});
}

}  // namespace morvik::ide
