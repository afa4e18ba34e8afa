/*
 * Copies an extension's skills into a project's repository under `.agents/skills`, takes them out
 * again, and at start-up settles an add that was cut short. An add reads and checks first, then
 * writes an intent file, the exclude entries, the copies and the records, and removes the intent
 * last, so whatever was interrupted can be finished or undone from the intent. Each record keeps
 * the hash of what was written, and a copy is deleted only while it still has that hash. The
 * store's enrolled_lock guards the records in the three entry points; the helpers expect it to be
 * held.
 */
#include "ide/extensions/skills_add.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

#include "common/clock.hpp"
#include "common/crypto/sha256.hpp"
#include "common/fs/inside_folder.hpp"
#include "common/fs/own_folder.hpp"
#include "common/fs/paths.hpp"
#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/json/write.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "extensions-model/install/enrolled.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/checks.hpp"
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
// 524288 bytes; a file of exactly this size is still taken.
constexpr std::uint64_t k_pack_file_limit = 512 * 1024;
// Lies in the extension's own folder in the store, not in the repository, and exists only while an
// add is under way or was cut short.
constexpr std::string_view k_skills_adding = ".skills-adding.json";

// `linked` is kept apart from `taken` because a link is refused even where this extension has a
// record, while a recorded `taken` place may be written again.
enum class SkillPlace { free, taken, linked };

// What stands at `.agents/skills/{skill}`: nothing, something, or a link on the way there.
SkillPlace skill_place(const std::filesystem::path& repository, std::string_view skill) {
  std::filesystem::path place = repository;
  for (const auto part : {std::string_view(".agents"), std::string_view("skills"), skill}) {
    place /= std::string(part);
    struct stat seen {};
    // lstat looks at the entry itself, so a link is seen as one. The first part that cannot be
    // looked up ends the walk: without `.agents` there can be nothing below it.
    if (::lstat(place.c_str(), &seen) != 0) return SkillPlace::free;
    if (S_ISLNK(seen.st_mode)) return SkillPlace::linked;
  }
  return SkillPlace::taken;
}

// The pack's file `path` in its files folder: a plain file of at most 512 KB.
std::expected<std::string, std::string> read_pack_skill(const std::filesystem::path& files, const std::string& path) {
  // The path comes from the manifest, so it is resolved against the files folder first and refused
  // when that fails.
  const auto resolved = fs::resolve_inside_folder(files, path);
  if (!resolved) return std::unexpected("The pack's " + path + " cannot be read: " + resolved.error() + ".");
  struct stat seen {};
  if (::lstat(resolved->c_str(), &seen) != 0) return std::unexpected("The pack has no " + path + ".");
  if (S_ISDIR(seen.st_mode) || S_ISLNK(seen.st_mode))
    return std::unexpected("The pack's " + path + " is a link or a folder; a pack holds only plain files.");
  if (static_cast<std::uint64_t>(seen.st_size) > k_pack_file_limit)
    return std::unexpected("The pack's " + path + " is " + std::to_string(seen.st_size / 1024) +
                           " KB, more than the 512 KB a pack's file may be.");
  // The limit is given again because the file may have grown since its size was looked up.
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
    // A folder that is already there is fine, which lets several skills share `.agents/skills`.
    // EEXIST also covers a file or a link of that name; the open below, which wants a folder and
    // follows no link, turns those down.
    if (::mkdirat(folder->get(), std::string(part).c_str(), 0777) != 0 && errno != EEXIST)
      return std::unexpected(shown.string() + " could not be made (" + text::last_os_error_text() + ").");
    auto next = platform::open_beneath(*folder, part, O_PATH | O_DIRECTORY, 0, platform::BeneathWay::by_parts);
    if (!next)
      return std::unexpected(shown.string() + " could not be made (" + text::os_error_text(next.error()) + ").");
    // From here on the next part is made relative to this descriptor, so renaming or swapping a
    // parent path meanwhile does not lead the write elsewhere.
    folder = std::move(next);
  }
  // The file is written relative to the open folder; `shown` only serves the error text.
  if (auto written = fs::write_file_atomic_at(folder->get(), "SKILL.md", shown / "SKILL.md", bytes); !written)
    return std::unexpected(written.error().sentence());
  return {};
}

// The parts of a recorded folder, each a plain name; none when one is not.
std::optional<std::vector<std::string>> plain_parts(std::string_view folder) {
  std::vector<std::string> parts;
  std::string part;
  // Runs one step past the end so that the last part is closed like the others:
  // ".agents/skills/lint" gives .agents, skills and lint. An empty part refuses the whole, so "",
  // "/a", "a//b" and "a/" give none, and a result has at least one part, which callers rely on
  // when they take back().
  for (std::size_t i = 0; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/' || folder[i] == '\\') {
      if (part.empty() || part == "." || part == "..") return std::nullopt;
      parts.push_back(std::exchange(part, {}));
    } else {
      part += folder[i];
    }
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : std::string(between)) + p;
  return out;
}

// The folder `parts` beneath the open repository, reached without following any link.
std::expected<platform::UniqueFd, std::error_code> open_parts(const platform::UniqueFd& repository,
                                                              const std::vector<std::string>& parts) {
  return platform::open_beneath(repository, joined(parts, "/"), O_PATH | O_DIRECTORY, 0,
                                platform::BeneathWay::by_parts);
}

// Does nothing for a store without an event log. `by` is set only when the person's name is more
// than white space.
void record_skills_event(ExtensionsStore& store, std::string kind, std::string summary, std::string_view repository) {
  if (!store.events) return;
  Event event;
  event.at = now_secs();
  event.kind = std::move(kind);
  event.summary = std::move(summary);
  event.repository = std::string(repository);
  if (std::string person = person_name(store.data_folder); !text::trim_white_space(person).empty())
    event.by = std::string(text::trim_white_space(person));
  store.events->record(event);
}

// Only answers whether a recorded copy still counts as in use; a file that cannot be looked at
// counts as absent.
bool is_skill_file(const std::string& repository, const std::vector<std::string>& parts) {
  std::error_code error;
  auto file = std::filesystem::path(repository);
  for (const auto& p : parts) file /= p;
  return std::filesystem::is_regular_file(file / "SKILL.md", error);
}

// The hash of the SKILL.md in the recorded `folder` beneath the repository, reached without
// following any link; none when there is no such plain file.
std::optional<std::string> copy_hash(const std::filesystem::path& repository, std::string_view folder) {
  const auto parts = plain_parts(folder);
  if (!parts) return std::nullopt;
  auto top = platform::open_folder(repository);
  if (!top) return std::nullopt;
  auto skill_folder = open_parts(*top, *parts);
  if (!skill_folder) return std::nullopt;
  // Opened with O_PATH first, which reads nothing, then reopened for reading only if it turns out
  // to be a regular file; a pipe, for example, is thus not opened for reading.
  auto file = platform::open_beneath(*skill_folder, "SKILL.md", O_PATH, 0, platform::BeneathWay::by_parts);
  auto readable = file ? platform::reopen_regular_for_reading(*file) : std::unexpected(file.error());
  if (!readable) return std::nullopt;
  auto bytes = fs::read_descriptor(readable->get(), "SKILL.md", fs::k_state_file_limit);
  if (!bytes) return std::nullopt;
  // The prefix is part of the recorded text. Hashes are compared as whole strings, so this form
  // and the one add_extension_skills records must stay the same.
  return "sha256:" + crypto::sha256_hex(*bytes);
}

// Deletes the SKILL.md of `record` and its folder once empty, never through a link.
std::expected<void, std::string> delete_copy(const std::filesystem::path& repository,
                                             const extensions::Enrolled& record) {
  const auto parts = plain_parts(record.folder);
  if (!parts) return std::unexpected(record.folder + " is not a path inside the pack.");
  auto top = platform::open_folder(repository);
  if (!top) return {};
  auto skill_folder = open_parts(*top, *parts);
  // A folder that cannot be reached, like a repository that cannot be opened, counts as already
  // deleted, so an undo can be repeated.
  if (!skill_folder) return {};
  auto shown = repository;
  for (const auto& p : *parts) shown /= p;
  // An absent SKILL.md is no failure, for the same reason.
  if (::unlinkat(skill_folder->get(), "SKILL.md", 0) != 0 && errno != ENOENT)
    return std::unexpected((shown / "SKILL.md").string() + " could not be removed (" + text::last_os_error_text() +
                           ").");
  auto parent_parts = *parts;
  const auto last = parent_parts.back();
  parent_parts.pop_back();
  // The folder is removed by name from its parent, so the parent is opened: the repository itself
  // when the record has one part, else the parts before the last. AT_REMOVEDIR takes only an empty
  // folder, so one holding other files stays, and the dropped result means that this is no error.
  if (auto parent = parent_parts.empty() ? platform::open_folder(repository) : open_parts(*top, parent_parts))
    (void)::unlinkat(parent->get(), last.c_str(), AT_REMOVEDIR);
  return {};
}

// Removes the recorded `folder` beneath the repository when it is empty, never through a link.
void remove_empty_folder(const std::filesystem::path& repository, std::string_view folder) {
  auto parts = plain_parts(folder);
  if (!parts) return;
  auto top = platform::open_folder(repository);
  if (!top) return;
  const auto last = parts->back();
  parts->pop_back();
  if (auto parent = parts->empty() ? platform::open_folder(repository) : open_parts(*top, *parts))
    (void)::unlinkat(parent->get(), last.c_str(), AT_REMOVEDIR);
}

// Removes `.agents/skills` and `.agents` beneath the repository when they are empty.
void remove_empty_agents_folders(const std::filesystem::path& repository) {
  // `.agents` has to open as a real folder before either is touched. `skills` goes first, since
  // `.agents` cannot be empty while it is there; each removal fails quietly when something else is
  // inside.
  auto top = platform::open_folder(repository);
  if (!top) return;
  if (auto agents = open_parts(*top, {".agents"})) {
    (void)::unlinkat(agents->get(), "skills", AT_REMOVEDIR);
    (void)::unlinkat(top->get(), ".agents", AT_REMOVEDIR);
  }
}

// Takes the block entries of `leaving` (folders beneath `repository`) out of their exclude files,
// except those a recorded copy still on disk needs: the records of every other installed extension
// and `own`, standing for those of `id`.
std::expected<void, std::string> drop_unused_entries(ExtensionsStore& store, std::string_view id,
                                                     const std::vector<extensions::Enrolled>& own,
                                                     const std::filesystem::path& repository,
                                                     const std::vector<std::string>& leaving) {
  if (leaving.empty()) return {};
  std::vector<ExcludeEntries> in_use;
  // A record whose SKILL.md is no longer on disk protects nothing, so its entry may go.
  const auto consider = [&](const extensions::Enrolled& r) {
    const auto parts = plain_parts(r.folder);
    if (!parts || !is_skill_file(r.repository, *parts)) return;
    for (auto& group : skill_exclude_entries(r.repository, {r.folder})) in_use.push_back(std::move(group));
  };
  // The extension `id` is left out here because its records on disk may still list what is
  // leaving; `own` is the list that counts for it.
  for (const auto& installed : extensions::read_installed_extensions(store.folder, extensions::built_in_host_profile(),
                                                                     desktop_manifest_dialect()))
    if (installed.manifest.id != id)
      for (const auto& r : extensions::read_enrolled_skills(store.folder, installed.manifest.id)) consider(r);
  for (const auto& r : own) consider(r);
  for (auto group : skill_exclude_entries(repository, leaving)) {
    // Only entries of the same exclude file are compared, as exact text. When lint and review are
    // leaving and another recorded copy needs review in that file, only lint is taken out of the
    // block.
    for (const auto& used : in_use)
      if (used.file == group.file)
        std::erase_if(group.entries,
                      [&](const std::string& e) { return std::ranges::find(used.entries, e) != used.entries.end(); });
    if (auto updated = update_skills_block(group.file, {}, group.entries); !updated)
      return std::unexpected(updated.error());
  }
  return {};
}

std::filesystem::path adding_file(const ExtensionsStore& store, std::string_view id) {
  // For morvik.notes this is morvik.notes/.skills-adding.json in the store's folder;
  // finish_adding_skills looks for exactly this name one level down.
  return store.folder / std::string(id) / std::string(k_skills_adding);
}

void forget_adding(const ExtensionsStore& store, std::string_view id) {
  (void)fs::remove_entry(adding_file(store, id));
}

// Repositories are compared by path key, so two spellings with the same key are one repository;
// the skill's id has to match exactly.
bool is_recorded(const std::vector<extensions::Enrolled>& records, std::string_view repository,
                 std::string_view skill) {
  return std::ranges::any_of(
      records, [&](const auto& r) { return fs::same_path_key(r.repository, repository) && r.skill == skill; });
}

// Undoes an add its intent `adding` names: each copy still holding what that add wrote and
// recorded by no earlier add is deleted, with its block entry when nothing else needs it.
std::expected<void, std::string> undo_adding(ExtensionsStore& store, std::string_view id,
                                             const std::vector<extensions::Enrolled>& adding) {
  // Read from disk, not taken from the caller: a put that failed before its records were written
  // is judged by the earlier ones, and a skill recorded by an earlier add keeps its copy and its
  // entry.
  const auto records = extensions::read_enrolled_skills(store.folder, id);
  std::map<std::string, std::vector<std::string>> leaving;  // by repository
  for (const auto& record : adding) {
    const std::filesystem::path repository{record.repository};
    const auto hash = copy_hash(repository, record.folder);
    // A copy with another hash was changed by someone since and stays on disk. Returning on a
    // failed deletion leaves the intent in place, so the next start tries again.
    if (hash == record.hash && !is_recorded(records, record.repository, record.skill)) {
      if (auto deleted = delete_copy(repository, record); !deleted) return deleted;
    } else if (!hash && !is_recorded(records, record.repository, record.skill)) {
      remove_empty_folder(repository, record.folder);  // made, killed before its SKILL.md was written
    }
    // Collected for changed copies too: a file left behind loses its block entry unless another
    // recorded copy needs it.
    if (!is_recorded(records, record.repository, record.skill)) leaving[record.repository].push_back(record.folder);
  }
  for (const auto& [repository, folders] : leaving) {
    if (auto dropped = drop_unused_entries(store, id, records, repository, folders); !dropped) return dropped;
    remove_empty_agents_folders(repository);
  }
  // Last, because the intent is the only list of what is to be undone.
  forget_adding(store, id);
  return {};
}

// Puts the skills `adding` records into the repository, after its intent was written: their block
// entries, the copies `bytes` (by skill) and the records; then the intent goes. A failure part-way
// undoes what was written.
std::expected<void, std::string> put_skills(ExtensionsStore& store, std::string_view id,
                                            const std::vector<extensions::Enrolled>& adding,
                                            const std::map<std::string, std::string>& bytes) {
  // An intent without records has nothing to put, and front() below needs at least one.
  if (adding.empty()) {
    forget_adding(store, id);
    return {};
  }
  // The first record's repository stands for the whole list; both callers pass records of a single
  // repository.
  const std::string repository = adding.front().repository;
  const std::filesystem::path folder{repository};
  std::vector<std::string> folders;
  for (const auto& r : adding) folders.push_back(r.folder);
  // The outcome of the undo is dropped so that the first reason is the one reported. If the undo
  // fails as well, the intent is still there for the next start.
  const auto failed = [&](std::string why) -> std::expected<void, std::string> {
    (void)undo_adding(store, id, adding);
    return std::unexpected(std::move(why));
  };
  // The entries go in before the copies, so that no copy stands in the repository without its
  // entry, even when the program is killed in between.
  for (const auto& group : skill_exclude_entries(folder, folders))
    if (auto updated = update_skills_block(group.file, group.entries, {}); !updated)
      return failed("Nothing was copied: " + updated.error());
  // at() throws for a skill without bytes, so `bytes` must cover every skill in `adding`. Both
  // callers see to that before calling.
  for (const auto& r : adding)
    if (auto written = write_skill(folder, r.skill, bytes.at(r.skill)); !written) return failed(written.error());
  auto records = extensions::read_enrolled_skills(store.folder, id);
  for (const auto& r : adding) {
    // An earlier record of the same skill in the same repository is replaced, so adding twice
    // leaves one record with the newer hash and time. Records of other repositories stay.
    std::erase_if(records,
                  [&](const auto& o) { return fs::same_path_key(o.repository, repository) && o.skill == r.skill; });
    records.push_back(r);
  }
  if (auto written = extensions::write_enrolled_skills(store.folder, id, records); !written)
    return failed(written.error());
  // A kill just before this line leaves both records and intent. The next start then finds copies
  // that match, puts the same skills again and arrives at the same state.
  forget_adding(store, id);
  return {};
}

// The pack's SKILL.md of every skill, by skill id, all read before anything is written.
std::expected<std::map<std::string, std::string>, std::string> read_pack_skills(
    const ExtensionsStore& store, const extensions::InstalledExtension& installed) {
  const auto files = store.folder / installed.manifest.id / "files";
  std::map<std::string, std::string> out;
  for (const auto& skill : installed.manifest.contributes.skills) {
    // The first skill that cannot be read refuses the whole set, so a pack is not copied in part.
    auto bytes = read_pack_skill(files, skill.path);
    if (!bytes) return std::unexpected(bytes.error());
    out[skill.id] = std::move(*bytes);
  }
  return out;
}

}  // namespace

// Up to the writing of the intent this only reads, so the refusals before it leave the repository
// as it was. Both locks are held to the end, which keeps the installed pack and the records steady
// between the checks and the writes.
std::expected<std::string, std::string> add_extension_skills(ExtensionsStore& store, const ProjectsStore* projects,
                                                             SessionRegistry* sessions, std::string_view id,
                                                             std::string_view repository) {
  // One change of this extension at a time, then one writer of the skills' records.
  std::shared_ptr<std::mutex> operation;
  // Without a host there is no lock for this extension, and enrolled_lock alone orders the work.
  if (const auto* host = store.extension_host.get()) operation = (*host)->operation_lock(id);
  // Declared after `operation`, so it is released before the shared pointer lets go of the mutex.
  std::unique_lock<std::mutex> one_change;
  if (operation) one_change = std::unique_lock(*operation);
  std::lock_guard one_writer(store.enrolled_lock);

  const auto installed = extensions::load_installed_extension(store.folder, id, extensions::built_in_host_profile(),
                                                              desktop_manifest_dialect());
  if (!installed) return std::unexpected(extensions::not_installed(id));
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
  // `sessions` may be null, and then nobody is asked whether an agent works there.
  if (sessions)
    if (const auto working = find_session_in_folder(*sessions, repository))
      return std::unexpected(working->label +
                             " is working in that checkout; one writer at a time there (law 8). Try again when it is "
                             "done.");
  const std::string folder_name = std::string(fs::file_name_text(repository));
  // Every place is checked before the first copy. Suppose lint is free and review is someone
  // else's folder: the add is refused and lint is not copied either. A place this extension
  // recorded for this repository passes, so the skills can be added again.
  const auto records = extensions::read_enrolled_skills(store.folder, id);
  for (const auto& skill : skills) {
    const auto place = skill_place(folder, skill.id);
    if (place == SkillPlace::linked || (place == SkillPlace::taken && !is_recorded(records, repository, skill.id)))
      return std::unexpected(folder_name + " already has a skill called " + skill.id +
                             " that this pack did not add, so nothing was copied.");
  }
  auto bytes = read_pack_skills(store, *installed);
  if (!bytes) return std::unexpected("Nothing was copied: " + bytes.error());

  // What this add will record is written first, as its intent: a start after a kill part-way
  // finishes the add, or undoes it, by this record.
  std::vector<extensions::Enrolled> adding;
  std::vector<std::string> copied;
  for (const auto& skill : skills) {
    // A skill lint is recorded with the folder .agents/skills/lint, relative to the repository,
    // and with the hash of the bytes just read, which later tells an untouched copy from a changed
    // one.
    adding.push_back({std::string(repository), skill.id, std::string(k_skills_root) + "/" + skill.id,
                      "sha256:" + crypto::sha256_hex(bytes->at(skill.id)), now_secs()});
    copied.push_back(skill.id);
  }
  // Has the form of the enrolled records, because finish_adding_skills reads it back with
  // read_enrolled_text. Written whole or not at all, so a kill here does not leave half an intent.
  if (auto written = fs::write_file_atomic(adding_file(store, id), json::write_text(adding, json::Layout::pretty));
      !written)
    return std::unexpected("Nothing was copied: " + written.error().sentence());
  if (auto put = put_skills(store, id, adding, *bytes); !put) return std::unexpected(put.error());

  std::string names;
  for (const auto& skill : copied) names += (names.empty() ? "" : ", ") + skill;
  // Reached only when the copies and the records are written, so the log does not report an add
  // that was undone.
  record_skills_event(store, "skills-added", manifest.name + " added " + names + " to " + folder_name + ".",
                      repository);
  return "Copied " + extensions::skill_count_text(copied.size()) + " into " + folder_name + "'s " +
         std::string(k_skills_root) + " (written, not committed): " + names +
         ". Agents there route to them by their frontmatter.";
}

// Takes this extension's skills out of one repository. Its records there are dropped whether a
// copy was deleted, was already missing or was kept because it had changed; the result names the
// kept ones apart.
std::expected<TakeOutResult, std::string> take_out_skills(ExtensionsStore& store, SessionRegistry* sessions,
                                                          std::string_view id, std::string_view repository) {
  std::lock_guard one_writer(store.enrolled_lock);
  std::vector<extensions::Enrolled> here, others;
  // `others` is what remains recorded; it protects entries still needed and is written back at the
  // end.
  for (auto& r : extensions::read_enrolled_skills(store.folder, id))
    (fs::same_path_key(r.repository, repository) ? here : others).push_back(std::move(r));
  const std::string folder_name = std::string(fs::file_name_text(repository));
  if (here.empty()) return std::unexpected("This pack has added no skills to " + folder_name + ".");
  const std::filesystem::path folder{std::string(repository)};
  std::error_code error;
  // A repository that is no longer on this computer is no refusal: each of its records counts as
  // taken out and the disk is left alone.
  const bool present = std::filesystem::is_directory(folder, error);
  if (present && sessions)
    if (const auto working = find_session_in_folder(*sessions, repository))
      return std::unexpected(working->label +
                             " is working in that checkout; one writer at a time there (law 8). Try again when it is "
                             "done.");
  auto top =
      present ? platform::open_folder(folder) : std::unexpected(std::make_error_code(std::errc::not_a_directory));

  TakeOutResult result;
  std::vector<std::string> leaving;
  for (const auto& record : here) {
    const auto parts = plain_parts(record.folder);
    if (!parts) return std::unexpected(record.folder + " is not a path inside the pack.");
    // Puts the skill in the result and its folder among those whose block entries may go. A kept
    // copy does not come here, so its entry stays in the exclude file.
    const auto gone = [&] {
      result.taken_out.push_back(record.skill);
      leaving.push_back(record.folder);
    };
    auto skill_folder = top ? open_parts(*top, *parts) : std::unexpected(top.error());
    if (!skill_folder) {
      gone();
      continue;
    }
    auto file = platform::open_beneath(*skill_folder, "SKILL.md", O_PATH, 0, platform::BeneathWay::by_parts);
    auto readable = file ? platform::reopen_regular_for_reading(*file) : std::unexpected(file.error());
    auto bytes = readable ? fs::read_descriptor(readable->get(), "SKILL.md", fs::k_state_file_limit)
                          : std::unexpected(fs::ReadError{fs::ReadError::Kind::missing, {}, {}, {}});
    if (!bytes) {
      gone();
      continue;
    }
    if ("sha256:" + crypto::sha256_hex(*bytes) != record.hash) {
      // Its record still goes with the rest, so the file now belongs to the repository, and a
      // later add of this pack finds the place taken and refuses.
      result.kept.push_back(record.skill);
      continue;
    }
    // Returning here leaves the records unwritten. A repeat then finds the copies already deleted
    // missing, counts them as taken out and goes on with the rest.
    if (auto deleted = delete_copy(folder, record); !deleted) return std::unexpected(deleted.error());
    gone();
  }

  // Passes `others`, since the records on disk still list the folders that are leaving and would
  // otherwise keep their entries alive.
  if (present)
    if (auto dropped = drop_unused_entries(store, id, others, folder, leaving); !dropped)
      return std::unexpected(dropped.error());
  if (present) remove_empty_agents_folders(folder);
  if (auto written = extensions::write_enrolled_skills(store.folder, id, others); !written)
    return std::unexpected(written.error());
  const auto installed = extensions::load_installed_extension(store.folder, id, extensions::built_in_host_profile(),
                                                              desktop_manifest_dialect());
  // Records can outlive a pack that no longer loads; the event then names it by its id.
  const std::string name = installed ? installed->manifest.name : std::string(id);
  record_skills_event(store, "skills-taken-out", name + "'s skills were taken out of " + folder_name + ".", repository);
  return result;
}

// Settles each intent left in the store: an unusable one is dropped, one that still fits the pack
// and the repository is finished, another is undone. One extension's failure does not keep the
// next from its turn.
void finish_adding_skills(ExtensionsStore& store) {
  std::error_code ec;
  std::filesystem::directory_iterator it(store.folder, ec);
  if (ec) return;
  std::vector<std::string> ids;
  // The ids are gathered before any work starts, because the loop below writes and removes files
  // in these folders. A directory is listed in no set order, so they are sorted to make the
  // outcome repeatable.
  for (const auto& entry : it)
    if (std::error_code e; std::filesystem::is_regular_file(entry.path() / std::string(k_skills_adding), e))
      ids.push_back(entry.path().filename().string());
  std::ranges::sort(ids);
  std::lock_guard one_writer(store.enrolled_lock);
  for (const auto& id : ids) {
    const auto text = fs::read_state_file(adding_file(store, id), fs::k_state_file_limit);
    const auto adding = text ? extensions::read_enrolled_text(*text) : std::vector<extensions::Enrolled>{};
    // For an empty list all_of calls nothing, so front() is not reached. Records of several
    // repositories are no intent that add_extension_skills writes, and put_skills could not handle
    // them.
    const bool one_repository = std::ranges::all_of(
        adding, [&](const auto& r) { return fs::same_path_key(r.repository, adding.front().repository); });
    if (adding.empty() || !one_repository) {
      forget_adding(store, id);
      continue;
    }
    // What the killed writer left half written beside the copies and the exclude files goes first.
    for (const auto& r : adding) {
      const std::filesystem::path repository{r.repository};
      // remove_abandoned_siblings works by path, so a place reached through a link, or a folder
      // with parts that are not plain names, is left alone.
      if (skill_place(repository, r.skill) != SkillPlace::linked && plain_parts(r.folder))
        (void)fs::remove_abandoned_siblings(repository / r.folder / "SKILL.md");
    }
    std::vector<std::string> folders;
    for (const auto& r : adding) folders.push_back(r.folder);
    for (const auto& group : skill_exclude_entries(adding.front().repository, folders))
      (void)fs::remove_abandoned_siblings(group.file);
    // Finished when the pack still holds exactly what the add read and each place is free, holds
    // what the add wrote or an earlier add's copy; else undone.
    const auto installed = extensions::load_installed_extension(store.folder, id, extensions::built_in_host_profile(),
                                                                desktop_manifest_dialect());
    auto bytes = installed ? read_pack_skills(store, *installed) : std::unexpected(std::string("not installed"));
    const auto records = extensions::read_enrolled_skills(store.folder, id);
    const bool finishable = bytes && std::ranges::all_of(adding, [&](const extensions::Enrolled& r) {
                              const auto found = bytes->find(r.skill);
                              // When the pack was updated after the kill, its bytes no longer hash
                              // to what the intent says, and the add is undone instead of finished
                              // with other content.
                              if (found == bytes->end() || "sha256:" + crypto::sha256_hex(found->second) != r.hash)
                                return false;
                              const std::filesystem::path repository{r.repository};
                              const auto place = skill_place(repository, r.skill);
                              if (place == SkillPlace::free) return true;
                              if (place == SkillPlace::linked) return false;
                              // Taken: by what the killed add wrote, by an earlier add's copy, or by the folder the
                              // killed add made before it could write the copy in it.
                              const auto hash = copy_hash(repository, r.folder);
                              // A SKILL.md with some other hash and no record belongs to someone
                              // else. It stops the finish, and undo_adding leaves it in place
                              // because the hash differs.
                              return !hash || hash == r.hash || is_recorded(records, r.repository, r.skill);
                            });
    // `finishable` implies that `bytes` holds a value. When put_skills fails it has already tried
    // to undo; the call below then goes over the same intent once more.
    if (finishable && put_skills(store, id, adding, *bytes)) continue;
    (void)undo_adding(store, id, adding);
  }
}

}  // namespace morvik::ide
