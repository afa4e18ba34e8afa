/*
 * Chooses between loading a component's stored compiled form and compiling it anew.
 * `trusted_publisher_key` decides whether the disk may be used at all, and the key it gives goes
 * into the file's name together with everything else the compiled form depends on. A change in any
 * of these therefore leads to a different name, and the old file is simply not found. Storing a
 * new file first clears the extension's earlier ones, so they do not pile up.
 */
#include "extensions-host/program_cache.hpp"

#include "common/crypto/sha256.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/utf8.hpp"
#include "extensions-model/library/kept.hpp"

namespace morvik::extensions {
namespace {

namespace fs = std::filesystem;
using Compiled = std::expected<wasm::component::Component, std::string>;

// Upper bound for reading a stored file back: 512 MiB, or 536,870,912 bytes.
constexpr std::uint64_t k_cache_file_limit = std::uint64_t{512} << 20;

// Views the same memory without copying, so the result is good only as long as `bytes` is.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string raw_digest(std::string_view bytes) {
  const std::string hex = crypto::sha256_hex(bytes);
  std::string raw;
  // Each pair of digits becomes one byte, `1f` giving 0x1f, so 64 digits make 32 bytes.
  for (std::size_t i = 0; i < hex.size(); i += 2) raw += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return raw;
}

fs::path cache_folder(const fs::path& extensions_folder) { return extensions_folder / ".compiled"; }

// Whether the library vouches for the installed version, so that its compiled form may be kept.
std::optional<std::string> trusted_publisher_key(const fs::path& extensions_folder,
                                                 const std::optional<LibraryTrust>& library, std::string_view id,
                                                 std::string_view content_hash) {
  // The kept record must describe the very content now installed and name a publisher key. An
  // empty optional is no error: it makes the caller compile without using the cache.
  const KeptRecord kept = read_kept_versions(extensions_folder, id);
  if (!kept.current || kept.current->content_hash != content_hash || kept.current->publisher_key.empty())
    return std::nullopt;
  if (const auto index = read_stored_library_index(extensions_folder, library)) {
    if (library_key_revoked(*index, kept.current->publisher_key)) return std::nullopt;
    if (!refuse_revoked_bundle(index->revoked.bundles, content_hash)) return std::nullopt;
  }
  return kept.current->publisher_key;
}

void keep(const fs::path& extensions_folder, std::string_view id, const fs::path& file,
          const wasm::component::Component& component) {
  const auto bytes = component.serialize();
  std::error_code error;
  fs::create_directories(cache_folder(extensions_folder), error);
  if (error) return;
  // Must come before the write: the new file's name has the same prefix and would be deleted with
  // the others.
  clear_compiled_programs(extensions_folder, id);
  (void)morvik::fs::write_file_atomic(file, as_text(bytes));
}

}  // namespace

std::string compiled_program_key(std::span<const std::uint8_t> component, std::string_view content_hash,
                                 std::string_view publisher_key) {
  std::string input = "morvik compiled program\n";
  input += "x86_64-linux\n";
  // The raw digest always has 32 bytes and needs no separator. The two texts after it each end in
  // a newline, which marks where one stops and the next begins. Changing any of this text or its
  // order gives every component a new key, so all stored files go unused.
  input += raw_digest(as_text(component));
  input += std::string(content_hash) + "\n";
  input += std::string(publisher_key) + "\n";
  input += wasm::engine_fingerprint();
  return crypto::sha256_hex(input);
}

Compiled compiled_program_cache(const fs::path& extensions_folder, const std::optional<LibraryTrust>& library,
                                std::string_view id, std::string_view content_hash,
                                std::span<const std::uint8_t> component) {
  const auto publisher_key = trusted_publisher_key(extensions_folder, library, id, content_hash);
  if (!publisher_key) return wasm::component::Component::compile(component);
  // The id and `--` at the front are what `clear_compiled_programs` looks for, so the two have to
  // change together.
  const fs::path file =
      cache_folder(extensions_folder) /
      (std::string(id) + "--" + compiled_program_key(component, content_hash, *publisher_key) + ".cwasm");
  if (auto bytes = morvik::fs::read_state_bytes(file, k_cache_file_limit)) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    // A file that does not load is removed and control falls through to compiling, so a damaged
    // file costs time but does not fail the start.
    if (auto loaded = wasm::component::Component::load({data, bytes->size()})) return std::move(*loaded);
    std::error_code ignored;
    fs::remove(file, ignored);
  }
  auto compiled = wasm::component::Component::compile(component);
  // Only a successful compile is stored; a failed one returns its error text and leaves the folder
  // as it was.
  if (compiled) keep(extensions_folder, id, file, *compiled);
  return compiled;
}

void clear_compiled_programs(const fs::path& extensions_folder, std::string_view id) {
  // The hyphens end the id, so clearing `pub.a` leaves the files of `pub.ab` alone.
  const std::string prefix = std::string(id) + "--";
  std::error_code error;
  fs::directory_iterator entries(cache_folder(extensions_folder), error);
  // Before anything was ever stored the folder does not exist, and there is nothing to clear.
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = text::lossy_utf8(entry.path().filename().native());
    if (!name.starts_with(prefix)) continue;
    std::error_code ignored;
    fs::remove(entry.path(), ignored);
  }
}

}  // namespace morvik::extensions
