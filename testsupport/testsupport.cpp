#include "testsupport/testsupport.hpp"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/own_temp.hpp"

namespace morvik::testing {
namespace fs = std::filesystem;

// Named with the program's mark, so that machine care takes one a killed run left behind as its
// own and leaves alone one whose test still runs.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  auto made = platform::make_own_temp_folder(base && *base ? base : "/tmp", "test");
  if (!made) throw std::runtime_error(made.error());
  path_ = fs::canonical(*made);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only files behind (git objects); make them writable before removing.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("could not read " + path.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ShellResult sh(std::string_view script, const fs::path& cwd) {
  std::string command;
  if (!cwd.empty()) command = "cd '" + cwd.string() + "' && ";
  command += "( ";
  command += script;
  command += " ) 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  ShellResult result;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  const int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string sh_ok(std::string_view script, const fs::path& cwd) {
  ShellResult r = sh(script, cwd);
  if (r.status != 0) {
    throw std::runtime_error("fixture command failed (" + std::to_string(r.status) + "): " + std::string(script) +
                             "\n" + r.output);
  }
  return r.output;
}

void isolate_git() {
  static std::once_flag once;
  static TempDir* home = nullptr;
  std::call_once(once, [] {
    home = new TempDir();  // lives for the whole test program
    const fs::path config = home->path() / "gitconfig";
    write_file(config,
               "[user]\n\tname = Morvik Test\n\temail = test@example.invalid\n"
               "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    setenv("HOME", home->path().c_str(), 1);
    setenv("GIT_CONFIG_GLOBAL", config.c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  });
}

std::string untouched_state(const std::filesystem::path& repo) {
  return sh_ok(
      "stat -c '%s %Y' .git/index; export GIT_OPTIONAL_LOCKS=0; git ls-files -s; "
      "git status -z --untracked-files=all; "
      "find . -path ./.git -prune -o -type f -print0 | sort -z | xargs -0 stat -c '%n %s %Y %a'; "
      "find . -path ./.git -prune -o -type f -print0 | sort -z | xargs -0 sha256sum; "
      "git for-each-ref --format='%(refname) %(objectname)' refs/heads",
      repo);
}

std::string make_repository(const fs::path& dir) {
  isolate_git();
  fs::create_directories(dir);
  write_file(dir / "README.md", "# fixture\n");
  sh_ok("git init -q -b main . && git add README.md && git commit -q -m first", dir);
  std::string head = sh_ok("git rev-parse HEAD", dir);
  while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.pop_back();
  return head;
}

static fs::path from_env(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

fs::path build_dir() { return from_env("MORVIK_BUILD_DIR", MORVIK_BUILD_DIR_DEFAULT); }
std::string ide_cmd_program() { return (build_dir() / "tests" / "morvik-ide-cmd").string(); }
fs::path source_dir() { return from_env("MORVIK_SOURCE_DIR", MORVIK_SOURCE_DIR_DEFAULT); }

}  // namespace morvik::testing
