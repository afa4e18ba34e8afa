#pragma once
// A data folder in a temporary folder with the projects context over it, for the projects tests.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.hpp"
#include "ide/actions/done_by_hand.hpp"
#include "ide/command/registry.hpp"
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
    ctx.done_by_hand = record_done_by_hand;
  }

  // Calls `name` with the arguments' JSON text as the interface does, among the commands
  // `register_commands` fills, over this rig's context: the answer's JSON text or the error
  // sentence. `channel` hears what the command sends on a page channel the arguments name.
  std::expected<std::string, std::string> call(void (*register_commands)(CommandRegistry&), std::string_view name,
                                               std::string_view args_json, EventChannel::Send channel = {}) {
    CommandList commands;
    register_commands(commands);
    auto states = std::make_shared<StateRegistry>();
    states->add(std::shared_ptr<ProjectsContext>(std::shared_ptr<void>(), &ctx));
    return commands.call(name, args_json, CommandContext("main", states, nullptr, nullptr, std::move(channel)));
  }

  std::string projects_json() const { return testing::read_file(data / "projects.json"); }
  std::vector<Event> events() const { return ctx.events->recent(); }
  void set_person(std::string_view name) {
    testing::write_file(data / "person.json", "{\"name\": \"" + std::string(name) + "\", \"standing\": \"\"}");
  }
};

// Sets (or, with none, removes) an environment variable of this process until the end of the
// scope. Tests run one at a time, so no other thread reads the environment meanwhile.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// PATH with `folder` in front, for fake programs.
inline std::string path_with(const std::filesystem::path& folder) {
  const char* path = std::getenv("PATH");
  return folder.string() + (path != nullptr ? ":" + std::string(path) : std::string());
}

// Writes an executable shell script.
inline void write_script(const std::filesystem::path& path, std::string_view body) {
  testing::write_file(path, "#!/bin/sh\n" + std::string(body));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
}

}  // namespace morvik::ide::projects_testing
