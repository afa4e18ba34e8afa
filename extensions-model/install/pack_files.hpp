#pragma once
// A pack's files on this computer: an archive pack (a .tar, .tar.gz or .tgz of the pack's folder)
// read into memory under fixed limits, a pack's relative path joined under a folder without ever
// leaving it, and a checked pack kept aside in its staging folder so that what is installed later
// is exactly what the person was shown. A folder pack is read by the pack check itself.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "extensions-model/validation/pack_check.hpp"

namespace morvik::extensions {

// The files of the archive pack at `file` by relative path, its top folder taken away when the
// whole pack was packed inside one; or the one sentence that refuses it.
std::expected<PackFiles, std::string> read_pack_files(const std::filesystem::path& file);

// The files of an archive held in memory, named `shown` (the lowered file name) in refusals.
std::expected<PackFiles, std::string> read_pack_archive(std::string_view bytes, bool gzip);

// `relative` under `folder`, or "{relative} is not a path inside its folder." for a part that is
// not a plain name ("." or ".." included, a root or a drive).
std::expected<std::filesystem::path, std::string> join_inside_folder(const std::filesystem::path& folder,
                                                                     std::string_view relative);

// Replaces the folder `folder` with exactly `files`: written whole beside it first, then put in
// its place, so the folder is never seen half written. Fails with "{} could not be made ({})." or
// "{} could not be written ({}).".
std::expected<void, std::string> write_pack_files(const std::filesystem::path& folder, const PackFiles& files);

// Writes the checked pack (its files and its `manifest.json` text byte for byte) into its staging
// folder `staging`, replacing what was there. Fails as `write_pack_files` does, or with "The pack
// could not be kept aside ({why})." when its manifest cannot be written.
std::expected<void, std::string> keep_pack_aside(const std::filesystem::path& staging, const CheckedPack& pack);

}  // namespace morvik::extensions
