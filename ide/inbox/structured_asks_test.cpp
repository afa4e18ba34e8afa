#include "ide/inbox/structured_asks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/json/read.hpp"
#include "ide/c2/permission_answers.hpp"
#include "platform/unique_fd.hpp"
#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

// A structured session whose events reach the asks, and whose input is a pipe the test reads.
struct AskRig {
  testing::TempDir dir;
  std::shared_ptr<InboxStore> inbox = load_inbox(dir / "inbox.jsonl");
  std::shared_ptr<C2Sessions> sessions = std::make_shared<C2Sessions>();
  StructuredAsks asks{inbox, sessions};
  std::shared_ptr<StructuredSession> session = std::make_shared<StructuredSession>();
  platform::UniqueFd written;

  AskRig() {
    session->id = "c2-1700000000-42-1";
    session->label = "Lister";
    session->sink = [this](const C2Recorded& event) { asks.take(event); };
    auto pipe = platform::make_pipe();
    if (!pipe) throw std::system_error(pipe.error());
    *session->input.pipe.lock_anyway() = std::move(pipe->write);
    written = std::move(pipe->read);
    sessions->lock_anyway()->emplace(session->id, session);
    record_route_event(*session, c2::Starting{FolderPlace{"/w/shop"}, "/w/shop", std::nullopt});
  }

  // Claude Code asks to run `command`, offering a rule when `rules`; answers the card it raised.
  Stored ask(const std::string& command, bool rules = true) {
    const std::string line =
        R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool","tool_name":"Bash",)"
        R"("input":{"command":")" +
        command + R"(","description":"Tidy up"},"permission_suggestions":)" +
        (rules ? R"([{"type":"addRules","rules":[{"toolName":"Bash"}],"behavior":"allow"}])" : "[]") + "}}";
    const auto document = json::parse(line);
    EXPECT_TRUE(document && hold_permission_request(*session, document->root())) << line;
    return inbox_items_sorted(*inbox).front();
  }
  // The decision of the line last written to Claude Code.
  std::string decision() {
    char buffer[4096];
    const ssize_t n = ::read(written.get(), buffer, sizeof buffer);
    if (n <= 0) return "nothing";
    const std::string line(buffer, static_cast<std::size_t>(n));
    // {"type":"control_response","response":{…,"response":{"behavior":…}}} and its line feed
    const std::string_view head = R"("response":{"behavior":)";
    const auto at = line.find(head);
    return at == std::string::npos ? line : line.substr(at + head.size(), line.size() - at - head.size() - 4);
  }
  Stored card(const std::string& id) { return *find_inbox_card(*inbox, id); }
};

TEST(StructuredAsks, ARequestIsACardAnsweredThroughTheRouteAndSettledHoweverItIsAnswered) {
  AskRig rig;
  const Stored first = rig.ask("rm -rf build");
  EXPECT_EQ(first.kind, "question");
  EXPECT_EQ(first.from_session, rig.session->id);
  EXPECT_EQ(first.from_label, "Lister");
  EXPECT_EQ(first.about, "shop");
  EXPECT_EQ(first.question, "Claude Code asks to use Bash: rm -rf build");
  EXPECT_EQ(first.detail, "Tidy up");
  ASSERT_EQ(first.options.size(), 2u);
  EXPECT_EQ(first.options[0].id, "allowOnce");
  EXPECT_EQ(first.options[1].label, "Allow for this session");
  EXPECT_FALSE(first.answer);

  // From its card, by its button: Claude Code is allowed, the card says so.
  const auto allowed = rig.asks.answer(first.id, "Allow once", Pressed{"option", "allowOnce"});
  ASSERT_TRUE(allowed && *allowed) << (allowed && !*allowed ? allowed->error() : "not an ask");
  EXPECT_EQ((*allowed)->answer, "Allowed once.");
  EXPECT_TRUE((*allowed)->by_person);
  EXPECT_EQ(rig.decision(), R"("allow","updatedInput":{"command":"rm -rf build","description":"Tidy up"})");

  // In the session's pane: the card is settled all the same.
  const Stored second = rig.ask("ls", false);
  EXPECT_EQ(second.options.size(), 1u) << "no rule offered, no answer that keeps one";
  ASSERT_TRUE(c2_answer(*rig.sessions, rig.session->id + ".p2", AnswerNo{"Not now"}, ByPerson{}));
  EXPECT_EQ(rig.card(second.id).answer, "Denied: Not now");
  EXPECT_EQ(rig.decision(), R"("deny","message":"Not now")");

  // Declined on its card, and answered in words: a no that tells Claude Code why.
  const struct {
    std::string words;
    Pressed pressed;
    std::string answer;
  } noes[] = {{"wrong folder", {"decline", std::nullopt}, "Denied: wrong folder"},
              {"", {"decline", std::nullopt}, "Denied: The person said no."},
              {"  use make  ", {"words", std::nullopt}, "Denied: use make"}};
  for (const auto& no : noes) {
    const Stored asked = rig.ask("make");
    const auto answered = rig.asks.answer(asked.id, no.words, no.pressed);
    ASSERT_TRUE(answered && *answered) << no.words;
    EXPECT_EQ((*answered)->answer, no.answer);
    EXPECT_EQ(rig.decision(), R"("deny","message":")" + no.answer.substr(8) + "\"");
  }

  // A press that is none of its answers is refused and leaves it waiting, until the session ends.
  const Stored last = rig.ask("make");
  for (const Pressed& pressed : {Pressed{"option", "3"}, Pressed{"later", std::nullopt}})
    EXPECT_FALSE(*rig.asks.answer(last.id, "x", pressed)) << pressed.kind;
  EXPECT_FALSE(rig.card(last.id).answer);
  record_route_event(*rig.session, c2::Exited{Knowable<std::int32_t>::of(0), false});
  EXPECT_EQ(rig.card(last.id).answer, "Lister ended before this was answered; nothing was sent.");
  EXPECT_FALSE(rig.card(last.id).by_person);
  EXPECT_FALSE(rig.asks.answer(last.id, "", Pressed{"option", "allowOnce"}).has_value()) << "no longer an ask";
}

// It is settled as ended with the program only when the start found its program gone: one that
// outlived the program is told as this start found it.
TEST(StructuredAsks, AnAskLeftOpenByAnEarlierRunIsSettledAsTheStartFoundItsProgram) {
  const std::string lines =
      R"({"id":"q3","kind":"question","fromSession":"c2-1700000000-42-1","fromLabel":"Lister",)"
      R"("about":"shop","question":"Claude Code asks to use Bash: ls","askedAt":1700000000})"
      "\n"
      R"({"id":"q4","kind":"question","fromSession":"s20251220-021500-4242-1","fromLabel":"Helper",)"
      R"("about":"shop","question":"Which colour?","askedAt":1700000001})"
      "\n";
  struct Case {
    std::optional<ProgramLeft::Found> found;
    std::string answer;
  };
  for (const Case& c : {
           Case{std::nullopt, "Settled when the IDE closed: Lister ended with it."},
           Case{ProgramLeft::Found::ended, "Settled when the IDE closed: Lister ended with it."},
           Case{ProgramLeft::Found::ended_now,
                "Settled at this start: Lister was still running after the IDE last closed; this start ended it."},
           Case{ProgramLeft::Found::still_running,
                "Settled at this start: Lister still runs outside the IDE (process 31, 32); this start could not end "
                "it."},
       }) {
    testing::TempDir dir;
    testing::write_file(dir / "inbox.jsonl", lines);
    ProgramsLeft left;
    if (c.found)
      left["c2-1700000000-42-1"] = ProgramLeft{{"c2-1700000000-42-1", "Claude Code", 31, 31, 9}, *c.found, {31, 32}};
    const auto inbox = load_inbox(dir / "inbox.jsonl", left);
    EXPECT_EQ(find_inbox_card(*inbox, "q3")->answer, c.answer);
    EXPECT_FALSE(find_inbox_card(*inbox, "q4")->answer) << "a terminal session's question waits for its resume";
  }
}

}  // namespace
}  // namespace morvik::ide
