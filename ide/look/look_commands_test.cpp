/*
 * Drives the look commands by name and as JSON text, so argument decoding, handlers and answers
 * are tested together. A rig supplies temporary folders, a preview registry the test fills by hand
 * and an `open_room` that records its calls. The failure tests need no browser, since they end
 * before a page is drawn. One test calls open_checkout_room directly on a real repository, and the
 * last runs check, picture, approval and second check in headless Chromium, each step using the
 * results of the one before.
 */
#include "ide/look/look_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <thread>

#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/command/registry.hpp"
#include "ide/look/look_site_test_support.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/state/events.hpp"
#include "ide/state/state_registry.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The look's commands over a preview registry and a room the test names.
struct LookCommandRig {
  // Two separate folders: `data` takes what the runs produce, `checkout` plays the repository with
  // its design/look.
  testing::TempDir data, checkout;
  std::shared_ptr<StateRegistry> states = std::make_shared<StateRegistry>();
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>();
  std::shared_ptr<PreviewRegistry> previews = std::make_shared<PreviewRegistry>(data.path() / "pictures");
  std::shared_ptr<LookReach> reach = std::make_shared<LookReach>();
  CommandList commands;
  // Built from `states` and `emitter`, so it must stay declared below them: members are
  // initialised in order of declaration.
  CommandContext ctx{"main", states, emitter, nullptr};
  // The folders `open_room` was asked for, which lets a test prove that no room was opened.
  std::vector<std::string> opened;

  // The lambdas capture `this`, so a rig must stay where it was built and not be copied or moved.
  // The registry shares `reach` with the rig, so a test can still change a limit after
  // construction.
  LookCommandRig() {
    register_look_commands(commands);
    reach->data_folder = data.path();
    reach->preview_poll = 5ms;
    reach->checkouts = [this] { return std::vector<sfs::path>{checkout.path()}; };
    reach->open_room = [this](const std::string& folder) -> std::expected<LookRoom, std::string> {
      opened.push_back(folder);
      if (folder == "/nowhere") return std::unexpected(folder + " is not inside a git repository.");
      // The id matches the one put_preview gives its preview; with another id each wait would end
      // as closed.
      return LookRoom{"site", checkout.path(), "p1"};
    };
    states->add(reach);
    states->add(previews);
  }
  void put_preview(std::string state, std::optional<std::string> url = {}, std::optional<std::string> problem = {}) {
    // The lock is held until the function returns, so a reader taking it cannot find the list
    // between clear and push_back, when the preview would look closed.
    auto list = previews->previews.lock();
    (*list)->clear();
    Preview preview;
    preview.id = "p1";
    preview.state = std::move(state);
    preview.url = std::move(url);
    preview.problem = std::move(problem);
    (*list)->push_back(preview);
  }
  std::expected<Json, std::string> call(std::string_view name, const Json& args) {
    auto answer = commands.call(name, args.dump(), ctx);
    if (!answer) return std::unexpected(answer.error());
    return Json::parse(*answer);
  }
};

TEST(LookCheckCommand, WaitsForTheRoomsPreviewAndAnswersWhyItCannotCheck) {
  LookCommandRig rig;
  // Ten polls of 5 ms fit in this limit. The expected sentence still says two minutes because its
  // text is fixed, not made from `preview_limit`.
  rig.reach->preview_limit = 50ms;
  struct Case {
    std::function<void()> preview;
    std::string error;
  };
  // The first case must stay first: it relies on the registry still being empty, and each later
  // case leaves a preview behind. The last one is ready but has no address, so it runs into the
  // limit like the one still starting.
  for (const auto& c : std::initializer_list<Case>{
           {[] {}, "The preview was closed."},
           {[&] { rig.put_preview("failed", std::nullopt, "npm run dev exited."); }, "npm run dev exited."},
           {[&] { rig.put_preview("failed"); }, "The preview could not start."},
           {[&] { rig.put_preview("starting"); }, "The preview did not come up within two minutes."},
           {[&] { rig.put_preview("ready"); }, "The preview did not come up within two minutes."},
       }) {
    c.preview();
    EXPECT_EQ(rig.call("look_check", {{"repository", rig.checkout.path().string()}}).error(), c.error);
  }
  EXPECT_EQ(rig.call("look_check", {{"repository", "/nowhere"}}).error(), "/nowhere is not inside a git repository.");
  // None of the refusals above got as far as creating the run folder.
  EXPECT_FALSE(sfs::exists(rig.data.path() / "look"));

  // A change is read before anything runs: its kind names its fields, all required strings.
  rig.opened.clear();
  // In turn: a field is missing, the kind is unknown, and a number stands where a string is
  // required.
  for (const Json& change :
       {Json{{"kind", "token"}, {"var", "--a"}}, Json{{"kind", "paint"}, {"var", "--a"}, {"before", "red"}},
        Json{{"kind", "declaration"}, {"selector", ".a"}, {"property", 1}, {"before", "red"}}}) {
    auto refused = rig.call("look_check", {{"repository", "/x"}, {"change", change}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("invalid args `change` for command `look_check`")) << refused.error();
  }
  // Had decoding let one of these through, the handler would have called `open_room` and left "/x"
  // here.
  EXPECT_TRUE(rig.opened.empty());
}

TEST(LookCheckCommand, WithoutADesignRoomChecksTheRepositorysOwnCheckoutThroughItsPreview) {
  testing::isolate_git();
  testing::TempDir plain, repo;
  testing::make_repository(repo.path());
  auto previews = std::make_shared<PreviewRegistry>(plain.path() / "pictures");
  // The hooks are empty in both calls, so this answer also shows that the folder is examined
  // before a preview is started.
  EXPECT_EQ(open_checkout_room(previews, {}, plain.path().string()).error(),
            plain.path().string() + " is not inside a git repository.");
  // The repository is found from any folder of it; its preview's own sentence stops the check.
  std::filesystem::create_directories(repo.path() / "src");
  // Getting the preview's sentence from `src`, which is not the top folder, shows that the
  // repository was found from below.
  EXPECT_EQ(open_checkout_room(previews, {}, (repo.path() / "src").string()).error(),
            "The preview browser is not available.");
}

TEST(LookCheckCommand, StopsWaitingWhenThePreviewIsClosedMeanwhile) {
  LookCommandRig rig;
  // `preview_limit` keeps its default of 120 seconds here, so an early end can only come from the
  // preview disappearing.
  rig.put_preview("starting");
  // The delay lets the command begin polling first; the list is then cleared under its lock from
  // this second thread.
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    (*rig.previews->previews.lock())->clear();
  });
  // The null `change` is accepted as no change, since the command gets as far as waiting.
  EXPECT_EQ(rig.call("look_check", {{"repository", "/x"}, {"change", nullptr}}).error(), "The preview was closed.");
  // A std::thread destroyed while still joinable ends the program, and this one also uses `rig` by
  // reference.
  closer.join();
}

TEST(LookCheckCommandRealChromium, ChecksApprovesAndShowsTheRoomsPictures) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  LookCommandRig rig;
  sfs::create_directories(rig.checkout.path() / "design");
  // One size and no pages: the default page "/" then gives a single shot, the `shots[0]` used
  // below. The temporary stream closes at the end of the statement, so the file is complete before
  // the check reads it.
  std::ofstream(rig.checkout.path() / "design/look.json") << R"({"sizes": [["narrow", 300, 200]]})";
  look_testing::LookSite site;
  rig.put_preview("ready", site.address());

  auto first = rig.call("look_check", {{"repository", rig.checkout.path().string()}});
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["repository"], "site");
  EXPECT_EQ((*first)["summary"], "site's look is not as approved — nothing approved yet for narrow.");
  EXPECT_EQ((*first)["shots"][0]["outside"], nullptr);
  // ordered_json keeps keys in the order they were parsed, so this pins the order of the report's
  // fields as well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : first->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "repository", "dir", "shots", "passes", "summary"}));

  auto shown = rig.call("picture_read", {{"path", (*first)["shots"][0]["now"]}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(shown->get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo"));

  // Approval takes the display name and the report's id, not the folder. It has to come before the
  // second check, which compares against the picture kept here.
  auto approved = rig.call("look_approve", {{"repository", "site"}, {"report", (*first)["id"]}});
  ASSERT_TRUE(approved) << approved.error();
  EXPECT_EQ(*approved, Json::array({"design/look/home@narrow.png"}));

  site.set_colour("rgb(255, 0, 0)");
  // The keys are deliberately out of order and one is unknown; neither stops the change from being
  // read. Its selector lets the summary say where the differing pixels lie.
  auto second = rig.call("look_check", {{"repository", rig.checkout.path().string()},
                                        {"change",
                                         {{"before", "rgb(0, 0, 255)"},
                                          {"selector", ".box"},
                                          {"kind", "declaration"},
                                          {"property", "background-color"},
                                          {"unused", true}}}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["summary"],
            "site's look is not as approved — narrow: 2000 pixels differ — all of them where the change applies.");
  auto marked = rig.call("picture_read", {{"path", (*second)["shots"][0]["marked"]}});
  ASSERT_TRUE(marked) << marked.error();
  auto kept = rig.call("picture_read", {{"path", (*second)["shots"][0]["approved"]}});
  ASSERT_TRUE(kept) << kept.error();
  // The approved picture comes back equal to the one first shown, so approving did not alter it.
  EXPECT_EQ(*kept, *shown);
  // is_empty throws for a missing path, so the folder must exist and hold nothing once both runs
  // are over.
  EXPECT_TRUE(sfs::is_empty(rig.data.path() / "look-browser"));
}

}  // namespace
}  // namespace morvik::ide
