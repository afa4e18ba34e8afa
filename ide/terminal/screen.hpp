#pragma once
// The terminal screen model: takes a program's output, keeps the visible grid of characters (no
// scrollback, no colours), a main and an alternate grid, the cursor, and the modes that readers of
// the screen need. Each row remembers whether the text ran on into the next row by wrapping
// (a soft wrap) rather than by a line break.
//
// Not thread-safe: its owner serialises use.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ide/terminal/vt_parser.hpp"

namespace morvik::ide {

// One cell of the grid: a character, a blank, the right half of a wide character, or a character
// with combining marks (kept aside by the grid).
struct Cell {
  static constexpr char32_t k_blank = 0;
  static constexpr char32_t k_wide_tail = 0xFFFFFFFF;
  static constexpr char32_t k_cluster = 0x80000000;

  char32_t value = k_blank;

  bool blank() const { return value == k_blank; }
  bool wide_tail() const { return value == k_wide_tail; }
  bool cluster() const { return value != k_wide_tail && (value & k_cluster) != 0; }
};

class Screen {
 public:
  struct Cursor {
    int row = 0;
    // May equal `cols()` just after a character was written in the last column: the next
    // character will go to the start of the next row.
    int col = 0;
  };

  Screen(int rows, int cols);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Takes the next piece of output (UTF-8; a character split between two pieces is put together).
  void feed(std::string_view text);
  // The same, appending the text taken, bytes that are not UTF-8 repaired as they read, to
  // `escaped` as `json::append_escaped` writes it; gives the length of that text.
  std::size_t feed(std::string_view text, std::string& escaped);
  // Changes the size. Rows leave at the top when the cursor would fall off the bottom, else at the
  // bottom; rows and columns that are added are blank. The scroll region becomes the whole screen.
  void resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Whether the alternate grid is the active one.
  bool alternate_screen() const { return alternate_; }
  // Whether the program has switched bracketed paste on (private mode 2004).
  bool bracketed_paste() const { return bracketed_paste_; }
  Cursor cursor() const { return cursor_; }

  // The active grid's rows, top to bottom.
  std::span<const Cell> row_cells(int row) const;
  // Whether the text of `row` ran on into the next row by wrapping.
  bool row_wrapped(int row) const;
  // The characters of the cells [from, to) of `row`: a blank cell as a space, a wide character
  // once (from its left half), combining marks with their character.
  std::string row_text(int row, int from, int to) const;
  // Appends the text of one cell (nothing for the right half of a wide character, a space for a
  // blank).
  void append_cell_text(std::string& out, Cell cell) const;

 private:
  struct Grid {
    int rows = 0;
    int cols = 0;
    std::vector<Cell> cells;            // rows * cols, by physical row
    std::vector<int> order;             // a ring of physical rows: screen row r is order[slot(r)]
    int first = 0;                      // the slot of the top screen row
    std::vector<std::uint8_t> wrapped;  // by physical row
    // By physical row: every cell from this column to the row's end is blank, so blanking the
    // row blanks only the cells before it.
    std::vector<std::uint16_t> used;
    // By physical row: whether it may hold the right half of a wide character (set when one is
    // written, and cleared only with the whole row), so printing over a row without one looks for
    // no halves to mend.
    std::vector<std::uint8_t> wide;
    std::vector<std::u32string> clusters;

    void reset(int rows, int cols);
    int slot(int r) const { return first + r < rows ? first + r : first + r - rows; }
    int physical(int r) const { return order[slot(r)]; }
    const Cell* row(int r) const { return cells.data() + static_cast<std::size_t>(physical(r)) * cols; }
    // A row to write characters into, up to the column `end`.
    Cell* row_to_fill(int r, int end) { return physical_to_fill(physical(r), end); }
    Cell* physical_to_fill(int p, int end) {
      if (used[p] < end) used[p] = static_cast<std::uint16_t>(end);
      return cells.data() + static_cast<std::size_t>(p) * cols;
    }
    // A row for changes that leave every cell past its used end blank: blanks written, cells
    // already written changed, cells moved towards its start.
    Cell* row_in_place(int r) { return cells.data() + static_cast<std::size_t>(physical(r)) * cols; }
    std::uint8_t& wrap(int r) { return wrapped[physical(r)]; }
    bool wrap(int r) const { return wrapped[physical(r)] != 0; }
    // Moves the screen rows [top, bottom] so that `new_top` comes first (as std::rotate does):
    // turning the whole ring when they are all the rows, moving the order of those rows else.
    void rotate(int top, int new_top, int bottom);
    void clear_row(int r);
    void clear_physical(int p);
    void clear_all();
  };

  struct SavedCursor {
    Cursor cursor;
    bool origin = false;
    bool g0_graphics = false;
    bool g1_graphics = false;
    bool shifted = false;
    bool valid = false;
  };

  class Handler final : public VtHandler {
   public:
    explicit Handler(Screen& s) : s_(s) {}
    // Only a character printed right before it can be repeated (REP); anything else forgets it.
    void print_ascii(std::string_view run) override { s_.print_ascii(run); }
    void print(char32_t c) override { s_.last_char_ = 0, s_.print(c); }
    void execute(char c) override { s_.last_char_ = 0, s_.execute(c); }
    void esc_dispatch(std::string_view i, char f) override { s_.last_char_ = 0, s_.esc_dispatch(i, f); }
    void csi_dispatch(std::string_view i, const VtParams& p, char f) override {
      s_.csi_dispatch(i, p, f), s_.last_char_ = 0;
    }
    void osc_dispatch(std::string_view) override { s_.last_char_ = 0; }

   private:
    Screen& s_;
  };

  Grid& grid() { return alternate_ ? alt_ : main_; }
  const Grid& grid() const { return alternate_ ? alt_ : main_; }

  void print_ascii(std::string_view run);
  void print(char32_t c);
  void put_char(char32_t c, int width);
  void combine(char32_t mark);
  void clear_overwritten_halves(Cell* row, int col, int width);
  void execute(char c);
  void esc_dispatch(std::string_view intermediates, char final);
  void csi_dispatch(std::string_view intermediates, const VtParams& params, char final);
  void set_private_mode(int mode, bool on);

  void wrap_to_next_row();
  void line_feed();
  void reverse_line_feed();
  enum class Scrollback { kept, none };  // whether rows scrolled off the top go on into one
  void scroll_up(int top, int bottom, int n, Scrollback scrollback);
  void scroll_down(int top, int bottom, int n);
  void erase_cells(int row, int from, int to);
  void unwrap_above(int row);
  void clear_whole_row(int row);
  void insert_cells(int n);
  void delete_cells(int n);
  void insert_lines(int n);
  void delete_lines(int n);
  void erase_display(int how);
  void erase_line(int how);
  void move_to(int row, int col);
  void clamp_col();
  void save_cursor(SavedCursor& slot) const;
  void restore_cursor(const SavedCursor& slot);
  void enter_alternate(bool save);
  void leave_alternate(bool restore);
  void reset_tabs();
  void full_reset();
  Cell store_cluster(std::u32string text);
  void compact_clusters(Grid& g);

  int rows_;
  int cols_;
  Grid main_;
  Grid alt_;
  bool alternate_ = false;
  Cursor cursor_;
  int top_ = 0;
  int bottom_ = 0;
  bool autowrap_ = true;
  bool origin_ = false;
  bool insert_ = false;
  bool bracketed_paste_ = false;
  bool g0_graphics_ = false;
  bool g1_graphics_ = false;
  bool shifted_ = false;  // SO: G1 is in use
  std::vector<std::uint8_t> tabs_;
  SavedCursor saved_;
  SavedCursor saved_for_alternate_;
  char32_t last_char_ = 0;  // the ASCII character printed last, while nothing else came after it
  // The widths of characters beyond the first plane seen last, by their code point's low bits (a
  // code point of 0 stands for none).
  std::array<std::pair<char32_t, int>, 64> astral_widths_{};
  Handler handler_{*this};
  VtParser parser_{handler_};
};

}  // namespace morvik::ide
