/*
 * Checks the path from a child's bytes to listeners, screen and replay. The stream tests mostly
 * run real /bin/sh scripts and compare what a Listener collected; where the whole text matters
 * they first wait for the exit message, which comes after the last output. The record and text
 * tests start no child: they feed a LockedScreen or a Screen directly, so sizes, counts and times
 * are exact. A script that must stop at a known point reads from the terminal, and the test sends
 * it input to go on.
 */
#include "ide/terminal/terminal.hpp"

#include <gtest/gtest.h>

#include "common/text/utf8.hpp"
#include "ide/terminal/terminal_test_support.hpp"

namespace morvik::ide {
namespace {

using test::Listener;
using test::Rig;

// U+FFFD in UTF-8, shown in place of bytes that do not decode.
constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// A failed ASSERT returns from this helper only; the calling test goes on.
void send_input(Rig& rig, const std::string& id, std::string bytes) {
  auto terminals = rig.terminals->terminals.lock_anyway();
  ASSERT_TRUE(terminals->contains(id));
  ASSERT_TRUE(terminals->at(id).input.send(std::move(bytes)));
}

TEST(TerminalStream, DecodesOutputAcrossReadsAndReplacesWhatIsNotUtf8) {
  Rig rig;
  Listener listener;
  // The first half of U+4E2D waits in the terminal until the test answers; then the rest comes in
  // a read of its own, followed by an invalid byte and a character cut off by the end.
  ASSERT_TRUE(rig.launch("s1", "stty -echo; printf 'A\\344\\270'; read go; printf '\\255 ok\\377after end\\344\\270'",
                         listener.channel()));
  ASSERT_TRUE(listener.wait_for([](const auto& m) { return !m.empty(); }));
  // Octal 344 270 is E4 B8, the start of the three-byte E4 B8 AD, so only the A may be shown yet.
  EXPECT_EQ(listener.messages().front(), (nlohmann::json{{"kind", "output"}, {"data", "A"}}));
  send_input(rig, "s1", "go\n");
  ASSERT_TRUE(listener.wait_for_exit());
  const auto messages = listener.messages();
  EXPECT_EQ(messages.back(), (nlohmann::json{{"kind", "exit"}, {"code", 0}}));
  EXPECT_EQ(listener.count("exit"), 1u);
  // Octal 377 can never occur in UTF-8 and gives one replacement; the cut-off E4 B8 at the end
  // gives one for both bytes, not two.
  EXPECT_EQ(listener.text(),
            "A\xE4\xB8\xAD ok" + std::string(k_replacement) + "after end" + std::string(k_replacement));
  // No piece of output ever split a character.
  for (const auto& m : messages) {
    if (m["kind"] == "output") {
      EXPECT_TRUE(text::is_valid_utf8(m["data"].get<std::string>()));
    }
  }
}

// Output that comes after a quiet spell and output that flows take different ways to the screen;
// characters split where one kind gives way to the other still come out whole, and in order.
TEST(TerminalStream, PausesAndFlowsInTurnArriveWholeAndInOrder) {
  Rig rig;
  Listener listener;
  // The flow begins with the last byte of é and ends with the first two of U+6F22.
  std::string lines;
  // Each line holds a two-byte and a three-byte character, so a read that ends anywhere in these
  // roughly 247 kB may well split one.
  for (int i = 0; i < 8000; ++i) lines += "line " + std::to_string(i) + " \xC3\xBC\xE6\xBC\xA2 and more words\n";
  morvik::testing::write_file(rig.dir / "flow", "\xA9" + lines + "\xE6\xBC");
  const std::string flow = "cat '" + (rig.dir / "flow").string() + "'";
  ASSERT_TRUE(rig.launch("s1",
                         "stty -echo; printf 'start \\303'; sleep 0.05; " + flow +
                             "; sleep 0.05; printf '\\242 pause \\303'; sleep 0.05; " + flow +
                             "; sleep 0.05; printf '\\242 end'",
                         listener.channel()));
  ASSERT_TRUE(listener.wait_for_exit());
  std::string shown = lines;
  // The terminal turns a newline into CR LF on output. The insert moves the newline to at + 1, so
  // the search goes on at at + 2 and does not find it again.
  for (std::size_t at = 0; (at = shown.find('\n', at)) != std::string::npos; at += 2) shown.insert(at, "\r");
  EXPECT_EQ(listener.text(), "start \xC3\xA9" + shown + "\xE6\xBC\xA2 pause \xC3\xA9" + shown + "\xE6\xBC\xA2 end");
  for (const auto& m : listener.messages()) {
    if (m["kind"] == "output") EXPECT_TRUE(text::is_valid_utf8(m["data"].get<std::string>()));
  }
}

TEST(TerminalStream, AnswersTheFirstCursorQueryOnceAndPassesALaterOneThrough) {
  Rig rig;
  Listener listener;
  // Raw mode lets head take the answer without a newline, and -echo keeps it from coming back as
  // output. od prints the six bytes as hex, so the answer can be looked for as plain text.
  ASSERT_TRUE(rig.launch("s1",
                         "stty raw -echo; printf '\\033[6n'; a=$(head -c 6); printf '%s' \"$a\" | od -An -tx1;"
                         " printf 'x\\033[6n'; b=$(head -c 1); printf '[%s]' \"$b\"",
                         listener.channel()));
  ASSERT_TRUE(
      listener.wait_for([](const auto& m) { return Listener::joined(m).find("x\x1b[6n") != std::string::npos; }));
  // Had the later query been answered too, head -c 1 would have taken the ESC of that answer
  // instead of this Z.
  send_input(rig, "s1", "Z");
  ASSERT_TRUE(listener.wait_for_exit());
  const std::string text = listener.text();
  EXPECT_NE(text.find("1b 5b 31 3b 31 52"), std::string::npos) << text;  // ESC [ 1 ; 1 R
  // First and last match at the same place means exactly one, as the wait above has already seen
  // one.
  EXPECT_EQ(text.find("\x1b[6n"), text.rfind("\x1b[6n")) << "only the later query reaches the screen";
  EXPECT_NE(text.find("[Z]"), std::string::npos) << "no second answer came before the typed key";
}

// The child hears of a new size only once the screen has it, so what it draws again for that size
// is laid out on the grid it was drawn for: while the screen is held (as when output is being shown)
// the terminal keeps its old size.
TEST(TerminalStream, TheScreenTakesANewSizeBeforeTheChildHearsOfIt) {
  Rig rig;
  Listener listener;
  // The script writes this file by its bare name, as the rig starts the shell in rig.dir.
  const auto told = rig.dir / "told";
  ASSERT_TRUE(
      rig.launch("s1", "trap 'stty size > told' WINCH; echo ready; while :; do sleep 0.02; done", listener.channel()));
  ASSERT_TRUE(listener.wait_for([](const auto& m) { return Listener::joined(m).find("ready") != std::string::npos; }));
  const auto screen = find_terminal(*rig.terminals, "s1");
  ASSERT_TRUE(screen);
  std::expected<void, std::string> resized;
  std::thread resizing;
  {
    auto held = (*screen)->lock_anyway();
    resizing = std::thread([&] { resized = resize_terminal(*rig.terminals, "s1", {30, 120}); });
    // Gives a notice sent too early 25 times 20 ms, half a second, to show itself.
    for (int i = 0; i < 25 && !std::filesystem::exists(told); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Must not be an ASSERT: returning here would destroy a thread not yet joined, which
    // terminates the process.
    EXPECT_FALSE(std::filesystem::exists(told)) << "the child was told of the size while the screen had the old one";
  }
  // Joined only after the scope above has let go of the screen; the resize needs that lock, so
  // joining inside would never end.
  resizing.join();
  ASSERT_TRUE(resized) << resized.error();
  std::string said;
  // Waits for the content and not just for the file, because the shell creates it empty before
  // stty writes to it.
  for (int i = 0; i < 1000 && said != "30 120\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::filesystem::exists(told)) said = morvik::testing::read_file(told);
  }
  EXPECT_EQ(said, "30 120\n");
  auto held = (*screen)->lock_anyway();
  EXPECT_EQ(held->emulator.rows(), 30);
  EXPECT_EQ(held->emulator.cols(), 120);
}

TEST(TerminalStream, ShowsAShortPromptAtOnce) {
  Rig rig;
  Listener listener;
  ASSERT_TRUE(rig.launch("s1", "printf '$ '; read line", listener.channel()));
  ASSERT_TRUE(listener.wait_for([](const auto& m) { return !m.empty(); }));
  // The prompt has no newline, so it would not show here if output were held back until a line is
  // complete.
  EXPECT_EQ(listener.messages().front()["data"], "$ ");
  send_input(rig, "s1", "\n");
  ASSERT_TRUE(listener.wait_for_exit());
}

TEST(TerminalStream, LateListenerGetsTheCappedReplayThenOneExit) {
  Rig rig;
  Listener live;
  ASSERT_TRUE(rig.launch("s1", "seq 1 120000", live.channel()));
  ASSERT_TRUE(live.wait_for_exit());
  std::string expected;
  // With CR LF this comes to 848,895 bytes, well over the 524,288 that the replay may hold.
  for (int i = 1; i <= 120000; ++i) expected += std::to_string(i) + "\r\n";
  EXPECT_EQ(live.text(), expected);

  const auto screen = find_terminal(*rig.terminals, "s1");
  ASSERT_TRUE(screen);
  Listener late;
  attach_terminal_listener(**screen, late.channel());
  const auto messages = late.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], (nlohmann::json{{"kind", "exit"}, {"code", 0}}));
  const std::string replay = messages[0]["data"];
  EXPECT_LE(replay.size(), 524'288u);
  // The replay drops whole pieces, so it can end up below the cap by part of a piece; 16,384 bytes
  // is the room allowed for that.
  EXPECT_GT(replay.size(), 524'288u - 16'384u);
  EXPECT_TRUE(expected.ends_with(replay));
  EXPECT_EQ(terminal_screen_text(**screen, 2), "119999\n120000");
}

// Output that came while nobody listened is in the replay a listener gets when it comes, and what
// comes after reaches it as output: one stream, nothing lost and nothing twice.
TEST(TerminalStream, AListenerComingMidwayGetsOneUnbrokenStream) {
  Listener listener;
  auto spawned =
      platform::spawn_in_pty({"/bin/sh", {"-c", "stty -echo; printf first; read go; printf second"}, {}, {}}, {24, 80});
  ASSERT_TRUE(spawned) << spawned.error();
  auto screen = std::make_shared<LockedScreen>(24, 80);
  std::thread reader(pump_terminal_output, std::optional<TerminalInput>(), spawned->master->reader(), screen);
  // Waits until the 5 bytes of "first" are in the replay, so that they cannot reach the listener
  // as output.
  for (int i = 0; i < 1000 && screen->lock_anyway()->replay_bytes < 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  attach_terminal_listener(*screen, listener.channel());
  ASSERT_TRUE(spawned->master->writer().write_all("go\n"));
  // An EXPECT, so that the reader is joined below even when this fails.
  EXPECT_TRUE(listener.wait_for([](const auto& m) { return Listener::joined(m).ends_with("second"); }));
  (void)spawned->child->wait();
  reader.join();
  const auto messages = listener.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), (nlohmann::json{{"kind", "replay"}, {"data", "first"}}));
  EXPECT_EQ(listener.text(), "firstsecond");
}

TEST(TerminalStream, ExitWithoutACodeIsNull) {
  EXPECT_EQ(terminal_event_json({TerminalEvent::Kind::exit, {}, std::nullopt}), R"({"kind":"exit","code":null})");
  EXPECT_EQ(terminal_event_json({TerminalEvent::Kind::replay, "a\"\x1b\n", std::nullopt}),
            R"({"kind":"replay","data":"a\"\u001b\n"})");
}

TEST(TerminalScreenRecord, FailedWatchersAreDroppedButTheMainListenerStays) {
  LockedScreen screen(5, 20);
  Listener main, kept, closed;
  attach_terminal_listener(screen, main.channel());
  EXPECT_EQ(terminal_watch(screen, closed.channel()), 1u);
  EXPECT_EQ(terminal_watch(screen, kept.channel()), 2u);
  main.close();
  closed.close();
  feed_terminal_screen(screen, "one");
  feed_terminal_screen(screen, "two");
  EXPECT_EQ(kept.text(), "onetwo");
  auto s = screen.lock_anyway();
  EXPECT_TRUE(s->main_listener.has_value());
  ASSERT_EQ(s->watchers.size(), 1u);
  EXPECT_EQ(s->watchers[0].first, 2u);
  // Counts the bytes fed, 3 for each of the two words, whether or not a listener took them.
  EXPECT_EQ(s->change_count, 6u);
}

TEST(TerminalScreenRecord, KeepsTheNewestEightWatchersAndNumbersThemFromOne) {
  LockedScreen screen(5, 20);
  // Made in place at full size: a channel keeps a pointer to its Listener, which therefore must
  // not move.
  std::vector<Listener> listeners(10);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(terminal_watch(screen, listeners[i].channel()), i + 1);
  auto s = screen.lock_anyway();
  ASSERT_EQ(s->watchers.size(), 8u);
  // Of the numbers 1 to 10 the newest eight are 3 to 10.
  EXPECT_EQ(s->watchers.front().first, 3u);
}

TEST(TerminalScreenRecord, ReplayDropsOldestPiecesButAlwaysKeepsTheNewest) {
  LockedScreen screen(5, 20);
  feed_terminal_screen(screen, std::string(300 * 1024, 'a'));
  feed_terminal_screen(screen, std::string(300 * 1024, 'b'));
  {
    auto s = screen.lock_anyway();
    // Together the pieces are 600 KiB, over the cap of 512 KiB, so the older one goes whole and
    // 300 KiB stay.
    ASSERT_EQ(s->replay.size(), 1u);
    EXPECT_EQ(s->replay_bytes, 300u * 1024);
  }
  feed_terminal_screen(screen, std::string(600 * 1024, 'c'));
  auto s = screen.lock_anyway();
  // The new piece is over the cap by itself, yet it stays, uncut, because it is the newest.
  ASSERT_EQ(s->replay.size(), 1u);
  EXPECT_EQ(s->replay.front().text_bytes, 600u * 1024);
}

TEST(TerminalScreenRecord, StartupWatchSettlesAfterQuietOrAfterThirtySeconds) {
  using std::chrono::milliseconds;
  // An hour past the clock's zero, so that the case at -5000 ms still gives a time after it.
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  struct Case {
    std::vector<int> feeds_at_ms;  // each feed of 10 bytes, in ms after the start
    bool settled;
    // The change count from before the feed that settled the watch: with feeds at 0 and 1600 ms
    // the second finds 10 bytes, not 20.
    std::uint64_t settled_at_change;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{0, 1000, 2000}, false, 0},          // output keeps coming
           {{0, 1600}, true, 10},                // quiet for 1.6 s after the first output
           {{1600}, false, 0},                   // nothing had shown yet: quiet does not count
           {{0, 1000, 2000, 30'000}, true, 30},  // still busy after 30 s
           {{0, -5000}, false, 0},               // a clock that went back counts as no time passed
       }) {
    LockedScreen screen(5, 20);
    screen.lock_anyway()->startup_watch = StartupWatch{StartupWatch::Phase::starting, 0, t0, t0, {}};
    // The time is passed in, so the thirty seconds take no real waiting.
    for (int at : c.feeds_at_ms) feed_terminal_screen(screen, std::string(10, 'x'), t0 + milliseconds(at));
    auto s = screen.lock_anyway();
    EXPECT_EQ(s->startup_watch->phase == StartupWatch::Phase::settled, c.settled) << c.feeds_at_ms.size();
    if (c.settled) {
      EXPECT_EQ(s->startup_watch->settled_at_change, c.settled_at_change);
    }
  }
}

TEST(TerminalScreenRecord, PoisonedLocksAnswerEmptyAndNotFound) {
  TerminalRegistry registry;
  auto screen = std::make_shared<LockedScreen>(5, 20);
  registry.screens.lock_anyway()->emplace("s1", screen);
  try {
    // The guard needs a name to live until the throw; unwinding through it is what poisons the
    // lock.
    auto s = screen->lock();
    throw std::runtime_error("a bug while the screen was held");
  } catch (const std::exception&) {
  }
  feed_terminal_screen(*screen, "dropped");
  EXPECT_EQ(terminal_screen_text(*screen, 10), "");
  // A listed screen that cannot be read gives empty text, while an id that is not listed gives an
  // error.
  EXPECT_EQ(screen_tail_text(registry, "s1"), std::string());
  EXPECT_EQ(screen_tail_text(registry, "s2"), std::unexpected(std::string("there is no session s2")));
  try {
    auto t = registry.terminals.lock();
    throw std::runtime_error("a bug while the list was held");
  } catch (const std::exception&) {
  }
  EXPECT_TRUE(session_process_ids(registry, "s1").empty());
}

// Screen text as the screen readers take it.
TEST(ScreenText, TakesTheLastLinesEndingWithTheLastOneThatIsNotBlank) {
  Screen screen(10, 10);
  screen.feed("first\r\n\r\nthird   \r\n0123456789abc\r\n\xe3\x80\x80\r\n");  // U+3000 is white space
  // The 13 characters wrap on a screen 10 wide and are joined again. Spaces at a line's end are
  // cut, and the U+3000 row counts as blank.
  EXPECT_EQ(screen_text(screen, 200), "first\n\nthird\n0123456789abc");
  // The blank line between first and third is one of the three, hence the leading newline.
  EXPECT_EQ(screen_text(screen, 3), "\nthird\n0123456789abc");
  EXPECT_EQ(screen_text(screen, 1), "0123456789abc");
  EXPECT_EQ(screen_text(Screen(4, 4), 10), "");
}

TEST(ScreenText, TailShowsRowsUnjoinedAndEndsWithTheLastFilledRow) {
  Rig rig;
  auto screen = std::make_shared<LockedScreen>(60, 10);
  rig.terminals->screens.lock_anyway()->emplace("s1", screen);
  EXPECT_EQ(screen_tail_text(*rig.terminals, "s1"), std::string());
  std::string rows;
  // Places the cursor by row and column, so nothing scrolls and rN stands in row N.
  for (int r = 1; r <= 50; ++r) rows += "\x1b[" + std::to_string(r) + ";1Hrow" + std::to_string(r);
  // Writes over row 50: the digits fill its 10 columns and the rest runs on into row 51.
  feed_terminal_screen(*screen, rows + "\x1b[50;1H0123456789wrapped");
  const auto tail = screen_tail_text(*rig.terminals, "s1");
  ASSERT_TRUE(tail);
  std::string expected;
  // Rows 12 to 49 are 38 rows; with 50 and 51 that makes a tail of 40. The blank rows 52 to 60 do
  // not count.
  for (int r = 12; r <= 49; ++r) expected += "row" + std::to_string(r) + "\n";
  EXPECT_EQ(*tail, expected + "0123456789\nwrapped");
}

}  // namespace
}  // namespace morvik::ide
