#include "engine/core/ledger/scan.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>

#include "engine/core/ledger/text_rules.hpp"
#include "engine/core/ledger/unicode.hpp"

namespace morvik::engine::ledger {
namespace {

constexpr std::string_view k_unterminated = ", UNTERMINATED, which runs to the end of the file";

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }
int next_tab_stop(int column) { return (column / 4 + 1) * 4; }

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
// The first characters each test needs; a test asked of any other answers no, so it is not asked.
bool may_open_fence(char c) { return c == '`' || c == '~'; }
bool may_underline(char c) { return c == '=' || c == '-'; }
bool may_break(char c) { return c == '*' || c == '-' || c == '_'; }
bool may_mark_item(char c) { return c == '-' || c == '+' || c == '*' || (c >= '0' && c <= '9'); }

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

class Scanner {
 public:
  Scanner(std::vector<LedgerLine>&& lines, HonourInert honour) : honour_(honour == HonourInert::yes) {
    out_.lines = std::move(lines);
    lines_ = out_.lines;
  }

  BlockScan run() {
    out_.blocks.reserve(lines_.size());
    find_front_matter();
    for (std::size_t i = 0; i < lines_.size(); ++i) scan_line(i);
    finish();
    return std::move(out_);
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
    std::string_view key;
    bool filled = false;
  };
  enum class Leaf { none, paragraph, fence, indented, html };
  struct Region {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    const InertCause* cause = nullptr;
    std::string detail;  // the cause's detail, and the suffix of an unterminated region
    bool unterminated = false;
    Visibility visibility = Visibility::visible_literal;
  };

  std::string_view rest() const { return line_.substr(cur_.ci); }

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
  std::string_view key() {
    if (key_stale_) {
      for (const RecentKey& recent : recent_keys_) {
        if (recent.filled && recent.stack == stack_) {
          key_ = recent.key;
          key_stale_ = false;
          return key_;
        }
      }
      std::string k;
      for (const Container& c : stack_) {
        if (!k.empty()) k += '/';
        k += c.quote ? "quote@" : "list@";
        k += std::to_string(c.column);
      }
      const auto known = interned_keys_.find(k);
      if (known != interned_keys_.end()) {
        key_ = *known;
      } else {
        key_ = out_.container_keys.emplace_back(std::move(k));
        interned_keys_.insert(key_);
      }
      RecentKey& slot = recent_keys_[next_recent_key_];
      next_recent_key_ = (next_recent_key_ + 1) % recent_keys_.size();
      slot.stack = stack_;
      slot.key = key_;
      slot.filled = true;
      key_stale_ = false;
    }
    return key_;
  }

  void push_container(Container c) {
    stack_.push_back(c);
    key_stale_ = true;
  }

  void drop_containers_from(std::size_t matched) {
    if (matched == stack_.size()) return;
    stack_.resize(matched);
    key_stale_ = true;
  }

  void emit(BlockKind kind, std::optional<Visibility> visibility = std::nullopt, const InertCause* cause = nullptr,
            bool paragraph_open = false, std::optional<std::string_view> containers = std::nullopt) {
    LedgerBlock b;
    b.content_start = static_cast<std::uint32_t>(lines_[i_].start + cur_.ci);
    b.containers = containers ? *containers : key();
    b.inert = cause;
    b.paragraph_open = paragraph_open;
    b.kind = kind;
    b.visibility = visibility ? *visibility
                              : (kind == BlockKind::blank ? Visibility::visible_non_governing : Visibility::governing);
    out_.blocks.push_back(std::move(b));
  }

  std::size_t open_region(std::string kind, std::string detail, Visibility visibility) {
    const InertCause* cause = &out_.causes.emplace_back(InertCause{std::move(kind), detail});
    regions_.push_back(Region{std::nullopt, 0, cause, std::move(detail), false, visibility});
    return regions_.size() - 1;
  }

  void mark(std::size_t region, std::size_t line) {
    Region& r = regions_[region];
    if (!r.first) r.first = line;
    r.last = line;
  }

  const InertCause* cause_of(std::size_t region) const { return regions_[region].cause; }

  void close_leaf() { leaf_ = Leaf::none; }

  void find_front_matter() {
    if (!honour_ || lines_.empty() || !is_front_matter_delimiter(lines_[0].text, false)) return;
    front_matter_open_ = true;
    for (std::size_t i = 1; i < lines_.size(); ++i) {
      if (is_front_matter_delimiter(lines_[i].text, true)) {
        front_matter_close_ = i;
        front_matter_region_ = open_region("front-matter", "YAML front matter", Visibility::visible_literal);
        return;
      }
    }
  }

  void scan_line(std::size_t i) {
    i_ = i;
    line_ = lines_[i].text;
    cur_ = Cursor{};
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
        emit(BlockKind::paragraph, std::nullopt, nullptr, true, paragraph_key_);
        paragraph_last_ = i;
        return;
      }
      close_leaf();
      drop_containers_from(matched);
    }
    open_blocks();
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
        emit(BlockKind::fence, Visibility::visible_non_governing, cause_of(leaf_region_));
        close_leaf();
      } else {
        emit(BlockKind::fenced_code, Visibility::visible_literal, cause_of(leaf_region_));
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
      emit(BlockKind::html, html_.visibility, cause_of(leaf_region_));
      if (html_block_closes(html_.closer, to_text(rest()))) close_leaf();
      return true;
    }
    // Indented code: blank lines stay outside the region, so trailing ones do not extend it.
    if (is_blank(rest())) {
      emit(BlockKind::blank, Visibility::visible_non_governing);
      return true;
    }
    Cursor c = cur_;
    skip_indent(c, -1);
    if (c.col - cur_.col >= 4) {
      mark(leaf_region_, i_);
      emit(BlockKind::indented_code, Visibility::visible_literal, cause_of(leaf_region_));
      return true;
    }
    close_leaf();
    return false;
  }

  // Step 3: whether a line that did not match every container starts a block of its own rather
  // than continuing the open paragraph lazily.
  bool starts_block() const {
    if (is_blank(rest())) return true;
    Cursor c = cur_;
    skip_indent(c, -1);
    if (c.col - cur_.col >= 4) return false;
    const std::string_view body = line_.substr(c.ci);
    if (!may_open_block(body[0])) return false;
    const char c0 = body[0];
    return (may_open_fence(c0) && fence_opener(body)) || (c0 == '#' && read_atx_heading(body)) ||
           (c0 == '<' && html_opener(to_text(body), true)) || c0 == '>' || (may_break(c0) && is_thematic_break(body)) ||
           (may_mark_item(c0) && list_marker(body, false));
  }

  // Step 4: new containers and the leaf, until the line has its block.
  void open_blocks() {
    for (;;) {
      const bool paragraph = leaf_ == Leaf::paragraph;
      if (is_blank(rest())) {
        close_leaf();
        emit(BlockKind::blank);
        return;
      }
      Cursor at = cur_;
      skip_indent(at, -1);
      const int indent = at.col - cur_.col;
      const std::string_view body = line_.substr(at.ci);
      if (indent >= 4) {
        if (paragraph) {
          emit(BlockKind::paragraph, std::nullopt, nullptr, true);
          paragraph_last_ = i_;
        } else {
          leaf_region_ = open_region("indented-code", "an indented code block", Visibility::visible_literal);
          leaf_ = Leaf::indented;
          mark(leaf_region_, i_);
          emit(BlockKind::indented_code, Visibility::visible_literal, cause_of(leaf_region_));
        }
        return;
      }
      if (!may_open_block(body[0])) {
        paragraph_line(paragraph);
        return;
      }
      if (honour_) {
        if (const auto fence = may_open_fence(body[0]) ? fence_opener(body) : std::nullopt) {
          leaf_region_ = open_region("fenced-code", "a fenced code block", Visibility::visible_literal);
          leaf_ = Leaf::fence;
          fence_ = *fence;
          mark(leaf_region_, i_);
          emit(BlockKind::fence, Visibility::visible_non_governing, cause_of(leaf_region_));
          return;
        }
      }
      if (const auto atx = body[0] == '#' ? read_atx_heading(body) : std::nullopt) {
        close_leaf();
        out_.headings.push_back(ScanHeading{atx_heading_text(atx->content), std::string(key()), atx->level,
                                            lines_[i_].start, i_, i_, HeadingKind::atx});
        emit(BlockKind::atx_heading);
        return;
      }
      // An HTML block opens with "<"; only then are the line's characters needed.
      if (honour_ && body[0] == '<') {
        if (auto opener = html_opener(to_text(body), paragraph)) {
          html_ = std::move(*opener);
          leaf_region_ = open_region(html_.kind, html_.detail, html_.visibility);
          leaf_ = Leaf::html;
          mark(leaf_region_, i_);
          emit(BlockKind::html, html_.visibility, cause_of(leaf_region_));
          if (html_block_closes(html_.closer, to_text(rest()))) close_leaf();
          return;
        }
      }
      if (body[0] == '>') {
        close_leaf();
        cur_ = at;
        consume_quote_marker();
        push_container(Container{true, cur_.col});
        continue;
      }
      if (const auto level = may_underline(body[0]) ? setext_underline(body) : std::nullopt;
          level && paragraph && paragraph_key_ == key()) {
        underline(*level);
        return;
      }
      if (may_break(body[0]) && is_thematic_break(body)) {
        close_leaf();
        emit(BlockKind::thematic_break);
        return;
      }
      if (const auto width = may_mark_item(body[0]) ? list_marker(body, paragraph) : std::nullopt) {
        close_leaf();
        open_list_item(at, *width);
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
      emit(BlockKind::paragraph, std::nullopt, nullptr, true);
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
      joined.append(block_content(lines_[k], out_.blocks[k]));
    }
    const Text title = to_text(joined);
    const TextView left = after_link_definitions(title);
    if (trim_js(left).empty()) {
      // Only link reference definitions: no heading, and the underline starts a new paragraph.
      emit(BlockKind::paragraph, std::nullopt, nullptr, true);
      paragraph_first_ = paragraph_last_ = i_;
      paragraph_key_ = key();
      return;
    }
    out_.headings.push_back(ScanHeading{Text(trim_js(collapse_cm_whitespace(left))), std::string(key()), level,
                                        lines_[paragraph_first_].start, paragraph_first_, i_, HeadingKind::setext});
    close_leaf();
    emit(BlockKind::setext_underline);
  }

  void finish() {
    if (front_matter_region_) {
      const std::size_t region = *front_matter_region_;
      for (std::size_t k = 0; k <= *front_matter_close_ && k < out_.blocks.size(); ++k) {
        mark(region, k);
        LedgerBlock& b = out_.blocks[k];
        if (!b.inert) {
          b.inert = cause_of(region);
          b.visibility = Visibility::visible_literal;
        }
      }
    }
    if (leaf_ == Leaf::fence || leaf_ == Leaf::html) {
      Region& r = regions_[leaf_region_];
      r.unterminated = true;
      r.detail += k_unterminated;
      r.visibility = Visibility::ambiguous;
      for (std::size_t k = *r.first; k < out_.blocks.size(); ++k) out_.blocks[k].visibility = Visibility::ambiguous;
    }
    for (std::size_t k = 0; k < regions_.size(); ++k) {
      const Region& r = regions_[k];
      if (!r.first) continue;
      out_.regions.push_back(InertRegion{r.cause->kind, r.detail, lines_[*r.first].start,
                                         r.unterminated ? lines_.back().end : lines_[r.last].end, r.unterminated,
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
      const std::size_t close_end = lines_[close].end;
      facts.closed = true;
      facts.end_line_index = close;
      facts.opens_inert = std::any_of(out_.regions.begin(), out_.regions.end(), [&](const InertRegion& r) {
        return r.kind != "front-matter" && r.start < close_end && r.end > close_end;
      });
      facts.ambiguous = close + 1 < lines_.size() && is_front_matter_delimiter(lines_[close + 1].text, true);
    }
    out_.front_matter = facts;
  }

  std::span<const LedgerLine> lines_;
  bool honour_;
  BlockScan out_;

  std::size_t i_ = 0;
  // The line being scanned. Every decision of the scan rests on ASCII markers, spaces and tabs,
  // which its UTF-8 bytes show as its characters would, so positions count bytes.
  std::string_view line_;
  Cursor cur_;

  std::vector<Container> stack_;
  Leaf leaf_ = Leaf::none;
  std::size_t paragraph_first_ = 0;
  std::size_t paragraph_last_ = 0;
  std::string_view paragraph_key_;
  std::string_view key_;
  bool key_stale_ = true;
  std::unordered_set<std::string_view> interned_keys_;  // views of out_.container_keys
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
  lines.reserve(1 + text.size() / 32);
  for_each_line(text, [&](std::size_t start, std::size_t end) {
    lines.push_back(LedgerLine{text.substr(start, end - start), start, end});
  });
  return lines;
}

BlockScan scan_blocks(std::span<const LedgerLine> lines, HonourInert honour) {
  return Scanner(std::vector<LedgerLine>(lines.begin(), lines.end()), honour).run();
}

BlockScan scan_blocks(std::vector<LedgerLine>&& lines, HonourInert honour) {
  return Scanner(std::move(lines), honour).run();
}

}  // namespace morvik::engine::ledger
