/*
 * Stores each record as a whole JSON file and reads it back. A read goes from bytes to checked
 * UTF-8 text to a record, and falls back to an empty record when a step fails. Saves meet in
 * replace_file, which judges the standing file before writing over it. The public functions that
 * change records take the lock; the _unlocked helpers take none, so a read, a change and a save
 * can share one hold.
 */
#include "ide/connection_records/connections_files.hpp"

#include <cstdio>
#include <mutex>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/projects/person.hpp"

namespace morvik::ide {
namespace {

// The static is built once, on first use, even when threads race to it. std::mutex is not
// recursive, so code that holds it must call the _unlocked helpers, never the public saves.
std::mutex& folder_lock() {
  static std::mutex lock;
  return lock;
}

// The 64-bit product is meant to wrap; only its low half is kept. For "abc" the full hash is
// e71fa2190541574b, which gives "0541574b": the padding in %08x keeps the leading 0, so the result
// is 8 characters for any input.
std::string fnv1a_low32(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ull;
  }
  char out[9];
  std::snprintf(out, sizeof out, "%08x", static_cast<unsigned>(hash & 0xffffffffu));
  return out;
}

enum class FileState { missing, readable, unusable };

// The text of `file` when it is valid UTF-8, with whether something unusable stands there.
std::pair<FileState, std::string> read_text(const std::filesystem::path& file) {
  auto bytes = fs::read_state_file(file, fs::k_state_file_limit);
  if (!bytes) {
    // Only a missing file leaves nothing to preserve. Any other read error counts as unusable, so
    // that replace_file moves the file away first.
    return {bytes.error().kind == fs::ReadError::Kind::missing ? FileState::missing : FileState::unusable, {}};
  }
  if (!text::is_valid_utf8(*bytes)) return {FileState::unusable, {}};
  return {FileState::readable, std::move(*bytes)};
}

// Writes `bytes` whole over `file`, first setting aside what stands there when `usable` says it may
// not be replaced.
std::expected<void, std::string> replace_file(const std::filesystem::path& file, std::string_view bytes,
                                              const std::function<bool(const std::string&)>& usable) {
  if (!file.has_parent_path() || !file.has_filename()) return std::unexpected("a connections file has no folder");
  const auto [state, text] = read_text(file);
  // `usable` is asked only about text that was read as valid UTF-8. If the move fails, the
  // function returns before the write, so nothing replaces the standing file.
  if (state == FileState::unusable || (state == FileState::readable && !usable(text))) {
    if (auto moved = fs::set_aside(file); !moved) {
      return std::unexpected("could not write " + text::path_text(file) + " (" + text::os_error_text(moved.error()) +
                             ")");
    }
  }
  auto written = fs::write_file_atomic(file, bytes, {.temp_suffix = "tmp"});
  if (written) return {};
  const auto& failure = written.error();
  const std::string reason = text::os_error_text(failure.error);
  switch (failure.step) {
    case fs::AtomicWriteError::Step::no_folder:
      return std::unexpected("a connections file has no folder");
    case fs::AtomicWriteError::Step::make_folder:
      return std::unexpected("could not create " + text::path_text(failure.path) + " (" + reason + ")");
    case fs::AtomicWriteError::Step::write_temporary:
    case fs::AtomicWriteError::Step::replace:
      break;
  }
  return std::unexpected("could not write " + text::path_text(failure.path) + " (" + reason + ")");
}

// The stored name is compared because a file name carries just a slug and 32 bits of hash, so two
// projects could share one. Callers need only yes or no, so the parse error is dropped.
std::optional<Connections> record_of(const std::string& text, std::string_view project) {
  auto record = deserialize_connections(text);
  if (!record || record->project != project) return std::nullopt;
  return std::move(*record);
}

Connections read_unlocked(const std::filesystem::path& data_folder, std::string_view project) {
  const auto [state, text] = read_text(connections_file_path(data_folder, project));
  if (state == FileState::readable) {
    if (auto record = record_of(text, project)) return std::move(*record);
  }
  Connections empty;
  empty.project = std::string(project);
  return empty;
}

std::expected<void, std::string> save_unlocked(const std::filesystem::path& data_folder, const Connections& record) {
  return replace_file(connections_file_path(data_folder, record.project), serialize_connections(record),
                      [&](const std::string& text) { return record_of(text, record.project).has_value(); });
}

}  // namespace

// The hash is taken over the exact name, so "Shop" and "shop" share a slug but not a file. The "-"
// it brings also keeps a project from ever landing on `_all.json`.
std::string connections_file_name(std::string_view project) {
  return slug_from_name(project, "project") + "-" + fnv1a_low32(project) + ".json";
}

std::filesystem::path connections_file_path(const std::filesystem::path& data_folder, std::string_view project) {
  return data_folder / "connections" / connections_file_name(project);
}

// Takes no lock, since files are swapped in whole. Between a set-aside and the write it finds no
// file and answers the same empty record as before. To change a record use
// update_project_connections, because a separate read and save can lose another writer's change.
Connections read_project_connections(const std::filesystem::path& data_folder, std::string_view project) {
  return read_unlocked(data_folder, project);
}

std::expected<void, std::string> save_project_connections(const std::filesystem::path& data_folder,
                                                          const Connections& record) {
  std::lock_guard<std::mutex> guard(folder_lock());
  return save_unlocked(data_folder, record);
}

std::expected<bool, std::string> update_project_connections(const std::filesystem::path& data_folder,
                                                            std::string_view project, const ConnectionsChange& change) {
  std::lock_guard<std::mutex> guard(folder_lock());
  Connections record = read_unlocked(data_folder, project);
  // `change` must leave record.project as it is, because the save derives its path from that
  // field.
  auto changed = change(record);
  // Failure and false both leave here, and any edits to the in-memory record are dropped.
  if (!changed || !*changed) return changed;
  if (auto saved = save_unlocked(data_folder, record); !saved) return std::unexpected(std::move(saved.error()));
  return true;
}

std::optional<NoConnectors> read_shared_no_connectors(const std::filesystem::path& data_folder) {
  const auto [state, text] = read_text(data_folder / "connections" / "_all.json");
  if (state != FileState::readable) return std::nullopt;
  auto setting = deserialize_no_connectors(text);
  // Two layers fold into one: text that does not parse and a valid null both become none.
  return setting ? *setting : std::nullopt;
}

std::expected<void, std::string> save_shared_no_connectors(const std::filesystem::path& data_folder,
                                                           const std::optional<NoConnectors>& setting) {
  std::lock_guard<std::mutex> guard(folder_lock());
  return replace_file(data_folder / "connections" / "_all.json", serialize_no_connectors(setting),
                      [](const std::string& text) { return deserialize_no_connectors(text).has_value(); });
}

std::expected<void, std::string> write_file_or_message(const std::filesystem::path& path, std::string_view bytes) {
  auto written = fs::write_file_atomic(path, bytes);
  if (!written) {
    const std::string why = written.error().step == fs::AtomicWriteError::Step::no_folder
                                ? "a file needs a folder"
                                : text::os_error_text(written.error().error);
    return std::unexpected("could not write " + text::path_text(path) + " (" + why + ")");
  }
  return {};
}

}  // namespace morvik::ide
