#pragma once
// Starting a preview: deciding how a folder's application is shown, recording the preview as
// "starting", and bringing it up in the background: a static site (built first when it has a build
// script) served and attached, or a development server run in a terminal and watched until it
// announces its address. A usable preview of the same repository and session is answered instead.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ide/preview/preview_registry.hpp"
#include "ide/preview/start_rules.hpp"
#include "ide/preview_pages/page_attach.hpp"

namespace morvik::ide {

// What a start needs of the sessions and terminals; the composition root fills it.
struct PreviewStartHooks {
  struct SessionFacts {
    std::string label;
    std::string cwd;
    std::optional<std::string> branch;
    bool worktree = false;
  };
  std::function<std::optional<SessionFacts>(const std::string& id)> find_session;
  // Builds the site of a preview; answers the output folder or the failure sentence.
  std::function<std::expected<std::filesystem::path, std::string>(
      const std::string& id, const std::filesystem::path& repository, const std::filesystem::path& folder)>
      build;
  // Starts a development server in a terminal session; answers the session's id.
  std::function<std::expected<std::string, std::string>(const std::filesystem::path& repository,
                                                        const std::filesystem::path& folder, const std::string& label,
                                                        const DevServerCommand& command)>
      start_dev_server;
  // Watches a live preview's server until it announces its address.
  std::function<void(const std::string& id, const std::string& server)> watch_dev_server;
  PreviewErrorSink errors;
};

// The name a preview of `repository` is shown by: the path's last component ("b" for "a/b/"),
// with bytes that are not UTF-8 replaced; empty when the path has none ("/").
std::string preview_repository_name(std::string_view repository);

std::expected<Preview, std::string> start_preview(const std::shared_ptr<PreviewRegistry>& registry,
                                                  const PreviewStartHooks& hooks, const std::string& repository,
                                                  const std::optional<std::string>& session);

// The background work of a static preview: build when asked, serve, record the address, attach.
// Any failure marks the preview failed with its sentence.
void run_static_preview(const std::shared_ptr<PreviewRegistry>& registry, const PreviewStartHooks& hooks,
                        const std::string& id, const std::filesystem::path& repository,
                        const std::filesystem::path& folder, bool build);

}  // namespace morvik::ide
