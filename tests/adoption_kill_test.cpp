// The program killed (SIGKILL) while an adoption works in each of its stages, then started again on
// the same data folder: the state reads as stopped at that stage, and resuming finishes with one
// commit. The stage is held up by a stand-in engine (scaffold, wire, verify) or by a git hook
// (commit) that sleeps once it is reached, after noting itself and then which program asked it: the
// test kills the asker as soon as it is named, so the sleeper's own number must already stand.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;

std::string trimmed_text(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// One run of the program in a window on the data folder under `home`, with `env_extra` added.
struct KillWindow {
  Xvfb xvfb;
  TempDir runtime;
  std::optional<WebDriver> driver;
  std::optional<Page> page;
  KillWindow(const std::filesystem::path& home, const std::map<std::string, std::string>& env_extra,
             std::string_view log) {
    auto env = window_test_env(xvfb, runtime.path(), home);
    for (const auto& [k, v] : env_extra) env[k] = v;
    driver.emplace(env, build_dir() / log);
    driver->start_session(build_dir() / "ide" / "morvik-ide");
    page.emplace(*driver);
    EXPECT_TRUE(page->eventually("return !!window.__MORVIK__"));
  }
  Json call(const std::string& name, const Json& args) {
    const Json answer = page->invoke(name, args);
    EXPECT_EQ(answer[0], "ok") << name << ": " << answer.dump();
    return answer[1];
  }
};

// Waits for `file` to name a process, and kills it. A stage comes after the real engine has run the
// ones before it, which a loaded machine can take well over ten seconds over.
void kill_named_in(const std::filesystem::path& file) {
  ASSERT_TRUE(poll_until([&] { return std::filesystem::exists(file); })) << "the stage was never reached";
  // The file can stand before its writer has put the number in it.
  std::string pid = trimmed_text(read_file(file));
  for (int i = 0; i < 1000 && pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pid = trimmed_text(read_file(file));
  }
  ASSERT_FALSE(pid.empty());
  ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
}

TEST(AdoptionKill, AProgramKilledInEachStageResumesWithOneCommit) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  const std::string engine = (build_dir() / "engine" / "morvik").string();
  struct Stage {
    std::string name;
    std::string words;  // what the stand-in engine waits on; empty: the commit's git hook waits
  };
  for (const Stage& stage : {Stage{"scaffold", "init --json"}, Stage{"wire", "adopt --apply"}, Stage{"commit", ""},
                             Stage{"verify", "check --json"}}) {
    SCOPED_TRACE(stage.name);
    TempDir dir, home;
    const auto repo = dir / "shop";
    make_repository(repo);
    write_file(repo / "AGENTS.md", "# Agents\n");
    sh_ok("git add -A && git commit -qm agents", repo);
    write_one_project(home.path(), "Shop", "shop", repo);
    const std::string before = trimmed_text(sh_ok("git rev-parse HEAD", repo));
    const auto asker = dir / "asker";  // the program that reached the stage
    const auto sleeper = dir / "sleeper";
    const auto stand_in = dir / "engine";
    std::string body = "#!/bin/sh\n";
    if (!stage.words.empty())
      body += "case \"$*\" in *'" + stage.words + "'*) echo $$ > '" + sleeper.string() + "'; echo $PPID > '" +
              asker.string() + "'; exec sleep 60;; esac\n";
    body += "exec '" + engine + "' \"$@\"\n";
    write_file(stand_in, body);
    ::chmod(stand_in.c_str(), 0755);
    if (stage.words.empty()) {
      write_file(repo / ".git" / "hooks" / "pre-commit", "#!/bin/sh\necho $$ > '" + sleeper.string() +
                                                             "'\nps -o ppid= -p $PPID > '" + asker.string() +
                                                             "'\nexec sleep 60\n");
      ::chmod((repo / ".git" / "hooks" / "pre-commit").c_str(), 0755);
    }
    {
      KillWindow first(home.path(), {{"MORVIK_BIN", stand_in.string()}}, "e2e-adoption-kill-webdriver.log");
      first.call("adoption_prepare", {{"path", repo.string()}});
      first.call("adoption_start", {{"path", repo.string()}, {"wire", true}, {"inbox", nullptr}});
      kill_named_in(asker);
    }
    if (!stage.words.empty()) {
      // The engine the killed program was waiting for went with it: gone, or a zombie left to be reaped.
      const std::string sleeper_pid = trimmed_text(read_file(sleeper));
      ASSERT_FALSE(sleeper_pid.empty()) << "the stand-in noted the asker before itself in " << stage.name;
      const std::string stat = "/proc/" + sleeper_pid + "/stat";
      const auto gone = [&] {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        return line.empty() || (close != std::string::npos && line.compare(close, 3, ") Z") == 0);
      };
      for (int i = 0; i < 2000 && !gone(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(gone()) << "the engine outlived the killed program in " << stage.name;
    }
    if (std::filesystem::exists(sleeper)) (void)::kill(std::stoi(trimmed_text(read_file(sleeper))), SIGKILL);
    std::filesystem::remove(repo / ".git" / "hooks" / "pre-commit");

    KillWindow again(home.path(), {{"MORVIK_BIN", engine}}, "e2e-adoption-kill-webdriver.log");
    const Json cut = again.call("adoption_state", {{"path", repo.string()}});
    ASSERT_NE(cut["interrupted"], nullptr) << cut.dump(2);
    EXPECT_EQ(cut["interrupted"]["stage"], stage.name);
    EXPECT_EQ(cut["next"], "Stopped. Resume carries on from the last finished step; nothing is added twice.");
    again.call("adoption_start", {{"path", repo.string()}, {"wire", true}, {"inbox", nullptr}});
    Json done;
    // The resumed run takes the real engine through every stage left.
    (void)poll_until([&] {
      done = again.call("adoption_state", {{"path", repo.string()}});
      return done["verify"] != nullptr && done["running"] == nullptr && done["interrupted"] == nullptr;
    });
    ASSERT_NE(done["commit"], nullptr) << done.dump(2);
    EXPECT_NE(done["commit"]["commit"], nullptr) << done.dump(2);
    EXPECT_EQ(sh_ok("git rev-list --count " + before + "..HEAD", repo), "1\n");
  }
}

}  // namespace
}  // namespace morvik::testing
