/*
 * Turns the result of a window lookup into what a viewer window shows: a title, a JSON answer,
 * rendered Markdown or a preview address. The answering functions take the same path: pass on a
 * failed lookup, split the path into folder and name, then read or address the file by these two.
 * A failure at any step becomes a sentence, either as the error or in the `refused` field.
 */
#include "ide/viewer/viewer_view.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/text/ascii.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/room_file_url.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

// Has the same five keys in the same order as a successful answer, so the page can read both
// alike; `view` is null here, while a success has `refused` null.
nlohmann::ordered_json refused_answer(std::string name, std::string path, std::string refused) {
  nlohmann::ordered_json out;
  out["name"] = std::move(name);
  out["path"] = std::move(path);
  out["kind"] = "other";
  out["view"] = nullptr;
  out["refused"] = std::move(refused);
  return out;
}

std::expected<FileView, std::string> read_viewed(const ViewerPath& parts) {
  return read_file_view(parts.folder.native(), parts.name, {});
}

}  // namespace

std::string viewer_title(const ViewerEntry& entry) {
  if (const auto* path = std::get_if<stdfs::path>(&entry)) return text::path_text(path->filename()) + " \u00B7 Morvik";
  return "Morvik viewer";
}

std::expected<ViewerPath, std::string> split_viewer_path(const stdfs::path& path) {
  stdfs::path file = path;
  if (file.has_relative_path() && file.filename().empty()) file = file.parent_path();  // "a/b/" names b
  if (!file.has_relative_path()) return std::unexpected("That file has no folder.");
  const stdfs::path name = file.filename();
  if (name.empty() || name == "." || name == "..") return std::unexpected("That path names no file.");
  return ViewerPath{file.parent_path(), text::path_text(name)};
}

std::string_view viewer_kind(const FileView& view, std::string_view name) {
  if (view.kind == "image") return "image";
  if (view.kind != "text") return "other";
  const std::size_t dot = name.rfind('.');
  // Without a dot the whole name counts as the extension, so "md" is Markdown, while "a.md.txt"
  // yields "txt" and stays text.
  const std::string extension = text::ascii_lower(dot == std::string_view::npos ? name : name.substr(dot + 1));
  if (extension == "md" || extension == "markdown") return "markdown";
  if (extension == "htm" || extension == "html") return "html";
  return "text";
}

MarkdownImageSource viewer_image_source(stdfs::path folder) {
  return [folder = std::move(folder)](std::string_view target) -> std::optional<std::string> {
    target = target.substr(0, target.find_first_of("?#"));
    // A target made only of slashes finds no other character, and npos is then cut to the length.
    // Removing more than the view holds would be undefined. "/img/a.png" becomes "img/a.png".
    target.remove_prefix(std::min(target.find_first_not_of('/'), target.size()));
    // Web addresses get here too; they fail to read as a file beside the document, and the empty
    // result leaves them as written.
    auto view = read_file_view(folder.native(), target, {});
    if (!view || !view->data_url) return std::nullopt;
    return std::move(view->data_url);
  };
}

nlohmann::ordered_json viewer_file_answer(const ViewerLookup& lookup) {
  if (!lookup) return refused_answer("", "", lookup.error());
  const std::string path = text::path_text(*lookup);
  const auto parts = split_viewer_path(*lookup);
  if (!parts) return refused_answer("", path, parts.error());
  const auto view = read_viewed(*parts);
  if (!view) return refused_answer("", path, view.error());
  nlohmann::ordered_json out;
  out["name"] = parts->name;
  out["path"] = path;
  out["kind"] = viewer_kind(*view, parts->name);
  out["view"] = file_view_json(*view);
  out["refused"] = nullptr;
  return out;
}

std::expected<std::string, std::string> viewer_markdown(const ViewerLookup& lookup) {
  if (!lookup) return std::unexpected(lookup.error());
  const auto parts = split_viewer_path(*lookup);
  if (!parts) return std::unexpected(parts.error());
  const auto view = read_viewed(*parts);
  if (!view) return std::unexpected(view.error());
  // A picture or binary file reads without error but has no text, so it needs its own refusal.
  if (!view->text) return std::unexpected(parts->name + " is not text the viewer can show.");
  return render_markdown(*view->text, viewer_image_source(parts->folder));
}

std::expected<std::string, std::string> viewer_preview_url(const ViewerLookup& lookup) {
  if (!lookup) return std::unexpected(lookup.error());
  const auto parts = split_viewer_path(*lookup);
  if (!parts) return std::unexpected(parts.error());
  // Does not read the file, so an address is given even for one that has since gone.
  return room_file_url(text::path_text(parts->folder), parts->name, false);
}

}  // namespace morvik::ide
