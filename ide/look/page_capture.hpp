#pragma once
// One picture of one page at one size in the checking browser, over its debugging port: a fresh
// page with the size's viewport, loaded, its animations stopped, drawn whole as one PNG; and,
// when the check is made for a style change, the places on the page where the change shows.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/fwd.hpp"
#include "ide/cdp/cdp_connection.hpp"
#include "ide/look/look_config.hpp"
#include "ide/look/picture.hpp"

namespace morvik::ide {

// A design token: the custom property `var` that carries it and its value before the change.
struct PageTokenChange {
  std::string var;
  std::string before;
};
// One declaration of one rule: the rule's selector text, the property and its value before.
struct DeclarationChange {
  std::string selector;
  std::string property;
  std::string before;
};
using Change = std::variant<PageTokenChange, DeclarationChange>;

// The change as a command names it: {"kind":"token","var","before"} or {"kind":"declaration",
// "selector","property","before"}, every field a required string, keys in any order, others ignored.
const json::Union<Change>& json_codec(json::Tag<Change>);

// The change as the page's script reads it, compact: {"kind":"token","var":…,"before":…}.
std::string change_json_text(const Change& change);

// A place read from {"x","y","width","height"} (each once, numbers) or [x, y, width, height].
std::optional<Rect> read_rect(const cdp::Json& value);

// The boxes of the elements that look or sit differently with the change in place and with the
// old value put back (each element's box after, then before, when not empty); nothing when no
// places are known (the page put nothing back, or answered something unreadable). Fails only when
// the evaluation fails, in its own words.
std::expected<std::optional<std::vector<Rect>>, std::string> change_regions(const cdp::CdpConnection& page,
                                                                            const Change& change);

struct PageCapture {
  std::string png;                          // exactly the bytes the browser drew
  std::optional<std::vector<Rect>> places;  // only for a change the page found places for
};

// Opens a page in the browser at `port`, shoots `address` at `size` and closes the page again once
// it was connected to, whatever the outcome. Fails with one sentence: the browser's, the
// connection's, or one of its own ("{address} did not finish loading." after 30 seconds, "the
// checking browser returned no picture", …). Blocks the calling thread.
std::expected<PageCapture, std::string> capture_page(std::uint16_t port, const std::string& address, const Size& size,
                                                     const std::optional<Change>& change);

}  // namespace morvik::ide
