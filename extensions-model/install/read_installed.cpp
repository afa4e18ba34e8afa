/*
 * Turns extension folders on disk into records, one by id or all of them in a listing. Both public
 * readers go through load_installed_extension, which checks the id, reads and judges the manifest,
 * reads the choices and finally compares ids; the first step that fails ends the load with none.
 * The reason for a failure is not passed on, except that read_installed_extension reports an
 * invalid id as an error.
 */
#include "extensions-model/install/read_installed.hpp"

#include <algorithm>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/json/value.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/validation/checks.hpp"
#include "extensions-model/validation/validate.hpp"

namespace morvik::extensions {
namespace {

// A file over the size limit, one that cannot be read and one that is not UTF-8 all come back
// alike as none.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
  auto bytes = fs::read_state_bytes(file, fs::k_state_file_limit);
  if (!bytes || !text::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The manifest as the model's check and the record's reader take it, or as the desktop program's
// own check gives it when either refuses. The model's problems are dropped: only its verdict counts.
std::optional<Manifest> read_checked_manifest(std::string_view text, const HostProfile& host, const Dialect& desktop) {
  // Both readings must succeed, since a text can pass the first and still fail the second; either
  // failure falls through to the desktop's check.
  if (parse_manifest_text(text, host)) {
    if (auto record = read_manifest_text(text)) return std::move(*record);
  }
  // Here a repeated key is allowed and its last value counts: with "name" given as "Notes" and
  // then "Later", the record says "Later".
  const auto value = json::parse(text, json::Keys::last_wins);
  if (!value) return std::nullopt;
  auto checked = validate_desktop_manifest(value->root(), desktop);
  if (!checked) return std::nullopt;
  return std::move(*checked);
}

}  // namespace

std::optional<InstalledExtension> load_installed_extension(const std::filesystem::path& extensions_folder,
                                                           std::string_view id, const HostProfile& host,
                                                           const Dialect& desktop) {
  // Comes before the id is joined to a path, so an id such as "../x" never reaches the file
  // system.
  if (!is_valid_extension_id(id)) return std::nullopt;
  const auto home = extensions_folder / std::string(id);
  const auto manifest_text = read_whole(home / "manifest.json");
  if (!manifest_text) return std::nullopt;
  auto manifest = read_checked_manifest(*manifest_text, host, desktop);
  if (!manifest) return std::nullopt;
  const auto choices_text = read_whole(home / "choices.json");
  if (!choices_text) return std::nullopt;
  auto choices = read_choices_text(*choices_text);
  // Without the comparison a folder copied under a new name would load as a second copy of the
  // same extension.
  if (!choices || manifest->id != id) return std::nullopt;
  return InstalledExtension{std::move(*manifest), std::move(*choices)};
}

std::expected<std::optional<InstalledExtension>, std::string> read_installed_extension(
    const std::filesystem::path& extensions_folder, std::string_view id, const HostProfile& host,
    const Dialect& desktop) {
  // Checked here as well, because the loader's none would not tell a bad id from an extension that
  // is not there.
  if (!is_valid_extension_id(id)) return std::unexpected(not_an_extension_id(id));
  return load_installed_extension(extensions_folder, id, host, desktop);
}

std::vector<InstalledExtension> read_installed_extensions(const std::filesystem::path& extensions_folder,
                                                          const HostProfile& host, const Dialect& desktop) {
  std::vector<std::string> ids;
  std::error_code error;
  // The overloads with an error code do not throw. If the listing breaks off midway, the ids
  // gathered so far are still loaded.
  for (std::filesystem::directory_iterator it(extensions_folder, error), end; !error && it != end;
       it.increment(error)) {
    // Kept apart from the listing's error, so an entry that cannot be examined is skipped without
    // ending the loop.
    std::error_code kind;
    if (it->is_directory(kind)) ids.push_back(it->path().filename().string());
  }
  // A directory is listed in no particular order, so sorting is what makes the result repeatable.
  std::sort(ids.begin(), ids.end());
  std::vector<InstalledExtension> found;
  for (const std::string& id : ids) {
    if (auto read = load_installed_extension(extensions_folder, id, host, desktop)) found.push_back(std::move(*read));
  }
  return found;
}

}  // namespace morvik::extensions
