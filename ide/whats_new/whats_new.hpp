#pragma once
// What is new in the program, from its release records: the changes the person has not seen yet,
// marking them seen (`whats-new.json` in the data folder), a search by whole words, and one
// picture or clip of a change as a data URL.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs/write_atomic.hpp"
#include "ide/whats_new/release_records.hpp"

namespace morvik::ide {

class CommandRegistry;

inline constexpr std::string_view k_whats_new_file_name = "whats-new.json";
inline constexpr morvik::fs::AtomicWriteOptions k_whats_new_write_options{.keep_extension = true};

// Where this run finds its release records and which version it is; registered at start-up.
struct WhatsNewPlace {
  WhatsNewPlace(std::filesystem::path changes, std::string version)
      : changes(std::move(changes)), version(std::move(version)) {}
  const std::filesystem::path changes;  // empty: the program has no records
  const std::string version;            // the running version
};

// The listed records up to the running version that the person has not marked seen, oldest
// release first. Before anything was ever marked: the running release's own.
std::vector<ReleaseRecord> whats_new_since(const std::filesystem::path& changes,
                                           const std::filesystem::path& data_folder, std::string_view running);

// Marks every listed record up to the running version seen; the system's error text on failure. A
// marks file that cannot be read is set aside first (said on standard error), or, when it cannot be
// moved, the sentence that says so is answered and nothing is written.
std::expected<void, std::string> whats_new_seen(const std::filesystem::path& changes,
                                                const std::filesystem::path& data_folder, std::string_view running);

// The query's words: runs of letters and digits, lower-cased.
std::vector<std::string> query_words(std::string_view query);

// The listed records (of any release) whose title, `for` and `limits` hold every word of the
// query as a whole word; all of them for a query without words. In file-name order.
std::vector<ReleaseRecord> whats_new_search(const std::filesystem::path& changes, std::string_view query);

// A verified picture or clip of an accepted record as "data:<type>;base64,<data>".
std::expected<std::string, std::string> whats_new_evidence(const std::filesystem::path& changes, std::string_view id,
                                                           std::string_view file);

// Fills the slots of `whats_new_since`, `whats_new_seen`, `whats_new_search` and `whats_new_evidence`.
void register_whats_new_commands(CommandRegistry& commands);

}  // namespace morvik::ide
