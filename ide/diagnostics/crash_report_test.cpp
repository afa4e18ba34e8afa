/*
 * Checks the log reader, the marks file and the diagnostics commands built on them. The first two
 * tests call the functions directly on handwritten files. The others go through CrashRig, which
 * calls commands by name with JSON arguments and compares the JSON or the error sentence that
 * comes back. State lasts between calls within a test, so the steps of the crash and note tests
 * build on each other.
 */
#include "ide/diagnostics/crash_report.hpp"

#include <gtest/gtest.h>

#include "common/fs/append.hpp"
#include "common/json/read.hpp"
#include "ide/command/registry.hpp"
#include "ide/diagnostics/diagnostics_command_table.hpp"
#include "ide/diagnostics/diagnostics_state.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// The kind can be overridden to make near misses such as "Crash", which must not count as a crash.
std::string crash(std::uint64_t at, std::string_view message, std::string_view kind = "crash") {
  return diagnostic_line(at, kind, "ide/x.cpp:1", message);
}

TEST(LogLines, ReadLineByLineSkippingWhatDoesNotRead) {
  testing::TempDir dir;
  // The at values serve as labels for the lines, so the list of survivors below shows which were
  // dropped. The count 4294967296 is 2^32, one more than a 32-bit count can hold.
  testing::write_file(dir / "log.jsonl", crash(1, "a") +  // padded count
                                             R"({"at":2,"kind":"k","part":"p","message":"m"})"
                                             "\r\n"  // no count
                                             R"({"at":3,"kind":"k","part":"p","message":"m","more":[1]})"
                                             "\n"  // extra key
                                             R"({"at":4,"kind":"k","part":"p","message":"m","at":5})"
                                             "\n"  // repeated key
                                             R"({"at":6,"kind":"k","part":"p"})"
                                             "\n"  // missing key
                                             R"({"at":7,"kind":"k","part":"p","message":"m","count":4294967296})"
                                             "\n"  // count too big
                                             "\n"
                                             R"({"at":8,"kind":"k","part":"p","message":"m"} x)"
                                             "\n"  // text after the object
                                             R"({"at":9,"kind":"k","part":"p","message":"last"})");  // no line feed
  const auto lines = read_log_lines(dir / "log.jsonl");
  std::vector<std::uint64_t> ats;
  for (const Line& l : lines) ats.push_back(l.at);
  EXPECT_EQ(ats, (std::vector<std::uint64_t>{1, 2, 3, 9}));
  EXPECT_EQ(lines[0].count, 1u);
  // This line has no count key and gets the default of 1.
  EXPECT_EQ(lines[1].count, 1u);
  EXPECT_EQ(json::write_text(lines[0]), R"({"at":1,"kind":"crash","part":"ide/x.cpp:1","message":"a","count":1})");
  EXPECT_TRUE(read_log_lines(dir / "missing.jsonl").empty());
}

TEST(Marks, ReadAsZerosUnlessTheFileIsOneObjectAndWrittenWhole) {
  testing::TempDir dir;
  const auto file = dir / "sent.json";
  struct Case {
    std::string text;
    std::uint64_t sent, offered;
  };
  // Unknown keys are passed over, so the misspelt sentUpTo leaves the mark at 0. A second object,
  // a repeated key, a negative number or an empty text makes the whole file read as zeros.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"crashOffered": 5})", 0, 5},
           {R"({"sentUpto": 7, "crashOffered": 5, "other": true})", 7, 5},
           {R"({"sentUpto": 1}{"sentUpto": 2})", 0, 0},
           {R"({"sentUpto": 1, "sentUpto": 2})", 0, 0},
           {R"({"sentUpTo": 1})", 0, 0},
           {R"({"sentUpto": -1})", 0, 0},
           {"", 0, 0},
       }) {
    testing::write_file(file, c.text);
    const Marks m = read_marks(file);
    EXPECT_EQ(m.sent_upto, c.sent) << c.text;
    EXPECT_EQ(m.crash_offered, c.offered) << c.text;
  }
  // The folder new does not exist yet, so the write has to make it. The second mark is 2^64 - 1,
  // the largest value the field holds, and must come out with all its digits.
  write_marks(dir / "new" / "sent.json", {3, 18446744073709551615u});
  EXPECT_EQ(testing::read_file(dir / "new" / "sent.json"),
            "{\n  \"sentUpto\": 3,\n  \"crashOffered\": 18446744073709551615\n}");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "new"), {}), 1) << "no temporary sibling left";
}

// The command over a diagnostics folder, as the interface calls it.
struct CrashRig {
  // Declared before state, whose log path is built from it; members are initialised in this order.
  testing::TempDir dir;
  std::shared_ptr<DiagnosticsState> state =
      std::make_shared<DiagnosticsState>(std::make_shared<DiagnosticsLog>(dir / "diagnostics" / "log.jsonl"));
  // The command list and registry are built anew for each call, but the same state is added, so
  // what one call leaves behind is seen by the next.
  std::expected<std::string, std::string> call(std::string_view name, std::string_view args = "{}") {
    CommandList commands;
    register_diagnostics_commands(commands);
    auto states = std::make_shared<StateRegistry>();
    states->add(state);
    return commands.call(name, args, CommandContext("main", states, nullptr, nullptr));
  }
  // Makes the folders too, since nothing has created the diagnostics folder when the first line is
  // added.
  void append(const std::string& line) {
    (void)morvik::fs::append_to_file(state->log->file(), line, {.make_folders = true});
  }
};

TEST(DiagnosticsCrash, EachCrashIsOfferedOnceNewestFirst) {
  CrashRig rig;
  // With no log file yet the answer is JSON null, not an error.
  EXPECT_EQ(rig.call("diagnostics_crash"), "null");
  // Three near misses: another kind, a capital letter and a trailing space. The kind is compared
  // exactly.
  rig.append(diagnostic_line(50, "core", "x", "not a crash") + crash(50, "Crash", "Crash") + crash(60, "sp", "crash "));
  EXPECT_EQ(rig.call("diagnostics_crash"), "null");
  EXPECT_FALSE(std::filesystem::exists(rig.state->sent_path)) << "nothing offered, nothing written";

  rig.append(crash(200, "first at 200") + crash(100, "older") + crash(200, "second at 200"));
  // Both notes at 200 are newer than the one at 100, and the later in the file wins between them.
  EXPECT_EQ(rig.call("diagnostics_crash"),
            R"({"at":200,"kind":"crash","part":"ide/x.cpp:1","message":"second at 200","count":1})");
  // The mark is now 200, which also rules out the first note at 200 and the older one at 100,
  // though neither was offered.
  EXPECT_EQ(rig.call("diagnostics_crash"), "null");
  EXPECT_EQ(read_marks(rig.state->sent_path).crash_offered, 200u);

  // The note at 150 is last but one in the file yet lies below the mark of 200, so only the one at
  // 300 is offered.
  rig.append(crash(150, "the clock went back") + crash(300, "new"));
  auto third = rig.call("diagnostics_crash");
  ASSERT_TRUE(third);
  EXPECT_NE(third->find("\"message\":\"new\""), std::string::npos) << *third;
  EXPECT_EQ(rig.call("diagnostics_crash"), "null");
}

TEST(DiagnosticsNote, WritesTheNoteAndRefusesAMissingArgument) {
  CrashRig rig;
  EXPECT_EQ(rig.call("diagnostics_note", R"({"kind":"ui","part":"the board","message":"token=abc"})"), "null");
  const auto lines = read_log_lines(rig.state->log->file());
  ASSERT_EQ(lines.size(), 1u);
  // The value after token= is replaced before the note reaches the log.
  EXPECT_EQ(lines[0].message, "token=[key]");
  const auto refused = rig.call("diagnostics_note", R"({"kind":"ui","part":"the board"})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(
      refused.error(),
      "invalid args `message` for command `diagnostics_note`: command diagnostics_note missing required key message");
  // The refused call added no line.
  EXPECT_EQ(read_log_lines(rig.state->log->file()).size(), 1u);
}

// The interface is told when its note could not be kept, and standard error once, until a note is
// kept again.
TEST(DiagnosticsNote, ANoteThatCannotBeKeptFailsAndIsSaidOnceUntilOneIsKept) {
  CrashRig rig;
  const auto folder = rig.state->log->file().parent_path();
  const auto note = [&](std::string_view message) {
    return rig.call("diagnostics_note",
                    R"({"kind":"ui","part":"the board","message":")" + std::string(message) + "\"}");
  };
  // Puts a plain file where the log's folder should be, so opening the log below it fails with the
  // not-a-directory error.
  const auto break_folder = [&] {
    std::filesystem::remove_all(folder);
    testing::write_file(folder, "a file where the folder should be");
  };
  const std::string refusal = "The note could not be kept: " + rig.state->log->file().string() +
                              " could not be opened (Not a directory (os error 20)).";
  break_folder();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(note("one"), std::unexpected(refusal));
  EXPECT_EQ(note("two"), std::unexpected(refusal));
  // Removes the blocking file, so the next note can make the folder again and be kept.
  std::filesystem::remove(folder);
  EXPECT_EQ(note("three"), "null");
  break_folder();
  EXPECT_EQ(note("four"), std::unexpected(refusal));
  // Four calls give two lines: one is reported, two is silent as a repeat, three is kept and
  // rearms the report, and four is reported again.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "diagnostics: " + refusal + "\n" + "diagnostics: " + refusal + "\n");
}

}  // namespace
}  // namespace morvik::ide
