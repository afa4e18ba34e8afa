#pragma once
// Driving a preview page as a person would, for the agents' browser tools: clicking an element
// after outlining it for the person, and waiting until a started preview is ready.

#include <chrono>
#include <expected>
#include <string>

#include "ide/cdp/cdp_connection.hpp"
#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {

// Finds the element by selector or by its words (the pick script), outlines it, then moves the
// mouse there and clicks: "Clicked {name} "{text}"." or "Nothing on the page matches "{target}".".
std::expected<std::string, std::string> click_on_page(const cdp::CdpConnection& page, const std::string& target);

// Waits until the preview is ready (its record), failed (its problem, or "The preview could not
// start."), gone ("The preview was closed.") or `limit` has passed ("The preview did not come up
// within two minutes."). Blocks the calling thread.
std::expected<Preview, std::string> wait_for_preview(PreviewRegistry& registry, const std::string& id,
                                                     std::chrono::milliseconds limit = std::chrono::minutes(2));

}  // namespace morvik::ide
