/*
 * Gives the preview commands their access to the registry's shared state: the records, pages,
 * frames, uses and running work of previews. Lookups lock one member, copy out what they find and
 * let go, so callers work on copies or shared handles and not on the registry's own entries.
 * Changes to a record go through update_preview, which edits it under the lock. Callbacks to the
 * interface, the closing of page windows and the stopping of site servers happen with no registry
 * lock held.
 */
#include "ide/preview/preview_registry.hpp"

#include <algorithm>
#include <chrono>

#include "common/json/read.hpp"
#include "ide/preview/site/site_server.hpp"

namespace morvik::ide {

// The codec is built on the first call and shared by later ones. The names given here are the JSON
// keys the interface sees, so renaming a member leaves them alone while changing a string here
// changes the format.
const json::Record<Preview>& json_codec(json::Tag<Preview>) {
  static const auto codec = json::Record<Preview>("Preview")
                                .field("id", &Preview::id)
                                .field("repositoryPath", &Preview::repository_path)
                                .field("repositoryName", &Preview::repository_name)
                                .field("dir", &Preview::dir)
                                .field("session", &Preview::session)
                                .field("server", &Preview::server)
                                .field("url", &Preview::url)
                                .field("state", &Preview::state)
                                .field("problem", &Preview::problem)
                                .field("label", &Preview::label)
                                .field("activity", &Preview::activity)
                                .field("limited", &Preview::limited)
                                .field("mode", &Preview::mode);
  return codec;
}

const json::Record<SourceHint>& json_codec(json::Tag<SourceHint>) {
  static const auto codec = json::Record<SourceHint>("SourceHint")
                                .field("file", &SourceHint::file)
                                .field("line", &SourceHint::line, json::optional)
                                .field("how", &SourceHint::how)
                                .array_form();
  return codec;
}

const json::Record<PreviewPick>& json_codec(json::Tag<PreviewPick>) {
  static const auto codec = json::Record<PreviewPick>("PreviewPick")
                                .field("id", &PreviewPick::id)
                                .field("preview", &PreviewPick::preview)
                                .field("frame", &PreviewPick::frame)
                                .field("repositoryPath", &PreviewPick::repository_path)
                                .field("repositoryName", &PreviewPick::repository_name)
                                .field("session", &PreviewPick::session)
                                .field("dir", &PreviewPick::dir)
                                .field("cancelled", &PreviewPick::cancelled)
                                .field("command", &PreviewPick::command)
                                .field("url", &PreviewPick::url)
                                .field("selector", &PreviewPick::selector)
                                .field("tag", &PreviewPick::tag)
                                .field("text", &PreviewPick::text)
                                .field("html", &PreviewPick::html)
                                .field("component", &PreviewPick::component)
                                .field("source", &PreviewPick::source)
                                .field("picture", &PreviewPick::picture)
                                .field("pictureData", &PreviewPick::picture_data);
  return codec;
}

std::shared_ptr<PreviewBrowser> PreviewRegistry::preview_browser() const {
  const auto* held = browser.get();
  return held ? *held : nullptr;
}

// The function is copied out under the lock and called after it is released, so the receiver may
// use the registry, even replace this slot, without meeting a lock held by its own thread. An
// empty function means nobody listens yet.
void PreviewRegistry::notify_changed() {
  std::function<void()> send;
  if (auto slot = previews_changed.lock()) send = **slot;
  if (send) send();
}

void PreviewRegistry::send_pick(const PreviewPick& pick) {
  std::function<void(const PreviewPick&)> send;
  if (auto slot = preview_picked.lock()) send = **slot;
  if (send) send(pick);
}

// A clock set before 1970 reads as 0, since a negative count cast to unsigned would become a huge
// time. `now_seconds` is read without a lock, so it has to be set before other tasks use the
// registry.
std::uint64_t PreviewRegistry::now() const {
  if (now_seconds) return now_seconds();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The atomic step gives two tasks starting previews at once different numbers, beginning with
// "p1".
std::string PreviewRegistry::new_preview_id() { return "p" + std::to_string(counter.fetch_add(1)); }

// Paths here are case-sensitive and a backslash is a character of a name, so two texts name the
// same repository only when they are the same text.
bool same_repository_text(std::string_view a, std::string_view b) { return a == b; }

// Answers a copy: changing it does not change the registry, which is what update_preview is for.
std::optional<Preview> find_preview_by_id(PreviewRegistry& registry, std::string_view id) {
  auto previews = registry.previews.lock();
  if (!previews) return std::nullopt;
  for (const Preview& p : **previews)
    if (p.id == id) return p;
  return std::nullopt;
}

std::vector<Preview> previews_snapshot(PreviewRegistry& registry) {
  auto previews = registry.previews.lock();
  if (!previews) return {};
  return **previews;
}

// The snapshot is this function's own copy, so moving records out of it leaves the registry
// untouched.
std::vector<Preview> previews_of_repository(PreviewRegistry& registry, std::string_view repository) {
  std::vector<Preview> found;
  for (Preview& p : previews_snapshot(registry))
    if (same_repository_text(p.repository_path, repository)) found.push_back(std::move(p));
  return found;
}

// Two empty sessions compare equal and an empty one never equals a named one, so asking without a
// session cannot return an agent's preview. Among several matches the one started first wins.
std::optional<Preview> find_preview(PreviewRegistry& registry, std::string_view repository,
                                    const std::optional<std::string>& session) {
  for (Preview& p : previews_of_repository(registry, repository))
    if (p.session == session) return std::move(p);
  return std::nullopt;
}

// Replaces the whole entry, session included: passing none forgets the session noted before. A
// caller that wants to keep it must read it first, as set_preview_on_screen does. The clock is
// read before the lock is taken.
void touch_preview(PreviewRegistry& registry, const std::string& id, std::optional<std::string> session) {
  const std::uint64_t now = registry.now();
  if (auto used = registry.last_used.lock()) (**used)[id] = LastUse{std::move(session), now};
}

std::optional<LastUse> last_use_of_preview(PreviewRegistry& registry, const std::string& id) {
  auto used = registry.last_used.lock();
  if (!used) return std::nullopt;
  const auto found = (*used)->find(id);
  if (found == (*used)->end()) return std::nullopt;
  return found->second;
}

// The key may be a preview's id or a frame's key. A poisoned lock answers false.
bool is_preview_on_screen(PreviewRegistry& registry, const std::string& key) {
  auto on = registry.on_screen.lock();
  return on && (*on)->contains(key);
}

std::optional<Frame> find_frame(PreviewRegistry& registry, const std::string& key) {
  auto frames = registry.frames.lock();
  if (!frames) return std::nullopt;
  const auto found = (*frames)->find(key);
  if (found == (*frames)->end()) return std::nullopt;
  return found->second;
}

void set_preview_on_screen(PreviewRegistry& registry, const std::string& key, bool on) {
  if (auto screen = registry.on_screen.lock()) {
    if (on)
      (*screen)->insert(key);
    else
      (*screen)->erase(key);
  }
  // A frame's use is a use of the preview it shows; the session last noted stays.
  const std::string id = [&] {
    // A frame's key leads to its preview's id, while a key with no frame is taken as the id
    // itself: "p3" without a frame of that key notes a use of "p3".
    const auto frame = find_frame(registry, key);
    return frame ? frame->preview : key;
  }();
  std::optional<std::string> session;
  if (const auto last = last_use_of_preview(registry, id)) session = last->session;
  touch_preview(registry, id, std::move(session));
}

std::vector<Frame> frames_of_preview(PreviewRegistry& registry, const std::string& id) {
  std::vector<Frame> found;
  if (auto frames = registry.frames.lock())
    for (const auto& [key, frame] : **frames)
      if (frame.preview == id) found.push_back(frame);
  // The map yields frames in key order and the stable sort keeps that order among equal widths, so
  // widths 1280, 390, 390 come out as the two 390s by key, then 1280.
  std::stable_sort(found.begin(), found.end(),
                   [](const Frame& a, const Frame& b) { return a.size.width < b.size.width; });
  return found;
}

void close_frame(PreviewRegistry& registry, const std::string& key) {
  // The answer is ignored on purpose: when no window has the label any more, the page and frame
  // entries below must still go.
  if (auto browser = registry.preview_browser()) (void)browser->close_page(page_label(key));
  // Dropping the last handle destroys the page with its connection and console. Declared out here,
  // the handle outlives both locks below; a task that still holds the page keeps it alive longer.
  std::shared_ptr<PreviewPage> page;  // let go outside the lock
  if (auto pages = registry.pages.lock()) {
    const auto found = (*pages)->find(key);
    if (found != (*pages)->end()) {
      page = std::move(found->second);
      (*pages)->erase(found);
    }
  }
  if (auto frames = registry.frames.lock()) (*frames)->erase(key);
}

// The caller shares ownership, so the page stays valid for it even if close_frame removes the
// entry meanwhile. A poisoned lock gives the same sentence as a missing page.
std::expected<std::shared_ptr<PreviewPage>, std::string> preview_page_handle(PreviewRegistry& registry,
                                                                             const std::string& key) {
  if (auto pages = registry.pages.lock()) {
    const auto found = (*pages)->find(key);
    if (found != (*pages)->end()) return found->second;
  }
  return std::unexpected("The preview " + key + " is not showing a page yet.");
}

// Finding and erasing happen under one lock, so of two callers for the same id only one gets the
// work and stops its server. An empty answer can mean either no work or work without a running
// build.
std::optional<std::string> take_preview_work(PreviewRegistry& registry, const std::string& id) {
  std::optional<PreviewWork> taken;
  {
    auto work = registry.work.lock();
    if (!work) return std::nullopt;
    const auto found = (*work)->find(id);
    if (found == (*work)->end()) return std::nullopt;
    taken = std::move(found->second);
    (*work)->erase(found);
  }
  // Runs after the inner block has released the lock, so other tasks can reach the work map while
  // the server stops.
  if (taken->site_server) taken->site_server->stop();
  return taken->terminal;
}

// `change` runs while the list is locked, so it must be short and must not call anything that
// locks `previews`, such as find_preview_by_id. False means no such id or a poisoned lock. The
// interface is not told here; that takes a separate notify_changed.
bool update_preview(PreviewRegistry& registry, const std::string& id, const std::function<void(Preview&)>& change) {
  auto previews = registry.previews.lock();
  if (!previews) return false;
  for (Preview& p : **previews) {
    if (p.id != id) continue;
    change(p);
    return true;
  }
  return false;
}

}  // namespace morvik::ide
