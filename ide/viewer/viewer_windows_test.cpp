/*
 * Runs the viewer windows against an in-memory shell, so that windows, titles and exit codes can
 * be read back without a display. Each fixture test starts with a temporary folder holding a
 * Markdown file and a picture, and with a hidden main window. Viewers are then opened directly,
 * through a second launch or through the registered commands, and closed through the shell's
 * window action. Labels come from a counter that starts at 1 for each `ViewerWindows`, so the
 * order of openings inside a test decides the labels it expects.
 */
#include "ide/viewer/viewer_windows.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ide/command/registry.hpp"
#include "ide/shell/memory_shell.hpp"
#include "ide/state/events.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using morvik::testing::TempDir;
using morvik::testing::write_file;
using Json = nlohmann::ordered_json;
namespace stdfs = std::filesystem;

// The flag counts only in its exact spelling and place, so "--View" and a flag after the file are
// no request at all. Parsing does not judge the path beyond its encoding: "relative.md" comes back
// as a path here and is refused only on opening. In the last row the lone byte 0xE9 is not valid
// UTF-8.
TEST(ViewRequest, OnlyAnExactViewFlagRightAfterTheProgramAsksAndExactlyOneFileMustFollow) {
  const std::string none = "none";
  const std::string no_file = "refused: \u201cView in Morvik\u201d was given no file.";
  const std::string more =
      "refused: \u201cView in Morvik\u201d takes exactly one file and was given more, so none "
      "of them was opened.";
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  for (const auto& c : std::initializer_list<Case>{
           {{"morvik-ide"}, none},
           {{"morvik-ide", "--View", "/a.md"}, none},
           {{"morvik-ide", "-view", "/a.md"}, none},
           {{"morvik-ide", "/a.md", "--view"}, none},
           {{"morvik-ide", "--view"}, no_file},
           {{"morvik-ide", "--view", "/a.md"}, "path: /a.md"},
           {{"morvik-ide", "--view", "relative.md"}, "path: relative.md"},
           {{"morvik-ide", "--view", "/a.md", "/b.md"}, more},
           {{"morvik-ide", "--view", "/caf\xe9.md"}, "refused: That path has characters no file name has."},
       }) {
    const auto request = view_request_from_arguments(c.arguments);
    // The variant is flattened to one text, so a single expectation covers all three outcomes; an
    // empty request leaves "none" standing.
    std::string got = none;
    if (const auto* p = std::get_if<ViewPath>(&request)) got = "path: " + p->path;
    if (const auto* r = std::get_if<ViewRefusal>(&request)) got = "refused: " + r->text;
    EXPECT_EQ(got, c.expected) << c.arguments.back();
  }
}

class Viewers : public ::testing::Test {
 protected:
  // The Markdown text carries a picture link with a query and a script element because the command
  // test looks at what rendering makes of both. The main window is hidden, since closing the last
  // viewer ends the program only in that state.
  void SetUp() override {
    write_file(dir_ / "a.md", "# Notes\n\n![pic](pic.png?raw=1)\n\n<script>alert(1)</script>\n");
    write_file(dir_ / "pic.png", "\x89PNG not really");
    (void)shell_.create_window({.label = "main", .visible = false});
  }
  std::string file(std::string_view name) const { return (dir_ / name).string(); }

  TempDir dir_;
  shell::MemoryShell shell_;
  // Holds a reference to `shell_`, so it must be declared after it: members are built in order and
  // destroyed in reverse. The class derives from `enable_shared_from_this`, hence the shared
  // pointer.
  std::shared_ptr<ViewerWindows> viewers_ = std::make_shared<ViewerWindows>(shell_);
};

TEST_F(Viewers, EveryOpeningUsesUpANumberAndAWindowThatFailsLeavesNothingBehind) {
  EXPECT_EQ(viewers_->open(ViewPath{file("a.md")}), "viewer-1");
  // This fails one creation only: the attempt below uses up number 2, and the next opening
  // succeeds as "viewer-3".
  shell_.fail_next_window("no display");
  EXPECT_EQ(viewers_->open(ViewPath{file("a.md")}),
            std::unexpected(std::string("The viewer could not open (no display).")));
  // The failed window must leave no entry in the table, so its label answers like one that was
  // never given out.
  EXPECT_EQ(viewers_->lookup("viewer-2"), std::unexpected(std::string("This window has no file.")));
  EXPECT_EQ(viewers_->open(ViewPath{file("a.md")}), "viewer-3");  // the same file twice: two windows

  const auto* window = shell_.window("viewer-3");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->title, "a.md \u00b7 Morvik");
  EXPECT_EQ(window->page, "/index.html");
  EXPECT_EQ(std::tie(window->width, window->height, window->min_width, window->min_height),
            std::tuple(980, 760, 480, 360));
  EXPECT_TRUE(window->decorated && window->visible);
  EXPECT_EQ(viewers_->lookup("viewer-1"), stdfs::path(file("a.md")));
  // One entry for each shown file, without merging: "viewer-1" and "viewer-3" show the same file,
  // so its folder appears twice.
  EXPECT_EQ(viewers_->folders(), (std::vector<std::string>{dir_.path().string(), dir_.path().string()}));
}

TEST_F(Viewers, APathThePathCheckRefusesStillOpensAWindowThatShowsWhy) {
  // The link points to a file that exists, so the refusal is for being a link and not for a
  // missing target.
  stdfs::create_symlink(dir_ / "a.md", dir_ / "link.md");
  struct Case {
    ViewRequest request;
    std::string refusal;
  };
  for (const auto& c : std::initializer_list<Case>{
           {ViewPath{"notes.md"}, "notes.md is not a full path on this computer (it should start with /)."},
           {ViewPath{file("link.md")}, file("link.md") + " is a link to somewhere else, so it isn't opened from here."},
           {ViewRefusal{"\u201cView in Morvik\u201d was given no file."},
            "\u201cView in Morvik\u201d was given no file."},
       }) {
    auto label = viewers_->open(c.request);
    ASSERT_TRUE(label) << c.refusal;
    // With no file to name, the window gets the general title instead of "a.md · Morvik".
    EXPECT_EQ(shell_.window(*label)->title, "Morvik viewer");
    EXPECT_EQ(viewers_->lookup(*label), std::unexpected(c.refusal));
  }
  // An empty list, not `nullopt`: the table can be read, but entries that hold a refusal
  // contribute no folder.
  EXPECT_EQ(viewers_->folders(), std::vector<std::string>{});
}

TEST_F(Viewers, ClosingTheLastViewerEndsTheProgramOnlyWhileTheMainWindowIsHidden) {
  const auto a = viewers_->open(ViewPath{file("a.md")});
  const auto b = viewers_->open(ViewPath{file("a.md")});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(shell_.window_action(*a, shell::WindowAction::close));
  EXPECT_EQ(shell_.exit_code(), std::nullopt);  // one viewer is left
  EXPECT_EQ(viewers_->lookup(*a), std::unexpected(std::string("This window has no file.")));
  ASSERT_TRUE(shell_.window_action(*b, shell::WindowAction::close));
  EXPECT_EQ(shell_.exit_code(), 0);

  // The visible main window needs a shell of its own, and with it a second `ViewerWindows`,
  // because the fixture's one is bound to `shell_`.
  shell::MemoryShell shown;
  (void)shown.create_window({.label = "main", .visible = true});
  auto viewers = std::make_shared<ViewerWindows>(shown);
  const auto c = viewers->open(ViewPath{file("a.md")});
  ASSERT_TRUE(c && shown.window_action(*c, shell::WindowAction::close));
  EXPECT_EQ(shown.exit_code(), std::nullopt);
}

TEST_F(Viewers, ABrokenTableRefusesOpeningsAndLookupsAndClosingThenEndsAHiddenProgram) {
  // Two viewers are opened so that one remains when the other closes; the exit code at the end
  // then comes from the broken table and not from an empty one.
  const auto a = viewers_->open(ViewPath{file("a.md")});
  const auto b = viewers_->open(ViewPath{file("a.md")});
  ASSERT_TRUE(a && b);
  viewers_->poison_for_test();
  const std::string unavailable = "The viewer is unavailable just now.";
  EXPECT_EQ(viewers_->open(ViewPath{file("a.md")}), std::unexpected(unavailable));
  EXPECT_EQ(shell_.window("viewer-3"), nullptr);
  EXPECT_EQ(viewers_->lookup(*a), std::unexpected(unavailable));
  EXPECT_EQ(viewers_->folders(), std::nullopt);
  ASSERT_TRUE(shell_.window_action(*a, shell::WindowAction::close));
  EXPECT_EQ(shell_.exit_code(), 0);  // no count can be taken, so the hidden program ends
}

TEST_F(Viewers, ASecondLaunchOpensItsViewerOrBringsTheMainWindowForward) {
  // A flag without a file is still a view request: it opens a window with the refusal and leaves
  // the main window hidden.
  on_second_instance(shell_, *viewers_, {"morvik-ide", "--view"});
  ASSERT_NE(shell_.window("viewer-1"), nullptr);
  EXPECT_EQ(viewers_->lookup("viewer-1"),
            std::unexpected(std::string("\u201cView in Morvik\u201d was given no file.")));
  EXPECT_FALSE(shell_.window("main")->visible);
  // The misspelt flag makes this an ordinary launch, so the main window comes forward and the file
  // after it opens no viewer.
  on_second_instance(shell_, *viewers_, {"morvik-ide", "--View", file("a.md")});
  EXPECT_TRUE(shell_.window("main")->visible);
  EXPECT_EQ(shell_.window_labels(), (std::vector<std::string>{"main", "viewer-1"}));
}

// The four commands as a viewer page and the interface call them.
TEST_F(Viewers, CommandsAnswerForTheCallingWindow) {
  CommandList commands;
  // Handing in the fixture's viewers keeps the test independent of the ones offered to the whole
  // program.
  register_viewer_commands(commands, [this] { return viewers_; });
  auto states = std::make_shared<StateRegistry>();
  auto emitter = std::make_shared<Emitter>();
  // `window` is the label of the calling window, by which the viewer commands choose the file.
  // This helper suits the commands that answer at once; `viewer_open` answers through a responder
  // and has its own helper below.
  const auto call = [&](std::string_view window, std::string_view name,
                        std::string_view args = "{}") -> std::expected<Json, std::string> {
    auto answer = commands.call(name, args, CommandContext(std::string(window), states, emitter, nullptr));
    if (!answer) return std::unexpected(answer.error());
    return Json::parse(*answer);
  };
  const auto open = [&](const std::string& path) {
    // Shared with the responder's callback, which holds its own copy and can therefore write the
    // answer whenever it comes.
    auto answered = std::make_shared<std::optional<shell::MemoryShell::Answer>>();
    shell::Responder responder("viewer_open", [answered](bool ok, std::string text) {
      *answered = shell::MemoryShell::Answer{ok, std::move(text)};
    });
    (*commands.find("viewer_open"))(*CommandArgs::parse("viewer_open", Json{{"path", path}}.dump()),
                                    CommandContext("main", states, emitter, nullptr), responder);
    // The opening waits as pending work of the shell; without this step no answer would have
    // arrived and the fallback "no answer" would be returned.
    shell_.run_pending();
    return answered->value_or(shell::MemoryShell::Answer{false, "no answer"});
  };

  // Unlike `ViewerWindows::open`, the command refuses a bad path without opening a window, and it
  // uses up no number: the next opening is "viewer-1".
  const auto refused = open("notes.md");
  EXPECT_EQ(std::tie(refused.ok, refused.text),
            std::tuple(false, "notes.md is not a full path on this computer (it should start with /)."));
  EXPECT_EQ(shell_.window_labels(), std::vector<std::string>{"main"});
  // Blanks and quotation marks around the path are taken off before it is checked.
  const auto opened = open(" \"" + file("a.md") + "\" ");
  EXPECT_EQ(std::tie(opened.ok, opened.text), std::tuple(true, "null"));
  ASSERT_NE(shell_.window("viewer-1"), nullptr);

  auto answer = call("viewer-1", "viewer_file");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["name"], "a.md");
  EXPECT_EQ((*answer)["kind"], "markdown");
  EXPECT_EQ((*answer)["refused"], nullptr);

  auto html = call("viewer-1", "viewer_markdown");
  ASSERT_TRUE(html) << html.error();
  const std::string text = html->get<std::string>();
  // The link was "pic.png?raw=1", so the query has to be dropped to find the file, whose bytes are
  // then embedded in the page.
  EXPECT_NE(text.find("src=\"data:image/png;base64,"), std::string::npos) << text;
  EXPECT_EQ(text.find("<script>"), std::string::npos) << text;

  auto url = call("viewer-1", "viewer_preview_url");
  ASSERT_TRUE(url) << url.error();
  EXPECT_TRUE(url->get<std::string>().starts_with("morvik-preview://localhost/")) << *url;
  EXPECT_TRUE(url->get<std::string>().ends_with("/a.md")) << *url;

  const std::string no_file = "This window has no file.";
  // The main window shows no file, so these two commands fail, while `viewer_file` succeeds and
  // carries the same sentence in `refused`.
  EXPECT_EQ(call("main", "viewer_markdown"), std::unexpected(no_file));
  EXPECT_EQ(call("main", "viewer_preview_url"), std::unexpected(no_file));
  EXPECT_EQ((*call("main", "viewer_file"))["refused"], no_file);
  EXPECT_FALSE(call("", "viewer_file"));  // not a window of the interface
}

}  // namespace
}  // namespace morvik::ide
