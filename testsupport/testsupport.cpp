#include "testsupport/testsupport.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/own_temp.hpp"
#include "platform/process_table.hpp"

namespace morvik::testing {
namespace fs = std::filesystem;

bool (*running_test_failed)() = nullptr;
void (*fail_running_test)(const std::string& why) = nullptr;

namespace {

// Removes `path` and everything in it, making what tests left read-only (git objects) writable first.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path, ec);
}

constexpr const char* k_root_variable = "MORVIK_TEST_ROOT";

// The folder of a test process and of every process it starts: its isolated git home, and the
// temporary folders of the test programs it runs as its children and of its forked copies (the
// halves of kill tests), which may end by a signal or `_exit` and so never remove their own. The
// process that made it removes it, with all they left, when it ends; a child finds its parent's
// through the environment.
struct ProcessRoot {
  fs::path path;     // empty when none could be made
  bool own = false;  // made by this process
  pid_t owner = 0;

  ProcessRoot() {
    if (const char* given = std::getenv(k_root_variable); given && *given) {
      std::error_code ec;
      if (fs::is_directory(given, ec)) {
        path = given;
        return;
      }
    }
    const char* base = std::getenv("TMPDIR");
    auto made = platform::make_own_temp_folder(base && *base ? base : "/tmp", "test");
    if (!made) return;  // each temporary folder is then made where it would have been
    std::error_code ec;
    path = fs::canonical(*made, ec);
    if (ec) path = *made;
    own = true;
    owner = ::getpid();
    ::setenv(k_root_variable, path.c_str(), 1);
  }
  ~ProcessRoot() {
    // A forked child that ends through `exit` leaves its parent's folder alone.
    if (own && ::getpid() == owner) remove_tree(path);
  }
  ProcessRoot(const ProcessRoot&) = delete;
  ProcessRoot& operator=(const ProcessRoot&) = delete;

  // Whether another process removes it: the parent of a test program started as its child, or of
  // a forked copy.
  bool removed_by_another() const { return !path.empty() && (!own || ::getpid() != owner); }
};

const ProcessRoot& process_root() {
  static const ProcessRoot root;
  return root;
}

// Made while the program starts, before any thread, since it sets the environment its children read.
[[maybe_unused]] const ProcessRoot& k_made_at_start = process_root();

bool lies_inside(const fs::path& path, const fs::path& folder) {
  const std::string& p = path.native();
  const std::string& f = folder.native();
  return !f.empty() && p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/';
}

constexpr const char* k_run_variable = "MORVIK_TEST_RUN";

// This program's mark on the processes it starts; empty while they carry none of its own.
std::string& run_mark() {
  static std::string mark;
  return mark;
}

std::optional<pid_t> pid_named(const fs::path& entry) {
  const std::string name = entry.filename().string();
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (ec != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

// A process's command line as one line of words; empty for one that has ended.
std::string command_line_of(pid_t pid) {
  constexpr std::size_t k_shown = 160;
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  std::string words((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!words.empty() && words.back() == '\0') words.pop_back();
  std::ranges::replace(words, '\0', ' ');
  if (words.size() > k_shown) words = words.substr(0, k_shown) + "…";
  return words;
}

std::optional<pid_t> parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "pid (name) state ppid …", where the name may hold spaces and parentheses.
  const auto after_name = stat.rfind(')');
  if (after_name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(after_name + 1));
  std::string state;
  pid_t parent = 0;
  if (!(fields >> state >> parent)) return std::nullopt;
  return parent;
}

// A helper process WebKit started for a window this test program opened itself: WebKit keeps its
// network process for the whole of the program, which it ends with.
bool webkit_helper_of_this_program(pid_t pid) {
  std::error_code ec;
  const std::string program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  return !ec && parent_of(pid) == ::getpid() && program.find("/webkit2gtk-") != std::string::npos;
}

// The processes other than this one whose environment holds `entry` ("NAME=value") whole.
std::vector<pid_t> processes_with(const std::string& entry) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = pid_named(it->path());
    if (!pid || *pid == ::getpid()) continue;
    std::ifstream in(it->path() / "environ", std::ios::binary);
    for (std::string variable; std::getline(in, variable, '\0');)
      if (variable == entry) {
        if (!webkit_helper_of_this_program(*pid)) found.push_back(*pid);
        break;
      }
  }
  return found;
}

}  // namespace

bool mark_started_processes() {
  if (const char* given = std::getenv(k_run_variable); given && *given) return false;
  std::random_device random;
  run_mark() = std::to_string(::getpid()) + "-" + std::to_string(random()) + std::to_string(random());
  ::setenv(k_run_variable, run_mark().c_str(), 1);
  return true;
}

bool process_gone(int pid) {
  const auto record = platform::read_process(static_cast<std::uint32_t>(pid));
  return !record || !record->alive();
}

std::vector<std::string> end_outliving_processes(std::chrono::milliseconds grace) {
  if (run_mark().empty()) return {};
  const std::string entry = std::string(k_run_variable) + "=" + run_mark();
  std::vector<pid_t> left = processes_with(entry);
  const auto until = std::chrono::steady_clock::now() + grace;
  while (!left.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = processes_with(entry);
  }
  std::vector<std::string> named;
  for (const pid_t pid : left) {
    named.push_back(std::to_string(pid) + " (" + command_line_of(pid) + ")");
    if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  // Dead, a process shows no environment any more, reaped or not.
  const auto reaped = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!processes_with(entry).empty() && std::chrono::steady_clock::now() < reaped)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return named;
}

// Named with the program's mark, so that machine care takes one a killed run left behind as its
// own and leaves alone one whose test still runs. A test program started by another test, and a
// forked copy, keeps its folders in its parent's folder, which goes with the parent however the
// child ends.
TempDir::TempDir() {
  const ProcessRoot& root = process_root();
  const char* base = std::getenv("TMPDIR");
  const fs::path parent = root.removed_by_another() ? root.path : fs::path(base && *base ? base : "/tmp");
  auto made = platform::make_own_temp_folder(parent, "test");
  if (!made) throw std::runtime_error(made.error());
  path_ = fs::canonical(*made);
}

TempDir::~TempDir() { remove_tree(path_); }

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
  std::call_once(once, [] {
    const ProcessRoot& root = process_root();
    // A test program started by another that isolated git keeps its parent's home.
    const char* given = std::getenv("GIT_CONFIG_GLOBAL");
    std::error_code ec;
    fs::path config;
    if (root.removed_by_another() && given && lies_inside(given, root.path) && fs::is_regular_file(given, ec)) {
      config = given;
    } else {
      fs::path home;
      if (!root.path.empty()) {
        auto made = platform::make_own_temp_folder(root.path, "home");
        if (!made) throw std::runtime_error(made.error());
        home = *made;
      } else {
        home = (new TempDir())->path();  // without a folder of the process's own it lives as long as the program
      }
      config = home / "gitconfig";
      write_file(config,
                 "[user]\n\tname = Morvik Test\n\temail = test@example.invalid\n"
                 "[init]\n\tdefaultBranch = main\n[advice]\n\tdetachedHead = false\n");
    }
    setenv("HOME", config.parent_path().c_str(), 1);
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
