#pragma once
// The document scan: the one structural answer about a document that every ledger reader takes.
// On top of the block scan it finds the HTML comments opened inside lines (which no renderer
// shows wherever they start) and gives each line its visible content and each heading its
// visible text. Structure is decided once, on the unaltered text: an inline comment is deleted
// only from the content of a block whose kind is already settled, so deleting it cannot change a
// structural decision.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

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

// The text a document scan's views point into: the document as UTF-8 (the one copy of it) and
// what the scan made of it. Every value cut from one scan (lines, record bodies) holds a share of
// it, so its views stay valid as long as the value lives.
struct DocumentText {
  std::string utf8;
  std::deque<std::string> edited;            // line contents with inline comments deleted
  std::vector<std::uint32_t> edited_starts;  // where the line of each of them starts, ascending
  std::deque<Text> heading_texts;            // heading texts that differ from the scan's own
  std::deque<std::string> container_keys;    // what the lines' container keys name
  std::deque<InertCause> causes;             // what the lines' inert causes name
};
using DocumentTextPtr = std::shared_ptr<const DocumentText>;

// One line of a document, in UTF-8, with the description of its block (as `LedgerBlock` gives it);
// its offsets count bytes of the whole text. What it names is held by its scan's text (`source`),
// so a line is small and its views stay valid while the scan lives.
struct DocumentLine {
  const DocumentText* source = nullptr;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  // Where the block's content starts: the line after its container prefixes, the indentation in
  // front of the leaf kept. The content runs to the end of the line.
  std::uint32_t content_start = 0;
  std::uint32_t containers_key = 0;  // an index of `source->container_keys`
  std::uint32_t cause = 0;           // 1 + an index of `source->causes`; 0 for a line outside every region
  BlockKind kind = BlockKind::blank;
  Visibility visibility = Visibility::governing;
  bool paragraph_open = false;  // the line continues a paragraph that was already open when it arrived
  bool edited = false;          // an inline comment overlaps its content

  std::string_view text() const { return std::string_view(source->utf8).substr(start, end - start); }
  // The block's content with every overlapping inline comment deleted.
  std::string_view content() const;
  // The open containers' key, as `LedgerBlock::containers`.
  std::string_view containers() const { return source->container_keys[containers_key]; }
  // Shared by every line of its region; null for a line outside every region.
  const InertCause* inert() const { return cause == 0 ? nullptr : &source->causes[cause - 1]; }
};

// The content of the line's block as written, inline comments included: a slice of the line.
inline std::string_view block_content(const DocumentLine& line) {
  return line.text().substr(line.content_start - line.start);
}

inline std::string_view DocumentLine::content() const {
  if (!edited) return block_content(*this);
  const auto at = std::lower_bound(source->edited_starts.begin(), source->edited_starts.end(), start);
  return source->edited[static_cast<std::size_t>(at - source->edited_starts.begin())];
}

struct DocumentHeading {
  ScanHeading heading;
  TextView raw_text;                  // what the heading says once inline comments are gone
  TextView text;                      // raw_text with CommonMark white space collapsed, trimmed: what readers match
  const InertCause* inert = nullptr;  // the first cause among the heading's lines, if any
};

// A scan may be moved freely, never copied (its headings' texts may view the headings themselves);
// the lines it hands out stay valid while it lives.
struct DocumentScan {
  DocumentTextPtr source;
  std::vector<DocumentLine> lines;
  std::vector<DocumentHeading> headings;
  // The block-level regions, then one per inline comment, sorted by start (stable).
  std::vector<InertRegion> regions;
  std::vector<UnclosedComment> unclosed_comments;
  std::optional<FrontMatterFacts> front_matter;
};

// Scans the UTF-8 `text` as `scan_blocks` does, with inert regions honoured. `lines` holds one
// line per line of `text`, each with its offsets set (as `split_char_lines` cuts them); the scan
// gives each its block, and appends each heading to `headings` with only its `heading` filled.
// The scan's own lines, blocks and headings stay empty.
BlockScan scan_document_blocks(std::string_view text, std::vector<DocumentLine>& lines,
                               std::vector<DocumentHeading>& headings);

// Whether a text is already known to be UTF-8, as a ledger's text decoded from its bytes is.
enum class KnownUtf8 { yes, no };

// Scans the UTF-8 `text` unchanged (bytes that are not UTF-8 are read as U+FFFD, as `to_text`
// reads them); callers that must ignore a leading byte-order mark remove it first. The scan keeps
// the text (move it in to spare a copy). With KnownUtf8::yes the text is not checked again, and
// must be UTF-8.
DocumentScan scan_document(std::string text, KnownUtf8 known = KnownUtf8::no);
// The same for a text of characters, encoded first.
inline DocumentScan scan_document(TextView text) { return scan_document(to_utf8(text)); }

// The lines of `scan` that have no inert cause, in order. A line holding an inline comment stays,
// with the comment deleted from its content. The lines stay valid while `scan` lives.
std::vector<DocumentLine> visible_lines(const DocumentScan& scan);

// `content` (which starts at offset `content_start`) with the overlapping comments deleted.
std::string without_spans(std::string_view content, std::size_t content_start, std::span<const HtmlComment> comments);

// The first position at or after `from` where `needle` occurs; an empty needle, or one longer than
// the text, is never found.
std::optional<std::size_t> find_chars(std::string_view text, std::string_view needle, std::size_t from);

}  // namespace morvik::engine::ledger
