// The stores of the data folder over a hostile or damaged folder: each store's file replaced by
// garbage, a folder, nothing, a named pipe, a link to a file outside, a link to a folder outside, a
// file past the store's size limit, a file it may not read or a second name of a file outside.
// Whatever stands there, a start and a write neither crash nor wait, nothing outside the data folder
// is read into it or written, and what could not be used is set aside once, as the link it is.
// And each folder between the data folder and a store's file replaced by a link to a folder
// outside: nothing there is read or written, and the store says why.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "common/fs/own_folder.hpp"
#include "common/fs/read_file.hpp"
#include "ide/accounts/accounts_store.hpp"
#include "ide/actions/stored_runs.hpp"
#include "ide/adoption/adoption_folder.hpp"
#include "ide/adoption/adoption_records.hpp"
#include "ide/app/headless_test_support.hpp"
#include "ide/board/board_store.hpp"
#include "ide/board/goals.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/continuity/seat_mailbox.hpp"
#include "ide/diagnostics/diagnostics_log.hpp"
#include "ide/diagnostics/ideas.hpp"
#include "ide/elsewhere/machines.hpp"
#include "ide/events/audit_log.hpp"
#include "ide/events/event_commands.hpp"
#include "ide/events/event_log.hpp"
#include "ide/events/history_reads.hpp"
#include "ide/events/history_stats.hpp"
#include "ide/extensions/auto_update.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/gate_proof/gate_proof.hpp"
#include "ide/inbox/away.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/keys/key_bindings.hpp"
#include "ide/kit_cli/fixture_engine_test_support.hpp"
#include "ide/landing/checkpoints.hpp"
#include "ide/landing/files_aside.hpp"
#include "ide/landing/landing_context.hpp"
#include "ide/landing/push.hpp"
#include "ide/loop/loop_commands.hpp"
#include "ide/loop/restart_recovery.hpp"
#include "ide/machine/machine_snapshot.hpp"
#include "ide/permissions/permissions.hpp"
#include "ide/permissions/policy.hpp"
#include "ide/plan/plan_tasks.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/permissions_path.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/recipes/recipe_format.hpp"
#include "ide/recipes/recipe_saving.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/conversation_records.hpp"
#include "ide/sessions/model_catalogue.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/sessions/proof_status.hpp"
#include "ide/sources/clone.hpp"
#include "ide/talk_split/talk_split.hpp"
#include "ide/talk_split/talk_split_choice.hpp"
#include "ide/transcripts/line_reader.hpp"
#include "ide/updates/update_settings.hpp"
#include "ide/whats_new/whats_new.hpp"
#include "ide/window_settings/window_settings.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

struct StoreUnderTest {
  std::string file;  // relative to the data folder
  // What a start and the next write do with the store's file in `data`.
  std::function<void(const stdfs::path& data)> start_and_write;
  // Whether what the store cannot use is set aside; a log refuses to append to it instead, and the
  // project list refuses every change.
  bool sets_aside = true;
  std::string also = {};  // what else the row shows of the file, for its label
  // What the store answers once a link stands for a folder on the way to its file, when it answers
  // more than it says on standard error.
  std::function<std::string(const stdfs::path& data)> says = {};
};

// The error a store answered, or nothing.
template <class T>
std::string error_of(const std::expected<T, std::string>& answer) {
  return answer ? std::string() : answer.error();
}

// A repository beside the data folder with one commit, made once per case.
stdfs::path repository_beside(const stdfs::path& data) {
  const stdfs::path repo = data.parent_path() / "repo";
  if (!stdfs::exists(repo)) testing::make_repository(repo);
  return repo;
}

const Recipe k_deploy{.name = "Deploy", .steps = {{.words = "Map it", .action = "project.map"}}};

const std::vector<StoreUnderTest>& stores() {
  static const std::vector<StoreUnderTest> list = {
      {"board.jsonl", [](const stdfs::path& data) { (void)load_board(data / "board.jsonl"); }},
      {"inbox.jsonl", [](const stdfs::path& data) { (void)load_inbox(data / "inbox.jsonl"); }},
      {"models.json",
       [](const stdfs::path& data) {
         (void)read_models_file(data);
         (void)save_model_choice(data, "codex", "any", "ultra", {});
       }},
      {"waivers.json",
       [](const stdfs::path& data) {
         (void)read_waivers(data);
         (void)write_waivers(data, std::vector<Waiver>{Waiver{.id = "w-1", .minutes = 5}});
       }},
      {"projects.json",
       [](const stdfs::path& data) {
         auto projects = ProjectsStore::load(data);
         (void)projects->change_projects([](std::vector<Project>& list) -> std::expected<void, std::string> {
           list.push_back(Project{.name = "Web"});
           return {};
         });
       },
       false},  // a project list that cannot be read stays where it is, and changes to it are refused
      {"accounts.json",
       [](const stdfs::path& data) {
         AccountsStore accounts(data / "accounts.json", data / "accounts");
         (void)accounts.change([](AccountsFile& file) -> std::expected<void, std::string> {
           file.accounts.front().label = "Mine";
           return {};
         });
       }},
      {"person.json",
       [](const stdfs::path& data) {
         (void)read_person(data);
         (void)write_person(data, Person{.name = "Ada"});
       }},
      {"layout.json",
       [](const stdfs::path& data) {
         auto layout = RoomLayout::load(data / "layout.json");
         (void)layout->set_last_room("Web", "code");
       }},
      {"window.json",
       [](const stdfs::path& data) {
         WindowSettingsState window(data / "window.json", {}, read_window_settings_file(data / "window.json"),
                                    Glass::none, [] { return std::optional<bool>(); });
         (void)window.set(WindowSettingsChange{.updates_button = false});
       }},
      {"places.json", [](const stdfs::path& data) { (void)read_places(data, {}); },
       false},  // only read here: the clone folder is remembered when a clone is made
      {"updates.json",
       [](const stdfs::path& data) {
         (void)read_saved_update_settings(data / "updates.json");
         (void)set_check_on_open(data / "updates.json", false, "1.0.0", "https://updates.example");
       }},
      {std::string(k_key_bindings_file_name),
       [](const stdfs::path& data) {
         (void)read_key_bindings(data);
         (void)keys_reset(data, "anything");
       }},
      {"goals.json",
       [](const stdfs::path& data) {
         (void)read_goals(data);
         (void)save_goals(data, {Goal{.id = "g-1", .title = "Ship"}});
       }},
      {"ideas.json",
       [](const stdfs::path& data) {
         (void)read_ideas(data / "ideas.json");
         (void)save_ideas(data / "ideas.json", Ideas{});
       }},
      {"conduct.json", [](const stdfs::path& data) { (void)load_conduct(data / "conduct.json"); }},
      {"events.jsonl",
       [](const stdfs::path& data) {
         auto events = open_event_log(data / "events.jsonl");
         record_event(*events, new_event("note", "a line"));
         (void)events_history(data / "events.jsonl", 0, UINT64_MAX);
         (void)log_file_stats(data / "events.jsonl");
       },
       false},
      {"events-reads.jsonl",
       [](const stdfs::path& data) {
         (void)read_history_reads(data / "events.jsonl");
         append_history_reads(data / "events.jsonl", {HistoryRead{.at = 5, .who = "the person", .files = {"x"}}});
       },
       false},  // lines that do not read are passed over
      {"elsewhere.json", [](const stdfs::path& data) { (void)read_machines(data); }, false},  // only read here
      {"audit.jsonl",
       [](const stdfs::path& data) {
         append_audit_entry(data, new_audit_entry("ide", "IDE", "(any tool)", "", "noted"));
       },
       false},
      {"checkpoints.json",
       [](const stdfs::path& data) {
         LandingContext landing;
         landing.data_folder = data;
         landing.events = std::make_shared<EventLog>(data.parent_path() / "events.jsonl");
         landing.checkpoints = std::make_shared<CheckpointsStore>(data / "checkpoints.json");
         landing.projects = std::make_shared<ProjectsStore>(
             data.parent_path() / "projects.json",
             std::vector<Project>{
                 {.name = "Shop", .repositories = {{.path = repository_beside(data).string(), .name = "shop"}}}});
         (void)read_checkpoints(data / "checkpoints.json");
         (void)create_checkpoint(landing, "Shop", "Before", false);
       }},
      {"connections/" + connections_file_name("Web"),
       [](const stdfs::path& data) {
         (void)read_project_connections(data, "Web");
         (void)save_project_connections(data, Connections{.project = "Web"});
       },
       true,
       {},
       [](const stdfs::path& data) { return error_of(save_project_connections(data, Connections{.project = "Web"})); }},
      {"recipes/runs.json",
       [](const stdfs::path& data) {
         const std::lock_guard held(runs_lock());
         (void)read_runs(data);
         (void)save_runs(data, {});
       },
       true,
       {},
       [](const stdfs::path& data) {
         const std::lock_guard held(runs_lock());
         return error_of(save_runs(data, {}));
       }},
      {(project_recipe_folder("", "Web") / "deploy.md").string(),
       [](const stdfs::path& data) {
         const ProjectsStore projects(data.parent_path() / "projects.json", std::vector<Project>{{.name = "Web"}});
         const RecipeRunning running{.places = {.data_folder = data, .projects = &projects}};
         (void)list_recipes(running.places, "Web");
         (void)save_recipe(running, "Web", k_deploy, std::nullopt);
       },
       false,  // a recipe that does not read is listed with its problem, for the person to mend
       {},
       [](const stdfs::path& data) {
         const ProjectsStore projects(data.parent_path() / "projects.json", std::vector<Project>{{.name = "Web"}});
         const RecipeRunning running{.places = {.data_folder = data, .projects = &projects}};
         return error_of(save_recipe(running, "Web", k_deploy, std::nullopt));
       }},
      {"places.json",
       [](const stdfs::path& data) {
         (void)clone_repository_into_place(data, repository_beside(data).string(),
                                           data.parent_path() / "clones" / "shop", AccountEnvChanges{});
       },
       true, "written by a clone"},
      {"away.json",
       [](const stdfs::path& data) {
         (void)read_away(data);
         (void)write_away(data, Kept{});
       }},
      {"talk-split.json",
       [](const stdfs::path& data) {
         TalkSplitContext split;
         split.data_folder = data;
         split.sessions = std::make_shared<SessionRegistry>();
         (void)read_talk_split_seats(data);
         (void)talk_split_set(split, TalkLoop{}, "main", true);
       }},
      {"seat-answers.json",
       [](const stdfs::path& data) {
         (void)read_seat_answers(data);
         (void)write_seat_answers(data, {{"main", 5}});
       }},
      {"landing-push.json",
       [](const stdfs::path& data) {
         (void)read_landing_push_list(data);
         (void)set_landing_push(data, "/src/web", false);
       }},
      {"plan-tasks.json",
       [](const stdfs::path& data) {
         (void)read_plan_tasks(data);
         (void)write_plan_tasks(data, {});
       }},
      {"sessions/conversations.json",
       [](const stdfs::path& data) {
         (void)read_conversation_record(data / "sessions", "/work/web");
         record_conversation_start(data / "sessions", "/work/web", Began{"tools", 5});
       }},
      {"connections/_proven.json",
       [](const stdfs::path& data) {
         (void)proof_record(data);
         (void)record_proof_verdict(data, "2.1.300", true);
       }},
      {"loop.json", [](const stdfs::path& data) { (void)loop_switch_recorded(data); },
       false},  // only read: nothing in the program writes it
      {"recovery.json", [](const stdfs::path& data) { (void)read_recovery_settings(data); },
       false},  // only read: the person's own settings, said when they do not read
      {project_permissions_path("", "Web").string(),
       [](const stdfs::path& data) {
         (void)read_permissions_checked(data, "Web");
         (void)write_permissions(data, default_permissions("Web"));
       },
       true,
       {},
       [](const stdfs::path& data) { return error_of(write_permissions(data, default_permissions("Web"))); }},
      {"policy.json", [](const stdfs::path& data) { (void)effective_policy(data); },
       false},  // only read: a policy that does not read makes the strictest one hold, with a sentence
      {"org-policy.json", [](const stdfs::path& data) { (void)effective_policy(data); }, false},
      {"whats-new.json",
       [](const stdfs::path& data) {
         const stdfs::path changes = data.parent_path() / "changes";
         (void)whats_new_since(changes, data, "1.0.0");
         (void)whats_new_seen(changes, data, "1.0.0");
       }},
      {"extensions/auto-update.json",
       [](const stdfs::path& data) {
         ExtensionsStore extensions;
         extensions.data_folder = data;
         extensions.folder = data / "extensions";
         (void)read_auto_update(extensions.folder);
         (void)set_auto_update(extensions, true);
       },
       true,
       {},
       [](const stdfs::path& data) {
         ExtensionsStore extensions;
         extensions.data_folder = data;
         extensions.folder = data / "extensions";
         return error_of(set_auto_update(extensions, true));
       }},
      {"machine.json",
       [](const stdfs::path& data) {
         (void)compile_slot_dir(data, [](const char*) { return std::optional<std::string>(); });
       },
       false},  // only read: the person's own setting
      {"landing-aside/1-1700000000.json", [](const stdfs::path& data) { (void)bring_back_left_aside(data); },
       false},  // a note that does not read is left for a later start
      {"accounts/codex-1/sessions/2026/12/19/rollout-1.jsonl",
       [](const stdfs::path& data) {
         const stdfs::path transcript = data / "accounts/codex-1/sessions/2026/12/19/rollout-1.jsonl";
         LineCursor cursor;
         (void)read_new_lines(transcript, cursor, [](std::string_view, std::uint64_t) {});
         (void)read_first_line(transcript, 1 << 20);
       },
       false,  // an agent's own transcript, only read
       {},
       [](const stdfs::path& data) {
         LineCursor cursor;
         return error_of(read_new_lines(data / "accounts/codex-1/sessions/2026/12/19/rollout-1.jsonl", cursor,
                                        [](std::string_view, std::uint64_t) {}));
       }},
      {(adoption_state_path("", "/src/web") / "scan.json").string(),
       [](const stdfs::path& data) {
         const stdfs::path folder = adoption_state_path(data, "/src/web");
         (void)read_scan(folder);
         (void)write_record(folder, "scan", Scan{.name = "web"});
       },
       false,  // a record of an adoption step that does not read is none: the step makes it again
       {},
       [](const stdfs::path& data) {
         return error_of(write_record(adoption_state_path(data, "/src/web"), "scan", Scan{.name = "web"}));
       }},
      {"diagnostics/log.jsonl",
       [](const stdfs::path& data) {
         DiagnosticsLog log(data / "diagnostics" / "log.jsonl");
         log_diagnostic_note(log, "core", "the board", "a note");
       },
       false,  // a log is appended to, and set aside only where it cannot be
       {},
       [](const stdfs::path& data) {
         DiagnosticsLog log(data / "diagnostics" / "log.jsonl");
         return error_of(keep_diagnostic_note(log, "core", "the board", "a note"));
       }},
  };
  return list;
}

// The names in `folder` that stand for a store's file set aside.
std::vector<std::string> set_aside_in(const stdfs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(folder))
    if (entry.path().filename().string().ends_with(".unreadable")) names.push_back(entry.path().filename().string());
  return names;
}

TEST(HostileDataFolder, EveryStoreStartsAndWritesOverWhateverStandsAtItsFileAndSetsItAsideOnce) {
  testing::isolate_git();
  struct Plant {
    std::string label;
    std::function<void(const stdfs::path& file, const stdfs::path& outside)> plant;
    bool set_aside;  // whether a store must set it aside (garbage may be only partly read)
  };
  const std::vector<Plant> plants = {
      {"garbage", [](const stdfs::path& file, const stdfs::path&) { testing::write_file(file, "{\"x\": [1,\n\x01"); },
       true},
      {"a folder", [](const stdfs::path& file, const stdfs::path&) { testing::write_file(file / "kept", "x"); }, true},
      {"0 bytes", [](const stdfs::path& file, const stdfs::path&) { testing::write_file(file, ""); }, false},
      {"a named pipe", [](const stdfs::path& file, const stdfs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       true},
      {"a link to a file outside",
       [](const stdfs::path& file, const stdfs::path& outside) { stdfs::create_symlink(outside / "file", file); },
       true},
      {"a link to a folder outside",
       [](const stdfs::path& file, const stdfs::path& outside) { stdfs::create_symlink(outside / "folder", file); },
       true},
      {"past the size limit",
       [](const stdfs::path& file, const stdfs::path&) {
         // Sparse: it takes no room, yet every store's limit is below its size.
         testing::write_file(file, "[");
         stdfs::resize_file(file, morvik::fs::k_state_file_limit + 1);
       },
       true},
      {"unreadable",
       [](const stdfs::path& file, const stdfs::path&) {
         testing::write_file(file, "[]");
         stdfs::permissions(file, stdfs::perms::none);
       },
       true},
      {"a second name of a file outside",
       [](const stdfs::path& file, const stdfs::path& outside) { stdfs::create_hard_link(outside / "file", file); },
       false},  // only a log must set it aside: a store writes a new file in its place
  };
  // The superuser reads a file whatever its permissions say, so there a file cannot be unreadable.
  const bool superuser = ::geteuid() == 0;
  for (const StoreUnderTest& store : stores()) {
    for (const Plant& plant : plants) {
      if (superuser && plant.label == "unreadable") continue;
      const std::string label = store.file + (store.also.empty() ? "" : " (" + store.also + ")") + " as " + plant.label;
      testing::TempDir dir;
      const stdfs::path data = dir / "data", outside = dir / "outside";
      const stdfs::path file = data / store.file;
      stdfs::create_directories(file.parent_path());
      testing::write_file(outside / "file", "outside\n");
      testing::write_file(outside / "folder" / "inside", "outside\n");
      plant.plant(file, outside);

      // Two starts, each with a write, on a thread of their own so that a wait fails the test
      // rather than hanging it.
      ::testing::internal::CaptureStderr();
      auto run = std::async(std::launch::async, [&] {
        store.start_and_write(data);
        store.start_and_write(data);
      });
      ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << label;
      (void)::testing::internal::GetCapturedStderr();

      EXPECT_EQ(testing::read_file(outside / "file"), "outside\n") << label;
      EXPECT_EQ(testing::read_file(outside / "folder" / "inside"), "outside\n") << label;
      std::size_t outside_entries = 0;
      for ([[maybe_unused]] const auto& entry : stdfs::recursive_directory_iterator(outside)) ++outside_entries;
      EXPECT_EQ(outside_entries, 3u) << label << ": nothing was written outside";
      const auto aside = set_aside_in(file.parent_path());
      EXPECT_LE(aside.size(), 1u) << label << ": set aside once";
      if (plant.set_aside && store.sets_aside) {
        EXPECT_EQ(aside.size(), 1u) << label;
      }
      if (plant.label.starts_with("a link") && !aside.empty()) {
        EXPECT_TRUE(stdfs::is_symlink(file.parent_path() / aside.front())) << label << ": the link itself is set aside";
      }
      if (plant.label == "past the size limit" && !aside.empty()) {
        EXPECT_EQ(stdfs::file_size(file.parent_path() / aside.front()), morvik::fs::k_state_file_limit + 1)
            << label << ": the file itself is set aside, not a copy of what was read";
      }
    }
  }
}

// Each log of the data folder whose file is a second name of a file outside, made before the
// start or while the program runs: the command that appends to it leaves the outside file as it
// was, the log is set aside with the sentence the log says of a file it cannot use, and the line
// begins a log of one name.
TEST(HostileDataFolder, NoLogAppendsThroughASecondNameAndEachSetsSuchALogAside) {
  testing::isolate_git();
  struct Log {
    std::string file;  // relative to the data folder
    // Appends to the log as the program does, through its command where it has one.
    std::function<void(HeadlessIde& ide, const stdfs::path& dir)> append;
    std::string line;  // what the appended line holds
    // Where the person reads the sentence: the command's answer, or standard error.
    std::function<std::string(HeadlessIde& ide, const std::string& said)> sentence;
    std::string expected;  // the sentence, {file} and {aside} standing for the paths
  };
  const auto from_said = [](std::string prefix) {
    return [prefix](HeadlessIde&, const std::string& said) {
      const std::size_t at = said.find(prefix);
      if (at == std::string::npos) return std::string("(not said) ") + said;
      return said.substr(at + prefix.size(), said.find('\n', at) - at - prefix.size());
    };
  };
  const std::vector<Log> logs = {
      {"events.jsonl",
       [](HeadlessIde& ide, const stdfs::path&) { ASSERT_TRUE(ide.call("project_create", R"({"name":"Web"})").ok); },
       "\"project\":\"Web\"",
       [](HeadlessIde& ide, const std::string&) {
         const auto listed = ide.call("events_list", "{}");
         if (!listed.ok) return listed.text;
         const auto problem = nlohmann::json::parse(listed.text)["problem"];
         return problem.is_string() ? problem.get<std::string>() : std::string("(none)");
       },
       "{file} could not be read (the file has a second name). It is kept as {aside}."},
      {"diagnostics/log.jsonl",
       [](HeadlessIde& ide, const stdfs::path&) {
         ASSERT_TRUE(ide.call("diagnostics_note", R"({"kind":"ui","part":"the board","message":"a note"})").ok);
       },
       "\"message\":\"a note\"", from_said("diagnostics: "),
       "{file} could not be opened (the file has a second name); it is kept as {aside}, and the log starts afresh."},
      {"kit-in-use.jsonl",
       [](HeadlessIde& ide, const stdfs::path& dir) {
         testing::write_file(dir / "repo" / ".ai" / "DECISIONS-LEDGER.md", "# Decisions\n");
         const auto engine = kit_testing::FixtureEngine::printing(kit_testing::canned_envelope("clean", 0, "s"), 0);
         auto guard = engine.use();
         (void)ide.call("record_health", nlohmann::json{{"path", (dir / "repo").string()}}.dump());
       },
       "\"engine\":\"health\"", from_said("engine runs: "),
       "{file} could not be read (the file has a second name); it is kept as {aside}."},
      // Its writers are the program's own threads, which call the log directly.
      {"audit.jsonl",
       [](HeadlessIde&, const stdfs::path& dir) {
         append_audit_entry(dir / "data", new_audit_entry("ide", "IDE", "(file conflict)", "", "noted"));
       },
       "\"prev\":\"genesis\"", from_said("audit: "),
       "{file} could not be read (the file has a second name); it is kept as {aside}."},
  };
  for (const Log& log : logs) {
    for (const bool before_start : {true, false}) {
      const std::string label = log.file + (before_start ? ", made before the start" : ", made while it runs");
      testing::TempDir dir;
      const stdfs::path data = dir / "data", outside = dir / "outside" / "file";
      const stdfs::path file = data / log.file, aside = data / (log.file + ".unreadable");
      testing::write_file(outside, "outside\n");
      const auto plant = [&] {
        stdfs::create_directories(file.parent_path());
        stdfs::remove(file);
        stdfs::create_hard_link(outside, file);
      };

      ::testing::internal::CaptureStderr();
      if (before_start) plant();
      auto ide = test::start_headless_in(dir.path());
      if (!before_start) plant();
      log.append(*ide, dir.path());
      const std::string said = ::testing::internal::GetCapturedStderr();

      EXPECT_EQ(testing::read_file(outside), "outside\n") << label;
      EXPECT_EQ(stdfs::hard_link_count(outside), 2u) << label << ": the second name is the one set aside";
      EXPECT_TRUE(stdfs::equivalent(outside, aside)) << label;
      ASSERT_TRUE(stdfs::is_regular_file(file)) << label;
      EXPECT_EQ(stdfs::hard_link_count(file), 1u) << label;
      EXPECT_NE(testing::read_file(file).find(log.line), std::string::npos)
          << label << ": " << testing::read_file(file);
      std::string expected = log.expected;
      expected.replace(expected.find("{file}"), 6, file.string());
      expected.replace(expected.find("{aside}"), 7, aside.string());
      EXPECT_EQ(log.sentence(*ide, said), expected) << label;
    }
  }
}

// The folders between the data folder and a file of it: "a/b/c.json" gives "a" and "a/b".
std::vector<std::string> folders_on_the_way(const std::string& file) {
  std::vector<std::string> folders;
  for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1))
    folders.push_back(file.substr(0, slash));
  return folders;
}

// What is opened, read, changed, made, moved or removed in a folder and its folders while the
// watch lives, each as "{name}: {what}".
class Watch {
 public:
  explicit Watch(const stdfs::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Listed before the first watch, so that the listing itself is not seen.
    std::vector<stdfs::path> folders{folder};
    for (const auto& entry : stdfs::recursive_directory_iterator(folder))
      if (entry.is_directory() && !entry.is_symlink()) folders.push_back(entry.path());
    for (const stdfs::path& each : folders) add(each);
  }
  ~Watch() { ::close(fd_); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  std::vector<std::string> seen() const {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        const std::string name = event->len > 0 ? event->name : ".";
        seen.push_back(name + ": " + what(event->mask));
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return seen;
  }

 private:
  void add(const stdfs::path& folder) {
    ASSERT_GE(::inotify_add_watch(fd_, folder.c_str(),
                                  IN_OPEN | IN_ACCESS | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVE),
              0);
  }
  static std::string what(std::uint32_t mask) {
    if (mask & IN_OPEN) return "opened";
    if (mask & IN_ACCESS) return "read";
    if (mask & (IN_MODIFY | IN_ATTRIB)) return "changed";
    if (mask & IN_CREATE) return "made";
    if (mask & IN_MOVE) return "moved";
    return "removed";
  }
  int fd_;
};

TEST(HostileDataFolder, NoStoreGoesThroughALinkStandingForAFolderOnTheWayToItsFile) {
  testing::isolate_git();
  for (const StoreUnderTest& store : stores()) {
    for (const std::string& folder : folders_on_the_way(store.file)) {
      const std::string label = store.file + (store.also.empty() ? "" : " (" + store.also + ")") + " with " + folder +
                                " a link to a folder outside";
      testing::TempDir dir;
      const stdfs::path data = dir / "data", outside = dir / "outside";
      // Where the link leads, the store's file stands where the store would look for it.
      const stdfs::path beyond = stdfs::path(store.file).lexically_relative(folder);
      testing::write_file(outside / beyond, "outside\n");
      stdfs::create_directories((data / folder).parent_path());
      stdfs::create_symlink(outside, data / folder);
      const morvik::fs::OwnFolderMark mark(data);
      const Watch watch(outside);

      ::testing::internal::CaptureStderr();
      std::string said;
      auto run = std::async(std::launch::async, [&] {
        store.start_and_write(data);
        store.start_and_write(data);
        if (store.says) said = store.says(data);
      });
      ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready) << label;
      said += ::testing::internal::GetCapturedStderr();

      EXPECT_EQ(watch.seen(), std::vector<std::string>()) << label << ": nothing outside is read or written";
      EXPECT_EQ(testing::read_file(outside / beyond), "outside\n") << label;
      EXPECT_TRUE(stdfs::is_symlink(data / folder)) << label << ": the link stays where it is";
      // What a store says, it says of the link (only the landing's notes wait silently for a later start).
      if (store.says || !said.empty())
        EXPECT_TRUE(said.find(morvik::fs::link_reason(data / folder)) != std::string::npos ||
                    said.find(morvik::fs::link_on_the_way().message()) != std::string::npos)
            << label << " said: " << said;
    }
  }
}

// The program marks its folders as its own when it starts: with the data folder's connections and
// diagnostics folders links to folders outside, the person's choice and the interface's note go
// nowhere near them, and the answers say why.
TEST(HostileDataFolder, TheProgramStartsWithItsFoldersItsOwn) {
  testing::isolate_git();
  testing::TempDir dir;
  const stdfs::path data = dir / "data";
  for (const std::string_view folder : {"connections", "diagnostics"}) {
    testing::write_file(dir / "outside" / folder / "kept", "outside\n");
    stdfs::create_directories(data);
    stdfs::create_symlink(dir / "outside" / folder, data / folder);
  }
  {
    ::testing::internal::CaptureStderr();
    auto ide = test::start_headless_in(dir.path());
    ASSERT_TRUE(ide->call("project_create", R"({"name":"Web"})").ok);
    const auto scope = ide->call("no_connectors_set", R"({"project":"Web","scope":"all"})");
    ASSERT_FALSE(scope.ok);
    EXPECT_EQ(scope.text, "could not write " + (data / "connections" / "_all.json").string() + " (" +
                              morvik::fs::link_on_the_way().message() + ")");
    const auto note = ide->call("diagnostics_note", R"({"kind":"ui","part":"the board","message":"m"})");
    ASSERT_FALSE(note.ok);
    EXPECT_EQ(note.text, "The note could not be kept: " + (data / "diagnostics" / "log.jsonl").string() +
                             " could not be opened (" + morvik::fs::link_reason(data / "diagnostics") + ").");
    (void)::testing::internal::GetCapturedStderr();
  }
  for (const std::string_view folder : {"connections", "diagnostics"}) {
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir / "outside" / folder))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"kept"}) << folder;
  }
}

}  // namespace
}  // namespace morvik::ide
