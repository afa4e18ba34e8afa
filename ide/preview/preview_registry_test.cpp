/*
 * Checks the preview registry's shared state and the collector that turns browser events into
 * console lines. The registry tests fill its locked tables directly, then read them back through
 * the free functions, so each expectation shows which key or text a lookup goes by. The console
 * tests go from a single event to a line, then to a bounded store read by count, and at last to a
 * collector thread fed through an event channel. In the thread tests the order matters: subscribe,
 * send, close the channel, then join, because the collector returns when the channel closes.
 */
#include "ide/preview/preview_registry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "common/json/read.hpp"
#include "ide/preview/preview_console.hpp"

namespace morvik::ide {
namespace {

// Sets just the fields the lookups compare; the rest keep their defaults, which the record test
// below relies on for its "starting" state and "static" mode.
Preview preview(std::string id, std::string repository, std::optional<std::string> session = std::nullopt) {
  Preview p;
  p.id = std::move(id);
  p.repository_path = std::move(repository);
  p.session = std::move(session);
  return p;
}

// The expected text is compared byte for byte, so a renamed, moved or dropped key fails here, as
// does an absent value that is left out instead of written as null.
TEST(PreviewRecord, EveryKeyIsWrittenInOrderWithNullForWhatIsAbsent) {
  Preview p = preview("p1", "/w/shop");
  p.repository_name = "shop";
  p.dir = "/w/shop";
  p.label = "shop";
  EXPECT_EQ(json::write_text(p),
            R"({"id":"p1","repositoryPath":"/w/shop","repositoryName":"shop","dir":"/w/shop","session":null,)"
            R"("server":null,"url":null,"state":"starting","problem":null,"label":"shop","activity":null,)"
            R"("limited":null,"mode":"static"})");
  EXPECT_EQ(json::write_text(std::vector<Preview>{}), "[]");
}

TEST(PreviewRegistry, PreviewsAreFoundByRepositoryTextAndSession) {
  PreviewRegistry registry("pictures");
  {
    // The block lets go of the list before the lookups below read it. The four entries get p1 to
    // p4 in this order.
    auto list = registry.previews.lock();
    (*list)->push_back(preview(registry.new_preview_id(), "/work/Shop", "s1"));
    (*list)->push_back(preview(registry.new_preview_id(), "/work/Shop"));
    (*list)->push_back(preview(registry.new_preview_id(), "/work/Shop/"));
    (*list)->push_back(preview(registry.new_preview_id(), "/work/a\\b"));
  }
  // No session asked means a preview without one, not whichever comes first: p1 has the same
  // folder and stands earlier in the list, but belongs to s1, so p2 is the answer.
  EXPECT_EQ(find_preview(registry, "/work/Shop", std::nullopt)->id, "p2");
  EXPECT_EQ(find_preview(registry, "/work/Shop", "s1")->id, "p1");
  // An unknown session does not fall back on p2, the preview of that folder without a session.
  EXPECT_FALSE(find_preview(registry, "/work/Shop", "s2"));
  // Another letter case, a trailing "/" or a backslash for "/" names another folder.
  EXPECT_FALSE(find_preview(registry, "/work/shop", std::nullopt));
  // Matches p3 alone, since p1 and p2 were stored without the trailing slash.
  EXPECT_EQ(previews_of_repository(registry, "/work/Shop/").size(), 1u);
  EXPECT_TRUE(previews_of_repository(registry, "/work/a/b").empty());
  // The lookups above use up no ids: four were handed out while filling the list, so the next is
  // p5.
  EXPECT_EQ(registry.new_preview_id(), "p5");
}

TEST(PreviewRegistry, PagesFramesAndWorkComeAndGoByKey) {
  PreviewRegistry registry("pictures");
  // The refusal names the key that was asked for, so a caller can pass the sentence on as it is.
  EXPECT_EQ(preview_page_handle(registry, "p1").error(), "The preview p1 is not showing a page yet.");
  {
    // Three frames over two previews, with a page for f-narrow alone. This lets the test tell a
    // frame that exists from a frame that shows something.
    auto frames = registry.frames.lock();
    (**frames)["f-wide"] = Frame{"f-wide", "p1", {"wide", 1440, 900}};
    (**frames)["f-narrow"] = Frame{"f-narrow", "p1", {"narrow", 375, 812}};
    (**frames)["f-other"] = Frame{"f-other", "p2", {"wide", 1440, 900}};
    auto pages = registry.pages.lock();
    (**pages)["f-narrow"] = std::make_shared<PreviewPage>();
  }
  const auto frames = frames_of_preview(registry, "p1");
  ASSERT_EQ(frames.size(), 2u);
  // Frames come back in key order: f-narrow is first although f-wide was inserted before it.
  EXPECT_EQ(frames[0].key, "f-narrow");
  EXPECT_TRUE(frames_of_preview(registry, "p9").empty());
  EXPECT_TRUE(preview_page_handle(registry, "f-narrow"));
  // Closing must drop the page and the frame together; the two checks below look at both tables,
  // so an entry left behind in either is noticed.
  close_frame(registry, "f-narrow");
  EXPECT_FALSE(preview_page_handle(registry, "f-narrow"));
  EXPECT_FALSE(find_frame(registry, "f-narrow"));

  EXPECT_FALSE(take_preview_work(registry, "p1"));
  (**registry.work.lock())["p1"] = PreviewWork{.terminal = "t7", .has_build = true};
  // Taking hands over the terminal and removes the record in one step, so a second caller finds
  // nothing and cannot act on the same terminal again.
  EXPECT_EQ(take_preview_work(registry, "p1"), "t7");
  EXPECT_FALSE(take_preview_work(registry, "p1"));
}

TEST(PreviewRegistry, ShowingAFramesPageIsAUseOfItsPreviewThatKeepsItsSession) {
  PreviewRegistry registry("pictures");
  std::uint64_t now = 1000;
  // The clock reads the local variable by reference, so assigning to it moves the registry's time
  // without any waiting.
  registry.now_seconds = [&] { return now; };
  (**registry.frames.lock())["f1"] = Frame{"f1", "p1", {"narrow", 375, 812}};
  touch_preview(registry, "p1", "s1");
  now = 1500;
  // The use is booked on the frame's preview: f1 belongs to p1, so p1's last use moves from 1000
  // to 1500. No session is passed here, and the s1 noted by the earlier touch has to survive.
  set_preview_on_screen(registry, "f1", true);
  EXPECT_TRUE(is_preview_on_screen(registry, "f1"));
  // The on-screen mark goes by the exact key, so showing f1 does not mark p1 itself.
  EXPECT_FALSE(is_preview_on_screen(registry, "p1"));
  const auto last = last_use_of_preview(registry, "p1");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->at, 1500u);
  EXPECT_EQ(last->session, "s1");
  set_preview_on_screen(registry, "f1", false);
  EXPECT_FALSE(is_preview_on_screen(registry, "f1"));
}

TEST(PreviewConsole, EventsBecomeLinesAsTheyStand) {
  struct Case {
    std::string method;
    std::string params;
    std::optional<std::string> line;
  };
  // Arguments are joined with spaces, each as its string value or else its description. In the
  // first case the number 3 gives an empty text, which is why the line ends in a space. A missing
  // type reads as "log", arguments that are no list count as none, and an exception prefers its
  // description, then its text, then "an error".
  for (const Case& c : std::initializer_list<Case>{
           {"Runtime.consoleAPICalled",
            R"({"type":"warn","args":[{"value":"low"},{"type":"object","description":"Object"},{"value":3}]})",
            "warn: low Object "},
           {"Runtime.consoleAPICalled", R"({"type":"error","args":[{"type":"undefined"}]})", "error: "},
           {"Runtime.consoleAPICalled", R"({"args":[]})", "log: "},
           {"Runtime.consoleAPICalled", R"({"type":"Error","args":{}})", "Error: "},
           {"Runtime.exceptionThrown", R"({})", "uncaught: an error"},
           {"Runtime.exceptionThrown",
            R"({"exceptionDetails":{"text":"Uncaught","exception":{"description":"TypeError: x"}}})",
            "uncaught: TypeError: x"},
           {"Runtime.exceptionThrown", R"({"exceptionDetails":{"text":"Uncaught"}})", "uncaught: Uncaught"},
           {"Page.loadEventFired", R"({})", std::nullopt},
       }) {
    EXPECT_EQ(console_line({c.method, cdp::Json::parse(c.params)}), c.line) << c.params;
  }
  // The prefix "log: " and 600 letters would make 605 characters; the line is cut to 500, prefix
  // included.
  const auto long_line = console_line(
      {"Runtime.consoleAPICalled", cdp::Json{{"type", "log"}, {"args", {{{"value", std::string(600, 'x')}}}}}});
  EXPECT_EQ(long_line->size(), 500u);
}

TEST(PreviewConsole, AReaderGetsWhatCameSinceItsLastCountOrEverythingKept) {
  PageConsole console;
  // The store keeps 200 lines, so after 250 the oldest one left is number 51.
  for (int i = 1; i <= 250; ++i) keep_console_line(console, "log: " + std::to_string(i));
  struct Case {
    std::optional<std::uint64_t> since;
    std::size_t lines;
    bool whole;
    std::string first;
  };
  for (const Case& c : std::initializer_list<Case>{{std::nullopt, 200, true, "log: 51"},
                                                   {250, 0, false, ""},
                                                   {10, 200, true, "log: 51"},
                                                   {300, 200, true, "log: 51"},
                                                   {240, 10, false, "log: 241"},
                                                   {50, 200, false, "log: 51"}}) {
    const ConsoleAnswer answer = read_page_console(console, c.since);
    EXPECT_EQ(answer.upto, 250u);
    EXPECT_EQ(answer.lines.size(), c.lines) << c.since.value_or(0);
    EXPECT_EQ(answer.whole, c.whole) << c.since.value_or(0);
    if (!answer.lines.empty()) {
      EXPECT_EQ(answer.lines.front(), c.first);
    }
  }
  // The kept number is the size of the store, not of this answer: it stays 200 although no line is
  // new.
  EXPECT_EQ(json::write_text(read_page_console(console, 250)), R"({"lines":[],"upto":250,"whole":false,"kept":200})");
}

TEST(PreviewConsole, TheCollectorKeepsEveryLineUntilTheChannelClosesAndOutlivesABurst) {
  PageConsole console;
  // Held in an optional so that the test can destroy the channel, and thereby close it, while the
  // receiver lives on in the thread.
  std::optional<cdp::CdpEvents> events(cdp::k_cdp_event_capacity);
  auto receiver = events->subscribe();
  // More than the channel keeps, before the collector reads any of it.
  for (int i = 0; i < 600; ++i) events->send({"Runtime.consoleAPICalled", cdp::Json{{"type", "log"}}});
  events->send({"Runtime.consoleAPICalled", cdp::Json{{"type", "log"}, {"args", {{{"value", "hi"}}}}}});
  events->send({"Network.requestWillBeSent", cdp::Json::object()});
  events->send({"Runtime.exceptionThrown", cdp::Json::object()});
  // The lambda is mutable because the receiver is moved twice: into the capture, then out of it
  // into the collector.
  std::thread collector([&, rx = std::move(receiver)]() mutable { collect_page_console(std::move(rx), console); });
  // Closing before the join lets the collector run out of events and return. What the channel
  // still holds is delivered first, as the counts below show.
  events.reset();
  collector.join();
  const ConsoleAnswer answer = read_page_console(console, std::nullopt);
  // 603 events were sent and 512 kept, so 91 of the plain ones are lost. The count is of lines,
  // and the network event among the kept ones makes none, hence 511.
  EXPECT_EQ(answer.upto, cdp::k_cdp_event_capacity - 1);  // the last 512 events, one of them no console line
  EXPECT_EQ(std::vector<std::string>(answer.lines.end() - 2, answer.lines.end()),
            (std::vector<std::string>{"log: hi", "uncaught: an error"}));
  // With the position at the highest value, a reader waiting for any number of sent events stops
  // waiting once the collector has ended.
  EXPECT_EQ(console.handled.load(), std::numeric_limits<std::uint64_t>::max()) << "the events have ended";
}

// A reader that waits for the collector to reach the events sent so far finds their lines kept.
TEST(PreviewConsole, TheCollectorsPositionPassesAnEventOnlyOnceItsLineIsKept) {
  PageConsole console;
  cdp::CdpEvents events(cdp::k_cdp_event_capacity);
  events.send({"Runtime.consoleAPICalled", cdp::Json{{"type", "log"}}});  // before anyone listened: not counted
  // The subscription is made in the capture, on this thread, so it exists before the first round
  // sends anything, however late the collector starts.
  std::thread collector([&, rx = events.subscribe()]() mutable { collect_page_console(std::move(rx), console); });
  for (int round = 0; round < 200; ++round) {
    const std::string text = std::to_string(round);
    events.send({"Runtime.consoleAPICalled", cdp::Json{{"type", "log"}, {"args", {{{"value", text}}}}}});
    // This thread is the only sender, so the number read here covers the event just sent, and
    // waiting for it is enough to find that line.
    const std::uint64_t sent = events.sent();
    while (console.handled.load() < sent) std::this_thread::yield();
    const auto lines = read_page_console(console, std::nullopt).lines;
    ASSERT_FALSE(lines.empty());
    // The newest line must be this round's. If the position moved before the line was stored, one
    // of the 200 rounds could still see the line before it.
    ASSERT_EQ(lines.back(), "log: " + text);
  }
  { auto closing = std::move(events); }
  // Moving the events into a local that dies at once has closed the channel, which lets the
  // collector return.
  collector.join();
}

}  // namespace
}  // namespace morvik::ide
