/*
 * Decides whether a launch may continue its folder's last conversation, and writes the opening
 * message when it may not. The launch path gathers homes, fingerprint and time into a rule; the
 * inner overload compares the stored fingerprint with the current one, builds the hand-over text
 * on a mismatch, and stores a new beginning. The records are one JSON map keyed by folder, read
 * whole and rewritten whole under a process-wide lock. A true continue leaves before the store, so
 * its record keeps the time the conversation began.
 */
#include "ide/sessions/conversation_records.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>

#include "common/clock.hpp"
#include "common/crypto/sha256.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/utf8.hpp"
#include "ide/connection_records/connections_files.hpp"
#include "ide/projects/records_folder.hpp"
#include "ide/sessions/json_rpc.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/session_transcripts.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/transcripts/transcript_files.hpp"

namespace morvik::ide {
namespace {

namespace sfs = std::filesystem;

constexpr std::uint64_t k_file_limit = 64 << 20;

using Records = std::map<std::string, Began>;

// The key is written as JSON text, so the path is made valid UTF-8 first. "/work/app/" and
// "/work//app" give one key.
std::string folder_key(std::string_view working_folder) { return fs::path_key(text::lossy_utf8(working_folder)); }

// The records, none for a missing file; why, for a file that is there and cannot be read.
std::expected<Records, std::string> read_records_checked(const sfs::path& sessions_folder) {
  auto bytes = fs::read_state_file(sessions_folder / "conversations.json", k_file_limit);
  if (!bytes) {
    if (bytes.error().kind == fs::ReadError::Kind::missing) return Records{};
    return std::unexpected(bytes.error().reason);
  }
  // The map is read as a whole: one malformed entry makes the result an error for every folder.
  return json::read_text<Records>(*bytes);
}

// For lookups only: a writer starting from this empty map would drop every other folder's record
// when the file fails to read.
Records read_records(const sfs::path& sessions_folder) {
  return read_records_checked(sessions_folder).value_or(Records{});
}

std::mutex& file_lock() {
  static std::mutex lock;
  return lock;
}

std::string utc_stamp(std::uint64_t at) {
  const auto seconds = static_cast<std::time_t>(at);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  // strftime returns the length written, which bounds the string: 1741338902 gives the 15
  // characters 20250307-091502.
  return std::string(stamp, std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc));
}

}  // namespace

// array_form also accepts an entry as a list in field order, such as ["f1", 5]; writing gives
// objects with names.
const json::Record<Began>& json_codec(json::Tag<Began>) {
  static const auto codec =
      json::record<Began>("Began").field("tools", &Began::tools).field("at", &Began::at).array_form();
  return codec;
}

std::optional<Began> read_conversation_record(const sfs::path& sessions_folder, std::string_view working_folder) {
  Records records = read_records(sessions_folder);
  const auto found = records.find(folder_key(working_folder));
  if (found == records.end()) return std::nullopt;
  return found->second;
}

void record_conversation_start(const sfs::path& sessions_folder, std::string_view working_folder, const Began& began) {
  // Held from the read to the write; otherwise two launches could both read the old map and the
  // later write would lose the other's record.
  const std::scoped_lock hold(file_lock());
  auto read = read_records_checked(sessions_folder);
  // A file that cannot be read is moved aside before it is written over, never lost.
  if (!fs::set_aside_unread(sessions_folder / "conversations.json", read, "conversation records")) return;
  Records records = std::move(read).value_or(Records{});
  records.insert_or_assign(folder_key(working_folder), began);
  (void)write_file_or_message(sessions_folder / "conversations.json",
                              json::write_text(records, json::Layout::pretty) + "\n");
}

std::string new_conversation_reason_words(const NewConversationReason& reason) {
  if (std::holds_alternative<ToolsChanged>(reason)) return "its tools changed since its last conversation began";
  if (std::holds_alternative<NoToolsRecord>(reason))
    return "its last conversation began before the IDE kept a record of its tools";
  // Only AskedFresh is left here; a further alternative in the variant would make std::get throw,
  // so it needs its own branch above.
  return std::get<AskedFresh>(reason).who + " asked for a fresh start";
}

std::string handover_text(const Session& session, const NewConversationReason& reason,
                          const std::optional<std::string>& records_folder,
                          const std::optional<sfs::path>& last_transcript) {
  std::string why;
  if (const auto* changed = std::get_if<ToolsChanged>(&reason)) {
    why = "Your last conversation here began " + utc_stamp(changed->at) +
          " with a different set of the IDE's tools, so it was not continued: a continued conversation keeps "
          "calling tools with the fields they had when it began.";
  } else if (std::holds_alternative<NoToolsRecord>(reason)) {
    why =
        "Your last conversation here began before the IDE kept a record of its tools, so it was not continued: a "
        "continued conversation keeps calling tools with the fields they had when it began, and those may have "
        "changed.";
  } else {
    why = std::get<AskedFresh>(reason).who + " asked for you to start fresh rather than continue.";
  }
  const bool orchestrator = session.role == SessionRole::orchestrator;
  // The items stand in reading order: report, records, transcript. A helper's records folder is
  // left out even when given.
  std::vector<std::string> items;
  if (const auto* asked = std::get_if<AskedFresh>(&reason); asked && asked->report)
    items.push_back("the report you were handed, " + *asked->report);
  if (orchestrator && session.project && records_folder)
    items.push_back(*session.project + "'s records in " + *records_folder + ", where your durable stop is kept");
  if (last_transcript) {
    items.push_back(
        "your last conversation's transcript, " + text::lossy_utf8(last_transcript->native()) +
        (orchestrator ? " (long: read its end first, or hand it to morvik-reader)" : " (long: read its end first)"));
  }
  std::string tail;
  if (items.empty()) {
    tail =
        " Nothing was kept to hand over; read the decisions in force (read_record) and ask whoever started you what "
        "to do next.";
  } else {
    std::string list;
    for (const std::string& item : items) list += (list.empty() ? "" : "; ") + item;
    tail = " Before anything else, read: " + list +
           ". Then carry on from where they leave off, and say in one line what you picked up.";
  }
  std::string text = "[from the Morvik IDE] This is a new conversation for " + session.label + ". " + why + tail;
  // Runs over the finished text, so labels, names and paths are covered too; each character gives
  // one space, as "/t/a%b.jsonl" becomes "/t/a b.jsonl".
  for (char& c : text)
    if (std::string_view("\n\r!\"%&<>^|").find(c) != std::string_view::npos) c = ' ';
  return text;
}

std::string tools_fingerprint(std::string_view description) { return crypto::sha256_hex(description).substr(0, 24); }

// The offered tools are the program's own, fixed when it is built, so their description and its
// digest are made once, by the first launch that asks.
const std::string& tools_fingerprint() {
  static const std::string fingerprint = tools_fingerprint(offered_tools(JsonRpcContext{}).dump());
  return fingerprint;
}

ConversationChoice continue_or_hand_over(const Session& session, const ConversationRule& rule,
                                         std::vector<std::string> args) {
  ConversationChoice choice;
  if (std::ranges::find(args, "--continue") != args.end()) {
    const auto record = read_conversation_record(rule.sessions_folder, session.cwd);
    if (record && record->tools == rule.fingerprint) {
      choice.args = std::move(args);
      return choice;
    }
    // A file that cannot be read also ends here, since the lookup reports it as no record.
    NewConversationReason reason = NoToolsRecord{};
    if (record) reason = ToolsChanged{record->at};
    const bool orchestrator_of_project = session.role == SessionRole::orchestrator && session.project;
    // Either callback may be empty, which counts as nothing to hand over.
    const auto records = orchestrator_of_project && rule.records_folder ? rule.records_folder() : std::nullopt;
    const auto transcript = rule.last_transcript ? rule.last_transcript() : std::nullopt;
    // Every given argument is dropped, not just the flag: {"--continue", "x"} becomes one text. It
    // is built before `reason` is moved from.
    choice.args = {handover_text(session, reason, records, transcript)};
    choice.reason = std::move(reason);
  } else {
    choice.args = std::move(args);
  }
  // Reached by hand-overs and by launches without the flag, a "--resume" included, whose old
  // fingerprint is replaced without a comparison.
  record_conversation_start(rule.sessions_folder, session.cwd, Began{rule.fingerprint, rule.now});
  return choice;
}

std::vector<std::string> continue_or_hand_over(SessionsContext& context, const sfs::path& sessions_folder,
                                               const Session& session, std::vector<std::string> args) {
  const AgentHomes homes = session_agent_homes(context, session);
  // Leaves before any record is read or written, so such a folder never gets one from here.
  if (!claude_project_folder(homes, session.cwd)) return args;
  ConversationRule rule;
  rule.sessions_folder = sessions_folder;
  rule.fingerprint = tools_fingerprint();
  rule.now = now_secs();
  // Both lambdas capture by reference; they are called only inside the call below, while `homes`
  // and `session` still live.
  rule.records_folder = [&]() -> std::optional<std::string> {
    if (!context.projects || !session.project) return std::nullopt;
    auto found = project_records_folder(*context.projects, context.data_folder, *session.project);
    if (!found) return std::nullopt;
    return std::move(found->folder);
  };
  rule.last_transcript = [&] { return last_transcript(context, session, homes); };
  ConversationChoice choice = continue_or_hand_over(session, rule, std::move(args));
  if (choice.reason) {
    // If the lock is not obtained the reason is passed over and the launch still gets its
    // arguments.
    if (auto reasons = context.session_tables->new_conversation_reasons.lock())
      (**reasons)[session.id] = new_conversation_reason_words(*choice.reason);
  }
  // A member is not moved from implicitly on return, so without std::move the list would be
  // copied.
  return std::move(choice.args);
}

}  // namespace morvik::ide
