/*
 * Types a message into an agent's terminal, presses Enter and watches for signs that it arrived.
 * type_into_terminal takes the session's lock, shapes and cleans the text, and runs one
 * MessageTypist, so sends to one session go one at a time. The typist refuses while a sign-in
 * prompt or a question shows, deals with its own earlier unsent text, notes how things stood
 * before typing, types, presses Enter and polls the transcript and the screen. Every step is
 * collected and recorded as an event with the outcome, when there is an event store. The order
 * matters: the baselines must be taken before the first byte is typed, and Enter must come last.
 */
#include "ide/terminal/typing.hpp"

#include <thread>

#include "common/json/read.hpp"
#include "common/text/utf8.hpp"
#include "ide/terminal/agent_screen.hpp"
#include "ide/terminal/input_box.hpp"
#include "ide/terminal/line_text.hpp"
#include "ide/terminal/typed_input.hpp"

namespace morvik::ide {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t k_typing_look_lines = 200;
// Matched literally against the screen text; its presence is what tells queued from sent.
constexpr std::string_view k_queued_line = "Press up to edit queued messages";
constexpr char k_enter = '\r';
constexpr char k_del = '\x7f';

// The payload of a "send-checked" event: the message's last 60 characters, the steps taken, the
// number of Enters and the outcome word or error.
struct SendChecked {
  std::string ends;
  std::vector<std::string> steps;
  std::uint64_t enters = 0;
  std::string result;
};

const json::Record<SendChecked>& json_codec(json::Tag<SendChecked>) {
  // A function-local static, so the codec is built once, on the first call, even with several
  // threads.
  static const auto codec = json::Record<SendChecked>("SendChecked")
                                .field("ends", &SendChecked::ends)
                                .field("steps", &SendChecked::steps)
                                .field("enters", &SendChecked::enters)
                                .field("result", &SendChecked::result);
  return codec;
}

std::string refusal_for_question(std::string_view question) {
  return "Not sent: the session is showing a question (\"" + std::string(question) +
         "\"), and a key typed there would answer it. Nothing was pressed; the person answers it from Needs you.";
}

// The look at the box before typing, as the step list words it.
std::string look_at_box(std::string_view text) {
  if (const auto box = find_drawn_box(text)) {
    return box->text.empty() ? "a drawn box, empty" : "a drawn box holding: " + squeeze_tail(box->text, 60);
  }
  const auto lines = line::split_lines(text);
  // Walks up from the last line to the first that is not blank; testing before the decrement keeps
  // the unsigned index from wrapping below 0.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (line::is_blank(lines[i])) continue;
    std::string_view last = lines[i];
    while (last.ends_with('\r') || last.ends_with('\n')) last.remove_suffix(1);
    return "no drawn box; its last line: " + squeeze_tail(last, 60);
  }
  return "nothing on its screen";
}

// Serves a single send: steps_ and enters_ accumulate and are never reset. It keeps a reference to
// the handles, which must outlive it.
class MessageTypist {
 public:
  MessageTypist(const TypingHandles& handles, std::string_view id, AgentKind kind, TranscriptWatch* reader)
      : handles_(handles), id_(id), kind_(kind), reader_(reader) {
    // Without a screen, screen_ stays null: the looks then return empty text, the steps that need
    // a screen are skipped, and it is left to the write to report an ended session.
    if (auto found = find_terminal(*handles.terminals, id)) screen_ = std::move(*found);
  }

  std::expected<SendOutcome, std::string> type(const std::string& message) {
    message_ = message;
    auto outcome = run();
    // After an unconfirmed or failed send the pending text is kept, so that the next send can
    // recognise its own words if they are still in the box.
    if (outcome && screen_ && *outcome != SendOutcome::unconfirmed) clear_pending_send(*screen_);
    record(outcome);
    return outcome;
  }

 private:
  std::string look() const { return screen_ ? terminal_screen_text(*screen_, k_typing_look_lines) : std::string(); }
  bool shows_queued() const { return look().find(k_queued_line) != std::string::npos; }
  std::optional<std::string> question() const { return question_on_screen(screen_.get(), look()); }
  std::expected<void, std::string> write(std::string bytes) const {
    return write_to_terminal(*handles_.terminals, id_, std::move(bytes));
  }
  // Enter is not passed to track_typed_input, so pressing it does not drop the pending send here;
  // type() decides that from the outcome.
  std::expected<void, std::string> press_enter() {
    steps_.push_back("Enter " + std::to_string(++enters_));
    return write(std::string(1, k_enter));
  }

  std::expected<SendOutcome, std::string> run() {
    if (const auto program = sign_in_prompt_agent(look())) {
      return std::unexpected("Not sent: " + *program +
                             " needs signing in: open its terminal and sign in, then send again. Nothing was typed "
                             "into it.");
    }
    if (const auto q = question()) return std::unexpected(refusal_for_question(*q));
    // If the box still holds this very message from an earlier try, it is not typed again and only
    // Enter is pressed. Different leftover text is erased first, or the two would run together.
    bool already_typed = false;
    if (screen_) {
      if (const auto earlier = pending_text_still_in_box(*screen_)) {
        if (*earlier == message_) {
          already_typed = true;
        } else if (auto cleared = erase_earlier(*earlier); !cleared) {
          return std::unexpected(cleared.error());
        }
      }
    }
    const std::string before = look();
    steps_.push_back("before typing: " + look_at_box(before));
    // The echo count and the finished turn lines come from the screen before typing, so that later
    // looks can tell new signs from old ones showing the same words.
    SendLook send_look{
        screen_.get(), kind_, message_, {}, message_echo_count(before, message_), finished_turn_lines(before), &steps_};
    std::optional<TranscriptMark> mark;
    if (reader_) {
      // The mark must precede typing, since arrived() looks only for words that appear after it.
      mark = reader_->mark();
      steps_.push_back("its conversation before typing: " +
                       (mark->file ? mark->file->filename().string() + " at byte " + std::to_string(mark->length)
                                   : std::string("none saved yet")));
    } else {
      steps_.push_back("its conversation before typing: none the IDE reads");
    }
    if (!already_typed) {
      if (auto typed = type_message(); !typed) return std::unexpected(typed.error());
    }
    const auto words = line::words(message_);
    // At most the last 12 characters of the last word: for "run the tests" that is "tests".
    send_look.tail = words.empty() ? std::string() : std::string(line::last_chars(words.back(), 12));
    std::this_thread::sleep_for(300ms);
    // Asked again because a question may have come up while typing, and Enter would answer it.
    if (const auto q = question()) return std::unexpected(refusal_for_question(*q));
    if (auto entered = press_enter(); !entered) return std::unexpected(entered.error());
    return watch(send_look, mark);
  }

  std::expected<void, std::string> erase_earlier(const std::string& earlier) {
    const std::size_t count = line::char_count(earlier);
    // Sends two more deletes than there are characters, so 10 characters get 12.
    if (auto erased = write(std::string(count + 2, k_del)); !erased) return erased;
    steps_.push_back("cleared its own earlier message (" + std::to_string(count) + " characters)");
    clear_pending_send(*screen_);
    std::this_thread::sleep_for(300ms);
    // Whatever box is still read after the pause counts as not cleared, and the send stops before
    // typing anything new.
    if (const auto box = read_input_box(*screen_)) {
      return std::unexpected(
          "Not sent: the IDE's own earlier message was still unsent in its box and could not be cleared (it shows \"" +
          text_tail(box->text, 60) + "\"). Nothing new was typed. Ask the person to look at that session.");
    }
    return {};
  }

  std::expected<void, std::string> type_message() {
    bool bracketed = false;
    if (screen_) {
      // The screen's lock is held only for this read; track_typed_input takes it again below.
      if (auto guard = screen_->lock()) bracketed = (**guard).emulator.bracketed_paste();
    }
    std::string bytes = typed_bytes(message_, bracketed);
    if (auto written = write(bytes); !written) return written;
    if (screen_) {
      track_typed_input(*screen_, k_typing_system, bytes);
      set_pending_send(*screen_, message_);
      if (kind_ == AgentKind::codex) {
        // Enter follows whether or not the composer showed the whole message; the result only goes
        // into the steps.
        const auto [shown, ticks] = wait_for_composer(*screen_, message_);
        steps_.push_back(shown ? "its composer showed the whole message after " + std::to_string(ticks) + " tick(s)"
                               : "its composer did not show the whole message in " + std::to_string(ticks) +
                                     " ticks; Enter as before");
      }
    }
    return {};
  }

  // Looks every 100 ms, 50 times or about five seconds, unless a second Enter extends the wait.
  // The transcript is asked first, then the screen. Running out of looks is an error only when the
  // text is still in the box after two Enters; otherwise the result is unconfirmed.
  std::expected<SendOutcome, std::string> watch(SendLook& send_look, const std::optional<TranscriptMark>& mark) {
    int limit = 50;
    bool pressed_twice = false;
    const auto settled = [&] { return shows_queued() ? SendOutcome::queued : SendOutcome::sent; };
    for (int tick = 0;;) {
      std::this_thread::sleep_for(100ms);
      if (reader_ && mark && reader_->arrived(*mark, message_)) {
        steps_.push_back("its own conversation saved it");
        return settled();
      }
      const SendObservation seen = observe_send(send_look);
      if (std::holds_alternative<SendGone>(seen)) return settled();
      // From the 20th look, about two seconds in, text still in the box earns one more Enter, and
      // never a third. The queued line and a question are checked first, since the key would act
      // on whatever is showing.
      if (std::holds_alternative<SendStillInBox>(seen) && tick >= 19 && !pressed_twice) {
        if (shows_queued()) return SendOutcome::queued;
        if (const auto q = question()) return std::unexpected(refusal_for_question(*q));
        if (auto entered = press_enter(); !entered) return std::unexpected(entered.error());
        pressed_twice = true;
        // Leaves 30 more looks after the second Enter: pressed at tick 40, the limit becomes 71
        // and ticks 41 to 70 remain.
        limit = std::max(limit, tick + 31);
      }
      if (++tick >= limit) break;
    }
    if (shows_queued()) return SendOutcome::queued;
    // A fresh look, because the one from the last tick may be out of date.
    const SendObservation last = observe_send(send_look);
    if (const auto* still = std::get_if<SendStillInBox>(&last); still && pressed_twice) {
      return std::unexpected(
          "Typed but not sent: the message is still in its box after Enter was pressed twice (its box holds \"" +
          squeeze_tail(still->box_text, 60) +
          "\"). It was NOT delivered. You can send it again, or ask the person to look at that session.");
    }
    return SendOutcome::unconfirmed;
  }

  void record(const std::expected<SendOutcome, std::string>& outcome) const {
    // Without an event store the steps are simply dropped; the outcome still reaches the caller.
    if (!handles_.events) return;
    const std::string n = std::to_string(enters_);
    std::string summary;
    if (!outcome) {
      summary = "A message to " + id_ + " was not confirmed sent after " + n + " Enter(s).";
    } else if (*outcome == SendOutcome::unconfirmed) {
      summary = "A message went into " + id_ + ", but nothing confirmed it arrived, after " + n + " Enter(s).";
    } else {
      summary = "A message went into " + id_ + " and was " + std::string(send_outcome_word(*outcome)) + " after " + n +
                (enters_ == 1 ? " Enter." : " Enters.");
    }
    Event event = new_event("send-checked", std::move(summary));
    event.session = id_;
    event.payload = json::write_text(SendChecked{std::string(line::last_chars(message_, 60)), steps_, enters_,
                                                 outcome ? std::string(send_outcome_word(*outcome)) : outcome.error()});
    record_event(*handles_.events, event);
  }

  const TypingHandles& handles_;
  std::string id_;
  AgentKind kind_;
  TranscriptWatch* reader_;
  SharedScreen screen_;
  std::string message_;
  std::vector<std::string> steps_;
  std::uint64_t enters_ = 0;
};

// The session's lock in the table (added when missing); none when the table's lock is poisoned.
std::shared_ptr<std::mutex> typing_lock_of(TerminalRegistry& registry, std::string_view session_id) {
  auto locks = registry.typing_locks.lock();
  if (!locks) return nullptr;
  auto it = (*locks)->find(session_id);
  if (it == (*locks)->end()) it = (*locks)->emplace(std::string(session_id), std::make_shared<std::mutex>()).first;
  return it->second;
}

}  // namespace

std::string_view send_outcome_word(SendOutcome outcome) {
  switch (outcome) {
    case SendOutcome::sent:
      return "sent";
    case SendOutcome::queued:
      return "queued";
    case SendOutcome::unconfirmed:
      return "unconfirmed";
  }
  // Reached only by a value outside the cases above.
  return "unconfirmed";
}

std::shared_ptr<std::mutex> session_typing_lock(TerminalRegistry& registry, std::string_view session_id) {
  if (auto lock = typing_lock_of(registry, session_id)) return lock;
  // Never returns null: when the table cannot be locked the caller gets a new mutex of its own,
  // whereas type_into_terminal fails in that case.
  return std::make_shared<std::mutex>();
}

std::expected<SendOutcome, std::string> type_into_terminal(const TypingHandles& handles, std::string_view session_id,
                                                           std::string_view message, AgentKind kind,
                                                           TranscriptWatch* reader) {
  const std::shared_ptr<std::mutex> lock = typing_lock_of(*handles.terminals, session_id);
  if (!lock) return std::unexpected(std::string("the terminal list is unavailable"));
  // Held through typing and watching, so a second send to this session waits. std::mutex is not
  // recursive, so a caller that already holds the session's lock must not call this.
  std::lock_guard hold(*lock);
  return MessageTypist(handles, session_id, kind, reader).type(without_control_keys(shape_typed_message(message)));
}

void type_held_messages(const TypingHandles& handles, std::string_view session_id, AgentKind kind,
                        TranscriptWatch* reader, const std::vector<std::pair<std::string, std::string>>& held) {
  for (std::size_t i = 0; i < held.size(); ++i) {
    // A pause between messages but not before the first. A failed message does not stop the ones
    // after it, as its result is discarded.
    if (i > 0) std::this_thread::sleep_for(700ms);
    const auto& [from, text] = held[i];
    std::string composed;
    // In a shell the message becomes a comment line, so that it is not run as a command. Line
    // breaks turn into spaces because text after one would start a new command: "a\nb" from "web"
    // gives "# [from web] a b".
    if (kind == AgentKind::shell) {
      std::string one_line = text;
      for (char& c : one_line) {
        if (c == '\r' || c == '\n') c = ' ';
      }
      composed = "# [from " + from + "] " + one_line;
    } else {
      composed = "[from " + from + "] " + text;
    }
    (void)type_into_terminal(handles, session_id, composed, kind, reader);
  }
}

// Moves "@" words from the end of a message to just after its leading "[…]" groups: "[from web]
// look here @a.png" becomes "[from web] @a.png look here". Messages that start with "#" or do not
// end in such a word come back unchanged, which also leaves the shell comments of
// type_held_messages alone.
std::string shape_typed_message(std::string_view message) {
  const std::string_view t = line::trim_end(message);
  if (t.empty() || t.starts_with('#')) return std::string(message);
  const auto words = line::words(t);
  std::size_t first_mention = words.size();
  while (first_mention > 0 && words[first_mention - 1].starts_with('@')) --first_mention;
  if (first_mention == words.size()) return std::string(message);
  std::string mentions;
  for (std::size_t i = first_mention; i < words.size(); ++i) {
    if (!mentions.empty()) mentions += ' ';
    mentions += words[i];
  }
  // The subtraction needs line::words to return views into t itself, not copies.
  const std::string_view head = t.substr(0, static_cast<std::size_t>(words[first_mention].data() - t.data()));
  // A prefix of "[…]" groups, each after optional white space.
  std::size_t prefix_end = 0;
  while (true) {
    // The index of the next character that is not white space; it equals head.size() when nothing
    // is left.
    const std::size_t at = head.size() - line::trim_start(head.substr(prefix_end)).size();
    if (at >= head.size() || head[at] != '[') break;
    const std::size_t close = head.find(']', at + 1);
    // A bracket that never closes ends the prefix and stays in the body.
    if (close == std::string_view::npos) break;
    prefix_end = close + 1;
  }
  const std::string_view prefix = line::trim_end(head.substr(0, prefix_end));
  std::string body(line::trim(head.substr(prefix_end)));
  // With nothing but mentions there is no body, so "@a.png" becomes "@a.png (attached)".
  if (body.empty()) body = "(attached)";
  if (prefix.empty()) return mentions + " " + body;
  return std::string(prefix) + " " + mentions + " " + body;
}

// Works on decoded characters because bytes from 0x80 to 0x9F also occur inside ordinary ones: "É"
// is C3 89. Line breaks are kept here, and typed_bytes decides what becomes of them.
std::string without_control_keys(std::string_view message) {
  const std::string text = text::lossy_utf8(message);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = text::decode_utf8_at(text, i);
    const char32_t v = c.value;
    if (v == U'\t') {
      out += ' ';
    } else if (v == U'\r' || v == U'\n' || !(v < 0x20 || (v >= 0x7F && v <= 0x9F))) {
      out.append(text, i, c.length);
    }
    i += c.length;
  }
  return out;
}

// Without bracketed paste a line break would act as Enter and send half the message, so each
// becomes a space and "a\r\nb" gets two. Inside a paste they are kept.
std::string typed_bytes(std::string_view message, bool bracketed_paste) {
  std::string bytes;
  if (bracketed_paste) bytes += "\x1b[200~";
  for (char c : message) {
    // Dropping ESC in both modes means the message cannot contain the end marker and close the
    // paste early.
    if (c == '\x1b') continue;
    if (!bracketed_paste && (c == '\r' || c == '\n')) c = ' ';
    bytes += c;
  }
  if (bracketed_paste) bytes += "\x1b[201~";
  return bytes;
}

}  // namespace morvik::ide
