#include "ide/sources/source_read.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "common/json/read.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::Rig;
using testing::make_repository;
using testing::sh_ok;
using testing::write_file;

SourceSurroundings surroundings(std::optional<std::string> home = "/home/ana") {
  SourceSurroundings s;
  s.home = std::move(home);
  s.exists_here = [](std::string_view relative) { return relative == "acme/present"; };
  return s;
}

// What a reading gives, in one line: "folder PATH", "recipe NAME",
// "remote URL | NAME | OWNER | WEB" ("-" for none), or "refused SENTENCE".
std::string reading(std::string_view input, const SourceSurroundings& s = surroundings()) {
  auto parsed = parse_source(input, s);
  if (!parsed) return "refused " + parsed.error();
  if (auto* f = std::get_if<FolderSource>(&*parsed)) return "folder " + f->path.string();
  if (auto* t = std::get_if<TemplateSource>(&*parsed)) return "recipe " + t->recipe;
  const auto& r = std::get<RemoteSource>(*parsed);
  return "remote " + r.clone_url + " | " + r.name + " | " + r.owner.value_or("-") + " | " + r.web.value_or("-");
}

TEST(ParseSource, EachRuleAndItsRefusals) {
  const std::string recipe_sentence =
      "refused A template is a recipe: \"build\" is handed to the recipe of that name, which replays its actions "
      "through the same gates and proposes its decisions, dashed, for you to keep. Recipes are not in this build yet "
      "(EQ-039), so nothing was added.";
  struct Row {
    std::string_view input;
    std::string expected;
  };
  for (const Row& row : std::initializer_list<Row>{
           // empty after cleaning
           {"  \"' '\"  ", "refused Paste a folder's path, a GitHub link, or owner/name."},
           // 1 and 2: recipes (the refusal comes later, in read_source)
           {"Recipe: build ", "recipe build"},
           {"TEMPLATE:build", "recipe build"},
           {"recipe:", "refused recipe: does not name a recipe: use recipe:name, in letters, digits, - and _."},
           {"template:my build",
            "refused template:my build does not name a recipe: use template:name, in letters, digits, - and _."},
           // 3: web addresses
           {"https://github.com/acme/api",
            "remote https://github.com/acme/api.git | api | acme | https://github.com/acme/api"},
           {"HTTPS://WWW.GitHub.com/acme/api.git/tree/main",
            "remote https://github.com/acme/api.git | api | acme | https://github.com/acme/api"},
           {"https://github.com/acme",
            "refused https://github.com/acme is a GitHub page, not a repository. Copy the repository's own page "
            "(github.com/owner/name)."},
           {"https://git.example.org/group/sub/tool.git",
            "remote https://git.example.org/group/sub/tool.git | tool | sub | -"},
           {"http://git.example.org", "refused http://git.example.org does not name a repository."},
           {"https://git.example.org/team/.hidden",
            "refused https://git.example.org/team/.hidden does not name a repository."},
           {"https://ana:s3cret@git.example.org/", "refused https://git.example.org/ does not name a repository."},
           // 4: scp form
           {"git@github.com:acme/api.git",
            "remote git@github.com:acme/api.git | api | acme | https://github.com/acme/api"},
           {"git@gitlab.com:team/api.git", "remote git@gitlab.com:team/api.git | api | team | -"},
           {"git@github.com/acme/api", "refused git@github.com/acme/api is not a git address."},
           {"git@host:team/", "refused git@host:team/ does not name a repository."},
           {"GIT@host:team/api", "folder GIT@host:team/api"},
           // 5: other git addresses
           {"ssh://git@host.org/team/api.git/", "remote ssh://git@host.org/team/api.git/ | api | team | -"},
           {"git://host.org/api", "remote git://host.org/api | api | host.org | -"},
           {"file:///C:/repos/tool", "remote file:///C:/repos/tool | tool | repos | -"},
           {"file:///srv/tool.git", "remote file:///srv/tool.git | tool | srv | -"},
           {"ssh://host/team/.git", "refused ssh://host/team/.git does not name a repository."},
           // 6: owner/name, unless a folder of that name is here
           {"acme/api", "remote https://github.com/acme/api.git | api | acme | https://github.com/acme/api"},
           {"'acme/api.git'", "remote https://github.com/acme/api.git | api | acme | https://github.com/acme/api"},
           {"acme/present", "folder acme/present"},
           {"acme/.hidden", "folder acme/.hidden"},
           {"a/b/c", "folder a/b/c"},
           {"github.com/acme/api", "folder github.com/acme/api"},
           // 7: folders
           {"\"/srv/my repo\"", "folder /srv/my repo"},
           {"~", "folder /home/ana"},
           {"~/code/app", "folder /home/ana/code/app"},
           {"~\\code", "folder /home/ana/code"},
           // a clone always lands inside the clone folder
           {"https://github.com/../api",
            "refused https://github.com/../api does not name a repository: \"..\" can't be the name of a folder to "
            "clone into."},
           {"https://github.com/acme/..",
            "refused https://github.com/acme/.. does not name a repository: \"..\" can't be the name of a folder to "
            "clone into."},
           {"file:///srv/../tool",
            "refused file:///srv/../tool does not name a repository: \"..\" can't be the name of a folder to clone "
            "into."},
           {"git@host:./api.git",
            "refused git@host:./api.git does not name a repository: \".\" can't be the name of a folder to clone "
            "into."},
           {"git@host:/api.git", "remote git@host:/api.git | api |  | -"},
       }) {
    EXPECT_EQ(reading(row.input), row.expected) << row.input;
  }
  EXPECT_EQ(reading("~/x", surroundings(std::nullopt)), "folder ./x");
}

struct SourceRig : Rig {
  stdfs::path clones = dir / "clones";
  SourceRig() {
    write_file(data / "places.json", "{\"cloneInto\": \"" + clones.string() + "\"}");
    EXPECT_TRUE(add_project_to_list(ctx, "Shop"));
    EXPECT_TRUE(add_project_to_list(ctx, "Lab"));
  }
  std::string read(std::string_view project, std::string_view input) {
    auto answer = read_source(ctx, project, input, surroundings());
    return answer ? json::write_text(*answer) : "refused " + answer.error();
  }
};

TEST(ReadSource, TheProjectIsLookedUpBeforeTheText) {
  SourceRig rig;
  EXPECT_EQ(rig.read("Nope", ""), "refused There is no project called \"Nope\".");
  EXPECT_EQ(rig.read("shop", "acme/api"), "refused There is no project called \"shop\".");
  EXPECT_EQ(rig.read("Shop", " '' "), "refused Paste a folder's path, a GitHub link, or owner/name.");
  EXPECT_EQ(rig.read("Shop", "recipe:build").substr(0, 30), "refused A template is a recipe");
}

TEST(ReadSource, FoldersAnswerTheirArrivalOrWhatStandsInTheWay) {
  SourceRig rig;
  const stdfs::path app = rig.dir / "app";
  make_repository(app);
  ASSERT_TRUE(add_repository_to_project(rig.ctx, "Shop", app.string()));
  stdfs::create_directories(rig.dir / "plain");

  auto held = read_source(rig.ctx, "Shop", "\"" + (app / "").string() + "\"", surroundings());
  ASSERT_TRUE(held);
  EXPECT_EQ(held->kind, "folder");
  EXPECT_EQ(held->path, app.string());
  ASSERT_TRUE(held->arrival);
  EXPECT_EQ(held->arrival->branch, "main");
  EXPECT_EQ(held->problem, "app is already part of \"Shop\".");

  auto elsewhere = read_source(rig.ctx, "Lab", app.string(), surroundings());
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->problem, std::nullopt);

  const stdfs::path missing = rig.dir / "missing";
  EXPECT_EQ(rig.read("Shop", missing.string()),
            "{\"kind\":\"folder\",\"name\":\"missing\",\"path\":\"" + missing.string() +
                "\",\"arrival\":null,\"cloneUrl\":null,\"web\":null,\"home\":null,\"alreadyHere\":false,"
                "\"problem\":\"There is no folder at " +
                missing.string() + ".\"}");
}

TEST(ReadSource, AddressesAnswerTheDestinationOrTheCloneAlreadyHere) {
  SourceRig rig;
  const std::string home = rig.clones.string();
  EXPECT_EQ(rig.read("Shop", "acme/api"),
            "{\"kind\":\"remote\",\"name\":\"api\",\"path\":\"" + home +
                "/acme/api\",\"arrival\":null,\"cloneUrl\":\"https://github.com/acme/api.git\",\"web\":"
                "\"https://github.com/acme/api\",\"home\":\"" +
                home + "\",\"alreadyHere\":false,\"problem\":null}");

  // An empty folder at the destination is fine; a file in it, or a file in its place, is not.
  stdfs::create_directories(rig.clones / "acme" / "api");
  EXPECT_NE(rig.read("Shop", "acme/api").find("\"problem\":null"), std::string::npos);
  write_file(rig.clones / "acme" / "api" / "notes.txt", "x");
  EXPECT_NE(
      rig.read("Shop", "acme/api")
          .find("\"problem\":\"There is already a folder at " + home + "/acme/api. Choose another place to put api.\""),
      std::string::npos);
  write_file(rig.clones / "team" / "tool", "x");
  EXPECT_NE(rig.read("Shop", "https://host.org/team/tool.git").find("Choose another place to put tool."),
            std::string::npos);

  // A sign-in inside an address is used for the clone but never shown.
  auto secret = read_source(rig.ctx, "Shop", "https://ana:s3cret@host.org/team/new.git", surroundings());
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->clone_url, "https://ana:s3cret@host.org/team/new.git");
  EXPECT_EQ(json::write_text(*secret).find("s3cret"), std::string::npos);

  // Held by another project, or cloned straight into the clone folder: already here.
  const stdfs::path lib = rig.dir / "elsewhere" / "lib";
  make_repository(lib);
  sh_ok("git remote add origin git@github.com:Acme/Lib.git", lib);
  ASSERT_TRUE(add_repository_to_project(rig.ctx, "Lab", lib.string()));
  make_repository(rig.clones / "web");
  sh_ok("git remote add origin https://github.com/acme/web", rig.clones / "web");
  for (auto [input, folder] :
       {std::pair{"https://github.com/acme/lib/", lib}, std::pair{"acme/web.git", rig.clones / "web"}}) {
    auto here = read_source(rig.ctx, "Shop", input, surroundings());
    ASSERT_TRUE(here) << input;
    EXPECT_EQ(here->kind, "folder") << input;
    EXPECT_TRUE(here->already_here) << input;
    EXPECT_EQ(here->path, folder.string()) << input;
    EXPECT_TRUE(here->arrival) << input;
    EXPECT_EQ(here->home, std::nullopt) << input;
    EXPECT_EQ(here->clone_url, input == std::string_view("acme/web.git") ? "https://github.com/acme/web.git"
                                                                         : "https://github.com/acme/lib.git");
  }
}

}  // namespace
}  // namespace morvik::ide
