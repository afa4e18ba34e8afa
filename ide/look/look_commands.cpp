/*
 * Turns four command names into calls on the look code. Handlers get arguments decoded by the
 * codecs below, and three of them take shared state from the CommandContext, answering with an
 * error when what they need is absent. look_check has the longest path: it obtains a room, polls
 * the registry until that room's preview has an address, runs the check over it and returns the
 * report as JSON. Errors travel as strings in std::expected, and the first one ends the command.
 */
#include "ide/look/look_commands.hpp"

#include <thread>

#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/registry.hpp"
#include "ide/git/git.hpp"
#include "ide/look/look_approval.hpp"
#include "ide/look/why_line.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/preview_start.hpp"

namespace morvik::ide {

std::expected<LookRoom, std::string> open_checkout_room(const std::shared_ptr<PreviewRegistry>& previews,
                                                        const PreviewStartHooks& hooks, const std::string& folder) {
  auto top = repository_top_folder(folder);
  if (!top) return std::unexpected(folder + " is not inside a git repository.");
  std::string name = text::lossy_utf8(top->filename().native());
  // A path such as "/" has no last part, so filename() is empty there and the fixed word stands
  // in.
  if (name.empty()) name = "repository";
  // Started at the top folder rather than `folder`, so a request from `src` and one from the root
  // concern the same checkout.
  auto preview = start_preview(previews, hooks, top->string(), std::nullopt);
  if (!preview) return std::unexpected(std::move(preview.error()));
  return LookRoom{std::move(name), *top, preview->id};
}

std::expected<Report, std::string> check_look_in_room(const LookReach& reach, PreviewRegistry& previews,
                                                      const LookRoom& room, const std::optional<Change>& change) {
  // A steady clock, so that setting the system time cannot shorten or stretch the wait.
  const auto began = std::chrono::steady_clock::now();
  std::string address;
  for (;;) {
    // Looked up again on each pass, so a preview that is closed or fails during the wait is
    // noticed at the next poll.
    const auto preview = find_preview_by_id(previews, room.preview);
    if (!preview) return std::unexpected(std::string("The preview was closed."));
    if (preview->state == "failed")
      return std::unexpected(preview->problem.value_or(std::string("The preview could not start.")));
    // Ready without an address is not enough: the loop goes on until an address appears or the
    // limit passes.
    if (preview->state == "ready" && preview->url) {
      address = *preview->url;
      break;
    }
    // Tested after the state, so a preview that is already ready passes whatever the limit; the
    // sleep below can carry the wait slightly past it.
    if (std::chrono::steady_clock::now() - began > reach.preview_limit)
      return std::unexpected(std::string("The preview did not come up within two minutes."));
    std::this_thread::sleep_for(reach.preview_poll);
  }
  return run_look_check(reach.data_folder, room.repository, room.worktree, address, change, reach.run);
}

namespace {

struct CheckArgs {
  std::string repository;
  // Empty when the caller leaves `change` out or sends null.
  std::optional<Change> change;
};
const json::Record<CheckArgs>& json_codec(json::Tag<CheckArgs>) {
  // Built on the first call and kept for the life of the process, which is what makes returning a
  // reference valid.
  static const auto codec = json::Record<CheckArgs>("CheckArgs")
                                .field("repository", &CheckArgs::repository)
                                .field("change", &CheckArgs::change, json::optional);
  return codec;
}

struct ApproveArgs {
  std::string repository;
  std::string report;
};
const json::Record<ApproveArgs>& json_codec(json::Tag<ApproveArgs>) {
  static const auto codec = json::Record<ApproveArgs>("ApproveArgs")
                                .field("repository", &ApproveArgs::repository)
                                .field("report", &ApproveArgs::report);
  return codec;
}

struct PictureArgs {
  std::string path;
};
const json::Record<PictureArgs>& json_codec(json::Tag<PictureArgs>) {
  static const auto codec = json::Record<PictureArgs>("PictureArgs").field("path", &PictureArgs::path);
  return codec;
}

struct WhyArgs {
  std::string repository;
  std::string file;
  std::optional<std::uint64_t> line;
};
const json::Record<WhyArgs>& json_codec(json::Tag<WhyArgs>) {
  static const auto codec = json::Record<WhyArgs>("WhyArgs")
                                .field("repository", &WhyArgs::repository)
                                .field("file", &WhyArgs::file)
                                .field("line", &WhyArgs::line, json::optional);
  return codec;
}

// Takes nothing from the context, so it answers even where no LookReach is registered.
std::expected<Explanation, std::string> why(const WhyArgs& a, CommandContext&) {
  return explain_line(a.repository, a.file, a.line, "as asked");
}

std::expected<json::Raw, std::string> check(const CheckArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<LookReach>();
  auto previews = ctx.state<PreviewRegistry>();
  if (!reach || !previews) return std::unexpected(std::string(k_not_built_yet));
  // Starts as the error, which therefore stands when there is neither an `open_room` nor any
  // PreviewStartHooks. An `open_room` wins over the hooks.
  std::expected<LookRoom, std::string> room = std::unexpected(std::string(k_not_built_yet));
  if (reach->open_room) {
    room = reach->open_room(a.repository);
  } else if (auto hooks = ctx.state<PreviewStartHooks>()) {
    room = open_checkout_room(previews, *hooks, a.repository);
  }
  if (!room) return std::unexpected(std::move(room.error()));
  auto report = check_look_in_room(*reach, *previews, *room, a.change);
  if (!report) return std::unexpected(std::move(report.error()));
  // The report is already JSON text; Raw puts it in the answer as an object instead of quoting it
  // as a string.
  return json::Raw{report_json_text(*report, false)};
}

std::expected<std::vector<std::string>, std::string> approve(const ApproveArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<LookReach>();
  if (!reach) return std::unexpected(std::string(k_not_built_yet));
  return approve_look_report(reach->data_folder, a.repository, a.report);
}

std::expected<std::string, std::string> picture(const PictureArgs& a, CommandContext& ctx) {
  auto reach = ctx.state<LookReach>();
  if (!reach) return std::unexpected(std::string(k_not_built_yet));
  // Calling an empty std::function throws, hence the test. The list is asked for on each request,
  // so it can change after start-up.
  return read_shown_picture(reach->data_folder,
                            reach->checkouts ? reach->checkouts() : std::vector<std::filesystem::path>{}, a.path);
}

}  // namespace

// The names are what callers send and differ from the function names. All four are blocking work;
// look_check alone may sleep for as long as `preview_limit`.
void register_look_commands(CommandRegistry& commands) {
  commands.add("look_check", check, {.work = Work::blocking, .stopped = "the look check"});
  commands.add("look_approve", approve, {.work = Work::blocking, .stopped = "approving the look"});
  commands.add("picture_read", picture, {.work = Work::blocking, .stopped = "reading the picture"});
  commands.add("why_file", why, {.work = Work::blocking, .stopped = "explaining the line"});
}

}  // namespace morvik::ide
