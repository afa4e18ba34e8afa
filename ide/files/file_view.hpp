#pragma once
// What a file looks like to the viewer: its text, a picture as a data address, or a note that it is
// too large or not text. Shared by the file commands, the Markdown pictures and the viewer window.

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::ide {

struct FileView {
  std::string rel;  // for display: leading "/" dropped
  std::uint64_t size = 0;
  std::string kind;                 // "text", "image", "large" or "binary"
  std::optional<std::string> text;  // the whole file, for kind "text"
  std::optional<std::string> data_url;
  std::vector<std::string> writers;
  std::optional<std::string> sha256;  // the mark of the bytes read (`opened_mark`), none for a large file
};

// Pictures are read up to 8 MiB, anything else up to 2 MiB; larger files are only reported.
inline constexpr std::uint64_t k_picture_limit = 8 * 1024 * 1024;
inline constexpr std::uint64_t k_text_limit = 2 * 1024 * 1024;

// Reads `rel` inside `folder` (the path check of `resolve_inside_folder`, whose sentences pass
// through). Fails with "{rel} cannot be read ({error})" and "{rel} is a folder". A picture (png,
// jpg, jpeg, gif, webp, svg, ico) is a data address; a file with a NUL byte in its first 8000 bytes
// or that is not UTF-8 is "binary"; `writers` is given by the caller and copied into the view.
std::expected<FileView, std::string> read_file_view(std::string_view folder, std::string_view rel,
                                                    std::vector<std::string> writers);

// The media type of a picture file name by its extension (any letter case), or none.
std::optional<std::string_view> picture_media_type(std::string_view file_name);

// Standard Base64 with padding and no line breaks.
std::string base64_encode(std::string_view bytes);

// The view as JSON: `rel`, `size`, `kind`, `text`, `dataUrl`, `writers`, `sha256`, absent values as null.
nlohmann::ordered_json file_view_json(const FileView& view);

}  // namespace morvik::ide
