#pragma once
// The preview browser: the one object that makes, places, shows, hides, zooms, navigates and
// closes the page windows of previews inside the main window, and hands out a page's DevTools
// host. The window shell implements it; every member is safe from any task and fails with a
// sentence ("the preview page {label} is gone" when no page window has the label).

#include <expected>
#include <memory>
#include <string>

#include "ide/cdp/cdp_connection.hpp"

namespace morvik::ide {

class PreviewBrowser {
 public:
  virtual ~PreviewBrowser() = default;

  // The page's own DevTools host, publishing the page's events on `events`.
  virtual std::expected<std::shared_ptr<cdp::CdpHost>, std::string> open_host(const std::string& label,
                                                                              cdp::CdpEvents events) = 0;
  // A hidden page window, 1 by 1 at the window's corner, showing `address`.
  virtual std::expected<void, std::string> make_page(const std::string& label, const std::string& address) = 0;
  virtual std::expected<void, std::string> place_page(const std::string& label, double x, double y, double width,
                                                      double height) = 0;
  virtual std::expected<void, std::string> zoom_page(const std::string& label, double factor) = 0;
  virtual std::expected<void, std::string> set_page_visible(const std::string& label, bool visible) = 0;
  // Gives the keyboard back to the program's own page.
  virtual std::expected<void, std::string> focus_main_window() = 0;
  virtual std::expected<void, std::string> close_page(const std::string& label) = 0;
  virtual std::expected<void, std::string> navigate_page(const std::string& label, const std::string& address) = 0;
};

// The label of a page window: "preview-" and the page key.
inline std::string page_label(const std::string& key) { return "preview-" + key; }

}  // namespace morvik::ide
