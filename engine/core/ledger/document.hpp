#pragma once
// The document scan: the one structural answer about a document that every ledger reader takes.
// On top of the block scan it finds the HTML comments opened inside lines (which no renderer
// shows wherever they start) and gives each line its visible content and each heading its
// visible text. Structure is decided once, on the unaltered text: an inline comment is deleted
// only from the content of a block whose kind is already settled, so deleting it cannot change a
// structural decision.

#include <deque>
#include <memory>

#include "engine/core/ledger/scan.hpp"

namespace morvik::engine::ledger {

// An inline comment: from its "<!--" to just past its "-->".
struct HtmlComment {
  std::size_t start = 0;
  std::size_t end = 0;
};

// A comment opener that did not close inside its leaf block; nothing of it is hidden.
struct UnclosedComment {
  std::size_t start = 0;
  std::size_t line = 0;
};

// The characters a document scan's views point into. Every value cut from one scan (lines,
// record bodies) holds a share of it, so its views stay valid as long as the value lives.
struct DocumentText {
  Text chars;
  std::deque<Text> edited;  // line contents with inline comments deleted, heading texts
};
using DocumentTextPtr = std::shared_ptr<const DocumentText>;

// One line of a document. Its inert cause and visibility are its block's (`block->inert`,
// `block->visibility`).
struct DocumentLine {
  TextView text;
  const LedgerBlock* block = nullptr;  // the line's block, held by its scan
  TextView content;                    // the block's content with every overlapping inline comment deleted
  std::size_t start = 0;
  std::size_t end = 0;
};

// The content of the line's block as written, inline comments included: a slice of the line.
inline TextView block_content(const DocumentLine& line) {
  return line.text.substr(line.block->content_start - line.start);
}

struct DocumentHeading {
  ScanHeading heading;
  TextView raw_text;                  // what the heading says once inline comments are gone
  TextView text;                      // raw_text with CommonMark white space collapsed, trimmed: what readers match
  const InertCause* inert = nullptr;  // the first cause among the heading's lines, if any
};

// A scan may be moved freely, never copied (its headings' texts may view the headings themselves);
// the lines and blocks it hands out stay valid while it lives.
struct DocumentScan {
  DocumentTextPtr source;
  std::vector<LedgerBlock> blocks;         // one per line
  std::deque<std::string> container_keys;  // what the blocks point into
  std::deque<InertCause> causes;
  std::vector<DocumentLine> lines;
  std::vector<DocumentHeading> headings;
  // The block-level regions, then one per inline comment, sorted by start (stable).
  std::vector<InertRegion> regions;
  std::vector<UnclosedComment> unclosed_comments;
  std::optional<FrontMatterFacts> front_matter;
};

// Scans `text` unchanged; callers that must ignore a leading byte-order mark remove it first.
// The scan keeps the text (move it in to spare a copy).
DocumentScan scan_document(Text text);

// The lines of `scan` that have no inert cause, in order. A line holding an inline comment stays,
// with the comment deleted from its content. The lines stay valid while `scan` lives.
std::vector<DocumentLine> visible_lines(const DocumentScan& scan);

// `content` (which starts at offset `content_start`) with the overlapping comments deleted.
Text without_spans(TextView content, std::size_t content_start, std::span<const HtmlComment> comments);

// The first position at or after `from` where `needle` occurs; an empty needle, or one longer than
// the text, is never found.
std::optional<std::size_t> find_chars(TextView chars, TextView needle, std::size_t from);

}  // namespace morvik::engine::ledger
