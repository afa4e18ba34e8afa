/*
 * Sorts launch arguments into no request, a path or a refusal, and turns a request into a window.
 * A refusal opens a window just as a path does, but only a path puts a file name in the title:
 * `/a/notes.md` becomes `notes.md · Morvik`.
 */
#include "ide/app/viewer.hpp"

#include <atomic>
#include <filesystem>

namespace morvik::ide {

ViewRequest view_request_from_arguments(const std::vector<std::string>& arguments) {
  // The size is tested first so that `arguments[1]` exists. The program's path alone is no
  // request, `--view a.md` gives a path and `--view a.md b.md` a refusal.
  if (arguments.size() < 2 || arguments[1] != "--view") return std::monostate{};
  if (arguments.size() == 2) return ViewRefusal{"\u201cView in Morvik\u201d was given no file."};
  if (arguments.size() == 3) return ViewPath{arguments[2]};
  return ViewRefusal{
      "\u201cView in Morvik\u201d takes exactly one file and was given more, so none of them was opened."};
}

std::expected<std::string, std::string> open_viewer_window(shell::Shell& shell, const ViewRequest& request) {
  static std::atomic<unsigned long long> counter{1};
  // `fetch_add` returns the value before the increment, so the first label is `viewer-1`.
  const std::string label = "viewer-" + std::to_string(counter.fetch_add(1));
  std::string title = "Morvik viewer";
  if (const auto* p = std::get_if<ViewPath>(&request))
    title = std::filesystem::path(p->path).filename().string() + " \u00b7 Morvik";
  shell::WindowOptions options;
  options.label = label;
  options.title = title;
  options.width = 980;
  options.height = 760;
  options.min_width = 480;
  options.min_height = 360;
  if (auto made = shell.create_window(options); !made)
    return std::unexpected("The viewer could not open (" + made.error() + ").");
  return label;
}

void on_second_instance(shell::Shell& shell, const std::vector<std::string>& arguments) {
  const auto request = view_request_from_arguments(arguments);
  if (std::holds_alternative<std::monostate>(request)) {
    (void)shell.window_action("main", shell::WindowAction::show);
    (void)shell.window_action("main", shell::WindowAction::unminimize);
    (void)shell.window_action("main", shell::WindowAction::focus);
    // Without this return a plain second start would open a viewer as well.
    return;
  }
  (void)open_viewer_window(shell, request);
}

}  // namespace morvik::ide
