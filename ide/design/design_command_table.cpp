/*
 * Binds the design room's command names to the functions that do the work. Each command has an
 * argument struct with a json_codec beside it, and a thin handler that takes the stores it needs
 * from the CommandContext, answers early when one it checks for is missing, and otherwise passes
 * the arguments on. Errors are sentences carried in std::expected. register_design_commands at the
 * end ties names, handlers and options together, and the handlers keep no state of their own
 * between calls.
 */
#include "ide/design/design_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/design/design_frames.hpp"
#include "ide/design/design_room.hpp"
#include "ide/design/pick_place.hpp"
#include "ide/design/style_edit.hpp"
#include "ide/design/token_commands.hpp"
#include "ide/look/why_line.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

namespace {

struct OpenArgs {
  std::string repository;
};
// The tag carries nothing but the type, which lets overloads of one name serve all the argument
// structs. The codec is built on the first call and kept in a static, so the returned reference
// stays valid; the other codecs here follow the same pattern.
const json::Record<OpenArgs>& json_codec(json::Tag<OpenArgs>) {
  static const auto codec = json::record<OpenArgs>("OpenArgs").field("repository", &OpenArgs::repository);
  return codec;
}
struct FramesArgs {
  std::string preview;
  std::vector<Size> sizes;
};
const json::Record<FramesArgs>& json_codec(json::Tag<FramesArgs>) {
  static const auto codec =
      json::record<FramesArgs>("FramesArgs").field("preview", &FramesArgs::preview).field("sizes", &FramesArgs::sizes);
  return codec;
}
// `visible`: the part of the box in view, when not all of it is.
struct PlaceArgs {
  std::string key;
  FrameBounds bounds;
  std::optional<FrameBounds> visible;
};
const json::Record<PlaceArgs>& json_codec(json::Tag<PlaceArgs>) {
  // The record's name need not be the struct's: this one is FramePlaceArgs, and ShowArgs and
  // SendArgs below also go by longer names. Only `visible` is marked json::optional.
  static const auto codec = json::record<PlaceArgs>("FramePlaceArgs")
                                .field("key", &PlaceArgs::key)
                                .field("bounds", &PlaceArgs::bounds)
                                .field("visible", &PlaceArgs::visible, json::optional);
  return codec;
}
struct ShowArgs {
  std::vector<std::string> keys;
};
const json::Record<ShowArgs>& json_codec(json::Tag<ShowArgs>) {
  static const auto codec = json::record<ShowArgs>("PagesShowArgs").field("keys", &ShowArgs::keys);
  return codec;
}
// A missing selector reaches mark_in_frames as an empty optional, which is kept apart from an
// empty string.
struct MarkArgs {
  std::string preview;
  std::optional<std::string> selector;
};
const json::Record<MarkArgs>& json_codec(json::Tag<MarkArgs>) {
  static const auto codec = json::record<MarkArgs>("MarkArgs")
                                .field("preview", &MarkArgs::preview)
                                .field("selector", &MarkArgs::selector, json::optional);
  return codec;
}
struct InspectArgs {
  std::string frame;
  std::string selector;
};
const json::Record<InspectArgs>& json_codec(json::Tag<InspectArgs>) {
  static const auto codec = json::record<InspectArgs>("InspectArgs")
                                .field("frame", &InspectArgs::frame)
                                .field("selector", &InspectArgs::selector);
  return codec;
}
struct StyleArgs {
  std::string frame;
  std::string selector;
  std::string property;
  std::string value;
};
const json::Record<StyleArgs>& json_codec(json::Tag<StyleArgs>) {
  static const auto codec = json::record<StyleArgs>("StyleArgs")
                                .field("frame", &StyleArgs::frame)
                                .field("selector", &StyleArgs::selector)
                                .field("property", &StyleArgs::property)
                                .field("value", &StyleArgs::value);
  return codec;
}

// Shared by pick_where and why_pick. The string is the key that find_pick looks up in the preview
// registry, so it is of use only while the registry still holds that pick.
struct PickArgs {
  std::string pick;
};
const json::Record<PickArgs>& json_codec(json::Tag<PickArgs>) {
  static const auto codec = json::record<PickArgs>("PickArgs").field("pick", &PickArgs::pick);
  return codec;
}
struct SendArgs {
  std::string pick;
  std::string to;
  std::string request;
};
const json::Record<SendArgs>& json_codec(json::Tag<SendArgs>) {
  static const auto codec = json::record<SendArgs>("PickSendArgs")
                                .field("pick", &SendArgs::pick)
                                .field("to", &SendArgs::to)
                                .field("request", &SendArgs::request);
  return codec;
}

// Shared by tokens_view, which reads, and tokens_write, which writes the copies.
struct ProjectArgs {
  std::string project;
};
const json::Record<ProjectArgs>& json_codec(json::Tag<ProjectArgs>) {
  static const auto codec = json::record<ProjectArgs>("ProjectArgs").field("project", &ProjectArgs::project);
  return codec;
}
struct TokenArgs {
  std::string project;
  std::string name;
  std::string value;
};
const json::Record<TokenArgs>& json_codec(json::Tag<TokenArgs>) {
  static const auto codec = json::record<TokenArgs>("TokenArgs")
                                .field("project", &TokenArgs::project)
                                .field("name", &TokenArgs::name)
                                .field("value", &TokenArgs::value);
  return codec;
}

// Gathers the four stores in one value that can be copied into callbacks. The members are filled
// by position, so this order must follow the declaration of DesignNeeds. A store may be missing;
// the handlers here test only the ones named in their own checks.
DesignNeeds needs_of(CommandContext& ctx) {
  return DesignNeeds{ctx.state<SessionsContext>(), ctx.state<PreviewRegistry>(), ctx.state<PreviewStartHooks>(),
                     ctx.state<ProjectsStore>()};
}

// Gives the style functions two questions they can ask without knowing the stores: which project a
// repository path belongs to, and which tokens a project has. Both lambdas capture by value,
// because they are returned and may not hold on to the `needs` reference.
InspectionLookups lookups_of(const DesignNeeds& needs) {
  InspectionLookups lookups;
  lookups.project_of = [projects = needs.projects](const std::string& path) {
    return project_of_repository(projects.get(), path);
  };
  lookups.tokens_of = [needs](const std::string& project) {
    std::vector<TokenVar> tokens;
    // When the view cannot be built the list is left empty and the error is dropped, so the caller
    // sees a project without tokens and not a failure.
    if (auto view = build_tokens_view(needs, project))
      for (const auto& token : view->tokens) tokens.push_back(TokenVar{token.name, token.var});
    return tokens;
  };
  return lookups;
}

// The handlers return different types, so each names its own T; the sentence is the same for all,
// and T may be void.
template <class T>
std::expected<T, std::string> not_built() {
  return std::unexpected(std::string(k_not_built_yet));
}

std::expected<DesignRoom, std::string> open(const OpenArgs& a, CommandContext& ctx) {
  return open_design_room(needs_of(ctx), a.repository);
}

std::expected<std::vector<FrameView>, std::string> frames(const FramesArgs& a, CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  if (!registry) return not_built<std::vector<FrameView>>();
  // Passes the registry handle itself, where most of the other handlers pass a reference to what
  // it points to.
  return make_design_frames(registry, a.preview, a.sizes);
}

std::expected<double, std::string> place(const PlaceArgs& a, CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  if (!registry) return not_built<double>();
  return place_frame(*registry, a.key, a.bounds, a.visible);
}

std::expected<void, std::string> show(const ShowArgs& a, CommandContext& ctx) {
  // A missing registry counts as success here, unlike in frames and place: there are no pages to
  // show or hide, so the caller gets no error.
  if (auto registry = ctx.state<PreviewRegistry>()) show_pages(*registry, a.keys);
  return {};
}

std::expected<std::vector<std::string>, std::string> mark(const MarkArgs& a, CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  // Answers an empty list and not an error when there is no registry, so a caller cannot tell this
  // from a mark that found nothing to list.
  if (!registry) return std::vector<std::string>{};
  return mark_in_frames(*registry, a.preview, a.selector);
}

std::expected<StyleInspection, std::string> inspect(const InspectArgs& a, CommandContext& ctx) {
  // The needs are taken once and used twice, for the registry and for the lookups, so both rest on
  // the same stores.
  const DesignNeeds needs = needs_of(ctx);
  if (!needs.previews) return not_built<StyleInspection>();
  return inspect_style(*needs.previews, lookups_of(needs), a.frame, a.selector);
}

std::expected<StyleEdit, std::string> style(const StyleArgs& a, CommandContext& ctx) {
  const DesignNeeds needs = needs_of(ctx);
  if (!needs.previews) return not_built<StyleEdit>();
  // The four strings are given by position as frame, selector, property, value. They share one
  // type, so a swapped pair would still compile. The callback holds its own copy of the needs and
  // reloads the previews of the repository that edit_style names.
  return edit_style(*needs.previews, lookups_of(needs), {a.frame, a.selector, a.property, a.value},
                    [needs](const std::string& repository) { reload_design_previews(needs, repository); });
}

// Has three outcomes: an error when the pick is no longer held, an empty optional when the pick is
// known but its place in the code is not found, and the place itself. The middle one is a normal
// answer, so the interface has to handle it.
std::expected<std::optional<CodePlace>, std::string> pick_where(const PickArgs& a, CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  if (!registry) return not_built<std::optional<CodePlace>>();
  const auto pick = find_pick(*registry, a.pick);
  if (!pick) return std::unexpected(std::string("That pointing is gone; point again."));
  return locate_pick(pick->dir, *pick);
}

// Takes the same steps as pick_where and then explains the line found. Here a place that is not
// found becomes an error, because without a file and a line there is nothing to explain.
std::expected<Explanation, std::string> why_pick(const PickArgs& a, CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  if (!registry) return not_built<Explanation>();
  const auto pick = find_pick(*registry, a.pick);
  if (!pick) return std::unexpected(std::string("That pointing is gone; point again."));
  const auto place = locate_pick(pick->dir, *pick);
  if (!place)
    return std::unexpected(std::string(
        "Where this is in the code could not be found: the page did not say, and its words are not in the code."));
  // `how` goes along with the file and line, so the explanation is made knowing how the place was
  // found.
  return explain_line(pick->dir, place->file, place->line, place->how);
}

std::expected<void, std::string> pick_send(const SendArgs& a, CommandContext& ctx) {
  const DesignNeeds needs = needs_of(ctx);
  // Sending needs the sessions as well as the previews; if either is missing the answer is the
  // same sentence, so it does not tell which.
  if (!needs.previews || !needs.sessions) return not_built<void>();
  return send_pick(*needs.previews, *needs.sessions, a.pick, a.to, a.request);
}

std::expected<TokensView, std::string> tokens_view(const ProjectArgs& a, CommandContext& ctx) {
  return build_tokens_view(needs_of(ctx), a.project);
}

std::expected<TokensView, std::string> tokens_write(const ProjectArgs& a, CommandContext& ctx) {
  return write_token_copies(needs_of(ctx), a.project);
}

// Passes the three strings on in the order project, name, value. The needs go along unchecked, as
// in open and the two token handlers above.
std::expected<TokenChange, std::string> design_token(const TokenArgs& a, CommandContext& ctx) {
  return change_token(needs_of(ctx), a.project, a.name, a.value);
}

}  // namespace

// The strings are the names callers use, so changing one breaks them, while a handler can be
// renamed freely; several already differ, such as `place` for frame_place. Each command is marked
// as blocking work. All but frame_place, pages_show and design_mark also give a `stopped` phrase,
// worded as the action under way, and a new command should follow that form.
void register_design_commands(CommandRegistry& commands) {
  commands.add("design_open", open, {.work = Work::blocking, .stopped = "opening the design room"});
  commands.add("design_frames", frames, {.work = Work::blocking, .stopped = "making the frames"});
  commands.add("frame_place", place, {.work = Work::blocking});
  commands.add("pages_show", show, {.work = Work::blocking});
  commands.add("design_mark", mark, {.work = Work::blocking});
  commands.add("design_inspect", inspect, {.work = Work::blocking, .stopped = "inspecting the styles"});
  commands.add("pick_where", pick_where, {.work = Work::blocking, .stopped = "finding the element in the code"});
  commands.add("why_pick", why_pick, {.work = Work::blocking, .stopped = "explaining the element"});
  commands.add("pick_send", pick_send, {.work = Work::blocking, .stopped = "sending the pick"});
  commands.add("tokens_view", tokens_view, {.work = Work::blocking, .stopped = "reading the tokens"});
  commands.add("tokens_write", tokens_write, {.work = Work::blocking, .stopped = "writing the tokens"});
  commands.add("design_token", design_token, {.work = Work::blocking, .stopped = "changing the token"});
  commands.add("design_style", style, {.work = Work::blocking, .stopped = "changing the style"});
}

}  // namespace morvik::ide
