#pragma once
// One running program per person: the first start listens on a Unix socket, a later start hands
// it its arguments and working folder and ends. Works without a D-Bus session bus.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace morvik::ide::shell {

// `$XDG_RUNTIME_DIR/<identifier>.sock`; without that variable, a folder of the person's own
// (mode 0700) under the system's temporary folder. Fails with a sentence when neither is usable.
std::expected<std::filesystem::path, std::string> single_instance_socket_path(const std::string& identifier);

class SingleInstance {
 public:
  // Receives a later start's arguments (its own program path first) and working folder, on the
  // listener's thread.
  using OnSecond = std::function<void(std::vector<std::string> arguments, std::string working_folder)>;

  enum class Outcome { first, handed_over };

  // Hands `arguments` and `working_folder` to a running program listening at `socket_path`
  // (Outcome::handed_over), or becomes that program: listens there and calls `on_second` for
  // every later start (Outcome::first). A peer whose user id differs from ours is refused without
  // a word. A socket left behind by a program that died is replaced.
  static std::expected<std::pair<Outcome, std::unique_ptr<SingleInstance>>, std::string> acquire(
      const std::filesystem::path& socket_path, const std::vector<std::string>& arguments,
      const std::string& working_folder, OnSecond on_second);

  ~SingleInstance();  // stops listening and removes the socket
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(int listener, std::filesystem::path path, OnSecond on_second);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvik::ide::shell
