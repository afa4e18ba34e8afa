#include "ide/projects/clone_places.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using testing::make_repository;
using testing::sh_ok;
using testing::TempDir;
using testing::write_file;

TEST(RemoteKey, WrittenFormsOfOneAddressShareAKey) {
  struct Row {
    std::string_view address;
    std::string_view key;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"https://github.com/Acme/API.git", "github.com/acme/api"},
           {"  HTTPS://GitHub.com/acme/api/  ", "github.com/acme/api"},
           {"git@github.com:acme/api.git", "github.com/acme/api"},
           {"ssh://git@github.com/acme/api.git", "github.com/acme/api"},
           {"https://ana@github.com/acme/api", "github.com/acme/api"},
           {"ssh://ana@host.org:2222/acme/api", "host.org:2222/acme/api"},
           {"git://host/x", "host/x"},
           {"x.GIT/", "x"},
           {".git", ""},
           {"a/.git/", "a/"},
           {"x.git.git", "x.git"},
           {"file:///srv/Repos/App", "srv/repos/app"},
           {"file://C:\\Repos\\App", "c:/repos/app"},
           {"/srv/Repos/App", "/srv/repos/app"},
       }) {
    EXPECT_EQ(remote_key(row.address), row.key) << row.address;
  }
}

TEST(AddressWithoutUser, SignInsInAddressesAreNeverShown) {
  struct Row {
    std::string_view text;
    std::string_view shown;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"https://ana:tok@host.org/acme/api.git", "https://host.org/acme/api.git"},
           {"https://ghp_x@github.com/acme/api", "https://github.com/acme/api"},
           {"ssh://git@host:2222/a", "ssh://host:2222/a"},
           {"https://host.org/a@b", "https://host.org/a@b"},
           {"git@github.com:acme/api.git", "git@github.com:acme/api.git"},
           {"fatal: unable to access 'https://u:p@h/x/': nope; also http://v@w",
            "fatal: unable to access 'https://h/x/': nope; also http://w"},
           {"://@", "://"},
       }) {
    EXPECT_EQ(without_user_parts(row.text), row.shown) << row.text;
  }
}

TEST(ReadPlaces, TheFileThenTheFirstRepositorysParentThenHome) {
  TempDir dir;
  const char* home = std::getenv("HOME");
  const std::string old_home = home != nullptr ? home : "";
  setenv("HOME", (dir / "home").c_str(), 1);
  const std::vector<stdfs::path> repos{"/code/app", "/other/lib"};
  struct Row {
    std::optional<std::string_view> places;
    std::vector<stdfs::path> repositories;
    stdfs::path expected;
  };
  for (const Row& row : std::initializer_list<Row>{
           {std::nullopt, repos, "/code"},
           {R"({"cloneInto": "/clones", "other": 1})", repos, "/clones"},
           {R"({"cloneInto": ""})", repos, ""},
           {R"({"cloneInto": null})", repos, "/code"},
           {R"({"cloneInto": "/clones"} x)", repos, "/code"},
           {R"({"cloneInto": 5})", repos, "/code"},
           {"not json", {}, dir / "home" / "Morvik"},
           {std::nullopt, {"/"}, dir / "home" / "Morvik"},
           {std::nullopt, {"app"}, ""},
           {std::nullopt, {"/code/app/"}, "/code"},
       }) {
    stdfs::remove(dir / "places.json");
    if (row.places) write_file(dir / "places.json", *row.places);
    EXPECT_EQ(read_places(dir.path(), row.repositories), row.expected) << row.places.value_or("(none)");
  }
  setenv("HOME", old_home.c_str(), 1);
}

TEST(LocalClones, ProjectFoldersWinOverClonesOfTheSameAddress) {
  TempDir dir;
  const stdfs::path project = dir / "project-app";
  const stdfs::path clones = dir / "clones";
  make_repository(project);
  make_repository(clones / "app");
  make_repository(clones / "lib");
  stdfs::create_directories(clones / "plain");
  sh_ok("git remote add origin https://github.com/Acme/App", project);
  sh_ok("git remote add origin git@github.com:acme/app.git", clones / "app");
  sh_ok("git remote add origin https://github.com/acme/lib.git", clones / "lib");

  const auto found = local_clones({project, dir / "missing"}, clones);
  EXPECT_EQ(found, (std::map<std::string, std::string>{{"github.com/acme/app", project.string()},
                                                       {"github.com/acme/lib", (clones / "lib").string()}}));
  EXPECT_TRUE(local_clones({}, dir / "nowhere").empty());
}

}  // namespace
}  // namespace morvik::ide
