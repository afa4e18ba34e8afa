#pragma once
// Turning a preview (or a design frame) into a page the program drives: the preview browser makes
// its page window, its DevTools host is opened, the page is prepared with the pick script and its
// binding, its console collector and event loop start, it is navigated and recorded, and its
// preview is marked ready. The event loop turns the pick script's reports into picks with a
// picture, and the page's errors into one waiting card per preview.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "ide/cdp/cdp_connection.hpp"
#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {

// Raises the card that tells the person a preview hit an error (`text`, cut and trimmed); the
// composition root fills it with the inbox. Drops the error when the preview already has such a
// card waiting.
using PreviewErrorSink = std::function<void(const Preview& preview, const std::string& text)>;

// Attaches the page of `key` at `address`. Fails with the first failing step's own sentence, or
// "the previews are unavailable". Blocks the calling thread.
std::expected<void, std::string> attach_preview_page(const std::shared_ptr<PreviewRegistry>& registry,
                                                     const std::string& key, const std::string& address,
                                                     PreviewErrorSink errors = {});

// A connection whose commands the page window's host carries.
std::expected<std::shared_ptr<cdp::CdpConnection>, std::string> connect_page_host(PreviewBrowser& browser,
                                                                                  const std::string& label);

// The page's event loop: reads until the channel closes or the registry is gone. A burst that
// outruns it costs the events it missed, not the loop.
void page_event_loop(const std::string& key, cdp::CdpEventReceiver events, std::weak_ptr<PreviewRegistry> registry,
                     PreviewErrorSink errors);

// One report of the pick script (`payload`, its JSON text) on the page of `key`: kept in the
// registry's picks and sent as `preview-picked`. Dropped when the preview, the browser or (for a
// pick) the page is gone, or the payload is not JSON.
void handle_pick_report(PreviewRegistry& registry, const std::string& key, std::string_view payload);

// The page's error text of an event, or none: "error: " and a console error's arguments, or
// "uncaught: " and an exception's description.
std::optional<std::string> page_error_text(const cdp::CdpEvent& event);

}  // namespace morvik::ide
