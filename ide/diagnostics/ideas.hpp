#pragma once
// The person's ideas about the program: the records of `ideas.json` beside the diagnostics log,
// and how the file is read and written. The caller holds the diagnostics state's ideas lock around
// every read-change-write.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"

namespace morvik::ide {

struct Idea {
  std::string id;
  std::uint64_t at = 0;  // milliseconds since 1970
  std::string kind;
  std::string about;
  std::string room;
  std::string text;
  std::optional<std::uint64_t> sent;  // when it went with a report; absent while it waits
};
const json::Record<Idea>& json_codec(json::Tag<Idea>);

struct Ideas {
  std::vector<Idea> waiting;  // oldest first
  std::vector<Idea> sent;     // most recently sent first
};
const json::Record<Ideas>& json_codec(json::Tag<Ideas>);

// The store, or two empty lists when the file is missing, unreadable or not of the form.
Ideas read_ideas(const std::filesystem::path& file);

// The file's text: two-space indented, no line feed after the closing brace.
std::string serialize_ideas(const Ideas& ideas);

// Writes the store whole (folder made, a temporary beside it, renamed into place), after keeping a
// file there that does not read aside. Fails with "The idea could not be kept: {error}"; the earlier
// file then stays.
std::expected<void, std::string> save_ideas(const std::filesystem::path& file, const Ideas& ideas);

// For a store about to write `file` whole while reading it as empty: a file there that cannot be
// read, or whose text `reads` refuses, is kept as "{name}.unreadable" (or the next free such name)
// first. Fails with the system's error when it cannot be kept; the store must then not write.
std::expected<void, std::string> keep_unreadable_file(const std::filesystem::path& file,
                                                      const std::function<bool(std::string_view)>& reads);

}  // namespace morvik::ide
