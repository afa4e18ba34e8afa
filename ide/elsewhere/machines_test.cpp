/*
 * Checks address parsing through a table of typed text, and the stored list through real files in
 * temporary folders. The list tests write or compare the JSON itself, so they pin the stored
 * format as well as the answers. Between them they cover how ids are chosen, that a file which
 * can't be read isn't changed, and that adds from several threads all survive.
 */
#include "ide/elsewhere/machines.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Typed text → the address text and display name, or the refusal.
TEST(MachineAddress, ReadsEveryFormAndRefusesEachWrongOneWithItsSentence) {
  // Accepted text is paired with "address | name | user", refused text with its full sentence.
  // Changing the wording of a refusal therefore means changing this table too.
  const std::pair<std::string, std::string> cases[] = {
      {" 'me@box:/srv/app' ", "me@box:/srv/app | app | me"},
      {"box:~", "box:~ | box | -"},
      {"box:/", "box:/ | box | -"},
      {"ssh://me@box:2222/srv/app.git/", "ssh://me@box:2222/srv/app.git/ | app | me"},
      {"ssh://box/~/code", "box:~/code | code | -"},
      {"SSH://box/", "box:/ | box | -"},
      {"site:x/site.git.git", "site:x/site.git.git | site | -"},
      {"Git@host:x", "Git@host:x | x | Git"},
      {"me@box:/a:b@c", "me@box:/a:b@c | a:b@c | me"},
      {"", "Say where the code is: user@host:/path, or a name from your SSH configuration and a folder (host:/path)."},
      {"HTTPS://x.test/r",
       "HTTPS://x.test/r is a web address. For a repository on GitHub or elsewhere, add it as a "
       "repository; for a machine, give user@host:/path."},
      {"C:\\code", "C:\\code is a folder on this computer: add it to a project as a folder."},
      {"c:/code", "c:/code is a folder on this computer: add it to a project as a folder."},
      {"\\\\server\\share", "\\\\server\\share is a folder on this computer: add it to a project as a folder."},
      {"ssh://box", "ssh://box names a machine but no folder there: add /the/folder."},
      {"ssh://box:ab/x", "ab is not a port number."},
      {"ssh://box:70000/x", "70000 is not a port number."},
      {"git@host:org/repo.git",
       "git@host:org/repo.git is a git address — a hosting service's, which gives no shell. "
       "Add it as a repository: it is downloaded with your own git sign-in."},
      {"box", "box isn't a machine and a folder: write it as user@host:/path."},
      {"box:   ", "box: names a machine but no folder there: add the folder after the colon (host:/srv/app)."},
      {"@box:/x", "\"\" is not an account name SSH would take."},
      {"me@:/x", "\"\" is not a machine's name or address."},
      {"-v:/y", "\"-v\" is not a machine's name or address."},
      {"-l@box:/y", "\"-l\" is not an account name SSH would take."},
      {"-oProxyCommand=x:/y", "\"-oProxyCommand=x\" is not a machine's name or address."},
      {"box:/a'b",
       "A folder there with a quote, a $ or a backtick in its name can't be opened safely; open a "
       "terminal there and work from its parent."},
      {"box:/a$(x)",
       "A folder there with a quote, a $ or a backtick in its name can't be opened safely; open a "
       "terminal there and work from its parent."},
  };
  for (const auto& [typed, expected] : cases) {
    const auto address = parse_machine_address(typed);
    // "-" stands for no account, and can't be mistaken for a real one because parsing refuses
    // names beginning with '-'.
    const std::string got = address ? machine_address_text(*address) + " | " + machine_display_name(*address) + " | " +
                                          address->user.value_or("-")
                                    : address.error();
    EXPECT_EQ(got, expected) << typed;
  }
  EXPECT_EQ(parse_machine_address("ssh://me@box:2222/srv")->port, 2222);
}

// Flattens each entry to "id=address", so one comparison checks ids, addresses and order together.
std::vector<std::string> ids(const nlohmann::ordered_json& list) {
  std::vector<std::string> out;
  for (const auto& entry : list)
    out.push_back(entry["id"].get<std::string>() + "=" + entry["address"].get<std::string>());
  return out;
}

TEST(MachinesList, AddsRemovesAndGivesIdsAgain) {
  TempDir dir;
  // Nothing creates this folder beforehand, so the first add has to succeed with neither folder
  // nor file in place.
  const stdfs::path data = dir / "data";
  MachinesStore machines(data);
  auto added = machines_add(machines, "ssh://box/~/code", "Shop", 5);
  ASSERT_TRUE(added) << added.error();
  // Spelled differently from the first add on purpose: the URL form was stored as "box:~/code" and
  // " Shop " is trimmed to "Shop", so both parts match.
  EXPECT_EQ(machines_add(machines, "box:~/code", " Shop ", 6).error(), "box:~/code is already in the list for Shop.");
  ASSERT_TRUE(machines_add(machines, "box:~/code", "Other", 7));
  // A blank project is stored as none, which is why the next add, with std::nullopt, is refused as
  // a duplicate.
  ASSERT_TRUE(machines_add(machines, "box:~/code", "  ", 8));
  EXPECT_EQ(machines_add(machines, "box:~/code", std::nullopt, 9).error(), "box:~/code is already in the list.");
  // The times 6 and 9 are absent because refused adds write nothing, and the ids run on without a
  // gap for them.
  EXPECT_EQ(testing::read_file(data / "elsewhere.json"), R"({
  "machines": [
    {
      "id": "m1",
      "address": "box:~/code",
      "project": "Shop",
      "addedAt": 5
    },
    {
      "id": "m2",
      "address": "box:~/code",
      "project": "Other",
      "addedAt": 7
    },
    {
      "id": "m3",
      "address": "box:~/code",
      "addedAt": 8
    }
  ]
}
)");
  // Ids follow the largest "m" number; one freed at the top is given again. Entries whose address
  // no longer reads are hidden but kept, and removable.
  write_file(data / "elsewhere.json", R"({"machines": [
    {"id": "m1", "address": "aa:/x", "addedAt": 1, "project": null},
    {"id": "m7", "address": "git@h:x", "addedAt": 1, "other": true},
    {"id": "x9", "address": "bb:/y", "addedAt": 1},
    {"id": "x9", "address": "cc:/z", "addedAt": 1}]})");
  // "m7" is missing because its git address is refused, while both entries sharing "x9" are shown.
  EXPECT_EQ(ids(*machines_list(data)), (std::vector<std::string>{"m1=aa:/x", "x9=bb:/y", "x9=cc:/z"}));
  // Finding the hidden entry gives the parse error, which starts with the address, and not the
  // sentence for an unknown id.
  EXPECT_EQ(find_machine(data, "m7").error().substr(0, 7), "git@h:x");
  // The hidden "m7" still counts towards the largest number, so the new entry gets "m8" and can't
  // clash with it.
  EXPECT_EQ(ids(*machines_add(machines, "dd:/w", std::nullopt, 1)).back(), "m8=dd:/w");
  ASSERT_TRUE(machines_remove(machines, "m8"));
  EXPECT_EQ(ids(*machines_add(machines, "ee:/v", std::nullopt, 1)).back(), "m8=ee:/v");
  // One call takes out both "x9" entries. "m7" stays hidden here, as it was before.
  EXPECT_EQ(ids(*machines_remove(machines, "x9")), (std::vector<std::string>{"m1=aa:/x", "m8=ee:/v"}));
  EXPECT_EQ(machines_remove(machines, "x9").error(), "There is no machine x9 in the list.");
  EXPECT_EQ(find_machine(data, "m1")->address.host, "aa");
}

TEST(MachinesList, AnUnreadableFileStaysByteForByte) {
  TempDir dir;
  // Well-formed JSON with the key "id" twice in one entry. It has to be refused, since keeping
  // either value would lose the other at the next write.
  const std::string damaged =
      "{\"machines\": [{\"id\": \"m1\", \"id\": \"m2\", \"address\": \"aa:/x\", \"addedAt\": 1}]}";
  MachinesStore machines(dir.path());
  // Three kinds of damage: no JSON at all, a repeated key, and a complete document with more text
  // after it.
  for (const std::string& bytes : {std::string("not json"), damaged, std::string("{\"machines\": []} x")}) {
    write_file(dir / "elsewhere.json", bytes);
    const std::string file = (dir / "elsewhere.json").string();
    // The add and the remove matter most here, as they would replace the file if they took a
    // failed read for an empty list.
    for (const auto& answer : {machines_list(dir.path()), machines_add(machines, "aa:/b", std::nullopt, 1),
                               machines_remove(machines, "m1")}) {
      ASSERT_FALSE(answer) << bytes;
      EXPECT_TRUE(answer.error().starts_with(file + " could not be read (")) << answer.error();
      EXPECT_TRUE(answer.error().ends_with("); it has been left untouched.")) << answer.error();
    }
    EXPECT_EQ(testing::read_file(dir / "elsewhere.json"), bytes);
    // find_machine passes the read error on unchanged, so a damaged file isn't reported as an
    // unknown id.
    EXPECT_EQ(find_machine(dir.path(), "m1").error(), machines_list(dir.path()).error());
  }
}

// Changes from many threads at once: each is kept, each with its own id.
TEST(MachinesList, ChangesAtOnceLoseNothing) {
  TempDir dir;
  MachinesStore machines(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own host and each round its own folder, so no add is refused as a
      // duplicate. All of them share one store, and so one lock.
      for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(machines_add(machines, "h" + std::to_string(t) + ":/" + std::to_string(i), std::nullopt, 1));
    });
  }
  // The threads use the store and the folder by reference, so they must end before the list is
  // read and before either is destroyed.
  for (auto& thread : threads) thread.join();
  const auto list = machines_list(dir.path());
  ASSERT_EQ(list->size(), 40u);
  // 8 threads with 5 adds each make 40 entries. A set drops repeats, so 40 distinct ids show that
  // no two adds started from the same largest number.
  std::set<std::string> seen;
  for (const auto& entry : *list) seen.insert(entry["id"].get<std::string>());
  EXPECT_EQ(seen.size(), 40u);
  // Each write goes through a sibling file, and none of those may be left behind.
  for (const auto& entry : stdfs::directory_iterator(dir.path())) EXPECT_EQ(entry.path().filename(), "elsewhere.json");
}

}  // namespace
}  // namespace morvik::ide
