#pragma once
// Viewer windows: one file of this computer in a window of its own, labelled "viewer-N". They open
// from the interface (`viewer_open`), from a "View in" launch (`--view FILE`) and from a later
// launch handed to the running program; when the last one closes while the main window is hidden,
// the program ends. The page in a viewer window asks for its file with the viewer's commands.

#include <atomic>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/sync/poisonable.hpp"
#include "ide/shell/shell.hpp"
#include "ide/viewer/viewer_view.hpp"

namespace morvik::ide {

class CommandRegistry;

struct ViewPath {
  std::string path;
};
struct ViewRefusal {
  std::string text;
};
// None, a path (not examined yet) or a refusal sentence.
using ViewRequest = std::variant<std::monostate, ViewPath, ViewRefusal>;

// Reads a launch's arguments (the program's own path first): only "--view" as the first argument
// after the path asks for a viewer, and then exactly one file, itself UTF-8 text, must follow.
ViewRequest view_request_from_arguments(const std::vector<std::string>& arguments);

// The window settings of a viewer window with `label` showing `entry`.
shell::WindowOptions viewer_window_options(const std::string& label, const ViewerEntry& entry);

// The viewer windows of the run: what each shows, by label, and the counter their labels come
// from. `lookup` and `folders` are safe from any thread; `open` and `closed` run on the shell's
// main thread.
class ViewerWindows : public std::enable_shared_from_this<ViewerWindows> {
 public:
  static constexpr std::string_view k_unavailable = "The viewer is unavailable just now.";

  explicit ViewerWindows(shell::Shell& shell) : shell_(shell) {}

  // Opens one window for the request and gives its label. A path that fails the open-path check
  // still opens a window, which shows the check's sentence. Every attempt uses up a number. Fails
  // with "The viewer is unavailable just now." or "The viewer could not open (<error>)."
  std::expected<std::string, std::string> open(const ViewRequest& request);
  // `open` on the main thread, answering through `done` there.
  void open_later(ViewRequest request, std::function<void(std::expected<std::string, std::string>)> done);

  // What window `label` shows: its file's path, or the sentence that stands instead.
  ViewerLookup lookup(std::string_view label);
  // The folder of each shown file, or none when the table is unavailable.
  std::optional<std::vector<std::string>> folders();

  // The window `label` was destroyed: forgets it, and ends the program (exit code 0) when no viewer
  // is left and the main window is not visible.
  void closed(const std::string& label);

  // For tests: breaks the table's lock as a thread that failed while holding it would.
  void poison_for_test();

 private:
  shell::Shell& shell_;
  std::atomic<unsigned long long> counter_{1};
  sync::Poisonable<std::map<std::string, ViewerEntry, std::less<>>> files_;
};

// The program's viewer windows, for the commands and the preview scheme; empty until start-up
// offers them (a second offer is dropped).
void offer_viewer_windows(std::shared_ptr<ViewerWindows> windows);
std::shared_ptr<ViewerWindows> viewer_windows();

// What the running program does with a later start's arguments: without a view request it brings
// the main window forward; with one it opens a viewer. Main thread only; failures are dropped.
void on_second_instance(shell::Shell& shell, ViewerWindows& viewers, const std::vector<std::string>& arguments);

// Fills the slots of `viewer_open`, `viewer_file`, `viewer_markdown` and `viewer_preview_url`, which
// reach the viewer windows through `windows` (the offered ones when it gives null).
void register_viewer_commands(CommandRegistry& commands,
                              std::function<std::shared_ptr<ViewerWindows>()> windows = viewer_windows);

}  // namespace morvik::ide
