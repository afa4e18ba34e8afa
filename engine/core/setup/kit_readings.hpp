#pragma once
// What the status report reads of the kit's own state in a repository: the decisions-ledger
// examination, the wiring of the brain commands in package.json, an unfinished upgrade and the
// integrity of the installed kit files against the digests the install stamp recorded, read through
// the one stamp reading and digest test the check's kit examination uses too. The wiring reader
// answers that it could not run wherever a real answer would be needed, never a made-up pass.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/js/js_value.hpp"
#include "engine/core/ledger/examination.hpp"

namespace morvik::engine {

using ledger::LedgerFinding;

// The ledger examination of the brain's DECISIONS-LEDGER.md: whether it is there (and whether the
// repository has a brain to miss it), readable, whole, and what its records say about themselves.
std::optional<std::vector<LedgerFinding>> check_decisions_ledger(const std::filesystem::path& repository,
                                                                 const std::string& now);

struct WiringCapability {
  std::string key;
  std::string state;
  bool verified = false;
  std::string detail;
};

// No capability when the repository has no package.json (nothing can be wired); else the fifteen
// `brain:*` keys as its scripts wire them, read without running anything.
std::optional<std::vector<WiringCapability>> package_scripts_wiring(const std::filesystem::path& repository);

struct PendingUpgrade {
  bool pending = false;
  std::string kind;
  std::string message;  // what the interruption left, in one phrase; empty when nothing is pending
  std::optional<JsValue> from;
  std::optional<JsValue> to;
};

// A version text as a release names it: an optional "release" and "v", one to four dot-separated
// fields of one to nine digits, and an optional suffix of letters, digits, ".", "+" and "-".
bool is_plausible_version(const JsValue& value);

// The upgrade target of a releases list: the `tag_name` of its first item that is an object with a
// plausible version there and is neither a draft nor a prerelease; nothing when none is.
std::optional<std::string> first_stable_release_tag(const JsArray& releases);

// A member as JavaScript reads `value[name]` of a parsed JSON value: an object's own member; an
// array's element when the name is a canonical index below its length; nothing otherwise.
const JsValue* json_member(const JsValue& value, std::string_view name);

// JavaScript's truthiness of a JSON value; a missing one is false.
bool js_truthy(const JsValue* value);

// Whether two values are the same JSON: numbers only when read the same way (1 and 1.0 differ),
// objects member by member in order.
bool json_values_equal(const JsValue& a, const JsValue& b);

// What JavaScript's String() gives for a value; a missing one is "undefined".
std::string js_string_of_optional(const JsValue* value);

// The first line of `text` holding more than white space, trimmed; empty when there is none.
std::string first_nonblank_line_trimmed(std::string_view text);
// A bare file name the kit may hold: no folder part, no drive, no control character, at most 255
// UTF-16 code units.
bool is_kit_file_name(std::string_view name);

// The upgrade journal `tools/brain/.upgrade-journal.json`: nothing pending without one; a journal
// that is not one the engine can judge is "unreadable-journal"; otherwise `kind` says what the
// interruption left: "finish" (every selected file holds the target), "resume" or "ambiguous".
PendingUpgrade interrupted_upgrade_status(const std::filesystem::path& repository);

// What the install stamp tools/brain/brain-kit.json says about the kit it installed.
struct InstallStampReading {
  // "absent", "ambiguous", "unreadable", "ok", "stripped" or "no-digests".
  std::string state = "absent";
  std::optional<JsValue> stamp;                               // the parsed stamp; nothing unless it parsed
  std::optional<std::string> version;                         // `version` when it is a string
  std::vector<std::string> customer_owned;                    // `customerOwned`'s texts, sorted, each once
  std::vector<std::pair<std::string, std::string>> recorded;  // `files`' string members, in stamp order
};
// Reads the stamp of the kit folder `kit`. Never fails: every problem is a state word.
InstallStampReading read_kit_stamp_record(const std::filesystem::path& kit);

// Whether a file's content is the one a recorded digest names: its text digest (one leading mark
// dropped, CR LF as LF) or the SHA-256 of its raw bytes. A file that cannot be read does not match.
bool file_matches_digest(const std::filesystem::path& file, std::string_view digest);
// The same for content already read.
bool bytes_match_digest(std::string_view bytes, std::string_view digest);

struct InstallHealth {
  bool present = false;
  std::string state;
  std::string grade;
  std::string severity;
  std::string reason;
  std::vector<std::string> corrupt, missing, unverifiable, customer_declared, customer_data, undeclared, retired;
  std::uint64_t covered = 0;
};

// The kit under tools/brain/ judged against the stamp's digest map. Never nothing: the optional
// stays for readers that cannot look at all.
std::optional<InstallHealth> check_install_health(const std::filesystem::path& repository);

}  // namespace morvik::engine
