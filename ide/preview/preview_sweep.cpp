/*
 * Takes previews out of the shared registry and stops the terminals behind them: on request, in a
 * sweep round, or after a session has ended. Every removal runs through `end_preview_by`, whose
 * `how` argument picks the hook that stops the terminals. The loops run over a snapshot, because
 * ending a preview changes the registry's list. No registry lock taken here is still held while a
 * hook runs.
 */
#include "ide/preview/preview_sweep.hpp"

#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {

namespace {

// When no hooks were set, callers get an empty set with every function unset, so they test only
// the function they want. It is static because a reference to it is returned.
const PreviewStopHooks& hooks_of(PreviewRegistry& registry) {
  static const PreviewStopHooks none;
  const PreviewStopHooks* hooks = registry.stop_hooks.get();
  return hooks ? *hooks : none;
}

using StopHook = std::function<void(const std::string& session)> PreviewStopHooks::*;

// `how` is a pointer to one of the hook fields, so one function serves both kinds of stop. With
// neither that field nor `stop_terminal` set, nothing happens.
void stop_terminal(PreviewRegistry& registry, const std::string& session, StopHook how) {
  const PreviewStopHooks& hooks = hooks_of(registry);
  if (const auto& stop = hooks.*how ? hooks.*how : hooks.stop_terminal) stop(session);
}

void care_event(PreviewRegistry& registry, const std::string& summary, const std::string& repository) {
  if (const auto& write = hooks_of(registry).care_event) write(summary, repository);
}

void close_preview_frames(PreviewRegistry& registry, const std::string& id) {
  for (const Frame& frame : frames_of_preview(registry, id)) close_frame(registry, frame.key);
}

void close_preview_page(PreviewRegistry& registry, const std::string& id) {
  // The result is dropped on purpose: a browser page that did not close must not keep its handle
  // in the registry.
  if (auto browser = registry.preview_browser()) (void)browser->close_page(page_label(id));
  std::shared_ptr<PreviewPage> page;  // let go outside the lock
  if (auto pages = registry.pages.lock()) {
    const auto found = (*pages)->find(id);
    if (found != (*pages)->end()) {
      // Moving the pointer out first keeps the page alive past the erase; `page` is declared
      // before the lock, so it is released after it.
      page = std::move(found->second);
      (*pages)->erase(found);
    }
  }
}

// A static preview counts only once its site server exists, so one that is still building is not
// swept.
bool runs_a_server(PreviewRegistry& registry, const Preview& preview) {
  if (preview.server) return true;
  auto work = registry.work.lock();
  if (!work) return false;
  const auto found = (*work)->find(preview.id);
  return found != (*work)->end() && found->second.site_server;
}

// A preview can be visible under its own id or under the key of one of its frames, so both are
// asked.
bool off_the_screen(PreviewRegistry& registry, const Preview& preview) {
  if (is_preview_on_screen(registry, preview.id)) return false;
  for (const Frame& frame : frames_of_preview(registry, preview.id))
    if (is_preview_on_screen(registry, frame.key)) return false;
  return true;
}

// No recorded use counts as idle at once. A last use later than `now` gives age 0 instead of
// wrapping to a huge unsigned number, and a clock at 0 makes no used preview idle. Last used at
// 10000, a preview has age 899 at 10899 and stays; at 10900 it has age 900 and is idle.
bool idle(PreviewRegistry& registry, const Preview& preview, std::uint64_t now) {
  const auto last = last_use_of_preview(registry, preview.id);
  if (!last) return true;
  const std::uint64_t age = now > last->at ? now - last->at : 0;
  return now > 0 && age >= k_idle_preview_seconds;
}

// Ends the preview, its build and development server stopped through `how`.
std::expected<void, std::string> end_preview_by(PreviewRegistry& registry, const std::string& id, StopHook how) {
  // Looked up before the erase, because the server's session is still read from it near the end.
  const auto record = find_preview_by_id(registry, id);
  if (!record) return std::unexpected("There is no preview " + id + ".");
  // The list entry goes before the stops, which can block, so a second call meanwhile gets the
  // error instead of stopping things twice.
  if (auto previews = registry.previews.lock()) std::erase_if(**previews, [&](const Preview& p) { return p.id == id; });
  if (auto used = registry.last_used.lock()) (*used)->erase(id);
  if (const auto build = take_preview_work(registry, id)) stop_terminal(registry, *build, how);
  close_preview_frames(registry, id);
  close_preview_page(registry, id);
  if (record->server) stop_terminal(registry, *record->server, how);
  registry.notify_changed();
  return {};
}

}  // namespace

std::expected<void, std::string> end_preview(PreviewRegistry& registry, const std::string& id) {
  return end_preview_by(registry, id, &PreviewStopHooks::stop_terminal);
}

void preview_sweep_round(PreviewRegistry& registry) {
  const std::uint64_t now = registry.now();
  for (const Preview& preview : previews_snapshot(registry)) {
    if (!runs_a_server(registry, preview) || !off_the_screen(registry, preview) || !idle(registry, preview, now))
      continue;
    // A preview that was ended since the snapshot gives an error here and gets no event.
    if (!end_preview_by(registry, preview.id, &PreviewStopHooks::stop_for_care)) continue;
    care_event(registry,
               "Stopped the preview of " + preview.label +
                   ": off the screen and unused for 15 minutes, its server was using memory for nothing. Opening "
                   "it again starts it again.",
               preview.repository_path);
  }
}

void end_previews_of_session(PreviewRegistry& registry, std::string_view session) {
  std::vector<std::string> messages;
  for (const Preview& preview : previews_snapshot(registry)) {
    // Ownership is tested first: a preview that has the session both as its own and as its server
    // is ended, not marked failed.
    if (preview.session == session) {
      if (end_preview(registry, preview.id))
        messages.push_back("Stopped the preview of " + preview.label + ": the session whose work it showed has ended.");
    } else if (preview.server == session && preview.state != "starting") {
      // A server that stops before it announced its address is its watcher's to report: the watcher
      // sees the session gone and fails the preview with the server's last lines.
      close_preview_frames(registry, preview.id);
      close_preview_page(registry, preview.id);
      // The entry stays listed to show the problem. Clearing `server` keeps `runs_a_server` from
      // counting a server that is gone.
      update_preview(registry, preview.id, [](Preview& p) {
        p.state = "failed";
        p.problem = "Its development server stopped. Open it again to start it.";
        p.server.reset();
      });
      registry.notify_changed();
      messages.push_back("The development server of " + preview.label + " stopped; its preview says so.");
    }
  }
  for (const std::string& message : messages) care_event(registry, message, "");
}

}  // namespace morvik::ide
