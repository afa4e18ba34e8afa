/*
 * Opens viewer windows and keeps a table from window label to file or refusal. A request comes
 * from the command line, a second start or the `viewer_open` command, and `open` stores its entry
 * before it creates the window. The page then asks by its own label, and the entry goes when the
 * window is destroyed. Lock failures on the table are answered rather than thrown. Objects of
 * `ViewerWindows` must be owned by a shared_ptr, as callbacks and posted work take their ownership
 * from it.
 */
#include "ide/viewer/viewer_windows.hpp"

#include "common/json/nlohmann.hpp"
#include "common/sync/once_slot.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/registry.hpp"
#include "ide/files/open_path.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// A refusal is an entry too: the window still opens and shows the sentence, instead of nothing
// happening.
ViewerEntry entry_for(const ViewRequest& request) {
  if (const auto* refusal = std::get_if<ViewRefusal>(&request)) return ViewerRefusal{refusal->text};
  const auto* path = std::get_if<ViewPath>(&request);
  if (!path) return ViewerRefusal{"This window has no file."};
  auto checked = check_file_path_to_open(path->path);
  if (!checked) return ViewerRefusal{std::move(checked.error())};
  return std::move(*checked);
}

// Built on first use, so it does not depend on the order in which globals are initialised.
sync::OnceSlot<std::shared_ptr<ViewerWindows>>& viewer_slot() {
  static sync::OnceSlot<std::shared_ptr<ViewerWindows>> slot;
  return slot;
}

}  // namespace

// The first argument is the program itself. One argument asks for no viewer, "--view" alone is
// refused, a single path after it is taken, and more are refused together. "--view" counts only in
// second place.
ViewRequest view_request_from_arguments(const std::vector<std::string>& arguments) {
  if (arguments.size() < 2 || arguments[1] != "--view") return std::monostate{};
  if (arguments.size() == 2) return ViewRefusal{"\u201cView in Morvik\u201d was given no file."};
  if (arguments.size() == 3) {
    if (!text::is_valid_utf8(arguments[2])) return ViewRefusal{"That path has characters no file name has."};
    return ViewPath{arguments[2]};
  }
  return ViewRefusal{
      "\u201cView in Morvik\u201d takes exactly one file and was given more, so none of them was opened."};
}

shell::WindowOptions viewer_window_options(const std::string& label, const ViewerEntry& entry) {
  shell::WindowOptions options;
  options.label = label;
  options.title = viewer_title(entry);
  options.page = "/index.html";
  options.width = 980;
  options.height = 760;
  options.min_width = 480;
  options.min_height = 360;
  options.background_rgb = 0x171717;
  return options;
}

std::expected<std::string, std::string> ViewerWindows::open(const ViewRequest& request) {
  ViewerEntry entry = entry_for(request);
  // The atomic step gives two simultaneous calls different labels; a number is not used again
  // after a failure.
  const std::string label = "viewer-" + std::to_string(counter_.fetch_add(1));
  auto options = viewer_window_options(label, entry);
  {
    // The lock ends with this block, before the window is made: the new page's lookup and `closed`
    // both need the table.
    auto files = files_.lock();
    if (!files) return std::unexpected(std::string(k_unavailable));
    // Stored before the window exists, so the page's first question finds it.
    (**files)[label] = std::move(entry);
  }
  // Holds only a weak reference, so a window's callback does not keep the table alive, and a late
  // call after its end does nothing.
  options.on_destroyed = [weak = weak_from_this(), label] {
    if (auto self = weak.lock()) self->closed(label);
  };
  if (auto made = shell_.create_window(options); !made) {
    // No window will ever be destroyed under this label, so nothing else would forget it.
    if (auto files = files_.lock()) (*files)->erase(label);
    return std::unexpected("The viewer could not open (" + made.error() + ").");
  }
  return label;
}

void ViewerWindows::open_later(ViewRequest request, std::function<void(std::expected<std::string, std::string>)> done) {
  // The copied shared_ptr keeps this object alive until the posted work has run. `done` is called
  // from there, not from the caller's stack.
  shell_.post(
      [self = shared_from_this(), request = std::move(request), done = std::move(done)] { done(self->open(request)); });
}

// Returns a copy of the path, so the result stays valid after the lock is released and the entry
// erased.
ViewerLookup ViewerWindows::lookup(std::string_view label) {
  auto files = files_.lock();
  if (!files) return std::unexpected(std::string(k_unavailable));
  const auto it = (*files)->find(label);
  if (it == (*files)->end()) return std::unexpected("This window has no file.");
  if (const auto* path = std::get_if<stdfs::path>(&it->second)) return *path;
  return std::unexpected(std::get<ViewerRefusal>(it->second).text);
}

// No value means that the table could not be locked, which differs from an empty list, when no
// file is open. Two files of one folder list it twice.
std::optional<std::vector<std::string>> ViewerWindows::folders() {
  auto files = files_.lock();
  if (!files) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& [label, entry] : **files) {
    if (const auto* path = std::get_if<stdfs::path>(&entry))
      out.push_back(text::lossy_utf8(path->parent_path().native()));
  }
  return out;
}

void ViewerWindows::closed(const std::string& label) {
  // Stays empty when the table cannot be locked, and is then treated like zero, so a hidden
  // program does not run on without windows.
  std::optional<std::size_t> remaining;
  if (auto files = files_.lock()) {
    (*files)->erase(label);
    remaining = (*files)->size();
  }
  // Asked after the table is unlocked; a failed question counts as hidden. With the main window
  // hidden and two viewers open, closing the first leaves 1 and the program runs on, closing the
  // second leaves 0 and it exits.
  const auto main_visible = shell_.is_visible("main");
  const bool hidden = !main_visible || !*main_visible;
  if (hidden && (!remaining || *remaining == 0)) shell_.exit(0);
}

void ViewerWindows::poison_for_test() {
  try {
    auto files = files_.lock();
    // Thrown while `files` is still held, so the guard is released by stack unwinding rather than
    // by a normal return.
    throw std::runtime_error("a viewer thread failed while holding the table");
  } catch (const std::runtime_error&) {
  }
}

void offer_viewer_windows(std::shared_ptr<ViewerWindows> windows) { viewer_slot().set(std::move(windows)); }

// Gives null until a table has been offered, so callers must test the result.
std::shared_ptr<ViewerWindows> viewer_windows() {
  const auto* windows = viewer_slot().get();
  return windows ? *windows : nullptr;
}

void on_second_instance(shell::Shell& shell, ViewerWindows& viewers, const std::vector<std::string>& arguments) {
  // A start without "--view" brings the main window forward; any other outcome, refusals included,
  // opens a viewer.
  const auto request = view_request_from_arguments(arguments);
  if (std::holds_alternative<std::monostate>(request)) {
    (void)shell.window_action("main", shell::WindowAction::show);
    (void)shell.window_action("main", shell::WindowAction::unminimize);
    (void)shell.window_action("main", shell::WindowAction::focus);
    return;
  }
  (void)viewers.open(request);
}

namespace {

struct OpenArgs {
  std::string path;
};
const json::Record<OpenArgs>& json_codec(json::Tag<OpenArgs>) {
  static const auto codec = json::Record<OpenArgs>("OpenArgs").field("path", &OpenArgs::path);
  return codec;
}

}  // namespace

void register_viewer_commands(CommandRegistry& commands, std::function<std::shared_ptr<ViewerWindows>()> windows) {
  // The calling window's entry; a call from outside any window is the shell's own refusal.
  auto lookup = [windows](const CommandContext& ctx) -> ViewerLookup {
    // Tested first, because an empty label would otherwise be looked up as if it were a window
    // without a file.
    if (ctx.window().empty()) return std::unexpected("This command answers only a window of the interface.");
    // Asked anew on each call, so the commands may be registered before the windows exist.
    auto viewers = windows();
    if (!viewers) return std::unexpected(std::string(ViewerWindows::k_unavailable));
    return viewers->lookup(ctx.window());
  };

  commands.add("viewer_open", [windows](const OpenArgs& a, CommandContext&, Reply<void> reply) {
    // `open` checks the path again, but there a bad one becomes a window showing a refusal.
    // Checking here gives the caller an error and opens nothing.
    auto checked = check_file_path_to_open(a.path);
    if (!checked) return reply(std::unexpected(std::move(checked.error())));
    auto viewers = windows();
    if (!viewers) return reply(std::unexpected(std::string(ViewerWindows::k_unavailable)));
    // The reply waits until the window has been made or has failed, so success means that it
    // exists.
    viewers->open_later(ViewPath{text::lossy_utf8(checked->native())},
                        [reply](std::expected<std::string, std::string> opened) {
                          if (!opened) return reply(std::unexpected(std::move(opened.error())));
                          reply({});
                        });
  });
  commands.add("viewer_file", [lookup](CommandContext& ctx) -> std::expected<nlohmann::ordered_json, std::string> {
    // Outside a window the command itself fails. For a real window a missing file is a normal
    // answer with `refused` set, which the page can show.
    if (ctx.window().empty()) return std::unexpected(lookup(ctx).error());
    return viewer_file_answer(lookup(ctx));
  });
  commands.add("viewer_markdown", [lookup](CommandContext& ctx) { return viewer_markdown(lookup(ctx)); });
  commands.add("viewer_preview_url", [lookup](CommandContext& ctx) { return viewer_preview_url(lookup(ctx)); });
}

}  // namespace morvik::ide
