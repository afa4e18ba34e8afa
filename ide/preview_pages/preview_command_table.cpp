/*
 * Connects the preview command names to the functions that do the work, decoding each command's
 * arguments through a codec declared beside its struct. Handlers take the registry from the
 * command context for each call and answer with the "not built yet" sentence when it is absent.
 * Starting a preview also needs the start hooks. Most page commands share one wrapper for that
 * check, while start, list and console make it themselves.
 */
#include "ide/preview_pages/preview_command_table.hpp"

#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/preview/preview_console.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview/preview_sweep.hpp"
#include "ide/preview_pages/page_commands.hpp"
#include "ide/preview_pages/preview_start.hpp"

namespace morvik::ide {

// The rectangle of a page window, every number required.
const json::Record<PageBounds>& json_codec(json::Tag<PageBounds>) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid. The fields stand in the order of the array form: [0, 10, 800, 600] means x 0, y 10,
  // width 800, height 600. Keep that order when changing them.
  static const auto codec = json::record<PageBounds>("Bounds")
                                .field("x", &PageBounds::x)
                                .field("y", &PageBounds::y)
                                .field("width", &PageBounds::width)
                                .field("height", &PageBounds::height)
                                .array_form();
  return codec;
}

namespace {

struct ConsoleArgs {
  std::string id;
  // An absent value is passed on unset to the console reader rather than being turned into 0.
  std::optional<std::uint64_t> since;
};
// This overload lives in the same namespace as its struct, where argument-dependent lookup on
// Tag<ConsoleArgs> can find it. The codecs below follow the same pattern, so a new argument struct
// needs its own overload next to it.
const json::Record<ConsoleArgs>& json_codec(json::Tag<ConsoleArgs>) {
  static const auto codec = json::Record<ConsoleArgs>("ConsoleArgs")
                                .field("id", &ConsoleArgs::id)
                                .field("since", &ConsoleArgs::since, json::optional);
  return codec;
}

struct StartArgs {
  std::string repository;
  // Without a session the repository's own checkout is previewed; with one, that session's
  // worktree is.
  std::optional<std::string> session;
};
const json::Record<StartArgs>& json_codec(json::Tag<StartArgs>) {
  static const auto codec = json::Record<StartArgs>("StartArgs")
                                .field("repository", &StartArgs::repository)
                                .field("session", &StartArgs::session, json::optional);
  return codec;
}

// Needs two pieces of state, and lacking either gives the same answer. The registry goes on as a
// shared pointer instead of a reference because a static preview hands it to a background thread
// that runs on after this command has answered.
std::expected<Preview, std::string> start(const StartArgs& a, CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  auto hooks = ctx.state<PreviewStartHooks>();
  if (!registry || !hooks) return std::unexpected(std::string(k_not_built_yet));
  return start_preview(registry, *hooks, a.repository, a.session);
}

std::expected<std::vector<Preview>, std::string> list(CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  if (!registry) return std::unexpected(std::string(k_not_built_yet));
  return previews_snapshot(*registry);
}

std::expected<ConsoleAnswer, std::string> console(const ConsoleArgs& a, CommandContext& ctx) {
  auto registry = ctx.state<PreviewRegistry>();
  if (!registry) return std::unexpected(std::string(k_not_built_yet));
  // Fails with the lookup's own sentence when the id has no page to read from, so the console
  // below is reached through a handle that exists.
  auto page = preview_page_handle(*registry, a.id);
  if (!page) return std::unexpected(std::move(page.error()));
  return read_page_console(*(*page)->console, a.since);
}

struct IdArgs {
  std::string id;
};
const json::Record<IdArgs>& json_codec(json::Tag<IdArgs>) {
  static const auto codec = json::Record<IdArgs>("IdArgs").field("id", &IdArgs::id);
  return codec;
}
struct ShowArgs {
  // Leaving the id out is a request in itself: it hides every page window.
  std::optional<std::string> id;
};
const json::Record<ShowArgs>& json_codec(json::Tag<ShowArgs>) {
  static const auto codec = json::Record<ShowArgs>("ShowArgs").field("id", &ShowArgs::id, json::optional);
  return codec;
}
// `visible`: the part of the box in view, when not all of it is.
struct PlaceArgs {
  std::string id;
  PageBounds bounds;
  std::optional<PageBounds> visible;
};
// Both boxes are decoded by the PageBounds codec above, so each may arrive as an object or as a
// four-number array.
const json::Record<PlaceArgs>& json_codec(json::Tag<PlaceArgs>) {
  static const auto codec = json::Record<PlaceArgs>("PlaceArgs")
                                .field("id", &PlaceArgs::id)
                                .field("bounds", &PlaceArgs::bounds)
                                .field("visible", &PlaceArgs::visible, json::optional);
  return codec;
}
struct NavigateArgs {
  std::string id;
  std::string url;
};
const json::Record<NavigateArgs>& json_codec(json::Tag<NavigateArgs>) {
  static const auto codec =
      json::Record<NavigateArgs>("NavigateArgs").field("id", &NavigateArgs::id).field("url", &NavigateArgs::url);
  return codec;
}
struct KeyArgs {
  std::string id;
  std::string key;
};
const json::Record<KeyArgs>& json_codec(json::Tag<KeyArgs>) {
  static const auto codec = json::Record<KeyArgs>("KeyArgs").field("id", &KeyArgs::id).field("key", &KeyArgs::key);
  return codec;
}

// A command over the registry, answering "not built yet" without it.
template <class Args, class Body>
auto over_registry(Body body) {
  // The return type is spelled out because the two returns differ: one gives std::unexpected, the
  // other whatever the body gives. It also means a body must return a std::expected with a string
  // error, such as the bool answer of preview_point_key. The body is captured by copy, since the
  // stored command outlives this call.
  return [body](const Args& a, CommandContext& ctx) -> decltype(body(a, std::declval<PreviewRegistry&>())) {
    auto registry = ctx.state<PreviewRegistry>();
    if (!registry) return std::unexpected(std::string(k_not_built_yet));
    return body(a, *registry);
  };
}

}  // namespace

void register_preview_commands(CommandRegistry& commands) {
  // Marked as blocking because part of the start runs before it answers: it inspects the folder,
  // links node_modules for a session and, for a live preview, opens the terminal.
  commands.add("preview_start", start, {.work = Work::blocking, .stopped = "starting the preview"});
  commands.add("previews_list", list, {.work = Work::task});
  commands.add("preview_console", console, {.work = Work::task});
  commands.add("preview_stop",
               over_registry<IdArgs>([](const IdArgs& a, PreviewRegistry& r) { return end_preview(r, a.id); }),
               {.work = Work::blocking, .stopped = "stopping the preview"});
  // show_preview_page returns nothing, so the body adds an empty success to fit the result type
  // the wrapper requires.
  commands.add("preview_show", over_registry<ShowArgs>([](const ShowArgs& a, PreviewRegistry& r) {
                 show_preview_page(r, a.id);
                 return std::expected<void, std::string>();
               }));
  commands.add("preview_place", over_registry<PlaceArgs>([](const PlaceArgs& a, PreviewRegistry& r) {
                 return place_preview_page(r, a.id, a.bounds, a.visible);
               }));
  commands.add("preview_navigate", over_registry<NavigateArgs>([](const NavigateArgs& a, PreviewRegistry& r) {
                 return navigate_preview_page(r, a.id, a.url);
               }));
  commands.add("preview_reload",
               over_registry<IdArgs>([](const IdArgs& a, PreviewRegistry& r) { return reload_preview_page(r, a.id); }));
  commands.add("preview_point",
               over_registry<IdArgs>([](const IdArgs& a, PreviewRegistry& r) { return point_in_preview(r, a.id); }));
  commands.add("preview_point_key", over_registry<KeyArgs>([](const KeyArgs& a, PreviewRegistry& r) {
                 return point_key_in_preview(r, a.id, a.key);
               }));
  commands.add("preview_unpoint",
               over_registry<IdArgs>([](const IdArgs& a, PreviewRegistry& r) { return unpoint_preview(r, a.id); }));
}

}  // namespace morvik::ide
