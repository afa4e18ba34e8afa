#pragma once
// The person's ideas about the program: the records of `ideas.json` beside the diagnostics log,
// and how the file is read and written. The caller holds the diagnostics state's ideas lock around
// every read-change-write.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

}  // namespace morvik::ide
