/*
 * Keeps a map from project name to its last room and room memories, and writes the whole map to
 * disk as part of each change. Setters check their arguments, take the lock, edit the map and save
 * before letting the lock go, so files are written in the order of the changes. A failed save is
 * answered as an error, but the change stays in memory and goes out with the next save that works.
 * Plain-mode events end up in the `frame` room through the same setters, and start-up reads them
 * back from there. The registered commands are thin wrappers over these methods.
 */
#include "ide/rooms/room_layout.hpp"

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/nlohmann.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/utf8.hpp"
#include "ide/command/project_args.hpp"
#include "ide/command/registry.hpp"
#include "ide/events/event_log.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

// The outermost object of the file, which puts the map under one name: {"projects": {…}}.
struct LayoutFile {
  RoomLayout::Projects projects;
};

// Both fields are defaulted, so an entry that lacks `rooms` or `lastRoom` still reads. The codec
// is built on the first call and shared afterwards.
const json::Record<ProjectLayout>& project_layout_codec() {
  static const auto codec = json::Record<ProjectLayout>("ProjectLayout")
                                .field("lastRoom", &ProjectLayout::last_room, json::defaulted | json::omit_empty)
                                .field("rooms", &ProjectLayout::rooms, json::defaulted);
  return codec;
}

}  // namespace

// Sits in the namespace of ProjectLayout so that argument-dependent lookup through the tag can
// find it for the values of the projects map.
const json::Record<ProjectLayout>& json_codec(json::Tag<ProjectLayout>) { return project_layout_codec(); }

namespace {

const json::Record<LayoutFile>& layout_file_codec() {
  static const auto codec =
      json::Record<LayoutFile>("LayoutFile").field("projects", &LayoutFile::projects, json::defaulted);
  return codec;
}

// Compares exactly, so "Talk" is not a room.
bool is_room_name(std::string_view room) {
  for (auto name : k_room_names)
    if (name == room) return true;
  return false;
}

// Removes `key` the way the stored memories expect: the last member moves into its place.
void swap_remove(Json& object, const std::string& key) {
  // This also keeps an empty object away from the step back from end() below, which needs at least
  // one member.
  if (!object.contains(key)) return;
  Json rebuilt = Json::object();
  const std::string last = (--object.end()).key();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // The last member has already been written in the removed one's place, so it is skipped here.
    // Removing `a` from {a:1, b:2, c:3} gives {c:3, b:2}; removing `c` itself leaves {a:1, b:2}.
    if (it.key() == last && last != key) continue;
    if (it.key() == key) {
      if (last != key) rebuilt[last] = object[last];
      continue;
    }
    rebuilt[it.key()] = it.value();
  }
  object = std::move(rebuilt);
}

// Merges the top level only: a nested object replaces the old one whole, and a null inside it is
// stored as a value. That is how a marker keeps its "checkpoint": null, while a null `marker`
// would remove the marker.
void merge_memory(Json& stored, const Json& given) {
  if (!stored.is_object()) return;  // a value put there by hand stays as it is
  for (auto it = given.begin(); it != given.end(); ++it) {
    if (it.value().is_null())
      swap_remove(stored, it.key());
    else
      stored[it.key()] = it.value();
  }
}

// Reads the whole file: none when it is missing, an error sentence when it cannot be read.
std::expected<std::optional<std::string>, std::string> read_layout_bytes(const std::filesystem::path& path) {
  auto bytes = fs::read_state_file(path, fs::k_state_file_limit);
  if (!bytes) {
    // A missing file is the normal first start, not a failure; as an error it would make load try
    // to set aside a file that does not exist.
    if (bytes.error().kind == fs::ReadError::Kind::missing) return std::nullopt;
    return std::unexpected(bytes.error().reason);
  }
  return std::move(*bytes);
}

}  // namespace

// The names are spelled out here, apart from k_room_names, so a room added or renamed there must
// be changed in this sentence too.
std::string no_room_called(std::string_view room) {
  return "there is no room called " + std::string(room) +
         "; the rooms are talk, design, build, code, terminal, integrations, frame, operations, extensions";
}

std::string serialize_layout_file(const RoomLayout::Projects& projects) {
  return json::write_text(layout_file_codec(), LayoutFile{projects}, json::Layout::pretty);
}

std::expected<RoomLayout::Projects, std::string> deserialize_layout_file(std::string_view bytes) {
  auto file = json::read_text(layout_file_codec(), bytes);
  if (!file) return std::unexpected(file.error());
  return std::move(file->projects);
}

std::shared_ptr<RoomLayout> RoomLayout::load(std::filesystem::path path) {
  auto bytes = read_layout_bytes(path);
  std::optional<std::string> error;
  Projects projects;
  // Three outcomes meet here: an error, no file (an empty optional, which leaves `projects`
  // empty), and text that may still fail to parse.
  if (!bytes) {
    error = bytes.error();
  } else if (*bytes) {
    auto read = deserialize_layout_file(**bytes);
    if (read)
      projects = std::move(*read);
    else
      error = read.error();
  }
  std::optional<std::string> problem;
  if (error) {
    // Moving the file away now keeps its bytes from being replaced by the first save. It must also
    // come before `path` is moved into the new object.
    auto aside = fs::set_aside(path);
    problem = "The room layout could not be read (" + *error + "), so the rooms open as new; " +
              (aside ? "the old file is kept as " + text::path_text(*aside) + "."
                     : "the old file could not be set aside (" + text::os_error_text(aside.error()) + ").");
  }
  return std::make_shared<RoomLayout>(std::move(path), std::move(projects), std::move(problem));
}

// The path and the problem never change after this, so they can be read without the lock; only the
// projects are guarded.
RoomLayout::RoomLayout(std::filesystem::path path, Projects projects, std::optional<std::string> problem)
    : path_(std::move(path)), problem_(std::move(problem)), projects_(std::move(projects)) {}

ProjectLayout RoomLayout::layout_of_project(std::string_view project) const {
  auto projects = projects_.lock();
  if (!projects) return {};
  // Looks up with find, not with [], so asking about an unknown project does not create an entry
  // for it.
  auto it = (**projects).find(std::string(project));
  return it == (**projects).end() ? ProjectLayout{} : it->second;
}

std::expected<void, std::string> RoomLayout::set_room_memory(std::string_view project, std::string_view room,
                                                             const Json& memory) {
  // Both argument checks come before the lock, so a refused call neither changes the map nor
  // writes the file.
  if (!is_room_name(room)) return std::unexpected(no_room_called(room));
  if (!memory.is_object()) return std::unexpected(std::string("a room's memory is a set of named values"));
  auto projects = projects_.lock();
  if (!projects) return std::unexpected(std::string(k_room_layout_unavailable));
  ProjectLayout& entry = (**projects)[std::string(project)];
  // A new room starts as an empty object because a default Json is null, and merge_memory leaves
  // anything but an object untouched. An existing memory is kept as it is.
  auto [stored, added] = entry.rooms.try_emplace(std::string(room), Json::object());
  merge_memory(stored->second, memory);
  return save(**projects);
}

std::expected<void, std::string> RoomLayout::set_last_room(std::string_view project, std::string_view room) {
  if (!is_room_name(room)) return std::unexpected(no_room_called(room));
  auto projects = projects_.lock();
  if (!projects) return std::unexpected(std::string(k_room_layout_unavailable));
  (**projects)[std::string(project)].last_room = std::string(room);
  return save(**projects);
}

std::expected<void, std::string> RoomLayout::forget(std::string_view project, const std::optional<std::string>& room) {
  auto projects = projects_.lock();
  if (!projects) return std::unexpected(std::string(k_room_layout_unavailable));
  auto it = (**projects).find(std::string(project));
  // Without a room the whole entry goes, `lastRoom` included. With one, the project's entry stays
  // even when its last room memory is erased.
  if (!room) {
    if (it != (**projects).end()) (**projects).erase(it);
  } else if (it != (**projects).end()) {
    it->second.rooms.erase(*room);
  }
  return save(**projects);
}

std::expected<void, std::string> RoomLayout::remember_room_mode(std::string_view project, bool plain,
                                                                const std::optional<Json>& marker) {
  Json memory = {{"mode", plain ? "plain" : "orchestrated"}};
  // Without a marker the name is left out instead of set to null, since the merge would take a
  // null as an order to remove the stored one.
  if (marker) memory["marker"] = *marker;
  return set_room_memory(project, "frame", memory);
}

// Called with the lock already held, which is why it is handed the map instead of locking again.
std::expected<void, std::string> RoomLayout::save(const Projects& projects) const {
  auto written = fs::write_file_atomic(path_, serialize_layout_file(projects), k_layout_write_options);
  if (written) return {};
  const fs::AtomicWriteError& failure = written.error();
  const std::string error = text::os_error_text(failure.error);
  if (failure.step == fs::AtomicWriteError::Step::make_folder) {
    return std::unexpected("could not create " + text::path_text(failure.path) + " (" + error + ")");
  }
  return std::unexpected("could not write " + text::path_text(failure.path) + " (" + error + ")");
}

Json at_checkpoint_to_value(const SetAsideMarker& marker) {
  Json value = Json::object();
  value["at"] = marker.at;
  // The key is written even without a checkpoint, as null.
  value["checkpoint"] = marker.checkpoint ? Json(*marker.checkpoint) : Json(nullptr);
  return value;
}

std::optional<SetAsideMarker> marker_from_value(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto at = value.find("at");
  // A number with a fraction part, such as 12.0, is held as floating point and refused here.
  if (at == value.end() || !at->is_number_integer()) return std::nullopt;
  // A negative number such as -1 would turn into a huge time in the unsigned read below. Signed
  // values of zero or more pass, as a Json built from a plain int holds one.
  if (!at->is_number_unsigned() && at->get<std::int64_t>() < 0) return std::nullopt;
  SetAsideMarker marker{at->get<std::uint64_t>(), std::nullopt};
  if (auto checkpoint = value.find("checkpoint"); checkpoint != value.end()) {
    if (checkpoint->is_string())
      marker.checkpoint = checkpoint->get<std::string>();
    else if (!checkpoint->is_null())
      return std::nullopt;
  }
  return marker;
}

void restore_plain_modes(const RoomLayout& layout, const ProjectsStore& projects, SetAsideState& set_aside,
                         std::uint64_t now_seconds) {
  auto list = projects.projects_snapshot();
  if (!list) return;
  for (const Project& project : *list) {
    // A copy, taken under the lock and alive for this round of the loop, so the references into it
    // below stay valid without holding the lock.
    const ProjectLayout entry = layout.layout_of_project(project.name);
    auto frame = entry.rooms.find("frame");
    if (frame == entry.rooms.end()) continue;
    const Json& memory = frame->second;
    std::optional<SetAsideMarker> marker;
    bool plain = false;
    if (memory.is_object()) {
      if (auto m = memory.find("marker"); m != memory.end()) marker = marker_from_value(*m);
      auto mode = memory.find("mode");
      plain = mode != memory.end() && mode->is_string() && mode->get<std::string>() == "plain";
    }
    // {"mode":"plain"} with no readable marker counts as plain since `now_seconds`. A marker
    // beside "orchestrated", or beside no mode at all, is only kept.
    if (plain) {
      std::vector<std::string> folders;
      for (const Repository& repository : project.repositories) folders.push_back(repository.path);
      record_plain_project(set_aside, project.name, marker.value_or(SetAsideMarker{now_seconds, std::nullopt}),
                           std::move(folders));
    } else if (marker) {
      keep_set_aside_marker(set_aside, project.name, *marker);
    }
  }
}

void listen_for_plain_modes(EventLog& events, std::shared_ptr<RoomLayout> layout,
                            std::weak_ptr<SetAsideState> set_aside) {
  // The listener shares ownership of the layout but holds the set-aside state weakly, so it does
  // not keep that state alive.
  events.subscribe({"plain-on", "plain-off"},
                   [layout = std::move(layout), set_aside = std::move(set_aside)](const Event& event) {
                     if (!event.project) return;
                     if (event.kind == "plain-on") {
                       std::optional<Json> marker;
                       // The marker is looked up while the event is handled, so it must be in the
                       // state by then. If the state or the marker is gone, the mode is still
                       // saved and an earlier stored marker stays.
                       if (auto aside = set_aside.lock())
                         if (auto kept = shared_cache_get(*aside, *event.project))
                           marker = at_checkpoint_to_value(*kept);
                       (void)layout->remember_room_mode(*event.project, true, marker);
                     } else {
                       (void)layout->remember_room_mode(*event.project, false, std::nullopt);
                     }
                   });
}

namespace {

struct SetRoomArgs {
  std::string project;
  std::string room;
  // May arrive as any JSON value; set_room_memory is what turns away anything but an object.
  Json memory;
};
struct RoomArgs {
  std::string project;
  std::string room;
};
struct ForgetArgs {
  std::string project;
  // Leaving this out of the call forgets the whole project, so it must stay distinct from an empty
  // name.
  std::optional<std::string> room;
};

const json::Record<SetRoomArgs>& json_codec(json::Tag<SetRoomArgs>) {
  static const auto codec = json::Record<SetRoomArgs>("SetRoomArgs")
                                .field("project", &SetRoomArgs::project)
                                .field("room", &SetRoomArgs::room)
                                .field("memory", &SetRoomArgs::memory);
  return codec;
}
const json::Record<RoomArgs>& json_codec(json::Tag<RoomArgs>) {
  static const auto codec =
      json::Record<RoomArgs>("RoomArgs").field("project", &RoomArgs::project).field("room", &RoomArgs::room);
  return codec;
}
const json::Record<ForgetArgs>& json_codec(json::Tag<ForgetArgs>) {
  static const auto codec = json::Record<ForgetArgs>("ForgetArgs")
                                .field("project", &ForgetArgs::project)
                                .field("room", &ForgetArgs::room, json::optional);
  return codec;
}

// What `layout_get` answers: the project's layout with the file's problem, if any.
struct LayoutAnswer {
  std::optional<std::string> last_room;
  std::map<std::string, Json> rooms;
  std::optional<std::string> problem;
};

const json::Record<LayoutAnswer>& json_codec(json::Tag<LayoutAnswer>) {
  static const auto codec = json::Record<LayoutAnswer>("LayoutAnswer")
                                .field("lastRoom", &LayoutAnswer::last_room, json::optional | json::omit_empty)
                                .field("rooms", &LayoutAnswer::rooms)
                                .field("problem", &LayoutAnswer::problem);
  return codec;
}

template <class T>
using Answer = std::expected<T, std::string>;

// Gives a missing layout the same sentence as a poisoned lock, so callers cannot tell the two
// apart by the text.
std::unexpected<std::string> unavailable() { return std::unexpected(std::string(k_room_layout_unavailable)); }

}  // namespace

// Each handler asks the context for the layout when it is called, so the commands can be
// registered before a layout exists.
void register_layout_commands(CommandRegistry& commands) {
  commands.add("layout_get", [](const ProjectArgs& a, CommandContext& ctx) -> Answer<LayoutAnswer> {
    auto layout = ctx.state<RoomLayout>();
    if (!layout) return unavailable();
    // With a poisoned lock this is an empty layout, so layout_get answers with no rooms where the
    // three changing commands answer with the unavailable sentence.
    ProjectLayout entry = layout->layout_of_project(a.project);
    return LayoutAnswer{std::move(entry.last_room), std::move(entry.rooms), layout->problem()};
  });
  commands.add("layout_set_room", [](const SetRoomArgs& a, CommandContext& ctx) -> Answer<void> {
    auto layout = ctx.state<RoomLayout>();
    if (!layout) return unavailable();
    return layout->set_room_memory(a.project, a.room, a.memory);
  });
  commands.add("layout_set_last_room", [](const RoomArgs& a, CommandContext& ctx) -> Answer<void> {
    auto layout = ctx.state<RoomLayout>();
    if (!layout) return unavailable();
    return layout->set_last_room(a.project, a.room);
  });
  commands.add("layout_forget", [](const ForgetArgs& a, CommandContext& ctx) -> Answer<void> {
    auto layout = ctx.state<RoomLayout>();
    if (!layout) return unavailable();
    return layout->forget(a.project, a.room);
  });
}

}  // namespace morvik::ide
