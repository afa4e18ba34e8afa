#pragma once
// Page windows: web views of their own laid over the main window's page, each showing an outside
// address (a preview of the person's application), each with its own content, scripts and data,
// never the interface's, and each carrying its page's DevTools commands and events itself. The
// previews know it as their preview browser.
//
// Every member is safe from any thread: the work runs on the main thread and the caller waits for
// it. A label no page window has answers "the preview page {label} is gone".

#include <expected>
#include <memory>
#include <string>

#include "ide/cdp/cdp_connection.hpp"

namespace morvik::ide::shell {

// A rectangle of the main window's page, in its CSS pixels from the page's top left corner.
struct PageRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class PageViews {
 public:
  virtual ~PageViews() = default;

  // The page's own DevTools host, publishing the page's events on `events`.
  virtual std::expected<std::shared_ptr<cdp::CdpHost>, std::string> open_host(const std::string& label,
                                                                              cdp::CdpEvents events) = 0;
  // A hidden page window, 1 by 1 at the window's corner, showing `address`.
  virtual std::expected<void, std::string> make_page(const std::string& label, const std::string& address) = 0;
  // Lays the page window over `box` (the page's place in the main window), covering exactly `shown`
  // of it: the part of the box in view, cut by whatever the interface scrolls or lays over it. The
  // page window never covers anything outside `shown` (nor outside `box`); with `shown` empty it is
  // off the screen until placed again. The page is laid out at its box's size, in view or partly:
  // what lies outside `shown` is cut away, as the interface around it is scrolled off.
  virtual std::expected<void, std::string> place_page(const std::string& label, const PageRect& box,
                                                      const PageRect& shown) = 0;
  virtual std::expected<void, std::string> zoom_page(const std::string& label, double factor) = 0;
  virtual std::expected<void, std::string> set_page_visible(const std::string& label, bool visible) = 0;
  // Gives the keyboard back to the program's own page.
  virtual std::expected<void, std::string> focus_main_window() = 0;
  virtual std::expected<void, std::string> close_page(const std::string& label) = 0;
  virtual std::expected<void, std::string> navigate_page(const std::string& label, const std::string& address) = 0;
};

}  // namespace morvik::ide::shell
