#pragma once
// The document scan: the one structural answer about a document that every ledger reader takes.
// On top of the block scan it finds the HTML comments opened inside lines (which no renderer
// shows wherever they start) and gives each line its visible content and each heading its
// visible text. Structure is decided once, on the unaltered text: an inline comment is deleted
// only from the content of a block whose kind is already settled, so deleting it cannot change a
// structural decision.

#include "engine/core/ledger/scan.hpp"

#include <deque>
#include <memory>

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
  std::deque<Text> edited;  // line contents with inline comments deleted
};
using DocumentTextPtr = std::shared_ptr<const DocumentText>;

struct DocumentLine {
  TextView text;
  LedgerBlock block;
  TextView content;  // the block's content with every overlapping inline comment deleted
  std::optional<InertCause> inert;
  std::size_t start = 0;
  std::size_t end = 0;
  Visibility visibility = Visibility::governing;
};

struct DocumentHeading {
  ScanHeading heading;
  Text raw_text;  // what the heading says once inline comments are gone
  Text text;      // raw_text with CommonMark white space collapsed, trimmed: what readers match
  std::optional<InertCause> inert;  // the first cause among the heading's lines
};

struct DocumentScan {
  DocumentTextPtr source;  // keeps every view of this scan valid
  std::vector<DocumentLine> lines;
  std::vector<DocumentHeading> headings;
  // The block-level regions, then one per inline comment, sorted by start (stable).
  std::vector<InertRegion> regions;
  std::vector<UnclosedComment> unclosed_comments;
  std::optional<FrontMatterFacts> front_matter;
};
// The blocks of a scan are its lines' blocks (`lines[i].block`).

// Scans `text` unchanged; callers that must ignore a leading byte-order mark remove it first.
DocumentScan scan_document(TextView text);

// The lines of `scan` that have no inert cause, in order. A line holding an inline comment stays,
// with the comment deleted from its content. The views stay valid while `scan.source` lives.
std::vector<DocumentLine> visible_lines(const DocumentScan& scan);

// `content` (which starts at offset `content_start`) with the overlapping comments deleted.
Text without_spans(TextView content, std::size_t content_start, std::span<const HtmlComment> comments);

// The first position at or after `from` where `needle` occurs; an empty needle, or one longer than
// the text, is never found.
std::optional<std::size_t> find_chars(TextView chars, TextView needle, std::size_t from);

}  // namespace morvik::engine::ledger
