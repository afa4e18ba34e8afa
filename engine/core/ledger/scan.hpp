#pragma once
// The line model and the block scan: one walk over a document's lines that decides its Markdown
// block structure the way a CommonMark renderer does (containers, the open leaf block, columns),
// and gives one block description per line, the headings, the inert regions (front matter, code,
// HTML blocks, block-level comments) and the facts about front matter. Structure is decided once,
// here, on the unaltered text; every later reader asks this scan instead of deciding again.
//
// Where the scan differs from the CommonMark reference: link reference definitions are only
// consumed when a setext title is computed; a tab after a block-quote marker is consumed whole;
// blank lines always continue a list item, also right after an empty item; an ATX closing sequence
// needs a space or tab before it inside the content, so "### ###" is a heading reading "###";
// link labels may hold 1000 characters; and YAML front matter is recognised.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ledger/block.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {

// One line of a UTF-8 text. Offsets count bytes of the whole text; the break itself lies outside
// every line. `text` views the text the lines were split from.
struct LedgerLine {
  std::string_view text;
  std::size_t start = 0;
  std::size_t end = 0;
};

enum class BlockKind : std::uint8_t {
  blank,
  paragraph,
  atx_heading,
  setext_underline,
  thematic_break,
  fence,        // an opening or closing fence line
  fenced_code,  // a line inside a fence
  indented_code,
  html,  // a line of an HTML block, a block-level comment included
};
// "blank", "paragraph", "atx-heading", "setext-underline", "thematic-break", "fence",
// "fenced-code", "indented-code", "html".
std::string_view block_kind_name(BlockKind kind);

// Why a block lies in an inert region.
struct InertCause {
  std::string kind;    // "front-matter", "fenced-code", "indented-code", "html-block", "html-comment"
  std::string detail;  // "YAML front matter", "a fenced code block", … or the HTML opener's detail
};

// The description of one line. Its open containers and its inert cause are named by their place
// in the scan that made it (`BlockScan::containers` and `BlockScan::inert` read them).
struct LedgerBlock {
  // Where the block's content starts (a byte offset of the whole text): the line after the
  // container prefixes matched or opened on it, the indentation in front of the leaf kept. The
  // content runs to the end of the line.
  std::uint32_t content_start = 0;
  // The index of the line's container key among the scan's `container_keys`, and 1 + the index of
  // its inert region's cause among its `causes` (0 for a line outside every region).
  std::uint32_t containers_index = 0;
  std::uint32_t cause_index = 0;
  // The line continues a paragraph that was already open when it arrived.
  bool paragraph_open = false;
  Visibility visibility = Visibility::governing;
  BlockKind kind = BlockKind::blank;
};

// The content of `block`, the description of `line`: a slice of the line's text.
inline std::string_view block_content(const LedgerLine& line, const LedgerBlock& block) {
  return line.text.substr(block.content_start - line.start);
}

enum class HeadingKind { atx, setext };

struct ScanHeading {
  Text text;               // the heading's text as characters
  std::string containers;  // of the heading line (setext: of the underline)
  int level = 1;
  std::size_t start = 0;  // start of its first line (setext: the title's first line)
  std::size_t line_index = 0;
  std::size_t end_line_index = 0;
  HeadingKind kind = HeadingKind::atx;
};

// A stretch of text a renderer does not parse as Markdown prose; its offsets count bytes.
struct InertRegion {
  std::string kind;
  std::string detail;  // an unterminated region's ends with ", UNTERMINATED, which runs to the end of the file"
  std::size_t start = 0;
  std::size_t end = 0;  // exclusive
  bool unterminated = false;
  Visibility visibility = Visibility::visible_literal;
};

// Present when regions are honoured and line 0 is "---" followed only by spaces and tabs.
struct FrontMatterFacts {
  bool opened = true;
  bool closed = false;
  std::optional<std::size_t> end_line_index;
  // A construct opened inside the front matter keeps going after it.
  bool opens_inert = false;
  // The line right after the closing line is again "---" or "...".
  bool ambiguous = false;
};

struct BlockScan {
  std::vector<LedgerLine> lines;
  std::vector<LedgerBlock> blocks;    // one per line
  std::vector<ScanHeading> headings;  // in the order their last line is reached
  std::vector<InertRegion> regions;   // sorted by start, stable
  std::optional<FrontMatterFacts> front_matter;
  // What the blocks name by index (a deque keeps its elements in place).
  std::deque<std::string> container_keys;
  std::deque<InertCause> causes;

  // Each container open on the block's line as "quote@{column}" or "list@{column}", joined by "/"
  // from the outermost; empty at top level. A lazy continuation line carries its paragraph's key.
  std::string_view containers(const LedgerBlock& b) const { return container_keys[b.containers_index]; }
  // Why the block's line is inert, shared by every line of its region; null outside every region.
  const InertCause* inert(const LedgerBlock& b) const { return b.cause_index ? &causes[b.cause_index - 1] : nullptr; }
};

enum class HonourInert { yes, no };

// Splits the UTF-8 `text` at LF, CR and CR LF. Whatever follows the last break is a final line, so
// a text ending with a break ends with an empty line and an empty text is one empty line. The lines
// view `text`, which must outlive them.
std::vector<LedgerLine> split_char_lines(std::string_view text);

// Scans `lines` (one block per line; never fails), which must view valid UTF-8. With HonourInert::no (the raw view),
// fences, HTML blocks and front matter are not opened; indented code still is. The result views the same text as
// `lines`.
BlockScan scan_blocks(std::span<const LedgerLine> lines, HonourInert honour);
// The same, taking the lines over instead of copying them.
BlockScan scan_blocks(std::vector<LedgerLine>&& lines, HonourInert honour);

}  // namespace morvik::engine::ledger
