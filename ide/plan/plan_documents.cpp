/*
 * Reads a project's plan folder into one `DesignPlan` and holds the line parsers and title rules
 * used on it. Two constant tables name the files and folders to look for; `plan_documents` walks
 * them in order, reads each file whole, and derives state, mark and title before the text is moved
 * into the result. Tasks and references are then parsed from the text already read, so their line
 * numbers fit the text delivered beside them. A file that cannot be read becomes an absent
 * document or a left-out entry. Only the JSON codecs, built on first use, outlive a call.
 */
#include "ide/plan/plan_documents.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/ascii.hpp"
#include "common/text/lines.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"
#include "ide/files/opened_file.hpp"

namespace morvik::ide {
namespace {

struct DocumentRow {
  std::string_view kind, file, about;
};
// Row order matters: `plan_documents` takes the tasks from index 2 and the references from index
// 3, so inserting or reordering rows means changing those indexes too.
constexpr std::array<DocumentRow, 4> k_documents{{
    {"brief", "brief.md", "What the app is, and who it is for"},
    {"features", "features.md", "What it must do"},
    {"tasks", "tasks.md", "The work that comes from the plan"},
    {"references", "references.md", "Apps you like: addresses and pictures, each with what you like about it"},
}};

struct CollectionRow {
  std::string_view kind, extension, about;
};
// `kind` is also the folder's name inside the plan folder. `extension` must be lower case and
// without its dot, because a file's extension is lower-cased before the comparison: "Page.MD" is
// compared as "md".
constexpr std::array<CollectionRow, 3> k_collections{{
    {"pages", "md", "Its pages or screens, one file each"},
    {"flows", "md", "What people do in it, step by step, one file each"},
    {"mock", "html", "Mock pages: sketches in plain HTML, before any code exists"},
}};

// Called only with text that was read, so it has no way to say `absent`; a missing file keeps that
// as the default of its struct. White space alone counts as `empty`.
DocumentState state_of(std::string_view text) {
  return text::trim_white_space(text).empty() ? DocumentState::empty : DocumentState::written;
}

// Takes the first line that is a first-level heading once trimmed: "  # About us  " gives "About
// us". "## Part" does not match, since its second character is not a space, and a bare "# " is
// trimmed to "#" and passed over, so the search goes on to later lines.
std::optional<std::string> markdown_title(std::string_view text) {
  for (std::string_view line : text::split_lines(text)) {
    const std::string_view trimmed = text::trim_white_space(line);
    if (trimmed.starts_with("# ")) return std::string(text::trim_white_space(trimmed.substr(2)));
  }
  return std::nullopt;
}

// Entries of one collection folder, without descending into subfolders. A file that does not
// qualify or cannot be read is left out, so the caller sees fewer entries and no error.
std::vector<PlanEntry> read_collection_entries(const std::filesystem::path& folder, const CollectionRow& row,
                                               std::string_view rel) {
  std::vector<PlanEntry> entries;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened yields an end iterator, and the loop
  // body does not run.
  for (const auto& item : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code kind_error;
    // `is_regular_file` follows links, so a link to a regular file passes it and needs the second
    // test to be left out. A kind that cannot be determined counts as not regular.
    if (!item.is_regular_file(kind_error) || item.is_symlink(kind_error)) continue;
    const std::string file = item.path().filename().string();
    const std::size_t dot = file.rfind('.');
    // The last dot splits the name, so "a.b.md" is the entry "a.b". A dot at index 0 would leave
    // an empty name, so ".md" is no entry.
    if (dot == std::string::npos || dot == 0) continue;
    const std::string extension = file.substr(dot + 1);
    const std::string name = file.substr(0, dot);
    // Both halves must be valid UTF-8 because they end up in `name`, `title` and `rel`, which go
    // out as JSON.
    if (!text::is_valid_utf8(extension) || !text::is_valid_utf8(name) || text::ascii_lower(extension) != row.extension)
      continue;
    auto bytes = fs::read_text_file(item.path(), k_plan_file_limit);
    if (!bytes) continue;
    PlanEntry entry;
    entry.name = name;
    std::optional<std::string> title = row.extension == "html" ? html_page_title(*bytes) : markdown_title(*bytes);
    // An absent or empty title falls back to the file name, so "02-pay.md" without a heading is
    // shown as "Pay".
    entry.title = title && !title->empty() ? *title : title_from_name(name);
    // The file as it is on disk: on a disk that tells letter case apart, a lower-cased extension
    // would name another file.
    entry.rel = std::string(rel) + "/" + file;
    entry.state = state_of(*bytes);
    entry.sha256 = opened_mark(*bytes);
    // The move comes last: title, state and mark are all computed from `*bytes` and would be wrong
    // on a moved-from string.
    entry.text = std::move(*bytes);
    entries.push_back(std::move(entry));
  }
  // Directory iteration has no defined order; sorting by name makes the result repeatable. The
  // comparison is by bytes, so upper-case ASCII letters come before lower-case ones.
  std::ranges::sort(entries, {}, &PlanEntry::name);
  return entries;
}

// Trims, then drops the run of dashes, colons and en or em dashes that opens a reference's note.
std::optional<std::string> clean_reference_note(std::string_view text) {
  std::string_view rest = text::trim_white_space(text);
  for (;;) {
    // The loop takes mixed runs such as "--:" one mark at a time. The hyphen and colon are one
    // byte each, while the en and em dash are three bytes each in UTF-8, hence the different
    // prefix lengths.
    if (rest.starts_with('-') || rest.starts_with(':'))
      rest.remove_prefix(1);
    else if (rest.starts_with("\u2013") || rest.starts_with("\u2014"))
      rest.remove_prefix(3);
    else
      break;
  }
  rest = text::trim_white_space(rest);
  // A separator with nothing after it counts as no note, so callers get none and not an empty
  // string.
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// Reads "[label](target) note" or the same with a leading "!". Anything not of that shape gives
// none, which lets `parse_plan_references` try the next form.
std::optional<PlanReference> link_form(std::string_view rest, std::uint64_t line) {
  const bool picture = rest.starts_with("![");
  if (!picture && !rest.starts_with('[')) return std::nullopt;
  const std::size_t open = rest.find('[');
  // For "![Hero](pictures/hero.png)" `open` is 1, `middle` is 6 and `close` is 25: the label is
  // the 4 bytes from 2, the target the 17 bytes from 8.
  const std::size_t middle = rest.find("](", open + 1);
  if (middle == std::string_view::npos) return std::nullopt;
  const std::size_t close = rest.find(')', middle + 2);
  if (close == std::string_view::npos) return std::nullopt;
  PlanReference ref{.line = line};
  const std::string target(text::trim_white_space(rest.substr(middle + 2, close - middle - 2)));
  ref.label = std::string(text::trim_white_space(rest.substr(open + 1, middle - open - 1)));
  if (ref.label.empty()) ref.label = target;
  // A picture is a "file" even when its target is a web address; a plain link is a "link" only for
  // http and https, and any other target, such as a relative path, is a "file".
  ref.kind = picture || !(target.starts_with("http://") || target.starts_with("https://")) ? "file" : "link";
  ref.target = target;
  ref.note = clean_reference_note(rest.substr(close + 1));
  return ref;
}

// Reads an item whose first word is a bare http or https address, with or without angle brackets,
// and takes what follows as the note. Other schemes give none and end up as plain notes.
std::optional<PlanReference> address_form(std::string_view rest, std::uint64_t line) {
  std::size_t split = 0;
  while (split < rest.size()) {
    // Steps by whole code points, so white space outside ASCII also ends the word and no
    // multi-byte character is cut in two.
    const auto c = text::decode_utf8_at(rest, split);
    if (text::is_white_space(c.value)) break;
    split += c.length;
  }
  // Only `word` loses its angle brackets. `split` still counts bytes of `rest`, brackets included,
  // so the note can be cut from `rest` with it further down.
  std::string_view word = rest.substr(0, split);
  while (word.starts_with('<')) word.remove_prefix(1);
  while (word.ends_with('>')) word.remove_suffix(1);
  const bool web =
      (word.size() >= 7 && word.starts_with("http://")) || (word.size() >= 8 && word.starts_with("https://"));
  if (!web) return std::nullopt;
  PlanReference ref{.line = line, .kind = "link"};
  ref.target = std::string(word);
  std::string_view host = word.substr(word.find("://") + 3);
  host = host.substr(0, std::min(host.find("://"), host.size()));
  while (host.ends_with('/')) host.remove_suffix(1);
  ref.label = std::string(host);
  ref.note = clean_reference_note(rest.substr(split));
  return ref;
}

}  // namespace

// The `json::Tag` parameter lets argument-dependent lookup find the overload for a type of this
// namespace. Each codec is a function-local static, built once on first use and returned by
// reference; the words and field names in it are the JSON form, so renaming one changes what
// readers receive.
const json::Words<DocumentState>& json_codec(json::Tag<DocumentState>) {
  static const json::Words<DocumentState> codec(
      "DocumentState",
      {{"absent", DocumentState::absent}, {"empty", DocumentState::empty}, {"written", DocumentState::written}});
  return codec;
}
const json::Record<PlanDocument>& json_codec(json::Tag<PlanDocument>) {
  static const auto codec = json::Record<PlanDocument>("PlanDocument")
                                .field("kind", &PlanDocument::kind)
                                .field("rel", &PlanDocument::rel)
                                .field("about", &PlanDocument::about)
                                .field("state", &PlanDocument::state)
                                .field("text", &PlanDocument::text)
                                .field("sha256", &PlanDocument::sha256);
  return codec;
}
const json::Record<PlanEntry>& json_codec(json::Tag<PlanEntry>) {
  static const auto codec = json::Record<PlanEntry>("PlanEntry")
                                .field("name", &PlanEntry::name)
                                .field("title", &PlanEntry::title)
                                .field("rel", &PlanEntry::rel)
                                .field("state", &PlanEntry::state)
                                .field("text", &PlanEntry::text)
                                .field("sha256", &PlanEntry::sha256);
  return codec;
}
const json::Record<PlanCollection>& json_codec(json::Tag<PlanCollection>) {
  static const auto codec = json::Record<PlanCollection>("PlanCollection")
                                .field("kind", &PlanCollection::kind)
                                .field("rel", &PlanCollection::rel)
                                .field("about", &PlanCollection::about)
                                .field("state", &PlanCollection::state)
                                .field("entries", &PlanCollection::entries);
  return codec;
}
// `parse_plan_tasks` fills only line, text, done and repository; the remaining fields keep their
// defaults there. Some JSON names differ from the members, such as "sentAt" for `sent_at`.
const json::Record<PlanTask>& json_codec(json::Tag<PlanTask>) {
  static const auto codec = json::Record<PlanTask>("PlanTask")
                                .field("line", &PlanTask::line)
                                .field("text", &PlanTask::text)
                                .field("done", &PlanTask::done)
                                .field("repository", &PlanTask::repository)
                                .field("sentAt", &PlanTask::sent_at)
                                .field("helper", &PlanTask::helper)
                                .field("helperSession", &PlanTask::helper_session)
                                .field("helperLive", &PlanTask::helper_live);
  return codec;
}
const json::Record<PlanReference>& json_codec(json::Tag<PlanReference>) {
  static const auto codec = json::Record<PlanReference>("PlanReference")
                                .field("line", &PlanReference::line)
                                .field("kind", &PlanReference::kind)
                                .field("label", &PlanReference::label)
                                .field("target", &PlanReference::target)
                                .field("note", &PlanReference::note);
  return codec;
}
const json::Record<DesignPlan>& json_codec(json::Tag<DesignPlan>) {
  static const auto codec = json::Record<DesignPlan>("DesignPlan")
                                .field("home", &DesignPlan::home)
                                .field("documents", &DesignPlan::documents)
                                .field("collections", &DesignPlan::collections)
                                .field("tasks", &DesignPlan::tasks)
                                .field("references", &DesignPlan::references);
  return codec;
}

DesignPlan plan_documents(const std::filesystem::path& home) {
  DesignPlan plan;
  // The lossy form is only for display in the result. File access goes on with the original path,
  // so a home whose name is not valid UTF-8 can still be read.
  plan.home = text::lossy_utf8(home.string());
  const std::filesystem::path folder = home / k_plan_folder;
  for (const DocumentRow& row : k_documents) {
    PlanDocument document{.kind = std::string(row.kind),
                          .rel = std::string(k_plan_folder) + "/" + std::string(row.file),
                          .about = std::string(row.about)};
    // When the read fails, the document keeps its default `absent` state with neither text nor
    // mark, and is still added, so the result has one document for each table row.
    if (auto text = fs::read_text_file(folder / row.file, k_plan_file_limit)) {
      document.state = state_of(*text);
      document.sha256 = opened_mark(*text);
      document.text = std::move(*text);
    }
    plan.documents.push_back(std::move(document));
  }
  for (const CollectionRow& row : k_collections) {
    PlanCollection collection{.kind = std::string(row.kind),
                              .rel = std::string(k_plan_folder) + "/" + std::string(row.kind),
                              .about = std::string(row.about)};
    std::error_code ec;
    // A missing folder, or one whose kind cannot be determined, leaves the collection `absent`. An
    // existing folder is at least `empty`, even without a usable entry; one entry with more than
    // white space makes it `written`.
    if (std::filesystem::is_directory(folder / row.kind, ec)) {
      collection.entries = read_collection_entries(folder / row.kind, row, collection.rel);
      collection.state =
          std::ranges::any_of(collection.entries, [](const PlanEntry& e) { return e.state == DocumentState::written; })
              ? DocumentState::written
              : DocumentState::empty;
    }
    plan.collections.push_back(std::move(collection));
  }
  // The indexes are positions in `k_documents`, valid because every row adds a document. Parsing
  // the stored text avoids a second read that could see a changed file.
  if (plan.documents[2].text) plan.tasks = parse_plan_tasks(*plan.documents[2].text);
  if (plan.documents[3].text) plan.references = parse_plan_references(*plan.documents[3].text);
  return plan;
}

// Only looks the kind up and joins the path; whether the file exists is not checked. The match is
// exact, letter case included.
std::expected<std::filesystem::path, std::string> plan_document_path(const std::filesystem::path& home,
                                                                     std::string_view kind) {
  for (const DocumentRow& row : k_documents)
    if (row.kind == kind) return home / k_plan_folder / row.file;
  return std::unexpected("The plan has no document called " + std::string(kind) + ".");
}

std::expected<void, std::string> write_file_creating_folder(const std::filesystem::path& path, std::string_view bytes) {
  auto written = fs::write_file_atomic(path, bytes);
  if (written) return {};
  const auto& e = written.error();
  // A folder failure names the folder from the error, while any other step is reported under the
  // path the caller asked for, whatever path the error itself carries.
  if (e.step == fs::AtomicWriteError::Step::make_folder)
    return std::unexpected("could not create " + e.path.string() + " (" + text::os_error_text(e.error) + ")");
  return std::unexpected("could not write " + path.string() + " (" + text::os_error_text(e.error) + ")");
}

// A task is a line that, after its indentation, starts with one of three exact six-byte markers;
// other lines are skipped but still counted, so `line` is the position in the whole document.
std::vector<PlanTask> parse_plan_tasks(std::string_view text) {
  std::vector<PlanTask> tasks;
  std::uint64_t number = 0;
  for (std::string_view line : text::split_lines(text)) {
    ++number;
    const std::string_view rest = text::trim_white_space_start(line);
    // The marker includes its closing space, so "- [ ]" with nothing after it is five bytes and no
    // task, while "- [ ] " followed by blanks is a task with empty text.
    if (rest.size() < 6) continue;
    const std::string_view marker = rest.substr(0, 6);
    bool done = false;
    if (marker == "- [x] " || marker == "- [X] ")
      done = true;
    else if (marker != "- [ ] ")
      continue;
    const std::string_view words = text::trim_white_space(rest.substr(6));
    PlanTask task{.line = number, .done = done};
    // The space before the bracket is required, so a task that is only "(shop)" keeps it as its
    // text.
    const std::size_t open = words.rfind(" (");
    if (open != std::string_view::npos && words.ends_with(')')) {
      // For "Add a basket (shop)" `open` is 12 and the size 19, so the name is the 4 bytes from
      // 14. The closing bracket lies at or after `open` + 2, so the length cannot drop below zero;
      // "()" gives an empty name, which is not the same as none.
      const std::string_view inside = words.substr(open + 2, words.size() - open - 3);
      // A space inside means the brackets are ordinary words, as in "Fix it (as soon as
      // possible)", and the text is kept whole.
      if (inside.find(' ') == std::string_view::npos) {
        task.repository = std::string(inside);
        task.text = std::string(text::trim_white_space(words.substr(0, open)));
        tasks.push_back(std::move(task));
        continue;
      }
    }
    task.text = std::string(words);
    tasks.push_back(std::move(task));
  }
  return tasks;
}

// Tries the forms from strictest to loosest: link, then address, then plain note. Each non-empty
// list item therefore gives exactly one reference, and a malformed link is kept as a note.
std::vector<PlanReference> parse_plan_references(std::string_view text) {
  std::vector<PlanReference> references;
  std::uint64_t number = 0;
  for (std::string_view line : text::split_lines(text)) {
    ++number;
    const std::string_view item = text::trim_white_space_start(line);
    if (!item.starts_with("- ") && !item.starts_with("* ")) continue;
    const std::string_view rest = text::trim_white_space(item.substr(2));
    if (rest.empty()) continue;
    if (auto ref = link_form(rest, number)) {
      references.push_back(std::move(*ref));
    } else if (auto address = address_form(rest, number)) {
      references.push_back(std::move(*address));
    } else {
      references.push_back({.line = number, .kind = "note", .label = std::string(rest)});
    }
  }
  return references;
}

std::optional<std::string> html_page_title(std::string_view html) {
  // Offsets found in the lower-cased copy are used to cut the original, so lower-casing must keep
  // every byte in its place; changing ASCII letters alone does.
  const std::string lower = text::ascii_lower(html);
  for (std::string_view tag : {"title", "h1"}) {
    // The search leaves out the closing ">" so that a tag with attributes, such as "<h1 class=x>",
    // is found too.
    const std::size_t open = lower.find("<" + std::string(tag));
    if (open == std::string::npos) continue;
    const std::size_t open_end = lower.find('>', open);
    if (open_end == std::string::npos) continue;
    const std::size_t close = lower.find("</" + std::string(tag), open_end + 1);
    if (close == std::string::npos) continue;
    std::string kept;
    bool in_tag = false;
    // Drops everything from "<" to the next ">", and a stray ">" as well. The order of the three
    // tests matters: `in_tag` is cleared only after the ">" itself has been passed over.
    for (char c : html.substr(open_end + 1, close - open_end - 1)) {
      if (c == '<') in_tag = true;
      if (!in_tag && c != '>') kept += c;
      if (c == '>') in_tag = false;
    }
    std::string words;
    std::size_t at = 0;
    // Joins the words with single spaces, so line breaks and runs of blanks in the markup vanish:
    // "  Sign   in\n now " becomes "Sign in now".
    while (at < kept.size()) {
      std::size_t start = at;
      while (start < kept.size() && text::is_white_space(text::decode_utf8_at(kept, start).value))
        start += text::decode_utf8_at(kept, start).length;
      std::size_t end = start;
      while (end < kept.size() && !text::is_white_space(text::decode_utf8_at(kept, end).value))
        end += text::decode_utf8_at(kept, end).length;
      if (end > start) words += (words.empty() ? "" : " ") + kept.substr(start, end - start);
      at = end;
    }
    // A title without words does not end the search; the loop goes on to the heading.
    if (!words.empty()) return words;
  }
  return std::nullopt;
}

std::string title_from_name(std::string_view name) {
  std::string_view rest = name;
  while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  while (!rest.empty() && (rest.front() == '-' || rest.front() == '_')) rest.remove_prefix(1);
  // A name of digits and separators alone would leave nothing, so the whole name is used: "404"
  // stays "404".
  std::string title(rest.empty() ? name : rest);
  std::ranges::replace(title, '-', ' ');
  std::ranges::replace(title, '_', ' ');
  // An empty name has no first character to decode, so it must return here.
  if (title.empty()) return title;
  const auto first = text::decode_utf8_at(title, 0);
  std::string upper;
  for (char32_t c : text::upper_mapping(first.value)) text::append_utf8(upper, c);
  return upper + title.substr(first.length);
}

}  // namespace morvik::ide
