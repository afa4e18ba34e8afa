#pragma once
// Tests only: a real headless Chromium with a debugging port of its own, in a profile folder that
// goes with it. `available()` is false where Debian's chromium is not installed.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide::cdp::testing {

class HeadlessChromium {
 public:
  static bool available() { return platform::find_executable("chromium", std::getenv("PATH")).has_value(); }

  HeadlessChromium() {
    platform::Command command;
    command.program = "chromium";
    command.args = {"--headless=new", "--remote-debugging-port=0",  "--user-data-dir=" + profile_.path().string(),
                    "--no-first-run", "--no-default-browser-check", "--disable-gpu",
                    "--mute-audio",   "--window-size=800,600",      "about:blank"};
    // Chromium's sandbox refuses to run as root.
    if (::geteuid() == 0) command.args.insert(command.args.begin(), "--no-sandbox");
    // What it makes in the temporary folder (its singleton socket's folder) goes with its profile:
    // killed, it removes nothing itself.
    command.env_set.emplace_back("TMPDIR", profile_.path().string());
    command.out = platform::Stdio::null();
    command.err = platform::Stdio::null();
    command.grouping = platform::Grouping::new_session;
    if (auto child = platform::spawn(command)) child_.emplace(std::move(*child));
    // Chromium writes the port it picked into DevToolsActivePort once it listens.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (child_ && std::chrono::steady_clock::now() < deadline) {
      std::ifstream file(profile_ / "DevToolsActivePort");
      unsigned value = 0;
      if (file >> value && value > 0) {
        port_ = static_cast<std::uint16_t>(value);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // The debugging port, or nothing when the browser did not come up.
  std::optional<std::uint16_t> port() const { return port_; }

 private:
  morvik::testing::TempDir profile_;
  std::optional<platform::Child> child_;
  std::optional<std::uint16_t> port_;
};

}  // namespace morvik::ide::cdp::testing
