/*
 * Reads a repository's look settings and, separately, the limit on browsers running at once. The
 * settings pass through a read with a size cap, then the JSON codecs, then checks on values the
 * codecs accept but a run cannot use. Lists the file leaves out keep the defaults from
 * LookConfig's member initialisers.
 */
#include "ide/look/look_config.hpp"

#include <charconv>
#include <cstdlib>

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"

namespace morvik::ide {

namespace {

// Far above any real configuration; a larger file is refused rather than read.
constexpr std::uint64_t k_look_config_limit = std::uint64_t{1} << 20;

}  // namespace

std::vector<Size> default_look_sizes() { return {{"phone", 390, 844}, {"tablet", 820, 1180}, {"desktop", 1440, 900}}; }

const json::Record<Size>& json_codec(json::Tag<Size>) {
  static const auto codec = json::record<Size>("Size")
                                .field("name", &Size::name)
                                .field("width", &Size::width)
                                .field("height", &Size::height)
                                .array_form();
  return codec;
}

const json::Record<LookConfig>& json_codec(json::Tag<LookConfig>) {
  static const auto codec = json::record<LookConfig>("LookConfig")
                                .field("sizes", &LookConfig::sizes, json::defaulted)
                                .field("pages", &LookConfig::pages, json::defaulted)
                                .array_form();
  return codec;
}

bool is_plain_name_part(std::string_view part) {
  // The length 3 keeps the NUL in the set; without it the literal would end there. Two dots are
  // refused anywhere, so "a..b" fails while "a.b" passes.
  return !part.empty() && part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
         part.find("..") == std::string_view::npos;
}

std::expected<LookConfig, std::string> read_look_config_text(std::string_view text) {
  auto config = json::read_text<LookConfig>(text);
  if (!config) return std::unexpected("design/look.json could not be read: " + config.error());
  // Only a list written as empty gets here, since a missing key keeps its default.
  if (config->sizes.empty() || config->pages.empty())
    return std::unexpected("design/look.json names no sizes or no pages to check.");
  for (const Size& size : config->sizes) {
    if (!is_plain_name_part(size.name))
      return std::unexpected("design/look.json names a size \"" + size.name +
                             "\", which cannot name a picture: a size's name must not be empty or hold /, \\, .. "
                             "or a NUL character.");
    if (size.width == 0 || size.height == 0)
      return std::unexpected("design/look.json gives the size \"" + size.name +
                             "\" a width or height of 0, and no page can be drawn at it.");
  }
  return config;
}

std::expected<LookConfig, std::string> read_look_config(const std::filesystem::path& folder) {
  auto text = fs::read_text_file(folder / "design/look.json", k_look_config_limit);
  // Only the oversized file is an error. Any other failed read, such as a folder at that path,
  // falls through to the defaults below.
  if (!text && text.error().kind == fs::ReadError::Kind::too_large)
    return std::unexpected(std::string("design/look.json could not be read: it is larger than 1 MiB."));
  if (!text) return LookConfig{};
  return read_look_config_text(*text);
}

std::size_t browsers_at_once_from(const char* value) {
  constexpr std::size_t fallback = 2;
  if (value == nullptr) return fallback;
  std::string_view text(value);
  // from_chars takes no plus sign, so one is removed here; "++3" then fails the digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return fallback;
  std::size_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Refuses overflow, text left after the digits as in "3a", and 0, which would let no browser
  // run.
  if (error != std::errc() || end != text.data() + text.size() || n == 0) return fallback;
  return n;
}

std::size_t browsers_at_once() {
  // Held in a static, so changing the variable after the first call has no effect.
  static const std::size_t value = browsers_at_once_from(std::getenv("MORVIK_BROWSERS_AT_ONCE"));
  return value;
}

}  // namespace morvik::ide
