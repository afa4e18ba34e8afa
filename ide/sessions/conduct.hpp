#pragma once
// The conduct settings kept in `conduct.json`: which projects' teams the person paused (by whom,
// and when) and which projects the waking setting keeps quiet. Read once at start-up; the conduct
// commands change them and write the file whole.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
  // Held by whoever changes the conduct, through its save, so saves follow the changes' order.
  std::mutex changing;
  // Why the file found at start-up was not used, and where it was kept.
  std::optional<std::string> problem;
};

// Reads the text of `conduct.json`: one object whose `paused` and `quiet` may be missing (other keys
// are passed over). A key given twice, null for either, or anything else wrong is refused with the
// reader's sentence.
std::expected<Conduct, std::string> parse_conduct(std::string_view text);
// The same, giving nothing paused and nothing quiet for a text that does not read.
Conduct read_conduct(std::string_view text);

// The store for `file`, filled from it. A missing file starts empty. A file that cannot be read or
// does not read is set aside ("conduct.json.unreadable", or the next free such name) before the
// store starts empty, so the next save cannot replace it, and `problem` says so: a team the person
// paused is never resumed without a word.
std::shared_ptr<ConductStore> load_conduct(const std::filesystem::path& file);

// Writes the store's conduct whole over its file (a temporary sibling, flushed, then renamed).
// Fails with "could not create {folder} ({error})", "could not write {file} ({error})" or "the
// conduct is unavailable". The caller holds `changing`.
std::expected<void, std::string> save_conduct(ConductStore& store);

const json::Record<Pause>& json_codec(json::Tag<Pause>);
const json::Record<Conduct>& json_codec(json::Tag<Conduct>);

}  // namespace morvik::ide
