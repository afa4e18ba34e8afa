#pragma once
// Where the connections records live: `connections` in the data folder, one file per project
// (slug of the name, "-", 8 hex digits of its FNV-1a hash, ".json") and `_all.json` for the setting
// of every project. Every change goes through one lock for the whole folder, held from the read to
// the rename of the new file, so two changes at the same moment never lose one another; each file
// is written whole through a temporary sibling of its own. A file that is there but does not read
// as the record asked for is set aside before anything replaces it.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ide/connection_records/connections_record.hpp"

namespace morvik::ide {

// "{slug}-{hash}.json" for a project's name.
std::string connections_file_name(std::string_view project);
std::filesystem::path connections_file_path(const std::filesystem::path& data_folder, std::string_view project);

// The project's record; a new empty one for a file that is missing, unreadable, not UTF-8, not a
// record, or another project's record. Never fails; blocks while it reads.
Connections read_project_connections(const std::filesystem::path& data_folder, std::string_view project);

// Writes the record to its project's file. Fails with "a connections file has no folder",
// "could not create {folder} ({error})" or "could not write {path} ({error})".
std::expected<void, std::string> save_project_connections(const std::filesystem::path& data_folder,
                                                          const Connections& record);

// What a change of one project's record decides: write the changed record (true), or leave the file
// as it is (false), or fail with a sentence (nothing written).
using ConnectionsChange = std::function<std::expected<bool, std::string>(Connections&)>;

// Reads the project's record, hands it to `change` and saves what it made, all under the folder's
// lock. Answers what `change` answered, or the save's sentence. `change` must not touch the
// connections files itself.
std::expected<bool, std::string> update_project_connections(const std::filesystem::path& data_folder,
                                                            std::string_view project, const ConnectionsChange& change);

// The setting of `_all.json`, or none (missing, unreadable, invalid, or null).
std::optional<NoConnectors> read_shared_no_connectors(const std::filesystem::path& data_folder);
// Writes `_all.json` under the folder's lock; the save's sentences.
std::expected<void, std::string> save_shared_no_connectors(const std::filesystem::path& data_folder,
                                                           const std::optional<NoConnectors>& setting);

// Writes `bytes` as the whole of `path` (`morvik::fs::write_file_atomic`: a crash leaves the old
// file or the new one, never a torn one); "could not write {path} ({error})".
std::expected<void, std::string> write_file_or_message(const std::filesystem::path& path, std::string_view bytes);

}  // namespace morvik::ide
