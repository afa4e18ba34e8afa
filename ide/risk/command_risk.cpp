/*
 * Turns a shell command into a short sentence about the gravest thing it does, and sorts action
 * ids into permission areas. A command is cut into pieces at its separators, each piece is matched
 * against rules keyed on its program name and arguments, and the answers are ranked through one
 * table of phrases. The phrase text itself is the key between the rules and that table, so both
 * must spell it alike. A piece that no rule understands gives no answer, and that gap is carried
 * through to the result and not guessed at. The permission lookups and JSON codecs at the end do
 * not depend on the command reading.
 */
#include "ide/risk/command_risk.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "common/json/read.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {
namespace {

// `words` is both the text shown to the user and the key that `level_of` searches for.
struct Consequence {
  std::string_view words;
  RiskLevel level;
};

// A phrase returned by a rule must appear here letter for letter. If one were reworded in only one
// place, `level_of` would miss it and answer caution, which would quietly lower a careful phrase
// and raise "only reads".
constexpr std::array k_consequences{
    Consequence{"only reads", RiskLevel::safe},
    Consequence{"deletes files", RiskLevel::caution},
    Consequence{"deletes a folder", RiskLevel::caution},
    Consequence{"changes Windows' registry", RiskLevel::caution},
    Consequence{"downloads a program from the internet and runs it", RiskLevel::caution},
    Consequence{"stops other programs", RiskLevel::caution},
    Consequence{"reaches the internet", RiskLevel::caution},
    Consequence{"reaches another computer", RiskLevel::caution},
    Consequence{"installs a program on this computer", RiskLevel::caution},
    Consequence{"removes a program from this computer", RiskLevel::caution},
    Consequence{"downloads packages from the internet", RiskLevel::caution},
    Consequence{"downloads packages from the internet, and their install scripts run here", RiskLevel::caution},
    Consequence{"removes packages", RiskLevel::caution},
    Consequence{"sends an image to another computer", RiskLevel::caution},
    Consequence{"downloads from the internet", RiskLevel::caution},
    Consequence{"downloads from another computer", RiskLevel::caution},
    Consequence{"sends your code to another computer", RiskLevel::caution},
    Consequence{"rewrites commits", RiskLevel::caution},
    Consequence{"changes where code is sent", RiskLevel::caution},
    Consequence{"deletes folders and everything in them", RiskLevel::careful},
    Consequence{"deletes files without asking, in every folder below", RiskLevel::careful},
    Consequence{"deletes data in a database", RiskLevel::careful},
    Consequence{"can erase a whole disk", RiskLevel::careful},
    Consequence{"acts on every file it finds, deleting or running a program on each", RiskLevel::careful},
    Consequence{"deletes settings from Windows' registry", RiskLevel::careful},
    Consequence{"downloads code from the internet and runs it at once", RiskLevel::careful},
    Consequence{"runs with the computer's administrator rights", RiskLevel::careful},
    Consequence{"turns the computer off or restarts it", RiskLevel::careful},
    Consequence{"publishes a package for everyone to download", RiskLevel::careful},
    Consequence{"deletes containers, images or their data", RiskLevel::careful},
    Consequence{"overwrites or deletes work on another computer", RiskLevel::careful},
    Consequence{"throws away changes that are not committed", RiskLevel::careful},
    Consequence{"deletes files git does not keep", RiskLevel::careful},
    Consequence{"deletes put-aside work", RiskLevel::careful},
    Consequence{"deletes a branch, and work only it holds", RiskLevel::careful},
    Consequence{"rewrites the whole history", RiskLevel::careful},
};

// `read_piece` compares answers with this constant to recognise a reading piece, so it has to
// match the table's first phrase.
constexpr std::string_view k_only_reads = "only reads";

RiskLevel level_of(std::string_view words) {
  for (const Consequence& c : k_consequences) {
    if (c.words == words) return c.level;
  }
  // A phrase missing from the table gets the middle level, so it is never reported as a mere read.
  return RiskLevel::caution;
}

// An unreadable piece has empty text and stands right after the piece that holds its substitution.
struct Piece {
  std::string text;
  bool piped = false;       // ends with a single "|" into the next piece
  bool unreadable = false;  // a command substitution: what it runs is not known here
  bool writes_out = false;  // has ">" outside quotes
};

using Words = std::vector<std::string>;

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
// Comparing characters directly keeps the result independent of the locale and well defined for
// bytes above 127.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The pieces of the command between ";", "&&", "||", "|", "&" and line feeds outside quotes. A
// command substitution (`$(…)` or backticks, outside single quotes) stays inside its piece and adds
// an unreadable piece of its own.
std::vector<Piece> split_pieces(std::string_view command) {
  std::vector<Piece> pieces;
  std::string current;
  int substitutions = 0;
  // Ends the current piece. Blank text is dropped, so `a ;; b` gives two pieces, but substitutions
  // counted since the last close are still added as unreadable pieces.
  const auto close = [&](bool piped) {
    Piece p{text::trimmed(current), piped, false, false};
    current.clear();
    if (!p.text.empty()) pieces.push_back(std::move(p));
    for (; substitutions > 0; --substitutions) pieces.push_back(Piece{"", false, true, false});
  };
  char quote = 0;
  int depth = 0;  // open "$(" not yet closed
  bool backtick = false;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    // Quotes come first, so separators inside them never split: `echo "a; b"` is one piece. Double
    // quotes still let the shell run substitutions, so those are counted, while single quotes hide
    // everything up to their end. An unclosed quote runs to the end of the command.
    if (quote != 0) {
      current += c;
      if (c == quote) {
        quote = 0;
      } else if (quote == '"' && (c == '`' || (c == '$' && i + 1 < command.size() && command[i + 1] == '('))) {
        ++substitutions;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      current += c;
      continue;
    }
    if (c == '$' && i + 1 < command.size() && command[i + 1] == '(') {
      ++substitutions;
      ++depth;
      current += "$(";
      ++i;
      continue;
    }
    if (c == '`') {
      // Only the opening backtick counts, so one pair outside quotes adds one unreadable piece.
      if (!backtick) ++substitutions;
      backtick = !backtick;
      current += c;
      continue;
    }
    // Separators within a substitution belong to it. Plain parentheses deepen it as well, so in
    // `$(a (b); c); d` the depth goes 1, 2, 1, 0 and only the last semicolon splits.
    if (depth > 0 || backtick) {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      current += c;
      continue;
    }
    if (c == ';' || c == '\n') {
      close(false);
    } else if (c == '|') {
      // `||` runs its right side on failure and passes no output along, so only a single bar marks
      // the piece as piped.
      const bool twice = i + 1 < command.size() && command[i + 1] == '|';
      if (twice) ++i;
      close(!twice);
    } else if (c == '&') {
      // In `2>&1` the ampersand is part of the redirection. Splitting there would leave a stray
      // piece `1` that no rule can read.
      if (!current.empty() && current.back() == '>') {
        current += c;
        continue;
      }
      if (i + 1 < command.size() && command[i + 1] == '&') ++i;
      close(false);
    } else {
      current += c;
    }
  }
  // The last piece has no separator after it, so it is closed here.
  close(false);
  // Quotes are tracked afresh over the finished text: `echo "a > b"` writes nothing out, while
  // `echo a > b` does.
  for (Piece& p : pieces) {
    char q = 0;
    for (char c : p.text) {
      if (q != 0) {
        if (c == q) q = 0;
      } else if (c == '\'' || c == '"') {
        q = c;
      } else if (c == '>') {
        p.writes_out = true;
      }
    }
  }
  return pieces;
}

// The words of a piece, split at white space outside quotes, quotes removed.
Words split_words(std::string_view piece) {
  Words words;
  std::string word;
  // Tracks that a word has begun even if it has no characters, so `""` still yields an empty
  // argument. Quoted and bare parts that touch form one word: `a"b c"d` becomes `ab cd`.
  bool in_word = false;
  char quote = 0;
  for (char c : piece) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (is_space(c)) {
      if (in_word) words.push_back(std::move(word));
      // The moved-from string has an unspecified value, so it is cleared before the next word
      // starts.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

// Reduces a path to the bare name the rules compare with, so `C:\Tools\git.exe` becomes `git`. At
// most one extension is removed.
std::string program_name(std::string_view word) {
  const std::size_t slash = word.find_last_of("/\\");
  if (slash != std::string_view::npos) word.remove_prefix(slash + 1);
  for (std::string_view ext : {".exe", ".cmd", ".bat", ".ps1"}) {
    if (word.ends_with(ext)) {
      word.remove_suffix(ext.size());
      break;
    }
  }
  return std::string(word);
}

// Recognises a `NAME=value` word set before a program. Flags such as `--depth=1` also contain an
// equals sign, hence the test for the dash.
bool is_setting(std::string_view word) { return word.find('=') != std::string_view::npos && !word.starts_with('-'); }

bool one_of(std::string_view s, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Compares whole arguments, so a value joined to a flag, as in `--force=x`, does not match
// `--force`.
bool any_arg(const Words& args, std::initializer_list<std::string_view> list) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return one_of(a, list); });
}

// Finds a letter inside bundled short flags, such as r in `-rf`. Long flags are excluded because
// `--force` contains an r too and would make `rm --force a` look recursive. An `other` of 0 means
// there is no second letter.
bool short_flag_with(const std::string& a, char letter, char other = 0) {
  return a.starts_with('-') && !a.starts_with("--") &&
         (a.find(letter) != std::string::npos || (other != 0 && a.find(other) != std::string::npos));
}

using Answer = std::optional<std::string_view>;  // none: unreadable

// The package managers, by their first argument.
Answer package_manager(std::string_view program, const Words& args) {
  const std::string first = args.empty() ? std::string() : args.front();
  // The second test covers `uv pip install x`, where the real subcommand is the second argument.
  if (one_of(first, {"i", "ci", "up", "add", "update", "install", "upgrade"}) ||
      (first == "pip" && args.size() > 1 && args[1] == "install")) {
    return "downloads packages from the internet, and their install scripts run here";
  }
  if (one_of(first, {"rm", "remove", "uninstall"})) return "removes packages";
  if (one_of(first, {"ls", "-v", "list", "outdated", "--version"})) return k_only_reads;
  if (one_of(first, {"dlx", "exec"})) {
    // `npm exec` is left unread, while the other managers' `dlx` and `exec` count as fetching and
    // running a program.
    if (program == "npm") return std::nullopt;
    return "downloads a program from the internet and runs it";
  }
  if (first == "publish") return "publishes a package for everyone to download";
  // Anything else, such as `npm run build`, runs what the project defines, and the command text
  // does not show that.
  return std::nullopt;
}

Answer git(const Words& args) {
  std::string sub;
  // Takes the first argument that is not a flag as the subcommand; an empty argument makes the
  // whole call unreadable.
  for (const std::string& a : args) {
    if (a.empty()) return std::nullopt;
    if (!a.starts_with('-')) {
      sub = a;
      break;
    }
  }
  // The bounds are the lengths of the shortest and longest names handled below, `log` with 3 and
  // `filter-branch` with 13. A call with flags only leaves `sub` empty and ends here too. A longer
  // or shorter name added below needs these bounds widened.
  if (sub.size() < 3 || sub.size() > 13) return std::nullopt;
  if (sub == "push") {
    // A refspec that starts with a plus sign forces that one ref, so `git push origin +main`
    // overwrites just as `--force` does.
    if (any_arg(args, {"-f", "-d", "--force", "--mirror", "--delete", "--force-with-lease"}) ||
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with('+'); })) {
      return "overwrites or deletes work on another computer";
    }
    return "sends your code to another computer";
  }
  if (one_of(sub, {"pull", "clone", "fetch"})) return "downloads from another computer";
  if (sub == "reset")
    return any_arg(args, {"--hard"}) ? Answer("throws away changes that are not committed") : std::nullopt;
  if (sub == "restore") return "throws away changes that are not committed";
  if (sub == "checkout") {
    // These arguments mark a checkout that replaces files. A plain `git checkout main` gets no
    // answer, since the same form can name a branch or a path.
    return any_arg(args, {".", "--force", "-f", "--"}) ? Answer("throws away changes that are not committed")
                                                       : std::nullopt;
  }
  if (sub == "clean") {
    // Looks for f in a bundle as well, so `-xdf` counts. Without a force flag the call is left
    // unread.
    const bool force = std::any_of(args.begin(), args.end(),
                                   [](const std::string& a) { return short_flag_with(a, 'f') || a == "--force"; });
    return force ? Answer("deletes files git does not keep") : std::nullopt;
  }
  if (sub == "stash") return any_arg(args, {"clear", "drop"}) ? Answer("deletes put-aside work") : std::nullopt;
  if (sub == "branch") {
    return any_arg(args, {"--delete", "-D", "-d"}) ? "deletes a branch, and work only it holds" : k_only_reads;
  }
  if (sub == "rebase") return "rewrites commits";
  // Has to stand before the reading list, which also contains `remote`: `git remote -v` falls
  // through to it, but `git remote add` must not.
  if (sub == "remote" && any_arg(args, {"rm", "add", "remove", "set-url"})) return "changes where code is sent";
  if (one_of(sub, {"remote", "status", "reflog", "log", "diff", "show", "grep", "blame", "ls-files", "describe",
                   "shortlog", "rev-parse"})) {
    return k_only_reads;
  }
  if (one_of(sub, {"filter-repo", "filter-branch"})) return "rewrites the whole history";
  return std::nullopt;
}

// The program rules; none when no rule applies (the piece then goes on to the reading rule).
// `unreadable` is set by the rules that answer "cannot be read" outright.
std::optional<Answer> program_rule(const std::string& program, const Words& args, bool runs_download) {
  // The result has two layers. An empty outer optional means no rule matched and the reading rule
  // may still try; a filled one holding an empty Answer means the piece is settled as unreadable.
  const std::string first = args.empty() ? std::string() : args.front();
  if (program == "rm") {
    const bool recursive = std::any_of(args.begin(), args.end(), [](const std::string& a) {
      return short_flag_with(a, 'r', 'R') || a == "--recursive";
    });
    return Answer(recursive ? "deletes folders and everything in them" : "deletes files");
  }
  if (one_of(program, {"rd", "rmdir"})) {
    return Answer(any_arg(args, {"/s", "-r", "-rf"}) ? "deletes folders and everything in them" : "deletes a folder");
  }
  // PowerShell accepts shortened parameter names, so any argument beginning with `-r` is taken as
  // the recursive switch. This must precede the plain rule for the same programs, which would
  // otherwise answer "deletes files" first.
  if (one_of(program, {"ri", "remove-item"}) && std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a.size() >= 2 && a.starts_with("-r");
      })) {
    return Answer("deletes folders and everything in them");
  }
  if (one_of(program, {"ri", "remove-item", "unlink"})) return Answer("deletes files");
  if (one_of(program, {"del", "erase"})) {
    return Answer(any_arg(args, {"/s", "/q", "/f"}) ? "deletes files without asking, in every folder below"
                                                    : "deletes files");
  }
  // The prefix catches the variants named after a file system, such as `mkfs.ext4`.
  if (one_of(program, {"dd", "format", "diskpart"}) || (program.size() >= 4 && program.starts_with("mkfs"))) {
    return Answer("can erase a whole disk");
  }
  // Without one of these arguments `find` matches no rule here, and it is not among the readers
  // either, so a plain search stays unread.
  if (program == "find" && any_arg(args, {"-exec", "-execdir", "-delete"})) {
    return Answer("acts on every file it finds, deleting or running a program on each");
  }
  if (program == "reg" && first == "add") return Answer("changes Windows' registry");
  if (program == "reg" && first == "delete") return Answer("deletes settings from Windows' registry");
  if (program == "git") return git(args);
  if (one_of(program, {"npx", "pnpx", "bunx"})) return Answer("downloads a program from the internet and runs it");
  if (one_of(program, {"npm", "bun", "pip", "uv", "pnpm", "yarn", "cnpm", "pip3"})) {
    // Wraps the Answer in a filled outer optional, so an unread subcommand ends the matching here.
    return package_manager(program, args);
  }
  if (program == "cargo") {
    if (one_of(first, {"add", "update", "install"})) return Answer("downloads packages from the internet");
    if (first == "publish") return Answer("publishes a package for everyone to download");
    if (one_of(first, {"tree", "metadata", "--version"})) return Answer(k_only_reads);
    // Settles the piece as unreadable, unlike a bare nullopt: `cargo -h` stops here and is not
    // passed on to the reading rule.
    return Answer(std::nullopt);
  }
  if (one_of(program, {"apt", "dnf", "yum", "brew", "choco", "scoop", "winget", "apt-get"})) {
    // Other subcommands fall through to the end, so `apt --version` can still be recognised as
    // reading.
    if (any_arg(args, {"install", "upgrade"})) return Answer("installs a program on this computer");
    if (any_arg(args, {"uninstall", "remove"})) return Answer("removes a program from this computer");
  }
  if (one_of(program, {"curl", "wget", "iwr", "irm", "invoke-webrequest", "invoke-restmethod"})) {
    return Answer(runs_download ? "downloads code from the internet and runs it at once" : "reaches the internet");
  }
  if (one_of(program, {"ssh", "scp", "sftp", "rsync"})) return Answer("reaches another computer");
  if (one_of(program, {"kill", "pkill", "killall", "taskkill", "stop-process"})) return Answer("stops other programs");
  if (one_of(program, {"shutdown", "reboot", "stop-computer", "restart-computer"})) {
    return Answer("turns the computer off or restarts it");
  }
  // The word may stand after a group name, as in `docker system prune`, so every argument is
  // searched. `docker ps` falls through and ends up unread.
  if (program == "docker") {
    if (any_arg(args, {"prune"})) return Answer("deletes containers, images or their data");
    if (any_arg(args, {"push"})) return Answer("sends an image to another computer");
    if (any_arg(args, {"pull"})) return Answer("downloads from the internet");
  }
  return std::nullopt;
}

bool only_reading_program(std::string_view program, const Words& args) {
  // The size must equal the number of names. A larger one would leave empty entries at the end,
  // and those would match a command whose first word is `""`.
  static constexpr std::array<std::string_view, 34> k_readers{
      "ls",    "dir",         "cat",  "type",          "head", "tail",        "less",
      "more",  "grep",        "rg",   "findstr",       "pwd",  "echo",        "which",
      "where", "whoami",      "wc",   "tree",          "stat", "file",        "du",
      "df",    "sort",        "uniq", "diff",          "cmp",  "jq",          "get-childitem",
      "gci",   "get-content", "gc",   "select-string", "sls",  "get-location"};
  if (std::find(k_readers.begin(), k_readers.end(), program) != k_readers.end()) return true;
  // The flag must be the sole argument, so `node --version` is reading but `node --version x.js`
  // is not.
  return args.size() == 1 && one_of(args.front(), {"-v", "-h", "--help", "--version"});
}

// The consequence of one piece, or none when it cannot be read.
Answer read_piece(const std::vector<Piece>& pieces, std::size_t index) {
  const Piece& piece = pieces[index];
  if (piece.unreadable) return std::nullopt;
  const Words words = split_words(piece.text);
  std::size_t at = 0;
  while (at < words.size() && is_setting(words[at])) ++at;
  // A piece of nothing but settings, or with no words at all, names no program to judge.
  if (at == words.size()) return std::nullopt;
  std::string program = program_name(words[at]);
  Words args(words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
  // Looks through one shell wrapper: `cmd /c del /q x` is judged as program `del` with arguments
  // `/q` and `x`. The erase removes the shell's flag and the inner program name, so the rules see
  // the same layout as for a direct call.
  if ((program == "cmd" && !args.empty() && one_of(args.front(), {"/c", "/k"})) ||
      (one_of(program, {"pwsh", "powershell"}) && !args.empty() && one_of(args.front(), {"-c", "-command"}))) {
    if (args.size() < 2) return std::nullopt;
    program = program_name(args[1]);
    args.erase(args.begin(), args.begin() + 2);
  }
  // Stands before the program rules, so `sudo rm -rf d` is reported for its rights and not for the
  // deletion.
  if (one_of(program, {"sudo", "doas", "runas"})) return "runs with the computer's administrator rights";
  // Built from words whose quotes are gone, so SQL inside a quoted argument such as `psql -c "drop
  // table t"` is found, whatever the program is.
  std::string all;
  for (const std::string& w : words) {
    if (!all.empty()) all += ' ';
    all += w;
  }
  for (std::string_view phrase : {"drop table", "drop database", "truncate table", "drop schema"}) {
    if (all.find(phrase) != std::string::npos) return "deletes data in a database";
  }
  bool runs_download = false;
  // Peeks at the piece that receives the pipe. Words with an equals sign are skipped, so in `curl
  // u | A=1 bash` the program found is `bash`; the loop stops at the first other word, since later
  // ones are arguments.
  if (piece.piped && index + 1 < pieces.size() && !pieces[index + 1].unreadable) {
    for (const std::string& w : split_words(pieces[index + 1].text)) {
      if (w.find('=') != std::string::npos) continue;
      runs_download = one_of(program_name(w),
                             {"sh", "zsh", "bash", "pwsh", "powershell", "iex", "invoke-expression", "node", "python"});
      break;
    }
  }
  Answer answer = std::nullopt;
  if (auto rule = program_rule(program, args, runs_download)) {
    answer = *rule;
  } else if (only_reading_program(program, args)) {
    answer = k_only_reads;
  }
  // Redirected output may create or overwrite a file, so `echo x > f` cannot pass as reading.
  // Other answers stand, as in `rm a > log`.
  if (answer == k_only_reads && piece.writes_out) return std::nullopt;
  return answer;
}

// Changes ASCII letters only, which is enough because the phrases all begin with one.
std::string upper_first(std::string_view text) {
  std::string out(text);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

std::optional<Risk> command_risk(std::string_view command) {
  const std::vector<Piece> pieces = split_pieces(command);
  // Holds pointers into `pieces`, so that vector must not change from here on. The phrases are
  // views of string literals and need no owner.
  std::vector<std::pair<const Piece*, std::string_view>> readable;
  bool partial = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (const Answer a = read_piece(pieces, i)) {
      readable.emplace_back(&pieces[i], *a);
    } else {
      partial = true;
    }
  }
  // Covers both an empty command and one where no piece could be read.
  if (readable.empty()) return std::nullopt;
  // `std::max` compares the enumerators' values, so RiskLevel has to be declared from mildest to
  // gravest.
  RiskLevel highest = RiskLevel::safe;
  for (const auto& [piece, words] : readable) highest = std::max(highest, level_of(words));
  // An unread piece could do anything, so `ls; make` gets no result and is not called reading.
  // With `rm a; make` the known consequence is still reported, marked partial.
  if (highest == RiskLevel::safe && partial) return std::nullopt;
  Risk risk{highest, {}, {}, partial};
  std::vector<std::string_view> said;
  // Only pieces at the highest level are told. For `rm a; rm b; curl u` the phrase "deletes files"
  // appears once, giving "Deletes files; reaches the internet", while `from` lists all three
  // commands.
  for (const auto& [piece, words] : readable) {
    if (level_of(words) != highest) continue;
    if (std::find(said.begin(), said.end(), words) == said.end()) {
      if (!said.empty()) risk.why += "; ";
      risk.why += words;
      said.push_back(words);
    }
    if (!risk.from.empty()) risk.from += " · ";
    risk.from += piece->text;
  }
  risk.why = upper_first(risk.why);
  return risk;
}

// The enumerator's value is the index, so the words must stay in the order PermissionArea declares
// them, and a new area needs its word here. A value past the last word would read outside the
// array.
std::string_view permission_area_word(PermissionArea area) {
  static constexpr std::array<std::string_view, 13> k_words{
      "repositories", "landing", "helpers",  "messages",  "plan",    "preview",    "accounts",
      "extensions",   "network", "spending", "decisions", "reading", "permissions"};
  return k_words[static_cast<std::size_t>(area)];
}

// Matches whole ids, not their prefixes: `connector.remove` belongs to accounts,
// `connector.connect` to extensions and `connector.list` to reading. No id here leads to the
// spending area.
std::optional<PermissionArea> action_risk_class(std::string_view id) {
  using A = PermissionArea;
  // Built once on first use; the ids are views of string literals, so they stay valid for the life
  // of the program.
  static const std::vector<std::pair<A, std::vector<std::string_view>>> k_areas{
      {A::repositories,
       {"repository.add", "repository.remove", "repository.uses", "project.create", "project.remove", "project.start",
        "history.start", "template.use", "elsewhere.add", "elsewhere.remove", "kit.adopt"}},
      {A::landing, {"landing.land", "checkpoint.rewind"}},
      {A::helpers,
       {"session.start", "session.stop", "session.resume", "session.clear", "session.release", "orchestrator.start",
        "orchestrator.wake", "team.pause", "person.control", "plan.task.build", "kit.survey", "machine.care"}},
      {A::messages, {"session.message", "goal.file", "card.settle"}},
      {A::plan, {"plan.write", "plan.task.mark", "record.keep"}},
      {A::preview, {"preview.start", "preview.stop", "preview.click", "preview.type", "design.open"}},
      {A::accounts, {"account.add", "account.switch", "account.choose", "connector.remove"}},
      {A::extensions,
       {"extension.install", "extension.switch", "extension.remove", "extension.skills", "extension.agent",
        "connector.connect", "connector.helpers"}},
      {A::network, {"app.install", "elsewhere.clone", "elsewhere.terminal", "diagnostics.send", "diagnostics.save"}},
      {A::decisions, {"record.capture", "decision.change"}},
      {A::reading,
       {"why",
        "say",
        "depth.go",
        "file.open",
        "project.map",
        "projects.all",
        "repository.find",
        "history.read",
        "record.read",
        "record.check",
        "checks.run",
        "look.check",
        "plan.read",
        "guidance.set",
        "person.ask",
        "person.answer",
        "person.focus",
        "inbox.open",
        "view.plain",
        "view.catch_up",
        "session.open",
        "session.read",
        "account.list",
        "account.usage",
        "preview.look",
        "preview.show",
        "preview.point",
        "preview.console",
        "design.close",
        "recipe.run",
        "recipe.list",
        "recipe.save",
        "report.send",
        "checkpoint.create",
        "board.add",
        "board.assign",
        "board.move",
        "board.pick",
        "board.read",
        "board.evidence",
        "board.investigate",
        "card.draft",
        "connector.list",
        "connector.none",
        "connector.signin",
        "observation.read",
        "observation.record",
        "orchestrator.talk",
        "machine.status",
        "waiver.ask"}},
      {A::permissions, {"permissions.change", "keys.bind", "models.choose"}},
  };
  // Areas are searched in the order listed, so an id entered under two areas would get the earlier
  // one.
  for (const auto& [area, ids] : k_areas) {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return area;
  }
  // An unlisted id gives none and not the reading area, so a new action has to be entered above
  // before it has a class.
  return std::nullopt;
}

// These words are the JSON form of the levels, so renaming one changes the data format. The static
// codec is built once and outlives the returned reference.
const json::Words<RiskLevel>& json_codec(json::Tag<RiskLevel>) {
  static const json::Words<RiskLevel> codec(
      "RiskLevel", {{"safe", RiskLevel::safe}, {"caution", RiskLevel::caution}, {"careful", RiskLevel::careful}});
  return codec;
}

// `partial` travels with the rest so that a receiver can tell a full reading from one with unread
// pieces.
const json::Record<Risk>& json_codec(json::Tag<Risk>) {
  static const auto codec = json::Record<Risk>("Risk")
                                .field("level", &Risk::level)
                                .field("why", &Risk::why)
                                .field("from", &Risk::from)
                                .field("partial", &Risk::partial);
  return codec;
}

}  // namespace morvik::ide
