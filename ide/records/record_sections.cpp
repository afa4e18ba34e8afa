/*
 * Appends dated sections to Markdown records, and checks that an investigation mentions each of
 * its sections. append_record_section turns the given name into a file name, resolves the folders
 * to their real paths, and only then writes heading and words together, so each refusal before
 * that leaves the disk untouched. The two investigation helpers work from one shared list and
 * touch no files; nothing here calls them on the append path.
 */
#include "ide/records/record_sections.hpp"

#include <algorithm>
#include <chrono>

#include "common/fs/append.hpp"
#include "common/fs/file_kind.hpp"
#include "common/fs/paths.hpp"
#include "common/text/ascii.hpp"
#include "common/text/join.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

// The order matters: missing names are reported in it and the shape is shown in it.
constexpr std::string_view k_investigation[] = {"Evidence",       "Root causes",  "Options",
                                                "Recommendation", "Not verified", "The person's pick"};

// The front character must be a letter or digit, which keeps out "-x" and ".hidden"; emptiness is
// tested first because front() needs a character. A "/" is not among the allowed characters, so a
// part can never hold another folder level.
bool record_part_ok(std::string_view part) {
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (part.empty() || part.size() > 80 || !alnum(part.front()) || part.contains("..")) return false;
  return std::ranges::all_of(part, [&](char c) { return alnum(c) || c == ' ' || c == '.' || c == '_' || c == '-'; });
}

}  // namespace

std::expected<std::string, std::string> record_file_name(std::string_view name) {
  const std::string_view trimmed = text::trim_white_space(name);
  std::string_view rest = trimmed;
  // Only one lower-case ".md" is dropped, so "NOTES" and "NOTES.md" name the same file while
  // "NOTES.MD" becomes "NOTES.MD.md". The 80-byte limit applies after this.
  if (rest.ends_with(".md")) rest.remove_suffix(3);
  // Splits at the first slash only: "a/b/c" leaves "b/c" as the second part, which fails on its
  // slash, and "/a" fails on its empty first part.
  const auto slash = rest.find('/');
  const bool ok = slash == std::string_view::npos
                      ? record_part_ok(rest)
                      : record_part_ok(rest.substr(0, slash)) && record_part_ok(rest.substr(slash + 1));
  if (ok) return std::string(rest) + ".md";
  return std::unexpected("\"" + std::string(trimmed) +
                         "\" is not a record's name: give a name like FOUNDER-STATEMENTS, or one folder down like "
                         "handover/lane-1 \u2014 letters, digits, space . _ - \u2014 never a path.");
}

// A name counts wherever it appears in the text, in running words as well as in a heading.
std::vector<std::string> missing_investigation_sections(std::string_view text) {
  const std::string lowered = text::ascii_lower(text);
  std::vector<std::string> missing;
  for (std::string_view name : k_investigation)
    if (!lowered.contains(text::ascii_lower(name))) missing.emplace_back(name);
  return missing;
}

// Expects at least one missing name; with none, the sentence would break off after "has no".
std::string missing_investigation_text(const std::vector<std::string>& missing) {
  const std::vector<std::string> shape(std::begin(k_investigation), std::end(k_investigation));
  return "An investigation is kept with every section, and this one has no " + text::join(missing, ", ") +
         ". The shape: " + text::join(shape, " \u00b7 ") + ". Write \"none yet\" under a section with nothing in it.";
}

std::string record_section_heading(std::uint64_t at, std::string_view actor) {
  using namespace std::chrono;
  const sys_seconds time{seconds(at)};
  // Rounding down to whole days separates the calendar date from the time of day; for 60 the day
  // is 1970-01-01 and the clock reads 00:01. Seconds are not shown.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  const auto padded = [](long value, std::size_t width) {
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
  };
  return "## " + padded(static_cast<int>(date.year()), 4) + "-" + padded(static_cast<unsigned>(date.month()), 2) + "-" +
         padded(static_cast<unsigned>(date.day()), 2) + " " + padded(clock.hours().count(), 2) + ":" +
         padded(clock.minutes().count(), 2) + " UTC \u00b7 " + std::string(actor);
}

std::expected<std::filesystem::path, std::string> append_record_section(const std::filesystem::path& folder,
                                                                        std::string_view record, std::string_view text,
                                                                        std::uint64_t at, std::string_view actor) {
  auto name = record_file_name(record);
  if (!name) return std::unexpected(std::move(name.error()));
  const std::string_view words = text::trim_white_space(text);
  if (words.empty()) return std::unexpected(std::string("`text` is required: the section's words."));
  if (!fs::is_folder(folder)) return std::unexpected("The records folder " + folder.string() + " is not there.");
  const std::filesystem::path file = folder / *name;
  const std::filesystem::path parent = file.parent_path();
  // For a one-part name the parent is the records folder itself. A missing sub-folder is refused,
  // not created, so a mistyped name leaves no new folder behind.
  if (!fs::is_folder(parent))
    return std::unexpected("There is no folder " + parent.string() +
                           " in the records; a record goes in a folder that is already there.");
  std::error_code error;
  // canonical follows links and needs paths that exist, hence the folder checks first. Both sides
  // are resolved, so a records folder that is itself reached through a link still compares
  // correctly with its sub-folders.
  const auto real_folder = std::filesystem::canonical(folder, error);
  if (error) return std::unexpected(text::os_error_text(error));
  const auto real_parent = std::filesystem::canonical(parent, error);
  if (error) return std::unexpected(text::os_error_text(error));
  if (!fs::is_inside(real_parent.string(), real_folder.string()))
    return std::unexpected("\"" + std::string(text::trim_white_space(record)) +
                           "\" leads outside the records folder, so nothing was written.");

  // The file is opened in the checked folder and never through a link, so a record that is a link
  // cannot carry the words elsewhere.
  const std::filesystem::path target = real_parent / file.filename();
  // symlink_status looks at the entry itself, so even a link leading nowhere counts as existing.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(target, error));
  // Earlier sections end in a line feed, so the extra one in front leaves a blank line between
  // sections.
  const std::string section =
      (existed ? "\n" : "") + record_section_heading(at, actor) + "\n\n" + std::string(words) + "\n";
  if (auto appended = fs::append_to_file(target, section); !appended) {
    // The unwritable kind means the file opened and the write then failed; other kinds are told as
    // a failure to open. The message shows the path built from the caller's folder, not the
    // resolved one.
    const bool opened = appended.error().kind == fs::AppendError::Kind::unwritable;
    return std::unexpected(file.string() + (opened ? " could not be written (" : " could not be opened (") +
                           appended.error().reason + ")");
  }
  return file;
}

}  // namespace morvik::ide
