#pragma once
// How a repository asks for its application to be looked at: `design/look.json`, kept in the
// repository beside the approved pictures in `design/look/`, names the sizes every page is shot at
// and the pages to shoot. Plain values, read afresh by every run.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

// One viewport in CSS pixels; the picture itself is as tall as the page.
struct Size {
  std::string name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Size&) const = default;
};

std::vector<Size> default_look_sizes();

struct LookConfig {
  std::vector<Size> sizes = default_look_sizes();
  std::vector<std::string> pages = {"/"};
  bool operator==(const LookConfig&) const = default;
};

// A size is an object with `name`, `width` and `height` (other keys ignored, each once), or the
// array of those three values.
const json::Record<Size>& json_codec(json::Tag<Size>);
const json::Record<LookConfig>& json_codec(json::Tag<LookConfig>);

// The configuration `<folder>/design/look.json` gives: the defaults when the file is absent or is
// not UTF-8 text, "design/look.json could not be read: {reason} at line L column C" when it is not
// of the right shape, "design/look.json could not be read: it is larger than 1 MiB." when it is
// (it is not read then), and "design/look.json names no sizes or no pages to check." for an empty
// list. Because a size's name becomes part of the pictures' file names, a name holding "/", "\",
// ".." or NUL is refused, as is a width or height of 0, which no browser can draw.
std::expected<LookConfig, std::string> read_look_config(const std::filesystem::path& folder);

// The same for the file's text (the defaults are not involved).
std::expected<LookConfig, std::string> read_look_config_text(std::string_view text);

// True when `part` can stand as one part of a file name: not empty, and no "/", "\", ".." or NUL.
bool is_plain_name_part(std::string_view part);

// How many checking browsers may run at once in this program: MORVIK_BROWSERS_AT_ONCE when it is
// decimal digits (one leading "+" allowed) giving a number above 0, else 2. Read once per process.
std::size_t browsers_at_once();

// The rule above for one value of the variable (absent when unset).
std::size_t browsers_at_once_from(const char* value);

}  // namespace morvik::ide
