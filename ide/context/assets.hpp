#pragma once
// The interface's files, stored inside the program. The build walks the built interface folder,
// compresses every file with Brotli and computes the script hashes the content security policy
// needs; this header is how the program reads that table. Nothing here touches the disk.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide::context {

struct EmbeddedAsset {
  std::string_view path;    // "/index.html": "/" plus the path inside the folder, forward slashes
  std::string_view stored;  // one Brotli stream
  std::size_t size;         // bytes once decompressed
};

struct PageHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;  // "'sha256-<base64>'", one per inline script
};

struct AssetRecord {
  std::span<const EmbeddedAsset> assets;            // sorted by path
  std::span<const std::string_view> global_hashes;  // one per script file, for every page
  std::span<const PageHashes> pages;                // sorted by page
  bool placeholder = false;                         // true when the interface was not built and a stand-in page is in
  std::string_view source_folder;                   // the folder the table was built from (for tests)
};

// The table linked into this program.
const AssetRecord& embedded_assets();

// The entry whose path equals `path` exactly (case and leading "/" included), or nullptr.
const EmbeddedAsset* find_asset(const AssetRecord& record, std::string_view path);
// The global script hashes followed by the page's own (a page without an entry gets the global
// ones only).
std::vector<std::string_view> csp_hashes(const AssetRecord& record, std::string_view page);
// The file's bytes; fails with a sentence when the stream is damaged.
std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset);

// The media type served for a path, chosen by its extension.
std::string_view media_type(std::string_view path);

}  // namespace morvik::ide::context
