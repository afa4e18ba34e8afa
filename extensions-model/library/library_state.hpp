#pragma once
// The library's own record on this computer, `library.json` in the extensions folder: whether the
// person turned the library on, the newest index this computer accepted, when it last accepted one,
// and a list carried from write to write. Read afresh on every call; written whole through a
// temporary sibling.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::extensions {

struct Seen {
  std::uint64_t counter = 0;
  std::string digest;
  bool operator==(const Seen&) const = default;
};

struct Saved {
  std::optional<bool> online;  // none: never chosen
  std::optional<Seen> seen;
  std::uint64_t checked_at = 0;  // seconds since 1970
  std::vector<std::string> named;
  bool operator==(const Saved&) const = default;
};

// `library.json` read by its rules; the defaults when it is missing or does not read.
Saved deserialize_saved(const std::filesystem::path& extensions_folder);
// The same from its text; the JSON reader's text when it does not read.
std::expected<Saved, std::string> read_saved_text(std::string_view text);

// Writes `library.json`: two-space indents, `online`, `seen` (`counter`, `digest`), `checkedAt`,
// `named`, null for what is absent. Gives the atomic writer's sentence on failure.
std::expected<void, std::string> write_library_state(const std::filesystem::path& extensions_folder,
                                                     const Saved& saved);

// Whether the library is on: `online` when the person chose, else `on_by_default`.
bool library_is_on(const std::filesystem::path& extensions_folder, bool on_by_default);

const json::Record<Saved>& json_codec(json::Tag<Saved>);

}  // namespace morvik::extensions
