/*
 * Runs previews from start to end, mostly against a real headless Chromium, and checks the picks,
 * error cards and messages a person or agent would see. The browser tests serve a small folder,
 * attach or start a preview on it and then act on the page through its DevTools connection. Picks
 * and errors come back on the page's event thread, so these tests wait for them under a lock,
 * through an atomic flag or by polling. The remaining tests need no browser: they set registry or
 * inbox state by hand and read the result. Browser tests are skipped where Chromium is missing.
 */
#include "ide/preview_pages/page_attach.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "common/crypto/base64.hpp"
#include "common/json/nlohmann.hpp"
#include "ide/cdp/debug_port.hpp"
#include "ide/cdp/headless_chromium_test_support.hpp"
#include "ide/cdp/page_ops.hpp"
#include "ide/preview/preview_console.hpp"
#include "ide/preview/preview_sweep.hpp"
#include "ide/preview/site/site_server.hpp"
#include "ide/preview_pages/chromium_browser_test_support.hpp"
#include "ide/preview_pages/page_commands.hpp"
#include "ide/preview_pages/page_driving.hpp"
#include "ide/preview_pages/preview_error_card.hpp"
#include "ide/preview_pages/preview_start.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using cdp::Json;
using namespace std::chrono_literals;

using cdp::testing::ChromiumBrowser;

// The button carries a source inside the served folder and the span one that climbs out of it. The
// script logs during loading, which lets the test tell the console record from the later error
// events.
constexpr std::string_view k_page = R"(<!doctype html><title>Shop</title>
<main><h1>Shop</h1><button id="buy" data-source="src/App.tsx:12:4" style="margin:40px;width:120px;height:40px">Buy</button>
<span id="forged" data-source="../../outside/secret.ts:3">x</span></main>
<script>console.log('quiet');</script>)";

// One page is taken through the whole path: attach, point, click, pick, forged pick, console
// error, then clicks by an agent. The steps build on each other, so their order matters.
TEST(PreviewPageInChromium, AttachesPicksWithSourceAndPictureAndReportsErrors) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  cdp::testing::HeadlessChromium chromium;
  ASSERT_TRUE(chromium.port());
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "repo/index.html", k_page);
  auto site = serve_site_folder(dir / "repo");
  ASSERT_TRUE(site) << site.error();

  auto registry = std::make_shared<PreviewRegistry>(dir / "pictures");
  auto browser = std::make_shared<ChromiumBrowser>(*chromium.port());
  registry->browser.set(browser);
  // Attaching updates an existing preview, so the record has to be in the registry first. Its
  // `dir` is the folder that picked sources are checked against.
  Preview record;
  record.id = "p1";
  record.repository_path = (dir / "repo").string();
  record.repository_name = "repo";
  record.dir = (dir / "repo").string();
  (**registry->previews.lock()).push_back(record);

  // Guards both vectors, which the callbacks fill from the page's event thread while the test
  // waits on its own.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<Json> picks;
  std::vector<std::string> errors;
  **registry->preview_picked.lock() = [&](const PreviewPick& pick) {
    std::lock_guard lock(mutex);
    // Goes through the written JSON so that the checks below see the field names a receiver gets,
    // such as `pictureData`.
    picks.push_back(Json::parse(json::write_text(pick)));
    arrived.notify_all();
  };
  const PreviewErrorSink sink = [&](const Preview& preview, const std::string& text) {
    std::lock_guard lock(mutex);
    errors.push_back(preview.id + " " + text);
    arrived.notify_all();
  };

  // Attaching blocks until the page is recorded and marked, so the state can be checked right
  // after it without waiting.
  ASSERT_TRUE(attach_preview_page(registry, "p1", (*site)->address(), sink));
  EXPECT_EQ(find_preview_by_id(*registry, "p1")->state, "ready");
  auto page = preview_page_handle(*registry, "p1");
  ASSERT_TRUE(page);
  const auto& connection = *(*page)->connection;

  // The person points, and clicks the button.
  ASSERT_TRUE(point_in_preview(*registry, "p1"));
  // Pointing in a preview, unlike in a design frame, also brings its page on screen.
  EXPECT_TRUE(browser->visible()["preview-p1"]);
  // `buy` is the button itself, since browsers expose elements with an id as globals. The box is
  // relative to the viewport, as the mouse events below expect.
  const auto centre = cdp::cdp_evaluate(
      connection,
      "(() => { const r = buy.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2] })()");
  ASSERT_TRUE(centre) << centre.error();
  // A full click is a move, a press and a release; just the last two carry a button and a click
  // count.
  for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
    Json params{{"type", type}, {"x", (*centre)[0]}, {"y", (*centre)[1]}};
    if (std::string_view(type) != "mouseMoved") {
      params["button"] = "left";
      params["clickCount"] = 1;
    }
    ASSERT_TRUE(connection.call("Input.dispatchMouseEvent", params));
  }
  {
    std::unique_lock lock(mutex);
    // The predicate is checked before sleeping, so a pick that arrived before this line is not
    // missed.
    ASSERT_TRUE(arrived.wait_for(lock, 30s, [&] { return !picks.empty(); }));
  }
  const Json pick = picks.front();
  EXPECT_EQ(pick["selector"], "#buy");
  EXPECT_EQ(pick["tag"], "button");
  // Of "src/App.tsx:12:4" the file and the line are kept and the column is dropped. Comparing the
  // dumped text also fixes the order of the members.
  EXPECT_EQ(pick["source"].dump(), R"({"file":"src/App.tsx","line":12,"how":"data-source attribute"})");
  ASSERT_TRUE(pick["pictureData"].is_string());
  // The prefix "data:image/png;base64," is 22 characters long; the rest is the encoded picture.
  const auto png = crypto::base64_decode(pick["pictureData"].get<std::string>().substr(22));
  ASSERT_TRUE(png);
  // These eight bytes are the signature every PNG file starts with.
  EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
  EXPECT_TRUE(std::filesystem::exists(pick["picture"].get<std::string>()));

  // A page script that forges a pick naming a file outside the repository gets no source through.
  handle_pick_report(*registry, "p1",
                     R"({"selector":"#forged","source":{"file":"../../outside/secret.ts","line":3,"how":"x"}})");
  // Counts on the listener having run by the time the call returns; otherwise back() would still
  // be the first pick, whose source is not null.
  EXPECT_TRUE(picks.back()["source"].is_null());

  // Errors after the page is up reach the error card's sink; the console keeps what came while it
  // loaded.
  ASSERT_TRUE(cdp::cdp_evaluate(connection, "console.error('boom', 1); console.warn('not an error'); 0"));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, 30s, [&] { return !errors.empty(); }));
    // The sink puts the preview's id in front, and the two console arguments are joined with a
    // space.
    EXPECT_EQ(errors, std::vector<std::string>{"p1 error: boom 1"});
  }
  const auto console = read_page_console(*(*page)->console, std::nullopt);
  // This line was logged while the page loaded, before the event loop subscribed. It is here
  // because the console collector subscribes before navigation.
  EXPECT_NE(std::find(console.lines.begin(), console.lines.end(), "log: quiet"), console.lines.end());
  // Key names are case-sensitive, and a wrong one is refused before the page is asked. "Enter" is
  // a known key, but the pick is over, so the page answers false.
  EXPECT_EQ(point_key_in_preview(*registry, "p1", "enter").error(), "enter is not a pointing key.");
  EXPECT_EQ(point_key_in_preview(*registry, "p1", "Enter"), false);

  // An agent clicks by the words on the button, and by a selector whose quotes reach the page intact.
  ASSERT_TRUE(cdp::cdp_evaluate(connection, "buy.onclick = () => { window.bought = (window.bought || 0) + 1 }; 0"));
  EXPECT_EQ(click_on_page(connection, "buy"), "Clicked button#buy \"Buy\".");
  EXPECT_EQ(click_on_page(connection, R"([data-source="src/App.tsx:12:4"])"), "Clicked button#buy \"Buy\".");
  // Two shows that each of the two clicks ran the handler exactly once.
  EXPECT_EQ(cdp::cdp_evaluate(connection, "window.bought"), Json(2));
  // The quote inside the searched words has to come back unharmed in the message.
  EXPECT_EQ(click_on_page(connection, "Sell \" now").error(), "Nothing on the page matches \"Sell \" now\".");
}

// Covers each way a folder can be shown or refused, with the build and the sessions replaced by
// hooks so that no npm or agent is needed.
TEST(PreviewStartInChromium, APlainOrBuiltSiteComesUpReadyAndStopsWithoutATrace) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  cdp::testing::HeadlessChromium chromium;
  ASSERT_TRUE(chromium.port());
  morvik::testing::TempDir dir;
  // Four folders for four outcomes: a page ready to serve, a build that works, a build that fails,
  // and nothing to show.
  morvik::testing::write_file(dir / "plain/index.html", "<title>Plain</title>");
  morvik::testing::write_file(dir / "built/package.json", R"({"scripts":{"build":"vite build"}})");
  morvik::testing::write_file(dir / "broken/package.json", R"({"scripts":{"build":"vite build"}})");
  std::filesystem::create_directories(dir / "empty");
  auto registry = std::make_shared<PreviewRegistry>(dir / "pictures");
  registry->browser.set(std::make_shared<ChromiumBrowser>(*chromium.port()));
  PreviewStartHooks hooks;
  // The one known session works in the plain folder itself, which is the case refused further
  // down.
  hooks.find_session = [&](const std::string& id) -> std::optional<PreviewStartHooks::SessionFacts> {
    if (id == "s-checkout") return PreviewStartHooks::SessionFacts{"Helper · fix", (dir / "plain").string(), {}, false};
    return std::nullopt;
  };
  hooks.build = [&](const std::string&, const std::filesystem::path&,
                    const std::filesystem::path& folder) -> std::expected<std::filesystem::path, std::string> {
    // The folder's name decides the outcome; any folder but "broken" gets a fresh dist/index.html,
    // and that directory is returned as the one to serve.
    if (folder.filename() == "broken")
      return std::unexpected(std::string("The build left no fresh index.html in dist/, build/, out:\nerror"));
    morvik::testing::write_file(folder / "dist/index.html", "<title>Built</title>");
    return folder / "dist";
  };

  auto plain = start_preview(registry, hooks, (dir / "plain").string(), std::nullopt);
  ASSERT_TRUE(plain) << plain.error();
  // With nothing to build there is no activity to report, in contrast to the built folder below.
  EXPECT_EQ(plain->activity, std::nullopt);
  auto ready = wait_for_preview(*registry, plain->id);
  ASSERT_TRUE(ready) << ready.error();
  EXPECT_TRUE(ready->url->starts_with("http://127.0.0.1:")) << *ready->url;
  // Starting the same folder again gives back the running preview instead of a second one.
  EXPECT_EQ(start_preview(registry, hooks, (dir / "plain").string(), std::nullopt)->id, plain->id);
  auto page = preview_page_handle(*registry, plain->id);
  ASSERT_TRUE(page);
  // Reads the title from the page itself, which proves that the site was loaded and not just
  // marked ready.
  EXPECT_EQ(cdp::cdp_evaluate(*(*page)->connection, "document.title"), Json("Plain"));

  auto built = start_preview(registry, hooks, (dir / "built").string(), std::nullopt);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->activity, "Building it to show…");
  ASSERT_TRUE(wait_for_preview(*registry, built->id));
  // The start itself succeeds, and the build's failure comes out of the wait, with the hook's
  // message unchanged.
  auto broken = start_preview(registry, hooks, (dir / "broken").string(), std::nullopt);
  ASSERT_TRUE(broken);
  EXPECT_EQ(wait_for_preview(*registry, broken->id).error(),
            "The build left no fresh index.html in dist/, build/, out:\nerror");

  // Here the start fails at once, because there is nothing to wait for.
  EXPECT_EQ(start_preview(registry, hooks, (dir / "empty").string(), std::nullopt).error(),
            "empty has no `build`, `dev` or `start` script in its package.json and no index.html, so the IDE does not "
            "know how to show it.");
  EXPECT_EQ(start_preview(registry, hooks, (dir / "plain").string(), "s-none").error(), "There is no session s-none.");
  // A session whose folder is the checkout has no separate copy to show.
  EXPECT_EQ(start_preview(registry, hooks, (dir / "plain").string(), "s-checkout").error(),
            "Helper · fix works in the checkout; preview the checkout instead.");

  const std::string address = *ready->url;
  ASSERT_TRUE(end_preview(*registry, plain->id));
  EXPECT_FALSE(find_preview_by_id(*registry, plain->id));
  EXPECT_FALSE(preview_page_handle(*registry, plain->id));
  EXPECT_FALSE(cdp::debug_port_request(static_cast<std::uint16_t>(std::stoi(address.substr(17))), "GET", "/"));
}

// Walks one preview through its states by hand, without a browser; each step builds on the state
// left by the one before.
TEST(WaitForPreview, EndsWhenThePreviewIsReadyFailedGoneOrLate) {
  PreviewRegistry registry("pictures");
  Preview p;
  p.id = "p1";
  (**registry.previews.lock()).push_back(p);
  // The 300ms limit replaces the usual one to keep the test short; the sentence is the same
  // whatever limit was given.
  EXPECT_EQ(wait_for_preview(registry, "p1", 300ms).error(), "The preview did not come up within two minutes.");
  update_preview(registry, "p1", [](Preview& r) { r.state = "failed"; });
  // A failure with no recorded problem gets the general sentence; once `problem` is set, that text
  // is given instead.
  EXPECT_EQ(wait_for_preview(registry, "p1").error(), "The preview could not start.");
  update_preview(registry, "p1", [](Preview& r) { r.problem = "npm is missing"; });
  EXPECT_EQ(wait_for_preview(registry, "p1").error(), "npm is missing");
  update_preview(registry, "p1", [](Preview& r) { r.state = "ready"; });
  // `problem` is still set from the step before, so this also shows that a ready state wins over
  // an old problem.
  EXPECT_EQ(wait_for_preview(registry, "p1")->id, "p1");
  // An id that was never there reads the same as a preview that has been closed.
  EXPECT_EQ(wait_for_preview(registry, "p9").error(), "The preview was closed.");
}

// The card a previewed page's errors raise: one waits per preview, a new one comes once it is
// answered, and it offers the preview's agent only when that session exists.

Preview shop_preview(std::optional<std::string> session) {
  // Every preview made here shares its id, label and repository; the session is what varies
  // between callers.
  Preview p;
  p.id = "p1";
  p.label = "shop · fix";
  p.repository_name = "shop";
  p.repository_path = "/work/shop";
  p.session = std::move(session);
  return p;
}

// Returns copies of the error cards, so a list taken earlier does not change when the inbox does.
std::vector<Stored> error_cards(InboxStore& inbox) {
  std::vector<Stored> cards;
  for (const Stored& card : inbox_items_sorted(inbox))
    if (card.kind == "error") cards.push_back(card);
  return cards;
}

// Feeds the sink directly, without a page, so that the waiting rule, the trimming and the choices
// can be checked exactly.
TEST(PreviewErrorCard, OneWaitsPerPreviewAndItOffersOnlyAnAgentThatExists) {
  morvik::testing::TempDir dir;
  auto inbox = load_inbox(dir / "inbox.jsonl");
  // Only "h1" exists; any other id stands for a session that is gone.
  const auto sessions = [](const std::string& id) -> std::optional<PreviewStartHooks::SessionFacts> {
    if (id != "h1") return std::nullopt;
    return PreviewStartHooks::SessionFacts{"Helper · fix", "/work/shop-fix", "fix", true};
  };
  const auto sink = preview_error_cards(inbox, sessions);

  sink(shop_preview("h1"), "error: first\r\n  at App.tsx:3\n\n");
  // Dropped, because the first card has not been answered yet; that is why one card is expected
  // below.
  sink(shop_preview("h1"), "uncaught: second");
  auto cards = error_cards(*inbox);
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0].from_session, "h1");
  EXPECT_EQ(cards[0].from_label, "shop · fix");
  EXPECT_EQ(cards[0].about, "shop");
  EXPECT_EQ(cards[0].about_path, "/work/shop");
  EXPECT_EQ(cards[0].question, "shop · fix hit an error");
  // Line breaks at the end are trimmed, while the one inside the text stays as it was.
  EXPECT_EQ(cards[0].detail, "error: first\r\n  at App.tsx:3");
  // The agent is offered by its session's name, yet the suggested choice stays with the person.
  EXPECT_EQ(cards[0].choices, (std::vector<std::string>{"Send to Helper · fix", "Look first"}));
  EXPECT_EQ(cards[0].suggested, "Look first");
  EXPECT_EQ(cards[0].rank, 4u);

  // Answered, the next error raises a new card; a session that is gone is not offered, and a long
  // error is cut to its first thousand characters.
  ASSERT_TRUE(answer_inbox_card(*inbox, nullptr, cards[0].id, "Look first", 1));
  // The text is 7 + 1200 = 1207 characters long. Cut to 1000, it keeps "error: " and 993 of the
  // x's, as checked below.
  sink(shop_preview("h9"), "error: " + std::string(1200, 'x'));
  cards = error_cards(*inbox);
  ASSERT_EQ(cards.size(), 2u);
  // Does not rely on the order of the cards: the new one is the one without an answer.
  const Stored& fresh = cards[0].answer ? cards[1] : cards[0];
  EXPECT_EQ(fresh.from_session, "");
  EXPECT_EQ(fresh.choices, std::vector<std::string>{"Look first"});
  EXPECT_EQ(fresh.detail, "error: " + std::string(993, 'x'));

  // Another preview's label is its own.
  Preview other = shop_preview(std::nullopt);
  // This label is the beginning of "shop · fix", whose card is still waiting. Matching by prefix
  // would take that card for this preview's and drop the error.
  other.label = "shop · ";
  sink(other, "error:");
  EXPECT_EQ(error_cards(*inbox).size(), 3u);
}

// Joins the real page, its event loop and the inbox, where the test above calls the sink by hand.
TEST(PreviewErrorCard, TwoConsoleErrorsOfARealPageRaiseOneCard) {
  if (!cdp::testing::HeadlessChromium::available()) GTEST_SKIP() << "Debian's chromium is not installed";
  cdp::testing::HeadlessChromium chromium;
  ASSERT_TRUE(chromium.port());
  morvik::testing::TempDir dir;
  morvik::testing::write_file(dir / "repo/index.html", "<title>Shop</title>");
  auto site = serve_site_folder(dir / "repo");
  ASSERT_TRUE(site) << site.error();
  auto registry = std::make_shared<PreviewRegistry>(dir / "pictures");
  registry->browser.set(std::make_shared<cdp::testing::ChromiumBrowser>(*chromium.port()));
  (**registry->previews.lock()).push_back(shop_preview(std::nullopt));
  auto inbox = load_inbox(dir / "inbox.jsonl");
  // Atomic because the page's event thread sets it while the test polls it.
  std::atomic<bool> picked = false;
  **registry->preview_picked.lock() = [&](const PreviewPick&) { picked = true; };

  // No session lookup is given and the preview has no session, so the card offers "Look first"
  // alone.
  ASSERT_TRUE(attach_preview_page(registry, "p1", (*site)->address(), preview_error_cards(inbox, {})));
  auto page = preview_page_handle(*registry, "p1");
  ASSERT_TRUE(page);
  // The page's events are handled in order: once the later pick report is in, both errors were.
  ASSERT_TRUE(cdp::cdp_evaluate(*(*page)->connection,
                                "console.error('the cart', 2); console.warn('only a warning'); console.error('again');"
                                "morvikPick(JSON.stringify({cancelled: true})); 0"));
  // The cancelled report serves as an end mark: it takes no picture, and it is handled after both
  // errors because one thread reads the events in turn.
  ASSERT_TRUE(test::eventually([&] { return picked.load(); }));
  const auto cards = error_cards(*inbox);
  ASSERT_EQ(cards.size(), 1u);
  // The first error is the one kept; "again" came while its card was waiting, and the warning is
  // not an error.
  EXPECT_EQ(cards[0].detail, "error: the cart 2");
  EXPECT_EQ(cards[0].choices, std::vector<std::string>{"Look first"});
}

}  // namespace
}  // namespace morvik::ide
