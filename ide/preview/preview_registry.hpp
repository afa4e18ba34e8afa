#pragma once
// The running previews of the person's applications, for one run of the program (nothing of it is
// stored): each preview's record, the pages attached to them with their DevTools connections and
// console lines, the design room's frames, which pages are on the person's screen, when each
// preview was last used, what runs behind each (a build's terminal, a static site server), and the
// person's picks. Every member has its own lock; no operation holds two, or holds one while it
// waits. A poisoned lock reads as empty, and writes that must record something answer "the
// previews are unavailable".

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/sync/once_slot.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/cdp/cdp_connection.hpp"
#include "ide/preview/preview_browser.hpp"
#include "ide/preview/preview_sweep.hpp"

namespace morvik::ide {

class SiteServer;

// One preview, as the interface receives it.
struct Preview {
  std::string id;                      // "p1", "p2"… never reused in a run
  std::string repository_path;         // as the caller gave it
  std::string repository_name;         // its last component
  std::string dir;                     // the folder built or run from
  std::optional<std::string> session;  // the agent session whose worktree it shows
  std::optional<std::string> server;   // live mode: the terminal session of the development server
  std::optional<std::string> url;
  std::string state = "starting";  // "starting", "ready" or "failed"
  std::optional<std::string> problem;
  std::string label;
  std::optional<std::string> activity;
  std::optional<std::string> limited;  // always none; written all the same
  std::string mode = "static";         // "static" or "live"
};
const json::Record<Preview>& json_codec(json::Tag<Preview>);

struct FrameSize {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
// A page of a preview that the design room shows at a set size.
struct Frame {
  std::string key;
  std::string preview;
  FrameSize size;
  double zoom = 1;  // the page's zoom as last laid over its box
};

// What runs behind one static preview.
struct PreviewWork {
  std::optional<std::string> built_from;  // the work's fingerprint when the last finished build began
  std::optional<std::string> terminal;    // the build's terminal session while it runs
  std::shared_ptr<SiteServer> site_server;
  bool has_build = false;
};

// The console lines of one attached page: two bounded buffers and a count of every line made.
struct PageConsole {
  sync::Poisonable<std::deque<std::string>> lines_a;  // kept for readers that take lines away
  sync::Poisonable<std::deque<std::string>> lines;    // what `preview_console` reads
  sync::Poisonable<std::uint64_t> count{0};
  // The position its collector has reached among the page's events: every event before it has left
  // its line here. The largest number once the events have ended.
  std::atomic<std::uint64_t> handled{0};
};

// One attached page; shared by the registry and the tasks that use it.
struct PreviewPage {
  std::shared_ptr<cdp::CdpConnection> connection;
  std::shared_ptr<PageConsole> console = std::make_shared<PageConsole>();
};

// Where a picked element's source was written, as the page's pick script found it.
struct SourceHint {
  std::string file;
  std::optional<std::uint32_t> line;
  std::string how;
};

// What the person pointed at in a preview page (or that they cancelled, or pressed a shortcut).
struct PreviewPick {
  std::string id;
  std::string preview;
  std::optional<std::string> frame;
  std::string repository_path;
  std::string repository_name;
  std::optional<std::string> session;
  std::string dir;
  bool cancelled = false;
  std::optional<std::string> command;
  std::string url;
  std::string selector;
  std::string tag;
  std::string text;
  std::string html;
  std::optional<std::string> component;
  std::optional<SourceHint> source;
  std::optional<std::string> picture;
  std::optional<std::string> picture_data;
};
const json::Record<SourceHint>& json_codec(json::Tag<SourceHint>);
const json::Record<PreviewPick>& json_codec(json::Tag<PreviewPick>);

struct LastUse {
  std::optional<std::string> session;
  std::uint64_t at = 0;  // Unix seconds
};

class PreviewRegistry {
 public:
  explicit PreviewRegistry(std::filesystem::path pictures_) : pictures(std::move(pictures_)) {}

  const std::filesystem::path pictures;  // where picks' pictures go

  sync::Poisonable<std::vector<Preview>> previews;  // in the order started
  sync::Poisonable<std::map<std::string, std::shared_ptr<PreviewPage>>> pages;
  sync::Poisonable<std::map<std::string, Frame>> frames;
  std::atomic<std::uint64_t> counter{1};
  sync::Poisonable<std::set<std::string>> on_screen;
  sync::Poisonable<std::map<std::string, LastUse>> last_used;
  sync::Poisonable<std::map<std::string, PreviewWork>> work;
  sync::OnceSlot<std::shared_ptr<PreviewBrowser>> browser;
  sync::OnceSlot<PreviewStopHooks> stop_hooks;
  sync::Poisonable<std::map<std::string, PreviewPick>> picks;
  // Send `previews-changed` and `preview-picked`; they do nothing until start-up fills them.
  sync::Poisonable<std::function<void()>> previews_changed;
  sync::Poisonable<std::function<void(const PreviewPick& picked)>> preview_picked;
  // The wall clock in Unix seconds; tests put their own.
  std::function<std::uint64_t()> now_seconds;

  // The preview browser, or null before start-up has made it.
  std::shared_ptr<PreviewBrowser> preview_browser() const;
  void notify_changed();
  void send_pick(const PreviewPick& pick);
  std::uint64_t now() const;
  // "p" and the next number.
  std::string new_preview_id();
};

std::optional<Preview> find_preview_by_id(PreviewRegistry& registry, std::string_view id);
std::vector<Preview> previews_snapshot(PreviewRegistry& registry);
// Previews whose repository is `repository`, compared as texts.
std::vector<Preview> previews_of_repository(PreviewRegistry& registry, std::string_view repository);
// The first of them for `session` (none: only the checkout's preview).
std::optional<Preview> find_preview(PreviewRegistry& registry, std::string_view repository,
                                    const std::optional<std::string>& session);
void touch_preview(PreviewRegistry& registry, const std::string& id, std::optional<std::string> session);
std::optional<LastUse> last_use_of_preview(PreviewRegistry& registry, const std::string& id);
bool is_preview_on_screen(PreviewRegistry& registry, const std::string& key);
// Puts the page key on or off the screen and notes a use of its preview now.
void set_preview_on_screen(PreviewRegistry& registry, const std::string& key, bool on);
std::optional<Frame> find_frame(PreviewRegistry& registry, const std::string& key);
// The preview's frames, narrowest first.
std::vector<Frame> frames_of_preview(PreviewRegistry& registry, const std::string& id);
void close_frame(PreviewRegistry& registry, const std::string& key);
// The page shown under `key`, or "The preview {key} is not showing a page yet."
std::expected<std::shared_ptr<PreviewPage>, std::string> preview_page_handle(PreviewRegistry& registry,
                                                                             const std::string& key);
// Takes the preview's work out, stopping its site server; answers the build terminal to stop.
std::optional<std::string> take_preview_work(PreviewRegistry& registry, const std::string& id);
// Changes the record of `id` in place when it is there; answers whether it was.
bool update_preview(PreviewRegistry& registry, const std::string& id, const std::function<void(Preview&)>& change);

// True when both texts name the same repository: the same text, letter case and "\" included.
bool same_repository_text(std::string_view a, std::string_view b);

}  // namespace morvik::ide
