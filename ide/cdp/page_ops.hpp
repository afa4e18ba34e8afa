#pragma once
// What the program asks of an attached page beyond attaching it: evaluate, picture, wait until
// loaded, navigate, reload. Each goes through the page's connection; every failure of the
// connection passes through in its own words. Several may run at once on one connection.

#include <cstdint>
#include <optional>
#include <string>

#include "ide/cdp/cdp_connection.hpp"

namespace morvik::ide::cdp {

// A part of the page, in CSS pixels from the document's top left corner.
struct Clip {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// How an exception thrown in the page is told: by its description, else the text of its details;
// or, for the look check, by its description alone.
enum class ExceptionWords : std::uint8_t { description_or_text, description };

// The expression's value (promises awaited; null for undefined), or the exception as `words` tells
// it, "the page refused it" when that finds nothing.
CdpOutcome cdp_evaluate(const CdpConnection& page, std::string_view expression,
                        ExceptionWords words = ExceptionWords::description_or_text);

// The page (or the clip of it) as PNG bytes. Gives up after `limit` with "the page did not draw a
// picture within 5 seconds; it may not be on the person's screen"; "the browser returned no
// picture" when the answer holds none.
std::expected<std::string, std::string> cdp_capture_screenshot(const CdpConnection& page,
                                                               std::optional<Clip> clip = std::nullopt);

// Waits until the document reads "complete", for at most about ten seconds; never fails.
void wait_page_ready(const CdpConnection& page);

// Goes to `address` and waits for the document: "the page could not be opened: " and the browser's
// reason when it refuses.
std::expected<void, std::string> cdp_navigate(const CdpConnection& page, std::string_view address);
std::expected<void, std::string> cdp_reload_page(const CdpConnection& page);

}  // namespace morvik::ide::cdp
