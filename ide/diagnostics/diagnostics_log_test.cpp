#include "ide/diagnostics/diagnostics_log.hpp"

#include <gtest/gtest.h>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

TEST(DiagnosticsText, TheHomeFolderAndSecretsAreHiddenAndLongTextsClipped) {
  const std::optional<std::string> home = "/home/ann";
  struct Case {
    std::string text, want;
  };
  const std::string gh20 = "ghp_" + std::string(16, 'a');
  const std::vector<Case> cases = {
      {"Open /HOME/ann/x.txt", "Open ~/x.txt"},
      {"\\home\\ann\\x and \\\\home\\\\ann\\\\y", "~\\x and \\\\home\\\\ann\\\\y"},
      {"/home/annA/x", "/home/annA/x"},
      {"/home/ann.old", "~.old"},
      {"password=hunter2 next", "password=[key] next"},
      {R"({"token":"abc"})", R"({"token":"[key]"})"},
      {"password hunter2", "password hunter2"},
      {"x-api-key: v1", "x-api-key: v1"},
      {"Authorization: Basic dXNlcg", "Authorization: Basic [key]"},
      {"bearer, abcdef", "bearer, abcdef"},
      {"use " + gh20, "use [key]"},
      {"use " + gh20.substr(0, 15), "use " + gh20.substr(0, 15)},
      {"AKIA" + std::string(12, 'Q'), "[key]"},
      {"AKIA" + std::string(11, 'Q') + "q", "AKIA" + std::string(11, 'Q') + "q"},
      {"abcdefghijklmnopqrstu123", "abcdefghijklmnopqrstu123"},
      {"abcdefghijklmnopqrst1234", "[key]"},
      {std::string(24, '7'), std::string(24, '7')},
      {"token: abc.", "token: [key]"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_diagnostic_text(c.text, home, 600), c.want) << c.text;
  std::string clipped(600, 'x');
  clipped.append("\u2026");
  EXPECT_EQ(clean_diagnostic_text(std::string(601, 'x'), home, 600), clipped);
  EXPECT_EQ(clean_diagnostic_text(std::string(600, 'x'), home, 600), std::string(600, 'x'));
  EXPECT_EQ(clean_diagnostic_text("/h/x", std::string("/h/"), 600), "/h/x");  // too short a home to seek
}

TEST(DiagnosticsLog, ARepeatedNoteRaisesItsCountInPlace) {
  testing::TempDir dir;
  DiagnosticsLog log(dir / "diagnostics" / "log.jsonl");
  log_diagnostic_note(log, "core", "the inbox", R"(says "count": 9)");
  const auto size = std::filesystem::file_size(log.file());
  log_diagnostic_note(log, "core", "the inbox", R"(says "count": 9)");
  EXPECT_EQ(std::filesystem::file_size(log.file()), size);
  const std::string text = testing::read_file(log.file());
  EXPECT_TRUE(text.ends_with(R"x(,"message":"says \"count\": 9","count":2     })x"
                             "\n"))
      << text;

  // Someone else rewrote the line: the next repeat is a new line.
  testing::write_file(log.file(), "{}\n");
  log_diagnostic_note(log, "core", "the inbox", R"(says "count": 9)");
  const std::string after = testing::read_file(log.file());
  EXPECT_TRUE(after.starts_with("{}\n{\"at\":")) << after;
  EXPECT_TRUE(after.ends_with("\"count\":1     }\n")) << after;
}

TEST(DiagnosticsLog, AFullLogKeepsItsNewestWholeLines) {
  testing::TempDir dir;
  DiagnosticsLog log(dir / "log.jsonl", std::nullopt, 400);
  for (int i = 0; i < 20; ++i) log_diagnostic_note(log, "core", "part", "note number " + std::to_string(i));
  const std::string text = testing::read_file(log.file());
  EXPECT_LE(text.size(), 400u);
  EXPECT_TRUE(text.starts_with("{\"at\":")) << text;
  EXPECT_NE(text.find("note number 19"), std::string::npos);
  EXPECT_EQ(text.find("note number 0\""), std::string::npos);
}

TEST(DiagnosticsLog, AFolderInTheLogsPlaceDropsTheNotesAndStaysAsItIs) {
  testing::TempDir dir;
  testing::write_file(dir / "log.jsonl" / "kept", std::string(500, 'x'));
  DiagnosticsLog log(dir / "log.jsonl", std::nullopt, 400);
  for (int i = 0; i < 3; ++i) log_diagnostic_note(log, "core", "part", "note number " + std::to_string(i));
  EXPECT_EQ(testing::read_file(dir / "log.jsonl" / "kept"), std::string(500, 'x'));
}

}  // namespace
}  // namespace morvik::ide
