// The browser tools through the dispatcher: their refusals, the page they drive in a real headless
// Chromium with their exact answers and notes, and who may stop which app.
#include <gtest/gtest.h>

#include "common/crypto/base64.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/mcp/tool_rig_test.hpp"
#include "ide/preview/preview_registry.hpp"
#include "ide/preview_pages/chromium_browser_test_support.hpp"
#include "ide/preview_pages/preview_start.hpp"

namespace morvik::ide {
namespace {

// A tool rig with a preview registry and start hooks of its own. Tests call use() for the answer
// as one string, or run() when they need the items themselves.
struct BrowserRig : ToolRig {
  BrowserRig() {
    // Cuts a session down to the facts a preview start asks for. An id that is not registered
    // gives nullopt, so the caller has to handle a session that is unknown.
    hooks->find_session = [this](const std::string& id) -> std::optional<PreviewStartHooks::SessionFacts> {
      const auto s = find_session(*context->sessions, id);
      if (!s) return std::nullopt;
      return PreviewStartHooks::SessionFacts{s->label, s->cwd, s->branch, s->worktree};
    };
    // The registry reads its time from `now`, so a test moves the clock by adding seconds instead
    // of waiting.
    registry->now_seconds = [this] { return now; };
  }
  ~BrowserRig() {
    // The destructor body runs while the registry, the hooks and `now` still exist, which the
    // lambdas above need. It walks a snapshot, not the live list that ending a preview changes.
    for (const Preview& p : previews_snapshot(*registry)) (void)end_preview(*registry, p.id);
  }
  // The tool's items' texts, or "refused: " and its refusal.
  std::string use(const Session& caller, std::string_view tool, std::string_view args = "{}") {
    auto items = run(caller, tool, args);
    if (!items) return "refused: " + items.error();
    std::string text;
    // Items are joined by a line break, and one that is not text shows as its type in brackets: a
    // text "A" and an image give "A", then "[image]" on the next line.
    for (const ContentItem& item : *items)
      text += (text.empty() ? "" : "\n") + (item.type == "text" ? item.text : "[" + item.type + "]");
    return text;
  }
  // Adds the registry and the hooks to the states the tool can reach, so consecutive calls share
  // the same previews. `args` must be valid JSON, because the parse result is used unchecked.
  ToolResult run(const Session& caller, std::string_view tool, std::string_view args = "{}") {
    auto reached = states();
    reached->add(registry);
    reached->add(hooks);
    auto parsed = json::parse(args);
    return run_builtin_tool(*reached, caller, tool, parsed->root());
  }
  // The preview must still be in the registry: the lookup is dereferenced without a check.
  std::string note(const std::string& id) { return find_preview_by_id(*registry, id)->activity.value_or("(none)"); }

  // `dir` belongs to the base rig, which is complete before this initializer runs.
  std::shared_ptr<PreviewRegistry> registry = std::make_shared<PreviewRegistry>(dir / "pictures");
  std::shared_ptr<PreviewStartHooks> hooks = std::make_shared<PreviewStartHooks>();
  std::uint64_t now = 1'000'000;
};

// No browser is set on this rig and no preview exists, so each refusal shows which check comes
// first.
TEST(BrowserTools, RefuseWhatTheyCannotMeanBeforeTouchingAPage) {
  BrowserRig rig;
  // The lead has to name a repository, while the helper on the next line may leave it out and is
  // answered about its own.
  EXPECT_EQ(rig.use(rig.lead, "browser_look"), "refused: Name the repository whose preview to use.");
  EXPECT_EQ(rig.use(rig.helper, "browser_look"), "refused: There is no preview of it yet; browser_open starts one.");
  EXPECT_EQ(rig.use(rig.lead, "browser_console", R"({"repository":"shop"})"),
            "refused: There is no preview of it yet; browser_open starts one.");
  // There is no preview here either, yet the refusal is about `target`: arguments are checked
  // before the preview is looked up.
  EXPECT_EQ(rig.use(rig.helper, "browser_click"), "refused: `target` is required.");
  // A number is not taken as text; it is refused just like a missing field.
  EXPECT_EQ(rig.use(rig.helper, "browser_type", R"({"target":"#name","text":7})"), "refused: `text` is required.");
  EXPECT_EQ(rig.use(rig.helper, "browser_open"), "refused: The preview browser is not available.");
  EXPECT_EQ(rig.use(rig.lead, "stop_preview"), "refused: Name the repository, or the session whose app to stop.");
  EXPECT_EQ(rig.use(rig.helper, "stop_preview"), "refused: There is no app of it running.");
  EXPECT_EQ(rig.use(rig.helper, "open_canvas"), "refused: `repository` is required.");
  // A name made of blanks counts as no name.
  EXPECT_EQ(rig.use(rig.helper, "open_canvas", R"({"repository":"  "})"), "refused: `repository` is required.");
  EXPECT_TRUE(rig.use(rig.helper, "open_canvas", R"({"repository":"nowhere"})").starts_with("refused: "));
}

// The previews are put into the registry by hand, so the rules about who may stop what are tested
// without a browser or a development server.
TEST(BrowserTools, StopPreviewStopsOnlyWhatTheAskerMayStop) {
  BrowserRig rig;
  // Copied from the rig's helper, so h3 differs from it in id, label and worktree alone. It is
  // registered because the refusal below names it by its label.
  Session owner = rig.helper;
  owner.id = "h3";
  owner.label = "Helper · fix";
  owner.worktree = true;
  (void)register_session(*rig.context->sessions, owner);
  const auto add = [&](std::string id, std::optional<std::string> session, std::string label) {
    Preview p;
    p.id = std::move(id);
    p.repository_path = rig.shop_path.string();
    p.repository_name = "shop";
    p.session = std::move(session);
    p.label = std::move(label);
    (**rig.registry->previews.lock()).push_back(p);
  };
  // A preview without a session runs from the checkout itself and counts as the person's.
  add("p1", std::nullopt, "shop");
  EXPECT_EQ(rig.use(rig.lead, "stop_preview", R"({"repository":"shop"})"),
            "refused: The app running from shop's checkout is the person's to stop: ask them, or stop the one showing "
            "your own work.");
  // p1 is still listed, but naming the repository now leads to the app that shows a session's
  // work, so the refusal changes from the person's app to this one.
  add("p2", "h3", "shop · fix");
  // Records h3 as driving p2 at the current `now`; the 30 seconds added next are the "30 s ago" in
  // the answer.
  touch_preview(*rig.registry, "p2", "h3");
  rig.now += 30;
  EXPECT_EQ(rig.use(rig.lead, "stop_preview", R"({"repository":"shop"})"),
            "refused: shop · fix is in use by Helper · fix (h3): it drove it 30 s ago. It is theirs while they use it; "
            "message them, or ask the person. Unused for 15 minutes, it stops by itself.");
  // Two sessions now have an app of shop, so the repository no longer settles which one is meant.
  // p1 is not counted among the 2.
  add("p3", "h1", "shop · other");
  EXPECT_EQ(rig.use(rig.lead, "stop_preview", R"({"repository":"shop"})"),
            "refused: 2 apps of shop are running, each showing a helper's work: shop · fix (session h3); shop · other "
            "(session h1). Name the one to stop with `session`.");
  // Its owner may stop it at once; anyone else once it has been left alone for fifteen minutes.
  rig.now += 870;
  EXPECT_EQ(rig.use(rig.lead, "stop_preview", R"({"session":"h3"})"),
            "Stopped shop · fix: its page and its development server. Its work is untouched; browser_open starts it "
            "again.");
  EXPECT_FALSE(find_preview_by_id(*rig.registry, "p2"));
  EXPECT_EQ(rig.use(rig.lead, "stop_preview", R"({"session":"h9"})"),
            "refused: There is no session h9; project_map lists them.");
}

// The input stands outside the form and is tied to it by the script, so Enter in it submits `f`.
// The handler keeps the value in window.sent and prevents the navigation that would wipe it. Each
// load logs one line and each click on the button warns once.
constexpr std::string_view k_shop = R"(<!doctype html><title>Shop</title><body>
<h1>Shop</h1><input id="name" value="old"><button id="buy">Buy</button>
<form id="f" onsubmit="event.preventDefault(); window.sent = document.getElementById('name').value"></form>
<script>console.log('ready'); document.getElementById('buy').onclick = () => console.warn('bought');
document.getElementById('name').setAttribute('form', 'f');</script></body>)";

TEST(BrowserTools, DriveThePreviewInChromiumAndNoteWhatTheAgentDid) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  cdp::testing::HeadlessChromium chromium;
  ASSERT_TRUE(chromium.port());
  BrowserRig rig;
  // Without this, browser_open refuses, as the first test shows.
  rig.registry->browser.set(std::make_shared<cdp::testing::ChromiumBrowser>(*chromium.port()));
  testing::write_file(rig.shop_path / "index.html", k_shop);
  testing::write_file(rig.shop_path / "other.html", "<title>Other</title>");

  // The port differs from run to run, so only the start and the end are compared here; later
  // checks take the exact address from the registry.
  const std::string opened = rig.use(rig.helper, "browser_open");
  ASSERT_TRUE(opened.starts_with("The preview of shop shows http://127.0.0.1:")) << opened;
  EXPECT_TRUE(opened.ends_with("/ (“Shop”). The person sees it in the IDE.")) << opened;
  const Preview preview = previews_snapshot(*rig.registry).at(0);
  EXPECT_EQ(rig.note(preview.id), "Helper: shop opened " + *preview.url);
  // Opening a page already counts as use, recorded under the helper's session id.
  EXPECT_EQ(last_use_of_preview(*rig.registry, preview.id)->session, "h1");
  // Two leading slashes would normally name a host. Here the address stays within the preview: its
  // own URL, which ends in a slash, followed by other.html.
  EXPECT_EQ(rig.use(rig.lead, "browser_open", R"({"repository":"shop","url":"//other.html"})"),
            "The preview of shop shows " + *preview.url + "other.html (“Other”). The person sees it in the IDE.");
  // Goes back to the shop page, which every step below needs, hence the ASSERT.
  ASSERT_EQ(rig.use(rig.helper, "browser_open", R"({"url":")" + *preview.url + R"("})"),
            "The preview of shop shows " + *preview.url + " (“Shop”). The person sees it in the IDE.");

  // The answer shows the field's value from before the typing. The new text replaces "old" rather
  // than following it, as the check in the page confirms.
  EXPECT_EQ(rig.use(rig.helper, "browser_type", R"({"target":"#name","text":"Ada","submit":true})"),
            "Clicked input#name \"old\". Typed \"Ada\" and pressed Enter.");
  auto page = preview_page_handle(*rig.registry, preview.id);
  ASSERT_TRUE(page);
  // Asks the page directly: the first value proves the typing, the second that Enter really
  // submitted the form.
  EXPECT_EQ(cdp::cdp_evaluate(*(*page)->connection, "[document.getElementById('name').value, window.sent]"),
            cdp::Json::array({"Ada", "Ada"}));
  // Empty text is accepted, and the string "true" is not the boolean true, so the answer mentions
  // no Enter.
  EXPECT_EQ(rig.use(rig.helper, "browser_type", R"({"target":"#name","text":"","submit":"true"})"),
            "Clicked input#name \"Ada\". Typed \"\".");
  // This target is the button's visible text, where the calls above used a selector.
  EXPECT_EQ(rig.use(rig.helper, "browser_click", R"({"target":"Buy"})"), "Clicked button#buy \"Buy\".");
  EXPECT_EQ(rig.note(preview.id), "Helper: shop: Clicked button#buy \"Buy\".");

  // The shop page was loaded twice (opened, then opened again after other.html): each load wrote its line.
  EXPECT_EQ(rig.use(rig.helper, "browser_console"), "log: ready\nlog: ready\nwarning: bought");
  // Reading the console uses its lines up, so a second read finds none.
  EXPECT_EQ(rig.use(rig.helper, "browser_console"), "Nothing new on the page's console.");

  // Off the person's screen there is no picture, and the look says why.
  const std::string look = rig.use(rig.helper, "browser_look");
  EXPECT_TRUE(look.starts_with(*preview.url + " — “Shop”\n\nWhat the page says:\nShop")) << look;
  const std::string no_picture =
      "\n\nNo picture: the preview is not on the person's screen right now, and a page that is not shown draws "
      "nothing to picture. What it says and its console, above, are current; the picture comes back when the preview "
      "is open in Build.";
  EXPECT_EQ(no_picture.size(), 229u);
  EXPECT_TRUE(look.ends_with(no_picture)) << look;
  EXPECT_EQ(rig.note(preview.id), "Helper: shop looked at the page");
  set_preview_on_screen(*rig.registry, preview.id, true);
  // run() instead of use(), which would reduce the picture to "[image]". With the preview marked
  // as on screen, the text is followed by a second item.
  auto items = rig.run(rig.helper, "browser_look");
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[1].type, "image");
  EXPECT_EQ((*items)[1].mime_type, "image/png");
  EXPECT_TRUE(crypto::base64_decode((*items)[1].data)->starts_with("\x89PNG"));

  // The helper opened and drove this app, but it runs from the checkout, so that does not make it
  // the helper's to stop.
  EXPECT_EQ(rig.use(rig.helper, "stop_preview"),
            "refused: The app running from shop's checkout is the person's to stop: ask them, or stop the one showing "
            "your own work.");
}

TEST(BrowserTools, LookCheckShootsThePreviewAtEverySizeAndNotesIt) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  cdp::testing::HeadlessChromium chromium;
  ASSERT_TRUE(chromium.port());
  BrowserRig rig;
  rig.registry->browser.set(std::make_shared<cdp::testing::ChromiumBrowser>(*chromium.port()));
  testing::write_file(rig.shop_path / "index.html", "<title>Shop</title><body style='margin:0'><h1>Shop</h1>");

  // No browser_open comes first: look_check brings the preview up itself, and the registry lists
  // it afterwards.
  const std::string first = rig.use(rig.helper, "look_check");
  ASSERT_TRUE(
      first.starts_with("shop's look is not as approved — nothing approved yet for phone, tablet, desktop.\n"
                        "- / at phone (390×844): new — now: "))
      << first;
  EXPECT_NE(first.find("\n- / at tablet (820×1180): new — now: "), std::string::npos) << first;
  EXPECT_NE(first.find("\n- / at desktop (1440×900): new — now: "), std::string::npos) << first;
  const Preview preview = previews_snapshot(*rig.registry).at(0);
  EXPECT_EQ(rig.note(preview.id), "Helper: shop: checked the look at every size");

  // Approved, the same page passes.
  std::filesystem::create_directories(rig.shop_path / "design/look");
  for (const std::string name : {"home@phone", "home@tablet", "home@desktop"}) {
    const std::size_t at = first.find(name + ".png");
    ASSERT_NE(at, std::string::npos) << name;
    // Searches backwards from the file name to the nearest "now: " and skips its five characters,
    // which gives the start of the picture's path.
    const std::size_t from = first.rfind("now: ", at) + 5;
    std::filesystem::copy_file(first.substr(from, at + name.size() + 4 - from),
                               rig.shop_path / "design/look" / (name + ".png"));
  }
  // The page has not changed since the first check, so its new pictures must match the copies just
  // put in design/look.
  const std::string second = rig.use(rig.helper, "look_check");
  EXPECT_TRUE(
      second.starts_with("shop looks exactly as approved at every size (phone, tablet, desktop).\n- / at "
                         "phone (390×844): same — now: "))
      << second;
}

}  // namespace
}  // namespace morvik::ide
