#pragma once
// The changes of installed extensions that wait for a restart, as the store lists them: each
// extension's waiting change, with the running programs that hold its files open.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "extensions-host/extension_host.hpp"
#include "extensions-model/install/pending.hpp"

namespace morvik::extensions {

// Every installed extension's waiting change, in the order of the installed extensions (by id),
// each with the processes of this user holding a file open in the folder the change needs free
// (`ide` for this program and the processes it started).
std::vector<Pending> pending_extension_changes(ExtensionHost& host);

// Leaves `shown` waiting for the next restart in the extension's pending folder, replacing whatever
// waited there: the folder emptied and made again, `write_aside` (when given) writing the bundle or
// pack beside it, then `pending.json` last, asked `by` the person (trimmed). Records
// "extension-waits" and answers the sentence of what waits. Fails with the pending folder's
// sentence, "{folder} could not be made ({why})." or "{name} was not changed: it could not be
// applied now, and could not be kept for the next restart ({why})." (nothing then waits).
std::expected<std::string, std::string> leave_change_waiting(
    ExtensionHost& host, const Pending& shown, std::string_view by, std::optional<Apply> apply = std::nullopt,
    const std::function<std::expected<void, std::string>(const std::filesystem::path& pending)>& write_aside = {},
    const Clock& clock = real_clock());

// Removes the installed extension `id` now, or, while the folder check finds its folder in use,
// leaves its removal waiting for the next restart. The answers of `remove_extension` or of
// `leave_change_waiting`.
std::expected<std::string, std::string> remove_or_leave_waiting(ExtensionHost& host, std::string_view id,
                                                                std::string_view by, const Clock& clock = real_clock());

// What became of a waiting change when it was tried.
struct WaitingApplied {
  enum class Result : std::uint8_t {
    nothing,      // the record names no valid extension id
    still_waits,  // its folder is still in use: `change` with the fresh reason and holders; it stays
    applied,      // carried out
    not_applied,  // it could not be, for `error`; it no longer waits
  };
  Result result = Result::nothing;
  Pending change;
  std::string error;
};

// Carries the waiting change out, at start-up or on restart, with the extension unloaded: a waiting
// update or roll back puts the pack set aside in `pack`, or the library bundle kept as `bundle.mvx`
// (read and verified again with the key it was installed with), in place all or nothing with the
// extension switched on or off by `enabled`; a waiting removal removes the extension. After every
// attempt other than a change that still waits, the pending folder is cleared.
WaitingApplied apply_waiting_extension_change(ExtensionHost& host, bool enabled, const Waiting& waiting,
                                              const Clock& clock = real_clock());

// What start-up does with the waiting changes, before any program loads: each installed
// extension's waiting change is carried out once its folder is free; a change that still has to
// wait stays, and a pending folder a killed change left without its record is taken away. Answers
// the ids whose change was carried out.
std::vector<std::string> apply_waiting_changes_at_start(ExtensionHost& host, const Clock& clock = real_clock());

}  // namespace morvik::extensions
