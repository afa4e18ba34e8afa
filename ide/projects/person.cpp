#include "ide/projects/person.hpp"

#include "common/fs/read_file.hpp"
#include "common/json/read.hpp"
#include "common/text/unicode.hpp"

namespace morvik::ide {
namespace {

const json::Record<Person>& person_codec() {
  static const auto codec = json::Record<Person>("Person")
                                .field("name", &Person::name)
                                .field("standing", &Person::standing, json::defaulted)
                                .array_form();
  return codec;
}

}  // namespace

Person read_person(const std::filesystem::path& folder) {
  const auto bytes = fs::read_file(folder / "person.json", fs::k_state_file_limit);
  if (!bytes) return {};
  auto person = json::read_text(person_codec(), *bytes);
  return person ? std::move(*person) : Person{};
}

std::string person_name(const std::filesystem::path& folder) { return read_person(folder).name; }

std::string slug_from_name(std::string_view text, std::string_view fallback) {
  std::string slug;
  bool pending_hyphen = false;
  for (char32_t c : text::utf8_to_utf32(text)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
    if (!keep) {
      pending_hyphen = !slug.empty();
      continue;
    }
    if (pending_hyphen) slug.push_back('-');
    pending_hyphen = false;
    slug.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c));
  }
  return slug.empty() ? std::string(fallback) : slug;
}

std::filesystem::path project_folder_path(const std::filesystem::path& base, std::string_view project) {
  return base / "projects" / slug_from_name(project, "project");
}

}  // namespace morvik::ide
