/*
 * Parses Markdown with cmark-gfm, edits the parsed tree and writes that tree out as HTML.
 * `render_markdown` drives it: it walks the tree once to collect raw HTML, links and pictures,
 * passes each group to its filter, then renders what is left. Library calls go through one
 * process-wide table that `cmark()` fills on first use, so the tree, the parser and their deleters
 * share the same loaded libraries. `markdown_image_source` stands apart from the rendering and
 * turns a picture target into a data address by reading a project file.
 */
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

#include "common/shared_library.hpp"
#include "ide/files/file_view.hpp"

namespace morvik::ide {
namespace {

// cmark-gfm and its extensions, loaded when a first document is rendered rather than when the
// program starts, which most sessions never ask for.
constexpr const char* k_core_library = "libcmark-gfm.so.0.29.0.gfm.6";
constexpr const char* k_extensions_library = "libcmark-gfm-extensions.so.0.29.0.gfm.6";

// One pointer for each cmark-gfm function used here. `decltype` does not evaluate its operand, so
// naming the functions creates no link-time need for the library, while the compiler still checks
// arguments against the headers. A lookup by name carries no type, so the headers and the library
// names above have to change together. A new call needs a field here and a matching line in
// `load_cmark`.
struct CmarkCalls {
  decltype(&::cmark_parser_free) parser_free;
  decltype(&::cmark_node_free) node_free;
  decltype(&::cmark_node_get_literal) node_get_literal;
  decltype(&::cmark_node_new) node_new;
  decltype(&::cmark_node_get_type) node_get_type;
  decltype(&::cmark_node_append_child) node_append_child;
  decltype(&::cmark_node_set_literal) node_set_literal;
  decltype(&::cmark_node_replace) node_replace;
  decltype(&::cmark_node_get_url) node_get_url;
  decltype(&::cmark_node_set_url) node_set_url;
  decltype(&::cmark_gfm_core_extensions_ensure_registered) gfm_core_extensions_ensure_registered;
  decltype(&::cmark_parser_new) parser_new;
  decltype(&::cmark_find_syntax_extension) find_syntax_extension;
  decltype(&::cmark_parser_attach_syntax_extension) parser_attach_syntax_extension;
  decltype(&::cmark_parser_feed) parser_feed;
  decltype(&::cmark_parser_finish) parser_finish;
  decltype(&::cmark_iter_new) iter_new;
  decltype(&::cmark_iter_next) iter_next;
  decltype(&::cmark_iter_get_node) iter_get_node;
  decltype(&::cmark_iter_free) iter_free;
  decltype(&::cmark_render_html) render_html;
  decltype(&::cmark_parser_get_syntax_extensions) parser_get_syntax_extensions;
};

CmarkCalls load_cmark() {
  void* const extensions = open_shared_library(k_extensions_library);
  void* const core = open_shared_library(k_core_library);
  CmarkCalls calls{};
  resolve_library_call(core, k_core_library, calls.parser_free, "cmark_parser_free");
  resolve_library_call(core, k_core_library, calls.node_free, "cmark_node_free");
  resolve_library_call(core, k_core_library, calls.node_get_literal, "cmark_node_get_literal");
  resolve_library_call(core, k_core_library, calls.node_new, "cmark_node_new");
  resolve_library_call(core, k_core_library, calls.node_get_type, "cmark_node_get_type");
  resolve_library_call(core, k_core_library, calls.node_append_child, "cmark_node_append_child");
  resolve_library_call(core, k_core_library, calls.node_set_literal, "cmark_node_set_literal");
  resolve_library_call(core, k_core_library, calls.node_replace, "cmark_node_replace");
  resolve_library_call(core, k_core_library, calls.node_get_url, "cmark_node_get_url");
  resolve_library_call(core, k_core_library, calls.node_set_url, "cmark_node_set_url");
  // The one call taken from the extensions library; the others come from the core.
  resolve_library_call(extensions, k_extensions_library, calls.gfm_core_extensions_ensure_registered,
                       "cmark_gfm_core_extensions_ensure_registered");
  resolve_library_call(core, k_core_library, calls.parser_new, "cmark_parser_new");
  resolve_library_call(core, k_core_library, calls.find_syntax_extension, "cmark_find_syntax_extension");
  resolve_library_call(core, k_core_library, calls.parser_attach_syntax_extension,
                       "cmark_parser_attach_syntax_extension");
  resolve_library_call(core, k_core_library, calls.parser_feed, "cmark_parser_feed");
  resolve_library_call(core, k_core_library, calls.parser_finish, "cmark_parser_finish");
  resolve_library_call(core, k_core_library, calls.iter_new, "cmark_iter_new");
  resolve_library_call(core, k_core_library, calls.iter_next, "cmark_iter_next");
  resolve_library_call(core, k_core_library, calls.iter_get_node, "cmark_iter_get_node");
  resolve_library_call(core, k_core_library, calls.iter_free, "cmark_iter_free");
  resolve_library_call(core, k_core_library, calls.render_html, "cmark_render_html");
  resolve_library_call(core, k_core_library, calls.parser_get_syntax_extensions, "cmark_parser_get_syntax_extensions");
  return calls;  // the libraries stay loaded for the life of the process
}

// Throws std::runtime_error naming the library when it cannot be loaded or lacks a call.
const CmarkCalls& cmark() {
  // A function-local static is initialized by one thread while others wait. If `load_cmark`
  // throws, the static stays uninitialized and the next call tries the load again.
  static const CmarkCalls calls = load_cmark();
  return calls;
}

// Lets `std::unique_ptr` release a parser through the loaded table. A parser can only have come
// from that table, so `cmark()` is already filled when this runs.
struct ParserFree {
  void operator()(cmark_parser* parser) const { cmark().parser_free(parser); }
};
// Frees a node together with its children, so holding the document node is enough to own the whole
// tree.
struct NodeFree {
  void operator()(cmark_node* node) const { cmark().node_free(node); }
};

constexpr const char* k_extensions[] = {"table", "strikethrough", "tasklist"};

bool starts_with_lower(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // `std::tolower` is undefined for negative values, which a plain `char` holding a UTF-8 byte
    // can be, hence the cast.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// What a browser makes of a link target before it looks at the scheme: leading spaces and control
// characters dropped, tabs and line breaks removed anywhere.
std::string as_browser_reads(std::string_view target) {
  // The comparison is made unsigned so that bytes from 0x80 up are not taken for control
  // characters. A target of nothing but spaces leaves `start` at its size, and the result is
  // empty.
  std::size_t start = 0;
  while (start < target.size() && static_cast<unsigned char>(target[start]) <= 0x20) ++start;
  std::string out;
  // Example: a space, "java", a tab and "script:x" come out as "javascript:x", which a plain
  // prefix test can then recognize.
  for (const char c : target.substr(start)) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// Targets for which the picture source is not asked. The web schemes match in any letter case,
// "data:" only in lower case.
bool is_web_or_data_address(std::string_view target) {
  return starts_with_lower(target, "http://") || starts_with_lower(target, "https://") || target.starts_with("data:");
}

// The literal of a raw HTML piece as a text node, so the writer escapes it and it shows as written.
// An HTML block becomes a paragraph holding that text, since text cannot stand between blocks.
void show_html_as_text(cmark_node* node) {
  // The literal belongs to the node, so it is copied into `text` before the node is changed or
  // freed.
  const char* literal = cmark().node_get_literal(node);
  std::string text = literal != nullptr ? literal : "";
  cmark_node* replacement = cmark().node_new(CMARK_NODE_TEXT);
  // A block's literal ends with its line break, which is trimmed so that the paragraph does not
  // end in an empty line. Inline pieces are kept to the last character.
  if (cmark().node_get_type(node) == CMARK_NODE_HTML_BLOCK) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    cmark_node* paragraph = cmark().node_new(CMARK_NODE_PARAGRAPH);
    cmark().node_append_child(paragraph, replacement);
    cmark().node_set_literal(replacement, text.c_str());
    replacement = paragraph;
  } else {
    cmark().node_set_literal(replacement, text.c_str());
  }
  // Replacing only unlinks the old node and does not free it. Once unlinked it is no longer
  // reached from the document, so it has to be freed here or it would leak.
  cmark().node_replace(node, replacement);
  cmark().node_free(node);
}

// The test runs on the normalized copy, while a link that passes keeps its target exactly as
// written. A refused link keeps its text and gets an empty target.
void filter_link(cmark_node* link) {
  const char* url = cmark().node_get_url(link);
  if (url != nullptr && starts_with_lower(as_browser_reads(url), "javascript:")) cmark().node_set_url(link, "");
}

void filter_image(cmark_node* image, const MarkdownImageSource& image_source) {
  const char* url = cmark().node_get_url(image);
  // Copied because setting a new address releases the string that `url` points to.
  const std::string target = url != nullptr ? url : "";
  // An empty `std::function` throws when called, so the check for one has to come before the call
  // below.
  if (is_web_or_data_address(target) || !image_source) return;
  if (const auto replacement = image_source(target)) cmark().node_set_url(image, replacement->c_str());
}

}  // namespace

std::string render_markdown(std::string_view markdown, const MarkdownImageSource& image_source) {
  static std::once_flag registered;
  // Registration must come before the lookup by name further down, and is needed once per process.
  // If it throws, the flag stays unset and the next render tries again.
  std::call_once(registered, [] { cmark().gfm_core_extensions_ensure_registered(); });

  // Raw HTML never reaches the writer (the filter turns it into text), so the writer's own "safe"
  // mode is off: it would also blank data addresses of SVG pictures that the filter put in.
  const int options = CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;
  // Declared before `document`, so it is destroyed after it. It must also outlive the rendering,
  // which uses the parser's own list of extensions.
  std::unique_ptr<cmark_parser, ParserFree> parser(cmark().parser_new(options));
  if (!parser) throw std::bad_alloc();
  // Extensions have to be attached before any text is fed, as they take part in the parsing
  // itself.
  for (const char* name : k_extensions) {
    cmark_syntax_extension* extension = cmark().find_syntax_extension(name);
    if (extension == nullptr) throw std::logic_error(std::string("cmark-gfm lacks its ") + name + " extension");
    cmark().parser_attach_syntax_extension(parser.get(), extension);
  }
  cmark().parser_feed(parser.get(), markdown.data(), markdown.size());
  // The finished tree belongs to the caller and not to the parser, hence an owner of its own.
  std::unique_ptr<cmark_node, NodeFree> document(cmark().parser_finish(parser.get()));

  // Collect first and change afterwards: replacing a node under the iterator ends the walk early.
  std::vector<cmark_node*> html, links, images;
  cmark_iter* iter = cmark().iter_new(document.get());
  for (cmark_event_type event; (event = cmark().iter_next(iter)) != CMARK_EVENT_DONE;) {
    // A node with children is reported on entering and on leaving; taking only the first collects
    // each node once.
    if (event != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark().iter_get_node(iter);
    switch (cmark().node_get_type(node)) {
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
  cmark().iter_free(iter);
  // Raw HTML nodes have no children, so freeing them here cannot take along a link or picture
  // whose pointer is still waiting in the other lists.
  for (cmark_node* node : html) show_html_as_text(node);
  for (cmark_node* node : links) filter_link(node);
  for (cmark_node* node : images) filter_image(node, image_source);

  // The same options serve both stages: footnotes matter to the parsing, the unsafe flag to the
  // writing.
  char* rendered = cmark().render_html(document.get(), options, cmark().parser_get_syntax_extensions(parser.get()));
  std::string out = rendered != nullptr ? rendered : "";
  // The writer returns a buffer from the C allocator that the caller must release, so it is copied
  // into `out` first.
  std::free(rendered);
  return out;
}

// Builds a path relative to the root and leaves the reading to `read_file_view`. With base "docs",
// "logo.png?v=2#x" becomes "docs/logo.png", while "/img/a.png" becomes "img/a.png" and ignores the
// base.
std::optional<std::string> markdown_image_source(std::string_view root, std::string_view base,
                                                 std::string_view target) {
  // Without "?" or "#" the search gives `npos`, and the whole target is kept.
  target = target.substr(0, target.find_first_of("?#"));
  std::string rel;
  if (target.starts_with('/')) {
    // All leading slashes go, so the path stays relative to the root. A target made only of
    // slashes gives an empty path.
    rel = target.substr(target.find_first_not_of('/') == std::string_view::npos ? target.size()
                                                                                : target.find_first_not_of('/'));
  } else if (!base.empty()) {
    // Any ".." pieces are kept as they are: "../../outside.png" under "docs" reaches the reader as
    // "docs/../../outside.png".
    rel = std::string(base) + "/" + std::string(target);
  } else {
    rel = target;
  }
  auto view = read_file_view(root, rel, {});
  // A file can be read and still have no data address, as a text file does; that counts as no
  // picture.
  if (!view || !view->data_url) return std::nullopt;
  return std::move(view->data_url);
}

}  // namespace morvik::ide
