/*
 * Types words into a session's terminal and polls for a sign that the agent took them. session_say
 * trims the person's words and passes them to type_into_session, which finds the live session,
 * builds the relayed line and its transcript source, and hands both to type_line_into_terminal.
 * Only failures to find the session or write to it, or empty words, are errors; a line that was
 * typed but not seen to arrive is an outcome. The held-session list is separate and reads shared
 * state under its locks.
 */
#include "ide/transcripts/say.hpp"

#include <algorithm>
#include <thread>

#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "ide/sessions/session_registry.hpp"
#include "ide/sessions/session_tables.hpp"
#include "ide/state/main_state.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/terminal/typed_input.hpp"
#include "ide/transcripts/transcript_state.hpp"

namespace morvik::ide {

// The codec is built on first use and lives until the program ends, so the returned reference
// stays valid. These words are what JSON readers see.
const json::Words<SayOutcome>& json_codec(json::Tag<SayOutcome>) {
  static const json::Words<SayOutcome> codec(
      "SayOutcome",
      {{"sent", SayOutcome::sent}, {"queued", SayOutcome::queued}, {"unconfirmed", SayOutcome::unconfirmed}});
  return codec;
}

const json::Record<HeldEntry>& json_codec(json::Tag<HeldEntry>) {
  static const auto codec = json::Record<HeldEntry>("HeldEntry")
                                .field("session", &HeldEntry::session)
                                .field("label", &HeldEntry::label)
                                .field("queued", &HeldEntry::queued);
  return codec;
}

namespace {

// `what` must not be empty. The search resumes after the inserted text, so a replacement that
// contains `what` is not replaced again.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// The bytes typed for a line: control characters dropped; a line with line breaks goes in as one
// bracketed paste so that its breaks do not send it early.
std::string typed_bytes(std::string_view line) {
  std::string clean;
  bool breaks = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\n') {
      breaks = true;
      clean.push_back('\n');
    } else if (c < 0x20 || c == 0x7F) {
      continue;
    } else if (c == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(line[i + 1]) <= 0x9F) {
      ++i;  // a C1 control
    } else {
      clean.push_back(static_cast<char>(c));
    }
  }
  return breaks ? "\x1b[200~" + clean + "\x1b[201~" : clean;
}

// Relies on the exact wording the agent shows on its screen. A session without a terminal counts
// as not queued.
bool shows_queued(TerminalRegistry& terminals, std::string_view session_id) {
  const auto screen = find_terminal(terminals, session_id);
  return screen && terminal_screen_text(**screen, 12).find("Press up to edit queued messages") != std::string::npos;
}

}  // namespace

std::expected<SayOutcome, std::string> type_line_into_terminal(TerminalRegistry& terminals, std::string_view session_id,
                                                               std::string_view line, TranscriptWatch* watch,
                                                               std::chrono::milliseconds wait) {
  // The mark is taken before anything is typed; taken later, it could already lie past the line's
  // arrival, which would then go unnoticed.
  const std::optional<TranscriptMark> mark = watch ? std::optional(watch->mark()) : std::nullopt;
  const std::string bytes = typed_bytes(line);
  if (auto written = write_to_terminal(terminals, session_id, bytes); !written) return std::unexpected(written.error());
  // Enter is a write of its own after the text, outside any bracketed paste, where it would be
  // part of the pasted text instead of sending it.
  if (auto entered = write_to_terminal(terminals, session_id, "\r"); !entered) return std::unexpected(entered.error());
  if (auto screen = find_terminal(terminals, session_id)) {
    track_typed_input(**screen, k_typing_system, bytes);
    track_typed_input(**screen, k_typing_system, "\r");
  }
  // The steady clock keeps the wait right when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    // Arrival is tested before the queue notice, so it wins when both hold. The deadline comes
    // last, so even a wait of zero gets one look at each; the default five seconds allow about 100
    // rounds.
    if (watch && watch->arrived(*mark, line)) return SayOutcome::sent;
    if (shows_queued(terminals, session_id)) return SayOutcome::queued;
    if (std::chrono::steady_clock::now() >= deadline) return SayOutcome::unconfirmed;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string relayed_line(AgentKind agent, std::string_view sender, std::string_view words) {
  // The sender "build · linux" with the words "done" gives "[from build: linux] done", and a shell
  // gets "# " before that.
  std::string line = "[from " + replace_all(std::string(sender), " · ", ": ") + "] " + std::string(words);
  if (agent != AgentKind::shell) return line;
  // A line break left in would end the shell comment and the rest would run as a command. Each
  // character is replaced by itself, so CR LF becomes two spaces.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return "# " + line;
}

std::unique_ptr<TranscriptSource> session_transcript_source(MainState& main, const Session& session) {
  // With no source, type_line_into_terminal skips the arrival test, so such a session can only end
  // as queued or unconfirmed.
  if (session.agent != AgentKind::claude && session.agent != AgentKind::codex) return nullptr;
  ConversationSubject subject = conversation_subject(main, session);
  return std::make_unique<TranscriptSource>(std::move(subject.transcript), session_agent_homes(main, session),
                                            std::move(subject.conversation));
}

std::expected<SayOutcome, std::string> type_into_session(MainState& main, std::string_view session_id,
                                                         std::string_view sender, std::string_view words,
                                                         std::chrono::milliseconds wait) {
  const auto session = find_session(*main.sessions, session_id);
  if (!session) return std::unexpected("there is no session " + std::string(session_id));
  if (!session->live) return std::unexpected(session->label + " has ended; start a new session to continue its work");
  const auto source = session_transcript_source(main, *session);
  // The source is lent as a plain pointer; the local owner outlives the call, which returns only
  // when the waiting is over.
  return type_line_into_terminal(*main.terminals, session_id, relayed_line(session->agent, sender, words), source.get(),
                                 wait);
}

std::expected<SayOutcome, std::string> session_say(MainState& main, std::string_view session_id, std::string_view text,
                                                   bool typed, std::chrono::milliseconds wait) {
  const std::string words(text::trim_white_space(text));
  if (words.empty()) return std::unexpected(std::string("Say something first."));
  auto outcome = type_into_session(main, session_id, "the person", words, wait);
  // Queued and unconfirmed count as success here too, so those words are also remembered, without
  // the "[from the person]" prefix.
  if (outcome && typed) {
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    remember_person_said(main.session_tables->person_said, session_id, words, static_cast<std::uint64_t>(now.count()));
  }
  return outcome;
}

std::vector<HeldEntry> held_sessions_with_words(MainState& main) {
  std::set<std::string> held;
  // The ids are copied and the lock is released at the end of this statement, so the look-ups
  // below run without it. If the lock cannot be had, the list is empty.
  if (auto locked = main.held_back.lock()) held = **locked;
  std::vector<HeldEntry> entries;
  for (const std::string& id : held) {
    HeldEntry entry{.session = id, .label = id};
    if (auto session = find_session(*main.sessions, id)) entry.label = session->label;
    if (auto words = main.waiting_words.lock())
      if (auto found = (*words)->find(id); found != (*words)->end()) entry.queued = found->second;
    entries.push_back(std::move(entry));
  }
  // The set yields ids in byte order and the sort is stable, so entries with equal labels stay
  // ordered by id.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const HeldEntry& a, const HeldEntry& b) { return a.label < b.label; });
  return entries;
}

}  // namespace morvik::ide
