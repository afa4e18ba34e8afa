/*
 * Checks the room layout from two sides: the answers its commands give through a headless program,
 * and the exact bytes they leave in layout.json. Most tests build a `Rig`, whose `start` must run
 * before `call` or `layout`, since both go through the running program. The tests of failed saves
 * and of start-up restoring build a `RoomLayout` by hand instead, to choose its path or its
 * contents. Several tests compare the file with `serialize_layout_file` of the state in memory, so
 * the two must agree byte for byte.
 */
#include "ide/rooms/room_layout.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ide/app/headless.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
// Named, so the helpers below stay apart from those of other tests built in one unit with them.
namespace room_layout_test {
namespace {

using Json = nlohmann::ordered_json;

// Member order matters: `data` and `file` are built from `dir`, and `ide`, declared last, is
// destroyed first, while the folder it writes to still exists.
struct Rig {
  testing::TempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path file = data / "layout.json";
  std::unique_ptr<HeadlessIde> ide;

  // Can be called again on the same folder after `ide.reset()`, which is how a test plays a
  // restart.
  void start(WireOptions wire = {.make_runtime = false}) {
    SetupEnvironment e;
    // Any variable but these three reads as unset, so the folders come from the temporary
    // directory and not from the environment of whoever runs the test.
    e.env = [this](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "MORVIK_IDE_CONFIG") return data.string();
      if (std::string_view(name) == "MORVIK_IDE_WORKTREES") return (dir / "wt").string();
      if (std::string_view(name) == "HOME") return (dir / "home").string();
      return std::nullopt;
    };
    e.install_crash_note = false;
    // `value()` throws when the start failed, so a test stops here and never goes on with a null
    // `ide`.
    ide = std::move(HeadlessIde::start(e, std::move(wire)).value());
  }
  shell::MemoryShell::Answer call(std::string_view name, std::string_view args) { return ide->call(name, args); }
  // Looked up afresh on each call, so after a restart it gives the new program's layout; a
  // reference kept from before the restart would dangle.
  RoomLayout& layout() { return *ide->app().states->get<RoomLayout>(); }
};

TEST(RoomLayout, TheCommandsLeaveTheFileByteForByte) {
  Rig r;
  r.start();
  EXPECT_EQ(r.call("layout_get", R"({"project":"Atlas"})").text, R"({"rooms":{},"problem":null})");
  EXPECT_FALSE(std::filesystem::exists(r.file));
  // Each step leaves a trace in the final layout. A null value removes its key, and a null for the
  // unknown `zz` is accepted. Removing `a` from a, b, c moves the last entry into its place,
  // giving c, b. Setting `split` again keeps its position before `open`. Forgetting the room
  // `code` leaves `lastRoom` as it was, and forgetting an unknown room succeeds, though setting
  // one is refused.
  for (auto [name, args] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"layout_set_room", R"({"project":"Atlas","room":"talk","memory":{"a":1,"b":2,"c":3}})"},
           {"layout_set_room", R"({"project":"Atlas","room":"talk","memory":{"a":null,"zz":null}})"},
           {"layout_set_room", R"({"project":"Atlas","room":"code","memory":{}})"},
           {"layout_set_room", R"({"project":"Atlas","room":"build","memory":{"split":[1,2],"open":true}})"},
           {"layout_set_last_room", R"({"project":"Atlas","room":"code"})"},
           {"layout_set_room", R"({"project":"Atlas","room":"build","memory":{"split":0.5}})"},
           {"layout_set_room", R"({"project":"Beta","room":"frame","memory":{"mode":"plain"}})"},
           {"layout_set_last_room", R"({"project":"Gamma","room":"talk"})"},
           {"layout_forget", R"({"project":"Gamma"})"},
           {"layout_forget", R"({"project":"Atlas","room":"code"})"},
           {"layout_forget", R"({"project":"Atlas","room":"no such room"})"},
       }) {
    auto answer = r.call(name, args);
    ASSERT_TRUE(answer.ok) << name << " " << args << ": " << answer.text;
    EXPECT_EQ(answer.text, "null");
  }
  const std::string golden = testing::read_file(testing::source_dir() / "ide/rooms/testdata/layout.golden.json");
  EXPECT_EQ(testing::read_file(r.file), golden);
  EXPECT_EQ(r.call("layout_get", R"({"project":"Atlas"})").text,
            R"({"lastRoom":"code","rooms":{"build":{"split":0.5,"open":true},"talk":{"c":3,"b":2}},"problem":null})");

  // The first program must be gone before the second starts, so that the second has only the file
  // to go by. Serializing what it loaded must give the golden bytes again, which shows that key
  // order and number forms survive a round trip.
  r.ide.reset();
  r.start();
  EXPECT_EQ(serialize_layout_file(
                {{"Atlas", r.layout().layout_of_project("Atlas")}, {"Beta", r.layout().layout_of_project("Beta")}}),
            golden);
}

TEST(RoomLayout, RefusalsChangeNothing) {
  Rig r;
  r.start();
  const std::string rooms =
      "; the rooms are talk, design, build, code, terminal, integrations, frame, operations, extensions";
  struct Case {
    std::string_view name, args;
    std::string want;
  };
  // Room names are case-sensitive, so `Talk` is refused. A null memory is refused like an array,
  // as a wrong kind of value, while a missing `memory` key gets the different message for invalid
  // arguments.
  const std::vector<Case> cases = {
      {"layout_set_room", R"({"project":"A","room":"Talk","memory":{}})", "there is no room called Talk" + rooms},
      {"layout_set_last_room", R"({"project":"A","room":"attic"})", "there is no room called attic" + rooms},
      {"layout_set_room", R"({"project":"A","room":"talk","memory":[1,2]})",
       "a room's memory is a set of named values"},
      {"layout_set_room", R"({"project":"A","room":"talk","memory":null})", "a room's memory is a set of named values"},
      {"layout_set_room", R"({"project":"A","room":"talk"})",
       "invalid args `memory` for command `layout_set_room`: command layout_set_room missing required key memory"},
      {"layout_get", R"({"project":7})",
       "invalid args `project` for command `layout_get`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) {
    auto answer = r.call(c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.args;
    EXPECT_EQ(answer.text, c.want);
  }
  // No refused call may reach a save; even an empty layout written out would create the file.
  EXPECT_FALSE(std::filesystem::exists(r.file));
}

TEST(RoomLayout, AFileThatCannotBeReadIsSetAsideAndNamedUntilTheNextStart) {
  // Three ways to be unreadable: JSON cut short, the key `rooms` given twice in one object, and a
  // byte that is not UTF-8 after an otherwise complete object.
  for (std::string_view bytes :
       {std::string_view("{"), std::string_view("{\"projects\":{\"A\":{\"rooms\":{},\"rooms\":{}}}}"),
        std::string_view("{\"projects\":{}}\xff")}) {
    // A new rig for each case, because the name of the kept file is fixed and a second case would
    // meet the first one's.
    Rig r;
    testing::write_file(r.file, bytes);
    r.start();
    const auto aside = r.data / "layout.json.unreadable";
    EXPECT_EQ(testing::read_file(aside), bytes);
    EXPECT_FALSE(std::filesystem::exists(r.file));
    const auto got = Json::parse(r.call("layout_get", R"({"project":"A"})").text);
    const std::string problem = got["problem"];
    EXPECT_TRUE(problem.starts_with("The room layout could not be read (")) << problem;
    EXPECT_TRUE(problem.ends_with("), so the rooms open as new; the old file is kept as " + aside.string() + "."))
        << problem;
    EXPECT_EQ(got["rooms"], Json::object());
    // With the old file out of the way, saving works again and starts a new file holding only this
    // change; the kept copy must stay as it was.
    ASSERT_TRUE(r.call("layout_set_last_room", R"({"project":"A","room":"talk"})").ok);
    EXPECT_EQ(testing::read_file(r.file),
              "{\n  \"projects\": {\n    \"A\": {\n      \"lastRoom\": \"talk\",\n      \"rooms\": {}\n    }\n  }\n}");
    EXPECT_EQ(testing::read_file(aside), bytes);
  }
}

TEST(RoomLayout, APoisonedLayoutAnswersUnavailableForWritesAndEmptyForReads) {
  Rig r;
  r.start();
  ASSERT_TRUE(r.call("layout_set_last_room", R"({"project":"A","room":"talk"})").ok);
  try {
    // The exception leaves while the lock is held, which poisons it. From then on writes are
    // refused, and reads answer an empty layout: the `talk` set just before is no longer shown.
    r.layout().with_lock_for_test([](auto&) { throw std::runtime_error("mid-change"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(r.call("layout_set_last_room", R"({"project":"A","room":"code"})").text, "the room layout is unavailable");
  EXPECT_EQ(r.call("layout_forget", R"({"project":"A"})").text, "the room layout is unavailable");
  EXPECT_EQ(r.call("layout_get", R"({"project":"A"})").text, R"({"rooms":{},"problem":null})");
}

TEST(RoomLayout, AFailedSaveKeepsTheChangeForTheNextSave) {
  testing::TempDir dir;
  // A plain file stands where the parent folder should be, so creating the folder fails for root
  // as well, unlike the permission case below.
  testing::write_file(dir / "blocker", "a file where the folder should be");
  RoomLayout layout(dir / "blocker" / "layout.json", {}, std::nullopt);
  auto failed = layout.set_last_room("A", "talk");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("could not create " + (dir / "blocker").string() + " (")) << failed.error();
  // The change stays in memory although the save failed, so a later save can still write it.
  EXPECT_EQ(layout.layout_of_project("A").last_room, "talk");

  RoomLayout read_only(dir / "ro" / "layout.json", {}, std::nullopt);
  std::filesystem::create_directories(dir / "ro");
  ::chmod((dir / "ro").c_str(), 0500);
  // Root may write whatever the permission bits say, so the refusal can only be tested when
  // `access` confirms that the folder is closed to this user.
  if (::access((dir / "ro").c_str(), W_OK) != 0) {  // not as root
    auto refused = read_only.set_last_room("A", "talk");
    ASSERT_FALSE(refused);
    // The temporary sibling is named by the write: layout.<writer mark>.json.tmp.
    EXPECT_TRUE(refused.error().starts_with("could not write " + (dir / "ro" / "layout.").string())) << refused.error();
    EXPECT_NE(refused.error().find(".json.tmp ("), std::string::npos) << refused.error();
  }
  ::chmod((dir / "ro").c_str(), 0700);
}

TEST(RoomLayout, FiftyWritersAtOnceLeaveTheFileEqualToTheFinalState) {
  Rig r;
  // Real worker threads are asked for here, so that the commands can overlap.
  r.start({.runtime = {.task_threads = 8, .blocking_threads = 2}});
  std::vector<std::shared_ptr<std::optional<shell::MemoryShell::Answer>>> answers;
  for (int i = 0; i < 50; ++i) {
    // `i % 5` spreads the writes over five projects with ten distinct keys each: P3 gets k3, k8,
    // up to k48. A lost update would leave some project with fewer than ten.
    const std::string args = R"({"project":"P)" + std::to_string(i % 5) + R"(","room":"talk","memory":{"k)" +
                             std::to_string(i) + R"(":)" + std::to_string(i) + "}}";
    answers.push_back(r.ide->shell().invoke("main", "layout_set_room", args));
  }
  // Waiting starts only after all fifty calls are sent; waiting inside the first loop would run
  // them one by one.
  for (auto& answer : answers) {
    ASSERT_TRUE(r.ide->shell().wait_for_answer(answer));
    EXPECT_TRUE((*answer)->ok) << (*answer)->text;
  }
  RoomLayout::Projects final_state;
  for (int p = 0; p < 5; ++p) {
    const std::string name = "P" + std::to_string(p);
    final_state[name] = r.layout().layout_of_project(name);
    EXPECT_EQ(final_state[name].rooms["talk"].size(), 10u);
  }
  // Also catches an older state being written over a newer one, which the counts in memory would
  // not show.
  EXPECT_EQ(testing::read_file(r.file), serialize_layout_file(final_state));
}

TEST(RoomLayout, StartUpPutsPlainProjectsBackAndKeepsMarkers) {
  testing::TempDir dir;
  auto store = std::make_shared<ProjectsStore>(
      dir / "projects.json", std::vector<Project>{{"Plain", {{"/r/a", "a", {}, {}}, {"/r/b", "b", {}, {}}}, {}, {}, {}},
                                                  {"PlainMarked", {}, {}, {}, {}},
                                                  {"Back", {}, {}, {}, {}},
                                                  {"BadAt", {}, {}, {}, {}},
                                                  {"Fraction", {}, {}, {}, {}},
                                                  {"Orchestrated", {}, {}, {}, {}}});
  RoomLayout::Projects projects;
  auto frame = [](Json memory) { return ProjectLayout{std::nullopt, {{"frame", std::move(memory)}}}; };
  projects["Plain"] = frame({{"mode", "plain"}});
  projects["PlainMarked"] = frame({{"mode", "plain"}, {"marker", {{"at", 40}, {"checkpoint", "cp-1"}}}});
  projects["Back"] = frame({{"mode", "orchestrated"}, {"marker", {{"at", 30}, {"checkpoint", nullptr}}}});
  // A negative time is no usable marker, so this orchestrated project must end up in neither
  // table.
  projects["BadAt"] = frame({{"mode", "orchestrated"}, {"marker", {{"at", -5}}}});
  // A fractional time is not usable either, but the project is plain, so it is still restored,
  // with the start time 1000 in place of 1.5.
  projects["Fraction"] = frame({{"mode", "plain"}, {"marker", {{"at", 1.5}}}});
  projects["Orchestrated"] = frame({{"mode", "orchestrated"}});
  RoomLayout layout(dir / "layout.json", projects, std::nullopt);
  SetAsideState aside;
  restore_plain_modes(layout, *store, aside, 1000);

  auto plain = aside.plain.lock();
  // With no stored marker the start time, 1000, is used without a checkpoint, and the folders come
  // from the project's repositories.
  EXPECT_EQ((**plain).at("Plain"), (PlainProject{{1000, std::nullopt}, {"/r/a", "/r/b"}}));
  EXPECT_EQ((**plain).at("PlainMarked").marker, (SetAsideMarker{40, "cp-1"}));
  EXPECT_EQ((**plain).at("Fraction").marker, (SetAsideMarker{1000, std::nullopt}));
  EXPECT_EQ((**plain).size(), 3u);
  auto markers = aside.markers.lock();
  EXPECT_EQ((**markers).size(), 1u);
  EXPECT_EQ((**markers).at("Back"), (SetAsideMarker{30, std::nullopt}));

  SetAsideState untouched;
  // When the project list could not be loaded, nothing is restored, even though the layout still
  // names plain projects.
  ProjectsStore broken(dir / "x.json", std::unexpected(std::string("damaged")));
  restore_plain_modes(layout, broken, untouched, 1000);
  EXPECT_TRUE((**untouched.plain.lock()).empty());
}

TEST(RoomLayout, PlainModeEventsAreWrittenIntoTheFrameRoom) {
  Rig r;
  r.start();
  MainState& main = r.ide->main();
  // Kept before the event is recorded, because the marker is written to the frame room together
  // with the mode.
  keep_set_aside_marker(*main.set_aside, "Atlas", {77, "cp-9"});
  main.events->record(event_with_project(new_event("plain-on", "set aside"), "Atlas"));
  EXPECT_EQ(r.layout().layout_of_project("Atlas").rooms.at("frame"),
            Json::parse(R"({"mode":"plain","marker":{"at":77,"checkpoint":"cp-9"}})"));
  main.events->record(event_with_project(new_event("plain-off", "back"), "Atlas"));
  // An event without a project must change nothing; the mode below would read `plain` if it were
  // applied to Atlas.
  main.events->record(new_event("plain-on", "no project"));
  EXPECT_EQ(r.layout().layout_of_project("Atlas").rooms.at("frame"),
            Json::parse(R"({"mode":"orchestrated","marker":{"at":77,"checkpoint":"cp-9"}})"));
}

}  // namespace
}  // namespace room_layout_test
}  // namespace morvik::ide
