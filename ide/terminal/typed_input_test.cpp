/*
 * Checks which bytes count as typing and how the screen's record of the typist changes. The first
 * test covers holds_typed_input alone; the other two drive track_typed_input on a fresh screen for
 * each row and then read its fields back. A manual clock makes the start time of typing exact
 * where it is compared.
 */
#include "ide/terminal/typed_input.hpp"

#include <gtest/gtest.h>

namespace morvik::ide {
namespace {

// Rows come in near pairs that differ in one detail, such as mouse code 35, which has bit 32 set,
// against 0, which does not. The last row holds two reports in a row, so the walk must go on after
// the first one.
TEST(TypedInput, ReportsAPaneSendsByItselfAreNotTyping) {
  struct Case {
    std::string_view bytes;
    bool typed;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", false},
           {"\x1b[I", false},
           {"\x1b[O", false},
           {"\x1b[Ia", true},
           {"\x1b]11;rgb:0000/0000/0000\x1b\\", false},
           {"\x1b]11;rgb:0000/0000/0000", false},  // unterminated: runs to the end
           {"\x1bP>|xterm\x07", false},
           {"\x1b[<35;10;5M", false},  // mouse motion
           {"\x1b[<0;10;5M", true},    // a button press
           {"\x1b[<+32;1;1m", false},
           {"\x1b[<x;1;1M", true},
           {"\x1b[12;40R", false},  // cursor position
           {"\x1b[0n", false},
           {"\x1b[>1;10;0c", false},
           {"\x1b[?1;2c", false},
           {"\x1b[2;1$y", false},
           {"\x1b[A", true},    // an arrow key
           {"\x1b[1;2", true},  // no final byte
           {"\x1bx", true},     // Alt+x
           {"\x1b", true},
           {"a", true},
           {"\x1b[I\x1b[12;40R", false},
       }) {
    // PrintToString escapes the control bytes, which would otherwise act on the terminal that
    // shows the failure.
    EXPECT_EQ(holds_typed_input(c.bytes), c.typed) << ::testing::PrintToString(std::string(c.bytes));
  }
}

// Each row sets who was typing and whether a send is pending, feeds one chunk of bytes, then
// checks both again. The empty paste and the arrow key must change neither.
TEST(TypedInput, FollowsWhoTypesUntilEnter) {
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000))};
  struct Case {
    std::string_view label;
    std::uint8_t before;  // who was typing
    bool pending;         // the system's send waiting in the box
    std::uint8_t typist;
    std::string_view bytes;
    std::uint8_t after;
    bool pending_after;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"two letters then Enter", k_typing_nobody, true, k_typing_person, "ok\r", k_typing_nobody, false},
           {"Enter alone on the system's line", k_typing_system, true, k_typing_person, "\r", k_typing_nobody, false},
           {"the person takes over", k_typing_system, true, k_typing_person, "x", k_typing_person, false},
           {"the system's paste", k_typing_nobody, true, k_typing_system, "\x1b[200~hello\x1b[201~", k_typing_system,
            true},
           {"an empty paste", k_typing_nobody, true, k_typing_system, "\x1b[200~\x1b[201~", k_typing_nobody, true},
           {"typing after Enter", k_typing_system, true, k_typing_person, "\rnext", k_typing_person, false},
           {"an arrow key", k_typing_nobody, true, k_typing_person, "\x1b[A", k_typing_nobody, true},
       }) {
    LockedScreen screen(5, 20);
    // The guard is a temporary released at the end of the statement; track_typed_input takes the
    // same lock below.
    screen.lock_anyway()->typing_by = c.before;
    if (c.pending) screen.lock_anyway()->pending_send = "Ship it";
    track_typed_input(screen, c.typist, c.bytes, clock);
    const auto s = screen.lock_anyway();
    EXPECT_EQ(s->typing_by, c.after) << c.label;
    EXPECT_EQ(s->pending_send.has_value(), c.pending_after) << c.label;
    // The time is 0 whenever nobody types, and otherwise the manual clock's second.
    EXPECT_EQ(s->typing_since, c.after == k_typing_nobody ? 0u : 1'700'000'000u) << c.label;
  }
}

TEST(TypedInput, RealTypingSettlesAResumedSessionsStartUpWatch) {
  // A focus report from the person must not settle the watch, while an empty paste from the system
  // must, although it types nothing.
  for (const auto& [typist, bytes, settles] : std::initializer_list<std::tuple<std::uint8_t, std::string_view, bool>>{
           {k_typing_person, "\x1b[I", false},
           {k_typing_person, "a", true},
           {k_typing_system, "\x1b[200~\x1b[201~", true}}) {
    LockedScreen screen(5, 20);
    screen.lock_anyway()->startup_watch = StartupWatch{};
    // A value other than 0 proves that the change count is copied at the moment of settling.
    screen.lock_anyway()->change_count = 42;
    track_typed_input(screen, typist, bytes);
    const auto s = screen.lock_anyway();
    EXPECT_EQ(s->startup_watch->phase == StartupWatch::Phase::settled, settles);
    if (settles) {
      EXPECT_EQ(s->startup_watch->settled_at_change, 42u);
    }
  }
}

}  // namespace
}  // namespace morvik::ide
