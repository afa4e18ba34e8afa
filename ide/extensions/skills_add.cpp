#include "ide/extensions/skills_add.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "common/clock.hpp"
#include "common/crypto/sha256.hpp"
#include "common/fs/inside_folder.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "extensions-model/install/enrolled.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/host_profile.hpp"
#include "ide/events/event_log.hpp"
#include "ide/extensions/agent_start.hpp"
#include "ide/extensions/installed_extensions.hpp"
#include "ide/extensions/library_start.hpp"
#include "ide/extensions/skills_block.hpp"
#include "ide/projects/person.hpp"
#include "ide/projects/projects_store.hpp"
#include "platform/beneath.hpp"

namespace morvik::ide {

namespace {

constexpr std::string_view k_skills_root = ".agents/skills";
constexpr std::uint64_t k_pack_file_limit = 512 * 1024;

std::string folder_name_of(std::string_view repository) {
  const auto last = fs::last_component(repository);
  return std::string(last.empty() ? repository : last);
}

enum class SkillPlace { free, taken, linked };

// What stands at `.agents/skills/{skill}`: nothing, something, or a link on the way there.
SkillPlace skill_place(const std::filesystem::path& repository, std::string_view skill) {
  std::filesystem::path place = repository;
  for (const auto part : {std::string_view(".agents"), std::string_view("skills"), skill}) {
    place /= std::string(part);
    struct stat seen {};
    if (::lstat(place.c_str(), &seen) != 0) return SkillPlace::free;
    if (S_ISLNK(seen.st_mode)) return SkillPlace::linked;
  }
  return SkillPlace::taken;
}

// The pack's file `path` in its files folder: a plain file of at most 512 KB.
std::expected<std::string, std::string> read_pack_skill(const std::filesystem::path& files, const std::string& path) {
  const auto resolved = fs::resolve_inside_folder(files, path);
  if (!resolved) return std::unexpected("The pack's " + path + " cannot be read: " + resolved.error() + ".");
  struct stat seen {};
  if (::lstat(resolved->c_str(), &seen) != 0) return std::unexpected("The pack has no " + path + ".");
  if (S_ISDIR(seen.st_mode) || S_ISLNK(seen.st_mode))
    return std::unexpected("The pack's " + path + " is a link or a folder; a pack holds only plain files.");
  if (static_cast<std::uint64_t>(seen.st_size) > k_pack_file_limit)
    return std::unexpected("The pack's " + path + " is " + std::to_string(seen.st_size / 1024) +
                           " KB, more than the 512 KB a pack's file may be.");
  auto bytes = fs::read_file(*resolved, k_pack_file_limit);
  if (!bytes) return std::unexpected("The pack's " + path + " cannot be read (" + bytes.error().reason + ").");
  return std::move(*bytes);
}

// Makes `.agents/skills/{skill}` beneath the repository, one part at a time and never through a
// link, and writes SKILL.md in it whole.
std::expected<void, std::string> write_skill(const std::filesystem::path& repository, std::string_view skill,
                                             std::string_view bytes) {
  auto folder = platform::open_folder(repository);
  if (!folder)
    return std::unexpected(repository.string() + " could not be made (" + text::os_error_text(folder.error()) + ").");
  std::filesystem::path shown = repository;
  for (const auto part : {std::string_view(".agents"), std::string_view("skills"), skill}) {
    shown /= std::string(part);
    if (::mkdirat(folder->get(), std::string(part).c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(shown.string() + " could not be made (" + text::last_os_error_text() + ").");
    auto next = platform::open_beneath(*folder, part, O_PATH | O_DIRECTORY, 0, platform::BeneathWay::by_parts);
    if (!next)
      return std::unexpected(shown.string() + " could not be made (" + text::os_error_text(next.error()) + ").");
    folder = std::move(next);
  }
  if (auto written = fs::write_file_atomic_at(folder->get(), "SKILL.md", shown / "SKILL.md", bytes); !written)
    return std::unexpected(written.error().sentence());
  return {};
}

}  // namespace

std::string skill_count_text(std::size_t count) {
  return count == 1 ? std::string("1 skill") : std::to_string(count) + " skills";
}

std::expected<std::string, std::string> add_extension_skills(ExtensionsStore& store, const ProjectsStore* projects,
                                                             SessionRegistry* sessions, std::string_view id,
                                                             std::string_view repository) {
  const auto installed = extensions::load_installed_extension(store.folder, id, extensions::built_in_host_profile(),
                                                              desktop_manifest_dialect());
  if (!installed) return std::unexpected(std::string(id) + " is not installed.");
  const auto& manifest = installed->manifest;
  if (!installed->choices.enabled) return std::unexpected(manifest.name + " is off; turn it on first.");
  const auto& skills = manifest.contributes.skills;
  if (skills.empty()) return std::unexpected(manifest.name + " brings no skills.");
  if (!is_project_repository(projects, repository))
    return std::unexpected(std::string(repository) +
                           " is not in one of your projects; skills are added only to a project's repositories.");
  const std::filesystem::path folder{std::string(repository)};
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error))
    return std::unexpected(std::string(repository) + " is not on this computer.");
  if (sessions)
    if (const auto working = find_session_in_folder(*sessions, repository))
      return std::unexpected(working->label +
                             " is working in that checkout; one writer at a time there. Try again when it is done.");
  const std::string folder_name = folder_name_of(repository);
  auto records = extensions::read_enrolled_skills(store.folder, id);
  const auto is_this = [&](const extensions::Enrolled& r, std::string_view skill) {
    return fs::same_path_key(r.repository, repository) && r.skill == skill;
  };
  for (const auto& skill : skills) {
    const bool ours = std::ranges::any_of(records, [&](const auto& r) { return is_this(r, skill.id); });
    const auto place = skill_place(folder, skill.id);
    if (place == SkillPlace::linked || (place == SkillPlace::taken && !ours))
      return std::unexpected(folder_name + " already has a skill called " + skill.id +
                             " that this pack did not add, so nothing was copied.");
  }

  std::vector<std::string> folders;
  for (const auto& skill : skills) folders.push_back(std::string(k_skills_root) + "/" + skill.id);
  for (const auto& group : skill_exclude_entries(folder, folders))
    if (auto updated = update_skills_block(group.file, group.entries, {}); !updated)
      return std::unexpected("Nothing was copied: " + updated.error());

  const auto files = store.folder / std::string(id) / "files";
  std::vector<std::string> copied;
  for (const auto& skill : skills) {
    auto bytes = read_pack_skill(files, skill.path);
    if (!bytes) return std::unexpected(bytes.error());
    if (auto written = write_skill(folder, skill.id, *bytes); !written) return std::unexpected(written.error());
    std::erase_if(records, [&](const auto& r) { return is_this(r, skill.id); });
    records.push_back({std::string(repository), skill.id, std::string(k_skills_root) + "/" + skill.id,
                       "sha256:" + crypto::sha256_hex(*bytes), now_secs()});
    copied.push_back(skill.id);
  }
  if (auto written = extensions::write_enrolled_skills(store.folder, id, records); !written)
    return std::unexpected(written.error());

  std::string names;
  for (const auto& skill : copied) names += (names.empty() ? "" : ", ") + skill;
  if (store.events) {
    Event event;
    event.at = now_secs();
    event.kind = "skills-added";
    event.summary = manifest.name + " added " + names + " to " + folder_name + ".";
    event.repository = std::string(repository);
    if (std::string person = person_name(store.data_folder); !text::trim_white_space(person).empty())
      event.by = std::string(text::trim_white_space(person));
    store.events->record(std::move(event));
  }
  return "Copied " + skill_count_text(copied.size()) + " into " + folder_name + "'s " + std::string(k_skills_root) +
         " (written, not committed): " + names + ". Agents there route to them by their frontmatter.";
}

}  // namespace morvik::ide
