#pragma once
// Test and benchmark helpers for the real window: a private X server (Xvfb) and a W3C WebDriver
// client over WebKitWebDriver, which starts `morvik-ide --automation` and drives its main window.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvik::testing {

// How long a window test waits for what it expects before calling it a failure. Waits end as soon
// as their condition holds, so a generous limit costs nothing when all is well, and keeps a test
// from failing only because a loaded machine is slow (a build beside it can make the window take
// many seconds to draw or answer).
inline constexpr std::chrono::seconds k_window_patience{120};

// Asks `holds` every 20 ms until it answers true or `limit` passes; its last answer. For what a
// window test waits for outside the page: a file, an agent's log, a child's input.
bool poll_until(const std::function<bool()>& holds, std::chrono::milliseconds limit = k_window_patience);

// W3C WebDriver key codes, to mix into `WebDriver::type` and `WebDriver::chord`.
inline const std::string k_key_enter = "\uE007";
inline const std::string k_key_ctrl = "\uE009";
inline const std::string k_key_escape = "\uE00C";
inline const std::string k_key_tab = "\uE004";
inline const std::string k_key_shift = "\uE008";
inline const std::string k_key_down = "\uE015";
inline const std::string k_key_up = "\uE013";
inline const std::string k_key_left = "\uE012";
inline const std::string k_key_right = "\uE014";
inline const std::string k_key_backspace = "\uE003";

// A child process started directly (no shell) with extra environment variables; killed (with its
// process group) and reaped when the object goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::filesystem::path& output_file = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  int pid() const { return pid_; }
  // Waits for the child to end; its exit code (128 + signal when killed), or nullopt on time-out.
  std::optional<int> wait_for(std::chrono::milliseconds limit);

 private:
  int pid_ = -1;
  bool reaped_ = false;
};

// Xvfb on the first display number this process can claim, :50 and up. Throws when it cannot start.
class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  // Starts the server on the claimed display `number`; false when it ends before it is ready.
  bool start(int number);

  std::unique_ptr<Child> child_;
  int number_ = -1;
  std::string display_;
};

class WebDriver {
 public:
  // A driver for a program started with `env`; it and WebKitWebDriver write to `log_file`. When
  // the running test has failed, the end of what they wrote is shown with its output once they ended.
  explicit WebDriver(const std::map<std::string, std::string>& env, const std::filesystem::path& log_file = {});
  // Ends the session, which the program takes as its windows closed, and waits for the program to
  // end by itself; the running test fails when it does not, or ends with another code than 0.
  ~WebDriver();

  // Starts `binary --automation <extra>`, then WebKitWebDriver on a free loopback port, attached to
  // the program's main view.
  void start_session(const std::filesystem::path& binary, const std::vector<std::string>& extra = {});
  // Runs a script in the page; `json_args` is a JSON array. Returns the JSON text of the value.
  std::string execute(const std::string& script, const std::string& json_args = "[]");
  // Like `execute`, with the last argument being the callback the script calls with its result.
  std::string execute_async(const std::string& script, const std::string& json_args = "[]");
  // A PNG of the window's view.
  std::string screenshot_png();
  // Types `text` with the keyboard into whatever has the focus, one key per character; W3C key
  // codes such as "\uE007" (Enter) may be mixed in.
  void type(const std::string& text);
  // Presses `keys` down in order and lets them go in reverse, like Ctrl+Shift+V as
  // {"\uE009", "\uE008", "v"}.
  void chord(const std::vector<std::string>& keys);
  // Polls `script` (which returns true or false) until true or the limit passes. A script that
  // throws (say, reading an element not drawn yet) counts as not yet; its last error is kept.
  bool wait_until(const std::string& script, std::chrono::milliseconds limit = k_window_patience);
  // What the page script of the last `wait_until` that gave up last threw, or empty.
  const std::string& last_wait_error() const { return last_wait_error_; }
  // A PNG of the window once its picture has settled: the fonts are in, two frames have passed and
  // two pictures in a row are the same (or the limit has passed).
  std::string settled_screenshot_png(std::chrono::milliseconds limit = std::chrono::seconds(20));
  // The handles of the windows the session can drive, and switching the session to one of them.
  std::vector<std::string> window_handles();
  void switch_to_window(const std::string& handle);
  // Loads `url` in the current window.
  void navigate(const std::string& url);
  // Gives the current window this outer size in pixels.
  void set_window_size(int width, int height);
  // Calls a command from the page as the interface would; ["ok", value] or ["err", sentence] as JSON.
  std::string invoke_from_page(const std::string& name, const std::string& json_args = "{}");
  // Switches to the window whose page says it is `label` (its bridge's label), polling until one
  // does or the limit passes; false when none did.
  bool switch_to_label(const std::string& label, std::chrono::milliseconds limit = k_window_patience);

 private:
  std::string request(const std::string& method, const std::string& path, const std::string& body);
  void start_driver(int inspector);
  void end_program();
  std::map<std::string, std::string> env_;
  std::filesystem::path log_file_;
  std::uintmax_t log_start_ = 0;  // the log's size before this driver wrote to it
  std::string program_name_;
  std::unique_ptr<Child> program_;
  std::unique_ptr<Child> driver_;
  int port_ = 0;
  std::string session_;
  std::string last_wait_error_;
};

// Why this build cannot run the tests of the real window, or empty when it can: built without the
// window, or without the interface (the program then carries a placeholder page).
std::string window_tests_unavailable();

// The environment of one `morvik-ide` under test: its own display, a private runtime folder (made
// 0700; the single-instance socket lives there) and its data folders under `config_home`.
std::map<std::string, std::string> window_test_env(const Xvfb& xvfb, const std::filesystem::path& runtime_dir,
                                                   const std::filesystem::path& config_home);

// Writes the project list of the program started with `window_test_env(…, config_home)`: one
// project `project` holding the one repository `repository` at `path`.
void write_one_project(const std::filesystem::path& config_home, std::string_view project, std::string_view repository,
                       const std::filesystem::path& path);

// Writes `script` (a shell script's body) as the program `name` in `folder` and puts `folder` in
// front of this process's PATH in `env`, so the program started with `env` finds it first.
void put_program_first_on_path(std::map<std::string, std::string>& env, const std::filesystem::path& folder,
                               const std::string& name, std::string_view script);

}  // namespace morvik::testing
