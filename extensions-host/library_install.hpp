#pragma once
// Offering an extension from the library: a fresh index asked for, the release chosen, its bundle
// fetched and proved to be the one the index lists and to run on this host, and the install offer
// the person is shown. The fetched bytes are kept under `.library/waiting/`, named by their content
// hash, so that what is installed later is exactly what was shown. Also the small choices of
// releases, the permission names a manifest asks for, and the note of a refused roll-back.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-host/library_fetch.hpp"
#include "extensions-model/install/offer.hpp"
#include "extensions-model/library/library_error.hpp"
#include "extensions-model/library/library_index.hpp"
#include "extensions-model/validation/pack_check.hpp"

namespace morvik::extensions {

// The release offered when the person names no version: the usable one (not "yanked", built for
// this host's interface) with the highest version, a later one winning ties and a version that is
// not three numbers displacing the choice before it. None when none is usable.
std::optional<Release> first_usable_version(std::span<const Release> releases);

// The release when it is one its publisher withdrew ("yanked"), else none.
std::optional<Release> yanked_version(const std::optional<Release>& release);

// The permission names a manifest asks for, in the fixed order of the permission keys.
std::vector<std::string> asked_permission_names(const Manifest& manifest);

// Where the bundle with `content_hash` waits to be installed: `.library/waiting/{hex}.mvx` in the
// extensions folder; none when the hash is not "sha256:" and 64 lower-case hex digits.
std::optional<std::filesystem::path> waiting_bundle_path(const std::filesystem::path& extensions_folder,
                                                         std::string_view content_hash);

// The install offer for `id` (at `version`, or the release `first_usable_version` chooses), its
// bundle fetched from the library, checked against the fresh index, the publisher's key, the host
// profile and the pack rules (a program's component judged by `inspect`), and kept at its waiting
// path. Refusals are `LibraryError`s, each but library-off posted as a "library-refused" event
// "The library refused installing {id}: …". Nothing but the index and the waiting bundle is written.
std::expected<ExtensionOffer, LibraryError> fetch_and_install_from_library(ExtensionHost& host,
                                                                           const std::optional<LibraryConfig>& config,
                                                                           std::string_view id,
                                                                           const std::optional<std::string>& version,
                                                                           const ComponentInspector& inspect = {},
                                                                           const Clock& clock = real_clock());

// A roll-back the library refused: posted as "The library refused going back to {id} {version}: …"
// and said as "{id} was not rolled back: {refusal}".
std::string library_note(ExtensionHost& host, std::string_view id, std::string_view version,
                         const LibraryError& refusal, const Clock& clock = real_clock());

}  // namespace morvik::extensions
