#pragma once
// For the tests of machine care on real git: a temporary folder with a repository that ignores
// .env and has its main pushed to a bare origin beside it, and the folder its worktrees go in.

#include <filesystem>
#include <string>

#include "testsupport/testsupport.hpp"

namespace morvik::ide::test {

struct PushedRepositoryRig {
  testing::TempDir dir;
  std::filesystem::path repo = dir / "repo";
  std::filesystem::path worktrees = dir / "worktrees";

  PushedRepositoryRig() {
    testing::isolate_git();
    testing::sh_ok("git init -q --bare -b main origin.git", dir.path());
    testing::make_repository(repo);
    testing::sh_ok(
        "printf '.env\\n' > .gitignore && git add .gitignore && git commit -qm ignore && "
        "git remote add origin '" +
            (dir / "origin.git").string() + "' && git push -q origin main",
        repo);
  }

  // The worktree `name`'s git files aged two hours, so git reads as not worked in within the hour.
  void age(const std::string& name) const {
    testing::sh_ok("for f in index logs/HEAD HEAD; do touch -d '2 hours ago' .git/worktrees/" + name + "/$f; done",
                   repo);
  }
};

}  // namespace morvik::ide::test
