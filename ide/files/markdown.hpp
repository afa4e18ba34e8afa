#pragma once
// Markdown rendered to HTML for the interface's file views and the viewer window. The HTML is shown
// in windows that can reach the program's commands, so nothing in it may run script: raw HTML is
// shown as written text and "javascript:" link targets are emptied.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::ide {

// Asked for each picture target that is neither a web address nor a data address; an answer
// replaces the target, none leaves it as written.
using MarkdownImageSource = std::function<std::optional<std::string>(std::string_view target)>;

// The document as HTML, with tables, footnotes, strikethrough and task lists switched on. Never
// fails; `image_source` may be empty.
std::string render_markdown(std::string_view markdown, const MarkdownImageSource& image_source);

// The picture source of a Markdown file inside a project root: `target`, cut at its first "?" or
// "#", is read from the root when it begins with "/" and from `base` (the file's own folder
// relative to the root, "" at the top) otherwise; a picture that reads as one gives its data
// address, anything else (an error, a path out of the root, a large file) gives none.
std::optional<std::string> markdown_image_source(std::string_view root, std::string_view base, std::string_view target);

}  // namespace morvik::ide
