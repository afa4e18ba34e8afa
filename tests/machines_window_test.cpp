// Settings → Machines in the real window: an address refused in its own sentence, a machine added
// and kept in elsewhere.json, asked whether it answers, and removed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

TEST(MachinesWindow, AddsChecksAndRemovesAMachine) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Something that takes connections on loopback, for the machine to answer from.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t size = sizeof at;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
  const std::string address = "ssh://me@127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/srv/app";

  Xvfb xvfb;
  TempDir runtime, home;
  // Whether or not an SSH client is installed, the probe ends at this loopback endpoint.
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  WebDriver driver(env, build_dir() / "e2e-machines-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  auto run = [&](const std::string& script, const Json& args = Json::array()) {
    return Json::parse(driver.execute(script, args.dump()));
  };
  auto eventually = [&](const std::string& script) { return driver.wait_until(script, 15s); };
  auto text_of = [&](const std::string& selector) {
    const Json text = run("const e = document.querySelector(arguments[0]); return e ? e.innerText : null", {selector});
    return text.is_string() ? text.get<std::string>() : "(none)";
  };
  auto type_address = [&](const std::string& text) {
    run("const i = document.querySelector('[data-testid=machines-settings] input[name=address]');"
        "i.value = arguments[0]; i.dispatchEvent(new Event('input', { bubbles: true }));"
        "document.querySelector('.machine-add button[type=submit]').click()",
        {text});
  };

  ASSERT_TRUE(eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=settings]')"));
  run("document.querySelector('[data-room=settings]').click()");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=machines-settings] .empty-note')"));

  type_address("git@host:org/repo.git");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=machines-settings] .problem')"));
  EXPECT_EQ(text_of("[data-testid=machines-settings] .problem"),
            "git@host:org/repo.git is a git address — a hosting service's, which gives no shell. Add it as a "
            "repository: it is downloaded with your own git sign-in.");

  type_address(address);
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-machine=m1]')"));
  EXPECT_EQ(text_of("[data-machine=m1] .machine-name"), "app");
  EXPECT_EQ(text_of("[data-machine=m1] .machine-address"), address);
  EXPECT_NE(read_file(home.path() / "com.morvik.ide" / "elsewhere.json").find(address), std::string::npos);

  run("document.querySelector('[data-machine=m1] button').click()");
  EXPECT_TRUE(eventually("return document.querySelector('[data-machine=m1] .machine-reach').innerText === 'Answers'"))
      << text_of("[data-machine=m1]");
  ::close(listener);

  run("[...document.querySelectorAll('[data-machine=m1] button')].find((b) => b.textContent === 'Remove').click()");
  ASSERT_TRUE(eventually("return !document.querySelector('[data-machine=m1]')"));
  EXPECT_EQ(read_file(home.path() / "com.morvik.ide" / "elsewhere.json"), "{\n  \"machines\": []\n}\n");
}

}  // namespace
}  // namespace morvik::testing
