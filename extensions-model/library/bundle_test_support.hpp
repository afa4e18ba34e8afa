#pragma once
// Bundles made at test time: a tar writer of our own, gzip through zlib, and a minisign key pair
// made by the real `minisign` program, so what the bundle reader checks was signed by the tool
// publishers use.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::extensions::testing {

struct TarMember {
  std::string name;
  char type = '0';
  std::string data;
  std::optional<std::uint64_t> declared_size;  // the header's size when it should lie
};

// A ustar archive; a name longer than 100 bytes goes before its entry in a GNU long-name record.
// Without `end_blocks` the archive stops after its last entry's data.
std::string tar_archive(const std::vector<TarMember>& members, bool end_blocks = true);
// A pax record (type 'x') that names the entry after it `path`, whatever bytes that holds.
TarMember pax_path_record(std::string_view path);
std::string gzip(std::string_view bytes);

// A key pair made with `minisign -G -W` in a temporary folder; signing runs `minisign -S`.
class MinisignCli {
 public:
  MinisignCli();
  // The 56-character key line.
  const std::string& public_key() const { return public_key_; }
  // The `.minisig` text for `message`: prehashed, or legacy (`-l`).
  std::string sign(std::string_view message, bool legacy = false,
                   std::string_view trusted_comment = "timestamp:1800000000") const;

 private:
  morvik::testing::TempDir dir_;
  std::string public_key_;
};

// The signed list of `files` (manifest.json among them) as `mvx/contents.json` holds it.
std::string contents_json(std::string_view id, std::string_view version, std::string_view publisher,
                          const std::map<std::string, std::string>& files);

// The library's served form of an index text: {"signed": the text, "signature": its signature by
// `key`}, each as a JSON string.
std::string served_index(const MinisignCli& key, std::string_view signed_text, bool legacy = false);

// A manifest of the first-party publisher "morvik" for the extension "morvik.notes".
std::string bundle_manifest(std::string_view version = "1.0.0");

// The members of a good bundle holding `files` (manifest.json among them): the files, the signed
// list and its signature.
std::vector<TarMember> signed_members(const MinisignCli& key, const std::map<std::string, std::string>& files,
                                      std::string_view list_version = "1.0.0");

}  // namespace morvik::extensions::testing
