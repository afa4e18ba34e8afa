/*
 * Gathers signs of what an agent session has done or is doing, from git, its transcript, its
 * processes and the files it owes. For commits, transcript_git_commands reads the new part of a
 * transcript, names_from_commands turns the commands and their results into names and ids, and
 * moved_commits picks the changed refs these mention. The two fingerprints are plain texts meant
 * to be compared with an earlier one. Offsets, stored refs and earlier fingerprints are kept by
 * the caller; within this code only the marker check in busy_now outlives a call.
 */
#include "ide/mcp/work_observation.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "common/fs/read_file.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/board/board_store.hpp"
#include "ide/git/git.hpp"
#include "ide/sessions/session_transcripts.hpp"
#include "ide/sessions/sessions_context.hpp"
#include "ide/terminal/busy_markers.hpp"
#include "ide/terminal/terminal.hpp"
#include "ide/transcripts/line_reader.hpp"
#include "ide/transcripts/prompt_text.hpp"
#include "platform/process_table.hpp"

namespace morvik::ide {

namespace stdfs = std::filesystem;

namespace {

// Bounds the walk in outputs_fingerprint over all outputs together, so a huge output folder cannot
// make one look endless.
constexpr std::size_t k_output_lines = 5000;
// 1 MiB: how far behind the end of the bytes read a command without a result may lie and still be
// read again next time.
constexpr std::uint64_t k_longest_wait = std::uint64_t{1} << 20;
// The most of a transcript read at one look.
constexpr std::uint64_t k_most_read = std::uint64_t{64} << 20;

// A failed git run and one that printed nothing look the same to the caller. Use it only where
// "nothing" is a fitting answer to a failure.
std::string git_or_empty(const stdfs::path& folder, std::vector<std::string> args) {
  return run_git(folder, args).value_or("");
}

// Makes paths comparable by turning backslashes into slashes and lowering the case; the result is
// for comparing, not for opening files.
std::string slash_key(std::string_view path) {
  std::string key(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  return text::to_lower(key);
}

// Turns each byte that is not an ASCII letter or digit into a dash: "/work/shop" becomes
// "-work-shop". No slash is left, so the slug can be a single folder name.
std::string slug_of_key(std::string_view key) {
  std::string slug;
  for (char c : key)
    slug.push_back(std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80 ? c : '-');
  return slug;
}

bool is_operator_char(char c) { return c == '\n' || c == '\r' || c == '&' || c == ';' || c == '|'; }

bool is_operator_token(std::string_view word) {
  return !word.empty() && std::all_of(word.begin(), word.end(), is_operator_char);
}

// Looks at the last part of a path, so "git", "/usr/bin/git" and "C:\Git\bin\GIT.EXE" all count.
bool is_git_word(std::string_view word) {
  std::string w(word);
  std::replace(w.begin(), w.end(), '\\', '/');
  const auto slash = w.rfind('/');
  const std::string last = text::ascii_lower(slash == std::string::npos ? w : w.substr(slash + 1));
  return last == "git" || last == "git.exe";
}

// Between seven digits, git's usual shortest form, and the forty of a full SHA-1 id. It goes by
// shape alone, so a word such as "defaced" passes too.
bool is_hex_id(std::string_view word) {
  return word.size() >= 7 && word.size() <= 40 &&
         std::all_of(word.begin(), word.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Decodes whole characters, because some of the spaces looked for take more than one byte.
bool has_space(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    const auto c = text::decode_utf8_at(word, i);
    if (is_transcript_space(c.value)) return true;
    i += c.length;
  }
  return false;
}

// Splits at colons and cleans each part: "main:refs/heads/next" gives "main" and "next", and
// ":old" gives "old". Options, HEAD, empty parts and anything with a space in it are left out, as
// they cannot name a branch to watch.
void add_ref_names(std::string_view word, std::set<std::string>& names) {
  std::size_t start = 0;
  for (;;) {
    const auto colon = word.find(':', start);
    const std::string name =
        clean_ref_name(word.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (!name.empty() && name != "HEAD" && !name.starts_with('-') && !has_space(name)) names.insert(name);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
}

std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = text::decode_utf8_at(text, i);
    if (is_transcript_space(c.value)) {
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      if (!word.empty()) words.push_back(std::move(word)), word.clear();
    } else {
      word.append(text.substr(i, c.length));
    }
    i += c.length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Trims each line and drops its CR. Empty text gives one empty line, and a text that ends in a
// line break gives an empty last line, so callers must cope with empty lines.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(text::trim_white_space(line));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Accepts a text, a list of texts, or a text under "cmd". A list is joined with spaces, so
// ["bash", "-lc", "git push"] becomes "bash -lc git push", in which moves_work can find the git
// word. An empty list gives empty text, not nothing.
std::optional<std::string> tool_command_text(const json::Value* input) {
  const json::Value* command = member(input, "command");
  if (auto text = text_value(command)) return std::string(*text);
  if (command && command->is_array()) {
    std::string joined;
    bool first = true;
    for (const json::Value& e : command->elements()) {
      if (!e.is_string()) continue;
      if (!first) joined.push_back(' ');
      joined.append(e.string());
      first = false;
    }
    return joined;
  }
  if (auto cmd = text_value(member(input, "cmd"))) return std::string(*cmd);
  return std::nullopt;
}

// A text that is itself a JSON object with an "output" text gives that output; other texts are
// returned as they are. A list gives its items' texts, one per line, and anything else gives empty
// text.
std::string tool_result_text(const json::Value* value) {
  if (auto text = text_value(value)) {
    if (auto doc = json::parse(*text); doc && doc->root().is_object())
      if (auto output = text_value(member(&doc->root(), "output"))) return std::string(*output);
    return std::string(*text);
  }
  std::string joined;
  if (!value || !value->is_array()) return joined;
  bool first = true;
  for (const json::Value& e : value->elements()) {
    const auto text = text_value(member(&e, "text"));
    if (!text) continue;
    if (!first) joined.push_back('\n');
    joined.append(*text);
    first = false;
  }
  return joined;
}

struct PendingCommand {
  // An index and not a pointer, because the vector of records grows while commands wait and may
  // move its elements.
  std::size_t record;
  std::uint64_t line_offset;
};

// Understands two shapes of transcript line: items of message.content with tool_use and
// tool_result, and a payload with function_call and function_call_output, whose arguments are JSON
// within a text. Both end in the same two steps, `call` and `result`, joined by the call's id.
void read_command_line(const json::Value& line, std::uint64_t offset, std::vector<GitCommand>& records,
                       std::map<std::string, PendingCommand>& pending) {
  const auto call = [&](std::optional<std::string> command, std::string_view id) {
    // Commands that move no work are not noted, so their results find nothing waiting and are
    // dropped.
    if (!command || !moves_work(*command)) return;
    records.push_back({std::move(*command), {}});
    // An id seen again replaces the earlier entry; the earlier command keeps its record, but a
    // result now goes to the later one.
    pending[std::string(id)] = {records.size() - 1, offset};
  };
  const auto result = [&](std::string_view id, const json::Value* value) {
    const auto found = pending.find(std::string(id));
    if (found == pending.end()) return;
    records[found->second.record].result = tool_result_text(value);
    // What stays in `pending` after the last line is therefore what still waits for a result; the
    // offset for the next look is built on that.
    pending.erase(found);
  };
  if (const json::Value* content = member(member(&line, "message"), "content"); content && content->is_array()) {
    for (const json::Value& item : content->elements()) {
      const auto type = text_value(member(&item, "type"));
      if (type == "tool_use")
        call(tool_command_text(member(&item, "input")), text_value(member(&item, "id")).value_or(""));
      else if (type == "tool_result")
        result(text_value(member(&item, "tool_use_id")).value_or(""), member(&item, "content"));
    }
  }
  const json::Value* payload = member(&line, "payload");
  const auto kind = text_value(member(payload, "type"));
  if (kind == "function_call") {
    std::optional<std::string> command;
    if (auto arguments = text_value(member(payload, "arguments")))
      if (auto doc = json::parse(*arguments)) command = tool_command_text(&doc->root());
    call(std::move(command), text_value(member(payload, "call_id")).value_or(""));
  } else if (kind == "function_call_output") {
    result(text_value(member(payload, "call_id")).value_or(""), member(payload, "output"));
  }
}

// Milliseconds since the system clock's epoch; earlier times become 0, since a negative count
// would wrap in the unsigned result.
std::uint64_t millis_of(stdfs::file_time_type t) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::file_clock::to_sys(t).time_since_epoch())
          .count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

bool ends_with_any(std::string_view word, std::initializer_list<std::string_view> endings) {
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return word.ends_with(e); });
}

}  // namespace

// Tells from a process's command line whether it runs tests: `node --test`, `npm test`, `npm run`
// with a fitting script, or `npx tsx` with a test file. Quotes become spaces and backslashes
// slashes, so "C:\Program Files\nodejs\node.exe" splits into two words, of which the second still
// ends in node.exe.
bool command_line_runs_tests(std::string_view command_line) {
  std::string prepared(command_line);
  for (char& c : prepared) {
    if (c == '"') c = ' ';
    if (c == '\\') c = '/';
  }
  const auto words = split_white(text::ascii_lower(prepared));
  const auto node = [](std::string_view w) { return w == "node" || ends_with_any(w, {"/node", "node.exe"}); };
  const auto npm = [](std::string_view w) { return w == "npm" || ends_with_any(w, {"/npm", "npm.cmd", "npm-cli.js"}); };
  const auto npx = [](std::string_view w) { return w == "npx" || ends_with_any(w, {"/npx", "npx.cmd", "npx-cli.js"}); };
  bool first_npx_seen = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view next = i + 1 < words.size() ? std::string_view(words[i + 1]) : std::string_view();
    if (node(words[i]) && next == "--test") return true;
    if (npm(words[i])) {
      if (next == "test") return true;
      // Matched by its beginning, so "test:unit" and "check-types" count while "pretest" does not.
      if (next == "run" && i + 2 < words.size()) {
        const std::string_view script = words[i + 2];
        if (script.starts_with("test") || script.starts_with("check") || script.starts_with("verify")) return true;
      }
    }
    // Only the first npx word is looked at. After `npx tsx`, a later word that contains "test" is
    // enough, as in `npx tsx src/cart.test.ts`.
    if (npx(words[i]) && !first_npx_seen) {
      first_npx_seen = true;
      if (next == "tsx")
        for (std::size_t k = i + 2; k < words.size(); ++k)
          if (words[k].find("test") != std::string::npos) return true;
    }
  }
  return false;
}

// Compares the bare file name without case and without ".exe": "/opt/bin/Cargo.exe" counts as
// cargo. The whole name has to match, so "cargo-watch" does not.
bool program_runs_a_build(std::string_view program) {
  std::string name(text::trim_white_space(stdfs::path(std::string(program)).filename().string()));
  name = text::ascii_lower(name);
  if (name.ends_with(".exe")) name.resize(name.size() - 4);
  for (std::string_view tool : {"cargo", "rustc", "cl", "msbuild", "clippy-driver", "link"})
    if (name == tool) return true;
  return false;
}

// Describes the state of a working folder as text: its commit, changed and untracked files, line
// counts and the tips of the branches that matter. Nothing is returned if git cannot give the
// commit or the status, so a failure is not mistaken for a state.
std::optional<std::string> work_fingerprint(const stdfs::path& folder, const std::optional<std::string>& branch) {
  const auto head = run_git(folder, {"rev-parse", "HEAD"});
  if (!head) return std::nullopt;
  const auto status = run_git(folder, {"status", "--porcelain", "--untracked-files=all"});
  if (!status) return std::nullopt;
  // The status of a file that was already modified does not change when it is edited further; the
  // added and removed line counts can show it.
  std::string fingerprint = *head + "\n" + *status + "\n" + git_or_empty(folder, {"diff", "--numstat", "HEAD"});
  for (const std::string& b : branches_of_interest(folder, branch))
    for (const std::string& ref : {"refs/heads/" + b, "refs/remotes/origin/" + b}) {
      // A ref that does not exist still gets its line, with an empty tip, so creating or deleting
      // the branch changes the text.
      const std::string tip(text::trim_white_space(git_or_empty(folder, {"rev-parse", "--verify", "--quiet", ref})));
      fingerprint += "\n" + ref + " " + tip;
    }
  return fingerprint;
}

// Collects the given branch, release branches checked out in any worktree, and the branches of
// worktrees that belong to this folder: those below it, or those with a path part equal to the
// folder's slug.
std::set<std::string> branches_of_interest(const stdfs::path& folder, const std::optional<std::string>& branch) {
  std::set<std::string> names;
  if (branch) names.insert(*branch);
  const std::string own = slash_key(folder.string());
  std::string worktree;
  for (const std::string& line : lines_of(git_or_empty(folder, {"worktree", "list", "--porcelain"}))) {
    if (line.starts_with("worktree ")) {
      // Git prints the path of a worktree before its branch, so this remembers which path the next
      // branch line belongs to. A worktree with a detached HEAD has no branch line.
      worktree = line.substr(9);
    } else if (line.starts_with("branch refs/heads/")) {
      const std::string name = line.substr(18);
      if (name.starts_with("release/")) {
        names.insert(name);
        continue;
      }
      const std::string other = slash_key(worktree);
      // The folder's own checkout adds nothing here; its branch is in the set if the caller passed
      // it or if it is a release branch.
      if (own.empty() || own == other) continue;
      // The added slash keeps "/work/shop" from claiming "/work/shop-two".
      if (other.starts_with(own + "/")) {
        names.insert(name);
        continue;
      }
      // For "/work/shop" the slug is "-work-shop", so "/tmp/-work-shop/a1" belongs to it. Whole
      // path parts are compared; "/tmp/x-work-shop/a1" does not match.
      const std::string slug = slug_of_key(own);
      std::size_t start = 0;
      while (start <= other.size()) {
        const auto slash = other.find('/', start);
        if (other.substr(start, slash == std::string::npos ? std::string::npos : slash - start) == slug) {
          names.insert(name);
          break;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
      }
    }
  }
  return names;
}

// Splits at the first space, which is enough because a ref name cannot contain one. Lines without
// a space, such as the empty last one, are passed over.
std::vector<std::pair<std::string, std::string>> ref_lines(std::string_view output) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& line : lines_of(output)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    pairs.emplace_back(line.substr(0, space),
                       std::string(text::trim_white_space(std::string_view(line).substr(space + 1))));
  }
  return pairs;
}

// Gives each local branch and each branch of origin with its commit id. If git fails the map is
// empty, just as for a repository without refs.
RefsMap current_refs(const stdfs::path& folder) {
  RefsMap refs;
  for (auto& [name, id] : ref_lines(git_or_empty(
           folder, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads", "refs/remotes/origin"})))
    refs[name] = id;
  return refs;
}

// Reads the transcript from `start` and returns the work-moving git commands with the offset to
// pass in next time. When reading fails, the offset comes back unchanged, so the same stretch is
// tried again.
TranscriptCommands transcript_git_commands(const std::optional<stdfs::path>& file, std::uint64_t start,
                                           bool seen_before) {
  if (!file) return {};
  // At the first look the present end is taken as the start, so commands from before the watch
  // began are not reported.
  if (!seen_before) return {{}, file_size_of(*file).value_or(0)};
  // Never through a link, nor from a named pipe or anything but a regular file.
  auto opened = fs::open_state_file(*file);
  if (!opened) return {{}, start};
  struct stat status {};
  if (::fstat(opened->get(), &status) != 0) return {{}, start};
  const auto length = static_cast<std::uint64_t>(status.st_size);
  // A file shorter than the offset has been cut or replaced, so it is read from the beginning.
  // This also keeps `length - from` from wrapping below zero.
  const std::uint64_t from = length < start ? 0 : start;
  // At most so much at once: the rest is read the next time.
  std::string bytes(std::min(length - from, k_most_read), '\0');
  // pread may deliver less than asked, so it is repeated. A result of 0 means the file shrank in
  // the meantime, and the look is given up.
  for (std::size_t got = 0; got < bytes.size();) {
    const ssize_t n = ::pread(opened->get(), bytes.data() + got, bytes.size() - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {{}, start};
    got += static_cast<std::size_t>(n);
  }
  const auto last_lf = bytes.rfind('\n');
  // A line longer than what is read at once is passed over.
  if (last_lf == std::string::npos && bytes.size() == k_most_read) return {{}, from + bytes.size()};
  // Keeps whole lines only. A line still being written has no line break yet; the offset stays
  // before it, so it is read complete next time.
  bytes.resize(last_lf == std::string::npos ? 0 : last_lf + 1);

  TranscriptCommands out;
  std::map<std::string, PendingCommand> pending;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    // Repairing bad UTF-8 can change a line's length, so `at` and `lf` keep counting in the raw
    // bytes, which is what the file offset needs.
    const std::string line = text::lossy_utf8(std::string_view(bytes).substr(at, lf - at));
    if (auto doc = json::parse(text::trim_white_space(line))) read_command_line(doc->root(), at, out.commands, pending);
    at = lf + 1;
  }
  // Steps back to the earliest command still waiting, so that the next look sees it together with
  // its result. With 5000 bytes read and a waiting command at 3000, the next start is 3000 bytes
  // further on. Commands after that point are reported again. One more than k_longest_wait behind
  // the end is no longer waited for.
  std::uint64_t next = bytes.size();
  for (const auto& [id, call] : pending)
    if (bytes.size() - call.line_offset <= k_longest_wait) next = std::min(next, call.line_offset);
  out.offset = from + next;
  return out;
}

// Splits a command roughly as a shell would: `git commit -m "a b"&&git push` gives git, commit,
// -m, a b, &&, git, push. Quotes join text and disappear, an open quote runs to the end, and empty
// quotes alone give no word. Backslashes and variables are left as they are.
std::vector<std::string> shell_words(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  const auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word)), word.clear();
  };
  for (std::size_t i = 0; i < command.size();) {
    const char c = command[i];
    if (c == '\'' || c == '"') {
      const auto close = command.find(c, i + 1);
      word.append(command.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
      i = close == std::string_view::npos ? command.size() : close + 1;
      continue;
    }
    // Operators end a word even without spaces around them and become words of their own. A line
    // break is one too, since it ends a command.
    if (is_operator_char(c)) {
      end_word();
      std::string op(1, c);
      ++i;
      while (i < command.size() && (command[i] == '|' || command[i] == '&')) op.push_back(command[i++]);
      words.push_back(std::move(op));
      continue;
    }
    const auto ch = text::decode_utf8_at(command, i);
    if (ch.value != U'\n' && ch.value != U'\r' && is_transcript_space(ch.value))
      end_word();
    else
      word.append(command.substr(i, ch.length));
    i += ch.length;
  }
  end_word();
  return words;
}

// True if some git word is followed by one of these subcommands. Options in between are skipped,
// and -C and -c take their value with them: in `git -C repo push` the search jumps from -C to
// push.
bool moves_work(std::string_view command) {
  static const std::set<std::string, std::less<>> moving = {"push",     "merge",    "reset",      "commit",
                                                            "rebase",   "branch",   "switch",     "revert",
                                                            "worktree", "checkout", "cherry-pick"};
  const auto words = shell_words(command);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!is_git_word(words[i])) continue;
    std::size_t k = i + 1;
    while (k < words.size() && words[k].starts_with('-')) k += (words[k] == "-C" || words[k] == "-c") ? 2 : 1;
    if (k < words.size() && !is_operator_token(words[k]) && moving.contains(words[k])) return true;
  }
  return false;
}

// Collects from each command and its result the words that may name a branch or commit. It takes
// too many on purpose of the rule: `git push origin main` gives push, origin and main.
// moved_commits uses a name only where a changed ref fits it.
std::set<std::string> names_from_commands(const std::vector<GitCommand>& commands) {
  std::set<std::string> names;
  for (const GitCommand& record : commands) {
    // Cut at operators, so that in `cd app && git push` the words of `cd` are not taken for names.
    std::vector<std::vector<std::string>> segments(1);
    for (std::string& w : shell_words(record.command)) {
      if (is_operator_token(w))
        segments.emplace_back();
      else
        segments.back().push_back(std::move(w));
    }
    for (const auto& segment : segments) {
      std::string joined;
      for (const auto& w : segment) joined += (joined.empty() ? "" : " ") + w;
      if (!moves_work(joined)) continue;
      // `git` is true between the git word and its subcommand, where -C and -c take a value;
      // `skip` drops the value of the option just seen. Commit messages and message files are
      // skipped this way, as their words would pass for names.
      bool git = false, skip = false;
      for (const std::string& w : segment) {
        if (skip) {
          skip = false;
          continue;
        }
        if (is_git_word(w)) {
          git = true;
          continue;
        }
        if (w == "-m" || w == "-F" || w == "--message" || w == "--file") {
          skip = true;
          continue;
        }
        if (git) {
          if (w == "-C" || w == "-c") {
            skip = true;
            continue;
          }
          // Stays true over options and turns false at the subcommand, so a later -c, as in `git
          // switch -c topic`, does not swallow the branch name.
          git = w.starts_with('-');
        }
        add_ref_names(w, names);
      }
    }
    // Arrows count only under a "To " line, as push prints it. Under "From ", as in a fetch, they
    // tell of work that came from elsewhere.
    bool push_section = false;
    for (const std::string& line : lines_of(record.result)) {
      if (line.starts_with("To ")) push_section = true;
      if (line.starts_with("From ")) push_section = false;
      // A commit answers with a line such as "[main 1a2b3c4] Fix the cart", which gives main and
      // 1a2b3c4. The id must look like one, so other bracketed lines fall through.
      if (line.starts_with('[')) {
        const auto close = line.find(']');
        const auto words =
            split_white(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos : close - 1));
        if (words.size() >= 2 && is_hex_id(words.back())) {
          add_ref_names(words.front(), names);
          add_ref_names(words.back(), names);
          continue;
        }
      }
      const auto arrow = line.find(" -> ");
      if (!push_section || arrow == std::string::npos) continue;
      const auto before = split_white(std::string_view(line).substr(0, arrow));
      const auto after = split_white(std::string_view(line).substr(arrow + 4));
      if (!before.empty()) add_ref_names(before.back(), names);
      if (!after.empty()) add_ref_names(after.front(), names);
      // "1a2b3c4..5d6e7f8 main -> main" gives the new id 5d6e7f8. Searching from the right also
      // handles the three dots of a forced push.
      for (const std::string& w : before)
        if (const auto dots = w.rfind(".."); dots != std::string::npos) add_ref_names(w.substr(dots + 2), names);
    }
  }
  return names;
}

// Reduces the spellings of a branch to one name: "+refs/heads/main", "refs/remotes/origin/main"
// and "origin/main" all become "main". The names from commands and the refs from git must both
// pass through here to be comparable.
std::string clean_ref_name(std::string_view name) {
  while (name.starts_with('+')) name.remove_prefix(1);
  if (name.size() > 10 && name.starts_with("refs/heads/")) {
    name.remove_prefix(11);
  } else if (name.size() > 12 && name.starts_with("refs/remotes/")) {
    const auto slash = name.find('/', 13);
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  }
  if (name.size() > 6 && name.starts_with("origin/")) name.remove_prefix(7);
  return std::string(name);
}

// Gives the ids of refs that are new or point elsewhere than in `stored`, if a name matches the
// ref or is the beginning of its id. Refs that are gone are not reported, and an id appears twice
// when a branch and its copy on origin both moved to it.
std::vector<std::string> moved_commits(const RefsMap& current, const RefsMap& stored,
                                       const std::set<std::string>& names) {
  std::vector<std::string> moved;
  for (const auto& [name, id] : current) {
    if (auto old = stored.find(name); old != stored.end() && old->second == id) continue;
    bool mentioned = names.contains(clean_ref_name(name));
    for (auto it = names.begin(); !mentioned && it != names.end(); ++it)
      mentioned = is_hex_id(*it) && id.starts_with(*it);
    if (mentioned) moved.push_back(id);
  }
  return moved;
}

// Describes the files and folders named as outputs on the session's board items, one line each
// with path, size and time of writing. Without a board, or with no output present, the text is
// empty.
std::string outputs_fingerprint(BoardStore* board, std::string_view session_id) {
  std::set<std::string> outputs;
  if (board)
    if (auto locked = board->board.lock())
      for (const BoardItem& item : (*locked)->items)
        if (item.owner && item.owner->session == session_id) outputs.insert(item.outputs.begin(), item.outputs.end());
  std::vector<std::string> lines;
  for (const std::string& output : outputs) {
    std::vector<stdfs::path> stack{output};
    while (!stack.empty() && lines.size() < k_output_lines) {
      const stdfs::path path = std::move(stack.back());
      stack.pop_back();
      std::error_code ec;
      // Looks at a link itself and not its target, so a link to a folder is not entered and cannot
      // lead the walk in a circle.
      const auto status = stdfs::symlink_status(path, ec);
      if (ec || !stdfs::exists(status)) continue;
      if (stdfs::is_directory(status)) {
        stdfs::directory_iterator it(path, ec);
        for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) stack.push_back(it->path());
        continue;
      }
      const auto size = stdfs::is_regular_file(status) ? stdfs::file_size(path, ec) : 0;
      const auto written = stdfs::last_write_time(path, ec);
      lines.push_back(text::lossy_utf8(path.native()) + " " + std::to_string(size) + " " +
                      std::to_string(ec ? 0 : millis_of(written)));
    }
  }
  // The order in which a directory lists its entries is not fixed; sorting keeps unchanged files
  // from looking like a change.
  std::sort(lines.begin(), lines.end());
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
  return joined;
}

// False only for a live session whose agent is between steps and has no build or test process
// running. A session that is not live gives true.
bool busy_now(SessionsContext& sessions, const Session& session) {
  // One check object serves all calls and sessions, so it lasts from one look to the next.
  static BusyMarkerCheck activity;
  if (!session.live || !activity.agent_between_steps(*sessions.terminals, {session.id, session.agent, session.live}))
    return true;
  for (std::uint32_t pid : session_process_ids(*sessions.terminals, session.id)) {
    // Path and command line are read separately and either may be missing; a process that gives
    // neither does not count as busy.
    const auto image = platform::process_image_path(pid);
    if (image.path && program_runs_a_build(*image.path)) return true;
    if (image.command_line && command_line_runs_tests(*image.command_line)) return true;
  }
  return false;
}

// True if the session was chosen as a reader, or if it owns a board item marked as an
// investigation. Without a board, or if its lock cannot be had, the answer is false, so the work
// is treated as able to change things.
bool read_only_work(SessionModelTables& models, BoardStore* board, const Session& session) {
  if (auto choice = session_model_choice(models, session.id); choice && choice->kind == HelperKind::reader) return true;
  if (!board) return false;
  auto locked = board->board.lock();
  if (!locked) return false;
  return std::any_of((*locked)->items.begin(), (*locked)->items.end(), [&](const BoardItem& item) {
    return item.investigation && item.owner && item.owner->session == session.id;
  });
}

// Gives the transcript file for the two kinds of agent handled here and nothing for others, which
// transcript_git_commands accepts and answers with no commands.
std::optional<stdfs::path> observed_transcript(SessionsContext& sessions, const Session& session) {
  if (session.agent != AgentKind::claude && session.agent != AgentKind::codex) return std::nullopt;
  const ConversationSubject subject = conversation_subject(sessions, session);
  return current_transcript_file(session_agent_homes(sessions, session), subject.transcript, subject.conversation);
}

}  // namespace morvik::ide
