#pragma once
// The look check's commands: `look_check` (open the repository's room, wait for its preview, run
// the look over it), `look_approve` (keep a report's fresh pictures) and `picture_read` (a picture
// the look made or keeps, as a data address); without the look's reach they answer "This part of
// Morvik is not built yet.". And `why_file`, why a line of a repository's file reads as it does.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ide/look/look_run.hpp"

namespace morvik::ide {

class CommandRegistry;
class PreviewRegistry;
struct PreviewStartHooks;

// What the look check needs of the room it is made in: the repository's display name, the folder
// checked (whose design/look keeps the approved pictures) and the preview that serves it.
struct LookRoom {
  std::string repository;
  std::filesystem::path worktree;
  std::string preview;
};

// What the look's commands reach; start-up registers one, tests make their own.
struct LookReach {
  std::filesystem::path data_folder;
  // The checkouts whose design/look folders hold approved pictures the window may show: the
  // projects' repositories and their sessions' working folders. Empty: none.
  std::function<std::vector<std::filesystem::path>()> checkouts;
  // Opens the room for a folder of a repository. Empty: the repository's own checkout is checked,
  // through its preview (started when none runs).
  std::function<std::expected<LookRoom, std::string>(const std::string& folder)> open_room;
  std::chrono::milliseconds preview_poll{200};
  std::chrono::nanoseconds preview_limit = std::chrono::seconds(120);
  LookRunOptions run;
};

// The room of a repository's own checkout: its top-level folder and display name, and its preview
// without a session (reused when one runs). "{folder} is not inside a git repository." or the
// preview's own sentence.
std::expected<LookRoom, std::string> open_checkout_room(const std::shared_ptr<PreviewRegistry>& previews,
                                                        const PreviewStartHooks& hooks, const std::string& folder);

// Waits for the room's preview to serve (looking every `preview_poll`, giving up after more than
// `preview_limit`) and runs the look check over its address: "The preview was closed.", the
// preview's own problem or "The preview could not start.", "The preview did not come up within two
// minutes.", or the run's sentence. Blocks the calling thread.
std::expected<Report, std::string> check_look_in_room(const LookReach& reach, PreviewRegistry& previews,
                                                      const LookRoom& room, const std::optional<Change>& change);

void register_look_commands(CommandRegistry& commands);

}  // namespace morvik::ide
