#include "ide/projects/projects_file.hpp"

#include "common/json/read.hpp"

namespace morvik::ide {

const json::Words<AccountVendor>& json_codec(json::Tag<AccountVendor>) {
  static const json::Words<AccountVendor> codec(
      "AccountVendor",
      {{"claude", AccountVendor::claude}, {"codex", AccountVendor::codex}, {"github", AccountVendor::github}});
  return codec;
}

const json::Record<Archived>& json_codec(json::Tag<Archived>) {
  static const auto codec =
      json::Record<Archived>("Archived").field("at", &Archived::at).field("by", &Archived::by).array_form();
  return codec;
}

const json::Record<RecordsFolder>& json_codec(json::Tag<RecordsFolder>) {
  static const auto codec = json::Record<RecordsFolder>("RecordsFolder")
                                .field("folder", &RecordsFolder::folder)
                                .field("at", &RecordsFolder::at)
                                .field("by", &RecordsFolder::by)
                                .array_form();
  return codec;
}

const json::Record<Repository>& json_codec(json::Tag<Repository>) {
  static const auto codec = json::Record<Repository>("Repository")
                                .field("path", &Repository::path)
                                .field("name", &Repository::name)
                                .field("uses", &Repository::uses, json::defaulted | json::omit_empty)
                                .field("accounts", &Repository::accounts, json::defaulted | json::omit_empty)
                                .array_form();
  return codec;
}

const json::Record<Project>& json_codec(json::Tag<Project>) {
  static const auto codec = json::Record<Project>("Project")
                                .field("name", &Project::name)
                                .field("repositories", &Project::repositories, json::defaulted)
                                .field("accounts", &Project::accounts, json::defaulted | json::omit_empty)
                                .field("archived", &Project::archived, json::defaulted | json::omit_empty)
                                .field("records", &Project::records, json::defaulted | json::omit_empty)
                                .array_form();
  return codec;
}

const json::Record<ProjectsFile>& json_codec(json::Tag<ProjectsFile>) {
  static const auto codec = json::Record<ProjectsFile>("ProjectsFile")
                                .field("projects", &ProjectsFile::projects, json::defaulted)
                                .array_form();
  return codec;
}

std::expected<ProjectsFile, std::string> deserialize_projects_file(std::string_view bytes) {
  return json::read_text<ProjectsFile>(bytes);
}

std::string serialize_projects_file(const std::vector<Project>& projects) {
  ProjectsFile file{projects};
  std::string text = json::write_text(file, json::Layout::pretty);
  text.push_back('\n');
  return text;
}

}  // namespace morvik::ide
