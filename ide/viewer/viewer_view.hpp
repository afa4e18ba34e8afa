#pragma once
// How a viewer window shows its one file: the window's title, the file's folder and name, what kind
// of view it gets, its Markdown with the pictures beside it, and its preview-scheme address. The
// window and its table of open windows belong to the shell; these take what its lookup found.

#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <variant>

#include "ide/files/file_view.hpp"
#include "ide/files/markdown.hpp"

namespace morvik::ide {

// Why a viewer window shows no file.
struct ViewerRefusal {
  std::string text;
};

// What a viewer window shows: a file's full path (which need not be valid UTF-8), or a refusal.
using ViewerEntry = std::variant<std::filesystem::path, ViewerRefusal>;

// What the shell's lookup of the calling window gives: the file's path, or the sentence that
// stands instead ("This window has no file.", "The viewer is unavailable just now.", a refusal).
using ViewerLookup = std::expected<std::filesystem::path, std::string>;

// "<file name> · Morvik" for a file, "Morvik viewer" for a refusal.
std::string viewer_title(const ViewerEntry& entry);

struct ViewerPath {
  std::filesystem::path folder;
  std::string name;
};

// The file's folder and name; "That file has no folder." or "That path names no file." otherwise.
std::expected<ViewerPath, std::string> split_viewer_path(const std::filesystem::path& path);

// "markdown", "html" or "text" for a text view by the name's extension (the text after the last
// ".", the whole name when there is none, any letter case), "image" for a picture, "other" else.
std::string_view viewer_kind(const FileView& view, std::string_view name);

// The picture source of a viewed Markdown file: the target cut at "?" or "#", leading "/" dropped,
// read beside the file; a picture's data address, or none (the target then stays as written).
MarkdownImageSource viewer_image_source(std::filesystem::path folder);

// The answer of `viewer_file`: `name`, `path`, `kind`, `view` and `refused`, in that order.
nlohmann::ordered_json viewer_file_answer(const ViewerLookup& lookup);

// The answer of `viewer_markdown`: the file rendered to HTML, or the sentence why not.
std::expected<std::string, std::string> viewer_markdown(const ViewerLookup& lookup);

// The answer of `viewer_preview_url`: the preview-scheme address of the file, without scripts.
std::expected<std::string, std::string> viewer_preview_url(const ViewerLookup& lookup);

}  // namespace morvik::ide
