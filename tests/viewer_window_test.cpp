// Viewer windows of the real `morvik-ide` under a private X server: what the X server shows of a
// "View in" launch, how it ends, and the viewer page and the preview scheme driven over WebDriver.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "testsupport/desktop.hpp"
#include "testsupport/testsupport.hpp"

// Last: Xlib defines short macros (Bool, Status, None) that other headers must not see.
#include <X11/Xlib.h>

namespace morvik::testing {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The program's top-level windows as the X server knows them. With no window manager on the
// private server, they are the root window's own children.
class XServer {
 public:
  struct TopWindow {
    ::Window id;
    std::string title;
  };

  explicit XServer(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) throw std::runtime_error("cannot open X display " + display);
    // A window may go between listing it and asking about it; that is an answer, not a failure
    // (Xlib's own handler would end the test program).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XServer() { XCloseDisplay(display_); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // The windows that are on the screen and have a title.
  std::vector<TopWindow> shown() {
    std::vector<TopWindow> out;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      if (!XGetWindowAttributes(display_, children[i], &attributes) || attributes.map_state != IsViewable) continue;
      if (auto title = title_of(children[i]); !title.empty()) out.push_back({children[i], title});
    }
    if (children) XFree(children);
    return out;
  }

  // Asks the window to close, as a window manager's close button does.
  void close(::Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  std::string title_of(::Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    std::string title;
    if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
      title.assign(reinterpret_cast<const char*>(data), items);
      XFree(data);
    }
    return title;
  }

  Display* display_;
};

class ViewerWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    env_ = window_test_env(xvfb_, runtime_dir_.path(), home_ / "config");
    write_file(files_ / "a.md",
               "# Notes\n\nA line with **bold** words.\n\n![a square](square.svg)\n\n"
               "<script>window.__ran = true</script>\n\n[a trap](javascript:window.__ran=true)\n");
    write_file(files_ / "square.svg",
               "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='60'>"
               "<rect width='120' height='60' rx='8' fill='#d9b87a'/></svg>");
    write_file(files_ / "page.html", "<p>Hello from the page</p><script>document.title = 'ran'</script>");
    write_file(files_ / ".git" / "config", "[remote \"origin\"]\n\turl = https://person:secret@example.com/r\n");
  }

  static std::filesystem::path program() { return build_dir() / "ide" / "morvik-ide"; }
  std::string file(std::string_view name) const { return (files_ / name).string(); }

  static void save_artefact(WebDriver& driver, const std::string& name) {
    const std::string png = driver.settled_screenshot_png();
    ASSERT_GT(png.size(), 1000u);
    const auto folder = build_dir() / "artefacts";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << png;
  }

  Xvfb xvfb_;
  TempDir runtime_dir_;
  TempDir home_;
  TempDir files_;
  std::map<std::string, std::string> env_;
};

TEST_F(ViewerWindows, AViewLaunchShowsOnlyItsViewerAndEndsWithStatusZeroWhenItCloses) {
  struct Case {
    std::vector<std::string> arguments;
    std::string title;
  };
  for (const auto& c :
       std::initializer_list<Case>{{{"--view", file("a.md")}, "a.md \u00b7 Morvik"}, {{"--view"}, "Morvik viewer"}}) {
    auto env = env_;
    env["MORVIK_IDE_CONFIG"] = (home_ / "own").string();  // a program of its own, not a hand-over
    std::vector<std::string> argv = {program().string()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Child launched(argv, env, build_dir() / "e2e-view-launch.log");
    XServer x(xvfb_.display());

    std::vector<XServer::TopWindow> shown;
    const auto until = std::chrono::steady_clock::now() + k_window_patience;
    while (shown.empty() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
      shown = x.shown();
    }
    ASSERT_EQ(shown.size(), 1u) << "the viewer did not come up alone: " << c.title;
    EXPECT_EQ(shown[0].title, c.title);
    std::this_thread::sleep_for(300ms);  // the main window must stay hidden, not merely come later
    ASSERT_EQ(x.shown().size(), 1u) << c.title;

    x.close(shown[0].id);
    EXPECT_EQ(launched.wait_for(k_window_patience), 0) << c.title;
  }
}

TEST_F(ViewerWindows, TheViewerPageShowsMarkdownRefusalsAndPagesFromThePreviewScheme) {
  WebDriver driver(env_, build_dir() / "e2e-viewer-webdriver.log");
  driver.start_session(program(), {"--view", file("a.md")});
  ASSERT_TRUE(driver.switch_to_label("viewer-1"));
  ASSERT_TRUE(driver.wait_until("return !!document.querySelector('[data-testid=viewer-markdown] h1')"))
      << driver.execute("return document.body.innerHTML");
  EXPECT_EQ(driver.execute("return document.querySelector('[data-testid=viewer-markdown] h1').textContent"),
            "\"Notes\"");
  EXPECT_EQ(
      driver.execute(
          "return document.querySelector('[data-testid=viewer-markdown] img').src.startsWith('data:image/svg+xml')"),
      "true");
  // Raw HTML is shown as text and the script link goes nowhere: nothing ran in a window that can
  // call commands.
  EXPECT_EQ(driver.execute("return document.querySelectorAll('[data-testid=viewer-markdown] script').length"), "0");
  driver.execute(
      "const a = [...document.querySelectorAll('[data-testid=viewer-markdown] a')]"
      "  .find((e) => e.textContent === 'a trap'); if (a) a.click();");
  EXPECT_EQ(driver.execute("return window.__ran === undefined"), "true");
  EXPECT_EQ(driver.execute_async("const done = arguments[0];"
                                 "window.__MORVIK__.invoke('plugin:window|title').then(done, done);"),
            "\"a.md \u00b7 Morvik\"");
  EXPECT_EQ(driver.execute_async("const done = arguments[0];"
                                 "window.__MORVIK__.invoke('projects_list').then(() => done('answered'), done);"),
            "\"A viewer window only shows its own file.\"");
  save_artefact(driver, "morvik-ide-viewer-markdown.png");

  // A later launch with no file, handed to this program, opens a viewer that says why.
  Child refused({program().string(), "--view"}, env_, build_dir() / "e2e-view-refused.log");
  EXPECT_EQ(refused.wait_for(k_window_patience), 0);
  ASSERT_TRUE(driver.switch_to_label("viewer-2"));
  ASSERT_TRUE(driver.wait_until("return !!document.querySelector('[data-testid=viewer-refused]')"));
  EXPECT_EQ(driver.execute("return document.querySelector('[data-testid=viewer-refused] p').textContent"),
            "\"\u201cView in Morvik\u201d was given no file.\"");
  save_artefact(driver, "morvik-ide-viewer-refused.png");

  // An HTML file is framed from the preview scheme, which serves the viewed folder without scripts
  // and nothing outside it.
  Child page({program().string(), "--view", file("page.html")}, env_, build_dir() / "e2e-view-page.log");
  EXPECT_EQ(page.wait_for(k_window_patience), 0);
  ASSERT_TRUE(driver.switch_to_label("viewer-3"));
  ASSERT_TRUE(driver.wait_until("return !!document.querySelector('[data-testid=viewer-frame]')"));
  const auto src =
      Json::parse(driver.execute("return document.querySelector('[data-testid=viewer-frame]').src")).get<std::string>();
  ASSERT_TRUE(src.starts_with("morvik-preview://localhost/")) << src;
  save_artefact(driver, "morvik-ide-viewer-page.png");
  driver.navigate(src);
  EXPECT_TRUE(
      driver.wait_until("const p = document.querySelector('p'); return !!p && p.textContent === 'Hello from the page'"))
      << driver.execute("return document.documentElement.outerHTML");
  EXPECT_EQ(driver.execute("return document.title"), "\"\"");  // the page's own script did not run
  driver.navigate(src.substr(0, src.rfind('/')) + "/..%2F..%2Fetc%2Fpasswd");
  EXPECT_TRUE(driver.wait_until("return document.body.textContent.endsWith('is outside the folder')"))
      << driver.execute("return document.body.textContent");
  // The folder's git folder, where a clone may have stored a credential, is a file it does not serve.
  driver.navigate(src.substr(0, src.rfind('/')) + "/.git/config");
  EXPECT_TRUE(driver.wait_until("return document.body.textContent === 'There is no such file here.'"))
      << driver.execute("return document.body.textContent");
  driver.navigate("morvik-preview://localhost/2f6574632f/passwd");
  EXPECT_TRUE(
      driver.wait_until("return document.body.textContent === \"Only a project's own folders are shown here.\""))
      << driver.execute("return document.body.textContent");
}

}  // namespace
}  // namespace morvik::testing
