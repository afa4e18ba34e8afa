/*
 * Turns an agent's transcript into numbered steps, each naming a file and the patch made to it.
 * `step_diffs_from_transcript` picks a reader by agent; both readers pass the file through
 * `read_marked_lines`, gather calls and results apart, and join them by id once reading is over. A
 * call without a successful result gives no step. Claude Code calls become patches from the
 * result's own hunks or from the call's input, Codex calls from the apply_patch text they carry.
 * Steps are numbered before `keep_last_steps` trims the front, so the numbers that remain still
 * count from the start of the transcript.
 */
#include "ide/review/step_diffs.hpp"

#include <deque>
#include <map>
#include <optional>

#include "common/json/read.hpp"
#include "common/json/value.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/transcripts/line_reader.hpp"

namespace morvik::ide {

const json::Record<StepDiff>& json_codec(json::Tag<StepDiff>) {
  // Built on the first call and shared by later ones; the language initialises it once even when
  // several threads arrive together.
  static const auto codec = json::Record<StepDiff>("StepDiff")
                                .field("step", &StepDiff::step)
                                .field("file", &StepDiff::file)
                                .field("patch", &StepDiff::patch);
  return codec;
}

namespace {

// A Codex call counts as done only when its output holds this sentence, anywhere in it and in
// exactly this case.
constexpr std::string_view k_codex_success = "Success. Updated the following files";

// Folds only A to Z; other bytes, such as those of accented letters, must match exactly. The sizes
// are compared first because the loop indexes both texts by the length of `a`.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void add_line(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

// Every parsed line the reading still points into; a deque, so earlier documents never move.
using Kept = std::deque<json::Document>;

// Reads the transcript's lines up to the end it has now, stopping at the first line that is not
// valid UTF-8, and hands each line that holds one of `markers` to `take`, trimmed and parsed.
template <class Take>
void read_marked_lines(const std::filesystem::path& transcript, std::initializer_list<std::string_view> markers,
                       Take take) {
  // The line callback returns nothing, so this flag is what ends the reading: later lines still
  // arrive but fall through, the unfinished last one included.
  bool stopped = false;
  auto one = [&](std::string_view line) {
    if (stopped) return;
    // Checked before the markers, so even a line of no interest ends the reading when its bytes
    // are bad.
    if (!text::is_valid_utf8(line)) {
      stopped = true;
      return;
    }
    // A cheap search of the raw text that spares most parsing work where few lines match. A marker
    // may also sit inside some quoted text, so `take` still has to check the parsed structure.
    bool marked = false;
    for (std::string_view m : markers) marked = marked || line.find(m) != std::string_view::npos;
    if (!marked) return;
    // A line that doesn't parse is skipped and reading goes on, unlike one with bad UTF-8.
    auto doc = json::parse(text::trim_white_space(line));
    if (doc) take(std::move(*doc));
  };
  LineCursor cursor;
  if (!read_new_lines(transcript, cursor, [&](std::string_view line, std::uint64_t) { one(line); })) return;
  // A last line without a line feed is still a line of the file as it stands.
  if (!cursor.carry.empty()) {
    std::string_view last(cursor.carry);
    if (last.ends_with('\r')) last.remove_suffix(1);
    one(last);
  }
}

// ---- Claude Code ----

struct ToolUse {
  std::string id;
  std::string name;
  // Points into a document held by the `Kept` of `claude_steps`, so it must not outlive that call;
  // the same goes for `ToolResult::result`.
  const json::Value* input = nullptr;
};
struct ToolResult {
  bool failed = true;
  const json::Value* result = nullptr;
};

// `claude_patch` handles whatever is neither Edit nor MultiEdit as a Write, so a name added here
// needs its own branch there.
bool is_edit_tool(std::string_view name) { return name == "Edit" || name == "Write" || name == "MultiEdit"; }

// The ready-made hunks of a tool result; none when one of them is malformed (the step is dropped).
std::optional<std::string> structured_patch(std::string_view file, const json::Value& hunks) {
  std::string patch;
  add_line(patch, "--- a/" + std::string(file));
  add_line(patch, "+++ b/" + std::string(file));
  for (const json::Value& hunk : hunks.elements()) {
    std::uint64_t n[4];
    const char* keys[4] = {"oldStart", "oldLines", "newStart", "newLines"};
    for (int i = 0; i < 4; ++i) {
      // One missing or non-numeric count drops the whole step, since a hunk header can't be
      // written without all four. The order of `keys` is the order in the header: 3, 2, 3, 4 gives
      // "@@ -3,2 +3,4 @@".
      auto v = unsigned_value(member(&hunk, keys[i]));
      if (!v) return std::nullopt;
      n[i] = *v;
    }
    add_line(patch, "@@ -" + std::to_string(n[0]) + "," + std::to_string(n[1]) + " +" + std::to_string(n[2]) + "," +
                        std::to_string(n[3]) + " @@");
    const json::Value* lines = member(&hunk, "lines");
    if (!lines || !lines->is_array()) continue;
    for (const json::Value& line : lines->elements()) {
      if (!line.is_string()) return std::nullopt;
      // The line already carries its leading space, plus or minus and is copied as it is.
      add_line(patch, line.string());
    }
  }
  return patch;
}

std::optional<std::string> claude_patch(const ToolUse& use, const ToolResult& result, std::string_view file) {
  // The result's hunks come first because they know the real line numbers, which the input does
  // not. An empty array falls through to the input; a malformed one that isn't empty drops the
  // step.
  if (const json::Value* hunks = member(result.result, "structuredPatch"); hunks && hunks->is_array() && hunks->size)
    return structured_patch(file, *hunks);
  if (use.name == "Edit") {
    auto old_text = text_value(member(use.input, "old_string"));
    auto new_text = text_value(member(use.input, "new_string"));
    if (!old_text || !new_text) return std::nullopt;
    return patch_from_edits(file, {{std::string(*old_text), std::string(*new_text)}});
  }
  if (use.name == "MultiEdit") {
    const json::Value* edits = member(use.input, "edits");
    if (!edits || !edits->is_array()) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const json::Value& edit : edits->elements()) {
      auto old_text = text_value(member(&edit, "old_string"));
      auto new_text = text_value(member(&edit, "new_string"));
      // An incomplete pair is left out and the other edits stay, whereas a single Edit with a
      // missing text drops its step.
      if (old_text && new_text) pairs.emplace_back(*old_text, *new_text);
    }
    return patch_from_edits(file, pairs);
  }
  // What is left is a Write without hunks: its whole content is shown as a new file, taken from
  // the input or else from the result.
  auto content = text_value(member(use.input, "content"));
  if (!content) content = text_value(member(result.result, "content"));
  if (!content) return std::nullopt;
  std::string patch;
  add_line(patch, "--- /dev/null");
  add_line(patch, "+++ b/" + std::string(file));
  const auto lines = split_lines(*content);
  // "a\nb\n" gives "@@ -0,0 +1,2 @@" and two plus lines; empty content leaves just the two file
  // headers.
  if (!lines.empty()) {
    add_line(patch, "@@ -0,0 +1," + std::to_string(lines.size()) + " @@");
    for (std::string_view line : lines) add_line(patch, "+" + std::string(line));
  }
  return patch;
}

std::vector<StepDiff> claude_steps(const std::filesystem::path& transcript, std::string_view folder) {
  Kept kept;
  std::vector<ToolUse> uses;
  std::map<std::string, ToolResult, std::less<>> results;
  read_marked_lines(
      transcript, {R"("name":"Edit")", R"("name":"Write")", R"("name":"MultiEdit")", R"("tool_use_id")"},
      [&](json::Document doc) {
        // The document is stored first and the pointers are taken from the stored one; pointers
        // into the parameter would dangle when this call returns.
        const json::Document& line = kept.emplace_back(std::move(doc));
        const json::Value* content = member(member(&line.root(), "message"), "content");
        if (!content || !content->is_array()) return;
        for (const json::Value& item : content->elements()) {
          auto type = text_value(member(&item, "type"));
          if (type == "tool_use") {
            auto name = text_value(member(&item, "name"));
            if (!name || !is_edit_tool(*name)) continue;
            uses.push_back({std::string(text_value(member(&item, "id")).value_or("")), std::string(*name),
                            member(&item, "input")});
          } else if (type == "tool_result") {
            const json::Value* reported = member(&line.root(), "toolUseResult");
            // Besides a flagged error, a line whose `toolUseResult` is absent or not an object
            // counts as failed.
            const bool failed = is_true(member(&item, "is_error")) || !reported || !reported->is_object();
            results[std::string(text_value(member(&item, "tool_use_id")).value_or(""))] = {failed, reported};
          }
        }
      });
  std::vector<StepDiff> steps;
  // Walks the calls, not the results, so steps keep the order in which the edits were asked for
  // even when results arrive in another.
  for (const ToolUse& use : uses) {
    auto found = results.find(use.id);
    if (found == results.end() || found->second.failed) continue;
    auto path = text_value(member(use.input, "file_path"));
    if (!path) path = text_value(member(found->second.result, "filePath"));
    if (!path) continue;
    const std::string file = relative_to_folder(*path, folder);
    auto patch = claude_patch(use, found->second, file);
    if (!patch) continue;
    // Numbered by the steps kept so far, so a dropped call leaves no gap: of three calls with the
    // second failed, the third is step 2.
    steps.push_back({static_cast<std::uint32_t>(steps.size() + 1), file, std::move(*patch)});
  }
  return steps;
}

// ---- Codex ----

struct PatchCall {
  // Both texts are owned copies, because Codex documents are not kept: each is gone once its line
  // has been handled.
  std::string call_id;
  std::string patch;
};

// Finds the patch in two shapes: a function named apply_patch with the text under "input" or
// "patch", or a function of another name whose "command" array is "apply_patch" followed by the
// text. Anything else gives none.
std::optional<std::string> function_call_patch(std::string_view name, const json::Value& arguments) {
  if (name == "apply_patch") {
    if (auto input = text_value(member(&arguments, "input"))) return std::string(*input);
    if (auto patch = text_value(member(&arguments, "patch"))) return std::string(*patch);
    return std::nullopt;
  }
  const json::Value* command = member(&arguments, "command");
  if (!command || !command->is_array() || command->size < 2) return std::nullopt;
  const auto parts = command->elements();
  if (text_value(&parts[0]) != "apply_patch") return std::nullopt;
  if (auto patch = text_value(&parts[1])) return std::string(*patch);
  return std::nullopt;
}

std::vector<StepDiff> codex_steps(const std::filesystem::path& transcript, std::string_view folder) {
  std::vector<PatchCall> calls;
  std::map<std::string, bool, std::less<>> outcomes;
  // The second marker is `_output` with its closing quote, the ending shared by both output types
  // handled below.
  read_marked_lines(transcript, {"apply_patch", R"(_output")"}, [&](json::Document doc) {
    const json::Value* payload = member(&doc.root(), "payload");
    if (!payload) return;
    std::string call_id(text_value(member(payload, "call_id")).value_or(""));
    auto type = text_value(member(payload, "type"));
    if (type == "function_call_output" || type == "custom_tool_call_output") {
      const json::Value* output = member(payload, "output");
      // A view of the output, used up before the callback returns. With no output at all it stays
      // empty, and the call counts as failed.
      std::string_view said;
      if (auto text = text_value(output)) {
        said = *text;
      } else if (output) {
        // Only the marker sentence is sought, so the value's own text serves as its compact form.
        said = doc.text().substr(output->begin, output->end - output->begin);
      }
      outcomes[call_id] = said.find(k_codex_success) != std::string_view::npos;
    } else if (type == "function_call") {
      auto name = text_value(member(payload, "name"));
      auto arguments_text = text_value(member(payload, "arguments"));
      if (!name || !arguments_text) return;
      // The arguments are JSON written inside a JSON string, hence a second parse. This document
      // is local, which is why `function_call_patch` returns a copy.
      auto arguments = json::parse(*arguments_text);
      if (!arguments) return;
      if (auto patch = function_call_patch(*name, arguments->root())) calls.push_back({call_id, std::move(*patch)});
    } else if (type == "custom_tool_call" && text_value(member(payload, "name")) == "apply_patch") {
      if (auto input = text_value(member(payload, "input"))) calls.push_back({call_id, std::string(*input)});
    }
  });
  std::vector<StepDiff> steps;
  std::uint32_t step = 0;
  for (const PatchCall& call : calls) {
    auto outcome = outcomes.find(call.call_id);
    if (outcome == outcomes.end() || !outcome->second) continue;
    auto files = file_patches_from_apply_patch(call.patch, folder);
    if (files.empty()) continue;
    // Counted per call and not per file: one patch touching three files gives three entries with
    // the same number. A call that yields no file uses up no number.
    ++step;
    for (FilePatch& f : files) steps.push_back({step, std::move(f.file), std::move(f.patch)});
  }
  return steps;
}

// Keeps the last `k_steps_kept` step numbers, not that many entries, so a step with several files
// stays or goes as a whole. If 5 were kept and the last step were 12, the floor would be 7 and
// steps 8 to 12 would remain.
void keep_last_steps(std::vector<StepDiff>& steps) {
  if (steps.empty()) return;
  // Relies on the readers adding steps in rising order, so the last entry has the highest number.
  const std::uint32_t last = steps.back().step;
  // The comparison keeps the unsigned subtraction from wrapping when there are fewer steps than
  // the limit.
  const std::uint32_t floor = last < k_steps_kept ? 0 : last - k_steps_kept;
  std::erase_if(steps, [&](const StepDiff& s) { return s.step <= floor; });
}

}  // namespace

// Gives both path styles one form for comparing: "C:\work\" becomes "C:/work". A lone "/" becomes
// empty, which `relative_to_folder` treats as no folder.
std::string slash_path(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  while (out.ends_with('/')) out.pop_back();
  return out;
}

std::string relative_to_folder(std::string_view path, std::string_view folder) {
  const std::string p = slash_path(path);
  const std::string f = slash_path(folder);
  // The slash after the prefix is required, so "/work/shop2/a" is not taken to lie in
  // "/work/shop". Letter case is ignored for the comparison only: "C:\Work\shop\src\a.ts" in
  // "c:/work/shop" gives "src/a.ts".
  if (!f.empty() && f.size() < p.size() && ascii_iequal(std::string_view(p).substr(0, f.size()), f) &&
      p[f.size()] == '/')
    return p.substr(f.size() + 1);
  // A path outside the folder comes back as it was given, backslashes included.
  return std::string(path);
}

// The views point into `text`, which must outlive them. A final line feed adds no empty line,
// while blank lines inside count: "a\r\n\r\nb\n" gives "a", "" and "b". Empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

std::string hunk_from_lines(const std::vector<std::string>& lines, std::string_view context) {
  std::size_t old_count = 0;
  std::size_t new_count = 0;
  for (const std::string& line : lines) {
    // Context stands on both sides, so it counts twice, and so does an empty line. For " a", "-b",
    // "+c", "+d" the header reads "@@ -1,2 +1,3 @@".
    if (line.empty() || line[0] != '+') ++old_count;
    if (line.empty() || line[0] != '-') ++new_count;
  }
  // The input doesn't tell where in the file the lines stand, so both sides start at 1; only the
  // counts are real.
  std::string hunk = "@@ -1," + std::to_string(old_count) + " +1," + std::to_string(new_count) + " @@";
  // Placed after the closing "@@", where unified diffs carry a section heading.
  if (!context.empty()) hunk += " " + std::string(context);
  hunk.push_back('\n');
  for (const std::string& line : lines) add_line(hunk, line);
  return hunk;
}

std::string patch_from_edits(std::string_view file, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string patch;
  add_line(patch, "--- a/" + std::string(file));
  add_line(patch, "+++ b/" + std::string(file));
  // Each pair becomes a hunk of its own, old lines before new ones. Replacing "x\ny" with "z"
  // gives "@@ -1,2 +1,1 @@", "-x", "-y", "+z".
  for (const auto& [old_text, new_text] : pairs) {
    std::vector<std::string> lines;
    for (std::string_view line : split_lines(old_text)) lines.push_back("-" + std::string(line));
    for (std::string_view line : split_lines(new_text)) lines.push_back("+" + std::string(line));
    patch += hunk_from_lines(lines, "");
  }
  return patch;
}

std::vector<FilePatch> file_patches_from_apply_patch(std::string_view patch, std::string_view folder) {
  std::vector<FilePatch> result;
  std::optional<FilePatch> current;
  bool adding = false;
  // A hunk header states its line counts, so the lines wait here until `flush` knows how many
  // there are.
  std::vector<std::string> pending;
  std::string context;

  auto flush = [&] {
    if (current && !pending.empty()) {
      if (adding) {
        add_line(current->patch, "@@ -0,0 +1," + std::to_string(pending.size()) + " @@");
        for (const std::string& line : pending) add_line(current->patch, line);
      } else {
        current->patch += hunk_from_lines(pending, context);
      }
    }
    // Cleared even when nothing was written, so lines or a heading from one section can't leak
    // into the next file.
    pending.clear();
    context.clear();
  };
  auto emit = [&] {
    if (current) result.push_back(std::move(*current));
    // Moving out of an optional leaves it engaged, so without the reset the next `emit` would add
    // an emptied entry.
    current.reset();
  };
  auto header_path = [&](std::string_view line, std::string_view prefix) {
    return relative_to_folder(text::trim_white_space(line.substr(prefix.size())), folder);
  };

  for (std::string_view line : split_lines(patch)) {
    if (line.starts_with("*** Add File: ")) {
      // `flush` has to come before `emit`: it writes the waiting lines into `current`, which
      // `emit` then moves away. The other file headers keep the same order.
      flush();
      emit();
      const std::string file = header_path(line, "*** Add File: ");
      current = FilePatch{file, "--- /dev/null\n+++ b/" + file + "\n"};
      adding = true;
    } else if (line.starts_with("*** Delete File: ")) {
      flush();
      emit();
      const std::string file = header_path(line, "*** Delete File: ");
      // A deletion carries no old content, so its two header lines are the whole patch. It goes
      // straight to the result and leaves `current` empty, so stray lines before the next file
      // header are ignored.
      result.push_back({file, "--- a/" + file + "\n+++ /dev/null\n"});
      adding = false;
    } else if (line.starts_with("*** Update File: ")) {
      flush();
      emit();
      const std::string file = header_path(line, "*** Update File: ");
      current = FilePatch{file, "--- a/" + file + "\n+++ b/" + file + "\n"};
      adding = false;
    } else if (line.starts_with("*** Move to: ")) {
      // Cuts the patch just after its "---" line and writes the new name below, so old and new
      // path both show; the entry's `file` keeps the old path. Since everything after the cut is
      // lost, the move line has to come before the file's first hunk is flushed.
      if (current) {
        if (auto at = current->patch.find("\n+++ "); at != std::string::npos) {
          current->patch.resize(at + 1);
          add_line(current->patch, "+++ b/" + header_path(line, "*** Move to: "));
        }
      }
    } else if (line.starts_with("*** End Patch") || line.starts_with("*** Begin Patch") ||
               line.starts_with("*** End of File")) {
    } else if (line.starts_with("@@")) {
      // Closes the hunk before this one with its own heading; the new heading is set afterwards
      // because `flush` clears it. "@@ class Foo" gives the heading "class Foo".
      flush();
      context = std::string(text::trim_white_space(line.substr(2)));
    } else if (adding) {
      if (line.starts_with('+')) pending.emplace_back(line);
    } else if (current) {
      // A blank line is read as an empty context line whose leading space is gone, and gets the
      // space back. Lines with any other first character are dropped.
      if (line.empty())
        pending.emplace_back(" ");
      else if (line[0] == ' ' || line[0] == '+' || line[0] == '-')
        pending.emplace_back(line);
    }
  }
  // No header follows the last file, so its waiting lines and its entry are finished here.
  flush();
  emit();
  return result;
}

std::vector<StepDiff> step_diffs_from_transcript(const std::filesystem::path& transcript, const StepSubject& session) {
  std::vector<StepDiff> steps;
  // Any other agent gives an empty list. The session's `cwd` is the folder that file paths are
  // shortened against.
  if (session.agent == AgentKind::claude)
    steps = claude_steps(transcript, session.cwd);
  else if (session.agent == AgentKind::codex)
    steps = codex_steps(transcript, session.cwd);
  keep_last_steps(steps);
  return steps;
}

}  // namespace morvik::ide
