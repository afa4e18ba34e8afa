/*
 * Pins the records file, the hand-over wording, the fingerprint and the continue rule, first each
 * alone and then through a launch. The early tests work on a temporary folder or on plain values;
 * the rule test feeds continue_or_hand_over a made-up fingerprint and clock, so its results do not
 * depend on the tools offered. The last test drives launch_session twice in one folder, where the
 * record left by the first launch is what lets the second continue.
 */
#include "ide/sessions/conversation_records.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "ide/sessions/json_rpc.hpp"
#include "ide/sessions/session_launch.hpp"
#include "ide/sessions/session_test_support.hpp"
#include "ide/transcripts/transcript_state.hpp"
#include "testsupport/testsupport.hpp"
#include "testsupport/transcript_fixtures.hpp"

namespace morvik::ide {
namespace {

using testing::TempDir;

TEST(ConversationRecords, OneRecordPerFolderKeptInKeyOrderAndABrokenFileStartsAgainSetAside) {
  TempDir dir;
  const auto sessions = dir / "sessions";
  EXPECT_FALSE(read_conversation_record(sessions, "/work/app"));
  record_conversation_start(sessions, "/work/b", {"f1", 5});
  record_conversation_start(sessions, "/work/app/", {"f2", 1'741'338'902});
  record_conversation_start(sessions, "/work//app", {"f3", 7});
  EXPECT_EQ(read_conversation_record(sessions, "/work/app"), (Began{"f3", 7})) << "one folder, two spellings";
  // The whole text is compared, so it fixes the two-space layout, the final newline and the key
  // order: /work/app comes first although /work/b was stored before it.
  EXPECT_EQ(testing::read_file(sessions / "conversations.json"),
            "{\n  \"/work/app\": {\n    \"tools\": \"f3\",\n    \"at\": 7\n  },\n  \"/work/b\": {\n    \"tools\": "
            "\"f1\",\n    \"at\": 5\n  }\n}\n");

  // The /work/b entry is well formed in list form; only /work/c lacks its time, yet neither may be
  // read.
  const std::string broken = R"({"/work/b": ["f1", 5], "/work/c": {"tools": "x"}})";
  testing::write_file(sessions / "conversations.json", broken);
  EXPECT_FALSE(read_conversation_record(sessions, "/work/b")) << "a record without its time spoils the file";
  ::testing::internal::CaptureStderr();
  record_conversation_start(sessions, "/work/d", {"f4", 9});
  const std::string said = ::testing::internal::GetCapturedStderr();
  // The store began from an empty map, so /work/b is absent from the new file and lives on only in
  // the one set aside.
  EXPECT_FALSE(read_conversation_record(sessions, "/work/b"));
  EXPECT_EQ(testing::read_file(sessions / "conversations.json.unreadable"), broken) << "kept, not written over";
  EXPECT_TRUE(
      said.starts_with("conversation records: " + (sessions / "conversations.json").string() + " could not be read ("))
      << said;
  EXPECT_EQ(read_conversation_record(sessions, "/work/d"), (Began{"f4", 9}));
  // The same list entry now reads, which shows that /work/c alone spoiled the file before.
  testing::write_file(sessions / "conversations.json", R"({"/work/b": ["f1", 5]})");
  EXPECT_EQ(read_conversation_record(sessions, "/work/b"), (Began{"f1", 5}));
}

Session session(SessionRole role, std::string label, std::optional<std::string> project = std::nullopt) {
  Session s;
  s.role = role;
  s.label = std::move(label);
  s.project = std::move(project);
  return s;
}

TEST(ConversationRecords, TheHandOverSaysWhyAndWhatToReadOnOneLine) {
  const std::string prefix = "[from the Morvik IDE] This is a new conversation for ";
  const std::string nothing =
      " Nothing was kept to hand over; read the decisions in force (read_record) and ask whoever started you what to "
      "do next.";
  // The literal is split over two lines; its length, leading space included, catches a lost or
  // doubled space at the join.
  EXPECT_EQ(nothing.size(), 118u);
  struct Row {
    Session session;
    NewConversationReason reason;
    std::optional<std::string> records;
    std::optional<std::filesystem::path> transcript;
    std::string text;
  };
  // The first row gives a helper a records folder, which must not show, so it ends in the
  // nothing-kept text. The second has "&" in the label and "%" in the path, each turned into one
  // space. The third is an orchestrator with all three things to read, and fixes their order and
  // the "; " between them.
  for (const Row& row : std::initializer_list<Row>{
           {session(SessionRole::agent, "Helper"),
            NoToolsRecord{},
            "/r",
            {},
            prefix +
                "Helper. Your last conversation here began before the IDE kept a record of its tools, so it was not "
                "continued: a continued conversation keeps calling tools with the fields they had when it began, and "
                "those may have changed." +
                nothing},
           {session(SessionRole::agent, "Helper & co"),
            ToolsChanged{1'741'338'902},
            {},
            "/t/a%b.jsonl",
            prefix +
                "Helper   co. Your last conversation here began 20250307-091502 with a different set of the IDE's "
                "tools, so it was not continued: a continued conversation keeps calling tools with the fields they "
                "had when it began. Before anything else, read: your last conversation's transcript, /t/a b.jsonl "
                "(long: read its end first). Then carry on from where they leave off, and say in one line what you "
                "picked up."},
           {session(SessionRole::orchestrator, "Orchestrator", "Shop"), AskedFresh{"Ana", "/r/report.md"}, "/shop/rec",
            "/t/x.jsonl",
            prefix +
                "Orchestrator. Ana asked for you to start fresh rather than continue. Before anything else, read: the "
                "report you were handed, /r/report.md; Shop's records in /shop/rec, where your durable stop is kept; "
                "your last conversation's transcript, /t/x.jsonl (long: read its end first, or hand it to "
                "morvik-reader). Then carry on from where they leave off, and say in one line what you picked up."},
       }) {
    EXPECT_EQ(handover_text(row.session, row.reason, row.records, row.transcript), row.text);
  }
  EXPECT_EQ(new_conversation_reason_words(AskedFresh{"the main orchestrator", {}}),
            "the main orchestrator asked for a fresh start");
  EXPECT_EQ(new_conversation_reason_words(ToolsChanged{}), "its tools changed since its last conversation began");
}

TEST(ConversationRecords, TheFingerprintIsTwentyFourHexDigitsThatFollowTheToolsDescription) {
  const std::string offered = tools_fingerprint();
  EXPECT_EQ(offered.size(), 24u);
  EXPECT_EQ(offered.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(tools_fingerprint(), offered) << "stable within a run";
  EXPECT_EQ(offered, tools_fingerprint(offered_tools(JsonRpcContext{}).dump())) << "the offered tools' digest";
  // A fixed input with a known digest, so a change of hash or of cut length fails even if both
  // overloads changed together.
  EXPECT_EQ(tools_fingerprint("abc"), "ba7816bf8f01cfea414140de") << "the digest's first 12 bytes";
  // The tool's name is the same; only a type inside its schema differs, and that must be enough.
  EXPECT_NE(tools_fingerprint(R"([{"name":"add_task","inputSchema":{"type":"object"}}])"),
            tools_fingerprint(R"([{"name":"add_task","inputSchema":{"type":"array"}}])"));
}

TEST(ConversationRecords, OnlyAContinueWithTheSameToolsContinuesAndEveryOtherLaunchRecordsItsBeginning) {
  const std::string id = "0f6b2a1c-1d2e-4f3a-9b8c-7d6e5f4a3b2c";
  struct Row {
    std::string name;
    std::optional<Began> before;
    std::vector<std::string> args;
    std::vector<std::string> expected;  // "HANDOVER" stands for the hand-over text
    std::optional<std::string> reason_words;
    std::string sentence;  // part of the hand-over's reason sentence
    Began after;
  };
  // A kept beginning shows in `after`: the continued row stays at 100, while each other row ends
  // at 2000, the rule's `now`. The "x" in the first row must vanish with the flag.
  const std::vector<Row> rows = {
      {"no record",
       std::nullopt,
       {"--continue", "x"},
       {"HANDOVER"},
       "its last conversation began before the IDE kept a record of its tools",
       "began before the IDE kept a record of its tools",
       {"f-now", 2000}},
      {"same tools", Began{"f-now", 100}, {"--continue"}, {"--continue"}, std::nullopt, "", {"f-now", 100}},
      {"tools differ by one character",
       Began{"f-nox", 1'741'338'902},
       {"--continue"},
       {"HANDOVER"},
       "its tools changed since its last conversation began",
       "began 20250307-091502 with a different set",
       {"f-now", 2000}},
      {"resume, not checked",
       Began{"f-old", 100},
       {"--resume", id},
       {"--resume", id},
       std::nullopt,
       "",
       {"f-now", 2000}},
      {"a first message", std::nullopt, {"Fix the build"}, {"Fix the build"}, std::nullopt, "", {"f-now", 2000}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto sessions = dir / "sessions";
    // Stored under /work/app while the session below says /work/app/, so each row with an earlier
    // record also relies on the shared key.
    if (row.before) record_conversation_start(sessions, "/work/app", *row.before);
    // Counts calls of both callbacks together, as neither may run unless a hand-over is made.
    int asked = 0;
    ConversationRule rule;
    rule.sessions_folder = sessions;
    rule.fingerprint = "f-now";
    rule.now = 2000;
    rule.records_folder = [&]() -> std::optional<std::string> {
      ++asked;
      return "/records";
    };
    rule.last_transcript = [&]() -> std::optional<std::filesystem::path> {
      ++asked;
      return std::nullopt;
    };
    Session s = session(SessionRole::agent, "Helper");
    s.cwd = "/work/app/";
    const ConversationChoice choice = continue_or_hand_over(s, rule, row.args);
    if (row.expected == std::vector<std::string>{"HANDOVER"}) {
      ASSERT_EQ(choice.args.size(), 1u);
      EXPECT_NE(choice.args[0].find(row.sentence), std::string::npos) << choice.args[0];
      // The transcript callback gives none and a helper gets no records, so the text must end with
      // the nothing-kept sentence.
      EXPECT_TRUE(choice.args[0].ends_with("ask whoever started you what to do next."));
      EXPECT_EQ(asked, 1) << "a helper's hand-over looks for a transcript and no records folder";
    } else {
      EXPECT_EQ(choice.args, row.expected);
      EXPECT_EQ(asked, 0);
    }
    EXPECT_EQ(choice.reason ? std::optional(new_conversation_reason_words(*choice.reason)) : std::nullopt,
              row.reason_words);
    // The record is read back from the file, so a continue that wrote anything new would show
    // here.
    EXPECT_EQ(read_conversation_record(sessions, "/work/app"), row.after);
  }
}

// A real launch of the scripted Claude Code asking to continue in a folder with no record, then
// again with the tools unchanged. The last transcript is the file of the conversation remembered
// for the earlier session there, not the folder's newest file nor a sub-agent's.
TEST(ConversationRecords, ALaunchThatCannotContinueHandsOverWithTheRememberedConversationsTranscript) {
  test::SessionRig rig;
  testing::TranscriptHomes homes;
  rig.context->transcripts->default_homes = AgentHomes{homes.claude(), homes.codex()};
  const auto sessions = rig.dir / "data" / "sessions";
  rig.context->tool_server.set(ToolServerRecord{"http://127.0.0.1:5123/mcp", sessions});
  const auto cwd = rig.dir / "app & co";
  std::filesystem::create_directories(cwd);

  const std::string earlier_conversation = "11111111-2222-4333-8444-555555555555";
  Session earlier;
  earlier.id = "s-earlier";
  earlier.agent = AgentKind::claude;
  earlier.cwd = cwd.string();
  earlier.started_at = 100;
  earlier.live = false;
  rig.registry().lock_anyway()->push_back(earlier);
  // This entry ties the ended session to its conversation, and it is what must pick the
  // transcript, not file times.
  rig.tables().conversations.lock_anyway()->emplace("s-earlier", earlier_conversation);
  const auto remembered =
      homes.claude_file(cwd.string(), earlier_conversation + ".jsonl", testing::claude_prompt("hi"));
  // The remembered file is the oldest of the three, 1000 against 3000 and 4000, so a choice by
  // time would name a wrong one.
  testing::set_file_seconds(remembered, 1000);
  testing::set_file_seconds(homes.claude_file(cwd.string(), "99999999-2222-4333-8444-555555555555.jsonl", "{}\n"),
                            3000);
  testing::set_file_seconds(homes.claude_file(cwd.string(), "agent-1.jsonl", "{}\n"), 4000);

  // Both launches send the same request, so a different outcome has to come from what the first
  // one left behind.
  const auto launch = [&] {
    LaunchRequest request;
    request.record.role = SessionRole::agent;
    request.record.agent = AgentKind::claude;
    request.record.cwd = cwd.string();
    request.record.repo_path = cwd.string();
    // The "|" becomes a space in the message, which is why three spaces are expected between
    // "Code" and "app".
    request.record.label = "Claude Code | app";
    request.command = AgentCommand{rig.agents.bin() / "claude", {}};
    request.extra = {"--continue"};
    return launch_session(*rig.context, request);
  };
  const auto first = launch();
  ASSERT_TRUE(first) << first.error();
  auto run = rig.agents.wait_for_run("claude");
  ASSERT_TRUE(run);
  const auto text = std::ranges::find_if(run->args, [](const std::string& a) { return a.starts_with("[from"); });
  ASSERT_NE(text, run->args.end());
  EXPECT_EQ(std::ranges::count(run->args, "--continue"), 0);
  EXPECT_TRUE(
      text->starts_with("[from the Morvik IDE] This is a new conversation for Claude Code   app. Your last "
                        "conversation here began before the IDE kept a record"))
      << *text;
  auto spaced = remembered.string();
  std::ranges::replace(spaced, '&', ' ');
  // The full stop after the bracket shows that the transcript is the last item: a further one
  // would follow a semicolon.
  EXPECT_NE(text->find("read: your last conversation's transcript, " + spaced + " (long: read its end first)."),
            std::string::npos)
      << *text;
  EXPECT_EQ(rig.tables().new_conversation_reasons.lock_anyway()->at(first->id),
            "its last conversation began before the IDE kept a record of its tools");
  const auto began = read_conversation_record(sessions, cwd.string());
  ASSERT_TRUE(began);
  // The launch stored the real fingerprint, without which the second launch below could not
  // continue.
  EXPECT_EQ(began->tools, tools_fingerprint());

  (void)stop_session_terminal(rig.terminals(), first->id);
  ASSERT_TRUE(rig.ended(first->id));
  // Counted before the second launch, so the wait below ends only once a new run has appeared and
  // `back()` is no longer the first.
  const std::size_t runs = rig.agents.runs().size();
  const auto second = launch();
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(test::eventually([&] { return rig.agents.runs().size() > runs; }));
  run = rig.agents.runs().back();
  EXPECT_EQ(std::ranges::count(run->args, "--continue"), 1) << "the same tools: continued";
  // Began compares the time as well as the tools, so storing it anew with a later time would fail.
  EXPECT_EQ(read_conversation_record(sessions, cwd.string()), began) << "a continued conversation keeps its beginning";
  // Reasons are kept by session id, so the first launch's entry does not count for the second.
  EXPECT_FALSE(rig.tables().new_conversation_reasons.lock_anyway()->contains(second->id));
}

}  // namespace
}  // namespace morvik::ide
