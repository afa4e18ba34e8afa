#include "ide/terminal/screen.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/text/unicode.hpp"
#include "ide/terminal/char_width.hpp"

namespace morvik::ide {
namespace {

constexpr int k_max_rows = 2048;
constexpr int k_max_cols = 4096;
constexpr std::size_t k_max_cluster = 32;

// The DEC special graphics set that programs select with ESC ( 0 to draw lines.
constexpr char32_t k_dec_graphics[] = {
    U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0', U'\u00B1',
    U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C', U'\u23BA',
    U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534', U'\u252C',
    U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
};

int clamp_dimension(int value, int most) { return std::clamp(value, 1, most); }

// Writes the `n` ASCII bytes of `run` into cells as their characters. Where the machine has SSE2,
// sixteen at a time, each byte widened to a cell's four (a plain loop over the bytes is not widened
// so by every optimisation level), a run's last few bytes within a last sixteen that overlaps the
// ones before, and a run of four to fifteen bytes as two overlapping fours or eights; else, and for
// a run shorter than four, one at a time.
void write_ascii_cells(Cell* out, const char* run, int n) {
  static_assert(sizeof(Cell) == sizeof(std::uint32_t) && std::is_trivially_copyable_v<Cell>);
  int i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    const auto widen = [out, run](int at) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + at));
      const __m128i low = _mm_unpacklo_epi8(bytes, zero);
      const __m128i high = _mm_unpackhi_epi8(bytes, zero);
      auto* cells = reinterpret_cast<__m128i*>(out + at);
      _mm_storeu_si128(cells, _mm_unpacklo_epi16(low, zero));
      _mm_storeu_si128(cells + 1, _mm_unpackhi_epi16(low, zero));
      _mm_storeu_si128(cells + 2, _mm_unpacklo_epi16(high, zero));
      _mm_storeu_si128(cells + 3, _mm_unpackhi_epi16(high, zero));
    };
    for (; i + 16 <= n; i += 16) widen(i);
    if (i < n) widen(n - 16);
    return;
  }
  // Shorter runs (a word between other characters) the same way, eight or four at a time.
  if (n >= 4) {
    const auto widen_few = [out, run](int at, auto count) {
      const __m128i zero = _mm_setzero_si128();
      auto* cells = reinterpret_cast<__m128i*>(out + at);
      if constexpr (decltype(count)::value == 8) {
        const __m128i low = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(run + at)), zero);
        _mm_storeu_si128(cells, _mm_unpacklo_epi16(low, zero));
        _mm_storeu_si128(cells + 1, _mm_unpackhi_epi16(low, zero));
      } else {
        std::int32_t four;
        std::memcpy(&four, run + at, sizeof four);
        _mm_storeu_si128(cells, _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero));
      }
    };
    if (n >= 8) {
      widen_few(0, std::integral_constant<int, 8>{});
      widen_few(n - 8, std::integral_constant<int, 8>{});
    } else {
      widen_few(0, std::integral_constant<int, 4>{});
      widen_few(n - 4, std::integral_constant<int, 4>{});
    }
    return;
  }
#endif
  for (; i < n; ++i) out[i].value = static_cast<unsigned char>(run[i]);
}

}  // namespace

// ---- grid ----

void Screen::Grid::reset(int r, int c) {
  rows = r;
  cols = c;
  cells.assign(static_cast<std::size_t>(r) * c, Cell{});
  order.resize(r);
  for (int i = 0; i < r; ++i) order[i] = i;
  first = 0;
  wrapped.assign(r, 0);
  used.assign(r, 0);
  wide.assign(r, 0);
  clusters.clear();
}

// Scrolling the whole screen, which every line feed at its bottom does, only turns the ring. Rows
// moving within part of the screen move in the order itself, once the ring starts at its top again.
void Screen::Grid::rotate(int top, int new_top, int bottom) {
  if (top == 0 && bottom == rows - 1) {
    first = slot(new_top);
    return;
  }
  if (first != 0) {
    std::rotate(order.begin(), order.begin() + first, order.end());
    first = 0;
  }
  std::rotate(order.begin() + top, order.begin() + new_top, order.begin() + bottom + 1);
}

// A blank cell is all zero bytes, so rows are blanked as plain memory, which every build makes one
// wide write of (a loop over cells is not made one by every optimisation level); only the cells
// before the row's used end can be other than blank.
static_assert(Cell::k_blank == 0 && sizeof(Cell) == sizeof(char32_t) && std::is_trivially_copyable_v<Cell>);
static_assert(k_max_cols <= 0xFFFF, "a row's used end is kept in 16 bits");

void Screen::Grid::clear_row(int r) { clear_physical(physical(r)); }

void Screen::Grid::clear_physical(int p) {
  std::memset(static_cast<void*>(cells.data() + static_cast<std::size_t>(p) * cols), 0,
              static_cast<std::size_t>(used[p]) * sizeof(Cell));
  used[p] = 0;
  wrapped[p] = 0;
  wide[p] = 0;
}

void Screen::Grid::clear_all() {
  if (!cells.empty()) std::memset(static_cast<void*>(cells.data()), 0, cells.size() * sizeof(Cell));
  std::fill(wrapped.begin(), wrapped.end(), 0);
  std::fill(used.begin(), used.end(), 0);
  std::fill(wide.begin(), wide.end(), 0);
  clusters.clear();
}

// ---- construction and size ----

Screen::Screen(int rows, int cols)
    : rows_(clamp_dimension(rows, k_max_rows)), cols_(clamp_dimension(cols, k_max_cols)) {
  main_.reset(rows_, cols_);
  alt_.reset(rows_, cols_);
  bottom_ = rows_ - 1;
  reset_tabs();
  // The width table is built on first use (a few milliseconds); do it here rather than on the
  // first wide character, which a caller may be feeding under a lock.
  (void)char_width(U'\u4E00');
}

void Screen::feed(std::string_view text) { parser_.feed(text); }

std::size_t Screen::feed(std::string_view text, std::string& escaped) { return parser_.feed(text, escaped); }

void Screen::resize(int rows, int cols) {
  rows = clamp_dimension(rows, k_max_rows);
  cols = clamp_dimension(cols, k_max_cols);
  if (rows == rows_ && cols == cols_) return;
  // Rows leave at the top only as far as needed to keep the cursor's row on the screen.
  const int drop_top = std::max(0, cursor_.row - (rows - 1));
  for (Grid* g : {&main_, &alt_}) {
    Grid next;
    next.reset(rows, cols);
    next.clusters = std::move(g->clusters);
    const int keep = std::min(rows, g->rows - drop_top);
    const int width = std::min(cols, g->cols);
    for (int r = 0; r < keep; ++r) {
      const Cell* from = g->row(r + drop_top);
      const int filled = std::min<int>(width, g->used[g->physical(r + drop_top)]);
      std::copy_n(from, filled, next.row_to_fill(r, filled));
      next.wrap(r) = g->wrap(r + drop_top);
      next.wide[next.physical(r)] = g->wide[g->physical(r + drop_top)];
    }
    *g = std::move(next);
  }
  rows_ = rows;
  cols_ = cols;
  cursor_.row = std::clamp(cursor_.row - drop_top, 0, rows_ - 1);
  cursor_.col = std::min(cursor_.col, cols_ - 1);
  for (SavedCursor* s : {&saved_, &saved_for_alternate_}) {
    s->cursor.row = std::clamp(s->cursor.row - drop_top, 0, rows_ - 1);
    s->cursor.col = std::min(s->cursor.col, cols_ - 1);
  }
  top_ = 0;
  bottom_ = rows_ - 1;
  const std::size_t old_cols = tabs_.size();
  tabs_.resize(cols_, 0);
  for (std::size_t c = old_cols; c < tabs_.size(); ++c) tabs_[c] = c % 8 == 0;
}

void Screen::reset_tabs() {
  tabs_.assign(cols_, 0);
  for (int c = 0; c < cols_; c += 8) tabs_[c] = 1;
}

void Screen::full_reset() {
  main_.reset(rows_, cols_);
  alt_.reset(rows_, cols_);
  alternate_ = false;
  cursor_ = {};
  top_ = 0;
  bottom_ = rows_ - 1;
  autowrap_ = true;
  origin_ = insert_ = bracketed_paste_ = false;
  g0_graphics_ = g1_graphics_ = shifted_ = false;
  saved_ = saved_for_alternate_ = SavedCursor{};
  last_char_ = 0;
  reset_tabs();
  parser_.reset();
}

// ---- reading ----

std::span<const Cell> Screen::row_cells(int row) const {
  const Grid& g = grid();
  return {g.row(row), static_cast<std::size_t>(cols_)};
}

bool Screen::row_wrapped(int row) const { return grid().wrap(row); }

void Screen::append_cell_text(std::string& out, Cell cell) const {
  if (cell.blank()) {
    out.push_back(' ');
  } else if (cell.wide_tail()) {
    return;
  } else if (cell.cluster()) {
    const Grid& g = grid();
    const std::size_t index = cell.value & ~Cell::k_cluster;
    if (index < g.clusters.size()) {
      for (char32_t c : g.clusters[index]) text::append_utf8(out, c);
    }
  } else {
    text::append_utf8(out, cell.value);
  }
}

std::string Screen::row_text(int row, int from, int to) const {
  std::string out;
  if (row < 0 || row >= rows_) return out;
  from = std::clamp(from, 0, cols_);
  to = std::clamp(to, from, cols_);
  const std::span<const Cell> cells = row_cells(row);
  for (int c = from; c < to; ++c) append_cell_text(out, cells[c]);
  return out;
}

// ---- printing ----

// Writing over half of a wide character leaves its other half as a space. As in tmux, a wide
// character in the first column keeps its left half when its right half is written over.
inline void Screen::clear_overwritten_halves(Cell* cells, int col, int width) {
  if (cells[col].wide_tail() && col > 1) cells[col - 1] = Cell{U' '};
  const int after = col + width;
  if (after < cols_ && cells[after].wide_tail()) cells[after] = Cell{U' '};
}

void Screen::print_ascii(std::string_view run) {
  last_char_ = static_cast<unsigned char>(run.back());
  const bool graphics = shifted_ ? g1_graphics_ : g0_graphics_;
  if (graphics || insert_ || !autowrap_) {
    for (char c : run) {
      const auto ch = static_cast<char32_t>(c);
      put_char(graphics && ch >= 0x60 && ch <= 0x7E ? k_dec_graphics[ch - 0x60] : ch, 1);
    }
    return;
  }
  Grid& g = grid();
  while (!run.empty()) {
    if (cursor_.col >= cols_) wrap_to_next_row();
    const int n = static_cast<int>(std::min<std::size_t>(run.size(), static_cast<std::size_t>(cols_ - cursor_.col)));
    const int p = g.physical(cursor_.row);
    Cell* row = g.physical_to_fill(p, cursor_.col + n);
    if (g.wide[p] != 0) clear_overwritten_halves(row, cursor_.col, n);
    write_ascii_cells(row + cursor_.col, run.data(), n);
    cursor_.col += n;
    run.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Screen::print(char32_t c) {
  int width;
  if (c < 0x10000) {
    width = char_width(c);
  } else {
    // Characters beyond the first plane (emoji most of all) are looked up in ICU, so the widths
    // of the last few seen are kept.
    std::pair<char32_t, int>& seen = astral_widths_[c % astral_widths_.size()];
    if (seen.first != c) seen = {c, char_width(c)};
    width = seen.second;
  }
  if (width == 0) {
    combine(c);
  } else {
    put_char(c, width);
  }
}

void Screen::put_char(char32_t c, int width) {
  if (width > cols_) return;
  if (cursor_.col + width > cols_) {
    if (!autowrap_ && width > 1) return;  // a wide character that does not fit is not shown
    if (autowrap_) {
      wrap_to_next_row();
    } else {
      cursor_.col = cols_ - width;
    }
  }
  Grid& g = grid();
  const int p = g.physical(cursor_.row);
  Cell* row = g.physical_to_fill(p, cursor_.col + width);
  if (insert_) {
    insert_cells(width);
  } else if (g.wide[p] != 0) {
    clear_overwritten_halves(row, cursor_.col, width);
  }
  row[cursor_.col].value = c;
  if (width == 2) {
    row[cursor_.col + 1].value = Cell::k_wide_tail;
    g.wide[p] = 1;
  }
  cursor_.col += width;
  if (!autowrap_ && cursor_.col >= cols_) cursor_.col = cols_ - 1;
}

void Screen::combine(char32_t mark) {
  if (cursor_.col == 0) return;  // nothing before it on this row to join
  Grid& g = grid();
  Cell* row = g.row_in_place(cursor_.row);
  int col = std::min(cursor_.col, cols_) - 1;
  if (row[col].wide_tail() && col > 0) --col;
  Cell& cell = row[col];
  if (cell.blank() || cell.wide_tail()) return;
  if (cell.cluster()) {
    std::u32string& text = g.clusters[cell.value & ~Cell::k_cluster];
    if (text.size() < k_max_cluster) text.push_back(mark);
    return;
  }
  cell = store_cluster(std::u32string{cell.value, mark});
}

Cell Screen::store_cluster(std::u32string text) {
  Grid& g = grid();
  // Clusters are never freed one by one; when far more are kept than cells exist, the ones no
  // cell refers to any more are dropped.
  if (g.clusters.size() >= static_cast<std::size_t>(rows_) * cols_ + 256) compact_clusters(g);
  g.clusters.push_back(std::move(text));
  return Cell{Cell::k_cluster | static_cast<char32_t>(g.clusters.size() - 1)};
}

void Screen::compact_clusters(Grid& g) {
  std::vector<std::u32string> kept;
  std::unordered_map<char32_t, char32_t> moved;
  for (Cell& cell : g.cells) {
    if (!cell.cluster()) continue;
    const char32_t old_index = cell.value & ~Cell::k_cluster;
    auto [it, fresh] = moved.try_emplace(old_index, static_cast<char32_t>(kept.size()));
    if (fresh) kept.push_back(std::move(g.clusters[old_index]));
    cell.value = Cell::k_cluster | it->second;
  }
  g.clusters = std::move(kept);
}

// ---- cursor and lines ----

void Screen::wrap_to_next_row() {
  grid().wrap(cursor_.row) = 1;
  line_feed();
  cursor_.col = 0;
}

void Screen::line_feed() {
  if (cursor_.row == bottom_) {
    // The whole screen scrolling by one row, as output running past a plain screen's bottom does:
    // the ring turns and its new bottom row is blanked (what `scroll_up` does in this case).
    if (top_ == 0 && bottom_ == rows_ - 1 && rows_ > 2) {
      Grid& g = grid();
      const int leaving = g.order[g.first];  // the top row, which comes back blank at the bottom
      g.first = g.first + 1 == g.rows ? 0 : g.first + 1;
      g.clear_physical(leaving);
      return;
    }
    scroll_up(top_, bottom_, 1, alternate_ ? Scrollback::none : Scrollback::kept);
  } else if (cursor_.row < rows_ - 1) {
    ++cursor_.row;
  }
}

void Screen::reverse_line_feed() {
  if (cursor_.row == top_) {
    scroll_down(top_, bottom_, 1);
  } else if (cursor_.row > 0) {
    --cursor_.row;
  }
}

// Rows that move keep their wrap flags, except where what follows a row changes; the rules below
// are the ones tmux keeps. Every move unwraps the row just above the rows that move.
//
// Scrolling up on the main screen sends rows on into a scrollback and keeps the rest as they are.
// Elsewhere (deleting lines, or any scrolling on the alternate screen) the row just above where the
// moved rows came from also stops running on, when the moved rows did not cover that place.
void Screen::scroll_up(int top, int bottom, int n, Scrollback scrollback) {
  Grid& g = grid();
  n = std::clamp(n, 0, bottom - top + 1);
  if (n == 0) return;
  g.rotate(top, top + n, bottom);
  for (int r = bottom - n + 1; r <= bottom; ++r) g.clear_row(r);
  unwrap_above(top);
  if (scrollback == Scrollback::none && top + n >= bottom - n + 1 && top + n - 1 <= bottom) g.wrap(top + n - 1) = 0;
}

// Scrolling down unwraps the top row before it moves.
void Screen::scroll_down(int top, int bottom, int n) {
  Grid& g = grid();
  n = std::clamp(n, 0, bottom - top + 1);
  if (n == 0) return;
  g.wrap(top) = 0;
  g.rotate(top, bottom + 1 - n, bottom);
  for (int r = top; r < top + n; ++r) g.clear_row(r);
  unwrap_above(top);
}

void Screen::move_to(int row, int col) {
  cursor_.row = std::clamp(row, 0, rows_ - 1);
  cursor_.col = std::clamp(col, 0, cols_ - 1);
}

void Screen::clamp_col() { cursor_.col = std::min(cursor_.col, cols_ - 1); }

// ---- erasing, inserting, deleting ----

void Screen::unwrap_above(int row) {
  if (row > 0) grid().wrap(row - 1) = 0;
}

void Screen::clear_whole_row(int row) {
  grid().clear_row(row);
  unwrap_above(row);
}

void Screen::erase_cells(int row, int from, int to) {
  from = std::clamp(from, 0, cols_);
  to = std::clamp(to, from, cols_);
  if (from == to) return;
  Grid& g = grid();
  if (from == 0 && to == cols_) {
    clear_whole_row(row);
    return;
  }
  std::fill(g.row_in_place(row) + from, g.row_in_place(row) + to, Cell{});
}

void Screen::insert_cells(int n) {
  if (cursor_.col >= cols_) return;
  const int col = cursor_.col;
  n = std::clamp(n, 1, cols_ - col);
  Cell* cells = grid().row_to_fill(cursor_.row, cols_);
  std::move_backward(cells + col, cells + cols_ - n, cells + cols_);
  std::fill(cells + col, cells + col + n, Cell{});
}

void Screen::delete_cells(int n) {
  if (cursor_.col >= cols_) return;
  const int col = cursor_.col;
  n = std::clamp(n, 1, cols_ - col);
  Cell* cells = grid().row_in_place(cursor_.row);
  std::move(cells + col + n, cells + cols_, cells + col);
  std::fill(cells + cols_ - n, cells + cols_, Cell{});
}

// Inside the scroll region lines move down to its bottom; outside it, to the screen's. Inserting
// unwraps, before anything moves, the row just above where the moved rows will begin; afterwards
// the row above the insertion and the row where the moved rows used to end.
void Screen::insert_lines(int n) {
  const int row = cursor_.row;
  const bool in_region = row >= top_ && row <= bottom_;
  const int bottom = in_region ? bottom_ : rows_ - 1;
  n = std::max(n, 1);
  // Outside the region, tmux moves nothing (and clears nothing) when no row would stay.
  if (!in_region && n >= rows_ - row) return;
  n = std::min(n, bottom - row + 1);
  const int moved = bottom - row - n + 1;
  Grid& g = grid();
  if (moved > 0) {
    g.wrap(row + n - 1) = 0;
    g.rotate(row, bottom + 1 - n, bottom);
  }
  for (int r = row; r < row + n; ++r) g.clear_row(r);
  unwrap_above(row);
  if (moved > 0) g.wrap(row + moved - 1) = 0;
}

void Screen::delete_lines(int n) {
  const int bottom = cursor_.row >= top_ && cursor_.row <= bottom_ ? bottom_ : rows_ - 1;
  scroll_up(cursor_.row, bottom, std::max(n, 1), Scrollback::none);
}

void Screen::erase_display(int how) {
  switch (how) {
    case 0:
      if (cursor_.col < cols_) erase_cells(cursor_.row, cursor_.col, cols_);
      for (int r = cursor_.row + 1; r < rows_; ++r) clear_whole_row(r);
      break;
    case 1:
      for (int r = 0; r < cursor_.row; ++r) clear_whole_row(r);
      erase_cells(cursor_.row, 0, cursor_.col + 1);
      break;
    case 2:
      for (int r = 0; r < rows_; ++r) clear_whole_row(r);
      break;
    default:
      break;  // 3 clears the scrollback, which is not kept
  }
}

void Screen::erase_line(int how) {
  switch (how) {
    case 0:
      if (cursor_.col < cols_) erase_cells(cursor_.row, cursor_.col, cols_);
      break;
    case 1:
      erase_cells(cursor_.row, 0, cursor_.col + 1);
      break;
    case 2:
      erase_cells(cursor_.row, 0, cols_);
      break;
    default:
      break;
  }
}

// ---- saved cursor and the alternate screen ----

void Screen::save_cursor(SavedCursor& slot) const {
  slot = {cursor_, origin_, g0_graphics_, g1_graphics_, shifted_, true};
}

void Screen::restore_cursor(const SavedCursor& slot) {
  if (!slot.valid) {
    cursor_ = {};
    origin_ = false;
    return;
  }
  cursor_ = slot.cursor;
  cursor_.row = std::clamp(cursor_.row, 0, rows_ - 1);
  clamp_col();
  origin_ = slot.origin;
  g0_graphics_ = slot.g0_graphics;
  g1_graphics_ = slot.g1_graphics;
  shifted_ = slot.shifted;
}

void Screen::enter_alternate(bool save) {
  if (alternate_) return;
  if (save) save_cursor(saved_for_alternate_);
  alternate_ = true;
  alt_.clear_all();
}

// Leaving the alternate screen (even when not on it) ends a pending wrap, as in tmux.
void Screen::leave_alternate(bool restore) {
  clamp_col();
  if (!alternate_) return;
  alternate_ = false;
  if (restore && saved_for_alternate_.valid) restore_cursor(saved_for_alternate_);
}

void Screen::set_private_mode(int mode, bool on) {
  switch (mode) {
    case 3:  // 80/132 columns: the width stays, but the screen is cleared as a real terminal does
      erase_display(2);
      cursor_ = {};
      break;
    case 6:
      origin_ = on;
      move_to(origin_ ? top_ : 0, 0);
      break;
    case 7:
      autowrap_ = on;
      break;
    case 47:
    case 1047:
      on ? enter_alternate(false) : leave_alternate(false);
      break;
    case 1049:
      on ? enter_alternate(true) : leave_alternate(true);
      break;
    case 2004:
      bracketed_paste_ = on;
      break;
    default:
      break;  // cursor shape, mouse, focus reports and the like change nothing here
  }
}

// ---- controls and sequences ----

void Screen::execute(char c) {
  switch (c) {
    case '\b':
      if (cursor_.col > 0) --cursor_.col;
      break;
    case '\t':
      if (cursor_.col < cols_ - 1) {
        int col = cursor_.col + 1;
        while (col < cols_ - 1 && !tabs_[col]) ++col;
        cursor_.col = col;
      }
      break;
    case '\n':
    case '\v':
    case '\f':
      line_feed();
      break;
    case '\r':
      cursor_.col = 0;
      break;
    case 0x0E:
      shifted_ = true;
      break;
    case 0x0F:
      shifted_ = false;
      break;
    default:
      break;
  }
}

void Screen::esc_dispatch(std::string_view intermediates, char final) {
  if (intermediates.empty()) {
    switch (final) {
      case '7':
        save_cursor(saved_);
        break;
      case '8':
        restore_cursor(saved_);
        break;
      case 'D':
        line_feed();
        break;
      case 'E':
        line_feed();
        cursor_.col = 0;
        break;
      case 'M':
        reverse_line_feed();
        break;
      case 'H':
        if (cursor_.col < cols_) tabs_[cursor_.col] = 1;
        break;
      case 'c':
        full_reset();
        break;
      default:
        break;
    }
    return;
  }
  if (intermediates == "#" && final == '8') {
    Grid& g = grid();
    for (int r = 0; r < rows_; ++r) {
      std::fill_n(g.row_to_fill(r, cols_), cols_, Cell{U'E'});
      g.wrap(r) = 0;
    }
    top_ = 0;
    bottom_ = rows_ - 1;
    cursor_ = {};
    return;
  }
  if (intermediates == "(") g0_graphics_ = final == '0';
  if (intermediates == ")") g1_graphics_ = final == '0';
}

void Screen::csi_dispatch(std::string_view intermediates, const VtParams& p, char final) {
  if (intermediates == "?") {
    if (final == 'h' || final == 'l') {
      for (std::size_t i = 0; i < std::max<std::size_t>(p.size(), 1); ++i) set_private_mode(p.raw(i), final == 'h');
    }
    return;
  }
  if (intermediates == "!" && final == 'p') {  // soft reset
    autowrap_ = true;
    origin_ = insert_ = false;
    top_ = 0;
    bottom_ = rows_ - 1;
    g0_graphics_ = g1_graphics_ = shifted_ = false;
    saved_ = SavedCursor{};
    return;
  }
  if (!intermediates.empty()) return;
  const int n = p.get(0, 1);
  const int region_top = origin_ ? top_ : 0;
  switch (final) {
    case '@':
      insert_cells(n);
      break;
    case 'A':
      cursor_.row = std::max(cursor_.row - n, cursor_.row >= top_ ? top_ : 0);
      clamp_col();
      break;
    case 'B':
    case 'e':
      cursor_.row = std::min(cursor_.row + n, cursor_.row <= bottom_ ? bottom_ : rows_ - 1);
      clamp_col();
      break;
    case 'C':
    case 'a':
      cursor_.col = std::min(cursor_.col + n, cols_ - 1);
      break;
    case 'D':
      cursor_.col = std::max(cursor_.col - n, 0);
      break;
    case 'E':
      cursor_.row = std::min(cursor_.row + n, cursor_.row <= bottom_ ? bottom_ : rows_ - 1);
      cursor_.col = 0;
      break;
    case 'F':
      cursor_.row = std::max(cursor_.row - n, cursor_.row >= top_ ? top_ : 0);
      cursor_.col = 0;
      break;
    case 'G':
    case '`':
      cursor_.col = std::clamp(n - 1, 0, cols_ - 1);
      break;
    case 'H':
    case 'f': {
      int row = region_top + p.get(0, 1) - 1;
      row = origin_ ? std::clamp(row, top_, bottom_) : row;
      move_to(row, p.get(1, 1) - 1);
      break;
    }
    case 'I':
      for (int i = 0; i < n; ++i) execute('\t');
      break;
    case 'J':
      erase_display(p.raw(0));
      break;
    case 'K':
      erase_line(p.raw(0));
      break;
    case 'L':
      insert_lines(n);
      break;
    case 'M':
      delete_lines(n);
      break;
    case 'P':
      delete_cells(n);
      break;
    case 'S':
      scroll_up(top_, bottom_, n, alternate_ ? Scrollback::none : Scrollback::kept);
      break;
    case 'T':
      if (p.size() <= 1) scroll_down(top_, bottom_, n);
      break;
    case 'X':
      if (cursor_.col < cols_) erase_cells(cursor_.row, cursor_.col, cursor_.col + n);
      break;
    case 'Z':
      for (int i = 0; i < n && cursor_.col > 0; ++i) {
        int col = std::min(cursor_.col, cols_) - 1;
        while (col > 0 && !tabs_[col]) --col;
        cursor_.col = col;
      }
      break;
    case 'b':
      // Repeats stop at the end of the row rather than wrap.
      if (last_char_ != 0 && cursor_.col < cols_) {
        print_ascii(
            std::string(static_cast<std::size_t>(std::min(n, cols_ - cursor_.col)), static_cast<char>(last_char_)));
      }
      break;
    case 'd': {
      int row = region_top + n - 1;
      row = origin_ ? std::clamp(row, top_, bottom_) : row;
      cursor_.row = std::clamp(row, 0, rows_ - 1);
      clamp_col();
      break;
    }
    case 'g':
      if (p.raw(0) == 0 && cursor_.col < cols_) tabs_[cursor_.col] = 0;
      if (p.raw(0) == 3) std::fill(tabs_.begin(), tabs_.end(), 0);
      break;
    case 'h':
    case 'l':
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (p.raw(i) == 4) insert_ = final == 'h';
      }
      break;
    case 'r': {
      const int top = p.get(0, 1) - 1;
      const int bottom = std::min(p.get(1, rows_), rows_) - 1;
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
        cursor_ = {};
      }
      break;
    }
    case 's':
      if (p.size() == 0) save_cursor(saved_);
      break;
    case 'u':
      restore_cursor(saved_);
      break;
    default:
      break;  // colours, reports and window operations change nothing here
  }
}

}  // namespace morvik::ide
