/*
 * Carries out installs, updates, removals and roll backs of extensions, and turns each result into
 * a sentence for the person and an event for the host. Library bundles and packs are read and
 * checked first, then either left waiting when the installed files are in use, or put in place
 * after the running program is unloaded and its actions dropped. The file changes of an install go
 * through one ExtensionChange, so the manifest, choices and files move together. Programs are
 * registered and loaded after that commit. The refusals that can be foreseen come before the
 * unload, and the staged or waiting copy is dropped only once the change is stored.
 */
#include "extensions-host/extension_install.hpp"

#include <algorithm>
#include <system_error>

#include "common/fs/read_file.hpp"
#include "common/fs/write_atomic.hpp"
#include "common/json/read.hpp"
#include "common/text/os_error.hpp"
#include "common/text/unicode.hpp"
#include "extensions-host/extension_actions.hpp"
#include "extensions-host/extension_change.hpp"
#include "extensions-host/library_fetch.hpp"
#include "extensions-host/library_install.hpp"
#include "extensions-host/loading.hpp"
#include "extensions-host/pending_changes.hpp"
#include "extensions-host/program_cache.hpp"
#include "extensions-host/program_thread.hpp"
#include "extensions-model/install/enrolled.hpp"
#include "extensions-model/install/read_installed.hpp"
#include "extensions-model/validation/checks.hpp"
#include "platform/tree_removal.hpp"

namespace morvik::extensions {
namespace {

// The separator depends on whether anything has been written yet, so there is none before the
// first name or after the last: "read" and "write" give "read, write", and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Trimming serves only the blank test; a name that passes is returned as the service gave it, with
// its outer spaces. A name of spaces alone counts as no name, so an event never carries a blank
// one.
std::optional<std::string> person_when_named(ExtensionHost& host) {
  std::string person = host.services().current_person_name();
  if (text::trim_white_space(person).empty()) return std::nullopt;
  return person;
}

// With `by_person` false, `by` stays unset, which is how unattended work is recorded without a
// person's name.
void post(ExtensionHost& host, std::string kind, std::string summary, bool by_person, const Clock& clock) {
  HostEvent event;
  event.at = now_secs(clock);
  event.kind = std::move(kind);
  event.summary = std::move(summary);
  if (by_person) event.by = person_when_named(host);
  host.services().post_event(std::move(event));
}

// The single place that forms the name of a kept bundle: version 1.2.0 gives "1.2.0.mvx".
// apply_bundle writes under this name and roll_back_extension reads it back later, so changing the
// form would orphan the bundles already on disk.
std::string kept_file_name(const Kept& kept) { return kept.version + ".mvx"; }

}  // namespace

// Runs after the files are committed, so nothing here undoes the install: a program that cannot be
// registered or started changes only the reports and the wording. The answer goes to the person,
// while `verb` shapes only the event.
std::string finish_extension_install(const std::shared_ptr<ExtensionHost>& host, const InstalledExtension& installed,
                                     const std::vector<std::string>& allowed, std::string_view verb, bool by_person,
                                     const Clock& clock) {
  const Manifest& manifest = installed.manifest;
  // Registration comes before loading, and each problem is reported under the extension's id
  // without stopping the rest.
  for (const auto& problem : register_extension_programs(*host, installed))
    host->services().report_failure(manifest.id, problem);
  std::string summary =
      allowed.empty() ? "Installed " + manifest.name + " " + manifest.version + ". It asks to be allowed nothing."
                      : "Installed " + manifest.name + " " + manifest.version + ", allowed: " + joined(allowed) + ".";
  if (manifest.is_program()) {
    // A failed load is told in the summary and is not returned as an error, because the version is
    // already in place by now.
    if (auto loaded = load_extension(host, manifest.id); loaded)
      summary += " Its program is running.";
    else
      summary += " Its program did not start: " + loaded.error();
  }
  post(*host, "extension-installed",
       manifest.name + " (" + manifest.id + " " + manifest.version + ") " + std::string(verb) + ".", by_person, clock);
  return summary;
}

// Neither unloads the old version nor starts the new one. Callers unload and drop the actions
// first, and register and load from the returned value afterwards. The checks come before the
// change is built, so a refusal by them touches no file.
std::expected<InstalledExtension, std::string> apply_bundle(ExtensionHost& host, const Bundle& bundle,
                                                            std::string_view bytes, const Kept& current,
                                                            const std::optional<Kept>& previous,
                                                            std::string_view grantor, const Clock& clock,
                                                            bool enabled) {
  const Manifest& manifest = bundle.manifest;
  if (!is_valid_extension_id(manifest.id)) return std::unexpected(not_an_extension_id(manifest.id));
  // Each entry name becomes a path under the extension's folder, so one bad name refuses the whole
  // bundle before anything is written.
  for (const auto& [name, content] : bundle.files) {
    if (auto plain = check_bundle_entry_name(name); !plain)
      return std::unexpected(manifest.name + " was not installed: " + plain.error().message);
  }
  // The publisher must match an entry of the profile's list exactly; a difference in case is
  // already a different publisher.
  const auto& first_party = host.profile().first_party;
  if (std::ranges::find(first_party, manifest.publisher) == first_party.end())
    return std::unexpected(manifest.name + " is published by " + manifest.publisher +
                           "; only first-party extensions can be installed for now.");
  // The kept versions name files in `kept`: a version that is not a plain name never does.
  for (const Kept* kept : {&current, previous ? &*previous : nullptr}) {
    // The name is tested with its ending, in the form it has on disk. An absent `previous` arrives
    // here as a null pointer and is skipped.
    if (kept && !check_bundle_entry_name(kept_file_name(*kept)))
      return std::unexpected(manifest.name + " was not installed: the kept version " + kept->version +
                             " cannot name a file.");
  }

  // The grant is the manifest's full permission list as of this version. The content hash is
  // stored with it, which ties the record to the exact bundle that was granted.
  const Choices choices{enabled, manifest.permissions, now_secs(clock), std::string(text::trim_white_space(grantor)),
                        bundle.content_hash};
  // Everything is gathered in memory first and handed over in a single commit, so the files,
  // manifest, choices and kept record cannot end up describing different versions.
  ExtensionChange change;
  change.id = manifest.id;
  change.files = bundle.files;
  change.manifest = serialize_manifest(manifest);
  change.choices = serialize_installed_record(choices);
  change.kept = json::write_text(KeptRecord{current, previous}, json::Layout::pretty);
  change.kept_bundle = KeptBundleFile{kept_file_name(current), std::string(bytes)};
  // Only the current bundle is written here; the previous one is merely named so that it stays.
  // Going from 1.2 to 1.3 writes 1.3.mvx and lists 1.3.mvx and 1.2.mvx, which leaves an older
  // 1.1.mvx off the list.
  change.keep_bundles = {kept_file_name(current)};
  if (previous) change.keep_bundles.push_back(kept_file_name(*previous));
  if (auto done = commit_extension_change(host.folders(), change); !done) {
    // This sentence is passed on without the "was not installed" prefix, and is recognised by its
    // exact text. Rewording it where the commit produces it would make this comparison miss.
    if (done.error() == "the extensions are unavailable") return std::unexpected(done.error());
    return std::unexpected(manifest.name + " was not installed: " + done.error());
  }
  return InstalledExtension{manifest, choices};
}

std::string refuse_library_install(ExtensionHost& host, const ExtensionOffer& offer, const LibraryError& error,
                                   const Clock& clock) {
  report_library_refused(host, "installing " + offer.manifest.name + " " + offer.manifest.version, error, clock);
  return offer.manifest.name + " was not installed: " + install_error_text(error);
}

// Success has two meanings here: the version was put in place, or it was left waiting for a
// restart. Both answer with a sentence, so a caller that must tell them apart has to look at the
// pending change, as library_install_step does.
std::expected<std::string, std::string> install_from_library(const std::shared_ptr<ExtensionHost>& host,
                                                             const ExtensionOffer& offer, bool unattended,
                                                             const Clock& clock) {
  const Manifest& offered = offer.manifest;
  if (!offer.library_part) return std::unexpected("That install is not from the library.");
  // The waiting file is found by the offer's content hash, so a hash that cannot be parsed gives
  // no path and ends the install here.
  const auto waiting = waiting_bundle_path(host->extensions_folder(), offer.content_hash);
  if (!waiting) return std::unexpected("That install's content hash cannot be read.");
  const auto bytes = fs::read_state_bytes(*waiting, k_library_bundle_limit);
  if (!bytes)
    return std::unexpected("What was shown of " + offered.name +
                           " is no longer kept on this computer, so nothing was installed. Look in the library again.");
  const std::string& key = offer.library_part->publisher_key;
  auto bundle = read_bundle(*bytes, key, host->profile());
  if (!bundle) return std::unexpected(refuse_library_install(*host, offer, bundle.error(), clock));
  // A bundle can verify against its key and still be a different one from the offer. Comparing the
  // manifest as well as the hash ensures that the permissions granted below are the ones that were
  // shown.
  if (bundle->content_hash != offer.content_hash || bundle->manifest != offered)
    return std::unexpected(refuse_library_install(
        *host, offer,
        {"What is kept is not what you were shown, so nothing was installed.", LibraryErrorCode::tampered}, clock));
  // Time may have passed between showing the offer and approving it, so the key and the bundle are
  // both looked up again in the stored index.
  if (const auto index = read_stored_library_index(host->extensions_folder(), host->library_trust)) {
    if (library_key_revoked(*index, key))
      return std::unexpected(
          refuse_library_install(*host, offer,
                                 {offered.publisher + "'s signing key has been revoked since you were shown it.",
                                  LibraryErrorCode::revoked_key},
                                 clock));
    if (auto revoked = refuse_revoked_bundle(index->revoked.bundles, offer.content_hash); !revoked)
      return std::unexpected(refuse_library_install(*host, offer, revoked.error(), clock));
  }

  // Both records are read before the unload and the commit, since the commit replaces them.
  // Everything said later about the old version comes from these copies.
  const KeptRecord kept = read_kept_versions(host->extensions_folder(), offered.id);
  const auto installed =
      load_installed_extension(host->extensions_folder(), offered.id, host->profile(), host->desktop_checks());
  const std::string person = host->services().current_person_name();
  // An unattended update keeps the name of whoever granted the installed version, because nobody
  // is approving it now. A first install has no such name and takes the current person's.
  const std::string grantor = unattended && installed ? installed->choices.granted_by : person;
  const Kept current{offered.version, bundle->content_hash, key, bytes->size(), now_secs(clock)};
  std::optional<Kept> previous;
  // Picks the newest kept version that differs from the offered one. With 1.2 and 1.1 kept,
  // offering 1.3 keeps 1.2 to go back to; installing 1.2 again skips the equal entry and keeps
  // 1.1, so a reinstall does not lose the way back.
  for (const auto& earlier : {kept.current, kept.previous}) {
    if (earlier && earlier->version != offered.version) {
      previous = earlier;
      break;
    }
  }

  if (installed) {
    // A reason from the probe means the old files cannot be replaced now. This is asked before the
    // unload, so the installed version goes on running while the update waits.
    if (const auto reason = host->folder_probe(host->extensions_folder() / offered.id / "files")) {
      const Pending shown{
          offered.id, offered.name, ChangeKind::update, installed->manifest.version, offered.version, *reason, {}};
      // The bundle is copied beside the pending record together with the kept versions already
      // worked out, so the later apply needs neither the offer nor the waiting file.
      auto kept_waiting = leave_change_waiting(*host, shown, unattended ? std::string() : person,
                                               ApplyLibrary{current, previous, grantor}, bundle_writer(*bytes), clock);
      if (!kept_waiting) return std::unexpected(kept_waiting.error());
      // The bundle is now stored with the pending change, so the waiting file is spare. The
      // error_code overload does not throw, and a file that stays behind does not turn the result
      // into a failure.
      std::error_code ignored;
      std::filesystem::remove(*waiting, ignored);
      return kept_waiting;
    }
  }

  (void)unload_extension(*host, offered.id);
  // The actions go together with the program, before the files under them change;
  // finish_extension_install registers those of the new version.
  host->services().remove_extension_actions(offered.id);
  auto put = apply_bundle(*host, *bundle, *bytes, current, previous, grantor, clock);
  if (!put) return std::unexpected(put.error());
  std::error_code ignored;
  std::filesystem::remove(*waiting, ignored);
  // Done only after the apply succeeded: an older change still waiting would otherwise stay
  // recorded against the version just installed.
  clear_pending_extension(host->extensions_folder(), offered.id);

  const std::vector<std::string> allowed = asked_permission_names(offered);
  // A first install and a reinstall of the same version end here, with no "extension-updated"
  // event, since there is no step between two versions to tell of.
  if (!installed || installed->manifest.version == offered.version)
    return finish_extension_install(host, *put, allowed, "was installed from the library", !unattended, clock) +
           " From the library.";
  // Refers to the record loaded before the apply, so it still holds the old version number.
  const std::string& from = installed->manifest.version;
  const std::string suffix = unattended ? ", unattended: it asks for nothing it was not already allowed" : "";
  const std::string summary = finish_extension_install(
      host, *put, allowed, "went from " + from + " to " + offered.version + ", from the library" + suffix, !unattended,
      clock);
  post(*host, "extension-updated",
       offered.name + " (" + offered.id + ") went from " + from + " to " + offered.version + ", from the library" +
           suffix + ".",
       !unattended, clock);
  // Going from 1.2 to 1.3 adds " 1.2 is kept, so you can roll back."; without a different kept
  // version the note is empty and no roll back is promised.
  const std::string note = previous ? " " + previous->version + " is kept, so you can roll back." : "";
  return "Updated " + offered.name + " from " + from + " to " + offered.version + suffix + ". " + summary + note;
}

void discard_staged_pack(const std::filesystem::path& extensions_folder, std::string_view content_hash) {
  const auto folder = staged_content_path(extensions_folder, content_hash);
  if (!folder) return;
  (void)platform::remove_tree(*folder);
  // Other staged packs may still sit in the parent folder; the removal then fails, which is
  // expected and ignored.
  std::error_code ignored;
  std::filesystem::remove(folder->parent_path(), ignored);  // only when it is empty
}

std::expected<std::string, std::string> install_approved_pack(const std::shared_ptr<ExtensionHost>& host,
                                                              const ExtensionOffer& offer,
                                                              const ComponentInspector& inspect, const Clock& clock) {
  // A person approved this card, so the library path runs as attended: the grant and the event
  // carry the current name.
  if (offer.library_part) return install_from_library(host, offer, false, clock);
  const Manifest& offered = offer.manifest;
  const std::string changed =
      "The pack changed after it was shown to you, so nothing was installed. Choose it again to see what it is now.";
  // The result has three outcomes: an error from the check, an empty value when the staged copy is
  // gone, or the pack. The second `!` below tests the inner value, so both tests are needed before
  // the pack is used.
  auto shown = check_pack_unchanged(host->extensions_folder(), host->profile(), inspect, offer.content_hash);
  if (!shown) return std::unexpected(shown.error());
  if (!*shown)
    return std::unexpected("What " + offered.name +
                           " brings is no longer kept aside (it was installed or turned down from another card). "
                           "Choose it again.");
  // Refers into `shown`, which lives to the end of the function; pack_writer borrows the same
  // object, so `shown` must not be moved or reset before then.
  const CheckedPack& pack = (*shown)->pack;
  if (pack.manifest != offered) return std::unexpected(changed);
  const auto& first_party = host->profile().first_party;
  // The publisher is tested here because install_pack_files does not do so; on the library path
  // apply_bundle makes the same test.
  if (std::ranges::find(first_party, offered.publisher) == first_party.end())
    return std::unexpected(offered.name + " is published by " + offered.publisher +
                           "; only first-party extensions can be installed for now.");

  const std::string person = host->services().current_person_name();
  const auto installed =
      load_installed_extension(host->extensions_folder(), offered.id, host->profile(), host->desktop_checks());
  if (installed) {
    if (const auto reason = host->folder_probe(host->extensions_folder() / offered.id / "files")) {
      const Pending shown_change{
          offered.id, offered.name, ChangeKind::update, installed->manifest.version, offered.version, *reason, {}};
      // The staged copy is discarded only after this has succeeded, so a failed write to the
      // pending folder leaves the pack there to be approved again.
      auto kept_waiting =
          leave_change_waiting(*host, shown_change, person, ApplyPack{offer.content_hash}, pack_writer(pack), clock);
      if (!kept_waiting) return std::unexpected(kept_waiting.error());
      discard_staged_pack(host->extensions_folder(), offer.content_hash);
      return kept_waiting;
    }
  }
  auto put = install_pack_files(*host, pack, person, true, clock);
  if (!put) return std::unexpected(put.error());
  discard_staged_pack(host->extensions_folder(), offer.content_hash);
  clear_pending_extension(host->extensions_folder(), offered.id);
  return finish_extension_install(host, *put, asked_permission_names(offered), "was installed", true, clock);
}

// Expects a pack that has already passed its checks and whose publisher was accepted. It neither
// registers nor starts the new program; the caller does that with the returned value. Unlike
// apply_bundle, it sets no kept versions or bundle file in the change.
std::expected<InstalledExtension, std::string> install_pack_files(ExtensionHost& host, const CheckedPack& pack,
                                                                  std::string_view by, bool enabled,
                                                                  const Clock& clock) {
  const std::string& id = pack.manifest.id;
  (void)unload_extension(host, id);
  host.services().remove_extension_actions(id);
  const Choices choices{enabled, pack.manifest.permissions, now_secs(clock), std::string(text::trim_white_space(by)),
                        pack.pack_hash};
  ExtensionChange change;
  change.id = id;
  change.files = pack.files;
  change.manifest = serialize_manifest(pack.manifest);
  change.choices = serialize_installed_record(choices);
  if (auto done = commit_extension_change(host.folders(), change); !done) return std::unexpected(done.error());
  return InstalledExtension{pack.manifest, choices};
}

// Stops at the first file that cannot be written and returns that error. The manifest goes in
// last, as the text it was read with, whereas install_pack_files serializes it anew.
std::function<std::expected<void, std::string>(const std::filesystem::path&)> pack_writer(const CheckedPack& pack) {
  return [&pack](const std::filesystem::path& pending) -> std::expected<void, std::string> {
    const std::filesystem::path folder = pending / "pack";
    for (const auto& [name, content] : pack.files) {
      if (auto written = fs::write_file_atomic(folder / name, content); !written)
        return std::unexpected(written.error().sentence());
    }
    if (auto written = fs::write_file_atomic(folder / "manifest.json", pack.manifest_text); !written)
      return std::unexpected(written.error().sentence());
    return {};
  };
}

std::function<std::expected<void, std::string>(const std::filesystem::path&)> bundle_writer(std::string_view bytes) {
  return [bytes](const std::filesystem::path& pending) -> std::expected<void, std::string> {
    if (auto written = fs::write_file_atomic(pending / "bundle.mvx", bytes); !written)
      return std::unexpected(text::os_error_text(written.error().error));
    return {};
  };
}

std::expected<InstalledExtension, std::string> update_extension_choices(ExtensionHost& host, std::string_view id,
                                                                        bool enabled) {
  // Taken before the load and held until return, so the choices read are the ones written back
  // with a single field changed. Loading first could overwrite a change made by another holder of
  // the lock.
  auto held = host.folders().lock.lock();
  if (!held) return std::unexpected(std::string("the extensions are unavailable"));
  auto installed = load_installed_extension(host.extensions_folder(), id, host.profile(), host.desktop_checks());
  if (!installed) return std::unexpected(not_installed(id));
  installed->choices.enabled = enabled;
  if (auto written = fs::write_file_atomic(host.extensions_folder() / std::string(id) / "choices.json",
                                           serialize_installed_record(installed->choices));
      !written)
    return std::unexpected(written.error().sentence());
  return std::move(*installed);
}

std::expected<std::string, std::string> remove_extension(ExtensionHost& host, std::string_view id, std::string_view by,
                                                         const Clock& clock) {
  const auto installed = load_installed_extension(host.extensions_folder(), id, host.profile(), host.desktop_checks());
  if (!installed) return std::unexpected(not_installed(id));
  // Refers to the record in memory, so the name can still be used in the event and the answer once
  // the folder is gone.
  const std::string& name = installed->manifest.name;
  std::vector<std::string> repositories;
  for (const auto& record : read_enrolled_skills(host.extensions_folder(), id))
    repositories.push_back(record.repository);
  // std::unique drops only neighbouring duplicates, so the sort must come first: b, a, b becomes
  // a, b, b and then a, b. Each repository is then asked once, however many skills it received.
  std::ranges::sort(repositories);
  repositories.erase(std::unique(repositories.begin(), repositories.end()), repositories.end());
  std::string taken;
  for (const auto& repository : repositories) {
    // Runs before the unload and the folder removal, so a repository that fails leaves the
    // extension installed and its program untouched.
    auto out = host.services().take_out_skills(std::string(id), repository);
    if (!out) return std::unexpected(name + " was not removed: " + out.error());
    taken += " " + take_out_summary(out->first, out->second, repository);
  }
  (void)unload_extension(host, std::string(id));
  host.services().remove_extension_actions(std::string(id));
  clear_compiled_programs(host.extensions_folder(), id);
  if (auto removed = remove_extension_folder(host.folders(), id); !removed) return std::unexpected(removed.error());
  HostEvent event;
  event.at = now_secs(clock);
  event.kind = "extension-removed";
  event.summary = name + " (" + std::string(id) + ") was removed.";
  // Only the test trims; the event records the name as given, and a blank one leaves `by` unset.
  if (!text::trim_white_space(by).empty()) event.by = std::string(by);
  host.services().post_event(std::move(event));
  return "Removed " + name + ": its files, the versions kept of it, and what you granted it." + taken;
}

// Undoes the latest step. A waiting update or roll back is the latest step and has not touched the
// installed files, so dropping it is enough; only without one are the kept versions swapped. A
// waiting removal does not count and falls through to the swap.
std::expected<std::string, std::string> roll_back_extension(const std::shared_ptr<ExtensionHost>& host,
                                                            std::string_view id, const Clock& clock) {
  const std::string wanted(id);
  const auto installed =
      load_installed_extension(host->extensions_folder(), id, host->profile(), host->desktop_checks());
  if (!installed) return std::unexpected(not_installed(wanted));
  const std::string& name = installed->manifest.name;
  if (const auto waiting = read_pending_change(host->extensions_folder(), id);
      waiting && waiting->shown.change != ChangeKind::remove) {
    // `waiting` holds its own copy of the record, so these values can still be read after the
    // pending change is cleared.
    const Pending& dropped = waiting->shown;
    const std::string to = dropped.to.value_or("");
    clear_pending_extension(host->extensions_folder(), id);
    post(*host, "extension-rolled-back",
         name + " (" + wanted + ") stays at " + dropped.from + ": the change to " + to +
             " that waited for a restart was dropped.",
         true, clock);
    return name + " stays at " + dropped.from + ". The change to " + to + " that waited for a restart was dropped.";
  }
  const KeptRecord kept = read_kept_versions(host->extensions_folder(), id);
  // Both entries are needed because the two trade places: current 1.3 and previous 1.2 become
  // current 1.2 and previous 1.3, so a second roll back returns to 1.3.
  if (!kept.current || !kept.previous)
    return std::unexpected("No other version of " + name + " is kept on this computer to go back to.");
  const Kept& current = *kept.current;
  const Kept& previous = *kept.previous;
  // The version comes from a record on disk and is about to become part of a path, so it must be a
  // plain name before the read below.
  if (!check_bundle_entry_name(kept_file_name(previous)))
    return std::unexpected("No other version of " + name + " is kept on this computer to go back to.");
  const auto bytes = fs::read_state_bytes(host->extensions_folder() / wanted / "kept" / kept_file_name(previous),
                                          k_library_bundle_limit);
  if (!bytes)
    return std::unexpected(name + " " + previous.version + " is no longer kept on this computer (" +
                           bytes.error().reason + ").");
  // Used from the point where the bundle has been read, so that these refusals are also posted;
  // the earlier returns are plain answers without an event.
  const auto refuse = [&](const LibraryError& error) -> std::unexpected<std::string> {
    report_library_refused(*host, "going back to " + name + " " + previous.version, error, clock);
    return std::unexpected(name + " was not rolled back: " + install_error_text(error));
  };
  auto bundle = read_bundle(*bytes, previous.publisher_key, host->profile());
  if (!bundle) return refuse(bundle.error());
  // The signature alone would also accept another release signed with the same key; the hash
  // recorded at install and the id pin it to this exact version.
  if (bundle->content_hash != previous.content_hash || bundle->manifest.id != wanted)
    return refuse({"The kept " + name + " " + previous.version + " changed on this computer since it was installed.",
                   LibraryErrorCode::tampered});
  if (const auto index = read_stored_library_index(host->extensions_folder(), host->library_trust)) {
    if (library_key_revoked(*index, previous.publisher_key))
      return refuse({"The key that signed it has been revoked since.", LibraryErrorCode::revoked_key});
    if (auto revoked = refuse_revoked_bundle(index->revoked.bundles, previous.content_hash); !revoked)
      return refuse(revoked.error());
    // A withdrawal is marked on a single release, so only the listing of this extension and the
    // version being returned to can refuse. If 1.1 is withdrawn, going back to 1.2 is unaffected.
    for (const auto& listing : index->extensions) {
      if (listing.id != wanted) continue;
      for (const auto& release : listing.versions) {
        if (release.version != previous.version || !yanked_version(release)) continue;
        return refuse({name + " " + previous.version + " was withdrawn by its publisher" +
                           (release.note.empty() ? "" : " (" + release.note + ")") + ".",
                       LibraryErrorCode::yanked});
      }
    }
  }

  const std::string person = host->services().current_person_name();
  if (const auto reason = host->folder_probe(host->extensions_folder() / wanted / "files")) {
    const Pending shown{wanted, name, ChangeKind::roll_back, current.version, previous.version, *reason, {}};
    // The order is swapped compared with an update: the first entry is the version to install, the
    // second the one being left.
    return leave_change_waiting(*host, shown, person, ApplyLibrary{previous, current, person}, bundle_writer(*bytes),
                                clock);
  }
  (void)unload_extension(*host, wanted);
  host->services().remove_extension_actions(wanted);
  auto put = apply_bundle(*host, *bundle, *bytes, previous, current, person, clock);
  if (!put) return std::unexpected(put.error());
  clear_pending_extension(host->extensions_folder(), wanted);
  (void)register_extension_programs(*host, *put);
  if (put->manifest.is_program()) (void)load_extension(host, wanted);
  // This path does not use finish_extension_install, so the roll back is recorded under its own
  // kind and not as an install.
  post(*host, "extension-rolled-back",
       name + " (" + wanted + ") went back from " + current.version + " to " + previous.version + ".", true, clock);
  return name + " is at " + previous.version + " again. " + current.version +
         " is kept beside it, so you can return to it.";
}

// The step shares ownership of the host and ignores the reference it is called with, since the
// install needs the shared pointer. The clock is held by address and must outlive the returned
// step.
InstallFromLibrary library_install_step(std::shared_ptr<ExtensionHost> host, const Clock& clock) {
  return [host = std::move(host), clock = &clock](ExtensionHost&, const ExtensionOffer& offer,
                                                  bool unattended) -> std::expected<void, std::string> {
    // An applied install clears the pending record, while one left waiting has just written it.
    // Matching the content hash as well keeps a waiting change for some other bundle from being
    // taken for this one; the sentence then travels back as the error.
    auto done = install_from_library(host, offer, unattended, *clock);
    if (!done) return std::unexpected(done.error());
    // An update left waiting for a restart was not applied, and is never counted as if it were.
    if (const auto waiting = read_pending_change(host->extensions_folder(), offer.manifest.id);
        waiting && waiting->apply && std::holds_alternative<ApplyLibrary>(*waiting->apply) &&
        std::get<ApplyLibrary>(*waiting->apply).current.content_hash == offer.content_hash)
      return std::unexpected(std::move(*done));
    return {};
  };
}

}  // namespace morvik::extensions
