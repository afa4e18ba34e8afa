/*
 * Turns an element someone pointed at in a page preview into a written request and types it into a
 * session. send_pick leads: it fetches the pick by id, cleans the request, has locate_pick look
 * for the element's place in the code, lets pick_message word it all and hands the text to
 * type_into_session. The place is a help and no condition, so a pick that cannot be found in the
 * code is still sent, with a line that says so.
 */
#include "ide/design/pick_place.hpp"

#include <charconv>

#include "common/fs/inside_folder.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/git/git.hpp"
#include "ide/sessions/say.hpp"
#include "ide/terminal/typing.hpp"

namespace morvik::ide {

namespace sfs = std::filesystem;

const json::Record<CodePlace>& json_codec(json::Tag<CodePlace>) {
  static const auto codec = json::record<CodePlace>("CodePlace")
                                .field("file", &CodePlace::file)
                                .field("line", &CodePlace::line)
                                .field("how", &CodePlace::how);
  return codec;
}

namespace {

constexpr std::string_view k_gone = "That pointing is gone; point again.";

// Paths may come with either slash; with one form the folder can be compared as a plain prefix.
std::string forward_slashes(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

bool code_kind(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot at the very start marks a hidden file and no extension, so ".js" is not code while
  // "a.js" is.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string ext = text::ascii_lower(name.substr(dot + 1));
  for (std::string_view kind :
       {"js",  "ts",  "py",  "rb",  "go",  "rs",  "cs",   "htm",  "jsx",  "mjs",   "cjs",    "tsx",
        "vue", "php", "erb", "hbs", "ejs", "njk", "html", "java", "dart", "astro", "svelte", "liquid"})
    if (ext == kind) return true;
  return false;
}

// The first `n` characters of well-formed UTF-8 `text`.
std::string_view first_characters(std::string_view text, std::size_t n) {
  // Continuation bytes are passed without counting, so the cut falls between characters: the first
  // 2 characters of "aéb" are the three bytes of "aé".
  std::size_t i = 0, count = 0;
  for (; i < text.size(); ++i) {
    if (!text::is_utf8_continuation(text[i]) && count++ == n) break;
  }
  return text.substr(0, i);
}

}  // namespace

// Gives back a copy, so the caller can go on working with the pick after the lock is released. A
// lock that cannot be had is answered like an unknown id.
std::optional<PreviewPick> find_pick(PreviewRegistry& registry, const std::string& id) {
  auto picks = registry.picks.lock();
  if (!picks) return std::nullopt;
  const auto found = (*picks)->find(id);
  if (found == (*picks)->end()) return std::nullopt;
  return found->second;
}

// Splits "path:line:text" at the first two colons, so further colons stay in the text: "a.js:12:x:
// 1" gives a.js, 12 and "x: 1". A number that is empty, has other characters in it or does not fit
// 32 bits refuses the line.
std::optional<GrepMatch> parse_grep_line(std::string_view line) {
  const std::size_t first = line.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = line.find(':', first + 1);
  std::string_view number = line.substr(first + 1, second == std::string_view::npos ? line.npos : second - first - 1);
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return GrepMatch{std::string(line.substr(0, first)), value,
                   second == std::string_view::npos ? std::string() : std::string(line.substr(second + 1))};
}

// The lowest score wins. The bonuses add up to 3 at most against the 10 for a file that is not
// code, so such a file scores 7 at best and cannot beat a code file, which scores 0 at worst.
int score_grep_line(const GrepMatch& match, const std::optional<std::string>& id, const PreviewPick& pick) {
  int score = code_kind(match.path) ? 0 : 10;
  if (id && (match.rest.find('"' + *id + '"') != std::string::npos ||
             match.rest.find('\'' + *id + '\'') != std::string::npos))
    score -= 2;
  if (!pick.tag.empty() && match.rest.find("<" + pick.tag) != std::string::npos) score -= 1;
  return score;
}

// A source hint from the page is tried first and counts only if it names a regular file inside
// `dir`; otherwise the element's words are searched for with git grep.
std::optional<CodePlace> locate_pick(const std::string& dir, const PreviewPick& pick) {
  if (pick.source) {
    std::string file = forward_slashes(pick.source->file);
    const std::string folder = forward_slashes(dir);
    if (file.starts_with(folder)) file.erase(0, folder.size());
    while (!file.empty() && file.front() == '/') file.erase(0, 1);
    // A hint never leads a read outside the folder.
    if (auto inside = fs::resolve_inside_folder(dir, file)) {
      // With an error_code a failed look at the file reads as "not a regular file" and does not
      // throw.
      std::error_code ec;
      if (sfs::is_regular_file(*inside, ec))
        return CodePlace{file, pick.source->line, "from the page: " + pick.source->how};
    }
  }
  const std::string words(text::trim_white_space(first_characters(pick.text, 60)));
  // Counted in bytes. Fewer than three would match nearly anywhere, so no search is made.
  if (words.size() < 3) return std::nullopt;
  // -F takes the words literally, -e keeps words that begin with "-" from being read as an option,
  // -n gives the line number parse_grep_line needs, and -I leaves out binary files.
  auto found = run_git(dir, {"grep", "-n", "-I", "-F", "-e", words, "--", ".", ":(exclude).ai", ":(exclude)tools/brain",
                             ":(exclude).cursor", ":(exclude).claude", ":(exclude).agents", ":(exclude)AGENTS.md",
                             ":(exclude)CLAUDE.md", ":(exclude)GEMINI.md"});
  if (!found) return std::nullopt;
  std::optional<std::string> id;
  // Only a selector that is a single id counts: "#save" gives "save", while "#save .icon" names
  // something inside that element and gives none.
  if (pick.selector.starts_with("#") && pick.selector.find_first_of(" .[:>", 1) == std::string::npos)
    id = pick.selector.substr(1);
  std::optional<GrepMatch> best;
  int best_score = 0;
  std::string_view rest = *found;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("node_modules/") != std::string_view::npos) continue;
    auto match = parse_grep_line(line);
    if (!match) continue;
    const int score = score_grep_line(*match, id, pick);
    // The strict < keeps the first of several equal matches.
    if (!best || score < best_score) {
      best = std::move(match);
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  return CodePlace{best->path, best->line, "by its words in the code"};
}

// Whole escape sequences are removed before the remaining control characters are dealt with:
// without its ESC, the "[31m" of a colour code would look like ordinary words. "\x1b[31mred" comes
// out as "red".
std::string terminal_safe(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out += text[i];
      continue;
    }
    if (i + 1 >= text.size()) break;
    const char kind = text[i + 1];
    if (kind == '[') {  // a control sequence: parameters, then one final byte
      std::size_t j = i + 2;
      while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
      // Leaves `i` on the final byte, which the loop's own step then passes; an unfinished
      // sequence takes the rest of the text with it.
      i = j;
    } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {  // a string, to BEL or ST
      std::size_t j = i + 2;
      while (j < text.size() && text[j] != '\a' && !(text[j] == '\x1b' && j + 1 < text.size() && text[j + 1] == '\\'))
        ++j;
      // BEL is one byte and ST is two (ESC and a backslash), hence the extra step for ST.
      i = j < text.size() && text[j] == '\x1b' ? j + 1 : j;
    } else {
      i += 1;
    }
  }
  return without_control_keys(out);
}

// `request` is only trimmed here, so the caller cleans it first, as send_pick does.
std::string pick_message(const PreviewPick& pick, std::string_view request, const std::optional<CodePlace>& place) {
  std::string m = "Change this in " + pick.repository_name + ", on " + terminal_safe(pick.url) + ": " +
                  std::string(text::trim_white_space(request)) + "\n";
  m += "The element: <" + terminal_safe(pick.tag) + "> " + terminal_safe(pick.selector) + "\n";
  if (pick.component) m += "Its component: " + terminal_safe(*pick.component) + "\n";
  if (!pick.text.empty()) m += "Its words: \"" + terminal_safe(pick.text) + "\"\n";
  if (place) {
    // The line number is optional: "src/a.js:12" with one, "src/a.js" without.
    m += "In the code: " + terminal_safe(place->file) + (place->line ? ":" + std::to_string(*place->line) : "") +
         " (found " + terminal_safe(place->how) + ")\n";
  } else {
    m += "Where it is in the code was not found; its words and selector are above.\n";
  }
  if (pick.picture) m += "A picture of it: " + *pick.picture + "\n";
  return m;
}

std::expected<void, std::string> send_pick(PreviewRegistry& registry, SessionsContext& sessions,
                                           const std::string& pick_id, const std::string& to,
                                           std::string_view request) {
  const auto pick = find_pick(registry, pick_id);
  if (!pick) return std::unexpected(std::string(k_gone));
  // Cleaned before the test for emptiness, since a request made up of escape sequences alone has
  // nothing left to say.
  const std::string words = terminal_safe(text::trim_white_space(request));
  if (text::trim_white_space(words).empty()) return std::unexpected(std::string("Say what should change."));
  // The place is looked up anew at each sending, so it follows the code as it stands now. `pick`
  // is a copy, so the registry is not locked while git runs.
  const std::string message = pick_message(*pick, words, locate_pick(pick->dir, *pick));
  auto typed = type_into_session(sessions, to, "the person", message);
  if (!typed) return std::unexpected(std::move(typed.error()));
  return {};
}

}  // namespace morvik::ide
