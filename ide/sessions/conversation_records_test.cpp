#include "ide/sessions/conversation_records.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "testsupport/testsupport.hpp"

namespace morvik::ide {
namespace {

using testing::TempDir;

TEST(ConversationRecords, OneRecordPerFolderKeptInKeyOrderAndABrokenFileStartsAgain) {
  TempDir dir;
  const auto sessions = dir / "sessions";
  EXPECT_FALSE(read_conversation_record(sessions, "/work/app"));
  record_conversation_start(sessions, "/work/b", {"f1", 5});
  record_conversation_start(sessions, "/work/app/", {"f2", 1'741'338'902});
  record_conversation_start(sessions, "/work//app", {"f3", 7});
  EXPECT_EQ(read_conversation_record(sessions, "/work/app"), (Began{"f3", 7})) << "one folder, two spellings";
  EXPECT_EQ(testing::read_file(sessions / "conversations.json"),
            "{\n  \"/work/app\": {\n    \"tools\": \"f3\",\n    \"at\": 7\n  },\n  \"/work/b\": {\n    \"tools\": "
            "\"f1\",\n    \"at\": 5\n  }\n}\n");

  testing::write_file(sessions / "conversations.json", R"({"/work/b": ["f1", 5], "/work/c": {"tools": "x"}})");
  EXPECT_FALSE(read_conversation_record(sessions, "/work/b")) << "a record without its time spoils the file";
  record_conversation_start(sessions, "/work/d", {"f4", 9});
  EXPECT_FALSE(read_conversation_record(sessions, "/work/b"));
  EXPECT_EQ(read_conversation_record(sessions, "/work/d"), (Began{"f4", 9}));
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
  EXPECT_EQ(nothing.size(), 118u);
  struct Row {
    Session session;
    NewConversationReason reason;
    std::optional<std::string> records;
    std::optional<std::filesystem::path> transcript;
    std::string text;
  };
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

}  // namespace
}  // namespace morvik::ide
