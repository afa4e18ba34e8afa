#include "ide/sources/sources_command_table.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>

#include "common/json/write.hpp"
#include "ide/app/headless.hpp"
#include "ide/projects/project_edits.hpp"
#include "ide/projects/projects_test_support.hpp"
#include "ide/sources/github_list.hpp"
#include "ide/sources/sources_test_support.hpp"

namespace morvik::ide {
namespace {

namespace stdfs = std::filesystem;
using projects_testing::path_with;
using projects_testing::Rig;
using projects_testing::ScopedEnv;
using projects_testing::write_script;
using sources_testing::closed_port;
using sources_testing::Remote;
using sources_testing::SignInServer;
using testing::make_repository;
using testing::read_file;
using testing::sh_ok;
using testing::write_file;

std::string json_text(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

std::vector<std::string> kinds_of(const std::vector<Event>& events) {
  std::vector<std::string> kinds;
  for (const Event& e : events) kinds.push_back(e.kind);
  return kinds;
}

// A data folder whose clone folder is {dir}/clones, with the project Shop.
struct SourcesRig : Rig {
  stdfs::path clones = dir / "clones";
  SourcesRig() {
    write_file(data / "places.json", "{\"cloneInto\": " + json_text(clones.string()) + "}");
    EXPECT_TRUE(add_project_to_list(ctx, "Shop"));
  }
  std::expected<std::string, std::string> add(std::string_view input, std::string_view more = "") {
    return call(register_sources_commands, "repository_add_from",
                "{\"project\": \"Shop\", \"input\": " + json_text(input) + std::string(more) + "}");
  }
  std::vector<std::string> repositories() {
    std::vector<std::string> paths;
    const auto projects = ctx.store->projects_snapshot();
    for (const Project& p : *projects) {
      for (const Repository& r : p.repositories) paths.push_back(r.path);
    }
    return paths;
  }
};

TEST(RepositoryAddFrom, ClonesAnAddressAddsItAndAnswersTheNewState) {
  SourcesRig rig;
  rig.set_person("Ana");
  Remote remote;
  std::vector<std::string> progress;
  auto answer = rig.call(
      register_sources_commands, "repository_add_from",
      "{\"project\": \"Shop\", \"onEvent\": \"__CHANNEL__:1\", \"input\": " + json_text(" " + remote.url + " ") + "}",
      [&](std::uint64_t, std::string line) { progress.push_back(std::move(line)); });
  ASSERT_TRUE(answer) << answer.error();
  const stdfs::path clone = rig.clones / "acme" / "tool";
  EXPECT_TRUE(stdfs::exists(clone / "README.md"));
  EXPECT_EQ(rig.repositories(), std::vector<std::string>{clone.string()});
  EXPECT_NE(
      answer->find("\"arrival\":{\"path\":" + json_text(clone.string()) + ",\"name\":\"tool\",\"branch\":\"main\""),
      std::string::npos)
      << *answer;
  EXPECT_NE(answer->find("\"history\":\"shared\"}}"), std::string::npos) << *answer;
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(read_file(rig.data / "places.json"), "{\n  \"cloneInto\": " + json_text(rig.clones.string()) + "\n}\n");

  const std::vector<Event> events = rig.events();
  EXPECT_EQ(kinds_of(events), (std::vector<std::string>{"project-changed", "acted"}));
  EXPECT_EQ(events.back().summary, "Ana: Add a folder or a GitHub repository \u2014 done by hand.");
  EXPECT_NE(events.back().payload->find("\"arguments\":{\"source\":" + json_text(remote.url) + "}"), std::string::npos);

  // Read again, the same address is the folder already here, and adding it again is refused.
  auto read = rig.call(register_sources_commands, "source_read",
                       "{\"project\": \"Shop\", \"input\": " + json_text(remote.url) + "}");
  ASSERT_TRUE(read);
  EXPECT_NE(read->find("\"alreadyHere\":true,\"problem\":\"tool is already part of \\\"Shop\\\".\""), std::string::npos)
      << *read;
  EXPECT_EQ(rig.add(remote.url).error(), "tool is already part of \"Shop\".");
}

TEST(RepositoryAddFrom, AClonedCopyAlreadyHereIsAddedWithoutCloning) {
  SourcesRig rig;
  Remote remote;
  sh_ok("git clone -q " + remote.url + " " + (rig.clones / "mine").string());
  // The same address written another way.
  auto answer = rig.add(remote.url + "/");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(rig.repositories(), std::vector<std::string>{(rig.clones / "mine").string()});
  EXPECT_FALSE(stdfs::exists(rig.clones / "acme"));

  // Another repository, into a folder of the person's choosing; later clones are proposed beside it.
  Remote other;
  const stdfs::path chosen = rig.dir / "chosen" / "second";
  ASSERT_TRUE(rig.add(other.url, ", \"into\": " + json_text(" " + chosen.string() + " ")));
  EXPECT_TRUE(stdfs::exists(chosen / "README.md"));
  EXPECT_EQ(read_file(rig.data / "places.json"),
            "{\n  \"cloneInto\": " + json_text((rig.dir / "chosen").string()) + "\n}\n");
}

TEST(RepositoryAddFrom, CloneFailuresAreThePlainSentencesAndChangeNothing) {
  SourcesRig rig;
  Remote remote;
  SignInServer server;
  const std::string missing = "file://" + (remote.dir / "nowhere.git").string();
  const std::string unreachable = "http://127.0.0.1:" + std::to_string(closed_port()) + "/acme/tool.git";
  const std::string guarded = "http://127.0.0.1:" + std::to_string(server.port) + "/acme/tool.git";
  struct Row {
    std::string input;
    std::string sentence;
  };
  for (const Row& row : std::initializer_list<Row>{
           {missing, "There is no repository at " + missing + ", or your account can't see it."},
           {unreachable, unreachable + " couldn't be reached. Check the connection, then try again."},
           {guarded, guarded +
                         " needs you to sign in, and the IDE never signs in for you. Sign in once with git's own "
                         "sign-in \u2014 for GitHub, `gh auth login` or Git Credential Manager \u2014 then try again."},
       }) {
    EXPECT_EQ(rig.add(row.input).error(), row.sentence);
  }
  EXPECT_TRUE(rig.repositories().empty());
  EXPECT_TRUE(rig.events().empty());

  // The destination holds something else.
  write_file(rig.clones / "acme" / "tool" / "notes.txt", "x");
  EXPECT_EQ(rig.add(remote.url).error(), "There is already a folder at " + (rig.clones / "acme" / "tool").string() +
                                             ". Choose another place, or add that folder instead.");
}

TEST(RepositoryAddFrom, AFolderWithNoHistoryIsKeptAsAsked) {
  SourcesRig rig;
  for (std::string_view name : {"private", "plain", "as-is"}) write_file(rig.dir / name / "index.html", "<p>");
  const stdfs::path repo = rig.dir / "repo";
  make_repository(repo);
  stdfs::create_directories(repo / "docs");

  EXPECT_EQ(rig.add((rig.dir / "private").string(), ", \"keep\": \"Private\"").error(),
            "\"Private\" is not a choice for a folder with no history: a private history (private), or a plain folder "
            "(plain).");
  EXPECT_TRUE(rig.repositories().empty());

  auto made = rig.add((rig.dir / "private").string(), ", \"keep\": \" private \"");
  ASSERT_TRUE(made) << made.error();
  EXPECT_NE(made->find("\"name\":\"private\",\"branch\":\"main\""), std::string::npos) << *made;
  EXPECT_NE(made->find("\"history\":\"private\"}}"), std::string::npos) << *made;
  EXPECT_EQ(kinds_of(rig.events()), (std::vector<std::string>{"project-changed", "history-started", "acted"}));

  auto plain = rig.add((rig.dir / "plain").string(), ", \"keep\": \"plain\"");
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("\"history\":\"none\"}}"), std::string::npos) << *plain;
  ASSERT_TRUE(rig.add((rig.dir / "as-is").string(), ", \"keep\": null"));
  EXPECT_FALSE(stdfs::exists(rig.dir / "as-is" / ".git"));

  // Inside another repository's work tree nothing is started, and nothing fails.
  ASSERT_TRUE(rig.add((repo / "docs").string(), ", \"keep\": \"private\""));
  EXPECT_FALSE(stdfs::exists(repo / "docs" / ".git"));
}

// A `gh` that answers from the account's configuration folder: its lines, error output and exit
// code. It refuses to run when a token of the program's own environment reaches it.
void write_fake_gh(const stdfs::path& bin) {
  write_script(bin / "gh",
               "[ -n \"$GH_TOKEN$GITHUB_TOKEN\" ] && { echo 'a token leaked in' >&2; exit 9; }\n"
               "[ \"$GH_PROMPT_DISABLED\" = 1 ] || exit 8\n"
               "printf '%s\\n' \"$*\" > \"$GH_CONFIG_DIR/args\"\n"
               "cat \"$GH_CONFIG_DIR/out\" 2>/dev/null\n"
               "cat \"$GH_CONFIG_DIR/err\" >&2 2>/dev/null\n"
               "exit $(cat \"$GH_CONFIG_DIR/code\" 2>/dev/null || echo 0)\n");
}

TEST(GithubRepositories, RowsOfEveryAccountProblemsAndLocalClones) {
  SourcesRig rig;
  const stdfs::path work = rig.dir / "gh-work";
  const stdfs::path home = rig.dir / "gh-home";
  const stdfs::path lapsed = rig.dir / "gh-lapsed";
  write_file(
      work / "out",
      "{\"full_name\":\"Acme/Api\",\"description\":\"The "
      "API\",\"private\":true,\"updated_at\":\"2025-05-01T10:00:00Z\","
      "\"clone_url\":\"https://github.com/Acme/Api.git\",\"html_url\":\"https://github.com/Acme/Api\"}\n"
      "   \n"
      "{\"full_name\":\"acme/nopriv\",\"updated_at\":\"x\",\"clone_url\":\"u\",\"html_url\":\"w\"}\n"
      "{\"full_name\":\"acme/nullpriv\",\"private\":null,\"updated_at\":\"x\",\"clone_url\":\"u\",\"html_url\":\"w\"}\n"
      "not json\r\n"
      "{\"full_name\":\"acme/web\",\"private\":false,\"updated_at\":\"2025-04-01T10:00:00Z\",\"clone_url\":"
      "\"https://github.com/acme/web.git\",\"html_url\":\"https://github.com/acme/web\",\"fork\":true}\r\n");
  write_file(home / "out",
             "{\"full_name\":\"acme/api\",\"private\":false,\"updated_at\":\"y\",\"clone_url\":\"https://github.com/"
             "acme/api.git\","
             "\"html_url\":\"https://github.com/acme/api\"}\n"
             "{\"full_name\":\"ana/notes\",\"description\":null,\"private\":true,\"updated_at\":\"z\",\"clone_url\":"
             "\"https://github.com/ana/notes.git\",\"html_url\":\"https://github.com/ana/notes\"}\n");
  write_file(lapsed / "err", "HTTP 401: Bad credentials (https://api.github.com/user/repos)\n");
  write_file(lapsed / "code", "1");
  write_fake_gh(rig.dir / "bin");

  // The project's own clone of acme/web, its origin in another letter case and without ".git".
  const stdfs::path web = rig.dir / "src" / "web";
  make_repository(web);
  sh_ok("git remote add origin https://github.com/ACME/web", web);
  ASSERT_TRUE(add_repository_to_project(rig.ctx, "Shop", web.string()));

  const auto account = [](std::string id, std::string label, const stdfs::path& folder) {
    return GitHubAccount{std::move(id), "GitHub \u00b7 " + label, {{{"GH_CONFIG_DIR", folder.string()}}, {}}};
  };
  rig.ctx.github_accounts = [&] {
    return std::vector<GitHubAccount>{account("gh-work", "Work", work), account("gh-home", "Home", home),
                                      account("gh-lapsed", "Lapsed", lapsed)};
  };
  ScopedEnv path("PATH", path_with(rig.dir / "bin"));
  ScopedEnv token("GH_TOKEN", "ghp_program_wide");

  auto answer = rig.call(register_sources_commands, "github_repositories", "{\"project\": \"Shop\"}");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(
      *answer,
      "{\"repos\":["
      "{\"account\":\"gh-work\",\"accountLabel\":\"GitHub \u00b7 Work\",\"fullName\":\"Acme/Api\",\"description\":"
      "\"The API\",\"private\":true,\"updated\":\"2025-05-01T10:00:00Z\",\"url\":\"https://github.com/Acme/Api.git\","
      "\"web\":\"https://github.com/Acme/Api\",\"local\":null},"
      "{\"account\":\"gh-work\",\"accountLabel\":\"GitHub \u00b7 Work\",\"fullName\":\"acme/web\",\"description\":null,"
      "\"private\":false,\"updated\":\"2025-04-01T10:00:00Z\",\"url\":\"https://github.com/acme/web.git\",\"web\":"
      "\"https://github.com/acme/web\",\"local\":" +
          json_text(web.string()) +
          "},"
          "{\"account\":\"gh-home\",\"accountLabel\":\"GitHub \u00b7 "
          "Home\",\"fullName\":\"ana/notes\",\"description\":null,"
          "\"private\":true,\"updated\":\"z\",\"url\":\"https://github.com/ana/notes.git\",\"web\":"
          "\"https://github.com/ana/notes\",\"local\":null}],"
          "\"problems\":[\"GitHub \u00b7 Lapsed: You aren't signed in to GitHub's own tool. Run `gh auth login` in a "
          "terminal \u2014 GitHub signs you in, and the IDE never sees it \u2014 or paste the repository's link "
          "instead.\"]}");
  EXPECT_EQ(
      read_file(work / "args"),
      "api --paginate user/repos?per_page=100&sort=updated&affiliation=owner,collaborator,organization_member --jq "
      ".[] | {full_name, description, private, updated_at, clone_url, html_url}\n");

  // Without gh, each account says so; without GitHub accounts nothing is asked.
  ScopedEnv no_gh("PATH", (rig.dir / "empty").string());
  auto missing = rig.call(register_sources_commands, "github_repositories", "{\"project\": \"Nope\"}");
  ASSERT_TRUE(missing);
  EXPECT_NE(
      missing->find("{\"repos\":[],\"problems\":[\"GitHub \u00b7 Work: GitHub's own tool, gh, isn't installed here"),
      std::string::npos)
      << *missing;
  EXPECT_NE(missing->find("\",\"GitHub \u00b7 Home: GitHub's own tool"), std::string::npos);
  rig.ctx.github_accounts = {};
  EXPECT_EQ(rig.call(register_sources_commands, "github_repositories", "{\"project\": \"Shop\"}"),
            "{\"repos\":[],\"problems\":[]}");
  EXPECT_EQ(
      rig.call(register_sources_commands, "github_repositories", "{}").error(),
      "invalid args `project` for command `github_repositories`: command github_repositories missing required key "
      "project");
}

TEST(GhFailureSentence, SignInThenConnectionThenTheFirstLine) {
  struct Row {
    std::string_view error;
    std::string_view sentence;
  };
  for (const Row& row : std::initializer_list<Row>{
           {"To get started with GitHub CLI, please run:  gh AUTH LOGIN",
            "You aren't signed in to GitHub's own tool. Run `gh auth login` in a terminal \u2014 GitHub signs you in, "
            "and "
            "the IDE never sees it \u2014 or paste the repository's link instead."},
           {"error connecting to api.github.com",
            "GitHub couldn't be reached. Check the connection, or add a folder that is already on this computer."},
           {"Something Broke\r\nsecond line", "GitHub didn't give the list: something broke"},
           {"", "GitHub didn't give the list: no reason given"},
       }) {
    EXPECT_EQ(gh_failure_sentence(row.error), row.sentence) << row.error;
  }
}

// The program started on temporary folders, as the interface reaches it.
struct Started {
  Remote remote;
  stdfs::path data = remote.dir / "data";
  stdfs::path home = remote.dir / "home";
  std::unique_ptr<HeadlessIde> ide;

  Started() {
    std::map<std::string, std::string> vars{{"MORVIK_IDE_CONFIG", data.string()},
                                            {"MORVIK_IDE_WORKTREES", (remote.dir / "worktrees").string()},
                                            {"HOME", home.string()}};
    SetupEnvironment environment;
    environment.env = [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
    environment.install_crash_note = false;
    auto started = HeadlessIde::start(environment);
    if (!started) throw std::runtime_error(started.error());
    ide = std::move(*started);
  }

  std::string ok(std::string_view name, const std::string& args) {
    auto answer = ide->call(name, args);
    EXPECT_TRUE(answer.ok) << name << " " << args << ": " << answer.text;
    return answer.text;
  }
};

TEST(SourcesCommandTable, StartAProjectThenAddAClonedRepositoryWithProgress) {
  Started s;
  // HOME as the process sees it decides the suggested folder.
  auto home = std::make_unique<projects_testing::ScopedEnv>("HOME", s.home.string());
  const stdfs::path shop = s.home / "Morvik" / "Shop";
  EXPECT_EQ(s.ok("project_folder_suggest", R"({"name": "Shop"})"),
            "{\"folder\":\"" + shop.string() + "\",\"home\":\"" + (s.home / "Morvik").string() + "\",\"taken\":false}");
  const std::string started = s.ok("project_start", R"({"name": "Shop", "keep": "private"})");
  home.reset();
  EXPECT_NE(started.find("\"branch\":\"main\",\"hasBrain\":false"), std::string::npos) << started;
  EXPECT_NE(started.find("\"history\":\"private\"}}"), std::string::npos) << started;

  // The clone folder is beside the project's first repository.
  const std::string read = s.ok("source_read", "{\"project\": \"Shop\", \"input\": \"" + s.remote.url + "\"}");
  EXPECT_NE(
      read.find("\"kind\":\"remote\",\"name\":\"tool\",\"path\":\"" + (s.home / "Morvik" / "acme" / "tool").string()),
      std::string::npos)
      << read;

  const std::string added = s.ok("repository_add_from", "{\"project\": \"Shop\", \"input\": \"" + s.remote.url +
                                                            "\", \"onEvent\": \"__CHANNEL__:7\"}");
  EXPECT_NE(added.find("\"name\":\"tool\",\"branch\":\"main\""), std::string::npos) << added;
  int lines = 0;
  for (const auto& d : s.ide->shell().delivered()) {
    if (d.channel && d.channel_id == 7) {
      EXPECT_TRUE(d.payload_json.starts_with("{\"line\":\"")) << d.payload_json;
      ++lines;
    }
  }
  EXPECT_GT(lines, 0);

  // GitHub "as usual" is always an account; where gh cannot be found, its row is the plain sentence.
  {
    morvik::testing::TempDir no_programs;
    projects_testing::ScopedEnv path("PATH", no_programs.path().string());
    EXPECT_EQ(s.ok("github_repositories", R"({"project": "Shop"})"),
              "{\"repos\":[],\"problems\":[\"GitHub \u00b7 as usual: GitHub's own tool, gh, isn't installed here, so "
              "the IDE can't list your repositories. Paste the repository's GitHub link instead \u2014 or install gh "
              "(https://cli.github.com) and sign in with it.\"]}");
  }
  auto refused = s.ide->call("repository_add_from", R"({"project": "Shop", "input": "x", "keep": "Private"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "\"Private\" is not a choice for a folder with no history: a private history (private), or a "
            "plain folder (plain).");
}

}  // namespace
}  // namespace morvik::ide
