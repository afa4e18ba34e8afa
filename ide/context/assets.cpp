/*
 * Reads the embedded asset table: finds an entry, gathers the script hashes for a page, unpacks a
 * stored file and picks its media type. Both lookups are binary searches, so they depend on the
 * table's sort order. Nothing is cached; each `decompress` call unpacks the stream afresh.
 */
#include "ide/context/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace morvik::ide::context {

const EmbeddedAsset* find_asset(const AssetRecord& record, std::string_view path) {
  auto it = std::ranges::lower_bound(record.assets, path, {}, &EmbeddedAsset::path);
  // The search gives the first path not less than the one asked for, which may be a different
  // file, hence the comparison.
  if (it == record.assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::vector<std::string_view> csp_hashes(const AssetRecord& record, std::string_view page) {
  // The result holds views, not copies, so the record's strings must outlive it.
  std::vector<std::string_view> out(record.global_hashes.begin(), record.global_hashes.end());
  auto it = std::ranges::lower_bound(record.pages, page, {}, &PageHashes::page);
  if (it != record.pages.end() && it->page == page) out.insert(out.end(), it->hashes.begin(), it->hashes.end());
  return out;
}

std::expected<std::string, std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the room in `out` and comes back as the bytes written; a stream that decodes to
  // fewer bytes than recorded is refused too.
  std::size_t decoded = asset.size;
  auto result = BrotliDecoderDecompress(asset.stored.size(), reinterpret_cast<const uint8_t*>(asset.stored.data()),
                                        &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size)
    return std::unexpected("the embedded file " + std::string(asset.path) + " is damaged");
  return out;
}

std::string_view media_type(std::string_view path) {
  struct Kind {
    std::string_view extension, type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  // Suffixes match with their case: "/a.js.map" gets the type for ".map", while "/a.JS" falls
  // through to the default.
  for (const auto& k : kinds)
    if (path.ends_with(k.extension)) return k.type;
  return "application/octet-stream";
}

}  // namespace morvik::ide::context
