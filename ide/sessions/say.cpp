/*
 * Types a sender's words into a running session's terminal and lists the sessions being held back
 * with the words waiting for them. session_say trims the person's text and passes it to
 * type_into_session, which finds the session, has relayed_line prefix the sender and hands the
 * line to the terminal.
 */
#include "ide/sessions/say.hpp"

#include <algorithm>

#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/sessions/session_transcripts.hpp"
#include "ide/sessions/sessions_context.hpp"

namespace morvik::ide {

const json::Record<HeldEntry>& json_codec(json::Tag<HeldEntry>) {
  static const auto codec = json::Record<HeldEntry>("HeldEntry")
                                .field("session", &HeldEntry::session)
                                .field("label", &HeldEntry::label)
                                .field("queued", &HeldEntry::queued);
  return codec;
}

namespace {

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a replacement that contains `what` is not
  // replaced again. `what` must not be empty, as an empty text is found at every position.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

std::string relayed_line(AgentKind agent, std::string_view sender, std::string_view words) {
  // A sender "Lister · shop" saying "done" becomes "[from Lister: shop] done".
  std::string line = "[from " + replace_all(std::string(sender), " · ", ": ") + "] " + std::string(words);
  if (agent != AgentKind::shell) return line;
  // In a shell the line goes in as a comment, and a line break would end that comment and leave
  // the rest to run as a command. So "a\nb" from Lister becomes "# [from Lister] a b".
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return "# " + line;
}

std::unique_ptr<TranscriptSource> session_transcript_source(SessionsContext& context, const Session& session) {
  // Other agents, the shell among them, get null, which type_into_session passes on as it is.
  if (session.agent != AgentKind::claude && session.agent != AgentKind::codex) return nullptr;
  ConversationSubject subject = conversation_subject(context, session);
  return std::make_unique<TranscriptSource>(std::move(subject.transcript), session_agent_homes(context, session),
                                            std::move(subject.conversation));
}

std::expected<SendOutcome, std::string> type_into_session(SessionsContext& context, std::string_view session_id,
                                                          std::string_view sender, std::string_view words) {
  const auto session = find_session(*context.sessions, session_id);
  if (!session) return std::unexpected("there is no session " + std::string(session_id));
  if (!session->live) return std::unexpected(session->label + " has ended; start a new session to continue its work");
  // Held in a local because the terminal call gets only a raw pointer, which has to stay valid
  // until it returns.
  const auto source = session_transcript_source(context, *session);
  return type_into_terminal({context.terminals, context.events}, session_id,
                            relayed_line(session->agent, sender, words), session->agent, source.get());
}

std::expected<SendOutcome, std::string> session_say(SessionsContext& context, std::string_view session_id,
                                                    std::string_view text, bool typed) {
  const std::string words(text::trim_white_space(text));
  if (words.empty()) return std::unexpected(std::string("Say something first."));
  auto outcome = type_into_session(context, session_id, "the person", words);
  // Only words that were typed and went through are remembered, trimmed and without the sender
  // prefix.
  if (outcome && typed) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    remember_person_said(context.session_tables->person_said, session_id, words,
                         static_cast<std::uint64_t>(now.count()));
  }
  return outcome;
}

std::vector<HeldEntry> held_sessions_with_words(SessionsContext& context) {
  std::set<std::string> held;
  // The ids are copied so that `held_back` is not kept locked during the session lookups and the
  // lock on `waiting_words` below.
  if (auto locked = context.held_back.lock()) held = **locked;
  std::vector<HeldEntry> entries;
  for (const std::string& id : held) {
    HeldEntry entry{.session = id, .label = id};
    // A held id with no session behind it is still listed, with the id as its label.
    if (auto session = find_session(*context.sessions, id)) entry.label = session->label;
    if (auto words = context.waiting_words.lock())
      if (auto found = (*words)->find(id); found != (*words)->end()) entry.queued = found->second;
    entries.push_back(std::move(entry));
  }
  // The set yields ids in order and the sort is stable, so sessions sharing a label stay ordered
  // by id.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const HeldEntry& a, const HeldEntry& b) { return a.label < b.label; });
  return entries;
}

}  // namespace morvik::ide
