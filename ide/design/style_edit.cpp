/*
 * Turns a request to change one style value into a splice of bytes in a source file. It inspects
 * the element anew, takes the row and its place for the wanted property, and asks the browser
 * whether the new value fits. It then rewrites the declaration in memory, compares the file with
 * what was inspected and writes it under a lock. Last come the callback and a second inspection
 * for the answer. Every refusal returns before the write.
 */
#include "ide/design/style_edit.hpp"

#include <mutex>

#include "common/fs/inside_folder.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/preview/preview_registry.hpp"

namespace morvik::ide {

using cdp::Json;

const json::Record<StyleEdit>& json_codec(json::Tag<StyleEdit>) {
  static const auto codec = json::record<StyleEdit>("StyleEdit")
                                .field("property", &StyleEdit::property)
                                .field("file", &StyleEdit::file)
                                .field("line", &StyleEdit::line)
                                .field("rule", &StyleEdit::rule)
                                .field("before", &StyleEdit::before)
                                .field("after", &StyleEdit::after)
                                .field("inspection", &StyleEdit::inspection);
  return codec;
}

namespace {

// Serialises the check that a file still holds a declaration with the write that replaces it.
std::mutex& style_files_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::expected<StyleEdit, std::string> edit_style(PreviewRegistry& registry, const InspectionLookups& lookups,
                                                 const StyleEditRequest& request, const StyleWritten& written) {
  const std::string value(text::trim_white_space(request.value));
  // These characters would end the declaration or open or close a block, so "16px; color: red" is
  // turned away before the page is asked anything.
  if (value.empty() || value.find_first_of(";{}") != std::string::npos)
    return std::unexpected(std::string("Give one value, such as 16px or #0a7f5a."));
  auto inspected = inspect_style(registry, lookups, request.frame, request.selector);
  if (!inspected) return std::unexpected(std::move(inspected.error()));
  // The size of the rows stands for "not found", since it is no valid index.
  std::size_t index = inspected->rows.size();
  for (std::size_t i = 0; i < inspected->rows.size(); ++i)
    if (inspected->rows[i].property == request.property) index = i;
  if (index == inspected->rows.size())
    return std::unexpected("The inspector does not change " + request.property + ".");
  const StyleRow& row = inspected->rows[index];
  // Rows and places are parallel lists, so one index serves both; a row without a place carries
  // its reason.
  const auto& place = inspected->places[index];
  if (!place) return std::unexpected(row.why_not.value_or("It cannot be written exactly."));

  const std::string before = row.declared.value_or("");
  const std::string old_value = row.declared_value.value_or("");
  const std::size_t colon = before.find(':');
  // The name as written may differ from the requested property: a request for padding can land on
  // padding-left, and the browser must judge the value for that name.
  const std::string name(text::trim_white_space(std::string_view(before).substr(0, colon)));

  auto page = preview_page_handle(registry, request.frame);
  if (!page) return std::unexpected(std::move(page.error()));
  // Dumping as JSON makes both texts quoted script strings, so quotes in a font name do not end
  // the argument.
  auto supported =
      cdp::cdp_evaluate(*(*page)->connection, "CSS.supports(" + Json(name).dump() + ", " + Json(value).dump() + ")");
  if (!supported) return std::unexpected(std::move(supported.error()));
  if (!supported->is_boolean() || !supported->get<bool>())
    return std::unexpected(value + " is not a value " + name + " can take.");

  if (colon == std::string::npos) return std::unexpected(std::string("The declaration could not be read."));
  // Searching from the colon keeps a match out of the name. With "padding: 8px 16px" and the new
  // value 12px, the old value starts at 9 and the result is "padding: 12px"; text after the value,
  // such as !important, stays.
  const std::size_t at = before.find(old_value, colon);
  if (old_value.empty() || at == std::string::npos)
    return std::unexpected(std::string("The declaration's value could not be found in it."));
  const std::string after = before.substr(0, at) + value + before.substr(at + old_value.size());

  const auto preview = find_preview_by_id(registry, inspected->preview);
  if (!preview) return std::unexpected(std::string("The preview is gone."));
  // The place came from the page's own sheets: it must name a file inside the preview's folder.
  auto file = fs::resolve_inside_folder(preview->dir, place->path);
  if (!file) return std::unexpected(outside_sheet_sentence(place->path));
  {
    std::lock_guard lock(style_files_lock());
    auto text = fs::read_file(*file, 64u << 20);
    if (!text) return std::unexpected(text.error().sentence());
    // The bounds come first because substr throws when its start lies past the end.
    if (place->end > text->size() || place->start > place->end ||
        std::string_view(*text).substr(place->start, place->end - place->start) != before)
      return std::unexpected(place->path + " changed while it was being read; look again.");
    const std::string replaced = text->substr(0, place->start) + after + text->substr(place->end);
    if (auto wrote = fs::write_file_atomic(*file, replaced); !wrote)
      return std::unexpected("could not write " + file->string() + " (" + wrote.error().error.message() + ")");
  }
  // Runs after the lock is released and before the second inspection.
  if (written) written(preview->repository_path);

  StyleEdit out;
  out.property = request.property;
  out.file = place->path;
  out.line = place->line;
  out.rule = row.rule.value_or("");
  out.before = before;
  out.after = after;
  // The file is already written, so a failed second inspection does not turn the edit into an
  // error; the earlier one is returned instead. It is moved from here, after the last use of row,
  // which refers into it.
  auto again = inspect_style(registry, lookups, request.frame, request.selector);
  out.inspection = again ? std::move(*again) : std::move(*inspected);
  return out;
}

}  // namespace morvik::ide
