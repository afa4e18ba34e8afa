#pragma once
// Helpers for tests only: a temporary folder that removes itself, small file helpers, a shell
// runner for setting up fixtures, and real git repositories with an isolated configuration.

#include <filesystem>
#include <string>
#include <string_view>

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
