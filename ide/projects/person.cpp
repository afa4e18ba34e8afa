/*
 * Keeps the person's record in person.json and turns names into slugs for folder names. Reads and
 * writes share one codec and one checked reader, which tells a missing file from one that cannot
 * be read. The plain readers drop that difference and answer an empty record; write_person needs
 * it, because a file it cannot read has to be moved away before the new one takes its place.
 */
#include "ide/projects/person.hpp"

#include <cstdio>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/fs/set_aside.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "common/text/utf8.hpp"

namespace morvik::ide {

const json::Record<Person>& json_codec(json::Tag<Person>) {
  static const auto codec = json::Record<Person>("Person")
                                .field("name", &Person::name)
                                .field("standing", &Person::standing, json::defaulted)
                                .array_form();
  return codec;
}

namespace {

// The record, the empty one for a missing file; why, for a file that is there and cannot be read.
std::expected<Person, std::string> read_person_checked(const std::filesystem::path& folder) {
  const auto bytes = fs::read_state_file(folder / "person.json", fs::k_state_file_limit);
  if (!bytes) {
    // A missing file counts as success, so a first write_person has nothing to set aside.
    if (bytes.error().kind == fs::ReadError::Kind::missing) return Person{};
    return std::unexpected(bytes.error().reason);
  }
  return json::read_text(json_codec(json::Tag<Person>{}), *bytes);
}

}  // namespace

Person read_person(const std::filesystem::path& folder) { return read_person_checked(folder).value_or(Person{}); }

std::string person_name(const std::filesystem::path& folder) { return read_person(folder).name; }

std::expected<Person, std::string> write_person(const std::filesystem::path& folder, const Person& person) {
  // Trimming comes first, so a name of white space alone is refused before the disk is touched.
  const Person trimmed{std::string(text::trim_white_space(person.name)),
                       std::string(text::trim_white_space(person.standing))};
  if (trimmed.name.empty())
    return std::unexpected(std::string("A recorded decision carries the name of the person who made it; give yours."));
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made)
    return std::unexpected("could not create " + text::lossy_utf8(folder.string()) + " (" + text::os_error_text(made) +
                           ")");
  // A file that cannot be read is moved aside before it is written over, never lost.
  if (auto current = read_person_checked(folder); !current) {
    // If the move fails, the return below leaves person.json unwritten.
    auto aside = fs::set_aside_before_writing(folder / "person.json", current.error());
    if (!aside) return std::unexpected(std::move(aside.error()));
    std::fprintf(stderr, "who you are: %s\n", aside->c_str());
  }
  const std::string bytes = json::write_text(json_codec(json::Tag<Person>{}), trimmed, json::Layout::pretty) + "\n";
  auto written = fs::write_file_atomic(folder / "person.json", bytes, k_person_write_options);
  if (!written)
    return std::unexpected("could not save who you are (" + text::os_error_text(written.error().error) + ")");
  return trimmed;
}

// A hyphen is written only when a kept character follows, so a run gives one hyphen and a trailing
// run none: "My Shop!" sets the flag at the space, writes "-s" at the S, and ends as "my-shop"
// with the flag still set.
std::string slug_from_name(std::string_view text, std::string_view fallback) {
  std::string slug;
  bool pending_hyphen = false;
  for (char32_t c : text::utf8_to_utf32(text)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!keep) {
      // Stays false while the slug is empty, so leading marks add no hyphen.
      pending_hyphen = !slug.empty();
      continue;
    }
    if (pending_hyphen) slug.push_back('-');
    pending_hyphen = false;
    slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
  }
  // The fallback is returned as given, without being slugged.
  return slug.empty() ? std::string(fallback) : slug;
}

std::filesystem::path project_folder_path(const std::filesystem::path& base, std::string_view project) {
  return base / "projects" / slug_from_name(project, "project");
}

}  // namespace morvik::ide
