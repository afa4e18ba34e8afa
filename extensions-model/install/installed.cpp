/*
 * Records an approved install as two JSON documents in the extension's folder and works out where
 * a staged pack lies. Recording runs its checks first, then takes the folder's lock and writes the
 * manifest before the choices. The choices codec is shared by the writer and the reader, so both
 * agree on names and order.
 */
#include "extensions-model/install/installed.hpp"

#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "extensions-model/validation/checks.hpp"

namespace morvik::extensions {
namespace {

// Whether every permission the grant holds is asked for by the manifest with the same scope.
bool grant_within(const Permissions& grant, const Permissions& asked) {
  // A permission that is not granted passes; one that is granted must equal the asked one in full,
  // so even a narrower scope is refused. Granting fs:read for "project:" and "data:" when only
  // "project:" is asked fails, as does granting something the manifest leaves out. A permission
  // missing from the chain below would be granted without any comparison.
  auto same = [](const auto& granted, const auto& wanted) { return !granted || granted == wanted; };
  return same(grant.fs_read, asked.fs_read) && same(grant.fs_write, asked.fs_write) &&
         same(grant.network_connect, asked.network_connect) && same(grant.process_spawn, asked.process_spawn) &&
         same(grant.events_subscribe, asked.events_subscribe) && same(grant.brain_read, asked.brain_read) &&
         same(grant.actions_register, asked.actions_register) && same(grant.ui_panel, asked.ui_panel) &&
         same(grant.project_read, asked.project_read);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Only the last two fields have defaults, so the array form may stop after the third: [true,{},5]
// reads, [true,{}] does not.
const json::Record<Choices>& json_codec(json::Tag<Choices>) {
  static const auto codec = json::record<Choices>("Choices")
                                .field("enabled", &Choices::enabled)
                                .field("granted", &Choices::granted)
                                .field("grantedAt", &Choices::granted_at)
                                .field("grantedBy", &Choices::granted_by, json::defaulted)
                                .field("contentHash", &Choices::content_hash, json::defaulted)
                                .array_form();
  return codec;
}

std::string serialize_installed_record(const Choices& choices) {
  return json::write_text(choices, json::Layout::pretty);
}

std::expected<Choices, std::string> read_choices_text(std::string_view text) { return json::read_text<Choices>(text); }

std::expected<InstalledExtension, std::string> record_installed_extension(
    ExtensionsFolder& folder, const Manifest& manifest, const Permissions& grant, std::string_view granted_by,
    std::string_view content_hash, std::span<const std::string> first_party, const Clock& clock) {
  // With an empty list of first parties nothing can be installed.
  if (std::find(first_party.begin(), first_party.end(), manifest.publisher) == first_party.end())
    return std::unexpected(manifest.name + " is published by " + manifest.publisher +
                           "; only first-party extensions can be installed for now.");
  if (!grant_within(grant, manifest.permissions))
    return std::unexpected(manifest.name + " cannot be granted more than its manifest asks.");
  // This must come before the id is used as a folder name in the path below.
  if (!is_valid_extension_id(manifest.id)) return std::unexpected(not_an_extension_id(manifest.id));
  const std::filesystem::path home = folder.path / manifest.id;
  const Choices choices{true, grant, unix_seconds(clock.wall_now()), std::string(text::trim_white_space(granted_by)),
                        std::string(content_hash)};

  // The guard has to live until the function returns, so that both writes happen under one hold of
  // the lock; each return below releases it.
  auto held = folder.lock.lock();
  if (!held) return std::unexpected("the extensions are unavailable");
  // Each write is atomic but the pair is not: if the second fails, the new manifest can stand
  // beside the choices of an earlier install.
  if (auto written = fs::write_file_atomic(home / "manifest.json", serialize_manifest(manifest)); !written)
    return std::unexpected(written.error().sentence());
  if (auto written = fs::write_file_atomic(home / "choices.json", serialize_installed_record(choices)); !written)
    return std::unexpected(written.error().sentence());
  return InstalledExtension{manifest, choices};
}

std::optional<std::filesystem::path> staged_content_path(const std::filesystem::path& extensions_folder,
                                                         std::string_view content_hash) {
  constexpr std::string_view prefix = "sha256:";
  // The whole text must be 7 + 64 = 71 characters long. Together with the digit check this keeps
  // path separators and ".." out of the folder name.
  if (content_hash.size() != prefix.size() + 64 || !content_hash.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = content_hash.substr(prefix.size());
  if (!std::all_of(digits.begin(), digits.end(), is_hex)) return std::nullopt;
  // The digits keep their case, so on a file system that tells case apart, "AB…" and "ab…" name
  // different folders.
  return extensions_folder / ".staged" / std::string(digits);
}

}  // namespace morvik::extensions
