/*
 * Turns the lines of an agent's transcript into chat messages and answers a caller with a window
 * of them. read_conversation finds the transcript, takes the cache's lock, fetches the session's
 * reader, fills an untouched one from the file's tail, then has read_conversation_lines add what
 * was appended. Each line that parses goes through line_messages, which hands it to the Claude or
 * Codex mapper and keeps the reader's pending ids in step. Lines must arrive in file order,
 * because a successful result is shown only if the call it answers was seen before it. The codecs
 * at the top give the JSON form of the same structs.
 */
#include "ide/transcripts/conversation.hpp"

#include <algorithm>
#include <iterator>

#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/terminal/tool_call_summary.hpp"
#include "ide/transcripts/prompt_text.hpp"

namespace morvik::ide {

// The static is built on the first call and lives as long as the program, so the returned
// reference stays valid. The order of the field calls is the order of the keys written, here and
// in the codecs below.
const json::Record<ThreadOption>& json_codec(json::Tag<ThreadOption>) {
  static const auto codec = json::Record<ThreadOption>("ThreadOption")
                                .field("label", &ThreadOption::label)
                                .field("description", &ThreadOption::description, json::optional | json::omit_empty);
  return codec;
}

const json::Record<ThreadQuestion>& json_codec(json::Tag<ThreadQuestion>) {
  static const auto codec = json::Record<ThreadQuestion>("ThreadQuestion")
                                .field("question", &ThreadQuestion::question)
                                .field("header", &ThreadQuestion::header, json::optional | json::omit_empty)
                                .field("multiSelect", &ThreadQuestion::multi_select, json::defaulted)
                                .field("options", &ThreadQuestion::options, json::defaulted);
  return codec;
}

// A question with an empty list of questions and no plan is written with its id and kind alone.
const json::Record<Waits>& json_codec(json::Tag<Waits>) {
  static const auto codec = json::Record<Waits>("Waits")
                                .field("id", &Waits::id)
                                .field("kind", &Waits::kind)
                                .field("plan", &Waits::plan, json::optional | json::omit_empty)
                                .field("questions", &Waits::questions, json::defaulted | json::omit_empty);
  return codec;
}

// Only an unset optional is left out: a `from` that holds an empty text is still written as "",
// and so is an empty `at`.
const json::Record<ThreadMessage>& json_codec(json::Tag<ThreadMessage>) {
  static const auto codec = json::Record<ThreadMessage>("ThreadMessage")
                                .field("id", &ThreadMessage::id)
                                .field("at", &ThreadMessage::at)
                                .field("who", &ThreadMessage::who)
                                .field("from", &ThreadMessage::from, json::optional | json::omit_empty)
                                .field("text", &ThreadMessage::text)
                                .field("waits", &ThreadMessage::waits, json::optional | json::omit_empty)
                                .field("answers", &ThreadMessage::answers, json::optional | json::omit_empty);
  return codec;
}

// `source` and `note` are written as null when unset, because they lack omit_empty, while
// earlierAtLeast appears only when it is true.
const json::Record<ThreadAnswer>& json_codec(json::Tag<ThreadAnswer>) {
  static const auto codec =
      json::Record<ThreadAnswer>("ThreadAnswer")
          .field("available", &ThreadAnswer::available)
          .field("source", &ThreadAnswer::source, json::optional)
          .field("earlier", &ThreadAnswer::earlier)
          .field("earlierAtLeast", &ThreadAnswer::earlier_at_least, json::defaulted | json::omit_empty)
          .field("messages", &ThreadAnswer::messages)
          .field("shown", &ThreadAnswer::shown)
          .field("whole", &ThreadAnswer::whole)
          .field("note", &ThreadAnswer::note, json::optional);
  return codec;
}

const json::Record<Since>& json_codec(json::Tag<Since>) {
  static const auto codec =
      json::Record<Since>("Since").field("source", &Since::source).field("after", &Since::after).array_form();
  return codec;
}

namespace {

// The most messages an answer carries, and the number the first load tries to reach.
// ThreadAnswer::shown has its own default of 400 and is not set from here, so the two must change
// together.
constexpr std::size_t k_window = 400;
// 4,194,304 bytes. The 64-bit type carries into the window arithmetic below.
constexpr std::uint64_t k_first_window = std::uint64_t{4} << 20;

std::string item_id(std::uint64_t offset, std::size_t index) {
  return std::to_string(offset) + "." + std::to_string(index);
}

// The messages of one prompt text: each relayed piece its own message.
void person_messages(std::string_view prompt, const std::string& base_id, const std::string& at,
                     std::vector<ThreadMessage>& out) {
  static constexpr std::string_view marker = "[from ";
  const auto pieces = split_relayed_messages(prompt);
  // k counts blank pieces too, so piece numbers can skip. With base id "120.0" the pieces get
  // "120.0", "120.0.1" and "120.0.2"; if the first is blank, the first message shown is "120.0.1".
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const std::string_view body = text::trim_white_space(pieces[k]);
    if (body.empty()) continue;
    ThreadMessage m{.id = k == 0 ? base_id : base_id + "." + std::to_string(k), .at = at, .who = "person"};
    // A sender is recognised only when "[from " opens the piece and "] " follows later. In "[from
    // Builder] done" the close is found at 13, so the name is the 7 characters from 6 and the text
    // starts at 15. A piece that is just "[from Builder]" has no space after the bracket once
    // trimmed and stays as the person's own words.
    const auto close = body.starts_with(marker) ? body.find("] ", marker.size()) : std::string_view::npos;
    if (close == std::string_view::npos) {
      m.text = std::string(body);
    } else {
      const std::string_view name = body.substr(marker.size(), close - marker.size());
      m.text = text::trimmed(body.substr(close + 2));
      // "the person" as sender keeps who as "person" and leaves `from` unset; another name sets
      // both. The name is a view into the piece, so it is copied.
      if (name != "the person") m.who = "other", m.from = std::string(name);
    }
    out.push_back(std::move(m));
  }
}

// An absent or non-array value gives an empty list, and an entry without a label text is skipped,
// so one odd option does not cost the others.
std::vector<ThreadOption> read_options(const json::Value* options) {
  std::vector<ThreadOption> out;
  if (!options || !options->is_array()) return out;
  for (const json::Value& o : options->elements()) {
    const auto label = text_value(member(&o, "label"));
    if (!label) continue;
    ThreadOption option{.label = std::string(*label)};
    if (auto d = text_value(member(&o, "description"))) option.description = std::string(*d);
    out.push_back(std::move(option));
  }
  return out;
}

std::vector<ThreadQuestion> read_questions(const json::Value* questions) {
  std::vector<ThreadQuestion> out;
  if (!questions || !questions->is_array()) return out;
  for (const json::Value& q : questions->elements()) {
    const auto question = text_value(member(&q, "question"));
    if (!question) continue;
    ThreadQuestion entry{.question = std::string(*question)};
    if (auto h = text_value(member(&q, "header"))) entry.header = std::string(*h);
    const json::Value* multi = member(&q, "multiSelect");
    // Only a JSON true counts; the text "true" or a number leaves the question single-choice.
    entry.multi_select = multi && multi->kind == json::Kind::boolean && multi->boolean_value;
    entry.options = read_options(member(&q, "options"));
    out.push_back(std::move(entry));
  }
  return out;
}

// Gives at most one message per item: trimmed text that is not empty, or a tool call. Items of
// another type give none.
void assistant_item_message(const json::Value& item, const std::string& id, const std::string& at,
                            std::vector<ThreadMessage>& out) {
  const auto type = text_value(member(&item, "type"));
  if (type == "text") {
    const auto words = text_value(member(&item, "text"));
    std::string t = words ? text::trimmed(*words) : std::string();
    if (!t.empty()) out.push_back({.id = id, .at = at, .who = "agent", .text = std::move(t)});
  } else if (type == "tool_use") {
    const std::string name(text_value(member(&item, "name")).value_or("a tool"));
    const json::Value* input = member(&item, "input");
    ThreadMessage m{.id = id, .at = at, .who = "tool", .text = tool_call_summary(name, input)};
    const auto call = text_value(member(&item, "id"));
    // A call can be waited on only if it has an id, since the later result refers to it by that
    // id. Without one the call still shows as a plain tool line.
    if (call && !call->empty()) {
      if (name == "AskUserQuestion")
        m.waits = Waits{
            .id = std::string(*call), .kind = "question", .questions = read_questions(member(input, "questions"))};
      else if (name == "ExitPlanMode") {
        // waits is set before the plan is looked up, so a call without a plan text still waits for
        // its answer, just with the plan unset.
        m.waits = Waits{.id = std::string(*call), .kind = "plan"};
        if (auto plan = text_value(member(input, "plan"))) m.waits->plan = std::string(*plan);
      }
    }
    out.push_back(std::move(m));
  }
}

void user_item_messages(const json::Value& item, const std::string& id, const std::string& at,
                        std::vector<ThreadMessage>& out) {
  const auto type = text_value(member(&item, "type"));
  if (type == "tool_result") {
    // A successful result is left to line_messages, which alone knows whether it answers something
    // pending. A failed one is shown whatever call it belongs to.
    if (!tool_result_failed(item)) return;
    ThreadMessage m{.id = id, .at = at, .who = "tool", .text = "Result · failed"};
    // With `answers` set, line_messages takes the id out of pending, so a later successful result
    // for the same call shows nothing.
    if (auto call = text_value(member(&item, "tool_use_id"))) m.answers = std::string(*call);
    out.push_back(std::move(m));
  } else if (type == "image") {
    out.push_back({.id = id, .at = at, .who = "person", .text = "[an image]"});
  } else if (type == "text") {
    const auto words = text_value(member(&item, "text"));
    if (!words) return;
    const std::string t = unwrap_pasted_content(*words);
    // The unwrapped text decides: if it begins with '<', it is not shown as the person's words.
    if (!t.starts_with('<')) person_messages(t, id, at, out);
  }
}

void claude_line_messages(const json::Value& line, std::uint64_t offset, const std::string& at,
                          std::vector<ThreadMessage>& out) {
  if (is_true(member(&line, "isSidechain")) || is_true(member(&line, "isMeta"))) return;
  const auto type = text_value(member(&line, "type"));
  const json::Value* content = member(member(&line, "message"), "content");
  if (type == "assistant") {
    if (!content || !content->is_array()) return;
    // The index moves on for items that give no message too. line_messages counts the items of
    // user lines again from zero, so both counts must follow position in the array, not the number
    // of messages.
    std::size_t i = 0;
    for (const json::Value& item : content->elements()) assistant_item_message(item, item_id(offset, i++), at, out);
  } else if (type == "user") {
    // Content may be one text or an array of items. The single text takes index 0, the same id the
    // first item of an array would get.
    if (content && content->is_string()) {
      const std::string t = unwrap_pasted_content(content->string());
      if (!t.starts_with('<')) person_messages(t, item_id(offset, 0), at, out);
    } else if (content && content->is_array()) {
      std::size_t i = 0;
      for (const json::Value& item : content->elements()) user_item_messages(item, item_id(offset, i++), at, out);
    }
  } else if (type == "attachment") {
    const json::Value* attachment = member(&line, "attachment");
    const auto prompt = text_value(member(attachment, "prompt"));
    // A prompt queued while the agent worked arrives as an attachment. It is shown only in prompt
    // mode, and the tests for blank text and a leading '<' look at the raw prompt, with no
    // unwrapping.
    if (text_value(member(attachment, "type")) == "queued_command" &&
        text_value(member(attachment, "commandMode")) == "prompt" && prompt &&
        !text::trim_white_space(*prompt).empty() && !prompt->starts_with('<'))
      person_messages(*prompt, item_id(offset, 0), at, out);
  }
}

std::string first_non_blank_line(std::string_view text) {
  std::size_t start = 0;
  // The <= lets an empty text, or one ending in a line feed, make a last pass over an empty line
  // and leave through the break. "\n  \nfoo" goes through starts 0, 1 and 4 and returns "foo". The
  // line comes back untrimmed.
  while (start <= text.size()) {
    const auto lf = text.find('\n', start);
    const std::string_view line =
        text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (!text::trim_white_space(line).empty()) return std::string(line);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return {};
}

// Unlike the Claude mapper, this one sets neither waits nor answers, so a Codex reader's pending
// set stays empty.
void codex_line_messages(const json::Value& line, std::uint64_t offset, const std::string& at,
                         std::vector<ThreadMessage>& out) {
  // A line counts as a single item here, hence index 0; a prompt with relayed pieces adds its
  // piece numbers to that.
  const std::string id = item_id(offset, 0);
  const auto type = text_value(member(&line, "type"));
  const json::Value* payload = member(&line, "payload");
  const auto kind = text_value(member(payload, "type"));
  if (type == "event_msg") {
    if (kind == "user_message") {
      if (auto message = text_value(member(payload, "message"))) person_messages(*message, id, at, out);
    } else if (kind == "agent_message") {
      const auto message = text_value(member(payload, "message"));
      std::string t = message ? text::trimmed(*message) : std::string();
      if (!t.empty()) out.push_back({.id = id, .at = at, .who = "agent", .text = std::move(t)});
    } else if (kind == "item_completed") {
      const json::Value* item = member(payload, "item");
      const auto item_type = text_value(member(item, "type"));
      if (item_type == "AgentMessage") {
        // item_type can match only if item was found, so the dereference has a value behind it;
        // the same holds in the UserMessage branch.
        std::string t = text::trimmed(codex_item_text(*item));
        if (!t.empty()) out.push_back({.id = id, .at = at, .who = "agent", .text = std::move(t)});
      } else if (item_type == "UserMessage") {
        person_messages(codex_item_text(*item), id, at, out);
      }
    }
  } else if (type == "response_item") {
    const std::string name(text_value(member(payload, "name")).value_or("a tool"));
    if (kind == "custom_tool_call") {
      // The input of a custom tool is free text rather than JSON, so its first line with something
      // on it stands for the call, as in "apply_patch · *** Begin Patch".
      const std::string first = first_non_blank_line(text_value(member(payload, "input")).value_or(""));
      out.push_back(
          {.id = id, .at = at, .who = "tool", .text = first.empty() ? name : name + " · " + squeeze_to_line(first)});
    } else if (kind == "function_call") {
      // The arguments are JSON inside a text and are parsed a second time. The document is kept in
      // this optional because the summary gets a pointer into it; if parsing fails, the summary
      // gets a null input.
      std::optional<json::Document> input;
      if (auto arguments = text_value(member(payload, "arguments")))
        if (auto parsed = json::parse(*arguments)) input.emplace(std::move(*parsed));
      out.push_back(
          {.id = id, .at = at, .who = "tool", .text = tool_call_summary(name, input ? &input->root() : nullptr)});
    }
  }
}

// The other fields keep their defaults, so a note comes with no messages and with whole set to
// true.
ThreadAnswer note_answer(bool available, std::string note) {
  ThreadAnswer a;
  a.available = available;
  a.note = std::move(note);
  return a;
}

}  // namespace

std::vector<ThreadMessage> line_messages(AgentKind agent, const json::Value& line, std::uint64_t offset,
                                         std::set<std::string>& pending) {
  std::vector<ThreadMessage> out;
  if (!line.is_object()) return out;
  const std::string at(text_value(member(&line, "timestamp")).value_or(""));
  if (agent == AgentKind::claude)
    claude_line_messages(line, offset, at, out);
  else if (agent == AgentKind::codex)
    codex_line_messages(line, offset, at, out);
  // Runs in message order, so a question enters pending before a later message can answer it.
  for (const ThreadMessage& m : out) {
    if (m.waits) pending.insert(m.waits->id);
    if (m.answers) pending.erase(*m.answers);
  }
  if (agent != AgentKind::claude || text_value(member(&line, "type")) != "user") return out;
  const json::Value* content = member(member(&line, "message"), "content");
  if (!content || !content->is_array()) return out;
  // Second pass, for results that did not fail: each is shown only if its id is still pending.
  // These messages are appended after the line's others, so for a line holding an answer to q1 and
  // then the text "hi", "hi" (index 1) comes before "Result · answered" (index 0).
  std::size_t i = 0;
  for (const json::Value& item : content->elements()) {
    const std::size_t index = i++;
    if (text_value(member(&item, "type")) != "tool_result" || tool_result_failed(item)) continue;
    const auto call = text_value(member(&item, "tool_use_id"));
    if (!call) continue;
    const auto found = pending.find(std::string(*call));
    if (found == pending.end()) continue;
    // Removing the id makes an answer show once; a repeated result for the same call finds nothing
    // and is skipped.
    pending.erase(found);
    out.push_back({.id = item_id(offset, index),
                   .at = at,
                   .who = "tool",
                   .text = "Result · answered",
                   .answers = std::string(*call)});
  }
  return out;
}

std::expected<void, std::string> read_conversation_lines(ConversationReader& reader, AgentKind agent) {
  // The second attempt reads from the top with a fresh reader. If that one asks for a restart as
  // well, the reader is left empty and the call still succeeds, so the next call begins again from
  // zero.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto sink = [&](std::string_view line, std::uint64_t offset) {
      auto doc = parse_transcript_line(line);
      // A line that does not parse is skipped without an error, and the lines after it are still
      // read.
      if (!doc) return;
      auto messages = line_messages(agent, doc->root(), offset, reader.pending);
      std::move(messages.begin(), messages.end(), std::back_inserter(reader.messages));
    };
    const auto growth = read_new_lines(reader.path, reader.cursor, sink);
    if (!growth) return std::unexpected(growth.error());
    // A file that got shorter was cut or replaced: what was read of it no longer stands. A window
    // that began inside one line longer than the rest of the file has no line start to go from.
    const bool restart = *growth == Growth::shrank || !reader.cursor.at_line_start;
    if (!restart) return {};
    // Messages, cursor, start and pending are dropped together; pending ids kept from the old
    // content could match results in the new one. fresh takes the path by value, so it is copied
    // before the reader is overwritten.
    reader = ConversationReader::fresh(reader.path);
  }
  return {};
}

ConversationReader load_conversation_window(const std::filesystem::path& file, AgentKind agent) {
  const auto size = file_size_of(file);
  // A file of at most 4 MiB, or one whose size can't be had, is read whole below.
  if (size && *size > k_first_window) {
    std::uint64_t d = k_first_window;
    for (;;) {
      ConversationReader window = ConversationReader::fresh(file);
      // d stays below *size, by the test above and the break further down, so the subtraction
      // can't wrap. The position will usually fall inside a line, which is why at_line_start is
      // cleared.
      window.cursor = LineCursor::from(*size - d);
      window.cursor.at_line_start = false;
      window.start = *size - d;
      if (!read_conversation_lines(window, agent)) break;
      if (window.messages.size() >= k_window) return window;
      if (window.start == 0) return window;  // a window with no line start was read from the top
      // At least 1, so a window without messages does not divide by zero.
      const std::uint64_t m = std::max<std::uint64_t>(window.messages.size(), 1);
      // The bytes that would hold 500 messages at the density just seen, a quarter more than
      // needed. For d = 4 MiB, 100 messages give 5d, so 20 MiB; 300 give about 1.7d, raised to 8
      // MiB; 1 gives 500d, cut to 32 MiB.
      const std::uint64_t estimate = std::max<std::uint64_t>(d * 2000 / (4 * m), 1);
      const std::uint64_t next = std::clamp(estimate, 2 * d, 8 * d);
      // A window that would reach the top is replaced by one read of the whole file. Since d at
      // least doubles each round, the loop ends.
      if (next >= *size) break;
      d = next;
    }
  }
  // An error is dropped here; read_conversation reads once more right after this and reports it
  // then.
  ConversationReader whole = ConversationReader::fresh(file);
  (void)read_conversation_lines(whole, agent);
  return whole;
}

ThreadAnswer read_conversation(ConversationCache& cache, const AgentHomes& homes, const ConversationSubject& session,
                               const std::optional<Since>& since) {
  const AgentKind agent = session.transcript.agent;
  if (agent == AgentKind::gemini)
    return note_answer(false, "Gemini CLI's conversation is not read here yet; its terminal is the real thing.");
  if (agent == AgentKind::shell)
    return note_answer(false, "A shell has no conversation to show as a chat; its terminal is the real thing.");
  const auto file = current_transcript_file(homes, session.transcript, session.conversation);
  // With an error code exists does not throw, and a failed check ends in the same note as a
  // missing file.
  std::error_code ec;
  if (!file || !std::filesystem::exists(*file, ec))
    return note_answer(true,
                       std::string(agent_kind_display_name(agent)) + " has not saved any of this conversation yet.");
  // This text names the transcript to the caller, who sends it back in `since`; it is compared
  // below with a value made the same way.
  const std::string source = text::lossy_utf8(file->native());

  // The lock is held until the return, file reading included, because the reader is changed and
  // its messages are copied out under it.
  auto locked = cache.lock();
  if (!locked) return note_answer(false, "The conversation could not be read just now.");
  auto& readers = **locked;
  auto found = readers.find(session.id);
  if (found == readers.end())
    found = readers.emplace(session.id, ConversationReader::fresh(*file)).first;
  else if (!same_transcript_path(found->second.path, *file))
    found->second = ConversationReader::fresh(*file);
  ConversationReader& reader = found->second;
  // True for a new or replaced reader, and for one whose file has given nothing so far. Once the
  // cursor has moved, a transcript without messages is not loaded again.
  if (reader.messages.empty() && reader.cursor.position == 0 && reader.start == 0)
    reader = load_conversation_window(*file, agent);
  // After a first load this picks up what was appended meanwhile. On failure the answer stays
  // available and carries the source and the reason, but no messages.
  if (auto read = read_conversation_lines(reader, agent); !read) {
    ThreadAnswer a = note_answer(true, "The conversation could not be read: " + read.error());
    a.source = source;
    return a;
  }

  ThreadAnswer answer;
  answer.source = source;
  const std::size_t n = reader.messages.size();
  // With 1000 messages earlier is 600 and the window begins at message 600. If reading began past
  // the top of the file, earlier counts only the parsed messages and is a lower bound, which
  // earlier_at_least says.
  answer.earlier = n > k_window ? n - k_window : 0;
  answer.earlier_at_least = reader.start != 0;
  const auto window_begin = reader.messages.begin() + static_cast<std::ptrdiff_t>(answer.earlier);
  auto from = window_begin;
  if (since && since->source == source && window_begin != reader.messages.end()) {
    // The id is looked for only inside the window. If it has scrolled out, or came from another
    // source, the caller gets the full window with whole still true and must replace what it
    // holds, not append.
    const auto after =
        std::find_if(window_begin, reader.messages.end(), [&](const ThreadMessage& m) { return m.id == since->after; });
    if (after != reader.messages.end()) {
      // If the id is the newest message, from equals the end: an empty list with whole false means
      // nothing new.
      from = after + 1;
      answer.whole = false;
    }
  }
  answer.messages.assign(from, reader.messages.end());
  return answer;
}

}  // namespace morvik::ide
