/*
 * Carries out what the IDE asks of pages that are already attached: show, place, navigate, reload
 * and point. Commands for the content look the page up in the registry and go over its DevTools
 * connection, while those for the window go to the preview browser under the page's label.
 * Pointing is done by the script installed in the page; its picks come back through the page's
 * event loop, not as a result here.
 */
#include "ide/preview_pages/page_commands.hpp"

#include <array>

#include "ide/cdp/page_ops.hpp"

namespace morvik::ide {

namespace {

const std::string k_no_browser = "The preview browser is not available.";

// A lookup failure and an evaluation failure both come back as the error text they were given.
std::expected<cdp::Json, std::string> evaluate_in(PreviewRegistry& registry, const std::string& id,
                                                  std::string_view expression) {
  auto page = preview_page_handle(registry, id);
  if (!page) return std::unexpected(std::move(page.error()));
  return cdp::cdp_evaluate(*(*page)->connection, expression);
}

}  // namespace

// Without a key every page is hidden.
void show_preview_page(PreviewRegistry& registry, const std::optional<std::string>& key) {
  auto browser = registry.preview_browser();
  if (!browser) return;
  // The keys are copied so that the lock on the pages is released before the browser and the
  // registry are called. If the lock cannot be had, the list stays empty and nothing changes.
  std::vector<std::string> keys;
  if (auto pages = registry.pages.lock())
    for (const auto& [k, page] : **pages) keys.push_back(k);
  for (const std::string& k : keys) {
    const bool visible = key && *key == k;
    // The registry's flag follows the browser: it is left alone when the window could not be
    // changed.
    if (browser->set_page_visible(page_label(k), visible)) set_preview_on_screen(registry, k, visible);
  }
}

std::expected<void, std::string> place_preview_page(PreviewRegistry& registry, const std::string& id,
                                                    const PageBounds& bounds, const std::optional<PageBounds>& shown) {
  auto browser = registry.preview_browser();
  if (!browser) return std::unexpected(k_no_browser);
  // Without a separate shown area, the whole of `bounds` counts as shown.
  return browser->place_page(page_label(id), bounds.rect(), shown.value_or(bounds).rect());
}

std::expected<void, std::string> navigate_preview_page(PreviewRegistry& registry, const std::string& id,
                                                       const std::string& url) {
  auto page = preview_page_handle(registry, id);
  if (!page) return std::unexpected(std::move(page.error()));
  return cdp::cdp_navigate(*(*page)->connection, url);
}

std::expected<void, std::string> reload_preview_page(PreviewRegistry& registry, const std::string& id) {
  auto page = preview_page_handle(registry, id);
  if (!page) return std::unexpected(std::move(page.error()));
  return cdp::cdp_reload_page(*(*page)->connection);
}

std::expected<void, std::string> point_in_preview(PreviewRegistry& registry, const std::string& id) {
  // Checked first, so that asking for a page that is gone does not hide the others.
  auto page = preview_page_handle(registry, id);
  if (!page) return std::unexpected(std::move(page.error()));
  // A design frame is pointed in where it stands.
  if (!find_frame(registry, id)) show_preview_page(registry, id);
  // In a document without the script the guard yields undefined instead of throwing, and the call
  // still succeeds.
  auto answer = cdp::cdp_evaluate(*(*page)->connection, "window.__morvik && window.__morvik.pick()");
  if (!answer) return std::unexpected(std::move(answer.error()));
  return {};
}

std::expected<bool, std::string> point_key_in_preview(PreviewRegistry& registry, const std::string& id,
                                                      const std::string& key) {
  static constexpr std::array<std::string_view, 6> keys{"Enter",     "Escape",    "ArrowUp",
                                                        "ArrowDown", "ArrowLeft", "ArrowRight"};
  // Anything outside the list is refused before the page is looked up, so a misspelt key gives
  // this message even when there is no page.
  if (std::find(keys.begin(), keys.end(), key) == keys.end()) return std::unexpected(key + " is not a pointing key.");
  // Dumping the key as JSON yields a quoted script literal, so Enter is sent as key("Enter").
  auto answer =
      evaluate_in(registry, id, "window.__morvik ? window.__morvik.key(" + cdp::Json(key).dump() + ") : false");
  if (!answer) return std::unexpected(std::move(answer.error()));
  // An answer that is not a boolean counts as false.
  return answer->is_boolean() && answer->get<bool>();
}

// Focus returns to the main window once the page has cancelled; if the page is gone or the
// evaluation fails, that error is returned and focus stays where it is.
std::expected<void, std::string> unpoint_preview(PreviewRegistry& registry, const std::string& id) {
  auto answer = evaluate_in(registry, id, "window.__morvik && window.__morvik.cancel()");
  if (!answer) return std::unexpected(std::move(answer.error()));
  auto browser = registry.preview_browser();
  if (!browser) return std::unexpected(k_no_browser);
  return browser->focus_main_window();
}

}  // namespace morvik::ide
