#pragma once
// What the person does with a preview's page from the interface: show it (hiding the others),
// place it where the preview pane is, navigate, reload, and point at an element with the pick
// script. Each answers null or a sentence.

#include <expected>
#include <optional>
#include <string>

#include "common/json/fwd.hpp"
#include "ide/preview/preview_browser.hpp"
#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {

// A box of the interface's page that a page window is laid over (also read as [x, y, width, height]).
struct PageBounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  shell::PageRect rect() const { return {x, y, width, height}; }
};
const json::Record<PageBounds>& json_codec(json::Tag<PageBounds>);

// Shows the page of `key` and hides every other page window; with no key hides them all.
void show_preview_page(PreviewRegistry& registry, const std::optional<std::string>& key);
// Lays the page window of `id` over `bounds`, covering only `shown` of it (the part in view; the
// whole box when not given). Nothing is asked of the registry: the label is made from the id.
std::expected<void, std::string> place_preview_page(PreviewRegistry& registry, const std::string& id,
                                                    const PageBounds& bounds,
                                                    const std::optional<PageBounds>& shown = std::nullopt);
std::expected<void, std::string> navigate_preview_page(PreviewRegistry& registry, const std::string& id,
                                                       const std::string& url);
std::expected<void, std::string> reload_preview_page(PreviewRegistry& registry, const std::string& id);
std::expected<void, std::string> point_in_preview(PreviewRegistry& registry, const std::string& id);
// Hands a pointing key to the page: true when pointing was under way. "{key} is not a pointing key."
// for anything but Enter, Escape and the four arrows.
std::expected<bool, std::string> point_key_in_preview(PreviewRegistry& registry, const std::string& id,
                                                      const std::string& key);
std::expected<void, std::string> unpoint_preview(PreviewRegistry& registry, const std::string& id);

}  // namespace morvik::ide
