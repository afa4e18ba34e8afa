/*
 * Drives the project commands through the registered command table, JSON text in and JSON text
 * out, on a rig with its own data folder. The checks look at the answers, at projects.json, at the
 * event log and at the number of notifications. `run` expects a command to succeed and `refusal`
 * expects it to fail, and both hand back the text for comparison. The tests go from one long
 * editing session, through a damaged file and the exact refusal sentences, to records folders and
 * the order of recent projects.
 */
#include "ide/projects/project_commands.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "common/json/write.hpp"
#include "ide/projects/permissions_path.hpp"
#include "ide/projects/project_command_table.hpp"
#include "ide/projects/projects_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::k_now;
using projects_testing::Rig;
using testing::make_repository;
using testing::read_file;
using testing::sh_ok;
using testing::write_file;

// A golden file with the rig's temporary folder in place of "@ROOT@".
std::string golden(std::string_view name, const stdfs::path& root) {
  std::string text = read_file(testing::source_dir() / "ide" / "projects" / "testdata" / name);
  // 6 is the length of the marker. The search resumes at the start of the text just put in, so the
  // loop relies on the root not containing the marker itself.
  for (std::size_t at = text.find("@ROOT@"); at != std::string::npos; at = text.find("@ROOT@", at)) {
    text.replace(at, 6, root.string());
  }
  return text;
}

// The message after the expectation is evaluated only when it fails, so `error()` is not touched
// on a good answer. A failure yields an empty string and lets the test go on to its later checks.
std::string run(Rig& rig, std::string_view command, std::string_view args) {
  auto answer = rig.call(register_projects_commands, command, args);
  EXPECT_TRUE(answer) << command << " " << args << ": " << answer.error();
  return answer.value_or("");
}

// The reverse of `run`: `*answer` is read only when the command succeeded against expectation.
std::string refusal(Rig& rig, std::string_view command, std::string_view args) {
  auto answer = rig.call(register_projects_commands, command, args);
  EXPECT_FALSE(answer) << command << " " << args << " answered " << *answer;
  return answer ? "" : answer.error();
}

// Adds the quotes without escaping anything, which suits paths free of quotes and backslashes.
// Message texts go through json_quote instead.
std::string quoted(const stdfs::path& path) { return "\"" + path.string() + "\""; }

std::string json_quote(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

TEST(ProjectCommands, ASessionOfEditsWritesTheGoldenFile) {
  Rig rig;
  rig.set_person("Ana Lovelace");
  const stdfs::path api = rig.dir / "src" / "api";
  const stdfs::path web = rig.dir / "src" / "web";
  make_repository(api);
  // The remote makes `api` a repository with an owner in its address, while `web` stays a plain
  // folder, so both kinds of arrival are added.
  sh_ok("git remote add origin git@github.com:acme/api.git", api);
  stdfs::create_directories(web);
  stdfs::create_directories(rig.dir / "records");
  std::vector<std::string> forgotten;
  rig.ctx.forget_room_layouts = [&](std::string_view project) { forgotten.emplace_back(project); };

  run(rig, "project_create", R"({"name": "  Shop "})");
  run(rig, "project_create", R"({"name": "Lab"})");
  run(rig, "repository_add", R"({"project": "Shop", "path": )" + quoted(web) + "}");
  // Appending an empty path leaves a trailing separator, as in `.../api/`. The event further down
  // must still call the repository `api`.
  run(rig, "repository_add", R"({"project": "Shop", "path": )" + quoted(api / "") + "}");
  // Has to follow the addition of `api`, because `uses` accepts only names of other repositories
  // already in the project.
  run(rig, "repository_uses", R"({"project": "Shop", "path": )" + quoted(web) + R"(, "uses": ["api"]})");
  run(rig, "project_archive", R"({"name": "Lab", "away": true})");
  run(rig, "project_create", R"({"name": "Old"})");
  run(rig, "project_records_set", R"({"name": "Shop", "folder": )" + quoted(rig.dir / "records") + "}");
  // Put there directly, so that the removal has a permissions file to delete.
  write_file(project_permissions_path(rig.data, "Old"), "{}");
  run(rig, "project_remove", R"({"name": "Old"})");
  EXPECT_FALSE(stdfs::exists(project_permissions_path(rig.data, "Old")));
  EXPECT_EQ(forgotten, std::vector<std::string>{"Old"});

  EXPECT_EQ(rig.projects_json(), golden("projects.golden.json", rig.dir.path()));
  // The golden file ends with a newline, which the command's answer does not have.
  EXPECT_EQ(run(rig, "projects_list", "{}") + "\n", golden("projects-list.golden.json", rig.dir.path()));
  // One notification for each stored edit: three creations, two additions, one change of uses, one
  // archiving, one choice of records folder and one removal make 9.
  EXPECT_EQ(rig.notified.load(), 9);

  std::vector<std::string> summaries;
  for (const Event& e : rig.events()) summaries.push_back(e.kind + ": " + e.summary);
  // Those nine edits leave seven events. Each of the three creations leaves a mark, and each of
  // the two additions leaves a change followed by a mark: 3 + 2 * 2 = 7. The other four edits log
  // nothing.
  EXPECT_EQ(summaries, (std::vector<std::string>{
                           "acted: Ana Lovelace: Start a new project \u2014 done by hand.",
                           "acted: Ana Lovelace: Start a new project \u2014 done by hand.",
                           "project-changed: Ana Lovelace added web in Shop, by hand.",
                           "acted: Ana Lovelace: Add a folder or a GitHub repository \u2014 done by hand.",
                           "project-changed: Ana Lovelace added api in Shop, by hand.",
                           "acted: Ana Lovelace: Add a folder or a GitHub repository \u2014 done by hand.",
                           "acted: Ana Lovelace: Start a new project \u2014 done by hand.",
                       }));
  // The command was given "  Shop ", and the payload holds the trimmed name.
  EXPECT_EQ(rig.events()[0].payload,
            R"({"action":"project.create","tool":"create_project","arguments":{"name":"Shop"},"outcome":"done"})");
  // Index 3 is the mark for `web`; the project-changed event of the same addition stands before it
  // at index 2.
  EXPECT_EQ(rig.events()[3].payload, R"({"action":"repository.add","tool":"add_repository","arguments":{"source":)" +
                                         quoted(web) + R"(},"outcome":"done"})");

  const std::string removed = run(rig, "repository_remove", R"({"project": "Shop", "path": )" + quoted(web) + "}");
  EXPECT_EQ(removed.find(web.string()), std::string::npos);
  EXPECT_EQ(rig.events().back().payload,
            R"({"action":"repository.remove","tool":"remove_repository","arguments":{"repository":)" + quoted(web) +
                R"(},"outcome":"done"})");
}

TEST(ProjectCommands, ADamagedFileStaysByteForByteWhileEveryCommandAnswersItsLoadError) {
  Rig rig;
  // `gemini` is not an account the list knows, and this one key makes the whole file unreadable,
  // although the project's name would parse.
  const std::string damaged = "{\"projects\": [{\"name\": \"Shop\", \"accounts\": {\"gemini\": \"x\"}}]}\n";
  write_file(rig.data / "projects.json", damaged);
  rig.reload();
  // The folder must exist, since project_records_set and repository_add look at it before they
  // reach the store; otherwise they would answer about the folder and not the load error.
  stdfs::create_directories(rig.dir / "folder");
  // Column 52 is the closing quote of "gemini": the key's opening quote is the 45th character of
  // the line and the key takes eight with its quotes.
  const std::string error = (rig.data / "projects.json").string() +
                            " could not be read (unknown variant `gemini`, expected one of `claude`, `codex`, `github` "
                            "at line 1 column 52); it has been left untouched";
  const std::string folder = quoted(rig.dir / "folder");
  const std::string problem_answer =
      R"({"file":)" + quoted(rig.data / "projects.json") + R"(,"projects":[],"problem":)" + json_quote(error) + "}";

  // These three have no error to return: the first two carry the load error as `problem`, and the
  // recent list is just empty.
  EXPECT_EQ(run(rig, "projects_list", "{}"), problem_answer);
  EXPECT_EQ(run(rig, "project_archive", R"({"name": "Shop", "away": true})"), problem_answer);
  EXPECT_EQ(run(rig, "projects_recent", "{}"), "[]");
  // The blank name is in here on purpose: it is judged inside the store's change, so the load
  // error comes first and "A project needs a name." is not heard.
  for (auto [command, args] : std::initializer_list<std::pair<std::string_view, std::string>>{
           {"project_create", R"({"name": "New"})"},
           {"project_create", R"({"name": "  "})"},
           {"project_remove", R"({"name": "Shop"})"},
           {"project_records", R"({"name": "Shop"})"},
           {"project_records_set", R"({"name": "Shop", "folder": null})"},
           {"project_records_set", R"({"name": "Shop", "folder": )" + folder + "}"},
           {"repository_add", R"({"project": "Shop", "path": )" + folder + "}"},
           {"repository_remove", R"({"project": "Shop", "path": )" + folder + "}"},
           {"repository_uses", R"({"project": "Shop", "path": )" + folder + R"(, "uses": []})"},
       }) {
    EXPECT_EQ(refusal(rig, command, args), error) << command;
  }
  EXPECT_EQ(read_file(rig.data / "projects.json"), damaged);
  // Counting the entries also catches a backup or temporary file left next to projects.json.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(rig.data), stdfs::directory_iterator()), 1) << "nothing beside it";
  EXPECT_EQ(rig.notified.load(), 0);
  EXPECT_TRUE(rig.events().empty());
}

TEST(ProjectCommands, ArgumentsAndRefusalsAreTheSentencesShown) {
  Rig rig;
  // A missing key and a wrong type are refused while the arguments are read, with the command and
  // the argument named in the sentence.
  EXPECT_EQ(refusal(rig, "project_create", "{}"),
            "invalid args `name` for command `project_create`: command project_create missing required key name");
  EXPECT_EQ(refusal(rig, "project_archive", R"({"name": "x", "away": "yes"})"),
            "invalid args `away` for command `project_archive`: invalid type: string \"yes\", expected a boolean");
  EXPECT_EQ(refusal(rig, "project_create", R"({"name": " "})"), "A project needs a name.");
  EXPECT_TRUE(rig.events().empty()) << "a refused creation journals nothing";
  EXPECT_EQ(refusal(rig, "project_remove", R"({"name": "x"})"), "There is no project called \"x\".");

  run(rig, "project_create", R"({"name": "Shop"})");
  const int before = rig.notified.load();
  // `shop` does not find `Shop`, as lookups are exact. The refusal arrives inside a successful
  // answer, which is why this goes through `run`, and nothing is stored or notified.
  EXPECT_EQ(run(rig, "project_archive", R"({"name": "shop", "away": true})"),
            R"({"file":)" + quoted(rig.data / "projects.json") +
                R"(,"projects":[],"problem":"There is no project called \"shop\"."})");
  EXPECT_EQ(rig.notified.load(), before);
  // Bringing back a project that is not archived still rewrites the file and tells the interface.
  stdfs::remove(rig.data / "projects.json");
  // With the file deleted just before, its existence afterwards can only come from this command's
  // write.
  run(rig, "project_archive", R"({"name": "Shop", "away": false})");
  EXPECT_TRUE(stdfs::exists(rig.data / "projects.json"));
  EXPECT_EQ(rig.notified.load(), before + 1);
}

TEST(ProjectCommands, RecordsFoldersAreChosenOrDefault) {
  Rig rig;
  run(rig, "project_create", R"({"name": "My Shop!"})");
  // The default folder takes its name from the project's, lowered and with other characters
  // replaced or dropped: "My Shop!" gives `my-shop`. Asking for it creates it.
  const stdfs::path standard = rig.data / "projects" / "my-shop" / "records";
  EXPECT_EQ(run(rig, "project_records", R"({"name": "My Shop!"})"),
            R"({"folder":)" + quoted(standard) + R"(,"chosen":false})");
  EXPECT_TRUE(stdfs::is_directory(standard));

  const stdfs::path chosen = rig.dir / "chosen";
  stdfs::create_directories(chosen);
  write_file(rig.dir / "file", "x");
  // The path exists but is a plain file, so existence alone is not enough to be chosen.
  EXPECT_EQ(refusal(rig, "project_records_set", R"({"name": "My Shop!", "folder": )" + quoted(rig.dir / "file") + "}"),
            (rig.dir / "file").string() + " is not a folder on this computer.");
  EXPECT_EQ(refusal(rig, "project_records_set", R"({"name": "my shop!", "folder": )" + quoted(chosen) + "}"),
            "There is no project called \"my shop!\".");
  EXPECT_EQ(run(rig, "project_records_set", R"({"name": "My Shop!", "folder": )" + quoted(chosen) + "}"),
            R"({"folder":)" + quoted(chosen) + R"(,"chosen":true})");
  // A chosen folder that has vanished is still the answer and is not created again, unlike the
  // default one.
  stdfs::remove(chosen);
  EXPECT_EQ(run(rig, "project_records", R"({"name": "My Shop!"})"),
            R"({"folder":)" + quoted(chosen) + R"(,"chosen":true})");
  EXPECT_FALSE(stdfs::exists(chosen));
  // A name that matches only without regard to case is another name: its own default folder.
  EXPECT_EQ(run(rig, "project_records", R"({"name": "MY SHOP"})"),
            R"({"folder":)" + quoted(standard) + R"(,"chosen":false})");
  stdfs::remove_all(standard);
  // Leaving `folder` out counts as none and clears the choice. As the default folder was deleted
  // just before, finding it again shows that clearing brings it back.
  EXPECT_EQ(run(rig, "project_records_set", R"({"name": "My Shop!"})"),
            R"({"folder":)" + quoted(standard) + R"(,"chosen":false})");
  EXPECT_TRUE(stdfs::is_directory(standard));
  EXPECT_EQ(rig.ctx.store->projects_snapshot()->at(0).records, std::nullopt);
}

// A project's latest act done by hand reads as a sentence, once: a repository added is its own
// record, by hand, not the mark beside it; a project only made says who made it.
TEST(ProjectCommands, RecentProjectsTellTheirLatestActByHandOnce) {
  Rig rig;
  rig.set_person("Ana Lovelace");
  testing::TempDir web;
  run(rig, "project_create", R"({"name": "Shop"})");
  run(rig, "project_create", R"({"name": "Lab"})");
  // Shop must come first whether this event is later than Lab's creation or falls in the same
  // second: by time in the first case, by list order in the second.
  run(rig, "repository_add", R"({"project": "Shop", "path": )" + quoted(web.path()) + "}");
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& p : nlohmann::json::parse(run(rig, "projects_recent", "{}")))
    lines.emplace_back(p["name"].get<std::string>(), p["last"].get<std::string>());
  // The temporary folder's name differs from run to run, so the expected sentence takes it from
  // the path.
  const std::string folder = web.path().filename().string();
  EXPECT_EQ(lines, (std::vector<std::pair<std::string, std::string>>{
                       {"Shop", "Ana Lovelace added " + folder + " in Shop, by hand."},
                       {"Lab", "Ana Lovelace created the project Lab, by hand."}}));
}

TEST(ProjectCommands, RecentProjectsByTheirLatestEvent) {
  Rig rig;
  // Written directly and loaded, so `/src/shop` need not exist, as it would for repository_add.
  // Lab is archived and is expected in the result all the same.
  write_file(
      rig.data / "projects.json",
      R"({"projects": [{"name": "Quiet"}, {"name": "Shop", "repositories": [{"path": "/src/shop", "name": "shop"}]},)"
      R"( {"name": "Lab", "archived": {"at": 1, "by": ""}}, {"name": "Tie"}]})");
  rig.reload();
  auto record = [&](std::uint64_t at, std::optional<std::string> project, std::optional<std::string> repository,
                    std::string summary) {
    Event e{.at = at, .kind = "noted", .project = project, .repository = repository, .summary = summary};
    record_event(*rig.ctx.events, e);
  };
  record(10, "Lab", std::nullopt, "lab first");
  // The events are not recorded in order of time, so the latest has to be found by comparing `at`.
  // This one names no project and reaches Shop by its path alone, despite the doubled and trailing
  // slashes.
  record(30, std::nullopt, "/src//shop/", "shop by its folder");
  // This event and the next are at 40 and would beat Shop's 30 if names or paths were matched
  // without regard to case. Shop's expected `lastAt` of 30 shows that neither counts.
  record(40, "shop", std::nullopt, "another project's name");
  record(40, std::nullopt, "/SRC/shop", "another folder");
  record(20, "Lab", std::nullopt, "lab second");
  record(20, "Tie", std::nullopt, "tie");
  record(20, "Lab", std::nullopt, "lab latest of its second");
  // The latest event's session goes with its sentence, so that the card names that session apart.
  Event about = event_with_session(new_event("noted", "Helper of tie was stopped."), "s7", "Helper of tie");
  // The same second as the event "tie", so being recorded later has to decide, and the session
  // must come from the event that won.
  about.at = 20;
  about.project = "Tie";
  record_event(*rig.ctx.events, about);

  // Lab and Tie both end at 20 and keep their list order; Quiet has no event, so it comes last
  // with nulls.
  EXPECT_EQ(run(rig, "projects_recent", "{}"),
            R"([{"name":"Shop","lastAt":30,"last":"shop by its folder","lastSession":null},)"
            R"({"name":"Lab","lastAt":20,"last":"lab latest of its second","lastSession":null},)"
            R"({"name":"Tie","lastAt":20,"last":"Helper of tie was stopped.","lastSession":"s7"},)"
            R"({"name":"Quiet","lastAt":null,"last":null,"lastSession":null}])");
}

}  // namespace
}  // namespace morvik::ide
