/*
 * Lets tests run preview code against real browser pages. Making a page opens a new target through
 * the browser's debug port and stores its WebSocket address under the label; opening a host looks
 * that address up, connects, and passes the page's events on. Commands then travel over that
 * connection, so a page has to be made before its host is opened. Placing, zooming, focusing,
 * closing and navigating do nothing and report success.
 */
#pragma once
// Tests only: the preview browser played by a real headless Chromium, each page window one of its
// targets, whose host carries the page's commands over the target's own WebSocket.

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "ide/cdp/cdp_connection.hpp"
#include "ide/cdp/debug_port.hpp"
#include "ide/preview/preview_browser.hpp"

namespace morvik::ide::cdp::testing {

// A host that carries a page window's commands over a socket connection to a real browser page.
class SocketHost final : public CdpHost {
 public:
  explicit SocketHost(std::shared_ptr<CdpConnection> page) : page_(std::move(page)) {}
  void call(std::string method, std::string params, CdpDone done) override {
    // Each command waits for its answer on a thread of its own, so the caller is not held up, but
    // commands made back to back may reach the page in either order. The thread holds the
    // connection, not this host, so the host may go first. `params` must be valid JSON, as an
    // exception leaving the thread would end the process.
    std::thread([page = page_, method, params, d = std::move(done)]() mutable {
      auto answer = page->call(method, Json::parse(params));
      if (answer)
        d.result(answer->dump());
      else
        d.error(answer.error());
    }).detach();
  }

 private:
  std::shared_ptr<CdpConnection> page_;
};

class ChromiumBrowser final : public PreviewBrowser {
 public:
  explicit ChromiumBrowser(std::uint16_t port) : port_(port) {}
  std::expected<std::shared_ptr<CdpHost>, std::string> open_host(const std::string& label, CdpEvents events) override {
    std::string address;
    {
      // Held only for the lookup, so a slow connection does not block calls for other pages.
      std::lock_guard lock(mutex_);
      const auto found = targets_.find(label);
      if (found == targets_.end()) return std::unexpected("the preview page " + label + " is gone");
      address = found->second;
    }
    auto page = CdpConnection::connect(address);
    if (!page) return std::unexpected(page.error());
    // The subscription is made in the capture, before the thread starts, so events from then on
    // are not missed.
    std::thread([rx = (*page)->subscribe(), events]() mutable {
      // Falling behind loses some events but does not end the loop; any other error does.
      for (auto event = rx.recv(); event || event.error().kind == sync::BroadcastStop::Kind::lagged; event = rx.recv())
        if (event) events.send(*event);
    }).detach();
    return std::make_shared<SocketHost>(*page);
  }
  std::expected<void, std::string> make_page(const std::string& label, const std::string&) override {
    auto opened = debug_port_request(port_, "PUT", "/json/new?about:blank");
    if (!opened) return std::unexpected(opened.error());
    std::lock_guard lock(mutex_);
    // Making a page again under the same label replaces the stored address.
    targets_[label] = Json::parse(*opened)["webSocketDebuggerUrl"].get<std::string>();
    return {};
  }
  std::expected<void, std::string> place_page(const std::string&, const shell::PageRect&,
                                              const shell::PageRect&) override {
    return {};
  }
  std::expected<void, std::string> zoom_page(const std::string&, double) override { return {}; }
  std::expected<void, std::string> set_page_visible(const std::string& label, bool visible) override {
    std::lock_guard lock(mutex_);
    visible_[label] = visible;
    return {};
  }
  std::expected<void, std::string> focus_main_window() override { return {}; }
  std::expected<void, std::string> close_page(const std::string&) override { return {}; }
  std::expected<void, std::string> navigate_page(const std::string&, const std::string&) override { return {}; }

  // Returns a copy made under the lock, so a test can examine it while pages change.
  std::map<std::string, bool> visible() {
    std::lock_guard lock(mutex_);
    return visible_;
  }

 private:
  std::uint16_t port_;
  // Guards both maps; the port is set once at construction and needs no lock.
  std::mutex mutex_;
  std::map<std::string, std::string> targets_;
  std::map<std::string, bool> visible_;
};

}  // namespace morvik::ide::cdp::testing
