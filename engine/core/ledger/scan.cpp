#include "engine/core/ledger/scan.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <unordered_map>

#include "engine/core/base/shared_work.hpp"
#include "engine/core/ledger/document.hpp"
#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

constexpr std::string_view k_unterminated = ", UNTERMINATED, which runs to the end of the file";

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_blank(std::string_view text) {
  for (const char c : text) {
    if (!is_space_or_tab(c)) return false;
  }
  return true;
}
int next_tab_stop(int column) { return (column / 4 + 1) * 4; }
// `text` from `from` (at most its size) on. The scan's cursors never pass the end of their line,
// so the check `substr` makes on every call is left out of the walk over each line.
std::string_view text_from(std::string_view text, std::size_t from) {
  return std::string_view(text.data() + from, text.size() - from);
}

// Whether a body starting with `c` may open anything but a paragraph: a fence ("`", "~"), an ATX
// heading ("#"), an HTML block ("<"), a block quote (">"), a setext underline ("=", "-"), a
// thematic break ("*", "-", "_") or a list item ("-", "+", "*", a digit). A line of prose starts
// with none of them, and skips every test.
constexpr std::array<bool, 256> k_may_open_block = [] {
  std::array<bool, 256> table{};
  for (const char c : std::string_view("`~#<>=-*_+0123456789")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();
bool may_open_block(char c) { return k_may_open_block[static_cast<unsigned char>(c)]; }
// Whether a body (not empty) may open anything but a paragraph, its first three bytes looked at.
// A marker repeated and then followed by another byte ("**Status", "--x", "__a") opens nothing: a
// list marker stands alone before its space, and a thematic break or setext underline holds
// only its character, spaces and tabs.
bool may_open_block(std::string_view body) {
  const char c0 = body[0];
  if (!may_open_block(c0)) return false;
  if (body.size() < 3 || body[1] != c0) return true;
  switch (c0) {
    case '*':
    case '-':
    case '_':
    case '=':
    case '+':
      return body[2] == c0 || body[2] == ' ' || body[2] == '\t';
    default:
      return true;
  }
}
bool may_open_fence(char c) { return c == '`' || c == '~'; }

// "---" (or, when `dots` is allowed, "...") followed only by spaces and tabs.
bool is_front_matter_delimiter(std::string_view line, bool dots) {
  const bool dashes = line.starts_with("---");
  if (!dashes && !(dots && line.starts_with("..."))) return false;
  return line.find_first_not_of(" \t", 3) == std::string_view::npos;
}

// A position in the line being scanned (a byte of it) and the column it stands at.
struct Cursor {
  std::size_t ci = 0;
  int col = 0;
};

// A container key interned in the scan: its text and its index among the scan's keys.
struct Key {
  std::string_view text;
  std::uint32_t index = 0;
};

// The line at a cursor: the spaces and tabs there, and what follows them.
struct Leading {
  Cursor at;              // past the spaces and tabs
  int indent = 0;         // the columns they take
  std::string_view body;  // the line from `at`; empty when the line is blank from the cursor
};

// The block a body opens, as the scan's tests decide in their order; `none` leaves a paragraph line.
enum class Start : std::uint8_t { none, fence, atx, html, quote, setext, thematic_break, list_item };
struct StartFound {
  Start kind = Start::none;
  FenceOpener fence;
  Utf8AtxHeading atx;
  int level = 0;          // of a setext underline
  std::size_t width = 0;  // of a list marker
};

// The scan writes one row per line. A `LedgerBlock` row is appended for each of the lines given
// beside it; a `DocumentLine` row is already there, holding its line's offsets in the text, and
// the scan fills in its block. The document's headings then go straight to its own list.
template <class Row>
class Scanner {
  static constexpr bool k_document = std::is_same_v<Row, DocumentLine>;

 public:
  Scanner(std::vector<LedgerLine>&& lines, HonourInert honour)
      : honour_(honour == HonourInert::yes), rows_(&out_.blocks) {
    out_.lines = std::move(lines);
    lines_ = out_.lines;
    start();
  }
  Scanner(std::string_view text, std::vector<DocumentLine>& rows, std::vector<DocumentHeading>& headings)
      : honour_(true), text_(text), rows_(&rows), headings_(&headings) {
    start();
  }

  BlockScan run() {
    if constexpr (!k_document) rows_->reserve(lines_.size());
    find_front_matter();
    scan_lines(0, line_count());
    return finish_scan();
  }

  // The steps of `run`, for a document read in pieces: the front matter is looked for by the piece
  // that begins the document, each piece scans its own lines, and the first piece ends the scan.
  void begin() { find_front_matter(); }
  void scan_lines(std::size_t first, std::size_t end) {
    for (std::size_t i = first; i < end; ++i) scan_line(i);
  }
  BlockScan finish_scan() {
    finish();
    return std::move(out_);
  }

  // Whether the scan, having scanned the line before an ATX heading at the start of a line, reads
  // that heading as a scan that starts there reads it, and leaves what such a scan leaves: with no
  // leaf but a paragraph open, the heading matches no container and closes everything open.
  bool takes_a_heading_fresh() const { return leaf_ == Leaf::none || leaf_ == Leaf::paragraph; }

  // Takes over what `piece`, a scan of the lines [first, end) that started at an ATX heading, found,
  // when this scan has scanned every line before `first` and takes_a_heading_fresh(): the blocks of
  // those lines name this scan's container keys and causes, the piece's headings follow this scan's
  // and its regions these, and this scan goes on from where the piece stopped.
  void take_over(Scanner& piece, std::vector<DocumentHeading>& headings, std::size_t first, std::size_t end) {
    std::vector<std::uint32_t> keys(piece.out_.container_keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) keys[k] = intern(piece.out_.container_keys[k]).index;
    const auto cause_base = static_cast<std::uint32_t>(out_.causes.size());
    for (InertCause& cause : piece.out_.causes) out_.causes.push_back(std::move(cause));
    const std::size_t region_base = regions_.size();
    for (Region& r : piece.regions_) {
      r.cause_index += cause_base;
      r.cause = &out_.causes[r.cause_index - 1];
      regions_.push_back(std::move(r));
    }
    for (std::size_t k = first; k < end; ++k) {
      Row& row = (*rows_)[k];
      row.containers_key = keys[row.containers_key];
      if (row.cause) row.cause += cause_base;
    }
    for (DocumentHeading& h : headings) headings_->push_back(std::move(h));
    stack_ = std::move(piece.stack_);
    leaf_ = piece.leaf_;
    paragraph_first_ = piece.paragraph_first_;
    paragraph_last_ = piece.paragraph_last_;
    const std::uint32_t paragraph_key = keys[piece.paragraph_key_.index];
    paragraph_key_ = Key{out_.container_keys[paragraph_key], paragraph_key};
    fence_ = piece.fence_;
    html_ = std::move(piece.html_);
    leaf_region_ = piece.leaf_region_ + region_base;
    // The key this scan holds names the stack it was taken from, which the stack taken over need
    // not agree with anywhere: it is looked up again at its next use.
    key_depth_ = 0;
  }

  // Scans the lines [first, end) again, after a piece that scanned them was not taken over.
  void scan_again(std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) cause_of((*rows_)[k]) = 0;
    scan_lines(first, end);
  }

 private:
  struct Container {
    bool quote = false;
    int column = 0;
    bool operator==(const Container&) const = default;
  };
  // A stack whose key was built lately. A list item drops its container on the next item and
  // pushes it again, so the stack mostly comes back to one it had a line or two before.
  struct RecentKey {
    std::vector<Container> stack;
    Key key;
    bool filled = false;
  };
  enum class Leaf { none, paragraph, fence, indented, html };
  struct Region {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    const InertCause* cause = nullptr;
    std::uint32_t cause_index = 0;  // 1 + the cause's index among the scan's causes
    std::string detail;             // the cause's detail, and the suffix of an unterminated region
    bool unterminated = false;
    Visibility visibility = Visibility::visible_literal;
  };
  // What the test for a lazy continuation line found, kept for the line's first block, which the
  // same tests decide at the same cursor.
  struct KnownStart {
    std::size_t line = std::numeric_limits<std::size_t>::max();
    Leading leading;
    StartFound found;
  };

  void start() {
    // No stack is this one (no column is negative): no key is known at first.
    recent_keys_[key_slot_].stack.push_back(Container{false, -1});
  }

  std::size_t line_count() const {
    if constexpr (k_document)
      return rows_->size();
    else
      return lines_.size();
  }
  std::size_t line_start(std::size_t k) const {
    if constexpr (k_document)
      return (*rows_)[k].start;
    else
      return lines_[k].start;
  }
  std::size_t line_end(std::size_t k) const {
    if constexpr (k_document)
      return (*rows_)[k].end;
    else
      return lines_[k].end;
  }
  std::string_view line_text(std::size_t k) const {
    if constexpr (k_document)
      return std::string_view(text_.data() + (*rows_)[k].start, (*rows_)[k].end - (*rows_)[k].start);
    else
      return lines_[k].text;
  }
  // The content of line `k`'s block, which the scan gave it already.
  std::string_view line_content(std::size_t k) const {
    const Row& row = (*rows_)[k];
    if constexpr (k_document)
      return std::string_view(text_.data() + row.content_start, row.end - row.content_start);
    else
      return block_content(lines_[k], row);
  }
  static std::uint32_t& cause_of(Row& row) {
    if constexpr (k_document)
      return row.cause;
    else
      return row.cause_index;
  }

  void add_heading(ScanHeading&& heading) {
    if constexpr (k_document)
      headings_->emplace_back().heading = std::move(heading);
    else
      out_.headings.push_back(std::move(heading));
  }

  std::string_view rest() const { return text_from(line_, cur_.ci); }

  // Consumes spaces and tabs, stopping before one that would take the cursor more than `limit`
  // columns past where it started (no limit when negative).
  void skip_indent(Cursor& c, int limit) const {
    const int start = c.col;
    while (c.ci < line_.size()) {
      const char ch = line_[c.ci];
      int next;
      if (ch == ' ') {
        next = c.col + 1;
      } else if (ch == '\t') {
        next = next_tab_stop(c.col);
      } else {
        break;
      }
      if (limit >= 0 && next - start > limit) break;
      c.col = next;
      ++c.ci;
    }
  }

  // The spaces and tabs at the cursor and what follows them: the line is blank from the cursor
  // exactly when nothing does.
  Leading leading() const {
    Leading l;
    l.at = cur_;
    skip_indent(l.at, -1);
    l.indent = l.at.col - cur_.col;
    l.body = text_from(line_, l.at.ci);
    return l;
  }

  // Consumes spaces and tabs while the column is below `target`; a tab that passes the target is
  // consumed whole. True when the target was reached.
  bool skip_to_column(Cursor& c, int target) const {
    while (c.col < target && c.ci < line_.size() && is_space_or_tab(line_[c.ci])) {
      c.col = line_[c.ci] == ' ' ? c.col + 1 : next_tab_stop(c.col);
      ++c.ci;
    }
    return c.col >= target;
  }

  // The ">" at the cursor and one space or tab after it.
  void consume_quote_marker() {
    ++cur_.ci;
    ++cur_.col;
    if (cur_.ci < line_.size()) {
      if (line_[cur_.ci] == ' ') {
        ++cur_.ci;
        ++cur_.col;
      } else if (line_[cur_.ci] == '\t') {
        ++cur_.ci;
        cur_.col = next_tab_stop(cur_.col);
      }
    }
  }

  // The container key of the current stack, interned in the scan (there are only a few).
  const Key& key() {
    if (key_depth_ != stack_.size() || key_depth_ != key_stack().size()) refresh_key();
    return key_;
  }

  // The stack `key_` names: the one of the recent key it was taken from.
  const std::vector<Container>& key_stack() const { return recent_keys_[key_slot_].stack; }

  void refresh_key() {
    const auto take = [&](std::size_t slot) {
      key_slot_ = slot;
      key_ = recent_keys_[slot].key;
      key_depth_ = stack_.size();
    };
    for (std::size_t slot = 0; slot < recent_keys_.size(); ++slot) {
      if (recent_keys_[slot].filled && recent_keys_[slot].stack == stack_) {
        take(slot);
        return;
      }
    }
    std::string k;
    for (const Container& c : stack_) {
      if (!k.empty()) k += '/';
      k += c.quote ? "quote@" : "list@";
      k += std::to_string(c.column);
    }
    const Key key = intern(std::move(k));
    const std::size_t slot = next_recent_key_;
    next_recent_key_ = (next_recent_key_ + 1) % recent_keys_.size();
    recent_keys_[slot] = RecentKey{stack_, key, true};
    take(slot);
  }

  // The key `text` names among the scan's keys, added when it is new.
  Key intern(std::string text) {
    if (const auto known = interned_keys_.find(text); known != interned_keys_.end())
      return Key{out_.container_keys[known->second], known->second};
    const auto index = static_cast<std::uint32_t>(out_.container_keys.size());
    const Key key{out_.container_keys.emplace_back(std::move(text)), index};
    interned_keys_.emplace(key.text, index);
    return key;
  }

  // `key_` names `key_stack()`, and the stack agrees with it below `key_depth_`: the key still names
  // the stack when the two agree throughout, as they do again when a list item's container is
  // dropped and the next item pushes the same one.
  void push_container(Container c) {
    if (key_depth_ == stack_.size() && key_depth_ < key_stack().size() && key_stack()[key_depth_] == c) ++key_depth_;
    stack_.push_back(c);
  }

  void drop_containers_from(std::size_t matched) {
    if (matched == stack_.size()) return;
    stack_.resize(matched);
    key_depth_ = std::min(key_depth_, matched);
  }

  void push_block(BlockKind kind, Visibility visibility, const Region* region, bool paragraph_open, const Key& key) {
    Row* row;
    if constexpr (k_document)
      row = &(*rows_)[i_];
    else
      row = &rows_->emplace_back();
    Row& b = *row;
    b.content_start = static_cast<std::uint32_t>(line_start_ + cur_.ci);
    if constexpr (k_document)
      b.containers_key = key.index;
    else
      b.containers_index = key.index;
    if (region) cause_of(b) = region->cause_index;
    b.paragraph_open = paragraph_open;
    b.kind = kind;
    b.visibility = visibility;
  }
  // A block outside every region: a blank line is seen and governs nothing, any other governs.
  void emit(BlockKind kind) {
    push_block(kind, kind == BlockKind::blank ? Visibility::visible_non_governing : Visibility::governing, nullptr,
               false, key());
  }
  void emit(BlockKind kind, Visibility visibility) { push_block(kind, visibility, nullptr, false, key()); }
  void emit_in(std::size_t region, BlockKind kind, Visibility visibility) {
    push_block(kind, visibility, &regions_[region], false, key());
  }
  // A line of the paragraph that was open when it arrived.
  void emit_continuation(const Key& key) {
    push_block(BlockKind::paragraph, Visibility::governing, nullptr, true, key);
  }

  std::size_t open_region(std::string kind, std::string detail, Visibility visibility) {
    const InertCause* cause = &out_.causes.emplace_back(InertCause{std::move(kind), detail});
    const auto cause_index = static_cast<std::uint32_t>(out_.causes.size());
    regions_.push_back(Region{std::nullopt, 0, cause, cause_index, std::move(detail), false, visibility});
    return regions_.size() - 1;
  }

  void mark(std::size_t region, std::size_t line) {
    Region& r = regions_[region];
    if (!r.first) r.first = line;
    r.last = line;
  }

  void close_leaf() { leaf_ = Leaf::none; }

  void find_front_matter() {
    if (!honour_ || line_count() == 0 || !is_front_matter_delimiter(line_text(0), false)) return;
    front_matter_open_ = true;
    for (std::size_t i = 1; i < line_count(); ++i) {
      if (is_front_matter_delimiter(line_text(i), true)) {
        front_matter_close_ = i;
        front_matter_region_ = open_region("front-matter", "YAML front matter", Visibility::visible_literal);
        return;
      }
    }
  }

  void scan_line(std::size_t i) {
    i_ = i;
    line_ = line_text(i);
    line_start_ = line_start(i);
    cur_ = Cursor{};
    if constexpr (k_document) {
      if (next_plain_item()) return;
    }
    const std::size_t matched = match_containers();
    const bool all_matched = matched == stack_.size();
    if (leaf_ == Leaf::fence || leaf_ == Leaf::html || leaf_ == Leaf::indented) {
      if (!all_matched) {
        close_leaf();
        drop_containers_from(matched);
      } else if (continue_open_leaf()) {
        return;
      }
    } else if (!all_matched) {
      if (leaf_ == Leaf::paragraph && !starts_block()) {
        // A lazy continuation line: the paragraph and its containers stay open.
        emit_continuation(paragraph_key_);
        paragraph_last_ = i;
        return;
      }
      close_leaf();
      drop_containers_from(matched);
    }
    open_blocks();
  }

  // A line "- text" ("* text", "+ text"), one space after the marker and the text beginning with
  // a byte that opens no block, met at the top level or in a list item of the top level, with no
  // leaf but a paragraph open: as a ledger's field items are, line after line. The steps below
  // would find that it continues no container, ends the paragraph and the item before, and opens
  // an item holding a paragraph, and they do just that here, without the tests that decide it.
  bool next_plain_item() {
    if (stack_.size() > 1 || (stack_.size() == 1 && stack_[0].quote)) return false;
    if (leaf_ != Leaf::none && leaf_ != Leaf::paragraph) return false;
    if (line_.size() < 3 || line_[1] != ' ' || (line_[0] != '-' && line_[0] != '*' && line_[0] != '+')) return false;
    if (line_[2] == ' ' || line_[2] == '\t' || may_open_block(text_from(line_, 2))) return false;
    close_leaf();
    const Container item{false, 2};
    if (stack_.size() == 1 && stack_[0] == item) {
      // Dropping the item before and pushing the same container again leaves the stack as it is;
      // only how far the key still names it is worked out again, as the drop and the push would.
      key_depth_ = !key_stack().empty() && key_stack()[0] == item ? 1 : 0;
    } else {
      drop_containers_from(0);
      push_container(item);
    }
    cur_ = Cursor{2, 2};
    paragraph_line(false);
    return true;
  }

  // Step 1: how many open containers the line continues, from the outermost.
  std::size_t match_containers() {
    std::size_t matched = 0;
    for (; matched < stack_.size(); ++matched) {
      const Cursor saved = cur_;
      const Container& c = stack_[matched];
      if (c.quote) {
        skip_indent(cur_, 3);
        if (cur_.ci < line_.size() && line_[cur_.ci] == '>') {
          consume_quote_marker();
          continue;
        }
      } else if (is_blank(rest())) {
        cur_.ci = line_.size();
        cur_.col = c.column;
        continue;
      } else if (skip_to_column(cur_, c.column)) {
        continue;
      }
      cur_ = saved;
      break;
    }
    return matched;
  }

  // Step 2, with every container matched: true when the open fence, HTML block or indented code
  // took the line.
  bool continue_open_leaf() {
    if (leaf_ == Leaf::fence) {
      Cursor c = cur_;
      skip_indent(c, 3);
      std::size_t run = 0;
      const char fence_char = static_cast<char>(fence_.fence_char);
      while (c.ci + run < line_.size() && line_[c.ci + run] == fence_char) ++run;
      const bool closes = run >= fence_.length && is_blank(line_.substr(c.ci + run));
      mark(leaf_region_, i_);
      if (closes) {
        emit_in(leaf_region_, BlockKind::fence, Visibility::visible_non_governing);
        close_leaf();
      } else {
        emit_in(leaf_region_, BlockKind::fenced_code, Visibility::visible_literal);
      }
      return true;
    }
    if (leaf_ == Leaf::html) {
      if (html_.ends_on_blank && is_blank(rest())) {
        close_leaf();
        emit(BlockKind::blank);
        return true;
      }
      mark(leaf_region_, i_);
      emit_in(leaf_region_, BlockKind::html, html_.visibility);
      if (html_block_closes(html_.closer, to_text(rest()))) close_leaf();
      return true;
    }
    // Indented code: blank lines stay outside the region, so trailing ones do not extend it.
    const Leading l = leading();
    if (l.body.empty()) {
      emit(BlockKind::blank, Visibility::visible_non_governing);
      return true;
    }
    if (l.indent >= 4) {
      mark(leaf_region_, i_);
      emit_in(leaf_region_, BlockKind::indented_code, Visibility::visible_literal);
      return true;
    }
    close_leaf();
    return false;
  }

  // Puts in `f` the block start `body` (not blank, indented less than four columns) opens, the tests
  // asked in the scan's order; each is asked only of a body whose first bytes it could accept.
  void find_start(std::string_view body, bool paragraph, StartFound& f) {
    f.kind = Start::none;
    const char c0 = body[0];
    switch (c0) {
      case '`':
      case '~':
        if (honour_) {
          if (const auto fence = fence_opener(body)) {
            f.kind = Start::fence;
            f.fence = *fence;
          }
        }
        return;
      case '#':
        if (const auto atx = read_atx_heading(body)) {
          f.kind = Start::atx;
          f.atx = *atx;
        }
        return;
      case '<':
        // Only the HTML test reads the line as characters; the caller asks it.
        if (honour_) f.kind = Start::html;
        return;
      case '>':
        f.kind = Start::quote;
        return;
      case '=':
      case '-':
        if (paragraph && may_be_setext_underline(body)) {
          if (const auto level = setext_underline(body); level && paragraph_key_.index == key().index) {
            f.kind = Start::setext;
            f.level = *level;
            return;
          }
        }
        if (c0 == '=') return;
        [[fallthrough]];
      case '*':
      case '_':
        if (may_be_thematic_break(body) && is_thematic_break(body)) {
          f.kind = Start::thematic_break;
          return;
        }
        if (c0 == '_' || !may_be_bullet_marker(body)) return;
        break;
      case '+':
        if (!may_be_bullet_marker(body)) return;
        break;
      default:
        if (c0 < '0' || c0 > '9') return;
        break;
    }
    if (const auto width = list_marker(body, paragraph)) {
      f.kind = Start::list_item;
      f.width = *width;
    }
  }

  // Step 3: whether a line that did not match every container starts a block of its own rather
  // than continuing the open paragraph lazily. When it does, the paragraph closes and the line's
  // first block is decided at the same cursor by the same tests, asked with no paragraph open:
  // what they found is kept for it.
  bool starts_block() {
    const Leading l = leading();
    if (l.body.empty()) return true;
    if (l.indent >= 4) return false;
    const char c0 = l.body[0];
    if (!may_open_block(l.body)) return false;
    // Whether or not HTML blocks are honoured, an HTML start that could interrupt a paragraph
    // ends it.
    if (c0 == '<') return html_opener(to_text(l.body), true).has_value();
    find_start(l.body, false, known_.found);
    if (known_.found.kind != Start::none) {
      known_.line = i_;
      known_.leading = l;
      return true;
    }
    // The raw view opens no fence, but a fence line still ends the paragraph.
    return may_open_fence(c0) && fence_opener(l.body);
  }

  // Step 4: new containers and the leaf, until the line has its block.
  void open_blocks() {
    for (bool first = true;; first = false) {
      const bool paragraph = leaf_ == Leaf::paragraph;
      const bool known = first && known_.line == i_;
      const Leading at = known ? known_.leading : leading();
      if (at.body.empty()) {
        close_leaf();
        emit(BlockKind::blank);
        return;
      }
      if (at.indent >= 4) {
        if (paragraph) {
          emit_continuation(key());
          paragraph_last_ = i_;
        } else {
          leaf_region_ = open_region("indented-code", "an indented code block", Visibility::visible_literal);
          leaf_ = Leaf::indented;
          mark(leaf_region_, i_);
          emit_in(leaf_region_, BlockKind::indented_code, Visibility::visible_literal);
        }
        return;
      }
      const std::string_view body = at.body;
      if (!may_open_block(body)) {
        paragraph_line(paragraph);
        return;
      }
      if (!known) find_start(body, paragraph, found_);
      const StartFound& found = known ? known_.found : found_;
      switch (found.kind) {
        case Start::none:
          break;
        case Start::fence:
          leaf_region_ = open_region("fenced-code", "a fenced code block", Visibility::visible_literal);
          leaf_ = Leaf::fence;
          fence_ = found.fence;
          mark(leaf_region_, i_);
          emit_in(leaf_region_, BlockKind::fence, Visibility::visible_non_governing);
          return;
        case Start::atx:
          close_leaf();
          add_heading(ScanHeading{atx_heading_text(found.atx.content), std::string(key().text), found.atx.level,
                                  line_start_, i_, i_, HeadingKind::atx});
          emit(BlockKind::atx_heading);
          return;
        case Start::html:
          if (auto opener = html_opener(to_text(body), paragraph)) {
            html_ = std::move(*opener);
            leaf_region_ = open_region(html_.kind, html_.detail, html_.visibility);
            leaf_ = Leaf::html;
            mark(leaf_region_, i_);
            emit_in(leaf_region_, BlockKind::html, html_.visibility);
            if (html_block_closes(html_.closer, to_text(rest()))) close_leaf();
            return;
          }
          break;
        case Start::quote:
          close_leaf();
          cur_ = at.at;
          consume_quote_marker();
          push_container(Container{true, cur_.col});
          continue;
        case Start::setext:
          underline(found.level);
          return;
        case Start::thematic_break:
          close_leaf();
          emit(BlockKind::thematic_break);
          return;
        case Start::list_item:
          close_leaf();
          open_list_item(at.at, found.width);
          if (is_blank(rest())) {
            emit(BlockKind::blank);
            return;
          }
          continue;
      }
      paragraph_line(paragraph);
      return;
    }
  }

  // The line continues the open paragraph or opens one.
  void paragraph_line(bool paragraph) {
    if (paragraph) {
      emit_continuation(key());
      paragraph_last_ = i_;
    } else {
      leaf_ = Leaf::paragraph;
      paragraph_first_ = paragraph_last_ = i_;
      paragraph_key_ = key();
      emit(BlockKind::paragraph);
    }
  }

  void open_list_item(Cursor marker, std::size_t width) {
    marker.ci += width;
    marker.col += static_cast<int>(width);
    Cursor after = marker;
    skip_indent(after, -1);
    const int spacing = after.col - marker.col;
    int content_column;
    if (spacing >= 1 && spacing <= 4 && after.ci < line_.size()) {
      content_column = after.col;
      cur_ = after;
    } else {
      content_column = marker.col + 1;
      cur_ = marker;
      cur_.col = content_column;
    }
    push_container(Container{false, content_column});
  }

  void underline(int level) {
    std::string joined;
    for (std::size_t k = paragraph_first_; k <= paragraph_last_; ++k) {
      if (k > paragraph_first_) joined.push_back('\n');
      joined.append(line_content(k));
    }
    const Text title = to_text(joined);
    const TextView left = after_link_definitions(title);
    if (trim_js(left).empty()) {
      // Only link reference definitions: no heading, and the underline starts a new paragraph.
      emit_continuation(key());
      paragraph_first_ = paragraph_last_ = i_;
      paragraph_key_ = key();
      return;
    }
    add_heading(ScanHeading{Text(trim_js(collapse_cm_whitespace(left))), std::string(key().text), level,
                            line_start(paragraph_first_), paragraph_first_, i_, HeadingKind::setext});
    close_leaf();
    emit(BlockKind::setext_underline);
  }

  void finish() {
    if (front_matter_region_) {
      const Region& region = regions_[*front_matter_region_];
      for (std::size_t k = 0; k <= *front_matter_close_ && k < rows_->size(); ++k) {
        mark(*front_matter_region_, k);
        Row& b = (*rows_)[k];
        if (!cause_of(b)) {
          cause_of(b) = region.cause_index;
          b.visibility = Visibility::visible_literal;
        }
      }
    }
    if (leaf_ == Leaf::fence || leaf_ == Leaf::html) {
      Region& r = regions_[leaf_region_];
      r.unterminated = true;
      r.detail += k_unterminated;
      r.visibility = Visibility::ambiguous;
      for (std::size_t k = *r.first; k < rows_->size(); ++k) (*rows_)[k].visibility = Visibility::ambiguous;
    }
    for (std::size_t k = 0; k < regions_.size(); ++k) {
      const Region& r = regions_[k];
      if (!r.first) continue;
      out_.regions.push_back(InertRegion{r.cause->kind, r.detail, line_start(*r.first),
                                         line_end(r.unterminated ? line_count() - 1 : r.last), r.unterminated,
                                         r.visibility});
    }
    // Only the front-matter region can share a start with another, and it is first in opening
    // order, so a stable sort keeps it first.
    std::stable_sort(out_.regions.begin(), out_.regions.end(),
                     [](const InertRegion& a, const InertRegion& b) { return a.start < b.start; });
    if (!front_matter_open_) return;
    FrontMatterFacts facts;
    if (front_matter_close_) {
      const std::size_t close = *front_matter_close_;
      const std::size_t close_end = line_end(close);
      facts.closed = true;
      facts.end_line_index = close;
      facts.opens_inert = std::any_of(out_.regions.begin(), out_.regions.end(), [&](const InertRegion& r) {
        return r.kind != "front-matter" && r.start < close_end && r.end > close_end;
      });
      facts.ambiguous = close + 1 < line_count() && is_front_matter_delimiter(line_text(close + 1), true);
    }
    out_.front_matter = facts;
  }

  bool honour_;
  BlockScan out_;
  std::span<const LedgerLine> lines_;  // the lines given, for `LedgerBlock` rows
  std::string_view text_;              // the document, for `DocumentLine` rows
  std::vector<Row>* rows_;
  std::vector<DocumentHeading>* headings_ = nullptr;

  std::size_t i_ = 0;
  std::size_t line_start_ = 0;
  // The line being scanned. Every decision of the scan rests on ASCII markers, spaces and tabs,
  // which its UTF-8 bytes show as its characters would, so positions count bytes.
  std::string_view line_;
  Cursor cur_;
  KnownStart known_;  // for the line it names
  StartFound found_;  // what the tests found at the cursor, for a line they were not asked of before

  std::vector<Container> stack_;
  Leaf leaf_ = Leaf::none;
  std::size_t paragraph_first_ = 0;
  std::size_t paragraph_last_ = 0;
  Key paragraph_key_;
  Key key_;
  std::size_t key_slot_ = 0;
  std::size_t key_depth_ = 0;
  std::unordered_map<std::string_view, std::uint32_t> interned_keys_;  // views of out_.container_keys
  std::array<RecentKey, 4> recent_keys_;
  std::size_t next_recent_key_ = 0;
  FenceOpener fence_;
  HtmlOpener html_;
  std::size_t leaf_region_ = 0;

  std::vector<Region> regions_;
  bool front_matter_open_ = false;
  std::optional<std::size_t> front_matter_close_;
  std::optional<std::size_t> front_matter_region_;
};

}  // namespace

std::string_view block_kind_name(BlockKind kind) {
  switch (kind) {
    case BlockKind::blank:
      return "blank";
    case BlockKind::paragraph:
      return "paragraph";
    case BlockKind::atx_heading:
      return "atx-heading";
    case BlockKind::setext_underline:
      return "setext-underline";
    case BlockKind::thematic_break:
      return "thematic-break";
    case BlockKind::fence:
      return "fence";
    case BlockKind::fenced_code:
      return "fenced-code";
    case BlockKind::indented_code:
      return "indented-code";
    case BlockKind::html:
      return "html";
  }
  return "blank";
}

std::vector<LedgerLine> split_char_lines(std::string_view text) {
  std::vector<LedgerLine> lines;
  // A break is one or two of these bytes: room for a line after each is never too little, and
  // what is not filled is never touched.
  lines.reserve(1 + count_line_break_bytes(text));
  for_each_line(text, [&](std::size_t start, std::size_t end) {
    lines.push_back(LedgerLine{text.substr(start, end - start), start, end});
  });
  return lines;
}

BlockScan scan_blocks(std::span<const LedgerLine> lines, HonourInert honour) {
  return Scanner<LedgerBlock>(std::vector<LedgerLine>(lines.begin(), lines.end()), honour).run();
}

BlockScan scan_blocks(std::vector<LedgerLine>&& lines, HonourInert honour) {
  return Scanner<LedgerBlock>(std::move(lines), honour).run();
}

namespace {

// A document of at least this many lines per piece is scanned in pieces, side by side.
constexpr std::size_t k_piece_lines = 8192;

// Where the pieces of a scan of `lines` begin after the first: at ATX headings that begin a line,
// about evenly apart; none for a document too short to share.
std::vector<std::size_t> piece_starts(std::string_view text, std::span<const DocumentLine> lines) {
  const std::size_t pieces =
      std::min<std::size_t>(1 + detail::helpers_per_share(k_share_helpers), lines.size() / k_piece_lines);
  std::vector<std::size_t> starts;
  if (pieces < 2) return starts;
  const auto heading_at = [&](std::size_t k) {
    const std::string_view line = text.substr(lines[k].start, lines[k].end - lines[k].start);
    return line.starts_with('#') && read_atx_heading(line).has_value();
  };
  for (std::size_t p = 1; p < pieces; ++p) {
    std::size_t k = std::max(p * lines.size() / pieces, starts.empty() ? 1 : starts.back() + 1);
    const std::size_t until = std::min(lines.size(), k + k_piece_lines / 2);
    while (k < until && !heading_at(k)) ++k;
    if (k < until) starts.push_back(k);
  }
  return starts;
}

}  // namespace

BlockScan scan_document_blocks(std::string_view text, std::vector<DocumentLine>& lines,
                               std::vector<DocumentHeading>& headings) {
  const std::vector<std::size_t> starts = piece_starts(text, lines);
  if (starts.empty()) return Scanner<DocumentLine>(text, lines, headings).run();
  // Every piece but the first starts at an ATX heading as a scan of its own, on the helpers. A scan
  // reads such a heading as a fresh one does whenever it comes to it with no leaf but a paragraph
  // open (as it does at a ledger's record headings), so the first piece's scan takes over each
  // piece that follows such a state in turn, and scans the lines of any other again itself: the
  // answer is the one scan's of the whole document.
  using DocumentScanner = Scanner<DocumentLine>;
  const std::size_t count = starts.size();
  const auto end_of = [&](std::size_t p) { return p + 1 < count ? starts[p + 1] : lines.size(); };
  std::vector<std::vector<DocumentHeading>> piece_headings(count);
  std::vector<std::unique_ptr<DocumentScanner>> pieces(count);
  std::vector<SideWork<void>> scanned(count);
  for (std::size_t p = 0; p < count; ++p) {
    piece_headings[p].reserve(headings.capacity() / (count + 1));
    pieces[p] = std::make_unique<DocumentScanner>(text, lines, piece_headings[p]);
    scanned[p] =
        side_work([piece = pieces[p].get(), first = starts[p], end = end_of(p)] { piece->scan_lines(first, end); });
  }
  DocumentScanner scan(text, lines, headings);
  scan.begin();
  scan.scan_lines(0, starts.front());
  for (std::size_t p = 0; p < count; ++p) {
    scanned[p].get();
    if (scan.takes_a_heading_fresh())
      scan.take_over(*pieces[p], piece_headings[p], starts[p], end_of(p));
    else
      scan.scan_again(starts[p], end_of(p));
  }
  return scan.finish_scan();
}

}  // namespace morvik::engine::ledger
