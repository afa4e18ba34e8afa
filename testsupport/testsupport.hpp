#pragma once
// Helpers for tests only: a temporary folder that removes itself, small file helpers, a shell
// runner for setting up fixtures, and real git repositories with an isolated configuration.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when the object goes. In a
// test program that another test started as its child, or a forked copy of one, it is made in the
// parent test program's own folder, which goes when that program ends, so a child killed before it
// removed its folders leaves nothing behind.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whether the running test has failed so far; set by the main of every test program, unset in a
// benchmark.
extern bool (*running_test_failed)();
// Fails the running test with `why`; set by the main of every test program, unset in a benchmark.
extern void (*fail_running_test)(const std::string& why);

// Every process a test program starts, and every process those start in turn, carries a mark of
// the test program in its environment (MORVIK_TEST_RUN), whatever group or session it moves to.
// Marks the processes this program starts from now on; false when it inherited a mark, as a test
// program another test started does: the outermost one looks after all of them.
bool mark_started_processes();
// The marked processes still running once `grace` has let the dying end, each as "pid (its command
// line)"; they are killed, with their groups, so that nothing piles up. Empty when none are, or
// when this program's processes are not marked.
std::vector<std::string> end_outliving_processes(std::chrono::milliseconds grace);
// Whether process `pid` has ended: no longer there, or a zombie waiting for its parent to reap it.
bool process_gone(int pid);

// Writes `bytes` to `path`, making missing folders first. Throws on failure (a broken fixture).
void write_file(const std::filesystem::path& path, std::string_view bytes);
// The whole file, or throws.
std::string read_file(const std::filesystem::path& path);

struct ShellResult {
  int status = 0;      // exit code, or 128 + signal
  std::string output;  // standard output and standard error together
};
// Runs `script` with /bin/sh -c in `cwd` (the current folder when empty). Only for fixtures.
ShellResult sh(std::string_view script, const std::filesystem::path& cwd = {});
// Like `sh`, but throws with the script and its output when it exits non-zero.
std::string sh_ok(std::string_view script, const std::filesystem::path& cwd = {});
// `text` as one word of a /bin/sh script: in single quotes, each quote inside written '\''.
std::string shell_quoted(std::string_view text);

// Makes git in this process (and its children) ignore the person's configuration: HOME points at a
// folder of its own, GIT_CONFIG_GLOBAL at a file there with a name and e-mail, GIT_CONFIG_NOSYSTEM
// is set. Call once per test program (idempotent). The folder goes when the test program ends; a
// test program that another started as its child keeps its parent's.
void isolate_git();

// `git init -b main` in `dir` with one commit holding README.md; returns the commit id.
std::string make_repository(const std::filesystem::path& dir);

// Everything a look at a checkout could disturb, as one text to compare before and after: the
// index file's size and time, the index entries, the status, every working-tree file's bytes,
// times and modes, and the branches. Read without refreshing the index.
std::string untouched_state(const std::filesystem::path& repo);

// Where the build put its programs and where the source tree is (the environment variables
// MORVIK_BUILD_DIR and MORVIK_SOURCE_DIR override the folders this build was configured with).
std::filesystem::path build_dir();
std::filesystem::path source_dir();

// The command tool `morvik-ide-cmd` in the build folder.
std::string ide_cmd_program();

}  // namespace morvik::testing
