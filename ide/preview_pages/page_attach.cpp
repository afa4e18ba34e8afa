/*
 * Builds a driven page step by step on the caller's thread, then leaves two threads reading its
 * events. One thread feeds the page's console record. The other runs the event loop, which hands
 * pick reports to the pick handler and error texts to the sink. The registry ties these together:
 * the page is recorded there under its key, and the handler looks it up again by that key to take
 * the picture. The order in attaching matters, because the binding, the script and the console
 * subscription must be in place before the real address loads.
 */
#include "ide/preview_pages/page_attach.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "common/crypto/base64.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/runtime/runtime.hpp"
#include "common/text/utf8.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/preview/pick_script.hpp"
#include "ide/preview/preview_console.hpp"

namespace morvik::ide {

namespace {

using cdp::Json;

// Null when `object` is not an object or lacks the key, so callers can chain lookups without
// checking first. The pointer reaches into `object` and is valid only while that value lives
// unchanged.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A missing member, one of another type and an empty text all come out as "".
std::string string_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Unlike string_member, this keeps a missing member apart from an empty one: a report whose
// `command` is "" still counts as a command.
std::optional<std::string> optional_string(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Takes the pointer as member returns it, null included.
double number_or(const Json* value, double fallback) {
  return value && value->is_number() ? value->get<double>() : fallback;
}

// The source the page names, kept only when its file lies inside the folder the preview shows: any
// script of the page can call the binding, so a path outside it is never handed on.
std::optional<SourceHint> source_hint(const Json* source, const std::string& dir) {
  // With `dir` "/work/shop", "src/App.tsx" resolves to "/work/shop/src/App.tsx" and is kept, while
  // "../../outside/secret.ts" resolves to "/outside/secret.ts" and is dropped. The hint goes back
  // with the file as the page wrote it, not as resolved.
  if (!source) return std::nullopt;
  auto hint = json::read_text<SourceHint>(source->dump());
  if (!hint) return std::nullopt;
  const std::filesystem::path file(hint->file);
  // Both paths are normalised before the comparison, since a path with ".." steps can begin with
  // the folder's name and still lead out of it.
  const std::filesystem::path folder = std::filesystem::path(dir).lexically_normal();
  const std::filesystem::path resolved = (file.is_absolute() ? file : folder / file).lexically_normal();
  if (!morvik::fs::is_inside(resolved.string(), folder.string())) return std::nullopt;
  return std::move(*hint);
}

std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives 0; the cast to unsigned would otherwise wrap to a huge number.
  return since.count() < 0
             ? 0
             : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The change is announced after the state and address are written, so a listener that reads the
// preview at once finds both.
void mark_preview_ready(PreviewRegistry& registry, const std::string& key, const std::string& address) {
  update_preview(registry, key, [&](Preview& p) {
    p.state = "ready";
    p.url = address;
  });
  registry.notify_changed();
}

}  // namespace

std::expected<std::shared_ptr<cdp::CdpConnection>, std::string> connect_page_host(PreviewBrowser& browser,
                                                                                  const std::string& label) {
  // The host is given the channel as it opens, and the connection takes it over afterwards; the
  // move has to stay last, because open_host still needs `events`.
  cdp::CdpEvents events(cdp::k_cdp_event_capacity);
  auto host = browser.open_host(label, events);
  if (!host) return std::unexpected(std::move(host.error()));
  return cdp::CdpConnection::over_host(std::move(*host), std::move(events));
}

std::expected<void, std::string> attach_preview_page(const std::shared_ptr<PreviewRegistry>& registry,
                                                     const std::string& key, const std::string& address,
                                                     PreviewErrorSink errors) {
  auto browser = registry->preview_browser();
  if (!browser) return std::unexpected(std::string("The preview browser is not available."));
  const std::string label = page_label(key);
  // The page starts on a blank document so that the binding and script can be installed before the
  // address loads.
  if (auto made = browser->make_page(label, "about:blank#morvik-" + label); !made) return made;
  auto connection = connect_page_host(*browser, label);
  if (!connection) return std::unexpected(std::move(connection.error()));
  const auto& page = **connection;
  // The first command that fails ends the attachment with its own error, before any thread is
  // started or page recorded.
  for (const auto& [method, params] : std::initializer_list<std::pair<std::string_view, Json>>{
           {"Page.enable", Json::object()},
           {"Runtime.enable", Json::object()},
           {"Runtime.addBinding", Json{{"name", k_pick_binding}}},
           {"Page.addScriptToEvaluateOnNewDocument", Json{{"source", k_pick_script}}},
       }) {
    if (auto answer = page.call(method, params); !answer) return std::unexpected(std::move(answer.error()));
  }
  // The blank page may refuse it; the script is installed for every later document all the same.
  (void)page.call("Runtime.evaluate", Json{{"expression", k_pick_script}});

  auto record = std::make_shared<PreviewPage>();
  record->connection = *connection;
  // The subscription is made in the capture, on this thread and before navigation, so what the
  // page logs while loading is collected even if the new thread starts late.
  runtime::spawn_thread("page-console", [events = page.subscribe(), console = record->console]() mutable {
    collect_page_console(std::move(events), *console);
  });
  if (auto navigated = cdp::cdp_navigate(page, address); !navigated) return navigated;
  {
    // Recorded before the event loop starts, because a pick report finds its page through this
    // map. An earlier record under the same key is replaced, and the lock ends with this block.
    auto pages = registry->pages.lock();
    if (!pages) return std::unexpected(std::string("the previews are unavailable"));
    (**pages)[key] = record;
  }
  // This subscription comes after navigation, so errors raised before it reach the console record
  // but not the sink. The weak pointer keeps the loop from holding the registry alive.
  runtime::spawn_thread("page-events", [key, events = page.subscribe(), weak = std::weak_ptr(registry),
                                        errors = std::move(errors)]() mutable {
    page_event_loop(key, std::move(events), std::move(weak), std::move(errors));
  });
  // Last, so that whoever sees "ready" also finds the page in the registry.
  mark_preview_ready(*registry, key, address);
  return {};
}

std::optional<std::string> page_error_text(const cdp::CdpEvent& event) {
  if (event.method == "Runtime.consoleAPICalled" && string_member(event.params, "type") == "error" &&
      member(event.params, "type")->is_string()) {
    // The arguments are joined with single spaces: console.error('boom', 1) gives "error: boom 1".
    // Without `args` a null value is passed on instead.
    const Json* args = member(event.params, "args");
    std::string text = "error: ";
    const auto texts = remote_object_texts(args ? *args : Json());
    for (std::size_t i = 0; i < texts.size(); ++i) text += (i ? " " : "") + texts[i];
    return text;
  }
  if (event.method == "Runtime.exceptionThrown") return uncaught_text(event.params);
  return std::nullopt;
}

void page_event_loop(const std::string& key, cdp::CdpEventReceiver events, std::weak_ptr<PreviewRegistry> registry,
                     PreviewErrorSink errors) {
  for (;;) {
    auto event = events.recv();
    // A burst of console output while a pick waits for its picture must not end the loop for good.
    if (!event && event.error().kind == sync::BroadcastStop::Kind::lagged) continue;
    if (!event) return;
    // Held for one event and released before the next recv, so a loop waiting on a quiet page does
    // not keep the registry alive.
    auto alive = registry.lock();
    if (!alive) return;
    if (event->method == "Runtime.bindingCalled" && string_member(event->params, "name") == k_pick_binding) {
      // A payload that is missing or not text becomes "{}", which still parses and so is handled
      // as a pick with empty fields.
      const Json* payload = member(event->params, "payload");
      handle_pick_report(*alive, key, payload && payload->is_string() ? payload->get<std::string>() : "{}");
    } else if (auto error = page_error_text(*event)) {
      // Errors of a design frame are not passed on. The sink runs on this thread, so the next
      // event waits until it returns.
      if (errors && !find_frame(*alive, key)) {
        if (auto preview = find_preview_by_id(*alive, key)) errors(*preview, *error);
      }
    }
  }
}

void handle_pick_report(PreviewRegistry& registry, const std::string& key, std::string_view payload) {
  const auto frame = find_frame(registry, key);
  // For a frame, the pick belongs to the frame's preview, while the page to photograph is still
  // looked up by `key`.
  const std::string id = frame ? frame->preview : key;
  const auto preview = find_preview_by_id(registry, id);
  if (!preview) return;
  auto browser = registry.preview_browser();
  if (!browser) return;
  (void)browser->focus_main_window();
  // The main window has been asked for focus by now, so even a report that does not parse brings
  // the person back. `report` refers into `read`, which must outlive it.
  const auto read = json::parse_ordered(payload);
  if (!read) return;
  const Json& report = *read;

  PreviewPick pick;
  // Present-day millisecond counts have equal length, so these ids sort by time even as text. The
  // id also names the picture file.
  pick.id = "pick-" + std::to_string(now_millis());
  pick.preview = id;
  if (frame) pick.frame = frame->key;
  pick.repository_path = preview->repository_path;
  pick.repository_name = preview->repository_name;
  pick.session = preview->session;
  pick.dir = preview->dir;
  const Json* cancelled = member(report, "cancelled");
  // Only the JSON value true cancels; 1 or "true" does not.
  pick.cancelled = cancelled && cancelled->is_boolean() && cancelled->get<bool>();
  pick.command = optional_string(report, "command");
  // A cancelled pick or a command needs neither page nor picture and goes straight to being kept
  // and sent.
  if (!pick.cancelled && !pick.command) {
    pick.url = string_member(report, "url");
    pick.selector = string_member(report, "selector");
    pick.tag = string_member(report, "tag");
    pick.text = string_member(report, "text");
    pick.html = string_member(report, "html");
    pick.component = optional_string(report, "component");
    pick.source = source_hint(member(report, "source"), preview->dir);
    auto page = preview_page_handle(registry, key);
    if (!page) return;
    const auto& connection = *(*page)->connection;
    const auto scroll = cdp::cdp_evaluate(connection, "[scrollX, scrollY]");
    // Counts as 0 when the evaluation failed or gave no such number, so the picture is still
    // attempted.
    const auto scroll_at = [&](std::size_t i) {
      return scroll && scroll->is_array() && scroll->size() > i ? number_or(&(*scroll)[i], 0) : 0.0;
    };
    const Json* rect = member(report, "rect");
    const auto of_rect = [&](std::string_view k, double fallback) {
      return rect ? number_or(member(*rect, k), fallback) : fallback;
    };
    // The page is outside input: a clip it names is kept to the page and to a sane size.
    constexpr double k_largest = 16384;
    // The element's box, moved by the scroll offset, gets a margin of 8 on each side. A box at
    // 40,100 sized 120 by 40 on a page scrolled down 300 gives 32,392 sized 136 by 56. Without a
    // rect on an unscrolled page the clip is 17 by 17 at the corner.
    cdp::Clip clip{std::max(of_rect("x", 0) + scroll_at(0) - 8, 0.0), std::max(of_rect("y", 0) + scroll_at(1) - 8, 0.0),
                   std::clamp(of_rect("width", 1) + 16, 1.0, k_largest),
                   std::clamp(of_rect("height", 1) + 16, 1.0, k_largest)};
    // An offset beyond 65536 falls back to 0 instead of being cut to the limit.
    if (!std::isfinite(clip.x) || clip.x > k_largest * 4) clip.x = 0;
    if (!std::isfinite(clip.y) || clip.y > k_largest * 4) clip.y = 0;
    // A failed capture leaves both picture fields unset, and a failed write leaves out just the
    // path; the pick is sent either way.
    if (auto png = cdp::cdp_capture_screenshot(connection, clip)) {
      const auto file = registry.pictures / (pick.id + ".png");
      if (morvik::fs::write_file_atomic(file, *png)) pick.picture = text::lossy_utf8(file.string());
      pick.picture_data = "data:image/png;base64," + crypto::base64_encode(*png);
    }
  }
  if (auto picks = registry.picks.lock()) {
    // Picks hold pictures: only the latest are kept.
    constexpr std::size_t k_picks_kept = 64;
    (**picks)[pick.id] = pick;
    while ((*picks)->size() > k_picks_kept) (*picks)->erase((*picks)->begin());
  }
  // Sent after it is stored and the lock is released, so a receiver can look the pick up by its
  // id. If the lock could not be had, the pick is sent without being kept.
  registry.send_pick(pick);
}

}  // namespace morvik::ide
