#include "testsupport/desktop.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/text/os_error.hpp"
#include "testsupport/testsupport.hpp"

extern char** environ;

namespace morvik::testing {
namespace {

constexpr int k_log_lines_shown = 60;
constexpr int k_port_attempts = 5;

using Json = nlohmann::json;

// The driver did not answer at all (as opposed to answering that a script failed).
struct DriverUnreachable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string_view::npos) all[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  for (const auto& [k, v] : extra) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

// The first of the ports the system hands out by itself, to a bind to port 0 and to an outgoing
// connection.
int first_automatic_port() {
  int low = 32768;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  return low;
}

bool can_listen_on(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return free;
}

// A free loopback port below the ports the system hands out by itself (to the other tests' servers
// and connections), so that only another test choosing the same one can take it before it is
// listened on.
int loopback_port() {
  static std::mt19937 random(std::random_device{}());
  const int below = first_automatic_port();
  const int first = std::max(1024, below - 12288);
  if (below - first < 1024) throw std::runtime_error("no loopback ports below the automatic ones");
  std::uniform_int_distribution<int> pick(first, below - 1);
  for (;;)
    if (const int port = pick(random); can_listen_on(port)) return port;
}

// The inode of the socket listening on 127.0.0.1:`port`, if one is.
std::optional<std::string> listener_of(int port) {
  char local[16];
  std::snprintf(local, sizeof local, "%08X:%04X", htonl(INADDR_LOOPBACK), static_cast<unsigned>(port));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeouts, inode;
    fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
    if (address == local && state == "0A") return inode;  // 0A: listening
  }
  return std::nullopt;
}

// Whether the socket listening on 127.0.0.1:`port` is one of process `pid`'s.
bool listens_on(pid_t pid, int port) {
  const auto inode = listener_of(port);
  if (!inode) return false;
  const std::string socket = "socket:[" + *inode + "]";
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
       it.increment(ec))
    if (std::filesystem::read_symlink(it->path(), ec) == socket) return true;
  return false;
}

// Display numbers are claimed the way X servers lock theirs, with a file /tmp/.X<n>-lock holding the
// claimer's process id, made whole and then linked into place so that only one claimer can succeed;
// once the server is ready, the claim holds its process id instead.
// Xvfb told to report its display (-displayfd) takes no lock of its own, and the abstract socket it
// would otherwise find taken is private to a network namespace: the tests run in namespaces of their
// own (the real agents') would each take the first display, the same as a server outside, and two
// servers on one display spoil each other's compiled keymap, which stops one of them. A lock whose
// process is gone is taken over, as X servers do.
constexpr int k_first_display = 50;
constexpr int k_displays_tried = 400;

std::string display_lock(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

std::optional<pid_t> lock_holder(const std::string& lock) {
  std::ifstream in(lock);
  long pid = 0;
  if (!(in >> pid) || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// A file holding `pid` as X servers write it in their locks, ready to be linked or renamed into place;
// empty when it could not be made.
std::string staged_lock(pid_t pid) {
  char staged[] = "/tmp/.morvik-xlock-XXXXXX";
  const int fd = ::mkstemp(staged);
  if (fd < 0) throw std::runtime_error("no file to claim an X display with: " + morvik::text::os_error_text(errno));
  char line[16];
  const int length = std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(pid));
  const bool written = ::write(fd, line, length) == length && ::fchmod(fd, 0444) == 0;
  ::close(fd);
  if (written) return staged;
  ::unlink(staged);
  return {};
}

// Claims display `number` for this process.
bool claim_display(int number) {
  const std::string lock = display_lock(number);
  const std::string staged = staged_lock(::getpid());
  bool claimed = false;
  for (int attempt = 0; !staged.empty() && attempt < 2; ++attempt) {
    if (::link(staged.c_str(), lock.c_str()) == 0) {
      claimed = true;
      break;
    }
    if (errno != EEXIST) break;
    const auto holder = lock_holder(lock);
    if (holder && (::kill(*holder, 0) == 0 || errno != ESRCH)) break;
    ::unlink(lock.c_str());  // its claimer is gone
  }
  if (!staged.empty()) ::unlink(staged.c_str());
  return claimed;
}

// Hands the claim on display `number` to the server `pid` that runs on it, so that the display
// stays taken as long as the server runs, even when the process that started it was killed first.
void hand_display_to(int number, pid_t pid) {
  const std::string staged = staged_lock(pid);
  if (!staged.empty() && ::rename(staged.c_str(), display_lock(number).c_str()) != 0) ::unlink(staged.c_str());
}

void release_display(int number, pid_t holder) {
  const std::string lock = display_lock(number);
  if (lock_holder(lock) == holder) ::unlink(lock.c_str());
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::filesystem::path& output_file) {
  std::vector<std::string> envs = merged_environment(env);
  std::vector<char*> cargv, cenv;
  for (auto& a : const_cast<std::vector<std::string>&>(argv)) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string out = output_file.empty() ? "/dev/null" : output_file.string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawn(&pid_, cargv[0], &actions, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("could not start " + argv[0] + ": " + morvik::text::os_error_text(rc));
}

bool poll_until(const std::function<bool()>& holds, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<int> Child::wait_for(std::chrono::milliseconds limit) {
  if (reaped_) return std::nullopt;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Child::~Child() {
  if (reaped_ || pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  if (!wait_for(std::chrono::seconds(3))) {
    ::kill(-pid_, SIGKILL);
    wait_for(std::chrono::seconds(3));
  }
}

Xvfb::Xvfb() {
  // A server that ends before it is ready on a display claimed here may have met one started
  // without a claim; the next display is tried, a few times.
  int failed = 0;
  for (int number = k_first_display; number < k_first_display + k_displays_tried && failed < 3; ++number) {
    if (!claim_display(number)) continue;
    if (start(number)) return;
    release_display(number, ::getpid());
    ++failed;
  }
  throw std::runtime_error("Xvfb did not start");
}

bool Xvfb::start(int number) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("no pipe for Xvfb");
  // The child inherits the write end under the number it is told to report on, once it is ready.
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  child_ = std::make_unique<Child>(
      std::vector<std::string>{"/usr/bin/Xvfb", ":" + std::to_string(number), "-displayfd", std::to_string(fds[1]),
                               "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"},
      std::map<std::string, std::string>{});
  ::close(fds[1]);
  std::string reported;
  pollfd p{fds[0], POLLIN, 0};
  // A child started beside this one by another thread may hold the write end too, so the server's
  // end is seen by asking for it, not only by the pipe's closing.
  const auto until = std::chrono::steady_clock::now() + k_window_patience;
  while (std::chrono::steady_clock::now() < until) {
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (child_->wait_for(std::chrono::milliseconds(0))) break;
      continue;
    }
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    reported += c;
  }
  ::close(fds[0]);
  if (reported != std::to_string(number)) {
    child_.reset();
    return false;
  }
  hand_display_to(number, child_->pid());
  number_ = number;
  display_ = ":" + reported;
  return true;
}

Xvfb::~Xvfb() {
  const pid_t server = child_ ? child_->pid() : -1;
  child_.reset();
  if (number_ >= 0) release_display(number_, server);
}

WebDriver::WebDriver(const std::map<std::string, std::string>& env, const std::filesystem::path& log_file)
    : env_(env), log_file_(log_file) {
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(log_file, ec); !log_file.empty() && !ec) log_start_ = size;
}

WebDriver::~WebDriver() {
  end_program();
  // What the driver and the program wrote, with the output of a test that failed.
  if (log_file_.empty() || !running_test_failed || !running_test_failed()) return;
  std::string written;
  try {
    written = read_file(log_file_);
  } catch (const std::exception&) {
    return;
  }
  written.erase(0, std::min<std::size_t>(log_start_, written.size()));
  if (written.empty()) {
    std::fprintf(stderr, "---- the program and WebKitWebDriver wrote nothing (%s)\n", log_file_.c_str());
    return;
  }
  std::size_t from = written.size();
  for (int lines = 0; from > 0 && lines <= k_log_lines_shown;)
    if (written[--from] == '\n') ++lines;
  std::fprintf(stderr, "---- the end of what the program and WebKitWebDriver wrote (%s):\n%s\n----\n",
               log_file_.c_str(), written.c_str() + from);
}

void WebDriver::end_program() {
  // A program the test ended itself, or that ended on its own, is for the test to judge.
  if (program_ && !session_.empty() && !program_->wait_for(std::chrono::milliseconds(0))) {
    // The session's end is taken by the program as its windows being closed: it ends as it does for
    // a person, by its own close road. The driver goes too, which ends the session should the
    // deletion not have reached the program.
    try {
      request("DELETE", "/session/" + session_, "");
    } catch (...) {
    }
    driver_.reset();
    const auto ended = program_->wait_for(k_window_patience);
    if (fail_running_test && !ended)
      fail_running_test(program_name_ + " did not end within " + std::to_string(k_window_patience.count()) +
                        " s of its windows being closed, and was killed");
    // Killed (the kill tests end it so, and it cannot die so by itself), it ended before its windows closed.
    else if (fail_running_test && *ended != 0 && *ended != 128 + SIGKILL)
      fail_running_test(program_name_ + " ended with exit code " + std::to_string(*ended) +
                        " once its windows were closed");
  }
  driver_.reset();
  program_.reset();  // killed, with its group, when it is still there
}

std::string WebDriver::request(const std::string& method, const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", port_);
  // Starting a session starts the program, which a loaded machine can take long over.
  client.set_read_timeout(std::chrono::seconds(300));
  httplib::Result r = method == "GET"      ? client.Get(path)
                      : method == "DELETE" ? client.Delete(path)
                                           : client.Post(path, body, "application/json");
  if (!r) throw DriverUnreachable("WebDriver " + method + " " + path + " failed");
  Json reply = Json::parse(r->body, nullptr, false);
  if (r->status != 200)
    throw std::runtime_error("WebDriver " + method + " " + path + " answered " + std::to_string(r->status) + ": " +
                             r->body);
  return reply.is_object() && reply.contains("value") ? reply["value"].dump() : "null";
}

void WebDriver::start_session(const std::filesystem::path& binary, const std::vector<std::string>& extra) {
  program_name_ = binary.filename().string();
  std::vector<std::string> argv = {binary.string(), "--automation"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  // The program is started here, on a port of this test's own for the driver to reach it by, and the
  // driver is pointed at it: left to itself, the driver would choose that port among the ones the
  // system hands out, where it may be taken before the program listens on it, and the driver would
  // then wait for ever or drive another test's program. A port some other program took anyway is
  // seen here, and another is tried.
  for (int attempt = 0; !driver_ && attempt < k_port_attempts; ++attempt) {
    const int inspector = loopback_port();
    auto env = env_;
    env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
    program_ = std::make_unique<Child>(argv, env, log_file_);
    const auto until = std::chrono::steady_clock::now() + k_window_patience;
    while (!listens_on(program_->pid(), inspector)) {
      if (const auto code = program_->wait_for(std::chrono::milliseconds(25)))
        throw std::runtime_error(binary.filename().string() + " ended (" + std::to_string(*code) +
                                 ") before it could be driven");
      if (listener_of(inspector) || std::chrono::steady_clock::now() >= until) break;
    }
    if (!listens_on(program_->pid(), inspector)) {
      program_.reset();
      continue;
    }
    start_driver(inspector);
  }
  if (!driver_) throw std::runtime_error("could not start " + binary.filename().string() + " with its driver");
  Json caps = {{"capabilities", {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary.string()}}}}}}}};
  Json value = Json::parse(request("POST", "/session", caps.dump()));
  session_ = value["sessionId"].get<std::string>();
  // A script that waits for the program (a command's answer, a stream of events) may take long on a
  // loaded machine; the driver's own default gives up after 30 seconds.
  const auto patience = std::chrono::milliseconds(k_window_patience).count();
  request("POST", "/session/" + session_ + "/timeouts", Json{{"script", patience}, {"pageLoad", patience}}.dump());
}

void WebDriver::start_driver(int inspector) {
  // The driver that answers must be the one started here: one that could not listen on its port
  // ends, and another program may have taken the port since it was seen free.
  for (int attempt = 0; attempt < k_port_attempts; ++attempt) {
    port_ = loopback_port();
    driver_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_), "--host=127.0.0.1",
                                 "--target=127.0.0.1:" + std::to_string(inspector)},
        env_, log_file_);
    httplib::Client client("127.0.0.1", port_);
    const auto until = std::chrono::steady_clock::now() + k_window_patience;
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < until) {
      if (auto r = client.Get("/status"); r && r->status == 200)
        answered = true;
      else if (driver_->wait_for(std::chrono::milliseconds(25)))
        break;  // it ended
    }
    if (answered && listens_on(driver_->pid(), port_)) return;
    driver_.reset();
  }
  throw std::runtime_error("WebKitWebDriver did not answer");
}

std::string WebDriver::execute(const std::string& script, const std::string& json_args) {
  Json body = {{"script", script}, {"args", Json::parse(json_args)}};
  return request("POST", "/session/" + session_ + "/execute/sync", body.dump());
}

std::string WebDriver::execute_async(const std::string& script, const std::string& json_args) {
  Json body = {{"script", script}, {"args", Json::parse(json_args)}};
  return request("POST", "/session/" + session_ + "/execute/async", body.dump());
}

std::string WebDriver::screenshot_png() {
  Json value = Json::parse(request("GET", "/session/" + session_ + "/screenshot", ""));
  const std::string b64 = value.get<std::string>();
  std::string out;
  int val = 0, bits = -8;
  for (unsigned char c : b64) {
    int d = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (d < 0) continue;
    val = (val << 6) + d;
    bits += 6;
    if (bits >= 0) {
      out.push_back(static_cast<char>((val >> bits) & 0xff));
      bits -= 8;
    }
  }
  return out;
}

void WebDriver::type(const std::string& text) {
  Json steps = Json::array();
  for (std::size_t i = 0; i < text.size();) {
    // One key per code point.
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string key = text.substr(i, length);
    steps.push_back({{"type", "keyDown"}, {"value", key}});
    steps.push_back({{"type", "keyUp"}, {"value", key}});
    i += length;
  }
  Json body = {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}}}};
  request("POST", "/session/" + session_ + "/actions", body.dump());
}

void WebDriver::chord(const std::vector<std::string>& keys) {
  Json steps = Json::array();
  for (const auto& key : keys) steps.push_back({{"type", "keyDown"}, {"value", key}});
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) steps.push_back({{"type", "keyUp"}, {"value", *it}});
  Json body = {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}}}};
  request("POST", "/session/" + session_ + "/actions", body.dump());
}

bool WebDriver::wait_until(const std::string& script, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  last_wait_error_.clear();
  do {
    try {
      if (execute(script) == "true") {
        last_wait_error_.clear();
        return true;
      }
    } catch (const DriverUnreachable&) {
      throw;
    } catch (const std::runtime_error& e) {
      last_wait_error_ = e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

std::string WebDriver::settled_screenshot_png(std::chrono::milliseconds limit) {
  execute_async(
      "const done = arguments[0];"
      "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
  // The window's picture lags the page by a frame or two: it has settled once it stops changing.
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string last = screenshot_png();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string next = screenshot_png();
    if (next == last || std::chrono::steady_clock::now() >= until) return next;
    last = std::move(next);
  }
}

std::vector<std::string> WebDriver::window_handles() {
  return Json::parse(request("GET", "/session/" + session_ + "/window/handles", "")).get<std::vector<std::string>>();
}

void WebDriver::switch_to_window(const std::string& handle) {
  request("POST", "/session/" + session_ + "/window", Json{{"handle", handle}}.dump());
}

void WebDriver::navigate(const std::string& url) {
  request("POST", "/session/" + session_ + "/url", Json{{"url", url}}.dump());
}

void WebDriver::set_window_size(int width, int height) {
  request("POST", "/session/" + session_ + "/window/rect", Json{{"width", width}, {"height", height}}.dump());
}

std::string WebDriver::invoke_from_page(const std::string& name, const std::string& json_args) {
  return execute_async(
      "const done = arguments[arguments.length - 1];"
      "window.__MORVIK__.invoke(arguments[0], arguments[1]).then((v) => done(['ok', v]), (e) => done(['err', e]));",
      Json::array({name, Json::parse(json_args)}).dump());
}

bool WebDriver::switch_to_label(const std::string& label, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& handle : window_handles()) {
      try {
        switch_to_window(handle);
        if (execute("return window.__MORVIK__ ? window.__MORVIK__.label : null") == Json(label).dump()) return true;
      } catch (const DriverUnreachable&) {
        throw;
      } catch (const std::runtime_error&) {
        // The window went, or its page is still loading: look again.
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string window_tests_unavailable() {
  if (!std::filesystem::exists(build_dir() / "ide" / "morvik-ide")) return "built without the window";
  if (read_file(build_dir() / "ide" / "ui_assets.cpp").find("/ide/context/placeholder.") != std::string::npos)
    return "the interface was not built (ui/dist is missing), so the program carries a placeholder page";
  return {};
}

std::map<std::string, std::string> window_test_env(const Xvfb& xvfb, const std::filesystem::path& runtime_dir,
                                                   const std::filesystem::path& config_home) {
  ::chmod(runtime_dir.c_str(), 0700);
  return {{"DISPLAY", xvfb.display()},
          {"XDG_RUNTIME_DIR", runtime_dir.string()},
          {"GDK_BACKEND", "x11"},
          {"NO_AT_BRIDGE", "1"},
          // Through XDG_CONFIG_HOME rather than MORVIK_IDE_CONFIG, which would turn single-instance
          // handling off.
          {"XDG_CONFIG_HOME", config_home.string()},
          {"XDG_DATA_HOME", (config_home / "data").string()},
          {"MORVIK_IDE_WORKTREES", (config_home / "worktrees").string()}};
}

void write_one_project(const std::filesystem::path& config_home, std::string_view project, std::string_view repository,
                       const std::filesystem::path& path) {
  const nlohmann::json repositories = {{{"name", repository}, {"path", path}}};
  write_file(config_home / "com.morvik.ide" / "projects.json",
             nlohmann::json{{"projects", {{{"name", project}, {"repositories", repositories}}}}}.dump());
}

void put_program_first_on_path(std::map<std::string, std::string>& env, const std::filesystem::path& folder,
                               const std::string& name, std::string_view script) {
  write_file(folder / name, "#!/bin/sh\n" + std::string(script));
  std::filesystem::permissions(folder / name, std::filesystem::perms::owner_all);
  const char* path = std::getenv("PATH");
  env["PATH"] = folder.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

}  // namespace morvik::testing
