/*
 * Assembles each transcript record as an ordered JSON object, so keys come out in the order they
 * were set, and serialises it compactly through `line`. Claude records grow from `claude_base`,
 * which fixes the common head; Codex records are a payload wrapped by `codex_event`. The builders
 * keep no state, so a transcript is just their results joined in call order, as the two samples
 * do. Nothing checks that order or that a tool result names an earlier call. `TranscriptHomes`
 * then puts such text on disk where the two agents' folder layouts expect it.
 */
#include "testsupport/transcript_fixtures.hpp"

#include <cctype>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace morvik::testing {

namespace {

using nlohmann::ordered_json;

// `dump()` without an indent writes no raw line breaks and escapes those inside strings, so a
// multi-line prompt still takes one line of the file. It throws when a string is not valid UTF-8.
std::string line(const ordered_json& record) { return record.dump() + "\n"; }

// Throws on malformed JSON, so a typo in a fixture's JSON argument stops the test rather than
// reaching the transcript.
ordered_json parse(std::string_view json_text) { return ordered_json::parse(json_text); }

// The two flags are written only when true; an ordinary record lacks the keys instead of carrying
// false. Callers add their own key after the timestamp.
ordered_json claude_base(std::string_view type, const ClaudeFlags& flags) {
  ordered_json r;
  r["type"] = type;
  if (flags.sidechain) r["isSidechain"] = true;
  if (flags.meta) r["isMeta"] = true;
  r["timestamp"] = flags.at;
  return r;
}

ordered_json codex_event(std::string_view type, ordered_json payload, std::string_view at) {
  ordered_json r;
  r["timestamp"] = at;
  r["type"] = type;
  r["payload"] = std::move(payload);
  return r;
}

// ASCII letters and digits stay and every other character becomes one "-": "/tmp/a.b" gives
// "-tmp-a-b". Different folders can share a key, as "/tmp/a/b" gives the same one.
std::string claude_key(std::string_view cwd) {
  std::string key;
  for (unsigned char c : std::string(cwd)) {
    // UTF-8 continuation bytes have the form 10xxxxxx. For "ü" (C3 BC) the lead byte C3 gives the
    // "-" and BC is skipped.
    if ((c & 0xC0) == 0x80) continue;  // one "-" per character, not per byte
    key.push_back(std::isalnum(c) && c < 0x80 ? static_cast<char>(c) : '-');
  }
  return key;
}

}  // namespace

std::string claude_prompt(std::string_view text, ClaudeFlags flags) {
  ordered_json r = claude_base("user", flags);
  r["message"] = {{"role", "user"}, {"content", text}};
  return line(r);
}

std::string claude_user_items(std::string_view items_json, ClaudeFlags flags) {
  ordered_json r = claude_base("user", flags);
  r["message"] = {{"role", "user"}, {"content", parse(items_json)}};
  return line(r);
}

std::string claude_reply(std::string_view text, ClaudeFlags flags, std::string_view message_id,
                         std::string_view stop_reason, std::string_view usage_json) {
  ordered_json r = claude_base("assistant", flags);
  ordered_json message;
  if (!message_id.empty()) message["id"] = message_id;
  message["role"] = "assistant";
  // `array` is spelled out because nlohmann's brace lists become an object or an array depending
  // on the shape of their elements; the content must be a list even with one item.
  message["content"] = ordered_json::array({{{"type", "text"}, {"text", text}}});
  if (!stop_reason.empty()) message["stop_reason"] = stop_reason;
  if (!usage_json.empty()) message["usage"] = parse(usage_json);
  r["message"] = std::move(message);
  return line(r);
}

std::string claude_tool_use(std::string_view call_id, std::string_view name, std::string_view input_json,
                            ClaudeFlags flags) {
  ordered_json r = claude_base("assistant", flags);
  r["message"] = {
      {"role", "assistant"},
      {"content",
       ordered_json::array({{{"type", "tool_use"}, {"id", call_id}, {"name", name}, {"input", parse(input_json)}}})}};
  return line(r);
}

// Builds the single item and hands it on as JSON text, so the record around it comes from
// `claude_user_items`. `is_error` is left out when false.
std::string claude_tool_result(std::string_view call_id, std::string_view content, bool is_error, ClaudeFlags flags) {
  ordered_json item = {{"type", "tool_result"}, {"tool_use_id", call_id}, {"content", content}};
  if (is_error) item["is_error"] = true;
  return claude_user_items(ordered_json::array({item}).dump(), flags);
}

std::string claude_queued(std::string_view prompt, ClaudeFlags flags) {
  ordered_json r = claude_base("attachment", flags);
  r["attachment"] = {{"type", "queued_command"}, {"commandMode", "prompt"}, {"prompt", prompt}};
  return line(r);
}

std::string codex_session_meta(std::string_view cwd, std::string_view conversation) {
  return line(codex_event("session_meta", {{"id", conversation}, {"cwd", cwd}}, k_fixture_time));
}

std::string codex_user(std::string_view text, std::string_view at) {
  return line(codex_event("event_msg", {{"type", "user_message"}, {"message", text}}, at));
}

std::string codex_agent(std::string_view text, std::string_view at) {
  return line(codex_event("event_msg", {{"type", "agent_message"}, {"message", text}}, at));
}

std::string codex_item(std::string_view item_type, std::string_view content_json, std::string_view at) {
  return line(
      codex_event("event_msg",
                  {{"type", "item_completed"}, {"item", {{"type", item_type}, {"content", parse(content_json)}}}}, at));
}

// `arguments` stays a JSON string and is not parsed, unlike the `input_json` of `claude_tool_use`.
// That lets a fixture carry arguments that are not JSON.
std::string codex_function_call(std::string_view name, std::string_view arguments, std::string_view call_id,
                                std::string_view at) {
  return line(codex_event("response_item",
                          {{"type", "function_call"}, {"name", name}, {"arguments", arguments}, {"call_id", call_id}},
                          at));
}

std::string codex_function_output(std::string_view call_id, std::string_view output, std::string_view at) {
  return line(
      codex_event("response_item", {{"type", "function_call_output"}, {"call_id", call_id}, {"output", output}}, at));
}

std::string codex_custom_tool_call(std::string_view name, std::string_view input, std::string_view at) {
  return line(codex_event("response_item", {{"type", "custom_tool_call"}, {"name", name}, {"input", input}}, at));
}

std::string codex_token_count(std::uint64_t input_tokens, std::uint64_t context_window, std::string_view at) {
  return line(codex_event(
      "event_msg",
      {{"type", "token_count"},
       {"info", {{"last_token_usage", {{"input_tokens", input_tokens}}}, {"model_context_window", context_window}}}},
      at));
}

std::string codex_task_started(std::uint64_t context_window, std::string_view at) {
  return line(codex_event("event_msg", {{"type", "task_started"}, {"model_context_window", context_window}}, at));
}

std::string codex_task_complete(std::string_view at) {
  return line(codex_event("event_msg", {{"type", "task_complete"}}, at));
}

// The inner text sits between CRLF line ends, and `attributes` goes in verbatim, so the caller
// supplies the quotes around values.
std::string pasted(std::string_view inner, std::string_view attributes) {
  std::string tag = "<pasted_content";
  if (!attributes.empty()) tag += " " + std::string(attributes);
  return tag + ">\r\n" + std::string(inner) + "\r\n</pasted_content>";
}

// File order is not time order here: lines without an explicit `at` share `k_fixture_time`, so
// those after the first reply (10:00:01) step back to 10:00:00.
std::string claude_sample() {
  std::string s;
  s += claude_prompt("Grüße! Fix the login — ünïcödé 日本語 please");
  s += claude_reply("  Looking at it.  ", {.at = "2026-03-01T10:00:01.000Z"});
  // Inside the raw string, \n is a JSON escape: parsing turns it into a real line break in the
  // command, and `dump` escapes it again.
  s += claude_tool_use("t1", "Bash", R"({"command":"git   status\n--short"})");
  // The failure shows only in the text, since `is_error` is false and therefore absent.
  s += claude_tool_result("t1", "Exit code 1\nfatal", false);
  s += "not json at all\n";
  s += claude_prompt("sub-agent words", {.sidechain = true});
  s += claude_prompt("<command-name>/clear</command-name>");
  s += claude_prompt("before " + pasted("pasted text", "id=\"1\"") + " after");
  s += claude_prompt("[from Builder] done\n[from the person] thanks");
  s += claude_tool_use("q1", "AskUserQuestion",
                       R"({"questions":[{"question":"Which one?","header":"Pick","multiSelect":true,)"
                       R"("options":[{"label":"A","description":"first"},{"label":"B"}]}]})");
  s += claude_tool_result("q1", "A", false);
  s += claude_user_items(R"([{"type":"image"},{"type":"text","text":"see picture"}])");
  s += claude_queued("queued words");
  // This call gets no result, unlike "t1" and "q1".
  s += claude_tool_use("p1", "ExitPlanMode", R"({"plan":"1. do it"})");
  s += claude_reply("Done — 完了.", {.at = "2026-03-01T10:00:09.000Z"}, "msg_1", "end_turn",
                    R"({"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":100})");
  return s;
}

std::string codex_sample(std::string_view cwd) {
  std::string s = codex_session_meta(cwd);
  s += codex_task_started(200000);
  s += codex_user("Bitte prüfen: ☃");
  s += codex_function_call("shell", R"({"command":["git","commit","-m","wip"]})", "c1");
  s += codex_function_output("c1", R"({"output":"[main 1a2b3c4] wip"})");
  // Arguments that are not JSON, in a call that no output answers.
  s += codex_function_call("shell", "not json", "c2");
  // The input opens with an empty line and a blank one, so its first line with words is the third.
  s += codex_custom_tool_call("apply_patch", "\n  \n*** Begin Patch\n*** End Patch");
  // The type names differ in case ("TEXT", "text"), and an item without text stands between the
  // two that have it.
  s += codex_item("UserMessage", R"([{"type":"TEXT","text":"a"},{"type":"input_image"},{"type":"text","text":"b"}])");
  s += codex_token_count(1200, 200000);
  s += codex_agent("  Fertig.  ");
  s += codex_item("AgentMessage", R"([{"type":"Text","text":"all done"}])");
  s += codex_task_complete();
  return s;
}

// Creates both parent folders up front, so they exist even when a test writes no transcript.
// `dir_` is already constructed when this body runs.
TranscriptHomes::TranscriptHomes() {
  std::filesystem::create_directories(claude() / "projects");
  std::filesystem::create_directories(codex() / "sessions");
}

std::filesystem::path TranscriptHomes::claude_file(std::string_view cwd, std::string_view name,
                                                   std::string_view bytes) const {
  const auto file = claude() / "projects" / claude_key(cwd) / name;
  write_file(file, bytes);
  return file;
}

// The slashes in `day` make nested folders, which `write_file` creates. `day` and `name` must be
// relative: an absolute right-hand side of `/` would replace the path built so far.
std::filesystem::path TranscriptHomes::codex_file(std::string_view day, std::string_view name,
                                                  std::string_view bytes) const {
  const auto file = codex() / "sessions" / day / name;
  write_file(file, bytes);
  return file;
}

// Adds the bytes exactly as given, with no line feed of its own. A missing file is created but a
// missing folder is not; the stream then fails to open and the check below throws.
void append_file(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("could not append to " + file.string());
}

// The file must exist, or `last_write_time` throws.
void set_file_seconds(const std::filesystem::path& file, std::uint64_t seconds) {
  const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
  // The file clock may count from another epoch than the system clock, so the time is converted
  // rather than its count reused.
  std::filesystem::last_write_time(file, std::chrono::file_clock::from_sys(sys));
}

}  // namespace morvik::testing
