#pragma once
// The preview browser: the one object that makes, places, shows, hides, zooms, navigates and
// closes the page windows of previews inside the main window, and hands out a page's DevTools
// host. The window shell implements it as its page windows; every member is safe from any task and
// fails with a sentence ("the preview page {label} is gone" when no page window has the label).

#include <string>

#include "ide/shell/page_views.hpp"

namespace morvik::ide {

using PreviewBrowser = shell::PageViews;

// The label of a page window: "preview-" and the page key.
inline std::string page_label(const std::string& key) { return "preview-" + key; }

}  // namespace morvik::ide
