/*
 * Files a person's own words in a repository's intent folder, either as a project description or
 * as a numbered copy of a document, and lists each in an index table. Both entry points check
 * their input first, then obtain the held folder from intent_folder, which may create it, and do
 * their reads and writes in that folder through its descriptor. The document is installed before
 * its index row is added, so a failed index update leaves the document in place and lowers the
 * outcome to Attention. Refusals come back as ordinary outcomes with a code and a reason.
 */
#include "engine/core/writes/intent_write.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "common/fs/read_file.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "engine/core/inputs/resolve_inputs.hpp"
#include "engine/core/repository/brain_root.hpp"
#include "engine/core/repository/record_paths.hpp"
#include "engine/core/writes/held_folder.hpp"
#include "engine/core/writes/record_lock.hpp"
#include "platform/beneath.hpp"

namespace morvik::engine {
namespace fs = std::filesystem;
namespace {

// The leading numbers count in the scan that file_intent_source makes: 00 and 01 belong to these
// two files, so filed copies begin at 02.
constexpr std::string_view k_index_name = "00_INDEX.md";
constexpr std::string_view k_project_name = "01_PROJECT.md";
constexpr std::string_view k_index_template =
    "# Intent \u2014 index\n\nAuthority-Class: WITNESS\n\nThe person's own words: what they want built, and the "
    "documents they brought. Each is filed as they\ngave it; nothing here is rewritten.\n\n| # | Document | What it "
    "holds |\n|---|---|---|\n";

struct IntentFolder {
  HeldFolder dir;
  std::string display;  // "{root}/intent"
};

// The reason is put after "Nothing was written: " and also stored alone, so callers pass a clause
// without a capital or a full stop.
OperationOutcome refusal(const std::string& code, const std::string& reason) {
  OperationOutcome out;
  out.outcome = EngineOutcome::Blocking;
  out.summary = "Nothing was written: " + reason;
  out.result = IntentWriteResult{.refusal = Refusal{.code = code, .reason = reason}};
  return out;
}

fs::path canonical_or_normal(const fs::path& path) {
  // Falls back to the normalized path when no canonical one is to be had, so the caller has
  // something to compare in either case.
  if (auto canonical = canonical_path(path)) return *canonical;
  return normalize_path(path);
}

// Compares whole path parts, not characters: /r/intent2/a is not inside /r/intent, though the text
// begins the same. A path equal to `outer` counts as inside.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  auto a = inner.begin();
  for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
    if (b->empty()) continue;
    if (a == inner.end() || *a != *b) return false;
  }
  return true;
}

std::string error_text(const std::error_code& error) { return text::os_error_text(error); }

std::variant<IntentFolder, OperationOutcome> intent_folder(const fs::path& repository) {
  auto root = brain_root_or_refusal(repository);
  if (auto* refused = std::get_if<OperationOutcome>(&root)) return std::move(*refused);
  const std::string& brain = std::get<std::string>(root);
  std::error_code ec;
  // Checked before anything is made, because the MakeMissing::yes below would otherwise create the
  // brain folder itself along with "intent". An error while looking is treated as no folder.
  if (!fs::is_directory(repository / brain, ec))
    return refusal("no-brain", "there is no brain at " + brain + " to write into; install one first");
  const std::string display = brain + "/intent";
  auto top = HeldFolder::open(repository);
  if (!top) return refusal("unwritable", display + " could not be created (" + error_text(top.error()) + ")");
  // Reached from the repository's own folder, a link on the way followed only while it stays inside:
  // one that leaves the repository never gets folders created on the far side.
  auto dir = top->beneath(display, MakeMissing::yes);
  // Told apart from other failures so that the person learns a link leads outside, not that the
  // folder could not be created.
  if (!dir && platform::leads_out(dir.error()))
    return refusal("escapes-repository", display + " resolves outside this repository");
  if (!dir) return refusal("unwritable", display + " could not be created (" + error_text(dir.error()) + ")");
  return IntentFolder{std::move(*dir), display};
}

// The file `name` of the folder, never through a link: its bytes, nothing when absent, or the error.
std::expected<std::optional<std::string>, std::error_code> read_in(const HeldFolder& dir, std::string_view name) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO; the
  // regular file test below then turns it away.
  const int fd = ::openat(dir.fd(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Absence is a value and not an error, which lets add_intent_index_row start a new index from
    // the template.
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  struct stat st {};
  std::string out;
  std::error_code failure;
  // `st` starts zeroed, so when fstat itself fails the S_ISDIR test below is false and the error
  // is EINVAL.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    failure = std::error_code(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, std::system_category());
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = std::error_code(errno, std::system_category());
      // Ends the loop both at the end of the file and after an error. Bytes read before an error
      // are discarded, since `failure` is tested before `out` is returned.
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (failure) return std::unexpected(failure);
  return std::optional<std::string>(std::move(out));
}

// Installs `content` as `name` through the guarded replace, expecting what was read before.
std::optional<std::string> install(const HeldFolder& dir, std::string_view name, std::string_view content,
                                   const std::optional<std::string>& expected) {
  const auto written = write_file_guarded(dir, name, content, expected);
  if (!written) return error_text(written.error());
  // Contention arrives as a successful result, not in the error, so it must be turned into a
  // failure here. An empty return means the content was installed.
  if (*written == GuardedOutcome::contended) return std::string("the file changed while it was being written");
  return std::nullopt;
}

// Adds `row` to the index unless it names `name` already: true when added, false when listed
// already, or the reason it could not be done.
std::variant<bool, std::string> add_intent_index_row(const HeldFolder& dir, std::string_view name,
                                                     const std::string& row) {
  const auto read = read_in(dir, k_index_name);
  if (!read) return error_text(read.error());
  const std::optional<std::string>& before = *read;
  std::string text = before ? *before : std::string(k_index_template);
  if (before && !text::is_valid_utf8(text)) return std::string("the index is not UTF-8");
  const std::string n(name);
  // Looks for the name as a link target or as inline code, anywhere in the index.
  // "(01_PROJECT.md)" counts as listed, while the bare words 01_PROJECT.md in a sentence do not.
  if (text.find("(" + n + ")") != std::string::npos || text.find("`" + n + "`") != std::string::npos) return false;
  // One CRLF anywhere chooses CRLF for the whole index, because all the lines are joined again
  // with a single ending.
  const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::vector<std::string> lines = split_intent_lines(text);
  // An empty last item stands for the final line ending; kept, it would add a blank line at the
  // end on each update.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::optional<std::size_t> last_row;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (text::trim_white_space_start(lines[i]).starts_with("|")) last_row = i;
  if (last_row) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*last_row + 1), row);
  } else {
    // An index without any table line gets a table at its end, after a blank line so that it does
    // not run into the text above.
    lines.insert(lines.end(), {"", "| # | Document | What it holds |", "|---|---|---|", row});
  }
  std::string out;
  for (const std::string& line : lines) out += line + eol;
  // Passes `before` and not `text`: for a new index `text` already holds the template, while the
  // folder holds no such file.
  if (auto failed = install(dir, k_index_name, out, before)) return *failed;
  return true;
}

// The names in the held folder, as it is listed now.
std::vector<std::string> entry_names(const HeldFolder& dir) {
  std::vector<std::string> names;
  // Opens the folder anew instead of lending out dir's descriptor, because fdopendir takes the
  // descriptor over and closedir closes it. A new open also begins at the first entry.
  const int listing = ::openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be listed looks empty to the caller. The number chosen from it may then
  // be taken already, which the exclusive create in file_intent_source catches.
  if (listing < 0) return names;
  DIR* entries = ::fdopendir(listing);
  if (!entries) {
    ::close(listing);
    return names;
  }
  while (const dirent* e = ::readdir(entries)) names.emplace_back(e->d_name);
  ::closedir(entries);
  return names;
}

bool exists_at(const HeldFolder& dir, std::string_view name) {
  struct stat st {};
  // The second look, at the link itself, makes a dangling link count as existing. When both calls
  // fail, for whatever reason, the name counts as absent.
  return ::fstatat(dir.fd(), std::string(name).c_str(), &st, 0) == 0 ||
         ::fstatat(dir.fd(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool has_markdown_heading_line(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    std::size_t hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == '#') ++hashes;
    const std::size_t after = i + hashes;
    // Needs one to six "#" after at most three spaces, then a space, a tab or the end of the line.
    // "## Plan" and a lone "#" are headings; "#tag", "####### x" and a line indented by four
    // spaces are not.
    if (hashes >= 1 && hashes <= 6 && (after == line.size() || line[after] == ' ' || line[after] == '\t')) return true;
    start = end + 1;
  }
  return false;
}

std::string filed_copy_name(std::uint32_t number, std::string_view title) {
  std::string slug;
  for (char c : title) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
      slug += c;
    else if (c >= 'a' && c <= 'z')
      slug += static_cast<char>(c - 'a' + 'A');
    else if (!slug.ends_with('-'))
      slug += '-';
  }
  slug.erase(0, slug.find_first_not_of('-') == std::string::npos ? slug.size() : slug.find_first_not_of('-'));
  // Cut before the trailing dashes are removed, since the cut may itself leave a "-" at the end.
  if (slug.size() > 60) slug.resize(60);
  while (slug.ends_with('-')) slug.pop_back();
  // Reached for a title without ASCII letters or digits, such as "---" or one wholly in another
  // script.
  if (slug.empty()) slug = "SOURCE";
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits = "0" + digits;
  return digits + "_" + slug + ".md";
}

OperationOutcome write_project_description(const fs::path& repository, const std::string& name_given,
                                           const std::string& what_given, const std::string& why_given, bool replace,
                                           const std::string& now) {
  const std::string name(text::trim_white_space(name_given));
  // The name becomes the "# " line of the file, so a line break inside it would push the rest out
  // of the heading. Breaks at the ends are already trimmed away.
  if (name.empty() || name.find_first_of("\r\n") != std::string::npos)
    return refusal("invalid-name", "a project's name is one line of text");
  const std::string what(text::trim_white_space(what_given));
  const std::string why(text::trim_white_space(why_given));
  if (what.empty() || why.empty())
    return refusal("missing-words",
                   "a description needs both what the project is and why it exists, in the person's words; leave "
                   "nothing to be filled in");
  if (has_markdown_heading_line(what_given) || has_markdown_heading_line(why_given))
    return refusal("heading-in-words",
                   "a line of the what or the why starts a Markdown heading, which would split the description; the "
                   "words are kept verbatim, so they cannot be rewritten here");
  // Comes after the checks on the words because it may create the folder; refused words leave the
  // repository as it was.
  auto place = intent_folder(repository);
  if (auto* answer = std::get_if<OperationOutcome>(&place)) return std::move(*answer);
  const IntentFolder& folder = std::get<IntentFolder>(place);
  const std::string file = folder.display + "/" + std::string(k_project_name);
  const bool existed = exists_at(folder.dir, k_project_name);
  if (existed && !replace)
    return refusal("exists", file +
                                 " already describes this project; pass --replace to put the person's new words in "
                                 "its place (version control keeps the old ones)");
  std::optional<std::string> expected;
  if (existed) {
    const auto before = read_in(folder.dir, k_project_name);
    if (before && *before) expected = text::lossy_utf8(**before);
  }
  const std::string content = "# " + name + "\n\nAuthority-Class: WITNESS\nRecorded: " + now + "\n\n## What\n\n" +
                              what + "\n\n## Why\n\n" + why + "\n";
  if (auto failed = install(folder.dir, k_project_name, content, expected))
    return refusal("unwritable", file + " could not be written (" + *failed + ")");
  OperationOutcome out;
  const auto added = add_intent_index_row(folder.dir, k_project_name,
                                          "| 01 | [01_PROJECT.md](01_PROJECT.md) | the project: its name, what it is, "
                                          "and why |");
  IntentWriteResult result{.written = true, .file = file, .replaced = existed};
  // The description is already in place at this point, so an index failure is reported as
  // Attention and not as a refusal.
  if (const auto* error = std::get_if<std::string>(&added)) {
    out.outcome = EngineOutcome::Attention;
    out.summary = file + " was written, but its index could not be updated (" + *error + ").";
  } else {
    out.outcome = EngineOutcome::Clean;
    out.summary = (existed ? "Replaced " : "Wrote ") + file + ": " + name + ".";
    result.index = folder.display + "/" + std::string(k_index_name);
    // False when the row was there before, as is usual on a replace; the outcome is still Clean.
    result.indexed = std::get<bool>(added);
  }
  out.result = std::move(result);
  return out;
}

OperationOutcome file_intent_source(const fs::path& repository, const std::string& source,
                                    const std::optional<std::string>& title_given, const std::string& now) {
  // The source is read and checked before intent_folder runs, so a document that cannot be filed
  // creates no folder.
  const auto bytes = morvik::fs::read_file(source, std::uint64_t{256} << 20);
  if (!bytes) return refusal("source-unreadable", source + " could not be read (" + bytes.error().reason + ")");
  if (!text::is_valid_utf8(*bytes))
    return refusal("undecodable-source",
                   "its bytes are not valid UTF-8, and Morvik does not guess at an encoding or convert one; save it "
                   "as UTF-8 and file it again");
  auto place = intent_folder(repository);
  if (auto* answer = std::get_if<OperationOutcome>(&place)) return std::move(*answer);
  const IntentFolder& folder = std::get<IntentFolder>(place);
  // Both sides are made canonical because folder.dir.path() is only the joined name: a link on the
  // way to the folder, or in the source's path, would otherwise hide that they meet.
  if (lies_inside(canonical_or_normal(source), canonical_or_normal(folder.dir.path())))
    return refusal("already-filed", "that document is already inside the intent folder");
  std::string source_name = text::lossy_utf8(fs::path(source).filename().string());
  if (source_name.empty()) source_name = "source";
  const std::string title =
      title_given
          ? *title_given
          : (source_name.rfind('.') == std::string::npos ? source_name : source_name.substr(0, source_name.rfind('.')));
  // Starts at 1 so that the first copy is 02 even when no project description has been written.
  std::uint64_t largest = 1;
  for (const std::string& listed : entry_names(folder.dir)) {
    // Takes the text before the first "_", or the whole name when there is none. Any leading
    // number counts, so an entry "2025_notes.md" makes the next copy 2026; gaps lower down are not
    // filled.
    const std::string entry = listed.substr(0, listed.find('_'));
    std::string_view digits = entry;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    // At most ten digits fit a 64-bit value with room to spare, so stoull below cannot overflow or
    // throw. Ten digits may still exceed 32 bits, and such numbers are passed over after the
    // conversion.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const std::uint64_t n = std::stoull(std::string(digits));
    if (n <= 0xFFFFFFFFu) largest = std::max(largest, n);
  }
  const std::string name = filed_copy_name(static_cast<std::uint32_t>(largest + 1), title);
  const std::string file = folder.display + "/" + name;
  // The name is taken first with an exclusive create, so the copy never replaces anything; the bytes
  // are then installed over that empty placeholder through the guarded replace.
  if (auto placeholder = folder.dir.create(name, 0644); !placeholder)
    return refusal("unwritable", file + " could not be written (" + error_text(placeholder.error()) + ")");
  if (auto failed = install(folder.dir, name, *bytes, std::string()))
    return refusal("unwritable", file + " could not be written (" + *failed + ")");
  std::string shown_source;
  // A "|" would end the table cell and a backtick would end the code span around the name, so
  // "a|b`c.md" is shown as "a\|b'c.md". The copied bytes are not affected.
  for (char c : source_name)
    shown_source += c == '|' ? std::string("\\|") : c == '`' ? std::string("'") : std::string(1, c);
  const auto added = add_intent_index_row(folder.dir, name,
                                          "| " + name.substr(0, name.find('_')) + " | [" + name + "](" + name +
                                              ") | WITNESS: the person's own document, filed unchanged on " +
                                              now.substr(0, 10) + " from `" + shown_source + "` |");
  const bool indexed = std::holds_alternative<bool>(added) && std::get<bool>(added);
  OperationOutcome out;
  out.outcome = indexed ? EngineOutcome::Clean : EngineOutcome::Attention;
  out.summary = indexed ? "Filed " + source_name + " unchanged as " + file + "."
                        : "Filed " + source_name + " unchanged as " + file + ", but its index row could not be added.";
  out.result = IntentWriteResult{.written = true,
                                 .file = file,
                                 .replaced = false,
                                 .index = folder.display + "/" + std::string(k_index_name),
                                 .indexed = indexed};
  return out;
}

}  // namespace morvik::engine
