/*
 * Looks in an agent's transcript for a user prompt equal to words typed after a recorded moment.
 * mark() notes the current transcript, its length and the time, and must run before the typing;
 * arrived() turns that mark into files with start offsets, has read_more() pull in their new lines
 * and compares the prompts gathered so far. line_prompts() takes the prompts out of one parsed
 * line, and prompt_matches() compares them with the typed text. Cursors and prompts live in one
 * locked cache keyed by path, so repeated calls carry on where the last one stopped.
 */
#include "ide/transcripts/arrival.hpp"

#include <unistd.h>

#include "common/fs/read_file.hpp"
#include "ide/transcripts/line_reader.hpp"
#include "ide/transcripts/prompt_text.hpp"
#include "platform/file_times.hpp"

namespace morvik::ide {

namespace {

// Whether the byte just before `offset` is a line feed: reading from there starts a whole line.
bool starts_a_line(const std::filesystem::path& file, std::uint64_t offset) {
  if (offset == 0) return true;
  auto opened = fs::open_state_file(file);
  if (!opened) return false;
  char byte = 0;
  // A failed or short read counts as the middle of a line, so in doubt the first partial line is
  // not taken for a whole one.
  return ::pread(opened->get(), &byte, 1, static_cast<off_t>(offset - 1)) == 1 && byte == '\n';
}

}  // namespace

std::vector<std::string> line_prompts(AgentKind agent, const json::Value& line) {
  std::vector<std::string> prompts;
  if (agent == AgentKind::claude) {
    if (is_true(member(&line, "isSidechain"))) return prompts;
    const auto type = text_value(member(&line, "type"));
    if (type == "user") {
      const json::Value* content = member(member(&line, "message"), "content");
      // Content is either one string, giving one prompt, or an array, where each part of type
      // "text" gives a prompt of its own.
      if (auto text = text_value(content)) {
        prompts.push_back(unwrap_pasted_content(*text));
      } else if (content && content->is_array()) {
        for (const json::Value& part : content->elements())
          if (text_value(member(&part, "type")) == "text")
            if (auto words = text_value(member(&part, "text"))) prompts.push_back(unwrap_pasted_content(*words));
      }
    } else if (type == "attachment") {
      const json::Value* attachment = member(&line, "attachment");
      if (text_value(member(attachment, "type")) == "queued_command")
        if (auto prompt = text_value(member(attachment, "prompt"))) prompts.push_back(unwrap_pasted_content(*prompt));
    }
  } else if (agent == AgentKind::codex && text_value(member(&line, "type")) == "event_msg") {
    const json::Value* payload = member(&line, "payload");
    const auto kind = text_value(member(payload, "type"));
    if (kind == "user_message") {
      // Codex text is kept as it stands: " raw " stays " raw ", where the claude branch unwraps
      // pasted content.
      if (auto message = text_value(member(payload, "message"))) prompts.emplace_back(*message);
    } else if (kind == "item_completed") {
      const json::Value* item = member(payload, "item");
      if (text_value(member(item, "type")) == "UserMessage") prompts.push_back(codex_item_text(*item));
    }
  }
  return prompts;
}

bool prompt_matches(std::string_view prompt, std::string_view typed) {
  const std::string wanted = word_form(typed);
  // Without this, blank typed text would equal any prompt whose word form is empty too.
  if (wanted.empty()) return false;
  if (word_form(prompt) == wanted) return true;
  for (std::string_view piece : split_relayed_messages(prompt))
    if (word_form(piece) == wanted) return true;
  return false;
}

TranscriptSource::TranscriptSource(TranscriptSubject session, AgentHomes homes, std::optional<std::string> conversation)
    : session_(std::move(session)), homes_(std::move(homes)), conversation_(std::move(conversation)) {}

TranscriptMark TranscriptSource::mark() {
  TranscriptMark mark;
  mark.file = current_transcript_file(homes_, session_, conversation_);
  // A length that can't be read becomes 0, so the whole file then counts as written after the
  // mark.
  if (mark.file) mark.length = file_size_of(*mark.file).value_or(0);
  mark.at = std::chrono::system_clock::now();
  return mark;
}

void TranscriptSource::read_more(const std::filesystem::path& file, FileState& state) {
  const auto sink = [&](std::string_view bytes, std::uint64_t offset) {
    auto doc = parse_transcript_line(bytes);
    if (!doc) return;
    // One line may give several prompts; they share its offset, which arrived() later holds
    // against the mark.
    for (std::string& prompt : line_prompts(session_.agent, doc->root()))
      state.prompts.emplace_back(offset, std::move(prompt));
  };
  // A file only moves forward here: one that got shorter gives nothing new, and what was read of
  // it still counts.
  (void)read_new_lines(file, state.cursor, sink);
}

bool TranscriptSource::arrived(const TranscriptMark& mark, std::string_view text) {
  std::vector<std::pair<std::filesystem::path, std::uint64_t>> candidates;
  if (mark.file) candidates.emplace_back(*mark.file, mark.length);
  if (auto now = current_transcript_file(homes_, session_, conversation_);
      now && !(mark.file && same_transcript_path(*mark.file, *now))) {
    // A transcript other than the marked one counts only if created at or after the mark, and then
    // from offset 0. With no creation time to be had it is left out.
    const auto created = platform::file_created_at(*now);
    if (created && *created >= mark.at) candidates.emplace_back(*now, 0);
  }
  // Held until the return, so two threads can't advance the same cursor at once.
  auto cache = cache_.lock();
  if (!cache) return false;
  for (const auto& [file, start] : candidates) {
    auto found = (*cache)->find(file);
    if (found == (*cache)->end()) {
      FileState fresh;
      fresh.cursor = LineCursor::from(start);
      // A mark may fall inside a half-written line. The cursor is told so, and the rest of that
      // line is not read as a line of its own.
      fresh.cursor.at_line_start = starts_a_line(file, start);
      found = (*cache)->emplace(file, std::move(fresh)).first;
    }
    read_more(file, found->second);
    // The cache may hold prompts read for an earlier mark. With a start of 500, a prompt at offset
    // 300 is passed over and one at 500 counts.
    for (const auto& [offset, prompt] : found->second.prompts)
      if (offset >= start && prompt_matches(prompt, text)) return true;
  }
  return false;
}

}  // namespace morvik::ide
