// Settings → Machines in the real window: an address refused in its own sentence, a machine added
// and kept in elsewhere.json, asked whether it answers, and removed; a copy of a machine's folder
// brought into a project, and a terminal opened there, both through a stand-in SSH client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "testsupport/desktop.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Each test runs the built IDE on a private X server with a temporary home, drives its page
// through WebDriver, and then reads what the program left on disk. The first test starts with no
// machines and lets the page create and empty elsewhere.json. The second writes projects.json and
// elsewhere.json before the session starts, so the window opens with one project and one machine
// already in place. Its environment, with the replacement ssh, must be complete before the
// WebDriver is built, because it is passed in there.
TEST(MachinesWindow, AddsChecksAndRemovesAMachine) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  // Something that takes connections on loopback, for the machine to answer from.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  // Nothing here calls accept. The kernel completes connections into the backlog by itself, which
  // is enough for a connect to succeed.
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
  auto eventually = [&](const std::string& script) { return driver.wait_until(script); };
  auto text_of = [&](const std::string& selector) {
    // The braces make a one-element JSON array, which the script reads as arguments[0].
    const Json text = run("const e = document.querySelector(arguments[0]); return e ? e.innerText : null", {selector});
    // A missing element comes back as null. Turning it into "(none)" makes a comparison fail with
    // readable text instead of get throwing.
    return text.is_string() ? text.get<std::string>() : "(none)";
  };
  auto type_address = [&](const std::string& text) {
    // Setting value from a script raises no event, so the input event is sent by hand before the
    // form is submitted.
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

  // The row awaited is m1, so the refused address before it must not have become a machine.
  type_address(address);
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-machine=m1]')"));
  // The expected name is the last part of the path, /srv/app.
  EXPECT_EQ(text_of("[data-machine=m1] .machine-name"), "app");
  EXPECT_EQ(text_of("[data-machine=m1] .machine-address"), address);
  EXPECT_NE(read_file(home.path() / "com.morvik.ide" / "elsewhere.json").find(address), std::string::npos);

  // querySelector takes the first button in the row. The listener has to stay open until the
  // answer has been shown.
  run("document.querySelector('[data-machine=m1] button').click()");
  // EXPECT rather than ASSERT, so a failure here still goes on to close the listener and try the
  // removal.
  EXPECT_TRUE(eventually("return document.querySelector('[data-machine=m1] .machine-reach').innerText === 'Answers'"))
      << text_of("[data-machine=m1]");
  ::close(listener);

  run("[...document.querySelectorAll('[data-machine=m1] button')].find((b) => b.textContent === 'Remove').click()");
  ASSERT_TRUE(eventually("return !document.querySelector('[data-machine=m1]')"));
  // Compares the whole file: removing the last machine leaves an empty list, not a missing file.
  EXPECT_EQ(read_file(home.path() / "com.morvik.ide" / "elsewhere.json"), "{\n  \"machines\": []\n}\n");
}

TEST(MachinesWindow, BringsACopyIntoAProjectAndOpensATerminalThere) {
  if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
  isolate_git();
  Xvfb xvfb;
  TempDir runtime, home, work, bin;
  // Symbolic links are resolved first, so the paths seeded below and searched for later are the
  // real ones.
  const auto root = std::filesystem::canonical(work.path());
  make_repository(root / "shop");
  sh_ok("git clone -q --bare shop srv/app.git", root);
  const auto data = home / "com.morvik.ide";
  // In these nested braces a list of name-value pairs becomes an object, and the extra pair of
  // braces around it makes an array holding that one object.
  write_file(
      data / "projects.json",
      Json{{"projects", {{{"name", "Shop"}, {"repositories", {{{"name", "shop"}, {"path", root / "shop"}}}}}}}}.dump());
  write_file(
      data / "elsewhere.json",
      Json{{"machines", {{{"id", "m1"}, {"address", "me@box:" + (root / "srv/app.git").string()}, {"addedAt", 1}}}}}
          .dump());
  // The SSH client: a terminal says where it is and stays; anything else is git asking for the
  // folder, which is served from this computer.
  const auto asked = bin / "asked";
  auto env = window_test_env(xvfb, runtime.path(), home.path());
  // Logs each argument on its own line, appending across calls. Without -t it shifts until two
  // arguments remain, the host and the command: "-o BatchMode=yes me@box CMD" drops two and runs
  // CMD here. That works because the machine's path is a real folder under root.
  put_program_first_on_path(env, bin.path(), "ssh",
                            "printf '%s\\n' \"$@\" >> '" + asked.string() +
                                "'\nif [ \"$1\" = -t ]; then echo 'a shell on box'; exec sleep 300; fi\n"
                                "while [ $# -gt 2 ]; do shift; done\nexec /bin/sh -c \"$2\"\n");
  WebDriver driver(env, build_dir() / "e2e-machines-reach-webdriver.log");
  driver.start_session(build_dir() / "ide" / "morvik-ide");
  Page page(driver);
  const auto click_in_row = [&](const std::string& label) {
    page.run(
        "[...document.querySelectorAll('[data-machine=m1] button')].find((b) => b.textContent === arguments[0])"
        ".click()",
        {label});
  };

  ASSERT_TRUE(page.click("[data-room=settings]"));
  // The project choice is left as it stands; Shop is the only project seeded.
  ASSERT_TRUE(page.eventually("return !!document.querySelector('[data-machine=m1] select[name=copy-into]')"));
  click_in_row("Bring a copy");
  ASSERT_TRUE(page.eventually(
      "return document.querySelector('[data-machine=m1] .machine-reach').innerText.startsWith('Copied into Shop')"))
      << page.text_of("[data-machine=m1]");
  // The copy lands beside root/shop, and app.git loses its suffix to become app.
  EXPECT_TRUE(std::filesystem::exists(root / "app" / "README.md"));
  EXPECT_NE(read_file(data / "projects.json").find((root / "app").string()), std::string::npos);
  // With BatchMode=yes ssh fails instead of stopping to ask for a password.
  EXPECT_NE(read_file(asked).find("BatchMode=yes"), std::string::npos);

  click_in_row("Open a terminal");
  ASSERT_TRUE(page.eventually(
      "const rows = document.querySelector('[data-testid=team-room] [data-testid=terminal] .xterm-rows');"
      "return !!rows && rows.innerText.includes('a shell on box')"))
      << page.text_of("[data-machine=m1]");
  // The newlines separate logged arguments, so this checks their order too. The "--" ends ssh's
  // options, and the search stops at exec, leaving the rest of the command open.
  EXPECT_NE(read_file(asked).find("-t\n--\nme@box\ncd '" + (root / "srv/app.git").string() + "' && exec"),
            std::string::npos)
      << read_file(asked);
}

}  // namespace
}  // namespace morvik::testing
