#include "ide/terminal/screen.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::sh;
using morvik::testing::sh_ok;
using morvik::testing::TempDir;
using morvik::testing::write_file;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A screen as rows of text (trailing blanks left out) and the rows that run on into the next.
struct Picture {
  std::vector<std::string> rows;
  std::vector<bool> wrapped;
};

std::string describe(const Picture& p) {
  std::string out;
  for (std::size_t r = 0; r < p.rows.size(); ++r) {
    out += (p.wrapped[r] ? "~ |" : "  |") + p.rows[r] + "|\n";
  }
  return out;
}

Picture picture_of(const Screen& screen) {
  Picture p;
  for (int r = 0; r < screen.rows(); ++r) {
    p.rows.push_back(trim_right(screen.row_text(r, 0, screen.cols())));
    p.wrapped.push_back(screen.row_wrapped(r));
  }
  // The last row's flag cannot be seen from outside: nothing follows it on the screen.
  if (!p.wrapped.empty()) p.wrapped.back() = false;
  return p;
}

// tmux tells rows (`capture-pane -N`, trailing blanks kept) and rows joined where they wrapped
// (`-J`); which rows were joined is found by matching the joined lines against runs of rows.
bool group_rows(const std::vector<std::string>& rows, const std::vector<std::string>& joined, std::size_t r,
                std::size_t j, std::vector<bool>& wrapped) {
  if (j == joined.size()) return r == rows.size();
  std::string run;
  for (std::size_t end = r; end < rows.size(); ++end) {
    run += rows[end];
    if (run.size() > joined[j].size()) return false;
    if (run == joined[j]) {
      for (std::size_t k = r; k < end; ++k) wrapped[k] = true;
      wrapped[end] = false;
      if (group_rows(rows, joined, end + 1, j + 1, wrapped)) return true;
    }
  }
  return false;
}

struct Stream {
  std::string name;
  int rows;
  int cols;
  std::string bytes;
};

// Feeds every stream to its own tmux session on a private server and reads back the pictures.
std::vector<Picture> pictures_from_tmux(const std::vector<Stream>& streams) {
  TempDir dir;
  write_file(dir / "tmux.conf", "set -g status off\nset -g default-shell /bin/sh\n");
  // A server of its own on a socket inside the temporary folder, which goes with it.
  const std::string tmux =
      "tmux -S '" + (dir / "tmux.socket").string() + "' -f '" + (dir / "tmux.conf").string() + "' ";
  std::string start = tmux;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto file = dir / ("stream" + std::to_string(i));
    write_file(file, streams[i].bytes);
    // The title is set after the stream: once tmux shows it, every byte before it was taken.
    start += (i == 0 ? "" : " \\; ") + std::string("new-session -d -s s") + std::to_string(i) + " -x " +
             std::to_string(streams[i].cols) + " -y " + std::to_string(streams[i].rows) + " \"stty raw -echo; cat '" +
             file.string() + "'; printf '\\033]2;stream-done\\007'; exec sleep 600\"";
  }
  sh_ok(start);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::string all_done = [&] {
    std::string s;
    for (std::size_t i = 0; i < streams.size(); ++i) s += "stream-done\n";
    return s;
  }();
  while (sh_ok(tmux + "list-panes -a -F '#{pane_title}'") != all_done) {
    if (std::chrono::steady_clock::now() > deadline) {
      sh(tmux + "kill-server");
      throw std::runtime_error("tmux did not take every stream in time");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::string capture;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::string target = " -t s" + std::to_string(i);
    capture += tmux + "capture-pane -p -N" + target + "; echo '<end>'; " + tmux + "capture-pane -p -J" + target +
               "; echo '<end>'; ";
  }
  const auto pieces = split_lines(sh_ok(capture));
  sh(tmux + "kill-server");
  std::vector<std::vector<std::string>> blocks(1);
  for (const std::string& line : pieces) {
    if (line == "<end>") {
      blocks.emplace_back();
    } else {
      blocks.back().push_back(line);
    }
  }
  std::vector<Picture> out;
  for (std::size_t i = 0; i < streams.size() && 2 * i + 1 < blocks.size(); ++i) {
    const auto& rows = blocks[2 * i];
    const auto& joined = blocks[2 * i + 1];
    Picture p;
    p.wrapped.assign(rows.size(), false);
    if (!group_rows(rows, joined, 0, 0, p.wrapped)) {
      ADD_FAILURE() << streams[i].name << ": tmux's joined rows do not match its rows";
    }
    for (const auto& row : rows) p.rows.push_back(trim_right(row));
    out.push_back(std::move(p));
  }
  return out;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Recorded output of the kinds that matter to the screen readers, each compared with tmux.
std::vector<Stream> recorded_streams() {
  using namespace std::string_literals;
  const std::string wide = "\xe4\xb8\xad";       // U+4E2D, two columns
  const std::string emoji = "\xf0\x9f\x98\x80";  // U+1F600, two columns
  const std::string acute = "\xcc\x81";          // combining acute accent
  return {
      {"wrapping", 6, 10,
       "0123456789abcdefghijKLMN\r\n"  // wraps twice
       "exactly10!\r\nnext\r\n"        // fills the row; CR LF is a hard break
       "0123456789\nafter\r\n"         // LF while the wrap is pending, then a character
       "xy\b\b\bz" +
           repeat("w", 30)},  // scrolls wrapped rows off the top
      {"wrapping overwritten", 4, 8,
       "0123456789ab\x1b[1;1Hxy\x1b[2;3Hq\x1b[4;1H" + repeat("-", 8) + "\x1b[2;1H\x1b[A" + repeat("p", 9)},
      {"wide characters", 5, 8,
       "0123456" + wide + "Z\r\n" +                           // does not fit the last column: wraps
           wide + wide + wide + "\x1b[3;2Hx\x1b[3;5Hy\r\n" +  // halves overwritten
           "ab" + emoji + "c" + "e" + acute + "\r\n" +        // emoji and a combining mark
           "\x1b[5;1H" + repeat(wide, 5)},                    // wide run that wraps
      {"wide characters edited", 4, 10,
       wide + wide + wide + wide + wide + "\x1b[1;2H\x1b[@" +       // insert splits a wide character
           "\x1b[2;1H" + wide + "ab" + wide + "\x1b[2;2H\x1b[2P" +  // delete from a right half
           "\x1b[3;1H" + repeat(wide, 5) + "\x1b[3;4H\x1b[2X" +     // erase halves
           "\x1b[4;1Habcdefgh" + wide + "\x1b[4;3H\x1b[3@"},        // insert pushes a wide char out
      {"wide characters on rows that moved", 4, 10,
       "a\r\n" + repeat(wide, 5) + "\r\nb\r\nc\r\nd" +            // the screen scrolls them up a row
           "\x1b[1;4Hxyz\x1b[1;8H" + wide +                       // halves overwritten there
           "\x1b[3;1H" + repeat(wide, 3) + "\x1b[3;2Hpqrstuvw" +  // a short run over a right half
           "\x1b[4;1H" + wide + "\x1b[2K\x1b[4;2H12345"},         // a cleared row has none left
      {"erase", 6, 10,
       repeat("a", 25) + "\x1b[1;5H\x1b[K" +  // to the end: row keeps its wrap
           "\x1b[2;1H\x1b[K" +                // whole row from column 1: wrap goes
           "\x1b[4;1H" + repeat("b", 25) + "\x1b[4;4H\x1b[1K" +
           "\x1b[5;10H\x1b[1K" +  // from the start through the last column
           "\x1b[6;1Hccccc\x1b[6;2H\x1b[2X\x1b[6;9H\x1b[9X"},
      {"erase display", 5, 10,
       repeat("d", 48) + "\x1b[3;4H\x1b[J" + "\x1b[1;1H" + repeat("e", 12) + "\x1b[2;2H\x1b[1J"},
      {"erase everything", 4, 8, repeat("f", 30) + "\x1b[2J" + "g"},
      {"insert and delete lines", 8, 10,
       "1\r\n2\r\n" + repeat("3", 14) + "\r\n4\r\n5\r\n6\r\n7\r\n8" + "\x1b[2;1H\x1b[2L" + "\x1b[6;5H\x1b[M" +
           "\x1b[2;7r\x1b[3;1H\x1b[3M" + "\x1b[8;1H\x1b[L" + "\x1b[4;1H\x1b[9L"},
      // Where rows move, wrapped text stops running on as soon as what follows it changes.
      {"lines inserted at wrapped text", 6, 7, "a\r\n0123456789\x1b[2;1H\x1b[L"},
      {"lines inserted above wrapped text", 6, 7, "a\r\n0123456789\x1b[1;1H\x1b[L"},
      {"lines inserted in a region", 5, 7, "x\r\n0123456789\x1b[1;4r\x1b[1;1H\x1b[L"},
      {"lines inserted below wrapped text", 9, 7, "x\r\nx\r\n0123456789\x1b[2;1H\x1b[3L"},
      {"screen scrolled down", 5, 7, "0123456789\x1b[2T"},
      {"lines deleted in a region", 5, 7, "x\r\n0123456789\x1b[1;2r\x1b[1;1H\x1b[M"},
      {"alternate screen scrolled in a small region", 4, 7, "\x1b[?47h\x1b[2;3r\x1b[3;1H0123456789"},
      {"insert and delete characters", 3, 10,
       "abcdefghij\x1b[1;3H\x1b[2@"s + "\x1b[2;1Habcdefghij\x1b[2;3H\x1b[3P" + "\x1b[3;1Habc\x1b[3;2H\x1b[4h12\x1b[4l"},
      {"scroll regions", 8, 10,
       "top\r\n" + repeat("r", 12) + "\x1b[3;6r\x1b[6;1H" + "a\nb\nc\n" +  // scrolls inside the region
           "\x1b[3;1H\x1bM\x1bM" +                                         // reverse index at the top
           "\x1b[2S\x1b[T" + "\x1b[8;1Hbottom\n\n" +                       // below the region
           "\x1b[?6h\x1b[1;1Horigin\x1b[?6l\x1b[r\x1b[1;1H" + "\x1b[5;7r\x1b[7;1H" + repeat("s", 25)},
      {"alternate screen", 5, 12,
       "main line\r\n" + repeat("m", 15) + "\x1b[?1049h" + "\x1b[2;3Hin the alternate" + "\x1b[?1049l" + "+"},
      {"alternate screen stays", 5, 12, "main\x1b[?1049h\x1b[H" + repeat("a", 20) + "\x1b[3;3r\x1b[3;1Hx\ny\nz"},
      {"alternate screen 47", 4, 10, "main\x1b[?47hALT\x1b[?47l+\x1b[?1047hsecond" + repeat("z", 12)},
      {"terminal program", 10, 30,
       "\x1b[?1049h\x1b[H\x1b[2J"
       "+--------+\r\n| > hello |\r\n+--------+"
       "\x1b[10;1H\x1b[7m status \x1b[m\x1b[2;5H\x1b[K\x1b[1m world\x1b[m"
       "\x1b[5;1H"s +
           "\xe2\x95\xad" + repeat("\xe2\x94\x80", 10) + "\xe2\x95\xae" +
           "\x1b[6;1H\xe2\x94\x82 \xe2\x9d\xaf fix it \xe2\x94\x82\x1b[7;1H\xe2\x95\xb0" + repeat("\xe2\x94\x80", 10) +
           "\xe2\x95\xaf\x1b[6;11H"},
      {"shell session", 6, 20,
       "$ ls\r\n\x1b[01;34mdir\x1b[0m  file.txt  \x1b[01;32mrun.sh\x1b[0m\r\n$ echo hi\b\b\b\b\x1b[Kprintf x\r\n"
       "x$ progress 10%\r$ progress 55%\r$ progress 100%\r\n$ \t|\tx\x1b[3g\x1b[1;5H\x1bH\x1b[6;1H\t+\x1b[5;3H\x1b[Z#"},
      {"strings that show nothing", 3, 20,
       "\x1b]0;a title\x07visible\x1b]2;another\x1b\\ more\x1bP1$rignored\x1b\\ end\x1b[1;2;3;4;5;6;7;8;9;10;11;12;"
       "13;14;15;16;17;18;19;20m!\x1b[999999999C|\x1b[3;1H\x1b[?1;2;3;2004h\x1b[:3mz"},
      // Rows moving in part of the screen, resizing and the alternate screen after the whole screen
      // has scrolled some way.
      {"scroll regions after long output", 6, 12,
       [] {
         std::string s;
         for (int i = 0; i < 9; ++i) s += "row " + std::to_string(i) + (i % 3 == 0 ? repeat("w", 12) : "") + "\r\n";
         return s + "\x1b[2;5r\x1b[5;1Hx\ny\n" + "\x1b[2;1H\x1b[2L" + "\x1b[4;1H\x1b[M" + "\x1b[3;1H\x1b[S" +
                "\x1b[r\x1b[6;1Htail 1\r\ntail 2\r\n" + "\x1b[H\x1bM\x1bMtop" + "\x1b[6;1H\n" + repeat("z", 14);
       }()},
      {"alternate screen after long output", 5, 10,
       [] {
         std::string s;
         for (int i = 0; i < 7; ++i) s += "main " + std::to_string(i) + "\r\n";
         s += "\x1b[?1049h";
         for (int i = 0; i < 8; ++i) s += "alt " + std::to_string(i) + "\r\n";
         s += "\x1b[2;4r\x1b[4;1H" + repeat("q", 23) + "\x1b[r" + "\x1b[?1049l";
         for (int i = 7; i < 10; ++i) s += "\r\nmain " + std::to_string(i);
         return s;
       }()},
      {"long output scrolls", 5, 20,
       [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "line " + std::to_string(i) + " " + repeat("x", i % 30) + "\r\n";
         return s + "$ ";
       }()},
  };
}

TEST(Screen, ShowsTheSameRowsAndWrapsAsTmuxForRecordedStreams) {
  const auto streams = recorded_streams();
  const auto expected = pictures_from_tmux(streams);
  ASSERT_EQ(expected.size(), streams.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    Screen screen(streams[i].rows, streams[i].cols);
    screen.feed(streams[i].bytes);
    Picture want = expected[i];
    if (!want.wrapped.empty()) want.wrapped.back() = false;
    const Picture got = picture_of(screen);
    EXPECT_EQ(describe(got), describe(want)) << streams[i].name;
  }
}

TEST(Screen, ReadsTheSameWhenTheStreamArrivesByteByByte) {
  for (const Stream& stream : recorded_streams()) {
    Screen whole(stream.rows, stream.cols), pieces(stream.rows, stream.cols);
    whole.feed(stream.bytes);
    for (char c : stream.bytes) pieces.feed(std::string_view(&c, 1));
    EXPECT_EQ(describe(picture_of(pieces)), describe(picture_of(whole))) << stream.name;
    EXPECT_EQ(pieces.cursor().row, whole.cursor().row) << stream.name;
    EXPECT_EQ(pieces.cursor().col, whole.cursor().col) << stream.name;
  }
}

TEST(Screen, TellsCursorModesAndTextOverAColumnRange) {
  Screen screen(4, 12);
  EXPECT_FALSE(screen.bracketed_paste());
  screen.feed(
      "\x1b[?2004h> ab\xe4\xb8\xad"
      "e\xcc\x81\x1b(0lqk\x1b(B");
  EXPECT_TRUE(screen.bracketed_paste());
  EXPECT_EQ(screen.cursor().row, 0);
  EXPECT_EQ(screen.cursor().col, 10);
  EXPECT_EQ(screen.row_text(0, 0, 12),
            "> ab\xe4\xb8\xad"
            "e\xcc\x81\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90  ");
  EXPECT_EQ(screen.row_text(0, 2, 5), "ab\xe4\xb8\xad");  // the wide character once, from its left half
  EXPECT_EQ(screen.row_text(0, 5, 7), "e\xcc\x81");       // its right half shows nothing
  screen.feed("\x1b[?1049h\x1b[?2004l");
  EXPECT_TRUE(screen.alternate_screen());
  EXPECT_FALSE(screen.bracketed_paste());
  EXPECT_EQ(screen.row_text(0, 0, 12), std::string(12, ' '));
  screen.feed("\x1b[?1049l");
  EXPECT_EQ(screen.cursor().col, 10);
  EXPECT_EQ(screen.row_text(0, 0, 4), "> ab");
}

TEST(Screen, ResizeKeepsTheCursorsRowAndTheRowsAboveIt) {
  Screen screen(6, 10);
  screen.feed("one\r\ntwo\r\nthree\r\nfour\r\nfive");
  screen.resize(3, 4);
  EXPECT_EQ(picture_of(screen).rows, (std::vector<std::string>{"thre", "four", "five"}));
  EXPECT_EQ(screen.cursor().row, 2);
  EXPECT_EQ(screen.cursor().col, 3);
  screen.resize(5, 8);
  EXPECT_EQ(picture_of(screen).rows, (std::vector<std::string>{"thre", "four", "five", "", ""}));
  screen.feed("\r\n\r\n\r\nsix");
  EXPECT_EQ(picture_of(screen).rows, (std::vector<std::string>{"four", "five", "", "", "six"}));
}

TEST(Screen, ResizeAfterLongOutputKeepsTheNewestRowsAndTheirWraps) {
  Screen screen(4, 10);
  for (int i = 0; i < 9; ++i) screen.feed("line " + std::to_string(i) + "\r\n");
  screen.feed("0123456789ab");  // the last line wraps
  EXPECT_EQ(picture_of(screen).rows, (std::vector<std::string>{"line 7", "line 8", "0123456789", "ab"}));
  screen.resize(2, 12);
  EXPECT_EQ(picture_of(screen).rows, (std::vector<std::string>{"0123456789", "ab"}));
  EXPECT_TRUE(screen.row_wrapped(0));
  screen.resize(5, 12);
  screen.feed("\r\nA\r\nB\r\nC\r\nD");
  EXPECT_EQ(picture_of(screen).rows, (std::vector<std::string>{"ab", "A", "B", "C", "D"}));
  EXPECT_EQ(screen.cursor().row, 4);
  EXPECT_FALSE(screen.row_wrapped(0));
}

// A row is blanked only as far as it was written; whatever reached further (cells pushed to the
// end by an insertion, the alignment pattern, a wide character in the last column, rows kept over
// a resize) must still be blanked when the row scrolls back in at the bottom or is erased.
TEST(Screen, RowsComeBackBlankHoweverFarTheyWereWritten) {
  struct Case {
    const char* label;
    std::string stream;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"inserted cells pushed to the end", "abc\x1b[1G\x1b[7@"},
           {"the alignment pattern", "\x1b#8"},
           {"a wide character in the last column", "\x1b[1;9H\xe4\xb8\xad"},
           {"the cursor's row overwritten after a wrap", "0123456789abc\x1b[1;1Hx"},
           {"a repeat to the end of the row", "a\x1b[20b"},
       }) {
    for (const char* clear : {"\x1b[4;1H\n\n\n\n", "\x1b[2J", "\x1b[1;1H\x1b[1M\x1b[1M\x1b[1M\x1b[1M"}) {
      Screen screen(4, 10);
      screen.feed(c.stream);
      screen.feed(clear);
      EXPECT_EQ(describe(picture_of(screen)), describe(Picture{{"", "", "", ""}, {false, false, false, false}}))
          << c.label << " / " << clear;
    }
  }
  Screen screen(4, 10);
  screen.feed("0123456789\r\nabcdefghij");
  screen.resize(4, 6);
  screen.resize(4, 10);
  screen.feed("\x1b[4;1H\n\n\n\n\x1b[1;1Hxy");
  EXPECT_EQ(describe(picture_of(screen)), describe(Picture{{"xy", "", "", ""}, {false, false, false, false}}));
}

// Control sequences are read alike whether they come whole or cut anywhere, the unusual ones too:
// a control or DEL inside, a colon, a second private marker, more parameters than are kept.
TEST(Screen, ControlSequencesReadTheSameWholeOrCutAnywhere) {
  const std::string many_params = "\x1b[" + repeat("1;", 20) + "5H";
  for (const std::string& stream : std::initializer_list<std::string>{
           "abc\x1b[2;5Hx\x1b[1;32mgreen\x1b[0m\x1b[3Gy",
           "abc\x1b[2\x7f;5Hx\x1b[3\bAy\x1b[2\nBz",
           "abc\x1b[1:2Hx\x1b[1;2?Hy\x1b[?25l\x1b[>0cz\x1b[?1049h\x1b[?1049lw",
           "abcdef\x1b[2 D\x1b[ qx\x1b[4!py\x1b[99999999999Cz\x1b[2;3;4;5;6r",
           "ab\x1b[\x1b[3Gc\x1b[1\x1b[Hd\x1b[2\xe4\xb8\xadHe",
           many_params + "m" + many_params + "x",
       }) {
    Screen whole(6, 12), pieces(6, 12);
    whole.feed(stream);
    for (char c : stream) pieces.feed(std::string_view(&c, 1));
    EXPECT_EQ(describe(picture_of(pieces)), describe(picture_of(whole))) << stream;
    EXPECT_EQ(pieces.cursor().row, whole.cursor().row) << stream;
    EXPECT_EQ(pieces.cursor().col, whole.cursor().col) << stream;
  }
}

TEST(Screen, CombiningMarksOnAFullScreenKeepMemoryBounded) {
  Screen screen(2, 4);
  for (int i = 0; i < 20000; ++i) screen.feed("\x1b[Ha\xcc\x81");
  EXPECT_EQ(screen.row_text(0, 0, 1), "a\xcc\x81");
  std::string many = "\x1b[Hb";
  for (int i = 0; i < 100; ++i) many += "\xcc\x81";
  screen.feed(many);
  EXPECT_EQ(screen.row_text(0, 0, 1).size(), 1u + 31u * 2u) << "a cell keeps at most 32 characters";
}

// Output that is not UTF-8 reads by the program's one rule (U+FFFD per maximal invalid subpart),
// whether it comes whole or a byte at a time, and ESC still starts a sequence after a cut-off lead.
TEST(Screen, InvalidBytesReadAsTheLossyDecodingDoesInAnyPieces) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string_view bytes;
    std::string shown;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a\xE0\x80\x80z", "a" + fffd + fffd + fffd + "z"},
           {"a\xF0\x9F\x98z", "a" + fffd + "z"},
           {"a\xE4\x1b[1mz", "a" + fffd + "z"},
           {"\xEF\xBF\xBDz", fffd + "z"},
       }) {
    Screen whole(1, 10), pieces(1, 10);
    whole.feed(c.bytes);
    for (char b : c.bytes) pieces.feed(std::string_view(&b, 1));
    EXPECT_EQ(whole.row_text(0, 0, 10), pieces.row_text(0, 0, 10)) << c.bytes;
    EXPECT_EQ(whole.row_text(0, 0, 10).substr(0, c.shown.size()), c.shown) << c.bytes;
  }
}

// Widths beyond the first plane are kept for the characters seen last; characters that share a
// place there each keep their own.
TEST(Screen, CharactersBeyondTheFirstPlaneTakeTheirOwnWidths) {
  Screen screen(1, 20);
  const std::string emoji = "\xf0\x9f\x98\x80";     // U+1F600, two columns
  const std::string linear_b = "\xf0\x90\x80\x80";  // U+10000, one column, in the same place
  screen.feed(emoji + linear_b + emoji + linear_b + "x");
  EXPECT_EQ(screen.cursor().col, 7);
  EXPECT_EQ(screen.row_text(0, 0, 7), emoji + linear_b + emoji + linear_b + "x");
}

// The text a screen writes as JSON on its pass is the text's repaired reading escaped as the JSON
// writer escapes it, with its length, and the screen reads as after the repaired text: for plain
// runs long and short with quotes and backslashes where the sixteen-byte looks fall, controls,
// sequences whole and broken, characters of every length, bytes that are not UTF-8 (a cut-off
// character at the end among them) and text of escapes only, far longer than the room it starts with.
TEST(Screen, WritesTheTextItReadsAsJsonOnTheSamePass) {
  const std::vector<std::string> parts = {"a",
                                          "b c",
                                          "\"",
                                          "\\",
                                          "\r\n",
                                          "\x1b[1;32m",
                                          "\x1b[",
                                          "\x1b]0;t\x07",
                                          "\x1bP1q\x1b\\",
                                          "\x7f",
                                          "\x01",
                                          "\t",
                                          "\xc3\xa9",
                                          "\xe4\xb8\xad",
                                          "\xf0\x9f\x98\x80",
                                          "\xef\xbf\xbd",
                                          "\xff",
                                          "\xc3",
                                          "\xe4\xb8",
                                          "\xed\xa0\x80",
                                          "\x1b"
                                          "c",
                                          "\xcc\x81"};
  std::mt19937 rng(11);
  std::vector<std::string> texts = {"", std::string(3000, '\x01') + "\"\xff", "x\xe4\xb8"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = static_cast<int>(rng() % 40); k > 0; --k) {
      if (rng() % 3 == 0) text.append(rng() % 40, static_cast<char>('a' + rng() % 26));
      text += parts[rng() % parts.size()];
    }
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    Screen fused(4, 30), plain(4, 30);
    std::string escaped = "[";
    const std::size_t length = fused.feed(text, escaped);
    const std::string repaired = text::lossy_utf8(text);
    plain.feed(repaired);
    std::string expected = "[";
    json::append_escaped(expected, repaired);
    ASSERT_EQ(escaped, expected) << text;
    ASSERT_EQ(length, repaired.size()) << text;
    for (int r = 0; r < 4; ++r) ASSERT_EQ(fused.row_text(r, 0, 30), plain.row_text(r, 0, 30)) << text;
    ASSERT_EQ(fused.cursor().col, plain.cursor().col) << text;
    ASSERT_EQ(fused.cursor().row, plain.cursor().row) << text;
  }
}

}  // namespace
}  // namespace morvik::ide
