#include "ide/files/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ide/files/file_view.hpp"

namespace morvik::ide {
namespace {

struct ParserFree {
  void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};

constexpr const char* k_extensions[] = {"table", "strikethrough", "tasklist"};

bool starts_with_lower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// What a browser makes of a link target before it looks at the scheme: leading spaces and control
// characters dropped, tabs and line breaks removed anywhere.
std::string as_browser_reads(std::string_view target) {
  std::size_t start = 0;
  while (start < target.size() && static_cast<unsigned char>(target[start]) <= 0x20) ++start;
  std::string out;
  for (const char c : target.substr(start)) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

bool is_web_or_data_address(std::string_view target) {
  return starts_with_lower(target, "http://") || starts_with_lower(target, "https://") || target.starts_with("data:");
}

// The literal of a raw HTML piece as a text node, so the writer escapes it and it shows as written.
// An HTML block becomes a paragraph holding that text, since text cannot stand between blocks.
void show_html_as_text(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  std::string text = literal != nullptr ? literal : "";
  cmark_node* replacement = cmark_node_new(CMARK_NODE_TEXT);
  if (cmark_node_get_type(node) == CMARK_NODE_HTML_BLOCK) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    cmark_node* paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
    cmark_node_append_child(paragraph, replacement);
    cmark_node_set_literal(replacement, text.c_str());
    replacement = paragraph;
  } else {
    cmark_node_set_literal(replacement, text.c_str());
  }
  cmark_node_replace(node, replacement);
  cmark_node_free(node);
}

void filter_link(cmark_node* link) {
  const char* url = cmark_node_get_url(link);
  if (url != nullptr && starts_with_lower(as_browser_reads(url), "javascript:")) cmark_node_set_url(link, "");
}

void filter_image(cmark_node* image, const MarkdownImageSource& image_source) {
  const char* url = cmark_node_get_url(image);
  const std::string target = url != nullptr ? url : "";
  if (is_web_or_data_address(target) || !image_source) return;
  if (const auto replacement = image_source(target)) cmark_node_set_url(image, replacement->c_str());
}

}  // namespace

std::string render_markdown(std::string_view markdown, const MarkdownImageSource& image_source) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  // Raw HTML never reaches the writer (the filter turns it into text), so the writer's own "safe"
  // mode is off: it would also blank data addresses of SVG pictures that the filter put in.
  const int options = CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(options));
  if (!parser) throw std::bad_alloc();
  for (const char* name : k_extensions) {
    cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
    if (extension == nullptr) throw std::logic_error(std::string("cmark-gfm lacks its ") + name + " extension");
    cmark_parser_attach_syntax_extension(parser.get(), extension);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));

  // Collect first and change afterwards: replacing a node under the iterator ends the walk early.
  std::vector<cmark_node*> html, links, images;
  cmark_iter* iter = cmark_iter_new(document.get());
  for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE:
        html.push_back(node);
        break;
      case CMARK_NODE_LINK:
        links.push_back(node);
        break;
      case CMARK_NODE_IMAGE:
        images.push_back(node);
        break;
      default:
        break;
    }
  }
  cmark_iter_free(iter);
  for (cmark_node* node : html) show_html_as_text(node);
  for (cmark_node* node : links) filter_link(node);
  for (cmark_node* node : images) filter_image(node, image_source);

  char* rendered = cmark_render_html(document.get(), options, cmark_parser_get_syntax_extensions(parser.get()));
  std::string out = rendered != nullptr ? rendered : "";
  std::free(rendered);
  return out;
}

std::optional<std::string> markdown_image_source(std::string_view root, std::string_view base,
                                                 std::string_view target) {
  target = target.substr(0, target.find_first_of("?#"));
  std::string rel;
  if (target.starts_with('/')) {
    rel = target.substr(target.find_first_not_of('/') == std::string_view::npos ? target.size()
                                                                                : target.find_first_not_of('/'));
  } else if (!base.empty()) {
    rel = std::string(base) + "/" + std::string(target);
  } else {
    rel = target;
  }
  auto view = read_file_view(root, rel, {});
  if (!view || !view->data_url) return std::nullopt;
  return std::move(view->data_url);
}

}  // namespace morvik::ide
