/*
 * Checks which event names the bridge accepts, how an Emitter delivers an event, and what the
 * notifiers send. A Recorder stands in for the windows: its emitter appends what it is handed to a
 * list that the tests compare whole, so order and extra events count too. The last test works on
 * the process-wide sender slot, which stays filled as long as the handle returned by the offer
 * lives.
 */
#include "ide/state/events.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>

#include "ide/shell/bridge.hpp"

namespace morvik::ide {
namespace {

struct Sent {
  std::string name, payload;
  bool operator==(const Sent&) const = default;
};

// An emitter whose windows are a list.
struct Recorder {
  std::vector<Sent> sent;
  // The lambda holds this, so a copied Recorder would share an emitter that still writes to the
  // first one's list. Declared after sent, it is released before the list it fills.
  std::shared_ptr<Emitter> emitter = std::make_shared<Emitter>([this](std::string_view name, std::string payload) {
    sent.push_back({std::string(name), payload});
  });
};

TEST(EventNames, TheNameRule) {
  struct Case {
    std::string_view name;
    bool ok;
  };
  // Letters and digits beyond ASCII pass, such as the Arabic digit in x٣, while an emoji, an empty
  // name and a byte that is not UTF-8 are refused.
  for (auto c : std::initializer_list<Case>{{"board-changed", true},
                                            {"c2-event", true},
                                            {"a/b:c_d", true},
                                            {"Ünïcode-名前", true},
                                            {"x٣", true},
                                            {"has space", false},
                                            {"has.dot", false},
                                            {"", false},
                                            {"emoji-😀", false},
                                            {"bad\xff", false},
                                            {"tab\t", false}})
    EXPECT_EQ(shell::is_valid_event_name(c.name), c.ok) << c.name;
  for (auto name : k_event_names) EXPECT_TRUE(shell::is_valid_event_name(name)) << name;
  // Every ASCII character, alone and after a letter: only letters, digits and the four marks pass.
  for (int c = 0; c < 0x80; ++c) {
    const char ch = static_cast<char>(c);
    const bool ok = std::isalnum(c) != 0 || ch == '-' || ch == '/' || ch == ':' || ch == '_';
    // Building the string by count keeps the NUL of c = 0 as a one-character name instead of an
    // empty one.
    EXPECT_EQ(shell::is_valid_event_name(std::string(1, ch)), ok) << c;
    EXPECT_EQ(shell::is_valid_event_name(std::string("a") + ch + "é"), ok) << c;
  }
}

TEST(Emitter, RefusedNamesAndUnwritablePayloadsSendNothing) {
  Recorder r;
  int native = 0;
  // The counter shows that a refused name stops before native listeners as well as windows.
  r.emitter->listen("has.dot", [&](auto, auto) { ++native; });
  EXPECT_FALSE(r.emitter->emit("has.dot"));
  EXPECT_FALSE(r.emitter->emit("has space", nlohmann::ordered_json{{"a", 1}}));
  // The byte 0xff never occurs in UTF-8, and nlohmann's dump throws on such a string by default;
  // emit has to answer false instead.
  EXPECT_FALSE(r.emitter->emit("board-changed", nlohmann::ordered_json("bad\xff utf-8")));
  EXPECT_TRUE(r.sent.empty());
  EXPECT_EQ(native, 0);
}

TEST(Emitter, WindowsThenNativeListenersGetEveryEventInOrder) {
  Recorder r;
  std::vector<std::string> native;
  const auto id = r.emitter->listen("projects-changed", [&](auto name, auto payload) {
    EXPECT_EQ(r.sent.back().name, name);  // the windows were handed it first
    native.push_back(std::string(payload));
  });
  r.emitter->emit("projects-changed");
  r.emitter->emit("board-changed",
                  nlohmann::ordered_json{{"change", "evidence"}, {"item", {{"id", 1}}}, {"from", nullptr}});
  // From here the listener is gone: of the three emits it saw the first alone, since the second
  // had another name.
  r.emitter->unlisten(id);
  r.emitter->emit("projects-changed");
  EXPECT_EQ(r.sent, (std::vector<Sent>{{"projects-changed", "null"},
                                       {"board-changed", R"({"change":"evidence","item":{"id":1},"from":null})"},
                                       {"projects-changed", "null"}}));
  EXPECT_EQ(native, std::vector<std::string>{"null"});
}

TEST(Notifiers, PairsAndPayloads) {
  Recorder r;
  make_inbox_notifier(r.emitter)();
  make_sessions_notifier(r.emitter)();
  // Without a reset time the resetsAt member is left out rather than sent as null.
  notify_provider_limit(*r.emitter, "s-1", Provider::shell, std::nullopt);
  notify_provider_limit(*r.emitter, "s-2", Provider::claude, "3pm");
  EXPECT_TRUE(notify_care_let_go(*r.emitter, "machine care", 30));
  EXPECT_EQ(r.sent, (std::vector<Sent>{
                        {"inbox-changed", "null"},
                        {"team-changed", "null"},
                        {"sessions-changed", "null"},
                        {"team-changed", "null"},
                        {"provider-limit", R"({"session":"s-1","provider":"shell"})"},
                        {"provider-limit", R"({"session":"s-2","provider":"claude","resetsAt":"3pm"})"},
                        {"care-let-go", R"({"by":"machine care","quietMinutes":30})"},
                    }));
}

// The process-wide slot: empty sends nothing; the first filling stays while its handle lives, and
// the slot is empty again once the handle goes.
TEST(Notifiers, SenderSlotIsFilledOnceAndSendsNothingWhileEmpty) {
  send_provider_limit("s", Provider::codex, std::nullopt);  // nothing to observe, nothing to crash
  Recorder first, second;
  {
    // Both handles live to the end of this block, so the second offer meets a filled slot and the
    // event goes to first.
    const auto held = offer_event_senders(first.emitter);
    const auto dropped = offer_event_senders(second.emitter);
    EXPECT_TRUE(held);
    EXPECT_FALSE(dropped);
    send_provider_limit("s", Provider::gemini, std::nullopt);
  }
  EXPECT_EQ(first.sent, (std::vector<Sent>{{"provider-limit", R"({"session":"s","provider":"gemini"})"}}));
  EXPECT_TRUE(second.sent.empty());
  send_provider_limit("s", Provider::claude, std::nullopt);
  EXPECT_EQ(first.sent.size(), 1u);
  // An emitter that is gone is not sent to, though its handle still fills the slot.
  auto third = std::make_unique<Recorder>();
  const auto held = offer_event_senders(third->emitter);
  // Destroys the Recorder and its emitter while held lives on. The next send must not reach the
  // lambda, which would write to a freed list.
  third.reset();
  send_provider_limit("s", Provider::shell, std::nullopt);
  EXPECT_FALSE(offer_event_senders(second.emitter));
}

}  // namespace
}  // namespace morvik::ide
