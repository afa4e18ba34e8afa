// The Extensions room in the real window, over a library served on this computer and signed with
// keys made at test time: the store's catalogue checked, an offer seen and approved, the extension
// restarted, turned off and on, an update waiting and approved, the kept version rolled back to, the
// extension removed, and the library turned off.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <thread>

#include "extensions-host/host_test_support.hpp"
#include "extensions-host/library_test_support.hpp"
#include "extensions-host/wasm/fixtures_test_support.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/bundle_test_support.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "testsupport/connections_fixture.hpp"
#include "testsupport/desktop.hpp"
#include "testsupport/fake_agent.hpp"
#include "testsupport/page.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::testing {
namespace {

namespace ext = morvik::extensions;
using Json = nlohmann::json;

// Built on first call and shared by the whole process. index_of signs with this key and SetUp
// writes its public half into library.json, so both must come from the same object or the window
// could not verify the index it fetches.
const ext::testing::MinisignCli& library_key() {
  static const ext::testing::MinisignCli k;
  return k;
}
// A second key, apart from the library's: it signs the bundles, while the index signed by
// library_key carries its public half as the publisher's key. Trust therefore runs from
// library.json to the index, and from the index to a bundle.
const ext::testing::MinisignCli& publisher_key() {
  static const ext::testing::MinisignCli k;
  return k;
}

// What the two sides of the library need from one build: the bytes are served as the .mvx file,
// and the hash goes into the index entry that describes that file.
struct Bundle {
  std::string bytes;
  std::string content_hash;
};

// Signs the members, packs them with tar and then gzip. The version goes into the manifest, the
// signing and the readme, so bundles of two versions differ in content and not just in name.
Bundle notes_bundle(const std::string& version) {
  Bundle bundle;
  bundle.bytes = ext::testing::gzip(ext::testing::tar_archive(ext::testing::signed_members(
      publisher_key(), {{"manifest.json", ext::testing::bundle_manifest(version)}, {"readme.txt", "notes " + version}},
      version)));
  // The hash is taken from the product's own bundle reader instead of being computed a second time
  // here, so what the index promises is what that reader finds in the same bytes.
  bundle.content_hash =
      ext::read_bundle(bundle.bytes, publisher_key().public_key(), ext::built_in_host_profile())->content_hash;
  return bundle;
}

// Notes at `version` as a program whose component is a core module, which no host of extensions runs.
Bundle core_module_notes(const std::string& version) {
  // Valid WebAssembly of the wrong kind. Because the bundle around it is signed and listed like
  // the others, the refusal the test waits for concerns the program itself and not a signature, a
  // hash or a missing file.
  const auto core = wasm::testing::wat("(module (func (export \"f\")))");
  Bundle bundle;
  bundle.bytes = ext::testing::gzip(ext::testing::tar_archive(ext::testing::signed_members(
      publisher_key(),
      {{"manifest.json", R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":")" + version +
                             R"(","ide_api":"^0.1","kind":["program"],"entry":"main.wasm","permissions":{},)"
                             R"("contributes":{}})"},
       {"main.wasm", std::string(core.begin(), core.end())}},
      version)));
  bundle.content_hash =
      ext::read_bundle(bundle.bytes, publisher_key().public_key(), ext::built_in_host_profile())->content_hash;
  return bundle;
}

// Hash and size come from the bundle itself, so the entry matches the served bytes. The file name
// must agree with the path given to library_.serve: release("1.0.0", first_) names
// morvik.notes-1.0.0.mvx, which SetUp serves under /extensions/bundles/.
std::string release(const std::string& version, const Bundle& bundle) {
  return R"({"version":")" + version + R"(","file":"morvik.notes-)" + version + R"(.mvx","contentHash":")" +
         bundle.content_hash + R"(","size":)" + std::to_string(bundle.bytes.size()) +
         R"(,"ideApi":"^0.1","permissions":[],"status":"current","note":""})";
}

// The library's index with this counter, listing Notes at these releases, newest first.
std::string index_of(int counter, const std::string& releases) {
  // The releases are pasted as they are between the brackets of "versions", so a caller with two
  // of them joins them with a comma itself. The signature covers the finished text, which means
  // any change to the index has to go through here and be signed again.
  return ext::testing::served_index(
      library_key(),
      R"({"library":"morvik","counter":)" + std::to_string(counter) +
          R"(,"issued":1,"expires":4000000000,"publishers":[{"id":"morvik","name":"Morvik","key":")" +
          publisher_key().public_key() +
          R"(","status":"current"}],"revoked":{"keys":[],"bundles":[]},"extensions":[{"id":"morvik.notes","name":"Notes","publisher":"morvik","description":"Notes beside the code.","versions":[)" +
          releases + "]}]}");
}

// Starts the real window against a library served by the test. Fixtures built on this one do their
// own preparation first and call this SetUp last, because the program is started at its end and
// finds its files, its PATH and its library address as they are by then.
class ExtensionsRoom : public ::testing::Test {
 protected:
  // The order matters: bundles are built before the index that quotes their hashes, the index is
  // served and library.json written before the program starts, and the environment is complete
  // before the driver receives it.
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, but GTEST_SKIP returns from just the
    // function it stands in. Derived fixtures therefore repeat this check before they prepare
    // anything of their own.
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::filesystem::create_directories(home_ / "home");
    first_ = notes_bundle("1.0.0");
    // Built and served from the beginning, yet not offered: the first index lists 1.0.0 alone, and
    // 1.1.0 becomes an update once a test serves an index that names it.
    second_ = notes_bundle("1.1.0");
    library_.serve("/extensions/bundles/morvik.notes-1.0.0.mvx", first_.bytes);
    library_.serve("/extensions/bundles/morvik.notes-1.1.0.mvx", second_.bytes);
    library_.serve("/extensions/index.json", index_of(1, release("1.0.0", first_)));
    // An empty library_address_ means the library served here. A derived fixture that wants
    // another address must set it before calling this SetUp, since it is read once, at this point.
    write_file(home_ / "library.json", Json{{"address", library_address_.empty() ? library_.base() : library_address_},
                                            {"key", library_key().public_key()}}
                                           .dump());
    auto env = window_test_env(xvfb_, runtime_.path(), home_.path());
    // HOME is a folder inside the temporary directory, so whatever the program looks up under the
    // person's home stays within the test and apart from the real one.
    env["HOME"] = (home_ / "home").string();
    // Applied just when a derived fixture has already made agents_; making them after this line
    // would leave the program with the PATH it had.
    if (agents_) env["PATH"] = agents_->path_value();
    env["MORVIK_AUTOMATION_LIBRARY"] = (home_ / "library.json").string();
    driver_ = std::make_unique<WebDriver>(env, build_dir() / "e2e-extensions-webdriver.log");
    driver_->start_session(build_dir() / "ide" / "morvik-ide");
    // The session can be open before the page has drawn itself. Waiting for both the script object
    // and the room's button lets a test begin with a click.
    ASSERT_TRUE(eventually("return !!window.__MORVIK__ && !!document.querySelector('[data-room=extensions]')"));
  }
  Page page() { return Page(*driver_); }
  bool eventually(const std::string& script) { return page().eventually(script); }
  // The assertion leaves this helper, not the test that called it: after a failed click the test
  // is marked failed and goes on with its next line. The same holds for press.
  void click(const std::string& selector) { ASSERT_TRUE(page().click(selector)) << selector << " is not there"; }
  std::string text_of(const std::string& selector) { return page().text_of(selector); }
  // Polls until the element exists and its text contains `text`, so it serves as the wait after an
  // action as well as the check. Json(...).dump() turns both strings into quoted script literals,
  // which keeps the quotes inside a selector such as [data-card='morvik.notes'] from ending the
  // script's string.
  bool shows(const std::string& selector, const std::string& text) {
    return eventually("const e = document.querySelector(" + Json(selector).dump() +
                      "); return !!e && e.innerText.includes(" + Json(text).dump() + ")");
  }
  // Clicks `selector` once no control of the room waits for its answer.
  void press(const std::string& selector) {
    // A control may be missing while the room redraws, or disabled while an earlier request is
    // being answered. Waiting for both lets one press follow another without a pause between them.
    ASSERT_TRUE(
        eventually("const e = document.querySelector(" + Json(selector).dump() + "); return !!e && !e.disabled"))
        << selector;
    click(selector);
  }

  ext::testing::Library library_;
  // Where the program looks for its library, when not at `library_`.
  std::string library_address_;
  // The scripted agent programs, first on the program's PATH when a test makes them.
  std::unique_ptr<FakeAgents> agents_;
  // Kept for the whole test because a later index quotes their hashes and sizes again.
  Bundle first_, second_;
  Xvfb xvfb_;
  TempDir runtime_, home_;
  // Declared last and so destroyed first: the driver goes while the display, the directories and
  // the library it was given are still there. Moving it above them would reverse that.
  std::unique_ptr<WebDriver> driver_;
};

// One continuous story in which each step starts from the state the last one left: nothing
// installed, 1.0.0, 1.1.0, back to 1.0.0, removed, then a listed program that is refused. A step
// moved or taken out changes what the later ones find.
TEST_F(ExtensionsRoom, ApprovesALibraryOfferTurnsItOffAndOnUpdatesRollsBackAndRemovesIt) {
  click("[data-room=extensions]");
  ASSERT_TRUE(shows("[data-testid=extensions-none]", "No extension is installed."));
  EXPECT_EQ(page().run("return document.body.innerText.includes('not built yet')"), false);
  EXPECT_EQ(page().run("return document.querySelector('[data-room=extensions]').dataset.built"), "true");
  ASSERT_TRUE(shows("[data-testid=library-state]", "The library at 127.0.0.1 is on"));

  // The catalogue, checked now; Notes's offer, seen and approved.
  press("[data-action=check-library]");
  // The number is the counter SetUp gave index_of, so this text shows that the served index was
  // fetched and accepted.
  ASSERT_TRUE(shows("[data-testid=catalogue-says]", "The library's index 1 was checked now"));
  ASSERT_TRUE(shows("[data-card='morvik.notes']", "1.0.0 can be installed"));
  press("[data-card='morvik.notes'] [data-action=see-offer]");
  ASSERT_TRUE(shows("[data-testid=store-offer]", "Notes 1.0.0"));
  EXPECT_EQ(text_of("[data-testid=offer-source]"), "from the library, signed by its publisher");
  EXPECT_EQ(text_of("[data-testid=offer-asks-none]"), "It asks for no permission.");
  press("[data-testid=store-offer] [data-action=approve]");
  // The offer has to close before the list is read; its own text also names Notes 1.0.0, and the
  // row below is the proof of the install.
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=store-offer]')"));
  ASSERT_TRUE(shows("[data-extension='morvik.notes']", "1.0.0"));
  // text_of is compared at once, without polling. That works here because the wait just above has
  // already seen the row.
  EXPECT_EQ(text_of("[data-extension='morvik.notes'] [data-testid=program-state]"), "a pack, with no program");
  EXPECT_NE(text_of("[data-testid=extensions-said]"), "(none)");

  // Restarted: what the restart did, as the program says it.
  press("[data-extension='morvik.notes'] [data-action=restart]");
  ASSERT_TRUE(shows("[data-testid=extensions-said]", "Notes was restarted."));

  // Off and on again.
  press("[data-extension='morvik.notes'] [data-action=toggle]");
  // Values in a dataset are strings, hence the comparison with 'false' in quotes; a bare false
  // would not equal it.
  ASSERT_TRUE(
      eventually("return document.querySelector(\"[data-extension='morvik.notes']\").dataset.enabled === 'false'"));
  EXPECT_EQ(text_of("[data-extension='morvik.notes'] [data-action=toggle]"), "Turn on");
  press("[data-extension='morvik.notes'] [data-action=toggle]");
  ASSERT_TRUE(
      eventually("return document.querySelector(\"[data-extension='morvik.notes']\").dataset.enabled === 'true'"));

  // Every extension restarted from the keyboard: no session uses their tools, so nothing is cut
  // short and no warning stands in the way; each restart says what it did.
  ASSERT_TRUE(eventually("const b = document.querySelector('[data-action=restart-all]'); return !!b && !b.disabled"));
  // Focus and then Enter, in place of a click, so the button is shown to work for someone without
  // a mouse.
  page().run("document.querySelector('[data-action=restart-all]').focus()");
  driver_->type(k_key_enter);
  ASSERT_TRUE(shows("[data-testid=extensions-said]", "Notes was restarted."));
  EXPECT_EQ(page().run("return !!document.querySelector('[data-testid=restart-warning]')"), false);

  // The library offers 1.1.0: the rail counts the update, and it is approved like the first.
  library_.serve("/extensions/index.json", index_of(2, release("1.1.0", second_) + "," + release("1.0.0", first_)));
  // The counter went from 1 to 2 with the new index. The wait below names index 2, so the answer
  // left over from the first check cannot satisfy it.
  press("[data-action=check-library]");
  ASSERT_TRUE(shows("[data-testid=catalogue-says]", "The library's index 2 was checked now"));
  ASSERT_TRUE(shows("[data-card='morvik.notes']", "1.0.0 is installed; 1.1.0 is offered"));
  // The count sits on the room's button in the rail, outside the room itself, which is why the
  // selector starts from data-room.
  ASSERT_TRUE(shows("[data-room=extensions] [data-testid=extensions-updates]", "1"));
  ASSERT_TRUE(shows("[data-extension='morvik.notes']", "an update is offered"));
  press("[data-card='morvik.notes'] [data-action=see-offer]");
  ASSERT_TRUE(shows("[data-testid=store-offer]", "Notes 1.1.0"));
  // The offer names what it replaces. With the line above, this shows that an update from 1.0.0 is
  // on the table and not a fresh install.
  ASSERT_TRUE(shows("[data-testid=store-offer]", "in place of 1.0.0"));
  press("[data-testid=store-offer] [data-action=approve]");
  ASSERT_TRUE(shows("[data-extension='morvik.notes']", "1.1.0"));
  // The badge is removed, not set to 0, once the newest listed release is installed.
  ASSERT_TRUE(eventually("return !document.querySelector('[data-room=extensions] [data-testid=extensions-updates]')"));

  // Back to the version kept beside it.
  press("[data-extension='morvik.notes'] [data-action=roll-back]");
  // The version is matched together with the id after it, so a mention of 1.0.0 elsewhere in the
  // row would not do.
  ASSERT_TRUE(shows("[data-extension='morvik.notes']", "1.0.0 · morvik.notes"));
  // The bundle kept for going forward again is gone: the person reads why, in the system's words.
  std::filesystem::remove(home_ / "com.morvik.ide" / "extensions" / "morvik.notes" / "kept" / "1.1.0.mvx");
  // The first roll back put 1.0.0 in place and kept 1.1.0, so a second one goes forward to 1.1.0.
  // With its .mvx file just deleted, the attempt ends in the system's error 2, no such file.
  press("[data-extension='morvik.notes'] [data-action=roll-back]");
  ASSERT_TRUE(shows("[data-testid=extensions-said]",
                    "Notes 1.1.0 is no longer kept on this computer (No such file or directory (os error 2))."));

  // Removed, after the person confirms.
  press("[data-extension='morvik.notes'] [data-action=remove]");
  // Removal takes two presses. The confirming button appears after the first, and press waits for
  // it.
  press("[data-extension='morvik.notes'] [data-action=remove-confirm]");
  ASSERT_TRUE(shows("[data-testid=extensions-none]", "No extension is installed."));
  // The whole folder has to go, including the kept versions below it.
  EXPECT_FALSE(std::filesystem::exists(home_ / "com.morvik.ide" / "extensions" / "morvik.notes"));

  // A program the library lists that this host cannot run is not offered: the room says why.
  const Bundle core = core_module_notes("1.2.0");
  // Notes is no longer installed, and index 3 lists 1.2.0 alone, so the card speaks of an install
  // and not of an update.
  library_.serve("/extensions/bundles/morvik.notes-1.2.0.mvx", core.bytes);
  library_.serve("/extensions/index.json", index_of(3, release("1.2.0", core)));
  press("[data-action=check-library]");
  // The listing alone does not tell what kind of program is inside. The card still says it can be
  // installed, and the refusal comes with see-offer, when the bundle itself is looked at.
  ASSERT_TRUE(shows("[data-card='morvik.notes']", "1.2.0 can be installed"));
  press("[data-card='morvik.notes'] [data-action=see-offer]");
  ASSERT_TRUE(shows("[data-testid=extensions-said]",
                    "Notes's program main.wasm was refused: it is a core WebAssembly module, not a component"));
  // The refusal takes the place of the offer: no approve button may be left for a program that
  // cannot run.
  EXPECT_EQ(page().run("return !!document.querySelector('[data-testid=store-offer]')"), false);

  // Updates that apply themselves: switched on and off again, each kept; the last pass's report is
  // shown once the store says the updates changed.
  const auto extensions = home_ / "com.morvik.ide" / "extensions";
  EXPECT_EQ(text_of("[data-testid=auto-update] .extension-text"), "Each update waits for you.");
  press("[data-action=auto-update-switch]");
  // The page's state is awaited first, then the file is read once without polling. The choice must
  // therefore be on disk by the time the page shows the switch as on.
  ASSERT_TRUE(eventually("return document.querySelector('[data-testid=auto-update]').dataset.on === 'true'"));
  EXPECT_EQ(text_of("[data-testid=auto-update] .extension-text"),
            "Updates that ask for nothing more apply themselves as Morvik opens.");
  EXPECT_EQ(Json::parse(read_file(extensions / "auto-update.json"))["on"], true);
  press("[data-action=auto-update-switch]");
  ASSERT_TRUE(eventually("return document.querySelector('[data-testid=auto-update]').dataset.on === 'false'"));
  EXPECT_EQ(Json::parse(read_file(extensions / "auto-update.json"))["on"], false);
  // Written by hand in place of a real pass, which would need the window to be opened again. One
  // update waiting and none applied is the case in which the person has something to read.
  write_file(
      extensions / "auto-update-report.json",
      R"({"at":1,"applied":[],"waiting":["Notes asks for more than you allowed (network), so its update waits for you."],"says":"Auto-update updated nothing; 1 waits for you."})");
  // The check serves here as the event that makes the room read the report again; the index itself
  // has not changed since the last check.
  press("[data-action=check-library]");
  ASSERT_TRUE(shows("[data-testid=auto-update-report]", "Auto-update updated nothing; 1 waits for you."));
  ASSERT_TRUE(shows("[data-testid=auto-update-report]", "Notes asks for more than you allowed (network)"));

  // The library turned off: the catalogue then asks nothing.
  press("[data-action=library-switch]");
  ASSERT_TRUE(shows("[data-testid=library-state]", "The library at 127.0.0.1 is off"));
  // The button still answers with the library off, but says that nothing was asked.
  press("[data-action=check-library]");
  ASSERT_TRUE(shows("[data-testid=catalogue-says]", "The library is off, so nothing was checked now"));
}

// The other way in: a folder on this computer, unsigned, whose offer waits as a card in the inbox.
// Installing, offering again, a stranded update, an agent, turning off and removing follow on the
// same installed pack.
TEST_F(ExtensionsRoom, OffersAPackByItsPathApprovesItInTheInboxTurnsItOffAndRemovesIt) {
  const auto pack = home_ / "Notes pack";
  // The folder's name holds a space, so the typed path has to survive one. The manifest asks for
  // two permissions and brings an agent, which the later steps need.
  write_file(
      pack / "manifest.json",
      R"({"id":"morvik.notes","name":"Notes","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
      R"("kind":["pack"],"permissions":{"actions:register":{"why":"to add its actions"},"process:spawn":{"run":[{"program":"notes-agent","args":[]}],)"
      R"("why":"to run its agent"}},"contributes":{"agents":[{"id":"scribe","name":"Scribe",)"
      R"("program":"notes-agent","args":[]}]},"assets":["readme.txt"]})");
  write_file(pack / "readme.txt", "notes");
  click("[data-room=extensions]");
  ASSERT_TRUE(shows("[data-testid=extensions-none]", "No extension is installed."));

  // Offered by its typed path: an install card waits in the inbox.
  driver_->execute("document.querySelector('[data-testid=pack-path]').focus()");
  // The keys go to whatever has the focus, so the field must be focused first; typing does not
  // name an element.
  driver_->type(pack.string());
  press("[data-action=offer-pack]");
  // The offer by itself installs nothing. It says where the pack came from and that it is
  // unsigned, and leaves the decision to the inbox.
  ASSERT_TRUE(shows("[data-testid=extensions-said]",
                    "Install Notes 1.0.0 from morvik? It waits for you in the inbox (from this computer, unsigned)."));
  const auto data = home_ / "com.morvik.ide";
  // The inbox file holds one JSON value on a line, so the text is cut at the first newline before
  // parsing; the whole file would not parse once it had a second line.
  const Json line = Json::parse(read_file(data / "inbox.jsonl").substr(0, read_file(data / "inbox.jsonl").find('\n')));
  ASSERT_EQ(line["kind"], "install");
  // The id from the file picks out the card on the page, which ties the card approved below to the
  // install just offered.
  const std::string card = "[data-testid=inbox-card][data-card=" + line["id"].get<std::string>() + "]";

  // Approved in the inbox, it is installed and listed.
  click("[data-room=inbox]");
  ASSERT_TRUE(eventually("return !!document.querySelector(" + Json(card).dump() + ")"));
  click(card + " [data-testid=card-approve]");
  ASSERT_TRUE(shows("[data-testid=inbox-said]", "Installed Notes 1.0.0"));
  // A declared asset lands under files/ with its content unchanged.
  EXPECT_EQ(read_file(data / "extensions" / "morvik.notes" / "files" / "readme.txt"), "notes");
  click("[data-room=extensions]");
  ASSERT_TRUE(shows("[data-extension='morvik.notes']", "1.0.0 · morvik.notes"));
  EXPECT_FALSE(std::filesystem::exists(data / "extensions" / ".staged")) << "the kept copy went with the install";

  // Offered again by its path and Enter, the very pack installed is said to be installed already:
  // no card asks to update it to the version it has.
  ASSERT_TRUE(page().press("[data-testid=pack-path]", pack.string() + k_key_enter));
  // The comparison is with what is installed, and the answer comes in place of a card. The two
  // checks below confirm that nothing was written to the inbox and no copy was staged.
  ASSERT_TRUE(shows("[data-testid=extensions-said]", "Notes 1.0.0 is already installed."))
      << text_of("[data-testid=extensions-said]");
  const std::string inbox = read_file(data / "inbox.jsonl");
  // Looks for a second install entry by searching from one past the first. If the first is at
  // position n, the search starts at n + 1, and npos means there is just the one the test
  // approved.
  EXPECT_EQ(inbox.find("\"kind\":\"install\"", inbox.find("\"kind\":\"install\"") + 1), std::string::npos) << inbox;
  EXPECT_FALSE(std::filesystem::exists(data / "extensions" / ".staged"));

  // An update that waited for a restart and lost its kept pack: the restart says why in one sentence.
  const auto pending = data / "extensions" / "morvik.notes" / "pending";
  // The pack folder is made but left empty, so pending.json promises an update whose manifest.json
  // cannot be found. That is the state a lost kept pack leaves behind.
  std::filesystem::create_directories(pending / "pack");
  write_file(pending / "pending.json",
             R"({"shown":{"id":"morvik.notes","name":"Notes","change":"update","from":"1.0.0","to":"1.1.0",)"
             R"("why":"a file in it is open","heldBy":[]},"at":1,"by":"","apply":{"from":"pack","content_hash":"x"}})");
  // Nothing told the window about files written behind its back; the check makes the room read its
  // state again and show the waiting update.
  press("[data-action=check-library]");
  ASSERT_TRUE(
      shows("[data-testid=extensions-waiting]", "Notes waits to update from 1.0.0 to 1.1.0: a file in it is open"));
  press("[data-waiting='morvik.notes'] [data-action=restart-waiting]");
  // The failed update leaves the installed version in place, and the message says both things. The
  // folder checked next must be gone as well, or the same failure would come back at the next
  // restart.
  ASSERT_TRUE(shows("[data-testid=extensions-said]",
                    "Its change that waited was not applied: The pack has no manifest.json. 1.0.0 stays."));
  EXPECT_FALSE(std::filesystem::exists(pending));

  // Its agent is offered for a repository, and started only in one of the person's projects.
  const std::string elsewhere = (home_ / "elsewhere").string();
  driver_->execute(
      "document.querySelector(\"[data-extension='morvik.notes'] [data-testid=agent-repository]\").focus()");
  // This path is in no project, since this fixture writes no projects.json. The refusal is about
  // that, and comes before anything is started.
  driver_->type(elsewhere);
  press("[data-extension='morvik.notes'] [data-agent=scribe] [data-action=start-agent]");
  ASSERT_TRUE(shows("[data-testid=extensions-said]", elsewhere + " is not in one of your projects."));

  // Off, then removed.
  press("[data-extension='morvik.notes'] [data-action=toggle]");
  ASSERT_TRUE(
      eventually("return document.querySelector(\"[data-extension='morvik.notes']\").dataset.enabled === 'false'"));
  press("[data-extension='morvik.notes'] [data-action=remove]");
  press("[data-extension='morvik.notes'] [data-action=remove-confirm]");
  ASSERT_TRUE(shows("[data-testid=extensions-none]", "No extension is installed."));
}

// A project with one repository and, installed before the program starts, Reviewer: a pack with a
// skill, an action agents alone may run, one the person may run, and an agent it was not granted
// to start.
// A library nothing answers at.
class ExtensionsFarFromTheLibrary : public ExtensionsRoom {
 protected:
  // The address must be set before the base SetUp, which writes it into library.json. The base
  // still serves its own library, but the program is not told of it.
  void SetUp() override {
    library_address_ = "http://127.0.0.1:9/extensions/";
    ExtensionsRoom::SetUp();
  }
};

// A library that could not be reached is said once, as a failure, beside the library's own line,
// which says when that check was made and that it failed; the keyboard stays on Check the library.
TEST_F(ExtensionsFarFromTheLibrary, AFailedCheckIsSaidOnceAsAFailureAndTheLibrarysLineSaysWhenItFailed) {
  driver_->chord({k_key_ctrl, "0"});
  // The state before any check, asserted so that the later line about a failed check can be seen
  // to replace it.
  ASSERT_TRUE(shows("[data-testid=library-state]",
                    "The library at 127.0.0.1 is on; its index has not been checked on this computer yet."));
  const std::string check = "[data-action=check-library]";
  ASSERT_TRUE(page().press(check));
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=catalogue-says]')"));
  // Both values are read in one script, so they belong to the same moment: the kind of failure,
  // and the class that draws it as an error.
  EXPECT_EQ(page().run("const e = document.querySelector('[data-testid=catalogue-says]');"
                       "return [e.dataset.verification, e.className]"),
            Json::array({"unreachable", "answer-error"}));
  const std::string says = text_of("[data-testid=catalogue-says]");
  // The part between these two ends is the system's own reason, whose wording can differ, so just
  // the beginning and the end are fixed.
  EXPECT_TRUE(says.starts_with("127.0.0.1 could not be reached: ")) << says;
  EXPECT_TRUE(says.ends_with(". This computer has no copy kept, so there is nothing to show.")) << says;
  // Nowhere else in the room, and said once there.
  const std::string room = text_of("[data-testid=extensions-room]");
  // The first and the last occurrence are at the same position exactly when the phrase does not
  // stand twice in the room's text.
  EXPECT_EQ(room.find("could not be reached"), room.rfind("could not be reached")) << room;
  EXPECT_EQ(room.find("(unreachable)"), std::string::npos) << room;
  EXPECT_FALSE(page().run("return !!document.querySelector('[data-testid=extensions-said]')").get<bool>()) << room;
  // The time cannot be known beforehand, so its shape is matched: four digits, a month, a day,
  // hours and minutes, then UTC. The doubled backslashes become single ones in the script, where
  // \. stands for a plain dot and \d for a digit.
  EXPECT_TRUE(
      eventually("return /^The library at 127\\.0\\.0\\.1 is on; its index was last checked "
                 "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC, and that check failed\\.$/"
                 ".test(document.querySelector('[data-testid=library-state]').innerText)"))
      << text_of("[data-testid=library-state]");
  EXPECT_TRUE(page().has_keyboard(check));

  // The line still says so once the room is opened again.
  driver_->chord({k_key_ctrl, "1"});
  // The room has to be gone from the page first; otherwise the line read below could be the old
  // one and not one drawn afresh.
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=extensions-room]')"));
  driver_->chord({k_key_ctrl, "0"});
  EXPECT_TRUE(shows("[data-testid=library-state]", ", and that check failed."));
}

// Fills the program's data folder as an earlier run would have left it, then lets the base start
// the window. The pack is thus found installed at start-up, with no offer or approval in the tests
// built on this.
class ExtensionsInAProject : public ExtensionsRoom {
 protected:
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    isolate_git();
    repo_ = home_ / "app";
    make_repository(repo_);
    const auto data = home_ / "com.morvik.ide";
    // A single project, Shop, with the one repository app. Messages name the repository by this
    // short name, while the selectors use its full path.
    write_file(data / "projects.json",
               Json{{"projects", {{{"name", "Shop"}, {"repositories", {{{"name", "app"}, {"path", repo_}}}}}}}}.dump());
    const auto reviewer = data / "extensions" / "morvik.reviewer";
    // The two actions mirror each other: "mark" may not be run by hand and offers a tool, "open"
    // may not be run by talk and points to an action of the IDE itself. The tests rely on both
    // halves.
    write_file(
        reviewer / "manifest.json",
        R"({"id":"morvik.reviewer","name":"Reviewer","publisher":"morvik","version":"1.0.0","ide_api":"^0.1",)"
        R"("kind":["pack"],"permissions":{"actions:register":{"why":"to add its actions"},"process:spawn":{"run":[{"program":"review-agent","args":[]}],)"
        R"("why":"to run its agent"}},"contributes":{"skills":[{"id":"review","path":"skills/review/SKILL.md"}],)"
        R"("actions":[{"id":"mark","plain":"Mark the change reviewed","hand":{"never":"agents only"},)"
        R"("talk":{"open":"the mark_reviewed tool"},"tool":{"name":"mark_reviewed","description":"Marks the change reviewed."},)"
        R"("run":{"say":"reviewed"}},)"
        R"({"id":"open","plain":"Open the repositories","hand":{"open":"the palette"},"talk":{"never":"by hand"},)"
        R"("run":{"action":"repository.add"}}],)"
        R"("agents":[{"id":"critic","name":"Critic","program":"review-agent","args":[]}]}})");
    // The manifest asks for actions:register and process:spawn, and just the first is granted
    // here. That difference is what makes the start of the agent Critic fail later.
    write_file(reviewer / "choices.json",
               R"({"enabled":true,"granted":{"actions:register":{"why":"to add its actions"}},"grantedAt":1,)"
               R"("grantedBy":"Ada","contentHash":"h"})");
    // The tests compare the copy in the repository with this text exactly, so a change here needs
    // the same change there.
    write_file(reviewer / "files" / "skills" / "review" / "SKILL.md",
               "---\nname: review\ndescription: Reviews a change.\n---\nRead the diff first.\n");
    // Comes last because it starts the program, which must find the repository, the project list
    // and the pack already on disk.
    ExtensionsRoom::SetUp();
  }
  std::filesystem::path repo_;
};

TEST_F(ExtensionsInAProject, AddsAndTakesOutSkillsAndShowsActionsAndAgentsInPlainWords) {
  const std::string row = "[data-testid=extensions-installed] [data-extension='morvik.reviewer']";
  const auto copy = repo_ / ".agents" / "skills" / "review" / "SKILL.md";
  // Read before anything is added. After the skills are taken out, the file must equal this text
  // exactly, so no line of theirs may stay behind in git's exclude list.
  const std::string exclude = read_file(repo_ / ".git" / "info" / "exclude");

  // The Extensions room: its skills copied into a repository named by its folder, then taken out.
  click("[data-room=extensions]");
  ASSERT_TRUE(shows(row + " [data-testid=extension-skills]", "Skills: review"))
      << text_of("[data-testid=extensions-room]");
  // The selector holds quotes of its own, so it passes through Json(...).dump() to become one
  // script string.
  driver_->execute("document.querySelector(" + Json(row + " [data-testid=skills-repository]").dump() + ").focus()");
  driver_->type(repo_.string());
  press(row + " [data-action=add-skills]");
  ASSERT_TRUE(shows("[data-testid=extensions-said]",
                    "Copied 1 skill into app's .agents/skills (written, not committed): review. Agents there route "
                    "to them by their frontmatter."));
  ASSERT_TRUE(shows(row + " [data-skills-in]", repo_.string() + ": review"));
  EXPECT_TRUE(std::filesystem::exists(copy));
  press(row + " [data-action=take-out-skills]");
  ASSERT_TRUE(shows("[data-testid=extensions-said]", "Took 1 skill out of app."));
  ASSERT_TRUE(eventually("return !document.querySelector(" + Json(row + " [data-skills-in]").dump() + ")"));
  // The whole .agents folder is checked, not just the copied file: the folders made for the skill
  // have to go with it.
  EXPECT_FALSE(std::filesystem::exists(repo_ / ".agents"));
  EXPECT_EQ(read_file(repo_ / ".git" / "info" / "exclude"), exclude);

  // The project's Extensions room: the actions, the skills in each of its repositories and the
  // agent, in words.
  click("[data-room=projects]");
  // The project's rooms are drawn after the click. Waiting for all nine avoids clicking into a
  // half-built row; a room added to or taken from the project view changes this number.
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-project-room]').length === 9"));
  click("[data-project-room=extensions]");
  const std::string here = "[data-testid=project-extensions] [data-extension='morvik.reviewer']";
  ASSERT_TRUE(shows(here, "Reviewer"));
  ASSERT_TRUE(
      shows(here + " [data-action-id='morvik.reviewer.mark']", "Mark the change reviewed: not by hand (agents only)"));
  // Saying that the action is not for the hand is not enough: there must be no button that would
  // run it.
  EXPECT_EQ(page().run("return !!document.querySelector(\"[data-action-id='morvik.reviewer.mark'] "
                       "[data-action=run-action]\")"),
            false);
  // Here the dumped path serves as the quoted value of a CSS attribute, and the finished selector
  // is dumped once more wherever it goes into a script.
  const std::string repository = here + " [data-repository=" + Json(repo_.string()).dump() + "]";
  ASSERT_TRUE(shows(repository, "app: It brings 1 skill (review), not added here."));
  press(repository + " [data-action=add-skills]");
  ASSERT_TRUE(shows("[data-testid=project-extensions-said]", "Copied 1 skill into app's .agents/skills"));
  ASSERT_TRUE(shows(repository, "app: Its skills here: review."));
  // The same file as in the first half, now added through the project's room: both rooms have to
  // lead to the same copy with the same content.
  EXPECT_EQ(read_file(copy), "---\nname: review\ndescription: Reviews a change.\n---\nRead the diff first.\n");
  press(repository + " [data-action=take-out-skills]");
  ASSERT_TRUE(shows("[data-testid=project-extensions-said]", "Took 1 skill out of app."));
  ASSERT_TRUE(eventually("return document.querySelector(" + Json(repository).dump() + ").dataset.added === 'false'"));
  EXPECT_FALSE(std::filesystem::exists(copy));

  press(here + " [data-agent=critic] [data-action=start-agent]");
  // The refusal names the program and the missing grant, which follows from the choices.json
  // written in SetUp.
  ASSERT_TRUE(shows("[data-testid=project-extensions-said]", "Reviewer was not granted running review-agent."));
  press(here + " [data-action-id='morvik.reviewer.open'] [data-action=run-action]");
  // The action is allowed by hand, but its work is an IDE command that needs the window, so the
  // answer says where it is done and does not report it as done.
  ASSERT_TRUE(shows("[data-testid=project-extensions-said]",
                    "This is the IDE's own \"Add a folder or a GitHub repository\", which is done in the window"));
  // A brace in the room's text would mean that a value was shown as raw data and not put into
  // words.
  EXPECT_EQ(page().run("return document.querySelector('[data-testid=project-extensions]').innerText.includes('{')"),
            false)
      << "no raw JSON";
}

// Shop has a connector for its helpers, so a Claude Code helper started there is given its key and
// the tool server's address; the scripted one calls Reviewer's tool with them.
class ExtensionsWithAHelper : public ExtensionsInAProject {
 protected:
  // Three SetUps run one inside the other: this one prepares the connector and the agents, the
  // next the project and the pack, the last starts the program. agents_ has to exist by then,
  // because that is where PATH is taken from.
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    write_file(home_ / "com.morvik.ide" / "connections" / connections_file("Shop", "shop"), board_for_agents("Shop"));
    agents_ = std::make_unique<FakeAgents>();
    // The script is in place before a helper can be started: a single tool call, by the name that
    // Reviewer's action "mark" gives its tool.
    agents_->set_scenario("claude", "mcp mark_reviewed\n");
    ExtensionsInAProject::SetUp();
  }
};

TEST_F(ExtensionsWithAHelper, ARestartFirstNamesTheSessionsThatCalledTheExtensionsToolsAndWaitsForAYes) {
  // A helper in Shop's repository calls Reviewer's tool through the tool server, which runs no tool
  // there but notes that the session asked for it.
  driver_->chord({"\uE009", "2"});
  // The shortcut opens the form and puts the keyboard on the seat. Waiting for that focus shows
  // the form is drawn before its choices are clicked.
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=start-seat]')"));
  click("[data-agent=claude]");
  // The helper works in the repository's own checkout, which is why a repository has to be chosen
  // before the start button is enabled.
  click("[data-isolation=checkout]");
  ASSERT_TRUE(eventually("return !!document.querySelector('[data-testid=start-repository]')"));
  EXPECT_EQ(text_of("[data-testid=start-repository] option:checked"), "Shop · app");
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=start-button]').disabled"));
  click("[data-testid=start-button]");
  const auto helper = agents_->wait_for_run("claude", k_window_patience);
  ASSERT_TRUE(helper) << text_of("[data-testid=start-said]");
  // The run exists as soon as the helper starts, while its tool answer arrives later. The wait
  // makes sure there is an element 0 to read below.
  ASSERT_TRUE(poll_until([&] { return !helper->tool_answers().empty(); }));
  // The call is answered with an error and still counts: what the restart warning goes by is that
  // the session asked for the tool, not that the tool did anything.
  EXPECT_EQ(helper->tool_answers()[0],
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"There is no tool called )"
            R"(mark_reviewed."}],"isError":true}})");
  // The helper's environment carries the id of its session, and the warning's list marks its
  // entries with the same id. This is how the test knows that the right session is named.
  const std::string session = helper->env_value("MORVIK_SESSION").value_or("");
  ASSERT_FALSE(session.empty());

  // Restarting Reviewer first names that session and what it called, and restarts nothing on Not now.
  const std::string row = "[data-testid=extensions-installed] [data-extension='morvik.reviewer']";
  click("[data-room=extensions]");
  press(row + " [data-action=restart]");
  const std::string warning = "[data-testid=restart-warning][data-extension='morvik.reviewer']";
  ASSERT_TRUE(shows(warning, "Restarting Reviewer cuts short what these sessions are doing with its tools:"))
      << text_of("[data-testid=extensions-room]");
  // Quoted twice on purpose: the id is dumped to become the attribute's value here, and the whole
  // selector is dumped again when it goes into a script.
  const std::string entry = warning + " li[data-session=" + Json(session).dump() + "]";
  ASSERT_TRUE(eventually("return !!document.querySelector(" + Json(entry).dump() + ")")) << text_of(warning);
  // Exactly one entry: a session is listed once, and no other session is drawn into the warning.
  EXPECT_EQ(page().run("return document.querySelectorAll(" + Json(warning + " li").dump() + ").length"), 1);
  const std::string said = text_of(entry);
  // An entry reads as the session's label, a colon and the tools it called. The ending alone is 15
  // characters long, so a longer text proves that a label stands before it.
  EXPECT_TRUE(said.ends_with(": mark_reviewed")) << said;
  EXPECT_GT(said.size(), std::string(": mark_reviewed").size()) << "the session's label comes first";
  press(warning + " [data-action=restart-not-now]");
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=restart-warning]')"));
  // Nothing has been restarted in this window yet, so the line that reports a restart must not
  // exist at all after Not now.
  EXPECT_EQ(page().run("return !!document.querySelector('[data-testid=extensions-said]')"), false)
      << "nothing was restarted";

  // Asked again and confirmed, it restarts.
  press(row + " [data-action=restart]");
  // Declining once is not remembered: the second request shows the same warning with the same
  // session.
  ASSERT_TRUE(eventually("return !!document.querySelector(" + Json(entry).dump() + ")"));
  press(warning + " [data-action=restart-anyway]");
  ASSERT_TRUE(shows("[data-testid=extensions-said]", "Reviewer was restarted."));
  EXPECT_EQ(page().run("return !!document.querySelector('[data-testid=restart-warning]')"), false);

  // Every extension, from the keyboard: the same session is named first, then all are restarted.
  ASSERT_TRUE(eventually("const b = document.querySelector('[data-action=restart-all]'); return !!b && !b.disabled"));
  page().run("document.querySelector('[data-action=restart-all]').focus()");
  driver_->type(k_key_enter);
  ASSERT_TRUE(shows("[data-testid=restart-warning]",
                    "Restarting every extension cuts short what these sessions are doing with their tools:"));
  EXPECT_TRUE(page()
                  .run("return !!document.querySelector(" +
                       Json("[data-testid=restart-warning] li[data-session=" + Json(session).dump() + "]").dump() + ")")
                  .get<bool>());
  // The message of the earlier restart must have gone while this warning stands. The same words at
  // the end of the test can then come just from the restart confirmed below.
  EXPECT_EQ(page().run("return !!document.querySelector('[data-testid=extensions-said]')"), false);
  // The confirmation too is given from the keyboard, so the whole path from the button to the
  // restart works without a pointer.
  page().run("document.querySelector('[data-testid=restart-warning] [data-action=restart-anyway]').focus()");
  driver_->type(k_key_enter);
  ASSERT_TRUE(shows("[data-testid=extensions-said]", "Reviewer was restarted."));
}

// Uses the same helper as above for another rule: while a session works in a checkout, the window
// may not write skills into it.
TEST_F(ExtensionsWithAHelper, SkillsAreNotAddedToACheckoutAHelperWorksIn) {
  driver_->chord({"\uE009", "2"});
  ASSERT_TRUE(eventually("return document.activeElement === document.querySelector('[data-testid=start-seat]')"));
  click("[data-agent=claude]");
  click("[data-isolation=checkout]");
  ASSERT_TRUE(eventually("return !document.querySelector('[data-testid=start-button]').disabled"));
  click("[data-testid=start-button]");
  // The helper must really be running in the checkout before the skills are tried; sooner, there
  // would be no writer to refuse them for.
  const auto helper = agents_->wait_for_run("claude", k_window_patience);
  ASSERT_TRUE(helper) << text_of("[data-testid=start-said]");

  const std::string row = "[data-testid=extensions-installed] [data-extension='morvik.reviewer']";
  click("[data-room=extensions]");
  ASSERT_TRUE(shows(row + " [data-testid=extension-skills]", "Skills: review"));
  driver_->execute("document.querySelector(" + Json(row + " [data-testid=skills-repository]").dump() + ").focus()");
  driver_->type(repo_.string());
  press(row + " [data-action=add-skills]");
  // The class is part of the selector, so the message has to be drawn as a failure. Its beginning,
  // which names who is working there, is left out of the comparison.
  ASSERT_TRUE(shows("[data-testid=extensions-said].answer-error",
                    "is working in that checkout; one writer at a time there (law 8). Try again when it is done."))
      << text_of("[data-testid=extensions-room]");
  // The refusal comes before any writing, so not even an empty folder is left in the helper's
  // checkout.
  EXPECT_FALSE(std::filesystem::exists(repo_ / ".agents"));
}

// Shop, with programs installed before the program starts that each do one hostile thing when their
// action runs: grow past their memory, answer 60 MiB or 13 MiB, loop for ever; and a calm one.
class ExtensionsWithHostilePrograms : public ExtensionsInAProject {
 protected:
  // run_action is the WebAssembly text the guest runs when its action is called; it is empty for
  // the calm program.
  struct Program {
    std::string id;
    std::string name;
    std::string run_action;
  };
  void SetUp() override {
    if (const std::string why = window_tests_unavailable(); !why.empty()) GTEST_SKIP() << why;
    // A WebAssembly page is 64 KiB, so the 64 MiB limit is 1024 pages, and growing by 1023 passes
    // it unless the guest began with one page or none. The next two stay under that limit and fail
    // on the size of their answer: 62914560 bytes are 60 MiB and 13631488 are 13 MiB, both over
    // the 4 MiB allowed, read from offset 4096 after growing by 960 and 210 pages to make room.
    const std::vector<Program> programs = {
        {"morvik.calm", "Calm", ""},
        {"morvik.bomb", "Bomb", "(drop (memory.grow (i32.const 1023))) (call $ok_text (i32.const 64) (i32.const 4))"},
        {"morvik.large", "Large",
         "(drop (memory.grow (i32.const 960))) (call $ok_text (i32.const 4096) (i32.const 62914560))"},
        {"morvik.middling", "Middling",
         "(drop (memory.grow (i32.const 210))) (call $ok_text (i32.const 4096) (i32.const 13631488))"},
        {"morvik.loop", "Loop", "(loop $l (br $l)) (i32.const 0)"},
    };
    std::vector<ext::testing::Guest> guests;
    for (const auto& p : programs) guests.push_back({.run_action = p.run_action});
    // All are built in one call, and the result is used by position: components[i] belongs to
    // programs[i], so the two lists must keep the same order.
    const auto components = ext::testing::guest_components(guests);
    // The same text is what the manifest asks for and what the choices grant, so the programs may
    // register their actions without anyone approving them in the window.
    const std::string grant = R"({"actions:register":{"why":"to add its action"}})";
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const auto folder = home_ / "com.morvik.ide" / "extensions" / programs[i].id;
      // The id and name alone differ between the manifests. Each brings one action "act", which
      // the page lists under the extension's id, as in morvik.bomb.act.
      write_file(folder / "manifest.json",
                 R"({"id":")" + programs[i].id + R"(","name":")" + programs[i].name +
                     R"(","publisher":"morvik","version":"1.0.0","ide_api":"^0.1","kind":["program"],)"
                     R"("entry":"program.wasm","permissions":)" +
                     grant +
                     R"(,"contributes":{"actions":[{"id":"act","plain":"Act","hand":{"open":"the palette"},)"
                     R"("talk":{"never":"by hand"},"run":{"program":"act"}}]}})");
      write_file(folder / "choices.json",
                 R"({"enabled":true,"granted":)" + grant + R"(,"grantedAt":1,"grantedBy":"Ada","contentHash":"h"})");
      // The file name has to be the manifest's entry, here below files/ where the installed
      // content is kept.
      write_file(folder / "files" / "program.wasm", std::string(components[i].begin(), components[i].end()));
    }
    ExtensionsInAProject::SetUp();
  }

  // Whether every program of the list is running.
  bool all_running() {
    const Json listed = page().invoke("extensions_list", Json::object());
    if (listed[0] != "ok") return false;
    // The answer's second part can come as JSON text or as a value already parsed, and both are
    // brought to the same form before it is walked.
    const Json entries = listed[1].is_string() ? Json::parse(listed[1].get<std::string>()) : listed[1];
    int running = 0;
    // Each comparison adds 1 or 0. is_object comes first so that "state" is not looked up in an
    // entry whose program is no object, such as that of a pack without one.
    for (const auto& e : entries) running += e["program"].is_object() && e["program"]["state"] == "running";
    // Five is the length of the list in SetUp and must change with it. Reviewer is installed as
    // well, but as a pack, so it does not count.
    return running == 5;
  }
};

TEST_F(ExtensionsWithHostilePrograms, TheWindowStillAnswersLongAfterHostileProgramsWereStopped) {
  // Programs load after the window has opened, so an action pressed too early could fail for that
  // reason alone. On a timeout the whole list is printed, which shows the program that is not
  // running.
  ASSERT_TRUE(poll_until([&] { return all_running(); })) << page().invoke("extensions_list", Json::object()).dump();
  click("[data-room=projects]");
  ASSERT_TRUE(eventually("return document.querySelectorAll('[data-project-room]').length === 9"));
  click("[data-project-room=extensions]");
  // One action from press to answer. The expectation on the text lets the remaining programs run
  // even if one says something else.
  const auto run = [&](const std::string& id, const std::string& says) {
    const std::string button =
        "[data-testid=project-extensions] [data-action-id='" + id + ".act'] [data-action=run-action]";
    press(button);
    EXPECT_TRUE(shows("[data-testid=project-extensions-said]", says))
        << id << ": " << text_of("[data-testid=project-extensions-said]");
    // The button is enabled again once its request is answered, so the programs run one after
    // another and a message cannot belong to the one before.
    ASSERT_TRUE(eventually("return !document.querySelector(" + Json(button).dump() + ").disabled"));
  };
  // The calm program goes first to show that the path from button to answer works before anything
  // hostile has run.
  run("morvik.calm", "done");
  run("morvik.bomb", "Bomb needed more memory than its 64 MiB and was stopped. (too-large)");
  run("morvik.large", "Its answer is larger than 4 MiB. (too-large)");
  run("morvik.middling", "Its answer is larger than 4 MiB. (too-large)");
  // This answer takes at least the 10 s the program is allowed, since its loop has no end and it
  // must be stopped from outside.
  run("morvik.loop", "Loop ran longer than its 10 s and was stopped. (timed-out)");

  // Long after the last was stopped, the window and its host still answer.
  std::this_thread::sleep_for(std::chrono::seconds(20));
  // A sum that touches no extension: it shows just that the page still runs scripts after the
  // wait.
  EXPECT_EQ(page().run("return 1 + 1"), 2);
  run("morvik.calm", "done");
  // This program had its answer refused before the wait and gives the same refusal now, so an
  // answer that is too large does not keep it from being asked again.
  run("morvik.middling", "Its answer is larger than 4 MiB. (too-large)");
  click("[data-room=extensions]");
  // The reason for the stop stays with the extension: the other room, opened long afterwards,
  // still says why Loop is not running.
  ASSERT_TRUE(shows("[data-extension='morvik.loop'] [data-testid=program-state]", "ran longer than its 10 s"))
      << text_of("[data-extension='morvik.loop'] [data-testid=program-state]");
}

}  // namespace
}  // namespace morvik::testing
