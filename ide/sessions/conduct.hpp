#pragma once
// The conduct settings kept in `conduct.json`: which projects' teams the person paused (by whom,
// and when) and which projects the waking setting keeps quiet. Read once at start-up; the conduct
// commands change them and write the file whole.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fwd.hpp"
#include "common/sync/poisonable.hpp"

namespace morvik::ide {

struct Pause {
  std::uint64_t at = 0;  // seconds since 1970
  std::string by;
  bool operator==(const Pause&) const = default;
};

struct Conduct {
  std::map<std::string, Pause> paused;  // by project name
  std::vector<std::string> quiet;       // in name order, each once
  bool operator==(const Conduct&) const = default;
};

struct ConductStore {
  std::filesystem::path file;
  sync::Poisonable<std::map<std::string, Pause>> paused;
  sync::Poisonable<std::set<std::string>> quiet;
};

// Reads the text of `conduct.json`: one object whose `paused` and `quiet` may be missing (other keys
// are passed over); a key given twice, null for either, or anything else wrong gives nothing paused
// and nothing quiet.
Conduct read_conduct(std::string_view text);

// The store for `file`, filled from it; a file that is missing or cannot be read starts empty.
std::shared_ptr<ConductStore> load_conduct(const std::filesystem::path& file);

const json::Record<Pause>& json_codec(json::Tag<Pause>);
const json::Record<Conduct>& json_codec(json::Tag<Conduct>);

}  // namespace morvik::ide
