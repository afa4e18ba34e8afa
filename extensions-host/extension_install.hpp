#pragma once
// Putting an extension version in place and telling the person: finishing an install (the actions
// the host runs registered, the program started, the event recorded), applying a verified library
// bundle as the installed version with the versions kept for going back, and installing or updating
// from a library offer the person or the auto-update approved. Every change of the files goes
// through the all-or-nothing change of `extension_change.hpp`.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-host/library_offers.hpp"
#include "extensions-model/install/offer.hpp"
#include "extensions-model/library/bundle.hpp"
#include "extensions-model/library/kept.hpp"
#include "extensions-model/library/library_error.hpp"

namespace morvik::extensions {

// After an install put `installed` in place: registers the actions the host runs (their problems go
// to the services' failure report), starts the program of a program extension and records an
// "extension-installed" event "{name} ({id} {version}) {verb}." (`by` the person when `by_person`
// and the name is not blank). Answers "Installed {name} {version}, allowed: {names}." or "Installed
// {name} {version}. It asks to be allowed nothing.", then " Its program is running." or " Its
// program did not start: {why}" for a program.
std::string finish_extension_install(const std::shared_ptr<ExtensionHost>& host, const InstalledExtension& installed,
                                     const std::vector<std::string>& allowed, std::string_view verb, bool by_person,
                                     const Clock& clock = real_clock());

// Puts the verified `bundle` (whose file is `bytes`) in place as the installed version of its
// extension, granted all it asks by `grantor`, with `current` and `previous` as its `kept.json` and
// only their bundle files left in `kept`. Refuses, with nothing changed, an id that is not an
// extension's id, a publisher that is not first-party, a locked-out folder ("the extensions are
// unavailable") and a file that cannot be written ("{name} was not installed: {why}").
std::expected<InstalledExtension, std::string> apply_bundle(ExtensionHost& host, const Bundle& bundle,
                                                            std::string_view bytes, const Kept& current,
                                                            const std::optional<Kept>& previous,
                                                            std::string_view grantor, const Clock& clock = real_clock(),
                                                            bool enabled = true);

// Posts the refusal of "installing {name} {version}" and answers "{name} was not installed: {error}".
std::string refuse_library_install(ExtensionHost& host, const ExtensionOffer& offer, const LibraryError& error,
                                   const Clock& clock = real_clock());

// Installs or updates from the library offer `offer` once the person (or, `unattended`, the
// auto-update) approved it: the waiting bundle read and verified again with the key it was shown
// with, compared with the offer, and asked of the stored index for a revocation since; then the
// extension is unloaded, the bundle applied, the waiting bundle removed, and the person told. While
// the installed version's files are in use, the update is left waiting with the bundle instead.
std::expected<std::string, std::string> install_from_library(const std::shared_ptr<ExtensionHost>& host,
                                                             const ExtensionOffer& offer, bool unattended,
                                                             const Clock& clock = real_clock());

// Removes the staging folder of `content_hash` (never through a link), and `.staged` when that
// leaves it empty; nothing for a text that is not a content hash. Never fails.
void discard_staged_pack(const std::filesystem::path& extensions_folder, std::string_view content_hash);

// Installs the approved `offer`: one from the library through `install_from_library`; a pack
// exactly as it was kept aside when shown (read and checked again, its program's component judged
// by `inspect`), or "What {name} brings is no longer kept aside (it was installed or turned down
// from another card). Choose it again.", the pack check's sentence, or "The pack changed after it
// was shown to you, so nothing was installed. Choose it again to see what it is now.". A pack is
// granted all it asks by the person, put in place all or nothing, its kept copy discarded, and the
// install finished with "was installed". While the installed version's files are in use, the pack
// is set aside in the pending folder and the update waits for a restart.
std::expected<std::string, std::string> install_approved_pack(const std::shared_ptr<ExtensionHost>& host,
                                                              const ExtensionOffer& offer,
                                                              const ComponentInspector& inspect,
                                                              const Clock& clock = real_clock());

// Puts the checked `pack` in place at once as the installed version of its extension: unloaded, its
// actions dropped, granted all it asks by `by`, switched on or off by `enabled`, all or nothing.
std::expected<InstalledExtension, std::string> install_pack_files(ExtensionHost& host, const CheckedPack& pack,
                                                                  std::string_view by, bool enabled = true,
                                                                  const Clock& clock = real_clock());

// What a waiting change keeps beside its `pending.json`: the pack's files and manifest in `pack`, or
// the bundle file as `bundle.mvx`. The pack and the bytes must outlive the writer.
std::function<std::expected<void, std::string>(const std::filesystem::path&)> pack_writer(const CheckedPack& pack);
std::function<std::expected<void, std::string>(const std::filesystem::path&)> bundle_writer(std::string_view bytes);

// Stores the on/off choice of `id` under the extensions lock, every other choice kept: the changed
// extension, or "the extensions are unavailable", "{id} is not installed." or the writer's sentence
// (the old file left).
std::expected<InstalledExtension, std::string> update_extension_choices(ExtensionHost& host, std::string_view id,
                                                                        bool enabled);

// Removes the installed extension `id`: unloaded, its tools and compiled programs taken away, and
// its folder removed all at once, then an "extension-removed" event `by` the given name. Answers
// "Removed {name}: its files, the versions kept of it, and what you granted it." or "{id} is not
// installed.", "the extensions are unavailable" or the removal's sentence. An extension whose pack
// added skills to repositories is not removed ("{name} was not removed: taking its skills out of
// your repositories is not built yet, so nothing was changed."), so no skill is left untracked.
std::expected<std::string, std::string> remove_extension(ExtensionHost& host, std::string_view id, std::string_view by,
                                                         const Clock& clock = real_clock());

// Drops a waiting update or roll back ("{name} stays at {from}. The change to {to} that waited for a
// restart was dropped."); otherwise goes back to the version kept before the installed one, left
// waiting for a restart while its files are in use: its kept bundle read, verified with the
// key it was installed with, proved to be the one kept, and asked of the stored index for a revoked
// key or bundle or a withdrawn version; then unloaded, applied all or nothing (the version left
// becoming the one kept beside it), its actions registered and its program started again. Answers
// "{name} is at {previous} again. {current} is kept beside it, so you can return to it." or the
// refusal: "{id} is not installed.", "No other version of {name} is kept on this computer to go
// back to.", "{name} {previous} is no longer kept on this computer ({why})." or "{name} was not
// rolled back: {error}" (posted as library-refused), or the apply's sentence.
std::expected<std::string, std::string> roll_back_extension(const std::shared_ptr<ExtensionHost>& host,
                                                            std::string_view id, const Clock& clock = real_clock());

// `install_from_library` as the auto-update's install step, over `host`; an update left waiting for
// a restart answers its sentence as not applied.
InstallFromLibrary library_install_step(std::shared_ptr<ExtensionHost> host, const Clock& clock = real_clock());

}  // namespace morvik::extensions
