#pragma once
// A data folder in a temporary folder with the projects context over it, for the projects tests.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "common/clock.hpp"
#include "ide/projects/projects_context.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::projects_testing {

// 2025-06-01 12:00:00 UTC.
inline constexpr std::uint64_t k_now = 1748779200;

struct Rig {
  testing::TempDir dir;
  std::filesystem::path data = dir / "data";
  ManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(k_now))};
  std::atomic<int> notified{0};
  ProjectsContext ctx;

  Rig() {
    testing::isolate_git();
    std::filesystem::create_directories(data);
    reload();
  }

  // A fresh context as start-up would make it from the data folder.
  void reload() {
    ctx.store = ProjectsStore::load(data, [this] { ++notified; });
    ctx.data_folder = data;
    ctx.worktree_folder = dir / "worktrees";
    ctx.events = std::make_shared<EventLog>(data / "events.jsonl");
    ctx.recent_changes = std::make_shared<RecentProjectChanges>();
    ctx.clock = &clock;
  }

  std::string projects_json() const { return testing::read_file(data / "projects.json"); }
  std::vector<Event> events() const { return ctx.events->recent(); }
  void set_person(std::string_view name) {
    testing::write_file(data / "person.json", "{\"name\": \"" + std::string(name) + "\", \"standing\": \"\"}");
  }
};

}  // namespace morvik::ide::projects_testing
