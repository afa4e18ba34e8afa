#pragma once
// The work behind a preview that runs in terminal sessions: a static site's build (npm run build,
// one at a time and never while another build holds the machine's compile slot or memory is short,
// judged good only by a fresh index.html in its output folder), and a development server started in
// a terminal and watched until it announces its loopback address, which is then attached. Both stop
// their terminal and mark the preview failed with a sentence that tells the person why.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ide/preview/preview_registry.hpp"
#include "ide/preview/start_rules.hpp"
#include "ide/preview_pages/page_attach.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "platform/known_folders.hpp"

namespace morvik::ide {

struct SessionsContext;

// What the build and the development server reach; the composition root fills it.
struct PreviewWorkReach {
  // The sessions (their registry, terminals and launcher), or null once the program is going.
  std::function<std::shared_ptr<SessionsContext>()> sessions;
  std::filesystem::path data_folder;  // where the machine's settings say the compile slot is
  platform::EnvReader env;
  std::chrono::nanoseconds build_limit = std::chrono::seconds(300);
  std::chrono::milliseconds build_poll{400};
  std::chrono::nanoseconds announce_limit = std::chrono::seconds(120);
  std::chrono::milliseconds watch_poll{300};
};

// Changes whenever the work in `folder` changes (its commit, its status, the content of its
// changes, the size and time of its untracked files); none when git cannot say.
std::optional<std::string> worktree_fingerprint(const std::filesystem::path& folder);

// Builds the preview `id` in `folder` with its `build` script and answers the output folder, or the
// sentence that says why not. Blocks while the build runs; a second build waits for the first.
std::expected<std::filesystem::path, std::string> build_static_preview(PreviewRegistry& registry,
                                                                       const PreviewWorkReach& reach,
                                                                       const std::string& id,
                                                                       const std::filesystem::path& repository,
                                                                       const std::filesystem::path& folder);

// Starts the development server's command in a terminal session of `folder`; answers its id.
std::expected<std::string, std::string> start_dev_server(const PreviewWorkReach& reach,
                                                         const std::filesystem::path& repository,
                                                         const std::filesystem::path& folder, const std::string& label,
                                                         const DevServerCommand& command);

// Watches the server `server` of the live preview `id` until it announces its address (then
// attaches it), stops, stays silent past the limit or the attach fails. Blocks until then.
void watch_dev_server(const std::shared_ptr<PreviewRegistry>& registry, const PreviewWorkReach& reach,
                      const std::string& id, const std::string& server, const PreviewErrorSink& errors);

// What a start and an error card need to know of a session, over the sessions.
std::function<std::optional<PreviewStartHooks::SessionFacts>(const std::string& id)> preview_session_facts(
    const PreviewWorkReach& reach);

// The start hooks over the sessions: session facts, the build, the development server and its
// watcher (on a thread of its own).
PreviewStartHooks preview_start_hooks(std::weak_ptr<PreviewRegistry> registry, PreviewWorkReach reach,
                                      PreviewErrorSink errors);

}  // namespace morvik::ide
