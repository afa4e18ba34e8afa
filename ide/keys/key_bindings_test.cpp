/*
 * Fixes the grammar of chords and binding names with tables, then checks the stored file through
 * temporary folders. The file tests compare the parsed map and the exact bytes on disk, so the
 * printed layout counts as part of the behaviour. Inside a test, state passes from step to step
 * through keybindings.json, which makes the order of the calls matter.
 */
#include "ide/keys/key_bindings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using morvik::testing::read_file;
using morvik::testing::TempDir;
using morvik::testing::write_file;

TEST(KeyChord, TheGrammarTable) {
  struct Case {
    std::string chord;
    bool accepted;
  };
  // Near misses sit beside accepted chords: "Alt+Ctrl+K" has the right modifiers in the wrong
  // order, and "Ctrl++" fails because the plus key is spelled "Plus". A bare "F5" passes while a
  // bare "K" does not, as only function keys may stand alone.
  const std::vector<Case> cases = {
      {"F5", true},
      {"F1", true},
      {"F12", true},
      {"Shift+F12", true},
      {"Ctrl+Alt+Shift+Meta+Plus", true},
      {"Ctrl+/", true},
      {"Alt+ArrowRight", true},
      {"Meta+0", true},
      {"Ctrl+Shift+K", true},
      {"Alt+Shift+`", true},
      {"Ctrl+\\", true},
      {"Shift+Backspace", true},
      {"K", false},
      {"Enter", false},
      {"/", false},
      {"Ctrl+k", false},
      {"Alt+Ctrl+K", false},
      {"Ctrl+Ctrl+K", false},
      {"Ctrl+", false},
      {"Ctrl++", false},
      {"+K", false},
      {"Ctrl+Escape", false},
      {"Ctrl+Insert", false},
      {"Ctrl+enter", false},
      {"F0", false},
      {"F01", false},
      {"F13", false},
      {"f5", false},
      {"ctrl+K", false},
      {"Control+K", false},
      {"Ctrl+\xc3\xa9", false},
      {"Ctrl+KK", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_key_chord(c.chord), c.accepted) << c.chord;
}

TEST(KeyChord, BindingNames) {
  // The length limit is tested from both sides: 128 bytes pass, 129 do not.
  EXPECT_TRUE(is_binding_name(std::string(128, 'a')));
  EXPECT_FALSE(is_binding_name(std::string(129, 'a')));
  EXPECT_TRUE(is_binding_name("room.Team:open_2-b"));
  for (const std::string bad : {"", "a b", "a/b", "caf\xc3\xa9", "a+b"}) EXPECT_FALSE(is_binding_name(bad)) << bad;
}

TEST(KeyBindingsFile, ReadingKeepsOnlyWellFormedEntriesAndNeverFails) {
  TempDir dir;
  const auto file = dir / "keybindings.json";
  EXPECT_TRUE(read_key_bindings(dir.path()).empty());
  EXPECT_FALSE(stdfs::exists(file));  // reading creates nothing

  // "x" comes twice and the later "Alt+L" wins. "a b" is a malformed name, "k" is no chord, and 5
  // and [] are neither null nor text, so those go. The null of "z" stays, because it means the
  // person wants no key.
  write_file(file, R"({"x": "Ctrl+K", "a b": "Ctrl+J", "y": "k", "z": null, "w": 5, "v": [], "x": "Alt+L"})");
  EXPECT_EQ(read_key_bindings(dir.path()), (KeyBindings{{"x", "Alt+L"}, {"z", std::nullopt}}));
  // The next change writes only what was kept, and its own entry.
  ASSERT_TRUE(keys_reset(dir.path(), "nothing-there"));
  // Resetting a name that has no entry still rewrites the file, and that takes the dropped members
  // off the disk.
  EXPECT_EQ(read_file(file), "{\n  \"x\": \"Alt+L\",\n  \"z\": null\n}");

  // Not UTF-8: read as empty and set aside, never replaced by the next change.
  write_file(file, "{\"x\": \"Ctrl+K\xff\"}");
  EXPECT_TRUE(read_key_bindings(dir.path()).empty());
  // The set-aside copy holds the original bytes, the lone 0xff included, so nothing the person
  // wrote is lost.
  EXPECT_EQ(read_file(dir / "keybindings.json.unreadable"), "{\"x\": \"Ctrl+K\xff\"}");
  ASSERT_TRUE(keys_set(dir.path(), "q", "F2"));
  EXPECT_EQ(read_file(file), "{\n  \"q\": \"F2\"\n}");
}

TEST(KeyBindingsFile, AFileThatIsNotOneObjectIsSetAside) {
  // An array, a trailing comma, a second object and text after the object: one valid object at the
  // start is not enough.
  for (const std::string bytes : {"[]", "{\"x\": \"Ctrl+K\",}", "{} {}", "{\"x\": \"Ctrl+K\"} tail"}) {
    TempDir dir;
    write_file(dir / "keybindings.json", bytes);
    EXPECT_TRUE(read_key_bindings(dir.path()).empty()) << bytes;
    EXPECT_FALSE(stdfs::exists(dir / "keybindings.json")) << bytes;
    EXPECT_EQ(read_file(dir / "keybindings.json.unreadable"), bytes);
    ASSERT_TRUE(keys_set(dir.path(), "only", "Ctrl+O"));
    EXPECT_EQ(read_file(dir / "keybindings.json"), "{\n  \"only\": \"Ctrl+O\"\n}");
  }
}

TEST(KeyBindingsCommands, SetAndResetRoundTripThroughTheFile) {
  TempDir dir;
  const auto data = dir / "data" / "deeper";  // made on the first write
  const auto file = data / "keybindings.json";

  auto set = keys_set(data, "room.team", "Ctrl+K");
  ASSERT_TRUE(set) << set.error();
  set = keys_set(data, "room.board", "Ctrl+K");  // two bindings may share a chord
  ASSERT_TRUE(set) << set.error();
  set = keys_set(data, "B", std::nullopt);  // no key at all; "B" sorts before lower case
  ASSERT_TRUE(set) << set.error();
  // Names sort by byte value, so "B" (0x42) comes before "room" (0x72), and "room.board" before
  // "room.team".
  const KeyBindings expected{{"B", std::nullopt}, {"room.board", "Ctrl+K"}, {"room.team", "Ctrl+K"}};
  EXPECT_EQ(*set, expected);
  EXPECT_EQ(read_key_bindings(data), expected);
  EXPECT_EQ(read_file(file), "{\n  \"B\": null,\n  \"room.board\": \"Ctrl+K\",\n  \"room.team\": \"Ctrl+K\"\n}");

  auto reset = keys_reset(data, "B");
  ASSERT_TRUE(reset);
  reset = keys_reset(data, "room.team");
  ASSERT_TRUE(reset);
  EXPECT_EQ(*reset, (KeyBindings{{"room.board", "Ctrl+K"}}));
  reset = keys_reset(data, "room.board");
  ASSERT_TRUE(reset);
  // Removing the last entry leaves a file with an empty object; the file itself is not deleted.
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_TRUE(read_key_bindings(data).empty());
  // Nothing but the file is left in the folder.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(data), stdfs::directory_iterator()), 1);
}

TEST(KeyBindingsCommands, RefusalsAndFailuresAnswerTheirSentencesAndLeaveTheFile) {
  TempDir dir;
  ASSERT_TRUE(keys_set(dir.path(), "kept", "F3"));
  const std::string before = read_file(dir / "keybindings.json");

  EXPECT_EQ(keys_set(dir.path(), "a b", "F4").error(), "\"a b\" is not a key's name.");
  EXPECT_EQ(keys_set(dir.path(), "ok", "K").error(),
            "K is not a key Morvik can listen for: a key alone types, so hold Ctrl, Alt or Shift with it (F1 to F12 "
            "work alone).");
  EXPECT_EQ(read_file(dir / "keybindings.json"), before);

  // A data folder that cannot be made.
  write_file(dir / "plain-file", "x");
  // The parent is a plain file, so making the folder fails with "Not a directory", whatever rights
  // the user has.
  const auto blocked = dir / "plain-file" / "data";
  EXPECT_EQ(keys_set(blocked, "ok", "F4").error(),
            (dir / "plain-file" / "data").string() + " could not be made (Not a directory (os error 20)).");

  // A folder that cannot be written: the old file stays as it was.
  if (::geteuid() != 0) {
    // Without the write right no sibling file can be made here, yet the old one can still be read.
    // Root passes over these bits, hence the check above.
    stdfs::permissions(dir.path(), stdfs::perms::owner_read | stdfs::perms::owner_exec);
    const auto refused = keys_set(dir.path(), "ok", "F4");
    // The rights come back before the assertions, since a failing ASSERT leaves the test at once
    // and the folder would stay locked against cleaning up.
    stdfs::permissions(dir.path(), stdfs::perms::owner_all);
    ASSERT_FALSE(refused);
    // rfind from position 0 matches at the start alone, which leaves the system's error text open.
    EXPECT_EQ(refused.error().rfind("Your keys could not be kept (", 0), 0U) << refused.error();
    EXPECT_EQ(read_file(dir / "keybindings.json"), before);
  }
}

}  // namespace
}  // namespace morvik::ide
