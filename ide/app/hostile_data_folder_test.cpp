// The stores of the data folder over a hostile or damaged folder: each store's file replaced by
// garbage, a folder, nothing, a named pipe, a link to a file outside or a link to a folder outside.
// Whatever stands there, a start and a write neither crash nor wait, nothing outside the data folder
// is read into it or written, and what could not be used is set aside once, as the link it is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <future>

#include "ide/accounts/accounts_store.hpp"
#include "ide/board/board_store.hpp"
#include "ide/board/goals.hpp"
#include "ide/diagnostics/ideas.hpp"
#include "ide/events/audit_log.hpp"
#include "ide/events/event_log.hpp"
#include "ide/inbox/inbox_store.hpp"
#include "ide/keys/key_bindings.hpp"
#include "ide/permissions/policy.hpp"
#include "ide/projects/clone_places.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/rooms/room_layout.hpp"
#include "ide/sessions/conduct.hpp"
#include "ide/sessions/model_catalogue.hpp"
#include "ide/sessions/models_file.hpp"
#include "ide/updates/update_settings.hpp"
#include "ide/window_settings/window_settings.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;

struct StoreUnderTest {
  std::string file;
  // What a start and the next write do with the store's file in `data`.
  std::function<void(const stdfs::path& data)> start_and_write;
  // Whether what the store cannot use is set aside; a log refuses to append to it instead, and the
  // project list refuses every change.
  bool sets_aside = true;
};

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
       },
       false},
      {"audit.jsonl",
       [](const stdfs::path& data) {
         append_audit_entry(data, new_audit_entry("ide", "IDE", "(any tool)", "", "noted"));
       },
       false},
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
  };
  for (const StoreUnderTest& store : stores()) {
    for (const Plant& plant : plants) {
      const std::string label = store.file + " as " + plant.label;
      testing::TempDir dir;
      const stdfs::path data = dir / "data", outside = dir / "outside";
      stdfs::create_directories(data);
      testing::write_file(outside / "file", "outside\n");
      testing::write_file(outside / "folder" / "inside", "outside\n");
      plant.plant(data / store.file, outside);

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
      const auto aside = set_aside_in(data);
      EXPECT_LE(aside.size(), 1u) << label << ": set aside once";
      if (plant.set_aside && store.sets_aside) {
        EXPECT_EQ(aside.size(), 1u) << label;
      }
      if (plant.label.starts_with("a link") && !aside.empty()) {
        EXPECT_TRUE(stdfs::is_symlink(data / aside.front())) << label << ": the link itself is set aside";
      }
    }
  }
}

}  // namespace
}  // namespace morvik::ide
