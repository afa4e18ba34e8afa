/*
 * Exercises the record in two ways: straight through read_person on hand-written files, and
 * through the registered commands on a temporary data folder. The fixture sends JSON text through
 * the command list and parses the answer, so argument decoding, refusals and key order are tested
 * along with the storage. Checks on the saved file compare exact text, so a change in layout,
 * escaping or the final line feed shows up here.
 */
#include "ide/projects/person.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/command/registry.hpp"
#include "ide/context/folders.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using Json = nlohmann::ordered_json;

TEST(PersonFile, ReadsEveryAcceptedFormAndAnyFaultAsNobody) {
  struct Case {
    const char* file;
    const char* name;
    const char* standing;
  };
  // The first six rows are accepted forms and the rest are faults. One bad part empties the whole
  // record: a numeric standing also loses the valid name, and a repeated key is refused rather
  // than letting either value win.
  const Case cases[] = {
      {R"({"name": "Ada", "standing": "Head of Platform"})", "Ada", "Head of Platform"},
      {R"({"name": "Ada"})", "Ada", ""},
      {R"({"name": "Ada", "team": "core"})", "Ada", ""},
      {"[\"Ada\"]", "Ada", ""},
      {"[\"Ada\", \"Lead\"]", "Ada", "Lead"},
      {"{\"name\": \"Ada\"}\n \t\n", "Ada", ""},
      {R"({"standing": "Lead"})", "", ""},
      {R"(["Ada", "Lead", "Extra"])", "", ""},
      {"[]", "", ""},
      {R"({"name": "Ada", "name": "Bob"})", "", ""},
      {R"({"name": "Ada"} x)", "", ""},
      {R"({"name": 5})", "", ""},
      {R"({"name": "Ada", "standing": 1})", "", ""},
      {R"({"name": "Ada")", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // A new folder for each row keeps one row's file from reaching the next.
    testing::TempDir dir;
    testing::write_file(dir / "person.json", c.file);
    const Person read = read_person(dir.path());
    EXPECT_EQ(read.name, c.name) << c.file;
    EXPECT_EQ(read.standing, c.standing) << c.file;
    EXPECT_EQ(person_name(dir.path()), c.name) << c.file;
  }
  testing::TempDir none;
  EXPECT_EQ(read_person(none.path()).name, "");
}

// Members are built in declaration order: data is derived from dir, and ctx takes states, so both
// sources must stay above their users. The data folder itself is not created here, which lets the
// tests see write_person make it.
struct Commands {
  testing::TempDir dir;
  std::filesystem::path data = dir / "config" / "com.morvik.ide";
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  CommandList commands;
  CommandContext ctx{"main", states, std::make_shared<Emitter>(), nullptr};

  Commands() {
    register_person_commands(commands);
    // Added after ctx was built; ctx was given the same shared registry, so the commands still
    // find the folders.
    states->add(std::make_shared<Folders>(Folders{dir / "diagnostics", data, dir / "worktrees", dir / "accounts"}));
  }
  std::expected<Json, std::string> call(std::string_view name, const Json& args = Json::object()) {
    auto answer = commands.call(name, args.dump(), ctx);
    if (!answer) return std::unexpected(answer.error());
    return Json::parse(*answer);
  }
  std::expected<Json, std::string> set(const Json& person) { return call("person_set", {{"person", person}}); }
  std::string file() { return testing::read_file(data / "person.json"); }
};

TEST(PersonCommands, SetMakesTheFolderAndStoresTheTrimmedRecordThatEveryLaterReaderSees) {
  Commands c;
  EXPECT_EQ(c.call("person_get")->dump(), R"({"name":"","standing":""})");

  // The no-break space shows that trimming goes beyond ASCII white space.
  auto stored = c.set({{"name", " \u00a0Ada Lovelace\t"}});
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->dump(), R"({"name":"Ada Lovelace","standing":""})");
  EXPECT_EQ(c.file(), "{\n  \"name\": \"Ada Lovelace\",\n  \"standing\": \"\"\n}\n");
  EXPECT_EQ(person_name(c.data), "Ada Lovelace");

  // A key the program does not know is read past and gone at the next write; the array form is
  // taken as an argument too.
  testing::write_file(c.data / "person.json", R"({"name": "Ada", "team": "core"})");
  EXPECT_EQ(c.call("person_get")->dump(), R"({"name":"Ada","standing":""})");
  ASSERT_TRUE(c.set(Json::array({"Grace \"G\" Hopper", " Rear admiral "})));
  EXPECT_EQ(c.file(), "{\n  \"name\": \"Grace \\\"G\\\" Hopper\",\n  \"standing\": \"Rear admiral\"\n}\n");
  EXPECT_EQ(c.call("person_get")->dump(), R"({"name":"Grace \"G\" Hopper","standing":"Rear admiral"})");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(c.data), {}), 1)
      << "no temporary file is left beside person.json";
}

TEST(PersonCommands, RefusalsLeaveTheEarlierRecordInForce) {
  Commands c;
  ASSERT_TRUE(c.set({{"name", "Ada"}, {"standing", "Lead"}}));
  const std::string before = c.file();

  EXPECT_EQ(c.set({{"name", " \n "}, {"standing", "Lead"}}).error(),
            "A recorded decision carries the name of the person who made it; give yours.");
  // This call and the next fail while the arguments are decoded, before the handler runs, so
  // write_person never sees them.
  EXPECT_EQ(c.call("person_set", {{"person", {{"standing", "Lead"}}}}).error(),
            "invalid args `person` for command `person_set`: missing field `name`");
  EXPECT_EQ(c.call("person_set").error(),
            "invalid args `person` for command `person_set`: command person_set missing required key person");
  EXPECT_EQ(c.file(), before);
}

TEST(PersonCommands, AFileThatCannotBeReadIsSetAsideBeforeTheNewRecordIsWritten) {
  Commands c;
  // A folder in the file's place, and then a link to another person's record: neither is read.
  std::filesystem::create_directories(c.data / "person.json" / "inside");
  EXPECT_EQ(read_person(c.data).name, "");
  ASSERT_TRUE(c.set({{"name", "Bob"}}));
  EXPECT_TRUE(std::filesystem::exists(c.data / "person.json.unreadable" / "inside"));

  testing::write_file(c.dir / "other.json", R"({"name": "Eve"})");
  // The record just written must go, or the link could not be made at its name.
  std::filesystem::remove(c.data / "person.json");
  std::filesystem::create_symlink(c.dir / "other.json", c.data / "person.json");
  // The link's target is a valid record, so the empty name proves the link was not followed.
  EXPECT_EQ(read_person(c.data).name, "");
  ASSERT_TRUE(c.set({{"name", "Bob"}}));
  EXPECT_EQ(read_person(c.data).name, "Bob");
  // person.json.unreadable is already taken by the folder moved earlier, so the link gets a
  // numbered name.
  EXPECT_TRUE(std::filesystem::is_symlink(c.data / "person-2.json.unreadable"));
  EXPECT_EQ(testing::read_file(c.dir / "other.json"), R"({"name": "Eve"})");
}

TEST(PersonCommands, ADataFolderThatCannotBeMadeIsNamed) {
  Commands c;
  // "config" is the parent of the data folder, and a regular file there makes folder creation fail
  // with ENOTDIR.
  testing::write_file(c.dir / "config", "a file where the folder should be");
  EXPECT_EQ(c.set({{"name", "Ada"}}).error(),
            "could not create " + c.data.string() + " (Not a directory (os error 20))");
}

}  // namespace
}  // namespace morvik::ide
