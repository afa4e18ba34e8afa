#pragma once
// The rooms of each project as the interface left them: for every project the room that was open
// last and, per room, a small memory of named values the interface keeps there. Held in memory
// behind one lock and saved whole to `layout.json` in the data folder after every change.
//
// The `frame` room's memory also says whether the project runs plain ({"mode":"plain"} or
// "orchestrated") and, under `marker`, when it was set aside ({"at":…,"checkpoint":…}); start-up
// reads it back to put every project into the mode it had.

#include <array>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/fs/write_atomic.hpp"
#include "common/sync/poisonable.hpp"
#include "ide/projects/projects_store.hpp"
#include "ide/projects/set_aside.hpp"

namespace morvik::ide {

class CommandRegistry;
class EventLog;

inline constexpr std::array<std::string_view, 9> k_room_names = {
    "talk", "design", "build", "code", "terminal", "integrations", "frame", "operations", "extensions"};

inline constexpr std::string_view k_room_layout_unavailable = "the room layout is unavailable";

struct ProjectLayout {
  std::optional<std::string> last_room;
  std::map<std::string, nlohmann::ordered_json> rooms;  // a room's memory, normally an object

  bool operator==(const ProjectLayout&) const = default;
};

// How `layout.json` is written: through a sibling whose name ends in ".json.tmp".
inline constexpr morvik::fs::AtomicWriteOptions k_layout_write_options{.temp_suffix = "json.tmp"};

class RoomLayout {
 public:
  using Projects = std::map<std::string, ProjectLayout>;

  // Reads `layout.json` at `path`. A missing file gives no projects. A file that cannot be read or
  // does not parse is set aside as `layout.json.unreadable` (or the next free such name, never
  // over an older one) and the layout starts empty with `problem` set for the whole run.
  static std::shared_ptr<RoomLayout> load(std::filesystem::path path);
  RoomLayout(std::filesystem::path path, Projects projects, std::optional<std::string> problem);
  RoomLayout(const RoomLayout&) = delete;
  RoomLayout& operator=(const RoomLayout&) = delete;

  const std::filesystem::path& path() const { return path_; }
  const std::optional<std::string>& problem() const { return problem_; }

  // A copy of the project's layout; empty when it has none or the lock is poisoned.
  ProjectLayout layout_of_project(std::string_view project) const;

  // Merges `memory` (an object) into the room's memory: a null value removes its name (the last
  // member takes its place), any other value replaces in place or is appended. Saves, changed or
  // not, and answers the save's sentence on failure.
  std::expected<void, std::string> set_room_memory(std::string_view project, std::string_view room,
                                                   const nlohmann::ordered_json& memory);
  std::expected<void, std::string> set_last_room(std::string_view project, std::string_view room);
  // Forgets one room's memory (`lastRoom` stays), or the whole project when `room` is none. Room
  // names are not checked. Saves whether or not anything was removed.
  std::expected<void, std::string> forget(std::string_view project, const std::optional<std::string>& room);

  // The `frame` room's {"mode": "plain"|"orchestrated"} with `marker` added when one is given (a
  // stored marker stays when none is).
  std::expected<void, std::string> remember_room_mode(std::string_view project, bool plain,
                                                      const std::optional<nlohmann::ordered_json>& marker);

  // The operations above take the lock for their whole change and save; an exception inside one
  // poisons it (tests use this to see the unavailable answers).
  template <class F>
  void with_lock_for_test(F&& f) {
    auto guard = projects_.lock();
    if (guard) f(**guard);
  }

 private:
  std::expected<void, std::string> save(const Projects& projects) const;

  const std::filesystem::path path_;
  const std::optional<std::string> problem_;
  mutable sync::Poisonable<Projects> projects_;
};

// The bytes `layout.json` holds for `projects`: pretty JSON (two spaces), projects and rooms in
// key order, `lastRoom` first and left out when none, no line feed at the end.
std::string serialize_layout_file(const RoomLayout::Projects& projects);

// Reads the bytes of `layout.json`; the error is the reader's sentence with its line and column.
std::expected<RoomLayout::Projects, std::string> deserialize_layout_file(std::string_view bytes);

// {"at": number, "checkpoint": text or null}.
nlohmann::ordered_json at_checkpoint_to_value(const SetAsideMarker& marker);
// The marker a `frame` memory holds under `marker`: `at` a whole number of zero or more,
// `checkpoint` text, null or absent; anything else is no marker.
std::optional<SetAsideMarker> marker_from_value(const nlohmann::ordered_json& value);

// "there is no room called {room}; the rooms are talk, design, …, extensions".
std::string no_room_called(std::string_view room);

// At start-up: every project whose `frame` room says plain is recorded as plain again (since its
// marker's time, or `now_seconds` without one); every other project's marker is kept in the table
// of markers. Nothing when the project list is unavailable.
void restore_plain_modes(const RoomLayout& layout, const ProjectsStore& projects, SetAsideState& set_aside,
                         std::uint64_t now_seconds);

// Keeps each project's `frame` room in step with "plain-on" and "plain-off" events; a "plain-on"
// carries the project's set-aside marker while the set-aside state lives.
void listen_for_plain_modes(EventLog& events, std::shared_ptr<RoomLayout> layout,
                            std::weak_ptr<SetAsideState> set_aside);

// Fills layout_get, layout_set_room, layout_set_last_room and layout_forget.
void register_layout_commands(CommandRegistry& commands);

}  // namespace morvik::ide
