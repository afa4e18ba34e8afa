/*
 * Decides how a folder can be shown, records the preview and brings it up. A live preview starts
 * its server on the calling thread and leaves a watcher to find the address. A static one is
 * recorded first, then built if needed, served and attached on a background thread. The registry's
 * work table links that thread to a stop from elsewhere: an entry that has vanished means the
 * preview was stopped. Failures on the background thread are written into the record, while
 * earlier ones are returned to the caller.
 */
#include "ide/preview_pages/preview_start.hpp"

#include "common/runtime/runtime.hpp"
#include "common/text/utf8.hpp"
#include "ide/preview/site/site_server.hpp"

namespace morvik::ide {

namespace {

const std::string k_unavailable = "the previews are unavailable";

// Shortens a session's branch for the label: "morvik/fix-nav" becomes "fix-nav", 7 being the
// length of the prefix. The loop also removes a repeated prefix, and no branch gives an empty
// string.
std::string branch_label(std::optional<std::string> branch) {
  std::string b = branch.value_or("");
  while (b.starts_with("morvik/")) b.erase(0, 7);
  return b;
}

// Takes the work entry out before marking the record, and clears the activity so a failed preview
// no longer shows a step in progress.
void fail_preview(PreviewRegistry& registry, const std::string& id, const std::string& problem) {
  (void)take_preview_work(registry, id);
  update_preview(registry, id, [&](Preview& p) {
    p.state = "failed";
    p.problem = problem;
    p.activity.reset();
  });
  registry.notify_changed();
}

}  // namespace

std::string preview_repository_name(std::string_view repository) {
  // Trailing separators name no component of their own: "shop/" is the folder shop.
  while (repository.size() > 1 && repository.ends_with('/')) repository.remove_suffix(1);
  return text::lossy_utf8(std::filesystem::path(repository).filename().string());
}

void run_static_preview(const std::shared_ptr<PreviewRegistry>& registry, const PreviewStartHooks& hooks,
                        const std::string& id, const std::filesystem::path& repository,
                        const std::filesystem::path& folder, bool build) {
  std::filesystem::path site_folder = folder;
  if (build) {
    // An unset build hook is reported as npm being absent.
    auto built = hooks.build ? hooks.build(id, repository, folder)
                             : std::unexpected(std::string("`npm` is not installed on this machine."));
    if (!built) return fail_preview(*registry, id, built.error());
    site_folder = *built;
  }
  auto server = serve_site_folder(site_folder);
  if (!server) return fail_preview(*registry, id, server.error());
  {
    // The entry is checked and the server stored under one hold of the lock. A stop therefore
    // comes either before, and the server is shut down here, or after, and finds it in the entry.
    // The block ends before the page is attached, so the lock is not held during that.
    auto work = registry->work.lock();
    if (!work) {
      (*server)->stop();
      return fail_preview(*registry, id, k_unavailable);
    }
    const auto found = (*work)->find(id);
    if (found == (*work)->end()) {  // stopped meanwhile
      (*server)->stop();
      return;
    }
    // A server left from an earlier run is stopped before its pointer is overwritten, after which
    // this entry could no longer reach it.
    if (found->second.site_server) found->second.site_server->stop();
    found->second.site_server = *server;
  }
  const std::string address = (*server)->address();
  update_preview(*registry, id, [&](Preview& p) {
    p.url = address;
    p.activity.reset();
  });
  registry->notify_changed();
  // The address is already in the record at this point; a failed attach still turns the preview to
  // failed with the attach sentence.
  if (auto attached = attach_preview_page(registry, id, address, hooks.errors); !attached)
    fail_preview(*registry, id, attached.error());
}

std::expected<Preview, std::string> start_preview(const std::shared_ptr<PreviewRegistry>& registry,
                                                  const PreviewStartHooks& hooks, const std::string& repository,
                                                  const std::optional<std::string>& session) {
  // The same lossy text is searched for here and stored in the record below, so a path with bytes
  // that are not UTF-8 still matches its own earlier preview.
  const std::string repository_text = text::lossy_utf8(repository);
  // A preview that is still starting also counts, so a repeated request joins it. After a failure
  // a new record with a new id is made.
  if (auto found = find_preview(*registry, repository_text, session); found && found->state != "failed") return *found;
  if (!registry->preview_browser()) return std::unexpected(std::string("The preview browser is not available."));
  const std::string name = preview_repository_name(repository);
  std::filesystem::path folder = repository;
  std::string label = name;
  if (session) {
    const auto facts = hooks.find_session ? hooks.find_session(*session) : std::nullopt;
    if (!facts) return std::unexpected("There is no session " + *session + ".");
    // Such a session works in the repository's checkout, so a preview of its own would show the
    // same folder twice.
    if (!facts->worktree)
      return std::unexpected(facts->label + " works in the checkout; preview the checkout instead.");
    folder = facts->cwd;
    label = name + " · " + branch_label(facts->branch);
  }
  const auto mode = preview_mode_of(folder);
  if (!mode) {
    return std::unexpected(name +
                           " has no `build`, `dev` or `start` script in its package.json and no index.html, so the "
                           "IDE does not know how to show it.");
  }
  // Git does not carry ignored files into a worktree, so installed packages are usually absent
  // there. The link has to exist before a build or a development server runs in the folder.
  if (session) link_node_modules(repository, folder);
  Preview record;
  record.repository_path = repository_text;
  record.repository_name = name;
  record.dir = text::lossy_utf8(folder.string());
  record.session = session;
  record.label = label;
  if (*mode == PreviewMode::live) {
    const auto command = dev_server_command(folder);
    if (!command) return std::unexpected(name + " has no `dev` or `start` script.");
    if (!hooks.start_dev_server) return std::unexpected(std::string("`npm` is not installed on this machine."));
    // Started before anything is recorded, so a failure here leaves no preview behind in the list.
    auto server = hooks.start_dev_server(repository, folder, "Preview · " + label, *command);
    if (!server) return std::unexpected(std::move(server.error()));
    record.id = registry->new_preview_id();
    record.server = *server;
    record.mode = "live";
    {
      auto previews = registry->previews.lock();
      if (!previews) return std::unexpected(k_unavailable);
      (*previews)->push_back(record);
    }
    touch_preview(*registry, record.id, session);
    registry->notify_changed();
    // Comes last because the watcher writes the address into the record by id, so the record must
    // already be listed.
    if (hooks.watch_dev_server) hooks.watch_dev_server(record.id, *server);
    return record;
  }
  const bool build = *mode == PreviewMode::built;
  record.id = registry->new_preview_id();
  if (build) record.activity = "Building it to show…";
  {
    // The work entry must exist before the thread starts: run_static_preview reads a missing one
    // as a stop and shuts its server down.
    auto work = registry->work.lock();
    if (!work) return std::unexpected(k_unavailable);
    (**work)[record.id] = PreviewWork{.has_build = build};
  }
  {
    auto previews = registry->previews.lock();
    if (!previews) return std::unexpected(k_unavailable);
    (*previews)->push_back(record);
  }
  touch_preview(*registry, record.id, session);
  registry->notify_changed();
  // The thread outlives this call, so it captures copies of the hooks and paths and a shared
  // pointer that keeps the registry alive.
  runtime::spawn_thread("preview-start", [registry, hooks, id = record.id, repository, folder, build] {
    run_static_preview(registry, hooks, id, repository, folder, build);
  });
  // This is a copy as first recorded; the address, or a failure, appears later in the registry's
  // own record.
  return record;
}

}  // namespace morvik::ide
