/*
 * Keeps a change to an installed extension for the next restart when its folder is in use, and
 * applies it then. leave_change_waiting fills a pending folder, writing the record last;
 * pending_extension_changes lists such records, and apply_waiting_changes_at_start hands them one
 * by one to apply_waiting_extension_change. A folder that is still busy leaves the record for a
 * later start, while an attempt clears it whether it succeeded or failed. Outcomes are told
 * through the event log as well as the return values.
 */
#include "extensions-host/pending_changes.hpp"

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/extension_install.hpp"
#include "extensions-host/library_fetch.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/validation/checks.hpp"
#include "extensions-model/validation/pack_check.hpp"
#include "platform/process_table.hpp"

namespace morvik::extensions {

namespace {

// `change` with the processes holding a file open in the folder it needs free.
Pending with_holders(const std::filesystem::path& extensions_folder, Pending change) {
  // Holders come and go, so an earlier list is dropped and the processes are looked up again. If
  // no folder is needed, the list stays empty.
  change.held_by.clear();
  if (const auto needed = change_files_folder(extensions_folder, change))
    for (auto& holder : platform::file_holders(*needed))
      change.held_by.push_back({std::move(holder.name), holder.pid, holder.ide});
  return change;
}

// A refusal's sentence as a clause of the sentences about the change: without its final full stop.
std::string clause_of(std::string sentence) {
  while (sentence.ends_with('.')) sentence.pop_back();
  return sentence;
}

// Puts the waiting update or roll back of `waiting` in place, or says why it could not be: what
// was kept for it must be what the person was shown, and a library version is checked once more
// against the revocations of the stored index.
std::expected<void, std::string> apply_kept_change(ExtensionHost& host, bool enabled, const Waiting& waiting,
                                                   const Clock& clock) {
  const std::string& id = waiting.shown.id;
  const auto pending = pending_folder_path(host.extensions_folder(), id);
  if (!pending) return std::unexpected(pending.error());
  if (!waiting.apply) return std::unexpected(std::string("nothing was kept to apply it with"));
  if (const auto* pack_change = std::get_if<ApplyPack>(&*waiting.apply)) {
    // The pack is checked again from disk, and its hash and id must equal what was recorded,
    // because the files may have changed between the showing and the restart.
    auto pack = component_check(*pending / "pack", host.profile());
    if (!pack) return std::unexpected(pack.error());
    if (pack->pack_hash != pack_change->content_hash || pack->manifest.id != id)
      return std::unexpected(std::string("what was kept for it changed on this computer since it was shown"));
    auto put = install_pack_files(host, *pack, waiting.by, enabled, clock);
    if (!put) return std::unexpected(put.error());
    return {};
  }
  const auto& library = std::get<ApplyLibrary>(*waiting.apply);
  // The bytes are kept beyond read_bundle because apply_bundle takes them as well as the parsed
  // bundle.
  const auto bytes = fs::read_state_bytes(*pending / "bundle.mvx", k_library_bundle_limit);
  if (!bytes) return std::unexpected("its bundle is no longer kept (" + bytes.error().sentence() + ")");
  auto bundle = read_bundle(*bytes, library.current.publisher_key, host.profile());
  if (!bundle) return std::unexpected(bundle.error().message);
  // Hash, id and version must all match. A bundle that reads correctly with the recorded key could
  // still be another version or another extension.
  if (bundle->content_hash != library.current.content_hash || bundle->manifest.id != id ||
      bundle->manifest.version != library.current.version)
    return std::unexpected(std::string("what was kept for it is not what was shown"));
  if (const auto index = read_stored_library_index(host.extensions_folder(), host.library_trust)) {
    // The key is asked about before the bundle, so if both are revoked the key is the reason
    // given.
    if (library_key_revoked(*index, library.current.publisher_key))
      return std::unexpected(std::string("the key that signed it has been revoked since"));
    if (auto revoked = refuse_revoked_bundle(index->revoked.bundles, library.current.content_hash); !revoked)
      return std::unexpected(revoked.error().message);
  }
  (void)unload_extension(host, id);
  // Reached after the tests above have passed, so a refused bundle leaves the running program and
  // its actions alone.
  host.services().remove_extension_actions(id);
  auto put = apply_bundle(host, *bundle, *bytes, library.current, library.previous, library.granted_by, clock, enabled);
  if (!put) return std::unexpected(put.error());
  return {};
}

// Tells the event log what became of a change that was tried: why it was not applied, or the
// version an update or roll back led to. A removal records its own event.
void post_waiting_outcome(ExtensionHost& host, const Waiting& waiting, const std::expected<void, std::string>& done,
                          const Clock& clock) {
  const Pending& change = waiting.shown;
  HostEvent event;
  event.at = now_secs(clock);
  // The error is set between a colon and a full stop, as in "was not applied: its bundle is no
  // longer kept (...). 1.0 stays.", so it must arrive without a full stop of its own.
  if (!done) {
    event.kind = "extension-failed";
    event.summary = change.name + "'s change that waited for a restart was not applied: " + done.error() + ". " +
                    change.from + " stays.";
  } else if (change.change == ChangeKind::remove) {
    return;
  } else {
    const bool update = change.change == ChangeKind::update;
    event.kind = update ? "extension-updated" : "extension-rolled-back";
    event.summary = change.name + " (" + change.id + ") " + (update ? "went from " : "went back from ") + change.from +
                    " to " + change.to.value_or("") + ", at the restart it waited for.";
    if (!text::trim_white_space(waiting.by).empty()) event.by = waiting.by;
  }
  host.services().post_event(std::move(event));
}

}  // namespace

// Walks the installed extensions and looks for a record under each id, so a record whose extension
// is no longer installed is not listed. Nothing is applied or cleared here.
std::vector<Pending> pending_extension_changes(ExtensionHost& host) {
  std::vector<Pending> changes;
  const auto& folder = host.extensions_folder();
  for (const auto& installed : read_installed_extensions(folder, host.profile(), host.desktop_checks())) {
    auto waiting = read_pending_change(folder, installed.manifest.id);
    if (waiting) changes.push_back(with_holders(folder, std::move(waiting->shown)));
  }
  return changes;
}

// Has four results. "nothing" means the folder to be freed could not be determined, and
// "still_waits" that it is in use; both return early and leave the record in place. "applied" and
// "not_applied" follow an attempt, after which the record is gone.
WaitingApplied apply_waiting_extension_change(ExtensionHost& host, bool enabled, const Waiting& waiting,
                                              const Clock& clock) {
  const auto& folder = host.extensions_folder();
  const std::string& id = waiting.shown.id;
  WaitingApplied outcome{WaitingApplied::Result::nothing, waiting.shown, {}};
  outcome.change.held_by.clear();
  const auto needed = change_files_folder(folder, waiting.shown);
  if (!needed) return outcome;
  // Probed before anything is touched, so a busy folder is not left half changed. The probe's text
  // replaces the reason that was recorded when the change was put off.
  if (const auto busy = host.folder_probe(*needed)) {
    outcome.result = WaitingApplied::Result::still_waits;
    outcome.change = with_holders(folder, waiting.shown);
    outcome.change.why = *busy;
    return outcome;
  }
  std::expected<void, std::string> done;
  // A removal needs no kept files, just the id; updates and roll backs read theirs from the
  // pending folder.
  if (waiting.shown.change == ChangeKind::remove) {
    if (auto removed = remove_extension(host, id, waiting.by, clock); !removed) done = std::unexpected(removed.error());
  } else {
    done = apply_kept_change(host, enabled, waiting, clock);
  }
  // Every step's reason, a clause or a whole sentence, is placed inside the sentences about the change.
  if (!done) done = std::unexpected(clause_of(std::move(done.error())));
  // Must follow the attempt, which reads the pack or bundle from this folder. It runs after a
  // failure too, so a change that cannot be applied is not tried again at each start.
  clear_pending_extension(folder, id);
  post_waiting_outcome(host, waiting, done, clock);
  outcome.result = done ? WaitingApplied::Result::applied : WaitingApplied::Result::not_applied;
  if (!done) outcome.error = done.error();
  return outcome;
}

// Keeps `shown` for the next restart and returns the words for the person. `write_aside` puts the
// files the change needs into the pending folder and may be empty; `apply` says how to use them.
// On an error no waiting event is posted.
std::expected<std::string, std::string> leave_change_waiting(
    ExtensionHost& host, const Pending& shown, std::string_view by, std::optional<Apply> apply,
    const std::function<std::expected<void, std::string>(const std::filesystem::path& pending)>& write_aside,
    const Clock& clock) {
  const auto folder = pending_folder_path(host.extensions_folder(), shown.id);
  if (!folder) return std::unexpected(folder.error());
  std::error_code error;
  // A newer change replaces the one already waiting for the same extension, and clearing the
  // folder first keeps files of the two from mixing.
  std::filesystem::remove_all(*folder, error);
  std::filesystem::create_directories(*folder, error);
  if (error) return std::unexpected(folder->string() + " could not be made (" + text::os_error_text(error) + ").");
  // Removes the partly filled folder as well as wording the failure, so a change reported as not
  // kept does not turn up at the next start.
  const auto not_kept = [&](const std::string& why) {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    return std::unexpected(
        shown.name + " was not changed: it could not be applied now, and could not be kept for the next restart (" +
        why + ").");
  };
  if (write_aside) {
    if (auto written = write_aside(*folder); !written) return not_kept(written.error());
  }
  const std::uint64_t now = now_secs(clock);
  Waiting waiting{shown, now, std::string(text::trim_white_space(by)), std::move(apply)};
  // The processes holding the folder now say nothing about those at the restart, so they are not
  // stored; with_holders looks them up when the change is shown.
  waiting.shown.held_by.clear();
  // Written after the files, so a record means that they are complete. If the process dies before
  // this point, the folder has no pending.json and the next start clears it.
  if (auto written = fs::write_file_atomic(*folder / "pending.json", serialize_pending_change(waiting)); !written)
    return not_kept(written.error().sentence());
  const std::string words = pending_restart_text(waiting.shown);
  HostEvent event;
  event.at = now;
  event.kind = "extension-waits";
  event.summary = shown.name + " (" + shown.id + "): " + words;
  if (!text::trim_white_space(by).empty()) event.by = std::string(by);
  host.services().post_event(std::move(event));
  return words;
}

// Removes the extension now if its folder is free, or else leaves the removal waiting. Success
// means either; the returned words tell which.
std::expected<std::string, std::string> remove_or_leave_waiting(ExtensionHost& host, std::string_view id,
                                                                std::string_view by, const Clock& clock) {
  const auto installed = load_installed_extension(host.extensions_folder(), id, host.profile(), host.desktop_checks());
  if (!installed) return std::unexpected(not_installed(id));
  if (const auto reason = host.folder_probe(host.extensions_folder() / std::string(id))) {
    const Pending shown{std::string(id),
                        installed->manifest.name,
                        ChangeKind::remove,
                        installed->manifest.version,
                        std::nullopt,
                        *reason,
                        {}};
    // Passes neither `apply` nor a writer, because the id in the record is enough to carry out a
    // removal.
    return leave_change_waiting(host, shown, by, std::nullopt, {}, clock);
  }
  return remove_extension(host, id, by, clock);
}

// Returns the ids whose change was applied. One that failed or still waits is left out and does
// not stop the others.
std::vector<std::string> apply_waiting_changes_at_start(ExtensionHost& host, const Clock& clock) {
  std::vector<std::string> applied;
  const auto& folder = host.extensions_folder();
  for (const auto& installed : read_installed_extensions(folder, host.profile(), host.desktop_checks())) {
    const std::string& id = installed.manifest.id;
    // A pending folder without its record is what a change killed while it was being kept left:
    // nothing waits there.
    std::error_code error;
    // `error` keeps a folder that could not be examined from being taken for one without a record
    // and cleared.
    if (const auto pending = pending_folder_path(folder, id);
        pending && std::filesystem::is_directory(*pending, error) &&
        !std::filesystem::exists(*pending / "pending.json", error) && !error)
      clear_pending_extension(folder, id);
    const auto waiting = read_pending_change(folder, id);
    // A record that names another id than the extension it was found under is passed over, so it
    // cannot change a different extension.
    if (!waiting || waiting->shown.id != id) continue;
    // Hands on the person's present enabled choice, so an update or roll back is put in place with
    // that setting.
    if (apply_waiting_extension_change(host, installed.choices.enabled, *waiting, clock).result ==
        WaitingApplied::Result::applied)
      applied.push_back(id);
  }
  return applied;
}

}  // namespace morvik::extensions
