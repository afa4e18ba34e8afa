#include "ide/diagnostics/diagnostics_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "ide/diagnostics/crash_report.hpp"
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

TEST(DiagnosticsText, EachStageAndRuleAsWrittenForAWindowsHome) {
  const std::optional<std::string> home = "C:\\Users\\Ann";
  const std::string gh = "ghp_" + std::string(16, 'a');
  struct Case {
    std::string label, text, want;
  };
  const std::vector<Case> cases = {
      // The home folder, in its three forms, compared without ASCII case.
      {"backslashes", "Open C:\\USERS\\ann\\x.txt", "Open ~\\x.txt"},
      {"slashes", "C:/Users/Ann/x", "~/x"},
      {"JSON form", "C:\\\\Users\\\\Ann\\\\x", "~\\\\x"},
      {"a letter after the match", "C:\\Users\\Anna\\x", "C:\\Users\\Anna\\x"},
      {"a dash after the match", "C:/Users/Ann-2/x", "C:/Users/Ann-2/x"},
      {"a non-ASCII letter after the match", "C:/Users/Ann\u00e9/x", "C:/Users/Ann\u00e9/x"},
      {"a dot after the match", "C:\\Users\\Ann.old", "~.old"},
      {"twice", "C:/Users/Ann and C:/Users/Ann/y", "~ and ~/y"},
      // Rule 1: after a key name with = or : between.
      {"key name and =", "pwd=a b", "pwd=[key] b"},
      {"JSON member", R"({"client_secret": "s3"})", R"({"client_secret": "[key]"})"},
      {"key name without = or :", "secret s3", "secret s3"},
      {"x-api-key is one word", "x-api-key: abc", "x-api-key: abc"},
      {"the scheme word after a key name stays", "Authorization: Bearer abc", "Authorization: Bearer [key]"},
      {"every key name", "sig=1 token=1 apikey=1 passwd=1 api_key=1 api-key=1 id_token=1 signature=1",
       "sig=[key] token=[key] apikey=[key] passwd=[key] api_key=[key] api-key=[key] id_token=[key] signature=[key]"},
      {"key names without case", "ACCESS_TOKEN:1 Refresh_Token:1 KEY:1",
       "ACCESS_TOKEN:[key] Refresh_Token:[key] KEY:[key]"},
      {"the full stop goes with the word", "password: hunter2.", "password: [key]"},
      {"the previous word is the one in the text", "token=key=v", "token=[key]=[key]"},
      // Rule 2: after a scheme word with white space only between.
      {"basic then value", "basic\tdXNlcjpwdw==", "basic\t[key]=="},
      {"bearer, comma", "bearer, abc", "bearer, abc"},
      {"the first word has no previous word", "abc", "abc"},
      // Rule 3: shapes.
      {"a prefix at 16 characters", "x " + gh.substr(0, 16), "x [key]"},
      {"a prefix at 15 characters", "x " + gh.substr(0, 15), "x " + gh.substr(0, 15)},
      {"a prefix with dots around", "(..." + gh + "..)", "([key])"},
      {"prefixes compare with case", "GHP_" + std::string(16, 'a'), "GHP_" + std::string(16, 'a')},
      {"AWS key", "AKIAABCDEFGHIJ12", "[key]"},
      {"AWS form with a lower-case letter", "AKIAABCDEFGHIJ1z", "AKIAABCDEFGHIJ1z"},
      {"Google key at 30", "AIza" + std::string(26, 'b'), "[key]"},
      {"Google key at 29", "AIza" + std::string(25, 'b'), "AIza" + std::string(25, 'b')},
      {"24 with 3 digits", "abcdefghijklmnopqrstu123", "abcdefghijklmnopqrstu123"},
      {"24 with 4 digits", "abcdefghijklmnopqrst1234", "[key]"},
      {"24 digits and no letter", std::string(24, '7'), std::string(24, '7')},
      {"a run inside a longer word", "v1.abcdefghijklmnopqrst1234-x", "[key]"},
      {"runs are broken by word punctuation", "abcdefghijkl1234_abcdefghijkl", "abcdefghijkl1234_abcdefghijkl"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_diagnostic_text(c.text, home, 600), c.want) << c.label;
  EXPECT_EQ(clean_diagnostic_text("C:\\x", std::string("C:\\"), 600), "C:\\x") << "a home of two bytes is not sought";
  EXPECT_EQ(clean_diagnostic_text("abc", home, 0), "\u2026");
  EXPECT_EQ(clean_diagnostic_text("", home, 0), "");
  EXPECT_EQ(clean_diagnostic_text("h\u00e9llo", home, 2), "h\u00e9\u2026") << "characters, not bytes";
}

// Log lines as programs write them, each carrying a credential of one of the published shapes; not
// one of them may come through, and the words around them must.
TEST(DiagnosticsText, ACorpusOfRealisticLinesLetsNoTokenThrough) {
  const std::vector<std::string> tokens = {
      "sk-proj-4fJ2kLmN8pQrStUvWxYz01",
      "sk_live_51HqLyjWDarjtT1zdp7dc",
      "pk_live_51HqLyjWDarjtT1zdp7dc",
      "rk_live_51HqLyjWDarjtT1zdp7dc",
      "ghp_R2d2C3p0BB8xWingYavin4",
      "gho_16C7e42F292c6912E7710c838347Ae178B4a",
      "ghu_16C7e42F292c6912E7710c838347Ae178B4a",
      "ghs_16C7e42F292c6912E7710c838347Ae178B4a",
      "ghr_1B4a2e77838347a7E420ce178F2E7c6912E169",
      "github_pat_11ABCDEFG0abcdefghijkl_mnopqrstuv",
      "glpat-xxxxxxxxxxxxxxxxxxxx",
      "xoxb-123456789012-abcdefghij",
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig",
      "AKIAIOSFODNN7EXAMPLE",
      "AIzaSyDaGmWKa4JsXZ-HjGw7ISLn_3namBGewQe",
      "f3a9c1e0b7d24a6e8c5f1029384756ab",
  };
  const std::vector<std::string> frames = {
      "git push failed: remote: Invalid username or password TOKEN",
      "request to https://api.example.test/v1/x?key=TOKEN failed (401)",
      "spawn agent: env OPENAI_API_KEY=TOKEN not accepted",
      "header \"Authorization: Bearer TOKEN\" refused",
      R"({"error":"bad credentials","token":"TOKEN","retry":false})",
      "clone https://oauth2:TOKEN@gitlab.example.test/team/repo.git: exit 128",
      "npm ERR! 403 Forbidden - PUT https://registry.example.test - //_authToken TOKEN",
      "the agent printed 'TOKEN' on its first line",
      "C:\\Users\\Ann\\.config\\app\\auth.json holds TOKEN, which was refused",
      "slack hook TOKEN answered 404.",
  };
  const std::optional<std::string> home = "C:\\Users\\Ann";
  for (const auto& frame : frames) {
    for (const auto& token : tokens) {
      std::string line = frame;
      line.replace(line.find("TOKEN"), 5, token);
      const std::string cleaned = clean_diagnostic_text(line, home, 600);
      EXPECT_EQ(cleaned.find(token), std::string::npos) << line << " -> " << cleaned;
      EXPECT_NE(cleaned.find("[key]"), std::string::npos) << line << " -> " << cleaned;
    }
  }
  const std::string plain = "landing: merge of main into helper-3 failed at step 2 (exit 1) in C:\\work\\shop";
  EXPECT_EQ(clean_diagnostic_text(plain, home, 600), plain);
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

TEST(DiagnosticsLog, ATrimKeepsTheNewestWholeLinesWithinThreeQuartersOfTheLimit) {
  testing::TempDir dir;
  DiagnosticsLog log(dir / "log.jsonl");
  // 2,097,000 bytes of notes of about 100 bytes, numbered, then one note: the kept part must start
  // on a line boundary at or after byte 2,097,000 - (1,572,864 - the note's length).
  std::string old;
  for (int i = 0; old.size() < 2'096'800; ++i)
    old += diagnostic_line(i, "core", "part", std::to_string(i) + "-" + std::string(30, 'p'));
  // The last note fills the log to its size exactly.
  old += diagnostic_line(1, "core", "last",
                         std::string(2'097'000 - old.size() - diagnostic_line(1, "core", "last", "").size(), 'p'));
  ASSERT_EQ(old.size(), 2'097'000u);
  testing::write_file(log.file(), old);
  const std::string message(120, 'm');
  log_diagnostic_note(log, "core", "the board", message);
  const std::string text = testing::read_file(log.file());
  const std::string note = text.substr(text.rfind('\n', text.size() - 2) + 1);
  EXPECT_TRUE(note.ends_with(R"("message":")" + message + R"(","count":1     })" + "\n")) << note;
  const std::size_t keep = 1'572'864 - note.size();
  const std::size_t cut = old.find('\n', old.size() - keep) + 1;
  EXPECT_EQ(text, old.substr(cut) + note);

  // Nothing but one long line within the part to keep: cut to nothing before the new note.
  testing::write_file(log.file(), std::string(2'097'100, 'x'));
  log_diagnostic_note(log, "core", "the board", "after");
  const std::string after = testing::read_file(log.file());
  EXPECT_TRUE(after.starts_with(R"({"at":)")) << after.substr(0, 80);
  EXPECT_EQ(read_log_lines(log.file()).size(), 1u);
}

TEST(DiagnosticsLog, TheMinuteOfARepeatRunsFromTheWritingOfItsLine) {
  testing::TempDir dir;
  ManualClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
  DiagnosticsLog log(dir / "log.jsonl", std::nullopt, DiagnosticsLog::k_size_limit, clock);
  log_diagnostic_note(log, "core", "x", "same");
  clock.advance(std::chrono::seconds(59));
  log_diagnostic_note(log, "core", "x", "same");
  clock.advance(std::chrono::seconds(2));
  log_diagnostic_note(log, "core", "x", "same");
  const auto lines = read_log_lines(log.file());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].at, 1'800'000'000'000u);
  EXPECT_EQ(lines[0].count, 2u) << "a raise keeps the line's time";
  EXPECT_EQ(lines[1].at, 1'800'000'061'000u);
  EXPECT_EQ(lines[1].count, 1u);
  log_diagnostic_note(log, "core", "x", "same" + std::string(700, 'y'));
  log_diagnostic_note(log, "core", "x", "same" + std::string(700, 'z').insert(0, 596, 'y'));
  EXPECT_EQ(read_log_lines(log.file()).back().count, 2u) << "equal once clipped to 600 characters";
}

TEST(DiagnosticsLog, ADeletedLogIsMadeAgainWithANewLine) {
  testing::TempDir dir;
  DiagnosticsLog log(dir / "diagnostics" / "log.jsonl");
  log_diagnostic_note(log, "core", "x", "same");
  std::filesystem::remove_all(dir / "diagnostics");
  log_diagnostic_note(log, "core", "x", "same");
  const auto lines = read_log_lines(log.file());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].count, 1u);
}

// Crash lines are written without the note lock while notes trim the file over and over; every
// crash line must stay until a trim cuts it as one of the oldest, so the ones left are the newest
// run, without a gap.
TEST(DiagnosticsLog, TrimsNeverLoseACrashLineWrittenMeanwhile) {
  testing::TempDir dir;
  DiagnosticsLog log(dir / "log.jsonl", std::nullopt, 16'384);
  std::atomic<bool> crashing{true};
  std::thread notes([&] {
    for (int i = 0; crashing.load(); ++i)
      log_diagnostic_note(log, "core", "part", "note " + std::to_string(i) + std::string(100, 'n'));
  });
  constexpr int k_crashes = 600;
  for (int i = 0; i < k_crashes; ++i) log.append_without_lock(diagnostic_line(1, "crash", "c", std::to_string(i)));
  crashing.store(false);
  notes.join();
  std::vector<int> seen;
  for (const Line& line : read_log_lines(log.file()))
    if (line.kind == "crash") seen.push_back(std::stoi(line.message));
  ASSERT_FALSE(seen.empty());
  for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_EQ(seen[k], seen[k - 1] + 1) << "a crash line went missing";
}

// Whatever stands at the log's name and is no log, and a log a trim finds it cannot cut, goes aside
// whole, and the log begins again with a note saying where it went.
TEST(DiagnosticsLog, WhatIsNoLogIsSetAsideWholeAndTheNewLogSaysWhere) {
  namespace stdfs = std::filesystem;
  constexpr std::uint64_t k_limit = 4000;
  std::string notes;
  for (int i = 0; notes.size() < 3950; ++i) notes += diagnostic_line(i, "core", "part", "note " + std::to_string(i));
  struct Case {
    std::string label;
    std::function<void(const stdfs::path& log, const stdfs::path& outside)> plant;
    std::string why;  // how the first note of the new log begins, after the log's path
  };
  const std::vector<Case> cases = {
      {"a folder", [](const stdfs::path& log, const stdfs::path&) { testing::write_file(log / "kept", "x"); },
       " could not be opened (Is a directory (os error 21)); it is kept as "},
      {"a named pipe", [](const stdfs::path& log, const stdfs::path&) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); },
       " could not be opened (not a regular file); it is kept as "},
      {"a link to a file outside",
       [](const stdfs::path& log, const stdfs::path& outside) { stdfs::create_symlink(outside / "file", log); },
       " could not be opened (not a regular file); it is kept as "},
      {"over twice the limit",
       [](const stdfs::path& log, const stdfs::path&) { testing::write_file(log, std::string(2 * k_limit + 1, 'x')); },
       " is larger than twice the log's limit of 4000 bytes; it is kept as "},
      {"a line that is not a note",
       [&](const stdfs::path& log, const stdfs::path&) { testing::write_file(log, "garbage\n" + notes); },
       " is not a note; it is kept as "},
  };
  for (const Case& c : cases) {
    testing::TempDir dir;
    const stdfs::path file = dir / "log.jsonl";
    testing::write_file(dir / "outside" / "file", "outside\n");
    c.plant(file, dir / "outside");
    const auto before = stdfs::symlink_status(file).type();
    const std::string bytes = before == stdfs::file_type::regular ? testing::read_file(file) : "";
    DiagnosticsLog log(file, std::nullopt, k_limit);
    ::testing::internal::CaptureStderr();
    // Start-up makes the log at once; the first note trims it.
    make_diagnostics_log(log);
    EXPECT_TRUE(keep_diagnostic_note(log, "core", "the board", "after")) << c.label;
    const std::string said = ::testing::internal::GetCapturedStderr();

    const stdfs::path aside = dir / "log.jsonl.unreadable";
    EXPECT_EQ(stdfs::symlink_status(aside).type(), before) << c.label << ": set aside whole, as it was";
    if (!bytes.empty()) EXPECT_EQ(testing::read_file(aside), bytes) << c.label;
    EXPECT_EQ(testing::read_file(dir / "outside" / "file"), "outside\n") << c.label;
    const auto lines = read_log_lines(file);
    ASSERT_EQ(lines.size(), 2u) << c.label;
    EXPECT_EQ(lines[0].part, "the diagnostics log");
    const std::string first = lines[0].message;
    const std::string path = c.label == "a line that is not a note" ? "line 1 of " + file.string() : file.string();
    EXPECT_EQ(first, path + c.why + aside.string() + ", and the log starts afresh.") << c.label;
    EXPECT_EQ(said, "diagnostics: " + first + "\n") << c.label;
    EXPECT_EQ(lines[1].message, "after");
  }
}

}  // namespace
}  // namespace morvik::ide
