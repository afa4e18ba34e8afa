// Finding a session's transcript on disk: the Claude Code project folder and its search, the Codex
// day folders and their search, and the file a remembered conversation names.

#include "ide/transcripts/transcript_files.hpp"

#include <gtest/gtest.h>

#include "testsupport/transcript_fixtures.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::set_file_seconds;
using testing::TranscriptHomes;

// Ten minutes past midnight on the day after a leap day, so the day before lies in another month.
constexpr std::uint64_t k_start = 1'709'251'800;  // 2024-03-01 00:10 UTC

struct Homes : TranscriptHomes {
  AgentHomes homes{claude(), codex()};
};

TEST(TranscriptFiles, ProjectFolderKeyTurnsEveryOtherCharacterIntoOneHyphen) {
  const AgentHomes homes{"/h", std::nullopt};
  EXPECT_EQ(claude_project_folder(homes, "C:\\Users\\Ann\\my_app.web"),
            stdfs::path("/h/projects/C--Users-Ann-my-app-web"));
  // "Ü" and "é" take two bytes each in UTF-8 but give one hyphen each.
  EXPECT_EQ(claude_project_folder(homes, "D:\\Work\\Über Café"), stdfs::path("/h/projects/D--Work--ber-Caf-"));
  EXPECT_EQ(claude_project_folder(homes, "/home/ann/repo"), stdfs::path("/h/projects/-home-ann-repo"));
  EXPECT_EQ(claude_project_folder(AgentHomes{}, "/x"), std::nullopt);
}

TEST(TranscriptFiles, ExtensionIsExactlyJsonlAfterAName) {
  for (auto [name, ok] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"a.jsonl", true}, {"a.b.jsonl", true}, {".jsonl", false}, {"a.JSONL", false}, {"a.jsonl.bak", false}})
    EXPECT_EQ(has_transcript_extension(name), ok) << name;
}

TEST(TranscriptFiles, ClaudeSearchTakesTheNewestFileFromFiveSecondsBeforeTheStart) {
  Homes h;
  const std::string cwd = "/work/app";
  const TranscriptSubject session{AgentKind::claude, cwd, k_start};
  const auto old = h.claude_file(cwd, "old.jsonl", "{}\n");
  const auto edge = h.claude_file(cwd, "edge.jsonl", "{}\n");
  // One second too old, while the next file sits exactly on the limit of start minus 5 and is
  // taken.
  set_file_seconds(old, k_start - 6);
  set_file_seconds(edge, k_start - 5);
  EXPECT_EQ(session_transcript_file(h.homes, session), edge);

  // Newer decoys: a sub-agent's file, a folder with the extension, names without a proper extension.
  for (const char* name : {"agent-1234.jsonl", ".jsonl", "x.JSONL"})
    set_file_seconds(h.claude_file(cwd, name, "{}\n"), k_start + 50);
  stdfs::create_directories(h.claude() / "projects" / "-work-app" / "dir.jsonl");
  // The newest time of all, so the folder would win if the search did not ask for a regular file.
  set_file_seconds(h.claude() / "projects" / "-work-app" / "dir.jsonl", k_start + 60);
  const auto newest = h.claude_file(cwd, "main.jsonl", "{}\n");
  set_file_seconds(newest, k_start + 10);
  EXPECT_EQ(session_transcript_file(h.homes, session), newest);

  // A session that started at second 3 takes every file: the newest wins.
  set_file_seconds(old, k_start + 20);
  // The start lies below the five seconds allowed, so the threshold becomes 0 and does not wrap.
  // The old file, now at k_start + 20, beats main.jsonl at k_start + 10.
  EXPECT_EQ(session_transcript_file(h.homes, {AgentKind::claude, cwd, 3}), old);
}

TEST(TranscriptFiles, CodexDayFoldersSpanTheDayBeforeToTwoDaysAfter) {
  // The 0 passed as the current time has no effect, because the session has a start.
  const auto folders = codex_day_folders("/c", {AgentKind::codex, "/w", k_start}, 0);
  EXPECT_EQ(folders, (std::vector<stdfs::path>{"/c/sessions/2024/02/29", "/c/sessions/2024/03/01",
                                               "/c/sessions/2024/03/02", "/c/sessions/2024/03/03"}));
  // Without a start the current time takes its place, so the same moment gives the same four
  // folders.
  const auto around_now = codex_day_folders("/c", {AgentKind::codex, "/w", 0}, k_start);
  EXPECT_EQ(around_now, folders);
  // A day before second 5 is negative and is held at 0, the first day of 1970.
  EXPECT_EQ(codex_day_folders("/c", {AgentKind::codex, "/w", 5}, 0).front(), stdfs::path("/c/sessions/1970/01/01"));
}

TEST(TranscriptFiles, CodexSearchMatchesTheFirstRecordsFolderByPathKey) {
  Homes h;
  const TranscriptSubject session{AgentKind::codex, "/repos/app", k_start};
  const auto other = h.codex_file("2024/03/01", "rollout-a.jsonl", testing::codex_session_meta("/repos/other"));
  // The fitting record stands on the second line, which the search does not read.
  const auto not_json =
      h.codex_file("2024/03/01", "rollout-b.jsonl", "nope\n" + testing::codex_session_meta("/repos/app"));
  // Written with a doubled and a trailing slash, this folder has the same path key as the
  // session's.
  const auto match = h.codex_file("2024/03/02", "rollout-c.jsonl", testing::codex_session_meta("/repos//app/"));
  const auto later_tie = h.codex_file("2024/03/03", "rollout-d.jsonl", testing::codex_session_meta("/repos/app"));
  // Both are newer than the match, so choosing by time alone would take one of them.
  for (const auto& f : {other, not_json}) set_file_seconds(f, k_start + 100);
  set_file_seconds(match, k_start + 50);
  set_file_seconds(later_tie, k_start + 50);
  EXPECT_EQ(find_codex_transcript(h.homes, session), match);  // of equal times the first found stays
  EXPECT_EQ(find_codex_transcript(AgentHomes{h.claude(), std::nullopt}, session), std::nullopt);
}

TEST(TranscriptFiles, RememberedConversationNamesTheFileWhateverIsNewer) {
  Homes h;
  const std::string cwd = "/work/two";
  const TranscriptSubject claude{AgentKind::claude, cwd, k_start};
  set_file_seconds(h.claude_file(cwd, "other-session.jsonl", "{}\n"), k_start + 99);
  // No file of this id is written for Claude, and the path is still expected below.
  const std::string mine = "0b7c2f5e-1111-4222-8333-944455566677";
  const stdfs::path folder = h.claude() / "projects" / "-work-two";
  EXPECT_EQ(current_transcript_file(h.homes, claude, mine), folder / (mine + ".jsonl"));
  EXPECT_EQ(current_transcript_file(h.homes, claude, std::nullopt), folder / "other-session.jsonl");

  const TranscriptSubject codex{AgentKind::codex, cwd, k_start};
  // Its record names a foreign folder, so the id in the name is what finds it.
  const auto named =
      h.codex_file("2024/03/02", "rollout-x-" + mine + ".jsonl", testing::codex_session_meta("/elsewhere"));
  const auto searched = h.codex_file("2024/03/01", "rollout-y.jsonl", testing::codex_session_meta(cwd));
  set_file_seconds(searched, k_start + 10);
  EXPECT_EQ(current_transcript_file(h.homes, codex, mine), named);
  // No name ends in this id, so the folder search decides and passes over the file from elsewhere.
  EXPECT_EQ(current_transcript_file(h.homes, codex, "no-such-id"), searched);
  // An agent without a lookup here gets none, even with an id and both homes present.
  EXPECT_EQ(current_transcript_file(h.homes, {AgentKind::gemini, cwd, k_start}, mine), std::nullopt);
}

}  // namespace
}  // namespace morvik::ide
